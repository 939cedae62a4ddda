/*
 * Checks the movement table against one ply of play: FromChildren rebuilds a position's value from
 * the table's values of its successors, and the sampled positions must store that same value. This
 * shows the table to be consistent with the rules core's move lists, while the hand-made endgames
 * pin outcomes and distances that can be worked out on the board. The tests share one table,
 * loaded once, and skip when it cannot be loaded.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>

#include "Positions.h"
#include "game/solver/MovementIndex.h"
#include "game/solver/MovementTable.h"
#include "tests/game/solver/TableFixture.h"

namespace game::solver {
namespace {

const MovementTable* Table() {
    return testing::SharedTable();
}

// GTEST_SKIP returns from the enclosing function, so this has to stand in the test body itself,
// ahead of the first use of Table().
#define REQUIRE_TABLE() \
    if (!Table()) GTEST_SKIP() << "no movement table at " DORMAKEL_TEST_TABLE

// The value a position has by the rules core's own move lists and the table's values of the
// positions after each move.
TableValue FromChildren(const MovementTable& table, const VirtualBoard& board) {
    VirtualBoard probe = board;
    if (probe.isGameOver()) {
        return {probe.winner == Dormakel::TIGER ? Outcome::Tigers : Outcome::Goats, 0};
    }
    MoveList moves;
    board.ListMoves(moves);
    if (moves.empty()) return {Outcome::Tigers, 0};  // goats that cannot move lose on time
    const Outcome mine = board.turn == Dormakel::GOAT ? Outcome::Goats : Outcome::Tigers;
    // Both starts lie outside the real range: the longest distance is 137, so 1000 still means
    // that no winning move was seen. Children won in 3 and 5 plies give fastestWin 4; if every
    // move loses, in 2 and 6 plies, slowestLoss becomes 7.
    int fastestWin = 1000, slowestLoss = -1;
    bool draw = false;
    for (const Move& move : moves) {
        VirtualBoard child = board;
        child.PretendAMove(move);
        TableValue v;
        if (child.isGameOver()) {
            v = {child.winner == Dormakel::TIGER ? Outcome::Tigers : Outcome::Goats, 0};
        } else {
            v = table.Lookup(ToMasks(child));
        }
        if (v.outcome == mine) {
            fastestWin = std::min(fastestWin, v.plies + 1);
        } else if (v.outcome == Outcome::Draw) {
            draw = true;
        } else {
            slowestLoss = std::max(slowestLoss, v.plies + 1);
        }
    }
    // A win outranks a draw and a draw outranks a loss. The last return is reached only when every
    // move loses, so slowestLoss is at least 1 there.
    if (fastestWin < 1000) return {mine, fastestWin};
    if (draw) return {Outcome::Draw, 0};
    return {mine == Outcome::Goats ? Outcome::Tigers : Outcome::Goats, slowestLoss};
}

TEST(MovementTableTest, CountsOfTheSolvedMovementPhase) {
    REQUIRE_TABLE();
    EXPECT_EQ(Table()->Classes(), 88260972u);
    EXPECT_EQ(Table()->Positions(), 705743500u);
    EXPECT_EQ(Table()->Longest(), 137);
}

TEST(MovementTableTest, SampledValuesAgreeWithTheirChildren) {
    REQUIRE_TABLE();
    const MovementIndex& index = MovementIndex::Get();
    std::mt19937_64 rng(137);
    std::uniform_int_distribution<uint64_t> pick(0, index.SlotCount() - 1);
    int checked = 0, decided = 0;
    // Slots that are not canonical are skipped, so the loop is capped by rounds as well as by
    // checked positions. The count of 60000 is met only if at least 15 in 100 picks are canonical.
    for (int round = 0; round < 400000 && checked < 60000; ++round) {
        const uint64_t slot = pick(rng);
        if (!index.IsCanonicalSlot(slot)) continue;
        const MaskBoard b = index.Decode(slot);
        const TableValue stored = Table()->AtSlot(slot);
        const TableValue expected = FromChildren(*Table(), ToVirtualBoard(b));
        ASSERT_EQ(stored.outcome, expected.outcome) << "slot " << slot;
        ASSERT_EQ(stored.plies, expected.plies) << "slot " << slot;
        ++checked;
        decided += stored.outcome != Outcome::Draw ? 1 : 0;
    }
    EXPECT_EQ(checked, 60000);
    EXPECT_GT(decided, 0);
}

// rows lists the spots from 0 to 24, row by row, so the dot in "TGGGT/G.GGG" is spot 6. plies is 0
// where the game is already decided and 1 where the next move decides it.
struct Endgame {
    const char* name;
    const char* rows;
    int turn;
    int goatsKilled;
    Outcome outcome;
    int plies;
};

TEST(MovementTableTest, HandMadeEndgames) {
    REQUIRE_TABLE();
    const Endgame cases[] = {
        // The tiger on 0 takes the fifth goat, over 1.
        {"tigers take the fifth goat", "TG.GG/GGGG./GGGGG/GGG.T/T.G.T", Dormakel::TIGER, 4,
         Outcome::Tigers, 1},
        // Only the tiger on 0 can move, to 6; the goat from 7 fills 6 and leaves 7 out of reach.
        {"goats shut in the last tiger", "TGGGT/G.GGG/GGGGG/GGGGG/TGGGT", Dormakel::GOAT, 0,
         Outcome::Goats, 1},
        {"every tiger already shut in", "TGGGT/GG.GG/GGGGG/GGGGG/TGGGT", Dormakel::GOAT, 0,
         Outcome::Goats, 0},
        // The one empty spot has only tigers around it.
        {"goats without a move lose on time", ".TGGG/TTGGG/GGGGG/GGGGG/GGGGT", Dormakel::GOAT, 0,
         Outcome::Tigers, 0},
    };
    for (const Endgame& c : cases) {
        const VirtualBoard board = game::testing::Board(c.rows, c.turn, 0, c.goatsKilled);
        const TableValue v = Table()->Lookup(ToMasks(board));
        EXPECT_EQ(v.outcome, c.outcome) << c.name;
        EXPECT_EQ(v.plies, c.plies) << c.name;
        EXPECT_EQ(v.outcome, FromChildren(*Table(), board).outcome) << c.name;
    }
}

}  // namespace
}  // namespace game::solver
