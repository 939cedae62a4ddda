/*
 * Drives the diamond wheel through whole spins and checks where it stops, what it pays, what the
 * player reads and when it may be tapped again. WheelTest builds the screen with 10 stored
 * diamonds and opens the panel; its tests then call Spin with a known number or press the wheel,
 * and run frames. The number fixes the section, and the section's prize shows up in the win text,
 * the stored count and OnSpinDone. The lock is worked out from the stored lastTimePressed, so
 * StoredTimeTest and its tests write that key before they build the screen.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "DiamondFixture.h"

namespace {

using diamond_tests::Cues;
using diamond_tests::DiamondFixture;
using diamond_tests::Has;
using game::PnlDiamondRecharge;

constexpr const char* kReady = "Tap on the wheel to spin!";
constexpr int kStartCount = 10;

// Minutes are used only strictly between 60 and 3600 seconds and are rounded down: 119 / 60 gives
// 1, and 3599 gives 59. Both limits, and values outside them, stay in seconds. The unit is plural
// even for 1.
TEST(GetCountDownString, MinutesOnlyFrom61To3599Seconds) {
    const std::pair<long, const char*> cases[] = {
        {0, "0 seconds"},       {-5, "-5 seconds"},      {59, "59 seconds"}, {60, "60 seconds"},
        {61, "1 minutes"},      {119, "1 minutes"},      {120, "2 minutes"}, {3599, "59 minutes"},
        {3600, "3600 seconds"}, {86400, "86400 seconds"}};
    for (const auto& [seconds, expected] : cases) {
        EXPECT_EQ(PnlDiamondRecharge::GetCountDownString(seconds), expected) << seconds;
    }
}

// The wheel on a screen whose player already holds diamonds, with the panel open.
class WheelTest : public DiamondFixture {
  protected:
    // The stored values go in before Build, so the screen starts from 10 diamonds and a balance
    // can be written as 10 plus the prize. The listener needs the built wheel and is added before
    // a spin can end.
    void SetUp() override {
        settings().SetInt("DiamondCount", kStartCount);
        settings().SetInt("DiamondInitDone", 1);
        Build();
        wheel->OnSpinDone.AddListener([this] { ++spinsDone; });
        OpenPanel();
    }

    // The prize label nearest to the pointer's tip, as the player sees it.
    std::string LabelUnderPointer() {
        // World positions make the result follow the wheel's real rotation, not the finalAngle it
        // reports. On equal distances the first child wins, and a wheel without children gives an
        // empty name.
        const engine::GameObject* pointer = rt().FindAny("WheelPointer");
        const engine::Vec2 tip = pointer->WorldPosition();
        std::string nearest;
        float best = std::numeric_limits<float>::max();
        for (const auto& child : rt().FindAny("wheel")->children()) {
            const engine::Vec2 d = child->WorldPosition() - tip;
            const float distance = std::hypot(d.x, d.y);
            if (distance < best) {
                best = distance;
                nearest = child->name();
            }
        }
        return nearest;
    }

    int spinsDone = 0;
};

// One spin with its expected end. For randVal 207: 207 / 2 rounded up is 104 sections, 104 modulo
// 8 is 0, so the first prize is under the pointer and 1 diamond is credited.
struct SpinCase {
    int randVal;
    int section;  // ceil(randVal / 2) sections on from the top, modulo 8
    const char* winText;
    int credited;
};

void PrintTo(const SpinCase& c, std::ostream* os) {
    *os << "randVal " << c.randVal;
}

class WheelSpinTest : public WheelTest, public ::testing::WithParamInterface<SpinCase> {};

// Prizes by section: {"1", "", "5", "2", "", "10", "3", ""}.
INSTANTIATE_TEST_SUITE_P(
    Prizes, WheelSpinTest,
    ::testing::Values(SpinCase{200, 4, "Maybe Next Time", 0},  // 100 sections, even
                      SpinCase{201, 5, "10 Diamonds", 10},     // odd: snaps on to the next one
                      SpinCase{202, 5, "10 Diamonds", 10},     //
                      SpinCase{207, 0, "1 Diamond", 1},        // odd, snapping past 360 to 0
                      SpinCase{209, 1, "Maybe Next Time", 0},  //
                      SpinCase{211, 2, "5 Diamonds", 5},       //
                      SpinCase{214, 3, "2 Diamonds", 2},       //
                      SpinCase{230, 3, "2 Diamonds", 2},       //
                      SpinCase{299, 6, "3 Diamonds", 3},       // the longest spin
                      SpinCase{262, 3, "2 Diamonds", 2}));

// The end is checked from independent sides: reported angle, real rotation, nearest label, text,
// stored count and event. A wheel drawn turning the wrong way could still report section 5, but
// the label of section 3 would be under the pointer.
TEST_P(WheelSpinTest, LandsOnASectionAndCreditsThePrizeUnderThePointer) {
    const SpinCase& c = GetParam();
    SpinAndFinish(c.randVal);

    const nlohmann::json state = State();
    const int finalAngle = state["finalAngle"];
    EXPECT_EQ(finalAngle % 45, 0);
    EXPECT_GE(finalAngle, 0);
    EXPECT_LT(finalAngle, 360);
    EXPECT_EQ(finalAngle, c.section * 45);
    EXPECT_FLOAT_EQ(WheelAngle(), static_cast<float>(finalAngle));
    EXPECT_EQ(LabelUnderPointer(), "Prize" + std::to_string(c.section));

    EXPECT_EQ(TextOf("winText"), c.winText);
    EXPECT_TRUE(Has(rt().TakeTriggers(), "winText", "Change"));
    EXPECT_EQ(settings().GetInt("DiamondCount"), kStartCount + c.credited);
    EXPECT_EQ(spinsDone, c.credited > 0 ? 1 : 0) << "OnSpinDone only for a prize";
}

class WheelLeftMidSpinTest : public WheelTest, public ::testing::WithParamInterface<SpinCase> {};

INSTANTIATE_TEST_SUITE_P(Prizes, WheelLeftMidSpinTest,
                         ::testing::Values(SpinCase{200, 4, "Maybe Next Time", 0},
                                           SpinCase{201, 5, "10 Diamonds", 10},
                                           SpinCase{207, 0, "1 Diamond", 1},
                                           SpinCase{299, 6, "3 Diamonds", 3}));

// The screen goes while the wheel still turns: the accepted spin has used up the cooldown, so
// its prize is the player's all the same, and only once.
TEST_P(WheelLeftMidSpinTest, ThePrizeIsPaidOnceWhenTheScreenGoesBeforeTheWheelStops) {
    const SpinCase& c = GetParam();
    wheel->Spin(c.randVal);
    t.Frames(30);
    // Had the wheel already stopped, the prize would have been paid in the usual way and nothing
    // would be shown about leaving early.
    ASSERT_TRUE(wheel->isSpinning());
    rt().Destroy(canvas);
    // Frames go on without the screen so that a late or second payment would show in the count.
    // From here the test reads only the settings and its own counter, no longer the wheel.
    t.Frames(kSpinFrameLimit / 10);
    EXPECT_EQ(settings().GetInt("DiamondCount"), kStartCount + c.credited);
    EXPECT_EQ(spinsDone, 0) << "no screen is left to show it";
}

TEST_F(WheelTest, EachPrizeLabelShowsThePrizeOfItsSection) {
    for (size_t i = 0; i < game::kWheelPrizes.size(); ++i) {
        const std::string prize = game::kWheelPrizes[i];
        const std::string shown = TextOf("Prize" + std::to_string(i));
        if (prize.empty()) {
            EXPECT_FALSE(shown.empty()) << "an empty section is marked, not blank";
        } else {
            EXPECT_EQ(shown, prize);
        }
    }
    EXPECT_EQ(LabelUnderPointer(), "Prize0") << "section 0 starts at the top";
}

TEST_F(WheelTest, AcceptedTapPlaysClickAndStampsTheTimeAtTheStart) {
    const int64_t now = rt().UnixTimeNow();
    ASSERT_TRUE(t.Press("wheel"));
    EXPECT_EQ(rt().TakeCues(), Cues{"Click"});
    EXPECT_TRUE(wheel->isSpinning());
    const int randVal = State()["randVal"];
    // A tap draws from 200 to 299, which makes 100 to 150 sections, or 12.5 to 18.75 turns.
    EXPECT_GE(randVal, 200);
    EXPECT_LE(randVal, 299);
    EXPECT_EQ(settings().GetString("lastTimePressed"), std::to_string(now));
    FinishSpin();
    EXPECT_EQ(settings().GetString("lastTimePressed"), std::to_string(now))
        << "the end of the spin does not stamp again";
}

TEST_F(WheelTest, ASecondSpinCountsOnFromWhereTheFirstStopped) {
    SpinAndFinish(201);  // section 5
    // At 3600 seconds the wheel is still locked, so the skip is one second longer; the frame after
    // it lets the wheel notice the new time.
    t.clock().SkipWallClock(3601);
    t.Frame();
    SpinAndFinish(203);  // 102 more: 203 sections in all, section 3
    // 101 sections of the first spin plus 102 make 203, and 203 modulo 8 is 3. Counted from the
    // top again, 102 would give section 6.
    EXPECT_EQ(State()["finalAngle"], 3 * 45);
    EXPECT_EQ(TextOf("winText"), "2 Diamonds");
    EXPECT_EQ(settings().GetInt("DiamondCount"), kStartCount + 10 + 2);
}

TEST_F(WheelTest, TapWhileLockedDoesNothing) {
    SpinAndFinish(201);
    t.clock().SkipWallClock(10);
    t.Frames(2);
    rt().TakeCues();
    const std::string stamp = settings().GetString("lastTimePressed");
    const float angle = WheelAngle();

    ASSERT_TRUE(t.Press("wheel"));
    t.Frames(3);
    EXPECT_TRUE(rt().TakeCues().empty()) << "no sound";
    EXPECT_FALSE(wheel->isSpinning());
    EXPECT_EQ(State()["randVal"], 201);
    EXPECT_FLOAT_EQ(WheelAngle(), angle);
    // A refused tap must leave the stamp alone, or each try would start the cooldown anew.
    EXPECT_EQ(settings().GetString("lastTimePressed"), stamp);
}

// All three starts fall into one frame and the first wins, so the lock has to hold as soon as Spin
// accepts, not only after the next update. One Click and randVal 200 show that the other two left
// nothing behind.
TEST_F(WheelTest, ASecondTapBeforeTheNextFrameStartsNoSecondSpin) {
    wheel->Spin(200);
    wheel->Spin(201);
    ASSERT_TRUE(t.Press("wheel"));
    EXPECT_EQ(rt().TakeCues(), Cues{"Click"});
    EXPECT_EQ(State()["randVal"], 200);
    FinishSpin();
    EXPECT_EQ(State()["finalAngle"], 4 * 45);
}

TEST_F(WheelTest, ATapWhileTheWheelTurnsIsIgnoredEvenWhenTheCooldownIsShorter) {
    wheel->cooldownTime = 1.0f;  // the scene may set a short one
    wheel->Spin(200);
    t.clock().SkipWallClock(5);
    t.Frames(2);
    // 5 seconds have passed against a cooldown of 1, so the line already says ready while the
    // wheel still turns. Only the running spin can hold the tap back now.
    ASSERT_EQ(TextOf("LblLuckyDesc"), kReady);
    ASSERT_TRUE(wheel->isSpinning());
    rt().TakeCues();

    ASSERT_TRUE(t.Press("wheel"));
    EXPECT_TRUE(rt().TakeCues().empty());
    FinishSpin();
    EXPECT_EQ(State()["finalAngle"], 4 * 45) << "one spin of 100 sections, undisturbed";
    EXPECT_EQ(TextOf("winText"), "Maybe Next Time");
}

struct AvailabilityCase {
    double elapsed;  // seconds since the spin
    const char* line;
    bool locked;
};

void PrintTo(const AvailabilityCase& c, std::ostream* os) {
    *os << c.elapsed << " s after the spin";
}

class AvailabilityTest : public WheelTest,
                         public ::testing::WithParamInterface<AvailabilityCase> {};

// What remains is 3600 minus the elapsed seconds: 3539 leaves 61, shown as 1 minutes, while 3540
// leaves 60 and falls back to seconds. At 3600 nothing remains, yet the lock holds until 3601.
// With the clock set back by 10, 3610 remain, which is above the range for minutes.
INSTANTIATE_TEST_SUITE_P(
    Cooldown3600, AvailabilityTest,
    ::testing::Values(AvailabilityCase{1, "Next SPIN available \n after 59 minutes", true},
                      AvailabilityCase{3539, "Next SPIN available \n after 1 minutes", true},
                      AvailabilityCase{3540, "Next SPIN available \n after 60 seconds", true},
                      AvailabilityCase{3541, "Next SPIN available \n after 59 seconds", true},
                      AvailabilityCase{3600, "Next SPIN available \n after 0 seconds",
                                       true},  // not yet over
                      AvailabilityCase{3601, kReady, false},
                      // The device clock set back: locked for longer, shown in seconds.
                      AvailabilityCase{-10, "Next SPIN available \n after 3610 seconds", true}));

TEST_P(AvailabilityTest, TheLineUnderTheWheelCountsDown) {
    const AvailabilityCase& c = GetParam();
    ASSERT_EQ(TextOf("LblLuckyDesc"), kReady);
    wheel->Spin(200);
    const int64_t stamp = std::stoll(settings().GetString("lastTimePressed"));
    t.clock().SkipWallClock(c.elapsed);
    t.Frame();
    // Guards the case itself: if the frame pushed the clock over a whole second, 3600 would become
    // 3601 and the expected line would no longer fit.
    ASSERT_EQ(rt().UnixTimeNow() - stamp, static_cast<int64_t>(c.elapsed));
    EXPECT_EQ(TextOf("LblLuckyDesc"), c.line);
    EXPECT_EQ(State()["coolDownTime"], c.locked);
}

TEST_F(WheelTest, AWheelOffASectionBoundaryWinsNothing) {
    // A spin adds whole steps of 45 degrees, so a start at 10 degrees ends 10 off a boundary and
    // matches no section.
    rt().FindAny("wheel")->rect.rotation = 10.0f;
    SpinAndFinish(200);
    EXPECT_TRUE(t.log().Contains(engine::LogLevel::Warning, "between sections"));
    EXPECT_EQ(TextOf("winText"), "");
    EXPECT_FALSE(Has(rt().TakeTriggers(), "winText", "Change"));
    EXPECT_EQ(settings().GetInt("DiamondCount"), kStartCount);
    EXPECT_EQ(spinsDone, 0);
}

TEST_F(WheelTest, APrizeThatIsNoNumberIsLoggedAndCreditsNothing) {
    // Unlike an empty entry, this one is read as a number and fails. The player sees the same text
    // as for no prize, and the log carries the bad value.
    wheel->PrizeName[4] = "lots";
    SpinAndFinish(200);  // section 4
    EXPECT_TRUE(t.log().Contains(engine::LogLevel::Error, "'lots'"));
    EXPECT_EQ(TextOf("winText"), "Maybe Next Time");
    EXPECT_EQ(settings().GetInt("DiamondCount"), kStartCount);
    EXPECT_EQ(spinsDone, 0);
}

TEST_F(WheelTest, RewardMessagesOfThePanel) {
    wheel->OnRewardSuccess();
    EXPECT_EQ(TextOf("TxtRewardMsg"), "You Got 5 Diamonds!");
    EXPECT_TRUE(Has(rt().TakeTriggers(), "TxtRewardMsg", "Show"));
    wheel->OnRewardFailed();
    EXPECT_EQ(TextOf("TxtRewardMsg"), "No Videos Available Now. \r\nWatch Later.");
    EXPECT_TRUE(Has(rt().TakeTriggers(), "TxtRewardMsg", "Show"));
    EXPECT_EQ(settings().GetInt("DiamondCount"), kStartCount) << "the wallet is not touched";
}

// A panel opening on a screen where the wheel was spun earlier, from another screen or run.
class StoredTimeTest : public DiamondFixture {
  protected:
    // Build is left to each test, since lastTimePressed has to be in the settings before the
    // screen exists.
    void SetUp() override {
        settings().SetInt("DiamondInitDone", 1);
        settings().SetInt("DiamondCount", kStartCount);
    }
};

TEST_F(StoredTimeTest, ARecentSpinLocksTheWheelFromTheFirstTap) {
    // 600 of the 3600 seconds have passed, so 3000 remain, which reads as 50 minutes.
    settings().SetString("lastTimePressed", std::to_string(rt().UnixTimeNow() - 600));
    Build();
    ASSERT_TRUE(t.Press("BtnDiamonds"));
    rt().TakeCues();
    // Before the panel's first frame the stored time is not read yet: the tap must not slip by.
    ASSERT_TRUE(t.Press("wheel"));
    EXPECT_FALSE(wheel->isSpinning());
    t.Frame();
    EXPECT_EQ(TextOf("LblLuckyDesc"), "Next SPIN available \n after 50 minutes");
    ASSERT_TRUE(t.Press("wheel"));
    EXPECT_FALSE(wheel->isSpinning());
    EXPECT_TRUE(rt().TakeCues().empty());
    EXPECT_EQ(State()["lastTimePressed"], rt().UnixTimeNow() - 600);
}

class UnreadableStoredTimeTest : public StoredTimeTest,
                                 public ::testing::WithParamInterface<const char*> {};

// These would slip past or upset a lenient reader: std::stoll takes 12abc as 12 and skips the
// blank before 5, the long number exceeds 64 bits, and the dash is a sign without digits.
INSTANTIATE_TEST_SUITE_P(Damaged, UnreadableStoredTimeTest,
                         ::testing::Values("garbage", "12abc", " 5", "99999999999999999999999",
                                           "-"));

TEST_P(UnreadableStoredTimeTest, CountsAsNeverSpunAndIsLogged) {
    settings().SetString("lastTimePressed", GetParam());
    Build();
    OpenPanel();
    EXPECT_TRUE(t.log().Contains(engine::LogLevel::Warning, "lastTimePressed"));
    // Zero stands for never spun: counted from the epoch, the cooldown is long over, so the wheel
    // is ready.
    EXPECT_EQ(State()["lastTimePressed"], 0);
    EXPECT_EQ(TextOf("LblLuckyDesc"), kReady);
    ASSERT_TRUE(t.Press("wheel"));
    EXPECT_TRUE(wheel->isSpinning());
    EXPECT_EQ(settings().GetString("lastTimePressed"), std::to_string(rt().UnixTimeNow()))
        << "the next spin replaces the damaged value";
}

TEST_F(StoredTimeTest, AnEmptyStoredTimeIsReadyWithoutAWarning) {
    settings().SetString("lastTimePressed", "");
    Build();
    OpenPanel();
    EXPECT_EQ(TextOf("LblLuckyDesc"), kReady);
    EXPECT_FALSE(t.log().Contains(engine::LogLevel::Warning, "lastTimePressed"));
}

}  // namespace
