// The translated matrix and vector routines of the game and its SDK against
// plain C++ on the same data: the cost of working through guest memory and
// the register context. Each group lists the plain version last, so the
// ratios read "translated / plain".
#include "translated/game/routines.h"
#include "translated/game/sdk_math.h"
#include "translated/game/tables.h"

#include "talvex/guest_memory.h"
#include "talvex/translated.h"

#include <benchmark/benchmark.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace {

using namespace talvex;
namespace sdk_math = korvalis::game::sdk_math;

// Guest addresses of the operands, spaced so that they do not overlap: a 16-word matrix needs 0x40
// of its 0x100 bytes, and 64 points of three words need 0x300 of the 0x1000 before points_out.
constexpr std::uint32_t mat_a = 0x80100000u;
constexpr std::uint32_t mat_b = 0x80100100u;
constexpr std::uint32_t mat_out = 0x80100200u;
constexpr std::uint32_t points = 0x80101000u;
constexpr std::uint32_t points_out = 0x80102000u;
constexpr std::uint32_t translation = 0x80100300u;
constexpr std::uint32_t stack_top = 0x807F0000u;
constexpr std::int32_t point_count = 64;

// Guest memory with the tables and constants the routines read: the
// quarter-wave sine table, the sine and cosine constants and the
// degrees-to-radians factors (values computed from what they mean).
struct Guest {
    // Must stay declared before rdram, whose initialiser calls into it; members are initialised in
    // declaration order.
    GuestMemory memory = GuestMemory::reserve();
    std::uint8_t* rdram = memory.rdram();

    Guest() {
        for (std::uint32_t i = 0; i < 1024; ++i) {
            // Dividing by 1023 and not 1024 puts the exact quarter turn on the last entry: index 0
            // holds 0 and index 1023 holds 32767.
            const double s = std::sin(std::numbers::pi / 2.0 * i / 1023.0);
            store_u16(rdram, korvalis::game::tables::quarter_sine_table + 2 * i,
                static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(32767.0 * s))));
        }
        // Pi cut down to 22 fraction bits, 24 significant bits in total. A double has 53, so this
        // part times an integer of up to 29 bits is exact; the remainder is stored separately
        // below.
        const double pi_high = std::ldexp(std::floor(std::ldexp(std::numbers::pi, 22)), -22);
        for (std::uint32_t base : {sdk_math::sin_constants, sdk_math::cos_constants}) {
            // Taylor coefficients of the sine for the powers 3, 5, 7 and 9. They fill offsets 8 to
            // 0x27, right up to the reciprocal of pi at 0x28. The sine and cosine blocks get
            // identical contents.
            const double c[4] = {-1.0 / 6.0, 1.0 / 120.0, -1.0 / 5040.0, 1.0 / 362880.0};
            for (std::uint32_t i = 0; i < 4; ++i) {
                store_f64(rdram, base + 8 + 8 * i, c[i]);
            }
            store_f64(rdram, base + 0x28, 1.0 / std::numbers::pi);
            store_f64(rdram, base + 0x30, pi_high);
            store_f64(rdram, base + 0x38, std::numbers::pi - pi_high);
        }
        // The same factor is stored in two widths, a double for the perspective routine and a
        // float for the rotation routine.
        store_f64(rdram, sdk_math::perspective_deg_to_rad, std::numbers::pi / 180.0);
        store_f32(rdram, sdk_math::rpy_deg_to_rad, static_cast<float>(std::numbers::pi / 180.0));
        // Runs from -2.0 to about 3.55, so the fixed-point conversion meets both signs.
        // float_to_fixed_plain repeats this formula and must change with it.
        for (std::uint32_t i = 0; i < 16; ++i) {
            store_f32(rdram, mat_a + 4 * i, 0.37f * static_cast<float>(i) - 2.0f);
        }
        // Nine words falling from 32767 to 24951, or about 1.0 to 0.76 with 15 fraction bits.
        // host_mat3(977) builds the same values for the plain versions.
        for (std::uint32_t i = 0; i < 9; ++i) {
            store_u32(rdram, mat_b + 4 * i, 0x7FFFu - 977u * i);
        }
        for (std::uint32_t i = 0; i < point_count * 3u; ++i) {
            store_u32(rdram, points + 4 * i, 1000u + 37u * i);
        }
        store_u32(rdram, translation, 5);
        store_u32(rdram, translation + 4, 6);
        store_u32(rdram, translation + 8, 7);
    }

    // Gives a routine its stack pointer. Benchmarks with more than four arguments write the rest
    // from stack_top + 16, since the calling convention reserves the first 16 bytes for the four
    // register arguments.
    cpu_context context() const {
        cpu_context ctx;
        ctx.r[r_sp] = sext32(stack_top);
        return ctx;
    }
};

