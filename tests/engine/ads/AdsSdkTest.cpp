/*
 * Drives the ad SDK against a headless surface and records which callbacks arrive, in what order
 * and on which thread. Work runs in background jobs and then through the main-thread queue, so a
 * test makes a request and calls Settle before it looks at the outcome. Sdk() must build the SDK
 * first, and Initialize() must follow before a load can be served. Results are read from the
 * recorder, from the surface's lists of shown ads and from the SDK's request history.
 */
#include "engine/ads/AdsSdk.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TestRuntime.h"
#include "engine/ads/AdSurface.h"

namespace {

using namespace engine::ads;

// A unit id the SDK accepts, ending in a slash and ten digits; the load cases below vary it to
// provoke refusals.
const std::string kUnit = "dk-house/1000000001";

std::vector<HouseAd> Catalog() {
    return {{"a", "First", "one", "themes/board_bg_1"},
            {"b", "Second", "two", "themes/board_bg_2"},
            {"c", "Third", "three", "themes/board_bg_3"}};
}

// What reached the test from the SDK, and on which threads.
struct Heard {
    // Guards both lists, since Add runs on whichever thread the SDK calls back on while the test
    // reads from its own.
    std::mutex mutex;
    std::vector<std::string> events;
    std::vector<std::thread::id> threads;

    void Add(std::string event) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
        threads.push_back(std::this_thread::get_id());
    }
    // Hands out a copy taken under the lock, so the caller can compare it without holding
    // anything.
    std::vector<std::string> Events() {
        std::lock_guard lock(mutex);
        return events;
    }
    // Compares with the calling thread, so it has to be called from the test's own thread. It is
    // also true when nothing was recorded, which is why callers check the events too.
    bool AllOffTheMainThread() {
        std::lock_guard lock(mutex);
        for (const auto id : threads)
            if (id == std::this_thread::get_id()) return false;
        return true;
    }
};

// Frames as far as the SDK is concerned: its thread done, then the main-thread queue.
void Settle(int frames = 3) {
    // Several rounds, because a callback drained from the queue may start another job whose answer
    // needs a further round. Within a round the jobs finish first, so what they queue is drained
    // in the same round.
    for (int i = 0; i < frames; ++i) {
        engine::BackgroundJobs::WaitIdle();
        engine::MainThreadQueue::Drain();
    }
}

class AdsSdkTest : public ::testing::Test {
  protected:
    // The queue is shared by the whole process; work left over from an earlier test must not run
    // in this one.
    AdsSdkTest() { engine::MainThreadQueue::Clear(); }
    ~AdsSdkTest() override {
        // The SDK goes while the surface and the recorder still exist. Clearing the queue
        // afterwards drops callbacks that captured this fixture and would otherwise run in a later
        // test.
        sdk_.reset();
        engine::MainThreadQueue::Clear();
    }

    AdsSdk& Sdk(AdsSdk::Options options = {}) {
        if (options.catalog.empty()) options.catalog = Catalog();
        // The new SDK is constructed before the assignment destroys the previous one, so a
        // reference from an earlier call to Sdk() is dangling afterwards.
        sdk_ = std::make_unique<AdsSdk>(surface_, std::move(options));
        return *sdk_;
    }
    void Initialize() {
        sdk_->Initialize([this](const InitializationStatus& status) {
            heard_.Add(status.ready ? "initialised" : "not ready");
        });
        Settle();
    }
    // The callback writes to a local by reference, so Settle has to run it before the function
    // returns. The error is ignored: a failed load shows up as a null pointer.
    std::shared_ptr<RewardedAd> LoadRewarded() {
        std::shared_ptr<RewardedAd> loaded;
        sdk_->LoadRewarded(kUnit, AdRequest::Builder().AddKeyword("k").Build(),
                           [&](std::shared_ptr<RewardedAd> ad, std::optional<AdError>) {
                               loaded = std::move(ad);
                           });
        Settle();
        return loaded;
    }
    // Handlers are set before Show so that the opening is heard as well. A failure is recorded
    // with its code, so code 19 becomes "failed 19".
    void Watch(RewardedAd& ad) {
        ad.SetFullScreenContentHandlers(
            {[this] { heard_.Add("opened"); }, [this] { heard_.Add("closed"); },
             [this](const AdError& e) { heard_.Add("failed " + std::to_string(e.code)); }});
        ad.Show([this](Reward reward) { heard_.Add("earned " + reward.type); });
        Settle();
    }

