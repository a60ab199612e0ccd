#pragma once
// One display-list command as it lies in guest RDRAM: two 32-bit words in
// host order, w0 (opcode in bits 31-24) then w1. Command handlers get a
// pointer to the walk's cursor.

#include <cstdint>

namespace Ostrel {

struct DisplayList {
    std::uint32_t w0 = 0;
    std::uint32_t w1 = 0;

    // (w >> (shift mod 32)) & ((1 << (width mod 32)) - 1): a width of 0 or 32
    // gives 0.
    std::uint32_t bitsW0(std::uint32_t shift, std::uint32_t width) const { return bits(w0, shift, width); }
    std::uint32_t bitsW1(std::uint32_t shift, std::uint32_t width) const { return bits(w1, shift, width); }

private:
    static std::uint32_t bits(std::uint32_t word, std::uint32_t shift, std::uint32_t width) {
        return (word >> (shift & 31)) & ((1u << (width & 31)) - 1u);
    }
};

static_assert(sizeof(DisplayList) == 8);

} // namespace Ostrel
