#include "engine/platform/SdlPlatform.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "engine/core/Log.h"
#include "engine/platform/Renderer.h"
#include "engine/runtime/Runtime.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/ScrollView.h"
#include "engine/ui/Slider.h"

namespace engine {

namespace {
constexpr int kDefaultWidth = 540;
constexpr int kDefaultHeight = 960;
constexpr double kCapSeconds = 1.0 / 60.0;
// Frames drawn after the last one in which something moved before the loop sleeps: a picture
// that stopped changing size gets its exact raster in the frame after next.
constexpr int kSettleFrames = 2;
// Share of the usable desktop height the window may take at start.
constexpr float kMaxScreenShare = 0.9f;

bool IsInvisibleDriver(const std::string& driver) {
    return driver == "offscreen" || driver == "dummy" || driver == "evdev";
}

// With no Wayland display named and no runtime folder to find one in, libwayland prints an error
// of its own when SDL probes it; SDL is then given the other visible drivers to try, so that a
// machine without a display gets our one line. A driver named by the user is left alone.
// Answers the drivers SDL was given, or "" when it chooses as usual.
std::string SkipUnreachableWayland() {
    if (SDL_getenv("SDL_VIDEODRIVER") || SDL_getenv("WAYLAND_DISPLAY") ||
        SDL_getenv("XDG_RUNTIME_DIR"))
        return "";
    std::string drivers;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const std::string name = SDL_GetVideoDriver(i);
        if (name == "wayland" || IsInvisibleDriver(name)) continue;
        drivers += (drivers.empty() ? "" : ",") + name;
    }
    if (!drivers.empty()) SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    return drivers;
}

// Seconds to the next whole second of the wall clock, when a time shown in whole seconds (a
// turn timer, a countdown) may change.
double ToNextWallSecond() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto into = now - std::chrono::floor<std::chrono::seconds>(now);
    return 1.0 - std::chrono::duration<double>(into).count();
}
// The software renderer draws straight into the window's own pixels unless a renderer is asked
// for by name (SDL_RENDER_DRIVER). It draws a full frame in a few milliseconds, and it spares
// the start-up and the memory of a GL driver: on a desktop without a graphics card that driver
// (Mesa's llvmpipe) took 110-170 ms to start and 66 MB of libraries plus its own heap, only to
// draw on the processor too.
SDL_Renderer* CreateRenderer(SDL_Window* window) {
    const char* requested = SDL_getenv("SDL_RENDER_DRIVER");
    if (!requested || !*requested) {
        // Without this SDL would put the window's pixels in a GL texture again.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        if (SDL_Renderer* software = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE)) {
            return software;
        }
    }
    SDL_Renderer* renderer =
        SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    return renderer ? renderer : SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
}

}  // namespace

std::unique_ptr<SdlPlatform> SdlPlatform::Open(const std::string& title, std::string& error) {
    SDL_SetHint(SDL_HINT_WINDOWS_DPI_AWARENESS, "permonitorv2");
    // Touches and clicks are taken in one place; no synthesised duplicates of either.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    const std::string tried = SkipUnreachableWayland();
    // Only what the window needs: joystick and haptics cost start-up time.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        error = tried.empty() ? std::string("cannot open a window (no display?): ") + SDL_GetError()
                              : "cannot open a window: no display (tried " + tried + ")";
        return nullptr;
    }
    // SDL falls back to drivers that show nothing; only take them when asked for by name.
    const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    const char* requested = SDL_getenv("SDL_VIDEODRIVER");
    if (IsInvisibleDriver(driver) && !(requested && driver == requested)) {
        error = "cannot open a window: no display (SDL found only its '" + driver + "' driver)";
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return nullptr;
    }
    int width = kDefaultWidth, height = kDefaultHeight;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.h > 0) {
        const int room = static_cast<int>(usable.h * kMaxScreenShare);
        if (room < height) {
            height = std::max(320, room);
            width = height * 9 / 16;
        }
    }
    SDL_Window* window =
        SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                         height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window) {
        error = std::string("cannot open a window: ") + SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return nullptr;
    }
    SDL_SetWindowMinimumSize(window, 180, 320);
    SDL_Renderer* renderer = CreateRenderer(window);
    if (!renderer) {
        error = std::string("cannot draw in the window: ") + SDL_GetError();
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return nullptr;
    }
    auto platform = std::unique_ptr<SdlPlatform>(new SdlPlatform(window, renderer));
    Log::Info("window: " + driver + " video, " + platform->rendererName() + " renderer, vsync " +
              (platform->vsync() ? "on" : "off"));
    return platform;
}