    HeadlessAdSurface surface_;
    Heard heard_;
    std::unique_ptr<AdsSdk> sdk_;
};

TEST_F(AdsSdkTest, LoadsAnswerOnTheSdkThreadWithAnAdOrWhyNot) {
    struct Case {
        const char* name;
        bool initialize;
        bool fail_loads;
        std::string unit;
        // Empty when the load must deliver an ad, otherwise the code it must fail with.
        std::optional<int> error;
    };
    const Case cases[] = {
        {"served", true, false, kUnit, std::nullopt},
        {"before the SDK is initialised", false, false, kUnit, kInvalidRequest},
        {"an empty unit id", true, false, "", kInvalidRequest},
        {"a unit id without its ten digits", true, false, "dk-house/123", kInvalidRequest},
        {"a unit id with a space", true, false, "dk house/1000000001", kInvalidRequest},
        {"loads set to fail", true, true, kUnit, kNoFill},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AdsSdk::Options options;
        options.fail_loads = c.fail_loads;
        AdsSdk& sdk = Sdk(options);
        if (c.initialize) Initialize();
        // A recorder of its own, because Initialize() already wrote to heard_; the single event
        // expected below is then the load's alone.
        Heard heard;
        bool has_ad = false;
        std::optional<AdError> error;
        sdk.LoadInterstitial(c.unit, AdRequest::Builder().Build(),
                             [&](std::shared_ptr<InterstitialAd> ad, std::optional<AdError> e) {
                                 has_ad = ad != nullptr;
                                 error = e;
                                 heard.Add("loaded");
                             });
        Settle();
        ASSERT_EQ(heard.Events().size(), 1u);
        EXPECT_TRUE(heard.AllOffTheMainThread());
        // Ad and error exclude each other: the served case needs an ad and no code, the others a
        // code and a null ad.
        EXPECT_EQ(has_ad, !c.error);
        EXPECT_EQ(error ? std::optional<int>(error->code) : std::nullopt, c.error);
    }
}

