/*
 * Scrolls a column inside a viewport by shifting the content's anchored position. Paging, bar
 * presses and drags all end in ScrollTo, which clamps the offset and lets Place move the content.
 * BeginDrag saves the pointer's height and the offset that DragTo then measures from, so it must
 * come first. Draw opens a clip that DrawAfterChildren closes, so the two must run as a pair
 * around the children.
 */
#include "engine/ui/ScrollView.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "engine/scene/GameObject.h"
#include "engine/scene/Painter.h"

namespace engine {

namespace {
constexpr Color kBarTrack{0.0f, 0.0f, 0.0f, 0.15f};
constexpr Color kBarThumb{0.0f, 0.0f, 0.0f, 0.45f};
constexpr float kMinThumb = 40.0f;
}  // namespace

float ScrollView::Viewport() const {
    return gameObject().LocalRect().h;
}

float ScrollView::maxOffset() const {
    return std::max(0.0f, contentHeight - Viewport());
}

void ScrollView::Place() {
    if (!content) return;
    // The resting place is read once, on the first call; reading it again would subtract offset
    // upon offset and the column would drift.
    if (!based_) {
        base_y_ = content->rect.anchoredPosition.y;
        based_ = true;
    }
    content->rect.anchoredPosition.y = base_y_ - offset_;
}

void ScrollView::ScrollTo(float offset) {
    offset_ = std::clamp(offset, 0.0f, maxOffset());
    Place();
}

void ScrollView::PageBy(int pages) {
    // A page keeps one step of what was shown in view.
    ScrollBy(static_cast<float>(pages) * std::max(step, Viewport() - step));
}

// The column may have grown or shrunk since the last frame (rows rebuilt).
void ScrollView::Update() {
    ScrollTo(offset_);
}

float ScrollView::LocalY(Vec2 canvasPoint) const {
    Affine inverse;
    if (!gameObject().LocalToCanvas().Invert(inverse)) return 0.0f;
    return inverse.Apply(canvasPoint).y - gameObject().LocalRect().y;
}

bool ScrollView::OnBar(Vec2 canvasPoint) const {
    if (maxOffset() <= 0.0f) return false;
    Affine inverse;
    if (!gameObject().LocalToCanvas().Invert(inverse)) return false;
    const Rect r = gameObject().LocalRect();
    // A finger needs more than the bar's drawn width.
    return inverse.Apply(canvasPoint).x >= r.x + r.w - 4.0f * kBarWidth;
}

// A viewport of 400 over a column of 1000 gives a thumb of 400 * 400 / 1000 = 160 and a travel of
// 240; at offset 300 of 600 its top is 120.
void ScrollView::Thumb(float& top, float& height) const {
    const float view = Viewport();
    const float total = std::max(contentHeight, view);
    height = std::max(kMinThumb, view * view / std::max(total, 1.0f));
    const float travel = std::max(0.0f, view - height);
    top = maxOffset() > 0.0f ? travel * offset_ / maxOffset() : 0.0f;
}

void ScrollView::BeginDrag(Vec2 canvasPoint) {
    dragging_bar_ = OnBar(canvasPoint);
    drag_from_y_ = LocalY(canvasPoint);
    if (dragging_bar_) {
        // The thumb's middle goes under the pointer.
        float top = 0.0f, height = 0.0f;
        Thumb(top, height);
        const float travel = std::max(1.0f, Viewport() - height);
        ScrollTo((drag_from_y_ - height / 2.0f) / travel * maxOffset());
    }
    // Taken after the jump above, since DragTo adds the pointer's movement to it; the offset from
    // before the press would throw the thumb back.
    drag_from_offset_ = offset_;
}

void ScrollView::DragTo(Vec2 canvasPoint) {
    const float moved = LocalY(canvasPoint) - drag_from_y_;
    if (dragging_bar_) {
        float top = 0.0f, height = 0.0f;
        Thumb(top, height);
        const float travel = std::max(1.0f, Viewport() - height);
        ScrollTo(drag_from_offset_ + moved / travel * maxOffset());
    } else {
        ScrollTo(drag_from_offset_ - moved);  // the column follows the finger
    }
}

void ScrollView::Draw(Painter& painter) const {
    painter.PushClip(gameObject().LocalRect());
}

void ScrollView::DrawAfterChildren(Painter& painter) const {
    // The clip is popped before the early return, so it is lifted even when there is no bar to
    // draw.
    painter.PopClip();
    if (maxOffset() <= 0.0f) return;
    const Rect r = gameObject().LocalRect();
    float top = 0.0f, height = 0.0f;
    Thumb(top, height);
    const float x = r.x + r.w - kBarWidth;
    painter.Fill({x, r.y, kBarWidth, r.h}, kBarTrack);
    painter.Fill({x, r.y + top, kBarWidth, height}, kBarThumb);
}

nlohmann::json ScrollView::Inspect() const {
    return {{"offset", offset_}, {"maxOffset", maxOffset()}, {"contentHeight", contentHeight}};
}

}  // namespace engine
