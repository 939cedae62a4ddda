#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/scene/Animator.h"
#include "engine/scene/Tween.h"
#include "engine/ui/Widgets.h"
#include "game/ui/FittedText.h"
#include "game/ui/TextFit.h"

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
inline constexpr engine::Color kClockLow = engine::Color::Rgb(0xFF6E40);
inline constexpr engine::Color kWarning = engine::Color::Rgb(0xB23A2E, 0.95f);
inline constexpr engine::Color kCloseRed = engine::Color::Rgb(0xC0433A);
// The review's row of the shown move.
inline constexpr engine::Color kReviewShown = engine::Color::Rgb(0xB0521E);

// Text fitting, shared with the screens that fit what they show at run time.
using text_fit::FitFontSize;
using text_fit::kBoldAdvance;
using text_fit::kFitSlack;
using text_fit::kLineHeight;
using text_fit::TextWidth;

// Makes the label show whatever it is given on one line in its box (FittedText), from the size
// it was made with; its present text is fitted at once.
inline engine::GameObject& Fitted(engine::GameObject& label, float smallestShare = 0.6f) {
    auto& fitted = label.AddComponent<FittedText>();
    if (auto* text = label.GetComponent<engine::Text>()) {
        fitted.preferredSize = text->fontSize;
        fitted.smallestShare = smallestShare;
        fitted.Show(text->text);
    }
    return label;
}

// The room a caption has on a button: clear of the rounded ends by a quarter of its height.
inline engine::Vec2 CaptionRoom(engine::Vec2 button) {
    return {button.x - button.y / 2.0f, button.y};
}

// Fits the button's caption (its first text) to the button.
inline void FitCaption(engine::GameObject& button, float preferred) {
    if (auto* label = button.GetComponentInChildren<engine::Text>()) {
        label->fontSize = FitFontSize(label->text, preferred, CaptionRoom(button.Size()));
    }
}

// The dialog picture "ui/dialog_bg", stretched over a dialog's body, is drawn on 900 x 1100: its
// header bar runs from 16 down to its bottom line at 156, between two rivets centred at x 60 and
// 840 (radius 14 and a stroke of 4).
namespace dialog_art {
inline constexpr float kWidth = 900.0f, kHeight = 1100.0f;
inline constexpr float kHeaderTop = 16.0f, kHeaderBottom = 156.0f;
inline constexpr float kRivetLeftX = 60.0f, kRivetRightX = 840.0f, kRivetRadius = 16.0f;
inline constexpr float kGap = 12.0f;  // kept free around the rivets and the close button
inline constexpr float kCloseSize = 96.0f;
}  // namespace dialog_art

// The header bar of a body of this size, in the body's coordinates (y down from its top).
struct HeaderBar {
    float top, bottom, centreY;
    float left, right;  // inner edges of the rivets, with a gap
    float closeLeft;    // left edge of a close button set before the right rivet
    float closeSize;
};

inline HeaderBar HeaderOf(engine::Vec2 body) {
    using namespace dialog_art;
    const float sx = body.x / kWidth, sy = body.y / kHeight;
    HeaderBar h{};
    h.top = kHeaderTop * sy;
    h.bottom = kHeaderBottom * sy;
    h.centreY = (h.top + h.bottom) / 2.0f;
    h.left = (kRivetLeftX + kRivetRadius) * sx + kGap;
    h.right = (kRivetRightX - kRivetRadius) * sx - kGap;
    h.closeSize = std::min(kCloseSize, (h.bottom - h.top) * 0.85f);
    h.closeLeft = h.right - h.closeSize;
    return h;
}

// Where a dialog's title goes: centred in the header bar, clear of the rivets and, when the
// header holds a close button, clear of it on both sides so the title stays centred.
inline engine::RectTransform HeaderTitleRect(engine::Vec2 body, bool withClose) {
    const HeaderBar h = HeaderOf(body);
    const float halfRoom = (withClose ? h.closeLeft - dialog_art::kGap : h.right) - body.x / 2.0f;
    engine::RectTransform r;
    r.Place({0.5f, 0.0f}, {0.0f, h.centreY}, {2.0f * halfRoom, h.bottom - h.top});
    return r;
}

// The close button's place: in the header bar, just before the right rivet.
inline engine::RectTransform HeaderCloseRect(engine::Vec2 body) {
    const HeaderBar h = HeaderOf(body);
    engine::RectTransform r;
    r.Place({0.0f, 0.0f}, {h.closeLeft + h.closeSize / 2.0f, h.centreY},
            {h.closeSize, h.closeSize});
    return r;
}

// A bold title in a dialog's header bar, its size fitted to the bar.
inline engine::Text& HeaderTitle(engine::GameObject& body, engine::Vec2 bodySize,
                                 const std::string& name, const std::string& text, float preferred,
                                 bool withClose) {
    const engine::RectTransform r = HeaderTitleRect(bodySize, withClose);
    engine::GameObject& o = engine::widgets::Label(body, name, r, text, preferred, kInk);
    auto& t = *o.GetComponent<engine::Text>();
    t.bold = true;
    t.fontSize = FitFontSize(text, preferred, r.sizeDelta);
    return t;
}

// A round red button with a white cross.
inline engine::GameObject& CloseButton(engine::GameObject& parent, const std::string& name,
                                       const engine::RectTransform& rect,
                                       std::function<void()> onClick = nullptr) {
    engine::GameObject& o = engine::widgets::Picture(parent, name, rect, "ui/clock_ring");
    o.GetComponent<engine::Image>()->color = kCloseRed;
    engine::GameObject& cross = engine::widgets::Picture(
        o, "Cross", engine::widgets::Fill(20, 20, 20, 20), "ui/icon_close");
    cross.GetComponent<engine::Image>()->raycastTarget = false;
    auto& button = o.AddComponent<engine::Button>();
    if (onClick) button.onClick.AddListener(std::move(onClick));
    return o;
}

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
    // Cream does not stand out from the light orange; dark ink does.
    const engine::Color ink = sprite == "ui/btn_orange" ? kInk : kCream;
    engine::widgets::Label(o, "Text", engine::widgets::Fill(), caption, 48.0f, ink)
        .GetComponent<engine::Text>()
        ->bold = true;
    FitCaption(o, 48.0f);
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
