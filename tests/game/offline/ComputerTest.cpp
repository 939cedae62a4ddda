#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "OfflineFixture.h"
#include "engine/core/Random.h"

namespace {

using game::Dormakel;
using game::Move;
using game::OfflineGame;
using testing_support::OfflineGameTest;

constexpr int B = Dormakel::BLANK;

// Puts pieces straight onto the board: tigers 0..3 on `tigers`, goats from 4 on `goats`.
void Arrange(OfflineGame& g, const std::vector<int>& tigers, const std::vector<int>& goats,
             int inHand, int killed = 0) {
    g.board.spotsMap.fill(B);
    for (size_t i = 0; i < tigers.size(); ++i)
        g.board.spotsMap[tigers[i]] = static_cast<int>(i);
    for (size_t i = 0; i < goats.size(); ++i)
        g.board.spotsMap[goats[i]] = 4 + static_cast<int>(i);
    g.board.goatsInHand = inHand;
    g.board.goatsKilled = killed;
    g.board.lastBoardedGoat = 3 + static_cast<int>(goats.size());
}

bool IsBorder(int spot) {
    return std::find(OfflineGame::borders.begin(), OfflineGame::borders.end(), spot) !=
           OfflineGame::borders.end();
}

class ClassicalRulesTest : public OfflineGameTest {
  protected:
    void SetUp() override { Open(Dormakel::TWOPLAYERGAME); }
};

TEST_F(ClassicalRulesTest, SafeAndUnsafeSpotsCoverEveryEmptyPoint) {
    Arrange(*game, {0, 4, 20, 24}, {6}, 19);
    const auto su = game->GetSafeUnsafeSpots(game->getTigerSpots());
    // The tiger on 0 threatens 1 (landing 2) and 5 (landing 10); 6 already holds a goat.
    EXPECT_NE(std::find(su.unsafeSpots.begin(), su.unsafeSpots.end(), 1), su.unsafeSpots.end());
    EXPECT_NE(std::find(su.unsafeSpots.begin(), su.unsafeSpots.end(), 5), su.unsafeSpots.end());
    std::set<int> all(su.safeSpots.begin(), su.safeSpots.end());
    all.insert(su.unsafeSpots.begin(), su.unsafeSpots.end());
    EXPECT_EQ(all.size(), 20u);  // 25 points, 4 tigers, 1 goat
}

TEST_F(ClassicalRulesTest, PlacementBlocksTheLandingPointOfAThreatenedGoat) {
    // Goat on 1 under the tiger on 0, landing on 2 is empty and safe.
    Arrange(*game, {0, 4, 20, 24}, {1, 3}, 18);
    game->board.spotsMap[4] = B;  // keep 2 safe from the tiger on 4
    game->board.spotsMap[14] = 1;
    const auto m = game->getGoatMove();
    ASSERT_TRUE(m);
    EXPECT_EQ(*m, Move(-1, 2, -1));
}

TEST_F(ClassicalRulesTest, PlacementPrefersASafeEdgePointThenAnySafePoint) {
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        engine::Random::Seed(seed);
        Arrange(*game, {0, 4, 20, 24}, {}, 20);
        const auto m = game->getGoatMove();
        ASSERT_TRUE(m);
        const auto su = game->GetSafeUnsafeSpots(game->getTigerSpots());
        EXPECT_EQ(m->FromPositon, -1);
        EXPECT_TRUE(IsBorder(m->ToPosition)) << m->ToPosition;
        EXPECT_NE(std::find(su.safeSpots.begin(), su.safeSpots.end(), m->ToPosition),
                  su.safeSpots.end());
    }
    // No safe edge point left: a safe inner point.
    std::vector<int> goats;
    for (int s : OfflineGame::borders) {
        if (s != 0 && s != 4 && s != 20 && s != 24) goats.push_back(s);
    }
    Arrange(*game, {0, 4, 20, 24}, goats, 8);
    const auto su = game->GetSafeUnsafeSpots(game->getTigerSpots());
    const auto m = game->getGoatMove();
    ASSERT_TRUE(m);
    EXPECT_FALSE(IsBorder(m->ToPosition));
    EXPECT_NE(std::find(su.safeSpots.begin(), su.safeSpots.end(), m->ToPosition),
              su.safeSpots.end());
}

TEST_F(ClassicalRulesTest, ThreatenedGoatStepsOntoTheLandingPointInTheMovementPhase) {
    // Tiger 12 threatens the goat on 7 (landing 2, empty and safe).
    Arrange(*game, {12, 20, 23, 24}, {7, 10, 11, 13}, 0, 0);
    const auto m = game->getGoatMove();
    ASSERT_TRUE(m);
    EXPECT_EQ(*m, Move(7, 2, -1));
}

