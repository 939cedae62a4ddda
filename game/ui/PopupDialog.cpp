/*
 * Runs the shared life of a dialog: attach, open, close once, destroy. A derived class calls
 * Attach while being set up; Start later shrinks the body, lets the derived Open fill it in and
 * starts the growth. Close starts a routine that ends by destroying the object.
 */
#include "game/ui/PopupDialog.h"

#include <string>
#include <utility>

#include "engine/core/Log.h"
#include "engine/runtime/Runtime.h"
#include "engine/scene/Animator.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Tween.h"

namespace game {

void PopupDialog::Attach(engine::GameObject* canvas) {
    engine::GameObject& self = gameObject();
    if (canvas) {
        self.SetParent(canvas);
        self.SetAsLastSibling();
    } else {
        engine::Log::Error(std::string(TypeName()) + ": no canvas given; opened over the screen");
    }
    self.rect.localScale = {1.0f, 1.0f};
    self.rect.Stretch();
}

void PopupDialog::Start() {
    if (engine::GameObject* body = Body()) body->rect.localScale = {0.0f, 0.0f};
    Open();
    ShowPopup();
}

void PopupDialog::ShowPopup() {
    engine::GameObject* body = Body();
    if (!body) return;
    engine::Tween::Scale(*body, {1.0f, 1.0f}, kAnimationTime);
    engine::Tween::Fade(*body, 1.0f, kAnimationTime);
}

void PopupDialog::OnCancel() {
    if (!closing_) PressToCancel(CancelButton());
}

bool PopupDialog::Close(std::function<void()> action) {
    if (closing_) return false;
    // Set before the routine starts, so a second call is refused even while the first is still
    // waiting.
    closing_ = true;
    StartRoutine(CloseRoutine(std::move(action)));
    return true;
}

engine::Routine PopupDialog::CloseRoutine(std::function<void()> action) {
    if (engine::Animator* overlay = Overlay()) overlay->SetTrigger("FadeOut");
    if (engine::GameObject* body = Body()) {
        engine::Tween::Cancel(*body);  // an opening still under way must not fight the close
        engine::Tween::Scale(*body, {0.0f, 0.0f}, kAnimationTime);
        engine::Tween::Fade(*body, 0.0f, kAnimationTime);
    }
    // The dialog goes before its animations end.
    co_await engine::WaitForSeconds{kCloseDelay};
    // The action runs before the dialog is destroyed, so handlers that use its members still find
    // them.
    if (action) action();
    runtime().Destroy(&gameObject());
}

}  // namespace game
