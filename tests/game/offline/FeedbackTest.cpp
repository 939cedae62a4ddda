// What a match screen tells the player beyond the board: whose turn it is, the last move, a
// refused touch, the last seconds of a turn, and the window's call for attention.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "OfflineFixture.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/Image.h"

namespace testing_support {
namespace {

using Cues = std::vector<std::string>;

class FeedbackTest : public ::testing::Test, public OfflineMatch {
  protected:
    bool Active(const char* name) {
        engine::GameObject* o = t.rt().FindAny(name);
        return o && o->activeInHierarchy();
    }
    engine::Vec2 Where(const std::string& name) { return t.rt().FindAny(name)->WorldPosition(); }
    int Count(const Cues& cues, const char* cue) {
        return static_cast<int>(std::count(cues.begin(), cues.end(), cue));
    }
    // Whether the board answered the last touch with its refusal.
    bool Refused() {
        bool shook = false;
        for (const auto& [object, trigger] : t.rt().TakeTriggers()) {
            if (object == "BoardImg" && trigger == "Refused") shook = true;
        }
        const Cues cues = t.rt().TakeCues();
        EXPECT_EQ(shook, Count(cues, "Refused") == 1) << "the shake and the sound come together";
        return shook;
    }
};

TEST_F(FeedbackTest, OnePlayerReadsTheTurnsAsTheirsOrTheOpponentsTwoPlayersReadTheSides) {
    const struct {
        int gameType;
        const char* goats;
        const char* tigers;
    } cases[] = {
        {Dormakel::GOATGAME, "YOUR TURN", "OPPONENT'S TURN"},
        {Dormakel::TIGERGAME, "OPPONENT'S TURN", "YOUR TURN"},
        {Dormakel::TWOPLAYERGAME, "GOATS' TURN", "TIGERS' TURN"},
    };
    for (const auto& c : cases) {
        Open(c.gameType);
        EXPECT_EQ(TextOf("TxtTurnGoat"), c.goats) << c.gameType;
        EXPECT_EQ(TextOf("TxtTurnTiger"), c.tigers) << c.gameType;
    }
}

TEST_F(FeedbackTest, TheLastMoveIsMarkedWhereItStartedAndEnded) {
    Open(Dormakel::TWOPLAYERGAME);
    EXPECT_FALSE(Active("LastMoveTo"));
    EXPECT_FALSE(Active("LastMoveFrom"));
    Touch(12);  // a goat enters: only where it ended
    EXPECT_TRUE(Active("LastMoveTo"));
    EXPECT_FALSE(Active("LastMoveFrom"));
    EXPECT_EQ(Where("LastMoveTo"), Where("spot12"));
    Touch(0);
    Touch(5);  // the tiger steps from 0 to 5
    EXPECT_EQ(Where("LastMoveFrom"), Where("spot0"));
    EXPECT_EQ(Where("LastMoveTo"), Where("spot5"));
    EXPECT_TRUE(Active("LastMoveFrom"));
}

TEST_F(FeedbackTest, ATouchTheRulesRefuseShakesTheBoardWithASoundAndOthersDoNot) {
    Open(Dormakel::TWOPLAYERGAME);
    t.rt().TakeTriggers();
    // Goats in hand: touching a tiger or a goat on the board does nothing but say no.
    Touch(0);
    EXPECT_TRUE(Refused()) << "a tiger on the goats' turn";
    Touch(12);
    EXPECT_FALSE(Refused()) << "a goat entering";
    Touch(0);
    EXPECT_FALSE(Refused()) << "selecting a tiger";
    Touch(0);
    EXPECT_FALSE(Refused()) << "the selected tiger again keeps it";
    Touch(10);
    EXPECT_TRUE(Refused()) << "a point the tiger cannot reach";
    EXPECT_TRUE(game->tigerPicked) << "the selection stays";
    Touch(5);
    EXPECT_FALSE(Refused()) << "a step";
    Touch(12);
    EXPECT_TRUE(Refused()) << "a goat on the board while goats are in hand";
}

TEST_F(FeedbackTest, TheLastTenSecondsOfThePlayersTurnTickAndTheCircleWarns) {
    Open(Dormakel::TIGERGAME);  // the computer's goats open: wait for its move
    t.Advance(3.0);
    ASSERT_EQ(game->turn, Dormakel::TIGER);
    const auto* circle = t.rt().FindAny("ImgTimerCircleMe")->GetComponent<engine::Image>();
    const engine::Color normal = circle->color;
    const auto until = [this](float left) {
        for (int i = 0; i < 200 && game->turnTimeRemaining > left; ++i)
            t.Advance(0.5);
    };
    until(11.0f);
    EXPECT_EQ(Count(t.rt().TakeCues(), "LowTime"), 0);
    EXPECT_EQ(circle->color, normal);
    until(6.0f);  // 10, 9, 8, 7 and 6 ticked
    EXPECT_EQ(Count(t.rt().TakeCues(), "LowTime"), 5);
    EXPECT_NE(circle->color, normal);
}

TEST_F(FeedbackTest, TheComputersTurnDoesNotTick) {
    Open(Dormakel::GOATGAME);
    Touch(12);
    game->dormakelAI.reset();  // the computer never answers
    t.rt().TakeCues();
    t.Advance(58.0);
    EXPECT_EQ(Count(t.rt().TakeCues(), "LowTime"), 0);
}

TEST_F(FeedbackTest, ThePlayersTurnAfterTheComputersMoveAsksForAttention) {
    Open(Dormakel::GOATGAME);
    EXPECT_EQ(t.platform().attentionRequests(), 0) << "not at the start";
    Touch(12);
    EXPECT_EQ(t.platform().attentionRequests(), 0) << "not for the player's own move";
    t.Advance(3.0);  // the computer's reply lands
    ASSERT_EQ(game->turn, Dormakel::GOAT);
    EXPECT_EQ(t.platform().attentionRequests(), 1);
}

TEST_F(FeedbackTest, TwoPlayersOnOneDeviceAreNotCalled) {
    Open(Dormakel::TWOPLAYERGAME);
    Touch(12);
    Touch(0);
    Touch(5);
    EXPECT_EQ(t.platform().attentionRequests(), 0);
}

}  // namespace
}  // namespace testing_support
