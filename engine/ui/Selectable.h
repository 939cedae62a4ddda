#pragma once

#include "engine/scene/Component.h"

namespace engine {

// A control that takes clicks. Not interactable, inactive or being destroyed: clicks do nothing.
class Selectable : public Component {
  public:
    bool interactable = true;
    bool IsInteractable() const { return interactable && isActiveAndEnabled(); }
    // What a click or touch on the control does; the event system selects the object first.
    virtual void OnClick() = 0;
};

}  // namespace engine
