#pragma once
// Small value types shared by every part of the UI engine: vectors,
// rectangles, colours, the 4x4 transform matrix and the vertex that the
// render interface receives.

#include <algorithm>
#include <cstdint>

namespace uiengine {

struct Vector2f {
    float x = 0.0f;
    float y = 0.0f;

    constexpr Vector2f() = default;
    constexpr Vector2f(float x_, float y_) : x(x_), y(y_) {}
    constexpr Vector2f operator+(Vector2f o) const { return {x + o.x, y + o.y}; }
    constexpr Vector2f operator-(Vector2f o) const { return {x - o.x, y - o.y}; }
    constexpr Vector2f operator*(float s) const { return {x * s, y * s}; }
    constexpr Vector2f& operator+=(Vector2f o) { x += o.x; y += o.y; return *this; }
    constexpr Vector2f& operator-=(Vector2f o) { x -= o.x; y -= o.y; return *this; }
    constexpr bool operator==(const Vector2f&) const = default;
};

struct Vector2i {
    int x = 0;
    int y = 0;
    constexpr bool operator==(const Vector2i&) const = default;
};

// An axis-aligned rectangle; `x`, `y` is the top-left corner.
struct Rectangle {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;

    constexpr float right() const { return x + width; }
    constexpr float bottom() const { return y + height; }
    constexpr bool contains(Vector2f p) const { return p.x >= x && p.y >= y && p.x < right() && p.y < bottom(); }
    constexpr bool empty() const { return width <= 0.0f || height <= 0.0f; }
    // The overlap of two rectangles; empty (zero size) when they do not meet.
    constexpr Rectangle intersect(const Rectangle& o) const {
        const float l = std::max(x, o.x), t = std::max(y, o.y);
        const float r = std::min(right(), o.right()), b = std::min(bottom(), o.bottom());
        return {l, t, std::max(0.0f, r - l), std::max(0.0f, b - t)};
    }
    constexpr bool operator==(const Rectangle&) const = default;
};

// Eight bits per channel, straight (not premultiplied) alpha.
struct Colour {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 255;
    constexpr bool operator==(const Colour&) const = default;
};

// A 4x4 matrix stored column by column: element (row r, column c) is
// m[c * 4 + r]. Points are column vectors, so `a * b` applies b first.
struct Matrix4f {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    static constexpr Matrix4f identity() { return Matrix4f{}; }
    static Matrix4f translate(float x, float y);
    static Matrix4f scale(float x, float y);
    // Rotation about the z axis; positive angles turn x towards y (clockwise
    // on a screen whose y axis points down).
    static Matrix4f rotate_degrees(float degrees);

    constexpr float at(int row, int column) const { return m[column * 4 + row]; }
    Matrix4f operator*(const Matrix4f& o) const;
    Vector2f transform_point(Vector2f p) const;
    bool is_identity() const;
    // Inverse of the 2D affine part (rows/columns 0, 1 and the translation);
    // false when that part is singular.
    bool inverse_2d(Matrix4f& out) const;
    bool operator==(const Matrix4f&) const = default;
};

// The vertex handed to the render interface: 20 bytes, position in pixels,
// straight-alpha colour with the element's opacity already multiplied into
// alpha, texture coordinate in [0, 1].
struct Vertex {
    Vector2f position;
    Colour colour;
    Vector2f tex_coord;
};
static_assert(sizeof(Vertex) == 20, "the render interface expects 20-byte vertices");

// Texture handles are chosen by the render interface; 0 means "no texture"
// (draw untextured, as if sampling opaque white).
using TextureHandle = std::uint64_t;

// The four boxes of an element's box model, outermost first.
enum class BoxArea : std::uint8_t { Margin, Border, Padding, Content };

}  // namespace uiengine
