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

// Fields joined by "##", the separator of every match text.
std::vector<std::string> SplitFields(std::string_view text);
std::string JoinFields(const std::vector<std::string>& fields);

// The message type of a broker topic "dk_<user id>/<type>"; nothing unless the topic has
// exactly two levels.
std::optional<std::string> MessageTypeOf(std::string_view topic);

// The bytes as UTF-8, each malformed sequence replaced by U+FFFD.
std::string DecodeUtf8(std::string_view bytes);

// The opponent as "start_game" and the matching answers name it: id, name, avatar code and
// the receiver's side. Nothing when fewer than four fields arrive.
struct Opponent {
    std::string id;
    std::string name;
    std::string avatar;
    std::string side;  // as sent; SideOf() reads it
};
std::optional<Opponent> ParseOpponent(std::string_view msg);
// GOAT or TIGER for "1" or "2"; nothing for any other text.
std::optional<int> SideOf(const std::string& side);

// The sender's credentials put in front of every event: user id, API key, token prefix and
// access token. It holds secrets: it goes into request bodies and nowhere else.
std::string AuthString(const std::string& user_id, const std::string& api_key,
                       const std::string& token_prefix, const std::string& api_access_token);

// The contents of the events, the auth string first.
std::string ChalContent(const std::string& auth, const std::string& moveCode,
                        const std::string& opponentId, const std::string& session, int side,
                        const std::string& spotMap);
std::string EmojiContent(const std::string& auth, const std::string& emoji,
                         const std::string& opponentId, const std::string& session);
std::string SurrenderContent(const std::string& auth, const std::string& opponentId,
                             const std::string& session);
std::string GameOverContent(const std::string& auth, bool won, int reason,
                            const std::string& opponentId, const std::string& session);
std::string EndWaitingContent(const std::string& auth, const std::string& session);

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
