// The console SDK's math and graphics-utility routines carried in the game
// image: table sine and cosine of 16-bit angles, single-precision sine, cosine
// and square root, the projection, view and model matrix builders in float
// and in the RSP's s15.16 format, the conversions between the two formats, the
// pseudo-random generator and an unsigned 64-bit remainder.
//
// Where a step is computed in double and rounded to single, the code says so;
// everything else is single precision (the build keeps float arithmetic
// un-contracted so results match the console bit for bit). The constants come
// from the game image (translated/game/sdk_math.h).
#include "translated/game/sdk_math.h"
#include "translated/game/routines.h"
#include "translated/game/tables.h"

#include "talvex/translated.h"

#include <bit>
#include <cmath>

using namespace talvex;
using namespace korvalis::game::sdk_math;
using korvalis::game::tables::quarter_sine_table;

namespace {

// The exponent and top mantissa bit of a float: below 230 it is smaller than
// 2^-12, from 255 on at least 1.5, from 310 on at least 2^28 (or not finite).
std::uint32_t magnitude_class(float x) {
    return (std::bit_cast<std::uint32_t>(x) >> 22) & 0x1FFu;
}

// Rounds half away from zero by adding or subtracting 0.5 and truncating.
std::int32_t round_half_away(double v) {
    return trunc_f64_s32(v >= 0.0 ? v + 0.5 : v - 0.5);
}

// d + (d s) p with s = d^2 and p = ((c4 s + c3) s + c2) s + c1, in double,
// rounded to single; `k` is the console address of a set of sine constants.
float sine_polynomial(std::uint8_t* rdram, std::uint32_t k, double d) {
    const double c1 = load_f64(rdram, k + sine_constants::c1);
    const double c2 = load_f64(rdram, k + sine_constants::c1 + 8);
    const double c3 = load_f64(rdram, k + sine_constants::c1 + 16);
    const double c4 = load_f64(rdram, k + sine_constants::c1 + 24);
    const double s = d * d;
    const double p = ((c4 * s + c3) * s + c2) * s + c1;
    return static_cast<float>(d + (d * s) * p);
}

float huge_argument_result(std::uint8_t* rdram, std::uint32_t k, float x) {
    return std::isnan(x) ? load_f32(rdram, nan_result) : load_f32(rdram, k + sine_constants::large_result);
}

// ---- float 4x4 matrices: mf[r][c] at 16r + 4c ---------------------------

std::uint32_t mf_at(std::uint32_t mf, int r, int c) {
    return mf + 16u * static_cast<std::uint32_t>(r) + 4u * static_cast<std::uint32_t>(c);
}

float arg_f32(std::uint8_t* rdram, const cpu_context* ctx, int n) {
    return std::bit_cast<float>(arg_u32(rdram, ctx, n));
}

struct Vec3 {
    float x, y, z;
};
float dot(const Vec3& a, const Vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec3 scaled(const Vec3& v, float f) {
    return {v.x * f, v.y * f, v.z * f};
}
// v scaled by `numerator` / sqrtf(v . v): the division in double, the quotient
// rounded to single.
Vec3 normalised(std::uint8_t* rdram, cpu_context* ctx, const Vec3& v, double numerator) {
    const float len = call(rdram, ctx, sdk_sqrtf, dot(v, v)).f0();
    return scaled(v, static_cast<float>(numerator / static_cast<double>(len)));
}

// One light direction component as a byte: times 128 in double, limited to the
// direction limit, truncated.
std::uint8_t direction_byte(double component, double limit) {
    double v = component * 128.0;
    if (v > limit) {
        v = limit;
    }
    return static_cast<std::uint8_t>(trunc_f64_s32(v));
}

} // namespace

// table_sin(angle): the quarter-wave table mirrored into a full turn (1.15).
TALVEX_ROUTINE(table_sin) {
    const std::uint32_t i = (a0(ctx) & 0xFFFFu) >> 4;
    const std::uint32_t index = (i & 0x400u) ? 0x3FFu - (i & 0x3FFu) : (i & 0x3FFu);
    const std::int32_t v = load_s16(rdram, quarter_sine_table + 2u * index);
    ret_s32(ctx, (i & 0x800u) ? neg32(v) : v);
}

// table_cos(angle): table_sin a quarter turn on.
TALVEX_ROUTINE(table_cos) {
    call(rdram, ctx, table_sin, a0(ctx) + 0x4000u);
}

// sdk_sinf(x in f12): sine in f0.
TALVEX_ROUTINE(sdk_sinf) {
    const float x = f12(ctx);
    const std::uint32_t k = magnitude_class(x);
    const std::uint32_t c = sin_constants;
    if (k < 255) {
        ret_f32(ctx, k < 230 ? x : sine_polynomial(rdram, c, x));
        return;
    }
    if (k < 310) {
        double d = x;
        const std::int32_t n = round_half_away(d * load_f64(rdram, c + sine_constants::inv_pi));
        const double dn = n;
        d = (d - dn * load_f64(rdram, c + sine_constants::pi_high)) - dn * load_f64(rdram, c + sine_constants::pi_low);
        const float r = sine_polynomial(rdram, c, d);
        ret_f32(ctx, (n & 1) == 0 ? r : -r);
        return;
    }
    ret_f32(ctx, huge_argument_result(rdram, c, x));
}

// sdk_cosf(x in f12): cosine in f0, reduced around the odd multiples of pi/2.
TALVEX_ROUTINE(sdk_cosf) {
    const float x = f12(ctx);
    const std::uint32_t c = cos_constants;
    if (magnitude_class(x) >= 310) {
        ret_f32(ctx, huge_argument_result(rdram, c, x));
        return;
    }
    double d = std::fabs(static_cast<double>(x));
    const std::int32_t n = round_half_away(d * load_f64(rdram, c + sine_constants::inv_pi) + 0.5);
    const double m = static_cast<double>(n) - 0.5;
    d = (d - m * load_f64(rdram, c + sine_constants::pi_high)) - m * load_f64(rdram, c + sine_constants::pi_low);
    const float r = sine_polynomial(rdram, c, d);
    ret_f32(ctx, (n & 1) == 0 ? r : -r);
}

// sdk_sqrtf(x in f12): the correctly rounded square root (NaN below 0).
TALVEX_ROUTINE(sdk_sqrtf) {
    (void)rdram;
    ret_f32(ctx, std::sqrt(f12(ctx)));
}

// sdk_random(): seed' = (((4 seed + 2)(4 seed + 3)) mod 2^32) >> 2.
TALVEX_ROUTINE(sdk_random) {
    const std::uint32_t x = load_u32(rdram, random_seed) * 4u;
    const std::uint32_t next = ((x + 2u) * (x + 3u)) >> 2;
    store_u32(rdram, random_seed, next);
    ret_u32(ctx, next);
}

// u64_remainder(a0:a1, a2:a3): the unsigned 64-bit remainder in v0:v1. A zero
// divisor gives the dividend back, the processor's defined remainder.
TALVEX_ROUTINE(u64_remainder) {
    (void)rdram;
    const std::uint64_t dividend = (static_cast<std::uint64_t>(a0(ctx)) << 32) | a1(ctx);
    const std::uint64_t divisor = (static_cast<std::uint64_t>(a2(ctx)) << 32) | a3(ctx);
    ret_u64(ctx, div_u64(dividend, divisor).remainder);
}

// mtx_identity_f(mf).
TALVEX_ROUTINE(mtx_identity_f) {
    const std::uint32_t mf = a0(ctx);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            store_f32(rdram, mf_at(mf, r, c), r == c ? 1.0f : 0.0f);
        }
    }
}