SdlPlatform::SdlPlatform(SDL_Window* window, SDL_Renderer* renderer)
    : window_(window), renderer_(renderer), drawer_(std::make_unique<Renderer>(renderer)) {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer_, &info) == 0) {
        renderer_name_ = info.name;
        vsync_ = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
    }
    // Text input (and a phone's on-screen keyboard) only while an input field has focus.
    SDL_StopTextInput();
    // An action posted from another thread wakes a loop asleep in SDL_WaitEventTimeout.
    wake_event_ = SDL_RegisterEvents(1);
    if (wake_event_ != static_cast<Uint32>(-1)) {
        MainThreadQueue::SetWakeHook([type = wake_event_] {
            SDL_Event e{};
            e.type = type;
            SDL_PushEvent(&e);
        });
    }
}

SdlPlatform::~SdlPlatform() {
    MainThreadQueue::SetWakeHook({});
    drawer_.reset();
    SDL_DestroyRenderer(renderer_);
    SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

Vec2 SdlPlatform::WindowToCanvas(Vec2 window_point, bool& inside) const {
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    const CanvasFit fit = CanvasFit::For(static_cast<float>(w), static_cast<float>(h));
    inside = fit.InCanvas(window_point);
    return fit.ToCanvas(window_point);
}

void SdlPlatform::Press(SceneTree& tree, Vec2 window_point) {
    bool inside = false;
    const Vec2 point = WindowToCanvas(window_point, inside);
    if (!inside) {
        EndEdit(tree);  // on the bars beside the canvas: nothing to press, but elsewhere
        return;
    }
    tree.input().QueueClick(point);
    dragged_ = nullptr;
    scrolled_ = nullptr;
    if (GameObject* hit = HitTest(tree, point)) {
        if (auto* slider = hit->GetComponent<Slider>(); slider && slider->IsInteractable()) {
            dragged_ = slider;
            dragged_alive_ = slider->Alive();
            return;
        }
    }
    // A press anywhere on a list begins a drag of it.
    if (ScrollView* scroll = ScrollViewAt(tree, point)) {
        scrolled_ = scroll;
        scrolled_alive_ = scroll->Alive();
        scroll->BeginDrag(point);
    }
}

void SdlPlatform::Wheel(SceneTree& tree, const SDL_MouseWheelEvent& wheel) {
    int x = 0, y = 0;
    SDL_GetMouseState(&x, &y);
    bool inside = false;
    const Vec2 point = WindowToCanvas({float(x), float(y)}, inside);
    const float notches =
        static_cast<float>(wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -wheel.y : wheel.y);
    if (inside && notches != 0.0f) tree.input().QueueWheel(point, notches);
}

void SdlPlatform::Drag(Vec2 window_point) {
    if (scrolled_) {
        bool inside = false;
        if (scrolled_alive_.expired() || !scrolled_->IsInteractable()) {
            scrolled_ = nullptr;
        } else {
            scrolled_->DragTo(WindowToCanvas(window_point, inside));
        }
        return;
    }
    if (!dragged_) return;
    if (dragged_alive_.expired() || !dragged_->IsInteractable()) {
        dragged_ = nullptr;
        return;
    }
    bool inside = false;
    SlideTo(*dragged_, WindowToCanvas(window_point, inside));
}

void SdlPlatform::PollInput(SceneTree& tree) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
            case SDL_QUIT:
                tree.RequestClose();
                break;
            case SDL_MOUSEBUTTONDOWN:
                if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT)
                    Press(tree, {float(e.button.x), float(e.button.y)});
                break;
            case SDL_MOUSEMOTION:
                if (e.motion.which != SDL_TOUCH_MOUSEID && (e.motion.state & SDL_BUTTON_LMASK))
                    Drag({float(e.motion.x), float(e.motion.y)});
                break;
            case SDL_MOUSEWHEEL:
                if (e.wheel.which != SDL_TOUCH_MOUSEID) Wheel(tree, e.wheel);
                break;
            case SDL_MOUSEBUTTONUP:
                if (e.button.button == SDL_BUTTON_LEFT) {
                    dragged_ = nullptr;
                    scrolled_ = nullptr;
                }
                break;
            case SDL_FINGERDOWN:
            case SDL_FINGERMOTION: {
                if (e.tfinger.touchId == SDL_MOUSE_TOUCHID) break;
                int w = 0, h = 0;
                SDL_GetWindowSize(window_, &w, &h);
                const Vec2 p{e.tfinger.x * float(w), e.tfinger.y * float(h)};
                if (e.type == SDL_FINGERDOWN) {
                    Press(tree, p);
                } else {
                    Drag(p);
                }
                break;
            }
            case SDL_FINGERUP:
                dragged_ = nullptr;
                scrolled_ = nullptr;
                break;
            case SDL_KEYDOWN:
                QueueKey(tree, e.key);
                break;
            case SDL_TEXTINPUT:
                tree.input().QueueText(e.text.text);
                break;
            default:
                break;
        }
    }
}

