/*
 * Replays a match from the start position and judges each move by comparing the position's value
 * before and after it, seen from the side that moved. ReviewMatch finds the values by search and
 * Judge turns each pair into a word, with a better move where value was lost. CompleteReview can
 * later fill the unknown values from a fuller analysis and runs Judge again. ReviewJson writes the
 * result out.
 */
#include "game/solver/MatchReview.h"

#include <algorithm>

namespace game::solver {
namespace {

// Gives 1, 0 or -1 for a win, draw or loss of the given side. The two comparisons agree when goats
// won and the side is goats, or when goats did not win and the side is tigers. It does not look at
// known, so callers test that first.
int ScoreFor(const Verdict& v, int side) {
    if (v.outcome == Outcome::Draw) return 0;
    return (v.outcome == Outcome::Goats) == (side == Dormakel::GOAT) ? 1 : -1;
}

const char* Word(int score) {
    return score > 0 ? "win" : score < 0 ? "loss" : "draw";
}

nlohmann::json VerdictJson(const Verdict& v, int side) {
    if (!v.known) return "unknown";
    return Word(ScoreFor(v, side));
}

// The change the move made for its side; where it threw the value away, `keeper(was)` names a
// move that would have kept it.
template <typename Keeper>
void Judge(ReviewedMove& r, const MaskBoard& next, Keeper&& keeper) {
    // Cleared first because a move can be judged a second time, and an old detail or better move
    // must not survive.
    r.detail.clear();
    r.best.clear();
    r.bestMove = Move::None();
    if (!r.before.known || !r.after.known) {
        r.change = "unknown";
        return;
    }
    const int was = ScoreFor(r.before, r.side), is = ScoreFor(r.after, r.side);
    const std::optional<Verdict> end = Settled(next, nullptr);
    // From win (1) to draw (0) is a loss of value and gives "win → draw". The keeper is asked only
    // here, since finding such a move can cost further searches.
    if (is < was) {
        r.change = "thrown away";
        r.detail = std::string(Word(was)) + " → " + Word(is);
        r.bestMove = keeper(was);
        if (r.bestMove.ToPosition >= 0) r.best = MoveNotation(r.bestMove, r.side);
    } else if (end && end->known && ScoreFor(*end, r.side) > 0) {
        r.change = "won";
    } else {
        r.change = "kept";
    }
}

}  // namespace

MaskBoard StartBoard() {
    MaskBoard b;
    b.tigers = 1u << 0 | 1u << 4 | 1u << 20 | 1u << 24;
    b.goatsInHand = Dormakel::GOAT_COUNT;
    b.side = Dormakel::GOAT;
    return b;
}

std::string SpotName(int spot) {
    if (!Dormakel::IsSpot(spot)) return "?";
    // Spot 12 has column 12 % 5 = 2 and row 12 / 5 + 1 = 3, which gives "c3".
    return std::string(1, static_cast<char>('a' + spot % 5)) + std::to_string(spot / 5 + 1);
}

std::string MoveNotation(const Move& m, int side) {
    const std::string piece = side == Dormakel::GOAT ? "G" : "T";
    if (m.FromPositon < 0) return piece + "@" + SpotName(m.ToPosition);
    return piece + SpotName(m.FromPositon) + (m.KilledPosition >= 0 ? "x" : "-") +
           SpotName(m.ToPosition);
}

std::vector<ReviewedMove> ReviewMatch(const std::vector<Move>& moves, Tables tables,
                                      double secondsEach, uint64_t nodesEach) {
    std::vector<ReviewedMove> out;
    MaskBoard b = StartBoard();
    PositionAnalyser analyser(tables, 20);
    auto valueOf = [&](const MaskBoard& position) {
        const uint64_t used = analyser.Nodes();
        // The analyser counts nodes over its whole life, so the limit is moved up for each
        // position: 500 used and 1000 allowed give 1500. The test keeps the sum from wrapping when
        // nodesEach is very large.
        analyser.SetNodeLimit(nodesEach > UINT64_MAX - used ? UINT64_MAX : used + nodesEach);
        return analyser.Value(position,
                              PositionAnalyser::Clock::now() +
                                  std::chrono::duration_cast<PositionAnalyser::Clock::duration>(
                                      std::chrono::duration<double>(secondsEach)));
    };
    std::optional<Verdict> value = valueOf(b);
    for (const Move& m : moves) {
        const std::vector<Move> legal = LegalMoves(b);
        // The review ends at the first move that is not legal here, so the result can be shorter
        // than the list of moves.
        if (std::find(legal.begin(), legal.end(), m) == legal.end()) break;  // not this game's
        ReviewedMove r;
        r.ply = static_cast<int>(out.size()) + 1;
        r.side = b.side;
        r.move = m;
        r.text = MoveNotation(m, b.side);
        r.before = value.value_or(Verdict{});
        const MaskBoard next = Play(b, m);
        // This value also serves as the next move's before, so each position along the match is
        // searched once for it.
        value = valueOf(next);
        r.after = value.value_or(Verdict{});
        Judge(r, next, [&](int was) {
            // Tries the legal moves in order and stops at the first that holds the old value; each
            // try has its own time and node budget.
            for (const Move& other : legal) {
                const std::optional<Verdict> v = valueOf(Play(b, other));
                if (v && ScoreFor(*v, r.side) == was) return other;
            }
            return Move::None();
        });
        out.push_back(r);
        b = next;
    }
    return out;
}

// The board must be the one before the move, because the move is played on it again here. Values
// already known are left as they are, and the better move comes from the analysis without any new
// search.
void CompleteReview(ReviewedMove& r, const MaskBoard& b, const Analysis& a) {
    if (!r.before.known) r.before = a.value;
    for (const MoveVerdict& mv : a.moves) {
        if (mv.move == r.move && !r.after.known) r.after = mv.after;
    }
    Judge(r, Play(b, r.move), [&](int was) {
        for (const MoveVerdict& mv : a.moves) {
            if (mv.after.known && ScoreFor(mv.after, r.side) == was) return mv.move;
        }
        return Move::None();
    });
}

nlohmann::json ReviewJson(const ReviewedMove& r) {
    nlohmann::json j{{"ply", r.ply},
                     {"side", r.side == Dormakel::GOAT ? "goats" : "tigers"},
                     {"move", r.text},
                     {"before", VerdictJson(r.before, r.side)},
                     {"after", VerdictJson(r.after, r.side)},
                     {"change", r.change}};
    // Both keys are left out when empty, so a reader must not expect them on every move.
    if (!r.detail.empty()) j["detail"] = r.detail;
    if (!r.best.empty()) j["best"] = r.best;
    return j;
}

}  // namespace game::solver