// mtx_float_to_fixed(mf, m): each element times 65536 truncated (s15.16); the
// integer halves in the first 32 bytes, the fraction halves in the last 32,
// two columns per word.
TALVEX_ROUTINE(mtx_float_to_fixed) {
    const std::uint32_t mf = a0(ctx), m = a1(ctx);
    for (int r = 0; r < 4; ++r) {
        for (int p = 0; p < 2; ++p) {
            const std::uint32_t e1 = static_cast<std::uint32_t>(trunc_f32_s32(load_f32(rdram, mf_at(mf, r, 2 * p)) * 65536.0f));
            const std::uint32_t e2 = static_cast<std::uint32_t>(trunc_f32_s32(load_f32(rdram, mf_at(mf, r, 2 * p + 1)) * 65536.0f));
            const std::uint32_t off = 8u * static_cast<std::uint32_t>(r) + 4u * static_cast<std::uint32_t>(p);
            store_u32(rdram, m + off, (e1 & 0xFFFF0000u) | (e2 >> 16));
            store_u32(rdram, m + 32u + off, (e1 << 16) | (e2 & 0xFFFFu));
        }
    }
}

// mtx_fixed_to_float(m, mf): the reverse of mtx_float_to_fixed.
TALVEX_ROUTINE(mtx_fixed_to_float) {
    const std::uint32_t m = a0(ctx), mf = a1(ctx);
    for (int r = 0; r < 4; ++r) {
        for (int p = 0; p < 2; ++p) {
            const std::uint32_t off = 8u * static_cast<std::uint32_t>(r) + 4u * static_cast<std::uint32_t>(p);
            const std::uint32_t hi = load_u32(rdram, m + off);
            const std::uint32_t lo = load_u32(rdram, m + 32u + off);
            const std::int32_t e1 = static_cast<std::int32_t>((hi & 0xFFFF0000u) | (lo >> 16));
            const std::int32_t e2 = static_cast<std::int32_t>((hi << 16) | (lo & 0xFFFFu));
            store_f32(rdram, mf_at(mf, r, 2 * p), static_cast<float>(e1) / 65536.0f);
            store_f32(rdram, mf_at(mf, r, 2 * p + 1), static_cast<float>(e2) / 65536.0f);
        }
    }
}

