// The data-memory copy's conversions and the DMA between guest memory and the
// data memory.
#include "asp.h"

#include "talvex/guest_memory.h"

#include <algorithm>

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

namespace {

// The guest side starts at an 8-byte boundary, so whole 16-byte runs move as
// vectors whenever the DMEM side is even and does not wrap; the rest goes
// byte by byte.
template <bool ToDmem>
void transfer(std::uint8_t* rdram, Dmem& dmem, std::uint32_t dram, std::uint32_t dmem_address, std::int32_t length) {
    if (length <= 0) {
        return;
    }
    const std::uint32_t guest = talvex::guest_base + (dram & 0x00FFFFF8u);
    const auto n = static_cast<std::uint32_t>(length);
    std::uint32_t i = 0;
    const std::uint32_t d = dmem_address & dmem_mask;
    if ((d & 1) == 0) {
        // The guest side is one run of host memory (it starts below
        // 0x81000000 and moves at most 4 KiB before DMEM wraps).
        auto* host = reinterpret_cast<__m128i*>(talvex::host_ptr(rdram, guest));
        auto* halfwords = reinterpret_cast<__m128i*>(dmem.halfwords() + d / 2);
        const std::uint32_t vectors = std::min(n, dmem_bytes - d) / 16;
        for (std::uint32_t v = 0; v < vectors; ++v) {
            if constexpr (ToDmem) {
                _mm_storeu_si128(halfwords + v, swap_halfwords(_mm_loadu_si128(host + v)));
            } else {
                _mm_storeu_si128(host + v, swap_halfwords(_mm_loadu_si128(halfwords + v)));
            }
        }
        i = 16 * vectors;
    }
    for (; i < n; ++i) {
        if constexpr (ToDmem) {
            dmem.set_u8(dmem_address + i, talvex::load_u8(rdram, guest + i));
        } else {
            talvex::store_u8(rdram, guest + i, dmem.u8(dmem_address + i));
        }
    }
}

} // namespace

void Asp::dma_read(std::uint32_t dram, std::uint32_t dmem_address, std::int32_t length) {
    transfer<true>(rdram, dmem, dram, dmem_address, length);
}

void Asp::dma_write(std::uint32_t dram, std::uint32_t dmem_address, std::int32_t length) {
    transfer<false>(rdram, dmem, dram, dmem_address, length);
}

} // namespace rsp::detail
