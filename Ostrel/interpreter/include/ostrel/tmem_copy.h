#pragma once
// The inner copy of the TMEM load replay: a run of 64-bit texel words from
// RDRAM (console bytes in host-order 32-bit words, so console byte a is the
// host byte a ^ 3) into TMEM at consecutive word positions, with the odd-row
// half swap (byte address XOR 4) and, for 32-bit RGBA, the split of every
// word between the low and the high 2 KiB.
//
// Two implementations give the same bytes: the scalar one, compiled
// everywhere, and the vector one (SSSE3 byte shuffles where the build targets
// them, the scalar one otherwise). The RDP's replay uses `copyTexelWords`;
// the scalar one stays callable so that both can be compared.

#include <cstdint>

namespace Ostrel::tmem {

// One run of words. The caller guarantees:
// - TMEM bytes [t, t + words × step) lie inside the wrap window (4096 bytes,
//   or the low 2048 for rgba32, step 4 instead of 8), t a multiple of 8, or
//   of 4 for rgba32;
// - odd is 0 or 4;
// - host RDRAM is readable from source rounded down to 4 up to `readEnd`.
struct TexelRun {
    std::uint64_t source = 0; // RDRAM byte address of the first console byte
    std::uint32_t t = 0;      // TMEM byte address of the first word
    std::uint32_t odd = 0;
    std::uint32_t words = 0;
    bool rgba32 = false;

    // The end of the host bytes a run reads: every host word holding one of
    // its console bytes, plus one more word when the start is not a multiple
    // of 4 (the unaligned copy reads whole 64-bit pairs ahead).
    std::uint64_t readEnd() const {
        const std::uint64_t aligned = source & ~std::uint64_t {3};
        return aligned + std::uint64_t {words} * 8 + ((source & 3) != 0 ? 8 : 0);
    }
};

void copyTexelWords(std::uint8_t* tmem, const std::uint8_t* rdram, const TexelRun& run);
void copyTexelWordsScalar(std::uint8_t* tmem, const std::uint8_t* rdram, const TexelRun& run);

} // namespace Ostrel::tmem