// mtx_identity_fixed(m).
TALVEX_ROUTINE(mtx_identity_fixed) {
    const std::uint32_t m = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 64);
    call(rdram, ctx, mtx_identity_f, frame.data());
    call(rdram, ctx, mtx_float_to_fixed, frame.data(), m);
}

// mtx_perspective_f(mf, norm, fovy, aspect, near, far, scale): a projection
// for row vectors; the perspective-normalisation value goes to norm when it
// is not 0.
TALVEX_ROUTINE(mtx_perspective_f) {
    const std::uint32_t mf = a0(ctx);
    const std::uint32_t norm = a1(ctx);
    float fovy = arg_f32(rdram, ctx, 2);
    const float aspect = arg_f32(rdram, ctx, 3);
    const float near = arg_f32(rdram, ctx, 4);
    const float far = arg_f32(rdram, ctx, 5);
    const float scale = arg_f32(rdram, ctx, 6);

    call(rdram, ctx, mtx_identity_f, mf);
    fovy = static_cast<float>(static_cast<double>(fovy) * load_f64(rdram, perspective_deg_to_rad)); // double, rounded
    const float half = fovy * 0.5f;
    const float cot = call(rdram, ctx, sdk_cosf, half).f0() / call(rdram, ctx, sdk_sinf, half).f0();
    store_f32(rdram, mf_at(mf, 0, 0), cot / aspect);
    store_f32(rdram, mf_at(mf, 1, 1), cot);
    store_f32(rdram, mf_at(mf, 2, 2), (near + far) / (near - far));
    store_f32(rdram, mf_at(mf, 2, 3), -1.0f);
    store_f32(rdram, mf_at(mf, 3, 2), ((2.0f * near) * far) / (near - far));
    store_f32(rdram, mf_at(mf, 3, 3), 0.0f);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            store_f32(rdram, mf_at(mf, r, c), load_f32(rdram, mf_at(mf, r, c)) * scale);
        }
    }
    if (norm != 0) {
        const double sum = static_cast<double>(near + far);
        std::uint16_t value = 0xFFFF;
        if (!(sum <= 2.0)) {
            value = static_cast<std::uint16_t>(trunc_f64_s32(131072.0 / sum));
            if (value == 0) {
                value = 1;
            }
        }
        store_u16(rdram, norm, value);
    }
}

// mtx_perspective_fixed(m, norm, fovy, aspect, near, far, scale).
TALVEX_ROUTINE(mtx_perspective_fixed) {
    const std::uint32_t m = a0(ctx);
    const std::uint32_t stacked[3] = {arg_u32(rdram, ctx, 4), arg_u32(rdram, ctx, 5), arg_u32(rdram, ctx, 6)};
    GuestStackFrame frame(rdram, ctx, 64, 3);
    for (int i = 0; i < 3; ++i) {
        frame.stack_arg(4 + i, stacked[i]);
    }
    set_arg(ctx, 0, frame.data()); // a1..a3 and the stack arguments passed on
    mtx_perspective_f(rdram, ctx);
    call(rdram, ctx, mtx_float_to_fixed, frame.data(), m);
}

