#pragma once

#include <functional>

#include "engine/ads/AdSurface.h"
#include "engine/scene/Component.h"
#include "game/ui/PopupDialog.h"

namespace engine {
class Animator;
class Button;
class GameObject;
class Image;
class Text;
}  // namespace engine

namespace game {

// The consent form, a dialog in the game's style over every screen: agree or do not agree.
// The answer goes to the consent service once the dialog has closed.
class ConsentFormDlg : public PopupDialog {
    DK_COMPONENT(ConsentFormDlg)
  public:
    engine::GameObject* PnlConsent = nullptr;
    engine::Animator* DimPanelAnimator = nullptr;
    engine::Button* BtnConsentAgree = nullptr;
    engine::Button* BtnConsentDecline = nullptr;

    void Init(std::function<void(bool agreed)> answered);
    void Answer(bool agreed);

  protected:
    engine::GameObject* Body() const override { return PnlConsent; }
    engine::Animator* Overlay() const override { return DimPanelAnimator; }

  private:
    std::function<void(bool)> answered_;
};

// A full-screen ad. An interstitial shows its close button once `duration` has passed; a
// rewarded ad runs for `duration` with a progress bar, earns its reward at the end, and can be
// closed at any time, before the end without the reward. Time is the runtime's, so a headless
// run counts it down on its virtual clock.
class AdOverlay : public engine::Component {
    DK_COMPONENT(AdOverlay)
  public:
    enum class Kind { Interstitial, Rewarded };

    Kind kind = Kind::Interstitial;
    double duration = 3.0;
    engine::Text* TxtAdCountdown = nullptr;
    engine::Image* ImgAdProgress = nullptr;  // rewarded only
    engine::GameObject* BtnCloseAd = nullptr;

    // After the fields are set: wires the close button.
    void Init(engine::ads::AdSurface::FullScreenHandlers handlers);
    void Start() override;
    void Update() override;
    // While it counts down: an idle window keeps drawing it.
    bool Animating() const override;
    nlohmann::json Inspect() const override;

    // The close button: the ad goes, and the service hears that it closed.
    void CloseAd();

  private:
    void Show();
    void Opened();

    engine::ads::AdSurface::FullScreenHandlers handlers_;
    double started_at_ = 0.0;
    double elapsed_ = 0.0;
    bool opened_ = false;
    bool earned_ = false;
    bool closed_ = false;
};

// A banner on the screen that asked for it; it goes with that screen.
class BannerStrip : public engine::Component {
    DK_COMPONENT(BannerStrip)
  public:
    int id = 0;
    nlohmann::json Inspect() const override;
};

}  // namespace game
