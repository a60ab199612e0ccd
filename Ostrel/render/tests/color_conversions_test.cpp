// The packed colour and depth conversions: channel widening, the alpha and
// coverage bits, the float packing's limits and its rounding of halves,
// and the depth format's exponent steps.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "ostrel/render/color_conversions.h"

namespace Ostrel {
namespace {

void expectFloat4(const float4& actual, const float4& expected) {
    EXPECT_FLOAT_EQ(actual.x, expected.x);
    EXPECT_FLOAT_EQ(actual.y, expected.y);
    EXPECT_FLOAT_EQ(actual.z, expected.z);
    EXPECT_FLOAT_EQ(actual.w, expected.w);
}

TEST(ColorConversionsTest, Rgba5551) {
    struct Case {
        std::uint16_t color;
        float4 expected;
    };
    const Case cases[] = {
        {0xFFFF, {1, 1, 1, 1}},
        {0xFFFE, {1, 1, 1, 0}},
        {0x0000, {0, 0, 0, 0}},
        // Red 1, green 16, blue 31 with alpha: 5-bit v widens to (v << 3) | (v >> 2).
        {std::uint16_t((1 << 11) | (16 << 6) | (31 << 1) | 1), {8.0f / 255, 132.0f / 255, 1, 1}},
        {std::uint16_t(30 << 1), {0, 0, 247.0f / 255, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.color);
        expectFloat4(rgba5551ToFloat4(c.color), c.expected);
        // The coverage form has the same colour and only a small alpha.
        const float4 coverage = rgba5551ToFloat4Coverage(c.color, false);
        expectFloat4(coverage, {c.expected.x, c.expected.y, c.expected.z, c.expected.w != 0 ? 7.0f / 255 : 0.0f});
    }
    EXPECT_FLOAT_EQ(rgba5551ToFloat4Coverage(0xFFFF, true).w, 7.0f / 65535.0f);
}

TEST(ColorConversionsTest, Float4ToRgba32) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        float4 color;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"half down, NaN up, limits", {0.5f, nan, -1.0f, 2.0f}, 0x7FFF00FFu},
        {"one of each byte", {1.0f, 0.0f, 1.0f, 0.0f}, 0xFF00FF00u},
        // 0.25 * 255 = 63.75 rounds up; 0.75 * 255 = 191.25 rounds down.
        {"quarters", {0.25f, 0.75f, 0.0f, 1.0f}, 0x40BF00FFu},
        {"infinities", {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 0.2f, 0.6f}, 0xFF003399u},
        // 0.5 ± 2^-12 give 127.5 ± 0.0623 exactly: either side of the half.
        {"around the half", {0.5f + 1.0f / 4096, 0.5f - 1.0f / 4096, 0, 0}, 0x807F0000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(float4ToRgba32(c.color), c.expected) << std::hex << float4ToRgba32(c.color);
    }
}

TEST(ColorConversionsTest, Rgba32AndPackingRoundTrip) {
    for (const std::uint32_t color : {0x00000000u, 0x11223344u, 0xFF00807Fu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(color);
        EXPECT_EQ(float4ToRgba32(rgba32ToFloat4(color)), color);
    }
    expectFloat4(rgba32ToFloat4(0xFF008033u), {1, 0, 128.0f / 255, 51.0f / 255});
}

TEST(ColorConversionsTest, Depth16) {
    struct Case {
        std::uint16_t depth;
        std::uint32_t z; // the 18-bit value the depth stands for
    };
    const Case cases[] = {
        {0x0000, 0}, {0xFFFF, 262143},                                  // 0x7FF + 0x40000 - 0x800
        {std::uint16_t(1 << 2), 64},                                    // exponent 0 shifts the mantissa by 6
        {std::uint16_t((3 << 13) | (5 << 2)), 229416},                  // (5 << 3) + 0x40000 - 0x8000
        {std::uint16_t((7 << 13) | (3 << 2) | 3), 3 + 0x40000 - 0x800}, // no shift above exponent 6; low bits ignored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        EXPECT_FLOAT_EQ(depth16ToFloat(c.depth), float(c.z) / 262143.0f);
    }
}

} // namespace
} // namespace Ostrel
