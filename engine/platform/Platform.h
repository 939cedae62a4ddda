#pragma once

#include <string>
#include <vector>

#include "engine/scene/Math.h"

namespace engine {

class SceneTree;

// What a frame hands to and takes from the outside world. The SDL2 window and the headless
// backend both implement it in full.
class Platform {
  public:
    virtual ~Platform() = default;
    // Gathers input for the frame that begins: clicks, text, the back key, a quit request.
    virtual void PollInput(SceneTree& tree) = 0;
    virtual void Present(SceneTree& tree) = 0;
    virtual void OpenURL(const std::string& url) = 0;
    virtual void Share(const std::string& text) = 0;
    // The system clipboard's text ("" when it holds none), read when the player pastes.
    virtual std::string ClipboardText() = 0;
    virtual void SetClipboardText(const std::string& text) = 0;
    // Asks for the player's attention (the taskbar entry flashes) when the window is not in
    // front; nothing when it is.
    virtual void RequestAttention() = 0;
};

// No display: input comes from whoever drives the run; opened addresses and shares are kept,
// and the clipboard is a text of its own.
class HeadlessPlatform final : public Platform {
  public:
    void PollInput(SceneTree&) override {}
    void Present(SceneTree&) override {}
    void OpenURL(const std::string& url) override;
    void Share(const std::string& text) override;
    std::string ClipboardText() override { return clipboard_; }
    void SetClipboardText(const std::string& text) override { clipboard_ = text; }
    // There is no window to be in front: every request is counted.
    void RequestAttention() override { ++attention_requests_; }

    const std::vector<std::string>& openedUrls() const { return opened_urls_; }
    int attentionRequests() const { return attention_requests_; }
    const std::vector<std::string>& shares() const { return shares_; }

  private:
    std::vector<std::string> opened_urls_;
    std::vector<std::string> shares_;
    std::string clipboard_;
    int attention_requests_ = 0;
};

}  // namespace engine
