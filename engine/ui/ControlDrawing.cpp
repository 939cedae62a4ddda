// How the standard controls look: what each hands the painter.
#include <algorithm>
#include <cmath>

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
constexpr Color kPlaceholder = Color::Rgb(0x8A8A8A);
constexpr Color kAccent = Color::Rgb(0x2E8B57);
constexpr Color kTrack = Color::Rgb(0x8A8A8A);
constexpr Color kKnobEdge = Color::Rgb(0x555555);
constexpr Color kWhite = Color::Rgb(0xFFFFFF);
// A control that cannot be used shows at half strength.
constexpr float kDisabledFade = 0.5f;

Color Faded(Color c, float fade) {
    c.a *= fade;
    return c;
}

float Fade(const Selectable& control) {
    return control.IsInteractable() ? 1.0f : kDisabledFade;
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
    painter.Text(text, gameObject().LocalRect(), {fontSize, color, bold, alignment, true});
}

void InputField::Draw(Painter& painter) const {
    const float fade = Fade(*this);
    const Rect r = gameObject().LocalRect();
    if (r.w <= 0.0f || r.h <= 0.0f) return;
    const float pad = r.h * 0.2f;
    const bool empty = text_.empty();
    const TextStyle style{r.h * 0.45f, Faded(empty ? kPlaceholder : kInk, fade), false,
                          TextAlign::Left, false};
    painter.PushClip(r);
    float caret_x = r.x + pad;
    const std::string shown = DisplayText();
    const Vec2 size = painter.MeasureText(shown, style);
    if (size.x > 0.0f) {
        const float room = r.w - 2.0f * pad;
        // A long text shows its end, where the caret is.
        const float x = !empty && size.x > room ? r.x + pad + room - size.x : r.x + pad;
        painter.Text(shown, {x, r.y, size.x, r.h}, style);
        if (!empty) caret_x = x + size.x;
    }
    if (focused_ && std::fmod(tree().time(), 1.0) < 0.5) {
        painter.Line({caret_x + 2.0f, r.y + r.h * 0.2f}, {caret_x + 2.0f, r.y + r.h * 0.8f},
                     std::max(3.0f, r.h * 0.04f), Faded(kInk, fade));
    }
    painter.PopClip();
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
