/*
 * Forwards sounds, texts, sprites and animation triggers to the engine. The text, sprite and
 * trigger helpers do nothing when their target is null, so callers can pass unset scene
 * references.
 */
#pragma once

#include <memory>
#include <string>

#include "engine/scene/Animator.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Resources.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "game/ui/AudioManager.h"

// Small presentation helpers shared by the files of the offline match controller.
namespace game::offline_detail {

inline void Cue(const char* name) {
    AudioManager::Play(name);
}

inline void SetText(engine::GameObject* object, const std::string& text) {
    if (!object) return;
    if (auto* label = object->GetComponent<engine::Text>()) label->text = text;
}

// A null sprite keeps the current picture instead of clearing it, and an object without an Image
// is left alone.
inline void SetSprite(engine::GameObject* object,
                      const std::shared_ptr<const engine::Sprite>& sprite) {
    if (!object || !sprite) return;
    if (auto* image = object->GetComponent<engine::Image>()) image->sprite = sprite;
}

inline void Trigger(engine::Animator* animator, const char* trigger) {
    if (animator) animator->SetTrigger(trigger);
}

}  // namespace game::offline_detail
