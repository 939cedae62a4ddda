#include "game/solver/PerfectPlayer.h"

#include <algorithm>
#include <bit>
#include <random>

#include "game/solver/GameTable.h"

namespace game::solver {
namespace {

constexpr double kHorizonNodesPerSecond = 12e6;

int ScoreFor(const Verdict& v, int side) {
    if (v.outcome == Outcome::Draw) return 0;
    return (v.outcome == Outcome::Goats) == (side == Dormakel::GOAT) ? 1 : -1;
}

// Replies after which the opponent is worse off than the position gives them; only where
// the replies' values are at hand (the tables, or the end of the game).
int WaysToGoWrong(const MaskBoard& after, const Verdict& value, Tables tables) {
    const int opponent = after.side;
    const int theirs = ScoreFor(value, opponent);
    int wrong = 0;
    for (const Move& reply : LegalMoves(after)) {
        const std::optional<Verdict> v = Settled(Play(after, reply), tables);
        if (!v || !v->known) return 0;
        if (ScoreFor(*v, opponent) < theirs) ++wrong;
    }
    return wrong;
}

// Where the value is not known in time: iterative deepening alpha-beta on the masks, with the
// table's and the rules' ends exact and, at the horizon, trapped tigers against captured goats
// and the tigers' freedom. Scores are for the side to move.
class HorizonSearch {
  public:
    // Stops after `nodes` nodes, so that a seeded run repeats, or at `deadline` on a slow
    // machine, whichever comes first.
    HorizonSearch(Tables tables, uint64_t nodes, PositionAnalyser::Clock::time_point deadline)
        : tables_(tables), budget_(nodes), deadline_(deadline) {}

    // The best move of the deepest search finished in time; None if not even depth 2 was.
    Move Best(const MaskBoard& root, const std::vector<Move>& candidates, uint64_t seed) {
        std::vector<Move> order = candidates;
        std::shuffle(order.begin(), order.end(), std::mt19937_64(seed));
        Move best = Move::None();
        try {
            for (int depth = 2; depth <= 12; depth += 1) {
                int alpha = -kWin - 1;
                Move bestThisDepth = Move::None();
                for (const Move& m : order) {
                    const int score = -Search(Play(root, m), depth - 1, -kWin - 1, -alpha);
                    if (score > alpha) {
                        alpha = score;
                        bestThisDepth = m;
                    }
                }
                best = bestThisDepth;
                // Try the best first at the next depth.
                std::stable_partition(order.begin(), order.end(),
                                      [&](const Move& m) { return m == best; });
                if (alpha >= kWin - 100 || alpha <= -kWin + 100) break;  // decided
            }
        } catch (const Timeout&) {
        }
        return best;
    }

  private:
    static constexpr int kWin = 100000;
    struct Timeout {};

    int Evaluate(const MaskBoard& b) const {
        int tigerMoves = 0, trapped = 0;
        for (uint32_t rest = b.tigers; rest; rest &= rest - 1) {
            const int spot = std::countr_zero(rest);
            if (!TigerCanMove(spot, b.tigers, b.goats)) ++trapped;
        }
        ForEachTigerMove(b.tigers, b.goats,
                         [&](int, int, int over) { tigerMoves += over >= 0 ? 8 : 1; });
        const int goats = 150 * trapped - 120 * GoatsKilled(b) - 4 * tigerMoves;
        return b.side == Dormakel::GOAT ? goats : -goats;
    }

    int Search(const MaskBoard& b, int depth, int alpha, int beta) {
        if (++nodes_ > budget_) throw Timeout{};
        if ((nodes_ & 1023) == 0 && PositionAnalyser::Clock::now() >= deadline_) throw Timeout{};
        if (const std::optional<Verdict> v = Settled(b, tables_); v && v->known) {
            if (v->outcome == Outcome::Draw) return 0;
            const int plies = v->plies < 0 ? 0 : v->plies;
            return ScoreFor(*v, b.side) > 0 ? kWin - plies : -kWin + plies;
        }
        if (depth <= 0 || b.goatsInHand == 0) return Evaluate(b);
        int best = -kWin - 1;
        auto visit = [&](const Move& m) {
            if (alpha >= beta) return;
            const int score = -Search(Play(b, m), depth - 1, -beta, -alpha);
            best = std::max(best, score);
            alpha = std::max(alpha, score);
        };
        if (b.side == Dormakel::GOAT) {
            ForEachGoatMove(b.tigers, b.goats, b.goatsInHand,
                            [&](int from, int to) { visit(Move(from, to, -1)); });
        } else {
            // Captures first: they decide most lines.
            ForEachTigerMove(b.tigers, b.goats, [&](int from, int to, int over) {
                if (over >= 0) visit(Move(from, to, over));
            });
            ForEachTigerMove(b.tigers, b.goats, [&](int from, int to, int over) {
                if (over < 0) visit(Move(from, to, -1));
            });
        }
        return best;
    }

