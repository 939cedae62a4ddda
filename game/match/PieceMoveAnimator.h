#pragma once

#include "engine/scene/Animator.h"
#include "engine/scene/Component.h"

namespace game {

// Plays a named transition on request and waits for it.
class PieceMoveAnimator : public engine::Component {
    DK_COMPONENT(PieceMoveAnimator)
  public:
    engine::Animator* transition = nullptr;
    float transitionTime = 1.0f;

    void AnimatePieceAfterMove();

  private:
    engine::Routine PlayTransition();
};

}  // namespace game
