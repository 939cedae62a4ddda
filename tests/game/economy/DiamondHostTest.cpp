/*
 * Runs the real diamond area on the fixture's canvas and checks the starting grant, credits from
 * videos and spins, and the opening and closing of the recharge panel. The wallet in the settings
 * changes first and the counter on screen follows a second later, so the tests read both. Delays
 * are counted in frames, checking the last frame before a change and the frame that brings it.
 * Stored values must be written before Build(), since the screen reads them as it starts.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

#include "DiamondFixture.h"
#include "engine/ui/Image.h"

namespace {

using diamond_tests::Cues;
using diamond_tests::DiamondFixture;
using diamond_tests::Has;

constexpr int kOverlayFrames = 18;  // 0.3 s of 1/60 s frames
constexpr int kStarFrames = 30;     // 0.5 s

// An empty stored value means the key is not written at all, which the grant treats differently
// from a stored 0.
struct GrantCase {
    const char* name;
    std::optional<int> storedCount;
    std::optional<int> storedInitDone;
    int shown;
    std::optional<int> initDoneAfter;  // nothing: the key stays absent
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of GrantCase.
void PrintTo(const GrantCase& c, std::ostream* os) {
    *os << c.name;
}

// The fixture already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class StartingGrantTest : public DiamondFixture, public ::testing::WithParamInterface<GrantCase> {};

// Only the first row gets the 5 diamonds and the flag. A wallet of 0 with the flag set stays at 0,
// so spending everything does not earn a second grant. The names become test names, so they must
// be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Wallets, StartingGrantTest,
    ::testing::Values(GrantCase{"EmptyStore", std::nullopt, std::nullopt, 5, 1},
                      GrantCase{"HoldsDiamondsWithoutTheFlag", 3, 0, 3, 0},
                      GrantCase{"HoldsDiamondsNoFlagKey", 3, std::nullopt, 3, std::nullopt},
                      GrantCase{"SpentEverythingAfterTheGrant", 0, 1, 0, 1},
                      GrantCase{"Granted", 7, 1, 7, 1}),
    [](const ::testing::TestParamInfo<GrantCase>& p) { return std::string(p.param.name); });

TEST_P(StartingGrantTest, IsGivenOnlyToAnEmptyWalletWithoutTheFlag) {
    const GrantCase& c = GetParam();
    if (c.storedCount) settings().SetInt("DiamondCount", *c.storedCount);
    if (c.storedInitDone) settings().SetInt("DiamondInitDone", *c.storedInitDone);
    Build();
    // The fallback of -1 matches no expected count, so a missing key cannot pass for a stored
    // value.
    EXPECT_EQ(settings().GetInt("DiamondCount", -1), c.shown);
    EXPECT_EQ(host->DiamondCount, c.shown);
    EXPECT_EQ(TextOf("TxtDiamondCount"), std::to_string(c.shown));
    if (c.initDoneAfter) {
        EXPECT_EQ(settings().GetInt("DiamondInitDone", -1), *c.initDoneAfter);
    } else {
        EXPECT_FALSE(settings().HasKey("DiamondInitDone"));
    }
}

class HostTest : public DiamondFixture {
  protected:
    // With the flag set no grant is made, so the tests below start from 3: a video leads to 8, a
    // 10-diamond spin to 13.
    void SetUp() override {
        settings().SetInt("DiamondInitDone", 1);
        settings().SetInt("DiamondCount", 3);
        Build();
    }
    bool OverlayShown() { return Get<engine::Image>("DimPanelAnimator")->enabled(); }
    engine::GameObject& Panel() { return *rt().FindAny("PnlRechargeDiamond"); }
};

TEST_F(HostTest, RewardedVideoFromAnotherThreadIsCreditedOnTheMainThread) {
    std::thread ads([this] { host->SaveRewardDiamonds(); });
    // Taken before join(), after which the thread object no longer holds an id.
    const std::thread::id adsThread = ads.get_id();
    ads.join();

    const auto refills = host->Refills();
    ASSERT_EQ(refills.size(), 1u);
    EXPECT_EQ(refills[0].first, "Ad");
    EXPECT_EQ(refills[0].second, adsThread) << "logged at once, where the reward was reported";
    EXPECT_EQ(settings().GetInt("DiamondCount"), 3) << "nothing changes off the main thread";

    t.Frame();
    EXPECT_EQ(settings().GetInt("DiamondCount"), 8);
    EXPECT_EQ(TextOf("TxtRewardMsg"), "You Got 5 Diamonds!!");
    EXPECT_EQ(TextOf("TxtDiamondCount"), "3");

    // The credit lands in the single frame above. Half a second later come the star and its sound,
    // and after 30 more frames the counter changes, 60 frames after the credit.
    t.Frames(kStarFrames);
    EXPECT_EQ(rt().TakeCues(), Cues{"StarSound"});
    EXPECT_TRUE(Has(rt().TakeTriggers(), "DiamondAnim", "DisplayStar"));
    EXPECT_EQ(TextOf("TxtDiamondCount"), "3");
    t.Frames(kStarFrames - 1);
    EXPECT_EQ(TextOf("TxtDiamondCount"), "3");
    t.Frame();
    EXPECT_EQ(TextOf("TxtDiamondCount"), "8") << "one second after the credit";
    EXPECT_EQ(host->DiamondCount, 8);
    EXPECT_EQ(host->Refills().size(), 1u);
}

TEST_F(HostTest, ACreditQueuedForAScreenThatHasGoneIsDropped) {
    rt().RegisterScene("Elsewhere", [](engine::Runtime&) {});
    std::thread ads([this] { host->SaveRewardDiamonds(); });
    ads.join();
    // This frees the host with its credit still queued, so `host` must not be used from here on;
    // the settings remain and can be read.
    ASSERT_TRUE(rt().LoadSceneNow("Elsewhere"));  // the menu is freed before the next frame
    t.Frames(2);
    EXPECT_EQ(settings().GetInt("DiamondCount"), 3);
}

TEST_F(HostTest, OpeningShowsTheOverlayAfterTheDelayAndGrowsThePanel) {
    Get<engine::Text>("TxtRewardMsg")->text = "old message";
    ASSERT_TRUE(t.Press("BtnDiamonds"));
    EXPECT_EQ(rt().TakeCues(), Cues{"Click"});
    EXPECT_TRUE(Panel().activeSelf());
    EXPECT_EQ(TextOf("TxtRewardMsg"), "");
    EXPECT_FALSE(rt().FindAny("BtnNoVideos")->activeSelf());
    EXPECT_FLOAT_EQ(Panel().rect.localScale.x, 0.0f);

    // 17 frames pass without the overlay, and the 18th shows it.
    t.Frames(kOverlayFrames - 1);
    EXPECT_FALSE(OverlayShown());
    t.Frame();
    EXPECT_TRUE(OverlayShown());
    t.Advance(0.25);
    EXPECT_FLOAT_EQ(Panel().rect.localScale.x, 1.0f);
    EXPECT_FLOAT_EQ(Panel().alpha, 1.0f);
}

TEST_F(HostTest, ClosingHidesTheOverlayAtOnceAndThePanelAfterTheDelay) {
    OpenPanel();
    ASSERT_TRUE(OverlayShown());
    ASSERT_TRUE(t.Press("BtnCloseRecharge"));
    EXPECT_EQ(rt().TakeCues(), Cues{"Click"});
    EXPECT_FALSE(OverlayShown());
    t.Frames(kOverlayFrames - 1);
    EXPECT_TRUE(Panel().activeSelf());
    t.Frame();
    EXPECT_FALSE(Panel().activeSelf());
    EXPECT_TRUE(rt().TakeTriggers().empty()) << "no FadeOut: the overlay is hidden directly";
}

TEST_F(HostTest, ClosingRightAfterOpeningLeavesNoOverlayBehind) {
    ASSERT_TRUE(t.Press("BtnDiamonds"));
    // Five frames are fewer than the overlay's 18, so its showing is still pending when the panel
    // closes and must not happen later.
    t.Frames(5);
    ASSERT_TRUE(t.Press("BtnCloseRecharge"));
    t.Advance(1.0);
    EXPECT_FALSE(Panel().activeSelf());
    EXPECT_FALSE(OverlayShown()) << "a dark overlay over a closed panel takes every touch";
}

TEST_F(HostTest, ReopeningWhileClosingKeepsThePanelOpen) {
    OpenPanel();
    ASSERT_TRUE(t.Press("BtnCloseRecharge"));
    // The hiding is due 18 frames after the close, so this reopening comes in between and must
    // call it off. The full second afterwards outlasts both delays.
    t.Frames(5);
    ASSERT_TRUE(t.Press("BtnDiamonds"));
    t.Advance(1.0);
    EXPECT_TRUE(Panel().activeSelf());
    EXPECT_TRUE(OverlayShown());
    EXPECT_FLOAT_EQ(Panel().rect.localScale.x, 1.0f);
    EXPECT_FLOAT_EQ(Panel().alpha, 1.0f);
}

TEST_F(HostTest, WatchVideoWithoutAdsShowsTheNoVideosButton) {
    // Build() adds no ad controller, so there is no video to offer.
    OpenPanel();
    ASSERT_TRUE(t.Press("BtnWatchVideo"));
    EXPECT_TRUE(rt().FindAny("BtnNoVideos")->activeSelf());
    EXPECT_EQ(TextOf("TxtRewardMsg"), "Please check later");
    // Reopening offers the video again.
    ASSERT_TRUE(t.Press("BtnCloseRecharge"));
    t.Advance(0.5);
    OpenPanel();
    EXPECT_FALSE(rt().FindAny("BtnNoVideos")->activeSelf());
}

TEST_F(HostTest, AWinningSpinRefreshesTheCounterAndReportsASpinRefill) {
    OpenPanel();
    // 200 and 201 lie on either side of the border between sections 4 and 5, so this test and the
    // next also pin that border.
    wheel->Spin(201);  // section 5: 10 diamonds
    FinishSpin();
    EXPECT_EQ(settings().GetInt("DiamondCount"), 13);
    const auto refills = host->Refills();
    ASSERT_EQ(refills.size(), 1u);
    EXPECT_EQ(refills[0].first, "Spin");
    EXPECT_EQ(refills[0].second, std::this_thread::get_id());
    EXPECT_EQ(TextOf("TxtDiamondCount"), "3");
    // Drops the sounds of the spin itself, so that only the star's sound is left to compare.
    rt().TakeCues();
    t.Advance(1.0);
    EXPECT_EQ(rt().TakeCues(), Cues{"StarSound"});
    EXPECT_EQ(TextOf("TxtDiamondCount"), "13");
}

TEST_F(HostTest, ALosingSpinLeavesTheCounterAlone) {
    OpenPanel();
    wheel->Spin(200);  // section 4: nothing
    FinishSpin();
    rt().TakeCues();
    // Longer than the second a win needs to reach the counter, so an unwanted update would have
    // shown by now.
    t.Advance(1.5);
    EXPECT_TRUE(host->Refills().empty());
    EXPECT_TRUE(rt().TakeCues().empty());
    EXPECT_EQ(TextOf("TxtDiamondCount"), "3");
}

}  // namespace
