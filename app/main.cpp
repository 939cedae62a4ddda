#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "app/Options.h"
#include "engine/audio/AudioBackend.h"
#include "engine/audio/LateAudioBackend.h"
#include "engine/audio/MixerAudioBackend.h"
#include "engine/core/BackgroundJobs.h"
#include "engine/core/Clock.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/driver/ScriptDriver.h"
#include "engine/platform/Platform.h"
#include "engine/platform/PngExport.h"
#include "engine/platform/SdlPlatform.h"
#include "engine/runtime/Runtime.h"
#include "engine/store/SettingsStore.h"
#include "engine/telemetry/CrashHandler.h"
#include "engine/telemetry/TelemetrySdk.h"
#include "game/config/Config.h"
#include "game/rules/Perft.h"
#include "game/scenes/AppServices.h"
#include "game/scenes/Scenes.h"
#include "game/solver/AnalyseLine.h"
#include "game/solver/GameTable.h"

namespace {

namespace fs = std::filesystem;

// Seeded headless runs start their wall clock here so that their output repeats.
constexpr int64_t kSeededRunEpoch = 1767225600;  // 2026-01-01T00:00:00Z
// How long shutdown waits for background work before giving up on it.
constexpr double kShutdownWaitSeconds = 10.0;
// What one analysis may spend searching before it answers "unknown".
constexpr double kAnalyseSeconds = 5.0;

int Usage(const std::string& error) {
    std::fprintf(stderr, "dormakel: %s\n", error.c_str());
    return 2;
}

fs::path ExecutableDir(const char* argv0) {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) exe = fs::absolute(argv0, ec);
    return exe.parent_path();
}

// assets/ next to the executable; else where an installed game keeps them, relative to the
// executable (bin/../share/dormakel/assets, which a build tree links to the sources); else in a
// folder above the executable (a build tree inside the sources).
fs::path FindAssets(const fs::path& exe_dir) {
    std::error_code ec;
    const fs::path installed = exe_dir / DORMAKEL_INSTALLED_ASSETS;
    if (!fs::is_directory(exe_dir / "assets", ec) && fs::is_directory(installed, ec)) {
        return installed.lexically_normal();
    }
    fs::path dir = exe_dir;
    for (int up = 0; up < 4 && !dir.empty(); ++up) {
        if (fs::is_directory(dir / "assets", ec)) return dir / "assets";
        if (dir == dir.parent_path()) break;
        dir = dir.parent_path();
    }
    return exe_dir / "assets";
}

// The scene a run opens on: the match of --game, else --scene, else the game's first screen.
// nullopt after the usage error is printed; `status` is then the exit status.
std::optional<std::string> FirstScene(const engine::Runtime& runtime, const app::Options& options,
                                      int& status) {
    std::string first = options.scene.value_or(game::kFirstScene);
    if (options.game) {
        const std::optional<std::string> match = game::ApplyGameCode(*options.game);
        if (!match || !runtime.HasScene(*match)) {
            status = Usage("--game: '" + *options.game + "' names no match");
            return std::nullopt;
        }
        first = *match;
    }
    if (!runtime.HasScene(first)) {
        status = Usage("--scene: no scene named '" + first + "'");
        return std::nullopt;
    }
    return first;
}

void WaitForBackgroundWork() {
    if (!engine::BackgroundJobs::WaitIdle(kShutdownWaitSeconds)) {
        engine::Log::Warning("background work still running at exit");
    }
}

std::unique_ptr<engine::VirtualClock> HeadlessClock(const app::Options& options) {
    return std::make_unique<engine::VirtualClock>(options.seed ? kSeededRunEpoch
                                                               : engine::RealClock().UnixTimeNow());
}

// A run without a display: virtual time, silent sound, settings on disk.
engine::Runtime::Services HeadlessServices(std::unique_ptr<engine::VirtualClock> clock,
                                           const fs::path& assets, const fs::path& data_dir) {
    engine::Runtime::Services services;
    services.clock = std::move(clock);
    services.settings = engine::OpenSqliteSettingsStore(data_dir / "settings.db");
    services.audio = std::make_unique<engine::SilentAudioBackend>();
    services.platform = std::make_unique<engine::HeadlessPlatform>();
    services.assets = assets;
    return services;
}

// Driver commands from the script, one JSON answer a line; the exit status says if all worked.
int RunHeadless(const app::Options& options, const fs::path& assets, const fs::path& data_dir) {
    // Another program may drive the run over pipes and wait for each answer: nothing written to
    // standard output waits in a buffer for more.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    std::istream* script = &std::cin;
    std::ifstream script_file;
    if (options.script && *options.script != "-") {
        script_file.open(*options.script);
        if (!script_file) return Usage("--script: cannot read '" + *options.script + "'");
        script = &script_file;
    }

    auto clock = HeadlessClock(options);
    engine::VirtualClock& virtual_clock = *clock;

    int status = 0;
    {
        engine::Runtime runtime(HeadlessServices(std::move(clock), assets, data_dir));
        game::RegisterScenes(runtime);

        const std::optional<std::string> first = FirstScene(runtime, options, status);
        if (!first) return status;

        engine::ScriptDriver driver(runtime, virtual_clock, std::cout);
        driver.SetScreenshot(engine::RenderToPng);
        driver.HideStoredFields({"api_access_token", "broker_password"});
        driver.AddCommand("analyse", [](const std::string& rest, bool& ok) {
            return game::solver::AnalyseLine(rest, game::solver::GameTables(), kAnalyseSeconds, ok);
        });
        game::CreateAppServices(runtime, {data_dir, options.crashTest});
        runtime.LoadSceneNow(*first);
        driver.Step();
        status = driver.Run(*script);
        runtime.Quit();
        WaitForBackgroundWork();
    }
    return status;
}

