#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

#include "engine/scene/Event.h"
#include "engine/scene/Math.h"
#include "engine/ui/Selectable.h"

namespace engine {

enum class ContentType { Standard, Password, Email, IntegerNumber };

// A one-line text entry with a caret and a selection (byte offsets on character boundaries).
// Password fields show a mask; the text itself is never logged.
class InputField : public Selectable {
    DK_COMPONENT(InputField)
  public:
    // No field takes more characters than this, whatever its own limit says: text of any
    // length would otherwise reach the display.
    static constexpr int kMaxLength = 256;
    // The colours of what the field shows: its text, and the hint while it is empty.
    static constexpr Color kTextColor = Color::Rgb(0x1A1A1A);
    static constexpr Color kPlaceholderColor = Color::Rgb(0x6B6B6B);

    ContentType contentType = ContentType::Standard;
    int characterLimit = 0;  // 0: kMaxLength
    std::string placeholder;
    Event<const std::string&> onValueChanged;
    Event<const std::string&> onEndEdit;
    // Enter in the field: the edit ends, then the form is sent.
    Event<const std::string&> onSubmit;

    const std::string& text() const { return text_; }
    // Sets the text (cut to the limit, digits only for numbers, one line) and tells the
    // listeners. The caret goes to the end.
    void SetText(const std::string& text);
    void SetTextWithoutNotify(const std::string& text);
    void EndEdit() { onEndEdit.Invoke(text_); }
    void Submit() {
        EndEdit();
        onSubmit.Invoke(text_);
    }

    // Editing at the caret, as the keyboard does it. Typed or pasted text replaces the
    // selection; what does not fit the limit or the content type is left out.
    void Insert(const std::string& utf8);
    void DeleteBackward();  // the selection, or the character before the caret
    void DeleteForward();   // the selection, or the character after it
    // One character left (-1) or right (+1); with `extend` the selection grows instead of going.
    void MoveCaret(int direction, bool extend = false);
    void MoveCaretToEnd(bool end, bool extend = false);
    void SelectAll();
    size_t caret() const { return caret_; }
    size_t selectionStart() const { return std::min(anchor_, caret_); }
    size_t selectionEnd() const { return std::max(anchor_, caret_); }
    bool hasSelection() const { return anchor_ != caret_; }
    // What the field shows: the text, masked for passwords, or the placeholder when empty.
    std::string DisplayText() const;
    bool focused() const { return focused_; }
    // Losing the focus drops the selection; the caret stays where it was.
    void SetFocused(bool focused) {
        focused_ = focused;
        if (!focused) anchor_ = caret_;
    }

    void OnClick() override;
    void Draw(Painter& painter) const override;
    nlohmann::json Inspect() const override;

  private:
    std::string Filter(const std::string& text) const;
    size_t Limit() const;
    void Replace(size_t from, size_t to, const std::string& with);
    std::string text_;
    size_t caret_ = 0;
    size_t anchor_ = 0;
    bool focused_ = false;
};

}  // namespace engine
