/*
 * Draws a scene tree through SDL: Draw() fits the canvas into the output, walks the active objects
 * depth first and turns their components into textured quads and filled polygons. It first sets
 * the frame number, time, assets folder and canvas clip that the drawing methods read, so those
 * rely on being called from within it. Textures of pictures and texts live in two caches stamped
 * with the frame of their last use, and Evict() frees old ones after the drawing is done, which
 * keeps cached pointers good for the whole frame. RenderToPng() sends one frame down the same path
 * into a surface in memory.
 */
#include "engine/platform/Renderer.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "engine/core/Log.h"
#include "engine/core/Utf8.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Resources.h"
#include "engine/scene/SceneTree.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"

namespace engine {

namespace {

constexpr float kPi = 3.14159265358979f;
// Textures are kept within what every renderer can hold, and pictures too: a bigger one costs
// gigabytes and seconds to decode for no more on screen.
constexpr int kMaxTextureSide = 4096;
// An SVG is parsed whole before it is rasterised; art of the game's kind is a few kilobytes.
constexpr Sint64 kMaxSvgBytes = 1 << 20;
// Cached textures unused this many frames are freed: pictures after ten seconds at 60 Hz (a
// dialog shown again soon finds its pictures ready), texts sooner (a clock's text changes every
// second).
constexpr uint64_t kEvictPicturesAfterFrames = 600;
constexpr uint64_t kEvictTextsAfterFrames = 120;
// A soft limit: TextTexture() adds beyond it, and Evict() trims at the end of the frame.
constexpr size_t kMaxCachedTexts = 512;
// Bounds the set that keeps failed texts from being logged again; once it is full, further
// failures go unlogged.
constexpr size_t kMaxFailedTexts = 64;
// The most characters of a text handed to the font renderer: more than any label shows, and far
// less than what overflows its stack (it copies the text there to wrap it).
constexpr size_t kMaxDrawnCharacters = 4096;
// Indexed by weight, 0 for regular and 1 for bold, in step with fonts_ and font_failed_.
constexpr const char* kFontFiles[2] = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"};
constexpr const char* kSystemFontDir = "/usr/share/fonts/truetype/dejavu/";

constexpr Color kInk = Color::Rgb(0x1A1A1A);
constexpr Color kPlaceholder = Color::Rgb(0x8A8A8A);
constexpr Color kAccent = Color::Rgb(0x2E8B57);
constexpr Color kTrack = Color::Rgb(0x8A8A8A);
constexpr Color kKnobEdge = Color::Rgb(0x555555);
constexpr Color kWhite = Color::Rgb(0xFFFFFF);

// Clamps before scaling, as a colour outside 0..1 would wrap around in eight bits. Rounds to
// nearest: 0.5 gives 127.5 and so 128.
Uint8 Byte(float v) {
    return static_cast<Uint8>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

SDL_Color ToSdl(Color c) {
    return {Byte(c.r), Byte(c.g), Byte(c.b), Byte(c.a)};
}

Color WithAlpha(Color c, float alpha) {
    c.a *= alpha;
    return c;
}

// Mirroring and a half turn pass as well, since they just make a or d negative, so callers must
// put transformed corners in order. A quarter turn does not pass.
bool AxisAligned(const Affine& m) {
    return std::fabs(m.b) < 1e-4f && std::fabs(m.c) < 1e-4f;
}

// Rotation and scale without shear: the two axes stay at right angles.
bool NoShear(const Affine& m) {
    // The dot product is compared with the lengths of both axes, which makes the test independent
    // of scale: the axes may miss a right angle by about 0.06 degrees.
    const float sx = std::hypot(m.a, m.b), sy = std::hypot(m.c, m.d);
    return std::fabs(m.a * m.c + m.b * m.d) <= 1e-3f * sx * sy;
}

// Rounds a raster size up so that nearby sizes share one texture: steps of at most 1/16.
int Bucket(float size) {
    // For 1000 the step doubles up to 32 and the result is 1024, which every size from 993 to 1024
    // shares. Below 32 the step stays 1, and nothing comes out under 16 or over kMaxTextureSide.
    const int s = std::max(16, static_cast<int>(std::ceil(size)));
    int step = 1;
    while (step * 32 <= s)
        step *= 2;
    return std::min(kMaxTextureSide, (s + step - 1) / step * step);
}

bool SurfaceOpaque(SDL_Surface* surface) {
    if (surface->format->Amask == 0) return true;
    // When the pixels cannot be examined the answer is false, the harmless side to err on: the
    // texture is then blended without need, while a wrong true would paint its transparent parts
    // over what lies beneath.
    if (surface->format->BytesPerPixel != 4) return false;
    if (SDL_LockSurface(surface) != 0) return false;
    const Uint32 mask = surface->format->Amask;
    bool opaque = true;
    for (int y = 0; y < surface->h && opaque; ++y) {
        // Rows are found by pitch, as a row may be padded beyond its visible pixels.
        const auto* row = reinterpret_cast<const Uint32*>(
            static_cast<const Uint8*>(surface->pixels) + y * surface->pitch);
        for (int x = 0; x < surface->w; ++x) {
            if ((row[x] & mask) != mask) {
                opaque = false;
                break;
            }
        }
    }
    SDL_UnlockSurface(surface);
    return opaque;
}

// Why the picture in `rw` is refused without decoding it, or empty when it may be decoded: an
// SVG file over kMaxSvgBytes, a PNG whose header says it is over kMaxTextureSide on a side.
// Leaves `rw` at its start.
std::string TooLargeToDecode(SDL_RWops* rw, bool svg) {
    if (svg) {
        const Sint64 size = SDL_RWsize(rw);
        if (size <= kMaxSvgBytes) return {};
        return "an SVG of " + std::to_string(size) + " bytes, more than " +
               std::to_string(kMaxSvgBytes);
    }
    // Signature, then the IHDR chunk: length, type, width, height (big-endian).
    Uint8 head[24];
    // The 24 bytes are 8 of signature, 4 of length, 4 of type and 4 each of width and height,
    // hence the offsets 16 and 20 below. The seek comes before any return, so the decoder starts
    // at the first byte whatever was found.
    const bool read = SDL_RWread(rw, head, sizeof head, 1) == 1;
    SDL_RWseek(rw, 0, RW_SEEK_SET);
    constexpr Uint8 kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Other formats and files shorter than the header pass here; PictureFor() measures them after
    // decoding.
    if (!read || std::memcmp(head, kPng, sizeof kPng) != 0) return {};
    auto be32 = [&](int at) {
        return (Uint32{head[at]} << 24) | (Uint32{head[at + 1]} << 16) |
               (Uint32{head[at + 2]} << 8) | Uint32{head[at + 3]};
    };
    // Kept unsigned, so a huge size in the header cannot turn negative and slip under the limit.
    // The bytes 00 00 10 00 read as 4096 and pass; 00 00 10 01 is refused.
    const Uint32 w = be32(16), h = be32(20);
    if (w <= kMaxTextureSide && h <= kMaxTextureSide) return {};
    return std::to_string(w) + " x " + std::to_string(h) + " pixels, more than " +
           std::to_string(kMaxTextureSide) + " on a side";
}

// An SVG rasterised `width` wide (0: its own size). With a `height` too, the raster is made
// exactly width x height when the picture has that shape, so it is drawn without scaling: the
// rasteriser rounds its size up, which may add an empty row or column that is cut off here.
SDL_Surface* RasteriseSvg(const std::string& file, int width, int height) {
    // A side given as 0 follows from the other by the picture's shape. The loader leaves the
    // stream open, so it is closed here on both paths, and a refusal is put in SDL's error for the
    // caller to log.
    auto load = [&](int w, int h) -> SDL_Surface* {
        SDL_RWops* rw = SDL_RWFromFile(file.c_str(), "rb");
        if (!rw) return nullptr;
        if (const std::string refused = TooLargeToDecode(rw, true); !refused.empty()) {
            SDL_RWclose(rw);
            SDL_SetError("%s", refused.c_str());
            return nullptr;
        }
        SDL_Surface* s = IMG_LoadSizedSVG_RW(rw, w, h);
        SDL_RWclose(rw);
        return s;
    };
    SDL_Surface* surface = load(width, 0);
    if (!surface || height <= 0) return surface;
    // Asked for 100 x 80, a picture of shape 2:1 first comes out 100 x 50 and is made again as 160
    // x 80; drawing then squeezes it into place. A height short by a single pixel is put down to
    // rounding and kept.
    if (surface->h + 1 < height) {
        // Taller than the picture's shape: raster by height so both sides are covered.
        SDL_FreeSurface(surface);
        surface = load(0, height);
        if (!surface) return nullptr;
    }
    // A side exactly one pixel too long is the rasteriser's rounding and is trimmed, so 100 x 51
    // becomes 100 x 50. Larger differences come from the picture's shape and stay.
    const int w = surface->w == width + 1 ? width : surface->w;
    const int h = surface->h == height + 1 ? height : surface->h;
    if (w == surface->w && h == surface->h) return surface;
    SDL_Surface* cut = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, surface->format->format);
    if (cut) {
        // Without blending the pixels are copied with their alpha; blended onto the empty target,
        // soft edges would change.
        SDL_SetSurfaceBlendMode(surface, SDL_BLENDMODE_NONE);
        SDL_Rect part{0, 0, w, h};
        SDL_BlitSurface(surface, &part, cut, nullptr);
    }
    SDL_FreeSurface(surface);
    return cut;
}

// The largest rectangle of the given width-to-height ratio, centred in `r`. A 200 x 100 area with
// ratio 1 gives 100 x 100 moved right by 50; a 100 x 200 area with ratio 2 gives 100 x 50 moved
// down by 75.
Rect FitAspect(const Rect& r, float aspect) {
    if (aspect <= 0.0f || r.h <= 0.0f) return r;
    if (r.w / r.h > aspect) {
        const float w = r.h * aspect;
        return {r.x + (r.w - w) / 2.0f, r.y, w, r.h};
    }
    const float h = r.w / aspect;
    return {r.x, r.y + (r.h - h) / 2.0f, r.w, h};
}

// SDL refuses a whole batch with a coordinate a rounding error outside 0..1.
SDL_Vertex Vertex(Vec2 p, SDL_Color color, float u = 0.0f, float v = 0.0f) {
    return {{p.x, p.y}, color, {std::clamp(u, 0.0f, 1.0f), std::clamp(v, 0.0f, 1.0f)}};
}

}  // namespace

// The tighter direction sets the scale and the other gets equal bars on both sides: an output as
// high as the canvas but twice as wide has scale 1 and bars of half a canvas width. The lower
// bound keeps the scale above zero for an output without size, so the mapping can still be
// inverted.
CanvasFit CanvasFit::For(float output_width, float output_height) {
    const Vec2 canvas = SceneTree::kCanvasSize;
    CanvasFit fit;
    fit.scale = std::max(1e-6f, std::min(output_width / canvas.x, output_height / canvas.y));
    fit.x = (output_width - canvas.x * fit.scale) / 2.0f;
    fit.y = (output_height - canvas.y * fit.scale) / 2.0f;
    return fit;
}

// Tells points on the canvas from points in the bars around it, by testing in canvas units.
bool CanvasFit::InCanvas(Vec2 output_point) const {
    const Vec2 p = ToCanvas(output_point);
    return Rect{0, 0, SceneTree::kCanvasSize.x, SceneTree::kCanvasSize.y}.Contains(p);
}

// Borrows the SDL renderer: the destructor leaves it alone but destroys textures made with it, so
// this object must go first. If fonts cannot be started, pictures and shapes are still drawn.
Renderer::Renderer(SDL_Renderer* renderer) : sdl_(renderer) {
    if (TTF_Init() != 0) Log::Error(std::string("text rendering unavailable: ") + TTF_GetError());
    IMG_Init(IMG_INIT_PNG);
}

Renderer::~Renderer() {
    for (auto& [key, cached] : sprites_)
        SDL_DestroyTexture(cached.texture);
    for (auto& [key, cached] : texts_)
        SDL_DestroyTexture(cached.texture);
    // Fonts must be closed while the font library is still running, so TTF_Quit() comes after
    // them.
    for (TTF_Font* font : fonts_) {
        if (font) TTF_CloseFont(font);
    }
    TTF_Quit();
}

void Renderer::Draw(SceneTree& tree) {
    // Has to come before any drawing: cached textures are stamped with this number, and
    // LoadSprite() notices a new frame by it. Font() likewise needs assets_.
    ++frame_;
    time_ = tree.time();
    assets_ = tree.resources().assetsDir();
    int width = 0, height = 0;
    SDL_GetRendererOutputSize(sdl_, &width, &height);
    SDL_RenderSetClipRect(sdl_, nullptr);
    const CanvasFit fit = CanvasFit::For(static_cast<float>(width), static_cast<float>(height));
    // The right-hand factor applies first, so points are scaled and then moved by the bars.
    const Affine view = Affine::Translate({fit.x, fit.y}) * Affine::Scale({fit.scale, fit.scale});
    const std::vector<GameObject*> roots = RootsInDrawOrder(tree);
    // A background that hides the whole output makes clearing it needless, which saves the
    // software renderer a full-screen fill.
    const bool whole_output = fit.x == 0.0f && fit.y == 0.0f &&
                              SceneTree::kCanvasSize.x * fit.scale == static_cast<float>(width) &&
                              SceneTree::kCanvasSize.y * fit.scale == static_cast<float>(height);
    if (!whole_output || !CoversCanvas(roots, view)) {
        SDL_SetRenderDrawBlendMode(sdl_, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(sdl_, 0, 0, 0, 255);
        SDL_RenderClear(sdl_);
    }

    // Rounded outwards, so that a canvas edge inside a pixel still gets that pixel: from 10.5 to
    // 110.5 the clip starts at 10 and is 101 wide.
    const int x0 = static_cast<int>(std::floor(fit.x)), y0 = static_cast<int>(std::floor(fit.y));
    canvas_clip_ = {x0, y0,
                    static_cast<int>(std::ceil(fit.x + SceneTree::kCanvasSize.x * fit.scale)) - x0,
                    static_cast<int>(std::ceil(fit.y + SceneTree::kCanvasSize.y * fit.scale)) - y0};
    SDL_RenderSetClipRect(sdl_, &canvas_clip_);
    for (GameObject* root : roots)
        DrawObject(*root, view);
    SDL_RenderSetClipRect(sdl_, nullptr);
    // Must stay last, as the drawing above holds pointers into the caches.
    Evict();
}

namespace {
// The first component that draws anything, in draw order.
const Component* FirstDrawn(const GameObject& object) {
    // Follows the walk of DrawObject(): the same objects are skipped, and an object's own
    // components come before its children. The types listed below must match the ones drawn there,
    // or CoversCanvas() would judge by the wrong component and leave old pixels on screen.
    if (!object.activeSelf() || object.IsDestroyed()) return nullptr;
    for (const auto& c : object.components()) {
        if (!c->enabled()) continue;
        const Component* p = c.get();
        if (dynamic_cast<const Image*>(p) || dynamic_cast<const Text*>(p) ||
            dynamic_cast<const InputField*>(p) || dynamic_cast<const Toggle*>(p) ||
            dynamic_cast<const Slider*>(p)) {
            return p;
        }
    }
    for (const auto& child : object.children()) {
        if (const Component* c = FirstDrawn(*child)) return c;
    }
    return nullptr;
}
}  // namespace

// True only if the first thing drawn hides every canvas pixel, since whatever comes later lies on
// top of it. Any doubt gives false, which costs a clear. The tests that need no file come first
// and the picture is loaded last.
bool Renderer::CoversCanvas(const std::vector<GameObject*>& roots, const Affine& view) {
    const Component* first = nullptr;
    for (const GameObject* root : roots) {
        if ((first = FirstDrawn(*root))) break;
    }
    // Casting null gives null, so a scene that draws nothing is also cleared.
    const auto* image = dynamic_cast<const Image*>(first);
    if (!image || image->preserveAspect) return false;
    if (image->fillMethod != FillMethod::None && image->fillAmount() < 1.0f) return false;
    const GameObject& object = image->gameObject();
    if (image->color.a * object.WorldAlpha() < 1.0f) return false;
    const Affine m = object.LocalToCanvas();
    if (!AxisAligned(m)) return false;
    const Rect r = object.LocalRect();
    // Mirroring can swap the two corners, so the smaller and larger of each pair are compared with
    // the canvas.
    const Vec2 a = m.Apply({r.x, r.y}), b = m.Apply({r.x + r.w, r.y + r.h});
    const Vec2 size = SceneTree::kCanvasSize;
    if (std::min(a.x, b.x) > 0.0f || std::min(a.y, b.y) > 0.0f || std::max(a.x, b.x) < size.x ||
        std::max(a.y, b.y) < size.y) {
        return false;
    }
    if (!image->sprite) return true;
    // The same size in output pixels that DrawImage() works out, so both ask for the same texture
    // and a background SVG is rasterised once.
    const Affine t = view * m;
    const Cached* texture =
        LoadSprite(*image->sprite, std::hypot(t.a, t.b) * r.w, std::hypot(t.c, t.d) * r.h);
    return texture && texture->opaque;
}

void Renderer::DrawObject(const GameObject& object, const Affine& view) {
    // Returning here hides the children too, whatever their own state.
    if (!object.activeSelf() || object.IsDestroyed()) return;
    const Affine transform = view * object.LocalToCanvas();
    const float alpha = object.WorldAlpha();
    for (const auto& component : object.components()) {
        if (!component->enabled()) continue;
        const Component* c = component.get();
        if (const auto* image = dynamic_cast<const Image*>(c)) {
            DrawImage(*image, transform, alpha);
        } else if (const auto* text = dynamic_cast<const Text*>(c)) {
            DrawText(*text, transform, alpha);
        } else if (const auto* field = dynamic_cast<const InputField*>(c)) {
            DrawInputField(*field, transform, alpha);
        } else if (const auto* toggle = dynamic_cast<const Toggle*>(c)) {
            DrawToggle(*toggle, transform, alpha);
        } else if (const auto* slider = dynamic_cast<const Slider*>(c)) {
            DrawSlider(*slider, transform, alpha);
        }
    }
    // The children get the plain view, not `transform`: LocalToCanvas() already leads all the way
    // to the canvas, and passing the product on would apply this object's placement twice.
    for (const auto& child : object.children())
        DrawObject(*child, view);
}

// Learns what must be known about a picture before drawing: whether it is an SVG, its shape, and
// whether it can be used at all. The entry is made before the file is opened and keeps a failure,
// so a bad picture is logged once and not in each frame.
Renderer::Picture& Renderer::PictureFor(const Sprite& sprite) {
    const std::string file = sprite.file.string();
    if (auto it = pictures_.find(file); it != pictures_.end()) return it->second;
    Picture& picture = pictures_[file];
    SDL_RWops* rw = SDL_RWFromFile(file.c_str(), "rb");
    if (!rw) {
        picture.failed = true;
        Log::Error("cannot read picture '" + sprite.path + "': " + SDL_GetError());
        return picture;
    }
    picture.svg = sprite.file.extension() == ".svg" || IMG_isSVG(rw);
    if (const std::string refused = TooLargeToDecode(rw, picture.svg); !refused.empty()) {
        SDL_RWclose(rw);
        picture.failed = true;
        Log::Error("picture '" + sprite.path + "' not drawn: " + refused);
        return picture;
    }
    // An SVG is probed small for its shape and rasterised later at the size it is drawn.
    SDL_Surface* surface = picture.svg ? IMG_LoadSizedSVG_RW(rw, 256, 256) : IMG_Load_RW(rw, 0);
    SDL_RWclose(rw);
    if (!surface || surface->w <= 0 || surface->h <= 0) {
        picture.failed = true;
        Log::Error("cannot decode picture '" + sprite.path + "': " + IMG_GetError());
        if (surface) SDL_FreeSurface(surface);
        return picture;
    }
    // Formats whose size is not read ahead are held to the same limit once decoded.
    if (!picture.svg && (surface->w > kMaxTextureSide || surface->h > kMaxTextureSide)) {
        picture.failed = true;
        Log::Error("picture '" + sprite.path + "' not drawn: " + std::to_string(surface->w) +
                   " x " + std::to_string(surface->h) + " pixels, more than " +
                   std::to_string(kMaxTextureSide) + " on a side");
        SDL_FreeSurface(surface);
        return picture;
    }
    picture.aspect = static_cast<float>(surface->w) / static_cast<float>(surface->h);
    picture.firstFrame = frame_;
    if (!picture.svg) {
        // The decoded pixels are kept at once under size 0 x 0, the key LoadSprite() forms for
        // pictures that are not SVGs, so the first draw finds them there.
        Cached cached;
        cached.texture = SDL_CreateTextureFromSurface(sdl_, surface);
        cached.width = surface->w;
        cached.height = surface->h;
        cached.opaque = SurfaceOpaque(surface);
        cached.lastUsed = frame_;
        if (cached.texture) {
            SDL_SetTextureScaleMode(cached.texture, SDL_ScaleModeLinear);
            sprites_[{file, 0, 0}] = cached;
        } else {
            picture.failed = true;
            Log::Error("cannot make a texture of '" + sprite.path + "': " + SDL_GetError());
        }
    }
    SDL_FreeSurface(surface);
    return picture;
}

// Gives the texture for a picture drawn at width x height output pixels, or null once the picture
// has failed. The size matters for SVGs alone; other pictures have one texture, which is scaled on
// drawing. The pointer belongs to the cache and may be used until the frame ends.
const Renderer::Cached* Renderer::LoadSprite(const Sprite& sprite, float width, float height) {
    Picture& picture = PictureFor(sprite);
    if (picture.failed) return nullptr;
    const std::string file = sprite.file.string();
    int w = 0, h = 0;
    if (picture.svg && width > 0.0f && height > 0.0f) {
        w = std::clamp(static_cast<int>(std::lround(width)), 1, kMaxTextureSide);
        h = std::clamp(static_cast<int>(std::lround(height)), 1, kMaxTextureSide);
        // On the first request in a new frame the sizes gathered so far become those of the frame
        // before. They count only if that was the very last frame: a picture last drawn in frame 7
        // and again in frame 9 starts with an empty list. Lists are needed because one picture may
        // be drawn at several sizes in a frame.
        if (picture.frame != frame_) {
            picture.sizesBefore = picture.frame + 1 == frame_ ? std::move(picture.sizesNow)
                                                              : decltype(picture.sizesNow){};
            picture.sizesNow.clear();
            picture.frame = frame_;
        }
        const std::pair<int, int> size{w, h};
        // A size seen in the previous frame is at rest and gets its exact raster. A picture's
        // first frame counts as rest too, so a still picture is sharp from the start, as is the
        // single frame of RenderToPng(). A size that changes from frame to frame takes the shared
        // rasters below, since an exact one for each step would mean parsing the SVG every time.
        const bool steady = picture.firstFrame == frame_ ||
                            std::find(picture.sizesBefore.begin(), picture.sizesBefore.end(),
                                      size) != picture.sizesBefore.end();
        if (std::find(picture.sizesNow.begin(), picture.sizesNow.end(), size) ==
            picture.sizesNow.end()) {
            picture.sizesNow.push_back(size);
        }
        if (!steady) {
            // Wide enough to cover the drawn height too.
            const float raster = std::min(std::max(width, height * picture.aspect),
                                          kMaxTextureSide * std::min(1.0f, picture.aspect));
            // A square picture growing to 310 and then 320 pixels uses the 320 raster for both.
            // The cap above allows for the height that follows from the width: with an aspect of
            // 0.5 the width stops at 2048, where the height reaches 4096.
            w = Bucket(raster);
            h = 0;
        }
    }
    const auto key = std::make_tuple(file, w, h);
    if (auto it = sprites_.find(key); it != sprites_.end()) {
        it->second.lastUsed = frame_;
        return &it->second;
    }
    SDL_Surface* surface = nullptr;
    if (!picture.svg) {
        // Read again after it was evicted: the file may have changed since.
        SDL_RWops* rw = SDL_RWFromFile(file.c_str(), "rb");
        if (rw && !TooLargeToDecode(rw, false).empty()) {
            SDL_RWclose(rw);
            rw = nullptr;
            SDL_SetError("it grew over %d pixels on a side", kMaxTextureSide);
        }
        // The loader closes the stream itself here, unlike in RasteriseSvg().
        surface = rw ? IMG_Load_RW(rw, 1) : nullptr;
    } else {
        surface = RasteriseSvg(file, w, h);
    }
    SDL_Texture* texture = surface ? SDL_CreateTextureFromSurface(sdl_, surface) : nullptr;
    if (!texture) {
        // The file went away or changed since it was first read.
        picture.failed = true;
        // Marking the picture as failed stops further attempts at any size, so this too is logged
        // once. Rasters already cached are no longer handed out either.
        Log::Error("cannot load picture '" + sprite.path + "': " + SDL_GetError());
        if (surface) SDL_FreeSurface(surface);
        return nullptr;
    }
    SDL_SetTextureScaleMode(texture, SDL_ScaleModeLinear);
    Cached cached{texture, surface->w, surface->h, SurfaceOpaque(surface), frame_};
    SDL_FreeSurface(surface);
    return &(sprites_[key] = cached);
}

// Lends the cached texture, or null if there is none. The caller must not destroy it, and must ask
// again in a later frame, because Evict() may have freed it.
SDL_Texture* Renderer::SpriteTexture(const Sprite& sprite, float width, float height) {
    const Cached* cached = LoadSprite(sprite, width, height);
    return cached ? cached->texture : nullptr;
}

void Renderer::DrawImage(const Image& image, const Affine& transform, float alpha) {
    const Color tint = WithAlpha(image.color, alpha);
    if (tint.a <= 0.0f) return;
    Rect local = image.gameObject().LocalRect();
    if (local.w <= 0.0f || local.h <= 0.0f) return;
    // An image without a fill method ignores its fill amount and is drawn whole.
    const float amount = image.fillMethod == FillMethod::None ? 1.0f : image.fillAmount();
    if (amount <= 0.0f) return;

    const Cached* texture = nullptr;
    if (image.sprite) {
        Picture& picture = PictureFor(*image.sprite);
        if (picture.failed) return;
        // The shape is fitted before the pixel size is worked out, so an SVG is rasterised for the
        // area it really covers.
        if (image.preserveAspect) local = FitAspect(local, picture.aspect);
        const float px_w = std::hypot(transform.a, transform.b) * local.w;
        const float px_h = std::hypot(transform.c, transform.d) * local.h;
        // Under half a pixel shows nothing; an SVG would be rasterised at its own size instead.
        if (px_w < 0.5f || px_h < 0.5f) return;
        texture = LoadSprite(*image.sprite, px_w, px_h);
        if (!texture) return;
    }
    const Rect whole{0.0f, 0.0f, texture ? static_cast<float>(texture->width) : 0.0f,
                     texture ? static_cast<float>(texture->height) : 0.0f};
    if (image.fillMethod == FillMethod::Radial360 && amount < 1.0f) {
        DrawRadial(texture, local, amount, image.fillClockwise, transform, tint);
        return;
    }
    Rect src = whole;
    // Cuts the same share off the area and the picture, so the picture is uncovered and not
    // squeezed: at 0.25, an area 200 wide with a texture 400 wide draws its first 100 texels over
    // 50 units. This comes after LoadSprite(), so a moving bar keeps asking for the same raster.
    if (image.fillMethod == FillMethod::Horizontal && amount < 1.0f) {
        local.w *= amount;
        src.w *= amount;
    }
    if (texture) {
        DrawTexture(*texture, src, local, transform, tint);
    } else {
        FillRect(local, transform, tint);
    }
}

// Draws the `src` part of a texture, in texels, over `local`, in the object's units. Plain and
// mirrored placements use a simple copy, rotated ones a rotated copy, and sheared ones two
// triangles, since SDL's copies cannot shear.
void Renderer::DrawTexture(const Cached& texture, const Rect& src, const Rect& local,
                           const Affine& transform, Color tint) {
    const SDL_Color c = ToSdl(tint);
    if (c.a == 0) return;
    SDL_Texture* tex = texture.texture;
    // Tint, alpha and blend mode stay with the texture, which several components may share, so
    // they are set again for each draw.
    SDL_SetTextureColorMod(tex, c.r, c.g, c.b);
    SDL_SetTextureAlphaMod(tex, c.a);
    // Opaque pictures drawn fully opaque need no blending, which the software renderer
    // rewards.
    SDL_SetTextureBlendMode(
        tex, texture.opaque && c.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    // A narrow slice of a picture can round to no texels at all; at least one is taken so that the
    // slice still shows.
    const SDL_Rect s{static_cast<int>(std::lround(src.x)), static_cast<int>(std::lround(src.y)),
                     std::max(1, static_cast<int>(std::lround(src.w))),
                     std::max(1, static_cast<int>(std::lround(src.h)))};
    const Affine& m = transform;
    if (AxisAligned(m)) {
        Vec2 p0 = m.Apply({local.x, local.y});
        Vec2 p1 = m.Apply({local.x + local.w, local.y + local.h});
        int flip = SDL_FLIP_NONE;
        // SDL wants a positive size, so a mirrored area has its corners swapped and the mirroring
        // is passed on as a flip. A half turn becomes both flips at once.
        if (p1.x < p0.x) {
            std::swap(p0.x, p1.x);
            flip |= SDL_FLIP_HORIZONTAL;
        }
        if (p1.y < p0.y) {
            std::swap(p0.y, p1.y);
            flip |= SDL_FLIP_VERTICAL;
        }
        const SDL_FRect d{p0.x, p0.y, p1.x - p0.x, p1.y - p0.y};
        if (flip == SDL_FLIP_NONE) {
            SDL_RenderCopyF(sdl_, tex, &s, &d);
        } else {
            SDL_RenderCopyExF(sdl_, tex, &s, &d, 0.0, nullptr, static_cast<SDL_RendererFlip>(flip));
        }
        return;
    }
    if (NoShear(m)) {
        const float sx = std::hypot(m.a, m.b);
        // The determinant divided by the x scale is the y scale with its sign; a negative one
        // means the placement is mirrored, which is drawn as a vertical flip plus a rotation. With
        // a = 0, b = 2, c = -2, d = 0 both scales are 2 and the angle is 90 degrees.
        float sy = (m.a * m.d - m.b * m.c) / sx;
        const SDL_RendererFlip flip = sy < 0.0f ? SDL_FLIP_VERTICAL : SDL_FLIP_NONE;
        sy = std::fabs(sy);
        const Vec2 centre = m.Apply({local.x + local.w / 2.0f, local.y + local.h / 2.0f});
        const float w = local.w * sx, h = local.h * sy;
        // SDL turns the rectangle about its own centre, so it is given unrotated around the
        // transformed centre.
        const SDL_FRect d{centre.x - w / 2.0f, centre.y - h / 2.0f, w, h};
        const double degrees = std::atan2(m.b, m.a) * 180.0 / kPi;
        SDL_RenderCopyExF(sdl_, tex, &s, &d, degrees, nullptr, flip);
        return;
    }
    // Sheared by a parent's uneven scale: textured triangles.
    SDL_SetTextureColorMod(tex, 255, 255, 255);
    SDL_SetTextureAlphaMod(tex, 255);
    SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
    // Triangles take texture positions as fractions from 0 to 1, unlike the texels of the copies
    // above. The tint travels in the vertex colours, so the texture's own were put back to
    // neutral.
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

void Renderer::FillRect(const Rect& local, const Affine& transform, Color color) {
    const SDL_Color c = ToSdl(color);
    if (c.a == 0) return;
    if (AxisAligned(transform)) {
        Vec2 p0 = transform.Apply({local.x, local.y});
        Vec2 p1 = transform.Apply({local.x + local.w, local.y + local.h});
        if (p1.x < p0.x) std::swap(p0.x, p1.x);
        if (p1.y < p0.y) std::swap(p0.y, p1.y);
        // A fully opaque fill can overwrite what is there, which saves reading and mixing the old
        // pixels.
        SDL_SetRenderDrawBlendMode(sdl_, c.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
        SDL_SetRenderDrawColor(sdl_, c.r, c.g, c.b, c.a);
        const SDL_FRect d{p0.x, p0.y, p1.x - p0.x, p1.y - p0.y};
        SDL_RenderFillRectF(sdl_, &d);
        return;
    }
    // The corners go round the outline; in a crossed order the two triangles would not make up the
    // rectangle.
    FillPolygon({{local.x, local.y},
                 {local.x + local.w, local.y},
                 {local.x + local.w, local.y + local.h},
                 {local.x, local.y + local.h}},
                transform, color);
}

// Fills a shape as triangles that share its first point, so the whole outline must be visible from
// that point. Five points give three triangles: 0 1 2, 0 2 3 and 0 3 4. Fewer than three points
// draw nothing.
void Renderer::FillPolygon(const std::vector<Vec2>& fan, const Affine& transform, Color color) {
    if (fan.size() < 3) return;
    const SDL_Color c = ToSdl(color);
    if (c.a == 0) return;
    std::vector<SDL_Vertex> vertices;
    vertices.reserve(fan.size());
    for (const Vec2 p : fan)
        vertices.push_back(Vertex(transform.Apply(p), c));
    std::vector<int> indices;
    indices.reserve((fan.size() - 2) * 3);
    for (int i = 1; i + 1 < static_cast<int>(fan.size()); ++i) {
        indices.insert(indices.end(), {0, i, i + 1});
    }
    SDL_SetRenderDrawBlendMode(sdl_, SDL_BLENDMODE_BLEND);
    SDL_RenderGeometry(sdl_, nullptr, vertices.data(), static_cast<int>(vertices.size()),
                       indices.data(), static_cast<int>(indices.size()));
}

void Renderer::FillDisc(Vec2 centre, float radius, const Affine& transform, Color color) {
    constexpr int kSegments = 40;
    std::vector<Vec2> fan{centre};
    // Runs up to and including kSegments, so that the last rim point meets the first and closes
    // the disc: 42 points with the centre, 40 triangles. The rim is transformed with the rest, so
    // an uneven scale gives an ellipse.
    for (int i = 0; i <= kSegments; ++i) {
        const float a = 2.0f * kPi * static_cast<float>(i) / kSegments;
        fan.push_back({centre.x + radius * std::cos(a), centre.y + radius * std::sin(a)});
    }
    FillPolygon(fan, transform, color);
}

void Renderer::DrawLine(Vec2 from, Vec2 to, float width, const Affine& transform, Color color) {
    const Vec2 d = to - from;
    const float length = std::hypot(d.x, d.y);
    // Two equal points have no direction, and the divisions below would be by zero.
    if (length <= 0.0f) return;
    // Half the width at a right angle to the line. From (0, 0) to (10, 0) with width 4 it is (0,
    // 2), so the strip reaches from -2 to 2 and ends flush with both points.
    const Vec2 n{-d.y / length * width / 2.0f, d.x / length * width / 2.0f};
    FillPolygon({from + n, to + n, to - n, from - n}, transform, color);
}

void Renderer::DrawRadial(const Cached* texture, const Rect& local, float amount, bool clockwise,
                          const Affine& transform, Color tint) {
    // The part of the rectangle swept from 12 o'clock by the fill angle: a fan from the centre
    // through the corners passed, ending where the sweep meets the edge.
    const Vec2 centre{local.x + local.w / 2.0f, local.y + local.h / 2.0f};
    const float hw = local.w / 2.0f, hh = local.h / 2.0f;
    const float side = clockwise ? 1.0f : -1.0f;
    // Where a ray from the centre leaves the rectangle. Angle 0 points up, as y grows downwards,
    // and `side` mirrors the sweep for anticlockwise. The nearer of the vertical and horizontal
    // sides wins; a ray running along a side never meets it and gets the largest distance, so the
    // other side decides.
    auto edge = [&](float angle) {
        const Vec2 d{side * std::sin(angle), -std::cos(angle)};
        const float kx =
            std::fabs(d.x) > 1e-6f ? hw / std::fabs(d.x) : std::numeric_limits<float>::max();
        const float ky =
            std::fabs(d.y) > 1e-6f ? hh / std::fabs(d.y) : std::numeric_limits<float>::max();
        return centre + d * std::min(kx, ky);
    };
    const float sweep = std::clamp(amount, 0.0f, 1.0f) * 2.0f * kPi;
    // The angle from 12 o'clock to the first corner, 45 degrees for a square; the other three
    // follow by symmetry.
    const float corner = std::atan2(hw, hh);
    std::vector<Vec2> fan{centre, edge(0.0f)};
    // The corners are listed in the order the sweep meets them, which keeps the fan in order round
    // the edge. A quarter of a square gives the centre, the middle of the top, one corner and the
    // middle of a side: two triangles.
    for (const float a : {corner, kPi - corner, kPi + corner, 2.0f * kPi - corner}) {
        if (a < sweep) fan.push_back(edge(a));
    }
    fan.push_back(edge(sweep));
    if (!texture) {
        FillPolygon(fan, transform, tint);
        return;
    }
    const SDL_Color c = ToSdl(tint);
    std::vector<SDL_Vertex> vertices;
    vertices.reserve(fan.size());
    // Texture positions come from where a point lies in the whole rectangle, so the picture stands
    // still while the sweep uncovers it. Dividing is possible because DrawImage() turned away
    // empty areas.
    for (const Vec2 p : fan) {
        vertices.push_back(
            Vertex(transform.Apply(p), c, (p.x - local.x) / local.w, (p.y - local.y) / local.h));
    }
    std::vector<int> indices;
    for (int i = 1; i + 1 < static_cast<int>(fan.size()); ++i)
        indices.insert(indices.end(), {0, i, i + 1});
    SDL_SetTextureColorMod(texture->texture, 255, 255, 255);
    SDL_SetTextureAlphaMod(texture->texture, 255);
    SDL_SetTextureBlendMode(texture->texture, SDL_BLENDMODE_BLEND);
    SDL_RenderGeometry(sdl_, texture->texture, vertices.data(), static_cast<int>(vertices.size()),
                       indices.data(), static_cast<int>(indices.size()));
}

// Opens a weight when it is first needed and keeps it. If neither place has the file, that is
// remembered, so the search and the log entry are not repeated for each text.
TTF_Font* Renderer::Font(bool bold) {
    const int i = bold ? 1 : 0;
    if (fonts_[i] || font_failed_[i]) return fonts_[i];
    // A font shipped with the assets (as on a phone) wins over the system's.
    const std::string candidates[] = {(assets_ / "fonts" / kFontFiles[i]).string(),
                                      std::string(kSystemFontDir) + kFontFiles[i]};
    for (const std::string& file : candidates) {
        SDL_RWops* rw = SDL_RWFromFile(file.c_str(), "rb");
        if (!rw) continue;
        // The stream is closed by the font library, even if opening fails. The size given here
        // does not last: TextTexture() sets the one it needs before rendering.
        if ((fonts_[i] = TTF_OpenFontRW(rw, 1, 48))) return fonts_[i];
    }
    font_failed_[i] = true;
    Log::Error(std::string("no font ") + kFontFiles[i] + " in " + (assets_ / "fonts").string() +
               " or " + kSystemFontDir + " (package fonts-dejavu-core): text is not drawn");
    return nullptr;
}

// Gives a text rendered in output pixels, or null for an empty text or a failure. A wrap width of
// 0 breaks lines just at line breaks in the text.
const Renderer::Cached* Renderer::TextTexture(const std::string& whole, int pixel_size, Color color,
                                              bool bold, int wrap_width, int align) {
    if (whole.empty()) return nullptr;
    const std::string text(Utf8Prefix(whole, kMaxDrawnCharacters));
    const SDL_Color c = ToSdl(color);
    const uint32_t rgb = (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b;
    // Alpha is left out of the key and the text is rendered fully opaque; it is applied on
    // drawing, so a fading label keeps one texture. The shortened text is the key, so a very long
    // text is not stored whole.
    const TextKey key{text, pixel_size, rgb, bold, wrap_width, align};
    if (auto it = texts_.find(key); it != texts_.end()) {
        it->second.lastUsed = frame_;
        return &it->second;
    }
    TTF_Font* font = Font(bold);
    if (!font) return nullptr;
    // The weight's one font object serves all sizes, so size and alignment are set before each new
    // rendering.
    TTF_SetFontSize(font, pixel_size);
    TTF_SetFontWrappedAlign(font, align);
    SDL_Surface* surface = TTF_RenderUTF8_Blended_Wrapped(font, text.c_str(), {c.r, c.g, c.b, 255},
                                                          static_cast<Uint32>(wrap_width));
    SDL_Texture* texture = surface ? SDL_CreateTextureFromSurface(sdl_, surface) : nullptr;
    if (!texture) {
        // Logged once per text; the text itself stays out of the log.
        if (failed_texts_.size() < kMaxFailedTexts && failed_texts_.insert(text).second) {
            Log::Error("cannot render a text of " + std::to_string(text.size()) +
                       " bytes: " + TTF_GetError());
        }
        if (surface) SDL_FreeSurface(surface);
        return nullptr;
    }
    SDL_SetTextureScaleMode(texture, SDL_ScaleModeLinear);
    // Marked as not opaque, because the space around the letters is transparent and has to be
    // blended.
    Cached cached{texture, surface->w, surface->h, false, frame_};
    SDL_FreeSurface(surface);
    return &(texts_[key] = cached);
}

void Renderer::DrawText(const Text& text, const Affine& transform, float alpha) {
    const float a = text.color.a * alpha;
    if (text.text.empty() || a <= 0.0f) return;
    const Rect r = text.gameObject().LocalRect();
    const float k = std::hypot(transform.c, transform.d);  // output pixels per local unit
    // Rendered at its size on the output and drawn back over as many pixels, which keeps letters
    // sharp. A font size of 40 at 1.5 pixels per unit is rendered at 60; a texture 300 wide then
    // covers 200 units, which are 300 pixels again. Above 1000 pixels a text stays at 1000 and is
    // not stretched.
    const int size = static_cast<int>(std::lround(text.fontSize * k));
    if (size < 1 || k <= 0.0f) return;
    const int align = text.alignment == TextAlign::Left    ? TTF_WRAPPED_ALIGN_LEFT
                      : text.alignment == TextAlign::Right ? TTF_WRAPPED_ALIGN_RIGHT
                                                           : TTF_WRAPPED_ALIGN_CENTER;
    // Rounded down, so that wrapped lines are not allowed a pixel more than the box has.
    const int wrap = r.w > 0.0f ? static_cast<int>(std::floor(r.w * k)) : 0;
    const Cached* tex =
        TextTexture(text.text, std::min(size, 1000), text.color, text.bold, wrap, align);
    if (!tex) return;
    const float w = tex->width / k, h = tex->height / k;
    const float x = text.alignment == TextAlign::Left    ? r.x
                    : text.alignment == TextAlign::Right ? r.x + r.w - w
                                                         : r.x + (r.w - w) / 2.0f;
    // The colour is already in the texture, so the tint is white with just the alpha; the text's
    // colour would be multiplied in twice. A text taller than its box sticks out equally above and
    // below.
    DrawTexture(*tex, {0, 0, float(tex->width), float(tex->height)},
                {x, r.y + (r.h - h) / 2.0f, w, h}, transform, {1, 1, 1, a});
}

void Renderer::DrawInputField(const InputField& field, const Affine& transform, float alpha) {
    if (!field.IsInteractable()) alpha *= 0.5f;
    const Rect r = field.gameObject().LocalRect();
    const float k = std::hypot(transform.c, transform.d);
    if (r.w <= 0.0f || r.h <= 0.0f || k <= 0.0f) return;
    const float pad = r.h * 0.2f;
    const bool empty = field.text().empty();
    const Color color = WithAlpha(empty ? kPlaceholder : kInk, alpha);
    const int size = std::min(1000, static_cast<int>(std::lround(r.h * 0.45f * k)));

    // Keep the text inside the field: clip to its outline on the output.
    SDL_Rect clip = canvas_clip_;
    // A clip is an upright pixel rectangle and cannot follow a rotated field, which therefore
    // keeps the canvas clip.
    if (AxisAligned(transform)) {
        const Vec2 p0 = transform.Apply({r.x, r.y}), p1 = transform.Apply({r.x + r.w, r.y + r.h});
        const SDL_Rect box{static_cast<int>(std::floor(std::min(p0.x, p1.x))),
                           static_cast<int>(std::floor(std::min(p0.y, p1.y))),
                           static_cast<int>(std::ceil(std::fabs(p1.x - p0.x))),
                           static_cast<int>(std::ceil(std::fabs(p1.y - p0.y)))};
        // Cut down to the canvas as well, so that a field hanging over the edge does not draw into
        // the bars.
        SDL_IntersectRect(&canvas_clip_, &box, &clip);
    }
    SDL_RenderSetClipRect(sdl_, &clip);

    float caret_x = r.x + pad;
    if (size >= 1) {
        if (const Cached* tex =
                TextTexture(field.DisplayText(), size, color, false, 0, TTF_WRAPPED_ALIGN_LEFT)) {
            // With room for 200 units and a text of 260, the start moves 60 to the left and the
            // last 200 fill the room. A placeholder that is too long shows its beginning instead,
            // and the caret stays at the left.
            const float w = tex->width / k, h = tex->height / k;
            const float room = r.w - 2.0f * pad;
            // A long text shows its end, where the caret is.
            const float x = !empty && w > room ? r.x + pad + room - w : r.x + pad;
            DrawTexture(*tex, {0, 0, float(tex->width), float(tex->height)},
                        {x, r.y + (r.h - h) / 2.0f, w, h}, transform, {1, 1, 1, color.a});
            if (!empty) caret_x = x + w;
        }
    }
    // Shown in the first half of each second. The time was taken once for the frame, so one moment
    // of the scene gives one picture.
    if (field.focused() && std::fmod(time_, 1.0) < 0.5) {
        DrawLine({caret_x + 2.0f, r.y + r.h * 0.2f}, {caret_x + 2.0f, r.y + r.h * 0.8f},
                 std::max(3.0f, r.h * 0.04f), transform, WithAlpha(kInk, alpha));
    }
    // Later components share this state and would otherwise be cut to the field.
    SDL_RenderSetClipRect(sdl_, &canvas_clip_);
}

void Renderer::DrawToggle(const Toggle& toggle, const Affine& transform, float alpha) {
    if (!toggle.IsInteractable()) alpha *= 0.5f;
    const Rect r = toggle.gameObject().LocalRect();
    const float inset = std::min(r.w, r.h) * 0.14f;
    const Rect box{r.x + inset, r.y + inset, r.w - 2.0f * inset, r.h - 2.0f * inset};
    if (box.w <= 0.0f || box.h <= 0.0f) return;
    if (!toggle.isOn()) {
        FillRect(box, transform, WithAlpha(kWhite, alpha));
        return;
    }
    FillRect(box, transform, WithAlpha(kAccent, alpha));
    auto at = [&](float fx, float fy) { return Vec2{box.x + box.w * fx, box.y + box.h * fy}; };
    const float width = std::min(box.w, box.h) * 0.13f;
    const Color mark = WithAlpha(kWhite, alpha);
    // The tick is two strokes in fractions of the box. The second starts at 0.38, left of the
    // first one's end at 0.42, so they overlap at the bottom and leave no notch.
    DrawLine(at(0.18f, 0.52f), at(0.42f, 0.76f), width, transform, mark);
    DrawLine(at(0.38f, 0.76f), at(0.84f, 0.26f), width, transform, mark);
}

void Renderer::DrawSlider(const Slider& slider, const Affine& transform, float alpha) {
    if (!slider.IsInteractable()) alpha *= 0.5f;
    const Rect r = slider.gameObject().LocalRect();
    // The track is shorter by a knob's radius at either end, so the knob stays inside at both
    // extremes. With a width of 400 and a radius of 20 the track is 360 long, and a value of 0.5
    // puts the knob at 200.
    const float knob = r.h * kSliderKnobRadius;
    const float cy = r.y + r.h / 2.0f, track_h = r.h * 0.3f;
    const Rect track{r.x + knob, cy - track_h / 2.0f, r.w - 2.0f * knob, track_h};
    if (track.w <= 0.0f || track.h <= 0.0f) return;
    const float t = std::clamp(slider.normalizedValue(), 0.0f, 1.0f);
    FillRect(track, transform, WithAlpha(kTrack, alpha));
    FillRect({track.x, track.y, track.w * t, track.h}, transform, WithAlpha(kAccent, alpha));
    const Vec2 centre{track.x + track.w * t, cy};
    // The smaller white disc on top leaves a ring a fifth of the radius wide as the edge. Both
    // come after the track so that they cover it.
    FillDisc(centre, knob, transform, WithAlpha(kKnobEdge, alpha));
    FillDisc(centre, knob * 0.8f, transform, WithAlpha(kWhite, alpha));
}

void Renderer::Evict() {
    // Looking through the caches once in 60 frames is enough for ages this long; too many texts
    // call for it at once.
    const bool sweep = frame_ % 60 == 0 || texts_.size() > kMaxCachedTexts;
    if (!sweep) return;
    auto stale = [&](const Cached& c, uint64_t age) { return frame_ - c.lastUsed > age; };
    std::erase_if(sprites_, [&](auto& entry) {
        // The entry holds a bare pointer, so the texture is destroyed before the entry goes. What
        // PictureFor() learned is kept, and LoadSprite() loads the pixels again when they are next
        // needed.
        if (!stale(entry.second, kEvictPicturesAfterFrames)) return false;
        SDL_DestroyTexture(entry.second.texture);
        return true;
    });
    // Over the limit, texts not drawn in this very frame go.
    const uint64_t text_age = texts_.size() > kMaxCachedTexts ? 0 : kEvictTextsAfterFrames;
    std::erase_if(texts_, [&](auto& entry) {
        if (!stale(entry.second, text_age)) return false;
        SDL_DestroyTexture(entry.second.texture);
        return true;
    });
}

// Draws one frame at one pixel per canvas unit, without a window, and returns false with `error`
// if a step fails. The ending is compared in lower case, so .PNG is accepted.
bool RenderToPng(SceneTree& tree, const std::string& file, std::string& error) {
    const std::filesystem::path path(file);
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
        // The inner block ends the Renderer, and with it its textures, before the SDL renderer
        // they belong to is destroyed. Flushing carries out drawing that SDL may still hold back,
        // so the surface is complete when it is saved.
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
        // Both names are in the same folder, so the move replaces an older picture in one step.
        std::filesystem::rename(partial, path, ec);
        if (ec) {
            ok = false;
            error = "cannot write '" + file + "': " + ec.message();
        }
    }
    // The result of the removal is ignored: there may be no partial file, and `error` should keep
    // the first reason.
    if (!ok) std::filesystem::remove(partial, ec);
    return ok;
}

}  // namespace engine
