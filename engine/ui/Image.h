#pragma once

#include <memory>
#include <string>

#include "engine/scene/Component.h"
#include "engine/scene/Math.h"
#include "engine/scene/Resources.h"

namespace engine {

enum class FillMethod { None, Horizontal, Radial360 };

// A picture or a plain coloured box. Fill amount 0..1 shows part of it: horizontally from the
// left, or radially clockwise from the top (turn clocks).
class Image : public Component {
    DK_COMPONENT(Image)
  public:
    std::shared_ptr<const Sprite> sprite;
    Color color;
    FillMethod fillMethod = FillMethod::None;
    bool fillClockwise = true;
    bool preserveAspect = false;
    bool raycastTarget = true;  // blocks clicks to what lies under it

    float fillAmount() const { return fill_amount_; }
    void SetFillAmount(float amount);
    // Loads the picture by its path under assets/; a missing one is logged and changes nothing.
    bool SetSprite(const std::string& path);
    std::string spritePath() const { return sprite ? sprite->path : std::string(); }

    void Draw(Painter& painter) const override;
    nlohmann::json Inspect() const override;

  private:
    float fill_amount_ = 1.0f;
};

}  // namespace engine
