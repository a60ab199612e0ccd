// Texel-word runs from RDRAM into TMEM (see ostrel/tmem_copy.h).
//
// A word is handled as a little-endian 64-bit value whose bytes are its
// console bytes in order: two host words byte-swapped each. In TMEM a 16-bit
// word lands whole at t (its 32-bit halves exchanged on odd rows); an RGBA32
// word R0 G0 B0 A0 R1 G1 B1 A1 gives R0 G0 R1 G1 at t ^ odd and B0 A0 B1 A1
// 2 KiB higher.
#include "ostrel/tmem_copy.h"

#include <bit>
#include <cstring>

#if defined(__SSSE3__)
#include <tmmintrin.h>
#endif

namespace Ostrel::tmem {

namespace {

constexpr std::uint32_t highHalf = 2048;

std::uint64_t load64(const std::uint8_t* p) {
    std::uint64_t value = 0;
    std::memcpy(&value, p, sizeof(value));
    return value;
}

// The console bytes of the two host words at p, in order.
std::uint64_t consoleWord(const std::uint8_t* p) {
    return std::rotl(__builtin_bswap64(load64(p)), 32);
}

void putWord(std::uint8_t* tmem, std::uint32_t t, std::uint32_t odd, std::uint64_t word, bool rgba32) {
    if (!rgba32) {
        const std::uint64_t placed = odd != 0 ? std::rotl(word, 32) : word;
        std::memcpy(tmem + t, &placed, sizeof(placed));
        return;
    }
    const auto low = static_cast<std::uint32_t>((word & 0xFFFF) | ((word >> 16) & 0xFFFF0000u));
    const auto high = static_cast<std::uint32_t>(((word >> 16) & 0xFFFF) | ((word >> 32) & 0xFFFF0000u));
    const std::uint32_t address = t ^ odd;
    std::memcpy(tmem + address, &low, sizeof(low));
    std::memcpy(tmem + (address | highHalf), &high, sizeof(high));
}

// Words [first, run.words) of the run, one at a time.
void copyScalarFrom(std::uint8_t* tmem, const std::uint8_t* rdram, const TexelRun& run, std::uint32_t first) {
    const std::uint8_t* host = rdram + (run.source & ~std::uint64_t {3});
    const auto shift = static_cast<unsigned>(run.source & 3) * 8;
    const std::uint32_t step = run.rgba32 ? 4 : 8;
    std::uint32_t t = run.t + first * step;
    if (shift == 0) {
        for (std::uint32_t i = first; i < run.words; i++, t += step) {
            putWord(tmem, t, run.odd, consoleWord(host + std::size_t {i} * 8), run.rgba32);
        }
        return;
    }
    // An unaligned start: each word straddles two aligned ones.
    std::uint64_t current = consoleWord(host + std::size_t {first} * 8);
    for (std::uint32_t i = first; i < run.words; i++, t += step) {
        const std::uint64_t next = consoleWord(host + std::size_t {i + 1} * 8);
        putWord(tmem, t, run.odd, (current >> shift) | (next << (64 - shift)), run.rgba32);
        current = next;
    }
}

#if defined(__SSSE3__)
// Aligned runs (an RGBA32 one at a multiple of 8), 16 or 32 source bytes
// per step; returns the words copied.
std::uint32_t copyVector(std::uint8_t* tmem, const std::uint8_t* host, const TexelRun& run) {
    std::uint32_t i = 0;
    if (!run.rgba32) {
        // Each host word reversed; on odd rows each 64-bit word reversed,
        // which also exchanges its halves.
        const __m128i order = run.odd != 0 ? _mm_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8)
                                           : _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
        for (; i + 2 <= run.words; i += 2) {
            const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(host + std::size_t {i} * 8));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(tmem + run.t + i * 8), _mm_shuffle_epi8(words, order));
        }
        return i;
    }
    // Host texel bytes are A B G R; t is a multiple of 8 here. Per two
    // words: their red-green pairs (low half) in the first 8 bytes, their
    // blue-alpha pairs (high half) in the last 8, odd rows with the two
    // words of each half exchanged.
    const __m128i order = run.odd != 0 ? _mm_setr_epi8(11, 10, 15, 14, 3, 2, 7, 6, 9, 8, 13, 12, 1, 0, 5, 4)
                                       : _mm_setr_epi8(3, 2, 7, 6, 11, 10, 15, 14, 1, 0, 5, 4, 9, 8, 13, 12);
    for (; i + 4 <= run.words; i += 4) {
        const std::uint8_t* source = host + std::size_t {i} * 8;
        const __m128i first = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source)), order);
        const __m128i second = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 16)), order);
        std::uint8_t* destination = tmem + run.t + i * 4;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination), _mm_unpacklo_epi64(first, second));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + highHalf), _mm_unpackhi_epi64(first, second));
    }
    return i;
}
#endif

} // namespace

void copyTexelWordsScalar(std::uint8_t* tmem, const std::uint8_t* rdram, const TexelRun& run) {
    copyScalarFrom(tmem, rdram, run, 0);
}

void copyTexelWords(std::uint8_t* tmem, const std::uint8_t* rdram, const TexelRun& run) {
#if defined(__SSSE3__)
    if ((run.source & 3) == 0) {
        // An RGBA32 run at t + 4 (mod 8) starts with one word on its own.
        TexelRun rest = run;
        if (rest.rgba32 && (rest.t & 4) != 0 && rest.words > 0) {
            TexelRun head = rest;
            head.words = 1;
            copyScalarFrom(tmem, rdram, head, 0);
            rest.source += 8;
            rest.t += 4;
            rest.words--;
        }
        copyScalarFrom(tmem, rdram, rest, copyVector(tmem, rdram + rest.source, rest));
        return;
    }
#endif
    copyScalarFrom(tmem, rdram, run, 0);
}

} // namespace Ostrel::tmem
