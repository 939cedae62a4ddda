#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "game/offline/UndoMoveItem.h"
#include "game/rules/Dormakel.h"

namespace engine {
class SettingsStore;
}

namespace game {

// An offline match as the settings store keeps it, so that a match survives the app being
// killed or its window closed: the settled position after the last move, the clock of the side
// on move, the choices it was started with and what undo can still take back. Kept under
// `kKey` as JSON; written after every move and every whole second of the clock, removed when
// the match ends.
struct SavedMatch {
    static constexpr const char* kKey = "OfflineMatch";

    int gameType = Dormakel::TWOPLAYERGAME;
    int difficulty = Dormakel::EASY;
    std::array<int, Dormakel::SPOT_COUNT> spotsMap{};
    int goatsInHand = Dormakel::GOAT_COUNT;
    int goatsKilled = 0;
    int lastBoardedGoat = 3;
    int turn = Dormakel::GOAT;
    float turnTimeRemaining = 60.0f;
    float maxTime = 60.0f;
    // The captured goats in the order they were taken.
    std::vector<int> killed;
    // The undo records, older first.
    std::vector<UndoMoveItem> undo;
    // The last move's start (-1 for a goat entering) and end, or -1 and -1 before the first.
    int lastFrom = -1;
    int lastTo = -1;

    bool operator==(const SavedMatch&) const = default;

    std::string ToJson() const;
    // The match of `text`, or nothing with the reason in `error` when the text does not parse or
    // does not describe a position a match can reach.
    static std::optional<SavedMatch> FromJson(const std::string& text, std::string& error);

    // The stored match, if one is stored and sound; one that is not is removed and logged.
    static std::optional<SavedMatch> Load(engine::SettingsStore& settings);
    bool Save(engine::SettingsStore& settings) const;
    static void Discard(engine::SettingsStore& settings);

    // Set by the screen that offers the stored match, read once by the match screen it opens:
    // true continues the stored match, false starts a new one in its place.
    static inline bool continueStored = false;
};

}  // namespace game
