#pragma once
// The operation tables: for most instructions, which operation the
// generator performs, on which operands, with which input conversions and
// checks. The instruction translator looks an instruction's identity up in
// the four tables and hands the entry, with the instruction's fields, to the
// generator. Built during static initialisation and only read afterwards
// (any thread).

#include "n64talvex/decoder.h"

#include <array>
#include <cstdint>
#include <unordered_map>

namespace N64Talvex {

enum class OperandKind : std::uint8_t {
    RegRd = 0,
    RegRs = 1,
    RegRt = 2,
    SingleFd = 3,
    SingleFs = 4,
    SingleFt = 5,
    DoubleFd = 6,
    DoubleFs = 7,
    DoubleFt = 8,
    LowWordFd = 9,
    LowWordFs = 10,
    LowWordFt = 11,
    HighWordFd = 12,
    HighWordFs = 13,
    HighWordFt = 14,
    RawFd = 15,
    RawFs = 16,
    RawFt = 17,
    ImmUnsigned16 = 18,
    ImmSigned16 = 19,
    ShiftAmount = 20,
    ShiftAmountPlus32 = 21,
    FpCondition = 22,
    RegHi = 23,
    RegLo = 24,
    ConstZero = 25,
};

// Kinds 3 to 17 name an FPR: (kind - 3) % 3 is 0 for fd, 1 for fs, 2 for ft.
// Kinds 3 to 8 are float values (singles 3-5, doubles 6-8).
constexpr bool names_fpr(OperandKind kind) {
    return kind >= OperandKind::SingleFd && kind <= OperandKind::RawFt;
}
constexpr bool is_float_value(OperandKind kind) {
    return kind >= OperandKind::SingleFd && kind <= OperandKind::DoubleFt;
}
constexpr bool is_double_value(OperandKind kind) {
    return kind >= OperandKind::DoubleFd && kind <= OperandKind::DoubleFt;
}

// Applied to a binary or branch input before the operation. Values 1 and 5
// are unused.
enum class OperandConversion : std::uint8_t {
    AsIs = 0,
    LowWordUnsigned = 2,
    Signed64 = 3,
    Unsigned64 = 4,
    ShiftMask5 = 6,
    ShiftMask6 = 7,
};

// The 32-bit kinds sign-extend their result; comparisons give 1 or 0; loads
// read at input 0 + input 1. Value 45 is unused.
enum class BinaryOpKind : std::uint8_t {
    Add32 = 0,
    Sub32 = 1,
    Add64 = 2,
    Sub64 = 3,
    AddSingle = 4,
    AddDouble = 5,
    SubSingle = 6,
    SubDouble = 7,
    MulSingle = 8,
    MulDouble = 9,
    DivSingle = 10,
    DivDouble = 11,
    And = 12,
    Or = 13,
    Nor = 14,
    Xor = 15,
    ShiftLeft32 = 16,
    ShiftLeft64 = 17,
    ShiftRightLogical32 = 18,
    ShiftRightLogical64 = 19,
    ShiftRightArith32 = 20,
    ShiftRightArith64 = 21,
    Equal = 22,
    NotEqual = 23,
    Less = 24,
    LessEqual = 25,
    Greater = 26,
    GreaterEqual = 27,
    EqualSingle = 28,
    LessSingle = 29,
    LessEqualSingle = 30,
    EqualDouble = 31,
    LessDouble = 32,
    LessEqualDouble = 33,
    LoadDoubleword = 34,
    LoadWord = 35,
    LoadWordUnsigned = 36,
    LoadHalf = 37,
    LoadHalfUnsigned = 38,
    LoadByte = 39,
    LoadByteUnsigned = 40,
    LoadDoublewordLeft = 41,
    LoadDoublewordRight = 42,
    LoadWordLeft = 43,
    LoadWordRight = 44,
    ConstFalse = 46, // the result is 0
};

// Values 1 to 4, 6 and 7 are used by no table entry; the generator gives
// them their meaning.
enum class UnaryOpKind : std::uint8_t {
    Move = 0,
    LoadUpper = 5, // immediate << 16, sign-extended
    SignExtendWord = 8,
    NegSingle = 9,
    NegDouble = 10,
    AbsSingle = 11,
    AbsDouble = 12,
    SqrtSingle = 13,
    SqrtDouble = 14,
    CvtSingleFromWord = 15,
    CvtWordFromSingle = 16,
    CvtDoubleFromWord = 17,
    CvtWordFromDouble = 18,
    CvtDoubleFromSingle = 19,
    CvtSingleFromDouble = 20,
    CvtDoubleFromLong = 21,
    CvtLongFromDouble = 22,
    CvtSingleFromLong = 23,
    CvtLongFromSingle = 24,
    TruncWordFromSingle = 25,
    TruncWordFromDouble = 26,
    TruncLongFromSingle = 27,
    TruncLongFromDouble = 28,
    RoundWordFromSingle = 29,
    RoundWordFromDouble = 30,
    RoundLongFromSingle = 31,
    RoundLongFromDouble = 32,
    CeilWordFromSingle = 33,
    CeilWordFromDouble = 34,
    CeilLongFromSingle = 35,
    CeilLongFromDouble = 36,
    FloorWordFromSingle = 37,
    FloorWordFromDouble = 38,
    FloorLongFromSingle = 39,
    FloorLongFromDouble = 40,
};

// The address of every store is rs plus the sign-extended immediate.
enum class StoreOpKind : std::uint8_t {
    StoreDoubleword = 0,
    StoreDoublewordLeft = 1,
    StoreDoublewordRight = 2,
    StoreWord = 3,
    StoreWordLeft = 4,
    StoreWordRight = 5,
    StoreHalf = 6,
    StoreByte = 7,
    StoreFprDoubleword = 8,
    StoreFprWord = 9,
};

struct BinaryOperation {
    BinaryOpKind kind;
    OperandKind output;
    std::array<OperandConversion, 2> conversions;
    std::array<OperandKind, 2> inputs;
    bool check_fr;  // floating-point mode check of every FPR named
    bool check_nan; // NaN check of each float-value input
};

struct UnaryOperation {
    UnaryOpKind kind;
    OperandKind output;
    OperandKind input;
    bool check_fr;
    bool check_nan;
};

struct BranchOperation {
    BinaryOpKind comparison;
    std::array<OperandConversion, 2> conversions;
    std::array<OperandKind, 2> inputs;
    bool link;   // the branch also calls (bltzal and kin)
    bool likely; // the delay slot runs only when the branch is taken
};

struct StoreOperation {
    StoreOpKind kind;
    OperandKind value;
};

// The decoded fields of one instruction, passed with every table operation.
struct InstructionOperands {
    int rd = 0;
    int rs = 0;
    int rt = 0;
    int sa = 0;
    int fd = 0;
    int fs = 0;
    int ft = 0;
    int cop1_cs = 0;
    std::uint16_t imm16 = 0; // raw
    // The relocation names a symbol and the caller asked to tag reference
    // relocations.
    bool reloc_tag_as_reference = false;
    std::uint8_t reloc_type = 0;           // the effective relocation type, 0 when none
    std::uint16_t reloc_section_index = 0; // the effective target section, 0 when none
    std::uint32_t reloc_target_section_offset = 0;
};

namespace operation_tables {
// Keyed by instruction identity; no identity is in two tables.
extern const std::unordered_map<InstrId, BinaryOperation> binary;
extern const std::unordered_map<InstrId, UnaryOperation> unary;
extern const std::unordered_map<InstrId, BranchOperation> branch;
extern const std::unordered_map<InstrId, StoreOperation> store;
} // namespace operation_tables

} // namespace N64Talvex
