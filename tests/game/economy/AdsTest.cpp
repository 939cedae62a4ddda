// Ads and consent on the real screens, with the app's services: the consent form, the menu's
// banner and rewarded video, the match's interstitial.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "TempFolder.h"
#include "TestRuntime.h"
#include "engine/ads/AdsSdk.h"
#include "engine/ads/ConsentSdk.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/Text.h"
#include "game/config/Config.h"
#include "game/economy/AdController.h"
#include "game/economy/ConsentManager.h"
#include "game/rules/Dormakel.h"
#include "game/scenes/AppServices.h"
#include "game/scenes/Scenes.h"

namespace {

using engine::ads::ConsentSdk;
using game::AdController;

// These differ from the _ios ids set in AdsRun, so a request that picked the wrong platform's unit
// fails the comparison in the keyword test.
const std::string kBanner = "dk-house/1000000001";
const std::string kInterstitial = "dk-house/1000000002";
const std::string kRewarded = "dk-house/1000000003";
// Two simulated seconds at 1/60 s per frame.
constexpr int kFrameLimit = 120;

// A run of the app on one screen: the configuration, the services, the screen.
class AdsRun {
  public:
    // Tests fill this by position, as in {kAgreed, true, false, "OfflineGameScene"}, so the order
    // of the members matters. An empty storedConsent leaves the key unwritten, as on a first run.
    struct Setup {
        std::optional<int> storedConsent;
        bool consentRequired = true;
        bool loadsFail = false;
        const char* scene = "MenuScene";
    };

    // The order matters: configuration and stored consent are in place before the services and the
    // scene are created, so both start from them as a real run would.
    explicit AdsRun(const Setup& setup) : saved_(game::Config::Get()) {
        game::Config config = saved_;
        config.ad_banner_id = kBanner;
        config.ad_interstitial_id = kInterstitial;
        config.ad_rewarded_id = kRewarded;
        config.ad_banner_id_ios = "dk-house/9000000001";
        config.ad_interstitial_id_ios = "dk-house/9000000002";
        config.ad_rewarded_id_ios = "dk-house/9000000003";
        config.consent_required = setup.consentRequired;
        config.ads_fail_to_load = setup.loadsFail;
        game::Config::Set(config);
        if (setup.storedConsent) t.settings().SetInt(ConsentSdk::kConsentKey, *setup.storedConsent);
        game::RegisterScenes(t.rt());
        game::CreateAppServices(t.rt(), {data.path()});
        t.rt().LoadSceneNow(setup.scene);
        t.Frame();
    }
    // The configuration is shared by the whole process, so it is put back for the tests that
    // follow.
    ~AdsRun() { game::Config::Set(saved_); }

    engine::ads::AdsSdk& Sdk() { return *t.rt().FindService<engine::ads::AdsSdk>(); }
    AdController& Ads() { return *t.rt().FindComponent<AdController>(); }
    bool Shown(const char* name) { return t.rt().Find(name) != nullptr; }
    int Diamonds() { return t.settings().GetInt("DiamondCount", 0); }
    // A missing object and an empty text both come back as an empty string, so only a comparison
    // with non-empty text proves that the object is there.
    std::string TextOf(const char* name) {
        engine::GameObject* o = t.rt().FindAny(name);
        auto* text = o ? o->GetComponentInChildren<engine::Text>() : nullptr;
        return text ? text->text : "";
    }
    // Frames until `done` holds, at most kFrameLimit.
    bool Until(const std::function<bool()>& done) {
        // The condition is tested before each frame, so one that already holds costs no frame. It
        // is called again for the result, so it must be free of side effects.
        for (int i = 0; i < kFrameLimit && !done(); ++i)
            t.Frame();
        return done();
    }
    bool RewardedReady() {
        return Until([this] { return Ads().Inspect()["rewardedAd"].get<bool>(); });
    }
    // Opens the recharge panel, gives it 0.6 s to grow, then starts the video. Call it once
    // RewardedReady() holds. A failed ASSERT leaves only this helper; the calling test carries on
    // with the failure recorded.
    void WatchVideo() {
        ASSERT_TRUE(t.Press("BtnDiamonds"));
        t.Advance(0.6);
        ASSERT_TRUE(t.Press("BtnWatchVideo"));
        ASSERT_TRUE(Until([this] { return Shown("RewardedAd"); }));
    }

    // Declared before the runtime and so destroyed after it: the folder handed to the services
    // outlasts them.
    testing_support::TempFolder data;
    testing_support::TestRuntime t;

