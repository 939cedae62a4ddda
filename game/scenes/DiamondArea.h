#pragma once

#include <array>

#include "engine/scene/Math.h"

namespace engine {
class GameObject;
}

namespace game {

class AdController;
class DiamondHost;

// Prizes of the lucky wheel, section by section clockwise from the top; empty wins nothing.
inline constexpr std::array<const char*, 8> kWheelPrizes = {"1", "", "5", "2", "", "10", "3", ""};

// The diamond part of a menu screen, under `canvas`: the counter at `counterPosition` (canvas
// coordinates of its centre) that opens the recharge panel, the dimming overlay, and the
// recharge panel with the lucky wheel and the rewarded video, all wired to `host`. Answers the
// screen's ads controller, put on `canvas` for the video.
AdController& BuildDiamondArea(engine::GameObject& canvas, DiamondHost& host,
                               engine::Vec2 counterPosition);

}  // namespace game
