#pragma once

#include <string>

#include "engine/scene/Event.h"
#include "engine/ui/Selectable.h"

namespace engine {

enum class ContentType { Standard, Password, Email, IntegerNumber };

// A one-line text entry. Password fields show a mask; the text itself is never logged.
class InputField : public Selectable {
    DK_COMPONENT(InputField)
  public:
    // No field takes more characters than this, whatever its own limit says: text of any
    // length would otherwise reach the display.
    static constexpr int kMaxLength = 256;

    ContentType contentType = ContentType::Standard;
    int characterLimit = 0;  // 0: kMaxLength
    std::string placeholder;
    Event<const std::string&> onValueChanged;
    Event<const std::string&> onEndEdit;

    const std::string& text() const { return text_; }
    // Sets the text (cut to the limit, digits only for numbers) and tells the listeners.
    void SetText(const std::string& text);
    void SetTextWithoutNotify(const std::string& text);
    void EndEdit() { onEndEdit.Invoke(text_); }
    // What the field shows: the text, masked for passwords, or the placeholder when empty.
    std::string DisplayText() const;
    bool focused() const { return focused_; }
    void SetFocused(bool focused) { focused_ = focused; }

    void OnClick() override;
    nlohmann::json Inspect() const override;

  private:
    std::string Filter(const std::string& text) const;
    std::string text_;
    bool focused_ = false;
};

}  // namespace engine
