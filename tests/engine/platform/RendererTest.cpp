/*
 * Draws small scenes with SDL's software renderer and judges them by the pixels that come out. The
 * fixture puts a black background on a 1080 x 1920 canvas; a test adds bright objects, draws into
 * an off-screen target, then samples single colours or counts lit pixels in a rectangle whose
 * right and bottom edges are excluded. Other checks read the renderer's texture cache or the
 * captured log, because a wrong texture size or a repeated error does not show in the picture.
 * Objects are positioned by their centre, so the expected edges follow from centre and size. The
 * last tests write a frame to a PNG file instead.
 */
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "RenderTestSupport.h"
#include "TestRuntime.h"
#include "engine/platform/PngExport.h"
#include "engine/platform/Renderer.h"
#include "engine/scene/Painter.h"
#include "engine/ui/Widgets.h"

namespace {

using namespace engine;
using testing_support::SoftwareTarget;
using testing_support::TempDir;
using testing_support::TestRuntime;
using widgets::At;
using widgets::Fill;

// The circle touches all four sides and leaves the corners transparent, so drawn at 400 x 400 it
// has a radius of 200. Its own size of 100 x 100 is what the rasterising test expects when it asks
// for no particular size.
constexpr const char* kWhiteDisc =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">)"
    R"(<circle cx="50" cy="50" r="50" fill="#ffffff"/></svg>)";

// The sprite is named after the file without its extension, "bad_png" for bad_png.png. Each call
// makes a separate sprite, even for the same file.
std::shared_ptr<const Sprite> SpriteAt(const std::filesystem::path& file) {
    return std::make_shared<const Sprite>(Sprite{file.stem().string(), file});
}

// Allows a difference of 2 in each channel, so that half of 255 may come out as 127 or 128. Alpha
// is not compared.
bool IsColor(SDL_Color c, Uint8 r, Uint8 g, Uint8 b) {
    auto near = [](Uint8 x, Uint8 y) { return std::abs(int(x) - int(y)) <= 2; };
    return near(c.r, r) && near(c.g, g) && near(c.b, b);
}

// Members are destroyed in reverse order, so the render target goes before the runtime whose
// objects it drew. The screen pointer owns nothing; the runtime holds the object.
class RendererTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing_support::UseDummySdlDrivers();
        ASSERT_TRUE(target_.ok()) << SDL_GetError();
        screen_ = &widgets::Screen(t_.rt(), "Canvas");
        // Black all over, so that any lit pixel a test counts comes from something the test added.
        widgets::Box(*screen_, "Background", Fill(), Color::Rgb(0x000000));
    }

    TestRuntime t_;
    TempDir dir_;
    SoftwareTarget target_;
    GameObject* screen_ = nullptr;
};

TEST_F(RendererTest, RadialFillShowsTheSweptPartClockwiseFromTheTop) {
    const auto disc = SpriteAt(dir_.Write("disc.svg", kWhiteDisc));
    // A 400 x 400 image at the canvas centre: quadrants split at (540, 960).
    Image& image =
        *widgets::Box(*screen_, "Clock", At({0.5f, 0.5f}, {0, 0}, {400, 400}), Color::Rgb(0xFFFFFF))
             .GetComponent<Image>();
    image.fillMethod = FillMethod::Radial360;
    // The area one quadrant should light: about 31,416 pixels for the disc of radius 200, and
    // 40,000 for the plain box.
    const float quarter_disc = 3.14159f * 200 * 200 / 4;
    const float quarter_box = 200 * 200;

    // The sweep starts at the top, so a quarter lights the top right when it runs clockwise and
    // the top left when it runs the other way. The last row has no sprite, to cover the fill of a
    // plain coloured box too.
    const struct {
        bool sprite;
        float amount;
        bool clockwise;
        std::array<bool, 4> lit;  // top right, bottom right, bottom left, top left
    } cases[] = {
        {true, 0.25f, true, {true, false, false, false}},
        {true, 0.5f, true, {true, true, false, false}},
        {true, 0.75f, true, {true, true, true, false}},
        {true, 1.0f, true, {true, true, true, true}},
        {true, 0.25f, false, {false, false, false, true}},
        {true, 0.0f, true, {false, false, false, false}},
        {false, 0.25f, true, {true, false, false, false}},
    };
    for (const auto& c : cases) {
        image.sprite = c.sprite ? disc : nullptr;
        image.fillClockwise = c.clockwise;
        image.SetFillAmount(c.amount);
        target_.Draw(t_.rt());
        // One pixel either side of the split lines is left out of the count.
        const int quadrants[4][4] = {{542, 760, 740, 958},
                                     {542, 962, 740, 1160},
                                     {340, 962, 538, 1160},
                                     {340, 760, 538, 958}};
        // Each counted rectangle is 198 x 198, or 39,204 pixels, a little under the box's full
        // quarter. The 0.9 below makes up for that: the box needs more than 36,000 lit pixels and
        // the disc more than about 28,274.
        const float full = c.sprite ? quarter_disc : quarter_box;
        for (int q = 0; q < 4; ++q) {
            const int lit = target_.CountLit(quadrants[q][0], quadrants[q][1], quadrants[q][2],
                                             quadrants[q][3]);
            const std::string what =
                "fill " + std::to_string(c.amount) + (c.sprite ? " disc" : " box") +
                (c.clockwise ? "" : " anticlockwise") + ", quadrant " + std::to_string(q);
            if (c.lit[q]) {
                EXPECT_GT(lit, 0.9f * full) << what;
            } else {
                EXPECT_EQ(lit, 0) << what;
            }
        }
    }
}

