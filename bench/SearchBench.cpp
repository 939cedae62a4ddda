// Time of one computer search (the request's body, without the thread) at depths 2, 3 and 4
// over positions taken from seeded self-play games: placement, movement and near the end.
// Goal at depth 4 on one core: median under 1 ms, slowest position under 5 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "game/rules/DormakelAI.h"

namespace {

using game::DormakelAI;
using game::Move;
using game::MoveList;
using game::SearchContext;
using game::VirtualBoard;

constexpr int kPerPhase = 12;
constexpr int kPliesNearTheEnd = 8;

struct Played {
    VirtualBoard board;
    int plyFromEnd;  // -1 in a game that did not finish
};

// One game between two searches of the given depths, seeded so that it is the same every run.
std::vector<Played> SelfPlay(int goatDepth, int tigerDepth, uint32_t seed) {
    SearchContext context(seed);
    VirtualBoard board = VirtualBoard::StartPosition();
    std::vector<Played> positions;
    bool finished = false;
    for (int ply = 0; ply < 160; ++ply) {
        if (board.isGameOver()) {
            finished = true;
            break;
        }
        MoveList moves;
        board.ListMoves(moves);
        if (moves.empty()) break;
        positions.push_back({board, -1});
        const int depth = board.turn == game::Dormakel::GOAT ? goatDepth : tigerDepth;
        const Move best = DormakelAI::Search(board, depth, board.turn, context).first;
        board.PretendAMove(best.ToPosition == -1 ? moves[0] : best);
    }
    if (finished) {
        for (size_t i = 0; i < positions.size(); ++i) {
            positions[i].plyFromEnd = static_cast<int>(positions.size() - i);
        }
    }
    return positions;
}

// Evenly spaced picks, so the set covers each phase from its start to its end.
void Pick(const std::vector<VirtualBoard>& pool, int count, std::vector<VirtualBoard>& out) {
    for (int i = 0; i < count && !pool.empty(); ++i) {
        out.push_back(pool[static_cast<size_t>(i) * pool.size() / static_cast<size_t>(count)]);
    }
}

const std::vector<VirtualBoard>& Positions() {
    static const std::vector<VirtualBoard> positions = [] {
        std::vector<VirtualBoard> placement, movement, nearEnd;
        const int pairings[][2] = {{2, 4}, {4, 2}, {3, 3}, {2, 3}, {3, 2}, {4, 4}, {2, 2}, {3, 4}};
        uint32_t seed = 1;
        for (const auto& [goatDepth, tigerDepth] : pairings) {
            for (int game = 0; game < 2; ++game) {
                for (const Played& p : SelfPlay(goatDepth, tigerDepth, seed++)) {
                    if (p.plyFromEnd > 0 && p.plyFromEnd <= kPliesNearTheEnd) {
                        nearEnd.push_back(p.board);
                    } else if (p.board.goatsInHand > 0) {
                        placement.push_back(p.board);
                    } else {
                        movement.push_back(p.board);
                    }
                }
            }
        }
        std::vector<VirtualBoard> chosen;
        Pick(placement, kPerPhase, chosen);
        Pick(movement, kPerPhase, chosen);
        Pick(nearEnd, kPerPhase, chosen);
        return chosen;
    }();
    return positions;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// One iteration searches every position once. Reported: the median and the slowest of the
// positions' median times, the slowest single search, and nodes per second.
void BM_Search(benchmark::State& state) {
    const int depth = static_cast<int>(state.range(0));
    const auto& positions = Positions();
    std::vector<std::vector<double>> samples(positions.size());
    uint64_t nodes = 0;
    uint32_t seed = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < positions.size(); ++i) {
            SearchContext context(seed++);
            const auto start = std::chrono::steady_clock::now();
            auto result = DormakelAI::Search(positions[i], depth, positions[i].turn, context);
            const auto stop = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(result);
            samples[i].push_back(std::chrono::duration<double, std::micro>(stop - start).count());
            nodes += context.nodes;
        }
    }
    std::vector<double> medians;
    double worst = 0.0;
    for (const auto& s : samples) {
        medians.push_back(Median(s));
        worst = std::max(worst, *std::max_element(s.begin(), s.end()));
    }
    state.counters["positions"] = static_cast<double>(positions.size());
    state.counters["median_us"] = Median(medians);
    state.counters["max_us"] = *std::max_element(medians.begin(), medians.end());
    state.counters["worst_us"] = worst;
    state.counters["nodes/s"] =
        benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Search)->Arg(2)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);

// Nodes searched over the fixed positions at depths 2 to 4 from fixed seeds. It changes only
// when the search's behaviour changes; quote it when touching the search.
void BM_BenchSignature(benchmark::State& state) {
    uint64_t nodes = 0;
    for (auto _ : state) {
        nodes = 0;
        const auto& positions = Positions();
        for (int depth = 2; depth <= 4; ++depth) {
            for (size_t i = 0; i < positions.size(); ++i) {
                SearchContext context(static_cast<uint32_t>(1000 * depth + i));
                DormakelAI::Search(positions[i], depth, positions[i].turn, context);
                nodes += context.nodes;
            }
        }
    }
    state.SetLabel("signature " + std::to_string(nodes) + " nodes");
}
BENCHMARK(BM_BenchSignature)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
