#pragma once
// The inner copy of the TMEM load replay: rows of 64-bit texel words from
// RDRAM (console bytes in host-order 32-bit words, so console byte a is the
// host byte a ^ 3) into TMEM, every other row with the two halves of each
// word exchanged (byte address XOR 4) and, for 32-bit RGBA, every word split
// between the low and the high 2 KiB. TMEM addresses wrap at 4096 (2048 for
// RGBA32); RDRAM bytes at or past `rdramSize` read as 0.
//
// Two implementations give the same bytes: the scalar one, compiled
// everywhere, and the vector one (SSSE3 byte shuffles where the build targets
// them, the scalar one otherwise). The RDP's replay uses `copyTexelRows`;
// the scalar one stays callable so that both can be compared.

#include <array>
#include <cstdint>

namespace Ostrel::tmem {

struct TexelRows {
    std::uint64_t source = 0;   // RDRAM byte address of the first row's first console byte
    std::uint64_t rowBytes = 0; // RDRAM distance between rows
    std::uint32_t t = 0;        // TMEM byte address of the first row: a multiple of 8 (of 4 for RGBA32)
    std::uint32_t lineBytes = 0; // TMEM distance between rows, a multiple of 8
    std::uint32_t odd = 0;      // 0 or 4: the first row's half exchange, alternating from row to row
    std::uint64_t rows = 0;
    std::uint32_t words = 0;    // per row
    bool rgba32 = false;
};

void copyTexelRows(std::array<std::uint8_t, 4096>& tmem, const std::uint8_t* rdram, std::uint64_t rdramSize, const TexelRows& rows);
void copyTexelRowsScalar(std::array<std::uint8_t, 4096>& tmem, const std::uint8_t* rdram, std::uint64_t rdramSize, const TexelRows& rows);

} // namespace Ostrel::tmem
