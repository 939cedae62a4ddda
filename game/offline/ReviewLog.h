#pragma once

#include <vector>

#include "engine/store/SettingsStore.h"
#include "game/rules/Move.h"

namespace game {

// The moves of the last ten finished matches, newest first, kept for the review screen.
class ReviewLog {
  public:
    static constexpr int kKept = 10;
    static constexpr const char* kKey = "ReviewMatches";

    static void Save(engine::SettingsStore& settings, const std::vector<Move>& moves);
    // A stored list that cannot be read counts as empty; a stored move that is not a move
    // ends its match there.
    static std::vector<std::vector<Move>> Load(const engine::SettingsStore& settings);

    // Which match the review screen opens (0 the newest); set before loading it.
    static inline int requested = 0;
};

}  // namespace game
