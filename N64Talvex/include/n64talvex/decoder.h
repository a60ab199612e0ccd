#pragma once
// The R4300 instruction decoder of the live code translator: a 32-bit word
// at a guest address becomes an instruction identity, its register and
// immediate fields, its branch or jump target, which GPR it writes, and a
// text form for comments and messages.
//
// The decoder knows the R4300 set (CPU, COP0, COP1 and the generic COP2
// forms), plus movz, movn and pref so that the translator can name them when
// it refuses them. Field patterns the R4300 leaves unused (a shift with a
// source register, an FPU move with a function code) decode as `invalid`.
//
// Pseudo-forms (b, bal, beqz, bnez, move, not, negu, nop) are process-wide
// switches, all on until changed; the translator's configure_decoder()
// chooses the set it understands. They may be switched from any thread but
// are meant to be set once, before decoding starts.

#include <cstdint>
#include <string>
#include <string_view>

namespace N64Talvex {

// One identity per mnemonic (the `cpu_` prefix keeps names like `and` and
// `break` usable), in the order of instructions.inc.
enum class InstrId : std::uint16_t {
#define N64TALVEX_INSTRUCTION(id, mnemonic, format, properties) id,
#include "n64talvex/instructions.inc"
#undef N64TALVEX_INSTRUCTION
    count
};

// The mnemonic of an identity ("add.s", "invalid").
std::string_view instruction_mnemonic(InstrId id);

enum class PseudoForm : std::uint8_t {
    B,    // beq $zero, $zero, target
    Bal,  // bgezal $zero, target
    Beqz, // beq rs, $zero, target
    Bnez, // bne rs, $zero, target
    Move, // addu / daddu / or rd, rs, $zero
    Not,  // nor rd, rs, $zero
    Negu, // subu rd, $zero, rt
    Nop,  // the word 0 (sll $zero, $zero, 0)
};

void set_pseudo_form(PseudoForm form, bool enabled);
bool pseudo_form_enabled(PseudoForm form);

class Instruction {
public:
    Instruction() = default;
    // Decodes `word` (the instruction as the CPU reads it, big-endian in
    // memory) found at guest address `vram`.
    Instruction(std::uint32_t word, std::uint32_t vram);

    InstrId id() const { return id_; }
    std::uint32_t word() const { return word_; }
    std::uint32_t vram() const { return vram_; }
    bool is_valid() const { return id_ != InstrId::invalid; }

    int rs() const { return static_cast<int>((word_ >> 21) & 31); }
    int rt() const { return static_cast<int>((word_ >> 16) & 31); }
    int rd() const { return static_cast<int>((word_ >> 11) & 31); }
    int sa() const { return static_cast<int>((word_ >> 6) & 31); }
    int fs() const { return rd(); }
    int ft() const { return rt(); }
    int fd() const { return sa(); }
    // The FPU (or other coprocessor) control register of cfc1 / ctc1.
    int cop1_cs() const { return rd(); }
    std::uint16_t imm16() const { return static_cast<std::uint16_t>(word_ & 0xFFFF); }

    // Every branch with a 16-bit offset: conditional, likely, linking and
    // coprocessor-condition branches and the b / bal / beqz / bnez forms.
    bool is_branch() const;
    // vram + 4 + (sign-extended offset << 2), modulo 2^32.
    std::uint32_t branch_target() const;
    // j and jal.
    bool is_jump() const;
    // The 26-bit index in the 256 MiB region of the delay slot (vram + 4).
    std::uint32_t jump_target() const;

    // Whether the instruction writes the GPR named by its rd / rt field
    // (lwc1, ldc1 and the FPU operations write FPRs; jal writes $ra, which
    // neither field names).
    bool writes_rd() const;
    bool writes_rt() const;

    std::string_view mnemonic() const { return instruction_mnemonic(id_); }
    // "mnemonic operands", e.g. "addiu $sp, $sp, -0x18" or "lw $a0, 0x10($sp)".
    // Branch and jump targets read "0x%08X" unless `target` is given, which
    // then stands in their place (a label name).
    std::string text(std::string_view target = {}) const;
    // The same text, appended to `out`.
    void append_text(std::string& out, std::string_view target = {}) const;

private:
    std::uint32_t word_ = 0;
    std::uint32_t vram_ = 0;
    InstrId id_ = InstrId::invalid;
};

// Appends "0x" and `value` in upper-case hexadecimal, with leading zeros up
// to `width` digits.
void append_hex(std::string& out, std::uint64_t value, int width = 1);

inline Instruction decode(std::uint32_t word, std::uint32_t vram) {
    return Instruction(word, vram);
}

} // namespace N64Talvex
