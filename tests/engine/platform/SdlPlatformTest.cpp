/*
 * Drives a real SDL window on the dummy drivers by pushing SDL events and checking how the UI
 * answers. The fixture gives the platform and a hand-moved clock to a Runtime but keeps raw
 * pointers to both, and its helpers turn canvas positions into window pixels and queue events.
 * Queued events take effect in the next Frame(), so the tests push, run a frame, then assert. The
 * last test hands control to RunLoop on a real clock instead, where a component inside the loop
 * records idle waits and ends the run.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "RenderTestSupport.h"
#include "TestRuntime.h"
#include "engine/platform/Renderer.h"
#include "engine/platform/SdlPlatform.h"
#include "engine/scene/Animator.h"
#include "engine/ui/ScrollView.h"
#include "engine/ui/Widgets.h"

namespace {

using namespace engine;
using widgets::At;

class QuitProbe : public Component {
    DK_COMPONENT(QuitProbe)
  public:
    void OnApplicationQuit() override { ++quits; }
    int quits = 0;
};

// The window on SDL's dummy video driver: events are pushed as the desktop would send them.
class SdlPlatformTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing_support::UseDummySdlDrivers();
        std::string error;
        auto platform = SdlPlatform::Open("Dormakel", error);
        // A fatal failure here skips the test body, yet TearDown still runs; runtime_ is then
        // empty and resetting it does nothing.
        ASSERT_NE(platform, nullptr) << error;
        // Taken before the move into services: moving a unique_ptr passes on ownership and leaves
        // the object at its address, so this pointer and clock_ hold until runtime_ is reset.
        platform_ = platform.get();
        Runtime::Services services;
        auto clock = std::make_unique<VirtualClock>(0);
        clock_ = clock.get();
        services.clock = std::move(clock);
        services.platform = std::move(platform);
        runtime_ = std::make_unique<Runtime>(std::move(services));
        GameObject& screen = widgets::Screen(*runtime_, "Canvas");
        probe_ = &screen.AddComponent<QuitProbe>();
        // The button is centred on (540, 400) and the field below on (540, 800), so the tests aim
        // at those points. Their heights of 200 and 120 leave them apart: 300 to 500 against 740
        // to 860.
        widgets::MakeButton(screen, "BtnPress", At({0, 0}, {540, 400}, {400, 200}), "PRESS",
                            [this] { ++clicks_; });
        field_ = widgets::MakeInput(screen, "InputName", At({0, 0}, {540, 800}, {800, 120}), "Name")
                     .GetComponent<InputField>();
        // This first frame also counts in presentedFrames().
        Frame();
    }
    // The button's callback captures this, so the runtime is destroyed while the fixture is still
    // whole. The raw pointers into it dangle afterwards.
    void TearDown() override { runtime_.reset(); }

    void Frame() {
        // Time moves only by this step, so a frame lasts 1/60 s however long the test really
        // takes.
        clock_->Advance(1.0 / 60);
        runtime_->RunFrame();
    }
    // Applies the fit of the current window size: scale first, then offset. With a scale of 0.5
    // and no offset, canvas (540, 400) becomes pixel (270, 200).
    Vec2 WindowPoint(Vec2 canvas) const {
        int w = 0, h = 0;
        SDL_GetWindowSize(platform_->window(), &w, &h);
        const CanvasFit fit = CanvasFit::For(float(w), float(h));
        return {fit.x + canvas.x * fit.scale, fit.y + canvas.y * fit.scale};
    }
    // The event only waits in SDL's queue until the next Frame(). The casts drop fractions of a
    // pixel, so the point that arrives can differ slightly from the canvas point asked for.
    void PushMouseDown(Vec2 canvas, Uint32 which = 0) {
        const Vec2 p = WindowPoint(canvas);
        SDL_Event e{};
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button.which = which;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = static_cast<Sint32>(p.x);
        e.button.y = static_cast<Sint32>(p.y);
        SDL_PushEvent(&e);
    }
    // Queues the key press alone. A real keyboard would also send SDL_TEXTINPUT for a printable
    // key, which a test has to push itself.
    void PushKey(SDL_Scancode key, Uint16 mod = KMOD_NONE) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = key;
        e.key.keysym.mod = mod;
        SDL_PushEvent(&e);
    }

    SdlPlatform* platform_ = nullptr;
    VirtualClock* clock_ = nullptr;
    std::unique_ptr<Runtime> runtime_;
    QuitProbe* probe_ = nullptr;
    InputField* field_ = nullptr;
    int clicks_ = 0;
};

TEST_F(SdlPlatformTest, ClicksAndTouchesReachTheControlUnderThem) {
    int w = 0, h = 0;
    SDL_GetWindowSize(platform_->window(), &w, &h);
    EXPECT_LE(h, 960) << "the default size fits the display";
    EXPECT_NEAR(float(w) / float(h), 9.0f / 16.0f, 0.01f);

    PushMouseDown({540, 400});
    Frame();
    EXPECT_EQ(clicks_, 1);
    PushMouseDown({540, 400}, SDL_TOUCH_MOUSEID);  // a touch's mouse twin: counted once
    Frame();
    EXPECT_EQ(clicks_, 1);

    SDL_Event touch{};
    touch.type = SDL_FINGERDOWN;
    touch.tfinger.touchId = 1;
    // SDL reports finger positions as fractions of the window, from 0 to 1, hence the division by
    // its size.
    touch.tfinger.x = WindowPoint({540, 400}).x / float(w);
    touch.tfinger.y = WindowPoint({540, 400}).y / float(h);
    SDL_PushEvent(&touch);
    Frame();
    EXPECT_EQ(clicks_, 2);
    // One frame from SetUp and three from this test.
    EXPECT_EQ(platform_->presentedFrames(), 4u);
}

TEST_F(SdlPlatformTest, KeyboardTextGoesToTheFocusedFieldAndEscIsTheBackKey) {
    PushMouseDown({540, 800});
    Frame();
    ASSERT_TRUE(field_->focused());
    EXPECT_TRUE(SDL_IsTextInputActive()) << "text input is on while a field has focus";
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    SDL_strlcpy(text.text.text, "Zoë", sizeof text.text.text);
    // The three events go through the queue in order within one frame: type, erase, then end the
    // edit. Return has to come last, as it takes the focus away.
    SDL_PushEvent(&text);
    PushKey(SDL_SCANCODE_BACKSPACE);
    PushKey(SDL_SCANCODE_RETURN);
    Frame();
    // The ë takes two bytes in UTF-8, so one Backspace has to remove both; erasing a single byte
    // would leave a broken character behind "Zo".
    EXPECT_EQ(field_->text(), "Zo");
    EXPECT_FALSE(field_->focused()) << "Enter ends the edit";
    EXPECT_FALSE(SDL_IsTextInputActive());

    EXPECT_FALSE(runtime_->input().BackKeyDown());
    PushKey(SDL_SCANCODE_ESCAPE);
    Frame();
    EXPECT_TRUE(runtime_->input().BackKeyDown());
    // A frame without a new press clears the flag: it reports the press for one frame, not a state
    // that lasts.
    Frame();
    EXPECT_FALSE(runtime_->input().BackKeyDown());
    PushKey(SDL_SCANCODE_AC_BACK);
    Frame();
    EXPECT_TRUE(runtime_->input().BackKeyDown());
}

TEST_F(SdlPlatformTest, PasteReadsTheClipboardAndTheKeysEditAtTheCaret) {
    PushMouseDown({540, 800});
    Frame();
    ASSERT_TRUE(field_->focused());
    platform_->SetClipboardText("Ada");
    PushKey(SDL_SCANCODE_V, KMOD_LCTRL);
    PushKey(SDL_SCANCODE_LEFT);
    PushKey(SDL_SCANCODE_INSERT, KMOD_LSHIFT);
    PushKey(SDL_SCANCODE_V);  // no Ctrl: only the text event would type it
    Frame();
    // The first paste gives "Ada" with the caret at the end, and Left moves it before the last
    // "a". Shift+Insert then pastes there: "Ad" + "Ada" + "a".
    EXPECT_EQ(field_->text(), "AdAdaa");
    // Ctrl+A selects the whole text, so a single Delete empties the field although the caret stood
    // in the middle.
    PushKey(SDL_SCANCODE_A, KMOD_LCTRL);
    PushKey(SDL_SCANCODE_DELETE);
    Frame();
    EXPECT_EQ(field_->text(), "");
    PushKey(SDL_SCANCODE_TAB, KMOD_LSHIFT);
    Frame();
    EXPECT_EQ(runtime_->selected()->name(), "BtnPress") << "Shift+Tab goes back a control";
    PushKey(SDL_SCANCODE_SPACE);
    PushKey(SDL_SCANCODE_RETURN);
    Frame();
    EXPECT_EQ(clicks_, 2) << "Space and Enter press the focused button";
}

TEST_F(SdlPlatformTest, TheWheelAndADragMoveAScrollView) {
    GameObject& screen = *runtime_->Find("Canvas");
    GameObject& view = widgets::Node(screen, "List", At({0, 0}, {540, 1400}, {800, 400}));
    // Centred 500 below the top edge of the view and 1000 high, the column starts level with that
    // edge. The view shows 400 of it, which leaves 600 to scroll.
    GameObject& column = widgets::Node(view, "Column", At({0.5f, 0}, {0, 500}, {800, 1000}));
    auto& list = view.AddComponent<ScrollView>();
    list.content = &column;
    list.contentHeight = 1000;
    list.step = 50;
    Frame();
    // The wheel event below is given no position, so the mouse itself has to be over the list
    // first.
    SDL_WarpMouseInWindow(platform_->window(), static_cast<int>(WindowPoint({540, 1400}).x),
                          static_cast<int>(WindowPoint({540, 1400}).y));
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = -2;  // towards the player
    SDL_PushEvent(&wheel);
    Frame();
    // Two notches at a step of 50 each.
    EXPECT_FLOAT_EQ(list.offset(), 100.0f);
    PushMouseDown({540, 1500});
    Frame();
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    // Marks the left button as held during the motion, which makes it a drag and not a hover.
    motion.motion.state = SDL_BUTTON_LMASK;
    motion.motion.x = static_cast<Sint32>(WindowPoint({540, 1300}).x);
    motion.motion.y = static_cast<Sint32>(WindowPoint({540, 1300}).y);
    SDL_PushEvent(&motion);
    Frame();
    // The pointer goes from 1500 to 1300, both inside the view's 1200 to 1600, and adds 200 to the
    // wheel's 100. The tolerance absorbs the rounding to whole pixels.
    EXPECT_NEAR(list.offset(), 300.0f, 5.0f) << "the column follows the pointer up";
    // The starting position of 500 less the offset of 300.
    EXPECT_NEAR(column.rect.anchoredPosition.y, 200.0f, 5.0f);
}

TEST_F(SdlPlatformTest, ClosingTheWindowQuitsOnce) {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    Frame();
    EXPECT_TRUE(runtime_->quitRequested());
    EXPECT_EQ(probe_->quits, 1);
    platform_->RunLoop(*runtime_);  // returns at once: the runtime has quit
    runtime_->Quit();
    EXPECT_EQ(probe_->quits, 1);
}

TEST_F(SdlPlatformTest, ShareCopiesTheTextToTheClipboard) {
    testing_support::LogCapture log;
    platform_->Share("I won at Dormakel");
    char* text = SDL_GetClipboardText();
    EXPECT_STREQ(text, "I won at Dormakel");
    // SDL allocates the returned string and the caller has to release it with SDL_free.
    SDL_free(text);
    EXPECT_TRUE(log.Contains(LogLevel::Info, "clipboard"));
}

// Spins for a number of frames, then stands still until the loop has slept once; quits then, or
// after a bounded number of frames.
class LoopProbe : public Component {
    DK_COMPONENT(LoopProbe)
  public:
    static constexpr int kSpinFrames = 30;
    // Ends the run even if the loop never sleeps, so a failure shows up in the expectations and
    // not as a hang.
    static constexpr int kMostFrames = 600;

    const SdlPlatform* window = nullptr;
    int frames = 0;
    uint64_t waitsWhileSpinning = 0;
    bool sleptWhenStill = false;

    // Needs an Animator on the same object; the test adds it before this probe.
    void Start() override { GetComponent<Animator>()->StartSpin(90.0f); }
    void Update() override {
        if (++frames == kSpinFrames) {
            // Read in the same update that stops the spin, so it covers only the frames in which
            // the marker was turning. Any later rise in idleWaits() is a sleep at rest.
            waitsWhileSpinning = window->idleWaits();
            GetComponent<Animator>()->StopSpin();
        } else if (frames > kSpinFrames && window->idleWaits() > waitsWhileSpinning) {
            sleptWhenStill = true;
            runtime().Quit();
        }
        if (frames >= kMostFrames) runtime().Quit();
    }
};

TEST(SdlPlatformLoopTest, TheLoopDrawsEveryFrameWhileSomethingMovesAndSleepsWhenNothingDoes) {
    testing_support::UseDummySdlDrivers();
    std::string error;
    auto platform = SdlPlatform::Open("Dormakel", error);
    ASSERT_NE(platform, nullptr) << error;
    // Stays valid after the platform moves into services, because the runtime then owns the same
    // object.
    SdlPlatform& window = *platform;
    Runtime::Services services;
    // RunLoop does not return between frames, so the test could not advance a virtual clock by
    // hand.
    services.clock = std::make_unique<RealClock>();
    services.platform = std::move(platform);
    Runtime runtime(std::move(services));
    GameObject& screen = widgets::Screen(runtime, "Canvas");
    widgets::Box(screen, "Marker", At({0, 0}, {540, 960}, {100, 100}), Color::Rgb(0xFFFFFF));
    screen.AddComponent<Animator>();
    LoopProbe& probe = screen.AddComponent<LoopProbe>();
    // Has to be set before RunLoop, since Update reads it without a check.
    probe.window = &window;

    window.RunLoop(runtime);

    EXPECT_GE(probe.frames, LoopProbe::kSpinFrames);
    EXPECT_EQ(probe.waitsWhileSpinning, 0u) << "a turning marker is drawn every frame";
    EXPECT_TRUE(probe.sleptWhenStill) << "after " << probe.frames << " frames";
}

}  // namespace
