#pragma once

#include <string>

#include "engine/scene/Component.h"
#include "engine/scene/Routine.h"

namespace engine {
class Animator;
class GameObject;
class Text;
}  // namespace engine

namespace game {

// The diamond part of the screens that host the wallet (the main menu and the home screen): the
// starting grant, the counter, the recharge panel with its wheel, and the credit of a watched
// rewarded video. The screen's controller derives from it and names its own component type.
class DiamondHost : public engine::Component {
  public:
    static constexpr int kStartingGrant = 5;
    static constexpr int kRewardedVideoCredit = 5;
    static constexpr double kPanelAnimationTime = 0.5;
    static constexpr double kOverlayDelay = 0.3;
    static constexpr double kStarDelay = 0.5;

    engine::Text* TxtDiamondCount = nullptr;
    int DiamondCount = 0;
    int DiamondInitDone = 0;
    engine::GameObject* PnlRechargeDiamond = nullptr;
    engine::Animator* DimPanelAnimator = nullptr;
    engine::Animator* DiamondAnim = nullptr;
    engine::Text* TxtRewardMsg = nullptr;
    engine::GameObject* BtnNoVideos = nullptr;

    // Reads the wallet, gives the starting grant to a player who has never had one and holds
    // nothing, and shows the count.
    void DiamondStartUp();

    void ShowDiamondRefilDlg();
    void CloseDiamondRefilDlg();
    // A rewarded video earned its reward. Callable from any thread: the credit itself runs on the
    // main thread in a later frame, and not at all if the screen has gone by then.
    void SaveRewardDiamonds();
    // Bound to the wheel's OnSpinDone.
    void ActionAfterSpinDone();
    void DisableRewardButton();
    void ShowVideoDisabledMessage();

    // A short pause, the diamond's sparkle, and the counter redrawn from the wallet.
    engine::Routine AnimateAndShowDimonds();

  protected:
    // A refill of the wallet ("Ad" or "Spin"). For a rewarded video it runs on the thread that
    // reported the reward, before the credit is queued.
    virtual void OnDiamondRefill([[maybe_unused]] const std::string& type) {}

  private:
    void CreditRewardedVideo();
    void ShowOverlay(bool show);
    void SetPanelTakesEscape(bool open);
    engine::Routine OpenRechargePanel();
    engine::Routine CloseRechargePanel();

    int panel_routine_ = 0;
};

}  // namespace game
