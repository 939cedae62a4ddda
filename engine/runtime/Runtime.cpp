/*
 * Assembles an engine from a scene tree and its services, then drives it frame by frame. The
 * constructor fills in missing services and makes the new runtime the current one. RunFrame
 * delivers input, runs the tree's phases and presents; IdleSeconds tells the caller how long it
 * may wait in between.
 */
#include "engine/runtime/Runtime.h"

#include <algorithm>
#include <utility>

#include "engine/audio/AudioBackend.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/platform/Platform.h"
#include "engine/store/SettingsStore.h"
#include "engine/ui/EventSystem.h"

namespace engine {

namespace {
Runtime* g_current = nullptr;
}  // namespace

Runtime::Runtime(Services services)
    : SceneTree(std::move(services.assets)),
      clock_(std::move(services.clock)),
      settings_(std::move(services.settings)),
      audio_(std::move(services.audio)),
      platform_(std::move(services.platform)) {
    if (!clock_) clock_ = std::make_unique<RealClock>();
    if (!settings_) settings_ = std::make_unique<MemorySettingsStore>();
    if (!audio_) audio_ = std::make_unique<SilentAudioBackend>();
    if (!platform_) platform_ = std::make_unique<HeadlessPlatform>();
    AttachService<AudioBackend>(audio_.get());
    SetTime(clock_->Seconds());
    g_current = this;
}

// Teardown cannot be left to the base destructor, which runs only after the service members are
// gone.
Runtime::~Runtime() {
    // Objects go first: their OnDestroy may still use the services.
    Teardown();
    // A runtime made later has replaced the pointer and must stay current.
    if (g_current == this) g_current = nullptr;
}

Runtime* Runtime::Current() {
    return g_current;
}

void Runtime::RegisterScene(const std::string& name, SceneBuilder builder) {
    SceneTree::RegisterScene(name, [builder = std::move(builder)](SceneTree& tree) {
        builder(static_cast<Runtime&>(tree));
    });
}

void Runtime::RunFrame() {
    BeginFrame(clock_->Seconds());
    platform_->PollInput(*this);
    // Takes what has been queued, so it must follow PollInput and precede the dispatchers, or
    // fresh input waits a frame.
    input().BeginFrame();
    DispatchClicks(*this);
    DispatchKeys(*this);
    DispatchWheels(*this);
    MainThreadQueue::Drain();
    RunStarts();
    RunUpdates();
    RunDelayedCallsAndRoutines();
    RunValueAnimations();
    FlushDestroyed();
    SwitchScene();
    EndFrame();
    platform_->Present(*this);
}

double Runtime::IdleSeconds(double longest) const {
    if (MainThreadQueue::Pending() > 0) return 0.0;
    const double idle = NextWorkTime() - clock_->Seconds();
    // An overdue timer gives a negative idle time, hence 0. The inner max keeps the upper bound
    // from falling below 0, which std::clamp forbids.
    return std::clamp(idle, 0.0, std::max(0.0, longest));
}

// Every tree is a runtime (SceneTree can only be made as one), so the cast is safe.
Runtime& Component::runtime() const {
    return static_cast<Runtime&>(tree());
}

Runtime& GameObject::runtime() const {
    return static_cast<Runtime&>(tree());
}

}  // namespace engine
