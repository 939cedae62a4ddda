/*
 * Answers a ranking request with the top rows for today, this month and all time, plus the
 * caller's own position in each. All periods go through the same two store queries and differ just
 * in the start time passed to them, which is 0 for all time.
 */
#include "server/Leaderboards.h"

#include <algorithm>
#include <climits>
#include <ctime>

namespace server {
namespace {

Json Rows(const std::vector<RankRow>& rows) {
    // Made an array up front, so an empty ranking is still sent as a list.
    Json list = Json::array();
    for (const RankRow& row : rows) {
        Json entry;
        // The game reads the points as a 32-bit number.
        entry["score"] = std::clamp<int64_t>(row.points, INT_MIN, INT_MAX);
        entry["avatar_code"] = row.avatar_code;
        entry["username"] = row.username;
        list.push_back(std::move(entry));
    }
    return list;
}

}  // namespace

int64_t Leaderboards::StartOfDay(int64_t now) {
    constexpr int64_t kDay = 24 * 60 * 60;
    // The second modulo keeps the remainder positive for times before 1970: -1 gives 86399 and so
    // -86400, where a plain remainder would give 0.
    return now - ((now % kDay) + kDay) % kDay;
}

int64_t Leaderboards::StartOfMonth(int64_t now) {
    const time_t t = static_cast<time_t>(now);
    std::tm utc{};
    gmtime_r(&t, &utc);
    utc.tm_mday = 1;
    utc.tm_hour = 0;
    utc.tm_min = 0;
    utc.tm_sec = 0;
    return static_cast<int64_t>(timegm(&utc));
}

Answer Leaderboards::Get(const Request& request) {
    const Caller& caller = *request.caller;
    const int64_t now = ctx_.now();
    struct Board {
        const char* list;
        const char* rank;
        int64_t since;
    };
    const Board boards[] = {
        {"daily", "today", StartOfDay(now)},
        {"monthly", "this_month", StartOfMonth(now)},
        {"overall", "all_time", 0},
    };
    Json info;
    Json ranks;
    for (const Board& board : boards) {
        info[board.list] = Rows(ctx_.store.Leaderboard(board.since, kRows));
        const auto [rank, points] = ctx_.store.RankOf(caller.user.id, board.since);
        // A rank of 0 or less means unranked.
        ranks[board.rank] = rank > 0 ? std::to_string(rank) : std::string(kUnranked);
    }
    Answer answer = Reply(6, "message", "OK");
    answer.body["lb_info"] = std::move(info);
    answer.body["user_data"] = UserJson(ctx_, caller.user, caller.token);
    answer.body["my_rank"] = std::move(ranks);
    return answer;
}

}  // namespace server
