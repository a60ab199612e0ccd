#pragma once
// Bytes per texel of a render format, or per 4x4 block for the
// block-compressed ones (the typeless BC5, BC6H and BC7 formats count 1, as
// their views decide their layout).

#include <cstdint>

#include "vantil/render_enums.h"

namespace vantil {

constexpr uint32_t RenderFormatSize(RenderFormat format) {
    const uint32_t value = static_cast<uint32_t>(format);
    if (value >= 1 && value <= 4) return 16;
    if (value >= 5 && value <= 8) return 12;
    if (value >= 9 && value <= 18) return 8;
    if (value >= 19 && value <= 32) return 4;
    if (value == 33) return 8;
    if (value >= 34 && value <= 36) return 4;
    if (value >= 37 && value <= 48) return 2;
    if (value >= 49 && value <= 53) return 1;
    if (value >= 54 && value <= 56) return 8;
    if (value >= 57 && value <= 62) return 16;
    if (value >= 63 && value <= 65) return 8;
    if (value == 66) return 1;
    if (value >= 67 && value <= 68) return 16;
    if (value == 69) return 1;
    if (value >= 70 && value <= 71) return 16;
    if (value == 72) return 1;
    if (value >= 73 && value <= 74) return 16;
    return 1;
}

} // namespace vantil
