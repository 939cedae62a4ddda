#include "engine/platform/Renderer.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "engine/scene/GameObject.h"
#include "engine/scene/Resources.h"
#include "engine/scene/SceneTree.h"
#include "engine/ui/EventSystem.h"

namespace engine {

namespace {

constexpr float kPi = 3.14159265358979f;

SDL_Color ToSdl(Color c) {
    return {ColorByte(c.r), ColorByte(c.g), ColorByte(c.b), ColorByte(c.a)};
}

Color WithAlpha(Color c, float alpha) {
    c.a *= alpha;
    return c;
}

// A mirrored scale passes too, so callers have to sort the corners. A quarter turn does not pass,
// as its scale sits in b and c.
bool AxisAligned(const Affine& m) {
    return std::fabs(m.b) < 1e-4f && std::fabs(m.c) < 1e-4f;
}

// Rotation and scale without shear: the two axes stay at right angles.
bool NoShear(const Affine& m) {
    // The dot product is measured against both lengths, so the tolerance is the same at any scale:
    // the axes may be about 0.06 degrees off a right angle.
    const float sx = std::hypot(m.a, m.b), sy = std::hypot(m.c, m.d);
    return std::fabs(m.a * m.c + m.b * m.d) <= 1e-3f * sx * sy;
}

// SDL refuses a whole batch with a coordinate a rounding error outside 0..1.
SDL_Vertex Vertex(Vec2 p, SDL_Color color, float u = 0.0f, float v = 0.0f) {
    return {{p.x, p.y}, color, {std::clamp(u, 0.0f, 1.0f), std::clamp(v, 0.0f, 1.0f)}};
}

// A convex fan around its first point, in output coordinates after `transform`.
void FillFan(SDL_Renderer* sdl, std::span<const Vec2> fan, const Affine& transform, SDL_Color c) {
    // Fewer than three points make no triangle, and the index count below would go negative.
    if (fan.size() < 3 || c.a == 0) return;
    std::vector<SDL_Vertex> vertices;
    vertices.reserve(fan.size());
    for (const Vec2 p : fan)
        vertices.push_back(Vertex(transform.Apply(p), c));
    std::vector<int> indices;
    indices.reserve((fan.size() - 2) * 3);
    // Five points give the triangles 0 1 2, 0 2 3 and 0 3 4.
    for (int i = 1; i + 1 < static_cast<int>(fan.size()); ++i) {
        indices.insert(indices.end(), {0, i, i + 1});
    }
    // Geometry without a texture is blended by the renderer's draw mode, so that is what has to be
    // set.
    SDL_SetRenderDrawBlendMode(sdl, SDL_BLENDMODE_BLEND);
    SDL_RenderGeometry(sdl, nullptr, vertices.data(), static_cast<int>(vertices.size()),
                       indices.data(), static_cast<int>(indices.size()));
}

// Needs a box with a positive width and height, since texture coordinates are divided by them. The
// tint already includes the object's opacity.
void DrawRadial(SDL_Renderer* sdl, const TextureCache::Texture* texture, const Rect& local,
                float amount, bool clockwise, const Affine& transform, Color tint) {
    // The part of the rectangle swept from 12 o'clock by the fill angle: a fan from the centre
    // through the corners passed, ending where the sweep meets the edge.
    const Vec2 centre{local.x + local.w / 2.0f, local.y + local.h / 2.0f};
    const float hw = local.w / 2.0f, hh = local.h / 2.0f;
    const float side = clockwise ? 1.0f : -1.0f;
    // Finds where a ray from the centre leaves the box, by taking the nearer of the vertical and
    // horizontal sides. Angle 0 points up, as y grows downwards. In a box of 200 by 100, 45
    // degrees reaches the top side after 70.7 units, at (50, -50) from the centre, well before the
    // right side at 141.4.
    auto edge = [&](float angle) {
        const Vec2 d{side * std::sin(angle), -std::cos(angle)};
        const float kx =
            std::fabs(d.x) > 1e-6f ? hw / std::fabs(d.x) : std::numeric_limits<float>::max();
        const float ky =
            std::fabs(d.y) > 1e-6f ? hh / std::fabs(d.y) : std::numeric_limits<float>::max();
        return centre + d * std::min(kx, ky);
    };
    const float sweep = std::clamp(amount, 0.0f, 1.0f) * 2.0f * kPi;
    const float corner = std::atan2(hw, hh);
    std::vector<Vec2> fan{centre, edge(0.0f)};
    // Corners already passed become fan points, or the shape would be cut straight across them. In
    // a box of 200 by 100 the first lies at 63.4 degrees, so an amount of 0.25 (90 degrees) gives
    // centre, top middle, top right corner and right middle. An amount of 0 repeats the top point
    // and covers no area.
    for (const float a : {corner, kPi - corner, kPi + corner, 2.0f * kPi - corner}) {
        if (a < sweep) fan.push_back(edge(a));
    }
    fan.push_back(edge(sweep));
    const SDL_Color c = ToSdl(tint);
    if (!texture) {
        FillFan(sdl, fan, transform, c);
        return;
    }
    std::vector<SDL_Vertex> vertices;
    vertices.reserve(fan.size());
    for (const Vec2 p : fan) {
        vertices.push_back(
            Vertex(transform.Apply(p), c, (p.x - local.x) / local.w, (p.y - local.y) / local.h));
    }
    std::vector<int> indices;
    for (int i = 1; i + 1 < static_cast<int>(fan.size()); ++i)
        indices.insert(indices.end(), {0, i, i + 1});
    // The tint travels in the vertices, so the modulation that DrawTexture sets on the same cached
    // texture is put back to neutral.
    SDL_SetTextureColorMod(texture->texture, 255, 255, 255);
    SDL_SetTextureAlphaMod(texture->texture, 255);
    SDL_SetTextureBlendMode(texture->texture, SDL_BLENDMODE_BLEND);
    SDL_RenderGeometry(sdl, texture->texture, vertices.data(), static_cast<int>(vertices.size()),
                       indices.data(), static_cast<int>(indices.size()));
}

// Stands in for the renderer to learn what a frame draws first, without drawing it.
class FirstPaint final : public Painter {
  public:
    enum class Kind { Nothing, Picture, Fill, Other };
    Kind kind = Kind::Nothing;
    const Sprite* sprite = nullptr;
    Rect local;
    Color color;
    bool whole = false;  // a picture stretched over its box, all of it shown
    // Transform and opacity are written before each component is asked. The search stops at the
    // first paint, so they end up describing the object that made it, in canvas units without the
    // view.
    Affine transform;
    float alpha = 1.0f;

