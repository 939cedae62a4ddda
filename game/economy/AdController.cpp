/*
 * Runs the ads of one screen: brings the service up, loads ads on request and turns the service's
 * callbacks into events. Start-up goes from StartUp to InitializeAds, at once when stored consent
 * already allows ads, or later through WaitForConsentAndInit when the ConsentManager reports that
 * its flow is over. Loading is asynchronous: a task on the main thread puts the finished ad into
 * its shared pointer, and a show call works with whatever that pointer holds at the time. The load
 * methods do not consult ads_ready_, so waiting for OnAdInitDone is left to the caller.
 */
#include "game/economy/AdController.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "engine/ads/AdsSdk.h"
#include "engine/ads/ConsentSdk.h"
#include "engine/core/Log.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/runtime/Runtime.h"
#include "game/config/Config.h"
#include "game/economy/ConsentManager.h"
#include "game/telemetry/TelemetryInit.h"

namespace game {

using engine::ads::AdError;

AdController::AdController() {
    // The ids are copied once, so a later Config::Set does not reach a controller that already
    // exists.
    const Config& config = Config::Get();
    DKADZ_REWARD_AD_UNIT_ANDROID = config.ad_rewarded_id;
    DKADZ_REWARD_AD_UNIT_IOS = config.ad_rewarded_id_ios;
    DKADZ_BANNER_AD_UNIT_ANDROID = config.ad_banner_id;
    DKADZ_BANNER_AD_UNIT_IOS = config.ad_banner_id_ios;
    DKADZ_INTERSTITIAL_AD_UNIT_ANDROID = config.ad_interstitial_id;
    DKADZ_INTERSTITIAL_AD_UNIT_IOS = config.ad_interstitial_id_ios;
}

engine::ads::AdsSdk* AdController::Sdk() const {
    return runtime().FindService<engine::ads::AdsSdk>();
}

engine::ads::ConsentSdk* AdController::Consent() const {
    return runtime().FindService<engine::ads::ConsentSdk>();
}

// Takes the event as a pointer to member, so it is looked up in the component only when the posted
// task runs, under the liveness token taken when this callable was made.
std::function<void()> AdController::RaiseOnMainThread(engine::Event<> AdController::*event) {
    return [this, alive = Alive(), event] {
        engine::MainThreadQueue::Post(alive, [this, event] { (this->*event).Invoke(); });
    };
}

void AdController::Start() {
    if (!Sdk() || !Consent()) return;  // a runtime without ads
    StartRoutine(StartUp());
}

engine::Routine AdController::StartUp() {
    co_await TelemetryInit::InitializeAsync().Wait();
    // Looked up again after the wait instead of being carried over from Start, since the coroutine
    // may resume much later.
    engine::ads::AdsSdk* sdk = Sdk();
    engine::ads::ConsentSdk* consent = Consent();
    if (!sdk || !consent) co_return;
    // Both settings are applied ahead of either path to InitializeAds, so they are in place before
    // the service is initialized.
    sdk->SetiOSAppPauseOnBackground(true);
    sdk->SetRequestConfiguration({engine::ads::TagForChildDirectedTreatment::Unspecified});
    // What earlier runs stored; this run's consent update may not have answered yet.
    if (consent->CanRequestAds()) {
        InitializeAds();
        co_return;
    }
    ConsentManager* manager = ConsentManager::Instance();
    // If the flow has already ended without permission, its event has been raised and there is
    // nothing to wait for; this controller then starts no ads.
    if (manager && !manager->IsConsentHandled()) {
        consent_listener_ =
            manager->OnConsentHandled.AddListener([this] { WaitForConsentAndInit(); });
    }
}

void AdController::WaitForConsentAndInit() {
    engine::ads::ConsentSdk* consent = Consent();
    // The end of the flow does not mean agreement, as it also follows errors, so the consent
    // service is asked again here.
    if (consent && consent->CanRequestAds()) InitializeAds();
}

void AdController::InitializeAds() {
    engine::ads::AdsSdk* sdk = Sdk();
    if (!sdk || init_started_) return;
    // Set before the call and never reset, so a second trigger cannot initialize the service twice
    // while the first is still under way.
    init_started_ = true;
    sdk->Initialize([this, alive = Alive()](const engine::ads::InitializationStatus&) {
        engine::Log::Info("Initialization complete.");
        engine::ads::AdsSdk::RunOnMainThread([this, alive] {
            // Tested inside the main-thread task and not in the callback around it, because the
            // screen may go away between the two.
            if (alive.expired()) return;
            ads_ready_ = true;
            OnAdInitDone.Invoke();
        });
    });
}

void AdController::OnDestroy() {
    // The manager survives scene changes while this screen does not; a listener left behind would
    // call into a destroyed controller. A zero id means that none was added.
    if (ConsentManager* manager = ConsentManager::Instance(); manager && consent_listener_) {
        manager->OnConsentHandled.RemoveListener(consent_listener_);
    }
    consent_listener_ = 0;
    // The banner belongs to this screen.
    DestroyBannerAd();
}

engine::ads::AdRequest AdController::CreateAdRequest() const {
    return engine::ads::AdRequest::Builder().AddKeyword(kKeyword).Build();
}

void AdController::RequestBannerAd() {
    // A repeated request replaces the banner: the old one is destroyed before the new one is
    // created.
    DestroyBannerAd();
    engine::ads::AdsSdk* sdk = Sdk();
    if (!sdk) return;
    using engine::ads::AdSize;
    bannerView = sdk->CreateBannerView(
        DKADZ_BANNER_AD_UNIT_ANDROID,
        AdSize::GetCurrentOrientationAnchoredAdaptiveBannerAdSizeWithWidth(AdSize::FullWidth),
        engine::ads::AdPosition::Bottom);
    bannerView->LoadAd(CreateAdRequest());
}

void AdController::DestroyBannerAd() {
    // The pointer is kept after the banner is destroyed, which is why Inspect also tests
    // IsDestroyed.
    if (bannerView) bannerView->Destroy();
}

void AdController::RequestAndLoadInterstitialAd() {
    // The old ad is destroyed now, yet interstitialAd keeps pointing at it until a new one
    // arrives, or for good if the load fails. ShowInterstitialAd therefore asks CanShowAd and does
    // not stop at the null test.
    DestroyInterstitialAd();
    engine::ads::AdsSdk* sdk = Sdk();
    if (!sdk) return;
    sdk->LoadInterstitial(DKADZ_INTERSTITIAL_AD_UNIT_ANDROID, CreateAdRequest(),
                          [this, alive = Alive()](std::shared_ptr<engine::ads::InterstitialAd> ad,
                                                  std::optional<AdError> error) {
                              if (error || !ad) return;  // silent: the next show reports not ready
                              engine::MainThreadQueue::Post(alive, [this, ad = std::move(ad)] {
                                  // The handlers are attached before the ad is stored below, so no
                                  // show can start without them. A failure to show drops its error
                                  // and raises the same event as an ad that is not ready.
                                  ad->SetFullScreenContentHandlers({
                                      RaiseOnMainThread(&AdController::OnAdOpeningEvent),
                                      RaiseOnMainThread(&AdController::OnAdClosedEvent),
                                      [raise = RaiseOnMainThread(&AdController::OnAdNotReadyEvent)](
                                          const AdError&) { raise(); },
                                  });
                                  interstitialAd = ad;
                              });
                          });
}

void AdController::ShowInterstitialAd() {
    if (interstitialAd && interstitialAd->CanShowAd()) {
        interstitialAd->Show();
        return;
    }
    engine::Log::Info("Interstitial ad is not ready yet.");
    // Raised directly, so handlers have run by the time this method returns, unlike the events
    // that go through the queue.
    OnAdNotReadyEvent.Invoke();
}

void AdController::DestroyInterstitialAd() {
    if (interstitialAd) interstitialAd->Destroy();
}

void AdController::RequestAndLoadRewardedAd() {
    engine::ads::AdsSdk* sdk = Sdk();
    if (!sdk) return;
    // Unlike the interstitial, the previous rewarded ad is not destroyed first; it stays in place
    // until a new one replaces it, also when this load fails.
    sdk->LoadRewarded(DKADZ_REWARD_AD_UNIT_ANDROID, CreateAdRequest(),
                      [this, alive = Alive()](std::shared_ptr<engine::ads::RewardedAd> ad,
                                              std::optional<AdError> error) {
                          if (error || !ad) return;
                          engine::MainThreadQueue::Post(alive, [this, ad = std::move(ad)] {
                              // Failing to show raises nothing for a rewarded ad.
                              ad->SetFullScreenContentHandlers({
                                  RaiseOnMainThread(&AdController::OnAdOpeningEvent),
                                  RaiseOnMainThread(&AdController::OnAdClosedEvent),
                                  nullptr,
                              });
                              rewardedAd = ad;
                          });
                      });
}

void AdController::ShowRewardedAd() {
    if (!rewardedAd) {
        engine::Log::Info("Rewarded ad is not ready yet.");
        OnAdNotReadyEvent.Invoke();
        return;
    }
    // The reward's details are dropped; listeners learn only that one was earned.
    rewardedAd->Show([raise = RaiseOnMainThread(&AdController::OnUserEarnedRewardEvent)](
                         const engine::ads::Reward&) { raise(); });
}

nlohmann::json AdController::Inspect() const {
    return {
        {"adsReady", ads_ready_},
        {"bannerView", bannerView != nullptr && !bannerView->IsDestroyed()},
        {"interstitialAd", interstitialAd != nullptr && interstitialAd->CanShowAd()},
        {"rewardedAd", rewardedAd != nullptr && rewardedAd->CanShowAd()},
    };
}

}  // namespace game
