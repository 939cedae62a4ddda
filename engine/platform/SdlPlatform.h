#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/MainThreadQueue.h"
#include "engine/platform/Platform.h"
#include "engine/scene/Math.h"

struct SDL_KeyboardEvent;
struct SDL_MouseWheelEvent;
struct SDL_Window;
struct SDL_Renderer;

namespace engine {

class Renderer;
class Runtime;
class SceneTree;
class ScrollView;
class Slider;

// The desktop window standing in for the phone: an SDL2 window showing the portrait canvas
// letterboxed, mouse clicks and touches (taken alike), keys and keyboard text for the controls,
// Esc and the Android back key as one key, SDL's clipboard for paste.
class SdlPlatform final : public Platform {
  public:
    // Opens a resizable, high-DPI aware window. nullptr with `error` set when there is no
    // display to open it on.
    static std::unique_ptr<SdlPlatform> Open(const std::string& title, std::string& error);
    ~SdlPlatform() override;
    SdlPlatform(const SdlPlatform&) = delete;
    SdlPlatform& operator=(const SdlPlatform&) = delete;

    void PollInput(SceneTree& tree) override;
    void Present(SceneTree& tree) override;
    // Opens the address in the desktop's browser.
    void OpenURL(const std::string& url) override;
    // The desktop has no share sheet: the text goes to the clipboard.
    void Share(const std::string& text) override;
    std::string ClipboardText() override;
    void SetClipboardText(const std::string& text) override;
    void RequestAttention() override;

    // Runs frames on the runtime's clock until it quits: paced by vsync, or capped at 60 Hz
    // when the renderer has none (or the window is minimised). While nothing moves it sleeps
    // until input arrives, an action is posted, a timer is due or a wall-clock second begins.
    void RunLoop(Runtime& runtime);
    // How long the loop may sleep now (see RunLoop).
    double IdleSeconds(Runtime& runtime) const;
    // The shortest time a frame of the loop takes, in seconds.
    double FrameInterval() const;

    SDL_Window* window() const { return window_; }
    bool vsync() const { return vsync_; }
    const std::string& rendererName() const { return renderer_name_; }
    uint64_t presentedFrames() const { return presented_; }
    // How long the last Present took to draw the frame and show it, in seconds.
    double lastPresentSeconds() const { return last_present_seconds_; }
    // How often the loop went to sleep for want of anything to draw.
    uint64_t idleWaits() const { return idle_waits_; }
    // Called once, right after the first frame is on screen.
    std::function<void()> onFirstPresent;

  private:
    SdlPlatform(SDL_Window* window, SDL_Renderer* renderer);
    Vec2 WindowToCanvas(Vec2 window_point, bool& inside) const;
    void Press(SceneTree& tree, Vec2 window_point);
    void Drag(Vec2 window_point);
    void Wheel(SceneTree& tree, const SDL_MouseWheelEvent& wheel);
    void QueueKey(SceneTree& tree, const SDL_KeyboardEvent& event);
    void UpdateTextInput(SceneTree& tree);

    SDL_Window* window_;
    SDL_Renderer* renderer_;
    std::unique_ptr<Renderer> drawer_;
    std::string renderer_name_;
    bool vsync_ = false;
    bool text_input_ = false;
    // The slider under a press follows the pointer until it is released.
    Slider* dragged_ = nullptr;
    AliveRef dragged_alive_;
    // The list under a press follows the pointer until it is released.
    ScrollView* scrolled_ = nullptr;
    AliveRef scrolled_alive_;
    uint64_t presented_ = 0;
    double last_present_seconds_ = 0.0;
    uint64_t idle_waits_ = 0;
    uint32_t wake_event_ = 0;
};

}  // namespace engine
