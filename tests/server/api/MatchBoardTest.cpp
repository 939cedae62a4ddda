// The service's own position: what it accepts as a move, and what it accepts as stored text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/rules/Dormakel.h"
#include "server/MatchBoard.h"

namespace {

using game::Dormakel;
using server::MatchBoard;
using server::MoveVerdict;

// Plays short sequences of moves on a board and checks the verdict for each, the end of the game
// and the stored text form. Spots are numbered 0 to 24 and written as the letters A to Y, with Z
// for no spot. A move code is three letters, from, to and captured goat: ZHZ places a goat on 7,
// EDZ steps from 4 to 3, and ACB jumps from 0 to 2 over the goat on 1. Play builds the starting
// positions, and Serialise lets a test compare whole positions.
constexpr int G = Dormakel::GOAT;
constexpr int T = Dormakel::TIGER;

struct Step {
    int side;
    const char* code;
};

MatchBoard Play(const std::vector<Step>& steps) {
    MatchBoard board;
    // Moves are applied in the order given, and each must be accepted. EXPECT is used because
    // ASSERT cannot leave a function that returns a value; a bad step is reported and the rest
    // still run.
    for (const Step& s : steps) {
        EXPECT_EQ(board.Apply(s.side, s.code), MoveVerdict::Applied) << s.code;
    }
    return board;
}

TEST(MatchBoardMoves, VerdictsFromKnownPositions) {
    // Goats on 1 and 6 after two placements and a tiger step 4 -> 3.
    const std::vector<Step> opening = {{G, "ZBZ"}, {T, "EDZ"}, {G, "ZGZ"}};
    // The tiger from 4 walks to 1 while goats fill 7, 8 and 9.
    const std::vector<Step> tigerOnOne = {{G, "ZHZ"}, {T, "EDZ"}, {G, "ZIZ"},
                                          {T, "DCZ"}, {G, "ZJZ"}, {T, "CBZ"}};
    struct Case {
        const char* what;
        std::vector<Step> before;
        int side;
        const char* code;
        MoveVerdict verdict;
    };
    // The order of the rows follows the checks: placement, steps, captures, then the code itself.
    // The two jumps that give NotALine have no goat between start and end, one with an empty spot
    // and one with a tiger there. The character [ comes right after Z and @ right before A, so
    // both fall just outside the letters.
    const std::vector<Case> cases = {
        {"first placement", {}, G, "ZHZ", MoveVerdict::Applied},
        {"placement on a tiger", {}, G, "ZAZ", MoveVerdict::Occupied},
        {"goat step while goats are in hand", opening, G, "BCZ", MoveVerdict::MustPlace},
        {"placement claiming a capture", {}, G, "ZHB", MoveVerdict::WrongCapture},
        {"tiger step along a line", {{G, "ZHZ"}}, T, "ABZ", MoveVerdict::Applied},
        {"tiger step off the lines", {{G, "ZHZ"}}, T, "EGZ", MoveVerdict::NotALine},
        {"tiger moves a goat", opening, T, "BCZ", MoveVerdict::NotOwnPiece},
        {"tiger from an empty spot", opening, T, "MNZ", MoveVerdict::NotOwnPiece},
        {"capture 0 -> 2 over the goat on 1", opening, T, "ACB", MoveVerdict::Applied},
        {"capture 0 -> 12 over the goat on 6", opening, T, "AMG", MoveVerdict::Applied},
        {"capture naming the wrong goat", opening, T, "ACG", MoveVerdict::WrongCapture},
        {"capture without naming the goat", opening, T, "ACZ", MoveVerdict::WrongCapture},
        {"jump over an empty spot", {{G, "ZHZ"}}, T, "ACB", MoveVerdict::NotALine},
        {"jump over a tiger", tigerOnOne, T, "ACB", MoveVerdict::NotALine},
        {"no-move value", {}, G, "ZZZ", MoveVerdict::BadCode},
        {"one letter", {}, G, "A", MoveVerdict::BadCode},
        {"four letters", {}, G, "ZHZZ", MoveVerdict::BadCode},
        {"lower case", {}, G, "ZhZ", MoveVerdict::BadCode},
        {"past Z", {}, G, "Z[Z", MoveVerdict::BadCode},
        {"before A decodes to -1", {}, G, "@HZ", MoveVerdict::BadCode},
        {"empty", {}, G, "", MoveVerdict::BadCode},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MatchBoard board = Play(c.before);
        const std::string before = board.Serialise();
        EXPECT_EQ(board.Apply(c.side, c.code), c.verdict);
        if (c.verdict != MoveVerdict::Applied) {
            // A refused move must leave no trace, including in the counts of goats killed and in
            // hand, which are part of the text.
            EXPECT_EQ(board.Serialise(), before);
        }
    }
}

TEST(MatchBoardMoves, GoatStepsOnlyAfterAllTwentyArePlaced) {
    // Goats only: the order of the sides is the relay's business, not the board's.
    MatchBoard board;
    // The twenty spots other than the tiger corners A, E, U and Y and the spot X, which is 23. X
    // stays free for the step below.
    const char* spots = "BCDFGHIJKLMNOPQRSTVW";
    for (int i = 0; i < 20; ++i) {
        const std::string code = std::string("Z") + spots[i] + "Z";
        ASSERT_EQ(board.Apply(G, code), MoveVerdict::Applied) << code;
    }
    EXPECT_EQ(board.goatsInHand(), 0);
    // The spot is free, so only the empty hand can be the reason for the refusal.
    EXPECT_EQ(board.Apply(G, "ZXZ"), MoveVerdict::NoGoatsInHand);
    EXPECT_EQ(board.Apply(G, "WXZ"), MoveVerdict::Applied);  // 22 -> 23 along the bottom row
    EXPECT_EQ(board.Apply(G, "BHZ"), MoveVerdict::Occupied);
    // Spot 22 was emptied by the step to 23, so the move fails for want of a line, not because the
    // spot is taken.
    EXPECT_EQ(board.Apply(G, "BWZ"), MoveVerdict::NotALine);
}

TEST(MatchBoardMoves, FiveCapturesEndTheGameForTheTigers) {
    // One tiger makes all the captures, going 0, 2, 12, 14, 22 and back to 12, and a goat is
    // placed in its way before each jump. Play stops after four kills so that the test can show
    // the game is still open before the fifth.
    MatchBoard board = Play({{G, "ZBZ"},
                             {T, "ACB"},
                             {G, "ZHZ"},
                             {T, "CMH"},
                             {G, "ZNZ"},
                             {T, "MON"},
                             {G, "ZSZ"},
                             {T, "OWS"},
                             {G, "ZRZ"}});
    EXPECT_FALSE(board.CheckGameOver());
    ASSERT_EQ(board.Apply(T, "WMR"), MoveVerdict::Applied);
    EXPECT_EQ(board.goatsKilled(), 5);
    const auto win = board.CheckGameOver();
    ASSERT_TRUE(win);
    EXPECT_EQ(win->Winner, T);
    EXPECT_EQ(win->Reason, Dormakel::FIVE_GOATS_KILLED);
}

TEST(MatchBoardText, RoundTripKeepsThePosition) {
    MatchBoard board = Play({{G, "ZBZ"}, {T, "ACB"}, {G, "ZHZ"}, {T, "EDZ"}});
    const std::string text = board.Serialise();
    const auto parsed = MatchBoard::Parse(text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->Serialise(), text);
    // One letter for each spot: tigers on 2, 3, 20 and 24, the goat on 7, and x for empty. Two
    // goats were placed and one captured, which leaves 18 of the 20 in hand.
    EXPECT_EQ(parsed->SpotMapString(), "xxttxxxgxxxxxxxxxxxxtxxxt");
    EXPECT_EQ(parsed->goatsKilled(), 1);
    EXPECT_EQ(parsed->goatsInHand(), 18);
    EXPECT_EQ(MatchBoard().SpotMapString(), "txxxtxxxxxxxxxxxxxxxtxxxt");
}

TEST(MatchBoardText, InconsistentTextsAreRefused) {
    const std::string start = MatchBoard().Serialise();
    // Pins the format that the bad texts are written in; if it changed without them, they could
    // all be refused for the wrong reason. After the 25 spots come the kills, the goats in hand
    // and the highest piece index on the board so far. Tigers are 0 to 3, so placing the first
    // goat should turn 20 and 3 into 19 and 4.
    ASSERT_EQ(start, "b1:0,-,-,-,1,-,-,-,-,-,-,-,-,-,-,-,-,-,-,-,2,-,-,-,3:0:20:3");
    // Most rows contradict themselves rather than break the syntax. With goat 4 on the board and
    // 20 still in hand the counts do not add up, and with 19 in hand, no goat on the board and no
    // kill, one goat is unaccounted for. Index 24 is too high because 4 tigers and 20 goats end at
    // 23.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"other version", "b2:0,-,-,-,1,-,-,-,-,-,-,-,-,-,-,-,-,-,-,-,2,-,-,-,3:0:20:3"},
        {"24 spots", "b1:0,-,-,1,-,-,-,-,-,-,-,-,-,-,-,-,-,-,-,2,-,-,-,3:0:20:3"},
        {"26 spots", "b1:0,-,-,-,1,-,-,-,-,-,-,-,-,-,-,-,-,-,-,-,2,-,-,-,3,-:0:20:3"},
        {"tiger twice", "b1:0,-,-,-,0,-,-,-,-,-,-,-,-,-,-,-,-,-,-,-,2,-,-,-,3:0:20:3"},
        {"tiger missing", "b1:0,-,-,-,-,-,-,-,-,-,-,-,-,-,-,-,-,-,-,-,2,-,-,-,3:0:20:3"},
        {"goat not yet boarded", "b1:0,4,-,-,1,-,-,-,-,-,-,-,-,-,-,-,-,-,-,-,2,-,-,-,3:0:20:3"},
        {"goats in hand off by one", "b1:0,4,-,-,1,-,-,-,-,-,-,-,-,-,-,-,-,-,-,-,2,-,-,-,3:0:20:4"},
        {"goat lost without a kill", "b1:0,-,-,-,1,-,-,-,-,-,-,-,-,-,-,-,-,-,-,-,2,-,-,-,3:0:19:4"},
        {"piece index past the pieces",
         "b1:0,24,-,-,1,-,-,-,-,-,-,-,-,-,-,-,-,-,-,-,2,-,-,-,3:0:0:23"},
        {"negative entry", "b1:0,-2,-,-,1,-,-,-,-,-,-,-,-,-,-,-,-,-,-,-,2,-,-,-,3:0:20:3"},
        {"not a number", "b1:0,x,-,-,1,-,-,-,-,-,-,-,-,-,-,-,-,-,-,-,2,-,-,-,3:0:20:3"},
        {"trailing text", start + ":1"},
        {"kills past the boarded goats",
         "b1:0,-,-,-,1,-,-,-,-,-,-,-,-,-,-,-,-,-,-,-,2,-,-,-,3:1:20:3"},
    };
    for (const auto& [what, text] : cases) {
        EXPECT_FALSE(MatchBoard::Parse(text)) << what;
    }
}

}  // namespace
