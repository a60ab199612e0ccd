// The game's small numeric routines and its 3x3 matrices in 1.15 fixed point
// (0x7FFF stands for 1.0; nine words, row-major), with the float wrappers of
// the SDK's sine, cosine and square root and the game's random number. All
// integer arithmetic wraps in 32 bits; every product is the low 32 bits of the
// full product and is shifted right arithmetically.
#include "translated/game/routines.h"

#include "talvex/translated.h"

#include <cstring>

using namespace talvex;

namespace {

constexpr std::int32_t one_q15 = 0x7FFF;

std::uint32_t element(std::uint32_t m, int r, int c) {
    return m + 4u * static_cast<std::uint32_t>(3 * r + c);
}

std::int32_t product_q15(std::int32_t a, std::int32_t b) {
    return sra32(mul32(a, b), 15);
}

// The 16-bit SDK angle of a game angle.
std::uint32_t sdk_angle(std::uint32_t game_angle) {
    return static_cast<std::uint32_t>(sll32(static_cast<std::int32_t>(game_angle), 4)) & 0xFFFFu;
}

// One vector through a matrix; each product shifted on its own. Components are
// stored x, y, z and the input is read again for each, as the game does (an
// output that is the input sees the new x in y and z).
void mul_vec(std::uint8_t* rdram, std::uint32_t out, std::uint32_t m, std::uint32_t v) {
    for (int r = 0; r < 3; ++r) {
        const std::int32_t x = load_s32(rdram, v);
        const std::int32_t y = load_s32(rdram, v + 4);
        const std::int32_t z = load_s32(rdram, v + 8);
        const std::int32_t sum = add32(add32(product_q15(load_s32(rdram, element(m, r, 2)), z),
                                             product_q15(load_s32(rdram, element(m, r, 0)), x)),
                                       product_q15(load_s32(rdram, element(m, r, 1)), y));
        store_u32(rdram, out + 4u * static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(sum));
    }
}

// The nine words of the matrix at m, and nine words written there. A matrix
// in usable memory is one run of host bytes (no address wraps inside it), so
// it is copied whole; elsewhere each word goes through the address rule.
void read_matrix(std::uint8_t* rdram, std::uint32_t m, std::int32_t (&out)[9]) {
    if (guest_range_usable(m, 36)) {
        std::memcpy(out, host_ptr(rdram, m), 36);
        return;
    }
    for (std::uint32_t e = 0; e < 9; ++e) {
        out[e] = load_s32(rdram, m + 4 * e);
    }
}
void write_matrix(std::uint8_t* rdram, std::uint32_t m, const std::int32_t (&words)[9]) {
    if (guest_range_usable(m, 36)) {
        std::memcpy(host_ptr(rdram, m), words, 36);
        return;
    }
    for (std::uint32_t e = 0; e < 9; ++e) {
        store_u32(rdram, m + 4 * e, static_cast<std::uint32_t>(words[e]));
    }
}

// Whether the guest ranges [a, a + a_size) and [b, b + b_size) share a byte,
// addresses taken modulo 2^32 as the game's address arithmetic wraps.
bool ranges_meet(std::uint32_t a, std::uint32_t a_size, std::uint32_t b, std::uint32_t b_size) {
    return b - a < a_size || a - b < b_size;
}

// The points of transform_points through host pointers, when both arrays
// start 4-aligned in usable memory and the records meet neither the points
// nor the matrix: then every record depends on its own point alone, and the
// words and halfwords read here are those the element-by-element loop reads.
// An aligned point keeps x, y and z at host offsets 2, 0 and 6 (a halfword
// lives at its address ^ 2). Written as one element at a time over
// independent points, the loop compiles to vector code.
void transform_points_apart(const std::uint8_t* points, std::uint8_t* out, const std::int32_t (&matrix)[9], std::int32_t count,
    const std::int32_t (&translation)[3]) {
    const auto half = [](const std::uint8_t* at) {
        std::int16_t v;
        std::memcpy(&v, at, 2);
        return std::int32_t {v};
    };
    std::int32_t m[9];
    std::int32_t t[3];
    std::memcpy(m, matrix, sizeof m);
    std::memcpy(t, translation, sizeof t);
    for (std::int32_t i = 0; i < count; ++i) {
        const std::uint8_t* p = points + 8 * static_cast<std::size_t>(i);
        const std::int32_t x = half(p + 2), y = half(p), z = half(p + 6);
        std::uint8_t* o = out + 12 * static_cast<std::size_t>(i);
        for (int r = 0; r < 3; ++r) {
            const std::int32_t sum =
                add32(add32(add32(product_q15(m[3 * r], x), product_q15(m[3 * r + 1], y)), product_q15(m[3 * r + 2], z)), t[r]);
            std::memcpy(o + 4 * r, &sum, 4);
        }
    }
}

// Short points {x, y, z as 16-bit, 2 unread bytes} through a matrix, plus a
// translation (zero when none is given), into 12-byte records. The game reads
// the matrix again for every element and each point after the records before
// it are written; when the records cannot reach the matrix the nine words are
// read once, and when they cannot reach the points either (and both arrays
// are aligned) the loop runs on host pointers, with the same results.
void transform_points(std::uint8_t* rdram, std::uint32_t out, std::uint32_t m, std::uint32_t points, std::int32_t count,
    const std::int32_t (&t)[3]) {
    if (count <= 0) {
        return;
    }
    const std::uint64_t out_size = 12ull * static_cast<std::uint64_t>(count);
    const std::uint64_t points_size = 8ull * static_cast<std::uint64_t>(count);
    const std::uint64_t out_end = out + out_size;
    const bool matrix_kept = out_end <= m || out >= static_cast<std::uint64_t>(m) + 36u;
    std::int32_t matrix[9];
    if (matrix_kept) {
        read_matrix(rdram, m, matrix);
        if ((out | points) % 4 == 0 && guest_range_usable(out, out_size) && guest_range_usable(points, points_size) &&
            !ranges_meet(out, static_cast<std::uint32_t>(out_size), points, static_cast<std::uint32_t>(points_size))) {
            transform_points_apart(host_ptr(rdram, points), host_ptr(rdram, out), matrix, count, t);
            return;
        }
    }
    for (std::int32_t i = 0; i < count; ++i) {
        const std::uint32_t p = points + 8u * static_cast<std::uint32_t>(i);
        const std::int32_t v[3] = {load_s16(rdram, p), load_s16(rdram, p + 2), load_s16(rdram, p + 4)};
        const std::uint32_t o = out + 12u * static_cast<std::uint32_t>(i);
        for (int r = 0; r < 3; ++r) {
            const auto at = [&](int c) { return matrix_kept ? matrix[3 * r + c] : load_s32(rdram, element(m, r, c)); };
            const std::int32_t sum =
                add32(add32(add32(product_q15(at(0), v[0]), product_q15(at(1), v[1])), product_q15(at(2), v[2])), t[r]);
            store_u32(rdram, o + 4u * static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(sum));
        }
    }
}

// out = in x R, R a rotation built in the routine's own frame (row-major).
void rotate(std::uint8_t* rdram, cpu_context* ctx, const std::int32_t (&r)[9], std::uint32_t out, std::uint32_t in) {
    GuestStackFrame frame(rdram, ctx, 36);
    for (std::uint32_t i = 0; i < 9; ++i) {
        store_u32(rdram, frame.data() + 4 * i, static_cast<std::uint32_t>(r[i]));
    }
    call(rdram, ctx, mtx3_mul, out, in, frame.data());
}

struct CosSin {
    std::int32_t c;
    std::int32_t s;
};
CosSin cos_sin(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t angle) {
    const std::int32_t c = call(rdram, ctx, cos_q15, angle).v0_s32();
    const std::int32_t s = call(rdram, ctx, sin_q15, angle).v0_s32();
    return {c, s};
}

} // namespace

