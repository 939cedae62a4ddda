/*
 * Starts half-second tweens that slide and scale a piece's picture, or triggers its shake, and
 * does nothing for a piece without one.
 */
#include "game/match/Gotti.h"

#include "engine/scene/Animator.h"
#include "engine/scene/Tween.h"

namespace game {

void Gotti::MoveToSpot(const engine::GameObject* spot) const {
    if (spot) MoveTo(spot->WorldPosition(), 1.0f);
}

void Gotti::MoveTo(engine::Vec2 canvasPosition, float scale) const {
    if (!transform) return;
    engine::Tween::Move(*transform, canvasPosition, SLIDE_TIME).SetEase(engine::Ease::InOutSine);
    // Skipped when the picture already has this scale, as in slides between board points at scale
    // 1.
    if (transform->rect.localScale != engine::Vec2{scale, scale}) {
        engine::Tween::Scale(*transform, {scale, scale}, SLIDE_TIME)
            .SetEase(engine::Ease::InOutSine);
    }
}

void Gotti::AnimateShake() const {
    if (!transform) return;
    if (auto* animator = transform->GetComponent<engine::Animator>()) animator->SetTrigger("Moved");
}

}  // namespace game