using Mat3 = std::array<std::int32_t, 9>;

Mat3 host_mat3(std::uint32_t seed) {
    Mat3 m {};
    for (std::uint32_t i = 0; i < 9; ++i) {
        m[i] = static_cast<std::int32_t>(0x7FFFu - seed * i);
    }
    return m;
}

// ---- mtx3_mul -----------------------------------------------------------------

void mtx3_mul_translated(benchmark::State& state) {
    Guest g;
    cpu_context ctx = g.context();
    for (auto _ : state) {
        // Arguments are set again on each pass because the routine gets the context by pointer and
        // is free to overwrite those registers. The cost of setting them is therefore part of the
        // measured time.
        set_arg(&ctx, 0, mat_out);
        set_arg(&ctx, 1, mat_b);
        set_arg(&ctx, 2, mat_b);
        mtx3_mul(g.rdram, &ctx);
        benchmark::ClobberMemory();
    }
}

void mtx3_mul_plain(benchmark::State& state) {
    Mat3 a = host_mat3(977), b = host_mat3(977);
    Mat3 out {};
    for (auto _ : state) {
        // Hides the constant inputs from the compiler, which could otherwise work out the product
        // once and leave an empty loop.
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                // Unsigned arithmetic makes the sum wrap, where signed overflow would be
                // undefined. It does happen here: the first element sums to 2851186494, which
                // reads as -1443780802 when signed and gives -44061 after the shift.
                const std::uint32_t sum = static_cast<std::uint32_t>(a[3 * r]) * static_cast<std::uint32_t>(b[c]) +
                    static_cast<std::uint32_t>(a[3 * r + 1]) * static_cast<std::uint32_t>(b[3 + c]) +
                    static_cast<std::uint32_t>(a[3 * r + 2]) * static_cast<std::uint32_t>(b[6 + c]);
                // One shift for the whole sum, unlike the vector versions below, which shift each
                // product. Two products of 0x4000 give 1 this way but 0 when shifted separately.
                out[3 * r + c] = static_cast<std::int32_t>(sum) >> 15;
            }
        }
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}

// ---- mtx3_mul_vec_array (64 vectors) -------------------------------------------

void mul_vec_array_translated(benchmark::State& state) {
    Guest g;
    cpu_context ctx = g.context();
    for (auto _ : state) {
        set_arg(&ctx, 0, points_out);
        set_arg(&ctx, 1, mat_b);
        set_arg(&ctx, 2, points);
        set_arg(&ctx, 3, point_count);
        mtx3_mul_vec_array(g.rdram, &ctx);
        benchmark::ClobberMemory();
    }
    // Counts vectors, not calls, so the reported rate is per vector.
    state.SetItemsProcessed(state.iterations() * point_count);
}