void SdlPlatform::QueueKey(SceneTree& tree, const SDL_KeyboardEvent& event) {
    Input& input = tree.input();
    const bool shift = (event.keysym.mod & KMOD_SHIFT) != 0;
    const bool ctrl = (event.keysym.mod & (KMOD_CTRL | KMOD_GUI)) != 0;
    const bool repeat = event.repeat != 0;
    // Keys that act once per press ignore the keyboard's repeat; editing keys repeat.
    switch (event.keysym.scancode) {
        case SDL_SCANCODE_ESCAPE:
        case SDL_SCANCODE_AC_BACK:
            if (!repeat) input.QueueKey(Key::Escape);
            break;
        case SDL_SCANCODE_TAB:
            input.QueueKey(Key::Tab, shift);
            break;
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_KP_ENTER:
            if (!repeat) input.QueueKey(Key::Enter);
            break;
        case SDL_SCANCODE_SPACE:
            // Typed as text in a field; a press of the focused control elsewhere.
            if (!repeat && !SDL_IsTextInputActive()) input.QueueKey(Key::Space);
            break;
        case SDL_SCANCODE_LEFT:
            input.QueueKey(Key::Left, shift);
            break;
        case SDL_SCANCODE_RIGHT:
            input.QueueKey(Key::Right, shift);
            break;
        case SDL_SCANCODE_UP:
            input.QueueKey(Key::Up);
            break;
        case SDL_SCANCODE_DOWN:
            input.QueueKey(Key::Down);
            break;
        case SDL_SCANCODE_PAGEUP:
            input.QueueKey(Key::PageUp);
            break;
        case SDL_SCANCODE_PAGEDOWN:
            input.QueueKey(Key::PageDown);
            break;
        case SDL_SCANCODE_HOME:
            input.QueueKey(Key::Home, shift);
            break;
        case SDL_SCANCODE_END:
            input.QueueKey(Key::End, shift);
            break;
        case SDL_SCANCODE_BACKSPACE:
            input.QueueKey(Key::Backspace);
            break;
        case SDL_SCANCODE_DELETE:
            input.QueueKey(Key::Delete);
            break;
        case SDL_SCANCODE_INSERT:
            if (shift) input.QueueKey(KeyPress{Key::Paste, false, ClipboardText()});
            break;
        case SDL_SCANCODE_V:
            if (ctrl) input.QueueKey(KeyPress{Key::Paste, false, ClipboardText()});
            break;
        case SDL_SCANCODE_A:
            if (ctrl) input.QueueKey(Key::SelectAll);
            break;
        default:
            break;
    }
}

