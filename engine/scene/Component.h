#pragma once

#include <functional>
#include <nlohmann/json_fwd.hpp>

#include "engine/core/MainThreadQueue.h"
#include "engine/scene/Routine.h"

namespace engine {

class GameObject;
class Painter;
class Runtime;
class SceneTree;

// Declares the type name that the driver's `inspect` and `FindComponent` use.
#define DK_COMPONENT(Name)                          \
  public:                                           \
    static constexpr const char* kTypeName = #Name; \
    const char* TypeName() const override {         \
        return kTypeName;                           \
    }

// Behaviour attached to an object. Lifecycle, each exactly once: Awake when the object first is
// active in the hierarchy after it was built, Start on the first frame after that, Update every
// frame while active and enabled, OnDestroy when the object or its scene goes (only if awoken).
class Component {
  public:
    virtual ~Component() = default;
    Component() = default;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    virtual const char* TypeName() const = 0;
    virtual void Awake() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void OnDestroy() {}
    virtual void OnApplicationQuit() {}
    // The window is asked to close (its close button; the driver's `close`). True: this
    // component takes the request over and calls Quit() itself when it is ready (after a
    // question, or once a last message is out); false: the run may quit now.
    virtual bool OnCloseRequested() { return false; }
    // True while Update moves what is drawn from frame to frame on its own (a steady turn): the
    // window then draws every frame. An Update that follows UnixTimeNow() needs no such claim,
    // since an idle window still runs a frame as each wall-clock second begins.
    virtual bool Animating() const { return false; }
    // What the component shows, handed to the platform each frame it is drawn: Draw before the
    // object's children, DrawAfterChildren after them (over them, or to end a clip that Draw
    // began). The painter is set to the object's transform and opacity.
    virtual void Draw(Painter&) const {}
    virtual void DrawAfterChildren(Painter&) const {}
    // The component's data-model fields by name, for the driver's `inspect`.
    virtual nlohmann::json Inspect() const;

    GameObject& gameObject() const { return *owner_; }
    SceneTree& tree() const;
    // The tree as the whole runtime, services included, for code above the scene layer; defined
    // with Runtime, a layer up.
    Runtime& runtime() const;

    bool enabled() const { return enabled_; }
    void SetEnabled(bool enabled) { enabled_ = enabled; }
    bool isActiveAndEnabled() const;
    bool awoken() const { return awoken_; }
    bool started() const { return started_; }

    // Routines and delayed calls end with the component.
    int StartRoutine(Routine routine);
    void StopRoutine(int id);
    void StopAllRoutines();
    void Invoke(std::function<void()> call, double seconds);
    void CancelInvoke();
    bool IsInvoking() const;

    // For work that finishes on another thread: post with this reference, never with `this` alone.
    AliveRef Alive() const { return alive_; }

    template <typename T>
    T* GetComponent() const;

  private:
    friend class GameObject;
    friend class SceneTree;
    GameObject* owner_ = nullptr;
    AliveToken alive_ = MakeAliveToken();
    bool enabled_ = true;
    bool awoken_ = false;
    bool started_ = false;
    bool destroyed_ = false;
};

}  // namespace engine
