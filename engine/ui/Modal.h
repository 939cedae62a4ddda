#pragma once

#include "engine/scene/Component.h"
#include "engine/scene/Event.h"

namespace engine {

// A dialog or panel laid over a screen. While one is open, Tab and Shift+Tab move only among
// its controls, and Escape goes to the topmost open one, as its cancel, instead of reaching the
// screen as the back key.
class Modal : public Component {
    DK_COMPONENT(Modal)
  public:
    Event<> onCancel;
    // What Escape does. A modal with nothing bound takes the key and does nothing: a question
    // that must be answered.
    virtual void OnCancel() { onCancel.Invoke(); }
};

}  // namespace engine
