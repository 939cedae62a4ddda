#pragma once

#include <string>
#include <vector>

#include "engine/store/SettingsStore.h"
#include "game/rules/Move.h"

namespace game {

// One finished match as the review keeps it.
struct KeptMatch {
    std::vector<Move> moves;
    bool online = false;
    std::string opponent;  // an online match's opponent, by the name the match showed

    bool operator==(const KeptMatch&) const = default;
};

// The moves of the last ten finished matches, offline and online, newest first, kept for the
// review screen. Each is kept as {"moves": [codes], "online": …, "opponent": …}; a bare list of
// codes, as older versions kept a match, is read as an offline match.
class ReviewLog {
  public:
    static constexpr int kKept = 10;
    static constexpr const char* kKey = "ReviewMatches";
    // Longer names are no name a match shows; such a stored one is dropped.
    static constexpr size_t kLongestName = 256;

    static void Save(engine::SettingsStore& settings, const KeptMatch& match);
    // A stored list that cannot be read counts as empty; a stored move that is not a move
    // ends its match there.
    static std::vector<KeptMatch> Load(const engine::SettingsStore& settings);

    // Which match the review screen opens (0 the newest); set before loading it.
    static inline int requested = 0;
};

}  // namespace game
