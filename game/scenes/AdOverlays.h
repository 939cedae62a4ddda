#pragma once

#include <map>
#include <vector>

#include "engine/ads/AdSurface.h"
#include "engine/core/MainThreadQueue.h"

namespace engine {
class GameObject;
class Runtime;
}  // namespace engine

namespace game {

// The game's house ads: its boards, its pieces and its other ways to play, in its own art.
std::vector<engine::ads::HouseAd> HouseAds();

// The ads and the consent form in the game's style. The form and the full-screen ads lie over
// every screen and survive scene changes; a banner sits at the bottom of the screen that asked
// for it and goes with that screen.
class SceneAdSurface final : public engine::ads::AdSurface {
  public:
    // Over the menus' dialogs and banners.
    static constexpr int kOverlayOrder = 100;
    static constexpr int kBannerOrder = 50;

    explicit SceneAdSurface(engine::Runtime& runtime) : runtime_(runtime) {}

    int ScreenWidth() const override;
    void ShowBanner(int id, const engine::ads::HouseAd& ad, engine::ads::AdSize size,
                    engine::ads::AdPosition position) override;
    void HideBanner(int id) override;
    void ShowInterstitial(const engine::ads::HouseAd& ad, double close_after,
                          FullScreenHandlers handlers) override;
    void ShowRewarded(const engine::ads::HouseAd& ad, double seconds,
                      FullScreenHandlers handlers) override;
    void ShowConsentForm(std::function<void(bool agreed)> answered) override;

  private:
    void ShowFullScreen(const engine::ads::HouseAd& ad, bool rewarded, double seconds,
                        FullScreenHandlers handlers);

    struct Banner {
        engine::GameObject* root = nullptr;
        engine::AliveRef alive;  // gone with its screen
    };

    engine::Runtime& runtime_;
    std::map<int, Banner> banners_;
};

}  // namespace game
