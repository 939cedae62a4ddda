// PERFECT against HARD, both sides, over seeded games: PERFECT must never lose, and must win
// every game in which HARD gave up a value (a draw or a win it had) on the way.
//   perfect_soak_bench TABLE [GAMES] [THREADS]
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "game/rules/DormakelAI.h"
#include "game/solver/PerfectPlayer.h"

namespace {

using namespace game;
using namespace game::solver;

// No repetition rule ends a game: a game still going after this many plies counts as drawn.
constexpr int kMaxPlies = 400;

struct GameResult {
    int winner = 0;  // 0 for a draw
    bool hardGaveUp = false;
    int gaveUpAtPly = -1;
    int plies = 0;
};

int Score(const Verdict& v, int side) {
    if (!v.known) return -2;
    if (v.outcome == Outcome::Draw) return 0;
    return (v.outcome == Outcome::Goats) == (side == Dormakel::GOAT) ? 1 : -1;
}

GameResult PlayOne(const MovementTable* table, int perfectSide, uint64_t seed) {
    MaskBoard b;
    b.tigers = 1u << 0 | 1u << 4 | 1u << 20 | 1u << 24;
    b.goatsInHand = Dormakel::GOAT_COUNT;
    b.side = Dormakel::GOAT;
    SearchContext context(static_cast<uint32_t>(seed));
    GameResult result;
    int lastKnown = -2;  // PERFECT's score at its previous turn
    for (int ply = 0; ply < kMaxPlies; ++ply) {
        if (const std::optional<Verdict> end = Settled(b, nullptr); end && end->known) {
            result.winner = end->outcome == Outcome::Goats ? Dormakel::GOAT : Dormakel::TIGER;
            result.plies = ply;
            return result;
        }
        Move move;
        if (b.side == perfectSide) {
            const PerfectChoice choice =
                ChoosePerfectMove(b, table, kPerfectMoveSeconds, seed * 1000 + ply);
            const int now = Score(choice.value, perfectSide);
            if (now > -2 && lastKnown > -2 && now > lastKnown && !result.hardGaveUp) {
                result.hardGaveUp = true;
                result.gaveUpAtPly = ply - 1;
            }
            if (now > -2) lastKnown = now;
            move = choice.move;
        } else {
            VirtualBoard vb = ToVirtualBoard(b);
            move = DormakelAI::Search(vb, 4, b.side, context).first;
            if (move.ToPosition < 0) {
                const std::vector<Move> moves = LegalMoves(b);
                move = moves.front();
            }
        }
        b = Play(b, move);
    }
    result.plies = kMaxPlies;
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: perfect_soak_bench TABLE [GAMES] [THREADS]\n");
        return 2;
    }
    std::string error;
    const std::optional<MovementTable> table = MovementTable::Load(argv[1], error);
    if (!table) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const int games = argc > 2 ? std::atoi(argv[2]) : 300;
    const int threads = argc > 3 ? std::atoi(argv[3]) : 4;
    std::atomic<int> next{0};
    std::mutex mutex;
    int wins = 0, draws = 0, losses = 0, gaveUp = 0, gaveUpWon = 0;
    auto worker = [&] {
        for (int g; (g = next.fetch_add(1)) < games;) {
            const int perfectSide = g % 2 ? Dormakel::TIGER : Dormakel::GOAT;
            const GameResult r = PlayOne(&*table, perfectSide, 1000 + g);
            std::lock_guard lock(mutex);
            if (r.winner == perfectSide) {
                ++wins;
            } else if (r.winner == 0) {
                ++draws;
            } else {
                ++losses;
                std::printf("LOSS: game %d, PERFECT as %s\n", g,
                            perfectSide == Dormakel::GOAT ? "goats" : "tigers");
            }
            if (r.hardGaveUp) {
                ++gaveUp;
                if (r.winner == perfectSide) {
                    ++gaveUpWon;
                } else {
                    std::printf("NOT CONVERTED: game %d (HARD gave up at ply %d)\n", g,
                                r.gaveUpAtPly);
                }
            }
        }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back(worker);
    for (std::thread& t : pool)
        t.join();
    std::printf(
        "games %d: PERFECT won %d, drew %d, lost %d; HARD gave up a value in %d, "
        "PERFECT won %d of those\n",
        games, wins, draws, losses, gaveUp, gaveUpWon);
    return losses == 0 && gaveUp == gaveUpWon ? 0 : 1;
}
