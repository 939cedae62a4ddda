/*
 * Draws one frame into a surface in memory and saves it as a PNG, replacing the target once the
 * whole image has been written.
 */
#include "engine/platform/PngExport.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "engine/platform/Renderer.h"
#include "engine/scene/SceneTree.h"

namespace engine {

bool RenderToPng(SceneTree& tree, const std::string& file, std::string& error) {
    const std::filesystem::path path(file);
    // Compared in lower case, so "shot.PNG" passes too.
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    if (ext != ".png") {
        error = "the file name must end in .png: '" + file + "'";
        return false;
    }
    const int w = static_cast<int>(SceneTree::kCanvasSize.x);
    const int h = static_cast<int>(SceneTree::kCanvasSize.y);
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) {
        error = std::string("no surface: ") + SDL_GetError();
        return false;
    }
    SDL_Renderer* software = SDL_CreateSoftwareRenderer(surface);
    if (!software) {
        error = std::string("no software renderer: ") + SDL_GetError();
        SDL_FreeSurface(surface);
        return false;
    }
    {
        // The block ends the Renderer and its texture cache while the SDL renderer they were built
        // on still exists. The flush carries out queued drawing, so the pixels are in the surface
        // before it is saved.
        Renderer renderer(software);
        renderer.Draw(tree);
        SDL_RenderFlush(software);
    }
    SDL_DestroyRenderer(software);
    // Written beside the target and moved over it, so a failed write leaves no half file.
    const std::string partial = file + ".partial";
    bool ok = IMG_SavePNG(surface, partial.c_str()) == 0;
    if (!ok) error = std::string("cannot write '") + file + "': " + IMG_GetError();
    SDL_FreeSurface(surface);
    std::error_code ec;
    if (ok) {
        std::filesystem::rename(partial, path, ec);
        if (ec) {
            ok = false;
            error = "cannot write '" + file + "': " + ec.message();
        }
    }
    // Covers a failed save and a failed rename. The message was built before this, so reusing ec
    // loses nothing.
    if (!ok) std::filesystem::remove(partial, ec);
    return ok;
}

}  // namespace engine
