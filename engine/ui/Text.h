/*
 * Declares a label component styled through plain public fields, with no setters or listeners. By
 * default it is no raycast target, so clicks reach what lies under it.
 */
#pragma once

#include <string>

#include "engine/scene/Component.h"
#include "engine/scene/Math.h"
#include "engine/scene/Painter.h"

namespace engine {

// A text label (UTF-8).
class Text : public Component {
    DK_COMPONENT(Text)
  public:
    std::string text;
    float fontSize = 48.0f;
    Color color{0.1f, 0.1f, 0.1f, 1.0f};
    TextAlign alignment = TextAlign::Center;
    bool bold = false;
    bool raycastTarget = false;

    void Draw(Painter& painter) const override;
    nlohmann::json Inspect() const override;
};

}  // namespace engine
