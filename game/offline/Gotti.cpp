/*
 * Moves and shakes a piece's view; a piece without a view is skipped.
 */
#include "game/offline/Gotti.h"

#include "engine/scene/Animator.h"
#include "engine/scene/Tween.h"

namespace game {

void Gotti::MoveToSpot(const engine::GameObject* spot) const {
    if (!transform || !spot) return;
    engine::Tween::Move(*transform, spot->WorldPosition(), SLIDE_TIME)
        .SetEase(engine::Ease::InOutSine);
}

void Gotti::AnimateShake() const {
    if (!transform) return;
    // The trigger fires only on views that carry an animator; others stay still.
    if (auto* animator = transform->GetComponent<engine::Animator>()) animator->SetTrigger("Moved");
}

}  // namespace game
