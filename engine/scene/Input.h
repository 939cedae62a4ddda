#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/scene/Math.h"

namespace engine {

// The keys a player uses on the controls. Escape is also the phone's back key.
enum class Key {
    Escape,
    Tab,
    Enter,
    Space,
    Left,
    Right,
    Home,
    End,
    Up,
    Down,
    PageUp,
    PageDown,
    Backspace,
    Delete,
    Paste,      // Ctrl+V or Shift+Insert; `text` holds the clipboard's text at the press
    SelectAll,  // Ctrl+A
    Text,       // typed text in `text`
};

struct KeyPress {
    KeyPress(Key k, bool with_shift = false, std::string with_text = {})
        : key(k), shift(with_shift), text(std::move(with_text)) {}
    Key key;
    bool shift;
    std::string text;
};

// Input of the current frame. Backends queue what happened; the frame that begins takes it.
class Input {
  public:
    // Escape that no open dialog or panel took: the screen's back key.
    bool BackKeyDown() const { return back_down_; }
    // The back key goes down in the next frame, before any dialog could take it.
    void QueueBackKey() { back_queued_ = true; }
    // The event system sets it when Escape reaches the screen.
    void SetBackKeyDown() { back_down_ = true; }

    // A click or touch at a canvas point, routed to the topmost interactable control.
    void QueueClick(Vec2 canvas_point) { clicks_queued_.push_back(canvas_point); }
    const std::vector<Vec2>& clicks() const { return clicks_; }

    // Keys and typed text, in the order they came, for the focused control.
    void QueueKey(KeyPress press) { keys_queued_.push_back(std::move(press)); }
    void QueueKey(Key key, bool shift = false) { QueueKey(KeyPress{key, shift, {}}); }
    void QueueText(std::string utf8) { QueueKey(KeyPress{Key::Text, false, std::move(utf8)}); }
    const std::vector<KeyPress>& keys() const { return keys_; }

    // The mouse wheel over a canvas point: notches away from the player are positive.
    struct Wheel {
        Vec2 point;
        float notches;
    };
    void QueueWheel(Vec2 canvas_point, float notches) {
        wheels_queued_.push_back({canvas_point, notches});
    }
    const std::vector<Wheel>& wheels() const { return wheels_; }

    void BeginFrame() {
        back_down_ = back_queued_;
        back_queued_ = false;
        clicks_.swap(clicks_queued_);
        clicks_queued_.clear();
        keys_.swap(keys_queued_);
        keys_queued_.clear();
        wheels_.swap(wheels_queued_);
        wheels_queued_.clear();
    }

  private:
    bool back_down_ = false;
    bool back_queued_ = false;
    std::vector<Vec2> clicks_;
    std::vector<Vec2> clicks_queued_;
    std::vector<KeyPress> keys_;
    std::vector<KeyPress> keys_queued_;
    std::vector<Wheel> wheels_;
    std::vector<Wheel> wheels_queued_;
};

}  // namespace engine
