#pragma once
// A VI as the game sets it up for tests: the console's usual NTSC timing
// (horizontal span 640 output pixels at scale 0.5, 474 half-lines at scale
// 1), 240 lines of `width` pixels, 16-bit (type 2) or 32-bit (type 3),
// showing the framebuffer at `address`.

#include <cstdint>

#include "ostrel/interpreter/vi.h"

namespace Ostrel::test {

inline VI viShowing(std::uint32_t address, std::uint32_t type = 2, std::uint32_t width = 320) {
    VI vi;
    vi.status = type;
    vi.origin = address + width * (type == 3 ? 4 : 2);
    vi.width = width;
    vi.hStart = (0x06C << 16) | 0x2EC;
    vi.vStart = (0x025 << 16) | 0x1FF;
    vi.xScale = 0x200;
    vi.yScale = 0x400;
    return vi;
}

} // namespace Ostrel::test
