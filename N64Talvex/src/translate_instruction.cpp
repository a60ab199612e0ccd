// Translation of one decoded instruction into generator calls.
//
// Control transfers, calls, coprocessor-0 and FPU-control moves, multiplies
// and divides, syscall, break and nop have code of their own here; every
// other instruction goes through the operation tables. The text output
// receives the indentation and line breaks a text generator lays its output
// out with.
#include "n64talvex/translate.h"

#include "n64talvex/operations.h"

#include <fmt/format.h>

#include <cstdio>
#include <initializer_list>
#include <string>

namespace N64Talvex {

// Must run before instructions are decoded, since it decides which ids they get. The forms
// switched on have a case in special() (b, nop) or a row in the tables (negu). Those switched off
// have neither and would end as unhandled; with them off, beqz stays a beq against $zero and bal
// stays a bgezal, which both have rows.
void configure_decoder() {
    set_pseudo_form(PseudoForm::B, true);
    set_pseudo_form(PseudoForm::Negu, true);
    set_pseudo_form(PseudoForm::Nop, true);
    set_pseudo_form(PseudoForm::Beqz, false);
    set_pseudo_form(PseudoForm::Bnez, false);
    set_pseudo_form(PseudoForm::Move, false);
    set_pseudo_form(PseudoForm::Not, false);
    set_pseudo_form(PseudoForm::Bal, false);
}

// The driver places labels and the translator jumps to them by this name, so both must build it
// here. The address 0x80001000 becomes L_80001000.
std::string address_label(std::uint32_t address) {
    std::string name = "L_";
    append_hex(name, address, 8);
    name.erase(2, 2); // the digits without their "0x"
    return name;
}

// Joins prefix and number, so "skip_" with 3 gives skip_3. The caller keeps the numbers unique
// within a function.
std::string counter_label(std::string_view prefix, int counter) {
    std::string name(prefix);
    name += std::to_string(counter);
    return name;
}

namespace {

constexpr const char* indent = "    ";

std::string after_label(int counter) {
    return counter_label("after_", counter);
}

// The relocation an instruction is translated with, after the context's
// rules on which relocations count.
struct EffectiveReloc {
    // False when no relocation sits at the instruction's address. A call then searches the section
    // of the function it is in.
    bool present = false;
    RelocType type = RelocType::R_MIPS_NONE;
    std::uint16_t section = 0;
    std::uint32_t offset = 0;
    // Decides how a call finds its callee: by symbol when true, by target address when false.
    bool has_symbol = false;
    std::uint32_t symbol_index = 0; // the relocation's own, also when no symbol counts
};

bool is_half_reloc(RelocType type) {
    return type == RelocType::R_MIPS_HI16 || type == RelocType::R_MIPS_LO16;
}

const std::vector<Reloc>* section_relocs(const Context& context, const Function& function) {
    if (function.section_index >= context.sections.size()) {
        return nullptr;
    }
    return &context.sections[function.section_index].relocs;
}

// Sorts relocations into three outcomes. One against a relocatable section of this context keeps
// its type and offset. One against a fixed local section is marked present but keeps R_MIPS_NONE,
// so the immediate stands. One against a reference section may also name a symbol, unless the
// rules below drop it.
EffectiveReloc effective_reloc(const Context& context, const Reloc& reloc) {
    EffectiveReloc result;
    result.present = true;
    result.section = reloc.target_section;
    result.symbol_index = reloc.symbol_index;
    if (!reloc.reference_section) {
        const bool relocatable_local = reloc.target_section != absolute_section_index && reloc.target_section < context.sections.size() &&
            context.sections[reloc.target_section].relocatable;
        if (!relocatable_local) {
            // An absolute address or a section that stays where it was
            // linked: the instruction keeps its own immediate.
            return result;
        }
        result.type = reloc.type;
        result.offset = reloc.target_section_offset;
    } else {
        result.type = reloc.type;
        result.offset = reloc.target_section_offset;
        result.has_symbol = reloc.type == RelocType::R_MIPS_26 || is_half_reloc(reloc.type);
        const std::uint16_t target = reloc.target_section;
        // Imports and events are kept always, other reference sections only if they are
        // relocatable or the context keeps all. The test uses the section index as it stood before
        // the remapping further down.
        const bool kept = target == import_section_index || target == event_section_index || context.keep_all_reference_relocs ||
            (target != absolute_section_index && target < context.reference_sections.size() &&
                context.reference_sections[target].relocatable);
        // Only the HI16 and LO16 halves are dropped here. An R_MIPS_26 keeps its symbol even
        // against a fixed section, so the call still goes by symbol and not by address.
        if (is_half_reloc(reloc.type) && !kept) {
            result.type = RelocType::R_MIPS_NONE;
            result.has_symbol = false;
        }
    }
    const auto remap = context.section_index_remap.find(result.section);
    if (remap != context.section_index_remap.end()) {
        result.section = remap->second;
    }
    return result;
}

// Which FPR field an operand kind of 3 to 17 names.
int fpr_of(OperandKind kind, const InstructionOperands& operands) {
    // Relies on the enum listing its FPR kinds in repeating groups of fd, fs, ft, starting at
    // SingleFd. A kind four places after SingleFd gives 4 % 3 = 1 and so fs. A kind inserted out
    // of step would shift every later one to the wrong register. Callers make sure the kind names
    // an FPR.
    switch ((static_cast<int>(kind) - static_cast<int>(OperandKind::SingleFd)) % 3) {
    case 0:
        return operands.fd;
    case 1:
        return operands.fs;
    default:
        return operands.ft;
    }
}

// Translates a single instruction and is then discarded. run() fills id_, reloc_ and operands_
// before it calls the other methods, which depend on them. A delay slot gets an object of its own
// through translate_instruction(), so the state here survives the nested translation. The object
// holds references only and must not outlive the function's translation.
class InstructionTranslator {
public:
    InstructionTranslator(const FunctionTranslation& function, std::size_t index, bool in_delay_slot, bool place_after_label,
        int after_counter, std::size_t reloc_cursor, InstructionRequests& requests)
        : t_(function), ctx_(function.context), fn_(function.function()), gen_(function.generator), index_(index),
          in_delay_slot_(in_delay_slot), place_after_label_(place_after_label), after_counter_(after_counter), reloc_cursor_(reloc_cursor),
          requests_(requests), instr_(function.instructions[index]), address_(instr_.vram()) {}