TEST_F(ClassicalRulesTest, TigerAlwaysCapturesWhenACaptureExists) {
    std::set<int> captured;
    for (uint64_t seed = 1; seed <= 30; ++seed) {
        engine::Random::Seed(seed);
        // Captures: 0 over 1 to 2, 0 over 5 to 10, 24 over 23 to 22.
        Arrange(*game, {0, 4, 20, 24}, {1, 5, 23, 16}, 16);
        const auto m = game->getTigerMove();
        ASSERT_TRUE(m);
        ASSERT_NE(m->KilledPosition, -1);
        EXPECT_EQ(m->KilledPosition, (m->FromPositon + m->ToPosition) / 2);
        captured.insert(m->KilledPosition);
    }
    EXPECT_GT(captured.size(), 1u) << "several captures are chosen among at random";
}

TEST_F(ClassicalRulesTest, TigerStepsNextToAGoatTwoPointsAwayBeforeAnyOtherStep) {
    // No capture; the tiger on 0 has a goat on 2 with 1 empty between.
    Arrange(*game, {0, 9, 15, 24}, {2, 3, 8, 7}, 16);
    const auto m = game->getTigerMove();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->KilledPosition, -1);
    const int between = m->ToPosition;
    EXPECT_EQ(game->GetGottiTypeTypeAt(2 * between - m->FromPositon), Dormakel::GOAT);
}

TEST_F(ClassicalRulesTest, DangerAfterMoveSeesACaptureThatTheMoveOpens) {
    // The goat on 7 stepping to 6 stands between the tiger on 0 and the empty 12.
    Arrange(*game, {0, 4, 20, 24}, {7, 10, 2}, 0);
    EXPECT_TRUE(game->IsDangerAfterMove(7, 6, -1));
    EXPECT_FALSE(game->IsDangerAfterMove(7, 12, -1));
}

TEST_F(OfflineGameTest, ComputerGoatsWithoutAnyMoveLoseOnTime) {
    Open(Dormakel::TIGERGAME);
    // Tigers on 1, 5, 6 and 24; goats on every other point but 0: no goat can move.
    std::vector<int> goats;
    for (int s = 0; s < 25; ++s) {
        if (s != 0 && s != 1 && s != 5 && s != 6 && s != 24) goats.push_back(s);
    }
    Arrange(*game, {1, 5, 6, 24}, goats, 0);
    t.Advance(62.0);
    ASSERT_TRUE(game->win);
    EXPECT_EQ(*game->win, Dormakel::Win(Dormakel::TIGER, Dormakel::OPPONENT_DIDNT_MOVE));
}

TEST_F(OfflineGameTest, ComputerOpensATigerGameOneSecondAfterSetUp) {
    Open(Dormakel::TIGERGAME);  // 0.6 s gone
    t.Advance(0.35);
    EXPECT_EQ(game->board.goatsInHand, 20);
    t.Advance(0.6);  // the request at 1 s, its move slid by 1.6 s
    EXPECT_EQ(game->board.goatsInHand, 19);
    EXPECT_EQ(game->turn, Dormakel::TIGER);
    const auto cues = t.rt().TakeCues();
    EXPECT_EQ(cues, (std::vector<std::string>{"GoatMove"}));
}

TEST_F(OfflineGameTest, ComputerAnswersTwoSecondsAfterThePersonsMoveHasLanded) {
    Open(Dormakel::GOATGAME);
    Touch(12);  // placed and landed
    EXPECT_EQ(game->turn, Dormakel::TIGER);
    const auto before = game->board.spotsMap;
    t.Advance(1.9);
    EXPECT_EQ(game->board.spotsMap, before);
    t.Advance(0.7);
    EXPECT_NE(game->board.spotsMap, before);
    EXPECT_EQ(game->turn, Dormakel::GOAT);
}

TEST_F(OfflineGameTest, LeavingTheScreenWhileTheComputerThinksIsSafe) {
    Open(Dormakel::GOATGAME, "", Dormakel::HARD);
    Touch(12);
    t.Advance(2.0);  // the request is out
    ASSERT_TRUE(t.rt().LoadSceneNow("ControlsScene"));
    t.Frames(5);
    EXPECT_EQ(t.rt().FindComponent<OfflineGame>(), nullptr);
}

TEST_F(OfflineGameTest, ComputerMoveLandingAfterASurrenderOpensNoSecondDialog) {
    t.settings().SetInt("DiamondCount", 3);
    Open(Dormakel::GOATGAME);
    // Four goats already lost; the goat on 1 with 2 empty behind it is the computer's fifth.
    game->board.spotsMap[1] = 4;
    game->board.goatsInHand = 19;
    game->board.lastBoardedGoat = 4;
    game->board.goatsKilled = 4;
    Touch(22);
    t.Advance(2.1);  // the computer's capture is sliding
    ASSERT_EQ(game->turn, Dormakel::TIGER);
    ASSERT_TRUE(t.Press("BtnQuit"));
    t.Frame();
    ASSERT_TRUE(t.Press("BtnOk"));
    t.Advance(0.4);
    ASSERT_TRUE(game->isGameOver);
    t.Advance(1.5);  // the capture lands
    ASSERT_EQ(game->board.goatsKilled, 5);
    int dialogs = 0;
    for (auto* root : t.rt().Roots()) {
        for (const auto& child : root->children())
            dialogs += child->name() == "GameOverDlg";
    }
    EXPECT_EQ(dialogs, 1);
    ASSERT_TRUE(game->win);
    EXPECT_EQ(*game->win, Dormakel::Win(Dormakel::TIGER, Dormakel::QUIT));
    EXPECT_EQ(t.settings().GetInt("DiamondCount", -1), 3) << "a lost surrender earns nothing";
}

