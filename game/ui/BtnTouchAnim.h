#pragma once

#include "engine/scene/Component.h"

namespace game {

// Plays the "ButtonTouch" clip of the animator on its own object whenever its button is clicked.
class BtnTouchAnim : public engine::Component {
    DK_COMPONENT(BtnTouchAnim)
  public:
    void Start() override;
};

}  // namespace game
