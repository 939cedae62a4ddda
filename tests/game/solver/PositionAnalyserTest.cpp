/*
 * Checks the analyser and the perfect player on positions late enough in the placement phase for
 * exhaustive comparison. Reference searches the rules core's moves down to the movement phase,
 * takes the table's value there, and must agree with the analyser. Other tests hold the quick pass
 * that marks value-keeping moves against the full analysis, and follow a chosen move one ply to
 * see that the value survives. Outcomes name the winning side while scores are relative to a
 * player, so ScoreOf converts between them. Tests that need the movement table skip without it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "game/solver/MovementIndex.h"
#include "game/solver/MovementTable.h"
#include "game/solver/PerfectPlayer.h"
#include "game/solver/Sampling.h"
#include "tests/game/solver/TableFixture.h"

namespace game::solver {
namespace {

// Plain alpha-beta over the rules core's board, no transpositions and no symmetry: the
// reference the analyser must agree with. Scores for the side to move.
int Reference(const MovementTable& table, const VirtualBoard& board, int alpha, int beta) {
    VirtualBoard probe = board;
    if (probe.isGameOver()) return probe.winner == board.turn ? 1 : -1;
    // The recursion stops once the last goat is placed, because the table settles every movement
    // position; that is also why v is read without a check.
    if (board.goatsInHand == 0) {
        const std::optional<Verdict> v = Settled(ToMasks(board), &table);
        if (v->outcome == Outcome::Draw) return 0;
        // The two comparisons agree when the winner is the side to move. A win for the tigers
        // gives 1 when the tigers are to move (false equals false) and -1 when the goats are.
        return (v->outcome == Outcome::Goats) == (board.turn == Dormakel::GOAT) ? 1 : -1;
    }
    MoveList moves;
    board.ListMoves(moves);
    // -1 is the lowest score, so a side without a move scores as lost. That matches the rule that
    // goats who cannot move lose.
    int best = -1;
    for (const Move& m : moves) {
        VirtualBoard child = board;
        child.PretendAMove(m);
        // The child's score is for the opponent, so it is negated and the window is swapped and
        // negated with it. In the window from -1 to 1, a child scoring -1 makes best and alpha 1,
        // which reaches beta and ends the loop.
        best = std::max(best, -Reference(table, child, -beta, -alpha));
        alpha = std::max(alpha, best);
        if (alpha >= beta) break;
    }
    return best;
}

// side is the player whose view is wanted, which need not be the side to move in the position that
// v describes.
int ScoreOf(const Verdict& v, int side) {
    if (v.outcome == Outcome::Draw) return 0;
    return (v.outcome == Outcome::Goats) == (side == Dormakel::GOAT) ? 1 : -1;
}

TEST(PositionAnalyserTest, SearchAgreesWithPlainAlphaBetaOnTheLastPlacements) {
    const MovementTable* table = testing::SharedTable();
    if (!table) GTEST_SKIP() << "no movement table";
    PositionAnalyser analyser(table, 18);
    const auto far = PositionAnalyser::Clock::now() + std::chrono::hours(1);
    int compared = 0;
    int decided = 0;
    for (int placed : {19, 18, 17, 16}) {
        // Trees grow quickly with each goat still in hand, so 17 and 16 placed get 6 seeds instead
        // of 30. That makes at most 72 positions, and the count checked at the end leaves room for
        // seeds that give none.
        for (uint64_t seed = 0; seed < (placed >= 18 ? 30u : 6u); ++seed) {
            const std::optional<MaskBoard> b = RandomPlacement(seed * 31 + placed, placed);
            if (!b) continue;
            const std::optional<Verdict> v = analyser.Value(*b, far);
            ASSERT_TRUE(v && v->known);
            const VirtualBoard board = ToVirtualBoard(*b);
            EXPECT_EQ(ScoreOf(*v, b->side), Reference(*table, board, -1, 1))
                << placed << " placed, seed " << seed;
            ++compared;
            decided += v->outcome != Outcome::Draw ? 1 : 0;
        }
    }
    EXPECT_GT(compared, 50);
    EXPECT_GT(decided, 0);
}

TEST(PositionAnalyserTest, AnalysisListsEveryMoveWithTheValueAfterIt) {
    const MovementTable* table = testing::SharedTable();
    if (!table) GTEST_SKIP() << "no movement table";
    PositionAnalyser analyser(table, 16);
    const auto far = PositionAnalyser::Clock::now() + std::chrono::hours(1);
    const std::optional<MaskBoard> b = RandomPlacement(7, 19);
    ASSERT_TRUE(b);
    const Analysis a = analyser.Analyse(*b, far);
    ASSERT_EQ(a.moves.size(), LegalMoves(*b).size());
    int best = -1;
    for (const MoveVerdict& mv : a.moves) {
        ASSERT_TRUE(mv.after.known);
        // Placing the last goat leads into the movement phase or ends the game, so a decided
        // verdict must carry a real distance. A draw has none and is counted as 0.
        EXPECT_GE(mv.after.outcome == Outcome::Draw ? 0 : mv.after.plies, 0);
        // Each value is scored for the player who makes the move, not for the one to move after
        // it, so the maximum is that player's best choice.
        best = std::max(best, ScoreOf(mv.after, b->side));
    }
    ASSERT_TRUE(a.value.known);
    EXPECT_EQ(ScoreOf(a.value, b->side), best);
}

TEST(PositionAnalyserTest, UnknownWithoutTableOrTime) {
    PositionAnalyser withoutTable(nullptr, 12);
    const std::optional<MaskBoard> b = RandomPlacement(3, 19);
    ASSERT_TRUE(b);
    // With an hour to spare, only the missing table can be what leaves this without a value.
    EXPECT_FALSE(withoutTable.Value(*b, PositionAnalyser::Clock::now() + std::chrono::hours(1)));
    const std::optional<MaskBoard> early = RandomPlacement(3, 2);
    ASSERT_TRUE(early);
    EXPECT_FALSE(withoutTable.Value(*early, PositionAnalyser::Clock::now()));
    // A finished game is known without either.
    MaskBoard over = *b;
    // The low 25 bits are the whole board, and subtracting the tigers' bits leaves a goat on every
    // other spot. With no empty spot to step or jump to, the tigers are trapped and the game is
    // over.
    over.goats = (1u << 25) - 1 - over.tigers;
    over.goatsInHand = 0;
    EXPECT_EQ(withoutTable.Value(over, PositionAnalyser::Clock::now()).value_or(Verdict{}).known,
              AllTigersTrapped(over.tigers, over.goats));
}

}  // namespace
}  // namespace game::solver

namespace game::solver {
namespace {

// In the movement phase the perfect player keeps the value, wins by the shortest way and
// loses by the longest; in the last placements it keeps the searched value.
TEST(PerfectPlayerTest, KeepsTheValueAndTakesTheQuickestWinOrSlowestLoss) {
    const MovementTable* table = testing::SharedTable();
    if (!table) GTEST_SKIP() << "no movement table";
    const MovementIndex& index = MovementIndex::Get();
    std::mt19937_64 rng(3);
    int decided = 0;
    for (int round = 0; round < 500; ++round) {
        const uint64_t slot = rng() % index.SlotCount();
        if (!index.IsCanonicalSlot(slot)) continue;
        const MaskBoard b = index.Decode(slot);
        const Verdict before = Verdict::Of(table->AtSlot(slot));
        const PerfectChoice choice = ChoosePerfectMove(b, table, 1.0, round);
        // Without a legal move the player answers with a negative target spot, which must not
        // reach Play.
        if (LegalMoves(b).empty()) {
            EXPECT_LT(choice.move.ToPosition, 0);
            continue;
        }
        ASSERT_TRUE(Dormakel::IsSpot(choice.move.ToPosition));
        const Verdict after = *Settled(Play(b, choice.move), table);
        ASSERT_EQ(after.outcome, before.outcome) << "slot " << slot;
        if (before.outcome != Outcome::Draw) {
            // A winner takes the shortest way and a loser the longest, and the stored distance is
            // one more than that successor's. So a position decided in 9 plies must lead to one
            // decided in 8, whichever side moves.
            EXPECT_EQ(after.plies, before.plies - 1) << "slot " << slot;
            ++decided;
        }
    }
    EXPECT_GT(decided, 10);
    for (uint64_t seed = 0; seed < 4; ++seed) {
        const std::optional<MaskBoard> b = RandomPlacement(seed + 40, 18);
        if (!b) continue;
        PositionAnalyser analyser(table, 16);
        const auto far = PositionAnalyser::Clock::now() + std::chrono::hours(1);
        const Verdict before = *analyser.Value(*b, far);
        const PerfectChoice choice = ChoosePerfectMove(*b, table, 10.0, seed);
        // Only the outcome is compared in the placement phase; the distance to the end is not
        // checked here.
        EXPECT_EQ(analyser.Value(Play(*b, choice.move), far)->outcome, before.outcome);
    }
}

}  // namespace
}  // namespace game::solver

namespace game::solver {
namespace {

TEST(PositionAnalyserTest, KeepingMovesMarksExactlyTheMovesThatKeepTheValue) {
    const MovementTable* table = testing::SharedTable();
    if (!table) GTEST_SKIP() << "no movement table";
    const auto far = PositionAnalyser::Clock::now() + std::chrono::hours(1);
    int kept = 0, thrown = 0;
    for (uint64_t seed = 0; seed < 24; ++seed) {
        std::optional<MaskBoard> b =
            RandomPlacement(seed * 13 + 1, 16 - static_cast<int>(seed % 2));
        if (!b) continue;
        if (seed % 3 == 0) b = Play(*b, LegalMoves(*b).front());  // the tigers' turn too
        // Two separate analysers are used so that nothing found by the full analysis can help the
        // quick pass.
        PositionAnalyser full(table, 16), keeping(table, 16);
        const Analysis exact = full.Analyse(*b, far);
        const Analysis fast = keeping.KeepingMoves(*b, far);
        ASSERT_EQ(fast.value, exact.value) << seed;
        ASSERT_EQ(fast.moves.size(), exact.moves.size());
        // Moves are paired by index, so both passes must list them in the same order.
        for (size_t i = 0; i < exact.moves.size(); ++i) {
            const Verdict& after = exact.moves[i].after;
            if (after.outcome == exact.value.outcome) {
                EXPECT_TRUE(fast.moves[i].after.known) << seed;
                EXPECT_EQ(fast.moves[i].after.outcome, after.outcome) << seed;
                ++kept;
            } else {
                // Thrown away: unknown, or the exact value where the end or the tables tell it.
                EXPECT_TRUE(!fast.moves[i].after.known || fast.moves[i].after == after) << seed;
                ++thrown;
            }
        }
    }
    // Both kinds of move have to occur, or one branch of the comparison would have gone untested.
    EXPECT_GT(kept, 0);
    EXPECT_GT(thrown, 0);
}

}  // namespace
}  // namespace game::solver
