/*
 * Checks the computer player's search against a plain minimax that prunes nothing, and its
 * evaluation against fixed values. Goats maximise and tigers minimise, with INF for a goat win and
 * -INF for a tiger win. Positions come from random games with a fixed seed; each is searched with
 * a seeded SearchContext, and the same seed rebuilds the root's move order, so the chosen move can
 * be compared and not only its value. Hand-made boards cover forced losses, the reach of each
 * depth and searches without depth.
 */
#include "game/rules/DormakelAI.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "tests/game/rules/Positions.h"

namespace game {
namespace {

using testing::Board;
constexpr int G = Dormakel::GOAT;
constexpr int T = Dormakel::TIGER;
constexpr double INF = DormakelAI::INF;

// Spots count from 0 at the top left, row by row. Each corner tiger has its neighbours and its
// landing spots filled, so all four are trapped although 7, 11, 13 and 17 are empty.
constexpr const char* kCornersHeld =
    "T G G G T"
    "G G . G G"
    "G . G . G"
    "G G . G G"
    "T G G G T";

TEST(DormakelAIEvaluation, ValuesByPosition) {
    struct Case {
        const char* name;
        VirtualBoard board;
        double value;
    };
    // With 1 and 3 emptied, only the tigers on 20 and 24 stay trapped. The 180 is 300 for those
    // two less 120 for the killed goat; three killed goats alone give -360.
    VirtualBoard twoTrapped = Board(kCornersHeld, G, 2, 1);
    twoTrapped.spotMap[1] = Dormakel::BLANK;  // frees the tigers on 0 and 4
    twoTrapped.spotMap[3] = Dormakel::BLANK;
    VirtualBoard threeKilled = VirtualBoard::StartPosition();
    threeKilled.goatsKilled = 3;
    threeKilled.goatsInHand = 17;
    // The last two rows share one board with every tiger trapped. With five goats killed it still
    // counts for the tigers, so the captures outrank the trap.
    Case cases[] = {
        {"two trapped, one killed", twoTrapped, 180.0},
        {"none trapped, three killed", threeKilled, -360.0},
        {"start", VirtualBoard::StartPosition(), 0.0},
        {"goats won", Board(kCornersHeld, T, 3, 0), INF},
        {"tigers won", Board(kCornersHeld, T, 0, 5), -INF},
    };
    for (auto& c : cases)
        EXPECT_EQ(DormakelAI::StaticEvaluation(c.board), c.value) << c.name;
}

// Plain minimax without pruning, over the listed order: the value every search must find.
double Minimax(const VirtualBoard& position, int depth, bool isMax) {
    VirtualBoard board = position;
    if (depth == 0 || board.isGameOver()) return DormakelAI::StaticEvaluation(board);
    MoveList moves;
    board.ListMoves(moves);
    // Starts at the side's worst value, which is also the result if there are no moves to list.
    double best = isMax ? -INF : INF;
    for (const Move move : moves) {
        VirtualBoard next = board;
        next.PretendAMove(move);
        const double v = Minimax(next, depth - 1, !isMax);
        best = isMax ? std::max(best, v) : std::min(best, v);
    }
    return best;
}

// The root answer the rules give: the first move of the root's random order that reaches the
// best value, or no move when nothing beats the side's worst value.
DormakelAI::SearchResult Expected(const VirtualBoard& board, int depth, uint32_t seed) {
    const bool isMax = board.turn == G;
    // A new context with the same seed hands out the same first listing seed as the one given to
    // the search, so both go through the root moves in the same order.
    const MoveList order = board.GetPossibleMoves(SearchContext(seed).NextListingSeed());
    double best = isMax ? -INF : INF;
    Move bestMove = Move::None();
    for (const Move move : order) {
        VirtualBoard next = board;
        next.PretendAMove(move);
        const double v = Minimax(next, depth - 1, !isMax);
        // Strictly better only: the first of several equal moves stays, and a move worth no more
        // than the starting value leaves Move::None().
        if (isMax ? v > best : v < best) {
            best = v;
            bestMove = move;
        }
    }
    return {bestMove, best};
}

// Positions from seeded random games, both phases, either side to move.
std::vector<VirtualBoard> PlayedPositions(int games, int every) {
    // Both the fixed seed and the plain remainder further down keep the games the same on every
    // standard library, which a library distribution would not promise.
    std::mt19937 random(2024);
    std::vector<VirtualBoard> positions;
    for (int game = 0; game < games; ++game) {
        VirtualBoard board = VirtualBoard::StartPosition();
        for (int ply = 0; ply < 60 && !board.isGameOver(); ++ply) {
            MoveList moves;
            board.ListMoves(moves);
            if (moves.empty()) break;
            // Shifts the sampled plies from game to game. With every = 4, game 0 gives plies 0, 4,
            // 8 with the goats to move and game 1 gives 1, 5, 9 with the tigers.
            if (ply % every == game % every) positions.push_back(board);
            board.PretendAMove(moves[static_cast<int>(random() % moves.size())]);
        }
    }
    return positions;
}

TEST(DormakelAISearch, PruningKeepsTheMinimaxMoveAndValue) {
    const auto positions = PlayedPositions(6, 4);
    // Guards against games that end early and would leave the loops below with little to compare.
    ASSERT_GT(positions.size(), 40u);
    for (int depth = 1; depth <= 3; ++depth) {
        for (size_t i = 0; i < positions.size(); ++i) {
            // Fewer than 100 positions come out of six games, so no two searches here share a
            // seed.
            const uint32_t seed = static_cast<uint32_t>(100 * depth + i);
            SearchContext context(seed);
            const auto result = DormakelAI::Search(positions[i], depth, positions[i].turn, context);
            EXPECT_EQ(result, Expected(positions[i], depth, seed))
                << "depth " << depth << " position " << i;
        }
    }
}

// Far fewer positions, at most 14, because the unpruned comparison grows steeply with each ply.
TEST(DormakelAISearch, PruningKeepsTheMinimaxMoveAndValueAtDepthFour) {
    const auto positions = PlayedPositions(2, 9);
    for (size_t i = 0; i < positions.size(); ++i) {
        SearchContext context(static_cast<uint32_t>(i));
        const auto result = DormakelAI::Search(positions[i], 4, positions[i].turn, context);
        EXPECT_EQ(result, Expected(positions[i], 4, static_cast<uint32_t>(i))) << "position " << i;
    }
}

TEST(DormakelAISearch, GoatsFindNoMoveWhenEveryMoveGivesAFifthCapture) {
    // Each placement leaves a capture: 24 over 18 onto 12, or, with 12 blocked, 22 over 18
    // onto 14.
    const VirtualBoard board = Board(
        ". . T . ."
        ". . . . T"
        ". . . . ."
        ". . . G ."
        ". . T . T",
        G, 15, 4);
    // Moves do exist, so the empty answer below comes from their values: each is worth -INF, which
    // does not beat the goats' starting value.
    ASSERT_FALSE(board.GetPossibleMoves(0).empty());
    for (int depth = 2; depth <= 4; ++depth) {
        SearchContext context(7);
        const auto [move, value] = DormakelAI::Search(board, depth, G, context);
        EXPECT_EQ(move, Move::None()) << depth;
        EXPECT_EQ(value, -INF) << depth;
    }
}

TEST(DormakelAISearch, TigersFindNoMoveWhenEveryMoveGetsThemTrapped) {
    // Both tiger moves go to 20; the last goat then fills the spot the tiger left.
    const VirtualBoard board = Board(
        "T G G G G"
        "G G G G T"
        "G G G . G"
        "G T G G G"
        ". T G G G",
        T, 1, 0);
    // Confirms that the board allows just the two moves, from 16 and from 21. Depth 2 is enough to
    // see the trap: one tiger move, then the last goat.
    ASSERT_EQ(board.GetPossibleMoves(0).size(), 2);
    for (int depth = 2; depth <= 4; ++depth) {
        SearchContext context(7);
        const auto [move, value] = DormakelAI::Search(board, depth, T, context);
        EXPECT_EQ(move, Move::None()) << depth;
        EXPECT_EQ(value, INF) << depth;
    }
}

TEST(DormakelAISearch, DepthTwoSeesTheTigersReplyButNotTheNextGoatMove) {
    // Placing on 12 leaves the tigers only moves to 20, after which the last goat traps them
    // all: three plies away.
    const VirtualBoard board = Board(
        "T G G G G"
        "G G G G T"
        "G G . . G"
        "G T G G G"
        ". T G G G",
        G, 2, 0);
    // Depth 2 stops after the tigers' reply, with one goat still to place, so the win is not
    // visible yet. Depth 3 includes that placement.
    SearchContext shallow(3);
    EXPECT_LT(DormakelAI::Search(board, 2, G, shallow).second, INF);
    SearchContext deeper(3);
    const auto [move, value] = DormakelAI::Search(board, 3, G, deeper);
    EXPECT_EQ(value, INF);
    EXPECT_EQ(move, Move(-1, 12, -1));
}

TEST(DormakelAISearch, EqualMovesAreChosenAtRandom) {
    const VirtualBoard start = VirtualBoard::StartPosition();
    std::set<int> chosen;
    for (uint32_t seed = 0; seed < 40; ++seed) {
        SearchContext context(seed);
        chosen.insert(DormakelAI::Search(start, 2, G, context).first.ToPosition);
    }
    // Asks only for variety, not for certain spots, as the picks depend on the seeded order. The
    // line below makes sure that no search came back without a move.
    EXPECT_GE(chosen.size(), 5u);
    EXPECT_FALSE(chosen.count(-1));
}

TEST(DormakelAISearch, LeavesTheSearchedBoardAlone) {
    VirtualBoard board = Board(
        "T G . . T"
        ". G G . ."
        ". . T . ."
        ". . . G ."
        "T . . . .",
        T, 15, 0);
    // The search tries moves on the board it is given, so spots, captures and turn must all be
    // back in place when it returns.
    const VirtualBoard before = board;
    SearchContext context(1);
    DormakelAI::DKMiniMax(board, 3, -INF, INF, false, context);
    EXPECT_EQ(board.spotMap, before.spotMap);
    EXPECT_EQ(board.goatsKilled, before.goatsKilled);
    EXPECT_EQ(board.turn, before.turn);
}

TEST(DormakelAISearch, NoDepthAnswersTheEvaluationWithoutAMove) {
    VirtualBoard board = VirtualBoard::StartPosition();
    board.goatsKilled = 1;
    // A negative depth is treated like 0: the root is evaluated and counted as the one node, and
    // one killed goat gives -120.
    for (int depth : {0, -3}) {
        SearchContext context(1);
        const auto [move, value] = DormakelAI::DKMiniMax(board, depth, -INF, INF, true, context);
        EXPECT_EQ(move, Move::None());
        EXPECT_EQ(value, -120.0);
        EXPECT_EQ(context.nodes, 1u);
    }
}

TEST(DormakelAISearch, SameSeedSameSearch) {
    const VirtualBoard start = VirtualBoard::StartPosition();
    // Two contexts are needed because a search uses up listing seeds and adds to the node count.
    // Equal counts show that the pruning, too, went the same way.
    SearchContext a(77);
    SearchContext b(77);
    EXPECT_EQ(DormakelAI::Search(start, 3, G, a), DormakelAI::Search(start, 3, G, b));
    EXPECT_EQ(a.nodes, b.nodes);
}

}  // namespace
}  // namespace game