void mul_vec_array_plain(benchmark::State& state) {
    Mat3 m = host_mat3(977);
    std::array<std::int32_t, point_count * 3> in {}, out {};
    for (std::size_t i = 0; i < in.size(); ++i) {
        in[i] = static_cast<std::int32_t>(1000 + 37 * i);
    }
    // Multiplies modulo 2^32 and drops 15 fraction bits, rounding down: 32767 times 1000 gives
    // 999, not 1000.
    auto q15 = [](std::int32_t a, std::int32_t b) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b)) >> 15;
    };
    for (auto _ : state) {
        benchmark::DoNotOptimize(m);
        benchmark::DoNotOptimize(in);
        for (std::size_t v = 0; v < point_count; ++v) {
            for (int r = 0; r < 3; ++r) {
                // Each product is already an integer when added, so the order of the three terms
                // does not affect the result.
                out[3 * v + r] = q15(m[3 * r + 2], in[3 * v + 2]) + q15(m[3 * r], in[3 * v]) + q15(m[3 * r + 1], in[3 * v + 1]);
            }
        }
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * point_count);
}

// ---- mtx3_transform_points (64 short points) -----------------------------------

void transform_points_translated(benchmark::State& state) {
    Guest g;
    cpu_context ctx = g.context();
    // The fifth argument, a pointer to the translation, goes on the guest stack. It is written
    // once, outside the loop, so the slot has to survive every call.
    store_u32(g.rdram, stack_top + 16, translation);
    for (auto _ : state) {
        set_arg(&ctx, 0, points_out);
        set_arg(&ctx, 1, mat_b);
        set_arg(&ctx, 2, points);
        set_arg(&ctx, 3, point_count);
        mtx3_transform_points(g.rdram, &ctx);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * point_count);
}

void transform_points_plain(benchmark::State& state) {
    Mat3 m = host_mat3(977);
    std::array<std::int32_t, 3> t {5, 6, 7};
    // Four halfwords per point, of which the loop reads the first three; the fourth only pads the
    // stride to 8 bytes. The largest value, 10435, fits in 16 bits.
    std::array<std::int16_t, point_count * 4> in {};
    std::array<std::int32_t, point_count * 3> out {};
    for (std::size_t i = 0; i < in.size(); ++i) {
        in[i] = static_cast<std::int16_t>(1000 + 37 * i);
    }
    auto q15 = [](std::int32_t a, std::int32_t b) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b)) >> 15;
    };
    for (auto _ : state) {
        benchmark::DoNotOptimize(m);
        benchmark::DoNotOptimize(t);
        benchmark::DoNotOptimize(in);
        for (std::size_t p = 0; p < point_count; ++p) {
            for (int r = 0; r < 3; ++r) {
                // The translation is added after the shift, so it is in whole units. For the first
                // point and row: 999 + 1006 + 1009 + 5 = 3019.
                out[3 * p + r] = q15(m[3 * r], in[4 * p]) + q15(m[3 * r + 1], in[4 * p + 1]) + q15(m[3 * r + 2], in[4 * p + 2]) + t[r];
            }
        }
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * point_count);
}

// ---- mtx_float_to_fixed ---------------------------------------------------------

void float_to_fixed_translated(benchmark::State& state) {
    Guest g;
    cpu_context ctx = g.context();
    for (auto _ : state) {
        set_arg(&ctx, 0, mat_a);
        set_arg(&ctx, 1, mat_out);
        mtx_float_to_fixed(g.rdram, &ctx);
        benchmark::ClobberMemory();
    }
}

