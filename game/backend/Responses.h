#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/backend/UserData.h"

// The records the backend's JSON answers and the broker's messages are read into. Each maps
// its fields by name (see JsonFields.h): FromJson gives nothing for an empty text, text that is
// not JSON or a field of the wrong type; ToJson writes the keys in declaration order.
namespace game {

#define DK_JSON_RECORD(Record)                                                 \
    static constexpr const char* kRecordName = #Record;                        \
    static std::optional<Record> FromJson(std::string_view text);              \
    static std::optional<Record> FromJsonValue(const nlohmann::ordered_json&); \
    std::string ToJson() const;                                                \
    nlohmann::ordered_json ToJsonValue() const;                                \
    bool operator==(const Record&) const = default;

// Answer of the account endpoints; `user_data` comes with sign-in, registration,
// get-user-info and update-profile.
struct AuthorizeResponse {
    std::string message;
    int status = 0;
    std::optional<UserData> user_data;
    // get-user-info: the session of the player's live match, empty when there is none.
    std::string live_session;
    DK_JSON_RECORD(AuthorizeResponse)
};

// One leaderboard row.
struct HighscoreEntry {
    int score = 0;
    std::string avatar_code;
    std::string username;
    DK_JSON_RECORD(HighscoreEntry)
};

// The three rankings, best first.
struct LBInfo {
    std::vector<HighscoreEntry> daily;
    std::vector<HighscoreEntry> monthly;
    std::vector<HighscoreEntry> overall;
    DK_JSON_RECORD(LBInfo)
};

// The signed-in player's own positions, as texts ready for display.
struct PlayerRank {
    std::string today;
    std::string this_month;
    std::string all_time;
    DK_JSON_RECORD(PlayerRank)
};

struct LeaderboardResponse {
    int status = 0;
    std::string message;
    std::optional<LBInfo> lb_info;
    std::optional<UserData> user_data;
    std::optional<PlayerRank> my_rank;
    DK_JSON_RECORD(LeaderboardResponse)
};

// Answer of create-private-game.
struct CreateGameResponse {
    std::string message;
    int status = 0;
    int session_pin = 0;
    std::string session;
    DK_JSON_RECORD(CreateGameResponse)
};

// Answer of auto-match and join-private-game, and the broker's start-of-match message.
struct AutoMatchResponse {
    std::string msg;
    int status = 0;
    std::string session;
    DK_JSON_RECORD(AutoMatchResponse)
};

// The broker's in-match messages. `seq` numbers the player's events of the match from 1; 0 for
// a message outside that order.
struct ChalResponse {
    std::string msg;
    int status = 0;
    std::string session;
    int seq = 0;
    DK_JSON_RECORD(ChalResponse)
};

// One event of a match-events answer.
struct MatchEventEntry {
    int seq = 0;
    std::string kind;
    std::string msg;
    int status = 0;
    DK_JSON_RECORD(MatchEventEntry)
};

// A whole match as the service keeps it: the position ("t", "g" or "x" per spot) and its
// counters, the side on move, each side's seconds left on its clock, the players (the receiver's
// `side`, and the opponent as "start_game" names it), and the result once it is decided.
struct MatchStateRecord {
    std::string board;
    int goats_in_hand = 0;
    int goats_killed = 0;
    int turn = 0;
    int goat_seconds = 0;
    int tiger_seconds = 0;
    std::string goat_user;
    std::string tiger_user;
    int side = 0;
    std::string opponent;
    bool live = false;
    int winner = 0;
    int reason = -1;
    DK_JSON_RECORD(MatchStateRecord)
};

// Answer of match-events: the events after the number asked for, and the latest number; or,
// when too many are missing, the whole match in `state` (and match-state answers only that).
struct MatchEventsResponse {
    std::string msg;
    int status = 0;
    std::string session;
    int last = 0;
    std::vector<MatchEventEntry> events;
    std::optional<MatchStateRecord> state;
    DK_JSON_RECORD(MatchEventsResponse)
};

#undef DK_JSON_RECORD

}  // namespace game
