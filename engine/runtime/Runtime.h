#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/Clock.h"
#include "engine/scene/SceneTree.h"

namespace engine {

class AudioBackend;
class Platform;
class SettingsStore;

// The runtime: the scene tree together with the services it runs on, which it owns and wires.
// The platform gathers input and presents; the event system dispatches clicks and keys; audio
// sources find the audio backend through the tree. One runtime is current at a time (Current()).
//
// Frame order: input -> main-thread queue -> pending Starts -> Updates -> delayed calls and
// routines -> value animations -> destruction -> scene switch -> present.
class Runtime final : public SceneTree {
  public:
    // What is not given is made: a real clock, in-memory settings, silent audio, no display.
    struct Services {
        std::unique_ptr<Clock> clock;
        std::unique_ptr<SettingsStore> settings;
        std::unique_ptr<AudioBackend> audio;
        std::unique_ptr<Platform> platform;
        std::filesystem::path assets;
    };
    using SceneBuilder = std::function<void(Runtime&)>;

    explicit Runtime(Services services);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    static Runtime* Current();

    Clock& clock() const { return *clock_; }
    SettingsStore& settings() const { return *settings_; }
    AudioBackend& audio() const { return *audio_; }
    Platform& platform() const { return *platform_; }
    int64_t UnixTimeNow() const { return clock_->UnixTimeNow(); }

    // Scene builders get the whole runtime.
    void RegisterScene(const std::string& name, SceneBuilder builder);

    void RunFrame();
    // How long the runtime may sleep before a frame has anything to do: 0 while something moves
    // or waits for the next frame, or actions are posted to the main-thread queue; else the time
    // to the earliest timer (SceneTree::NextWorkTime), at most `longest` seconds.
    double IdleSeconds(double longest) const;

  private:
    std::unique_ptr<Clock> clock_;
    std::unique_ptr<SettingsStore> settings_;
    std::unique_ptr<AudioBackend> audio_;
    std::unique_ptr<Platform> platform_;
};

}  // namespace engine
