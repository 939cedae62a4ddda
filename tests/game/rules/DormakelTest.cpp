/*
 * Compares the move and jump tables of Dormakel with the lines of a 5 by 5 board, worked out here
 * from row and column. LineDirections gives the directions open at a point, PointsAlongLines turns
 * them into target spots, and Row makes a table entry comparable with them. A few rows written by
 * hand check the geometry as well; the remaining tests pin the game-over texts, the Win value and
 * the starting settings.
 */
#include "game/rules/Dormakel.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace game {
namespace {

// The board drawn from its geometry: orthogonal lines everywhere, diagonals through the points
// whose row + column is even.
std::vector<std::pair<int, int>> LineDirections(int spot) {
    std::vector<std::pair<int, int>> directions = {{-1, 0}, {0, -1}, {0, 1}, {1, 0}};
    // Spot 12 is row 2, column 2, sum 4, so it gets eight directions; spot 1 is row 0, column 1,
    // sum 1, so it keeps four.
    if ((spot / 5 + spot % 5) % 2 == 0) {
        directions.insert(directions.end(), {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}});
    }
    return directions;
}

std::set<int> PointsAlongLines(int spot, int distance) {
    std::set<int> points;
    for (const auto& [dr, dc] : LineDirections(spot)) {
        const int row = spot / 5 + dr * distance;
        const int col = spot % 5 + dc * distance;
        // Row and column are checked separately: going right from 4 gives row 0, column 5, which
        // would otherwise turn into spot 5 on the next row. The set also supplies the ascending
        // order.
        if (row >= 0 && row < 5 && col >= 0 && col < 5) points.insert(row * 5 + col);
    }
    return points;
}

std::vector<int> Row(const SpotList& list) {
    return {list.begin(), list.end()};
}

TEST(DormakelTables, StepsFollowTheBoardLinesInAscendingOrder) {
    for (int spot = 0; spot < Dormakel::SPOT_COUNT; ++spot) {
        const std::set<int> expected = PointsAlongLines(spot, 1);
        // Compared as vectors, so a wrong order or a repeated spot in the table fails too.
        EXPECT_EQ(Row(Dormakel::VALID_MOVE_MAP[spot]),
                  std::vector<int>(expected.begin(), expected.end()))
            << "spot " << spot;
    }
}

TEST(DormakelTables, JumpsGoTwoPointsAlongOneLineInAscendingOrder) {
    for (int spot = 0; spot < Dormakel::SPOT_COUNT; ++spot) {
        // Testing only the starting point for diagonals is enough: a diagonal step keeps row +
        // column even, so the middle point lies on the same line.
        const std::set<int> expected = PointsAlongLines(spot, 2);
        EXPECT_EQ(Row(Dormakel::VALID_JUMP_MAP[spot]),
                  std::vector<int>(expected.begin(), expected.end()))
            << "spot " << spot;
    }
}

TEST(DormakelTables, RowsNamedInTheRules) {
    EXPECT_EQ(Row(Dormakel::VALID_MOVE_MAP[1]), (std::vector<int>{0, 2, 6}));
    EXPECT_EQ(Row(Dormakel::VALID_MOVE_MAP[12]), (std::vector<int>{6, 7, 8, 11, 13, 16, 17, 18}));
    // Spot 5 is row 1, column 0: right leads to 7 and down to 15, while up and left leave the
    // board.
    EXPECT_EQ(Row(Dormakel::VALID_JUMP_MAP[5]), (std::vector<int>{7, 15}));
    EXPECT_EQ(Row(Dormakel::VALID_JUMP_MAP[12]), (std::vector<int>{0, 2, 4, 10, 14, 20, 22, 24}));
}

TEST(DormakelTexts, GameOverReasonByCode) {
    EXPECT_EQ(Dormakel::GameOverReason[Dormakel::OPPONENT_DIDNT_MOVE],
              "Opponent didn't move. Time up.");
    EXPECT_EQ(Dormakel::GameOverReason[Dormakel::OPPONENT_QUIT], "Opponent quit the game.");
    EXPECT_EQ(Dormakel::GameOverReason[Dormakel::TRAPPED_TIGERS], "Tigers are trapped.");
    EXPECT_EQ(Dormakel::GameOverReason[Dormakel::FIVE_GOATS_KILLED], "Five goats killed.");
    // No final full stop, unlike the opponent's text.
    EXPECT_EQ(Dormakel::GameOverReason[Dormakel::DIDNT_MOVE], "You didn't move. Time up");
    EXPECT_EQ(Dormakel::GameOverReason[Dormakel::QUIT], "You quit the game.");
}

TEST(DormakelWin, KeepsWinnerAndReasonAndCanBeChanged) {
    Dormakel::Win win(Dormakel::TIGER, Dormakel::QUIT);
    EXPECT_EQ(win.Winner, Dormakel::TIGER);
    EXPECT_EQ(win.Reason, Dormakel::QUIT);
    win.Winner = Dormakel::GOAT;
    EXPECT_EQ(win, Dormakel::Win(Dormakel::GOAT, Dormakel::QUIT));
}

// These fields belong to the whole process, so the values hold only as long as no earlier test in
// the same program has changed them.
TEST(DormakelRunFields, RunStartsWithAnEasyOfflineGoatGame) {
    EXPECT_EQ(Dormakel::gameType, Dormakel::GOATGAME);
    EXPECT_EQ(Dormakel::gameMode, Dormakel::OFFLINE);
    EXPECT_EQ(Dormakel::difficulty, Dormakel::EASY);
    EXPECT_FALSE(Dormakel::IsTelemetryReady);
}

}  // namespace
}  // namespace game
