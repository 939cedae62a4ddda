#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/scene/Component.h"
#include "engine/scene/Event.h"
#include "engine/scene/Routine.h"

namespace engine {
class Animator;
class GameObject;
class Image;
class Text;
}  // namespace engine

namespace game {

// The lucky wheel on the diamond recharge panel: one free spin per cooldown period. A spin turns
// the wheel half a section per step, slowing down over its second half, and snaps to a section
// whose prize goes to "DiamondCount". Where it stops follows from where it stands and the drawn
// number of steps, so the prize is credited when the spin is accepted and the turning only shows
// it: leaving the screen before the wheel stops loses nothing. The time of the last accepted
// spin is kept under "lastTimePressed", so every screen hosting a wheel shares the cooldown.
class PnlDiamondRecharge : public engine::Component {
    DK_COMPONENT(PnlDiamondRecharge)
  public:
    static constexpr int kMinSteps = 200;
    static constexpr int kMaxSteps = 299;

    engine::Text* winText = nullptr;
    int section = 8;
    std::vector<std::string> PrizeName;
    engine::Text* TxtDiamondCount = nullptr;
    engine::Text* LblLuckyDesc = nullptr;
    float cooldownTime = 3600.0f;
    engine::GameObject* wheel = nullptr;
    engine::Event<> OnSpinDone;
    engine::Text* TxtRewardMsg = nullptr;
    engine::Animator* TextRewardAnimator = nullptr;
    engine::Image* DiamondWon = nullptr;
    engine::Animator* SpinResultAnim = nullptr;

    void Start() override;
    void Update() override;
    nlohmann::json Inspect() const override;

    // Tap on the wheel: a spin of a random 200..299 half-section steps.
    void SpinWheel();
    // The spin with a chosen number of half-section steps. Ignored while the wheel is locked,
    // while a spin is still turning, and before the panel has started (the stored time of the
    // last spin is not read yet).
    void Spin(int randVal);
    bool isSpinning() const { return spinning_; }

    int64_t UnixTimeNow() const;
    // "N minutes" for 61..3599 seconds, "N seconds" for everything else.
    static std::string GetCountDownString(long seconds);

    void OnRewardSuccess();
    void OnRewardFailed();

  private:
    // Ready, started, not turning, and with a wheel that can turn (logged when it cannot).
    bool CanSpin();
    void UpdateAvailability();
    void Turn(float degrees);
    // The wheel angle a spin of `steps` half sections from `rotation` stops at: the same turns
    // and the same snap that the spin routine makes.
    float Landing(float rotation, int steps) const;
    // The section at the angle, or -1 for an angle between sections.
    int SectionAt(int angle) const;
    // The section's prize in diamonds; nothing for an empty or unreadable one (logged).
    std::optional<int> PrizeOf(int sectionIndex) const;
    void ShowResult();
    engine::Routine SpinRoutine();

    int randVal = 0;
    float timeInterval = 0.0f;
    int finalAngle = 0;
    float totalAngle = 0.0f;
    int64_t lastTimePressed = 0;
    bool coolDownTime = false;
    bool spinning_ = false;
    // Where the spin under way stops and what it has paid, drawn when it was accepted.
    int landingSection_ = -1;
    std::optional<int> landingPrize_;
};

}  // namespace game
