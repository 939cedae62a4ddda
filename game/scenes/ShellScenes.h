/*
 * Declares one registration entry point that takes the engine runtime by reference.
 */
#pragma once

namespace engine {
class Runtime;
}

namespace game {

void RegisterShellScenes(engine::Runtime& runtime);

}  // namespace game
