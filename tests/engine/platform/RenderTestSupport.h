/*
 * Lets rendering tests draw a frame in memory and look at its pixels, with no window. A test
 * selects the dummy drivers, writes pictures into a temporary folder, draws a runtime into the
 * software target and then reads single colours or counts bright pixels.
 */
#pragma once

#include <SDL.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "engine/platform/Renderer.h"
#include "engine/runtime/Runtime.h"

namespace testing_support {

// SDL without a display or a sound card.
inline void UseDummySdlDrivers() {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
}

// A folder of its own for the test's files, removed afterwards.
class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "dormakel-XXXXXX").string();
        // mkdtemp replaces the X characters in the string itself, so the pattern must be writable.
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code form does not throw on a failed removal, which matters in a destructor.
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path Write(const std::string& name, const std::string& content) const {
        const std::filesystem::path file = path_ / name;
        // The unnamed stream closes at the end of this statement, so the file is complete before
        // its path is returned.
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }

  private:
    std::filesystem::path path_;
};

// A software renderer drawing into a surface whose pixels the test reads.
class SoftwareTarget {
  public:
    explicit SoftwareTarget(int width = 1080, int height = 1920)
        : surface_(SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888)),
          sdl_(surface_ ? SDL_CreateSoftwareRenderer(surface_) : nullptr),
          renderer_(std::make_unique<engine::Renderer>(sdl_)) {}
    ~SoftwareTarget() {
        // Taken down in reverse order of creation, as each object was built on the one before.
        renderer_.reset();
        if (sdl_) SDL_DestroyRenderer(sdl_);
        if (surface_) SDL_FreeSurface(surface_);
    }
    SoftwareTarget(const SoftwareTarget&) = delete;
    SoftwareTarget& operator=(const SoftwareTarget&) = delete;

    bool ok() const { return sdl_ != nullptr; }
    engine::Renderer& renderer() { return *renderer_; }

    void Draw(engine::Runtime& runtime) {
        renderer_->Draw(runtime);
        // SDL may batch its drawing; the flush makes it reach the surface before pixels are read.
        SDL_RenderFlush(sdl_);
    }
    SDL_Color At(int x, int y) const {
        // The pitch counts bytes, hence the byte pointer. The point must lie inside the surface.
        const auto* row = static_cast<const Uint8*>(surface_->pixels) + y * surface_->pitch;
        const Uint32 pixel = reinterpret_cast<const Uint32*>(row)[x];
        SDL_Color c;
        SDL_GetRGBA(pixel, surface_->format, &c.r, &c.g, &c.b, &c.a);
        return c;
    }
    // Pixels brighter than mid-grey in the rectangle [x0, x1) x [y0, y1).
    int CountLit(int x0, int y0, int x1, int y1) const {
        int lit = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                const SDL_Color c = At(x, y);
                // White adds up to 765 and counts; a grey of 128 gives exactly 384 and does not.
                lit += c.r + c.g + c.b > 3 * 128;
            }
        }
        return lit;
    }

  private:
    // Declared in the order the constructor needs them.
    SDL_Surface* surface_;
    SDL_Renderer* sdl_;
    std::unique_ptr<engine::Renderer> renderer_;
};

}  // namespace testing_support
