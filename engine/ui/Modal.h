#pragma once

#include "engine/scene/Component.h"
#include "engine/scene/Event.h"

namespace engine {

class Button;

// A dialog or panel laid over a screen. While one is open, Tab and Shift+Tab move only among
// its controls, and Escape goes to the topmost open one, as its cancel, instead of reaching the
// screen as the back key.
class Modal : public Component {
    DK_COMPONENT(Modal)
  public:
    // Escape presses this button, as a click would, when it can be pressed; without one it
    // runs `onCancel`. A modal with neither takes the key and does nothing: a question that
    // must be answered.
    Button* cancelButton = nullptr;
    Event<> onCancel;
    virtual void OnCancel();

  protected:
    // Selects and clicks the button; false when it cannot be pressed.
    bool PressToCancel(Button* button);
};

}  // namespace engine
