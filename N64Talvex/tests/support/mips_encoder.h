/*
 * Packs register numbers and immediates into 32-bit MIPS instruction words, usable in constant
 * expressions. A few packers place the raw fields, and thin wrappers fix the opcode or function
 * code and take operands in roughly assembly order. Register numbers are not range-checked, so one
 * above 31 spills into the neighbouring field. Results are plain numeric instructions; a Function
 * holds words in file order, so they must go through file_order_word first.
 */
#pragma once
// Encodes R4300 instructions for tests that build code in C++ (generated
// sequences, one-instruction edge cases). Registers are numbers; branch
// offsets are in instructions relative to the delay slot, as encoded.

#include <cstdint>

namespace N64Talvex::test::mips {

// One encoder per line, as a table.
// clang-format off

// Register numbers by their ABI names.
enum Reg : int {
    // An unscoped enum, so the names convert to the int parameters of the encoders without a cast.
    zero = 0, at = 1, v0 = 2, v1 = 3, a0 = 4, a1 = 5, a2 = 6, a3 = 7,
    t0 = 8, t1 = 9, t2 = 10, t3 = 11, t4 = 12, t5 = 13, t6 = 14, t7 = 15,
    s0 = 16, s1 = 17, s2 = 18, s3 = 19, s4 = 20, s5 = 21, s6 = 22, s7 = 23,
    t8 = 24, t9 = 25, k0 = 26, k1 = 27, gp = 28, sp = 29, fp = 30, ra = 31,
};

// Parameters follow the field order from bit 25 down, not assembly order; the major opcode stays
// 0. addu(v0, a0, a1) arrives as rs 4, rt 5, rd 2, funct 33 and gives 0x00851021.
constexpr std::uint32_t r_type(int rs, int rt, int rd, int sa, int funct) {
    return (static_cast<std::uint32_t>(rs) << 21) | (static_cast<std::uint32_t>(rt) << 16) | (static_cast<std::uint32_t>(rd) << 11) |
        (static_cast<std::uint32_t>(sa) << 6) | static_cast<std::uint32_t>(funct);
}
// The mask stops the sign bits of a negative immediate from overwriting the opcode and registers:
// addiu(sp, sp, -16) gives 0x27BDFFF0. Wider values lose their upper bits without notice.
constexpr std::uint32_t i_type(int op, int rs, int rt, std::int32_t imm) {
    return (static_cast<std::uint32_t>(op) << 26) | (static_cast<std::uint32_t>(rs) << 21) | (static_cast<std::uint32_t>(rt) << 16) |
        (static_cast<std::uint32_t>(imm) & 0xFFFF);
}
// Opcode 17 is coprocessor 1. The field at bit 21 holds either an operand format or, for register
// moves, the kind of move.
constexpr std::uint32_t cop1_type(int fmt, int ft, int fs, int fd, int funct) {
    return (17u << 26) | (static_cast<std::uint32_t>(fmt) << 21) | (static_cast<std::uint32_t>(ft) << 16) |
        (static_cast<std::uint32_t>(fs) << 11) | (static_cast<std::uint32_t>(fd) << 6) | static_cast<std::uint32_t>(funct);
}

// The all-zero word is sll $zero, $zero, 0.
constexpr std::uint32_t nop() { return 0; }
// Special (R-type) forms: rd = rs op rt.
constexpr std::uint32_t special(int funct, int rd, int rs, int rt) { return r_type(rs, rt, rd, 0, funct); }
// The value to shift is in rt, and rs stays 0. sa has five bits, so amounts run from 0 to 31.
constexpr std::uint32_t shift(int funct, int rd, int rt, int sa) { return r_type(0, rt, rd, sa, funct); }
constexpr std::uint32_t addu(int rd, int rs, int rt) { return special(33, rd, rs, rt); }
constexpr std::uint32_t subu(int rd, int rs, int rt) { return special(35, rd, rs, rt); }
constexpr std::uint32_t slt(int rd, int rs, int rt) { return special(42, rd, rs, rt); }
constexpr std::uint32_t sltu(int rd, int rs, int rt) { return special(43, rd, rs, rt); }
constexpr std::uint32_t daddu(int rd, int rs, int rt) { return special(45, rd, rs, rt); }
// The trailing underscore is needed because "or" is an operator token in C++; break_ has one
// because break is a keyword.
constexpr std::uint32_t or_(int rd, int rs, int rt) { return special(37, rd, rs, rt); }
constexpr std::uint32_t sll(int rd, int rt, int sa) { return shift(0, rd, rt, sa); }
// Shifts by sa + 32, so an sa of 0 moves the low word into the high word.
constexpr std::uint32_t dsll32(int rd, int rt, int sa) { return shift(60, rd, rt, sa); }
// The word emitted after a jump or branch is its delay slot, which the caller must supply.
constexpr std::uint32_t jr(int rs) { return r_type(rs, 0, 0, 0, 8); }
// The link register comes first: jalr(ra, t9) gives 0x0320F809.
constexpr std::uint32_t jalr(int rd, int rs) { return r_type(rs, 0, rd, 0, 9); }
constexpr std::uint32_t syscall() { return 12; }
constexpr std::uint32_t teq(int rs, int rt) { return r_type(rs, rt, 0, 0, 52); }
constexpr std::uint32_t break_(int code) { return (static_cast<std::uint32_t>(code) << 16) | 13; }
constexpr std::uint32_t mfhi(int rd) { return r_type(0, 0, rd, 0, 16); }
constexpr std::uint32_t mflo(int rd) { return r_type(0, 0, rd, 0, 18); }
// There is no destination register: results go to HI and LO. Dividing 17 by 5 leaves the quotient
// 3 in LO and the remainder 2 in HI.
constexpr std::uint32_t muldiv(int funct, int rs, int rt) { return r_type(rs, rt, 0, 0, funct); }
constexpr std::uint32_t mult(int rs, int rt) { return muldiv(24, rs, rt); }
constexpr std::uint32_t multu(int rs, int rt) { return muldiv(25, rs, rt); }
constexpr std::uint32_t div(int rs, int rt) { return muldiv(26, rs, rt); }
constexpr std::uint32_t divu(int rs, int rt) { return muldiv(27, rs, rt); }
constexpr std::uint32_t ddiv(int rs, int rt) { return muldiv(30, rs, rt); }
constexpr std::uint32_t ddivu(int rs, int rt) { return muldiv(31, rs, rt); }
// Immediate forms.
constexpr std::uint32_t addiu(int rt, int rs, std::int32_t imm) { return i_type(9, rs, rt, imm); }
constexpr std::uint32_t daddiu(int rt, int rs, std::int32_t imm) { return i_type(25, rs, rt, imm); }
// ori zero-extends its immediate while addiu sign-extends. To build 0x80018000, pair lui 0x8001
// with ori 0x8000, or lui 0x8002 with addiu -0x8000.
constexpr std::uint32_t ori(int rt, int rs, std::int32_t imm) { return i_type(13, rs, rt, imm); }
constexpr std::uint32_t lui(int rt, std::int32_t imm) { return i_type(15, 0, rt, imm); }
// Loads and stores: op(rt, offset, base).
constexpr std::uint32_t memory(int op, int rt, std::int32_t offset, int base) { return i_type(op, base, rt, offset); }
// The helper moves the base into the rs field: lw(t0, 8, sp) gives 0x8FA80008.
constexpr std::uint32_t lb(int rt, std::int32_t offset, int base) { return memory(32, rt, offset, base); }
constexpr std::uint32_t lh(int rt, std::int32_t offset, int base) { return memory(33, rt, offset, base); }
// On this big-endian machine an unaligned word at offset n takes lwl at n and lwr at n + 3; swl
// and swr pair the same way.
constexpr std::uint32_t lwl(int rt, std::int32_t offset, int base) { return memory(34, rt, offset, base); }
constexpr std::uint32_t lw(int rt, std::int32_t offset, int base) { return memory(35, rt, offset, base); }
constexpr std::uint32_t lbu(int rt, std::int32_t offset, int base) { return memory(36, rt, offset, base); }
constexpr std::uint32_t lhu(int rt, std::int32_t offset, int base) { return memory(37, rt, offset, base); }
constexpr std::uint32_t lwr(int rt, std::int32_t offset, int base) { return memory(38, rt, offset, base); }
// Zero-extends into the 64-bit register, where lw sign-extends.
constexpr std::uint32_t lwu(int rt, std::int32_t offset, int base) { return memory(39, rt, offset, base); }
// The doubleword pair works like lwl and lwr, with ldr at n + 7.
constexpr std::uint32_t ldl(int rt, std::int32_t offset, int base) { return memory(26, rt, offset, base); }
constexpr std::uint32_t ldr(int rt, std::int32_t offset, int base) { return memory(27, rt, offset, base); }
constexpr std::uint32_t ld(int rt, std::int32_t offset, int base) { return memory(55, rt, offset, base); }
constexpr std::uint32_t sb(int rt, std::int32_t offset, int base) { return memory(40, rt, offset, base); }
constexpr std::uint32_t sh(int rt, std::int32_t offset, int base) { return memory(41, rt, offset, base); }
constexpr std::uint32_t swl(int rt, std::int32_t offset, int base) { return memory(42, rt, offset, base); }
constexpr std::uint32_t sw(int rt, std::int32_t offset, int base) { return memory(43, rt, offset, base); }
constexpr std::uint32_t sdl(int rt, std::int32_t offset, int base) { return memory(44, rt, offset, base); }
constexpr std::uint32_t sdr(int rt, std::int32_t offset, int base) { return memory(45, rt, offset, base); }
constexpr std::uint32_t swr(int rt, std::int32_t offset, int base) { return memory(46, rt, offset, base); }
constexpr std::uint32_t sd(int rt, std::int32_t offset, int base) { return memory(63, rt, offset, base); }
// The floating-point register number takes the place of rt; the base is still a general register.
constexpr std::uint32_t lwc1(int ft, std::int32_t offset, int base) { return memory(49, ft, offset, base); }
constexpr std::uint32_t ldc1(int ft, std::int32_t offset, int base) { return memory(53, ft, offset, base); }
constexpr std::uint32_t swc1(int ft, std::int32_t offset, int base) { return memory(57, ft, offset, base); }
constexpr std::uint32_t sdc1(int ft, std::int32_t offset, int base) { return memory(61, ft, offset, base); }
// Branches: offset in instructions from the delay slot.
constexpr std::uint32_t beq(int rs, int rt, std::int32_t offset) { return i_type(4, rs, rt, offset); }
// An offset of -3 in a branch at 0x80000410 counts from the delay slot at 0x80000414 and lands on
// 0x80000408.
constexpr std::uint32_t bne(int rs, int rt, std::int32_t offset) { return i_type(5, rs, rt, offset); }
// The likely form: its delay slot is skipped when the branch is not taken.
constexpr std::uint32_t beql(int rs, int rt, std::int32_t offset) { return i_type(20, rs, rt, offset); }
// Only 26 bits of the word index fit, so j(0x80000400) gives 0x08000100. The processor takes the
// top four address bits from the delay slot's address, so the target must lie in the same 256 MB
// region.
constexpr std::uint32_t j(std::uint32_t target) { return (2u << 26) | ((target >> 2) & 0x03FFFFFF); }
constexpr std::uint32_t jal(std::uint32_t target) { return (3u << 26) | ((target >> 2) & 0x03FFFFFF); }
// Coprocessors.
constexpr std::uint32_t mfc0(int rt, int rd) { return (16u << 26) | (static_cast<std::uint32_t>(rt) << 16) | (static_cast<std::uint32_t>(rd) << 11); }
// Same fields as mfc0, with 4 in the rs position to reverse the direction.
constexpr std::uint32_t mtc0(int rt, int rd) { return mfc0(rt, rd) | (4u << 21); }
// In the moves below, the general register sits in the ft field, and the first argument selects
// the move instead of a format.
constexpr std::uint32_t mfc1(int rt, int fs) { return cop1_type(0, rt, fs, 0, 0); }
constexpr std::uint32_t mtc1(int rt, int fs) { return cop1_type(4, rt, fs, 0, 0); }
constexpr std::uint32_t dmtc1(int rt, int fs) { return cop1_type(5, rt, fs, 0, 0); }
constexpr std::uint32_t cfc1(int rt, int fs) { return cop1_type(2, rt, fs, 0, 0); }
constexpr std::uint32_t ctc1(int rt, int fs) { return cop1_type(6, rt, fs, 0, 0); }
// Format codes for fpu: single, double and 32-bit integer.
constexpr int fmt_s = 16;
constexpr int fmt_d = 17;
constexpr int fmt_w = 20;
// ft defaults to 0 for operations with one source, such as conversions. fpu(fmt_s, 0, 0, 2, 4) is
// add.s $f0, $f2, $f4, or 0x46041000.
constexpr std::uint32_t fpu(int fmt, int funct, int fd, int fs, int ft = 0) { return cop1_type(fmt, ft, fs, fd, funct); }

// clang-format on

} // namespace N64Talvex::test::mips
