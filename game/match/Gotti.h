#pragma once

#include "engine/scene/GameObject.h"
#include "engine/scene/Math.h"

namespace game {

// One piece on a match screen: its type, its status and the picture that shows it.
class Gotti {
  public:
    static constexpr int ACTIVE = 1;   // on the board, not selected
    static constexpr int PICKED = 2;   // selected by the player
    static constexpr int TRAPPED = 3;  // a tiger without any move
    static constexpr float SLIDE_TIME = 0.5f;

    int type = 0;
    int status = ACTIVE;
    engine::GameObject* transform = nullptr;

    // Starts the slide to the canvas position of `spot` and returns at once; the caller waits.
    // On the way the piece takes its board size again.
    void MoveToSpot(const engine::GameObject* spot) const;
    // The same slide to a canvas position, ending at `scale` (pieces off the board are shown
    // smaller, to fit the area where they wait).
    void MoveTo(engine::Vec2 canvasPosition, float scale) const;
    // The short shake after arriving.
    void AnimateShake() const;
};

}  // namespace game
