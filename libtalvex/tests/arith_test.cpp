/*
 * Pins down the results of the arithmetic helpers at the edges where the plain C++ operators are
 * undefined or easy to get wrong: overflow, oversized shift counts, zero divisors and floats
 * outside the target range. Each expected value is a fixed result that callers get instead of a
 * trap or an exception.
 */
#include "talvex/arith.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace talvex;
constexpr std::int32_t i32min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t i64min = std::numeric_limits<std::int64_t>::min();

TEST(Arith, WrapAround) {
    EXPECT_EQ(add32(0x7FFFFFFF, 1), i32min);
    EXPECT_EQ(sub32(i32min, 1), 0x7FFFFFFF);
    EXPECT_EQ(mul32(0x10000, 0x10000), 0);
    // The product is -0xC0000003; adding 2^32 gives 0x3FFFFFFD.
    EXPECT_EQ(mul32(-3, 0x40000001), 0x3FFFFFFD);
    EXPECT_EQ(neg32(i32min), i32min);
    // The count is taken modulo 32, so 33 shifts by 1.
    EXPECT_EQ(sll32(1, 33), 2);
    EXPECT_EQ(sra32(-8, 1), -4);
    EXPECT_EQ(srl32(0x80000000u, 31), 1u);
}

TEST(Arith, SignedDivisionTable) {
    struct Case { std::int32_t a, b, q, r; };
    // Quotients round toward zero and the remainder takes the dividend's sign: -7 = 2 * -3 - 1. A
    // zero divisor gives -1, or 1 for a negative dividend, and leaves the dividend as remainder.
    // The smallest value divided by -1 wraps back to itself.
    const Case cases[] = {
        {7, 2, 3, 1},
        {-7, 2, -3, -1},
        {7, -2, -3, 1},
        {5, 0, -1, 5},
        {0, 0, -1, 0},
        {-5, 0, 1, -5},
        {i32min, -1, i32min, 0},
        {i32min, 1, i32min, 0},
    };
    for (const Case& c : cases) {
        const auto d = div_s32(c.a, c.b);
        EXPECT_EQ(d.quotient, c.q) << c.a << " / " << c.b;
        EXPECT_EQ(d.remainder, c.r) << c.a << " % " << c.b;
    }
}

TEST(Arith, UnsignedAndWideDivision) {
    EXPECT_EQ(div_u32(7, 0).quotient, 0xFFFFFFFFu);
    EXPECT_EQ(div_u32(7, 0).remainder, 7u);
    // Read as signed, the dividend would be -1 and the quotient 0.
    EXPECT_EQ(div_u32(0xFFFFFFFFu, 16).quotient, 0x0FFFFFFFu);
    EXPECT_EQ(div_s64(i64min, -1).quotient, i64min);
    EXPECT_EQ(div_s64(i64min, -1).remainder, 0);
    EXPECT_EQ(div_s64(-9, 0).quotient, 1);
    EXPECT_EQ(div_s64(-9, 0).remainder, -9);
    EXPECT_EQ(div_u64(9, 0).quotient, ~0ull);
    EXPECT_EQ(div_u64(100, 7).remainder, 2u);
}

TEST(Arith, FloatTruncationTable) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case { float v; std::int32_t expected; };
    const Case cases[] = {
        {1.9f, 1},
        {-1.9f, -1},
        {-0.0f, 0},
        {2147483520.0f, 2147483520},        // largest float below 2^31
        {2147483648.0f, i32min},            // 2^31 does not fit
        {-2147483648.0f, i32min},           // fits exactly
        {-2147483904.0f, i32min},           // below: does not fit
        {inf, i32min},
        {-inf, i32min},
        {nan, i32min},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(trunc_f32_s32(c.v), c.expected) << c.v;
    }
    // The range applies after truncation, so the .9 still fits. The next two lines expect the same
    // number for different reasons: -2147483648.9 truncates to exactly the minimum, while
    // -2147483649.0 lies below it.
    EXPECT_EQ(trunc_f64_s32(2147483647.9), 2147483647);
    EXPECT_EQ(trunc_f64_s32(-2147483648.9), i32min);
    EXPECT_EQ(trunc_f64_s32(-2147483649.0), i32min);
    EXPECT_EQ(trunc_f64_s64(9.2233720368547748e18), 9223372036854774784);  // 2^63 - 1024 fits
    EXPECT_EQ(trunc_f64_s64(9.2233720368547758e18), i64min);  // 2^63 does not
    // Rounding down would give -12346 here.
    EXPECT_EQ(trunc_f64_s64(-12345.75), -12345);
    EXPECT_EQ(trunc_f32_s64(std::nanf("")), i64min);
}

} // namespace
