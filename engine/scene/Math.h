/*
 * Small value types for 2D geometry and colour, with transforms that chain through operator*, map
 * points through Apply and are undone through Invert.
 */
#pragma once

#include <cmath>

namespace engine {

struct Vec2 {
    float x = 0.0f;
    float y = 0.0f;

    constexpr Vec2() = default;
    constexpr Vec2(float x_, float y_) : x(x_), y(y_) {}
    constexpr Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
    constexpr Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
    constexpr Vec2 operator*(float s) const { return {x * s, y * s}; }
    constexpr bool operator==(const Vec2&) const = default;
};

struct Color {
    float r = 1.0f;
    float g = 1.0f;
    float b = 1.0f;
    float a = 1.0f;
    constexpr bool operator==(const Color&) const = default;
    // Reads 0xRRGGBB and ignores higher bits: 0xff8000 gives r = 1, g = 128/255 (about 0.502) and
    // b = 0.
    static constexpr Color Rgb(unsigned hex, float alpha = 1.0f) {
        return {((hex >> 16) & 0xff) / 255.0f, ((hex >> 8) & 0xff) / 255.0f, (hex & 0xff) / 255.0f,
                alpha};
    }
};

struct Rect {
    float x = 0.0f;
    float y = 0.0f;
    float w = 0.0f;
    float h = 0.0f;
    // The left and top edges are inside, the right and bottom ones are not, so two rects that
    // share an edge don't both claim a point on it.
    bool Contains(Vec2 p) const { return p.x >= x && p.x < x + w && p.y >= y && p.y < y + h; }
};

// 2D affine transform: [a c tx; b d ty]. Screen space is y-down with the origin top-left.
struct Affine {
    float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    Vec2 Apply(Vec2 p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    // The right operand acts first: Translate({10, 0}) * Scale({2, 2}) maps (1, 1) to (12, 2), the
    // reverse order maps it to (22, 2).
    Affine operator*(const Affine& o) const {
        return {a * o.a + c * o.b, b * o.a + d * o.b,        a * o.c + c * o.d,
                b * o.c + d * o.d, a * o.tx + c * o.ty + tx, b * o.tx + d * o.ty + ty};
    }
    static Affine Translate(Vec2 t) { return {1, 0, 0, 1, t.x, t.y}; }
    static Affine Scale(Vec2 s) { return {s.x, 0, 0, s.y, 0, 0}; }
    // Clockwise on screen for positive degrees (y points down).
    static Affine Rotate(float degrees) {
        const float r = degrees * 3.14159265358979f / 180.0f;
        const float cs = std::cos(r), sn = std::sin(r);
        return {cs, sn, -sn, cs, 0, 0};
    }
    // Returns false and leaves `out` untouched when the determinant is too close to zero to divide
    // by.
    bool Invert(Affine& out) const {
        const float det = a * d - b * c;
        if (std::fabs(det) < 1e-12f) return false;
        const float inv = 1.0f / det;
        // The new offset is the old one sent through the inverse matrix and negated: scale 2 with
        // tx = 10 gives (0 - 2 * 10) / 4 = -5.
        out = {
            d * inv, -b * inv, -c * inv, a * inv, (c * ty - d * tx) * inv, (b * tx - a * ty) * inv};
        return true;
    }
};

}  // namespace engine
