#pragma once
// A 16-byte record (vertex, light, lookAt) as it lies in guest RDRAM: four
// 32-bit words in host order, copied word by word. Fields are addressed by
// their console offset (the big-endian view): a byte at offset o is bits
// 31-24 of word o / 4 for o % 4 = 0, bits 23-16 for 1, and so on; a 16-bit
// field at an even offset is the high or low half of its word.
//
// Light records, by console offset: colour r, g, b at 0..2, `kc` at 3, second
// colour at 4..6, `kl` at 7; a directional light's s8 direction at 8..10; a
// point light's s16 position at 8, 10, 12; `kq` at 14.

#include <array>
#include <cstdint>
#include <cstring>

namespace Ostrel {

struct RawRecord16 {
    std::array<std::uint32_t, 4> words{};

    std::uint8_t u8(std::uint32_t offset) const {
        return static_cast<std::uint8_t>(words[(offset >> 2) & 3] >> (24 - 8 * (offset & 3)));
    }
    std::int8_t s8(std::uint32_t offset) const { return static_cast<std::int8_t>(u8(offset)); }
    std::uint16_t u16(std::uint32_t offset) const {
        return static_cast<std::uint16_t>(words[(offset >> 2) & 3] >> (16 - 8 * (offset & 2)));
    }
    std::int16_t s16(std::uint32_t offset) const { return static_cast<std::int16_t>(u16(offset)); }
    void setU16(std::uint32_t offset, std::uint16_t value) {
        const std::uint32_t shift = 16 - 8 * (offset & 2);
        std::uint32_t& word = words[(offset >> 2) & 3];
        word = (word & ~(0xFFFFu << shift)) | (std::uint32_t {value} << shift);
    }

    // The record at `source`, a word-aligned place in guest memory.
    static RawRecord16 load(const std::uint8_t* source) {
        RawRecord16 record;
        std::memcpy(record.words.data(), source, sizeof(record.words));
        return record;
    }
};

static_assert(sizeof(RawRecord16) == 16);

} // namespace Ostrel
