/*
 * Declares the call that registers the offline match scene by name.
 */
#pragma once

namespace engine {
class Runtime;
}

namespace game {

void RegisterOfflineGameScene(engine::Runtime& runtime);

}  // namespace game
