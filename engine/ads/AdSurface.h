#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/ads/AdTypes.h"

namespace engine::ads {

// The visible side of the ads and consent SDK: what a banner, a full-screen ad and the consent
// form look like and how the player answers them. The game draws them in its own style; the
// headless twin below answers without a screen. Every call and every callback is on the main
// thread; callbacks come in later frames, never from inside the call.
class AdSurface {
  public:
    // A full-screen ad's moments, each at most once: opened first, earned only for a rewarded
    // ad that ran to its end, closed last.
    struct FullScreenHandlers {
        std::function<void()> opened;
        std::function<void()> earned;
        std::function<void()> closed;
    };

    virtual ~AdSurface() = default;

    // Width of the screen in the surface's units, for a full-width banner.
    virtual int ScreenWidth() const = 0;
    // Shows banner `id` (or replaces what it shows) until it is hidden.
    virtual void ShowBanner(int id, const HouseAd& ad, AdSize size, AdPosition position) = 0;
    virtual void HideBanner(int id) = 0;
    // Full screen; it can be closed once `close_after` seconds have passed.
    virtual void ShowInterstitial(const HouseAd& ad, double close_after,
                                  FullScreenHandlers handlers) = 0;
    // Full screen for `seconds`, then earned; it can be closed at any time, before the end
    // without the reward.
    virtual void ShowRewarded(const HouseAd& ad, double seconds, FullScreenHandlers handlers) = 0;
    // Asks whether ads may use the player's data; `answered(true)` for agree.
    virtual void ShowConsentForm(std::function<void(bool agreed)> answered) = 0;
};

// The surface without a screen: the player answers as told, in the next frame (through the
// main-thread queue). It keeps what it was asked to show.
class HeadlessAdSurface final : public AdSurface {
  public:
    struct Player {
        bool agrees = true;          // to the consent form
        bool watches_to_end = true;  // a rewarded ad: to its end, or closed at once
        bool closes_ads = true;      // false leaves full-screen ads open, never closed
    };

    HeadlessAdSurface() = default;
    explicit HeadlessAdSurface(Player player) : player_(player) {}
    void SetPlayer(Player player) { player_ = player; }

    int ScreenWidth() const override { return 1080; }
    void ShowBanner(int id, const HouseAd& ad, AdSize size, AdPosition position) override;
    void HideBanner(int id) override;
    void ShowInterstitial(const HouseAd& ad, double close_after,
                          FullScreenHandlers handlers) override;
    void ShowRewarded(const HouseAd& ad, double seconds, FullScreenHandlers handlers) override;
    void ShowConsentForm(std::function<void(bool agreed)> answered) override;

    const std::map<int, HouseAd>& banners() const { return banners_; }
    const std::vector<HouseAd>& interstitials() const { return interstitials_; }
    const std::vector<HouseAd>& rewarded() const { return rewarded_; }
    int consentForms() const { return consent_forms_; }

  private:
    void Run(FullScreenHandlers handlers, bool earns);

    Player player_;
    std::map<int, HouseAd> banners_;
    std::vector<HouseAd> interstitials_;
    std::vector<HouseAd> rewarded_;
    int consent_forms_ = 0;
};

}  // namespace engine::ads
