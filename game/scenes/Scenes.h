#pragma once

namespace engine {
class Runtime;
}

namespace game {

// Registers every screen and dialog template of the game with the runtime.
void RegisterScenes(engine::Runtime& runtime);

// The screen the app opens on.
inline constexpr const char* kFirstScene = "OpeningScene";

}  // namespace game