// The first frame of the scene, after one frame has run, as a PNG; no display needed.
int RunScreenshot(const app::Options& options, const fs::path& assets, const fs::path& data_dir) {
    const fs::path file(*options.screenshot);
    std::error_code ec;
    if (file.has_parent_path() && !fs::is_directory(file.parent_path(), ec)) {
        return Usage("--screenshot: no folder '" + file.parent_path().string() + "'");
    }
    auto clock = HeadlessClock(options);
    engine::VirtualClock& virtual_clock = *clock;

    int status = 0;
    {
        engine::Runtime runtime(HeadlessServices(std::move(clock), assets, data_dir));
        game::RegisterScenes(runtime);

        const std::optional<std::string> first = FirstScene(runtime, options, status);
        if (!first) return status;

        std::ostringstream answers;  // no commands run: the driver only steps the frame
        engine::ScriptDriver driver(runtime, virtual_clock, answers);
        runtime.LoadSceneNow(*first);
        driver.Step();
        std::string error;
        if (!engine::RenderToPng(runtime, file.string(), error)) {
            engine::Log::Error("--screenshot: " + error);
            status = 1;
        }
        runtime.Quit();
        WaitForBackgroundWork();
    }
    return status;
}

// The window on the real clock, with sound when there is an audio device.
int RunWindow(const app::Options& options, const fs::path& assets, const fs::path& data_dir) {
    std::string error;
    std::unique_ptr<engine::SdlPlatform> platform = engine::SdlPlatform::Open("Dormakel", error);
    if (!platform) {
        engine::Log::Error(error + " (for a run without a window use --headless)");
        return 1;
    }
    engine::SdlPlatform& window = *platform;

    // The audio device opens beside the first frame, not before it.
    auto audio = std::make_unique<engine::LateAudioBackend>(
        [](std::string& why) -> std::unique_ptr<engine::AudioBackend> {
            return engine::MixerAudioBackend::Open(why);
        });

    int status = 0;
    {
        engine::Runtime::Services services;
        services.clock = std::make_unique<engine::RealClock>();
        services.settings = engine::OpenSqliteSettingsStore(data_dir / "settings.db");
        services.audio = std::move(audio);
        services.platform = std::move(platform);
        services.assets = assets;
        engine::Runtime runtime(std::move(services));
        game::RegisterScenes(runtime);

        const std::optional<std::string> first = FirstScene(runtime, options, status);
        if (!first) return status;

        game::CreateAppServices(runtime, {data_dir, options.crashTest});
        runtime.LoadSceneNow(*first);
        window.RunLoop(runtime);
        runtime.Quit();
        WaitForBackgroundWork();
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    auto parsed = app::ParseOptions(args, error);
    if (!parsed) return Usage(error);
    const app::Options& options = *parsed;
    if (options.help) {
        std::fputs(app::UsageText(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("dormakel %s\n", DORMAKEL_VERSION);
        return 0;
    }
    if (options.perft) {
        const std::vector<uint64_t> counts = game::Perft(*options.perft);
        for (size_t depth = 0; depth < counts.size(); ++depth) {
            std::printf("%zu %llu\n", depth + 1, static_cast<unsigned long long>(counts[depth]));
        }
        return 0;
    }

    std::error_code ec;
    const fs::path exe_dir = ExecutableDir(argv[0]);
    game::solver::SetGameTablePath(
        (exe_dir / DORMAKEL_INSTALLED_TABLES / game::solver::MovementTable::kFileName)
            .lexically_normal()
            .string());
    if (options.analyse) {
        bool ok = true;
        std::puts(game::solver::AnalyseLine(*options.analyse, game::solver::GameTables(),
                                            kAnalyseSeconds, ok)
                      .c_str());
        return ok ? 0 : 1;
    }
    fs::path assets = options.assetsDir ? fs::path(*options.assetsDir) : FindAssets(exe_dir);
    if (options.assetsDir && !fs::is_directory(assets, ec)) {
        return Usage("--assets: '" + *options.assetsDir + "' is not a directory");
    }
    // The build's configuration: the file asked for, or dormakel.json beside the executable.
    if (options.configFile) {
        std::optional<game::Config> config = game::Config::Load(*options.configFile, error);
        if (!config) return Usage("--config: " + error);
        game::Config::Set(std::move(*config));
    } else if (fs::is_regular_file(exe_dir / "dormakel.json", ec)) {
        if (std::optional<game::Config> config =
                game::Config::Load(exe_dir / "dormakel.json", error)) {
            game::Config::Set(std::move(*config));
        } else {
            engine::Log::Warning("configuration ignored: " + error);
        }
    }

    if (options.seed) {
        engine::Random::Seed(*options.seed);
    } else {
        engine::Random::SeedFromOs();
    }

    const fs::path data_dir =
        options.dataDir ? fs::path(*options.dataDir) : engine::DefaultDataDir();
    // Before anything of the game runs, so that a crash anywhere leaves a report.
    std::string crash_error;
    if (!engine::CrashHandler::Install(
            {data_dir / engine::TelemetrySdk::kCrashFolder, DORMAKEL_VERSION}, crash_error)) {
        engine::Log::Warning("crash reports are off: " + crash_error);
    }

    if (options.screenshot) return RunScreenshot(options, assets, data_dir);
    if (options.headless) return RunHeadless(options, assets, data_dir);
    return RunWindow(options, assets, data_dir);
}
