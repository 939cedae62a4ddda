#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/scene/Math.h"

struct SDL_Renderer;
struct SDL_Texture;
struct _TTF_Font;

namespace engine {

struct Sprite;

// A colour channel of 0..1 as the byte SDL takes.
uint8_t ColorByte(float v);

// The part of `r` that a picture of width / height `aspect` takes when kept to its shape:
// centred, as large as fits.
Rect FitAspect(const Rect& r, float aspect);

// Pictures and rendered texts as textures of one SDL renderer (not owned), loaded on first use
// and freed when they have not been drawn for a while.
class TextureCache {
  public:
    struct Texture {
        SDL_Texture* texture = nullptr;
        int width = 0;
        int height = 0;
        bool opaque = false;
        uint64_t lastUsed = 0;
    };
    // What is known of a picture file once it was first read.
    struct Picture {
        bool failed = false;
        bool svg = false;
        float aspect = 1.0f;        // width / height of the picture as drawn at its own size
        int width = 0, height = 0;  // a raster picture's own size
        // Raster sizes asked for in the last frame and in this one: a size asked for again is
        // steady and gets a texture of exactly that size; a changing one shares a bucket.
        uint64_t firstFrame = 0;
        uint64_t frame = 0;
        std::vector<std::pair<int, int>> sizesBefore;
        std::vector<std::pair<int, int>> sizesNow;
        // Gone when no screen holds the picture any more: its textures go then too.
        std::weak_ptr<const bool> inUse;
    };

    // What a texture drawn turned, tinted or faded becomes once that is done to it: its source
    // and the part of it drawn, the colour and opacity it is multiplied by, the turn in
    // hundredths of a degree, and the size it is drawn at.
    struct DerivedKey {
        SDL_Texture* source = nullptr;
        int x = 0, y = 0, w = 0, h = 0;
        uint32_t tint = 0;
        int turn = 0;
        int width = 0, height = 0;
        auto operator<=>(const DerivedKey&) const = default;
    };

    explicit TextureCache(SDL_Renderer* renderer);
    ~TextureCache();
    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;

    // A new frame begins; fonts are looked for under `assets`/fonts first.
    void BeginFrame(const std::filesystem::path& assets);
    // Frees what has not been used for a while, and the pictures no screen holds any more; at
    // the end of a frame.
    void Evict();

    // Where a picture is about to be drawn: its box in local units, the output pixels per unit
    // across and down, and whether it is kept to its shape.
    struct Drawing {
        Rect local;
        float across = 1.0f;
        float down = 1.0f;
        bool keepShape = false;
    };
    // Reads and rasterises the SVG pictures among these that have not been read yet, on
    // several threads at once, at the sizes they are drawn at: a new screen's pictures are
    // then ready for its first frame instead of being decoded one after the other. What
    // fails here is left for drawing to read again (and log).
    void Prefetch(const std::map<const Sprite*, std::vector<Drawing>>& pictures);
    bool Known(const Sprite& sprite) const;

    // The picture's file, read once (failures are logged once per file).
    Picture& PictureFor(const Sprite& sprite);
    // The sprite rasterised to cover about width x height pixels (0 x 0: its own size), or
    // nullptr when the file cannot be read or decoded.
    const Texture* SpriteTexture(const Sprite& sprite, float width, float height);
    // A text, cut to a few thousand characters, rendered for a pixel size and wrapped at
    // `wrap_width` pixels (0: one line); nullptr for empty text or no font. `align` is SDL_ttf's.
    const Texture* TextTexture(const std::string& text, int pixel_size, Color color, bool bold,
                               int wrap_width, int align);
    // The texture made from its source by `make`, for a drawing asked for in the last frame
    // too: one that stays as it is is made once and then only copied, which the software
    // renderer does far faster than turning or tinting the source again every frame. nullptr
    // for a drawing that changes from frame to frame (draw it from the source). It goes with
    // its source, or at the end of a frame that did not ask for it.
    const Texture* Derived(const DerivedKey& key, const std::function<Texture()>& make);
    size_t size() const { return sprites_.size() + texts_.size(); }
    // Pixels held in picture textures, and in text textures.
    size_t PicturePixels() const;
    size_t TextPixels() const;

  private:
    using TextKey = std::tuple<std::string, int, uint32_t, bool, int, int>;
    _TTF_Font* Font(bool bold);
    // Destroys a texture and what was derived from it.
    void Destroy(const Texture& texture);

    SDL_Renderer* sdl_;
    std::filesystem::path assets_;
    std::map<std::string, Picture> pictures_;
    // By file and raster size (0 x 0: a picture's own size).
    std::map<std::tuple<std::string, int, int>, Texture> sprites_;
    std::map<TextKey, Texture> texts_;
    std::set<std::string> failed_texts_;
    std::map<DerivedKey, Texture> derived_;
    std::set<DerivedKey> asked_before_, asked_now_;
    _TTF_Font* fonts_[2] = {nullptr, nullptr};
    bool font_failed_[2] = {false, false};
    uint64_t frame_ = 0;
};

}  // namespace engine
