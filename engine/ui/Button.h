/*
 * A control whose click invokes its listeners, provided IsInteractable() holds at the moment the
 * click arrives.
 */
#pragma once

#include "engine/scene/Event.h"
#include "engine/ui/Selectable.h"

namespace engine {

class Button : public Selectable {
    DK_COMPONENT(Button)
  public:
    Event<> onClick;
    void OnClick() override {
        if (IsInteractable()) onClick.Invoke();
    }
    nlohmann::json Inspect() const override;
};

}  // namespace engine