    void Picture(const Sprite& s, const Rect& r, Color tint, bool keep_shape, float part) override {
        if (Take(Kind::Picture)) {
            sprite = &s;
            local = r;
            color = tint;
            whole = !keep_shape && part >= 1.0f;
        }
    }
    void RadialPicture(const Sprite*, const Rect&, float, bool, Color, bool) override {
        Take(Kind::Other);
    }
    void Fill(const Rect& r, Color c) override {
        if (Take(Kind::Fill)) {
            local = r;
            color = c;
            whole = true;
        }
    }
    void FillPolygon(std::span<const Vec2>, Color) override { Take(Kind::Other); }
    void Text(const std::string&, const Rect&, const TextStyle&) override { Take(Kind::Other); }
    Vec2 MeasureText(const std::string&, const TextStyle&) override { return {}; }
    void PushClip(const Rect&) override {}
    void PopClip() override {}

  private:
    // The first call wins and later ones change nothing, so a component that draws several things
    // is judged by its first.
    bool Take(Kind k) {
        if (kind != Kind::Nothing) return false;
        kind = k;
        return true;
    }
};

// Asks the objects in draw order what they draw until one draws something.
bool FindFirstPaint(const GameObject& object, FirstPaint& first) {
    // The same tests and order as in DrawObject, so that the answer matches what is really drawn.
    if (!object.activeSelf() || object.IsDestroyed()) return false;
    for (const auto& c : object.components()) {
        if (!c->enabled()) continue;
        first.transform = object.LocalToCanvas();
        first.alpha = object.WorldAlpha();
        c->Draw(first);
        if (first.kind != FirstPaint::Kind::Nothing) return true;
    }
    for (const auto& child : object.children()) {
        if (FindFirstPaint(*child, first)) return true;
    }
    return false;
}

// Stands in for the renderer to learn which pictures a frame draws that were never read.
class NewPictures final : public Painter {
  public:
    explicit NewPictures(const TextureCache& cache) : cache_(cache) {}
    // One sprite may be drawn in several places, and each adds its own box and scale to the list.
    std::map<const Sprite*, std::vector<TextureCache::Drawing>> found;
    Affine transform;
    float alpha = 1.0f;

    void Picture(const Sprite& s, const Rect& r, Color tint, bool keep_shape, float) override {
        Note(s, r, tint, keep_shape);
    }
    void RadialPicture(const Sprite* s, const Rect& r, float, bool, Color tint,
                       bool keep_shape) override {
        if (s) Note(*s, r, tint, keep_shape);
    }
    void Fill(const Rect&, Color) override {}
    void FillPolygon(std::span<const Vec2>, Color) override {}
    void Text(const std::string&, const Rect&, const TextStyle&) override {}
    Vec2 MeasureText(const std::string&, const TextStyle&) override { return {}; }
    void PushClip(const Rect&) override {}
    void PopClip() override {}

