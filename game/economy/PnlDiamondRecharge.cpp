/*
 * Runs the prize wheel: it decides whether a tap may spin, works out where the wheel will stop,
 * pays the prize and plays the turning. Start reads the stored time before a spin can be accepted,
 * and Update then refreshes the lock and the countdown text. Spin fixes the landing section,
 * starts the turning and stores the time and the new balance in one call; SpinRoutine turns the
 * wheel step by step and ends in ShowResult. Landing and SpinRoutine have to make identical turns,
 * or the wheel would stop away from the section that was paid.
 */
#include "game/economy/PnlDiamondRecharge.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/runtime/Runtime.h"
#include "engine/scene/Animator.h"
#include "engine/scene/GameObject.h"
#include "engine/store/SettingsStore.h"
#include "engine/ui/Text.h"
#include "game/ui/AudioManager.h"

namespace game {

namespace {

constexpr const char* kLastTimeKey = "lastTimePressed";
constexpr const char* kDiamondKey = "DiamondCount";

// Nearest integer, halves to the even neighbour, whatever the floating-point rounding mode.
double R(double x) {
    const double down = std::floor(x);
    const double rest = x - down;
    if (rest > 0.5) return down + 1.0;
    if (rest < 0.5) return down;
    // On a tie the even neighbour wins: 202.5 gives 202 and 203.5 gives 204.
    return std::fmod(down, 2.0) == 0.0 ? down : down + 1.0;
}

// The angle in 0 <= a < 360, as the wheel's picture shows it.
double Normalised(double degrees) {
    double a = std::fmod(degrees, 360.0);
    if (a < 0.0) a += 360.0;
    // Adding 360 to a tiny negative remainder can round to exactly 360, which has to count as 0.
    return a >= 360.0 ? 0.0 : a;
}

// The wheel turned by `degrees`, as the picture's angle is stored.
float Turned(float rotation, float degrees) {
    return static_cast<float>(Normalised(rotation + degrees));
}

// Truncates toward zero; a clock set far back must not overflow the conversion.
long TruncToLong(float value) {
    if (std::isnan(value)) return 0;
    const double t = std::trunc(static_cast<double>(value));
    // As a double, the largest 64-bit long rounds up to 2^63, one too many for the type, so the
    // test needs >= and not >.
    if (t >= static_cast<double>(std::numeric_limits<long>::max())) {
        return std::numeric_limits<long>::max();
    }
    if (t <= static_cast<double>(std::numeric_limits<long>::min())) {
        return std::numeric_limits<long>::min();
    }
    return static_cast<long>(t);
}

template <typename Int>
bool ParseDecimal(const std::string& text, Int& out) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, out);
    // The whole text must be used up: "12" passes, while "12a" and an empty text fail.
    return !text.empty() && ec == std::errc() && ptr == end;
}

}  // namespace

void PnlDiamondRecharge::Start() {
    if (section > 0) {
        // Integer division keeps the section angle whole, which SectionAt relies on for its exact
        // comparison: 8 sections give 45 degrees, 7 give 51. More than 360 sections give 0, and
        // CanSpin then refuses to spin.
        totalAngle = static_cast<float>(360 / section);
        if (360 % section != 0) {
            engine::Log::Warning("PnlDiamondRecharge: " + std::to_string(section) +
                                 " sections do not divide the wheel evenly");
        }
    } else {
        totalAngle = 0.0f;
        engine::Log::Error("PnlDiamondRecharge: the wheel has no sections (" +
                           std::to_string(section) + "); spins are refused");
    }
    if (section > 0 && PrizeName.size() < static_cast<size_t>(section)) {
        engine::Log::Error("PnlDiamondRecharge: " + std::to_string(PrizeName.size()) +
                           " prizes for " + std::to_string(section) +
                           " sections; the others win nothing");
    }

    const std::string stored = runtime().settings().GetString(kLastTimeKey, "");
    lastTimePressed = 0;
    if (!stored.empty() && !ParseDecimal(stored, lastTimePressed)) {
        // A text such as "12a" fails but has already put 12 in the field.
        lastTimePressed = 0;
        engine::Log::Warning(std::string("PnlDiamondRecharge: stored ") + kLastTimeKey + " '" +
                             stored + "' is not a decimal time; the wheel counts as never spun");
    }
}

void PnlDiamondRecharge::Update() {
    UpdateAvailability();
}

