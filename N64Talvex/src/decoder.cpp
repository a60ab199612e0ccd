// Decoding of R4300 words into instruction identities.
//
// A field the R4300 defines as zero for an encoding (rs of a shift by sa, the
// low eleven bits of a coprocessor move, ft of a one-operand FPU operation,
// fd of an FPU compare) must be zero, or the word is `invalid`: such words
// are not instructions the processor defines, and translating them as if
// they were would hide a corrupt or misplaced code image.
#include "decoder_tables.h"

#include <array>
#include <atomic>

namespace N64Talvex {

namespace {

using enum InstrId;

// One switch per PseudoForm value. The enum value indexes the array without a check, so adding a
// form means raising this count and extending the initialiser; an element without its own
// initialiser would start off.
constexpr std::size_t pseudo_form_count = 8;

// All pseudo-forms start on; configure_decoder() picks the translator's set.
std::array<std::atomic<bool>, pseudo_form_count>& pseudo_switches() {
    // A static inside the function is built on first use, so the switches are ready even for a
    // caller that runs during static initialisation.
    static std::array<std::atomic<bool>, pseudo_form_count> switches {true, true, true, true, true, true, true, true};
    return switches;
}

bool pseudo(PseudoForm form) {
    // Relaxed order is enough because each switch stands alone and no other data is published
    // through it.
    return pseudo_switches()[static_cast<std::size_t>(form)].load(std::memory_order_relaxed);
}

// Splits a word into the MIPS fields; 0x8FBF0014 gives op 0x23, rs 29 and rt 31, which is lw $ra,
// 20($sp). FPU arithmetic reuses the same positions: rs holds the format, rt is ft, rd is fs and
// sa is fd.
struct Fields {
    std::uint32_t word;
    std::uint32_t op() const { return word >> 26; }
    std::uint32_t rs() const { return (word >> 21) & 31; }
    std::uint32_t rt() const { return (word >> 16) & 31; }
    std::uint32_t rd() const { return (word >> 11) & 31; }
    std::uint32_t sa() const { return (word >> 6) & 31; }
    std::uint32_t funct() const { return word & 63; }
};

// `id` when every field in `zero_mask` is clear, else invalid.
InstrId when_clear(const Fields& f, std::uint32_t zero_mask, InstrId id) {
    return (f.word & zero_mask) == 0 ? id : invalid;
}

// These masks sit at the fields' places in the word, unlike the shifted values from Fields, so
// they can be joined with | and tested in one step.
constexpr std::uint32_t rs_bits = 31u << 21;
constexpr std::uint32_t rt_bits = 31u << 16;
constexpr std::uint32_t rd_bits = 31u << 11;
constexpr std::uint32_t sa_bits = 31u << 6;
// Covers sa and funct together, the bits below rd.
constexpr std::uint32_t low11_bits = 0x7FF;

// The decoding tables keep one encoding per line.
// clang-format off
InstrId decode_special(const Fields& f) {
    // Where a pseudo-form exists it is tried before the plain instruction. Its condition repeats
    // the check for a clear sa, so a word with stray bits there falls through to when_clear and
    // becomes invalid instead of passing as a move, negu or not.
    switch (f.funct()) {
    case 0x00:
        // The all-zero word is really sll $zero, $zero, 0, and that is what it decodes to when the
        // nop form is off.
        if (f.word == 0 && pseudo(PseudoForm::Nop)) {
            return cpu_nop;
        }
        return when_clear(f, rs_bits, cpu_sll);
    case 0x02: return when_clear(f, rs_bits, cpu_srl);
    case 0x03: return when_clear(f, rs_bits, cpu_sra);
    case 0x04: return when_clear(f, sa_bits, cpu_sllv);
    case 0x06: return when_clear(f, sa_bits, cpu_srlv);
    case 0x07: return when_clear(f, sa_bits, cpu_srav);
    case 0x08: return when_clear(f, rt_bits | rd_bits | sa_bits, cpu_jr);
    // rd stays out of the mask, since jalr names its link register there.
    case 0x09: return when_clear(f, rt_bits | sa_bits, cpu_jalr);
    case 0x0A: return when_clear(f, sa_bits, cpu_movz);
    case 0x0B: return when_clear(f, sa_bits, cpu_movn);
    // No mask for syscall and break: the bits between op and funct are a code field free for
    // software to use.
    case 0x0C: return cpu_syscall;
    case 0x0D: return cpu_break;
    case 0x0F: return when_clear(f, rs_bits | rt_bits | rd_bits | sa_bits, cpu_sync);
    case 0x10: return when_clear(f, rs_bits | rt_bits | sa_bits, cpu_mfhi);
    case 0x11: return when_clear(f, rt_bits | rd_bits | sa_bits, cpu_mthi);
    case 0x12: return when_clear(f, rs_bits | rt_bits | sa_bits, cpu_mflo);
    case 0x13: return when_clear(f, rt_bits | rd_bits | sa_bits, cpu_mtlo);
    case 0x14: return when_clear(f, sa_bits, cpu_dsllv);
    case 0x16: return when_clear(f, sa_bits, cpu_dsrlv);
    case 0x17: return when_clear(f, sa_bits, cpu_dsrav);
    // Multiplications and divisions leave their result in HI and LO, so they have no destination
    // and rd must be clear.
    case 0x18: return when_clear(f, rd_bits | sa_bits, cpu_mult);
    case 0x19: return when_clear(f, rd_bits | sa_bits, cpu_multu);
    case 0x1A: return when_clear(f, rd_bits | sa_bits, cpu_div);
    case 0x1B: return when_clear(f, rd_bits | sa_bits, cpu_divu);
    case 0x1C: return when_clear(f, rd_bits | sa_bits, cpu_dmult);
    case 0x1D: return when_clear(f, rd_bits | sa_bits, cpu_dmultu);
    case 0x1E: return when_clear(f, rd_bits | sa_bits, cpu_ddiv);
    case 0x1F: return when_clear(f, rd_bits | sa_bits, cpu_ddivu);
    case 0x20: return when_clear(f, sa_bits, cpu_add);
    case 0x21:
        // Matches a zero rt alone: addu rd, $zero, rt has the same effect but stays addu.
        if (f.sa() == 0 && f.rt() == 0 && pseudo(PseudoForm::Move)) {
            return cpu_move;
        }
        return when_clear(f, sa_bits, cpu_addu);
    case 0x22: return when_clear(f, sa_bits, cpu_sub);
    case 0x23:
        // Subtracting from $zero is a negation, so here rs is the field that must be zero, not rt.
        if (f.sa() == 0 && f.rs() == 0 && pseudo(PseudoForm::Negu)) {
            return cpu_negu;
        }
        return when_clear(f, sa_bits, cpu_subu);
    case 0x24: return when_clear(f, sa_bits, cpu_and);
    case 0x25:
        if (f.sa() == 0 && f.rt() == 0 && pseudo(PseudoForm::Move)) {
            return cpu_move;
        }
        return when_clear(f, sa_bits, cpu_or);
    case 0x26: return when_clear(f, sa_bits, cpu_xor);
    case 0x27:
        if (f.sa() == 0 && f.rt() == 0 && pseudo(PseudoForm::Not)) {
            return cpu_not;
        }
        return when_clear(f, sa_bits, cpu_nor);
    case 0x2A: return when_clear(f, sa_bits, cpu_slt);
    case 0x2B: return when_clear(f, sa_bits, cpu_sltu);
    case 0x2C: return when_clear(f, sa_bits, cpu_dadd);
    case 0x2D:
        if (f.sa() == 0 && f.rt() == 0 && pseudo(PseudoForm::Move)) {
            return cpu_move;
        }
        return when_clear(f, sa_bits, cpu_daddu);
    case 0x2E: return when_clear(f, sa_bits, cpu_dsub);
    case 0x2F: return when_clear(f, sa_bits, cpu_dsubu);
    // The traps carry a code in the bits between rt and funct, so there is no field to check.
    case 0x30: return cpu_tge;
    case 0x31: return cpu_tgeu;
    case 0x32: return cpu_tlt;
    case 0x33: return cpu_tltu;
    case 0x34: return cpu_teq;
    case 0x36: return cpu_tne;
    case 0x38: return when_clear(f, rs_bits, cpu_dsll);
    case 0x3A: return when_clear(f, rs_bits, cpu_dsrl);
    case 0x3B: return when_clear(f, rs_bits, cpu_dsra);
    // The "32" forms add 32 to the sa field, which holds 0 to 31 by itself: dsll32 with sa 4
    // shifts by 36.
    case 0x3C: return when_clear(f, rs_bits, cpu_dsll32);
    case 0x3E: return when_clear(f, rs_bits, cpu_dsrl32);
    case 0x3F: return when_clear(f, rs_bits, cpu_dsra32);
    default: return invalid;
    }
}

InstrId decode_regimm(const Fields& f) {
    // In this group rt is not a register but selects the operation; rs is the register compared
    // with zero or, for the traps, with the immediate.
    switch (f.rt()) {
    case 0x00: return cpu_bltz;
    case 0x01: return cpu_bgez;
    case 0x02: return cpu_bltzl;
    case 0x03: return cpu_bgezl;
    case 0x08: return cpu_tgei;
    case 0x09: return cpu_tgeiu;
    case 0x0A: return cpu_tlti;
    case 0x0B: return cpu_tltiu;
    case 0x0C: return cpu_teqi;
    case 0x0E: return cpu_tnei;
    case 0x10: return cpu_bltzal;
    // With rs as $zero the condition "not negative" holds every time, which makes the word an
    // unconditional call. With the form off it stays bgezal.
    case 0x11: return f.rs() == 0 && pseudo(PseudoForm::Bal) ? cpu_bal : cpu_bgezal;
    case 0x12: return cpu_bltzall;
    case 0x13: return cpu_bgezall;
    default: return invalid;
    }
}

// The register moves and condition branches every coprocessor shares; the
// moves of COP1 name FPRs, those of COP0 and COP2 coprocessor registers.
struct CopForms {
    // The tables below fill these members by position, so a change of order here must be made in
    // all three of them.
    InstrId mf, dmf, cf, mt, dmt, ct, bf, bt, bfl, btl;
};

constexpr CopForms cop0_forms {cpu_mfc0, cpu_dmfc0, cpu_cfc0, cpu_mtc0, cpu_dmtc0, cpu_ctc0, cpu_bc0f, cpu_bc0t, cpu_bc0fl, cpu_bc0tl};
constexpr CopForms cop1_forms {cpu_mfc1, cpu_dmfc1, cpu_cfc1, cpu_mtc1, cpu_dmtc1, cpu_ctc1, cpu_bc1f, cpu_bc1t, cpu_bc1fl, cpu_bc1tl};
constexpr CopForms cop2_forms {cpu_mfc2, cpu_dmfc2, cpu_cfc2, cpu_mtc2, cpu_dmtc2, cpu_ctc2, cpu_bc2f, cpu_bc2t, cpu_bc2fl, cpu_bc2tl};

InstrId decode_cop_common(const Fields& f, const CopForms& forms) {
    // For values below 0x10 rs selects the operation. The moves use rt and rd, which leaves the
    // low eleven bits to be checked as zero.
    switch (f.rs()) {
    case 0x00: return when_clear(f, low11_bits, forms.mf);
    case 0x01: return when_clear(f, low11_bits, forms.dmf);
    case 0x02: return when_clear(f, low11_bits, forms.cf);
    case 0x04: return when_clear(f, low11_bits, forms.mt);
    case 0x05: return when_clear(f, low11_bits, forms.dmt);
    case 0x06: return when_clear(f, low11_bits, forms.ct);
    case 0x08:
        // Bit 0 of rt chooses branch on true over branch on false, and bit 1 the likely variant:
        // 0x45010003 has rs 8 and rt 1, hence bc1t. The low 16 bits are the branch offset, so no
        // mask applies.
        switch (f.rt()) {
        case 0: return forms.bf;
        case 1: return forms.bt;
        case 2: return forms.bfl;
        case 3: return forms.btl;
        default: return invalid;
        }
    default: return invalid;
    }
}

InstrId decode_cop0(const Fields& f) {
    if (f.rs() < 0x10) {
        return decode_cop_common(f, cop0_forms);
    }
    // The mask drops op and bit 25, both already known at this point, and keeps everything else.
    // The comparison therefore also demands that the bits between them and funct are zero:
    // 0x42000018 leaves 0x18, eret.
    switch (f.word & 0x01FFFFFF) {
    case 0x01: return cpu_tlbr;
    case 0x02: return cpu_tlbwi;
    case 0x06: return cpu_tlbwr;
    case 0x08: return cpu_tlbp;
    case 0x18: return cpu_eret;
    default: return invalid;
    }
}

// Arithmetic of the S and D formats: the two differ only in which
// precision conversion exists (cvt.d.s / cvt.s.d).
struct FloatForms {
    // Filled by position in the two tables below. A conversion that a format lacks is entered as
    // invalid, so decode_float needs no special case for it.
    InstrId add, sub, mul, div, sqrt, abs, mov, neg;
    InstrId round_l, trunc_l, ceil_l, floor_l, round_w, trunc_w, ceil_w, floor_w;
    InstrId cvt_s, cvt_d, cvt_w, cvt_l;
    InstrId compare_first; // c.f; the sixteen conditions follow in order
};

constexpr FloatForms single_forms {cpu_add_s, cpu_sub_s, cpu_mul_s, cpu_div_s, cpu_sqrt_s, cpu_abs_s, cpu_mov_s, cpu_neg_s,
    cpu_round_l_s, cpu_trunc_l_s, cpu_ceil_l_s, cpu_floor_l_s, cpu_round_w_s, cpu_trunc_w_s, cpu_ceil_w_s, cpu_floor_w_s, invalid,
    cpu_cvt_d_s, cpu_cvt_w_s, cpu_cvt_l_s, cpu_c_f_s};
constexpr FloatForms double_forms {cpu_add_d, cpu_sub_d, cpu_mul_d, cpu_div_d, cpu_sqrt_d, cpu_abs_d, cpu_mov_d, cpu_neg_d,
    cpu_round_l_d, cpu_trunc_l_d, cpu_ceil_l_d, cpu_floor_l_d, cpu_round_w_d, cpu_trunc_w_d, cpu_ceil_w_d, cpu_floor_w_d, cpu_cvt_s_d,
    invalid, cpu_cvt_w_d, cpu_cvt_l_d, cpu_c_f_d};

// The compare conditions follow c.f in function-code order.
static_assert(static_cast<int>(cpu_c_ngt_s) - static_cast<int>(cpu_c_f_s) == 15);
// decode_float computes a compare's identity by adding 0 to 15 to compare_first. The asserts catch
// a changed distance between first and last, but not two conditions swapped in between.
static_assert(static_cast<int>(cpu_c_ngt_d) - static_cast<int>(cpu_c_f_d) == 15);

InstrId decode_float(const Fields& f, const FloatForms& forms) {
    const std::uint32_t fn = f.funct();
    // funct has six bits, so the difference runs from 0 to 15 and the cast stays within the
    // sixteen conditions. For example 0x3C adds 12, which is c.lt.
    if (fn >= 0x30) {
        // The sixteen compare conditions; fd must be clear.
        return when_clear(f, sa_bits, static_cast<InstrId>(static_cast<std::uint16_t>(forms.compare_first) + (fn - 0x30)));
    }
    // Two-operand arithmetic uses ft, fs and fd, so each register field may hold any value and
    // nothing is checked.
    switch (fn) {
    case 0x00: return forms.add;
    case 0x01: return forms.sub;
    case 0x02: return forms.mul;
    case 0x03: return forms.div;
    default: break;
    }
    // The one-operand forms are collected first so that the check for a clear ft is written once.
    // An entry that is invalid for this format stays invalid through that check.
    InstrId one_operand = invalid;
    switch (fn) {
    case 0x04: one_operand = forms.sqrt; break;
    case 0x05: one_operand = forms.abs; break;
    case 0x06: one_operand = forms.mov; break;
    case 0x07: one_operand = forms.neg; break;
    case 0x08: one_operand = forms.round_l; break;
    case 0x09: one_operand = forms.trunc_l; break;
    case 0x0A: one_operand = forms.ceil_l; break;
    case 0x0B: one_operand = forms.floor_l; break;
    case 0x0C: one_operand = forms.round_w; break;
    case 0x0D: one_operand = forms.trunc_w; break;
    case 0x0E: one_operand = forms.ceil_w; break;
    case 0x0F: one_operand = forms.floor_w; break;
    case 0x20: one_operand = forms.cvt_s; break;
    case 0x21: one_operand = forms.cvt_d; break;
    case 0x24: one_operand = forms.cvt_w; break;
    case 0x25: one_operand = forms.cvt_l; break;
    default: return invalid;
    }
    return when_clear(f, rt_bits, one_operand);
}

InstrId decode_cop1(const Fields& f) {
    // From 0x10 upwards rs is the operand format: 0x10 single, 0x11 double, 0x14 32-bit integer,
    // 0x15 64-bit integer. The integer formats accept just the conversions to single and double.
    switch (f.rs()) {
    case 0x10: return decode_float(f, single_forms);
    case 0x11: return decode_float(f, double_forms);
    case 0x14:
        switch (f.funct()) {
        case 0x20: return when_clear(f, rt_bits, cpu_cvt_s_w);
        case 0x21: return when_clear(f, rt_bits, cpu_cvt_d_w);
        default: return invalid;
        }
    case 0x15:
        switch (f.funct()) {
        case 0x20: return when_clear(f, rt_bits, cpu_cvt_s_l);
        case 0x21: return when_clear(f, rt_bits, cpu_cvt_d_l);
        default: return invalid;
        }
    // Below 0x10 rs selects a register move or condition branch; the remaining formats are not
    // defined.
    default: return f.rs() < 0x10 ? decode_cop_common(f, cop1_forms) : invalid;
    }
}

InstrId decode_cop2(const Fields& f) {
    // Operations of the coprocessor itself, rs 0x10 and up, have no identity here and decode as
    // invalid.
    return f.rs() < 0x10 ? decode_cop_common(f, cop2_forms) : invalid;
}

// Apart from the word, the result depends on nothing but the pseudo-form switches. Four opcode
// groups look further into the word, through funct, rt or rs; the others are settled by op, at
// times with a field that must be clear.
InstrId decode_word(std::uint32_t word) {
    const Fields f {word};
    switch (f.op()) {
    case 0x00: return decode_special(f);
    case 0x01: return decode_regimm(f);
    case 0x02: return cpu_j;
    case 0x03: return cpu_jal;
    case 0x04:
        if (f.rt() == 0) {
            // b must be tried before beqz, because beq $zero, $zero satisfies both. With b off
            // that word becomes beqz if that form is on, and plain beq otherwise.
            if (f.rs() == 0 && pseudo(PseudoForm::B)) {
                return cpu_b;
            }
            if (pseudo(PseudoForm::Beqz)) {
                return cpu_beqz;
            }
        }
        return cpu_beq;
    case 0x05: return f.rt() == 0 && pseudo(PseudoForm::Bnez) ? cpu_bnez : cpu_bne;
    // These branches compare rs with zero, so rt names no register and has to be clear.
    case 0x06: return when_clear(f, rt_bits, cpu_blez);
    case 0x07: return when_clear(f, rt_bits, cpu_bgtz);
    case 0x08: return cpu_addi;
    case 0x09: return cpu_addiu;
    case 0x0A: return cpu_slti;
    case 0x0B: return cpu_sltiu;
    case 0x0C: return cpu_andi;
    case 0x0D: return cpu_ori;
    case 0x0E: return cpu_xori;
    case 0x0F: return when_clear(f, rs_bits, cpu_lui);
    case 0x10: return decode_cop0(f);
    case 0x11: return decode_cop1(f);
    case 0x12: return decode_cop2(f);
    case 0x14: return cpu_beql;
    case 0x15: return cpu_bnel;
    case 0x16: return when_clear(f, rt_bits, cpu_blezl);
    case 0x17: return when_clear(f, rt_bits, cpu_bgtzl);
    case 0x18: return cpu_daddi;
    case 0x19: return cpu_daddiu;
    case 0x1A: return cpu_ldl;
    case 0x1B: return cpu_ldr;
    case 0x20: return cpu_lb;
    case 0x21: return cpu_lh;
    case 0x22: return cpu_lwl;
    case 0x23: return cpu_lw;
    case 0x24: return cpu_lbu;
    case 0x25: return cpu_lhu;
    case 0x26: return cpu_lwr;
    case 0x27: return cpu_lwu;
    case 0x28: return cpu_sb;
    case 0x29: return cpu_sh;
    case 0x2A: return cpu_swl;
    case 0x2B: return cpu_sw;
    case 0x2C: return cpu_sdl;
    case 0x2D: return cpu_sdr;
    case 0x2E: return cpu_swr;
    case 0x2F: return cpu_cache;
    case 0x30: return cpu_ll;
    case 0x31: return cpu_lwc1;
    case 0x32: return cpu_lwc2;
    case 0x33: return cpu_pref;
    case 0x34: return cpu_lld;
    case 0x35: return cpu_ldc1;
    case 0x36: return cpu_ldc2;
    case 0x37: return cpu_ld;
    case 0x38: return cpu_sc;
    case 0x39: return cpu_swc1;
    case 0x3A: return cpu_swc2;
    case 0x3C: return cpu_scd;
    case 0x3D: return cpu_sdc1;
    case 0x3E: return cpu_sdc2;
    case 0x3F: return cpu_sd;
    default: return invalid;
    }
}

// clang-format on

} // namespace

void set_pseudo_form(PseudoForm form, bool enabled) {
    // Instructions built earlier keep the identity they were given; the new setting counts for
    // words decoded from now on.
    pseudo_switches()[static_cast<std::size_t>(form)].store(enabled, std::memory_order_relaxed);
}

bool pseudo_form_enabled(PseudoForm form) {
    return pseudo(form);
}

std::string_view instruction_mnemonic(InstrId id) {
    const auto index = static_cast<std::size_t>(id);
    // An identity beyond the table gives the text "invalid" instead of a read past its end.
    return index < instruction_info.size() ? instruction_info[index].mnemonic : std::string_view("invalid");
}

// The word is decoded once, here, and id_ is what later queries use. The pseudo-form switches must
// therefore be set before the first Instruction is built.
Instruction::Instruction(std::uint32_t word, std::uint32_t vram) : word_(word), vram_(vram), id_(decode_word(word)) {
}

bool Instruction::is_branch() const {
    return has_property(id_, InstrProperty::Branch);
}

std::uint32_t Instruction::branch_target() const {
    // The offset counts words from the delay slot and is signed: at 0x80000400 an immediate of
    // 0xFFFF gives 0x80000404 - 4, a branch to itself. Scaling happens while the value is signed,
    // and the unsigned sum then wraps cleanly.
    const auto offset = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(imm16())) * 4);
    return vram_ + 4 + offset;
}

bool Instruction::is_jump() const {
    return has_property(id_, InstrProperty::Jump);
}

std::uint32_t Instruction::jump_target() const {
    // The upper four bits come from the delay slot's address, not the jump's: a j at 0x8FFFFFFC
    // lands in the region 0x90000000. At 0x80001000 the word 0x0C000100 gives 0x80000400.
    return ((vram_ + 4) & 0xF0000000u) | ((word_ & 0x03FFFFFFu) << 2);
}

bool Instruction::writes_rd() const {
    // Register tracking depends on this and on writes_rt: an instruction whose table entry lacked
    // the property would leave an outdated value in its destination register.
    return has_property(id_, InstrProperty::WritesRd);
}

bool Instruction::writes_rt() const {
    return has_property(id_, InstrProperty::WritesRt);
}

} // namespace N64Talvex