TEST_F(RendererTest, HorizontalFillShowsTheLeftPart) {
    Image& bar =
        *widgets::Box(*screen_, "Bar", At({0, 0}, {540, 500}, {1000, 100}), Color::Rgb(0xFFFFFF))
             .GetComponent<Image>();
    bar.fillMethod = FillMethod::Horizontal;
    // The bar runs from x = 40 to 1040, so 0.3 of it ends at 340. The counts stop at 338 and start
    // again at 342, which leaves the edge itself out.
    bar.SetFillAmount(0.3f);
    target_.Draw(t_.rt());
    EXPECT_EQ(target_.CountLit(40, 450, 338, 550), 298 * 100);
    EXPECT_EQ(target_.CountLit(342, 450, 1040, 550), 0);
}

TEST_F(RendererTest, AMissingOrBrokenPictureIsLoggedOnceAndDrawsNothing) {
    struct Case {
        const char* name;
        std::filesystem::path file;
    };
    std::vector<Case> cases = {
        {"missing", dir_.path() / "missing.svg"},
        {"broken png", dir_.Write("bad_png.png", "this is not a picture")},
    };
    // SDL_image 2.6 leaks a few bytes on each SVG it cannot parse; the sanitizer run suppresses
    // that one frame (tests/engine/lsan.supp).
    cases.push_back({"broken svg", dir_.Write("bad_svg.svg", "<svg")});
    for (const auto& c : cases) {
        // Covers x 340 to 740 and y 760 to 1160, the very rectangle that is counted below and has
        // to stay dark.
        GameObject& o = widgets::Box(*screen_, c.name, At({0.5f, 0.5f}, {0, 0}, {400, 400}),
                                     Color::Rgb(0xFFFFFF));
        o.GetComponent<Image>()->sprite = SpriteAt(c.file);
        // Drawn after the broken one: the frame goes on.
        widgets::Box(*screen_, "After", At({0, 0}, {50, 50}, {100, 100}), Color::Rgb(0xFFFFFF));
        target_.Draw(t_.rt());
        // The second frame meets the same bad file again; an error logged on every draw would
        // count 2 below.
        target_.Draw(t_.rt());
        int errors = 0;
        for (const auto& [level, text] : t_.log().lines()) {
            // Adds 1 for an error line that names the file and 0 for any other, so unrelated log
            // lines do not disturb the count.
            errors +=
                level == LogLevel::Error && text.find(c.file.stem().string()) != std::string::npos;
        }
        EXPECT_EQ(errors, 1) << c.name;
        EXPECT_EQ(target_.CountLit(340, 760, 740, 1160), 0) << c.name << ": nothing is drawn";
        EXPECT_TRUE(IsColor(target_.At(50, 50), 255, 255, 255)) << c.name;
        // Taken away before the next case, whose object covers the same place.
        t_.rt().Destroy(&o);
        t_.Frame();
    }
}

// A white PNG of the given size, written with SDL_image.
std::filesystem::path WritePng(const TempDir& dir, const std::string& name, int w, int h) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    // Filled with full alpha, so each pixel of the picture counts as lit once it is drawn.
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 255, 255, 255, 255));
    const std::filesystem::path file = dir.path() / name;
    IMG_SavePNG(s, file.string().c_str());
    SDL_FreeSurface(s);
    return file;
}

