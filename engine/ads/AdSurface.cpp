/*
 * Answers ad and consent requests without a screen: what it is asked to show is stored for later
 * reading, and the player's scripted reactions are played back through MainThreadQueue. Both
 * full-screen kinds go through Run, which differs between them only in whether a reward can be
 * earned.
 */
#include "engine/ads/AdSurface.h"

#include <memory>
#include <utility>

#include "engine/core/MainThreadQueue.h"

namespace engine::ads {

void HeadlessAdSurface::ShowBanner(int id, const HouseAd& ad, AdSize, AdPosition) {
    banners_[id] = ad;
}

void HeadlessAdSurface::HideBanner(int id) {
    banners_.erase(id);
}

void HeadlessAdSurface::Run(FullScreenHandlers handlers, bool earns) {
    // Copied now, so a SetPlayer call made before the queued job runs does not change how this ad
    // is answered.
    const Player player = player_;
    // The handlers hold only the SDK's own shares of the ad, never this surface.
    MainThreadQueue::Post([handlers = std::move(handlers), earns, player] {
        if (handlers.opened) handlers.opened();
        if (earns && player.watches_to_end && handlers.earned) handlers.earned();
        if (player.closes_ads && handlers.closed) handlers.closed();
    });
}

void HeadlessAdSurface::ShowInterstitial(const HouseAd& ad, double, FullScreenHandlers handlers) {
    interstitials_.push_back(ad);
    Run(std::move(handlers), false);
}

void HeadlessAdSurface::ShowRewarded(const HouseAd& ad, double, FullScreenHandlers handlers) {
    rewarded_.push_back(ad);
    Run(std::move(handlers), true);
}

void HeadlessAdSurface::ShowConsentForm(std::function<void(bool agreed)> answered) {
    ++consent_forms_;
    MainThreadQueue::Post([answered = std::move(answered), agrees = player_.agrees] {
        if (answered) answered(agrees);
    });
}

}  // namespace engine::ads
