/*
 * Runs the consent form and the full-screen ad, and reports back through the callbacks handed to
 * Init. AdOverlay measures time from its Start on the runtime's clock; Update refreshes the
 * elapsed time and Show derives the countdown, progress bar, reward and close button from it. The
 * flags opened_, earned_ and closed_ go from false to true once and are not reset, so each handler
 * runs at most once. Init has to come before Start, which already reports the opening.
 */
#include "game/economy/AdScreens.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "engine/runtime/Runtime.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "game/ui/AudioManager.h"

namespace game {

namespace {
// Virtual frames of 1/60 s add up with rounding error.
constexpr double kTimeEpsilon = 1e-6;
}  // namespace

void ConsentFormDlg::Init(std::function<void(bool agreed)> answered) {
    answered_ = std::move(answered);
    if (BtnConsentAgree) BtnConsentAgree->onClick.AddListener([this] { Answer(true); });
    if (BtnConsentDecline) BtnConsentDecline->onClick.AddListener([this] { Answer(false); });
}

void ConsentFormDlg::Answer(bool agreed) {
    AudioManager::Play("Click");
    // Close() runs the action once; a second press while closing changes nothing.
    Close([answered = answered_, agreed] {
        // Works on its own copy of the callback, so it needs nothing from the dialog by the time
        // it runs.
        if (answered) answered(agreed);
    });
}

void AdOverlay::Init(engine::ads::AdSurface::FullScreenHandlers handlers) {
    handlers_ = std::move(handlers);
    if (!BtnCloseAd) return;
    if (auto* button = BtnCloseAd->GetComponent<engine::Button>()) {
        button->onClick.AddListener([this] { CloseAd(); });
    }
    BtnCloseAd->SetActive(kind == Kind::Rewarded);
}

void AdOverlay::Start() {
    started_at_ = runtime().time();
    Show();
    Opened();
}

void AdOverlay::Opened() {
    if (opened_) return;
    opened_ = true;
    if (handlers_.opened) handlers_.opened();
}

void AdOverlay::Update() {
    if (closed_) return;
    elapsed_ = runtime().time() - started_at_;
    Show();
}

bool AdOverlay::Animating() const {
    if (closed_) return false;
    // Uses the same tolerance as Show, so an interstitial keeps being drawn until its close button
    // is due.
    return kind == Kind::Rewarded ? !earned_ : elapsed_ + kTimeEpsilon < duration;
}

void AdOverlay::Show() {
    const bool over = elapsed_ + kTimeEpsilon >= duration;
    // With a duration of 3 and 0.9999999 s elapsed, the tolerance makes this 2; without it,
    // rounding up 2.0000001 would still show 3.
    const int left = over ? 0 : static_cast<int>(std::ceil(duration - elapsed_ - kTimeEpsilon));
    if (kind == Kind::Interstitial) {
        if (TxtAdCountdown) TxtAdCountdown->text = over ? "" : "Close in " + std::to_string(left);
        if (over && BtnCloseAd && !BtnCloseAd->activeSelf()) BtnCloseAd->SetActive(true);
        return;
    }
    if (ImgAdProgress) {
        // A zero duration counts as a full bar, which avoids dividing by zero.
        ImgAdProgress->SetFillAmount(
            duration > 0 ? static_cast<float>(std::min(1.0, elapsed_ / duration)) : 1.0f);
    }
    if (over && !earned_) {
        earned_ = true;
        if (handlers_.earned) handlers_.earned();
    }
    if (TxtAdCountdown) {
        TxtAdCountdown->text =
            earned_ ? "Reward earned!" : "Reward in " + std::to_string(left) + " s";
    }
}

void AdOverlay::CloseAd() {
    if (closed_) return;
    // Set first, so a repeated press returns early and Update can no longer earn the reward.
    closed_ = true;
    AudioManager::Play("Click");
    Opened();  // closed before its first frame: the service still hears of both, in order
    if (handlers_.closed) handlers_.closed();
    runtime().Destroy(&gameObject());
}

nlohmann::json AdOverlay::Inspect() const {
    return {{"kind", kind == Kind::Rewarded ? "rewarded" : "interstitial"},
            {"duration", duration},
            {"elapsed", elapsed_},
            {"earned", earned_}};
}

nlohmann::json BannerStrip::Inspect() const {
    return {{"id", id}};
}

}  // namespace game