// Pictures over 4096 pixels on a side, and SVG files over 1 MiB, are refused with a log line,
// the PNG by its header before anything is decoded; the frame goes on without them.
TEST_F(RendererTest, OversizedPicturesAreRefusedAndLogged) {
    // A PNG header for 20000 x 20000 pixels and no pixels: decoding it would fail differently.
    std::string header("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\x4E\x20\0\0\x4E\x20\x08\x06\0\0\0", 29);
    std::string padded_svg = kWhiteDisc;
    // Puts a comment with 1,048,576 blanks in front of the circle. The file is then just over 1
    // MiB but still a valid picture of the same disc, so its size is the only ground for refusing
    // it.
    padded_svg.insert(padded_svg.find("<circle"), "<!--" + std::string(1 << 20, ' ') + "-->");
    // The sizes sit right at the limit: 4097 on either side is refused while 4096 is drawn. For a
    // refused picture the text must appear in the log; the two null entries must be drawn and log
    // no error under their name.
    const struct {
        const char* name;
        std::filesystem::path file;
        const char* logged;  // nullptr: drawn
    } cases[] = {
        {"wide png", WritePng(dir_, "wide.png", 4097, 400), "4097 x 400 pixels"},
        {"tall png", WritePng(dir_, "tall.png", 400, 4097), "400 x 4097 pixels"},
        {"huge png header", dir_.Write("huge.png", header), "20000 x 20000 pixels"},
        {"big svg file", dir_.Write("big.svg", padded_svg), "more than 1048576"},
        {"png at the limit", WritePng(dir_, "limit.png", 4096, 400), nullptr},
        {"small svg", dir_.Write("small.svg", kWhiteDisc), nullptr},
    };
    for (const auto& c : cases) {
        GameObject& o = widgets::Box(*screen_, c.name, At({0.5f, 0.5f}, {0, 0}, {400, 400}),
                                     Color::Rgb(0xFFFFFF));
        o.GetComponent<Image>()->sprite = SpriteAt(c.file);
        widgets::Box(*screen_, "After", At({0, 0}, {50, 50}, {100, 100}), Color::Rgb(0xFFFFFF));
        target_.Draw(t_.rt());
        const int lit = target_.CountLit(340, 760, 740, 1160);
        const bool logged = t_.log().Contains(LogLevel::Error, c.file.stem().string());
        if (c.logged) {
            EXPECT_EQ(lit, 0) << c.name << ": nothing is drawn";
            EXPECT_TRUE(t_.log().Contains(LogLevel::Error, c.logged)) << c.name;
            EXPECT_TRUE(logged) << c.name;
        } else {
            // The disc covers about 125,664 pixels at this size and the stretched PNG all 160,000,
            // so 100,000 is passed by both and still rules out a picture that is mostly missing.
            EXPECT_GT(lit, 100000) << c.name << ": drawn";
            EXPECT_FALSE(logged) << c.name;
        }
        EXPECT_TRUE(IsColor(target_.At(50, 50), 255, 255, 255)) << c.name << ": the frame goes on";
        t_.rt().Destroy(&o);
        t_.Frame();
    }
}

TEST_F(RendererTest, SpritesAreRasterisedAtTheSizeTheyAreDrawn) {
    const auto disc = SpriteAt(dir_.Write("disc.svg", kWhiteDisc));
    GameObject& o =
        widgets::Box(*screen_, "Disc", At({0.5f, 0.5f}, {0, 0}, {300, 300}), Color::Rgb(0xFFFFFF));
    o.GetComponent<Image>()->sprite = disc;
    // Asks for the texture's own width rather than counting pixels, since a stretched texture of
    // the wrong size would light the same area.
    auto texture_width = [&](float size) {
        int w = 0, h = 0;
        SDL_QueryTexture(target_.renderer().SpriteTexture(*disc, size, size), nullptr, nullptr, &w,
                         &h);
        return w;
    };
    target_.Draw(t_.rt());
    EXPECT_EQ(texture_width(300), 300) << "a picture at rest: exactly its drawn size";
    // Taken after the first drawing, so that the growth below counts only the textures added by
    // the animation.
    const size_t at_rest = target_.renderer().CachedTextures();
    // Growing a pixel a frame, as an animation does: nearby sizes share a texture.
    for (int size = 301; size <= 360; ++size) {
        o.rect.sizeDelta = {float(size), float(size)};
        target_.Draw(t_.rt());
    }
    // The counts are unsigned: had the cache shrunk below its starting size, the difference would
    // wrap to a huge number and the check would fail.
    EXPECT_LE(target_.renderer().CachedTextures() - at_rest, 6u)
        << "sixty sizes, a handful of textures";
    // The loop ended at 360, so this is the second frame in a row at that size, which is what lets
    // the picture count as being at rest.
    target_.Draw(t_.rt());
    EXPECT_EQ(texture_width(360), 360) << "at rest again: its exact size";
    EXPECT_EQ(texture_width(0), 100) << "its own size";
}

// A new screen's pictures are read together before its first frame; each comes out as it
// would read alone: at the size it is drawn, kept to its shape where asked.
TEST_F(RendererTest, AScreensNewPicturesAreReadAtOnceAtTheirDrawnSizes) {
    // Twice as wide as high, so that in a square box a picture kept to its shape differs plainly
    // from a stretched one.
    constexpr const char* kWide =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100">)"
        R"(<rect width="200" height="100" fill="#ffffff"/></svg>)";
    const auto disc = SpriteAt(dir_.Write("disc.svg", kWhiteDisc));
    const auto wide = SpriteAt(dir_.Write("wide.svg", kWide));
    GameObject& a =
        widgets::Box(*screen_, "Disc", At({0, 0}, {200, 200}, {120, 120}), Color::Rgb(0xFFFFFF));
    a.GetComponent<Image>()->sprite = disc;
    GameObject& b =
        widgets::Box(*screen_, "Wide", At({0, 0}, {600, 200}, {300, 300}), Color::Rgb(0xFFFFFF));
    b.GetComponent<Image>()->sprite = wide;
    b.GetComponent<Image>()->preserveAspect = true;
    GameObject& c =
        widgets::Box(*screen_, "Disc2", At({0, 0}, {200, 600}, {80, 80}), Color::Rgb(0xFFFFFF));
    c.GetComponent<Image>()->sprite = disc;
    target_.Draw(t_.rt());
    // 14,400 for the first disc, 45,000 for the wide picture and 6,400 for the small disc. The
    // exact sum of 65,800 leaves no room for a texture at another size, such as the wide picture's
    // own 200 x 100.
    EXPECT_EQ(target_.renderer().cache().PicturePixels(), 120u * 120u + 300u * 150u + 80u * 80u);
    // The box spans y 50 to 350. Kept to 2:1, the picture is 300 x 150 and centred, so it fills y
    // 125 to 275 and leaves the strip above it dark.
    EXPECT_EQ(target_.CountLit(450, 125, 750, 275), 300 * 150) << "the wide one, kept to shape";
    EXPECT_EQ(target_.CountLit(450, 50, 750, 124), 0);
    // A disc 120 across covers about 11,310 pixels.
    EXPECT_GT(target_.CountLit(140, 140, 260, 260), 100 * 100) << "the disc";
}

