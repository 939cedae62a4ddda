/*
 * Finds the game value of placement positions by a memoised tree search with solved tables at its
 * leaves. Value asks Settled first, which answers finished games and table hits, and otherwise
 * runs two narrow searches through Exact. Analyse values the children and derives the position
 * from them, while KeepingMoves values the position first and then tests the children against it.
 * The searches share the transposition entries, the node count and the deadline, which must be
 * stored before Search runs. Running out of time or nodes unwinds as an exception that ends as
 * unknown verdicts.
 */
#include "game/solver/PositionAnalyser.h"

#include <algorithm>
#include <array>
#include <bit>

#include "game/solver/MovementIndex.h"

namespace game::solver {
namespace {

constexpr int kGoat = Dormakel::GOAT;
constexpr int kTiger = Dormakel::TIGER;

int Other(int side) {
    return side == kGoat ? kTiger : kGoat;
}

// Score of an outcome for the side to move: 1 won, 0 drawn, -1 lost.
int ScoreFor(Outcome o, int side) {
    // The outcome seen from one side: a goat win is 1 for the goats and -1 for the tigers.
    // OutcomeOf turns it back, given the same side.
    if (o == Outcome::Draw) return 0;
    return (o == Outcome::Goats) == (side == kGoat) ? 1 : -1;
}

Outcome OutcomeOf(int score, int side) {
    if (score == 0) return Outcome::Draw;
    return (score > 0) == (side == kGoat) ? Outcome::Goats : Outcome::Tigers;
}

// For each symmetry g, the h that brings every spot back. A quarter turn is not its own inverse,
// so applying g twice would misplace a stored move.
struct Inverses {
    std::array<int, Symmetry::kCount> of{};
    Inverses() {
        for (int g = 0; g < Symmetry::kCount; ++g) {
            for (int h = 0; h < Symmetry::kCount; ++h) {
                bool identity = true;
                for (int s = 0; s < Dormakel::SPOT_COUNT; ++s)
                    identity = identity && Symmetry::Spot(h, Symmetry::Spot(g, s)) == s;
                if (identity) of[g] = h;
            }
        }
    }
};
const Inverses& Inverse() {
    static const Inverses inverses;
    return inverses;
}

// The least packed image and the symmetry that gives it.
std::pair<uint64_t, int> Key(const MaskBoard& b) {
    uint64_t best = UINT64_MAX;
    int bestG = 0;
    for (int g = 0; g < Symmetry::kCount; ++g) {
        const uint64_t key =
            Symmetry::Apply(g, b.tigers) | static_cast<uint64_t>(Symmetry::Apply(g, b.goats)) << 25;
        if (key < best) {
            best = key;
            bestG = g;
        }
    }
    // Tigers fill bits 0 to 24 and goats 25 to 49. Side and hand do not change under a symmetry,
    // so they join after the minimum is found; without them, equal boards with different movers
    // would share bounds.
    best |= static_cast<uint64_t>(b.side == kTiger) << 50 | static_cast<uint64_t>(b.goatsInHand)
                                                                << 51;
    return {best, bestG};
}

// The table index takes the low bits alone, while side and hand sit at bit 50 and above; the
// shifts and multiplications let them count too.
uint64_t Mix(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

}  // namespace

int GoatsKilled(const MaskBoard& b) {
    return Dormakel::GOAT_COUNT - b.goatsInHand - std::popcount(b.goats);
}

MaskBoard Play(const MaskBoard& b, const Move& move) {
    MaskBoard out = b;
    const uint32_t to = 1u << move.ToPosition;
    if (b.side == kGoat) {
        if (move.FromPositon < 0) {
            --out.goatsInHand;
        } else {
            out.goats &= ~(1u << move.FromPositon);
        }
        out.goats |= to;
    } else {
        out.tigers = (out.tigers & ~(1u << move.FromPositon)) | to;
        // The hand stays as it is, so the goat now missing from the board raises GoatsKilled by
        // one.
        if (move.KilledPosition >= 0) out.goats &= ~(1u << move.KilledPosition);
    }
    out.side = Other(b.side);
    return out;
}

std::vector<Move> LegalMoves(const MaskBoard& b) {
    std::vector<Move> moves;
    if (GoatsKilled(b) >= 5 || AllTigersTrapped(b.tigers, b.goats)) return moves;
    if (b.side == kGoat) {
        ForEachGoatMove(b.tigers, b.goats, b.goatsInHand,
                        [&](int from, int to) { moves.emplace_back(from, to, -1); });
    } else {
        ForEachTigerMove(b.tigers, b.goats,
                         [&](int from, int to, int over) { moves.emplace_back(from, to, over); });
    }
    return moves;
}

// An empty result means a search may still find the value; a verdict with known false means a
// movement position without its table, which no search here can answer. Callers must keep the two
// apart.
std::optional<Verdict> Settled(const MaskBoard& b, Tables tables) {
    // Tested before the trap, so a fifth capture wins for the tigers even if they are trapped as
    // well.
    if (GoatsKilled(b) >= 5) return Verdict{true, Outcome::Tigers, 0};
    if (AllTigersTrapped(b.tigers, b.goats)) return Verdict{true, Outcome::Goats, 0};
    if (b.goatsInHand > 0) {
        if (tables.placement == nullptr) return std::nullopt;
        const std::optional<Outcome> o = tables.placement->Lookup(b);
        if (!o) return std::nullopt;
        return Verdict{true, *o, -1};
    }
    if (b.side == kGoat) {
        bool canMove = false;
        ForEachGoatMove(b.tigers, b.goats, 0, [&](int, int) { canMove = true; });
        if (!canMove) return Verdict{true, Outcome::Tigers, 0};
    }
    if (tables.movement == nullptr) return Verdict{};
    return Verdict::Of(tables.movement->Lookup(b));
}

std::string VerdictName(const Verdict& v) {
    if (!v.known) return "unknown";
    switch (v.outcome) {
        case Outcome::Tigers:
            return "tigers";
        case Outcome::Goats:
            return "goats";
        default:
            return "draw";
    }
}

PositionAnalyser::PositionAnalyser(Tables tables, int transpositionBits)
    : tables_(tables),
      entries_(size_t{1} << transpositionBits),
      mask_((uint64_t{1} << transpositionBits) - 1) {}

void PositionAnalyser::ClearTransposition() {
    std::fill(entries_.begin(), entries_.end(), Entry{});
}

// Negamax: returns a score for the side to move, or a bound on it when the score falls outside the
// window. The board must be one that Settled leaves open, since the end of the game is tested on
// the children and not on entry.
int PositionAnalyser::Search(const MaskBoard& b, int alpha, int beta) {
    // The node limit is tested at every node but the clock once in 1024, so a short search can
    // finish past its deadline. The count runs on from one call to the next.
    if (++nodes_ > nodeLimit_ || ((nodes_ & 1023) == 0 && Clock::now() >= deadline_)) {
        throw Aborted{};
    }
    const auto [key, g] = Key(b);
    Entry& entry = entries_[Mix(key) & mask_];
    // An origin of -2 matches no move, as -1 already stands for a goat placed from the hand.
    int hintFrom = -2, hintTo = -1;
    if (entry.key == key) {
        if (entry.lower >= beta) return entry.lower;
        if (entry.upper <= alpha) return entry.upper;
        if (entry.lower == entry.upper) return entry.lower;
        // The tests above leave lower < beta, alpha < upper and lower < upper, so the narrowed
        // window cannot become empty.
        alpha = std::max<int>(alpha, entry.lower);
        beta = std::min<int>(beta, entry.upper);
        if (entry.bestTo >= 0) {
            // The best move is stored as seen in the key's image. This board may reach that image
            // by another symmetry than the board that stored it, so its own g is the one to undo.
            const int back = Inverse().of[g];
            hintFrom = entry.bestFrom < 0 ? -1 : Symmetry::Spot(back, entry.bestFrom);
            hintTo = Symmetry::Spot(back, entry.bestTo);
        }
    }
    const int alphaIn = alpha, betaIn = beta;

    // Children: moves first that the table or the end of the game settles, best first; then
    // the transposition hint, captures, and the rest.
    struct Child {
        MaskBoard board;
        Move move;
        // Settled children rank 110 for a win, 100 for a draw and 90 for a loss, above the hint at
        // 50 and captures at 20: they cost no search and may cut off the rest.
        int order;
        int settled;  // score for this side, or 2 when not settled
    };
    std::array<Child, 64> children;
    int count = 0;
    auto add = [&](const Move& m) {
        Child& c = children[count++];
        c.board = Play(b, m);
        c.move = m;
        c.settled = 2;
        c.order = 0;
        if (const std::optional<Verdict> v = Settled(c.board, tables_); v && v->known) {
            // Scored for the side moving now, not for the child's mover, so the loop below uses it
            // without negating.
            c.settled = ScoreFor(v->outcome, b.side);
            c.order = 100 + c.settled * 10;
        } else if (m.FromPositon == hintFrom && m.ToPosition == hintTo) {
            c.order = 50;
        } else if (m.KilledPosition >= 0) {
            c.order = 20;
        } else if (b.side == kGoat) {
            // Goats placed beside other goats and tigers hold the lines.
            const uint32_t around = kMasks.steps[m.ToPosition];
            c.order = std::popcount(around & b.goats) + 2 * std::popcount(around & b.tigers);
        }
    };
    if (b.side == kGoat) {
        ForEachGoatMove(b.tigers, b.goats, b.goatsInHand,
                        [&](int from, int to) { add(Move(from, to, -1)); });
    } else {
        ForEachTigerMove(b.tigers, b.goats,
                         [&](int from, int to, int over) { add(Move(from, to, over)); });
    }
    std::sort(children.begin(), children.begin() + count,
              [](const Child& x, const Child& y) { return x.order > y.order; });

    // A side without a move has lost.
    if (count == 0) return -1;
    int best = -2;
    Move bestMove = Move::None();
    for (int i = 0; i < count; ++i) {
        const Child& c = children[i];
        int score;
        if (c.settled != 2) {
            score = c.settled;
        } else if (!tables_.movement && c.board.goatsInHand == 0) {
            // Reached only if no earlier child closed the window; a settled win sorted to the
            // front ends the loop before this matters.
            throw Aborted{};  // beyond what can be known without the table
        } else {
            score = -Search(c.board, -beta, -alpha);
        }
        if (score > best) {
            best = score;
            bestMove = c.move;
        }
        if (best > alpha) alpha = best;
        if (alpha >= beta) break;
    }
    // The recursion may have put another position into this slot, so the key is compared again. A
    // newcomer replaces the old entry and starts from the open bounds -1 and 1.
    if (entry.key != key) entry = Entry{key, -1, 1, -1, -1};
    // Compared with the narrowed window, a low result proves an upper bound and a high one a lower
    // bound. Window (-1, 0) with result 0 leaves the bounds 0 and 1, which window (0, 1) can then
    // close.
    if (best <= alphaIn) {
        entry.upper = static_cast<int8_t>(std::min<int>(entry.upper, best));
    } else if (best >= betaIn) {
        entry.lower = static_cast<int8_t>(std::max<int>(entry.lower, best));
    } else {
        entry.lower = entry.upper = static_cast<int8_t>(best);
    }
    if (bestMove.ToPosition >= 0) {
        entry.bestFrom = static_cast<int8_t>(
            bestMove.FromPositon < 0 ? -1 : Symmetry::Spot(g, bestMove.FromPositon));
        entry.bestTo = static_cast<int8_t>(Symmetry::Spot(g, bestMove.ToPosition));
    }
    return best;
}

// The draw is the usual answer: two null windows around it settle any position.
int PositionAnalyser::Exact(const MaskBoard& b) {
    // The first search asks whether the side can avoid losing, the second whether it can win; a
    // drawn position gives 0 both times. Bounds and best moves left by the first help the second.
    const int atLeastDraw = Search(b, -1, 0);
    if (atLeastDraw < 0) return -1;
    return Search(b, 0, 1) > 0 ? 1 : 0;
}

std::optional<Verdict> PositionAnalyser::Value(const MaskBoard& b, Clock::time_point deadline) {
    if (const std::optional<Verdict> v = Settled(b, tables_)) {
        if (v->known) return v;
        return std::nullopt;
    }
    deadline_ = deadline;
    try {
        return Verdict{true, OutcomeOf(Exact(b), b.side), -1};
    } catch (const Aborted&) {
        // An entry is written after its node's loop has ended, so an abort leaves no half-proved
        // bounds and a later call can build on the finished ones.
        return std::nullopt;
    }
}

Analysis PositionAnalyser::Analyse(const MaskBoard& b, Clock::time_point deadline) {
    Analysis out;
    for (const Move& m : LegalMoves(b)) {
        MoveVerdict mv;
        mv.move = m;
        if (const std::optional<Verdict> v = Value(Play(b, m), deadline)) mv.after = *v;
        out.moves.push_back(mv);
    }
    if (const std::optional<Verdict> v = Settled(b, tables_)) {
        out.value = *v;
        return out;
    }
    // The mover's best child gives the value once every child is known or a win is found;
    // the distance too when every child has one.
    bool allKnown = true;
    bool allPlies = true;
    int best = -2;
    for (const MoveVerdict& mv : out.moves) {
        if (!mv.after.known) {
            allKnown = false;
            continue;
        }
        best = std::max(best, ScoreFor(mv.after.outcome, b.side));
    }
    // One winning child is enough whatever the others are. Short of that, an unknown child might
    // beat the best known one, so all must be known; -2 means there was no move.
    if (best == 1 || (allKnown && best > -2)) {
        out.value = Verdict{true, OutcomeOf(best, b.side), -1};
        // The quickest win or the slowest loss counts: winning children at 4 and 7 plies give 5,
        // losing ones give 8. A best child without a distance leaves plies at -1.
        int plies = best == 1 ? 1000 : -1;
        for (const MoveVerdict& mv : out.moves) {
            if (!mv.after.known || ScoreFor(mv.after.outcome, b.side) != best) continue;
            if (mv.after.plies < 0) allPlies = false;
            plies = best == 1 ? std::min(plies, mv.after.plies + 1)
                              : std::max(plies, mv.after.plies + 1);
        }
        if (best != 0 && allPlies && (best == 1 || allKnown)) out.value.plies = plies;
    } else if (const std::optional<Verdict> v = Value(b, deadline)) {
        out.value = *v;
    }
    return out;
}

Analysis PositionAnalyser::KeepingMoves(const MaskBoard& b, Clock::time_point deadline) {
    if (b.goatsInHand == 0 || Settled(b, tables_)) return Analyse(b, deadline);
    Analysis out;
    const std::optional<Verdict> value = Value(b, deadline);
    for (const Move& m : LegalMoves(b))
        out.moves.push_back({m, Verdict{}});
    if (!value) return out;
    out.value = *value;
    // For a won position (1) a child is searched with window (-1, 0) and must score -1 for the
    // opponent; for a drawn one (0) with (0, 1), and must score at most 0. In a lost position
    // every move keeps the value, so none is searched.
    const int score = ScoreFor(value->outcome, b.side);
    deadline_ = deadline;
    try {
        // Moves marked before an abort keep their verdict and the rest stay unknown.
        for (MoveVerdict& mv : out.moves) {
            const MaskBoard child = Play(b, mv.move);
            // A child that is already settled gets its true verdict, even when the move gives the
            // value away.
            if (const std::optional<Verdict> v = Settled(child, tables_); v && v->known) {
                mv.after = *v;
                continue;
            }
            // Kept where the opponent cannot do better than the mirror of the value.
            if (score == -1 || Search(child, -score, -score + 1) <= -score) {
                // No child is better for the mover than the position itself, so one that is no
                // worse has the same outcome.
                mv.after = Verdict{true, value->outcome, -1};
            }
        }
    } catch (const Aborted&) {
    }
    return out;
}

}  // namespace game::solver