    Tables tables_;
    const uint64_t budget_;
    PositionAnalyser::Clock::time_point deadline_;
    uint64_t nodes_ = 0;
};

}  // namespace

PerfectChoice ChoosePerfectMove(const MaskBoard& board, Tables tables, double seconds,
                                uint64_t seed) {
    PerfectChoice choice;
    PositionAnalyser analyser(tables, 19);
    // Half the time for the exact values; the rest, if they are not found, for the search.
    const auto now = PositionAnalyser::Clock::now();
    const auto searchDeadline = now + std::chrono::duration_cast<PositionAnalyser::Clock::duration>(
                                          std::chrono::duration<double>(seconds));
    const auto deadline = now + (searchDeadline - now) / 2;
    const Analysis a = analyser.KeepingMoves(board, deadline);
    choice.value = a.value;
    if (a.moves.empty()) return choice;

    const int side = board.side;
    int bestScore = -2;
    for (const MoveVerdict& mv : a.moves) {
        if (mv.after.known) bestScore = std::max(bestScore, ScoreFor(mv.after, side));
    }
    // A known win or draw is kept, whatever the moves not known in time might hold; a known
    // loss is played out as slowly as it goes.
    const bool settledChoice = bestScore >= 0 || (a.value.known && bestScore > -2);
    if (!settledChoice) {
        // Not known: the deepest search the time allows, never into a move known to lose while
        // another is open.
        std::vector<Move> open;
        for (const MoveVerdict& mv : a.moves) {
            if (!mv.after.known || ScoreFor(mv.after, side) >= 0) open.push_back(mv.move);
        }
        if (open.empty()) open.push_back(a.moves.front().move);
        // About what one core searches in the half of the time left.
        const uint64_t nodes = static_cast<uint64_t>(seconds * kHorizonNodesPerSecond / 2);
        HorizonSearch search(tables, nodes, now + (searchDeadline - now) * 20);
        const Move found = search.Best(board, open, seed);
        choice.move = found.ToPosition >= 0 ? found : open.front();
        return choice;
    }

    // Among the moves that keep the best value: the quickest win, the slowest loss, then the
    // most chances for the opponent to go wrong, then the seed.
    std::mt19937_64 rng(seed);
    int bestPlies = 0, bestWrong = -1;
    uint64_t bestTie = 0;
    for (const MoveVerdict& mv : a.moves) {
        if (!mv.after.known || ScoreFor(mv.after, side) != bestScore) continue;
        const int plies = mv.after.plies < 0 ? 0 : mv.after.plies;
        // Lower is better: a quick win, a long loss.
        const int pliesKey = bestScore > 0 ? plies : bestScore < 0 ? -plies : 0;
        const int wrong = WaysToGoWrong(Play(board, mv.move), mv.after, tables);
        const uint64_t tie = rng();
        const bool better =
            choice.move.ToPosition < 0 || pliesKey < bestPlies ||
            (pliesKey == bestPlies && (wrong > bestWrong || (wrong == bestWrong && tie < bestTie)));
        if (better) {
            choice.move = mv.move;
            bestPlies = pliesKey;
            bestWrong = wrong;
            bestTie = tie;
        }
    }
    return choice;
}

Move PerfectMove(const VirtualBoard& board, int turn, uint64_t seed) {
    MaskBoard b = ToMasks(board);
    b.side = turn;
    return ChoosePerfectMove(b, GameTables(), kPerfectMoveSeconds, seed).move;
}

}  // namespace game::solver
