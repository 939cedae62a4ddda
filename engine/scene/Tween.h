#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/scene/Math.h"

namespace engine {

class GameObject;

enum class Ease { Linear, InOutSine, OutSine, OutExpo };

// Eased progress for t in [0, 1]; every curve gives exactly 0 at 0 and 1 at 1.
float Evaluate(Ease ease, float t);

enum class TweenKind { MoveWorld, MoveLocal, Scale, Rotate, Fade };

// Value animations of screen objects. An animation starts in the frame after it is made, takes
// its start value then, ends exactly at its target, and is dropped when its object goes.
class Tweener {
  public:
    int Add(GameObject* target, TweenKind kind, Vec2 to, double seconds);
    void SetEase(int id, Ease ease);
    void SetDelay(int id, double seconds);
    void SetOnComplete(int id, std::function<void()> done);
    void Cancel(int id);
    void CancelFor(const GameObject* target);
    bool IsTweening(const GameObject* target) const;
    size_t Count() const;

    // Called by the runtime as each frame begins: animations made during a frame start next frame.
    void BeginFrame(uint64_t frame) { current_frame_ = frame; }
    void Step(double dt);
    void Clear() { tweens_.clear(); }

  private:
    struct Entry {
        int id = 0;
        GameObject* target = nullptr;
        TweenKind kind = TweenKind::MoveWorld;
        Vec2 from;
        Vec2 to;
        double duration = 0.0;
        double delay = 0.0;
        double elapsed = 0.0;
        Ease ease = Ease::OutExpo;
        uint64_t created_frame = 0;
        bool started = false;
        bool cancelled = false;
        std::function<void()> on_complete;
    };
    Entry* FindEntry(int id);
    static Vec2 Read(const GameObject& target, TweenKind kind);
    static void Write(GameObject& target, TweenKind kind, Vec2 value);

    std::vector<Entry> tweens_;
    int next_id_ = 0;
    uint64_t current_frame_ = 0;
    int stepping_ = 0;
};

// Builder returned by the animation helpers: `Tween::Move(obj, pos, 0.5).SetEase(...)`.
class TweenHandle {
  public:
    TweenHandle() = default;
    TweenHandle(Tweener* tweener, int id) : tweener_(tweener), id_(id) {}
    TweenHandle& SetEase(Ease ease);
    TweenHandle& SetDelay(double seconds);
    TweenHandle& OnComplete(std::function<void()> done);
    void Cancel();
    int id() const { return id_; }

  private:
    Tweener* tweener_ = nullptr;
    int id_ = 0;
};

namespace Tween {
// Moves the object's pivot to a canvas position (as another object's WorldPosition gives it).
TweenHandle Move(GameObject& target, Vec2 canvas_position, double seconds);
TweenHandle MoveLocal(GameObject& target, Vec2 anchored_position, double seconds);
TweenHandle Scale(GameObject& target, Vec2 scale, double seconds);
// Adds `degrees` to the object's rotation over the time.
TweenHandle RotateBy(GameObject& target, float degrees, double seconds);
TweenHandle Fade(GameObject& target, float alpha, double seconds);
void Cancel(GameObject& target);
}  // namespace Tween

}  // namespace engine