  private:
    game::Config saved_;
};

TEST(AdsTest, TheConsentAnswerDecidesWhetherAdsComeInThisRun) {
    struct Case {
        const char* name;
        std::optional<int> stored;
        bool required;
        const char* answer;  // the form's button pressed, when a form shows
        bool form;
        int storedAfter;
        bool ads;
    };
    const Case cases[] = {
        {"first run, the player agrees", std::nullopt, true, "BtnConsentAgree", true,
         ConsentSdk::kAgreed, true},
        {"first run, the player does not agree", std::nullopt, true, "BtnConsentDecline", true,
         ConsentSdk::kDeclined, false},
        {"consent not required", std::nullopt, false, nullptr, false, ConsentSdk::kNotRequired,
         true},
        {"agreed in an earlier run", ConsentSdk::kAgreed, true, nullptr, false, ConsentSdk::kAgreed,
         true},
        {"declined in an earlier run", ConsentSdk::kDeclined, true, nullptr, false,
         ConsentSdk::kDeclined, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AdsRun run({c.stored, c.required});
        // Where no form is expected, this runs all 120 frames before giving false, so a form that
        // came late within that time would be caught too.
        const bool form = run.Until([&] { return run.Shown("ConsentForm"); });
        EXPECT_EQ(form, c.form);
        if (c.answer && form) {
            // While the form is open and unanswered, consent must not count as handled.
            EXPECT_FALSE(game::ConsentManager::Instance()->IsConsentHandled());
            ASSERT_TRUE(run.t.Press(c.answer));
            run.t.Advance(0.5);
            EXPECT_FALSE(run.Shown("ConsentForm"));
        }
        run.t.Advance(1.0);
        EXPECT_TRUE(game::ConsentManager::Instance()->IsConsentHandled());
        EXPECT_EQ(run.t.settings().GetInt(ConsentSdk::kConsentKey, 0), c.storedAfter);
        // The answer is checked at three points: the controller's state, the banner on screen and
        // the SDK's request history. After a refusal the history must be empty, so hiding the ads
        // while still requesting them would fail.
        EXPECT_EQ(run.Ads().Inspect()["adsReady"], c.ads);
        EXPECT_EQ(run.Shown("PnlBanner"), c.ads) << "the menu's banner";
        EXPECT_EQ(run.Sdk().RequestHistory().empty(), !c.ads) << "an ad requested";
    }
}

TEST(AdsTest, ARewardedVideoCreditsFiveOnceAndOnlyWhenWatchedToTheEnd) {
    struct Case {
        const char* name;
        double watched;  // seconds before the close button is pressed
        int credited;
    };
    const Case cases[] = {
        {"to the end", 11.0, 5},
        {"closed after three seconds", 3.0, 0},
        {"closed at once", 0.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AdsRun run({ConsentSdk::kAgreed});
        ASSERT_TRUE(run.RewardedReady());
        // Read after the screen has started, because a start on an empty wallet grants diamonds of
        // its own.
        const int before = run.Diamonds();
        run.WatchVideo();
        // A second tap while the video runs: the SDK refuses to show it again.
        ASSERT_TRUE(run.t.Press("BtnWatchVideo"));
        run.t.Advance(c.watched);
        ASSERT_TRUE(run.t.Press("BtnCloseAd"));
        run.t.Advance(2.0);
        EXPECT_FALSE(run.Shown("RewardedAd"));
        EXPECT_EQ(run.Diamonds(), before + c.credited);
        if (c.credited) {
            EXPECT_EQ(run.TextOf("TxtRewardMsg"), "You Got 5 Diamonds!!");
        }
        // Ten more seconds give a late or repeated reward callback time to show itself.
        run.t.Advance(10.0);
        EXPECT_EQ(run.Diamonds(), before + c.credited) << "credited again later";
        // The next video is loaded once this one has closed, and pays for itself.
        ASSERT_TRUE(run.RewardedReady());
        // The recharge panel is still open from the first video, so BtnDiamonds is not pressed
        // again.
        ASSERT_TRUE(run.t.Press("BtnWatchVideo"));
        run.t.Advance(11.0);
        ASSERT_TRUE(run.t.Press("BtnCloseAd"));
        run.t.Advance(2.0);
        // Watched to the end, the first video gave 5 and the total is before + 10; closed early it
        // gave 0 and the total is before + 5.
        EXPECT_EQ(run.Diamonds(), before + c.credited + 5);
    }
}

TEST(AdsTest, WithoutAVideoTheScreenSaysSo) {
    // Consent is given but the loads fail, so the tap meets a controller that may show ads and has
    // none.
    AdsRun run({ConsentSdk::kAgreed, true, /*loadsFail=*/true});
    run.t.Advance(1.0);
    ASSERT_TRUE(run.t.Press("BtnDiamonds"));
    run.t.Advance(0.6);
    ASSERT_TRUE(run.t.Press("BtnWatchVideo"));
    EXPECT_TRUE(run.Shown("BtnNoVideos"));
    EXPECT_EQ(run.TextOf("TxtRewardMsg"), "Please check later");
    EXPECT_FALSE(run.Shown("RewardedAd"));
}

TEST(AdsTest, AVideoFinishingAfterItsScreenHasGoneCreditsNothing) {
    AdsRun run({ConsentSdk::kAgreed});
    ASSERT_TRUE(run.RewardedReady());
    const int before = run.Diamonds();
    run.WatchVideo();
    // Replaces the menu while the video runs. The video is then watched for the full 11 s, so the
    // missing credit comes from the lost screen and not from an early close.
    run.t.rt().LoadSceneNow("HomeScene");
    run.t.Advance(11.0);
    ASSERT_TRUE(run.t.Press("BtnCloseAd")) << "the video stays over the new screen";
    run.t.Advance(2.0);
    EXPECT_EQ(run.Diamonds(), before);
}

TEST(AdsTest, AnInterstitialShowsOnceAndClosesAfterItsCountdown) {
    AdsRun run({ConsentSdk::kAgreed, true, false, "OfflineGameScene"});
    AdController& ads = run.Ads();
    std::vector<std::string> events;
    std::set<std::thread::id> threads;
    // Builds a listener that notes its event and the thread it ran on. `name` is captured by value
    // because it is a parameter and would dangle once record() returns.
    const auto record = [&](const char* name) {
        return [&events, &threads, name] {
            events.push_back(name);
            threads.insert(std::this_thread::get_id());
        };
    };
    ads.OnAdOpeningEvent.AddListener(record("opening"));
    ads.OnAdClosedEvent.AddListener(record("closed"));
    ads.OnAdNotReadyEvent.AddListener(record("not ready"));
    ASSERT_TRUE(run.Until([&] { return ads.Inspect()["interstitialAd"].get<bool>(); }));

    ads.ShowInterstitialAd();
    ASSERT_TRUE(run.Until([&] { return run.Shown("InterstitialAd"); }));
    // The close button must refuse a press 2.5 s after the ad appears and accept one at 3.5 s,
    // which places the end of the countdown between the two.
    run.t.Advance(2.5);
    EXPECT_FALSE(run.t.Press("BtnCloseAd")) << "closable before its countdown ended";
    run.t.Advance(1.0);
    ASSERT_TRUE(run.t.Press("BtnCloseAd"));
    run.t.Advance(0.5);
    EXPECT_FALSE(run.Shown("InterstitialAd"));

    ads.ShowInterstitialAd();  // the one loaded has been shown
    run.t.Advance(0.5);
    // The whole list is compared, so an event that is repeated, missing or out of order fails. The
    // second show adds only "not ready", with no further opening.
    EXPECT_EQ(events, (std::vector<std::string>{"opening", "closed", "not ready"}));
    EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()})
        << "an event raised off the main thread";
}

TEST(AdsTest, EveryRequestCarriesTheGamesOneKeywordAndItsAndroidUnit) {
    AdsRun run({ConsentSdk::kAgreed});
    ASSERT_TRUE(run.RewardedReady());
    // Requested by hand so that the history is sure to hold this kind; the last check wants all
    // three.
    run.Ads().RequestAndLoadInterstitialAd();
    run.t.Advance(0.5);
    const auto history = run.Sdk().RequestHistory();
    std::set<std::string> kinds;
    for (const auto& request : history) {
        kinds.insert(request.kind);
        EXPECT_EQ(request.keywords, std::set<std::string>{"Dormakel_Tiger_and_Goats"});
        // Any kind other than banner or interstitial is compared with the rewarded unit; the check
        // on `kinds` after the loop exposes an unknown one.
        const std::string& unit = request.kind == "banner"         ? kBanner
                                  : request.kind == "interstitial" ? kInterstitial
                                                                   : kRewarded;
        EXPECT_EQ(request.unit, unit) << request.kind;
    }
    EXPECT_EQ(kinds, (std::set<std::string>{"banner", "interstitial", "rewarded"}));
}

TEST(AdsTest, ASecondConsentManagerRemovesItself) {
    AdsRun run({ConsentSdk::kAgreed});
    game::ConsentManager* first = game::ConsentManager::Instance();
    ASSERT_NE(first, nullptr);
    // The duplicate sits on an object of its own, and the whole object has to go, not just the
    // component.
    engine::GameObject* second = run.t.rt().CreateObject("SecondConsentManager");
    second->AddComponent<game::ConsentManager>();
    run.t.Frame();
    EXPECT_EQ(game::ConsentManager::Instance(), first);
    EXPECT_EQ(run.t.rt().FindAny("SecondConsentManager"), nullptr);
    // The first manager must also outlive a change of scene, with Instance() still giving the same
    // pointer.
    run.t.rt().LoadSceneNow("HomeScene");
    run.t.Frame();
    EXPECT_EQ(game::ConsentManager::Instance(), first) << "gone with the scene";
}

}  // namespace
