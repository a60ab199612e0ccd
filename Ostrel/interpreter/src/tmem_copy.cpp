// Texel-word runs from RDRAM into TMEM (see ostrel/interpreter/tmem_copy.h).
//
// A word is handled as a little-endian 64-bit value whose bytes are its
// console bytes in order: two host words byte-swapped each. In TMEM a 16-bit
// word lands whole at t (its 32-bit halves exchanged on odd rows); an RGBA32
// word R0 G0 B0 A0 R1 G1 B1 A1 gives R0 G0 R1 G1 at t ^ odd and B0 A0 B1 A1
// 2 KiB higher.
#include "ostrel/interpreter/tmem_copy.h"

#include <algorithm>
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

// The eight console bytes from a, each read as 0 at or past `size`.
std::uint64_t checkedWord(const std::uint8_t* rdram, std::uint64_t size, std::uint64_t a) {
    std::uint64_t word = 0;
    for (std::uint32_t k = 0; k < 8; k++) {
        const std::uint64_t address = a + k;
        word |= std::uint64_t {address < size ? rdram[address ^ 3] : std::uint8_t {0}} << (8 * k);
    }
    return word;
}

// The end of the host bytes a run of `words` words from `source` reads:
// every host word holding one of its console bytes, plus one more word
// when the start is not a multiple of 4 (pairs of words are read ahead).
std::uint64_t readEnd(std::uint64_t source, std::uint64_t words) {
    return (source & ~std::uint64_t {3}) + words * 8 + ((source & 3) != 0 ? 8 : 0);
}

#if defined(__SSSE3__)
// Words [i, words) of an aligned run, 16 or 32 source bytes per step, an
// RGBA32 run from a multiple of 8 in TMEM; returns the first word not copied.
std::uint32_t copyVector(std::uint8_t* tmem, const std::uint8_t* host, std::uint32_t t, std::uint32_t odd, std::uint32_t i,
    std::uint32_t words, bool rgba32) {
    if (!rgba32) {
        // Each host word reversed; on odd rows each 64-bit word reversed,
        // which also exchanges its halves.
        const __m128i order = odd != 0 ? _mm_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8)
                                       : _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
        for (; i + 2 <= words; i += 2) {
            const __m128i pair = _mm_loadu_si128(reinterpret_cast<const __m128i*>(host + std::size_t {i} * 8));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(tmem + t + i * 8), _mm_shuffle_epi8(pair, order));
        }
        return i;
    }
    // Host texel bytes are A B G R. Per two words: their red-green pairs
    // (low half) in the first 8 bytes, their blue-alpha pairs (high half) in
    // the last 8, odd rows with the two words of each half exchanged.
    const __m128i order = odd != 0 ? _mm_setr_epi8(11, 10, 15, 14, 3, 2, 7, 6, 9, 8, 13, 12, 1, 0, 5, 4)
                                   : _mm_setr_epi8(3, 2, 7, 6, 11, 10, 15, 14, 1, 0, 5, 4, 9, 8, 13, 12);
    for (; i + 4 <= words; i += 4) {
        const std::uint8_t* source = host + std::size_t {i} * 8;
        const __m128i first = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source)), order);
        const __m128i second = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 16)), order);
        std::uint8_t* destination = tmem + t + i * 4;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination), _mm_unpacklo_epi64(first, second));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + highHalf), _mm_unpackhi_epi64(first, second));
    }
    return i;
}
#endif

// A run inside the wrap window whose host bytes are all readable. In line
// in the row loop: most rows are one run, a few words long.
template <bool vector, bool rgba32>
[[gnu::always_inline]] inline void copyRun(
    std::uint8_t* tmem, const std::uint8_t* rdram, std::uint64_t source, std::uint32_t t, std::uint32_t odd, std::uint32_t words) {
    const std::uint8_t* host = rdram + (source & ~std::uint64_t {3});
    const auto shift = static_cast<unsigned>(source & 3) * 8;
    const std::uint32_t step = rgba32 ? 4 : 8;
    if (shift != 0) {
        // An unaligned start: each word straddles two aligned ones.
        std::uint64_t current = consoleWord(host);
        for (std::uint32_t i = 0; i < words; i++) {
            const std::uint64_t next = consoleWord(host + std::size_t {i + 1} * 8);
            putWord(tmem, t + i * step, odd, (current >> shift) | (next << (64 - shift)), rgba32);
            current = next;
        }
        return;
    }
    std::uint32_t i = 0;
#if defined(__SSSE3__)
    if constexpr (vector) {
        // An RGBA32 run at t + 4 (mod 8) starts with one word on its own.
        if (rgba32 && (t & 4) != 0 && words > 0) {
            putWord(tmem, t, odd, consoleWord(host), rgba32);
            i = 1;
        }
        i = copyVector(tmem, host, t, odd, i, words, rgba32);
    }
#endif
    for (; i < words; i++) {
        putWord(tmem, t + i * step, odd, consoleWord(host + std::size_t {i} * 8), rgba32);
    }
}

