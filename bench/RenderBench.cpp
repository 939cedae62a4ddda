// One software-rendered frame of a full 1080x1920 screen. Goal: under 3 ms, faded and turned
// pictures included.
// BM_MatchScreen: the game's own offline match screen (a dimmed background, the board, 24
// pieces, both players' panels, clocks and labels).
//   turned:0  as it stands at the start
//   turned:1  with 6 goats faded and 4 pieces turned, as pieces are while they move and shake
// BM_SoftwareFrame: a busy screen of a background, 59 more pictures and 40 labels.
//   content:0  plain colour boxes instead of pictures
//   content:1  pictures from assets/, drawn as they are
//   content:2  the same with 9 of them faded and 6 turned, which the software renderer has to
//              blend with a modulated alpha and rotate on the processor
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/AudioBackend.h"
#include "engine/core/Clock.h"
#include "engine/platform/Platform.h"
#include "engine/platform/Renderer.h"
#include "engine/runtime/Runtime.h"
#include "engine/store/SettingsStore.h"
#include "engine/ui/Widgets.h"
#include "game/scenes/Scenes.h"

namespace {

namespace fs = std::filesystem;
using namespace engine;
using widgets::At;

// Every picture under assets/, by its path without the extension.
std::vector<std::string> PicturePaths(const fs::path& assets) {
    std::vector<std::string> paths;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(assets, ec)) {
        const fs::path& p = entry.path();
        if (p.extension() != ".svg" && p.extension() != ".png") continue;
        paths.push_back(fs::relative(p, assets).replace_extension().generic_string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

void BuildBusyScreen(Runtime& rt, const std::vector<std::string>& pictures, int content) {
    const bool sprites = content > 0;
    GameObject& screen = widgets::Screen(rt, "Canvas");
    // Pictures are drawn untinted, as the game draws them; without sprites, plain boxes.
    if (sprites) {
        widgets::Picture(screen, "Background", widgets::Fill(), "ui/menu_bg");
    } else {
        widgets::Box(screen, "Background", widgets::Fill(), Color::Rgb(0x2E5E3A));
    }
    // 59 more pictures in a grid of 120 x 120 cells, some faded, some turned.
    for (int i = 0; i < 59; ++i) {
        const Vec2 at{90.0f + float(i % 6) * 180.0f, 120.0f + float(i / 6) * 170.0f};
        const RectTransform rect = At({0, 0}, at, {120, 120});
        const std::string name = "Img" + std::to_string(i);
        GameObject& o =
            sprites && !pictures.empty()
                ? widgets::Picture(screen, name, rect, pictures[size_t(i) % pictures.size()])
                : widgets::Box(screen, name, rect, Color::Rgb(0xC08040));
        if (content == 2 && i % 7 == 0) o.alpha = 0.6f;
        if (content == 2 && i % 11 == 0) o.rect.rotation = 15.0f;
    }
    for (int i = 0; i < 40; ++i) {
        const Vec2 at{270.0f + float(i % 2) * 540.0f, 60.0f + float(i / 2) * 90.0f};
        widgets::Label(screen, "Txt" + std::to_string(i), At({0, 0}, at, {500, 70}),
                       "Label number " + std::to_string(i), 40.0f, Color::Rgb(0xFFFFFF));
    }
}

// Frames of the tree drawn by the software renderer on a 1080x1920 surface. The first few
// rasterise pictures and texts and make what stays as it is; the frames after them are measured.
void MeasureFrames(Runtime& rt, benchmark::State& state) {
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormat(0, 1080, 1920, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* sdl = SDL_CreateSoftwareRenderer(surface);
    {
        Renderer renderer(sdl);
        for (int i = 0; i < 3; ++i) {
            renderer.Draw(rt);
            SDL_RenderFlush(sdl);
        }
        for (auto _ : state) {
            renderer.Draw(rt);
            SDL_RenderFlush(sdl);
        }
        state.counters["textures"] = static_cast<double>(renderer.CachedTextures());
    }
    SDL_DestroyRenderer(sdl);
    SDL_FreeSurface(surface);
}

void BM_SoftwareFrame(benchmark::State& state) {
    const fs::path assets = DORMAKEL_BENCH_ASSETS;
    Runtime::Services services;
    services.clock = std::make_unique<VirtualClock>(0);
    services.assets = assets;
    Runtime rt(std::move(services));
    BuildBusyScreen(rt, PicturePaths(assets), static_cast<int>(state.range(0)));
    rt.RunFrame();

    MeasureFrames(rt, state);
}

void BM_MatchScreen(benchmark::State& state) {
    Runtime::Services services;
    auto clock = std::make_unique<VirtualClock>(0);
    VirtualClock& virtual_clock = *clock;
    services.clock = std::move(clock);
    services.assets = DORMAKEL_BENCH_ASSETS;
    Runtime rt(std::move(services));
    game::RegisterScenes(rt);
    if (!rt.LoadSceneNow("OfflineGameScene")) {
        state.SkipWithError("no match screen");
        return;
    }
    for (int i = 0; i < 30; ++i) {
        virtual_clock.Advance(1.0 / 60);
        rt.RunFrame();
    }
    if (state.range(0) == 1) {
        for (int i = 0; i < 6; ++i) {
            if (GameObject* goat = rt.FindAny("Goat" + std::to_string(4 + 3 * i)))
                goat->alpha = 0.6f;
        }
        for (int i = 0; i < 4; ++i) {
            GameObject* piece =
                rt.FindAny((i < 2 ? "Tiger" : "Goat") + std::to_string(i < 2 ? i : 5 + i));
            if (piece) piece->rect.rotation = 12.0f * float(i + 1);
        }
    }
    MeasureFrames(rt, state);
}
BENCHMARK(BM_MatchScreen)->DenseRange(0, 1)->ArgName("turned")->Unit(benchmark::kMillisecond);

BENCHMARK(BM_SoftwareFrame)->DenseRange(0, 2)->ArgName("content")->Unit(benchmark::kMillisecond);

}  // namespace
