#include "engine/platform/TextureCache.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "engine/core/Log.h"
#include "engine/core/Utf8.h"
#include "engine/scene/Resources.h"

namespace engine {

namespace {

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
constexpr size_t kMaxCachedTexts = 512;
constexpr size_t kMaxPrefetchThreads = 8;
constexpr size_t kMaxFailedTexts = 64;
// The most characters of a text handed to the font renderer: more than any label shows, and far
// less than what overflows its stack (it copies the text there to wrap it).
constexpr size_t kMaxDrawnCharacters = 4096;
constexpr const char* kFontFiles[2] = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"};
constexpr const char* kSystemFontDir = "/usr/share/fonts/truetype/dejavu/";

// Rounds a raster size up so that nearby sizes share one texture: steps of at most 1/16.
int Bucket(float size) {
    const int s = std::max(16, static_cast<int>(std::ceil(size)));
    int step = 1;
    while (step * 32 <= s)
        step *= 2;
    return std::min(kMaxTextureSide, (s + step - 1) / step * step);
}

bool SurfaceOpaque(SDL_Surface* surface) {
    if (surface->format->Amask == 0) return true;
    if (surface->format->BytesPerPixel != 4) return false;
    if (SDL_LockSurface(surface) != 0) return false;
    const Uint32 mask = surface->format->Amask;
    bool opaque = true;
    for (int y = 0; y < surface->h && opaque; ++y) {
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
    const bool read = SDL_RWread(rw, head, sizeof head, 1) == 1;
    SDL_RWseek(rw, 0, RW_SEEK_SET);
    constexpr Uint8 kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (!read || std::memcmp(head, kPng, sizeof kPng) != 0) return {};
    auto be32 = [&](int at) {
        return (Uint32{head[at]} << 24) | (Uint32{head[at + 1]} << 16) |
               (Uint32{head[at + 2]} << 8) | Uint32{head[at + 3]};
    };
    const Uint32 w = be32(16), h = be32(20);
    if (w <= kMaxTextureSide && h <= kMaxTextureSide) return {};
    return std::to_string(w) + " x " + std::to_string(h) + " pixels, more than " +
           std::to_string(kMaxTextureSide) + " on a side";
}

// An SVG rasterised `width` wide (0: its own size). With a `height` too, the raster is made
// exactly width x height when the picture has that shape, so it is drawn without scaling: the
// rasteriser rounds its size up, which may add an empty row or column that is cut off here.
SDL_Surface* RasteriseSvg(const std::string& file, int width, int height) {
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
    if (surface->h + 1 < height) {
        // Taller than the picture's shape: raster by height so both sides are covered.
        SDL_FreeSurface(surface);
        surface = load(0, height);
        if (!surface) return nullptr;
    }
    const int w = surface->w == width + 1 ? width : surface->w;
    const int h = surface->h == height + 1 ? height : surface->h;
    if (w == surface->w && h == surface->h) return surface;
    SDL_Surface* cut = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, surface->format->format);
    if (cut) {
        SDL_SetSurfaceBlendMode(surface, SDL_BLENDMODE_NONE);
        SDL_Rect part{0, 0, w, h};
        SDL_BlitSurface(surface, &part, cut, nullptr);
    }
    SDL_FreeSurface(surface);
    return cut;
}

// The picture scaled down to w x h, in halves first so that no source pixel is skipped; takes
// `surface` over. nullptr when there is no memory for it.
SDL_Surface* ScaleDown(SDL_Surface* surface, int w, int h) {
    SDL_Surface* current = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(surface);
    while (current && (current->w != w || current->h != h)) {
        const int next_w = current->w / 2 >= w ? current->w / 2 : w;
        const int next_h = current->h / 2 >= h ? current->h / 2 : h;
        SDL_Surface* next =
            SDL_CreateRGBSurfaceWithFormat(0, next_w, next_h, 32, SDL_PIXELFORMAT_ARGB8888);
        if (next && SDL_SoftStretchLinear(current, nullptr, next, nullptr) != 0) {
            SDL_FreeSurface(next);
            next = nullptr;
        }
        SDL_FreeSurface(current);
        current = next;
    }
    return current;
}

// An SVG read and rasterised away from the main thread, for Prefetch.
struct PrefetchJob {
    const Sprite* sprite = nullptr;
    const std::vector<TextureCache::Drawing>* drawings = nullptr;
    bool read = false;
    int width = 0, height = 0;  // at the probe's size, as PictureFor reads it
    std::vector<std::tuple<int, int, SDL_Surface*>> rasters;
};

void RunPrefetchJob(PrefetchJob& job) {
    const std::string file = job.sprite->file.string();
    SDL_RWops* rw = SDL_RWFromFile(file.c_str(), "rb");
    if (!rw) return;
    SDL_Surface* probe =
        TooLargeToDecode(rw, true).empty() ? IMG_LoadSizedSVG_RW(rw, 256, 256) : nullptr;
    SDL_RWclose(rw);
    if (!probe) return;
    job.width = probe->w;
    job.height = probe->h;
    SDL_FreeSurface(probe);
    if (job.width <= 0 || job.height <= 0) return;
    const float aspect = static_cast<float>(job.width) / static_cast<float>(job.height);
    for (const TextureCache::Drawing& d : *job.drawings) {
        // As the renderer sizes it when it draws it.
        const Rect r = d.keepShape ? FitAspect(d.local, aspect) : d.local;
        const float px_w = d.across * r.w, px_h = d.down * r.h;
        if (px_w < 0.5f || px_h < 0.5f) continue;
        const int w = std::clamp(static_cast<int>(std::lround(px_w)), 1, kMaxTextureSide);
        const int h = std::clamp(static_cast<int>(std::lround(px_h)), 1, kMaxTextureSide);
        const bool have = std::any_of(
            job.rasters.begin(), job.rasters.end(),
            [&](const auto& made) { return std::get<0>(made) == w && std::get<1>(made) == h; });
        if (have) continue;
        if (SDL_Surface* raster = RasteriseSvg(file, w, h)) job.rasters.emplace_back(w, h, raster);
    }
    job.read = true;
}

}  // namespace

Rect FitAspect(const Rect& r, float aspect) {
    if (aspect <= 0.0f || r.h <= 0.0f) return r;
    if (r.w / r.h > aspect) {
        const float w = r.h * aspect;
        return {r.x + (r.w - w) / 2.0f, r.y, w, r.h};
    }
    const float h = r.w / aspect;
    return {r.x, r.y + (r.h - h) / 2.0f, r.w, h};
}

bool TextureCache::Known(const Sprite& sprite) const {
    return pictures_.count(sprite.file.string()) != 0;
}

void TextureCache::Prefetch(const std::map<const Sprite*, std::vector<Drawing>>& pictures) {
    std::vector<PrefetchJob> jobs;
    std::set<std::string> files;
    for (const auto& [sprite, drawings] : pictures) {
        const std::string file = sprite->file.string();
        if (sprite->file.extension() != ".svg" || pictures_.count(file) ||
            !files.insert(file).second) {
            continue;
        }
        PrefetchJob& job = jobs.emplace_back();
        job.sprite = sprite;
        job.drawings = &drawings;
    }
    // One picture is read as fast where it is drawn.
    if (jobs.size() < 2) return;
    const unsigned cores = std::max(2u, std::thread::hardware_concurrency()) - 1;
    const size_t workers = std::min<size_t>({jobs.size(), cores, kMaxPrefetchThreads});
    std::atomic<size_t> next{0};
    std::vector<std::thread> threads;
    for (size_t i = 0; i < workers; ++i) {
        threads.emplace_back([&] {
            for (size_t j = next++; j < jobs.size(); j = next++)
                RunPrefetchJob(jobs[j]);
        });
    }
    for (std::thread& t : threads)
        t.join();
    // Taken in as PictureFor and SpriteTexture would have on their own, on this thread.
    for (PrefetchJob& job : jobs) {
        const std::string file = job.sprite->file.string();
        if (job.read) {
            Picture& picture = pictures_[file];
            picture.inUse = job.sprite->inUse;
            picture.svg = true;
            picture.aspect = static_cast<float>(job.width) / static_cast<float>(job.height);
            picture.width = job.width;
            picture.height = job.height;
            picture.firstFrame = frame_;
        }
        for (auto& [w, h, surface] : job.rasters) {
            if (SDL_Texture* texture = SDL_CreateTextureFromSurface(sdl_, surface)) {
                SDL_SetTextureScaleMode(texture, SDL_ScaleModeLinear);
                sprites_[{file, w, h}] = {texture, surface->w, surface->h, SurfaceOpaque(surface),
                                          frame_};
            }
            SDL_FreeSurface(surface);
        }
    }
}

uint8_t ColorByte(float v) {
    return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

TextureCache::TextureCache(SDL_Renderer* renderer) : sdl_(renderer) {
    if (TTF_Init() != 0) Log::Error(std::string("text rendering unavailable: ") + TTF_GetError());
    IMG_Init(IMG_INIT_PNG);
}

TextureCache::~TextureCache() {
    for (auto& [key, cached] : derived_)
        SDL_DestroyTexture(cached.texture);
    for (auto& [key, cached] : sprites_)
        SDL_DestroyTexture(cached.texture);
    for (auto& [key, cached] : texts_)
        SDL_DestroyTexture(cached.texture);
    for (TTF_Font* font : fonts_) {
        if (font) TTF_CloseFont(font);
    }
    TTF_Quit();
}

void TextureCache::BeginFrame(const std::filesystem::path& assets) {
    ++frame_;
    asked_before_.swap(asked_now_);
    asked_now_.clear();
    assets_ = assets;
}

TextureCache::Picture& TextureCache::PictureFor(const Sprite& sprite) {
    const std::string file = sprite.file.string();
    if (auto it = pictures_.find(file); it != pictures_.end()) {
        if (it->second.inUse.expired()) it->second.inUse = sprite.inUse;
        return it->second;
    }
    Picture& picture = pictures_[file];
    picture.inUse = sprite.inUse;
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
    picture.width = surface->w;
    picture.height = surface->h;
    picture.firstFrame = frame_;
    SDL_FreeSurface(surface);
    return picture;
}

const TextureCache::Texture* TextureCache::SpriteTexture(const Sprite& sprite, float width,
                                                         float height) {
    Picture& picture = PictureFor(sprite);
    if (picture.failed) return nullptr;
    const std::string file = sprite.file.string();
    int w = 0, h = 0;
    // An SVG is rasterised at the size it is drawn, and a raster picture drawn smaller than its
    // own size is scaled down to it; one drawn larger keeps its own pixels.
    const bool smaller = std::lround(width) < picture.width || std::lround(height) < picture.height;
    if ((picture.svg || smaller) && width > 0.0f && height > 0.0f) {
        w = std::clamp(static_cast<int>(std::lround(width)), 1, kMaxTextureSide);
        h = std::clamp(static_cast<int>(std::lround(height)), 1, kMaxTextureSide);
        if (picture.frame != frame_) {
            picture.sizesBefore = picture.frame + 1 == frame_ ? std::move(picture.sizesNow)
                                                              : decltype(picture.sizesNow){};
            picture.sizesNow.clear();
            picture.frame = frame_;
        }
        const std::pair<int, int> size{w, h};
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
            w = Bucket(raster);
            h = 0;
        }
        // Rounded up to its own size or past it: its own pixels.
        if (!picture.svg && w >= picture.width && (h == 0 || h >= picture.height)) w = h = 0;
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
        surface = rw ? IMG_Load_RW(rw, 1) : nullptr;
        if (surface && w > 0) {
            surface = ScaleDown(
                surface, w,
                h > 0 ? h : std::max(1, static_cast<int>(std::lround(w / picture.aspect))));
        }
    } else {
        surface = RasteriseSvg(file, w, h);
    }
    SDL_Texture* texture = surface ? SDL_CreateTextureFromSurface(sdl_, surface) : nullptr;
    if (!texture) {
        // The file went away or changed since it was first read.
        picture.failed = true;
        Log::Error("cannot load picture '" + sprite.path + "': " + SDL_GetError());
        if (surface) SDL_FreeSurface(surface);
        return nullptr;
    }
    SDL_SetTextureScaleMode(texture, SDL_ScaleModeLinear);
    Texture cached{texture, surface->w, surface->h, SurfaceOpaque(surface), frame_};
    SDL_FreeSurface(surface);
    return &(sprites_[key] = cached);
}

TTF_Font* TextureCache::Font(bool bold) {
    const int i = bold ? 1 : 0;
    if (fonts_[i] || font_failed_[i]) return fonts_[i];
    // A font shipped with the assets (as on a phone) wins over the system's.
    const std::string candidates[] = {(assets_ / "fonts" / kFontFiles[i]).string(),
                                      std::string(kSystemFontDir) + kFontFiles[i]};
    for (const std::string& file : candidates) {
        SDL_RWops* rw = SDL_RWFromFile(file.c_str(), "rb");
        if (!rw) continue;
        if ((fonts_[i] = TTF_OpenFontRW(rw, 1, 48))) return fonts_[i];
    }
    font_failed_[i] = true;
    Log::Error(std::string("no font ") + kFontFiles[i] + " in " + (assets_ / "fonts").string() +
               " or " + kSystemFontDir + " (package fonts-dejavu-core): text is not drawn");
    return nullptr;
}

const TextureCache::Texture* TextureCache::TextTexture(const std::string& whole, int pixel_size,
                                                       Color color, bool bold, int wrap_width,
                                                       int align) {
    if (whole.empty()) return nullptr;
    const std::string text(Utf8Prefix(whole, kMaxDrawnCharacters));
    const SDL_Color c{ColorByte(color.r), ColorByte(color.g), ColorByte(color.b), 255};
    const uint32_t rgb = (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b;
    const TextKey key{text, pixel_size, rgb, bold, wrap_width, align};
    if (auto it = texts_.find(key); it != texts_.end()) {
        it->second.lastUsed = frame_;
        return &it->second;
    }
    TTF_Font* font = Font(bold);
    if (!font) return nullptr;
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
    Texture cached{texture, surface->w, surface->h, false, frame_};
    SDL_FreeSurface(surface);
    return &(texts_[key] = cached);
}

void TextureCache::Evict() {
    // Pictures no screen holds any more go at once; a failed one stays known, so that it is
    // logged once.
    for (auto it = pictures_.begin(); it != pictures_.end();) {
        if (it->second.failed || !it->second.inUse.expired()) {
            ++it;
            continue;
        }
        const auto first = sprites_.lower_bound(
            {it->first, std::numeric_limits<int>::min(), std::numeric_limits<int>::min()});
        auto last = first;
        while (last != sprites_.end() && std::get<0>(last->first) == it->first) {
            Destroy(last->second);
            ++last;
        }
        sprites_.erase(first, last);
        it = pictures_.erase(it);
    }
    // What was made for a drawing that stays as it is goes as soon as a frame does without it:
    // a still window keeps only what its last frame showed.
    std::erase_if(derived_, [&](auto& entry) {
        if (entry.second.lastUsed == frame_) return false;
        SDL_DestroyTexture(entry.second.texture);
        return true;
    });
    const bool sweep = frame_ % 60 == 0 || texts_.size() > kMaxCachedTexts;
    if (!sweep) return;
    auto stale = [&](const Texture& c, uint64_t age) { return frame_ - c.lastUsed > age; };
    std::erase_if(sprites_, [&](auto& entry) {
        if (!stale(entry.second, kEvictPicturesAfterFrames)) return false;
        Destroy(entry.second);
        return true;
    });
    // Over the limit, texts not drawn in this very frame go.
    const uint64_t text_age = texts_.size() > kMaxCachedTexts ? 0 : kEvictTextsAfterFrames;
    std::erase_if(texts_, [&](auto& entry) {
        if (!stale(entry.second, text_age)) return false;
        Destroy(entry.second);
        return true;
    });
}

void TextureCache::Destroy(const Texture& texture) {
    const auto first = derived_.lower_bound(DerivedKey{texture.texture, INT_MIN, INT_MIN, INT_MIN,
                                                       INT_MIN, 0, INT_MIN, INT_MIN, INT_MIN});
    auto last = first;
    while (last != derived_.end() && last->first.source == texture.texture) {
        SDL_DestroyTexture(last->second.texture);
        ++last;
    }
    derived_.erase(first, last);
    SDL_DestroyTexture(texture.texture);
}

const TextureCache::Texture* TextureCache::Derived(const DerivedKey& key,
                                                   const std::function<Texture()>& make) {
    if (auto it = derived_.find(key); it != derived_.end()) {
        it->second.lastUsed = frame_;
        return &it->second;
    }
    asked_now_.insert(key);
    if (!asked_before_.count(key)) return nullptr;
    Texture made = make();
    if (!made.texture) return nullptr;
    made.lastUsed = frame_;
    return &(derived_[key] = made);
}

size_t TextureCache::PicturePixels() const {
    size_t pixels = 0;
    for (const auto& [key, texture] : sprites_)
        pixels += size_t(texture.width) * size_t(texture.height);
    return pixels;
}

size_t TextureCache::TextPixels() const {
    size_t pixels = 0;
    for (const auto& [key, texture] : texts_)
        pixels += size_t(texture.width) * size_t(texture.height);
    return pixels;
}

}  // namespace engine