    bool run();

private:
    // Unformatted: nothing here sets a field width.
    void write(std::string_view text) { t_.output.write(text.data(), static_cast<std::streamsize>(text.size())); }
    std::uint32_t function_size() const { return static_cast<std::uint32_t>(fn_.words.size() * 4); }
    // The end is exclusive: for eight words at 0x80001000, 0x8000101C is inside and 0x80001020
    // outside. A target before the start wraps to a large value and counts as outside.
    bool outside_function(std::uint32_t target) const { return target - fn_.vram >= function_size(); }
    // An address can be in the map with an empty list, so finding the key is not enough.
    bool function_starts_at(std::uint32_t target) const {
        const auto found = ctx_.functions_by_address.find(target);
        return found != ctx_.functions_by_address.end() && !found->second.empty();
    }

    bool translate_delay_slot(bool in_delay_slot);
    // Whether the delay slot writes GPR n (never for GPR 0).
    bool delay_slot_writes(int gpr) const;
    // The jump's target is read before the delay slot, as the processor
    // reads it: kept when the slot changes the register.
    void keep_target_over_delay_slot(int gpr, bool linked);
    // $ra = this instruction's address + 8, the processor's return address.
    void write_return_address();
    void after_jump();
    // `link`: the call writes $ra before its delay slot (jal; a linking
    // branch writes it before its condition instead).
    bool call_procedure(std::uint32_t target, bool tail, bool indented, bool link);
    bool branch_procedure(std::uint32_t target);
    // Step 6: instructions with code of their own. `handled` tells whether
    // the instruction is done (add/addu of a table dispatch go on).
    bool special(bool& handled);
    bool table_operation(bool& handled);
    // mfc0 / mtc0 of the status register, cfc1 / ctc1 of the FPU control
    // word: the only coprocessor registers translated.
    bool coprocessor_move(int reg, int handled_reg, fmt::format_string<int> refusal, void (Generator::*access)(int));
    void check_operands(bool check_fr, bool check_nan, OperandKind output, std::initializer_list<OperandKind> inputs);

