#pragma once
// A jump table found by the function analysis: where it lies, the three
// instructions that dispatch through it (lw of the entry, addu of the index,
// jr through the loaded entry) and its target addresses.

#include <cstdint>
#include <vector>

namespace N64Talvex {

struct JumpTableRecord {
    std::uint32_t address = 0;      // guest address of the first entry
    std::uint32_t addend_reg = 0;   // register holding the scaled index
    std::uint32_t rom = 0;          // offset of the table in the context's rom
    std::uint32_t lw_address = 0;   // the lw that loads the entry
    std::uint32_t addu_address = 0; // the addu that adds the index to the table address
    std::uint32_t jr_address = 0;   // the jr through the loaded entry
    std::uint16_t section_index = 0;
    std::uint32_t got_offset = 0;       // table slot's offset from the global pointer (uses_got)
    bool uses_got = false;              // reached through the global-offset table
    std::vector<std::uint32_t> entries; // target addresses, in table order
};

} // namespace N64Talvex
