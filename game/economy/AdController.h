#pragma once

#include <memory>
#include <string>

#include "engine/scene/Component.h"
#include "engine/scene/Event.h"
#include "engine/scene/Routine.h"

namespace engine::ads {
class AdRequest;
class AdsSdk;
class BannerView;
class ConsentSdk;
class InterstitialAd;
class RewardedAd;
}  // namespace engine::ads

namespace game {

// A screen's advertising: it starts the ads service once the shared telemetry start-up has
// finished and the player's consent allows ads, and offers load, show and destroy for a banner,
// an interstitial and a rewarded ad, reporting through the events below. The scene binds the
// operations to those events and to its buttons. A screen without an ads service in its runtime
// has no ads: every show reports not ready.
//
// The service calls back on a thread of its own; every callback is moved to the main thread,
// with this component's liveness, before it touches the controller or raises an event, so
// handlers run on the main thread and never after the screen has gone.
class AdController : public engine::Component {
    DK_COMPONENT(AdController)
  public:
    // The one keyword of every ad request.
    static constexpr const char* kKeyword = "Dormakel_Tiger_and_Goats";

    // The unit ids come from the configuration; requests use the Android ones everywhere.
    AdController();

    std::shared_ptr<engine::ads::BannerView> bannerView;
    std::shared_ptr<engine::ads::InterstitialAd> interstitialAd;
    std::shared_ptr<engine::ads::RewardedAd> rewardedAd;

    // Declared for the scenes; the ones marked "not raised" never are.
    engine::Event<> OnAdLoadedEvent;        // not raised
    engine::Event<> OnAdFailedToLoadEvent;  // not raised
    engine::Event<> OnAdOpeningEvent;
    engine::Event<> OnAdFailedToShowEvent;  // not raised
    engine::Event<> OnUserEarnedRewardEvent;
    engine::Event<> OnAdClosedEvent;
    engine::Event<> OnAdNotReadyEvent;
    engine::Event<> OnAdInitDone;
    engine::Event<> OnNoRewardedAdsAvailable;  // not raised

    std::string DKADZ_REWARD_AD_UNIT_ANDROID;
    std::string DKADZ_REWARD_AD_UNIT_IOS;
    std::string DKADZ_BANNER_AD_UNIT_ANDROID;
    std::string DKADZ_BANNER_AD_UNIT_IOS;
    std::string DKADZ_INTERSTITIAL_AD_UNIT_ANDROID;
    std::string DKADZ_INTERSTITIAL_AD_UNIT_IOS;

    void Start() override;
    void OnDestroy() override;
    nlohmann::json Inspect() const override;

    void RequestBannerAd();
    void DestroyBannerAd();
    void RequestAndLoadInterstitialAd();
    void ShowInterstitialAd();
    void DestroyInterstitialAd();
    void RequestAndLoadRewardedAd();
    void ShowRewardedAd();

  private:
    engine::Routine StartUp();
    // Starts the ads service if the consent service now says ads may be requested. Bound to
    // the consent flow's end, so that a player who answers the form gets ads in the same run.
    void WaitForConsentAndInit();
    void InitializeAds();
    engine::ads::AdRequest CreateAdRequest() const;
    // A callable for the SDK's thread that raises `event` on the main thread while this
    // component lives.
    std::function<void()> RaiseOnMainThread(engine::Event<> AdController::*event);
    engine::ads::AdsSdk* Sdk() const;
    engine::ads::ConsentSdk* Consent() const;

    bool init_started_ = false;
    bool ads_ready_ = false;
    int consent_listener_ = 0;
};

}  // namespace game
