// Time to the first frame on screen: from process start, and from SDL's start-up, to the first
// present of the game's first scene in the window, in steps: the window, the scene built, its
// first frame drawn and shown. The audio device opens on a thread of its own beside them; its
// time is shown apart. Needs a display (run under Xvfb without one). Goal: under 150 ms.
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "engine/audio/AudioBackend.h"
#include "engine/audio/LateAudioBackend.h"
#include "engine/audio/MixerAudioBackend.h"
#include "engine/core/Log.h"
#include "engine/platform/Platform.h"
#include "engine/platform/SdlPlatform.h"
#include "engine/runtime/Runtime.h"
#include "engine/store/SettingsStore.h"
#include "game/scenes/Scenes.h"

namespace {

using Steady = std::chrono::steady_clock;

double Ms(Steady::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Seconds since this process started, from its start time in /proc (10 ms steps).
double SecondsSinceProcessStart() {
    std::ifstream stat("/proc/self/stat");
    std::string line;
    std::getline(stat, line);
    // The second field is the program name in parentheses and may itself contain spaces or a
    // parenthesis, so the count starts after the last ')'. Two characters further on is field 3.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    // The stream begins at field 3, so twenty reads leave field 22 in `field`.
    for (int i = 3; i <= 22; ++i)
        fields >> field;  // field 22: start time in clock ticks after boot
    timespec now{};
    // The start time in /proc includes time spent suspended. CLOCK_BOOTTIME does too, where
    // CLOCK_MONOTONIC would fall short after a sleep.
    clock_gettime(CLOCK_BOOTTIME, &now);
    // At 100 ticks a second a field of 12345 means the process started 123.45 s after boot.
    const double started = std::stod(field) / double(sysconf(_SC_CLK_TCK));
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9 - started;
}

}  // namespace

int main(int argc, char** argv) {
    const Steady::time_point entered = Steady::now();
    const std::string scene = argc > 1 ? argv[1] : game::kFirstScene;
    std::string error;
    const Steady::time_point sdl_start = Steady::now();
    auto platform = engine::SdlPlatform::Open("Dormakel", error);
    if (!platform) {
        std::fprintf(stderr, "first_frame_bench: %s\n", error.c_str());
        return 1;
    }
    const Steady::time_point window_open = Steady::now();
    engine::SdlPlatform& window = *platform;
    std::atomic<double> audio_ms{-1.0};
    auto audio = std::make_unique<engine::LateAudioBackend>(
        [&audio_ms](std::string& why) -> std::unique_ptr<engine::AudioBackend> {
            const Steady::time_point start = Steady::now();
            auto mixer = engine::MixerAudioBackend::Open(why);
            audio_ms = Ms(Steady::now() - start);
            return mixer;
        });

    Steady::time_point first_present;
    double since_process = 0.0;
    engine::Runtime::Services services;
    services.platform = std::move(platform);
    services.audio = std::move(audio);
    services.assets = DORMAKEL_BENCH_ASSETS;
    engine::Runtime runtime(std::move(services));
    window.onFirstPresent = [&] {
        first_present = Steady::now();
        since_process = SecondsSinceProcessStart();
        runtime.Quit();
    };
    game::RegisterScenes(runtime);
    if (!runtime.LoadSceneNow(scene)) return 1;
    const Steady::time_point scene_built = Steady::now();
    window.RunLoop(runtime);

    std::printf("scene                      %s\n", scene.c_str());
    std::printf("renderer                   %s, vsync %s\n", window.rendererName().c_str(),
                window.vsync() ? "on" : "off");
    std::printf("process start -> present   %.0f ms (10 ms steps)\n", since_process * 1000.0);
    std::printf("main -> present            %.1f ms (goal: under 150 ms)\n",
                Ms(first_present - entered));
    std::printf("SDL start -> present       %.1f ms\n", Ms(first_present - sdl_start));
    std::printf("  of which window open     %.1f ms\n", Ms(window_open - sdl_start));
    std::printf("  of which scene built     %.1f ms\n", Ms(scene_built - window_open));
    const double drawing = window.lastPresentSeconds() * 1000.0;
    std::printf(
        "  of which first frame     %.1f ms: its work %.1f ms, drawing and showing %.1f ms\n",
        Ms(first_present - scene_built), Ms(first_present - scene_built) - drawing, drawing);
    const double audio_took = audio_ms;
    if (audio_took >= 0.0) {
        std::printf("audio open, beside those   %.1f ms\n", audio_took);
    } else {
        std::printf("audio open, beside those   not done by the first present\n");
    }
    return 0;
}
