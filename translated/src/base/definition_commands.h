#pragma once
// Shared by the definition-file commands: the arguments of a command record
// and the records' 16-bit fields.
// A command's handler is entered with a0 = the console address of its record's
// head word; argument k (1 = the first) is the word k words further on.

#include "talvex/guest_memory.h"

#include <cstdint>

namespace korvalis::definitions {

inline std::uint32_t command_arg(std::uint8_t* rdram, std::uint32_t record, std::uint32_t k) {
    return talvex::load_u32(rdram, record + 4 * k);
}
inline std::int32_t command_arg_s32(std::uint8_t* rdram, std::uint32_t record, std::uint32_t k) {
    return talvex::load_s32(rdram, record + 4 * k);
}

// The low 16 bits of `v` into the halfword at `a`: the records' 16-bit
// fields take the low half of a command's word.
inline void store_s16(std::uint8_t* rdram, std::uint32_t a, std::int32_t v) {
    talvex::store_u16(rdram, a, static_cast<std::uint16_t>(static_cast<std::uint32_t>(v)));
}

} // namespace korvalis::definitions
