#pragma once
// The CPU decoder of TMEM texels: a TMEM image and a tile description turned
// into RGBA8 pixels. The debugger's dumps and the texture dumps use it, and
// it is the reference the GPU's textureDecode program is held to.

#include <cstdint>
#include <vector>

#include "ostrel/memory/rdp_records.h"

namespace Ostrel {

// `tmem` is the whole 4096-byte TMEM image in the console's byte order (the
// first byte of a 16-bit texel is its high byte); palettes and the second
// half of 32-bit RGBA texels live in its upper 2 KiB. `tlut` is the
// other-mode palette bits (0, 0x8000 RGBA16, 0xC000 IA16). `pixels` becomes
// width × height values, row by row, red in the lowest byte. A tile whose
// line is 0 has no row stride, so its odd rows are read unswapped.
void decodeTMEM(const std::uint8_t* tmem, const LoadTile& tile, std::uint32_t width, std::uint32_t height, std::uint32_t tlut,
    std::vector<std::uint32_t>& pixels);

// One texel of the same decoding at column x, row y.
std::uint32_t decodeTMEMTexel(const std::uint8_t* tmem, const LoadTile& tile, std::uint32_t x, std::uint32_t y, std::uint32_t tlut);

} // namespace Ostrel
