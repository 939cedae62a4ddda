/*
 * Keeps a screen's diamond counter and recharge panel in step with the balance in the settings
 * store. The store is the authority: credits go there first, and DiamondCount and its label catch
 * up at start-up and at the end of the sparkle animation. Opening and closing the panel are timed
 * routines that share panel_routine_, so a new one stops the one under way. Rewarded videos are
 * credited here, while a wheel spin arrives already credited and is only displayed.
 */
#include "game/economy/DiamondHost.h"

#include "engine/core/Log.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/runtime/Runtime.h"
#include "engine/scene/Animator.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Tween.h"
#include "engine/store/SettingsStore.h"
#include "engine/ui/Image.h"
#include "engine/ui/Modal.h"
#include "engine/ui/Text.h"
#include "game/ui/AudioManager.h"

namespace game {

namespace {
// PnlDiamondRecharge credits its prizes under the same key, so both must change together.
constexpr const char* kDiamondKey = "DiamondCount";
constexpr const char* kInitDoneKey = "DiamondInitDone";
}  // namespace

void DiamondHost::DiamondStartUp() {
    engine::SettingsStore& settings = runtime().settings();
    DiamondCount = settings.GetInt(kDiamondKey, 0);
    DiamondInitDone = settings.GetInt(kInitDoneKey, 0);
    // Both tests are needed: a player with 7 diamonds and no flag keeps 7, and one who has the
    // flag and is down to 0 stays at 0.
    if (DiamondInitDone == 0 && DiamondCount == 0) {
        settings.SetInt(kDiamondKey, kStartingGrant);
        settings.SetInt(kInitDoneKey, 1);
        DiamondCount = kStartingGrant;
        DiamondInitDone = 1;
    }
    if (TxtDiamondCount) TxtDiamondCount->text = std::to_string(DiamondCount);
}

void DiamondHost::ShowDiamondRefilDlg() {
    AudioManager::Play("Click");
    // A close still under way would hide the panel again just after it opened.
    if (panel_routine_) StopRoutine(panel_routine_);
    SetPanelTakesEscape(true);
    panel_routine_ = StartRoutine(OpenRechargePanel());
}

void DiamondHost::CloseDiamondRefilDlg() {
    AudioManager::Play("Click");
    // An opening still under way would bring the overlay back over a closed panel.
    if (panel_routine_) StopRoutine(panel_routine_);
    SetPanelTakesEscape(false);
    panel_routine_ = StartRoutine(CloseRechargePanel());
}

// The panel stays active while shrunk away, so only an open one is a modal for the keys.
void DiamondHost::SetPanelTakesEscape(bool open) {
    if (!PnlRechargeDiamond) return;
    if (auto* modal = PnlRechargeDiamond->GetComponent<engine::Modal>()) modal->SetEnabled(open);
}

void DiamondHost::ShowOverlay(bool show) {
    if (!DimPanelAnimator) return;
    engine::GameObject& overlay = DimPanelAnimator->gameObject();
    // With an Image only the picture is switched, so the object and the animator on it stay
    // active.
    if (auto* image = overlay.GetComponent<engine::Image>()) {
        image->SetEnabled(show);
    } else {
        overlay.SetActive(show);
    }
}

engine::Routine DiamondHost::OpenRechargePanel() {
    if (!PnlRechargeDiamond) {
        engine::Log::Error(std::string(TypeName()) + ": no recharge panel to open");
        co_return;
    }
    engine::GameObject& panel = *PnlRechargeDiamond;
    panel.SetActive(true);
    if (TxtRewardMsg) TxtRewardMsg->text = "";
    if (BtnNoVideos) BtnNoVideos->SetActive(false);
    // Clears tweens left by an interrupted close, which would otherwise pull the scale and fade
    // back toward 0.
    engine::Tween::Cancel(panel);
    panel.rect.localScale = {0.0f, 0.0f};
    engine::Tween::Scale(panel, {1.0f, 1.0f}, kPanelAnimationTime);
    engine::Tween::Fade(panel, 1.0f, kPanelAnimationTime);
    co_await engine::WaitForSeconds{kOverlayDelay};
    ShowOverlay(true);
    panel_routine_ = 0;
}

engine::Routine DiamondHost::CloseRechargePanel() {
    ShowOverlay(false);
    if (!PnlRechargeDiamond) co_return;
    engine::GameObject& panel = *PnlRechargeDiamond;
    engine::Tween::Cancel(panel);
    engine::Tween::Scale(panel, {0.0f, 0.0f}, kPanelAnimationTime);
    engine::Tween::Fade(panel, 0.0f, kPanelAnimationTime);
    co_await engine::WaitForSeconds{kOverlayDelay};
    // The deactivation cuts the animations off.
    engine::Tween::Cancel(panel);
    panel.SetActive(false);
    panel_routine_ = 0;
}

void DiamondHost::SaveRewardDiamonds() {
    OnDiamondRefill("Ad");
    // The lambda holds a bare this, so Alive() is what ties the queued credit to the life of the
    // screen.
    engine::MainThreadQueue::Post(Alive(), [this] { CreditRewardedVideo(); });
}

void DiamondHost::CreditRewardedVideo() {
    engine::SettingsStore& settings = runtime().settings();
    // Adds to the stored balance, not to DiamondCount, which may lag behind it: 3 stored becomes 8
    // while the label waits for the animation.
    settings.SetInt(kDiamondKey, settings.GetInt(kDiamondKey, 0) + kRewardedVideoCredit);
    if (TxtRewardMsg) TxtRewardMsg->text = "You Got 5 Diamonds!!";
    StartRoutine(AnimateAndShowDimonds());
}

void DiamondHost::ActionAfterSpinDone() {
    OnDiamondRefill("Spin");
    StartRoutine(AnimateAndShowDimonds());
}

void DiamondHost::DisableRewardButton() {
    // This shows BtnNoVideos; the next opening of the panel hides it again.
    if (BtnNoVideos) BtnNoVideos->SetActive(true);
}

void DiamondHost::ShowVideoDisabledMessage() {
    if (TxtRewardMsg) TxtRewardMsg->text = "Please check later";
}

engine::Routine DiamondHost::AnimateAndShowDimonds() {
    co_await engine::WaitForSeconds{kStarDelay};
    AudioManager::Play("StarSound");
    if (DiamondAnim) DiamondAnim->SetTrigger("DisplayStar");
    co_await engine::WaitForSeconds{kStarDelay};
    // Read only now, after both pauses, so a credit made in the meantime is counted too.
    DiamondCount = runtime().settings().GetInt(kDiamondKey, 0);
    if (TxtDiamondCount) TxtDiamondCount->text = std::to_string(DiamondCount);
}

}  // namespace game
