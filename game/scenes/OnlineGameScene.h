/*
 * Declares the one call that registers the online match scene.
 */
#pragma once

namespace engine {
class Runtime;
}

namespace game {

void RegisterOnlineGameScene(engine::Runtime& runtime);

}  // namespace game
