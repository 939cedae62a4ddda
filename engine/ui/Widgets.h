/*
 * Builds scene objects in layers: Node creates a child and places it, Box adds a coloured image,
 * and the button, input, toggle and slider makers add their control to such a box. Screen starts a
 * tree's root with its canvas, and the returned object serves as parent for the next call. At and
 * Fill supply the rects, for a fixed size or one stretched over the parent.
 */
#pragma once

#include <functional>
#include <string>

#include "engine/scene/GameObject.h"
// Scene builders, the users of these helpers, take the whole runtime; they have it from here.
#include "engine/runtime/Runtime.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Modal.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"

// Short hands for scene content: each makes one object with its control, placed by a rect.
namespace engine::widgets {

inline RectTransform At(Vec2 anchor, Vec2 position, Vec2 size) {
    RectTransform r;
    r.Place(anchor, position, size);
    return r;
}
inline RectTransform Fill(float left = 0, float top = 0, float right = 0, float bottom = 0) {
    RectTransform r;
    r.Stretch(left, top, right, bottom);
    return r;
}

// A full-screen root with a canvas.
inline GameObject& Screen(SceneTree& tree, const std::string& name, int sorting_order = 0) {
    GameObject& root = *tree.CreateObject(name);
    root.rect = Fill();
    root.AddComponent<Canvas>().sortingOrder = sorting_order;
    return root;
}

inline GameObject& Node(GameObject& parent, const std::string& name, const RectTransform& rect) {
    GameObject& o = *parent.CreateChild(name);
    o.rect = rect;
    return o;
}

// The image keeps its default of being a raycast target, so even a purely decorative box blocks
// clicks to what lies under it; a bare Node has nothing that would.
inline GameObject& Box(GameObject& parent, const std::string& name, const RectTransform& rect,
                       Color color) {
    GameObject& o = Node(parent, name, rect);
    o.AddComponent<Image>().color = color;
    return o;
}

inline GameObject& Picture(GameObject& parent, const std::string& name, const RectTransform& rect,
                           const std::string& sprite_path) {
    GameObject& o = Node(parent, name, rect);
    // The result is dropped: when the picture is missing, the object still exists with an image
    // that has no sprite.
    o.AddComponent<Image>().SetSprite(sprite_path);
    return o;
}

inline GameObject& Label(GameObject& parent, const std::string& name, const RectTransform& rect,
                         const std::string& text, float font_size = 48.0f,
                         Color color = {0.1f, 0.1f, 0.1f, 1.0f}) {
    GameObject& o = Node(parent, name, rect);
    auto& t = o.AddComponent<Text>();
    t.text = text;
    t.fontSize = font_size;
    t.color = color;
    return o;
}

inline GameObject& MakeButton(GameObject& parent, const std::string& name,
                              const RectTransform& rect, const std::string& caption,
                              std::function<void()> on_click, Color color = Color::Rgb(0xE0A030)) {
    GameObject& o = Box(parent, name, rect, color);
    auto& button = o.AddComponent<Button>();
    // An empty function is not registered, because calling it on a click would throw.
    if (on_click) button.onClick.AddListener(std::move(on_click));
    // The caption covers the whole button but is no raycast target, so a click on it lands on the
    // box behind. An empty caption creates no child at all.
    if (!caption.empty()) Label(o, "Text", Fill(), caption, 44.0f, Color::Rgb(0xFFFFFF));
    return o;
}

inline GameObject& MakeInput(GameObject& parent, const std::string& name, const RectTransform& rect,
                             const std::string& placeholder,
                             ContentType type = ContentType::Standard) {
    GameObject& o = Box(parent, name, rect, Color::Rgb(0xFFFFFF));
    auto& field = o.AddComponent<InputField>();
    field.placeholder = placeholder;
    field.contentType = type;
    return o;
}

// Enter in the field presses the button, as a click would.
inline void SubmitBy(InputField& field, Button& button) {
    // The button is captured by reference, so it must outlive the field's listener. OnClick is
    // called directly here, hence the check that the button can be pressed at this moment.
    field.onSubmit.AddListener([&button](const std::string&) {
        if (button.IsInteractable()) button.OnClick();
    });
}

inline GameObject& MakeToggle(GameObject& parent, const std::string& name,
                              const RectTransform& rect, bool on) {
    GameObject& o = Box(parent, name, rect, Color::Rgb(0x888888));
    o.AddComponent<Toggle>().SetIsOnWithoutNotify(on);
    return o;
}

inline GameObject& MakeSlider(GameObject& parent, const std::string& name,
                              const RectTransform& rect, float value) {
    GameObject& o = Box(parent, name, rect, Color::Rgb(0xCCCCCC));
    // The value is set while the range is still the default 0 to 1; a caller that wants other
    // bounds changes them afterwards and then sets the value again.
    o.AddComponent<Slider>().SetValueWithoutNotify(value);
    return o;
}

}  // namespace engine::widgets
