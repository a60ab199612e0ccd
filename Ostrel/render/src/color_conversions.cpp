#include "ostrel/color_conversions.h"

#include <algorithm>

namespace Ostrel {

float4 rgba32ToFloat4(std::uint32_t color) {
    return {float((color >> 24) & 0xFF) / 255.0f, float((color >> 16) & 0xFF) / 255.0f, float((color >> 8) & 0xFF) / 255.0f,
        float(color & 0xFF) / 255.0f};
}

float4 rgba5551ToFloat4Coverage(std::uint16_t color, bool highPrecision) {
    const auto channel = [](std::uint32_t v) { return float((v << 3) | (v >> 2)) / 255.0f; };
    const float coverage = (color & 1) != 0 ? (highPrecision ? 7.0f / 65535.0f : 7.0f / 255.0f) : 0.0f;
    return {channel((color >> 11) & 31), channel((color >> 6) & 31), channel((color >> 1) & 31), coverage};
}

float depth16ToFloat(std::uint16_t depth) {
    const std::uint32_t e = (depth >> 13) & 7;
    const std::uint32_t m = (depth >> 2) & 0x7FF;
    const std::uint32_t z = (m << std::max<std::int32_t>(6 - std::int32_t(e), 0)) + 0x40000 - (0x40000 >> e);
    return float(z) / 262143.0f;
}

} // namespace Ostrel