TEST_F(RendererTest, ARasterPictureDrawnSmallIsScaledDownToItsDrawnSize) {
    SDL_Surface* big = SDL_CreateRGBSurfaceWithFormat(0, 400, 200, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(big, nullptr);
    SDL_FillRect(big, nullptr, SDL_MapRGBA(big->format, 255, 255, 255, 255));
    const std::filesystem::path file = dir_.path() / "big.png";
    ASSERT_EQ(IMG_SavePNG(big, file.string().c_str()), 0) << IMG_GetError();
    SDL_FreeSurface(big);
    const auto png = SpriteAt(file);
    GameObject& small =
        widgets::Box(*screen_, "Small", At({0, 0}, {200, 200}, {100, 50}), Color::Rgb(0xFFFFFF));
    small.GetComponent<Image>()->sprite = png;
    target_.Draw(t_.rt());
    // Reads 5,000 when the picture is kept at its drawn size; at its own 400 x 200 it would be
    // 80,000.
    EXPECT_EQ(target_.renderer().cache().PicturePixels(), 100u * 50u) << "not its 400 x 200";
    EXPECT_EQ(target_.CountLit(150, 175, 250, 225), 100 * 50) << "and drawn whole";

    // Drawn larger than its own size: its own pixels, stretched.
    small.rect.sizeDelta = {800, 400};
    // The first frame sees the new size and the second sees it unchanged, so the texture is asked
    // for once the picture is at rest.
    for (int frame = 0; frame < 2; ++frame)
        target_.Draw(t_.rt());
    int w = 0, h = 0;
    SDL_QueryTexture(target_.renderer().SpriteTexture(*png, 800, 400), nullptr, nullptr, &w, &h);
    EXPECT_EQ(w, 400);
    EXPECT_EQ(h, 200);
}

// Follows one sprite shared by two objects, dropping its holders one at a time. Each step destroys
// an object, runs a frame and draws again before the cache is read; keep that order when adding
// steps.
TEST_F(RendererTest, APictureIsReleasedWhenNoScreenHoldsItAnyMore) {
    auto disc = SpriteAt(dir_.Write("disc.svg", kWhiteDisc));
    GameObject& first =
        widgets::Box(*screen_, "First", At({0, 0}, {200, 200}, {100, 100}), Color::Rgb(0xFFFFFF));
    GameObject& second =
        widgets::Box(*screen_, "Second", At({0, 0}, {400, 200}, {150, 150}), Color::Rgb(0xFFFFFF));
    first.GetComponent<Image>()->sprite = disc;
    second.GetComponent<Image>()->sprite = disc;
    // A weak pointer watches the sprite's marker without keeping it alive; a shared one here would
    // stop the picture from ever being released.
    const std::weak_ptr<const bool> in_use = disc->inUse;
    disc.reset();  // only the screen holds it now
    target_.Draw(t_.rt());
    const size_t drawn = target_.renderer().cache().PicturePixels();
    // The same picture at two sizes: 10,000 and 22,500 pixels, 32,500 together.
    EXPECT_EQ(drawn, 100u * 100u + 150u * 150u) << "decoded at the sizes it is drawn";

    t_.rt().Destroy(&first);
    t_.rt().RunFrame();
    target_.Draw(t_.rt());
    // The 100 x 100 texture is no longer drawn but is still counted, because release goes by the
    // holders of the sprite and not by the sizes in use.
    EXPECT_EQ(target_.renderer().cache().PicturePixels(), drawn)
        << "still held by the other object: kept (unused sizes go only after a while)";

    t_.rt().Destroy(&second);
    t_.rt().RunFrame();
    target_.Draw(t_.rt());
    EXPECT_TRUE(in_use.expired());
    EXPECT_EQ(target_.renderer().cache().PicturePixels(), 0u) << "released with its last holder";
}

// The software renderer turns and tints a picture that stays so once, then only copies it: the
// frames after that look as the first one did, and a change shows at once.
TEST_F(RendererTest, TurnedAndFadedPicturesLookTheSameFrameAfterFrame) {
    const auto disc = SpriteAt(dir_.Write("disc.svg", kWhiteDisc));
    GameObject& turned =
        widgets::Box(*screen_, "Turned", At({0, 0}, {300, 300}, {200, 120}), Color::Rgb(0xFFFFFF));
    turned.GetComponent<Image>()->sprite = disc;
    turned.rect.rotation = 30.0f;
    GameObject& faded =
        widgets::Box(*screen_, "Faded", At({0, 0}, {700, 300}, {200, 200}), Color::Rgb(0x80C0FF));
    faded.GetComponent<Image>()->sprite = disc;
    faded.alpha = 0.6f;
    // Copies the 700 x 300 pixels from (150, 150), which take in both objects whole, so that
    // frames can be compared after later draws have replaced them.
    auto snapshot = [&] {
        std::vector<SDL_Color> pixels;
        for (int y = 150; y < 450; ++y) {
            for (int x = 150; x < 850; ++x)
                pixels.push_back(target_.At(x, y));
        }
        return pixels;
    };
    // Counts the pixels in which some channel moved by more than 24, so slight rounding is
    // ignored. Both pictures must hold the same number of pixels.
    auto differing = [](const std::vector<SDL_Color>& a, const std::vector<SDL_Color>& b) {
        int count = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            const int d = std::max(
                {std::abs(a[i].r - b[i].r), std::abs(a[i].g - b[i].g), std::abs(a[i].b - b[i].b)});
            count += d > 24;
        }
        return count;
    };
    target_.Draw(t_.rt());
    const std::vector<SDL_Color> first = snapshot();
    for (int frame = 0; frame < 3; ++frame)
        target_.Draw(t_.rt());
    // A pixel's rounding apart at most, along the turned edge.
    EXPECT_LT(differing(first, snapshot()), 400);
    // The tint 0x80C0FF is 128, 192, 255; 0.6 of that over black gives about 77, 115, 153.
    EXPECT_TRUE(IsColor(target_.At(700, 300), 77, 115, 153)) << "faded: 0.6 of the tint";
    // The patch lies 70 to 80 pixels above the centre of a disc 200 wide and 120 high. Turned by
    // 30 degrees the disc reaches about 72 up at its highest point, which is off to one side of
    // the patch; turned by 60 it reaches about 92 and covers the whole patch, hence the 100
    // further down.
    EXPECT_EQ(target_.CountLit(285, 220, 295, 230), 0) << "outside the disc turned by 30";

    // Both values change before a single draw, so a turned or tinted copy left from the frames
    // before would show in the checks that follow.
    turned.rect.rotation = 60.0f;
    faded.alpha = 1.0f;
    target_.Draw(t_.rt());
    EXPECT_TRUE(IsColor(target_.At(700, 300), 128, 192, 255)) << "the new opacity at once";
    EXPECT_EQ(target_.CountLit(285, 220, 295, 230), 100) << "turned further at once";
}