void float_to_fixed_plain(benchmark::State& state) {
    std::array<float, 16> mf {};
    for (std::size_t i = 0; i < 16; ++i) {
        mf[i] = 0.37f * static_cast<float>(i) - 2.0f;
    }
    std::array<std::uint32_t, 16> out {};
    for (auto _ : state) {
        benchmark::DoNotOptimize(mf);
        for (int r = 0; r < 4; ++r) {
            for (int p = 0; p < 2; ++p) {
                // Converts to 16.16 fixed point, truncating toward zero. The cast needs a
                // magnitude below 32768, which these inputs keep. For example, -2.0 becomes
                // 0xFFFE0000 and -1.63 becomes 0xFFFE5EB9.
                const auto e1 = static_cast<std::uint32_t>(static_cast<std::int32_t>(mf[4 * r + 2 * p] * 65536.0f));
                const auto e2 = static_cast<std::uint32_t>(static_cast<std::int32_t>(mf[4 * r + 2 * p + 1] * 65536.0f));
                // Two neighbouring elements share a word: their integer halves go into words 0 to
                // 7 and their fraction halves into words 8 to 15. The pair -2.0 and -1.63 gives
                // 0xFFFEFFFE here and 0x00005EB9 in the word eight places on.
                out[2 * r + p] = (e1 & 0xFFFF0000u) | (e2 >> 16);
                out[8 + 2 * r + p] = (e1 << 16) | (e2 & 0xFFFFu);
            }
        }
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}

// ---- mtx_perspective_f ------------------------------------------------------------

void perspective_translated(benchmark::State& state) {
    Guest g;
    cpu_context ctx = g.context();
    // Arguments five to seven: near, far and scale, with the same values as the locals in
    // perspective_plain.
    store_f32(g.rdram, stack_top + 16, 10.0f);
    store_f32(g.rdram, stack_top + 20, 1000.0f);
    store_f32(g.rdram, stack_top + 24, 1.0f);
    for (auto _ : state) {
        set_arg(&ctx, 0, mat_out);
        // Address for the 16-bit normalisation value. It lies past the 0x40 bytes of the output
        // matrix and below the translation at mat_out + 0x100.
        set_arg(&ctx, 1, mat_out + 0x80);
        // Floats travel in integer argument registers here, so the bit pattern is passed: 60.0f
        // goes in as 0x42700000, not as the integer 60.
        set_arg(&ctx, 2, std::bit_cast<std::uint32_t>(60.0f));
        set_arg(&ctx, 3, std::bit_cast<std::uint32_t>(4.0f / 3.0f));
        mtx_perspective_f(g.rdram, &ctx);
        benchmark::ClobberMemory();
    }
}

void perspective_plain(benchmark::State& state) {
    std::array<float, 16> mf {};
    std::uint16_t norm = 0;
    float fovy = 60.0f, aspect = 4.0f / 3.0f, near = 10.0f, far = 1000.0f, scale = 1.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(fovy);
        benchmark::DoNotOptimize(aspect);
        benchmark::DoNotOptimize(near);
        benchmark::DoNotOptimize(far);
        benchmark::DoNotOptimize(scale);
        // Rebuilt from the identity on each pass, because the scaling below multiplies the matrix
        // in place and would otherwise build up.
        mf = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        const float half = static_cast<float>(fovy * (std::numbers::pi / 180.0)) * 0.5f;
        // Cotangent of half the field of view: 60 degrees gives about 1.732, and dividing by the
        // 4:3 aspect makes mf[0] about 1.299.
        const float cot = std::cos(half) / std::sin(half);
        mf[0] = cot / aspect;
        mf[5] = cot;
        // near must differ from far. With 10 and 1000 this is about -1.02, and mf[14] about -20.2.
        mf[10] = (near + far) / (near - far);
        mf[11] = -1.0f;
        mf[14] = ((2.0f * near) * far) / (near - far);
        mf[15] = 0.0f;
        for (float& e : mf) {
            e *= scale;
        }
        // Truncates 131072 / 1010 to 129. The result fits in 16 bits only while near + far is
        // greater than 2.
        norm = static_cast<std::uint16_t>(static_cast<std::int32_t>(131072.0 / (near + far)));
        benchmark::DoNotOptimize(mf);
        benchmark::DoNotOptimize(norm);
    }
}

// ---- mtx_rotate_rpy_f ---------------------------------------------------------------

