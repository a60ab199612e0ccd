// Matrix helpers for 2D transforms in column-major 4x4 form.

#include "uiengine/types.h"

#include <cmath>

namespace uiengine {

// Builds and combines transforms whose default value is the identity, so each factory fills in
// just the cells that differ. Cells are indexed column times 4 plus row, which puts the offset in
// m[12] and m[13]. Points are treated as column vectors with z = 0.
Matrix4f Matrix4f::translate(float x, float y) {
    Matrix4f m;
    m.m[12] = x;
    m.m[13] = y;
    return m;
}

Matrix4f Matrix4f::scale(float x, float y) {
    Matrix4f m;
    m.m[0] = x;
    m.m[5] = y;
    return m;
}

Matrix4f Matrix4f::rotate_degrees(float degrees) {
    const double r = static_cast<double>(degrees) * 3.14159265358979323846 / 180.0;
    const float c = static_cast<float>(std::cos(r));
    const float s = static_cast<float>(std::sin(r));
    Matrix4f m;
    m.m[0] = c;   // column 0: (c, s)
    m.m[1] = s;
    m.m[4] = -s;  // column 1: (-s, c)
    m.m[5] = c;
    return m;
}

// The right operand acts first: translate(10, 0) * scale(2, 2) takes x = 3 to 6, then to 16.
Matrix4f Matrix4f::operator*(const Matrix4f& o) const {
    Matrix4f r;
    for (int c = 0; c < 4; ++c) {
        for (int row = 0; row < 4; ++row) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) {
                sum += at(row, k) * o.at(k, c);
            }
            r.m[c * 4 + row] = sum;
        }
    }
    return r;
}

Vector2f Matrix4f::transform_point(Vector2f p) const {
    const float x = at(0, 0) * p.x + at(0, 1) * p.y + at(0, 3);
    const float y = at(1, 0) * p.x + at(1, 1) * p.y + at(1, 3);
    const float w = at(3, 0) * p.x + at(3, 1) * p.y + at(3, 3);
    // A zero w skips the division, and x and y are returned undivided.
    if (w != 0.0f && w != 1.0f) {
        return {x / w, y / w};
    }
    return {x, y};
}

bool Matrix4f::is_identity() const { return *this == Matrix4f{}; }

// Returns false and leaves `out` untouched when the determinant is nearly zero. For x' = 2x + 10,
// the inverse is x = 0.5x' - 5.
bool Matrix4f::inverse_2d(Matrix4f& out) const {
    const float a = at(0, 0), b = at(0, 1), tx = at(0, 3);
    const float c = at(1, 0), d = at(1, 1), ty = at(1, 3);
    const float det = a * d - b * c;
    if (std::fabs(det) < 1e-12f) {
        return false;
    }
    const float ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
    out = Matrix4f{};
    out.m[0] = ia;
    out.m[1] = ic;
    out.m[4] = ib;
    out.m[5] = id;
    out.m[12] = -(ia * tx + ib * ty);
    out.m[13] = -(ic * tx + id * ty);
    return true;
}

}  // namespace uiengine