// mtx_lookat_hilite_f(mf, lights, hilite, eye xyz, target xyz, up xyz,
// light 1 xyz, light 2 xyz, texture width, texture height): a view matrix,
// the two directional lights of the view (right and up) and the texture
// coordinates of the two specular highlights.
TALVEX_ROUTINE(mtx_lookat_hilite_f) {
    const std::uint32_t mf = a0(ctx);
    const std::uint32_t lights = a1(ctx);
    const std::uint32_t hilite = a2(ctx);
    const Vec3 eye {arg_f32(rdram, ctx, 3), arg_f32(rdram, ctx, 4), arg_f32(rdram, ctx, 5)};
    const Vec3 target {arg_f32(rdram, ctx, 6), arg_f32(rdram, ctx, 7), arg_f32(rdram, ctx, 8)};
    const Vec3 up_in {arg_f32(rdram, ctx, 9), arg_f32(rdram, ctx, 10), arg_f32(rdram, ctx, 11)};
    const Vec3 light_in[2] = {
        {arg_f32(rdram, ctx, 12), arg_f32(rdram, ctx, 13), arg_f32(rdram, ctx, 14)},
        {arg_f32(rdram, ctx, 15), arg_f32(rdram, ctx, 16), arg_f32(rdram, ctx, 17)},
    };
    const std::int32_t width = arg_s32(rdram, ctx, 18);
    const std::int32_t height = arg_s32(rdram, ctx, 19);

    call(rdram, ctx, mtx_identity_f, mf);

    // look points from the target back to the eye.
    const Vec3 look = normalised(rdram, ctx, {target.x - eye.x, target.y - eye.y, target.z - eye.z}, -1.0);
    const Vec3 right = normalised(rdram, ctx,
        {up_in.y * look.z - up_in.z * look.y, up_in.z * look.x - up_in.x * look.z, up_in.x * look.y - up_in.y * look.x}, 1.0);
    const Vec3 up = normalised(rdram, ctx,
        {look.y * right.z - look.z * right.y, look.z * right.x - look.x * right.z, look.x * right.y - look.y * right.x}, 1.0);

    const std::uint32_t thresholds[2] = {hilite_threshold_1, hilite_threshold_2};
    for (int i = 0; i < 2; ++i) {
        const Vec3 light = normalised(rdram, ctx, light_in[i], 1.0);
        Vec3 hl {light.x + look.x, light.y + look.y, light.z + look.z};
        const float len = call(rdram, ctx, sdk_sqrtf, dot(hl, hl)).f0();
        const std::uint32_t hx = hilite + 8u * static_cast<std::uint32_t>(i);
        if (load_f64(rdram, thresholds[i]) < static_cast<double>(len)) {
            hl = scaled(hl, static_cast<float>(1.0 / static_cast<double>(len)));
            const float w = static_cast<float>(width);
            const float h = static_cast<float>(height);
            store_u32(rdram, hx, static_cast<std::uint32_t>(trunc_f32_s32(w * 4.0f + (dot(hl, right) * w) * 2.0f)));
            store_u32(rdram, hx + 4, static_cast<std::uint32_t>(trunc_f32_s32(h * 4.0f + (dot(hl, up) * h) * 2.0f)));
        } else {
            store_u32(rdram, hx, static_cast<std::uint32_t>(mul32(width, 2)));
            store_u32(rdram, hx + 4, static_cast<std::uint32_t>(mul32(height, 2)));
        }
    }

    // Light records: colour, pad, colour copy, pad, direction (3 signed
    // bytes); the bytes after the direction are left alone.
    const double limit = load_f64(rdram, direction_limit);
    const Vec3 directions[2] = {right, up};
    const std::uint8_t green[2] = {0, 0x80};
    for (int i = 0; i < 2; ++i) {
        const std::uint32_t l = lights + 16u * static_cast<std::uint32_t>(i);
        for (std::uint32_t copy = 0; copy < 2; ++copy) {
            store_u8(rdram, l + 4 * copy + 0, 0);
            store_u8(rdram, l + 4 * copy + 1, green[i]);
            store_u8(rdram, l + 4 * copy + 2, 0);
            store_u8(rdram, l + 4 * copy + 3, 0);
        }
        store_u8(rdram, l + 8, direction_byte(directions[i].x, limit));
        store_u8(rdram, l + 9, direction_byte(directions[i].y, limit));
        store_u8(rdram, l + 10, direction_byte(directions[i].z, limit));
    }

    const Vec3 columns[3] = {right, up, look};
    for (int c = 0; c < 3; ++c) {
        store_f32(rdram, mf_at(mf, 0, c), columns[c].x);
        store_f32(rdram, mf_at(mf, 1, c), columns[c].y);
        store_f32(rdram, mf_at(mf, 2, c), columns[c].z);
        store_f32(rdram, mf_at(mf, 3, c), -dot(eye, columns[c]));
    }
    store_f32(rdram, mf_at(mf, 0, 3), 0.0f);
    store_f32(rdram, mf_at(mf, 1, 3), 0.0f);
    store_f32(rdram, mf_at(mf, 2, 3), 0.0f);
    store_f32(rdram, mf_at(mf, 3, 3), 1.0f);
}