TEST_F(RendererTest, DrawOrderFollowsCanvasesSiblingsAndChildren) {
    // Built first, sorted over the screen by its canvas.
    GameObject& dialog = widgets::Screen(t_.rt(), "Dialog", 5);
    widgets::Box(dialog, "DialogBox", At({0, 0}, {100, 100}, {100, 100}), Color::Rgb(0xFF0000));
    widgets::Box(*screen_, "Under", At({0, 0}, {100, 100}, {100, 100}), Color::Rgb(0x0000FF));
    widgets::Box(*screen_, "Early", At({0, 0}, {400, 100}, {100, 100}), Color::Rgb(0x0000FF));
    GameObject& late =
        widgets::Box(*screen_, "Late", At({0, 0}, {400, 100}, {100, 100}), Color::Rgb(0x00FF00));
    // Only 20 x 20 at its parent's centre, covering x 390 to 410. The sample at 370 therefore
    // shows the parent and the one at 400 the child.
    widgets::Box(late, "Child", At({0.5f, 0.5f}, {0, 0}, {20, 20}), Color::Rgb(0xFFFF00));
    widgets::Box(*screen_, "Hidden", At({0, 0}, {700, 100}, {100, 100}), Color::Rgb(0xFFFFFF))
        .SetActive(false);
    GameObject& faded =
        widgets::Box(*screen_, "Faded", At({0, 0}, {100, 400}, {100, 100}), Color::Rgb(0xFFFFFF));
    faded.alpha = 0.5f;
    target_.Draw(t_.rt());

    EXPECT_TRUE(IsColor(target_.At(100, 100), 255, 0, 0)) << "the higher canvas is on top";
    EXPECT_TRUE(IsColor(target_.At(370, 100), 0, 255, 0)) << "the later sibling is on top";
    EXPECT_TRUE(IsColor(target_.At(400, 100), 255, 255, 0)) << "the child is over its parent";
    EXPECT_TRUE(IsColor(target_.At(700, 100), 0, 0, 0)) << "inactive objects are not drawn";
    // Half of white over the black background comes to about 128 in each channel.
    EXPECT_TRUE(IsColor(target_.At(100, 400), 128, 128, 128)) << "opacity";
}

