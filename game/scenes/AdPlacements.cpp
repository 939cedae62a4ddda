/*
 * Connects ad controllers to the events that drive them: readiness starts a load or a request, ad
 * events reach the diamond host, and a finished match shows an interstitial. The listeners are
 * wrapped by While, which drops calls to a component that is gone. AddBanner uses the caller's
 * controller; the other two functions add their own.
 */
#include "game/scenes/AdPlacements.h"

#include <functional>

#include "engine/scene/GameObject.h"
#include "game/economy/AdController.h"
#include "game/economy/DiamondHost.h"

namespace game {

namespace {
// The component may go before the events that call it.
template <typename T>
std::function<void()> While(T& component, std::function<void(T&)> call) {
    // Tests the weak handle before touching the reference, which would dangle once the component
    // is destroyed.
    return [&component, alive = component.Alive(), call = std::move(call)] {
        if (!alive.expired()) call(component);
    };
}
}  // namespace

AdController& AddRewardedVideo(engine::GameObject& canvas, DiamondHost& host) {
    auto& ads = canvas.AddComponent<AdController>();
    const auto load =
        While<AdController>(ads, [](AdController& a) { a.RequestAndLoadRewardedAd(); });
    ads.OnAdInitDone.AddListener(load);
    ads.OnAdClosedEvent.AddListener(load);
    ads.OnUserEarnedRewardEvent.AddListener(
        While<DiamondHost>(host, [](DiamondHost& h) { h.SaveRewardDiamonds(); }));
    ads.OnAdNotReadyEvent.AddListener(While<DiamondHost>(host, [](DiamondHost& h) {
        h.DisableRewardButton();
        h.ShowVideoDisabledMessage();
    }));
    return ads;
}

void AddBanner(AdController& ads) {
    ads.OnAdInitDone.AddListener(
        While<AdController>(ads, [](AdController& a) { a.RequestBannerAd(); }));
}

void AddInterstitialAfterMatch(engine::GameObject& canvas, engine::Event<>& matchFinished) {
    auto& ads = canvas.AddComponent<AdController>();
    ads.OnAdInitDone.AddListener(
        While<AdController>(ads, [](AdController& a) { a.RequestAndLoadInterstitialAd(); }));
    // The event belongs to the caller and may outlive the canvas.
    matchFinished.AddListener(
        While<AdController>(ads, [](AdController& a) { a.ShowInterstitialAd(); }));
}

}  // namespace game
