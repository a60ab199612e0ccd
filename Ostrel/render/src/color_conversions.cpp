/*
 * Converts packed pixel colours and 16-bit depths to floats, and float colours back to 32-bit
 * pixels. The functions keep no state and share only two channel helpers.
 */
#include "ostrel/render/color_conversions.h"

#include <algorithm>
#include <cstdint>

namespace Ostrel {

namespace {

// Repeats the top bits below the low ones, so 31 gives 255, exactly 1.0, and 16 gives 132.
float widenChannel5(std::uint32_t v) {
    return float((v << 3) | (v >> 2)) / 255.0f;
}

std::uint32_t packChannel8(float v) {
    float c = v * 255.0f;
    // Limited to 255 first: a NaN fails every comparison and so becomes 255.
    c = !(c <= 255.0f) ? 255.0f : c;
    // Negatives become 0 before the cast, which is undefined for them.
    c = c < 0.0f ? 0.0f : c;
    const auto i = std::uint32_t(c);
    // The fraction doubled just short of 2: exactly one half stays below 1,
    // anything larger reaches it.
    const auto up = std::uint32_t((c - float(i)) * 1.9999998807907104f);
    return i + (up == 1 ? 1 : 0);
}

} // namespace

float4 rgba32ToFloat4(std::uint32_t color) {
    return {float((color >> 24) & 0xFF) / 255.0f, float((color >> 16) & 0xFF) / 255.0f, float((color >> 8) & 0xFF) / 255.0f,
        float(color & 0xFF) / 255.0f};
}

float4 rgba5551ToFloat4(std::uint16_t color) {
    return {widenChannel5((color >> 11) & 31), widenChannel5((color >> 6) & 31), widenChannel5((color >> 1) & 31),
        (color & 1) != 0 ? 1.0f : 0.0f};
}

std::uint32_t float4ToRgba32(float4 color) {
    return (packChannel8(color.x) << 24) | (packChannel8(color.y) << 16) | (packChannel8(color.z) << 8) | packChannel8(color.w);
}

float4 rgba5551ToFloat4Coverage(std::uint16_t color, bool highPrecision) {
    // The coverage bit becomes 7 steps of an 8-bit or 16-bit channel, not full alpha.
    const float coverage = (color & 1) != 0 ? (highPrecision ? 7.0f / 65535.0f : 7.0f / 255.0f) : 0.0f;
    return {widenChannel5((color >> 11) & 31), widenChannel5((color >> 6) & 31), widenChannel5((color >> 1) & 31), coverage};
}

float depth16ToFloat(std::uint16_t depth) {
    const std::uint32_t e = (depth >> 13) & 7;
    const std::uint32_t m = (depth >> 2) & 0x7FF;
    // Each exponent starts above the previous range: e = 1 starts at 0x20000 with shift 5, and e =
    // 7 with m = 0x7FF gives 0x3FFFF, exactly 1.0.
    const std::uint32_t z = (m << std::max<std::int32_t>(6 - std::int32_t(e), 0)) + 0x40000 - (0x40000 >> e);
    return float(z) / 262143.0f;
}

} // namespace Ostrel