void PnlDiamondRecharge::UpdateAvailability() {
    // In double first: a stored time far from now must not overflow the subtraction.
    const float elapsed = static_cast<float>(static_cast<double>(UnixTimeNow()) -
                                             static_cast<double>(lastTimePressed));
    // cooldownTime is the period in seconds, coolDownTime is the lock. At exactly 3600 s elapsed
    // the wheel is still locked and the label shows 0 seconds.
    if (elapsed > cooldownTime) {
        coolDownTime = false;
        if (LblLuckyDesc) LblLuckyDesc->text = "Tap on the wheel to spin!";
    } else {
        coolDownTime = true;
        // With 1770 s of 3600 gone, 1830 remain and the label says 30 minutes. A clock set back
        // makes elapsed negative, so the wait shown can exceed the cooldown.
        const long remaining = TruncToLong(cooldownTime - elapsed);
        if (LblLuckyDesc) {
            LblLuckyDesc->text = "Next SPIN available \n after " + GetCountDownString(remaining);
        }
    }
}

int64_t PnlDiamondRecharge::UnixTimeNow() const {
    return runtime().UnixTimeNow();
}

std::string PnlDiamondRecharge::GetCountDownString(long seconds) {
    if (seconds >= 61 && seconds <= 3599) return std::to_string(seconds / 60) + " minutes";
    return std::to_string(seconds) + " seconds";
}

bool PnlDiamondRecharge::CanSpin() {
    // spinning_ is tested apart from the lock because a cooldown shorter than the turning ends
    // while the wheel still moves.
    if (!started() || coolDownTime || spinning_) return false;
    if (!wheel || totalAngle <= 0.0f) {
        engine::Log::Error("PnlDiamondRecharge: no wheel to turn; the tap is ignored");
        return false;
    }
    return true;
}

void PnlDiamondRecharge::SpinWheel() {
    // The draw is made only for an accepted tap, so refused taps leave the random sequence alone.
    if (!CanSpin()) return;
    Spin(engine::Random::Range(kMinSteps, kMaxSteps + 1));
}

void PnlDiamondRecharge::Spin(int steps) {
    if (!CanSpin()) return;
    AudioManager::Play("Click");
    randVal = steps;
    spinning_ = true;
    // Locked from this moment, not from the next frame: a second tap before then must not start
    // another spin on the same wheel.
    coolDownTime = true;
    // Must run before the routine turns the wheel, because Landing starts from the angle at which
    // the wheel stands now. From 0 degrees with 8 sections, 200 steps of 22.5 make 4500 degrees,
    // which is 180 and so section 4.
    landingSection_ = SectionAt(static_cast<int>(R(Landing(wheel->rect.rotation, steps))));
    StartRoutine(SpinRoutine());
    lastTimePressed = UnixTimeNow();
    engine::SettingsStore& settings = runtime().settings();
    settings.SetString(kLastTimeKey, std::to_string(lastTimePressed));
    // Credited with the spin it pays for: the screen may go before the wheel stops.
    landingPrize_ = PrizeOf(landingSection_);
    if (landingPrize_)
        settings.SetInt(kDiamondKey, settings.GetInt(kDiamondKey, 0) + *landingPrize_);
}

void PnlDiamondRecharge::Turn(float degrees) {
    wheel->rect.rotation = Turned(wheel->rect.rotation, degrees);
}

float PnlDiamondRecharge::Landing(float rotation, int steps) const {
    const float half = totalAngle / 2.0f;
    // Turned step by step instead of by one multiplication, so that float rounding builds up
    // exactly as in SpinRoutine.
    for (int i = 0; i < steps; ++i)
        rotation = Turned(rotation, half);
    // An odd count ends between sections: 201 steps from 0 reach 202.5, rounded to 202, which is
    // no multiple of 45, so half a section more gives 225, section 5.
    if (std::fmod(R(rotation), static_cast<double>(totalAngle)) != 0.0) {
        rotation = Turned(rotation, half);
    }
    return rotation;
}

int PnlDiamondRecharge::SectionAt(int angle) const {
    // Rounding may give 360 for a wheel just short of a full turn; that is section 0.
    const int a = static_cast<int>(Normalised(angle));
    for (int i = 0; i < section; ++i) {
        // Exact equality works since both sides are whole numbers: with 45 degrees per section,
        // 225 matches i = 5 and 230 matches nothing.
        if (static_cast<float>(i) * totalAngle == static_cast<float>(a)) return i;
    }
    return -1;
}

