/*
 * Fires the "StartAnim" trigger, when an animator is set, and holds a routine for `transitionTime`
 * seconds.
 */
#include "game/match/PieceMoveAnimator.h"

namespace game {

void PieceMoveAnimator::AnimatePieceAfterMove() {
    StartRoutine(PlayTransition());
}

engine::Routine PieceMoveAnimator::PlayTransition() {
    if (transition) transition->SetTrigger("StartAnim");
    co_await engine::WaitForSeconds{transitionTime};
}

}  // namespace game
