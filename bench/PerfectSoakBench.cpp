// PERFECT against HARD, both sides, over seeded games: PERFECT must never lose, and must win
// every game in which HARD gave up a value (a draw or a win it had) on the way. With a folder of
// placement levels (the first LEVELS of them), PERFECT consults them too. Prints PERFECT's time
// per move by goats placed. With a whole placement table as JUDGE_DIR, a lost game tells where
// PERFECT threw its value away.
//   perfect_soak_bench TABLE [GAMES] [THREADS] [PLACEMENT_DIR [LEVELS [JUDGE_DIR]]]
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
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

// No repetition rule ends a game: a game still going after this many plies counts as drawn,
// unless HARD gave up a value late: then it goes on for as long as the slowest win takes.
constexpr int kMaxPlies = 400;
// Counted in moves of one side, so it is doubled where plies are needed: 2 * 140 = 280 plies.
constexpr int kLongestWin = 140;

// Indexed by goats already placed, 0 to GOAT_COUNT inclusive, hence the + 1. The last entry
// gathers every move made once all goats are down.
struct MoveTimes {
    std::array<double, Dormakel::GOAT_COUNT + 1> sumMs{};
    std::array<double, Dormakel::GOAT_COUNT + 1> maxMs{};
    std::array<int, Dormakel::GOAT_COUNT + 1> count{};

    void Add(int placed, double ms) {
        sumMs[placed] += ms;
        maxMs[placed] = std::max(maxMs[placed], ms);
        ++count[placed];
    }
    // Merges another game's figures. Sums and counts add up while maxima take the larger, so a
    // mean may only be formed at the end, from the merged totals.
    void Add(const MoveTimes& other) {
        for (size_t i = 0; i < count.size(); ++i) {
            sumMs[i] += other.sumMs[i];
            maxMs[i] = std::max(maxMs[i], other.maxMs[i]);
            count[i] += other.count[i];
        }
    }
};

struct GameResult {
    int winner = 0;  // 0 for a draw
    // Inferred from a rise in PERFECT's own score between two of its turns, not from looking at
    // HARD's moves.
    bool hardGaveUp = false;
    int gaveUpAtPly = -1;
    int plies = 0;
    int threwAtPlaced = -1;  // goats placed when PERFECT's move lost its value, by the judge
    MoveTimes times;
};

// Turns a verdict into a number that can be compared from one side's view: 1 win, 0 draw, -1 loss,
// -2 unknown. With a goat win and side TIGER, the test is true == false, which gives -1.
int Score(const Verdict& v, int side) {
    if (!v.known) return -2;
    if (v.outcome == Outcome::Draw) return 0;
    return (v.outcome == Outcome::Goats) == (side == Dormakel::GOAT) ? 1 : -1;
}

