#include "game/rules/Perft.h"

#include <gtest/gtest.h>

#include "tests/game/rules/Positions.h"

namespace game {
namespace {

TEST(Perft, StartPositionCounts) {
    EXPECT_EQ(Perft(3), (std::vector<uint64_t>{21, 252, 5052}));
}

TEST(Perft, NoDepthNoCounts) {
    EXPECT_TRUE(Perft(0).empty());
    EXPECT_TRUE(Perft(-2).empty());
}

TEST(Perft, FinishedGameHasNoMoves) {
    // Goats to move could place on 7, 11, 13 or 17, but the tigers are all trapped.
    const VirtualBoard over = testing::Board(
        "T G G G T"
        "G G . G G"
        "G . G . G"
        "G G . G G"
        "T G G G T",
        Dormakel::GOAT, 3, 0);
    EXPECT_EQ(Perft(over, 2), (std::vector<uint64_t>{0, 0}));
}

}  // namespace
}  // namespace game