// A control the renderer has never heard of: a panel that clips its children to itself and
// draws a frame over them. A clip it leaves open ends with its object.
class FramedPanel : public Component {
    DK_COMPONENT(FramedPanel)
  public:
    bool closeClip = true;
    // The clip is opened here and closed in DrawAfterChildren(), so whatever the children draw in
    // between is cut to the panel.
    void Draw(Painter& painter) const override {
        painter.PushClip(gameObject().LocalRect());
        painter.Fill(gameObject().LocalRect(), Color::Rgb(0x0000FF));
    }
    void DrawAfterChildren(Painter& painter) const override {
        // Returning early leaves the clip open on purpose, and the red frame is then not drawn
        // either.
        if (!closeClip) return;
        // Closed before the frame is painted, so the panel's clip no longer applies to the strip,
        // 10 pixels high along the top edge.
        painter.PopClip();
        const Rect r = gameObject().LocalRect();
        painter.Fill({r.x, r.y, r.w, 10.0f}, Color::Rgb(0xFF0000));
    }
};

TEST_F(RendererTest, ComponentsDrawThemselvesWithClipsAroundTheirChildren) {
    // The same scene with the clip closed by the panel and with it left open; the box drawn
    // afterwards has to look alike in both rounds.
    for (const bool close : {true, false}) {
        GameObject& panel = widgets::Node(*screen_, "Panel", At({0, 0}, {300, 300}, {200, 200}));
        panel.AddComponent<FramedPanel>().closeClip = close;
        // Reaches 100 past the panel on each side; only the part inside it shows.
        widgets::Box(panel, "Content", At({0.5f, 0.5f}, {0, 0}, {400, 400}), Color::Rgb(0x00FF00));
        widgets::Box(*screen_, "After", At({0, 0}, {700, 300}, {100, 100}), Color::Rgb(0xFFFFFF));
        target_.Draw(t_.rt());
        // The panel covers 200 to 400 both ways and its content 100 to 500. A sample at 150 is
        // thus inside the content but outside the panel, and is lit only if the clip fails.
        EXPECT_TRUE(IsColor(target_.At(300, 300), 0, 255, 0)) << "the child inside the panel";
        EXPECT_TRUE(IsColor(target_.At(300, 150), 0, 0, 0)) << "the child outside is cut";
        EXPECT_TRUE(IsColor(target_.At(150, 300), 0, 0, 0)) << "the child outside is cut";
        EXPECT_TRUE(IsColor(target_.At(700, 300), 255, 255, 255))
            << "a later object is not clipped, closed " << close;
        if (close) {
            // Row 205 falls within the strip from 200 to 210, which is painted only when the panel
            // closes its own clip.
            EXPECT_TRUE(IsColor(target_.At(300, 205), 255, 0, 0)) << "the frame over the child";
        }
        t_.rt().Destroy(&panel);
        // The white box goes as well; left over from the first round, it could pass for the one
        // the second round has to draw.
        t_.rt().Destroy(screen_->FindChild("After"));
        t_.rt().RunFrame();
    }
}

TEST_F(RendererTest, EachFrameStartsClearUnlessABackgroundHidesTheWholeCanvas) {
    // Opaque and as large as the canvas, it would paint over whatever the last frame left and so
    // hide a missing clear.
    screen_->FindChild("Background")->SetActive(false);
    GameObject& cover = widgets::Box(*screen_, "Cover", Fill(), Color::Rgb(0xFFFFFF));
    // The order of the rows matters, as each is drawn after the one before. The white frame comes
    // first so that the second row would show it if nothing were cleared. The half-transparent row
    // is repeated because drawing it over its own last frame would give about 191 instead of 128.
    const struct {
        bool active;
        float alpha;
        Uint8 expected;
    } cases[] = {
        {true, 1.0f, 255},
        {false, 1.0f, 0},   // gone: nothing of the last frame stays
        {true, 0.5f, 128},  // see-through: drawn over a cleared frame, not over the last one
        {true, 0.5f, 128},
    };
    for (const auto& c : cases) {
        cover.SetActive(c.active);
        cover.alpha = c.alpha;
        target_.Draw(t_.rt());
        const SDL_Color p = target_.At(540, 960);
        EXPECT_TRUE(IsColor(p, c.expected, c.expected, c.expected))
            << "active " << c.active << " alpha " << c.alpha << ": " << int(p.r);
    }
}

TEST_F(RendererTest, RotatedAndScaledImagesAreDrawnTurnedAndSized) {
    const auto disc = SpriteAt(dir_.Write("disc.svg", kWhiteDisc));
    // Lies 400 wide and 40 high before the turn; upright it covers x 280 to 320 and y 300 to 700.
    // The rectangle counted below stays 10 pixels inside that, away from the edges.
    widgets::Box(*screen_, "Bar", At({0, 0}, {300, 500}, {400, 40}), Color::Rgb(0xFFFFFF))
        .rect.rotation = 90.0f;
    GameObject& picture =
        widgets::Box(*screen_, "Disc", At({0, 0}, {800, 500}, {100, 100}), Color::Rgb(0xFFFFFF));
    picture.GetComponent<Image>()->sprite = disc;
    picture.rect.localScale = {2.0f, 2.0f};
    target_.Draw(t_.rt());
    EXPECT_EQ(target_.CountLit(290, 310, 310, 690), 20 * 380) << "the bar stands upright";
    // A bar still lying flat would cover x 100 to 500 and light this strip.
    EXPECT_EQ(target_.CountLit(110, 490, 280, 510), 0);
    // Scaled by 2, the disc has a radius of 100, so the strip of 190 x 10 lies almost wholly
    // inside it. Unscaled, it could light no more than about 1,000 of these pixels, well short of
    // the 1,800 asked for.
    EXPECT_GT(target_.CountLit(800 - 95, 500 - 5, 800 + 95, 500 + 5), 180 * 10)
        << "the disc is twice as wide";
}

