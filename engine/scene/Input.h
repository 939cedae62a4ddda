#pragma once

#include <string>
#include <vector>

#include "engine/scene/Math.h"

namespace engine {

// Input of the current frame. Backends queue what happened; the frame that begins takes it.
class Input {
  public:
    bool BackKeyDown() const { return back_down_; }
    void QueueBackKey() { back_queued_ = true; }

    // A click or touch at a canvas point, routed to the topmost interactable control.
    void QueueClick(Vec2 canvas_point) { clicks_queued_.push_back(canvas_point); }
    const std::vector<Vec2>& clicks() const { return clicks_; }

    void BeginFrame() {
        back_down_ = back_queued_;
        back_queued_ = false;
        clicks_.swap(clicks_queued_);
        clicks_queued_.clear();
    }

  private:
    bool back_down_ = false;
    bool back_queued_ = false;
    std::vector<Vec2> clicks_;
    std::vector<Vec2> clicks_queued_;
};

}  // namespace engine
