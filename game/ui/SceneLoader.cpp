/*
 * Starts the transition, waits transitionTime seconds, then loads the scene.
 */
#include "game/ui/SceneLoader.h"

#include "engine/runtime/Runtime.h"

namespace game {

void SceneLoader::LoadNextScene(const std::string& sceneName) {
    StartRoutine(Transition(sceneName));
}

// Takes the name by value because the caller's string may be gone after the wait.
engine::Routine SceneLoader::Transition(std::string sceneName) {
    if (transition) transition->SetTrigger("Start");
    co_await engine::WaitForSeconds{transitionTime};
    runtime().LoadScene(sceneName);
}

}  // namespace game
