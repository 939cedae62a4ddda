#include "game/ui/BtnTouchAnim.h"

#include "engine/core/Log.h"
#include "engine/scene/Animator.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/Button.h"

namespace game {

void BtnTouchAnim::Start() {
    auto* button = GetComponent<engine::Button>();
    if (!button) {
        engine::Log::Warning("BtnTouchAnim on '" + gameObject().name() + "' has no button");
        return;
    }
    // Button and animator sit on this object, so they live exactly as long as this handler.
    button->onClick.AddListener([this] {
        if (auto* animator = GetComponent<engine::Animator>()) animator->Play("ButtonTouch");
    });
}

}  // namespace game