TEST_F(AdsSdkTest, ARewardedAdEarnsOnceWhenWatchedToTheEndAndNeverWhenClosedEarly) {
    struct Case {
        const char* name;
        bool watches_to_end;
        std::vector<std::string> heard;
    };
    const Case cases[] = {
        {"to the end", true, {"opened", "earned Diamonds", "closed"}},
        {"closed early", false, {"opened", "closed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        heard_.events.clear();
        heard_.threads.clear();
        // The middle flag decides whether the ad is watched to the end; the other two are the same
        // in both cases.
        surface_.SetPlayer({true, c.watches_to_end, true});
        Sdk();
        Initialize();
        // Initialize() has just recorded "initialised", which must not count among the ad's
        // events.
        heard_.events.clear();
        heard_.threads.clear();
        auto ad = LoadRewarded();
        ASSERT_TRUE(ad);
        EXPECT_TRUE(ad->CanShowAd());
        Watch(*ad);
        EXPECT_EQ(heard_.Events(), c.heard);
        EXPECT_TRUE(heard_.AllOffTheMainThread());
        // Used up: a second show is refused and earns nothing more.
        EXPECT_FALSE(ad->CanShowAd());
        heard_.events.clear();
        Watch(*ad);
        EXPECT_EQ(heard_.Events(), std::vector<std::string>{"failed 19"});
        // The refused second show never got as far as the surface, which still lists one rewarded
        // ad.
        EXPECT_EQ(surface_.rewarded().size(), 1u) << "shown twice";
        // Replaces the contents in place, so the list of rewarded ads is empty again when the next
        // case counts it.
        surface_ = HeadlessAdSurface();
    }
}

TEST_F(AdsSdkTest, ADestroyedAdIsNotShown) {
    Sdk();
    Initialize();
    auto ad = LoadRewarded();
    ASSERT_TRUE(ad);
    ad->Destroy();
    EXPECT_FALSE(ad->CanShowAd());
    heard_.events.clear();
    Watch(*ad);
    // A destroyed ad fails with 20, where a used-up one fails with 19.
    EXPECT_EQ(heard_.Events(), std::vector<std::string>{"failed 20"});
    EXPECT_TRUE(surface_.rewarded().empty());
}

TEST_F(AdsSdkTest, AnAdKeptAfterTheSdkHasGoneAnswersNothing) {
    Sdk();
    Initialize();
    auto ad = LoadRewarded();
    ASSERT_TRUE(ad);
    // The test's shared pointer keeps the ad object alive after its SDK is destroyed.
    sdk_.reset();
    EXPECT_FALSE(ad->CanShowAd());
    heard_.events.clear();
    Watch(*ad);
    // Not even the failure handler runs here, unlike for a destroyed or used-up ad.
    EXPECT_TRUE(heard_.Events().empty());
    EXPECT_TRUE(surface_.rewarded().empty());
}

TEST_F(AdsSdkTest, ABannerShowsWhenLoadedAndGoesWhenDestroyed) {
    Sdk();
    Initialize();
    auto banner = sdk_->CreateBannerView(
        kUnit,
        AdSize::GetCurrentOrientationAnchoredAdaptiveBannerAdSizeWithWidth(AdSize::FullWidth),
        AdPosition::Bottom);
    // There is no separate show call: the banner appears on the surface once its load has settled.
    banner->LoadAd(AdRequest::Builder().Build());
    Settle();
    EXPECT_EQ(surface_.banners().size(), 1u);
    banner->Destroy();
    EXPECT_TRUE(surface_.banners().empty());

    // Destroyed while its load is under way: never shown.
    auto late = sdk_->CreateBannerView(kUnit, {320, 50}, AdPosition::Bottom);
    late->LoadAd(AdRequest::Builder().Build());
    late->Destroy();
    Settle();
    EXPECT_TRUE(surface_.banners().empty());
}

TEST_F(AdsSdkTest, TheSdkKeepsWhatItWasAskedFor) {
    Sdk();
    Initialize();
    // A load without a callback must still be carried out and recorded.
    sdk_->LoadRewarded(kUnit, AdRequest::Builder().AddKeyword("one").AddKeyword("two").Build(),
                       nullptr);
    sdk_->CreateBannerView("dk-house/2000000002", {320, 50}, AdPosition::Top)
        ->LoadAd(AdRequest::Builder().Build());
    Settle();
    const auto history = sdk_->RequestHistory();
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].kind, "rewarded");
    EXPECT_EQ(history[0].unit, kUnit);
    EXPECT_EQ(history[0].keywords, (std::set<std::string>{"one", "two"}));
    EXPECT_EQ(history[1].kind, "banner");
    EXPECT_TRUE(history[1].keywords.empty());
}

TEST_F(AdsSdkTest, ASeededRunIsServedTheSameAds) {
    auto served = [this] {
        // Seeding comes before the SDK is built, so random draws made during construction or
        // initialisation are repeated as well.
        engine::Random::Seed(99);
        Sdk();
        Initialize();
        // Six loads from a catalog of three must repeat some ad, so comparing the lists checks the
        // order of serving and not just which ads turn up.
        std::vector<std::string> ids;
        for (int i = 0; i < 6; ++i)
            ids.push_back(LoadRewarded()->ad().id);
        return ids;
    };
    const auto first = served();
    EXPECT_EQ(served(), first);
}

}  // namespace
