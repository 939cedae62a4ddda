/*
 * Drives an offline match through presses and simulated time, then compares the board data with
 * what the screen shows, from placement and selection to captures, endings, undo and side icons. A
 * test normally calls Open first, because that stores the game type in static fields and loads the
 * scene, then alternates touches with enough Advance time for slides to land. Several tests write
 * the board fields directly to reach a late position. Such writes bypass the move code, so turn,
 * counters, trapped status and piece transforms must be set or refreshed by hand wherever the test
 * depends on them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "OfflineFixture.h"
#include "engine/ui/Image.h"

namespace {

using game::Dormakel;
using game::Gotti;
using game::OfflineGame;
using testing_support::OfflineGameTest;
using testing_support::TestRuntime;

// The value spotsMap holds for a point with no piece on it; 0 cannot serve, because it is the
// index of the first tiger.
constexpr int B = Dormakel::BLANK;

// The map goes from point to piece index: tigers are 0 to 3 and goats start at 4. Points run row
// by row on a 5 by 5 board, so the corners are 0, 4, 20 and 24.
TEST_F(OfflineGameTest, SetUpPutsTigersOnTheCornersAndNamesThePlayers) {
    Open(Dormakel::TWOPLAYERGAME);
    EXPECT_EQ(game->board.spotsMap[0], 0);
    EXPECT_EQ(game->board.spotsMap[4], 1);
    EXPECT_EQ(game->board.spotsMap[20], 2);
    EXPECT_EQ(game->board.spotsMap[24], 3);
    EXPECT_EQ(game->turn, Dormakel::GOAT);
    EXPECT_EQ(TextOf("PlayerNameMe"), "Player 1");
    EXPECT_EQ(TextOf("PlayerNameOpp"), "Player 2");
    EXPECT_EQ(TextOf("TxtGoatsInHand"), "20");
    EXPECT_EQ(TextOf("TxtPoints"), "0");
    EXPECT_EQ(game->MiniMaxDepth, 2);
    for (int spot : {0, 4, 20, 24}) {
        // The index read from the board selects the piece in gottiList, so this ties the map to
        // the picture: a tiger recorded on a corner must also be drawn there.
        const auto tiger = game->gottiList[game->board.spotsMap[spot]].transform->WorldPosition();
        const auto point = game->spots[spot]->WorldPosition();
        EXPECT_NEAR(tiger.x, point.x, 0.01);
        EXPECT_NEAR(tiger.y, point.y, 0.01);
    }
}

// The record has to be in the settings before the scene loads, which is why it goes through Open
// and is not set afterwards.
TEST_F(OfflineGameTest, StoredUserNamesTheLocalPlayer) {
    Open(Dormakel::TIGERGAME, R"({"username":"Ann","avatar_code":"dk7","score":"42"})");
    EXPECT_EQ(TextOf("PlayerNameMe"), "Ann");
    EXPECT_EQ(TextOf("PlayerNameOpp"), "Computer");
    EXPECT_EQ(TextOf("PlayerTypeMe"), "Playing Tigers");
    EXPECT_EQ(TextOf("TxtPoints"), "42");
}

TEST_F(OfflineGameTest, UnreadableUserRecordPlaysAsMe) {
    Open(Dormakel::GOATGAME, "{not json");
    EXPECT_EQ(TextOf("PlayerNameMe"), "Me");
    EXPECT_EQ(TextOf("TxtPoints"), "0");
}

// Needs two runtimes side by side. The game type is a static field shared by both, so the tiger
// scene is loaded and given its first frame before Open switches the type to the goat game.
TEST_F(OfflineGameTest, GoatSideLayoutStandsExchangedAgainstTheTigerSide) {
    TestRuntime other;
    Dormakel::gameType = Dormakel::TIGERGAME;
    game::RegisterScenes(other.rt());
    other.rt().LoadSceneNow("OfflineGameScene");
    other.Frame();
    Open(Dormakel::GOATGAME);
    for (auto [a, b] :
         {std::pair{"TxtGoatsInHand", "TxtGoatsKilled"},
          std::pair{"GoatsRemainingLabel", "GoatsKilledLabel"},
          std::pair{"TxtTurnGoat", "TxtTurnTiger"}, std::pair{"RemainingBg", "KIlledBg"}}) {
        EXPECT_EQ(t.rt().FindAny(a)->WorldPosition(), other.rt().FindAny(b)->WorldPosition()) << a;
    }
    // Goats wait on their own area.
    EXPECT_EQ(game->gottiList[4].transform->WorldPosition(),
              t.rt().FindAny("RemainingBg")->WorldPosition());
}

// Follows one placement through its 0.55 seconds, looking once at 0.25 and again at the end.
// Between the press and the landing the turn is -1, which belongs to neither side, so a second
// touch finds nobody to move for.
TEST_F(OfflineGameTest, PlacementSlidesFirstAndUpdatesTheBoardOnlyAfterwards) {
    Open(Dormakel::TWOPLAYERGAME);
    ASSERT_TRUE(t.Press("spot12"));
    EXPECT_EQ(game->turn, -1);
    t.Advance(0.25);
    EXPECT_EQ(game->board.spotsMap[12], B) << "recorded only after the slide";
    // The press itself must succeed, since Touch asserts it; what is ignored is its effect. Were
    // it accepted, point 7 would hold a goat and the hand would count 18.
    Touch(7, 0.0);  // ignored: a move is being carried out
    t.Advance(0.3);
    // The first goat to enter gets index 4, right after the tigers, so lastBoardedGoat is 4 as
    // well.
    EXPECT_EQ(game->board.spotsMap[12], 4);
    EXPECT_EQ(game->board.spotsMap[7], B);
    EXPECT_EQ(game->board.goatsInHand, 19);
    EXPECT_EQ(game->board.lastBoardedGoat, 4);
    EXPECT_EQ(game->turn, Dormakel::TIGER);
    EXPECT_EQ(TextOf("TxtGoatsInHand"), "19");
    EXPECT_EQ(t.rt().TakeCues(), (std::vector<std::string>{"GoatMove"}));
    ASSERT_EQ(game->movesQueue.Count(), 1u);
    // The goat landed on 12, yet the queued entry carries 777, which is outside the points 0 to
    // 24. Code that reads the queue must not index the board with ToPosition unchecked.
    EXPECT_EQ(game->movesQueue.items()[0].ToPosition, 777);
}

// The tiger's step is there only to hand the turn back to the goats with one goat already on the
// board.
TEST_F(OfflineGameTest, GoatsCannotBeSelectedWhileGoatsAreInHand) {
    Open(Dormakel::TWOPLAYERGAME);
    Touch(12);  // goat placed
    Touch(0);   // tiger 0 picked
    Touch(1);   // tiger steps 0 -> 1
    Touch(12);  // the goat on 12 while 19 are in hand: nothing
    EXPECT_FALSE(game->goatPicked);
    EXPECT_EQ(game->turn, Dormakel::GOAT);
    Touch(13);  // a placement instead
    // Piece 5 is the second goat to enter, which shows that the refused touch on 12 used up
    // neither the turn nor a goat.
    EXPECT_EQ(game->board.spotsMap[13], 5);
}

TEST_F(OfflineGameTest, SelectionMovesBetweenGoatsAndIsNeverCancelled) {
    Open(Dormakel::TWOPLAYERGAME);
    // A position after the placement phase: goats on 6, 8 and 12, tigers on their corners.
    game->board.goatsInHand = 0;
    // Indices 4 to 6 are the first three goats. With no goats left in hand, a touch on one of them
    // selects it instead of being refused.
    game->board.spotsMap[6] = 4;
    game->board.spotsMap[8] = 5;
    game->board.spotsMap[12] = 6;
    Touch(6);
    EXPECT_TRUE(game->goatPicked);
    EXPECT_EQ(game->pickedFrom, 6);
    EXPECT_EQ(StatusAt(6), Gotti::PICKED);
    EXPECT_TRUE(t.rt().FindAny("SelectionGoat")->activeSelf());
    Touch(8);  // another goat: the selection moves
    EXPECT_EQ(game->pickedFrom, 8);
    EXPECT_EQ(StatusAt(6), Gotti::ACTIVE);
    EXPECT_EQ(StatusAt(8), Gotti::PICKED);
    Touch(8);   // the same goat again: kept
    Touch(18);  // not a neighbour of 8... 18 is not in row 8: kept
    EXPECT_EQ(game->pickedFrom, 8);
    EXPECT_EQ(game->turn, Dormakel::GOAT);
    EXPECT_FALSE(game->PnlUndoMove->activeSelf());
    // On a board five wide, 13 lies directly below 8, while 18 is two rows down and so out of a
    // goat's reach. Piece 5 moves because the selection had passed from 6 to 8.
    Touch(13);  // a neighbour: the goat steps
    EXPECT_EQ(game->board.spotsMap[13], 5);
    EXPECT_EQ(game->board.spotsMap[8], B);
    EXPECT_FALSE(game->goatPicked);
    EXPECT_FALSE(t.rt().FindAny("SelectionGoat")->activeSelf());
    EXPECT_EQ(game->turn, Dormakel::TIGER);
}

// A tiger is trapped when its neighbours are occupied and the landing points behind them are too.
// From 0, the jumps over 1, 5 and 6 land on 2, 10 and 12, so emptying a single one of those frees
// it.
TEST_F(OfflineGameTest, TrappedTigerCannotBeSelectedUntilAMoveOpensUp) {
    Open(Dormakel::TWOPLAYERGAME);
    // Tiger on 0 boxed in by goats on 1, 5, 6 with goats behind them on 2, 10, 12.
    game->board.goatsInHand = 0;
    int goat = 4;
    // The goats are numbered in this order: 1 gets piece 4, 5 gets 5, 6 gets 6, 2 gets 7, 10 gets
    // 8 and 12 gets 9. The goat captured on point 6 below is therefore also piece 6.
    for (int spot : {1, 5, 6, 2, 10, 12})
        game->board.spotsMap[spot] = goat++;
    game->turn = Dormakel::TIGER;
    // No move has been played, so the status has to be worked out explicitly after the board is
    // written; the same holds again once 12 is emptied.
    game->FindTrappedTigers();
    EXPECT_EQ(StatusAt(0), Gotti::TRAPPED);
    EXPECT_EQ(game->gottiList[0].transform->GetComponent<engine::Image>()->sprite,
              game->TigerSpriteTrapped);
    Touch(0);
    EXPECT_FALSE(game->tigerPicked);
    // Taking the cues also clears them, so the list read after the capture holds only the sounds
    // of the capture.
    EXPECT_EQ(t.rt().TakeCues(), (std::vector<std::string>{"Refused"}))
        << "and the player hears why";
    // The goat behind on 12 leaves: the tiger can capture 6 again and is free.
    game->board.spotsMap[12] = B;
    game->FindTrappedTigers();
    EXPECT_EQ(StatusAt(0), Gotti::ACTIVE);
    Touch(0);
    EXPECT_TRUE(game->tigerPicked);
    // A capture needs longer than a plain step: after the tiger's jump, the goat still has to
    // travel to the captured area. The default 0.55 seconds is doubled to cover both.
    Touch(12, 1.1);  // capture over 6
    EXPECT_EQ(game->board.spotsMap[12], 0);
    EXPECT_EQ(game->board.spotsMap[6], B);
    EXPECT_EQ(game->board.spotsMap[0], B);
    EXPECT_EQ(game->board.goatsKilled, 1);
    EXPECT_EQ(TextOf("TxtGoatsKilled"), "1");
    const auto cues = t.rt().TakeCues();
    EXPECT_EQ(cues, (std::vector<std::string>{"TigerMove", "GoatEaten"}));
    EXPECT_EQ(game->gottiList[6].transform->WorldPosition(),
              t.rt().FindAny("KIlledBg")->WorldPosition());
}

// It is the goats' opening turn, so a name wrongly taken for a point would place a goat. Reading
// "spot1x" as 1, for instance, would leave 19 in hand. The names also cover one past the last
// point, a negative, a missing and a very large number.
TEST_F(OfflineGameTest, PressesOnOtherObjectsOrOffBoardNamesAreIgnored) {
    Open(Dormakel::TWOPLAYERGAME);
    for (const char* name : {"spot25", "spot-1", "spot", "spot1x", "spot99999", "BtnSound"}) {
        engine::GameObject* fake = t.rt().CreateObject(name);
        // Selecting the object and calling the handler directly skips the press, so the handler's
        // own check of the name is what gets tested.
        t.rt().SetSelected(fake);
        game->HandleTouchSpot();
        t.Advance(0.6);
    }
    EXPECT_EQ(game->board.goatsInHand, 20);
    EXPECT_EQ(game->turn, Dormakel::GOAT);
}

// A turn lasts 60 seconds. The tolerance of one second absorbs the time that Open and the slide
// use up themselves.
TEST_F(OfflineGameTest, ClockRestartsOnEveryChangeOfTurn) {
    Open(Dormakel::TWOPLAYERGAME);
    t.Advance(10.0);
    EXPECT_NEAR(game->turnTimeRemaining, 50.0f, 1.0f);
    // The label shows whole seconds cut off, not rounded: 49.4 and 49.9 both read 49.
    EXPECT_EQ(TextOf("TxtTimerMe"), std::to_string(static_cast<int>(game->turnTimeRemaining)));
    EXPECT_TRUE(t.rt().FindAny("ImgTimerCircleMe")->activeSelf());
    EXPECT_FALSE(t.rt().FindAny("ImgTimerCircleOpp")->activeSelf());
    Touch(12);
    EXPECT_EQ(game->turn, Dormakel::TIGER);
    EXPECT_NEAR(game->turnTimeRemaining, 60.0f, 1.0f);
    EXPECT_TRUE(t.rt().FindAny("ImgTimerCircleOpp")->activeSelf());
    EXPECT_FALSE(t.rt().FindAny("ImgTimerCircleMe")->activeSelf());
}

struct TimeoutCase {
    int gameType;
    int winner;
    int reason;
};

class TimeoutTest : public OfflineGameTest, public ::testing::WithParamInterface<TimeoutCase> {};

// In each case the side on turn loses, so the winner is the other one. The 61 seconds are one more
// than a full turn.
TEST_P(TimeoutTest, RunningOutOfTimeEndsTheGameForTheSideOnTurn) {
    const TimeoutCase c = GetParam();
    Open(c.gameType);
    t.Advance(61.0);
    ASSERT_TRUE(game->isGameOver);
    ASSERT_TRUE(game->win);
    EXPECT_EQ(game->win->Winner, c.winner);
    EXPECT_EQ(game->win->Reason, c.reason);
    EXPECT_EQ(game->turn, -1);
    EXPECT_NE(t.rt().Find("GameOverDlg"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    GameTypes, TimeoutTest,
    ::testing::Values(
        // The goats move first; in a tiger game the computer's goat opens and the person's
        // tigers then let their time run out.
        TimeoutCase{Dormakel::TWOPLAYERGAME, Dormakel::TIGER, Dormakel::DIDNT_MOVE},
        TimeoutCase{Dormakel::GOATGAME, Dormakel::TIGER, Dormakel::DIDNT_MOVE},
        TimeoutCase{Dormakel::TIGERGAME, Dormakel::GOAT, Dormakel::DIDNT_MOVE}));

// Waits two full turns after the surrender, so a clock still running would have expired and opened
// another dialog.
TEST_F(OfflineGameTest, ClockRunningOutAfterTheEndOpensNoSecondDialog) {
    Open(Dormakel::TWOPLAYERGAME);
    ASSERT_TRUE(t.Press("BtnQuit"));
    t.Frame();
    ASSERT_TRUE(t.Press("BtnOk"));
    t.Advance(0.5);
    ASSERT_TRUE(game->isGameOver);
    t.Advance(120.0);
    int dialogs = 0;
    // Counts through the children of the roots because a lookup by name yields one object and
    // would not reveal a duplicate.
    for (auto* root : t.rt().Roots()) {
        for (const auto& child : root->children())
            dialogs += child->name() == "GameOverDlg";
    }
    EXPECT_EQ(dialogs, 1);
}

struct SurrenderCase {
    int gameType;
    int winner;
};

class SurrenderTest : public OfflineGameTest,
                      public ::testing::WithParamInterface<SurrenderCase> {};

// The result arrives between 0.2 and 0.4 seconds after the confirmation, so code that runs in that
// gap still sees a match in progress.
TEST_P(SurrenderTest, ConfirmedSurrenderEndsTheGame) {
    Open(GetParam().gameType);
    ASSERT_TRUE(t.Press("BtnQuit"));
    t.Frame();
    EXPECT_EQ(TextOf("DlgTitle"), "Quit Game?");
    EXPECT_EQ(TextOf("DlgMessage"),
              "The game is not over: quitting now counts as a loss. Do you want to quit?");
    ASSERT_TRUE(t.Press("BtnOk"));
    t.Advance(0.2);
    EXPECT_FALSE(game->isGameOver) << "the surrender lands when the question has closed";
    t.Advance(0.2);
    ASSERT_TRUE(game->win);
    EXPECT_EQ(*game->win, Dormakel::Win(GetParam().winner, Dormakel::QUIT));
    t.Frame();
    EXPECT_EQ(TextOf("GameOverMessage"), "You quit the game.");
}

// Against the computer the win goes to the side the person was not playing: quitting a goat game
// gives it to the tigers, and quitting a tiger game to the goats.
INSTANTIATE_TEST_SUITE_P(GameTypes, SurrenderTest,
                         ::testing::Values(SurrenderCase{Dormakel::TWOPLAYERGAME, Dormakel::GOAT},
                                           SurrenderCase{Dormakel::GOATGAME, Dormakel::TIGER},
                                           SurrenderCase{Dormakel::TIGERGAME, Dormakel::GOAT}));

TEST_F(OfflineGameTest, CancelledSurrenderChangesNothing) {
    Open(Dormakel::TWOPLAYERGAME);
    ASSERT_TRUE(t.Press("BtnQuit"));
    t.Frame();
    ASSERT_TRUE(t.Press("BtnCancel"));
    // One second is well past the 0.4 in which a confirmed surrender lands, so a surrender that
    // was merely delayed would show here.
    t.Advance(1.0);
    EXPECT_FALSE(game->isGameOver);
    // FindAny also returns inactive objects, so null means the dialog is gone and not just hidden.
    EXPECT_EQ(t.rt().FindAny("ConfirmDialog"), nullptr);
}

// --- The clock behind the game-over dialog -----------------------------------------------------

struct EndingCase {
    const char* name;
    int gameType;
    // Takes an opened match and plays it to its end. It receives the fixture by reference, so
    // plain functions can serve as endings.
    std::function<void(testing_support::OfflineMatch&)> end;
};

// GoogleTest finds this by argument lookup and prints the name in its messages; otherwise it would
// dump the bytes of the struct.
void PrintTo(const EndingCase& c, std::ostream* os) {
    *os << c.name;
}

class GameEndingTest : public OfflineGameTest, public ::testing::WithParamInterface<EndingCase> {};

// The tiger on 0 jumps the goat on 1 for the fifth capture.
void FifthCapture(testing_support::OfflineMatch& m) {
    // Makes piece 4 the only goat that has entered and presets four captures, so the next one is
    // the fifth and ends the match.
    m.game->board.spotsMap[1] = 4;
    m.game->board.goatsInHand = 19;
    m.game->board.lastBoardedGoat = 4;
    m.game->board.goatsKilled = 4;
    m.game->turn = Dormakel::TIGER;
    m.t.Frame();
    // Selecting starts no slide, so no wait is needed before the jump from 0 over 1 to 2.
    m.Touch(0, 0.0);
    m.Touch(2, 1.1);
}

// Goats round every corner tiger and behind every goat next to one, but for 22: placing the
// last goat there leaves no tiger a move.
void LastGoatTrapsEveryTiger(testing_support::OfflineMatch& m) {
    // Sixteen goats take indices 4 to 19, so goat ends at 20, which leaves 4 in hand and makes 19
    // the last one boarded. With 22 empty, the tigers on 20 and 24 can still jump over 21 and 23;
    // the goat placed there closes both ways at once.
    int goat = Dormakel::TIGER_COUNT;
    for (int spot : {1, 5, 6, 3, 9, 8, 15, 21, 16, 23, 19, 18, 2, 10, 12, 14})
        m.game->board.spotsMap[spot] = goat++;
    m.game->board.goatsInHand = Dormakel::GOAT_COUNT - (goat - Dormakel::TIGER_COUNT);
    m.game->board.lastBoardedGoat = goat - 1;
    m.Touch(22, 0.6);
}

// The question is answered while the person's goat is still sliding in.
void SurrenderDuringASlide(testing_support::OfflineMatch& m) {
    // Only single frames pass between the presses, which keeps the goat in mid-slide when the
    // surrender is confirmed. The 0.6 seconds then outlast both the slide and the closing of the
    // question.
    ASSERT_TRUE(m.t.Press("spot12"));
    m.t.Frame();
    ASSERT_TRUE(m.t.Press("BtnQuit"));
    m.t.Frame();
    ASSERT_TRUE(m.t.Press("BtnOk"));
    m.t.Advance(0.6);
}

void RunOutOfTime(testing_support::OfflineMatch& m) {
    m.t.Advance(61.0);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, GameEndingTest,
    ::testing::Values(
        EndingCase{"FifthCapture", Dormakel::TWOPLAYERGAME, FifthCapture},
        EndingCase{"AllTigersTrapped", Dormakel::TWOPLAYERGAME, LastGoatTrapsEveryTiger},
        EndingCase{"SurrenderDuringASlide", Dormakel::GOATGAME, SurrenderDuringASlide},
        EndingCase{"Timeout", Dormakel::TWOPLAYERGAME, RunOutOfTime}),
    [](const auto& c) { return std::string(c.param.name); });

// An assertion that fails inside an ending returns from that helper alone, so the finished state
// is asserted again here before the clock is examined.
TEST_P(GameEndingTest, ClockStopsBehindTheGameOverDialog) {
    Open(GetParam().gameType);
    GetParam().end(*this);
    ASSERT_TRUE(game->isGameOver);
    ASSERT_NE(t.rt().Find("GameOverDlg"), nullptr);
    // Records a hidden label as "hidden" instead of its text, so a label that appears or
    // disappears counts as a change just as a new number does.
    auto shown = [this] {
        std::vector<std::string> seen;
        for (const char* name : {"TxtTimerMe", "TxtTimerOpponent"}) {
            const engine::GameObject* o = t.rt().FindAny(name);
            seen.push_back(o->activeSelf() ? TextOf(name) : "hidden");
        }
        return seen;
    };
    // Taken after the ending and compared exactly, so even one frame of further ticking fails the
    // test.
    const float remaining = game->turnTimeRemaining;
    const std::vector<std::string> before = shown();
    t.Advance(10.0);
    EXPECT_FALSE(game->isTimerOn);
    EXPECT_EQ(game->turnTimeRemaining, remaining);
    EXPECT_EQ(shown(), before);
}

// --- Goats off the board ------------------------------------------------------------------------

// The object's box on the canvas, as drawn at its present scale.
engine::Rect BoxOf(const engine::GameObject& o) {
    // The world position is the centre of the object, while a Rect starts at its lowest x and y.
    // An object 100 wide at scale 0.5, centred on x 200, gives x 175 and width 50.
    const engine::Vec2 c = o.WorldPosition(), size = o.Size(), k = o.WorldScale();
    return {c.x - size.x * k.x / 2.0f, c.y - size.y * k.y / 2.0f, size.x * k.x, size.y * k.y};
}

// Boxes that share an edge count as inside, and the small margin keeps rounding in the scaled
// sizes from failing them.
bool Inside(const engine::Rect& inner, const engine::Rect& outer) {
    constexpr float kEps = 0.01f;
    return inner.x >= outer.x - kEps && inner.y >= outer.y - kEps &&
           inner.x + inner.w <= outer.x + outer.w + kEps &&
           inner.y + inner.h <= outer.y + outer.h + kEps;
}

TEST_F(OfflineGameTest, CapturedGoatsFanOutInsideTheirArea) {
    Open(Dormakel::TWOPLAYERGAME);
    const engine::Rect area = BoxOf(*t.rt().FindAny("KIlledBg"));
    // Each tiger turn captures; the goats answer in between.
    const std::vector<std::vector<int>> turns = {{15},    {20, 10}, {6},     {0, 12}, {6},
                                                 {10, 2}, {6},      {2, 10}, {16},    {10, 22}};
    // Keeps the captured goats found last time, so its size is also the previous capture count. A
    // goat's placement leaves the count unchanged and the loop moves on without measuring.
    std::vector<int> captured;
    for (const auto& touches : turns) {
        // A pair is a selection followed by a jump: {20, 10} picks the tiger on 20 and jumps the
        // goat on 15. Only the last touch of a turn waits, long enough for a capture.
        for (size_t i = 0; i < touches.size(); ++i)
            Touch(touches[i], i + 1 < touches.size() ? 0.0 : 1.1);
        if (game->board.goatsKilled == static_cast<int>(captured.size())) continue;
        captured = {};
        // Goats in hand are missing from the board too, so absence alone does not mean captured;
        // the index must also be no higher than the last goat boarded. After the first capture
        // that leaves piece 4 and excludes 5 onwards.
        for (int g = Dormakel::TIGER_COUNT; g < Dormakel::PIECE_COUNT; ++g) {
            if (std::find(game->board.spotsMap.begin(), game->board.spotsMap.end(), g) ==
                    game->board.spotsMap.end() &&
                g <= game->board.lastBoardedGoat) {
                captured.push_back(g);
            }
        }
        ASSERT_EQ(static_cast<int>(captured.size()), game->board.goatsKilled);
        std::vector<float> xs;
        for (int g : captured) {
            const engine::Rect box = BoxOf(*game->gottiList[g].transform);
            EXPECT_TRUE(Inside(box, area)) << "goat " << g << " of " << captured.size();
            xs.push_back(box.x);
        }
        // Sorting the left edges compares neighbours in the fan without assuming in which order
        // the goats are laid out.
        std::sort(xs.begin(), xs.end());
        for (size_t i = 1; i < xs.size(); ++i)
            EXPECT_GT(xs[i] - xs[i - 1], 10.0f) << "captured goats lie on one another";
    }
    EXPECT_EQ(game->board.goatsKilled, 5);
    EXPECT_TRUE(game->isGameOver);
}

TEST_F(OfflineGameTest, GoatsInHandWaitInsideTheirAreaAndGrowOntoTheBoard) {
    Open(Dormakel::TIGERGAME);
    const engine::Rect area = BoxOf(*t.rt().FindAny("RemainingBg"));
    // A tiger already stands on the board, so its width serves as the reference for a goat that
    // has landed.
    const float boardSize = BoxOf(*game->gottiList[0].transform).w;
    for (int g = Dormakel::TIGER_COUNT; g < Dormakel::PIECE_COUNT; ++g)
        EXPECT_TRUE(Inside(BoxOf(*game->gottiList[g].transform), area)) << "goat " << g;
    t.Advance(2.0);  // the computer's opening goat has landed
    ASSERT_EQ(game->board.goatsInHand, 19);
    EXPECT_FLOAT_EQ(BoxOf(*game->gottiList[4].transform).w, boardSize);
}

// Lets the computer capture a goat and then takes the move back, checking that the board entry,
// the position and the scale of the goat all return.
TEST_F(OfflineGameTest, AGoatTakenBackFromTheCapturedTakesItsBoardSizeAgain) {
    t.settings().SetInt("DiamondCount", 5);
    Open(Dormakel::GOATGAME);
    // A goat on 1 with 2 empty behind it: the computer's tiger on 0 captures it.
    game->board.spotsMap[1] = 4;
    game->board.goatsInHand = 19;
    game->board.lastBoardedGoat = 4;
    engine::GameObject& goat = *game->gottiList[4].transform;
    // Writing the board does not move the piece. Without placing it on 1 and setting its scale to
    // full, the size measured next would not be that of a goat on the board.
    goat.SetWorldPosition(game->spots[1]->WorldPosition());
    goat.rect.localScale = {1.0f, 1.0f};
    const float boardSize = BoxOf(goat).w;
    // Placing a goat far away on 22 passes the turn to the computer and keeps 2 empty, so the
    // capture from 0 over 1 stays open.
    Touch(22);
    t.Advance(3.7);
    ASSERT_EQ(game->board.goatsKilled, 1);
    EXPECT_TRUE(Inside(BoxOf(goat), BoxOf(*t.rt().FindAny("KIlledBg"))));
    t.Frame();
    ASSERT_TRUE(t.Press("BtnUndo"));
    t.Advance(2.2);
    ASSERT_EQ(game->board.spotsMap[1], 4);
    EXPECT_FLOAT_EQ(BoxOf(goat).w, boardSize);
    EXPECT_EQ(goat.WorldPosition(), game->spots[1]->WorldPosition());
}

// --- Side icons -------------------------------------------------------------------------------

struct SideIconCase {
    int gameType;
    const char* tigerTheme;
    const char* goatTheme;
    const char* mine;
    const char* opponents;
};

class SideIconTest : public OfflineGameTest, public ::testing::WithParamInterface<SideIconCase> {};

// In the two-player game the local panel takes the goat side, so "mine" is the goat image there,
// as in the goat game; only the tiger game exchanges the two.
INSTANTIATE_TEST_SUITE_P(
    Themes, SideIconTest,
    ::testing::Values(SideIconCase{Dormakel::GOATGAME, "", "", "themes/goat_img_0",
                                   "themes/tiger_img_0"},
                      SideIconCase{Dormakel::GOATGAME, "tiger_img_1", "goat_img_2",
                                   "themes/goat_img_2", "themes/tiger_img_1"},
                      SideIconCase{Dormakel::TIGERGAME, "tiger_img_2", "goat_img_1",
                                   "themes/tiger_img_2", "themes/goat_img_1"},
                      SideIconCase{Dormakel::TWOPLAYERGAME, "tiger_img_1", "goat_img_1",
                                   "themes/goat_img_1", "themes/tiger_img_1"}));

// Each player's panel shows that player's side in the chosen theme, like the pieces.
TEST_P(SideIconTest, PanelsShowEachSideInTheChosenTheme) {
    const SideIconCase& c = GetParam();
    // The choice is stored before Open so that the scene is set up with it; a case that names no
    // theme leaves the setting unwritten.
    if (*c.tigerTheme) t.settings().SetString("TigerBg", c.tigerTheme);
    if (*c.goatTheme) t.settings().SetString("GoatBg", c.goatTheme);
    Open(c.gameType);
    // A missing object or image yields a text with its name, so the comparison fails readably
    // instead of following a null pointer.
    auto sprite = [this](const char* name) {
        const engine::GameObject* o = t.rt().FindAny(name);
        const auto* image = o ? o->GetComponent<engine::Image>() : nullptr;
        return image ? image->spritePath() : std::string("<no ") + name + ">";
    };
    EXPECT_EQ(sprite("PieceBack"), c.mine);
    EXPECT_EQ(sprite("PieceBackOpp"), c.opponents);
    // Compares a tiger piece with the sprite the game holds, so the check covers the board as well
    // as the panels.
    EXPECT_EQ(sprite("Tiger0"), game->TigerSprite->path);
}

}  // namespace
