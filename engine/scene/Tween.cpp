/*
 * Animates position, scale, rotation and alpha of game objects by keeping a vector of entries that
 * Step advances. The Tween helpers add an entry to the tweener of the target's scene tree and
 * return a handle, which reaches the entry by id because the vector may move it. Step counts down
 * the delay, captures the start value, then writes eased values until the duration is used up and
 * the callback runs. Finishing and cancelling only set a flag; Step erases flagged entries after
 * its walk.
 */
#include "engine/scene/Tween.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

#include "engine/core/Log.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/SceneTree.h"

namespace engine {

// The curves return 1 outright at the end because the formulas can miss it: OutExpo at t = 1 would
// give 1 - 2^-10, about 0.999. At t = 0.5 it has already reached 1 - 2^-5 = 0.96875.
float Evaluate(Ease ease, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    constexpr float kPi = 3.14159265358979f;
    switch (ease) {
        case Ease::Linear:
            return t;
        case Ease::InOutSine:
            return t >= 1.0f ? 1.0f : -(std::cos(kPi * t) - 1.0f) / 2.0f;
        case Ease::OutSine:
            return t >= 1.0f ? 1.0f : std::sin(t * kPi / 2.0f);
        case Ease::OutExpo:
            return t >= 1.0f ? 1.0f : 1.0f - std::pow(2.0f, -10.0f * t);
    }
    return t;
}

// Ids count up from 1, so the 0 of an empty handle matches no entry. A negative duration becomes
// 0, which Step completes in one go.
int Tweener::Add(GameObject* target, TweenKind kind, Vec2 to, double seconds) {
    Entry entry;
    entry.id = ++next_id_;
    entry.target = target;
    entry.kind = kind;
    entry.to = to;
    entry.duration = std::max(0.0, seconds);
    entry.created_frame = current_frame_;
    tweens_.push_back(std::move(entry));
    return next_id_;
}

// The pointer holds only until tweens_ grows or is compacted, so callers use it at once. Flagged
// entries are not found, which makes late setter calls do nothing.
Tweener::Entry* Tweener::FindEntry(int id) {
    for (auto& entry : tweens_) {
        if (entry.id == id && !entry.cancelled) return &entry;
    }
    return nullptr;
}

void Tweener::SetEase(int id, Ease ease) {
    if (auto* e = FindEntry(id)) e->ease = ease;
}
void Tweener::SetDelay(int id, double seconds) {
    if (auto* e = FindEntry(id)) e->delay = std::max(0.0, seconds);
}
void Tweener::SetOnComplete(int id, std::function<void()> done) {
    if (auto* e = FindEntry(id)) e->on_complete = std::move(done);
}
// The entry stays in the vector, since a callback may cancel while Step walks it. The object keeps
// its last written value, and on_complete does not run.
void Tweener::Cancel(int id) {
    if (auto* e = FindEntry(id)) e->cancelled = true;
}
// Entries hold a plain pointer that Step dereferences, so this must run before the target is
// destroyed.
void Tweener::CancelFor(const GameObject* target) {
    for (auto& entry : tweens_) {
        if (entry.target == target) entry.cancelled = true;
    }
}
bool Tweener::IsTweening(const GameObject* target) const {
    return std::any_of(tweens_.begin(), tweens_.end(),
                       [&](const Entry& e) { return e.target == target && !e.cancelled; });
}
size_t Tweener::Count() const {
    return static_cast<size_t>(
        std::count_if(tweens_.begin(), tweens_.end(), [](const Entry& e) { return !e.cancelled; }));
}

Vec2 Tweener::Read(const GameObject& target, TweenKind kind) {
    switch (kind) {
        case TweenKind::MoveWorld:
            return target.WorldPosition();
        case TweenKind::MoveLocal:
            return target.rect.anchoredPosition;
        case TweenKind::Scale:
            return target.rect.localScale;
        case TweenKind::Rotate:
            return {target.rect.rotation, 0.0f};
        case TweenKind::Fade:
            return {target.alpha, 0.0f};
    }
    return {};
}

void Tweener::Write(GameObject& target, TweenKind kind, Vec2 value) {
    switch (kind) {
        case TweenKind::MoveWorld:
            target.SetWorldPosition(value);
            break;
        case TweenKind::MoveLocal:
            target.rect.anchoredPosition = value;
            break;
        case TweenKind::Scale:
            target.rect.localScale = value;
            break;
        case TweenKind::Rotate:
            target.rect.rotation = value.x;
            break;
        case TweenKind::Fade:
            target.alpha = value.x;
            break;
    }
}

void Tweener::Step(double dt) {
    ++stepping_;
    // Entries appended by callbacks lie past this bound and wait for a later step.
    const size_t end = tweens_.size();
    for (size_t i = 0; i < end; ++i) {
        Entry& e = tweens_[i];
        if (e.cancelled || e.created_frame >= current_frame_) continue;
        if (e.delay > 0.0) {
            e.delay -= dt;
            if (e.delay > 1e-9) continue;
            e.delay = 0.0;
        }
        if (!e.started) {
            e.started = true;
            e.from = Read(*e.target, e.kind);
            // Until now to.x held the degrees to add; from here it is the end angle. With a
            // rotation of 30, a turn by 90 runs from 30 to 120 and stands at 75 when k is 0.5.
            if (e.kind == TweenKind::Rotate) e.to.x += e.from.x;
        }
        e.elapsed += dt;
        // Ten steps of 0.1 add up to 0.9999999999999999; the tolerance lets a one-second tween
        // finish on the tenth. A zero duration counts as done, so the division below never sees
        // it.
        const bool done = e.duration <= 0.0 || e.elapsed >= e.duration - 1e-9;
        const float k = done ? 1.0f : Evaluate(e.ease, static_cast<float>(e.elapsed / e.duration));
        const Vec2 value = done ? e.to : e.from + (e.to - e.from) * k;
        Write(*e.target, e.kind, value);
        if (done) {
            e.cancelled = true;
            // The callback may add animations; it must not hold a reference into the vector.
            auto callback = std::move(e.on_complete);
            // A failing callback is logged; the walk goes on, or stepping_ would stay up for good.
            try {
                if (callback) callback();
            } catch (const std::exception& ex) {
                Log::Error(std::string("animation callback failed: ") + ex.what());
            } catch (...) {
                Log::Error("animation callback failed");
            }
        }
    }
    --stepping_;
    // A Step called from a callback leaves erasing to the outermost one, whose index and bound
    // would otherwise go stale.
    if (stepping_ == 0) std::erase_if(tweens_, [](const Entry& e) { return e.cancelled; });
}

TweenHandle& TweenHandle::SetEase(Ease ease) {
    if (tweener_) tweener_->SetEase(id_, ease);
    return *this;
}
TweenHandle& TweenHandle::SetDelay(double seconds) {
    if (tweener_) tweener_->SetDelay(id_, seconds);
    return *this;
}
TweenHandle& TweenHandle::OnComplete(std::function<void()> done) {
    if (tweener_) tweener_->SetOnComplete(id_, std::move(done));
    return *this;
}
void TweenHandle::Cancel() {
    if (tweener_) tweener_->Cancel(id_);
}

namespace Tween {
namespace {
// The handle keeps a plain pointer to the tweener, so it must not be used after that tweener is
// gone.
TweenHandle Make(GameObject& target, TweenKind kind, Vec2 to, double seconds) {
    Tweener& tweener = target.tree().tweener();
    return TweenHandle(&tweener, tweener.Add(&target, kind, to, seconds));
}
}  // namespace

TweenHandle Move(GameObject& target, Vec2 canvas_position, double seconds) {
    return Make(target, TweenKind::MoveWorld, canvas_position, seconds);
}
TweenHandle MoveLocal(GameObject& target, Vec2 anchored_position, double seconds) {
    return Make(target, TweenKind::MoveLocal, anchored_position, seconds);
}
TweenHandle Scale(GameObject& target, Vec2 scale, double seconds) {
    return Make(target, TweenKind::Scale, scale, seconds);
}
TweenHandle RotateBy(GameObject& target, float degrees, double seconds) {
    return Make(target, TweenKind::Rotate, {degrees, 0.0f}, seconds);
}
TweenHandle Fade(GameObject& target, float alpha, double seconds) {
    return Make(target, TweenKind::Fade, {alpha, 0.0f}, seconds);
}
void Cancel(GameObject& target) {
    target.tree().tweener().CancelFor(&target);
}
}  // namespace Tween

}  // namespace engine
