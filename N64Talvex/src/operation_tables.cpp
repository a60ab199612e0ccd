// The contents of the four operation tables. The unordered FPU comparisons
// (c.un, c.ueq, c.ult, c.ule and their signalling twins) share the kinds of
// the ordered ones: NaN operands are not told apart.
#include "n64talvex/operations.h"

#include <utility>

namespace N64Talvex {

namespace {

using enum InstrId;
using enum OperandKind;
using enum OperandConversion;
using enum BinaryOpKind;
using enum UnaryOpKind;
using enum StoreOpKind;

// Both operands reach the operation unchanged. The right shifts and the less-than rows depend on
// how the register's sign and width are read, so they name their conversions instead.
constexpr std::array<OperandConversion, 2> as_is {AsIs, AsIs};

// Turns one row array into a lookup map. Taking the array by reference lets the compiler deduce
// the entry type and N, so a call names neither. The ids within an array must be distinct: the map
// keeps one entry per key, so a repeated id would lose a row without any message. The size checks
// below would not notice, since they count rows and not map entries.
template <typename Entry, std::size_t N>
std::unordered_map<InstrId, Entry> build(const std::pair<InstrId, Entry> (&rows)[N]) {
    return std::unordered_map<InstrId, Entry>(std::begin(rows), std::end(rows));
}

// Builds the row of one FPU compare. The result goes to FpCondition and not to an FPR; the bc1f
// and bc1t rows read it back and compare it with zero. The row asks for the float mode check on
// its operands but not for the NaN check. Compares that pass ConstFalse still name their two
// operands, so the mode check applies to them too.
constexpr BinaryOperation fpu_compare(BinaryOpKind kind, OperandKind fs, OperandKind ft) {
    return {kind, FpCondition, as_is, {fs, ft}, true, false};
}

// The conversions pair up with the inputs by position. Variable shifts list rt first as the value
// and rs second as the count: with rs = 33, sllv keeps five bits and shifts by 1, while dsllv
// keeps six and shifts by 33. The "32" forms add 32 to the encoded amount, so dsll32 with 4 shifts
// by 36. The lw and addiu rows must agree in output, conversions and inputs, because run() sends a
// jump-table lw through the addiu row to get the entry's address.
constexpr std::pair<InstrId, BinaryOperation> binary_rows[] = {
    {cpu_addu, {Add32, RegRd, as_is, {RegRs, RegRt}, false, false}},
    {cpu_add, {Add32, RegRd, as_is, {RegRs, RegRt}, false, false}},
    {cpu_subu, {Sub32, RegRd, as_is, {RegRs, RegRt}, false, false}},
    {cpu_sub, {Sub32, RegRd, as_is, {RegRs, RegRt}, false, false}},
    {cpu_negu, {Sub32, RegRd, as_is, {RegRs, RegRt}, false, false}},
    {cpu_daddu, {Add64, RegRd, as_is, {RegRs, RegRt}, false, false}},
    {cpu_dadd, {Add64, RegRd, as_is, {RegRs, RegRt}, false, false}},
    {cpu_dsubu, {Sub64, RegRd, as_is, {RegRs, RegRt}, false, false}},
    {cpu_dsub, {Sub64, RegRd, as_is, {RegRs, RegRt}, false, false}},
    {cpu_addiu, {Add32, RegRt, as_is, {RegRs, ImmSigned16}, false, false}},
    {cpu_addi, {Add32, RegRt, as_is, {RegRs, ImmSigned16}, false, false}},
    {cpu_daddiu, {Add64, RegRt, as_is, {RegRs, ImmSigned16}, false, false}},
    {cpu_daddi, {Add64, RegRt, as_is, {RegRs, ImmSigned16}, false, false}},
    {cpu_and, {And, RegRd, as_is, {RegRs, RegRt}, false, false}},
    {cpu_or, {Or, RegRd, as_is, {RegRs, RegRt}, false, false}},
    {cpu_nor, {Nor, RegRd, as_is, {RegRs, RegRt}, false, false}},
    {cpu_xor, {Xor, RegRd, as_is, {RegRs, RegRt}, false, false}},
    {cpu_andi, {And, RegRt, as_is, {RegRs, ImmUnsigned16}, false, false}},
    {cpu_ori, {Or, RegRt, as_is, {RegRs, ImmUnsigned16}, false, false}},
    {cpu_xori, {Xor, RegRt, as_is, {RegRs, ImmUnsigned16}, false, false}},
    {cpu_sllv, {ShiftLeft32, RegRd, {AsIs, ShiftMask5}, {RegRt, RegRs}, false, false}},
    {cpu_dsllv, {ShiftLeft64, RegRd, {AsIs, ShiftMask6}, {RegRt, RegRs}, false, false}},
    {cpu_srlv, {ShiftRightLogical32, RegRd, {LowWordUnsigned, ShiftMask5}, {RegRt, RegRs}, false, false}},
    {cpu_dsrlv, {ShiftRightLogical64, RegRd, {Unsigned64, ShiftMask6}, {RegRt, RegRs}, false, false}},
    {cpu_srav, {ShiftRightArith32, RegRd, {Signed64, ShiftMask5}, {RegRt, RegRs}, false, false}},
    {cpu_dsrav, {ShiftRightArith64, RegRd, {Signed64, ShiftMask6}, {RegRt, RegRs}, false, false}},
    {cpu_sll, {ShiftLeft32, RegRd, as_is, {RegRt, ShiftAmount}, false, false}},
    {cpu_dsll, {ShiftLeft64, RegRd, as_is, {RegRt, ShiftAmount}, false, false}},
    {cpu_dsll32, {ShiftLeft64, RegRd, as_is, {RegRt, ShiftAmountPlus32}, false, false}},
    {cpu_srl, {ShiftRightLogical32, RegRd, {LowWordUnsigned, AsIs}, {RegRt, ShiftAmount}, false, false}},
    {cpu_dsrl, {ShiftRightLogical64, RegRd, {Unsigned64, AsIs}, {RegRt, ShiftAmount}, false, false}},
    {cpu_dsrl32, {ShiftRightLogical64, RegRd, {Unsigned64, AsIs}, {RegRt, ShiftAmountPlus32}, false, false}},
    {cpu_sra, {ShiftRightArith32, RegRd, {Signed64, AsIs}, {RegRt, ShiftAmount}, false, false}},
    {cpu_dsra, {ShiftRightArith64, RegRd, {Signed64, AsIs}, {RegRt, ShiftAmount}, false, false}},
    {cpu_dsra32, {ShiftRightArith64, RegRd, {Signed64, AsIs}, {RegRt, ShiftAmountPlus32}, false, false}},
    {cpu_slt, {Less, RegRd, {Signed64, Signed64}, {RegRs, RegRt}, false, false}},
    {cpu_sltu, {Less, RegRd, {Unsigned64, Unsigned64}, {RegRs, RegRt}, false, false}},
    {cpu_slti, {Less, RegRt, {Signed64, AsIs}, {RegRs, ImmSigned16}, false, false}},
    {cpu_sltiu, {Less, RegRt, {Unsigned64, AsIs}, {RegRs, ImmSigned16}, false, false}},
    {cpu_add_s, {AddSingle, SingleFd, as_is, {SingleFs, SingleFt}, true, true}},
    {cpu_sub_s, {SubSingle, SingleFd, as_is, {SingleFs, SingleFt}, true, true}},
    {cpu_mul_s, {MulSingle, SingleFd, as_is, {SingleFs, SingleFt}, true, true}},
    {cpu_div_s, {DivSingle, SingleFd, as_is, {SingleFs, SingleFt}, true, true}},
    {cpu_add_d, {AddDouble, DoubleFd, as_is, {DoubleFs, DoubleFt}, true, true}},
    {cpu_sub_d, {SubDouble, DoubleFd, as_is, {DoubleFs, DoubleFt}, true, true}},
    {cpu_mul_d, {MulDouble, DoubleFd, as_is, {DoubleFs, DoubleFt}, true, true}},
    {cpu_div_d, {DivDouble, DoubleFd, as_is, {DoubleFs, DoubleFt}, true, true}},
    {cpu_c_eq_s, fpu_compare(EqualSingle, SingleFs, SingleFt)},
    {cpu_c_ueq_s, fpu_compare(EqualSingle, SingleFs, SingleFt)},
    {cpu_c_seq_s, fpu_compare(EqualSingle, SingleFs, SingleFt)},
    {cpu_c_ngl_s, fpu_compare(EqualSingle, SingleFs, SingleFt)},
    {cpu_c_olt_s, fpu_compare(LessSingle, SingleFs, SingleFt)},
    {cpu_c_ult_s, fpu_compare(LessSingle, SingleFs, SingleFt)},
    {cpu_c_lt_s, fpu_compare(LessSingle, SingleFs, SingleFt)},
    {cpu_c_nge_s, fpu_compare(LessSingle, SingleFs, SingleFt)},
    {cpu_c_ole_s, fpu_compare(LessEqualSingle, SingleFs, SingleFt)},
    {cpu_c_ule_s, fpu_compare(LessEqualSingle, SingleFs, SingleFt)},
    {cpu_c_le_s, fpu_compare(LessEqualSingle, SingleFs, SingleFt)},
    {cpu_c_ngt_s, fpu_compare(LessEqualSingle, SingleFs, SingleFt)},
    {cpu_c_f_s, fpu_compare(ConstFalse, SingleFs, SingleFt)},
    {cpu_c_un_s, fpu_compare(ConstFalse, SingleFs, SingleFt)},
    {cpu_c_sf_s, fpu_compare(ConstFalse, SingleFs, SingleFt)},
    {cpu_c_ngle_s, fpu_compare(ConstFalse, SingleFs, SingleFt)},
    {cpu_c_eq_d, fpu_compare(EqualDouble, DoubleFs, DoubleFt)},
    {cpu_c_ueq_d, fpu_compare(EqualDouble, DoubleFs, DoubleFt)},
    {cpu_c_seq_d, fpu_compare(EqualDouble, DoubleFs, DoubleFt)},
    {cpu_c_ngl_d, fpu_compare(EqualDouble, DoubleFs, DoubleFt)},
    {cpu_c_olt_d, fpu_compare(LessDouble, DoubleFs, DoubleFt)},
    {cpu_c_ult_d, fpu_compare(LessDouble, DoubleFs, DoubleFt)},
    {cpu_c_lt_d, fpu_compare(LessDouble, DoubleFs, DoubleFt)},
    {cpu_c_nge_d, fpu_compare(LessDouble, DoubleFs, DoubleFt)},
    {cpu_c_ole_d, fpu_compare(LessEqualDouble, DoubleFs, DoubleFt)},
    {cpu_c_ule_d, fpu_compare(LessEqualDouble, DoubleFs, DoubleFt)},
    {cpu_c_le_d, fpu_compare(LessEqualDouble, DoubleFs, DoubleFt)},
    {cpu_c_ngt_d, fpu_compare(LessEqualDouble, DoubleFs, DoubleFt)},
    {cpu_c_f_d, fpu_compare(ConstFalse, DoubleFs, DoubleFt)},
    {cpu_c_un_d, fpu_compare(ConstFalse, DoubleFs, DoubleFt)},
    {cpu_c_sf_d, fpu_compare(ConstFalse, DoubleFs, DoubleFt)},
    {cpu_c_ngle_d, fpu_compare(ConstFalse, DoubleFs, DoubleFt)},
    {cpu_ld, {LoadDoubleword, RegRt, as_is, {RegRs, ImmSigned16}, false, false}},
    {cpu_lw, {LoadWord, RegRt, as_is, {RegRs, ImmSigned16}, false, false}},
    {cpu_lwu, {LoadWordUnsigned, RegRt, as_is, {RegRs, ImmSigned16}, false, false}},
    {cpu_lh, {LoadHalf, RegRt, as_is, {RegRs, ImmSigned16}, false, false}},
    {cpu_lhu, {LoadHalfUnsigned, RegRt, as_is, {RegRs, ImmSigned16}, false, false}},
    {cpu_lb, {LoadByte, RegRt, as_is, {RegRs, ImmSigned16}, false, false}},
    {cpu_lbu, {LoadByteUnsigned, RegRt, as_is, {RegRs, ImmSigned16}, false, false}},
    {cpu_ldl, {LoadDoublewordLeft, RegRt, as_is, {RegRs, ImmSigned16}, false, false}},
    {cpu_ldr, {LoadDoublewordRight, RegRt, as_is, {RegRs, ImmSigned16}, false, false}},
    {cpu_lwl, {LoadWordLeft, RegRt, as_is, {RegRs, ImmSigned16}, false, false}},
    {cpu_lwr, {LoadWordRight, RegRt, as_is, {RegRs, ImmSigned16}, false, false}},
    {cpu_lwc1, {LoadWord, LowWordFt, as_is, {RegRs, ImmSigned16}, false, false}},
    {cpu_ldc1, {LoadDoubleword, RawFt, as_is, {RegRs, ImmSigned16}, true, false}},
};

// These rows have no conversion column, so any change of width or sign has to be part of the kind.
// That is why mfc1 is a SignExtendWord and not a Move: a low word of 0x80000000 must arrive in the
// 64-bit register as 0xFFFFFFFF80000000. Rows that read LowWordFs or RawFs leave the NaN flag off,
// as their input is an integer or plain bits, and so do mov.s and mov.d, which only copy. The
// moves between general and FPU registers ask for neither check.
constexpr std::pair<InstrId, UnaryOperation> unary_rows[] = {
    {cpu_lui, {LoadUpper, RegRt, ImmUnsigned16, false, false}},
    {cpu_mthi, {Move, RegHi, RegRs, false, false}},
    {cpu_mtlo, {Move, RegLo, RegRs, false, false}},
    {cpu_mfhi, {Move, RegRd, RegHi, false, false}},
    {cpu_mflo, {Move, RegRd, RegLo, false, false}},
    {cpu_mtc1, {Move, LowWordFs, RegRt, false, false}},
    {cpu_mfc1, {SignExtendWord, RegRt, LowWordFs, false, false}},
    {cpu_dmtc1, {Move, RawFs, RegRt, false, false}},
    {cpu_dmfc1, {Move, RegRt, RawFs, false, false}},
    {cpu_mov_s, {Move, SingleFd, SingleFs, true, false}},
    {cpu_mov_d, {Move, DoubleFd, DoubleFs, true, false}},
    {cpu_neg_s, {NegSingle, SingleFd, SingleFs, true, true}},
    {cpu_abs_s, {AbsSingle, SingleFd, SingleFs, true, true}},
    {cpu_sqrt_s, {SqrtSingle, SingleFd, SingleFs, true, true}},
    {cpu_neg_d, {NegDouble, DoubleFd, DoubleFs, true, true}},
    {cpu_abs_d, {AbsDouble, DoubleFd, DoubleFs, true, true}},
    {cpu_sqrt_d, {SqrtDouble, DoubleFd, DoubleFs, true, true}},
    {cpu_cvt_s_w, {CvtSingleFromWord, SingleFd, LowWordFs, true, false}},
    {cpu_cvt_d_w, {CvtDoubleFromWord, DoubleFd, LowWordFs, true, false}},
    {cpu_cvt_w_s, {CvtWordFromSingle, LowWordFd, SingleFs, true, false}},
    {cpu_cvt_w_d, {CvtWordFromDouble, LowWordFd, DoubleFs, true, false}},
    {cpu_cvt_d_s, {CvtDoubleFromSingle, DoubleFd, SingleFs, true, true}},
    {cpu_cvt_s_d, {CvtSingleFromDouble, SingleFd, DoubleFs, true, true}},
    {cpu_cvt_d_l, {CvtDoubleFromLong, DoubleFd, RawFs, true, false}},
    {cpu_cvt_s_l, {CvtSingleFromLong, SingleFd, RawFs, true, false}},
    {cpu_cvt_l_d, {CvtLongFromDouble, RawFd, DoubleFs, true, true}},
    {cpu_cvt_l_s, {CvtLongFromSingle, RawFd, SingleFs, true, true}},
    {cpu_trunc_w_s, {TruncWordFromSingle, LowWordFd, SingleFs, true, false}},
    {cpu_round_w_s, {RoundWordFromSingle, LowWordFd, SingleFs, true, false}},
    {cpu_ceil_w_s, {CeilWordFromSingle, LowWordFd, SingleFs, true, false}},
    {cpu_floor_w_s, {FloorWordFromSingle, LowWordFd, SingleFs, true, false}},
    {cpu_trunc_w_d, {TruncWordFromDouble, LowWordFd, DoubleFs, true, false}},
    {cpu_round_w_d, {RoundWordFromDouble, LowWordFd, DoubleFs, true, false}},
    {cpu_ceil_w_d, {CeilWordFromDouble, LowWordFd, DoubleFs, true, false}},
    {cpu_floor_w_d, {FloorWordFromDouble, LowWordFd, DoubleFs, true, false}},
};

// For comparisons of a register with zero, only the register needs a signed reading; zero is the
// same either way. A register holding 0xFFFFFFFFFFFFFFFF is -1, so bltz must be taken, whereas
// read as unsigned no value lies below zero.
constexpr std::array<OperandConversion, 2> signed_first {Signed64, AsIs};

// The last two flags are link and likely, in that order. Link makes table_operation() write $ra
// and call the target instead of jumping to a label; likely makes the driver skip the delay slot
// when the branch is not taken. So bgezal is true, false, bgezl is false, true, and bgezall sets
// both. Equality does not depend on sign, so beq and bne take their registers as they are. The
// unconditional b has no row, because special() handles it before the tables are searched.
constexpr std::pair<InstrId, BranchOperation> branch_rows[] = {
    {cpu_beq, {Equal, as_is, {RegRs, RegRt}, false, false}},
    {cpu_beql, {Equal, as_is, {RegRs, RegRt}, false, true}},
    {cpu_bne, {NotEqual, as_is, {RegRs, RegRt}, false, false}},
    {cpu_bnel, {NotEqual, as_is, {RegRs, RegRt}, false, true}},
    {cpu_bgez, {GreaterEqual, signed_first, {RegRs, ConstZero}, false, false}},
    {cpu_bgezl, {GreaterEqual, signed_first, {RegRs, ConstZero}, false, true}},
    {cpu_bgtz, {Greater, signed_first, {RegRs, ConstZero}, false, false}},
    {cpu_bgtzl, {Greater, signed_first, {RegRs, ConstZero}, false, true}},
    {cpu_blez, {LessEqual, signed_first, {RegRs, ConstZero}, false, false}},
    {cpu_blezl, {LessEqual, signed_first, {RegRs, ConstZero}, false, true}},
    {cpu_bltz, {Less, signed_first, {RegRs, ConstZero}, false, false}},
    {cpu_bltzl, {Less, signed_first, {RegRs, ConstZero}, false, true}},
    {cpu_bgezal, {GreaterEqual, signed_first, {RegRs, ConstZero}, true, false}},
    {cpu_bgezall, {GreaterEqual, signed_first, {RegRs, ConstZero}, true, true}},
    {cpu_bltzal, {Less, signed_first, {RegRs, ConstZero}, true, false}},
    {cpu_bltzall, {Less, signed_first, {RegRs, ConstZero}, true, true}},
    {cpu_bc1f, {Equal, as_is, {FpCondition, ConstZero}, false, false}},
    {cpu_bc1fl, {Equal, as_is, {FpCondition, ConstZero}, false, true}},
    {cpu_bc1t, {NotEqual, as_is, {FpCondition, ConstZero}, false, false}},
    {cpu_bc1tl, {NotEqual, as_is, {FpCondition, ConstZero}, false, true}},
};

// A store row holds only the kind and the register that supplies the value; base and offset reach
// the generator through the instruction's operands. There are no check flags here either:
// table_operation() recognises StoreFprDoubleword by its kind and adds the float mode check
// itself. A new store kind that needs the check has to be added to that test.
constexpr std::pair<InstrId, StoreOperation> store_rows[] = {
    {cpu_sd, {StoreDoubleword, RegRt}},
    {cpu_sdl, {StoreDoublewordLeft, RegRt}},
    {cpu_sdr, {StoreDoublewordRight, RegRt}},
    {cpu_sw, {StoreWord, RegRt}},
    {cpu_swl, {StoreWordLeft, RegRt}},
    {cpu_swr, {StoreWordRight, RegRt}},
    {cpu_sh, {StoreHalf, RegRt}},
    {cpu_sb, {StoreByte, RegRt}},
    {cpu_sdc1, {StoreFprDoubleword, RawFt}},
    {cpu_swc1, {StoreFprWord, LowWordFt}},
};

// The counts fail the build when a row is lost or added by accident. Whoever adds an instruction
// on purpose raises the matching number.
static_assert(std::size(binary_rows) == 92);
static_assert(std::size(unary_rows) == 35);
static_assert(std::size(branch_rows) == 20);
static_assert(std::size(store_rows) == 10);

} // namespace

namespace operation_tables {
// The maps are filled during static initialisation, whose order between source files is not fixed,
// so initialisers of other globals must not look anything up here. Once filled they are const, and
// lookups from several threads do not disturb each other.
const std::unordered_map<InstrId, BinaryOperation> binary = build(binary_rows);
// An id belongs in one table only. table_operation() searches binary, unary, branch and store in
// that order and stops at the first hit, so a second entry in a later table would never be
// reached. An id found in no table, and not handled by special(), ends the translation with an
// "Unhandled instruction" message.
const std::unordered_map<InstrId, UnaryOperation> unary = build(unary_rows);
const std::unordered_map<InstrId, BranchOperation> branch = build(branch_rows);
const std::unordered_map<InstrId, StoreOperation> store = build(store_rows);
} // namespace operation_tables

} // namespace N64Talvex
