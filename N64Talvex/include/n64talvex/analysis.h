#pragma once
// Function analysis: one forward pass over a function's decoded
// instructions that follows, per general register and per stack slot, how
// its value was formed, and so finds the jump tables the function
// dispatches through (lui [+ addiu] of the table, addu of a scaled index,
// lw of the entry, jr through it). Each table is then sized by reading it
// from the code image. The pass also checks every lw and sw through the
// stack pointer.
//
// The pass is linear: it follows the instructions in address order and
// merges nothing at branch targets. Failures print one line (through fmt)
// and return false; nothing throws on these paths. No state is kept between
// calls.

#include "n64talvex/context.h"
#include "n64talvex/decoder.h"
#include "n64talvex/jump_table.h"

#include <array>
#include <cstdint>
#include <vector>

namespace N64Talvex {

// How the value in one register (or stack slot) was formed.
struct RegisterTrack {
    std::uint32_t lui_value = 0;    // what a lui put there (immediate << 16)
    std::uint32_t addiu_value = 0;  // sign-extended immediate of an addiu after the lui
    std::uint32_t addu_address = 0; // the addu that added an index register
    std::uint8_t addend_reg = 0;    // the register that addu added
    std::uint32_t got_offset = 0;   // immediate of a lw through the global pointer
    bool has_lui = false;
    bool has_addiu = false;
    bool has_addend = false;
    bool has_got_offset = false;
    std::uint32_t table_lw_address = 0;   // the lw that loaded a table entry here
    std::uint32_t table_addu_address = 0; // the addu_address of that lw's base
    std::uint32_t table_address = 0;      // the table (global-offset form: the lw immediate)
    std::uint8_t table_addend_reg = 0;    // the register holding the scaled index
    bool has_table_load = false;
    bool has_got_table_load = false;

    void clear() { *this = RegisterTrack {}; }
};

using RegisterTracks = std::array<RegisterTrack, 32>;

// Finds and sizes the jump tables of `function` (of `context`), whose words
// are decoded in order in `instructions`. `jump_tables` receives them, sorted
// by address; it is emptied first, and emptied again on failure.
bool analyze_function(const Context& context, const Function& function, const std::vector<Instruction>& instructions,
    std::vector<JumpTableRecord>& jump_tables);

// One step of the pass. `stack_slots` grows (new slots cleared) to reach the
// slot an lw or sw through $sp names. `has_gp`: the function's section
// reaches data through a global-offset table.
bool track_instruction(const Instruction& instruction, std::vector<JumpTableRecord>& jump_tables, RegisterTracks& regs,
    std::vector<RegisterTrack>& stack_slots, bool has_gp);

} // namespace N64Talvex
