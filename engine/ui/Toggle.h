/*
 * An on/off control that flips when clicked while interactable. The click goes through SetIsOn and
 * so reaches the listeners, while SetIsOnWithoutNotify writes the state silently, as when a screen
 * is built.
 */
#pragma once

#include "engine/scene/Event.h"
#include "engine/ui/Selectable.h"

namespace engine {

class Toggle : public Selectable {
    DK_COMPONENT(Toggle)
  public:
    Event<bool> onValueChanged;

    bool isOn() const { return is_on_; }
    // Tells the listeners only when the value changes.
    void SetIsOn(bool on);
    void SetIsOnWithoutNotify(bool on) { is_on_ = on; }
    void OnClick() override {
        if (IsInteractable()) SetIsOn(!is_on_);
    }
    void Draw(Painter& painter) const override;
    nlohmann::json Inspect() const override;

  private:
    bool is_on_ = false;
};

}  // namespace engine
