#pragma once
// The rotation of three 12-bit angles in 1.15 fixed point, shared by the text
// matrix loader and mtx3_from_angles: Rz(z) Ry(y) Rx(x), each product of two
// 1.15 values shifted back at once, in the game's grouping.

#include "talvex/arith.h"

#include <array>
#include <cstdint>

namespace korvalis::rendering {

using Rotation = std::array<std::array<std::int32_t, 3>, 3>;

// a.b: the product of two 1.15 values back in 1.15 (32-bit product, arithmetic shift).
inline std::int32_t q15(std::int32_t a, std::int32_t b) {
    return talvex::sra32(talvex::mul32(a, b), 15);
}

// The cosines and sines of the angles x, y, z.
struct AngleTerms {
    std::int32_t cx, sx, cy, sy, cz, sz;
};

inline Rotation rotation_from_terms(const AngleTerms& t) {
    using talvex::add32;
    using talvex::sub32;
    return {{
        {q15(t.cz, t.cy), sub32(q15(q15(t.sy, t.sx), t.cz), q15(t.sz, t.cx)), add32(q15(t.sz, t.sx), q15(q15(t.sy, t.cx), t.cz))},
        {q15(t.sz, t.cy), add32(q15(t.cz, t.cx), q15(q15(t.sy, t.sx), t.sz)), sub32(q15(q15(t.sy, t.cx), t.sz), q15(t.sx, t.cz))},
        {talvex::neg32(t.sy), q15(t.sx, t.cy), q15(t.cy, t.cx)},
    }};
}

} // namespace korvalis::rendering
