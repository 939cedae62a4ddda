/*
 * Hands a label's text to the fitting code when the label has a FittedText, and otherwise writes
 * it to the plain Text unchanged.
 */
#include "game/ui/FittedText.h"

#include <nlohmann/json.hpp>

#include "engine/scene/GameObject.h"
#include "engine/ui/Text.h"
#include "game/ui/TextFit.h"

namespace game {

void FittedText::Show(const std::string& text) {
    full_ = text;
    auto* label = gameObject().GetComponent<engine::Text>();
    if (!label) return;
    // With the default fields the font may shrink from 48 to 48 * 0.6 = 28.8; full_ keeps the
    // uncut text.
    const text_fit::FittedLine line =
        text_fit::FitLine(text, preferredSize, preferredSize * smallestShare, gameObject().Size());
    label->text = line.text;
    label->fontSize = line.fontSize;
}

nlohmann::json FittedText::Inspect() const {
    return {{"full", full_}};
}

void ShowText(engine::GameObject* label, const std::string& text) {
    if (!label) return;
    if (auto* fitted = label->GetComponent<FittedText>()) {
        fitted->Show(text);
    } else if (auto* plain = label->GetComponent<engine::Text>()) {
        plain->text = text;
    }
}

}  // namespace game
