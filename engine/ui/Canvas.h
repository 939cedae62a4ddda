#pragma once

#include "engine/scene/Component.h"
#include "engine/scene/Math.h"

namespace engine {

// Root of a screen's controls. Screens are laid out on a portrait logical canvas that the
// window scales to fit; `sortingOrder` puts canvases over one another (dialogs over screens).
class Canvas : public Component {
    DK_COMPONENT(Canvas)
  public:
    Vec2 referenceResolution{1080.0f, 1920.0f};
    int sortingOrder = 0;
};

}  // namespace engine
