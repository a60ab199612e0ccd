#pragma once
// Instruction translation: one decoded MIPS instruction becomes calls on a
// Generator. Control transfers translate their delay slot themselves (the
// next instruction, recursively) before they emit the jump, call or return;
// calls and likely branches ask the translation driver, through two request
// flags, for the labels that keep the delay slot from running twice.
//
// Failures print one line to standard error and return false; notes on tail
// calls go to standard output. Nothing here throws on these paths. The
// translator keeps no state between calls (find_function_in_section reuses
// one candidate list per thread) and runs on the thread that loads mods.

#include "n64talvex/context.h"
#include "n64talvex/decoder.h"
#include "n64talvex/generator.h"
#include "n64talvex/jump_table.h"

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace N64Talvex {

// Sets the decoder's pseudo-forms to those the translator understands: b,
// negu and nop on; beqz, bnez, move, not and bal off. Called once by the
// mod system when the runtime starts, before anything is decoded.
void configure_decoder();

// Label names: "L_%08X" of a target address, "after_<n>", "skip_<n>".
std::string address_label(std::uint32_t address);
std::string counter_label(std::string_view prefix, int counter);

// What stays the same for every instruction of one function.
struct FunctionTranslation {
    Generator& generator;
    const Context& context;
    std::size_t function_index;
    // The function's words decoded in order, each at its own address.
    const std::vector<Instruction>& instructions;
    const std::vector<JumpTableRecord>& jump_tables;
    // The lw_address of every jump table.
    const std::set<std::uint32_t>& jump_table_lw_addresses;
    std::ostream& output;
    // Relocations that name a symbol are tagged as reference relocations.
    bool tag_reference_relocs;
    // One list per section; receives the addresses of called code that no
    // function covers. May be empty (nothing is recorded).
    std::span<std::vector<std::uint32_t>> static_functions;

    const Function& function() const { return context.functions[function_index]; }
};

// Per-instruction inputs and the two requests an instruction makes of the
// driver.
struct InstructionRequests {
    bool after = false; // place after_<n> behind the delay slot
    bool skip = false;  // skip the delay slot on the fall-through path
};

// Translates instruction `index` (below the instruction count; the
// instructions are the function's words). `place_after_label` asks for after_<n>
// (n = `after_counter`) behind this instruction; `reloc_cursor` indexes the
// function's section's relocations. Both request flags are cleared first.
bool translate_instruction(const FunctionTranslation& function, std::size_t index, bool in_delay_slot, bool place_after_label,
    int after_counter, std::size_t reloc_cursor, InstructionRequests& requests);

enum class FunctionLookup : int {
    NotFound = 0,
    Found = 1,
    InsideWithoutFunction = 2, // inside the section, but no function of it starts there
    Ambiguous = 3,
};

// Translates function `function_index` of `context` into calls on
// `generator`: begin_function, the function's instructions with their
// labels, end_function. `output` receives the text layout (trace line, text
// insertions, indentation); `static_functions` (one list per section, or
// empty) receives the addresses of called code that no function covers;
// `tag_reference_relocs` tags relocations that name a symbol as references.
// True when the whole function was emitted and closed; false after a failure
// message, with end_function not called and the stream's error state reset.
//
// Labels: every branch, j and jump-table target inside the function gets
// one ("L_%08X"), placed before the first instruction at or above it; a
// target outside the function gets none, so a goto to it never resolves and
// the generator's output fails.
bool translate_function(Generator& generator, const Context& context, std::size_t function_index, std::ostream& output,
    std::span<std::vector<std::uint32_t>> static_functions, bool tag_reference_relocs);

// Which function starts at `address`, looked for in section `section_index`
// first. `function_index` receives the function when Found.
FunctionLookup find_function_in_section(
    const Context& context, std::uint16_t section_index, std::uint32_t address, std::size_t& function_index);

} // namespace N64Talvex
