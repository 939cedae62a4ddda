#pragma once

#include <string>

#include "engine/scene/Component.h"

namespace game {

// A label that shows any text on one line in its box: scaled down to `smallestShare` of its
// size, then cut with an ellipsis. Names of any legal length go through it wherever they show.
class FittedText : public engine::Component {
    DK_COMPONENT(FittedText)
  public:
    float preferredSize = 48.0f;
    float smallestShare = 0.6f;

    // Shows `text` in the Text of this object.
    void Show(const std::string& text);
    const std::string& full() const { return full_; }

    nlohmann::json Inspect() const override;

  private:
    std::string full_;
};

// Sets a label's text, fitted when the label is a FittedText.
void ShowText(engine::GameObject* label, const std::string& text);

}  // namespace game
