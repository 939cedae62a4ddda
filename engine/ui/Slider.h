#pragma once

#include "engine/scene/Event.h"
#include "engine/ui/Selectable.h"

namespace engine {

class Slider : public Selectable {
    DK_COMPONENT(Slider)
  public:
    float minValue = 0.0f;
    float maxValue = 1.0f;
    Event<float> onValueChanged;

    float value() const { return value_; }
    // Clamps to the range; tells the listeners only when the value changes.
    void SetValue(float value);
    void SetValueWithoutNotify(float value);
    float normalizedValue() const;
    void OnClick() override {}
    void Draw(Painter& painter) const override;
    nlohmann::json Inspect() const override;

  private:
    float Clamp(float v) const;
    float value_ = 0.0f;
};

}  // namespace engine
