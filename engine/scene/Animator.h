#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/scene/Component.h"
#include "engine/scene/Math.h"

namespace engine {

// Named triggers and clips. The game fires triggers by name; scene content decides what each
// one looks like (a short effect). Every trigger is recorded, so tests can read the history.
class Animator : public Component {
    DK_COMPONENT(Animator)
  public:
    using Effect = std::function<void(Animator&)>;

    void SetTrigger(const std::string& trigger);
    void Play(const std::string& clip);
    void OnTrigger(const std::string& trigger, Effect effect) { triggers_[trigger] = effect; }
    void AddClip(const std::string& clip, Effect effect) { clips_[clip] = effect; }

    const std::vector<std::string>& history() const { return history_; }
    const std::string& lastClip() const { return last_clip_; }

    // Continuous turning, for markers that rotate until told to stop.
    void StartSpin(float degrees_per_second) { spin_speed_ = degrees_per_second; }
    void StopSpin();

    void Update() override;
    bool Animating() const override { return spin_speed_ != 0.0f; }
    nlohmann::json Inspect() const override;

  private:
    std::map<std::string, Effect> triggers_;
    std::map<std::string, Effect> clips_;
    std::vector<std::string> history_;
    std::string last_clip_;
    float spin_speed_ = 0.0f;
};

// Ready-made effects for scene content.
namespace Effects {
// Grows by `factor` and back over `seconds`.
Animator::Effect Pulse(float factor = 1.15f, double seconds = 0.25);
// Quick wiggle of `degrees` either way.
Animator::Effect Shake(float degrees = 10.0f, double seconds = 0.3);
Animator::Effect Spin(float degrees_per_second = 180.0f);
Animator::Effect StopSpin();
Animator::Effect FadeTo(float alpha, double seconds = 0.3);
// Pops in from a small scale, fully opaque.
Animator::Effect PopIn(double seconds = 0.3);
// Runs each effect in turn.
Animator::Effect All(std::vector<Animator::Effect> effects);
}  // namespace Effects

}  // namespace engine
