/*
 * Builds an engine runtime on a virtual clock and silent audio and steps it frame by frame from a
 * test. The runtime owns the services; the fixture keeps plain pointers to some of them, so a test
 * can steer time and look at the effects. The log sink, the random source and the main-thread
 * queue are shared by the whole process, so two fixtures should not be alive at once.
 */
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/audio/AudioBackend.h"
#include "engine/core/BackgroundJobs.h"
#include "engine/core/Clock.h"
#include "engine/core/Log.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/core/Random.h"
#include "engine/platform/Platform.h"
#include "engine/runtime/Runtime.h"
#include "engine/store/SettingsStore.h"
#include "engine/ui/Selectable.h"

namespace testing_support {

// Captures log lines for the life of the object.
class LogCapture {
  public:
    LogCapture() {
        // The sink holds a pointer to this object, and the destructor puts the earlier sink back.
        // Nested captures must therefore end in reverse order.
        previous_ = engine::Log::SetSink([this](engine::LogLevel level, std::string_view text) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(level, std::string(text));
        });
    }
    ~LogCapture() { engine::Log::SetSink(std::move(previous_)); }

    // Returns a copy made under the lock, so a caller can walk it while other threads go on
    // logging.
    std::vector<std::pair<engine::LogLevel, std::string>> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    bool Contains(engine::LogLevel level, const std::string& part) const {
        for (const auto& [l, text] : lines()) {
            if (l == level && text.find(part) != std::string::npos) return true;
        }
        return false;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::pair<engine::LogLevel, std::string>> lines_;
    engine::Log::Sink previous_;
};

// A headless runtime: virtual clock, in-memory settings, silent audio, captured log.
class TestRuntime {
  public:
    static constexpr double kFrame = 1.0 / 60.0;
    static constexpr int64_t kEpoch = 1767225600;

    TestRuntime() {
        // Drops tasks left by an earlier test before the new runtime can run them.
        engine::MainThreadQueue::Clear();
        engine::Random::Seed(20261223);  // every test run draws the same choices
        auto clock = std::make_unique<engine::VirtualClock>(kEpoch);
        // The plain pointers are taken before the moves below empty the unique_ptrs; they stay
        // valid as long as the runtime keeps its services.
        clock_ = clock.get();
        auto audio = std::make_unique<engine::SilentAudioBackend>();
        audio_ = audio.get();
        auto platform = std::make_unique<engine::HeadlessPlatform>();
        platform_ = platform.get();
        engine::Runtime::Services services;
        services.clock = std::move(clock);
        services.settings = std::make_unique<engine::MemorySettingsStore>();
        services.audio = std::move(audio);
        services.platform = std::move(platform);
        services.assets = DORMAKEL_TEST_ASSETS;
        runtime_ = std::make_unique<engine::Runtime>(std::move(services));
    }
    ~TestRuntime() {
        // The order matters: running jobs may still use the runtime or queue work, so they finish
        // first, and the queue is emptied last so nothing reaches the next test.
        engine::BackgroundJobs::WaitIdle();
        runtime_.reset();
        engine::MainThreadQueue::Clear();
    }

    engine::Runtime& rt() { return *runtime_; }
    engine::VirtualClock& clock() { return *clock_; }
    engine::SilentAudioBackend& audio() { return *audio_; }
    engine::HeadlessPlatform& platform() { return *platform_; }
    engine::SettingsStore& settings() { return runtime_->settings(); }
    const LogCapture& log() const { return log_; }

    // One frame (1/60 s unless told), begun once tracked background work is done.
    void Frame(double seconds = kFrame) {
        clock_->Advance(seconds);
        // Waiting here means a job's result is ready at a fixed frame instead of depending on
        // thread timing.
        engine::BackgroundJobs::WaitIdle();
        runtime_->RunFrame();
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i)
            Frame();
    }
    // Presses the active control NAME the way the driver does; false if it cannot be pressed.
    bool Press(const std::string& name) {
        engine::GameObject* object = runtime_->Find(name);
        auto* control = object ? object->GetComponent<engine::Selectable>() : nullptr;
        if (!control || !control->IsInteractable()) return false;
        runtime_->SetSelected(object);
        control->OnClick();
        return true;
    }
    void Advance(double seconds) {
        // Rounds to the nearest whole frame: 0.5 s gives 30 frames, 0.02 s gives 1 (1.2 rounded),
        // and 0.005 s gives none.
        const int n = static_cast<int>(seconds / kFrame + 0.5);
        Frames(n);
    }

  private:
    // Declared first, so it is built before the runtime and destroyed after it, and catches the
    // lines logged at start and shutdown.
    LogCapture log_;
    engine::VirtualClock* clock_ = nullptr;
    engine::SilentAudioBackend* audio_ = nullptr;
    engine::HeadlessPlatform* platform_ = nullptr;
    std::unique_ptr<engine::Runtime> runtime_;
};

}  // namespace testing_support