// game_sign(x): -1, 0 or 1.
TALVEX_ROUTINE(game_sign) {
    (void)rdram;
    const std::int32_t x = static_cast<std::int32_t>(a0(ctx));
    ret_s32(ctx, x < 0 ? -1 : (x > 0 ? 1 : 0));
}

// game_random(): the SDK generator's next value.
TALVEX_ROUTINE(game_random) {
    sdk_random(rdram, ctx);
}

// float_atan2(x in f12, y in f14): fixed_atan2 of the truncated components as
// a float game angle. A component outside the 32-bit range, or not a number,
// takes the conversion's defined result (the most negative integer).
TALVEX_ROUTINE(float_atan2) {
    const std::int32_t x = trunc_f32_s32(f12(ctx));
    const std::int32_t y = trunc_f32_s32(f14(ctx));
    ret_f32(ctx, static_cast<float>(call(rdram, ctx, fixed_atan2, x, y).v0_s32()));
}

// sqrt_truncated(x in f12): the SDK square root truncated to an integer and
// back to float (the defined conversion result for a NaN root).
TALVEX_ROUTINE(sqrt_truncated) {
    const float root = call(rdram, ctx, sdk_sqrtf, f12(ctx)).f0();
    ret_f32(ctx, static_cast<float>(trunc_f32_s32(root)));
}

