// The translation driver: one function of a context becomes generator calls,
// instruction by instruction, with the labels that branches, jump tables and
// the delay-slot bookkeeping need.
#include "n64talvex/analysis.h"
#include "n64talvex/translate.h"

#include <fmt/format.h>

#include <cstdio>
#include <set>

namespace N64Talvex {

namespace {

constexpr const char* function_indent = "    ";

// The instruction a Function word holds: its bytes are the image's, in file
// order, so the instruction is their big-endian reading.
std::uint32_t instruction_word(std::uint32_t file_order) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&file_order);
    // Going through the bytes makes the result independent of the host's byte order: file bytes 27
    // BD FF E0 give 0x27BDFFE0 on little-endian and big-endian hosts alike.
    return (std::uint32_t {bytes[0]} << 24) | (std::uint32_t {bytes[1]} << 16) | (std::uint32_t {bytes[2]} << 8) | bytes[3];
}

} // namespace

bool translate_function(Generator& generator, const Context& context, std::size_t function_index, std::ostream& output,
    std::span<std::vector<std::uint32_t>> static_functions, bool tag_reference_relocs) {
    const Function& function = context.functions[function_index];
    generator.begin_function(function.name, function_index, output);
    if (context.trace_mode) {
        output << "    TRACE_ENTRY()\n";
    }
    if (function.stubbed) {
        generator.end_function();
        return true;
    }
    // This key is no instruction index; it marks text that goes ahead of the first instruction.
    // Text stored under an index is written by run().
    if (const auto insertion = function.text_insertions.find(0xFFFFFFFFu); insertion != function.text_insertions.end()) {
        output << function_indent << insertion->second << '\n';
    }

    const std::uint32_t vram = function.vram;
    const std::uint64_t size = 4 * std::uint64_t {function.words.size()};
    // Only targets inside the function get a label: a target outside it is
    // either a tail call (the instruction translator calls it) or a branch
    // the function cannot express, whose goto then never resolves.
    const auto inside = [&](std::uint32_t target) { return std::uint64_t {target - vram} < size; };

    std::vector<Instruction> instructions;
    instructions.reserve(function.words.size());
    std::set<std::uint32_t> labels;
    for (std::size_t i = 0; i < function.words.size(); ++i) {
        const Instruction& instruction =
            instructions.emplace_back(instruction_word(function.words[i]), vram + static_cast<std::uint32_t>(4 * i));
        // Labels are collected before anything is translated, because a backward branch needs its
        // label placed ahead of the branch itself.
        if (instruction.is_branch() || instruction.id() == InstrId::cpu_j) {
            const std::uint32_t target = instruction.is_jump() ? instruction.jump_target() : instruction.branch_target();
            if (inside(target)) {
                labels.insert(target);
            }
        }
    }

    std::vector<JumpTableRecord> jump_tables;
    if (!analyze_function(context, function, instructions, jump_tables)) {
        fmt::print(stderr, "Failed to analyze {}\n", function.name);
        output.clear();
        return false;
    }
    std::set<std::uint32_t> jump_table_lw_addresses;
    for (const JumpTableRecord& table : jump_tables) {
        jump_table_lw_addresses.insert(table.lw_address);
        for (const std::uint32_t entry : table.entries) {
            if (inside(entry)) {
                labels.insert(entry);
            }
        }
    }

    const FunctionTranslation translation {generator, context, function_index, instructions, jump_tables, jump_table_lw_addresses, output,
        tag_reference_relocs, static_functions};
    const std::vector<Reloc>* relocs =
        function.section_index < context.sections.size() ? &context.sections[function.section_index].relocs : nullptr;

    std::size_t reloc_cursor = 0;
    int skip_counter = 0;
    int after_counter = 0;
    bool skip_pending = false;
    bool after_pending = false;
    auto next_label = labels.begin();
    for (std::size_t j = 0; j < instructions.size(); ++j) {
        const std::uint32_t address = instructions[j].vram();
        const bool place_after = after_pending;
        // The previous instruction was a likely branch. Falling through means it was not taken, so
        // its delay slot must not run. This goto has to come before the address label: code that
        // jumps straight to the slot still executes it.
        if (skip_pending) {
            generator.jump_to_label(counter_label("skip_", skip_counter));
        }
        for (; next_label != labels.end() && *next_label <= address; ++next_label) {
            generator.place_label(address_label(*next_label));
        }
        if (relocs != nullptr && !relocs->empty()) {
            // Works only with relocations sorted by address, as the cursor never moves back. It
            // stops at the first one at or after this instruction.
            while (reloc_cursor < relocs->size() && (*relocs)[reloc_cursor].address < address) {
                ++reloc_cursor;
            }
            // Past the end the cursor stays on the last entry, so it remains a valid index; run()
            // compares addresses before using it.
            if (reloc_cursor == relocs->size()) {
                reloc_cursor = relocs->size() - 1;
            }
        }

        InstructionRequests requests;
        // The delay slot at its own place is translated here; the copy that runs with a taken
        // branch or a call is made by translate_delay_slot().
        if (!translate_instruction(translation, j, false, place_after, after_counter, reloc_cursor, requests)) {
            fmt::print(stderr, "Error in talvexiling {}, clearing output file\n", function.name);
            output.clear();
            return false;
        }
        if (skip_pending) {
            output << function_indent;
            generator.place_label(counter_label("skip_", skip_counter));
            ++skip_counter;
        }
        // The counter moves on only after the label is placed, so the call's goto and the label
        // behind its delay slot carry the same number.
        if (place_after) {
            ++after_counter;
        }
        // Requests take effect on the next instruction, which is the delay slot of the one just
        // translated.
        skip_pending = requests.skip;
        after_pending = requests.after;
    }
    generator.end_function();
    return true;
}

} // namespace N64Talvex