    const FunctionTranslation& t_;
    const Context& ctx_;
    const Function& fn_;
    Generator& gen_;
    std::size_t index_;
    bool in_delay_slot_;
    bool place_after_label_;
    int after_counter_;
    std::size_t reloc_cursor_;
    InstructionRequests& requests_;
    // Declared ahead of address_, whose initialiser reads it. Members are initialised in
    // declaration order, so the two must not be swapped.
    const Instruction& instr_;
    std::uint32_t address_;
    // The id to translate by, which for a jump-table load differs from the instruction's own.
    InstrId id_ = InstrId::invalid;
    EffectiveReloc reloc_;
    InstructionOperands operands_;
};

bool InstructionTranslator::run() {
    requests_ = {};

    // Inserted text belongs to the instruction index, so text on a delay slot appears in both
    // places where the slot is translated.
    const auto insertion = fn_.text_insertions.find(static_cast<std::uint32_t>(index_));
    if (insertion != fn_.text_insertions.end()) {
        t_.output << indent << insertion->second << '\n';
        if (in_delay_slot_) {
            write(indent);
        }
    }
    write(indent);

    const bool target_as_label = instr_.id() == InstrId::cpu_j || instr_.is_branch();
    const std::string target_label = target_as_label ? address_label(instr_.is_jump() ? instr_.jump_target() : instr_.branch_target()) : "";
    // Scratch storage of this thread: the generator takes the comment
    // before anything else is translated.
    thread_local std::string comment;
    comment.clear();
    append_hex(comment, address_, 8);
    comment += ": ";
    instr_.append_text(comment, target_label);
    gen_.add_comment(comment);

    // A jump-table load leaves the entry's address, not the entry: the
    // switch works from the address.
    id_ = t_.jump_table_lw_addresses.count(address_) != 0 ? InstrId::cpu_addiu : instr_.id();

    const std::vector<Reloc>* relocs = section_relocs(ctx_, fn_);
    // The cursor may rest on a later relocation, or on the last one when the list is used up, so
    // only an exact address match counts.
    if (relocs != nullptr && reloc_cursor_ < relocs->size() && (*relocs)[reloc_cursor_].address == address_) {
        reloc_ = effective_reloc(ctx_, (*relocs)[reloc_cursor_]);
    }

    operands_.rd = instr_.rd();
    operands_.rs = instr_.rs();
    operands_.rt = instr_.rt();
    operands_.sa = instr_.sa();
    operands_.fd = instr_.fd();
    operands_.fs = instr_.fs();
    operands_.ft = instr_.ft();
    operands_.cop1_cs = instr_.cop1_cs();
    operands_.imm16 = instr_.imm16();
    operands_.reloc_tag_as_reference = reloc_.has_symbol && t_.tag_reference_relocs;
    operands_.reloc_type = static_cast<std::uint8_t>(reloc_.type);
    operands_.reloc_section_index = reloc_.section;
    operands_.reloc_target_section_offset = reloc_.offset;

    bool handled = false;
    if (!special(handled)) {
        return false;
    }
    if (!handled && !table_operation(handled)) {
        return false;
    }
    if (!handled) {
        fmt::print(stderr, "Unhandled instruction: {}\n", instr_.mnemonic());
        return false;
    }

    // Comes after the whole instruction, because the goto that follows a returned call must land
    // behind the delay slot's second copy.
    if (place_after_label_) {
        write(indent);
        gen_.place_label(after_label(after_counter_));
    }
    return true;
}

// Puts a copy of the next instruction in front of the control transfer, as the processor runs the
// slot first. The flag affects only the indentation of inserted text.
bool InstructionTranslator::translate_delay_slot(bool in_delay_slot) {
    // A jump in the function's last word has no slot to translate, which is no error.
    if (index_ + 1 >= t_.instructions.size()) {
        return true;
    }
    std::size_t cursor = reloc_cursor_;
    const std::vector<Reloc>* relocs = section_relocs(ctx_, fn_);
    // The cursor steps on at most once, past a relocation of the jump itself. For a jal at
    // 0x80001000 with its own relocation, the slot at 0x80001004 must start from the following
    // entry to find its own.
    if (relocs != nullptr && cursor + 1 < relocs->size() && (*relocs)[cursor].address < address_ + 4) {
        ++cursor;
    }
    // What the slot asks for is thrown away: labels and skips belong to the instruction at its own
    // place, which the driver handles.
    InstructionRequests dropped;
    return translate_instruction(t_, index_ + 1, in_delay_slot, false, after_counter_, cursor, dropped);
}

// GPR 0 is constant, so a write to it changes nothing and needs no saved target.
bool InstructionTranslator::delay_slot_writes(int gpr) const {
    if (gpr == 0 || index_ + 1 >= t_.instructions.size()) {
        return false;
    }
    const Instruction& slot = t_.instructions[index_ + 1];
    // Both fields are tested because the destination is rd in register forms and rt in immediate
    // forms and loads.
    return (slot.writes_rd() && slot.rd() == gpr) || (slot.writes_rt() && slot.rt() == gpr);
}

void InstructionTranslator::keep_target_over_delay_slot(int gpr, bool linked) {
    // A jalr through $ra links over its own target.
    if (delay_slot_writes(gpr) || (linked && gpr == 31)) {
        write(indent);
        gen_.keep_jump_target(gpr);
    }
}

void InstructionTranslator::write_return_address() {
    write(indent);
    gen_.write_return_address(ctx_, fn_.section_index, address_ + 8);
}

// Does something only after a call that can return here. Tail calls and plain jumps leave the
// request unset, so nothing is written for them.
void InstructionTranslator::after_jump() {
    if (requests_.after) {
        write(indent);
        gen_.jump_to_label(after_label(after_counter_));
    }
}

// The callee is settled first, so a refused call fails before its delay slot is translated. Then
// follow $ra, the slot and the call, in the order the processor has them. With `tail` no jump past
// the slot is requested, and the caller of this method writes the function return instead.
bool InstructionTranslator::call_procedure(std::uint32_t target, bool tail, bool indented, bool link) {
    enum class Callee { Event, Local, Static, ByAddress, Symbol } callee = Callee::Symbol;
    std::size_t callee_index = 0;
    std::string static_name;
    if (reloc_.section == event_section_index) {
        callee = Callee::Event;
    } else if (!reloc_.has_symbol) {
        // A section index from 0xFFDC up is not searched; the section of the calling function
        // takes its place, as it does when there is no relocation.
        const std::uint16_t search_section = reloc_.present && reloc_.section < 0xFFDC ? reloc_.section : fn_.section_index;
        switch (find_function_in_section(ctx_, search_section, target, callee_index)) {
        case FunctionLookup::Found:
            callee = Callee::Local;
            break;
        case FunctionLookup::InsideWithoutFunction:
            callee = Callee::Static;
            // The target lies in the section but no known function starts there, so a name is made
            // up and the address recorded for the section. Section 2 and target 0x80001234 give
            // static_2_80001234. Each call adds the address again, so the list can hold
            // duplicates.
            static_name = fmt::format("static_{}_{:08X}", fn_.section_index, target);
            if (fn_.section_index < t_.static_functions.size()) {
                t_.static_functions[fn_.section_index].push_back(target);
            }
            break;
        case FunctionLookup::Ambiguous:
            callee = Callee::ByAddress;
            // When every call is meant to go by lookup, this result is expected and the message
            // would only repeat for each jal.
            if (!ctx_.call_lookup_for_all) {
                fmt::print(
                    stderr, "[Info] Ambiguous jal target 0x{:08X} in function {}, falling back to function lookup\n", target, fn_.name);
            }
            break;
        case FunctionLookup::NotFound:
            fmt::print(stderr, "No function found for jal target: 0x{:08X}\n", target);
            return false;
        }
    } else {
        // A symbol can also come with a HI16 or LO16 relocation, which describes an immediate and
        // not a jump target.
        if (reloc_.type != RelocType::R_MIPS_26) {
            fmt::print(stderr, "Unsupported reloc type {} on jal instruction in {}\n", static_cast<int>(reloc_.type), fn_.name);
            return false;
        }
        if (!ctx_.accept_jal_addends) {
            // A symbol the context does not hold cannot be checked: refused
            // like an addend.
            const bool is_import = reloc_.section == import_section_index;
            const std::size_t count = is_import ? ctx_.import_symbols.size() : ctx_.reference_symbols.size();
            // The relocation must point exactly at the symbol's start: a symbol at offset 0x40
            // with a relocation offset of 0x48 is refused. The index is tested first, so the
            // symbol list is never read out of range.
            const bool matches = reloc_.symbol_index < count &&
                (is_import ? ctx_.import_symbols[reloc_.symbol_index].section_offset
                           : ctx_.reference_symbols[reloc_.symbol_index].section_offset) == reloc_.offset;
            if (!matches) {
                fmt::print(stderr, "Function {} uses a MIPS_R_26 addend, which is not supported yet\n", fn_.name);
                return false;
            }
        }
    }

    // When the callee returns, execution must continue behind the delay slot, which has already
    // run before the call and follows once more at its own place.
    if (!tail) {
        requests_.after = true;
    }
    if (indented) {
        write(indent);
    }
    if (link) {
        write_return_address();
    }
    if (!translate_delay_slot(false)) {
        return false;
    }
    write(indent);
    switch (callee) {
    case Callee::Event:
        gen_.raise_event(reloc_.symbol_index);
        break;
    case Callee::Symbol:
        gen_.call_reference_symbol(ctx_, reloc_.section, reloc_.symbol_index, reloc_.offset);
        break;
    case Callee::ByAddress:
        gen_.call_by_address(target);
        break;
    case Callee::Static:
        gen_.call_by_name(static_name);
        break;
    case Callee::Local:
        gen_.call_local_function(ctx_, callee_index, -1);
        break;
    }
    after_jump();
    return true;
}

// Writes the body of a taken branch. A target outside the function is a tail call if a function
// starts there; otherwise a warning is printed and the goto is written all the same.
bool InstructionTranslator::branch_procedure(std::uint32_t target) {
    if (outside_function(target)) {
        if (function_starts_at(target)) {
            fmt::print("Tail call in {} to 0x{:08X}\n", fn_.name, target);
            if (!call_procedure(target, true, true, false)) {
                return false;
            }
            write(indent);
            gen_.return_from_function(ctx_, t_.function_index);
            return true;
        }
        fmt::print(stderr, "[Warn] Function {} is branching outside of the function (to 0x{:08X})\n", fn_.name, target);
    }
    // The slot goes inside the branch's block, since it has to run between the condition test and
    // the jump. When the branch is not taken, the copy at the slot's own address runs.
    if (!translate_delay_slot(true)) {
        return false;
    }
    write(indent);
    write(indent);
    gen_.jump_to_label(address_label(target));
    if (requests_.after) {
        write(indent);
        write(indent);
        gen_.jump_to_label(after_label(after_counter_));
    }
    return true;
}

// The return value reports success, not whether a case matched: an id without a case leaves
// `handled` false and still returns true, which sends run() on to the tables.
bool InstructionTranslator::special(bool& handled) {
    handled = true;
    switch (id_) {
    case InstrId::cpu_j:
    case InstrId::cpu_b: {
        const std::uint32_t target = id_ == InstrId::cpu_j ? instr_.jump_target() : instr_.branch_target();
        // A jump to itself would spin forever and never let another thread run, so it becomes a
        // pause.
        if (target == address_) {
            write(indent);
            gen_.pause_thread();
            return true;
        }
        if (outside_function(target)) {
            // An unconditional jump out of the function to an unknown place is refused, while a
            // conditional branch in branch_procedure() only warns.
            if (!function_starts_at(target)) {
                fmt::print(stderr, "Unhandled branch in {} at 0x{:08X} to 0x{:08X}\n", fn_.name, address_, target);
                return false;
            }
            fmt::print("[Info] Tail call in {} to 0x{:08X}\n", fn_.name, target);
            if (!call_procedure(target, true, false, false)) {
                return false;
            }
            write(indent);
            gen_.return_from_function(ctx_, t_.function_index);
            return true;
        }
        if (!translate_delay_slot(false)) {
            return false;
        }
        write(indent);
        gen_.jump_to_label(address_label(target));
        after_jump();
        return true;
    }
    case InstrId::cpu_jal:
        return call_procedure(instr_.jump_target(), false, false, true);
    case InstrId::cpu_jr: {
        // Register 31 is $ra, so this is the function's return. The slot still runs first, as it
        // often restores the stack pointer.
        if (operands_.rs == 31) {
            if (!translate_delay_slot(false)) {
                return false;
            }
            write(indent);
            gen_.return_from_function(ctx_, t_.function_index);
            after_jump();
            return true;
        }
        for (const JumpTableRecord& table : t_.jump_tables) {
            // Analysis ties each table to the address of its jr; a jr without a table is treated
            // as an indirect tail call below.
            if (table.jr_address != address_) {
                continue;
            }
            keep_target_over_delay_slot(operands_.rs, false);
            if (!translate_delay_slot(false)) {
                return false;
            }
            write(indent);
            gen_.open_switch(ctx_, table, operands_.rs);
            for (std::size_t i = 0; i < table.entries.size(); ++i) {
                write(indent);
                write(indent);
                // The case number is the entry's position, and equal entries each get a case.
                // Entries 0x80001010 and 0x80001020 give case 0 to L_80001010 and case 1 to
                // L_80001020.
                gen_.add_switch_case(i, address_label(table.entries[i]));
            }
            write(indent);
            write(indent);
            gen_.add_switch_error(address_, table.address);
            write(indent);
            gen_.close_switch();
            return true;
        }
        fmt::print("[Info] Indirect tail call in {}\n", fn_.name);
        keep_target_over_delay_slot(operands_.rs, false);
        if (!translate_delay_slot(false)) {
            return false;
        }
        write(indent);
        gen_.call_by_register(operands_.rs);
        after_jump();
        write(indent);
        gen_.return_from_function(ctx_, t_.function_index);
        return true;
    }
    case InstrId::cpu_jalr:
        // write_return_address() can write $ra only, so a link into another register is refused.
        if (operands_.rd != 31) {
            fmt::print(stderr, "Invalid return address reg for jalr: r{}\n", operands_.rd);
            return false;
        }
        requests_.after = true;
        // The order matters: the target is saved before $ra is written, which may be the same
        // register, and before the slot, which may change it.
        keep_target_over_delay_slot(operands_.rs, true);
        write_return_address();
        if (!translate_delay_slot(false)) {
            return false;
        }
        write(indent);
        gen_.call_by_register(operands_.rs);
        after_jump();
        return true;
    case InstrId::cpu_div:
    case InstrId::cpu_divu:
    case InstrId::cpu_ddiv:
    case InstrId::cpu_ddivu:
    case InstrId::cpu_mult:
    case InstrId::cpu_multu:
    case InstrId::cpu_dmult:
    case InstrId::cpu_dmultu:
        write(indent);
        // Their results go to hi and lo, and a table row has room for one output only.
        gen_.multiply_divide(id_, operands_.rs, operands_.rt);
        return true;
    case InstrId::cpu_syscall:
        write(indent);
        gen_.system_call(address_);
        write(indent);
        gen_.return_from_function(ctx_, t_.function_index);
        return true;
    case InstrId::cpu_break:
        write(indent);
        gen_.break_trap(address_);
        return true;
    case InstrId::cpu_nop:
        // Ends the line that so far holds only the instruction's comment.
        write("\n");
        return true;
    case InstrId::cpu_mfc0:
        return coprocessor_move(operands_.rd, 12, "Unhandled cop0 register in mfc0: {}\n", &Generator::read_status_register);
    case InstrId::cpu_mtc0:
        return coprocessor_move(operands_.rd, 12, "Unhandled cop0 register in mtc0: {}\n", &Generator::write_status_register);
    case InstrId::cpu_cfc1:
        return coprocessor_move(operands_.cop1_cs, 31, "Invalid FP control register for cfc1: {}\n", &Generator::read_fp_control);
    case InstrId::cpu_ctc1:
        return coprocessor_move(operands_.cop1_cs, 31, "Invalid FP control register for ctc1: {}\n", &Generator::write_fp_control);
    case InstrId::cpu_add:
    case InstrId::cpu_addu:
        // The addend is declared ahead of the add itself, which still goes through its table row
        // because `handled` stays false.
        for (const JumpTableRecord& table : t_.jump_tables) {
            if (table.addu_address == address_) {
                write(indent);
                gen_.declare_table_addend(table, static_cast<int>(table.addend_reg));
                break;
            }
        }
        handled = false;
        return true;
    default:
        handled = false;
        return true;
    }
}

bool InstructionTranslator::coprocessor_move(int reg, int handled_reg, fmt::format_string<int> refusal, void (Generator::*access)(int)) {
    if (reg != handled_reg) {
        // The format string was checked against one int when it was built at the call, so the
        // run-time form can print it here.
        fmt::vprint(stderr, refusal, fmt::make_format_args(reg));
        return false;
    }
    write(indent);
    (gen_.*access)(operands_.rt);
    return true;
}

// The mode check covers the output as well as the inputs; the NaN check covers only inputs that
// hold a float value. For add.s $f2, $f4, $f6 that means mode checks on 2, 4 and 6 and NaN checks
// on 4 and 6.
void InstructionTranslator::check_operands(bool check_fr, bool check_nan, OperandKind output, std::initializer_list<OperandKind> inputs) {
    if (check_fr) {
        if (names_fpr(output)) {
            gen_.check_float_mode(fpr_of(output, operands_));
        }
        for (OperandKind input : inputs) {
            if (names_fpr(input)) {
                gen_.check_float_mode(fpr_of(input, operands_));
            }
        }
    }
    if (check_nan) {
        for (OperandKind input : inputs) {
            if (is_float_value(input)) {
                gen_.check_nan_operand(fpr_of(input, operands_), is_double_value(input));
            }
        }
        // Ends the line of checks so that the operation starts on one of its own.
        write("\n");
        write(indent);
    }
}

bool InstructionTranslator::table_operation(bool& handled) {
    handled = true;
    if (const auto found = operation_tables::binary.find(id_); found != operation_tables::binary.end()) {
        const BinaryOperation& entry = found->second;
        write(indent);
        check_operands(entry.check_fr, entry.check_nan, entry.output, {entry.inputs[0], entry.inputs[1]});
        gen_.emit_binary(entry, operands_);
        return true;
    }
    if (const auto found = operation_tables::unary.find(id_); found != operation_tables::unary.end()) {
        const UnaryOperation& entry = found->second;
        write(indent);
        check_operands(entry.check_fr, entry.check_nan, entry.output, {entry.input});
        gen_.emit_unary(entry, operands_);
        return true;
    }
    if (const auto found = operation_tables::branch.find(id_); found != operation_tables::branch.end()) {
        const BranchOperation& entry = found->second;
        // A linking branch writes $ra whether or not it is taken.
        if (entry.link) {
            write_return_address();
        }
        write(indent);
        gen_.open_branch(entry, operands_);
        write(indent);
        // A linking branch calls its target as a function. It passes `link` as false because $ra
        // was written above, outside the condition.
        const bool ok = entry.link ? call_procedure(instr_.branch_target(), false, false, false) : branch_procedure(instr_.branch_target());
        if (!ok) {
            return false;
        }
        write(indent);
        gen_.close_branch();
        // Left for the driver, which jumps over the slot's own copy when execution falls out of
        // the block.
        requests_.skip = entry.likely;
        return true;
    }
    if (const auto found = operation_tables::store.find(id_); found != operation_tables::store.end()) {
        const StoreOperation& entry = found->second;
        write(indent);
        if (entry.kind == StoreOpKind::StoreFprDoubleword) {
            gen_.check_float_mode(fpr_of(entry.value, operands_));
        }
        gen_.emit_store(entry, operands_);
        return true;
    }
    handled = false;
    return true;
}

} // namespace

// `requests` is reset at the start and valid only when true is returned. A false return has
// already been explained on stderr.
bool translate_instruction(const FunctionTranslation& function, std::size_t index, bool in_delay_slot, bool place_after_label,
    int after_counter, std::size_t reloc_cursor, InstructionRequests& requests) {
    return InstructionTranslator(function, index, in_delay_slot, place_after_label, after_counter, reloc_cursor, requests).run();
}

// Finds the callee of a direct call. `function_index` is written only with Found, so callers must
// not read it otherwise. A function of the searched section wins, then the section's own address
// range, then a single function of a fixed section elsewhere.
FunctionLookup find_function_in_section(
    const Context& context, std::uint16_t section_index, std::uint32_t address, std::size_t& function_index) {
    if (context.call_lookup_for_all) {
        return FunctionLookup::Ambiguous;
    }
    bool inside = false;
    if (section_index < context.sections.size()) {
        const Section& section = context.sections[section_index];
        // The end is computed in 64 bits, so a section reaching the top of the address space does
        // not wrap: 0xFFFFF000 plus 0x1000 gives 0x100000000 and not 0.
        inside = section.ram_addr <= address && std::uint64_t {address} < std::uint64_t {section.ram_addr} + section.size;
    }

    // Scratch storage of this thread, reused by every call.
    thread_local std::vector<std::size_t> candidates;
    candidates.clear();
    const auto starting = context.functions_by_address.find(address);
    if (starting != context.functions_by_address.end()) {
        for (const std::size_t index : starting->second) {
            if (index >= context.functions.size()) {
                continue;
            }
            const Function& candidate = context.functions[index];
            // Functions without words count only at addresses from 0x8F000000 to 0x8FFFFFFF.
            if (candidate.words.empty() && (address >> 24) != 0x8F) {
                continue;
            }
            if (candidate.section_index == section_index) {
                function_index = index;
                return FunctionLookup::Found;
            }
            // Functions of other relocatable sections are left out, since their linked address
            // does not tell where they will be at run time.
            if (candidate.section_index < context.sections.size() && !context.sections[candidate.section_index].relocatable) {
                candidates.push_back(index);
            }
        }
    }
    // Tested before the candidates: an address within the searched section means that section's
    // code, even if a function elsewhere starts at the same address.
    if (inside) {
        return FunctionLookup::InsideWithoutFunction;
    }
    if (candidates.empty()) {
        return FunctionLookup::NotFound;
    }
    if (candidates.size() == 1) {
        function_index = candidates.front();
        return FunctionLookup::Found;
    }
    // Several fixed sections have a function at this address, so only a lookup at run time can
    // choose between them.
    return FunctionLookup::Ambiguous;
}

} // namespace N64Talvex
