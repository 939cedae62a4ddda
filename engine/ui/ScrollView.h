#pragma once

#include "engine/scene/Math.h"
#include "engine/ui/Selectable.h"

namespace engine {

class GameObject;

// A viewport onto a taller column, its child `content`, which it moves up and down. The mouse
// wheel over it, a drag of it, the arrow, page and Home/End keys while it has the focus, and a
// press on its scroll bar move it. What lies outside the viewport is neither drawn nor pressed.
class ScrollView : public Selectable {
    DK_COMPONENT(ScrollView)
  public:
    // The column: its place at offset 0 is where the builder put it.
    GameObject* content = nullptr;
    // The column's height in the viewport's units; whoever fills it says how tall it is.
    float contentHeight = 0.0f;
    // One notch of the wheel, one arrow key.
    float step = 96.0f;
    // The bar's width along the right edge.
    static constexpr float kBarWidth = 14.0f;

    float offset() const { return offset_; }
    float maxOffset() const;
    // Clamped to the column; moves the content.
    void ScrollTo(float offset);
    void ScrollBy(float delta) { ScrollTo(offset_ + delta); }
    void PageBy(int pages);
    // A press and a drag: the column follows the pointer; a press on the bar puts the thumb
    // under it and dragging it there moves the thumb.
    void BeginDrag(Vec2 canvasPoint);
    void DragTo(Vec2 canvasPoint);

    void Update() override;
    void OnClick() override {}
    void Draw(Painter& painter) const override;
    void DrawAfterChildren(Painter& painter) const override;
    nlohmann::json Inspect() const override;

  private:
    float LocalY(Vec2 canvasPoint) const;
    bool OnBar(Vec2 canvasPoint) const;
    float Viewport() const;
    // The thumb's top and height along the bar, in local units from the viewport's top.
    void Thumb(float& top, float& height) const;
    void Place();

    float offset_ = 0.0f;
    float base_y_ = 0.0f;
    bool based_ = false;
    bool dragging_bar_ = false;
    float drag_from_y_ = 0.0f;
    float drag_from_offset_ = 0.0f;
};

}  // namespace engine
