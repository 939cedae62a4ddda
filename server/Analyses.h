#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "server/Api.h"

namespace game::solver {
class MovementTable;
class PlacementTable;
struct Tables;
}  // namespace game::solver

namespace server {

// The analyse endpoint: a position's value and the value after each legal move, from the solved
// game. The movement table answers the movement phase and the placement levels found beside it
// (placement-NN.dtb, as `dormakel-solve --placement` writes them) the placement positions they
// hold; elsewhere the exact search runs within the configured bound, and what it cannot finish
// there is answered unknown, never guessed.
// Answers are kept in a bounded cache shared by the request threads.
class Analyses {
  public:
    explicit Analyses(Context& ctx);
    ~Analyses();

    // Fields: "position" as "SPOTMAP SIDE INHAND", or "spots", "side" and "in_hand".
    Answer Analyse(const Request& request);

    // Loads the tables now instead of on the first request.
    void Preload();

  private:
    struct Cache;
    game::solver::Tables LoadedTables();

    Context& ctx_;
    std::mutex table_mutex_;
    bool table_tried_ = false;
    std::unique_ptr<game::solver::MovementTable> table_;
    std::unique_ptr<game::solver::PlacementTable> placement_;
    std::unique_ptr<Cache> cache_;
    std::atomic<int> searching_{0};
};

}  // namespace server
