#pragma once
// Conversions between the console's packed colours and depths and floats:
// the fill colours and depths the GPU clears with, the fill colour the
// debugger shows and the highlight colours it packs.

#include <cstdint>

#include "ostrel/settings/vector_types.h"

namespace Ostrel {

// Red in bits 24-31 down to alpha in bits 0-7, each / 255.
float4 rgba32ToFloat4(std::uint32_t color);
// A 16-bit RGBA5551 colour: each 5-bit channel v as ((v << 3) | (v >> 2)) /
// 255, alpha 1 when bit 0 is set, else 0.
float4 rgba5551ToFloat4(std::uint16_t color);
// Each channel v × 255 limited to 0..255 (NaN counts as 255), an exact half
// rounding down and any larger fraction up; red in the top byte.
std::uint32_t float4ToRgba32(float4 color);
// A 16-bit RGBA5551 colour: each 5-bit channel v as ((v << 3) | (v >> 2)) /
// 255; the coverage bit becomes an alpha of 7 units of the target's
// precision (7/255, or 7/65535 when highPrecision), else 0.
float4 rgba5551ToFloat4Coverage(std::uint16_t color, bool highPrecision);
// The console's 16-bit depth (3-bit exponent, 11-bit mantissa) as 0..1.
float depth16ToFloat(std::uint16_t depth);

} // namespace Ostrel