TEST_F(RendererTest, ControlsShowTheirState) {
    Toggle& toggle =
        *widgets::MakeToggle(*screen_, "Toggle", At({0, 0}, {200, 200}, {120, 120}), false)
             .GetComponent<Toggle>();
    Slider& slider = *widgets::MakeSlider(*screen_, "Slider", At({0, 0}, {540, 500}, {800, 60}), 0)
                          .GetComponent<Slider>();
    widgets::Label(*screen_, "Label", At({0, 0}, {540, 800}, {800, 100}), "Hello", 64.0f,
                   Color::Rgb(0xFFFFFF));
    // A label without text must not upset the frame; its place is checked to stay dark.
    widgets::Label(*screen_, "Empty", At({0, 0}, {540, 1000}, {800, 100}), "", 64.0f,
                   Color::Rgb(0xFFFFFF));
    target_.Draw(t_.rt());
    const SDL_Color off = target_.At(200, 200);
    // The slider spans x 140 to 940, so at value 0 its knob is near this window at the left end.
    // The count is kept to be compared with the one taken after the move.
    const int knob_at_start = target_.CountLit(160, 480, 200, 520);
    toggle.SetIsOn(true);
    slider.SetValue(1.0f);
    target_.Draw(t_.rt());
    const SDL_Color on = target_.At(185, 200);
    EXPECT_FALSE(IsColor(on, off.r, off.g, off.b)) << "on and off look different";
    EXPECT_LT(target_.CountLit(160, 480, 200, 520), knob_at_start) << "the knob moved away";
    EXPECT_GT(target_.CountLit(880, 480, 920, 520), 0) << "to the right end";
    EXPECT_GT(target_.CountLit(140, 750, 940, 850), 100) << "text is drawn";
    EXPECT_EQ(target_.CountLit(140, 950, 940, 1050), 0);
}

TEST_F(RendererTest, TheKeyboardFocusIsRingedAndALongFieldScrollsToItsCaret) {
    GameObject& button = widgets::MakeButton(*screen_, "Btn", At({0, 0}, {540, 300}, {400, 200}),
                                             "", nullptr, Color::Rgb(0x804020));
    auto ringed = [&] {
        // Draws before sampling, so each call shows the selection as it is at that moment. The
        // button's left edge is at x = 340, which puts the sample 4 pixels inside it.
        target_.Draw(t_.rt());
        return IsColor(target_.At(344, 300), 0xFF, 0xE1, 0x4D);  // just inside the left edge
    };
    EXPECT_FALSE(ringed());
    t_.rt().SetSelected(&button);
    EXPECT_FALSE(ringed()) << "a click's selection shows no ring";
    // The second argument marks the selection as made by the keyboard; the object selected is the
    // same as before.
    t_.rt().SetSelected(&button, true);
    EXPECT_TRUE(ringed()) << "the keyboard's does";

    InputField& field =
        *widgets::MakeInput(*screen_, "Field", At({0, 0}, {540, 1000}, {800, 120}), "")
             .GetComponent<InputField>();
    field.SetFocused(true);
    // The 60 letters are followed by 120 blanks. With the caret behind the last blank, only blanks
    // are left in the visible part, so any dark pixel would be a letter that did not scroll away.
    field.SetText(std::string(60, 'W') + std::string(120, ' '));
    // Samples every second pixel both ways, 170 x 40 or 6,800 points in the left part of the
    // field, and counts the dark ones as ink.
    auto ink_at_left = [&] {
        target_.Draw(t_.rt());
        int dark = 0;
        for (int x = 160; x < 500; x += 2) {
            for (int y = 960; y < 1040; y += 2)
                dark += target_.At(x, y).r < 100;
        }
        return dark;
    };
    EXPECT_EQ(ink_at_left(), 0) << "the caret at the end of the blanks: the letters scrolled out";
    // Passing false sends the caret to the start of the text, which has to scroll the letters back
    // into view.
    field.MoveCaretToEnd(false);
    EXPECT_GT(ink_at_left(), 500) << "the caret at the start: the letters are in view";
}

