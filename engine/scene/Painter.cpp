/*
 * Builds lines and discs from convex fans, so each backend only has to implement FillPolygon.
 */
#include "engine/scene/Painter.h"

#include <cmath>
#include <vector>

namespace engine {

void Painter::Line(Vec2 from, Vec2 to, float width, Color color) {
    const Vec2 d = to - from;
    const float length = std::hypot(d.x, d.y);
    if (length <= 0.0f) return;
    // The normal at half width: (0,0) to (10,0) with width 2 gives n = (0,1), so the edges lie at
    // y = 1 and y = -1.
    const Vec2 n{-d.y / length * width / 2.0f, d.x / length * width / 2.0f};
    const Vec2 quad[4] = {from + n, to + n, to - n, from - n};
    FillPolygon(quad, color);
}

void Painter::Disc(Vec2 centre, float radius, Color color) {
    constexpr int kSegments = 40;
    constexpr float kPi = 3.14159265358979f;
    std::vector<Vec2> fan{centre};
    fan.reserve(kSegments + 2);
    // Includes kSegments itself, repeating the first rim point to close the circle.
    for (int i = 0; i <= kSegments; ++i) {
        const float a = 2.0f * kPi * static_cast<float>(i) / kSegments;
        fan.push_back({centre.x + radius * std::cos(a), centre.y + radius * std::sin(a)});
    }
    FillPolygon(fan, color);
}

}  // namespace engine