void SdlPlatform::UpdateTextInput(SceneTree& tree) {
    const bool wanted = FocusedInputField(tree) != nullptr;
    if (wanted == text_input_) return;
    text_input_ = wanted;
    if (wanted) {
        SDL_StartTextInput();
    } else {
        SDL_StopTextInput();
    }
}

void SdlPlatform::Present(SceneTree& tree) {
    UpdateTextInput(tree);
    const Uint64 start = SDL_GetPerformanceCounter();
    drawer_->Draw(tree);
    SDL_RenderPresent(renderer_);
    last_present_seconds_ = static_cast<double>(SDL_GetPerformanceCounter() - start) /
                            static_cast<double>(SDL_GetPerformanceFrequency());
    if (++presented_ == 1 && onFirstPresent) onFirstPresent();
}

void SdlPlatform::OpenURL(const std::string& url) {
    if (SDL_OpenURL(url.c_str()) != 0) {
        Log::Error("cannot open url " + url + ": " + SDL_GetError());
        return;
    }
    Log::Info("open url: " + url);
}

void SdlPlatform::Share(const std::string& text) {
    if (SDL_SetClipboardText(text.c_str()) != 0) {
        Log::Error(std::string("share: cannot copy to the clipboard: ") + SDL_GetError());
        return;
    }
    Log::Info("share: the text (" + std::to_string(text.size()) +
              " bytes) is on the clipboard to paste");
}

std::string SdlPlatform::ClipboardText() {
    if (!SDL_HasClipboardText()) return {};
    char* text = SDL_GetClipboardText();
    std::string copy = text ? text : "";
    SDL_free(text);
    return copy;
}

void SdlPlatform::SetClipboardText(const std::string& text) {
    if (SDL_SetClipboardText(text.c_str()) != 0) {
        Log::Error(std::string("cannot copy to the clipboard: ") + SDL_GetError());
    }
}

void SdlPlatform::RequestAttention() {
    if ((SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS) != 0) return;
#if SDL_VERSION_ATLEAST(2, 0, 16)
    SDL_FlashWindow(window_, SDL_FLASH_UNTIL_FOCUSED);
#endif
}

double SdlPlatform::FrameInterval() const {
    const bool shown =
        (SDL_GetWindowFlags(window_) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) == 0;
    if (!vsync_ || !shown) return kCapSeconds;
    // With vsync the present waits for the display; the cap at its refresh rate only stops a
    // busy loop where it does not (virtual displays, drivers that ignore the request).
    SDL_DisplayMode mode;
    const int display = SDL_GetWindowDisplayIndex(window_);
    if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0 || mode.refresh_rate <= 0) {
        return kCapSeconds;
    }
    return 1.0 / std::clamp(mode.refresh_rate, 60, 240);
}

double SdlPlatform::IdleSeconds(Runtime& runtime) const {
    double longest = ToNextWallSecond();
    // A focused field's caret blinks on the half second.
    if (FocusedInputField(runtime)) {
        const double now = runtime.clock().Seconds();
        longest = std::min(longest, (std::floor(now * 2.0) + 1.0) / 2.0 - now);
    }
    return runtime.IdleSeconds(longest);
}

void SdlPlatform::RunLoop(Runtime& runtime) {
    const double ticks = static_cast<double>(SDL_GetPerformanceFrequency());
    int still_frames = 0;
    while (!runtime.quitRequested()) {
        const Uint64 start = SDL_GetPerformanceCounter();
        runtime.RunFrame();
        const double interval = FrameInterval();
        const double spent = static_cast<double>(SDL_GetPerformanceCounter() - start) / ticks;
        if (spent < interval) SDL_Delay(static_cast<Uint32>((interval - spent) * 1000.0));
        // With nothing moving, sleep until input, a posted action or the next timer instead of
        // drawing the same frame again. The event stays queued for the next frame's input.
        const double idle = IdleSeconds(runtime);
        still_frames = idle > interval ? still_frames + 1 : 0;
        if (still_frames > kSettleFrames) {
            ++idle_waits_;
            SDL_WaitEventTimeout(nullptr, static_cast<int>(std::ceil(idle * 1000.0)));
        }
    }
}

}  // namespace engine