// Plays one game from the starting position and alternates the two players by b.side. The judge
// only diagnoses: its verdicts never influence the move played.
GameResult PlayOne(Tables tables, Tables judge, int perfectSide, uint64_t seed) {
    MaskBoard b;
    b.tigers = 1u << 0 | 1u << 4 | 1u << 20 | 1u << 24;
    b.goatsInHand = Dormakel::GOAT_COUNT;
    b.side = Dormakel::GOAT;
    SearchContext context(static_cast<uint32_t>(seed));
    GameResult result;
    int lastKnown = -2;  // PERFECT's score at its previous turn
    int limit = kMaxPlies;
    for (int ply = 0; ply < limit; ++ply) {
        // Tested before each move, so ply equals the number of moves already played. No tables are
        // passed here, so a verdict cannot come from a lookup.
        if (const std::optional<Verdict> end = Settled(b, nullptr); end && end->known) {
            result.winner = end->outcome == Outcome::Goats ? Dormakel::GOAT : Dormakel::TIGER;
            result.plies = ply;
            return result;
        }
        Move move;
        if (b.side == perfectSide) {
            const auto start = std::chrono::steady_clock::now();
            // Each ply gets its own seed: game seed 1003 at ply 12 gives 1003012. Seeds of
            // neighbouring games stay apart because ply stays below 1000; the limit can reach at
            // most 399 + 280 = 679.
            const PerfectChoice choice =
                ChoosePerfectMove(b, tables, kPerfectMoveSeconds, seed * 1000 + ply);
            result.times.Add(
                Dormakel::GOAT_COUNT - b.goatsInHand,
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count());
            const int now = Score(choice.value, perfectSide);
            // PERFECT's own move cannot improve the value of its position, so a rise since its
            // last known score means HARD erred in between. Unknown scores are skipped on both
            // sides of the comparison, and only the first rise is recorded.
            if (now > -2 && lastKnown > -2 && now > lastKnown && !result.hardGaveUp) {
                result.hardGaveUp = true;
                result.gaveUpAtPly = ply - 1;
                // A rise seen at ply 390 moves the limit to 670; one seen at ply 100 gives 380, so
                // the limit stays at 400.
                limit = std::max(limit, ply + 2 * kLongestWin);
            }
            if (now > -2) lastKnown = now;
            move = choice.move;
            // Runs after the clock has been read, so judging does not inflate the move times. It
            // stops after the first value lost.
            if (judge.placement && result.threwAtPlaced < 0) {
                const std::optional<Verdict> before = Settled(b, judge);
                const std::optional<Verdict> after = Settled(Play(b, move), judge);
                if (before && after && Score(*after, perfectSide) < Score(*before, perfectSide)) {
                    // b is still the position before the move, so a goat being placed by this move
                    // is not counted.
                    result.threwAtPlaced = Dormakel::GOAT_COUNT - b.goatsInHand;
                }
            }
        } else {
            VirtualBoard vb = ToVirtualBoard(b);
            move = DormakelAI::Search(vb, 4, b.side, context).first;
            // A negative target means the search gave no move. The first legal one is played
            // instead, which needs the list to be non-empty.
            if (move.ToPosition < 0) {
                const std::vector<Move> moves = LegalMoves(b);
                move = moves.front();
            }
        }
        b = Play(b, move);
    }
    // Reaching the limit leaves winner at 0, which the caller counts as a draw.
    result.plies = limit;
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: perfect_soak_bench TABLE [GAMES] [THREADS] [DIR [LEVELS]]\n");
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
    std::optional<PlacementTable> placement;
    if (argc > 4) {
        placement = PlacementTable::Load(
            argv[4], error, argc > 5 ? std::atoi(argv[5]) : PlacementTable::kMaxInHand);
        if (!placement) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        std::printf("placement levels: %d, 1..%d all\n", placement->Levels(), placement->Reach());
    }
    // Tables receives pointers into the optionals, so these must stay alive and unchanged until
    // the workers have been joined.
    const Tables tables(&*table, placement ? &*placement : nullptr);
    std::optional<PlacementTable> judgeTable;
    if (argc > 6) {
        judgeTable = PlacementTable::Load(argv[6], error);
        if (!judgeTable) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
    }
    // Without a judge folder the placement pointer is null, which switches off the check in
    // PlayOne.
    const Tables judge(&*table, judgeTable ? &*judgeTable : nullptr);
    MoveTimes times;
    std::atomic<int> next{0};
    // Guards the merged times, the counters and the result lines. Games are played outside the
    // lock, so threads wait only while recording.
    std::mutex mutex;
    int wins = 0, draws = 0, losses = 0, gaveUp = 0, gaveUpWon = 0;
    auto worker = [&] {
        // fetch_add hands each game number to exactly one thread; a thread stops when its number
        // reaches games.
        for (int g; (g = next.fetch_add(1)) < games;) {
            // Even games give PERFECT the goats, odd ones the tigers.
            const int perfectSide = g % 2 ? Dormakel::TIGER : Dormakel::GOAT;
            const GameResult r = PlayOne(tables, judge, perfectSide, 1000 + g);
            std::lock_guard lock(mutex);
            times.Add(r.times);
            if (r.winner == perfectSide) {
                ++wins;
            } else if (r.winner == 0) {
                ++draws;
            } else {
                ++losses;
                std::printf("LOSS: game %d, PERFECT as %s", g,
                            perfectSide == Dormakel::GOAT ? "goats" : "tigers");
                if (r.threwAtPlaced >= 0) {
                    std::printf(", its value lost with %d goats placed", r.threwAtPlaced);
                }
                std::printf("\n");
            }
            if (r.hardGaveUp) {
                ++gaveUp;
                // A draw counts as not converted just as a loss does, so a lost game can print
                // both lines.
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
    // The totals below are read without the mutex, which is only valid once every worker has
    // finished.
    for (std::thread& t : pool)
        t.join();
    std::printf(
        "games %d: PERFECT won %d, drew %d, lost %d; HARD gave up a value in %d, "
        "PERFECT won %d of those\n",
        games, wins, draws, losses, gaveUp, gaveUpWon);
    std::printf(
        "PERFECT's time a move by goats placed (20: the movement phase)\nplaced  moves  mean_ms  "
        "max_ms\n");
    for (size_t p = 0; p < times.count.size(); ++p) {
        // Skips empty rows, which would otherwise divide by zero in the mean.
        if (times.count[p] == 0) continue;
        std::printf("%6zu  %5d  %7.1f  %6.1f\n", p, times.count[p], times.sumMs[p] / times.count[p],
                    times.maxMs[p]);
    }
    // Exit code 0 requires no losses and a win in every game where HARD gave up a value; ordinary
    // draws do not fail the run.
    return losses == 0 && gaveUp == gaveUpWon ? 0 : 1;
}