// A run that may wrap or reach past usable RDRAM: pieces up to the end of
// the window, bytes past usable RDRAM read as 0.
template <bool vector, bool rgba32>
void copyPieces(std::uint8_t* tmem, const std::uint8_t* rdram, std::uint64_t rdramSize, std::uint64_t source, std::uint32_t t,
    std::uint32_t odd, std::uint32_t words) {
    const unsigned stepShift = rgba32 ? 2 : 3;
    const std::uint32_t window = rgba32 ? highHalf : 4096;
    while (words > 0) {
        const std::uint32_t count = std::min(words, (window - t) >> stepShift);
        if (readEnd(source, count) <= rdramSize) {
            copyRun<vector, rgba32>(tmem, rdram, source, t, odd, count);
        } else {
            for (std::uint32_t i = 0; i < count; i++) {
                putWord(tmem, t + (i << stepShift), odd, checkedWord(rdram, rdramSize, source + std::uint64_t {i} * 8), rgba32);
            }
        }
        source += std::uint64_t {count} * 8;
        t = (t + (count << stepShift)) & (window - 1);
        words -= count;
    }
}

template <bool vector, bool rgba32>
void copyRowsOf(std::array<std::uint8_t, 4096>& tmemBytes, const std::uint8_t* rdram, std::uint64_t rdramSize, const TexelRows& rows) {
    // Locals: the TMEM stores could otherwise alias the description.
    std::uint8_t* tmem = tmemBytes.data();
    const std::uint32_t window = rgba32 ? highHalf : 4096;
    const std::uint32_t words = rows.words;
    const std::uint64_t span = std::uint64_t {words} << (rgba32 ? 2 : 3);
    const std::uint64_t rowBytes = rows.rowBytes;
    const std::uint32_t lineBytes = rows.lineBytes;
    const std::uint64_t count = rows.rows;
    if (count == 0 || words == 0) {
        return;
    }
    // Rows only move forward in RDRAM: when the last one is readable, all are.
    const bool readable = readEnd(rows.source + (count - 1) * rowBytes, words) <= rdramSize;
    std::uint64_t source = rows.source;
    std::uint32_t t = rows.t & (window - 1);
    std::uint32_t odd = rows.odd;
    for (std::uint64_t row = 0; row < count; row++) {
        if (readable && t + span <= window) {
            copyRun<vector, rgba32>(tmem, rdram, source, t, odd, words);
        } else {
            copyPieces<vector, rgba32>(tmem, rdram, rdramSize, source, t, odd, words);
        }
        source += rowBytes;
        t = (t + lineBytes) & (window - 1);
        odd ^= 4;
    }
}

template <bool vector>
void copyRows(std::array<std::uint8_t, 4096>& tmem, const std::uint8_t* rdram, std::uint64_t rdramSize, const TexelRows& rows) {
    if (rows.rgba32) {
        copyRowsOf<vector, true>(tmem, rdram, rdramSize, rows);
    } else {
        copyRowsOf<vector, false>(tmem, rdram, rdramSize, rows);
    }
}

} // namespace

void copyTexelRowsScalar(std::array<std::uint8_t, 4096>& tmem, const std::uint8_t* rdram, std::uint64_t rdramSize, const TexelRows& rows) {
    copyRows<false>(tmem, rdram, rdramSize, rows);
}

void copyTexelRows(std::array<std::uint8_t, 4096>& tmem, const std::uint8_t* rdram, std::uint64_t rdramSize, const TexelRows& rows) {
    copyRows<true>(tmem, rdram, rdramSize, rows);
}

} // namespace Ostrel::tmem
