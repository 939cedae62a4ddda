// Time the exact placement search needs on one core, by goats already placed: median and worst
// of 20 positions reached by seeded random play, each with a fresh transposition table; with a
// folder of placement levels, the first LEVELS of them (goats in hand) at the leaves.
//   placement_search_bench TABLE [FROM_PLACED] [TO_PLACED] [LIMIT_SECONDS] [PLACEMENT_DIR LEVELS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/solver/Sampling.h"

int main(int argc, char** argv) {
    using namespace game::solver;
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: placement_search_bench TABLE [FROM] [TO] [LIMIT_S] [DIR LEVELS]\n");
        return 2;
    }
    std::string error;
    const std::optional<MovementTable> table = MovementTable::Load(argv[1], error);
    if (!table) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // The loop below counts down, so FROM must be at least TO or no row is printed; the defaults
    // give rows for 17, 16, 15, 14, 13 and 12 goats placed.
    const int from = argc > 2 ? std::atoi(argv[2]) : 17;
    const int to = argc > 3 ? std::atoi(argv[3]) : 12;
    const double limit = argc > 4 ? std::atof(argv[4]) : 30.0;
    std::optional<PlacementTable> tail;
    // A folder given without LEVELS is ignored, and the search then runs on the movement table
    // alone.
    if (argc > 6) {
        tail = PlacementTable::Load(argv[5], error, std::atoi(argv[6]));
        if (!tail) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        std::printf("placement levels at the leaves: %d, 1..%d all\n", tail->Levels(),
                    tail->Reach());
    }
    // The analyser gets pointers into table and tail, so both stay alive in main for as long as it
    // is used.
    PositionAnalyser analyser(Tables(&*table, tail ? &*tail : nullptr), 22);
    std::printf("placed  median_ms  worst_ms  solved  nodes_median\n");
    for (int placed = from; placed >= to; --placed) {
        std::vector<double> ms;
        std::vector<uint64_t> nodes;
        int solved = 0;
        // RandomPlacement may give no board for a seed, so up to 200 seeds are tried for 20
        // positions. Seeds are fixed, which makes runs comparable: with 17 placed, seed 1 passes
        // 1026.
        for (uint64_t seed = 0; ms.size() < 20 && seed < 200; ++seed) {
            const std::optional<MaskBoard> b = RandomPlacement(seed * 1009 + placed, placed);
            if (!b) continue;
            // One analyser serves all positions, so results left from the last one would shorten
            // this search. Clearing comes before the clock starts and is not timed.
            analyser.ClearTransposition();
            const uint64_t before = analyser.Nodes();
            const auto start = PositionAnalyser::Clock::now();
            const auto deadline =
                start + std::chrono::duration_cast<PositionAnalyser::Clock::duration>(
                            std::chrono::duration<double>(limit));
            const bool known = analyser.Value(*b, deadline).has_value();
            // A search that ends without a value is still recorded, so the time columns include it
            // and only the solved column tells it apart.
            ms.push_back(
                std::chrono::duration<double, std::milli>(PositionAnalyser::Clock::now() - start)
                    .count());
            nodes.push_back(analyser.Nodes() - before);
            solved += known ? 1 : 0;
        }
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        std::sort(nodes.begin(), nodes.end());
        // With 20 samples, index 10 is the eleventh smallest, the upper of the two middle values.
        // Times and nodes are sorted separately, so the two medians can come from different
        // positions.
        std::printf("%6d  %9.1f  %8.1f  %3d/%-3zu %12llu\n", placed, sorted[sorted.size() / 2],
                    sorted.back(), solved, ms.size(),
                    static_cast<unsigned long long>(nodes[nodes.size() / 2]));
        std::fflush(stdout);
    }
    return 0;
}
