// Function analysis: register tracking, jump-table discovery and sizing.
#include "n64talvex/analysis.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace N64Talvex {

namespace {

// MIPS register numbers that tracking treats apart: $sp routes lw and sw to the stack slots, $gp
// starts or completes a global-offset-table sequence, and a jr through $ra is a plain return.
constexpr int stack_pointer = 29;
constexpr int global_pointer = 28;
constexpr int return_address = 31;

std::uint32_t sign_extend16(std::uint16_t value) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(value)));
}

// The big-endian word at `offset` of the image, or nothing when it does not
// lie wholly inside it.
std::optional<std::uint32_t> read_image_word(const std::vector<std::uint8_t>& rom, std::uint32_t offset) {
    // The sum is taken in 64 bits: in 32 bits an offset of 0xFFFFFFFE would wrap to 2 and pass the
    // check.
    if (std::uint64_t {offset} + 4 > rom.size()) {
        return std::nullopt;
    }
    return (std::uint32_t {rom[offset]} << 24) | (std::uint32_t {rom[offset + 1]} << 16) | (std::uint32_t {rom[offset + 2]} << 8) |
        rom[offset + 3];
}

// The stack slot an lw or sw through $sp names; prints the failure and
// returns nothing for a misaligned or negative offset.
std::optional<std::size_t> stack_slot(std::uint16_t imm, const char* access, std::vector<RegisterTrack>& slots) {
    const auto offset = static_cast<std::int16_t>(imm);
    // Tested before the sign, so an offset of -2 is reported as misaligned and -4 as negative.
    if ((imm & 3) != 0) {
        fmt::print(stderr, "Invalid alignment on offset for {}: {}\n", access, offset);
        return std::nullopt;
    }
    if (offset < 0) {
        fmt::print(stderr, "Negative offset for {}: {}\n", access, offset);
        return std::nullopt;
    }
    // One slot stands for one word, so offset 0x18 is slot 6. Growing the vector may move its
    // elements, which is why the caller gets an index and not a reference.
    const auto index = static_cast<std::size_t>(offset / 4);
    if (index >= slots.size()) {
        slots.resize(index + 1);
    }
    return index;
}

void track_load(const Instruction& instruction, RegisterTracks& regs, bool has_gp) {
    const int rs = instruction.rs();
    const int rt = instruction.rt();
    const std::uint16_t imm = instruction.imm16();
    // Copied, not referenced: in lw $v0, 0($v0) base and destination are the same register, and
    // the clear below would wipe the state still being read.
    const RegisterTrack base = regs[rs];
    RegisterTrack& out = regs[rt];
    // The base is an upper half plus an index. The lower half comes either from an earlier addiu,
    // with a load offset of 0, or from the load itself: lui 0x8012, addu, lw 0x3450 gives table
    // 0x80123450. A nonzero offset on top of an addiu matches neither shape and leaves the
    // register unknown.
    if (base.has_lui && base.has_addend) {
        std::optional<std::uint32_t> table;
        if (imm == 0) {
            table = base.lui_value + base.addiu_value;
        } else if (!base.has_addiu) {
            table = base.lui_value + sign_extend16(imm);
        }
        out.clear();
        if (table) {
            out.table_address = *table;
            out.table_lw_address = instruction.vram();
            out.table_addend_reg = base.addend_reg;
            out.table_addu_address = base.addu_address;
            out.has_table_load = true;
        }
    } else if (base.has_got_offset && base.has_addend) {
        // The address is still partial here: it holds the load's immediate, and analyze_function
        // adds the table slot's word and the section's load address later.
        out.clear();
        out.table_lw_address = instruction.vram();
        out.table_address = imm;
        out.table_addend_reg = base.addend_reg;
        out.table_addu_address = base.addu_address;
        out.got_offset = base.got_offset;
        out.has_got_table_load = true;
    } else {
        out.clear();
        // A load through $gp opens the second kind of sequence; the offset is kept because the
        // slot's content is read after tracking is over.
        if (rs == global_pointer && has_gp) {
            out.got_offset = imm;
            out.has_got_offset = true;
        }
    }
}

// rd = base + the register `addend` (an addu that adds an index).
void combine(RegisterTracks& regs, int rd, int base, int addend, std::uint32_t address) {
    // Works on a copy, so rd may be the same register as base or addend. The copy keeps the base's
    // lui, addiu or table-offset state and gains the index.
    RegisterTrack track = regs[base];
    track.addu_address = address;
    track.addend_reg = static_cast<std::uint8_t>(addend);
    track.has_addend = true;
    regs[rd] = track;
}