  private:
    // As Renderer::Picture skips what it would not draw.
    void Note(const Sprite& s, const Rect& r, Color tint, bool keep_shape) {
        // Sprites known to the cache are left out, so a screen whose pictures have all been read
        // leaves the map empty and needs no prefetch.
        if (tint.a * alpha <= 0.0f || r.w <= 0.0f || r.h <= 0.0f || cache_.Known(s)) return;
        // The transform includes the view, so the two lengths are output pixels per local unit
        // along each axis: an object scaled by 2 under a view of 0.5 gives 1.
        found[&s].push_back({r, std::hypot(transform.a, transform.b),
                             std::hypot(transform.c, transform.d), keep_shape});
    }
    const TextureCache& cache_;
};

void FindNewPictures(const GameObject& object, const Affine& view, NewPictures& fresh) {
    if (!object.activeSelf() || object.IsDestroyed()) return;
    const Affine transform = view * object.LocalToCanvas();
    const float alpha = object.WorldAlpha();
    for (const auto& c : object.components()) {
        if (!c->enabled()) continue;
        fresh.transform = transform;
        fresh.alpha = alpha;
        c->Draw(fresh);
    }
    for (const auto& child : object.children())
        FindNewPictures(*child, view, fresh);
    // Transform and opacity are set again because the walk through the children has overwritten
    // them.
    for (const auto& c : object.components()) {
        if (!c->enabled()) continue;
        fresh.transform = transform;
        fresh.alpha = alpha;
        c->DrawAfterChildren(fresh);
    }
}

}  // namespace

// The smaller ratio wins, so the whole canvas stays visible and is centred. A canvas of 1080 by
// 1920 in an output of 1080 by 2400 has the ratios 1 and 1.25, which gives scale 1, x 0 and y 240.
// The lower bound keeps the scale above zero when the output has no size.
CanvasFit CanvasFit::For(float output_width, float output_height) {
    const Vec2 canvas = SceneTree::kCanvasSize;
    CanvasFit fit;
    fit.scale = std::max(1e-6f, std::min(output_width / canvas.x, output_height / canvas.y));
    fit.x = (output_width - canvas.x * fit.scale) / 2.0f;
    fit.y = (output_height - canvas.y * fit.scale) / 2.0f;
    return fit;
}

// False for points in the bands around the canvas, where nothing of the scene is drawn.
bool CanvasFit::InCanvas(Vec2 output_point) const {
    const Vec2 p = ToCanvas(output_point);
    return Rect{0, 0, SceneTree::kCanvasSize.x, SceneTree::kCanvasSize.y}.Contains(p);
}

// When SDL cannot describe the renderer, software_ stays false and DrawTexture and Fill do without
// their cached copies.
Renderer::Renderer(SDL_Renderer* renderer) : sdl_(renderer), cache_(renderer) {
    SDL_RendererInfo info;
    software_ = renderer && SDL_GetRendererInfo(renderer, &info) == 0 &&
                (info.flags & SDL_RENDERER_SOFTWARE) != 0;
}

void Renderer::Draw(SceneTree& tree) {
    cache_.BeginFrame(tree.resources().assetsDir());
    int width = 0, height = 0;
    SDL_GetRendererOutputSize(sdl_, &width, &height);
    SDL_RenderSetClipRect(sdl_, nullptr);
    const CanvasFit fit = CanvasFit::For(static_cast<float>(width), static_cast<float>(height));
    // Scaling comes first and the offset is added in output pixels: with scale 1 and y 240, canvas
    // point (540, 960) lands at (540, 1200).
    const Affine view = Affine::Translate({fit.x, fit.y}) * Affine::Scale({fit.scale, fit.scale});
    const std::vector<GameObject*> roots = RootsInDrawOrder(tree);
    // A new screen's pictures are read all at once before it is drawn.
    NewPictures fresh(cache_);
    // A component's Draw can run three times in one frame: here, in the cover check and for real.
    // It should therefore ask for the same drawing each time and advance nothing.
    for (GameObject* root : roots)
        FindNewPictures(*root, view, fresh);
    if (!fresh.found.empty()) cache_.Prefetch(fresh.found);
    // A background that hides the whole output makes clearing it needless, which saves the
    // software renderer a full-screen fill.
    const bool whole_output = fit.x == 0.0f && fit.y == 0.0f &&
                              SceneTree::kCanvasSize.x * fit.scale == static_cast<float>(width) &&
                              SceneTree::kCanvasSize.y * fit.scale == static_cast<float>(height);
    // With bands the clear always happens, as no picture on the canvas would paint over what the
    // last frame left in them.
    if (!whole_output || !CoversCanvas(roots, view)) {
        SDL_SetRenderDrawBlendMode(sdl_, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(sdl_, 0, 0, 0, 255);
        SDL_RenderClear(sdl_);
    }

    // Rounded outwards so that partly covered edge pixels are not cut off: a canvas from 10.5 to
    // 310.5 gets x 10 and width 301.
    const int x0 = static_cast<int>(std::floor(fit.x)), y0 = static_cast<int>(std::floor(fit.y));
    const SDL_Rect canvas{
        x0, y0, static_cast<int>(std::ceil(fit.x + SceneTree::kCanvasSize.x * fit.scale)) - x0,
        static_cast<int>(std::ceil(fit.y + SceneTree::kCanvasSize.y * fit.scale)) - y0};
    // This base clip stays at the bottom of the stack for the whole frame; DrawObject and PopClip
    // rely on finding it there.
    clips_.assign(1, canvas);
    SetClip(canvas);
    focused_ = tree.focusRingShown() ? tree.selected() : nullptr;
    for (GameObject* root : roots)
        DrawObject(*root, view);
    // Cleared again so that no pointer to an object outlives the frame, since the object may be
    // destroyed before the next one.
    focused_ = nullptr;
    clips_.clear();
    SDL_RenderSetClipRect(sdl_, nullptr);
    // Drawing holds cached textures by bare pointer, so eviction waits until the last one has been
    // used.
    cache_.Evict();
}

// Answers true just when the first thing painted is a full, opaque fill or picture reaching all
// four canvas edges. Any doubt gives false, which costs a clear but leaves no stale pixels.
bool Renderer::CoversCanvas(const std::vector<GameObject*>& roots, const Affine& view) {
    FirstPaint first;
    for (const GameObject* root : roots) {
        if (FindFirstPaint(*root, first)) break;
    }
    using Kind = FirstPaint::Kind;
    if (first.kind != Kind::Picture && first.kind != Kind::Fill) return false;
    if (!first.whole || first.color.a * first.alpha < 1.0f) return false;
    const Affine& m = first.transform;
    if (!AxisAligned(m)) return false;
    const Rect& r = first.local;
    const Vec2 a = m.Apply({r.x, r.y}), b = m.Apply({r.x + r.w, r.y + r.h});
    const Vec2 size = SceneTree::kCanvasSize;
    // The corners are compared by minimum and maximum because a mirrored object swaps them.
    if (std::min(a.x, b.x) > 0.0f || std::min(a.y, b.y) > 0.0f || std::max(a.x, b.x) < size.x ||
        std::max(a.y, b.y) < size.y) {
        return false;
    }
    if (first.kind == Kind::Fill) return true;
    // Asks for the size in output pixels that Picture will ask for shortly after, so the check and
    // the drawing want the same texture. A picture with transparent parts does not count as a
    // cover.
    const Affine t = view * m;
    const Texture* texture =
        cache_.SpriteTexture(*first.sprite, std::hypot(t.a, t.b) * r.w, std::hypot(t.c, t.d) * r.h);
    return texture && texture->opaque;
}

// Paints an object's components, then its children on top, then what the components draw after the
// children, and last the focus ring.
void Renderer::DrawObject(const GameObject& object, const Affine& view) {
    if (!object.activeSelf() || object.IsDestroyed()) return;
    const Affine transform = view * object.LocalToCanvas();
    const float alpha = object.WorldAlpha();
    // A clip pushed by a component also holds for the children. The depth noted here lets the end
    // of this call drop clips that were not popped, so they cannot reach the next sibling.
    const size_t clips = clips_.size();
    for (const auto& component : object.components()) {
        if (!component->enabled()) continue;
        transform_ = transform;
        alpha_ = alpha;
        component->Draw(*this);
    }
    for (const auto& child : object.children())
        DrawObject(*child, view);
    // The children have overwritten transform_ and alpha_, so both are restored for each
    // component.
    for (const auto& component : object.components()) {
        if (!component->enabled()) continue;
        transform_ = transform;
        alpha_ = alpha;
        component->DrawAfterChildren(*this);
    }
    if (&object == focused_) {
        transform_ = transform;
        alpha_ = 1.0f;  // the ring shows at full strength over a control fading in
        DrawFocusRing(*this, object.LocalRect());
    }
    if (clips_.size() > clips) {
        clips_.resize(clips);
        SetClip(clips_.back());
    }
}

SDL_Texture* Renderer::SpriteTexture(const Sprite& sprite, float width, float height) {
    const Texture* texture = cache_.SpriteTexture(sprite, width, height);
    return texture ? texture->texture : nullptr;
}

// Shrinks `local` in place when the shape is kept, and the caller must draw into that changed box.
// The texture is chosen by the box's size in output pixels, so transform_ has to be current. Null
// means there is nothing to draw.
const Renderer::Texture* Renderer::PictureTexture(const Sprite& sprite, Rect& local,
                                                  bool keep_shape) {
    const TextureCache::Picture& picture = cache_.PictureFor(sprite);
    if (picture.failed) return nullptr;
    if (keep_shape) local = FitAspect(local, picture.aspect);
    const float px_w = std::hypot(transform_.a, transform_.b) * local.w;
    const float px_h = std::hypot(transform_.c, transform_.d) * local.h;
    // Under half a pixel shows nothing; an SVG would be rasterised at its own size instead.
    if (px_w < 0.5f || px_h < 0.5f) return nullptr;
    return cache_.SpriteTexture(sprite, px_w, px_h);
}

void Renderer::Picture(const Sprite& sprite, const Rect& local, Color tint, bool keep_shape,
                       float part) {
    const Color c = WithAlpha(tint, alpha_);
    if (c.a <= 0.0f || local.w <= 0.0f || local.h <= 0.0f) return;
    Rect box = local;
    const Texture* texture = PictureTexture(sprite, box, keep_shape);
    if (!texture) return;
    Rect src{0.0f, 0.0f, static_cast<float>(texture->width), static_cast<float>(texture->height)};
    // Box and source are cut by the same share, so the picture is uncovered from the left rather
    // than squeezed: with 0.25, a box 200 wide and a texture 400 wide become 50 and 100. The
    // texture was fetched for the full box, so a bar that fills up keeps asking for one size.
    if (part < 1.0f) {
        box.w *= part;
        src.w *= part;
    }
    DrawTexture(*texture, src, box, c);
}

void Renderer::RadialPicture(const Sprite* sprite, const Rect& local, float amount, bool clockwise,
                             Color tint, bool keep_shape) {
    const Color c = WithAlpha(tint, alpha_);
    if (c.a <= 0.0f || local.w <= 0.0f || local.h <= 0.0f) return;
    Rect box = local;
    const Texture* texture = nullptr;
    // Without a sprite the sector is filled with plain colour, but a sprite that has no texture
    // draws nothing, so a missing picture does not turn into a solid block.
    if (sprite && !(texture = PictureTexture(*sprite, box, keep_shape))) return;
    DrawRadial(sdl_, texture, box, amount, clockwise, transform_, c);
}

// Takes one of three routes by the transform: a plain copy when upright, a turned copy when the
// axes stay at right angles, and textured triangles when sheared.
void Renderer::DrawTexture(const Texture& texture, const Rect& src, const Rect& local, Color tint) {
    const SDL_Color c = ToSdl(tint);
    if (c.a == 0) return;
    SDL_Texture* tex = texture.texture;
    // The texture is shared by all its users, so colour, opacity and blending are set afresh for
    // each draw. Baked() also relies on these two values being in place.
    SDL_SetTextureColorMod(tex, c.r, c.g, c.b);
    SDL_SetTextureAlphaMod(tex, c.a);
    // Opaque pictures drawn fully opaque need no blending, which the software renderer
    // rewards.
    SDL_SetTextureBlendMode(
        tex, texture.opaque && c.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    // At least one texel each way, so a very thin slice still has a source: 0.4 would round to 0.
    const SDL_Rect s{static_cast<int>(std::lround(src.x)), static_cast<int>(std::lround(src.y)),
                     std::max(1, static_cast<int>(std::lround(src.w))),
                     std::max(1, static_cast<int>(std::lround(src.h)))};
    const Affine& m = transform_;
    if (AxisAligned(m)) {
        Vec2 p0 = m.Apply({local.x, local.y});
        Vec2 p1 = m.Apply({local.x + local.w, local.y + local.h});
        int flip = SDL_FLIP_NONE;
        // SDL wants a positive size, so a mirrored box is reordered and the mirroring passed on as
        // a flip. A box from 0 to 100 scaled by -1 becomes -100 to 0, flipped.
        if (p1.x < p0.x) {
            std::swap(p0.x, p1.x);
            flip |= SDL_FLIP_HORIZONTAL;
        }
        if (p1.y < p0.y) {
            std::swap(p0.y, p1.y);
            flip |= SDL_FLIP_VERTICAL;
        }
        const SDL_FRect d{p0.x, p0.y, p1.x - p0.x, p1.y - p0.y};
        const bool tinted = c.r != 255 || c.g != 255 || c.b != 255 || c.a != 255;
        if (flip == SDL_FLIP_NONE && tinted && software_) {
            // The copy keeps the source's size with the tint already in it, and scaling is left to
            // the draw. If no copy can be had, the direct route below does the same work.
            if (const Texture* baked = Baked(texture, s, c, 0.0, SDL_FLIP_NONE, s.w, s.h)) {
                SDL_RenderCopyF(sdl_, baked->texture, nullptr, &d);
                return;
            }
        }
        if (flip == SDL_FLIP_NONE) {
            SDL_RenderCopyF(sdl_, tex, &s, &d);
        } else {
            SDL_RenderCopyExF(sdl_, tex, &s, &d, 0.0, nullptr, static_cast<SDL_RendererFlip>(flip));
        }
        return;
    }
    if (NoShear(m)) {
        const float sx = std::hypot(m.a, m.b);
        // The determinant divided by the x scale gives the y scale with its sign, and a negative
        // one means mirrored. For a = 0, b = 2, c = 3, d = 0 this is -6 / 2 = -3: height times 3,
        // flipped, at 90 degrees.
        float sy = (m.a * m.d - m.b * m.c) / sx;
        const SDL_RendererFlip flip = sy < 0.0f ? SDL_FLIP_VERTICAL : SDL_FLIP_NONE;
        sy = std::fabs(sy);
        const Vec2 centre = m.Apply({local.x + local.w / 2.0f, local.y + local.h / 2.0f});
        const float w = local.w * sx, h = local.h * sy;
        // The box as it would lie before turning. SDL turns it about its own centre when no other
        // point is given, hence the placement around the mapped centre.
        const SDL_FRect d{centre.x - w / 2.0f, centre.y - h / 2.0f, w, h};
        const double degrees = std::atan2(m.b, m.a) * 180.0 / kPi;
        if (software_) {
            const int iw = std::max(1, static_cast<int>(std::lround(w)));
            const int ih = std::max(1, static_cast<int>(std::lround(h)));
            if (const Texture* baked = Baked(texture, s, c, degrees, flip, iw, ih)) {
                // The turned copy is larger than the picture to hold its corners, so it is placed
                // by its centre and drawn at its own size.
                const SDL_FRect around{centre.x - baked->width / 2.0f,
                                       centre.y - baked->height / 2.0f, float(baked->width),
                                       float(baked->height)};
                SDL_RenderCopyF(sdl_, baked->texture, nullptr, &around);
                return;
            }
        }
        SDL_RenderCopyExF(sdl_, tex, &s, &d, degrees, nullptr, flip);
        return;
    }
    // Sheared by a parent's uneven scale: textured triangles.
    SDL_SetTextureColorMod(tex, 255, 255, 255);
    SDL_SetTextureAlphaMod(tex, 255);
    SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
    // Texture coordinates run from 0 to 1: a source ending at 100 in a texture 400 wide gives
    // 0.25.
    const float u0 = src.x / texture.width, v0 = src.y / texture.height;
    const float u1 = (src.x + src.w) / texture.width, v1 = (src.y + src.h) / texture.height;
    const SDL_Vertex v[4] = {
        Vertex(m.Apply({local.x, local.y}), c, u0, v0),
        Vertex(m.Apply({local.x + local.w, local.y}), c, u1, v0),
        Vertex(m.Apply({local.x + local.w, local.y + local.h}), c, u1, v1),
        Vertex(m.Apply({local.x, local.y + local.h}), c, u0, v1),
    };
    const int indices[6] = {0, 1, 2, 0, 2, 3};
    SDL_RenderGeometry(sdl_, tex, v, 4, indices, 6);
}

// Returns a copy with tint, turn and flip already applied, made once per key and then reused. Null
// sends the caller back to drawing directly.
const Renderer::Texture* Renderer::Baked(const Texture& texture, const SDL_Rect& src,
                                         SDL_Color tint, double degrees, SDL_RendererFlip flip,
                                         int width, int height) {
    // Hundredths of a degree, doubled, with the flip in the lowest bit: 30 degrees gives 6000, or
    // 6001 when flipped. The bit does not tell the kinds of flip apart, so callers must keep to
    // the vertical one.
    const int turn = static_cast<int>(std::lround(degrees * 100.0)) * 2 + (flip ? 1 : 0);
    const TextureCache::DerivedKey key{
        texture.texture,
        src.x,
        src.y,
        src.w,
        src.h,
        (uint32_t{tint.r} << 24) | (uint32_t{tint.g} << 16) | (uint32_t{tint.b} << 8) | tint.a,
        turn,
        width,
        height};
    return cache_.Derived(key, [&]() -> Texture {
        // Turned: room for the corners, whatever the angle.
        const double r = degrees * kPi / 180.0;
        // The bounds of the turned rectangle plus two spare pixels: 100 by 50 at 30 degrees needs
        // 111.6 by 93.3, which gives 114 by 96.
        const double cs = std::fabs(std::cos(r)), sn = std::fabs(std::sin(r));
        const int tw =
            degrees == 0.0 ? width : static_cast<int>(std::ceil(width * cs + height * sn)) + 2;
        const int th =
            degrees == 0.0 ? height : static_cast<int>(std::ceil(width * sn + height * cs)) + 2;
        SDL_Texture* baked =
            SDL_CreateTexture(sdl_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, tw, th);
        if (!baked) return {};
        SDL_Texture* previous = SDL_GetRenderTarget(sdl_);
        if (SDL_SetRenderTarget(sdl_, baked) != 0) {
            SDL_DestroyTexture(baked);
            return {};
        }
        // Blending is off so that the clear really writes transparent pixels, which the area
        // around a turned picture keeps.
        SDL_SetRenderDrawBlendMode(sdl_, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(sdl_, 0, 0, 0, 0);
        SDL_RenderClear(sdl_);
        // Copied as it is, tint and opacity applied: blending is left for when it is drawn.
        SDL_SetTextureBlendMode(texture.texture, SDL_BLENDMODE_NONE);
        const SDL_FRect d{(tw - width) / 2.0f, (th - height) / 2.0f, float(width), float(height)};
        // The tint comes from the modulation that DrawTexture has already set on the source, not
        // from the `tint` argument, so the two must agree or the copy is stored under the wrong
        // key.
        SDL_RenderCopyExF(sdl_, texture.texture, &src, &d, degrees, nullptr, flip);
        SDL_SetRenderTarget(sdl_, previous);
        // A turned copy has transparent corners, so it needs blending even when its source is
        // opaque.
        const bool opaque = texture.opaque && tint.a == 255 && degrees == 0.0;
        SDL_SetTextureBlendMode(baked, opaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(baked, SDL_ScaleModeLinear);
        return {baked, tw, th, opaque, 0};
    });
}

// The key leaves out the opacity, so a fading box keeps one texture through all its steps. The
// null source keeps these keys apart from those of Baked(), which name a real texture.
const Renderer::Texture* Renderer::SolidTexture(SDL_Color color, int width, int height) {
    // Fill cuts sizes down to whole pixels, so a box 0.6 wide arrives as 0 and is drawn by Fill's
    // ordinary route instead.
    if (width <= 0 || height <= 0) return nullptr;
    const uint32_t rgb = (uint32_t{color.r} << 16) | (uint32_t{color.g} << 8) | color.b;
    const TextureCache::DerivedKey key{nullptr, 0, 0, 0, 0, rgb, 0, width, height};
    return cache_.Derived(key, [&]() -> Texture {
        // No alpha of its own: blended by one opacity for the whole box, SDL's fast path.
        SDL_Texture* solid = SDL_CreateTexture(sdl_, SDL_PIXELFORMAT_RGB888,
                                               SDL_TEXTUREACCESS_TARGET, width, height);
        if (!solid) return {};
        SDL_Texture* previous = SDL_GetRenderTarget(sdl_);
        if (SDL_SetRenderTarget(sdl_, solid) != 0) {
            SDL_DestroyTexture(solid);
            return {};
        }
        SDL_SetRenderDrawBlendMode(sdl_, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(sdl_, color.r, color.g, color.b, 255);
        SDL_RenderClear(sdl_);
        SDL_SetRenderTarget(sdl_, previous);
        SDL_SetTextureBlendMode(solid, SDL_BLENDMODE_BLEND);
        return {solid, width, height, false, 0};
    });
}

void Renderer::Fill(const Rect& local, Color color) {
    const SDL_Color c = ToSdl(WithAlpha(color, alpha_));
    if (c.a == 0) return;
    if (AxisAligned(transform_)) {
        Vec2 p0 = transform_.Apply({local.x, local.y});
        Vec2 p1 = transform_.Apply({local.x + local.w, local.y + local.h});
        // Mirrored boxes are put in order; a plain colour needs no flip.
        if (p1.x < p0.x) std::swap(p0.x, p1.x);
        if (p1.y < p0.y) std::swap(p0.y, p1.y);
        SDL_SetRenderDrawBlendMode(sdl_, c.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
        SDL_SetRenderDrawColor(sdl_, c.r, c.g, c.b, c.a);
        const SDL_FRect d{p0.x, p0.y, p1.x - p0.x, p1.y - p0.y};
        if (c.a < 255 && software_) {
            if (const Texture* solid =
                    SolidTexture(c, static_cast<int>(d.w), static_cast<int>(d.h))) {
                // Set for each draw, because boxes of the same colour and size but other opacities
                // share this texture.
                SDL_SetTextureAlphaMod(solid->texture, c.a);
                SDL_RenderCopyF(sdl_, solid->texture, nullptr, &d);
                return;
            }
        }
        SDL_RenderFillRectF(sdl_, &d);
        return;
    }
    const Vec2 quad[4] = {{local.x, local.y},
                          {local.x + local.w, local.y},
                          {local.x + local.w, local.y + local.h},
                          {local.x, local.y + local.h}};
    // Passes the original colour, because FillPolygon applies alpha_ itself. Passing the faded one
    // would count an opacity of 0.5 twice and give 0.25.
    FillPolygon(quad, color);
}

// The points must form a convex shape as seen from the first one, since the triangles all start
// there.
void Renderer::FillPolygon(std::span<const Vec2> fan, Color color) {
    FillFan(sdl_, fan, transform_, ToSdl(WithAlpha(color, alpha_)));
}

// Text is rasterised at its final size on the output rather than scaled afterwards: a size of 40
// at 0.5 pixels per unit gives 20. The scale goes back through pixels_per_unit so that callers can
// turn the texture's size into local units. It is left unset when null is returned.
const Renderer::Texture* Renderer::TextTextureFor(const std::string& text, const Rect& local,
                                                  const TextStyle& style, float& pixels_per_unit) {
    const float k = std::hypot(transform_.c, transform_.d);  // output pixels per local unit
    const int size = static_cast<int>(std::lround(style.size * k));
    if (size < 1 || k <= 0.0f) return nullptr;
    const int align = style.align == TextAlign::Left    ? TTF_WRAPPED_ALIGN_LEFT
                      : style.align == TextAlign::Right ? TTF_WRAPPED_ALIGN_RIGHT
                                                        : TTF_WRAPPED_ALIGN_CENTER;
    // The wrap width is in output pixels like the font size; 0 means that no width limit applies.
    const int wrap = style.wrap && local.w > 0.0f ? static_cast<int>(std::floor(local.w * k)) : 0;
    pixels_per_unit = k;
    return cache_.TextTexture(text, std::min(size, 1000), style.color, style.bold, wrap, align);
}

void Renderer::Text(const std::string& text, const Rect& local, const TextStyle& style) {
    const float a = style.color.a * alpha_;
    if (text.empty() || a <= 0.0f) return;
    float k = 1.0f;
    const Texture* tex = TextTextureFor(text, local, style, k);
    if (!tex) return;
    // Back to local units: a texture 300 pixels wide at 0.5 pixels per unit is 600 wide, and
    // centred in a box of 1000 it starts 200 from the left. Text larger than its box sticks out
    // instead of shrinking.
    const float w = tex->width / k, h = tex->height / k;
    const float x = style.align == TextAlign::Left    ? local.x
                    : style.align == TextAlign::Right ? local.x + local.w - w
                                                      : local.x + (local.w - w) / 2.0f;
    // The glyph colour is already in the texture, so the tint is white and carries just the
    // opacity. A fade thus needs no new text texture.
    DrawTexture(*tex, {0, 0, float(tex->width), float(tex->height)},
                {x, local.y + (local.h - h) / 2.0f, w, h}, {1, 1, 1, a});
}

// Measures the texture that Text would draw under the current transform, so the two agree for
// unwrapped text. The empty box switches wrapping off.
Vec2 Renderer::MeasureText(const std::string& text, const TextStyle& style) {
    float k = 1.0f;
    const Texture* tex = TextTextureFor(text, {}, style, k);
    if (!tex) return {};
    return {tex->width / k, tex->height / k};
}

// A clip is intersected with the one around it, so nesting can narrow the visible area but not
// widen it. SDL clips to upright rectangles, so under a turned transform the outer clip is pushed
// again unchanged, which keeps pushes and pops in balance.
void Renderer::PushClip(const Rect& local) {
    if (clips_.empty()) return;
    SDL_Rect clip = clips_.back();
    if (AxisAligned(transform_)) {
        const Vec2 p0 = transform_.Apply({local.x, local.y});
        const Vec2 p1 = transform_.Apply({local.x + local.w, local.y + local.h});
        const SDL_Rect box{static_cast<int>(std::floor(std::min(p0.x, p1.x))),
                           static_cast<int>(std::floor(std::min(p0.y, p1.y))),
                           static_cast<int>(std::ceil(std::fabs(p1.x - p0.x))),
                           static_cast<int>(std::ceil(std::fabs(p1.y - p0.y)))};
        SDL_IntersectRect(&clips_.back(), &box, &clip);
    }
    clips_.push_back(clip);
    SetClip(clip);
}

void Renderer::PopClip() {
    // The canvas clip at the bottom is not popped, so an extra pop cannot open up the bands around
    // the canvas.
    if (clips_.size() <= 1) return;
    clips_.pop_back();
    SetClip(clips_.back());
}

void Renderer::SetClip(const SDL_Rect& clip) {
    SDL_RenderSetClipRect(sdl_, &clip);
}

}  // namespace engine
