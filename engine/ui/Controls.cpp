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
#include "engine/ui/Modal.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"

namespace engine {

void Image::SetFillAmount(float amount) {
    fill_amount_ = std::clamp(amount, 0.0f, 1.0f);
}

// The sprite is replaced only after a successful load, so a bad path returns false and leaves the
// current picture in place.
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

void Modal::OnCancel() {
    // A usable cancel button takes the place of onCancel, so only one of the two runs. onCancel is
    // left for dialogs whose button is absent or not interactable.
    if (!PressToCancel(cancelButton)) onCancel.Invoke();
}

bool Modal::PressToCancel(Button* button) {
    if (!button || !button->IsInteractable()) return false;
    // Selected before the handler runs, so that a selection the handler makes itself is not
    // overwritten.
    tree().SetSelected(&button->gameObject());
    button->OnClick();
    return true;
}

nlohmann::json Button::Inspect() const {
    return {{"interactable", interactable}};
}

namespace {

bool IsContinuation(char c) {
    // In UTF-8 the bytes after the first of a character have 10 as their top bits. In é (C3 A9),
    // A9 & C0 gives 80 and matches, while C3 & C0 gives C0 and does not.
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Goes back one byte, then on to the character's first byte. In "aé" (3 bytes), offset 3 goes to
// 2, a continuation byte, and ends at 1.
size_t PreviousBoundary(const std::string& text, size_t at) {
    if (at == 0) return 0;
    --at;
    while (at > 0 && IsContinuation(text[at]))
        --at;
    return at;
}

size_t NextBoundary(const std::string& text, size_t at) {
    if (at >= text.size()) return text.size();
    ++at;
    while (at < text.size() && IsContinuation(text[at]))
        ++at;
    return at;
}

}  // namespace

// Counted in characters, not bytes. A limit of zero or less means kMaxLength, which also caps
// larger limits.
size_t InputField::Limit() const {
    return static_cast<size_t>(characterLimit > 0 ? std::min(characterLimit, kMaxLength)
                                                  : kMaxLength);
}

// A one-line field: line breaks and other control characters (a pasted paragraph) go.
std::string InputField::Filter(const std::string& text) const {
    std::string out = text;
    // Taken as unsigned char, so that bytes of multi-byte characters do not turn negative, pass
    // for control characters and go. An integer field keeps digits only, so "-12a" becomes "12".
    std::erase_if(out, [this](unsigned char c) {
        return c < 0x20 || c == 0x7F ||
               (contentType == ContentType::IntegerNumber && !std::isdigit(c));
    });
    // Cut on a character boundary: never leave half of a UTF-8 sequence behind.
    out.resize(Utf8Prefix(out, Limit()).size());
    return out;
}

void InputField::SetText(const std::string& text) {
    const std::string filtered = Filter(text);
    // Set before the comparison, so the caret goes to the end and the selection is dropped even
    // when the text stays the same.
    caret_ = anchor_ = filtered.size();
    if (filtered == text_) return;
    text_ = filtered;
    onValueChanged.Invoke(text_);
}

void InputField::SetTextWithoutNotify(const std::string& text) {
    text_ = Filter(text);
    caret_ = anchor_ = text_.size();
}

// `from` and `to` are byte offsets on character boundaries, with `from` not after `to`. The text
// around them is kept whole and only the new part is cut. With a limit of 5, replacing "bc" in
// "abcd" by "wxyz" leaves room for 3: the result is "awxyd" with the caret at 4.
void InputField::Replace(size_t from, size_t to, const std::string& with) {
    const std::string before = text_.substr(0, from), after = text_.substr(to);
    // The inner min keeps the unsigned subtraction from wrapping to a huge room when the kept text
    // is already over the limit.
    const size_t room =
        Limit() - std::min(Limit(), Utf8CharacterCount(before) + Utf8CharacterCount(after));
    const std::string inserted(Utf8Prefix(Filter(with), room));
    const std::string changed = before + inserted + after;
    caret_ = anchor_ = before.size() + inserted.size();
    if (changed == text_) return;
    text_ = changed;
    // Invoked last, so a handler that reads the field finds the new text and caret.
    onValueChanged.Invoke(text_);
}

void InputField::Insert(const std::string& utf8) {
    Replace(selectionStart(), selectionEnd(), utf8);
}

void InputField::DeleteBackward() {
    if (hasSelection()) {
        Replace(selectionStart(), selectionEnd(), {});
    } else if (caret_ > 0) {
        Replace(PreviousBoundary(text_, caret_), caret_, {});
    }
}

void InputField::DeleteForward() {
    if (hasSelection()) {
        Replace(selectionStart(), selectionEnd(), {});
    } else if (caret_ < text_.size()) {
        Replace(caret_, NextBoundary(text_, caret_), {});
    }
}

void InputField::MoveCaret(int direction, bool extend) {
    if (hasSelection() && !extend) {
        // The first press leaves the selection at the side it goes to.
        caret_ = anchor_ = direction < 0 ? selectionStart() : selectionEnd();
        return;
    }
    // With `extend` the anchor stays where the selection began and only the caret moves.
    caret_ = direction < 0 ? PreviousBoundary(text_, caret_) : NextBoundary(text_, caret_);
    if (!extend) anchor_ = caret_;
}

void InputField::MoveCaretToEnd(bool end, bool extend) {
    caret_ = end ? text_.size() : 0;
    if (!extend) anchor_ = caret_;
}

void InputField::SelectAll() {
    anchor_ = 0;
    caret_ = text_.size();
}

std::string InputField::DisplayText() const {
    // The placeholder is shown in clear even for a password field, since it is not masked.
    if (text_.empty()) return placeholder;
    if (contentType != ContentType::Password) return text_;
    // One mark a character, not a byte. Draw converts caret offsets by the same count, so the two
    // must stay in step.
    return std::string(Utf8CharacterCount(text_), '*');
}

// Takes focus but does not take it from another field: callers unfocus the others first.
void InputField::OnClick() {
    if (IsInteractable()) focused_ = true;
}

nlohmann::json InputField::Inspect() const {
    // Password text stays out of dumps and logs; the mask says how long it is.
    return {{"text", contentType == ContentType::Password ? DisplayText() : text_},
            {"interactable", interactable},
            {"focused", focused_},
            {"caret", Utf8CharacterCount(std::string_view(text_).substr(0, caret_))},
            {"selection", Utf8CharacterCount(std::string_view(text_).substr(
                              selectionStart(), selectionEnd() - selectionStart()))}};
}

void Toggle::SetIsOn(bool on) {
    // Only a change is announced, so a handler that sets the same value again does not call itself
    // forever.
    if (on == is_on_) return;
    is_on_ = on;
    onValueChanged.Invoke(is_on_);
}

nlohmann::json Toggle::Inspect() const {
    return {{"isOn", is_on_}, {"interactable", interactable}};
}

float Slider::Clamp(float v) const {
    // The ends may be given in reverse, and std::clamp needs its low bound first: 10 to 0 is
    // clamped as 0 to 10.
    const float lo = std::min(minValue, maxValue), hi = std::max(minValue, maxValue);
    return std::clamp(v, lo, hi);
}

void Slider::SetValue(float value) {
    const float v = Clamp(value);
    // Compared after clamping, so pushing on past an end raises no further events.
    if (v == value_) return;
    value_ = v;
    onValueChanged.Invoke(value_);
}

void Slider::SetValueWithoutNotify(float value) {
    value_ = Clamp(value);
}

float Slider::normalizedValue() const {
    // Equal ends would divide by zero. A reversed range works: from 10 to 0, a value of 7.5 gives
    // -2.5 / -10 = 0.25.
    return maxValue == minValue ? 0.0f : (value_ - minValue) / (maxValue - minValue);
}

nlohmann::json Slider::Inspect() const {
    return {{"value", value_}, {"minValue", minValue}, {"maxValue", maxValue}};
}

}  // namespace engine