// or / daddu / addu without a recognised form: a move from the other
// register when one of them is $zero, else an unknown value.
void move_or_clear(RegisterTracks& regs, int rd, int rs, int rt) {
    // Compilers write register moves as or, addu or daddu with $zero. With the decoder's move form
    // off they arrive here under those names, and the copied state keeps a table address alive
    // across the move.
    if (rs == 0) {
        regs[rd] = regs[rt];
    } else if (rt == 0) {
        regs[rd] = regs[rs];
    } else {
        regs[rd].clear();
    }
}

void track_addu(const Instruction& instruction, RegisterTracks& regs) {
    const int rd = instruction.rd();
    const int rs = instruction.rs();
    const int rt = instruction.rt();
    const RegisterTrack& s = regs[rs];
    const RegisterTrack& t = regs[rt];
    // Exactly one operand must carry the table offset; that one becomes the base and the other the
    // index. If both or neither do, the later tests decide.
    if (s.has_got_offset != t.has_got_offset) {
        combine(regs, rd, s.has_got_offset ? rs : rt, s.has_got_offset ? rt : rs, instruction.vram());
        return;
    }
    // Entries reached through the offset table are relative to $gp, so code adds $gp after loading
    // one. The sum keeps the loaded entry's state, and analyze_function makes the same addition
    // when it reads the entries.
    if ((rs == global_pointer || rt == global_pointer) && s.has_got_table_load != t.has_got_table_load) {
        regs[rd] = s.has_got_table_load ? s : t;
    } else if (s.has_lui != t.has_lui) {
        combine(regs, rd, s.has_lui ? rs : rt, s.has_lui ? rt : rs, instruction.vram());
    } else {
        move_or_clear(regs, rd, rs, rt);
    }
}

} // namespace

// Folds one instruction into the register state. A table emerges in stages: lui/addiu or a $gp
// load gives the base, addu adds the index, lw marks a loaded entry, and jr on that register
// records the table. Instructions must come in address order, since branches are not followed. The
// result is false just for a refused $sp offset.
bool track_instruction(const Instruction& instruction, std::vector<JumpTableRecord>& jump_tables, RegisterTracks& regs,
    std::vector<RegisterTrack>& stack_slots, bool has_gp) {
    const int rs = instruction.rs();
    const int rt = instruction.rt();
    switch (instruction.id()) {
    case InstrId::cpu_addiu: {
        const RegisterTrack source = regs[rs];
        RegisterTrack& out = regs[rt];
        out = source;
        // One addiu is remembered, not a sum: a second one on the same value makes the register
        // unknown. The halves stay separate until the load, where lui 0x8012 and addiu 0xFFF0 add
        // up to 0x8011FFF0.
        if (out.has_addiu) {
            out.clear();
        } else {
            out.addiu_value = sign_extend16(instruction.imm16());
            out.has_addiu = true;
        }
        return true;
    }
    case InstrId::cpu_lui:
        regs[rt].clear();
        regs[rt].lui_value = std::uint32_t {instruction.imm16()} << 16;
        regs[rt].has_lui = true;
        return true;
    case InstrId::cpu_lw:
        if (rs == stack_pointer) {
            const auto slot = stack_slot(instruction.imm16(), "lw from stack", stack_slots);
            if (!slot) {
                return false;
            }
            regs[rt] = stack_slots[*slot];
        } else {
            track_load(instruction, regs, has_gp);
        }
        return true;
    case InstrId::cpu_sw:
        if (rs == stack_pointer) {
            const auto slot = stack_slot(instruction.imm16(), "sw to stack", stack_slots);
            if (!slot) {
                return false;
            }
            // Saves the whole tracking state, so a table address spilled at 0x10($sp) is back in
            // place after an lw from 0x10($sp).
            stack_slots[*slot] = regs[rt];
        }
        return true;
    case InstrId::cpu_addu:
        track_addu(instruction, regs);
        return true;
    case InstrId::cpu_or:
    case InstrId::cpu_daddu:
        move_or_clear(regs, instruction.rd(), rs, rt);
        return true;
    case InstrId::cpu_jr: {
        if (rs == return_address) {
            return true;
        }
        const RegisterTrack& s = regs[rs];
        // A jr on a register with no table load behind it leaves no record and still succeeds.
        if (s.has_table_load || s.has_got_table_load) {
            JumpTableRecord table;
            table.address = s.table_address;
            table.addend_reg = s.table_addend_reg;
            table.lw_address = s.table_lw_address;
            table.addu_address = s.table_addu_address;
            table.jr_address = instruction.vram();
            if (!s.has_table_load) {
                table.got_offset = s.got_offset;
                table.uses_got = true;
            }
            jump_tables.push_back(std::move(table));
        }
        return true;
    }
    default:
        // Whatever else writes a register makes its content unknown; without this a stale lui
        // could pair with a later load and invent a table.
        if (instruction.writes_rd()) {
            regs[instruction.rd()].clear();
        }
        if (instruction.writes_rt()) {
            regs[rt].clear();
        }
        return true;
    }
}

