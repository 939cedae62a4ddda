#pragma once

#include "server/Api.h"

namespace server {

// Today's, this month's and the all-time rankings, in UTC. All time ranks the players'
// scores; today and this month sum the points of results since 00:00 UTC of the day and of
// the first of the month.
class Leaderboards {
  public:
    static constexpr int kRows = 50;
    // The player's position when it has no points in a ranking.
    static constexpr const char* kUnranked = "-";

    explicit Leaderboards(Context& context) : ctx_(context) {}

    Answer Get(const Request& request);

    // 00:00 UTC of the day and of the first of the month that `now` falls in.
    static int64_t StartOfDay(int64_t now);
    static int64_t StartOfMonth(int64_t now);

  private:
    Context& ctx_;
};

}  // namespace server
