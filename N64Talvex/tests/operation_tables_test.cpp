// The four operation tables, row by row, written the way the recording
// generator names their entries.
#include "recording_generator.h"

#include "n64talvex/operations.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>
#include <string>

namespace N64Talvex {
namespace {

using test::name_of;

// Builds one operand column. A conversion is appended after a colon, and AsIs adds nothing, so
// sllv's count reads "RegRs:ShiftMask5" while its shifted value is plain "RegRt". An expected row
// without a colon therefore also asserts that the operand is used unconverted.
std::string input(OperandKind kind, OperandConversion conversion) {
    return conversion == OperandConversion::AsIs ? name_of(kind) : name_of(kind) + ":" + name_of(conversion);
}

// Each flag that is set brings its own leading space, which is why the describe functions put no
// separator before the last placeholder. Both set gives " FR NaN", only the second gives " NaN",
// and neither gives an empty string, so a row never ends in a stray space.
std::string flags(bool a, const char* a_name, bool b, const char* b_name) {
    return std::string(a ? std::string(" ") + a_name : "") + (b ? std::string(" ") + b_name : "");
}

// Turns a table into mnemonic-to-text form so that it compares directly with what expand returns.
// The sorted map removes the unordered table's iteration order from the comparison and from the
// failure output. Entry is deduced from the table and the describe function alike, so the two must
// agree.
template <typename Entry>
std::map<std::string, std::string> rows(const std::unordered_map<InstrId, Entry>& table, std::string (*describe)(const Entry&)) {
    std::map<std::string, std::string> result;
    for (const auto& [id, entry] : table) {
        // Assignment through the index overwrites: two ids with the same mnemonic would collapse
        // into one row here without a failure. The separate size expectation in each table test
        // counts the ids themselves and would show the difference.
        result[std::string(instruction_mnemonic(id))] = describe(entry);
    }
    return result;
}

// Column order is kind, output, first input, second input, flags. Input order matters: the
// variable shifts list the shifted value first and the count second, so sllv reads "ShiftLeft32
// RegRd RegRt RegRs:ShiftMask5", although rs comes before rt in rows such as addu.
std::string describe_binary(const BinaryOperation& e) {
    return fmt::format("{} {} {} {}{}", name_of(e.kind), name_of(e.output), input(e.inputs[0], e.conversions[0]),
        input(e.inputs[1], e.conversions[1]), flags(e.check_fr, "FR", e.check_nan, "NaN"));
}

// The single input is named directly rather than through input(), so a unary row has no colon
// form. Where a move has to change the value, the kind says so: mfc1 is "SignExtendWord", while
// mtc1 is a plain "Move".
std::string describe_unary(const UnaryOperation& e) {
    return fmt::format("{} {} {}{}", name_of(e.kind), name_of(e.output), name_of(e.input), flags(e.check_fr, "FR", e.check_nan, "NaN"));
}

// The row has no output column; it starts with the comparison that decides whether the branch is
// taken. With both flags set, bgezall reads "GreaterEqual RegRs:Signed64 ConstZero link likely".
std::string describe_branch(const BranchOperation& e) {
    return fmt::format("{} {} {}{}", name_of(e.comparison), input(e.inputs[0], e.conversions[0]), input(e.inputs[1], e.conversions[1]),
        flags(e.link, "link", e.likely, "likely"));
}

// Only the kind and the stored value are compared. No address operand appears in these rows,
// unlike the loads in the binary table, which spell out RegRs and ImmSigned16.
std::string describe_store(const StoreOperation& e) {
    return fmt::format("{} {}", name_of(e.kind), name_of(e.value));
}

// Rows that share every column are given once for several mnemonics.
std::map<std::string, std::string> expand(std::initializer_list<std::pair<std::initializer_list<const char*>, const char*>> merged) {
    std::map<std::string, std::string> result;
    for (const auto& [mnemonics, row] : merged) {
        for (const char* mnemonic : mnemonics) {
            // emplace keeps the first row when a mnemonic is repeated, and its false result
            // reports the repeat instead of letting a typing slip hide behind an overwrite. The
            // check has to be an EXPECT: GoogleTest's ASSERT macros return without a value, which
            // a function returning a map does not allow.
            EXPECT_TRUE(result.emplace(mnemonic, row).second) << mnemonic << " given twice";
        }
    }
    return result;
}

// Loads belong to this table because they too combine two inputs, a base register and an offset.
// lwc1 shares the LoadWord kind with lw and differs only in its output, LowWordFt instead of
// RegRt.
TEST(OperationTables, BinaryTable) {
    // Conversions carry the difference between instructions of one kind: slt and sltu are both
    // Less, over Signed64 or Unsigned64 operands. ShiftAmountPlus32 serves the "32" forms, so
    // dsll32 with a shift field of 4 shifts by 36. srl takes LowWordUnsigned, which keeps the
    // register's upper half from being shifted into the result.
    const auto expected = expand({
        {{"addu", "add"}, "Add32 RegRd RegRs RegRt"},
        {{"subu", "sub", "negu"}, "Sub32 RegRd RegRs RegRt"},
        {{"daddu", "dadd"}, "Add64 RegRd RegRs RegRt"},
        {{"dsubu", "dsub"}, "Sub64 RegRd RegRs RegRt"},
        {{"addiu", "addi"}, "Add32 RegRt RegRs ImmSigned16"},
        {{"daddiu", "daddi"}, "Add64 RegRt RegRs ImmSigned16"},
        {{"and"}, "And RegRd RegRs RegRt"},
        {{"or"}, "Or RegRd RegRs RegRt"},
        {{"nor"}, "Nor RegRd RegRs RegRt"},
        {{"xor"}, "Xor RegRd RegRs RegRt"},
        {{"andi"}, "And RegRt RegRs ImmUnsigned16"},
        {{"ori"}, "Or RegRt RegRs ImmUnsigned16"},
        {{"xori"}, "Xor RegRt RegRs ImmUnsigned16"},
        {{"sllv"}, "ShiftLeft32 RegRd RegRt RegRs:ShiftMask5"},
        {{"dsllv"}, "ShiftLeft64 RegRd RegRt RegRs:ShiftMask6"},
        {{"srlv"}, "ShiftRightLogical32 RegRd RegRt:LowWordUnsigned RegRs:ShiftMask5"},
        {{"dsrlv"}, "ShiftRightLogical64 RegRd RegRt:Unsigned64 RegRs:ShiftMask6"},
        {{"srav"}, "ShiftRightArith32 RegRd RegRt:Signed64 RegRs:ShiftMask5"},
        {{"dsrav"}, "ShiftRightArith64 RegRd RegRt:Signed64 RegRs:ShiftMask6"},
        {{"sll"}, "ShiftLeft32 RegRd RegRt ShiftAmount"},
        {{"dsll"}, "ShiftLeft64 RegRd RegRt ShiftAmount"},
        {{"dsll32"}, "ShiftLeft64 RegRd RegRt ShiftAmountPlus32"},
        {{"srl"}, "ShiftRightLogical32 RegRd RegRt:LowWordUnsigned ShiftAmount"},
        {{"dsrl"}, "ShiftRightLogical64 RegRd RegRt:Unsigned64 ShiftAmount"},
        {{"dsrl32"}, "ShiftRightLogical64 RegRd RegRt:Unsigned64 ShiftAmountPlus32"},
        {{"sra"}, "ShiftRightArith32 RegRd RegRt:Signed64 ShiftAmount"},
        {{"dsra"}, "ShiftRightArith64 RegRd RegRt:Signed64 ShiftAmount"},
        {{"dsra32"}, "ShiftRightArith64 RegRd RegRt:Signed64 ShiftAmountPlus32"},
        {{"slt"}, "Less RegRd RegRs:Signed64 RegRt:Signed64"},
        {{"sltu"}, "Less RegRd RegRs:Unsigned64 RegRt:Unsigned64"},
        {{"slti"}, "Less RegRt RegRs:Signed64 ImmSigned16"},
        {{"sltiu"}, "Less RegRt RegRs:Unsigned64 ImmSigned16"},
        {{"add.s"}, "AddSingle SingleFd SingleFs SingleFt FR NaN"},
        {{"sub.s"}, "SubSingle SingleFd SingleFs SingleFt FR NaN"},
        {{"mul.s"}, "MulSingle SingleFd SingleFs SingleFt FR NaN"},
        {{"div.s"}, "DivSingle SingleFd SingleFs SingleFt FR NaN"},
        {{"add.d"}, "AddDouble DoubleFd DoubleFs DoubleFt FR NaN"},
        {{"sub.d"}, "SubDouble DoubleFd DoubleFs DoubleFt FR NaN"},
        {{"mul.d"}, "MulDouble DoubleFd DoubleFs DoubleFt FR NaN"},
        {{"div.d"}, "DivDouble DoubleFd DoubleFs DoubleFt FR NaN"},
        {{"c.eq.s", "c.ueq.s", "c.seq.s", "c.ngl.s"}, "EqualSingle FpCondition SingleFs SingleFt FR"},
        {{"c.olt.s", "c.ult.s", "c.lt.s", "c.nge.s"}, "LessSingle FpCondition SingleFs SingleFt FR"},
        {{"c.ole.s", "c.ule.s", "c.le.s", "c.ngt.s"}, "LessEqualSingle FpCondition SingleFs SingleFt FR"},
        {{"c.f.s", "c.un.s", "c.sf.s", "c.ngle.s"}, "ConstFalse FpCondition SingleFs SingleFt FR"},
        {{"c.eq.d", "c.ueq.d", "c.seq.d", "c.ngl.d"}, "EqualDouble FpCondition DoubleFs DoubleFt FR"},
        {{"c.olt.d", "c.ult.d", "c.lt.d", "c.nge.d"}, "LessDouble FpCondition DoubleFs DoubleFt FR"},
        {{"c.ole.d", "c.ule.d", "c.le.d", "c.ngt.d"}, "LessEqualDouble FpCondition DoubleFs DoubleFt FR"},
        {{"c.f.d", "c.un.d", "c.sf.d", "c.ngle.d"}, "ConstFalse FpCondition DoubleFs DoubleFt FR"},
        {{"ld"}, "LoadDoubleword RegRt RegRs ImmSigned16"},
        {{"lw"}, "LoadWord RegRt RegRs ImmSigned16"},
        {{"lwu"}, "LoadWordUnsigned RegRt RegRs ImmSigned16"},
        {{"lh"}, "LoadHalf RegRt RegRs ImmSigned16"},
        {{"lhu"}, "LoadHalfUnsigned RegRt RegRs ImmSigned16"},
        {{"lb"}, "LoadByte RegRt RegRs ImmSigned16"},
        {{"lbu"}, "LoadByteUnsigned RegRt RegRs ImmSigned16"},
        {{"ldl"}, "LoadDoublewordLeft RegRt RegRs ImmSigned16"},
        {{"ldr"}, "LoadDoublewordRight RegRt RegRs ImmSigned16"},
        {{"lwl"}, "LoadWordLeft RegRt RegRs ImmSigned16"},
        {{"lwr"}, "LoadWordRight RegRt RegRs ImmSigned16"},
        {{"lwc1"}, "LoadWord LowWordFt RegRs ImmSigned16"},
        {{"ldc1"}, "LoadDoubleword RawFt RegRs ImmSigned16 FR"},
    });
    // The count is of ids, before rows() keys them by mnemonic. It equals the mnemonics listed
    // above, of which the eight compare rows alone give 8 * 4 = 32. Adding an entry means changing
    // this number, the expected rows and the sum in NoInstructionIsInTwoTables.
    EXPECT_EQ(operation_tables::binary.size(), 92u);
    EXPECT_EQ(rows(operation_tables::binary, describe_binary), expected);
}

TEST(OperationTables, UnaryTable) {
    // The flags differ within a family, so copy a neighbouring row with care: mov.s has FR but not
    // NaN, neg.s has both, and mtc1 and dmtc1 have neither. Among the conversions, cvt.w.s has
    // only FR, while cvt.l.s has NaN as well.
    const auto expected = expand({
        {{"lui"}, "LoadUpper RegRt ImmUnsigned16"},
        {{"mthi"}, "Move RegHi RegRs"},
        {{"mtlo"}, "Move RegLo RegRs"},
        {{"mfhi"}, "Move RegRd RegHi"},
        {{"mflo"}, "Move RegRd RegLo"},
        {{"mtc1"}, "Move LowWordFs RegRt"},
        {{"mfc1"}, "SignExtendWord RegRt LowWordFs"},
        {{"dmtc1"}, "Move RawFs RegRt"},
        {{"dmfc1"}, "Move RegRt RawFs"},
        {{"mov.s"}, "Move SingleFd SingleFs FR"},
        {{"mov.d"}, "Move DoubleFd DoubleFs FR"},
        {{"neg.s"}, "NegSingle SingleFd SingleFs FR NaN"},
        {{"abs.s"}, "AbsSingle SingleFd SingleFs FR NaN"},
        {{"sqrt.s"}, "SqrtSingle SingleFd SingleFs FR NaN"},
        {{"neg.d"}, "NegDouble DoubleFd DoubleFs FR NaN"},
        {{"abs.d"}, "AbsDouble DoubleFd DoubleFs FR NaN"},
        {{"sqrt.d"}, "SqrtDouble DoubleFd DoubleFs FR NaN"},
        {{"cvt.s.w"}, "CvtSingleFromWord SingleFd LowWordFs FR"},
        {{"cvt.d.w"}, "CvtDoubleFromWord DoubleFd LowWordFs FR"},
        {{"cvt.w.s"}, "CvtWordFromSingle LowWordFd SingleFs FR"},
        {{"cvt.w.d"}, "CvtWordFromDouble LowWordFd DoubleFs FR"},
        {{"cvt.d.s"}, "CvtDoubleFromSingle DoubleFd SingleFs FR NaN"},
        {{"cvt.s.d"}, "CvtSingleFromDouble SingleFd DoubleFs FR NaN"},
        {{"cvt.d.l"}, "CvtDoubleFromLong DoubleFd RawFs FR"},
        {{"cvt.s.l"}, "CvtSingleFromLong SingleFd RawFs FR"},
        {{"cvt.l.d"}, "CvtLongFromDouble RawFd DoubleFs FR NaN"},
        {{"cvt.l.s"}, "CvtLongFromSingle RawFd SingleFs FR NaN"},
        {{"trunc.w.s"}, "TruncWordFromSingle LowWordFd SingleFs FR"},
        {{"round.w.s"}, "RoundWordFromSingle LowWordFd SingleFs FR"},
        {{"ceil.w.s"}, "CeilWordFromSingle LowWordFd SingleFs FR"},
        {{"floor.w.s"}, "FloorWordFromSingle LowWordFd SingleFs FR"},
        {{"trunc.w.d"}, "TruncWordFromDouble LowWordFd DoubleFs FR"},
        {{"round.w.d"}, "RoundWordFromDouble LowWordFd DoubleFs FR"},
        {{"ceil.w.d"}, "CeilWordFromDouble LowWordFd DoubleFs FR"},
        {{"floor.w.d"}, "FloorWordFromDouble LowWordFd DoubleFs FR"},
    });
    EXPECT_EQ(operation_tables::unary.size(), 35u);
    EXPECT_EQ(rows(operation_tables::unary, describe_unary), expected);
}

TEST(OperationTables, BranchTable) {
    // The coprocessor branches compare the condition flag with zero: bc1f is taken when it equals
    // zero, bc1t when it does not. The one-register branches need Signed64, since their order
    // against zero depends on the sign; beq and bne test equality and take both registers as they
    // are.
    const auto expected = expand({
        {{"beq"}, "Equal RegRs RegRt"},
        {{"beql"}, "Equal RegRs RegRt likely"},
        {{"bne"}, "NotEqual RegRs RegRt"},
        {{"bnel"}, "NotEqual RegRs RegRt likely"},
        {{"bgez"}, "GreaterEqual RegRs:Signed64 ConstZero"},
        {{"bgezl"}, "GreaterEqual RegRs:Signed64 ConstZero likely"},
        {{"bgtz"}, "Greater RegRs:Signed64 ConstZero"},
        {{"bgtzl"}, "Greater RegRs:Signed64 ConstZero likely"},
        {{"blez"}, "LessEqual RegRs:Signed64 ConstZero"},
        {{"blezl"}, "LessEqual RegRs:Signed64 ConstZero likely"},
        {{"bltz"}, "Less RegRs:Signed64 ConstZero"},
        {{"bltzl"}, "Less RegRs:Signed64 ConstZero likely"},
        {{"bgezal"}, "GreaterEqual RegRs:Signed64 ConstZero link"},
        {{"bgezall"}, "GreaterEqual RegRs:Signed64 ConstZero link likely"},
        {{"bltzal"}, "Less RegRs:Signed64 ConstZero link"},
        {{"bltzall"}, "Less RegRs:Signed64 ConstZero link likely"},
        {{"bc1f"}, "Equal FpCondition ConstZero"},
        {{"bc1fl"}, "Equal FpCondition ConstZero likely"},
        {{"bc1t"}, "NotEqual FpCondition ConstZero"},
        {{"bc1tl"}, "NotEqual FpCondition ConstZero likely"},
    });
    EXPECT_EQ(operation_tables::branch.size(), 20u);
    EXPECT_EQ(rows(operation_tables::branch, describe_branch), expected);
}

TEST(OperationTables, StoreTable) {
    // The FPR stores have kinds of their own, StoreFprWord and StoreFprDoubleword, whereas lwc1
    // and ldc1 reuse the integer load kinds.
    const auto expected = expand({
        {{"sd"}, "StoreDoubleword RegRt"},
        {{"sdl"}, "StoreDoublewordLeft RegRt"},
        {{"sdr"}, "StoreDoublewordRight RegRt"},
        {{"sw"}, "StoreWord RegRt"},
        {{"swl"}, "StoreWordLeft RegRt"},
        {{"swr"}, "StoreWordRight RegRt"},
        {{"sh"}, "StoreHalf RegRt"},
        {{"sb"}, "StoreByte RegRt"},
        {{"sdc1"}, "StoreFprDoubleword RawFt"},
        {{"swc1"}, "StoreFprWord LowWordFt"},
    });
    EXPECT_EQ(operation_tables::store.size(), 10u);
    EXPECT_EQ(rows(operation_tables::store, describe_store), expected);
}

// An id is a unique key within one table, so a count of 2 can only come from two different tables.
TEST(OperationTables, NoInstructionIsInTwoTables) {
    std::map<InstrId, int> seen;
    for (const auto& [id, entry] : operation_tables::binary) {
        ++seen[id];
    }
    for (const auto& [id, entry] : operation_tables::unary) {
        ++seen[id];
    }
    for (const auto& [id, entry] : operation_tables::branch) {
        ++seen[id];
    }
    for (const auto& [id, entry] : operation_tables::store) {
        ++seen[id];
    }
    // The sum is 157. If one id were in two tables, the map would hold 156 keys and this would
    // fail; the loop below then names the instruction concerned.
    EXPECT_EQ(seen.size(), 92u + 35u + 20u + 10u);
    for (const auto& [id, count] : seen) {
        EXPECT_EQ(count, 1) << instruction_mnemonic(id);
    }
}

} // namespace
} // namespace N64Talvex