// Runs in three steps: track every instruction, resolve the tables reached through the offset
// table, then sort and size them. On success the records are in ascending address order; on
// failure the list is empty.
bool analyze_function(const Context& context, const Function& function, const std::vector<Instruction>& instructions,
    std::vector<JumpTableRecord>& jump_tables) {
    jump_tables.clear();
    const Section* section = function.section_index < context.sections.size() ? &context.sections[function.section_index] : nullptr;
    const bool has_gp = section != nullptr && section->has_gp;
    const std::uint32_t gp_ram_addr = section != nullptr ? section->gp_ram_addr : 0;

    RegisterTracks regs {};
    std::vector<RegisterTrack> stack_slots;
    for (const Instruction& instruction : instructions) {
        if (!track_instruction(instruction, jump_tables, regs, stack_slots, has_gp)) {
            jump_tables.clear();
            return false;
        }
    }

    // Tables reached through the global-offset table: their address is the
    // table slot's word plus the section's load address. A slot outside the
    // image leaves the table unreadable, so sizing fails it.
    std::vector<bool> unreadable(jump_tables.size(), false);
    if (has_gp) {
        for (std::size_t i = 0; i < jump_tables.size(); ++i) {
            JumpTableRecord& table = jump_tables[i];
            if (!table.uses_got) {
                continue;
            }
            // The slot lies at gp_ram_addr + got_offset in memory; the function's rom minus vram
            // turns that into an image offset. With rom 0x1000, vram 0x80000000, gp 0x80008000 and
            // offset 0x10 the word is read at 0x9010.
            const auto word = read_image_word(context.rom, function.rom + gp_ram_addr + table.got_offset - function.vram);
            if (word) {
                table.address += *word + section->ram_addr;
            } else {
                unreadable[i] = true;
            }
        }
    }

    // Indices are sorted instead of records so that the unreadable flags can follow their tables.
    // The order matters below, where each table's end is the start of the next.
    std::vector<std::size_t> order(jump_tables.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::stable_sort(
        order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return jump_tables[a].address < jump_tables[b].address; });
    std::vector<JumpTableRecord> sorted;
    std::vector<bool> sorted_unreadable;
    sorted.reserve(order.size());
    for (const std::size_t i : order) {
        sorted.push_back(std::move(jump_tables[i]));
        sorted_unreadable.push_back(unreadable[i]);
    }
    jump_tables = std::move(sorted);

    // Kept in 64 bits so that a function reaching the top of the address space does not get an end
    // of 0.
    const std::uint64_t function_end = std::uint64_t {function.vram} + 4 * function.words.size();
    for (std::size_t i = 0; i < jump_tables.size(); ++i) {
        JumpTableRecord& table = jump_tables[i];
        const std::uint32_t end = i + 1 < jump_tables.size() ? jump_tables[i + 1].address : 0xFFFFFFFFu;
        // The table is taken to lie at the same distance between memory and image as the function.
        table.rom = table.address + function.rom - function.vram;
        table.section_index = function.section_index;
        for (std::uint32_t a = table.address; a < end && !sorted_unreadable[i]; a += 4) {
            const auto word = read_image_word(context.rom, a + function.rom - function.vram);
            if (!word) {
                break;
            }
            std::uint32_t target = *word;
            if (has_gp && table.uses_got) {
                target += gp_ram_addr;
            }
            // The first word that is no address inside the function ends the table. For a function
            // at 0x80001000 with 0x40 words, an entry of 0x80001100 is already outside.
            if (target < function.vram || target >= function_end) {
                break;
            }
            table.entries.push_back(target);
            if (a > 0xFFFFFFFBu) {
                break; // the next entry would wrap around the address space
            }
        }
        // Also reached for tables marked unreadable, whose loop above does not run. One such table
        // fails the whole function.
        if (table.entries.empty()) {
            fmt::print("Failed to determine size of jump table at 0x{:08X} for instruction at 0x{:08X}\n", table.address, table.jr_address);
            jump_tables.clear();
            return false;
        }
    }
    return true;
}

} // namespace N64Talvex
