#pragma once

#include "engine/scene/Component.h"

namespace game {

// The information screen: credits, the rules in a few lines, the privacy policy.
class InfoSceneController : public engine::Component {
    DK_COMPONENT(InfoSceneController)
  public:
    void Update() override;
    void GoHome();
    void OpenPrivacyPolicy();
};

// Plays the looping wait clip of the animation on its own object when it starts.
class LoadingAnim : public engine::Component {
    DK_COMPONENT(LoadingAnim)
  public:
    void Start() override;
};

}  // namespace game