class UndoTest : public OfflineGameTest {
  protected:
    // A goat game where the person has placed on `spot` and the computer has answered.
    void ExchangeOnce(int spot) {
        Touch(spot);
        t.Advance(3.2);
        ASSERT_EQ(game->turn, Dormakel::GOAT);
        ASSERT_EQ(game->movesQueue.Count(), 2u);
    }
};

TEST_F(UndoTest, TakesBothMovesBackForTwoDiamondsThenShowsTheNotice) {
    t.settings().SetInt("DiamondCount", 2);
    Open(Dormakel::GOATGAME);
    const auto start = game->board.spotsMap;
    ExchangeOnce(12);
    t.Frame();
    ASSERT_TRUE(t.rt().Find("PnlUndoMove"));
    ASSERT_TRUE(t.Press("BtnUndo"));
    EXPECT_EQ(game->turn, -1);
    t.Advance(0.75);
    EXPECT_EQ(game->turn, -1) << "held until both take-backs have landed";
    t.Advance(1.0);
    EXPECT_EQ(game->board.spotsMap, start);
    EXPECT_EQ(game->board.goatsInHand, 20);
    EXPECT_EQ(game->board.lastBoardedGoat, 3);
    EXPECT_EQ(game->turn, Dormakel::GOAT);
    EXPECT_EQ(game->diamondCount, 0);
    EXPECT_EQ(t.settings().GetInt("DiamondCount", -1), 0);
    EXPECT_EQ(TextOf("TxtDiamondCount"), "0");
    // The same goat enters again.
    Touch(7);
    EXPECT_EQ(game->board.spotsMap[7], 4);
    t.Advance(3.0);
    t.rt().TakeTriggers();
    t.Frame();
    ASSERT_TRUE(t.Press("BtnUndo"));
    auto triggers = t.rt().TakeTriggers();
    EXPECT_NE(std::find(triggers.begin(), triggers.end(),
                        std::pair<std::string, std::string>{"NotEnoughDiamond", "Show"}),
              triggers.end());
    EXPECT_EQ(game->board.goatsInHand, 19);
    EXPECT_EQ(t.settings().GetInt("DiamondCount", -1), 0);
}

TEST_F(UndoTest, TakingBackAComputerCaptureReturnsTheGoat) {
    t.settings().SetInt("DiamondCount", 5);
    Open(Dormakel::GOATGAME);
    // Before the person's move: a goat on 1 with 2 empty behind it, the tiger on 0 to move next.
    game->board.spotsMap[1] = 4;
    game->board.goatsInHand = 19;
    game->board.lastBoardedGoat = 4;
    game->gottiList[4].transform->SetWorldPosition(game->spots[1]->WorldPosition());
    Touch(22);  // the person places out of reach; the computer's best reply is the capture
    t.Advance(3.7);
    ASSERT_EQ(game->board.goatsKilled, 1);
    ASSERT_EQ(game->turn, Dormakel::GOAT);
    const auto& reply = game->movesQueue.items().back();
    ASSERT_NE(reply.KilledGottiIndex, -1);
    const int goat = reply.KilledGottiIndex, spot = reply.KilledToPosition;
    t.Frame();
    ASSERT_TRUE(t.Press("BtnUndo"));
    t.Advance(2.2);
    EXPECT_EQ(game->board.goatsKilled, 0);
    EXPECT_EQ(game->board.spotsMap[spot], goat);
    EXPECT_EQ(TextOf("TxtGoatsKilled"), "0");
    EXPECT_EQ(game->board.spotsMap[22], B);
    EXPECT_EQ(game->board.goatsInHand, 19);
    EXPECT_EQ(game->turn, Dormakel::GOAT);
}

TEST_F(UndoTest, NotOfferedInATwoPlayerGameOrBeforeAWholeExchange) {
    t.settings().SetInt("DiamondCount", 10);
    Open(Dormakel::TIGERGAME);
    t.Advance(1.2);  // the computer's opening goat alone
    ASSERT_EQ(game->turn, Dormakel::TIGER);
    EXPECT_FALSE(t.rt().FindAny("PnlUndoMove")->activeSelf());
    game->UndoMove();
    t.Advance(1.0);
    EXPECT_EQ(game->board.goatsInHand, 19);
    EXPECT_EQ(game->diamondCount, 10) << "a refused undo costs nothing";
}

}  // namespace