// mtx_lookat_hilite_fixed(m, then the 19 arguments of the float variant).
TALVEX_ROUTINE(mtx_lookat_hilite_fixed) {
    constexpr int arg_count = 20;
    const std::uint32_t m = a0(ctx);
    std::uint32_t stacked[arg_count - 4];
    for (int i = 4; i < arg_count; ++i) {
        stacked[i - 4] = arg_u32(rdram, ctx, i);
    }
    GuestStackFrame frame(rdram, ctx, 64, arg_count - 4);
    for (int i = 4; i < arg_count; ++i) {
        frame.stack_arg(i, stacked[i - 4]);
    }
    set_arg(ctx, 0, frame.data()); // a1..a3 and the stack arguments passed on
    mtx_lookat_hilite_f(rdram, ctx);
    call(rdram, ctx, mtx_float_to_fixed, frame.data(), m);
}

// mtx_translate_f(mf, x, y, z): identity with the translation in row 3.
TALVEX_ROUTINE(mtx_translate_f) {
    const std::uint32_t mf = a0(ctx);
    const std::uint32_t x = a1(ctx), y = a2(ctx), z = a3(ctx);
    call(rdram, ctx, mtx_identity_f, mf);
    store_u32(rdram, mf_at(mf, 3, 0), x);
    store_u32(rdram, mf_at(mf, 3, 1), y);
    store_u32(rdram, mf_at(mf, 3, 2), z);
}

// mtx_translate_fixed(m, x, y, z).
TALVEX_ROUTINE(mtx_translate_fixed) {
    const std::uint32_t m = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 64);
    set_arg(ctx, 0, frame.data()); // x, y, z passed on
    mtx_translate_f(rdram, ctx);
    call(rdram, ctx, mtx_float_to_fixed, frame.data(), m);
}

// mtx_rotate_rpy_f(mf, roll, pitch, heading in degrees).
TALVEX_ROUTINE(mtx_rotate_rpy_f) {
    const std::uint32_t mf = a0(ctx);
    const float factor = load_f32(rdram, rpy_deg_to_rad);
    store_f32(rdram, rpy_factor_copy, factor);
    const float roll = arg_f32(rdram, ctx, 1) * factor;
    const float pitch = arg_f32(rdram, ctx, 2) * factor;
    const float heading = arg_f32(rdram, ctx, 3) * factor;
    const float sr = call(rdram, ctx, sdk_sinf, roll).f0();
    const float cr = call(rdram, ctx, sdk_cosf, roll).f0();
    const float sp = call(rdram, ctx, sdk_sinf, pitch).f0();
    const float cp = call(rdram, ctx, sdk_cosf, pitch).f0();
    const float sh = call(rdram, ctx, sdk_sinf, heading).f0();
    const float ch = call(rdram, ctx, sdk_cosf, heading).f0();
    call(rdram, ctx, mtx_identity_f, mf);
    const float rows[3][3] = {
        {cp * ch, cp * sh, -sp},
        {sr * sp * ch - cr * sh, sr * sp * sh + cr * ch, sr * cp},
        {cr * sp * ch + sr * sh, cr * sp * sh - sr * ch, cr * cp},
    };
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            store_f32(rdram, mf_at(mf, r, c), rows[r][c]);
        }
    }
}

// mtx_rotate_rpy_fixed(m, roll, pitch, heading).
TALVEX_ROUTINE(mtx_rotate_rpy_fixed) {
    const std::uint32_t m = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 64);
    set_arg(ctx, 0, frame.data()); // roll, pitch, heading passed on
    mtx_rotate_rpy_f(rdram, ctx);
    call(rdram, ctx, mtx_float_to_fixed, frame.data(), m);
}
