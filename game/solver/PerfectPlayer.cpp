#include "game/solver/PerfectPlayer.h"

#include <algorithm>
#include <random>

#include "game/rules/DormakelAI.h"
#include "game/solver/GameTable.h"

namespace game::solver {
namespace {

int ScoreFor(const Verdict& v, int side) {
    if (v.outcome == Outcome::Draw) return 0;
    return (v.outcome == Outcome::Goats) == (side == Dormakel::GOAT) ? 1 : -1;
}

// Replies after which the opponent is worse off than the position gives them; only where
// the replies' values are at hand (the movement table, or the end of the game).
int WaysToGoWrong(const MaskBoard& after, const Verdict& value, const MovementTable* table) {
    const int opponent = after.side;
    const int theirs = ScoreFor(value, opponent);
    int wrong = 0;
    for (const Move& reply : LegalMoves(after)) {
        const std::optional<Verdict> v = Settled(Play(after, reply), table);
        if (!v || !v->known) return 0;
        if (ScoreFor(*v, opponent) < theirs) ++wrong;
    }
    return wrong;
}

// The rules core's strongest search, for positions whose value is not known in time.
Move SearchMove(const MaskBoard& board, uint64_t seed) {
    VirtualBoard vb = ToVirtualBoard(board);
    SearchContext context(static_cast<uint32_t>(seed));
    return DormakelAI::Search(vb, 4, board.side, context).first;
}

}  // namespace

PerfectChoice ChoosePerfectMove(const MaskBoard& board, const MovementTable* table, double seconds,
                                uint64_t seed) {
    PerfectChoice choice;
    PositionAnalyser analyser(table, 19);
    const auto deadline = PositionAnalyser::Clock::now() +
                          std::chrono::duration_cast<PositionAnalyser::Clock::duration>(
                              std::chrono::duration<double>(seconds));
    const Analysis a = analyser.Analyse(board, deadline);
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
        // Unknown: search, but never into a move known to lose while another is open.
        const Move searched = SearchMove(board, seed);
        for (const MoveVerdict& mv : a.moves) {
            const bool losing = mv.after.known && ScoreFor(mv.after, side) < 0;
            if (mv.move == searched && !losing) {
                choice.move = searched;
                return choice;
            }
        }
        for (const MoveVerdict& mv : a.moves) {
            if (!mv.after.known || ScoreFor(mv.after, side) >= 0) {
                choice.move = mv.move;
                return choice;
            }
        }
        choice.move = searched.ToPosition >= 0 ? searched : a.moves.front().move;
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
        const int wrong = WaysToGoWrong(Play(board, mv.move), mv.after, table);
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
    return ChoosePerfectMove(b, GameTable(), kPerfectMoveSeconds, seed).move;
}

}  // namespace game::solver
