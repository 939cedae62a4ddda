#pragma once

#include <span>
#include <string>

#include "engine/scene/Math.h"

namespace engine {

struct Sprite;

enum class TextAlign { Left, Center, Right };

struct TextStyle {
    float size = 48.0f;  // font size in local units
    Color color{0.1f, 0.1f, 0.1f, 1.0f};
    bool bold = false;
    TextAlign align = TextAlign::Center;
    // Wrapped at the width of the box it is drawn in; otherwise one line of any length.
    bool wrap = true;
};

// What a component hands the platform to draw. Before it asks a component to draw, the platform
// sets the object's transform and opacity: everything here is in the object's local units
// (those of `GameObject::LocalRect`), and every colour is multiplied by the object's opacity.
// The window's renderer and the software screenshot both implement it; so does anything that
// only wants to know what a frame would draw.
class Painter {
  public:
    virtual ~Painter() = default;

    // The picture stretched over `local`, or kept to its shape in the middle of it. A `part`
    // under 1 shows only that share of it from the left, on both the box and the picture.
    virtual void Picture(const Sprite& sprite, const Rect& local, Color tint,
                         bool keep_shape = false, float part = 1.0f) = 0;
    // The share `amount` of the box swept from 12 o'clock, clockwise or not, showing the
    // picture or (with none) a plain colour.
    virtual void RadialPicture(const Sprite* sprite, const Rect& local, float amount,
                               bool clockwise, Color tint, bool keep_shape = false) = 0;
    virtual void Fill(const Rect& local, Color color) = 0;
    // A convex polygon given as a fan around its first point.
    virtual void FillPolygon(std::span<const Vec2> fan, Color color) = 0;
    // Text in the box: aligned across it, centred down it.
    virtual void Text(const std::string& text, const Rect& local, const TextStyle& style) = 0;
    // The size `text` takes when drawn unwrapped in `style`, in local units; (0, 0) when it
    // would draw nothing.
    virtual Vec2 MeasureText(const std::string& text, const TextStyle& style) = 0;
    // Until the matching PopClip, nothing shows outside `local` (nor outside any clip pushed
    // before it). A box that the transform turns clips nothing more. The platform drops clips
    // left pushed when it is done with the object that pushed them.
    virtual void PushClip(const Rect& local) = 0;
    virtual void PopClip() = 0;

    void Line(Vec2 from, Vec2 to, float width, Color color);
    void Disc(Vec2 centre, float radius, Color color);
};

}  // namespace engine