// Text of any length reaches the font renderer cut to a few thousand characters: a whole
// stored record or pasted file in a label once overflowed the stack inside the wrapping.
TEST_F(RendererTest, HugeTextsAreDrawnCutInsteadOfTakingTheProcessDown) {
    // 8 MiB, far more text than the field or the renderer takes.
    constexpr size_t kHuge = 8u << 20;
    // Appends whole pieces until the length is reached, so the result is longer by less than one
    // piece; the reserve allows for that and avoids copying the text as it grows.
    auto repeat = [](const std::string& piece) {
        std::string s;
        s.reserve(kHuge + piece.size());
        while (s.size() < kHuge)
            s += piece;
        return s;
    };
    // Each text meets the cut and the wrapping differently: no place to break at all, characters
    // of two bytes that a cut could split, a break at every blank, and a line end every five
    // bytes.
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"one long word", repeat("x")},
        {"two-byte characters", repeat("\xC3\xA9")},
        {"words that wrap", repeat("tiger ")},
        {"many lines", repeat("goat\n")},
    };
    Text& label = *widgets::Label(*screen_, "Label", At({0, 0}, {540, 960}, {1000, 1800}), "",
                                  48.0f, Color::Rgb(0xFFFFFF))
                       .GetComponent<Text>();
    InputField& field =
        *widgets::MakeInput(*screen_, "Field", At({0, 0}, {540, 100}, {1000, 120}), "")
             .GetComponent<InputField>();
    for (const auto& c : cases) {
        label.text = c.text;
        field.SetText(c.text);
        target_.Draw(t_.rt());
        // The field ends at y = 160 and the count starts at 200, so its text cannot stand in for
        // the label's.
        EXPECT_GT(target_.CountLit(40, 200, 1040, 1860), 1000) << c.what << ": the label is drawn";
        // The limit is in characters and the size in bytes, and a character takes at most four
        // bytes in UTF-8.
        EXPECT_LE(field.text().size(), 4u * InputField::kMaxLength) << c.what;
    }
}

TEST_F(RendererTest, TheCanvasIsScaledToFitAndLetterboxed) {
    // Height is the tighter side: 1000 / 1920 is about 0.52, which makes the canvas 562.5 wide and
    // leaves a bar of 218.75 on either side. The samples at x = 100 and x = 900 fall in those
    // bars.
    SoftwareTarget square(1000, 1000);
    widgets::Box(*screen_, "White", Fill(), Color::Rgb(0xFFFFFF));
    square.Draw(t_.rt());
    const CanvasFit fit = CanvasFit::For(1000, 1000);
    EXPECT_FLOAT_EQ(fit.scale, 1000.0f / 1920.0f);
    EXPECT_TRUE(IsColor(square.At(500, 500), 255, 255, 255));
    EXPECT_TRUE(IsColor(square.At(100, 500), 0, 0, 0)) << "a bar beside the canvas";
    EXPECT_TRUE(IsColor(square.At(900, 500), 0, 0, 0));
    // The middle of the window must map back to the middle of the 1080 x 1920 canvas, which holds
    // only if the bar is subtracted before dividing by the scale.
    const Vec2 centre = fit.ToCanvas({500, 500});
    EXPECT_NEAR(centre.x, 540, 0.01);
    EXPECT_NEAR(centre.y, 960, 0.01);
    EXPECT_FALSE(fit.InCanvas({100, 500}));
}

// Reads the file back with SDL_image, so the size and colour checked are those stored in the PNG.
TEST(RenderToPngTest, WritesTheFrameAsA1080By1920Png) {
    testing_support::UseDummySdlDrivers();
    TestRuntime t;
    TempDir dir;
    GameObject& screen = widgets::Screen(t.rt(), "Canvas");
    widgets::Box(screen, "Red", Fill(), Color::Rgb(0xFF0000));
    t.Frame();
    const std::string file = (dir.path() / "shot.png").string();
    std::string error;
    ASSERT_TRUE(RenderToPng(t.rt(), file, error)) << error;
    SDL_Surface* png = IMG_Load(file.c_str());
    ASSERT_NE(png, nullptr) << IMG_GetError();
    EXPECT_EQ(png->w, 1080);
    EXPECT_EQ(png->h, 1920);
    SDL_Color c;
    // SDL asks for a surface to be locked while its pixels are read directly.
    SDL_LockSurface(png);
    // Address of the pixel at (540, 960), the middle of the picture. Rows are stepped by the
    // pitch, in bytes, since a row may be padded beyond its pixels.
    const Uint8* p = static_cast<const Uint8*>(png->pixels) + 960 * png->pitch +
                     540 * png->format->BytesPerPixel;
    Uint32 pixel = 0;
    // Copies only as many bytes as a pixel has, three or four alike, into a value cleared
    // beforehand; this also avoids reading a Uint32 from an unaligned address.
    std::memcpy(&pixel, p, png->format->BytesPerPixel);
    SDL_GetRGB(pixel, png->format, &c.r, &c.g, &c.b);
    SDL_UnlockSurface(png);
    SDL_FreeSurface(png);
    EXPECT_TRUE(IsColor(c, 255, 0, 0));
}

// Two ways to fail: a file name that does not end in .png, and a folder that does not exist.
TEST(RenderToPngTest, ABadFileIsAnErrorAndLeavesNoFileBehind) {
    testing_support::UseDummySdlDrivers();
    TestRuntime t;
    TempDir dir;
    const std::string cases[] = {
        (dir.path() / "shot.txt").string(),
        (dir.path() / "no-such-folder" / "shot.png").string(),
    };
    for (const std::string& file : cases) {
        std::string error;
        EXPECT_FALSE(RenderToPng(t.rt(), file, error)) << file;
        EXPECT_FALSE(error.empty()) << file;
        // The message has to stay on one line.
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
    // Neither a half-written file nor the missing folder may have been created along the way.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
