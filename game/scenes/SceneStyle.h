#pragma once

#include <functional>
#include <string>

#include "engine/scene/Animator.h"
#include "engine/scene/Tween.h"
#include "engine/ui/Widgets.h"

// The game's look: colours and a few shared pieces of scene content.
namespace game::style {

inline constexpr engine::Color kCream = engine::Color::Rgb(0xFFF4D6);
inline constexpr engine::Color kGold = engine::Color::Rgb(0xFFC94A);
inline constexpr engine::Color kInk = engine::Color::Rgb(0x2B2118);
inline constexpr engine::Color kInkSoft = engine::Color::Rgb(0x6B5A48);
inline constexpr engine::Color kBar = engine::Color::Rgb(0x3B2A1A, 0.92f);
inline constexpr engine::Color kPanel = engine::Color::Rgb(0xF4EBD9, 0.96f);
inline constexpr engine::Color kStrip = engine::Color::Rgb(0x000000, 0.25f);
inline constexpr engine::Color kDim = engine::Color::Rgb(0xB8C8A8);
inline constexpr engine::Color kClock = engine::Color::Rgb(0x4CAF50);
inline constexpr engine::Color kWarning = engine::Color::Rgb(0xB23A2E, 0.95f);

// A button showing a picture.
inline engine::GameObject& IconButton(engine::GameObject& parent, const std::string& name,
                                      const engine::RectTransform& rect, const std::string& sprite,
                                      std::function<void()> onClick) {
    engine::GameObject& o = engine::widgets::Picture(parent, name, rect, sprite);
    o.AddComponent<engine::Button>().onClick.AddListener(std::move(onClick));
    return o;
}

// A button with a picture behind its caption.
inline engine::GameObject& TextButton(engine::GameObject& parent, const std::string& name,
                                      const engine::RectTransform& rect, const std::string& caption,
                                      const std::string& sprite, std::function<void()> onClick) {
    engine::GameObject& o = engine::widgets::Picture(parent, name, rect, sprite);
    o.AddComponent<engine::Button>().onClick.AddListener(std::move(onClick));
    engine::widgets::Label(o, "Text", engine::widgets::Fill(), caption, 48.0f, kCream)
        .GetComponent<engine::Text>()
        ->bold = true;
    return o;
}

// A notice that pops up, stays a moment and fades.
inline engine::Animator::Effect FlashNotice() {
    return [](engine::Animator& a) {
        engine::GameObject& o = a.gameObject();
        engine::Tween::Cancel(o);
        o.alpha = 1.0f;
        o.rect.localScale = {0.6f, 0.6f};
        engine::Tween::Scale(o, {1.0f, 1.0f}, 0.3);
        engine::Tween::Fade(o, 0.0f, 0.5).SetDelay(1.5);
    };
}

}  // namespace game::style
