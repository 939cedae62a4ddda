#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include <SDL_rect.h>
#include <SDL_render.h>

#include "engine/platform/TextureCache.h"
#include "engine/scene/Math.h"
#include "engine/scene/Painter.h"

struct SDL_Renderer;
struct SDL_Texture;

namespace engine {

class GameObject;
class SceneTree;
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

// Draws a scene tree into any SDL renderer: the window's, or a software one for screenshots.
// Each component draws itself through the Painter interface; this turns what it is handed into
// SDL calls. Pictures and rendered text are cached per renderer; the renderer is not owned.
class Renderer final : public Painter {
  public:
    explicit Renderer(SDL_Renderer* renderer);
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Clears the output and draws the canvas into it. Does not present.
    void Draw(SceneTree& tree);

    // The sprite's texture rasterised to cover about width x height pixels (0 x 0: its own
    // size). nullptr when the file cannot be read or decoded; that is logged once per file.
    SDL_Texture* SpriteTexture(const Sprite& sprite, float width, float height);
    size_t CachedTextures() const { return cache_.size(); }
    const TextureCache& cache() const { return cache_; }

    void Picture(const Sprite& sprite, const Rect& local, Color tint, bool keep_shape,
                 float part) override;
    void RadialPicture(const Sprite* sprite, const Rect& local, float amount, bool clockwise,
                       Color tint, bool keep_shape) override;
    void Fill(const Rect& local, Color color) override;
    void FillPolygon(std::span<const Vec2> fan, Color color) override;
    void Text(const std::string& text, const Rect& local, const TextStyle& style) override;
    Vec2 MeasureText(const std::string& text, const TextStyle& style) override;
    void PushClip(const Rect& local) override;
    void PopClip() override;

  private:
    using Texture = TextureCache::Texture;

    bool CoversCanvas(const std::vector<GameObject*>& roots, const Affine& view);
    void DrawObject(const GameObject& object, const Affine& view);
    // The picture's texture for drawing over `local` (kept to its shape if asked, which
    // changes `local`); nullptr when nothing is to be drawn.
    const Texture* PictureTexture(const Sprite& sprite, Rect& local, bool keep_shape);
    // The text's texture and its pixels per local unit; nullptr when nothing is to be drawn.
    const Texture* TextTextureFor(const std::string& text, const Rect& local,
                                  const TextStyle& style, float& pixels_per_unit);
    // Draws `texture` (part `src` of it, in texture pixels) onto `local` under the transform.
    void DrawTexture(const Texture& texture, const Rect& src, const Rect& local, Color tint);
    void SetClip(const SDL_Rect& clip);
    // On the software renderer, the texture drawn `width` x `height` with the tint and the turn
    // already applied, when it is drawn so frame after frame; nullptr otherwise.
    const Texture* Baked(const Texture& texture, const SDL_Rect& src, SDL_Color tint,
                         double degrees, SDL_RendererFlip flip, int width, int height);
    // On the software renderer, a box of one colour to blend by an opacity, when one of that
    // size is drawn frame after frame; nullptr otherwise.
    const Texture* SolidTexture(SDL_Color color, int width, int height);

    SDL_Renderer* sdl_;
    // Turning and tinting cost it a pass over the pixels each time.
    bool software_ = false;
    TextureCache cache_;
    // What the object being drawn is set to.
    Affine transform_;
    float alpha_ = 1.0f;
    // The canvas's own outline first, then each clip pushed.
    std::vector<SDL_Rect> clips_;
    // The control the keyboard moved to, ringed once it is drawn; nullptr when none shows.
    const GameObject* focused_ = nullptr;
};

}  // namespace engine
