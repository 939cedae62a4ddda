/*
 * Checks the board the search plays on: listing moves for the side to move, playing them,
 * detecting the end of the game, copying and shuffling. Positions come from Board, which fills in
 * the map, turn and counters. ListMoves gives a fixed order that the tests compare exactly,
 * whereas GetPossibleMoves gives the same moves in an order set by a seed. PretendAMove changes
 * the board in place and passes the turn, so tests that need the earlier position work on a copy.
 */
#include "game/rules/VirtualBoard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "engine/core/Random.h"
#include "game/rules/DeepCopier.h"
#include "tests/game/rules/Positions.h"

namespace game {
namespace {

using testing::Board;
constexpr int B = Dormakel::BLANK;
constexpr int G = Dormakel::GOAT;
constexpr int T = Dormakel::TIGER;

std::vector<Move> Listed(const VirtualBoard& board) {
    MoveList moves;
    board.ListMoves(moves);
    return {moves.begin(), moves.end()};
}

std::vector<Move> Sorted(std::vector<Move> moves) {
    // Orders by all three fields, so two lists with the same moves become equal whatever order
    // they started in.
    std::sort(moves.begin(), moves.end(), [](const Move& a, const Move& b) {
        return std::tie(a.FromPositon, a.ToPosition, a.KilledPosition) <
               std::tie(b.FromPositon, b.ToPosition, b.KilledPosition);
    });
    return moves;
}

TEST(VirtualBoardGoatMoves, PlacementPhaseListsEveryEmptySpotAndNoSteps) {
    // The goat on 7 could step, but goats on the board wait until all are placed.
    const VirtualBoard board = Board(
        "T . . . T"
        ". . G . ."
        ". . . . ."
        ". . . . ."
        "T . . . T",
        G, 19, 0);
    std::vector<Move> expected;
    for (int spot = 0; spot < 25; ++spot) {
        if (board.spotMap[spot] == B) expected.push_back(Move(-1, spot, -1));
    }
    // 25 spots less four tigers and one goat. The next check also fixes the order, ascending by
    // spot.
    EXPECT_EQ(expected.size(), 20u);
    EXPECT_EQ(Listed(board), expected);
}

TEST(VirtualBoardGoatMoves, MovementPhaseListsStepsToEmptyNeighbours) {
    // No goats in hand switches from placing to stepping. Listing does not ask whether the game is
    // over: 18 kills are far past five, yet the steps are still listed.
    const VirtualBoard board = Board(
        "T G . . T"
        ". . . . ."
        ". . . . ."
        ". . . . G"
        "T . . . T",
        G, 0, 18);
    // Ordered by start, then by target. Neither 1 nor 19 has diagonals, so each has three
    // neighbours, one of them a tiger.
    EXPECT_EQ(Listed(board), (std::vector<Move>{
                                 {1, 2, -1},
                                 {1, 6, -1},  // 0 holds a tiger
                                 {19, 14, -1},
                                 {19, 18, -1},  // 24 holds a tiger
                             }));
}

TEST(VirtualBoardGoatMoves, SurroundedGoatsWithNoneInHandHaveNoMove) {
    // The only empty spot, 0, is walled in by tigers.
    const VirtualBoard board = Board(
        ". T G G G"
        "T T G G G"
        "G G G G G"
        "G G G G G"
        "G G G G T",
        G, 0, 0);
    EXPECT_TRUE(Listed(board).empty());
    // The 7 is the shuffle seed, not a spot.
    EXPECT_TRUE(board.GetPossibleMoves(7).empty());
}

TEST(VirtualBoardTigerMoves, StepsThenCapturesOnlyOverAGoatOntoAnEmptySpot) {
    // Tiger on 12: goat on 7 with 2 empty (capture), goat on 13 with 14 taken (none), tiger on
    // 11 (none), 17 empty (step, no capture).
    const VirtualBoard board = Board(
        ". . . . ."
        ". . G . ."
        ". T T G G"
        ". . . . ."
        "T . . . T",
        T, 10, 0);
    std::vector<Move> fromTwelve;
    // The tigers on 11, 20 and 24 have moves as well, so only those from 12 are kept.
    for (const Move& m : Listed(board)) {
        if (m.FromPositon == 12) fromTwelve.push_back(m);
    }
    // Steps come first in ascending order and captures after them, which is why 2 follows 18.
    EXPECT_EQ(fromTwelve, (std::vector<Move>{
                              {12, 6, -1},
                              {12, 8, -1},
                              {12, 16, -1},
                              {12, 17, -1},
                              {12, 18, -1},
                              {12, 2, 7},
                          }));
}

TEST(VirtualBoardPlay, PlacementsTakeTheNextGoatIndex) {
    VirtualBoard board = VirtualBoard::StartPosition();
    const int spots[] = {12, 7, 18};
    for (int i = 0; i < 3; ++i) {
        board.PretendAMove(Move(-1, spots[i], -1));
        EXPECT_EQ(board.spotMap[spots[i]], 4 + i);
        EXPECT_EQ(board.turn, T);
        // Passes the turn back to the goats, so the next loop places again.
        board.PretendAMove(Listed(board).front());  // a tiger step
        EXPECT_EQ(board.turn, G);
    }
    // Three of twenty goats are placed with indices 4, 5 and 6, leaving 17 in hand and 6 as the
    // last one.
    EXPECT_EQ(board.goatsInHand, 17);
    EXPECT_EQ(board.lastBoarded, 6);
}

TEST(VirtualBoardPlay, GoatAndTigerStepsMoveTheEntry) {
    VirtualBoard board = Board(
        "T G . . T"
        ". . . . ."
        ". . . . ."
        ". . . . ."
        "T . . . T",
        G, 0, 19);
    // Saved before the move, to show that the same piece index arrives on 2 and not a new one.
    const int goat = board.spotMap[1];
    board.PretendAMove(Move(1, 2, -1));
    EXPECT_EQ(board.spotMap[1], B);
    EXPECT_EQ(board.spotMap[2], goat);
    EXPECT_EQ(board.turn, T);
    board.PretendAMove(Move(0, 1, -1));
    EXPECT_EQ(board.spotMap[0], B);
    EXPECT_EQ(board.spotMap[1], 0);
    EXPECT_EQ(board.turn, G);
    // A step has -1 as its killed spot and leaves the count alone.
    EXPECT_EQ(board.goatsKilled, 19);
}

TEST(VirtualBoardPlay, FifthCaptureEndsTheGameForTheTigers) {
    VirtualBoard board = Board(
        "T G . . T"
        ". . . . ."
        ". . G . ."
        ". . . . ."
        "T . . . T",
        T, 0, 4);
    // Tiger 0 jumps from 0 over the goat on 1 to 2, raising the kills from 4 to 5. The captured
    // spot is emptied, and the turn passes to the goats even though the game is over.
    board.PretendAMove(Move(0, 2, 1));
    EXPECT_EQ(board.spotMap[1], B);
    EXPECT_EQ(board.spotMap[2], 0);
    EXPECT_EQ(board.goatsKilled, 5);
    EXPECT_EQ(board.turn, G);
    EXPECT_EQ(board.winner, T);  // set by the move itself
}

// Seventeen goats hold the four corner tigers.
constexpr const char* kCornersHeld =
    "T G G G T"
    "G G . G G"
    "G . G . G"
    "G G . G G"
    "T G G G T";

TEST(VirtualBoardGameOver, WinnerByCase) {
    struct Case {
        const char* name;
        VirtualBoard board;
        bool over;
        int winner;
    };
    Case cases[] = {
        {"start", VirtualBoard::StartPosition(), false, 0},
        {"all trapped, goats in hand", Board(kCornersHeld, T, 3, 0), true, G},
        {"all trapped and five kills", Board(kCornersHeld, T, 0, 5), true, T},
        {"five kills", Board("T . . . T / ..... / ..... / ..... / T . . . T", G, 0, 5), true, T},
        {"four kills", Board("T . . . T / ..... / ..... / ..... / T . . . T", G, 0, 4), false, 0},
    };
    for (auto& c : cases) {
        // Has to run before winner is read: Board fills in only the position and counters, and
        // this call stores the winner, which stays 0 while the game goes on. With both endings
        // true, five kills win over trapped tigers.
        EXPECT_EQ(c.board.isGameOver(), c.over) << c.name;
        EXPECT_EQ(c.board.winner, c.winner) << c.name;
    }
}

TEST(VirtualBoardTrapped, CountsOnlyTigersWithoutStepOrCapture) {
    VirtualBoard board = Board(kCornersHeld, G, 3, 0);
    EXPECT_EQ(board.GetTrappedTigerCount(), 4);
    // Spot 1 is a neighbour of 0 only among the corners, so the count falls by exactly one, from 4
    // to 3.
    board.spotMap[1] = B;  // frees the tiger on 0
    EXPECT_FALSE(board.isTigerTrappedAt(0));
    EXPECT_TRUE(board.isTigerTrappedAt(4));
    EXPECT_EQ(board.GetTrappedTigerCount(), 3);
    EXPECT_EQ(VirtualBoard::StartPosition().GetTrappedTigerCount(), 0);
}

TEST(VirtualBoardCopies, PlayOnACopyNeverReachesTheOriginal) {
    int live[25];
    std::fill(std::begin(live), std::end(live), B);
    live[0] = 0;
    live[4] = 1;
    live[20] = 2;
    live[24] = 3;
    // Built from a plain array, whose entries must be copied: the placement on 12 may not show up
    // in live.
    VirtualBoard board(live);
    board.PretendAMove(Move(-1, 12, -1));
    EXPECT_EQ(live[12], B);  // the controller's live map stays as it was

    VirtualBoard copy = DeepCopier::Copy(board);
    // The tiger leaves 0 on the copy alone; the original keeps its map and its turn.
    copy.PretendAMove(Move(0, 1, -1));
    EXPECT_EQ(board.spotMap[0], 0);
    EXPECT_EQ(board.turn, T);
    EXPECT_EQ(copy.spotMap[1], 0);
}

TEST(VirtualBoardOrder, EachListingIsAPermutationOfTheListedMoves) {
    const VirtualBoard board = VirtualBoard::StartPosition();
    const std::vector<Move> listed = Listed(board);
    std::set<int> firstSpots;
    for (uint64_t seed = 0; seed < 2000; ++seed) {
        const MoveList moves = board.GetPossibleMoves(seed);
        const std::vector<Move> shuffled(moves.begin(), moves.end());
        // Sorting both sides shows that no move is lost or repeated by the shuffle, for each of
        // the 2000 seeds.
        ASSERT_EQ(Sorted(shuffled), Sorted(listed));
        // The target alone identifies a move here, since every placement starts from -1.
        firstSpots.insert(shuffled.front().ToPosition);
    }
    // Every one of the 21 placements comes first for some seed.
    EXPECT_EQ(firstSpots.size(), listed.size());
}

TEST(VirtualBoardOrder, SameSeedSameOrderAndTheProcessSourceRepeats) {
    const VirtualBoard board = Board(
        "T G . . T"
        ". G G . ."
        ". . T . ."
        ". . . G ."
        "T . . . .",
        T, 10, 0);
    const auto order = [](const MoveList& list) {
        return std::vector<Move>(list.begin(), list.end());
    };
    EXPECT_EQ(order(board.GetPossibleMoves(42)), order(board.GetPossibleMoves(42)));

    // Without an argument the order comes from the process source, and each call takes its next
    // value. Seeding again must therefore bring back both lists in the same sequence.
    engine::Random::Seed(9);
    const auto first = order(board.GetPossibleMoves());
    const auto second = order(board.GetPossibleMoves());
    engine::Random::Seed(9);
    EXPECT_EQ(order(board.GetPossibleMoves()), first);
    EXPECT_EQ(order(board.GetPossibleMoves()), second);
}

TEST(VirtualBoardOrder, SideListsFollowTheirOwnRules) {
    VirtualBoard board = VirtualBoard::StartPosition();
    EXPECT_EQ(board.GetPossibleMovesGoat(1).size(), 21);
    // Asked while the goats are to move: the side lists ignore turn, and four corners with three
    // steps each give 12. GetPossibleMoves does follow turn, so it returns 12 once the tigers are
    // to move.
    EXPECT_EQ(board.GetPossibleMovesTiger(1).size(), 12);  // three steps from each corner
    board.turn = T;
    EXPECT_EQ(board.GetPossibleMoves(1).size(), 12);
}

}  // namespace
}  // namespace game
