// Behaviour and inspection of the standard controls.
#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "engine/core/Utf8.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/SceneTree.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"

namespace engine {

void Image::SetFillAmount(float amount) {
    fill_amount_ = std::clamp(amount, 0.0f, 1.0f);
}

bool Image::SetSprite(const std::string& path) {
    auto loaded = tree().resources().LoadSprite(path);
    if (!loaded) return false;
    sprite = std::move(loaded);
    return true;
}

nlohmann::json Image::Inspect() const {
    return {{"sprite", spritePath()},
            {"fillAmount", fill_amount_},
            {"color", {color.r, color.g, color.b, color.a}}};
}

nlohmann::json Text::Inspect() const {
    return {{"text", text}};
}

nlohmann::json Button::Inspect() const {
    return {{"interactable", interactable}};
}

std::string InputField::Filter(const std::string& text) const {
    std::string out = text;
    // Non-digits go before the cut, so the limit counts only what is kept: with a limit of 3,
    // "a1b2c3" gives "123", where cutting first would leave "1". A minus sign is dropped too.
    if (contentType == ContentType::IntegerNumber) {
        std::erase_if(out, [](unsigned char c) { return !std::isdigit(c); });
    }
    // A limit of zero or less means kMaxLength, and a larger one is lowered to it: 1000 acts as
    // 256.
    const int limit = characterLimit > 0 ? std::min(characterLimit, kMaxLength) : kMaxLength;
    // Cut on a character boundary: never leave half of a UTF-8 sequence behind.
    out.resize(Utf8Prefix(out, static_cast<size_t>(limit)).size());
    return out;
}

void InputField::SetText(const std::string& text) {
    const std::string filtered = Filter(text);
    // The comparison uses the filtered text, so typing "x" after "12" in a number field changes
    // nothing and raises no event.
    if (filtered == text_) return;
    // Stored before the event, so a listener that reads text() sees the new value.
    text_ = filtered;
    onValueChanged.Invoke(text_);
}

void InputField::SetTextWithoutNotify(const std::string& text) {
    text_ = Filter(text);
}

std::string InputField::DisplayText() const {
    if (text_.empty()) return placeholder;
    if (contentType != ContentType::Password) return text_;
    size_t chars = 0;
    // Counts the bytes that start a character by skipping UTF-8 continuation bytes (10xxxxxx): "é"
    // is C3 A9 and gives one star, not two.
    for (unsigned char c : text_)
        chars += (c & 0xC0) != 0x80;
    return std::string(chars, '*');
}

void InputField::OnClick() {
    if (IsInteractable()) focused_ = true;
}

nlohmann::json InputField::Inspect() const {
    // Password text stays out of dumps and logs; the mask says how long it is.
    return {{"text", contentType == ContentType::Password ? DisplayText() : text_},
            {"interactable", interactable}};
}

void Toggle::SetIsOn(bool on) {
    if (on == is_on_) return;
    is_on_ = on;
    onValueChanged.Invoke(is_on_);
}

nlohmann::json Toggle::Inspect() const {
    return {{"isOn", is_on_}, {"interactable", interactable}};
}

float Slider::Clamp(float v) const {
    // std::clamp needs its lower bound first, so the ends are sorted; a slider running from 10
    // down to 0 still clamps to 0..10.
    const float lo = std::min(minValue, maxValue), hi = std::max(minValue, maxValue);
    return std::clamp(v, lo, hi);
}

void Slider::SetValue(float value) {
    const float v = Clamp(value);
    if (v == value_) return;
    value_ = v;
    onValueChanged.Invoke(value_);
}

void Slider::SetValueWithoutNotify(float value) {
    value_ = Clamp(value);
}

float Slider::normalizedValue() const {
    // Equal ends would divide by zero. Reversed ends work, as both differences change sign: from
    // 10 to 0, the value 7 gives -3 / -10 = 0.3.
    return maxValue == minValue ? 0.0f : (value_ - minValue) / (maxValue - minValue);
}

nlohmann::json Slider::Inspect() const {
    return {{"value", value_}, {"minValue", minValue}, {"maxValue", maxValue}};
}

}  // namespace engine