void rotate_rpy_translated(benchmark::State& state) {
    Guest g;
    cpu_context ctx = g.context();
    for (auto _ : state) {
        set_arg(&ctx, 0, mat_out);
        // Angles in degrees, passed as bit patterns; rotate_rpy_plain uses the same three.
        set_arg(&ctx, 1, std::bit_cast<std::uint32_t>(10.0f));
        set_arg(&ctx, 2, std::bit_cast<std::uint32_t>(-20.0f));
        set_arg(&ctx, 3, std::bit_cast<std::uint32_t>(30.0f));
        mtx_rotate_rpy_f(g.rdram, &ctx);
        benchmark::ClobberMemory();
    }
}

void rotate_rpy_plain(benchmark::State& state) {
    std::array<float, 16> mf {};
    float roll = 10.0f, pitch = -20.0f, heading = 30.0f;
    const float f = static_cast<float>(std::numbers::pi / 180.0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(roll);
        benchmark::DoNotOptimize(pitch);
        benchmark::DoNotOptimize(heading);
        const float sr = std::sin(roll * f), cr = std::cos(roll * f);
        const float sp = std::sin(pitch * f), cp = std::cos(pitch * f);
        const float sh = std::sin(heading * f), ch = std::cos(heading * f);
        // Stored row by row, with the last row and column left as in the identity. Three zero
        // angles give the identity matrix.
        mf = {cp * ch, cp * sh, -sp, 0,
            sr * sp * ch - cr * sh, sr * sp * sh + cr * ch, sr * cp, 0,
            cr * sp * ch + sr * sh, cr * sp * sh - sr * ch, cr * cp, 0,
            0, 0, 0, 1};
        benchmark::DoNotOptimize(mf);
    }
}

// ---- sdk_sinf -----------------------------------------------------------------------

void sinf_translated(benchmark::State& state) {
    Guest g;
    cpu_context ctx = g.context();
    float x = 0.0f;
    for (auto _ : state) {
        set_f12(&ctx, x);
        sdk_sinf(g.rdram, &ctx);
        // The routine leaves its result in floating-point register 0; reading it here keeps the
        // call's outcome in use.
        benchmark::DoNotOptimize(ctx.f[0].fl);
        // Sweeps from 0 to just past 6 in steps of 0.01, then restarts at -6, so the argument
        // keeps changing and takes both signs. sinf_plain follows the same sequence.
        x = x > 6.0f ? -6.0f : x + 0.01f;
    }
}

void sinf_plain(benchmark::State& state) {
    float x = 0.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::sin(x));
        x = x > 6.0f ? -6.0f : x + 0.01f;
    }
}

} // namespace

BENCHMARK(mtx3_mul_translated)->Name("mtx3_mul/translated");
BENCHMARK(mtx3_mul_plain)->Name("mtx3_mul/plain_cpp");
// The 64 in these names is point_count written by hand. Times for these groups cover a whole
// array, while those for sdk_sinf cover a single value.
BENCHMARK(mul_vec_array_translated)->Name("mtx3_mul_vec_array_64/translated");
BENCHMARK(mul_vec_array_plain)->Name("mtx3_mul_vec_array_64/plain_cpp");
BENCHMARK(transform_points_translated)->Name("mtx3_transform_points_64/translated");
BENCHMARK(transform_points_plain)->Name("mtx3_transform_points_64/plain_cpp");
BENCHMARK(float_to_fixed_translated)->Name("mtx_float_to_fixed/translated");
BENCHMARK(float_to_fixed_plain)->Name("mtx_float_to_fixed/plain_cpp");
BENCHMARK(perspective_translated)->Name("mtx_perspective_f/translated");
BENCHMARK(perspective_plain)->Name("mtx_perspective_f/plain_cpp");
BENCHMARK(rotate_rpy_translated)->Name("mtx_rotate_rpy_f/translated");
BENCHMARK(rotate_rpy_plain)->Name("mtx_rotate_rpy_f/plain_cpp");
BENCHMARK(sinf_translated)->Name("sdk_sinf/translated");
BENCHMARK(sinf_plain)->Name("sdk_sinf/plain_cpp");
