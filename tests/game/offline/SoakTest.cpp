// Whole games of a random person against the computer at every difficulty, checking after every
// move that the screen's position is sound and that every game ends with a valid result.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <random>
#include <string>

#include "OfflineFixture.h"
#include "game/rules/VirtualBoard.h"

namespace {

using game::Dormakel;
using game::Gotti;
using game::Move;
using game::OfflineGame;
using testing_support::TestRuntime;

// Plays complete offline matches by screen presses: a seeded random person chooses moves, the
// computer answers, and simulated frames drive both. For each difficulty the matches alternate
// sides and share one random generator, so a match's choices depend on the draws before it. The
// position is checked before the person acts, and at the end the winner is compared with the
// stated reason. A fatal assertion leaves only its own function, so callers ask HasFatalFailure
// before going on. The match count comes from the environment, with 300 when it is unset or not
// positive.
int GamesPerDifficulty() {
    const char* text = std::getenv("DORMAKEL_SOAK_GAMES");
    const int n = text ? std::atoi(text) : 0;
    return n > 0 ? n : 300;
}

// The position on the person's turn: nothing half-done, counts that add up, marks that are right.
void CheckPosition(const OfflineGame& g, const std::string& where) {
    int goatsOnBoard = 0;
    std::array<int, Dormakel::PIECE_COUNT> seen{};
    for (int spot = 0; spot < Dormakel::SPOT_COUNT; ++spot) {
        const int entry = g.board.spotsMap[spot];
        // A reserved spot may exist while a move is under way, but none may be left once the
        // person has the turn.
        ASSERT_NE(entry, Dormakel::RESERVED_SPOT) << where << " spot " << spot;
        if (entry == Dormakel::BLANK) continue;
        ASSERT_GE(entry, 0) << where;
        ASSERT_LT(entry, Dormakel::PIECE_COUNT) << where;
        // The increment yields the old count, so the first sighting compares 0 and passes, while a
        // second compares 1 and stops the check.
        ASSERT_EQ(seen[entry]++, 0) << where << " piece " << entry << " twice";
        if (entry >= Dormakel::TIGER_COUNT) {
            ++goatsOnBoard;
        } else {
            // Compared in both directions: a trapped tiger without the mark fails, and so does a
            // mark left on a tiger that can move again.
            const bool trapped = g.isTigerTrappedAt(spot);
            EXPECT_EQ(g.gottiList[entry].status == Gotti::TRAPPED, trapped)
                << where << " tiger on " << spot;
        }
    }
    // Tigers can't leave the board, so each must have been seen; a goat may be missing because it
    // is in hand or killed.
    for (int tiger = 0; tiger < Dormakel::TIGER_COUNT; ++tiger) {
        ASSERT_EQ(seen[tiger], 1) << where << " tiger " << tiger;
    }
    ASSERT_EQ(goatsOnBoard + g.board.goatsInHand + g.board.goatsKilled, Dormakel::GOAT_COUNT)
        << where;
    // Tigers hold indexes 0 to 3, so the last goat placed is 3 plus the number placed: after the
    // first placement, 3 + 1 = 4. Captures don't lower it.
    ASSERT_EQ(g.board.lastBoardedGoat, 3 + Dormakel::GOAT_COUNT - g.board.goatsInHand) << where;
}

// Wins are counted by the winning side, not by who played it, so the caller keeps one tally for
// each side the person takes.
struct Tally {
    int goats = 0;
    int tigers = 0;
    int undos = 0;
    int personOutOfTime = 0;
};

void PlayOne(int gameType, int difficulty, std::mt19937& person, Tally& tally) {
    testing_support::OfflineMatch fixture;
    fixture.t.settings().SetInt("DiamondCount", 6);
    fixture.Open(gameType, "", difficulty);
    // If Open failed, the game pointer may not be set, and it is dereferenced just below.
    if (::testing::Test::HasFatalFailure()) return;
    TestRuntime& t = fixture.t;
    OfflineGame& g = *fixture.game;
    const std::string name =
        "type " + std::to_string(gameType) + " difficulty " + std::to_string(difficulty);
    // Frames of a tenth of a second: the game's waits and slides are timed, not counted.
    constexpr double kStep = 0.1;
    int onTurn = 0;  // frames the person has had the turn: they look before they play
    // The game has no draw: a person who has made this many moves stops and lets the clock end it.
    constexpr int kMaxMoves = 150;
    int moved = 0;
    // The frame limit allows 20,000 seconds of game time; a match that reaches it fails the
    // isGameOver assertion after the loop.
    for (int frame = 0; frame < 200000 && !g.isGameOver; ++frame) {
        t.Frame(kStep);
        // The game type doubles as the person's side. Any other turn value, including the -1 of a
        // move in progress, restarts the count.
        onTurn = g.turn == gameType ? onTurn + 1 : 0;
        if (g.isGameOver || onTurn < 2) continue;
        const std::string where = name + " frame " + std::to_string(frame);
        CheckPosition(g, where);
        if (::testing::Test::HasFatalFailure()) return;
        // One chance in twenty while undo is offered. The generator is drawn from only when the
        // panel is active, and the position is read afresh in a later frame.
        if (g.PnlUndoMove->activeSelf() && person() % 20 == 0) {
            ASSERT_TRUE(t.Press("BtnUndo")) << where;
            ++tally.undos;
            continue;
        }
        game::MoveList moves;
        g.board.ToVirtualBoard(g.turn).ListMoves(moves);
        // Skipping the press still lets frames run, so the clock goes on until the game is over.
        // Undone moves count towards the limit too.
        if (moves.empty() || moved >= kMaxMoves) continue;  // the clock decides
        ++moved;
        const Move m = moves[static_cast<int>(person() % static_cast<unsigned>(moves.size()))];
        // A negative start means a goat placed from the hand, which takes one press; a move on the
        // board takes two, start then target.
        if (m.FromPositon >= 0) {
            ASSERT_TRUE(t.Press("spot" + std::to_string(m.FromPositon))) << where;
        }
        ASSERT_TRUE(t.Press("spot" + std::to_string(m.ToPosition))) << where;
        ASSERT_EQ(g.turn, -1) << where << ": a legal move was not started";
    }
    ASSERT_TRUE(g.isGameOver) << name << ": never ended";
    ASSERT_TRUE(g.win) << name;
    const Dormakel::Win w = *g.win;
    ASSERT_TRUE(w.Winner == Dormakel::GOAT || w.Winner == Dormakel::TIGER) << name;
    switch (w.Reason) {
        case Dormakel::FIVE_GOATS_KILLED:
            EXPECT_EQ(w.Winner, Dormakel::TIGER);
            EXPECT_GE(g.board.goatsKilled, 5);
            break;
        case Dormakel::TRAPPED_TIGERS:
            EXPECT_EQ(w.Winner, Dormakel::GOAT);
            // Every tiger on the board has to be trapped, as one free tiger would make this reason
            // false.
            for (int spot = 0; spot < Dormakel::SPOT_COUNT; ++spot) {
                if (g.GetGottiTypeTypeAt(spot) == Dormakel::TIGER) {
                    EXPECT_TRUE(g.isTigerTrappedAt(spot));
                }
            }
            break;
        case Dormakel::DIDNT_MOVE:
            EXPECT_NE(w.Winner, gameType) << "the person ran out of time";
            ++tally.personOutOfTime;
            break;
        case Dormakel::OPPONENT_DIDNT_MOVE:
            EXPECT_EQ(w.Winner, gameType) << "the computer ran out of time";
            break;
        default:
            ADD_FAILURE() << name << ": reason " << w.Reason;
    }
    (w.Winner == Dormakel::GOAT ? tally.goats : tally.tigers) += 1;
}

class SoakTest : public ::testing::TestWithParam<int> {};

TEST_P(SoakTest, RandomPersonAgainstTheComputer) {
    const int difficulty = GetParam();
    const int games = GamesPerDifficulty();
    std::mt19937 person(1000u + static_cast<unsigned>(difficulty));
    Tally asGoats, asTigers;
    // A fatal failure ends the run for this difficulty, while failed EXPECT checks let the next
    // match start.
    for (int i = 0; i < games && !HasFatalFailure(); ++i) {
        const int type = i % 2 == 0 ? Dormakel::GOATGAME : Dormakel::TIGERGAME;
        PlayOne(type, difficulty, person, type == Dormakel::GOATGAME ? asGoats : asTigers);
    }
    std::cout << "difficulty " << difficulty << ", " << games << " games: person as goats "
              << asGoats.goats << " won, " << asGoats.tigers << " lost; person as tigers "
              << asTigers.tigers << " won, " << asTigers.goats << " lost ("
              << asGoats.personOutOfTime + asTigers.personOutOfTime
              << " of the losses on the person's clock); undo presses "
              << asGoats.undos + asTigers.undos << "\n";
}

INSTANTIATE_TEST_SUITE_P(Difficulties, SoakTest,
                         ::testing::Values(Dormakel::EASY, Dormakel::MEDIUM, Dormakel::HARD));

}  // namespace
