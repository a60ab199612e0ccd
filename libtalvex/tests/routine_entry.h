// The entry of a registered routine as tests check it: 16 bytes of x86 no-op
// instructions that end exactly at byte 16, which the mod system may
// overwrite with its jump. GCC fills a patchable entry with one-byte no-ops,
// clang with long no-op forms.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace talvex_test {

// Length of the no-op instruction at the start of `code`, 0 when there is
// none there: 0x90, or the long form 0F 1F /0 with the ModRM, SIB and
// displacement bytes its addressing takes, after any 0x66 and 0x2E prefixes.
inline std::size_t no_op_length(const std::uint8_t* code, std::size_t size) {
    std::size_t at = 0;
    while (at < size && (code[at] == 0x66 || code[at] == 0x2E)) {
        ++at;
    }
    if (at < size && code[at] == 0x90) {
        return at + 1;
    }
    if (at + 3 > size || code[at] != 0x0F || code[at + 1] != 0x1F || (code[at + 2] >> 3 & 7) != 0) {
        return 0;
    }
    const unsigned mod = code[at + 2] >> 6;
    const unsigned rm = code[at + 2] & 7;
    std::size_t length = at + 3;
    if (mod != 3 && rm == 4) {
        if (length >= size) {
            return 0;
        }
        if (mod == 0 && (code[length] & 7) == 5) {
            length += 4; // SIB without a base register: a 32-bit displacement
        }
        ++length;
    }
    length += mod == 1 ? 1 : mod == 2 || (mod == 0 && rm == 5) ? 4 : 0;
    return length <= size ? length : 0;
}

// True when the 16 bytes are no-op instructions ending exactly at byte 16.
inline bool is_no_op_entry(const std::array<std::uint8_t, 16>& entry) {
    std::size_t at = 0;
    while (at < entry.size()) {
        const std::size_t length = no_op_length(entry.data() + at, entry.size() - at);
        if (length == 0) {
            return false;
        }
        at += length;
    }
    return true;
}

} // namespace talvex_test
