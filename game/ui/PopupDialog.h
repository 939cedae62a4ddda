#pragma once

#include <functional>

#include "engine/scene/Routine.h"
#include "engine/ui/Modal.h"

namespace engine {
class Animator;
class Button;
class GameObject;
}  // namespace engine

namespace game {

// The behaviour every modal dialog shares: it is laid over the canvas that opened it, its body
// grows and fades in on the first frame, and on closing it shrinks and fades out while the
// overlay fades, then runs its close action and removes itself. Escape is its cancel button.
class PopupDialog : public engine::Modal {
  public:
    static constexpr double kAnimationTime = 0.5;
    static constexpr double kCloseDelay = 0.3;

    void Start() final;
    // The body's opening animation: scale to 1 and alpha to 1.
    void ShowPopup();
    bool isClosing() const { return closing_; }
    // Escape: a press of the cancel button, as a click would make it. A dialog already
    // closing, or one with nothing to cancel by, takes the key and does nothing more.
    void OnCancel() override;

  protected:
    // The visible box that scales and fades, and the overlay's animator ("FadeOut").
    virtual engine::GameObject* Body() const = 0;
    virtual engine::Animator* Overlay() const = 0;
    // The button that leaves the dialog without doing anything more: close, Cancel, OK.
    virtual engine::Button* CancelButton() const { return nullptr; }
    // The dialog's own opening steps, run after the body is shrunk and before it grows.
    virtual void Open() {}

    // Makes the dialog a child of `canvas`, at scale 1 and stretched over it.
    void Attach(engine::GameObject* canvas);
    // Starts the close routine. A dialog closes once: while it is closing this does nothing
    // and answers false, so a second press cannot run the close action again.
    bool Close(std::function<void()> action = nullptr);

  private:
    engine::Routine CloseRoutine(std::function<void()> action);

    bool closing_ = false;
};

}  // namespace game