std::optional<int> PnlDiamondRecharge::PrizeOf(int sectionIndex) const {
    // Covers -1 from SectionAt and sections beyond the end of PrizeName, which Start reports but
    // lets through.
    if (sectionIndex < 0 || static_cast<size_t>(sectionIndex) >= PrizeName.size()) {
        return std::nullopt;
    }
    const std::string& prize = PrizeName[static_cast<size_t>(sectionIndex)];
    if (prize.empty()) return std::nullopt;
    int amount = 0;
    if (!ParseDecimal(prize, amount)) {
        engine::Log::Error("PnlDiamondRecharge: prize '" + prize + "' of section " +
                           std::to_string(sectionIndex) + " is not a number; nothing is credited");
        return std::nullopt;
    }
    return amount;
}

engine::Routine PnlDiamondRecharge::SpinRoutine() {
    timeInterval = static_cast<float>(2.0 * 0.0001 * runtime().deltaTime());
    const float half = totalAngle / 2.0f;
    const double steps = randVal;
    const double slow1 = R(0.2 * steps), slow2 = R(0.5 * steps), slow3 = R(0.7 * steps);
    const double slow4 = R(0.8 * steps), slow5 = R(0.9 * steps);
    for (int i = 0; i < randVal; ++i) {
        Turn(half);
        const float frame = static_cast<float>(runtime().deltaTime());
        // A later test overrides the earlier ones, so the last threshold passed sets the pause.
        // With 250 steps the thresholds are 50, 125, 175, 200 and 225, and i = 180 waits 1.5
        // frames.
        if (i > slow1) timeInterval = 0.5f * frame;
        if (i > slow2) timeInterval = 1.0f * frame;
        if (i > slow3) timeInterval = 1.5f * frame;
        if (i > slow4) timeInterval = 2.0f * frame;
        if (i > slow5) timeInterval = 2.5f * frame;
        co_await engine::WaitForSeconds{timeInterval};
    }
    // An odd count leaves the wheel between two sections: move on to the next one.
    if (std::fmod(R(wheel->rect.rotation), static_cast<double>(totalAngle)) != 0.0) Turn(half);
    // Rounding may give 360 for a wheel just short of a full turn; that is section 0.
    finalAngle = static_cast<int>(Normalised(R(wheel->rect.rotation)));
    // Cleared before ShowResult, so OnSpinDone listeners already see the wheel at rest.
    spinning_ = false;
    ShowResult();
}

void PnlDiamondRecharge::ShowResult() {
    // What was credited when the spin was accepted; the wheel has stopped on that section.
    const int shown = landingSection_;
    // Taken out and cleared, so nothing of this spin carries over into the next one.
    const std::optional<int> paid = std::exchange(landingPrize_, std::nullopt);
    landingSection_ = -1;
    if (shown < 0) {
        engine::Log::Warning("PnlDiamondRecharge: the wheel stopped at " +
                             std::to_string(finalAngle) +
                             " degrees, between sections; nothing is won");
        return;
    }
    if (SectionAt(finalAngle) != shown) {
        engine::Log::Error("PnlDiamondRecharge: the wheel stopped at " +
                           std::to_string(finalAngle) + " degrees, off the section drawn (" +
                           std::to_string(shown) + ")");
    }
    if (paid) {
        // The balance already holds the prize, so listeners must not add it again;
        // DiamondHost::ActionAfterSpinDone credits nothing itself.
        OnSpinDone.Invoke();
        const std::string& prize = PrizeName[static_cast<size_t>(shown)];
        if (winText) winText->text = prize + (prize == "1" ? " Diamond" : " Diamonds");
    } else if (winText) {
        winText->text = "Maybe Next Time";
    }
    if (SpinResultAnim) SpinResultAnim->SetTrigger("Change");
}

void PnlDiamondRecharge::OnRewardSuccess() {
    // Shows the message only; the credit for a watched video is made in
    // DiamondHost::CreditRewardedVideo.
    if (TxtRewardMsg) TxtRewardMsg->text = "You Got 5 Diamonds!";
    if (TextRewardAnimator) TextRewardAnimator->SetTrigger("Show");
}

void PnlDiamondRecharge::OnRewardFailed() {
    if (TxtRewardMsg) TxtRewardMsg->text = "No Videos Available Now. \r\nWatch Later.";
    if (TextRewardAnimator) TextRewardAnimator->SetTrigger("Show");
}

nlohmann::json PnlDiamondRecharge::Inspect() const {
    return {{"randVal", randVal},
            {"timeInterval", timeInterval},
            {"finalAngle", finalAngle},
            {"section", section},
            {"totalAngle", totalAngle},
            {"PrizeName", PrizeName},
            {"lastTimePressed", lastTimePressed},
            {"cooldownTime", cooldownTime},
            {"coolDownTime", coolDownTime},
            {"spinning", spinning_}};
}

}  // namespace game
