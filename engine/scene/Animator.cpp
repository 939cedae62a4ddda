/*
 * Turns trigger and clip names into effects, which are plain functions run on the spot against the
 * animator. The functions in Effects build such values: most start tweens on the animator's object
 * and return, while Spin and StopSpin set the speed that Update applies every frame.
 */
#include "engine/scene/Animator.h"

#include <nlohmann/json.hpp>

#include "engine/scene/GameObject.h"
#include "engine/scene/SceneTree.h"
#include "engine/scene/Tween.h"

namespace engine {

void Animator::SetTrigger(const std::string& trigger) {
    history_.push_back(trigger);
    tree().RecordTrigger(gameObject().name(), trigger);
    // On an inactive object the trigger is still recorded, but its effect is dropped and not
    // replayed later.
    if (!gameObject().activeInHierarchy()) return;
    if (auto it = triggers_.find(trigger); it != triggers_.end() && it->second) it->second(*this);
}

void Animator::Play(const std::string& clip) {
    last_clip_ = clip;
    if (!gameObject().activeInHierarchy()) return;
    if (auto it = clips_.find(clip); it != clips_.end() && it->second) it->second(*this);
}

void Animator::StopSpin() {
    spin_speed_ = 0.0f;
    // Snaps upright at once instead of resting at the angle reached.
    gameObject().rect.rotation = 0.0f;
}

void Animator::Update() {
    if (spin_speed_ != 0.0f) {
        float& r = gameObject().rect.rotation;
        r += spin_speed_ * static_cast<float>(tree().deltaTime());
        // A full turn either way starts again from 0, which keeps the angle bounded: 355 plus a
        // step of 10 becomes 0.
        if (r >= 360.0f || r <= -360.0f) r = 0.0f;
    }
}

nlohmann::json Animator::Inspect() const {
    return {{"history", history_}, {"lastClip", last_clip_}};
}

namespace Effects {

Animator::Effect Pulse(float factor, double seconds) {
    return [factor, seconds](Animator& a) {
        GameObject& o = a.gameObject();
        Tween::Cancel(o);
        const Vec2 rest{1.0f, 1.0f};
        // Starting from 1 whatever the scale was, a pulse fired in the middle of another does not
        // grow from the enlarged size.
        o.rect.localScale = rest;
        Tween::Scale(o, rest * factor, seconds / 2)
            .SetEase(Ease::OutSine)
            .OnComplete([&o, rest, seconds] {
                Tween::Scale(o, rest, seconds / 2).SetEase(Ease::InOutSine);
            });
    };
}

Animator::Effect Shake(float degrees, double seconds) {
    // A wiggle about the pivot: turning leaves the position alone, so a shake never fights a
    // slide that is still under way.
    return [degrees, seconds](Animator& a) {
        GameObject& o = a.gameObject();
        const double step = seconds / 4;
        // The three turns add up to zero, so the object ends at the angle it began with: 10
        // degrees over 0.3 s is +10 in 0.075 s, -20 in 0.15 s, +10 in 0.075 s.
        Tween::RotateBy(o, degrees, step).SetEase(Ease::OutSine).OnComplete([&o, degrees, step] {
            Tween::RotateBy(o, -2 * degrees, step * 2)
                .SetEase(Ease::InOutSine)
                .OnComplete([&o, degrees, step] {
                    Tween::RotateBy(o, degrees, step).SetEase(Ease::OutSine);
                });
        });
    };
}

Animator::Effect Spin(float degrees_per_second) {
    return [degrees_per_second](Animator& a) { a.StartSpin(degrees_per_second); };
}

Animator::Effect StopSpin() {
    return [](Animator& a) { a.StopSpin(); };
}

Animator::Effect FadeTo(float alpha, double seconds) {
    return [alpha, seconds](Animator& a) { Tween::Fade(a.gameObject(), alpha, seconds); };
}

Animator::Effect PopIn(double seconds) {
    return [seconds](Animator& a) {
        GameObject& o = a.gameObject();
        o.rect.localScale = {0.3f, 0.3f};
        o.alpha = 1.0f;
        Tween::Scale(o, {1.0f, 1.0f}, seconds);
    };
}

Animator::Effect All(std::vector<Animator::Effect> effects) {
    return [effects = std::move(effects)](Animator& a) {
        // Tweening effects only start here, so they overlap in time instead of waiting for one
        // another.
        for (const auto& e : effects)
            e(a);
    };
}

}  // namespace Effects

}  // namespace engine
