#pragma once

#include <string>

#include "engine/scene/Animator.h"
#include "engine/scene/Component.h"

namespace game {

// Loads a screen after a covering transition has played.
class SceneLoader : public engine::Component {
    DK_COMPONENT(SceneLoader)
  public:
    engine::Animator* transition = nullptr;
    float transitionTime = 1.0f;

    void LoadNextScene(const std::string& sceneName);

  private:
    engine::Routine Transition(std::string sceneName);
};

}  // namespace game
