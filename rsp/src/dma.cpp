// The data-memory copy's conversions and the DMA between guest memory and the
// data memory.
#include "asp.h"

#include "talvex/guest_memory.h"

namespace rsp::detail {

namespace {

// Swaps the two halfwords of each 32-bit word: turns four guest-order words
// (high halfword first in address order, stored as host integers) into eight
// halfwords in address order, and back.
inline __m128i swap_halfwords(__m128i v) {
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1);
}

} // namespace

void Dmem::load(const std::uint8_t* guest_order) {
    for (std::uint32_t i = 0; i < dmem_bytes; i += 16) {
        const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(guest_order + i));
        _mm_store_si128(reinterpret_cast<__m128i*>(h_ + i / 2), swap_halfwords(v));
    }
}

void Dmem::store(std::uint8_t* guest_order) const {
    for (std::uint32_t i = 0; i < dmem_bytes; i += 16) {
        const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(h_ + i / 2));
        _mm_store_si128(reinterpret_cast<__m128i*>(guest_order + i), swap_halfwords(v));
    }
}

// The guest side starts at an 8-byte boundary, so whole 16-byte runs move as
// vectors whenever the DMEM side is even and does not wrap; the rest goes
// byte by byte.
void Asp::dma_read(std::uint32_t dram, std::uint32_t dmem_address, std::int32_t length) {
    if (length <= 0) {
        return;
    }
    const std::uint32_t guest = talvex::guest_base + (dram & 0x00FFFFF8u);
    const auto n = static_cast<std::uint32_t>(length);
    std::uint32_t i = 0;
    const std::uint32_t d = dmem_address & dmem_mask;
    if ((d & 1) == 0) {
        std::uint16_t* h = dmem.halfwords();
        for (; i + 16 <= n && d + i + 16 <= dmem_bytes; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(talvex::host_ptr(rdram, guest + i)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(h + (d + i) / 2), swap_halfwords(v));
        }
    }
    for (; i < n; ++i) {
        dmem.set_u8(dmem_address + i, talvex::load_u8(rdram, guest + i));
    }
}

void Asp::dma_write(std::uint32_t dram, std::uint32_t dmem_address, std::int32_t length) {
    if (length <= 0) {
        return;
    }
    const std::uint32_t guest = talvex::guest_base + (dram & 0x00FFFFF8u);
    const auto n = static_cast<std::uint32_t>(length);
    std::uint32_t i = 0;
    const std::uint32_t d = dmem_address & dmem_mask;
    if ((d & 1) == 0) {
        const std::uint16_t* h = dmem.halfwords();
        for (; i + 16 <= n && d + i + 16 <= dmem_bytes; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + (d + i) / 2));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(talvex::host_ptr(rdram, guest + i)), swap_halfwords(v));
        }
    }
    for (; i < n; ++i) {
        talvex::store_u8(rdram, guest + i, dmem.u8(dmem_address + i));
    }
}

__m128i weighted_add(__m128i dst, __m128i k, __m128i src, __m128i g) {
    // k*dst + g*src exactly in 32 bits, except when all four are -32768
    // (2^31, which wraps to INT32_MIN; no other sum reaches INT32_MIN).
    const __m128i sum_lo = _mm_madd_epi16(_mm_unpacklo_epi16(dst, src), _mm_unpacklo_epi16(k, g));
    const __m128i sum_hi = _mm_madd_epi16(_mm_unpackhi_epi16(dst, src), _mm_unpackhi_epi16(k, g));
    // (2*sum + 0x8000) >> 16 == (sum + 0x4000) >> 15.
    const __m128i round = _mm_set1_epi32(0x4000);
    const __m128i res = _mm_packs_epi32(
        _mm_srai_epi32(_mm_add_epi32(sum_lo, round), 15), _mm_srai_epi32(_mm_add_epi32(sum_hi, round), 15));
    const __m128i wrapped_value = _mm_set1_epi32(static_cast<int>(0x80000000u));
    const __m128i wrapped =
        _mm_packs_epi32(_mm_cmpeq_epi32(sum_lo, wrapped_value), _mm_cmpeq_epi32(sum_hi, wrapped_value));
    return _mm_or_si128(_mm_andnot_si128(wrapped, res), _mm_and_si128(wrapped, _mm_set1_epi16(0x7FFF)));
}

} // namespace rsp::detail
