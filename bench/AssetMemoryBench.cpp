// Resident memory as the game's screens come and go, then with every asset loaded at once.
// Software renderer on a 1080x1920 surface, so textures are in the process's memory.
//   Screens: each of the game's screens drawn for a few frames, one after the other, as a player
//   goes through them: the pictures each holds (decoded at the size they are drawn), and those
//   of the screen before released.
//   Everything: every picture under assets/ as a texture at its own size (the size it has on
//   the 1080x1920 canvas), the fonts, and every sound.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/AudioBackend.h"
#include "engine/audio/MixerAudioBackend.h"
#include "engine/core/Clock.h"
#include "engine/platform/Platform.h"
#include "engine/platform/Renderer.h"
#include "engine/runtime/Runtime.h"
#include "engine/scene/Resources.h"
#include "engine/store/SettingsStore.h"
#include "engine/ui/Widgets.h"
#include "game/scenes/Scenes.h"

namespace {

namespace fs = std::filesystem;

// Reads the file word by word until the VmRSS label; the number after it is in kB. Gives -1 if the
// file cannot be read or has no such label.
long ResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        // Drops the rest of the line, so that only the first word of each line is compared with
        // the label.
        status.ignore(4096, '\n');
    }
    return -1;
}

double Mb(long kb) {
    return double(kb) / 1024.0;
}

double PixelMb(size_t pixels) {
    return double(pixels) * 4.0 / 1048576.0;
}

// The game's screens one after another, each drawn for a few frames of virtual time.
void WalkScreens(const fs::path& assets, SDL_Renderer* sdl) {
    engine::Runtime::Services services;
    auto clock = std::make_unique<engine::VirtualClock>(0);
    engine::VirtualClock& virtual_clock = *clock;
    services.clock = std::move(clock);
    services.assets = assets;
    engine::Runtime rt(std::move(services));
    game::RegisterScenes(rt);
    engine::Renderer renderer(sdl);
    const char* screens[] = {"OpeningScene", "HomeScene",        "MenuScene", "OfflineGameScene",
                             "InfoScene",    "LeaderboardScene", "MenuScene"};
    std::printf("%-18s %9s %9s %12s %9s\n", "screen", "VmRSS", "textures", "pictures", "texts");
    for (const char* screen : screens) {
        if (!rt.LoadSceneNow(screen)) continue;
        for (int frame = 0; frame < 5; ++frame) {
            virtual_clock.Advance(1.0 / 60);
            rt.RunFrame();
            renderer.Draw(rt);
            SDL_RenderFlush(sdl);
        }
        const engine::TextureCache& cache = renderer.cache();
        std::printf("%-18s %6.1f MB %9zu %9.1f MB %6.1f MB\n", screen, Mb(ResidentKb()),
                    renderer.CachedTextures(), PixelMb(cache.PicturePixels()),
                    PixelMb(cache.TextPixels()));
    }
}

}  // namespace

int main() {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    const fs::path assets = DORMAKEL_BENCH_ASSETS;
    const long at_start = ResidentKb();

    engine::Runtime::Services services;
    services.clock = std::make_unique<engine::VirtualClock>(0);
    services.assets = assets;
    engine::Runtime rt(std::move(services));
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormat(0, 1080, 1920, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* sdl = SDL_CreateSoftwareRenderer(surface);
    long pictures_kb = 0, total = 0, failed = 0, sounds = 0;
    double texels = 0.0;
    long with_pictures = 0, with_sounds = 0;
    WalkScreens(assets, sdl);
    std::printf("\n");
    {
        engine::Renderer renderer(sdl);
        // A label drawn once loads the fonts.
        engine::GameObject& screen = engine::widgets::Screen(rt, "Canvas");
        engine::widgets::Label(screen, "Txt", engine::widgets::Fill(), "Dormakel");
        engine::GameObject& bold =
            engine::widgets::Label(screen, "TxtBold", engine::widgets::Fill(), "Dormakel");
        bold.GetComponent<engine::Text>()->bold = true;
        renderer.Draw(rt);
        const long with_fonts = ResidentKb();

        std::vector<fs::path> files;
        std::error_code ec;
        for (const auto& entry : fs::recursive_directory_iterator(assets, ec)) {
            const fs::path ext = entry.path().extension();
            if (ext == ".svg" || ext == ".png") files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) {
            const std::string path =
                fs::relative(file, assets).replace_extension().generic_string();
            auto sprite = rt.resources().LoadSprite(path);
            SDL_Texture* texture = sprite ? renderer.SpriteTexture(*sprite, 0, 0) : nullptr;
            ++total;
            if (!texture) {
                ++failed;
                continue;
            }
            int w = 0, h = 0;
            SDL_QueryTexture(texture, nullptr, nullptr, &w, &h);
            texels += double(w) * double(h);
        }
        with_pictures = ResidentKb();
        pictures_kb = with_pictures - with_fonts;

        std::string error;
        auto mixer = engine::MixerAudioBackend::Open(error);
        if (mixer) {
            for (const auto& entry : fs::directory_iterator(assets / "sounds", ec)) {
                const engine::AudioClip clip{entry.path().stem().string(), entry.path()};
                // The music streams; effects are decoded whole.
                sounds += mixer->Preload(clip, clip.name == "BgMusic");
            }
        } else {
            std::printf("no audio (%s): sounds not loaded\n", error.c_str());
        }
        with_sounds = ResidentKb();
        std::printf("pictures loaded            %ld of %ld (%.1f Mpixels, %.1f MB of pixels)\n",
                    total - failed, total, texels / 1e6, texels * 4 / 1048576.0);
        std::printf("sounds loaded              %ld\n", sounds);
        std::printf("VmRSS at start             %.1f MB\n", Mb(at_start));
        std::printf("VmRSS with fonts           %.1f MB\n", Mb(with_fonts));
        std::printf("VmRSS with every picture   %.1f MB (+%.1f MB)\n", Mb(with_pictures),
                    Mb(pictures_kb));
        std::printf("VmRSS with every sound     %.1f MB (was 110 MB)\n", Mb(with_sounds));
    }
    SDL_DestroyRenderer(sdl);
    SDL_FreeSurface(surface);
    return with_sounds < 150 * 1024 ? 0 : 1;
}
