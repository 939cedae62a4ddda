// How the standard controls look: what each hands the painter.
#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include "engine/core/Utf8.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Painter.h"
#include "engine/scene/SceneTree.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"

namespace engine {

namespace {

constexpr Color kInk = Color::Rgb(0x1A1A1A);
constexpr Color kAccent = Color::Rgb(0x2E8B57);
constexpr Color kTrack = Color::Rgb(0x8A8A8A);
constexpr Color kKnobEdge = Color::Rgb(0x555555);
constexpr Color kWhite = Color::Rgb(0xFFFFFF);
constexpr Color kSelection{0.55f, 0.75f, 1.0f, 0.6f};
// The focus ring: dark outside the outline, bright inside it, to show on light and dark alike.
constexpr Color kFocusOuter = Color::Rgb(0x1A1A1A);
constexpr Color kFocusInner = Color::Rgb(0xFFE14D);
constexpr float kFocusRingWidth = 6.0f;
// A control that cannot be used shows at half strength.
constexpr float kDisabledFade = 0.5f;

Color Faded(Color c, float fade) {
    c.a *= fade;
    return c;
}

float Fade(const Selectable& control) {
    return control.IsInteractable() ? 1.0f : kDisabledFade;
}

// The size a text is drawn at when texts are `scale` times larger: as much larger as its box
// has room for, never smaller than set. A line grows until it fills the box's width or height,
// measured at the size it is drawn at (glyphs are set on whole pixels, so sizes do not scale
// evenly); a text that wraps grows only when its lines, counted at the larger size, still fit.
float GrownSize(Painter& painter, const std::string& text, const Rect& box, TextStyle style,
                float scale) {
    const float set = style.size;
    style.wrap = false;
    const Vec2 line = painter.MeasureText(text, style);
    if (line.x <= 0.0f || line.y <= 0.0f || box.w <= 0.0f || box.h <= 0.0f) return set;
    if (line.x > box.w) {
        // Lines break at words, so a line holds less than the box's width: count a quarter
        // more, and a line to spare.
        const float lines = std::ceil(line.x * scale * 1.25f / box.w) + 1.0f +
                            static_cast<float>(std::count(text.begin(), text.end(), '\n'));
        return lines * line.y * scale <= box.h ? set * scale : set;
    }
    style.size = set * std::clamp(std::min(box.w / line.x, box.h / line.y), 1.0f, scale);
    for (int tries = 0; tries < 4 && style.size > set; ++tries) {
        const Vec2 grown = painter.MeasureText(text, style);
        const float over = std::max(grown.x / box.w, grown.y / box.h);
        if (over <= 1.0f) break;
        style.size = std::max(set, style.size / over * 0.98f);
    }
    return style.size;
}

}  // namespace

void Image::Draw(Painter& painter) const {
    const Rect r = gameObject().LocalRect();
    const float amount = fillMethod == FillMethod::None ? 1.0f : fill_amount_;
    if (r.w <= 0.0f || r.h <= 0.0f || amount <= 0.0f) return;
    if (fillMethod == FillMethod::Radial360 && amount < 1.0f) {
        painter.RadialPicture(sprite.get(), r, amount, fillClockwise, color, preserveAspect);
        return;
    }
    const float part = fillMethod == FillMethod::Horizontal ? amount : 1.0f;
    if (sprite) {
        painter.Picture(*sprite, r, color, preserveAspect, part);
        return;
    }
    painter.Fill({r.x, r.y, r.w * part, r.h}, color);
}

void Text::Draw(Painter& painter) const {
    const Rect r = gameObject().LocalRect();
    TextStyle style{fontSize, color, bold, alignment, true};
    const float scale = tree().textScale();
    if (scale > 1.0f && !text.empty()) style.size = GrownSize(painter, text, r, style, scale);
    painter.Text(text, r, style);
}

void InputField::Draw(Painter& painter) const {
    const float fade = Fade(*this);
    const Rect r = gameObject().LocalRect();
    if (r.w <= 0.0f || r.h <= 0.0f) return;
    const float pad = r.h * 0.2f;
    const bool empty = text_.empty();
    // Larger text takes more of the field's height; long text scrolls in it either way.
    const TextStyle style{r.h * std::min(0.45f * tree().textScale(), 0.6f),
                          Faded(empty ? kPlaceholderColor : kTextColor, fade), false,
                          TextAlign::Left, false};
    // Inside the padding, so that scrolled text does not run into the field's edge.
    painter.PushClip({r.x + pad / 2.0f, r.y, r.w - pad, r.h});
    const std::string shown = DisplayText();
    // Offsets in the shown text: a password shows one mark a character.
    auto shown_offset = [&](size_t offset) -> size_t {
        if (empty) return 0;
        if (contentType != ContentType::Password) return offset;
        return Utf8CharacterCount(std::string_view(text_).substr(0, offset));
    };
    auto width_to = [&](size_t offset) {
        const size_t bytes = shown_offset(offset);
        return bytes == 0 ? 0.0f : painter.MeasureText(shown.substr(0, bytes), style).x;
    };
    const Vec2 size = painter.MeasureText(shown, style);
    const float room = r.w - 2.0f * pad;
    // A long text scrolls inside the field so that the caret stays in view.
    const float caret_at = width_to(caret_);
    const float x = r.x + pad - std::max(0.0f, caret_at - room);
    if (focused_ && hasSelection()) {
        const float from = width_to(selectionStart()), to = width_to(selectionEnd());
        painter.Fill({x + from, r.y + r.h * 0.15f, to - from, r.h * 0.7f}, Faded(kSelection, fade));
    }
    if (size.x > 0.0f) painter.Text(shown, {x, r.y, size.x, r.h}, style);
    const float caret_x = x + caret_at;
    if (focused_ && std::fmod(tree().time(), 1.0) < 0.5) {
        painter.Line({caret_x + 2.0f, r.y + r.h * 0.2f}, {caret_x + 2.0f, r.y + r.h * 0.8f},
                     std::max(3.0f, r.h * 0.04f), Faded(kInk, fade));
    }
    painter.PopClip();
}

void DrawFocusRing(Painter& painter, const Rect& r) {
    if (r.w <= 0.0f || r.h <= 0.0f) return;
    for (const auto& [inset, color] :
         {std::pair{-4.0f, kFocusOuter}, std::pair{2.0f, kFocusInner}}) {
        const float x0 = r.x + inset, y0 = r.y + inset;
        const float x1 = r.x + r.w - inset, y1 = r.y + r.h - inset;
        const Vec2 corners[] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        for (int i = 0; i < 4; ++i)
            painter.Line(corners[i], corners[(i + 1) % 4], kFocusRingWidth, color);
    }
}

void Toggle::Draw(Painter& painter) const {
    const float fade = Fade(*this);
    const Rect r = gameObject().LocalRect();
    const float inset = std::min(r.w, r.h) * 0.14f;
    const Rect box{r.x + inset, r.y + inset, r.w - 2.0f * inset, r.h - 2.0f * inset};
    if (box.w <= 0.0f || box.h <= 0.0f) return;
    if (!is_on_) {
        painter.Fill(box, Faded(kWhite, fade));
        return;
    }
    painter.Fill(box, Faded(kAccent, fade));
    auto at = [&](float fx, float fy) { return Vec2{box.x + box.w * fx, box.y + box.h * fy}; };
    const float width = std::min(box.w, box.h) * 0.13f;
    const Color mark = Faded(kWhite, fade);
    painter.Line(at(0.18f, 0.52f), at(0.42f, 0.76f), width, mark);
    painter.Line(at(0.38f, 0.76f), at(0.84f, 0.26f), width, mark);
}

void Slider::Draw(Painter& painter) const {
    const float fade = Fade(*this);
    const Rect r = gameObject().LocalRect();
    const float knob = r.h * kSliderKnobRadius;
    const float cy = r.y + r.h / 2.0f, track_h = r.h * 0.3f;
    const Rect track{r.x + knob, cy - track_h / 2.0f, r.w - 2.0f * knob, track_h};
    if (track.w <= 0.0f || track.h <= 0.0f) return;
    const float t = std::clamp(normalizedValue(), 0.0f, 1.0f);
    painter.Fill(track, Faded(kTrack, fade));
    painter.Fill({track.x, track.y, track.w * t, track.h}, Faded(kAccent, fade));
    const Vec2 centre{track.x + track.w * t, cy};
    painter.Disc(centre, knob, Faded(kKnobEdge, fade));
    painter.Disc(centre, knob * 0.8f, Faded(kWhite, fade));
}

}  // namespace engine
