#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/rules/Dormakel.h"
#include "game/rules/MatchRules.h"
#include "game/rules/Move.h"

// The texts an online match sends and receives, apart from the screen that uses them.
namespace game::match_messages {

// The message type of a broker topic "dk_<user id>/<type>"; nothing unless the topic has
// exactly two levels.
std::optional<std::string> MessageTypeOf(std::string_view topic);

// The bytes as UTF-8, each malformed sequence replaced by U+FFFD.
std::string DecodeUtf8(std::string_view bytes);

// One character per spot: "t" tiger, "g" goat, "x" empty.
std::string SpotMapString(const MatchRules& board);

// Whether a move relayed from the opponent may be played on `board` by `side` (the opponent's
// side, on turn): every number a spot or -1 where the kind allows it, the piece there, the
// target free, the step or capture legal. The reason is for the log.
struct MoveCheck {
    bool ok = false;
    std::string reason;
};
MoveCheck CheckRelayedMove(const MatchRules& board, int side, const Move& move);
// Plays a checked move on `board`'s spot map and counters (the position the next relayed move
// is checked against); the next goat placed is the next one in hand.
void ApplyMove(MatchRules& board, const Move& move);

// An avatar code the game has a picture for: "dk" and 0..30, written plainly.
bool IsShippedAvatar(std::string_view code);

// The picture name of a sticker caption: lower case, blanks and "!" turned into "_".
std::string StickerPictureName(std::string_view caption);

}  // namespace game::match_messages
