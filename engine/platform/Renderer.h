#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <SDL_rect.h>

#include "engine/scene/Math.h"

struct SDL_Renderer;
struct SDL_Texture;
struct _TTF_Font;

namespace engine {

class GameObject;
class Image;
class InputField;
class SceneTree;
class Slider;
class Text;
class Toggle;
struct Sprite;

// Where the portrait canvas sits in an output of the given size: scaled to fit, centred, the
// rest left as bars.
struct CanvasFit {
    float x = 0.0f;
    float y = 0.0f;
    float scale = 1.0f;

    static CanvasFit For(float output_width, float output_height);
    Vec2 ToCanvas(Vec2 output_point) const {
        return {(output_point.x - x) / scale, (output_point.y - y) / scale};
    }
    bool InCanvas(Vec2 output_point) const;
};

// Draws a scene tree into any SDL renderer: the window's, or a software one for
// screenshots. Pictures and rendered text are cached per renderer; the renderer is not owned.
class Renderer {
  public:
    explicit Renderer(SDL_Renderer* renderer);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Clears the output and draws the canvas into it. Does not present.
    void Draw(SceneTree& tree);

    // The sprite's texture rasterised to cover about width x height pixels (0 x 0: its own
    // size). nullptr when the file cannot be read or decoded; that is logged once per file.
    SDL_Texture* SpriteTexture(const Sprite& sprite, float width, float height);
    size_t CachedTextures() const { return sprites_.size() + texts_.size(); }

  private:
    struct Cached {
        SDL_Texture* texture = nullptr;
        int width = 0;
        int height = 0;
        bool opaque = false;
        uint64_t lastUsed = 0;
    };
    struct Picture {
        bool failed = false;
        bool svg = false;
        float aspect = 1.0f;  // width / height of the picture as drawn at its own size
        // Raster sizes asked for in the last frame and in this one: a size asked for again is
        // steady and gets a texture of exactly that size; a changing one shares a bucket.
        uint64_t firstFrame = 0;
        uint64_t frame = 0;
        std::vector<std::pair<int, int>> sizesBefore;
        std::vector<std::pair<int, int>> sizesNow;
    };
    using TextKey = std::tuple<std::string, int, uint32_t, bool, int, int>;

    bool CoversCanvas(const std::vector<GameObject*>& roots, const Affine& view);
    void DrawObject(const GameObject& object, const Affine& view);
    const Cached* LoadSprite(const Sprite& sprite, float width, float height);
    void DrawImage(const Image& image, const Affine& transform, float alpha);
    void DrawText(const Text& text, const Affine& transform, float alpha);
    void DrawInputField(const InputField& field, const Affine& transform, float alpha);
    void DrawToggle(const Toggle& toggle, const Affine& transform, float alpha);
    void DrawSlider(const Slider& slider, const Affine& transform, float alpha);

    // Draws `texture` (part `src` of it, in texture pixels) onto `local` under `transform`.
    void DrawTexture(const Cached& texture, const Rect& src, const Rect& local,
                     const Affine& transform, Color tint);
    void FillRect(const Rect& local, const Affine& transform, Color color);
    void FillPolygon(const std::vector<Vec2>& fan, const Affine& transform, Color color);
    void FillDisc(Vec2 centre, float radius, const Affine& transform, Color color);
    void DrawLine(Vec2 from, Vec2 to, float width, const Affine& transform, Color color);
    void DrawRadial(const Cached* texture, const Rect& local, float amount, bool clockwise,
                    const Affine& transform, Color tint);

    // A label's text, cut to a few thousand characters, rendered for a pixel size; nullptr for
    // empty text or no font.
    const Cached* TextTexture(const std::string& text, int pixel_size, Color color, bool bold,
                              int wrap_width, int align);
    _TTF_Font* Font(bool bold);
    Picture& PictureFor(const Sprite& sprite);
    void Evict();

    SDL_Renderer* sdl_;
    std::filesystem::path assets_;
    std::map<std::string, Picture> pictures_;
    // By file and raster size (0 x 0: a picture's own size).
    std::map<std::tuple<std::string, int, int>, Cached> sprites_;
    std::map<TextKey, Cached> texts_;
    std::set<std::string> failed_texts_;
    SDL_Rect canvas_clip_{};
    _TTF_Font* fonts_[2] = {nullptr, nullptr};
    bool font_failed_[2] = {false, false};
    uint64_t frame_ = 0;
    double time_ = 0.0;
};

// Renders the tree's current frame with the software renderer on a 1080x1920 surface (no
// display needed) and writes it as a PNG. On failure returns false and sets `error`.
bool RenderToPng(SceneTree& tree, const std::string& file, std::string& error);

}  // namespace engine
