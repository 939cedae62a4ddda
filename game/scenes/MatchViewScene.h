#pragma once

#include <functional>

namespace engine {
class GameObject;
class Runtime;
}  // namespace engine

namespace game {

class MatchView;

// The scene content both match screens share, built into `view`: the board in the middle, the
// opponent's panel above it and the local player's below, goats in hand and captured goats in
// the strips between. Each screen adds its own controls after these, in this order.
namespace match_scene {

// The screen's canvas over the dimmed menu background.
engine::GameObject& MatchCanvas(engine::Runtime& runtime);
// The top bar, sliding in from above, with the surrender and sound buttons at its left; the
// screen puts its other buttons on it.
engine::GameObject& TopBar(engine::GameObject& canvas, MatchView& view,
                           const std::function<void()>& onQuit,
                           const std::function<void()>& onSound);
// The two player panels, the counters and strips, the turn texts, and the board with its 25
// touch points (each press calls `onTouchSpot`), the selection markers and the 24 pieces.
void PanelsAndBoard(engine::Runtime& runtime, engine::GameObject& canvas, MatchView& view,
                    const std::function<void()>& onTouchSpot);

}  // namespace match_scene
}  // namespace game
