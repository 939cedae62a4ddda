/*
 * Runs the game-over dialog frame by frame and compares its texts, sounds, animation triggers and
 * stored diamond count with what a given result should produce. The fixture sets the static game
 * type and mode, opens the dialog and hands it a winner, a reason, a diamond count and a closing
 * callback; the first frame then starts it. Sounds and triggers are collected in lists that a read
 * empties, so tests discard what came earlier before checking the effect of a press. Timings are
 * counted in whole frames, so the order of frames, presses and reads matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "DialogFixture.h"
#include "game/ui/GameOverDlg.h"

namespace {

using dialog_tests::DialogFixture;
using game::Dormakel;
using Cues = std::vector<std::string>;

constexpr int kCloseFrames = 18;  // 0.3 s of 1/60 s frames
// The count handed to the dialog as the wallet before the match. Expected totals build on it: a +5
// result must store 15 and a +1 result 11.
constexpr int kCntDiamond = 10;

struct Case {
    const char* name;
    int gameType;
    int gameMode;
    Dormakel::Win win;
    const char* title;
    const char* message;
    const char* sound;
    // Also decides whether the wheel behind the stars is expected to be visible.
    bool stars;
    std::optional<int> storedDiamonds;  // nothing: "DiamondCount" is not written
    // Two-player and online rows expect an empty line here, while a one-player offline match that
    // earns nothing expects "No diamonds this time".
    const char* pointsWon;              // what the dialog says the match earned
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in place
// of its raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// Whether the player won depends on gameType and the winner together: GOAT winning is a win in
// GOATGAME but a loss in TIGERGAME. In a two-player game the title names the winning side, and
// stars are expected whichever side wins.
const Case kCases[] = {
    {"GoatsTrapTheComputersTigers",
     Dormakel::GOATGAME,
     Dormakel::OFFLINE,
     {Dormakel::GOAT, Dormakel::TRAPPED_TIGERS},
     "YOU WON!",
     "Tigers are trapped.",
     "WinnerSound",
     true,
     kCntDiamond + 5,
     "+5 diamonds"},
    {"ComputerKillsFiveGoats",
     Dormakel::GOATGAME,
     Dormakel::OFFLINE,
     {Dormakel::TIGER, Dormakel::FIVE_GOATS_KILLED},
     "YOU LOST!",
     "Five goats killed.",
     "LoserSound",
     false,
     kCntDiamond + 1,
     "+1 diamond"},
    {"PlayerRanOutOfTime",
     Dormakel::GOATGAME,
     Dormakel::OFFLINE,
     {Dormakel::TIGER, Dormakel::DIDNT_MOVE},
     "YOU LOST!",
     "You didn't move. Time up",
     "LoserSound",
     false,
     std::nullopt,
     "No diamonds this time"},
    {"PlayerQuit",
     Dormakel::TIGERGAME,
     Dormakel::OFFLINE,
     {Dormakel::GOAT, Dormakel::QUIT},
     "YOU LOST!",
     "You quit the game.",
     "LoserSound",
     false,
     std::nullopt,
     "No diamonds this time"},
    {"ComputerRanOutOfTime",
     Dormakel::TIGERGAME,
     Dormakel::OFFLINE,
     {Dormakel::TIGER, Dormakel::OPPONENT_DIDNT_MOVE},
     "YOU WON!",
     "Opponent didn't move. Time up.",
     "WinnerSound",
     true,
     kCntDiamond + 1,
     "+1 diamond"},
    {"TigerPlayerTrapped",
     Dormakel::TIGERGAME,
     Dormakel::OFFLINE,
     {Dormakel::GOAT, Dormakel::TRAPPED_TIGERS},
     "YOU LOST!",
     "Tigers are trapped.",
     "LoserSound",
     false,
     kCntDiamond + 1,
     "+1 diamond"},
    {"TwoPlayersGoatsWin",
     Dormakel::TWOPLAYERGAME,
     Dormakel::OFFLINE,
     {Dormakel::GOAT, Dormakel::TRAPPED_TIGERS},
     "GOATS WON!",
     "Tigers are trapped.",
     "WinnerSound",
     true,
     std::nullopt,
     ""},
    {"TwoPlayersTigersWin",
     Dormakel::TWOPLAYERGAME,
     Dormakel::OFFLINE,
     {Dormakel::TIGER, Dormakel::FIVE_GOATS_KILLED},
     "TIGERS WON!",
     "Five goats killed.",
     "WinnerSound",
     true,
     std::nullopt,
     ""},
    {"OnlinePrivateWin",
     Dormakel::GOATGAME,
     Dormakel::ONLINE_PRIVATE,
     {Dormakel::GOAT, Dormakel::OPPONENT_QUIT},
     "YOU WON!",
     "Opponent quit the game.",
     "WinnerSound",
     true,
     std::nullopt,
     ""},
    {"OnlineAutomatchTrappedWin",
     Dormakel::TIGERGAME,
     Dormakel::ONLINE_AUTOMATCH,
     {Dormakel::TIGER, Dormakel::FIVE_GOATS_KILLED},
     "YOU WON!",
     "Five goats killed.",
     "WinnerSound",
     true,
     std::nullopt,
     ""},
    {"OnlineLoss",
     Dormakel::GOATGAME,
     Dormakel::ONLINE_AUTOMATCH,
     {Dormakel::TIGER, Dormakel::FIVE_GOATS_KILLED},
     "YOU LOST!",
     "Five goats killed.",
     "LoserSound",
     false,
     std::nullopt,
     ""},
};

class GameOverDlgTest : public DialogFixture {
  protected:
    // The statics are set before the dialog opens and keep their values after the test. No frame
    // is run here, so a caller can still look at the dialog before it starts. A failed open
    // returns nullptr, for the caller to assert on.
    game::GameOverDlg* OpenResult(int gameType, int gameMode, Dormakel::Win win) {
        Dormakel::gameType = gameType;
        Dormakel::gameMode = gameMode;
        auto* dialog = Open<game::GameOverDlg>("GameOverDlg");
        if (dialog) dialog->Init(canvas, win, kCntDiamond, [this] { ++closed; });
        return dialog;
    }
    // Runs `frames` frames and answers after which of them each star was shown, counted from
    // the frame the dialog started in; checks that each star came with its sound.
    std::vector<int> StarFrames(int frames) {
        std::vector<int> shown;
        for (int i = 1; i <= frames; ++i) {
            t.Frame();
            // Taken in every frame, even without a star, so that the count below covers this
            // frame's sounds alone.
            const Cues cues = rt().TakeCues();
            for (const auto& [object, trigger] : rt().TakeTriggers()) {
                if (trigger != "DisplayStar") continue;
                // The number of stars seen so far gives the next expected name, so the stars must
                // appear in order from StarAnim1.
                EXPECT_EQ(object, "StarAnim" + std::to_string(shown.size() + 1));
                EXPECT_EQ(std::count(cues.begin(), cues.end(), "StarSound"), 1) << "frame " << i;
                shown.push_back(i);
            }
        }
        return shown;
    }
    std::string Text(const std::string& name) { return Get<engine::Text>(name)->text; }

    // A count and not a flag, so that a callback run twice is noticed.
    int closed = 0;
};

// Adds the table parameter to the plain fixture, which the TEST_F cases below use without one.
class GameOverResultTest : public GameOverDlgTest, public ::testing::WithParamInterface<Case> {};

TEST_P(GameOverResultTest, ShowsTheResultPlaysItsSoundAndCreditsTheWallet) {
    const Case& c = GetParam();
    ASSERT_NE(OpenResult(c.gameType, c.gameMode, c.win), nullptr);
    EXPECT_FALSE(rt().FindAny("BgWheel")->activeSelf()) << "hidden until the dialog starts";
    t.Frame();
    EXPECT_EQ(Text("GameOverTitle"), c.title);
    EXPECT_EQ(Text("GameOverMessage"), c.message);
    EXPECT_EQ(Text("TxtPointsWon"), c.pointsWon);
    // Must be read before StarFrames, which empties the list each frame. The exact comparison also
    // rules out any extra sound in the first frame.
    EXPECT_EQ(rt().TakeCues(), (Cues{c.sound}));
    EXPECT_EQ(rt().FindAny("BgWheel")->activeSelf(), c.stars);
    if (c.storedDiamonds) {
        // The default of -1 makes a missing key fail, since no row expects that value.
        EXPECT_EQ(t.settings().GetInt("DiamondCount", -1), *c.storedDiamonds);
    } else {
        // Checks for the key itself, because writing back an unchanged 10 would also be wrong
        // here.
        EXPECT_FALSE(t.settings().HasKey("DiamondCount"));
    }
    const std::vector<int> expectedStars =
        c.stars ? std::vector<int>{30, 60, 90} : std::vector<int>{};  // 0.5 s, 1.0 s, 1.5 s
    // Runs 60 frames past the last expected star, so a fourth one would show up in the list.
    EXPECT_EQ(StarFrames(150), expectedStars);
    EXPECT_EQ(closed, 0) << "only OK closes the dialog";
}

// The row names become part of the test names, so they must be unique and use only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Results, GameOverResultTest, ::testing::ValuesIn(kCases),
                         [](const auto& c) { return std::string(c.param.name); });

TEST_F(GameOverDlgTest, OkPlaysClickAndRunsTheCallbackOnceAfterTheDelay) {
    ASSERT_NE(OpenResult(Dormakel::GOATGAME, Dormakel::OFFLINE,
                         {Dormakel::GOAT, Dormakel::TRAPPED_TIGERS}),
              nullptr);
    // The last star comes 90 frames after the first frame, so 120 frames leave no star sound or
    // trigger to mix with those of the press.
    t.Frames(120);
    rt().TakeCues();
    rt().TakeTriggers();
    Press("GameOverOK");
    EXPECT_EQ(rt().TakeCues(), (Cues{"Click"}));
    EXPECT_EQ(rt().TakeTriggers(),
              (std::vector<std::pair<std::string, std::string>>{{"DimPanel", "FadeOut"}}));
    t.Frames(5);
    Press("GameOverOK");  // a second press while closing
    EXPECT_TRUE(rt().TakeCues().empty());
    // 5 frames have passed since the first press and 18 - 6 = 12 follow, which makes 17: one short
    // of closing. The single frame below is the 18th.
    t.Frames(kCloseFrames - 6);
    EXPECT_EQ(closed, 0);
    t.Frame();
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(rt().FindAny("GameOverDlg"), nullptr);
    // Long enough for a second closing to show, had the second press started one.
    t.Frames(60);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(t.settings().GetInt("DiamondCount"), kCntDiamond + 5) << "credited once";
}

TEST_F(GameOverDlgTest, PlayAgainShowsOnlyWhenOfferedAndRunsItsOwnActionOnce) {
    auto* dialog = OpenResult(Dormakel::GOATGAME, Dormakel::OFFLINE,
                              {Dormakel::GOAT, Dormakel::TRAPPED_TIGERS});
    ASSERT_NE(dialog, nullptr);
    t.Frame();
    EXPECT_FALSE(rt().FindAny("BtnPlayAgain")->activeSelf()) << "not offered";
    int again = 0;
    // Called after the dialog has started; the button must appear at once, without another frame.
    dialog->OfferPlayAgain([&again] { ++again; });
    EXPECT_TRUE(rt().FindAny("BtnPlayAgain")->activeSelf());
    t.Frames(120);
    rt().TakeCues();
    Press("BtnPlayAgain");
    EXPECT_EQ(rt().TakeCues(), (Cues{"Click"}));
    Press("GameOverOK");  // too late: the dialog is closing
    // 18 frames for the closing and 30 spare, in which a wrongly accepted OK press would have run
    // its callback.
    t.Frames(kCloseFrames + 30);
    EXPECT_EQ(again, 1);
    EXPECT_EQ(closed, 0) << "MENU's action does not run as well";
    EXPECT_EQ(rt().FindAny("GameOverDlg"), nullptr);
}

// In an online match the line starts empty and is filled when the points are supplied, with no
// frame needed in between.
TEST_F(GameOverDlgTest, PointsKnownLaterReplaceTheLine) {
    auto* dialog = OpenResult(Dormakel::GOATGAME, Dormakel::ONLINE_AUTOMATCH,
                              {Dormakel::GOAT, Dormakel::TRAPPED_TIGERS});
    ASSERT_NE(dialog, nullptr);
    t.Frame();
    EXPECT_EQ(Text("TxtPointsWon"), "");
    dialog->ShowPointsWon("+3 points");
    EXPECT_EQ(Text("TxtPointsWon"), "+3 points");
}

TEST_F(GameOverDlgTest, ClosingBeforeTheStarsEndStopsThem) {
    ASSERT_NE(OpenResult(Dormakel::TWOPLAYERGAME, Dormakel::OFFLINE,
                         {Dormakel::GOAT, Dormakel::TRAPPED_TIGERS}),
              nullptr);
    // One frame to start the dialog and 30 more to the first star.
    t.Frames(31);  // the first star is out
    rt().TakeTriggers();
    Press("GameOverOK");
    t.Frames(kCloseFrames);
    EXPECT_EQ(closed, 1);
    rt().TakeTriggers();
    rt().TakeCues();
    // Closing ended at frame 49, and the remaining stars were due at frames 61 and 91. Running on
    // to frame 139 passes both.
    t.Frames(90);
    EXPECT_TRUE(rt().TakeTriggers().empty());
    EXPECT_TRUE(rt().TakeCues().empty());
}

TEST_F(GameOverDlgTest, InspectGivesTheResultAndTheCount) {
    auto* dialog = OpenResult(Dormakel::GOATGAME, Dormakel::OFFLINE,
                              {Dormakel::TIGER, Dormakel::FIVE_GOATS_KILLED});
    ASSERT_NE(dialog, nullptr);
    t.Frame();
    EXPECT_EQ(dialog->Inspect(),
              (nlohmann::json{{"win", {{"Winner", Dormakel::TIGER}, {"Reason", 3}}},
                              {"diamondCount", kCntDiamond + 1},
                              {"playAgainOffered", false},
                              {"rematch", ""}}));
}

// Init is not called here, so the title keeps its initial text and no result sound plays.
TEST_F(GameOverDlgTest, StartedWithoutAResultSaysSoAndCreditsNothing) {
    auto* dialog = Open<game::GameOverDlg>("GameOverDlg");
    ASSERT_NE(dialog, nullptr);
    t.Frame();
    EXPECT_TRUE(t.log().Contains(engine::LogLevel::Error, "GameOverDlg opened without a result"));
    EXPECT_EQ(Text("GameOverTitle"), "GameOver");
    EXPECT_TRUE(dialog->Inspect()["win"].is_null());
    EXPECT_FALSE(t.settings().HasKey("DiamondCount"));
    EXPECT_TRUE(rt().TakeCues().empty());
}

// The winner alone still decides the title; the unknown reason leaves the message empty and the
// wallet unwritten.
TEST_F(GameOverDlgTest, UnknownReasonIsReportedAndEarnsNothing) {
    ASSERT_NE(OpenResult(Dormakel::GOATGAME, Dormakel::OFFLINE, {Dormakel::GOAT, 9}), nullptr);
    t.Frame();
    EXPECT_TRUE(t.log().Contains(engine::LogLevel::Error, "unknown game-over reason 9"));
    EXPECT_EQ(Text("GameOverTitle"), "YOU WON!");
    EXPECT_EQ(Text("GameOverMessage"), "");
    EXPECT_FALSE(t.settings().HasKey("DiamondCount"));
}

}  // namespace