TALVEX_ROUTINE(game_sinf) {
    ret_f32(ctx, call(rdram, ctx, sdk_sinf, f12(ctx)).f0());
}

TALVEX_ROUTINE(game_cosf) {
    ret_f32(ctx, call(rdram, ctx, sdk_cosf, f12(ctx)).f0());
}

// game_tanf(x): SDK sine over SDK cosine, in single precision.
TALVEX_ROUTINE(game_tanf) {
    const float x = f12(ctx);
    const float s = call(rdram, ctx, sdk_sinf, x).f0();
    const float c = call(rdram, ctx, sdk_cosf, x).f0();
    ret_f32(ctx, s / c);
}

// mtx3_mul(out, a, b): each element the sum of three products shifted once;
// stored as soon as computed, with the operands read again for each element.
// When the product cannot reach either operand, the words read once are the
// ones every element would read again.
TALVEX_ROUTINE(mtx3_mul) {
    const std::uint32_t out = a0(ctx), a = a1(ctx), b = a2(ctx);
    if (!ranges_meet(out, 36, a, 36) && !ranges_meet(out, 36, b, 36)) {
        std::int32_t x[9];
        std::int32_t y[9];
        std::int32_t product[9];
        read_matrix(rdram, a, x);
        read_matrix(rdram, b, y);
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                const std::int32_t sum = add32(add32(mul32(x[3 * r], y[c]), mul32(x[3 * r + 1], y[3 + c])), mul32(x[3 * r + 2], y[6 + c]));
                product[3 * r + c] = sra32(sum, 15);
            }
        }
        write_matrix(rdram, out, product);
        return;
    }
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            const std::int32_t sum = add32(add32(mul32(load_s32(rdram, element(a, r, 0)), load_s32(rdram, element(b, 0, c))),
                                                 mul32(load_s32(rdram, element(a, r, 1)), load_s32(rdram, element(b, 1, c)))),
                                           mul32(load_s32(rdram, element(a, r, 2)), load_s32(rdram, element(b, 2, c))));
            store_u32(rdram, element(out, r, c), static_cast<std::uint32_t>(sra32(sum, 15)));
        }
    }
}

// mtx3_rotate_x(out, in, angle): out = in x rotation about X.
TALVEX_ROUTINE(mtx3_rotate_x) {
    const std::uint32_t out = a0(ctx), in = a1(ctx);
    const auto [c, s] = cos_sin(rdram, ctx, a2(ctx));
    rotate(rdram, ctx, {one_q15, 0, 0, 0, c, neg32(s), 0, s, c}, out, in);
}

