#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "app/Options.h"
#include "engine/audio/AudioBackend.h"
#include "engine/core/BackgroundJobs.h"
#include "engine/core/Clock.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/driver/ScriptDriver.h"
#include "engine/platform/Platform.h"
#include "engine/scene/Runtime.h"
#include "engine/store/SettingsStore.h"
#include "game/rules/Perft.h"
#include "game/scenes/Scenes.h"

namespace {

namespace fs = std::filesystem;

// Seeded headless runs start their wall clock here so that their output repeats.
constexpr int64_t kSeededRunEpoch = 1767225600;  // 2026-01-01T00:00:00Z
// How long shutdown waits for background work before giving up on it.
constexpr double kShutdownWaitSeconds = 10.0;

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

// assets/ next to the executable, or in a folder above it (a build tree inside the sources).
fs::path FindAssets(const fs::path& exe_dir) {
    fs::path dir = exe_dir;
    for (int up = 0; up < 4 && !dir.empty(); ++up) {
        std::error_code ec;
        if (fs::is_directory(dir / "assets", ec)) return dir / "assets";
        if (dir == dir.parent_path()) break;
        dir = dir.parent_path();
    }
    return exe_dir / "assets";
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
    fs::path assets =
        options.assetsDir ? fs::path(*options.assetsDir) : FindAssets(ExecutableDir(argv[0]));
    if (options.assetsDir && !fs::is_directory(assets, ec)) {
        return Usage("--assets: '" + *options.assetsDir + "' is not a directory");
    }
    if (options.configFile) {
        std::ifstream config(*options.configFile);
        if (!config) return Usage("--config: cannot read '" + *options.configFile + "'");
    }

    if (options.seed) {
        engine::Random::Seed(*options.seed);
    } else {
        engine::Random::SeedFromOs();
    }

    std::istream* script = &std::cin;
    std::ifstream script_file;
    if (options.script && *options.script != "-") {
        script_file.open(*options.script);
        if (!script_file) return Usage("--script: cannot read '" + *options.script + "'");
        script = &script_file;
    }
    if (!options.headless) {
        engine::Log::Warning(
            "no window front end in this build yet: running headless, reading driver commands "
            "from standard input");
    }

    const fs::path data_dir =
        options.dataDir ? fs::path(*options.dataDir) : engine::DefaultDataDir();

    auto clock = std::make_unique<engine::VirtualClock>(
        options.seed ? kSeededRunEpoch : engine::RealClock().UnixTimeNow());
    engine::VirtualClock& virtual_clock = *clock;

    int status = 0;
    {
        engine::Runtime::Services services;
        services.clock = std::move(clock);
        services.settings = engine::OpenSqliteSettingsStore(data_dir / "settings.db");
        services.audio = std::make_unique<engine::SilentAudioBackend>();
        services.platform = std::make_unique<engine::HeadlessPlatform>();
        services.assets = assets;
        engine::Runtime runtime(std::move(services));
        game::RegisterScenes(runtime);

        std::string first = options.scene.value_or(game::kFirstScene);
        if (options.game) {
            const std::optional<std::string> match = game::ApplyGameCode(*options.game);
            if (!match || !runtime.HasScene(*match)) {
                return Usage("--game: '" + *options.game + "' names no match");
            }
            first = *match;
        }
        if (!runtime.HasScene(first)) return Usage("--scene: no scene named '" + first + "'");

        engine::ScriptDriver driver(runtime, virtual_clock, std::cout);
        runtime.LoadSceneNow(first);
        driver.Step();
        status = driver.Run(*script);
        runtime.Quit();
        if (!engine::BackgroundJobs::WaitIdle(kShutdownWaitSeconds)) {
            engine::Log::Warning("background work still running at exit");
        }
    }
    return status;
}