// mtx3_rotate_y(out, in, angle): out = in x rotation about Y.
TALVEX_ROUTINE(mtx3_rotate_y) {
    const std::uint32_t out = a0(ctx), in = a1(ctx);
    const auto [c, s] = cos_sin(rdram, ctx, a2(ctx));
    rotate(rdram, ctx, {c, 0, s, 0, one_q15, 0, neg32(s), 0, c}, out, in);
}

// mtx3_rotate_z(out, in, angle): out = in x rotation about Z.
TALVEX_ROUTINE(mtx3_rotate_z) {
    const std::uint32_t out = a0(ctx), in = a1(ctx);
    const auto [c, s] = cos_sin(rdram, ctx, a2(ctx));
    rotate(rdram, ctx, {c, neg32(s), 0, s, c, 0, 0, 0, one_q15}, out, in);
}

// mtx3_transform_points(out, m, points, count, translation on the stack).
TALVEX_ROUTINE(mtx3_transform_points) {
    const std::int32_t count = static_cast<std::int32_t>(a3(ctx));
    if (count <= 0) {
        return;
    }
    const std::uint32_t t = arg_u32(rdram, ctx, 4);
    const std::int32_t translation[3] = {load_s32(rdram, t), load_s32(rdram, t + 4), load_s32(rdram, t + 8)};
    transform_points(rdram, a0(ctx), a1(ctx), a2(ctx), count, translation);
}

// mtx3_rotate_points(out, m, points, count): the same without translation.
TALVEX_ROUTINE(mtx3_rotate_points) {
    constexpr std::int32_t none[3] = {0, 0, 0};
    transform_points(rdram, a0(ctx), a1(ctx), a2(ctx), static_cast<std::int32_t>(a3(ctx)), none);
}

// mtx3_mul_vec(out, m, v).
TALVEX_ROUTINE(mtx3_mul_vec) {
    mul_vec(rdram, a0(ctx), a1(ctx), a2(ctx));
}

// mtx3_mul_vec_array(out, m, vectors, count): 12-byte stride in and out.
TALVEX_ROUTINE(mtx3_mul_vec_array) {
    const std::uint32_t out = a0(ctx), m = a1(ctx), v = a2(ctx);
    const std::int32_t count = static_cast<std::int32_t>(a3(ctx));
    for (std::int32_t i = 0; i < count; ++i) {
        const std::uint32_t off = 12u * static_cast<std::uint32_t>(i);
        mul_vec(rdram, out + off, m, v + off);
    }
}

// mtx3_identity(m).
TALVEX_ROUTINE(mtx3_identity) {
    const std::uint32_t m = a0(ctx);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            store_u32(rdram, element(m, r, c), r == c ? static_cast<std::uint32_t>(one_q15) : 0u);
        }
    }
}

// cos_q15(game angle) and sin_q15(game angle): the SDK table values (1.15).
TALVEX_ROUTINE(cos_q15) {
    ret_s32(ctx, call(rdram, ctx, table_cos, sdk_angle(a0(ctx))).v0_s32());
}

TALVEX_ROUTINE(sin_q15) {
    ret_s32(ctx, call(rdram, ctx, table_sin, sdk_angle(a0(ctx))).v0_s32());
}

// scale_by_cos(value, SDK angle) and scale_by_sin(value, SDK angle): the value
// times the table value, shifted right by 15.
TALVEX_ROUTINE(scale_by_cos) {
    const std::int32_t value = static_cast<std::int32_t>(a0(ctx));
    ret_s32(ctx, product_q15(value, call(rdram, ctx, table_cos, a1(ctx) & 0xFFFFu).v0_s32()));
}

TALVEX_ROUTINE(scale_by_sin) {
    const std::int32_t value = static_cast<std::int32_t>(a0(ctx));
    ret_s32(ctx, product_q15(value, call(rdram, ctx, table_sin, a1(ctx) & 0xFFFFu).v0_s32()));
}
