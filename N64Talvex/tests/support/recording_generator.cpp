/*
 * Each Generator call is formatted into a single string and appended to calls, the one field the
 * class adds. Nothing is validated or paired, so an unmatched close_branch is recorded like any
 * other call. The emit methods and open_branch build their lines from the name_of overloads, which
 * look enumerators up in tables, and from the local helpers for inputs, checks and instruction
 * fields. Tests compare the finished text, so a changed separator, order or number base changes
 * what they must expect.
 */
#include "recording_generator.h"

#include <fmt/format.h>

#include <array>

namespace N64Talvex::test {

namespace {

// Gives the name at an index, or "#" and the number where the table has a null entry or ends
// before the value. With the conversion table 3 gives "Signed64", 1 gives "#1" and 8 gives "#8",
// so a value without a name still yields comparable text.
template <std::size_t N>
std::string from_table(const std::array<const char*, N>& names, std::size_t value) {
    if (value < N && names[value] != nullptr) {
        return names[value];
    }
    return fmt::format("#{}", value);
}

// RegRt with Signed64 becomes "RegRt:Signed64"; AsIs adds no suffix.
std::string input(OperandKind kind, OperandConversion conversion) {
    if (conversion == OperandConversion::AsIs) {
        return name_of(kind);
    }
    return fmt::format("{}:{}", name_of(kind), name_of(conversion));
}

// Both flags set give " fr nan", none gives an empty string. Each word brings its own leading
// space because callers join the result straight to the text before it.
std::string checks(bool check_fr, bool check_nan) {
    return std::string(check_fr ? " fr" : "") + (check_nan ? " nan" : "");
}

// fd, fs, ft and cs share the bits of sa, rd, rt and rd; they are written
// only when they differ from those.
std::string fields(const InstructionOperands& o) {
    // The immediate is padded to four hex digits, so 24 shows as 0x0018; the other numbers are
    // decimal.
    std::string text = fmt::format(" | rd={} rs={} rt={} sa={} imm=0x{:04X}", o.rd, o.rs, o.rt, o.sa, o.imm16);
    // One mismatch writes all four. With sa=4 rd=2 rt=6 and fd=4 fs=2 ft=6 cs=2 nothing is added;
    // with fd=5 the line gains "fd=5 fs=2 ft=6 cs=2".
    if (o.fd != o.sa || o.fs != o.rd || o.ft != o.rt || o.cop1_cs != o.rd) {
        text += fmt::format(" fd={} fs={} ft={} cs={}", o.fd, o.fs, o.ft, o.cop1_cs);
    }
    // One nonzero field prints the whole group, so a relocation of type 0 still shows when it has
    // a section or an offset.
    if (o.reloc_type != 0 || o.reloc_section_index != 0 || o.reloc_target_section_offset != 0 || o.reloc_tag_as_reference) {
        text += fmt::format(" reloc={} section=0x{:X} offset=0x{:X}{}", o.reloc_type, o.reloc_section_index, o.reloc_target_section_offset,
            o.reloc_tag_as_reference ? " reference" : "");
    }
    return text;
}

} // namespace

// The position in the table is the enumerator's numeric value, so the order must follow the
// declaration of OperandKind; an entry inserted or removed in the middle shifts the names after
// it. The same holds for the tables below.
std::string name_of(OperandKind kind) {
    static constexpr std::array<const char*, 26> names {"RegRd", "RegRs", "RegRt", "SingleFd", "SingleFs", "SingleFt", "DoubleFd",
        "DoubleFs", "DoubleFt", "LowWordFd", "LowWordFs", "LowWordFt", "HighWordFd", "HighWordFs", "HighWordFt", "RawFd", "RawFs", "RawFt",
        "ImmUnsigned16", "ImmSigned16", "ShiftAmount", "ShiftAmountPlus32", "FpCondition", "RegHi", "RegLo", "ConstZero"};
    return from_table(names, static_cast<std::size_t>(kind));
}

// The null entries keep the later names at their own index: 1 and 5 come out as "#1" and "#5".
std::string name_of(OperandConversion conversion) {
    static constexpr std::array<const char*, 8> names {
        "AsIs", nullptr, "LowWordUnsigned", "Signed64", "Unsigned64", nullptr, "ShiftMask5", "ShiftMask6"};
    return from_table(names, static_cast<std::size_t>(conversion));
}

// Value 45 is a gap, which keeps ConstFalse at 46. With the size fixed at 47, one initializer too
// many fails to compile, while a missing one leaves a null at the end that prints as a number.
std::string name_of(BinaryOpKind kind) {
    static constexpr std::array<const char*, 47> names {"Add32", "Sub32", "Add64", "Sub64", "AddSingle", "AddDouble", "SubSingle",
        "SubDouble", "MulSingle", "MulDouble", "DivSingle", "DivDouble", "And", "Or", "Nor", "Xor", "ShiftLeft32", "ShiftLeft64",
        "ShiftRightLogical32", "ShiftRightLogical64", "ShiftRightArith32", "ShiftRightArith64", "Equal", "NotEqual", "Less", "LessEqual",
        "Greater", "GreaterEqual", "EqualSingle", "LessSingle", "LessEqualSingle", "EqualDouble", "LessDouble", "LessEqualDouble",
        "LoadDoubleword", "LoadWord", "LoadWordUnsigned", "LoadHalf", "LoadHalfUnsigned", "LoadByte", "LoadByteUnsigned",
        "LoadDoublewordLeft", "LoadDoublewordRight", "LoadWordLeft", "LoadWordRight", nullptr, "ConstFalse"};
    return from_table(names, static_cast<std::size_t>(kind));
}

// The gaps at 1 to 4, 6 and 7 keep LoadUpper at 5 and SignExtendWord at 8.
std::string name_of(UnaryOpKind kind) {
    static constexpr std::array<const char*, 41> names {"Move", nullptr, nullptr, nullptr, nullptr, "LoadUpper", nullptr, nullptr,
        "SignExtendWord", "NegSingle", "NegDouble", "AbsSingle", "AbsDouble", "SqrtSingle", "SqrtDouble", "CvtSingleFromWord",
        "CvtWordFromSingle", "CvtDoubleFromWord", "CvtWordFromDouble", "CvtDoubleFromSingle", "CvtSingleFromDouble", "CvtDoubleFromLong",
        "CvtLongFromDouble", "CvtSingleFromLong", "CvtLongFromSingle", "TruncWordFromSingle", "TruncWordFromDouble", "TruncLongFromSingle",
        "TruncLongFromDouble", "RoundWordFromSingle", "RoundWordFromDouble", "RoundLongFromSingle", "RoundLongFromDouble",
        "CeilWordFromSingle", "CeilWordFromDouble", "CeilLongFromSingle", "CeilLongFromDouble", "FloorWordFromSingle",
        "FloorWordFromDouble", "FloorLongFromSingle", "FloorLongFromDouble"};
    return from_table(names, static_cast<std::size_t>(kind));
}

std::string name_of(StoreOpKind kind) {
    static constexpr std::array<const char*, 10> names {"StoreDoubleword", "StoreDoublewordLeft", "StoreDoublewordRight", "StoreWord",
        "StoreWordLeft", "StoreWordRight", "StoreHalf", "StoreByte", "StoreFprDoubleword", "StoreFprWord"};
    return from_table(names, static_cast<std::size_t>(kind));
}

// Copies the kept lines in order and leaves calls as it was, so a test can look at both. The
// prefix includes the space that add_comment writes even before an empty text, so such a line is
// dropped too.
std::vector<std::string> RecordingGenerator::without_comments() const {
    std::vector<std::string> result;
    for (const std::string& call : calls) {
        if (!call.starts_with("add_comment ")) {
            result.push_back(call);
        }
    }
    return result;
}

// The last placeholders have no spaces between them, since checks and fields start with their own;
// with no check set, the second input is followed directly by the " | " part.
void RecordingGenerator::emit_binary(const BinaryOperation& op, const InstructionOperands& operands) {
    calls.push_back(fmt::format("emit_binary {} {} {} {}{}{}", name_of(op.kind), name_of(op.output), input(op.inputs[0], op.conversions[0]),
        input(op.inputs[1], op.conversions[1]), checks(op.check_fr, op.check_nan), fields(operands)));
}

// A unary input has no conversion, so it is named directly instead of going through input.
void RecordingGenerator::emit_unary(const UnaryOperation& op, const InstructionOperands& operands) {
    calls.push_back(fmt::format("emit_unary {} {} {}{}{}", name_of(op.kind), name_of(op.output), name_of(op.input),
        checks(op.check_fr, op.check_nan), fields(operands)));
}

// Only the stored operand is named; the base register and offset can be read from rs and imm in
// the fields.
void RecordingGenerator::emit_store(const StoreOperation& op, const InstructionOperands& operands) {
    calls.push_back(fmt::format("emit_store {} {}{}", name_of(op.kind), name_of(op.value), fields(operands)));
}

// The stream stays untouched: the output of this generator is calls alone.
void RecordingGenerator::begin_function(const std::string& name, std::size_t function_index, std::ostream&) {
    calls.push_back(fmt::format("begin_function {} {}", name, function_index));
}

void RecordingGenerator::end_function() {
    calls.push_back("end_function");
}

void RecordingGenerator::call_by_address(std::uint32_t address) {
    calls.push_back(fmt::format("call_by_address 0x{:08X}", address));
}

void RecordingGenerator::call_by_register(int gpr) {
    calls.push_back(fmt::format("call_by_register {}", gpr));
}

// Section and offset are hex but the symbol index is decimal; an expected string has to use the
// same bases.
void RecordingGenerator::call_reference_symbol(
    const Context&, std::uint16_t section_index, std::size_t symbol_index, std::uint32_t target_offset) {
    calls.push_back(
        fmt::format("call_reference_symbol section=0x{:X} symbol={} offset=0x{:X}", section_index, symbol_index, target_offset));
}

// The last argument is recorded all the same, so a test sees what the caller passed.
void RecordingGenerator::call_local_function(const Context&, std::size_t function_index, int unused) {
    calls.push_back(fmt::format("call_local_function {} {}", function_index, unused));
}

void RecordingGenerator::call_by_name(const std::string& name) {
    calls.push_back("call_by_name " + name);
}

void RecordingGenerator::jump_to_label(const std::string& label) {
    calls.push_back("jump_to_label " + label);
}

void RecordingGenerator::place_label(const std::string& label) {
    calls.push_back("place_label " + label);
}

// The table is identified by its address alone, as in open_switch; its other contents do not reach
// the line.
void RecordingGenerator::declare_table_addend(const JumpTableRecord& table, int addend_gpr) {
    calls.push_back(fmt::format("declare_table_addend 0x{:08X} {}", table.address, addend_gpr));
}

// The two flags are independent, link first: a branch with both reads " link likely" ahead of the
// fields.
void RecordingGenerator::open_branch(const BranchOperation& op, const InstructionOperands& operands) {
    calls.push_back(fmt::format("open_branch {} {} {}{}{}{}", name_of(op.comparison), input(op.inputs[0], op.conversions[0]),
        input(op.inputs[1], op.conversions[1]), op.link ? " link" : "", op.likely ? " likely" : "", fields(operands)));
}

void RecordingGenerator::close_branch() {
    calls.push_back("close_branch");
}

void RecordingGenerator::open_switch(const Context&, const JumpTableRecord& table, int gpr) {
    calls.push_back(fmt::format("open_switch 0x{:08X} {}", table.address, gpr));
}

void RecordingGenerator::add_switch_case(std::size_t case_index, const std::string& label) {
    calls.push_back(fmt::format("add_switch_case {} {}", case_index, label));
}

void RecordingGenerator::add_switch_error(std::uint32_t jr_address, std::uint32_t table_address) {
    calls.push_back(fmt::format("add_switch_error 0x{:08X} 0x{:08X}", jr_address, table_address));
}

void RecordingGenerator::close_switch() {
    calls.push_back("close_switch");
}

void RecordingGenerator::return_from_function(const Context&, std::size_t function_index) {
    calls.push_back(fmt::format("return_from_function {}", function_index));
}

void RecordingGenerator::check_float_mode(int fpr) {
    calls.push_back(fmt::format("check_float_mode {}", fpr));
}

void RecordingGenerator::check_nan_operand(int fpr, bool is_double) {
    calls.push_back(fmt::format("check_nan_operand {} {}", fpr, is_double ? "double" : "single"));
}

void RecordingGenerator::read_status_register(int gpr) {
    calls.push_back(fmt::format("read_status_register {}", gpr));
}

void RecordingGenerator::write_status_register(int gpr) {
    calls.push_back(fmt::format("write_status_register {}", gpr));
}

void RecordingGenerator::read_fp_control(int gpr) {
    calls.push_back(fmt::format("read_fp_control {}", gpr));
}

void RecordingGenerator::write_fp_control(int gpr) {
    calls.push_back(fmt::format("write_fp_control {}", gpr));
}

// Written by mnemonic, so the expected text does not depend on the numbering of InstrId.
void RecordingGenerator::multiply_divide(InstrId instruction, int rs, int rt) {
    calls.push_back(fmt::format("multiply_divide {} {} {}", instruction_mnemonic(instruction), rs, rt));
}

void RecordingGenerator::system_call(std::uint32_t instruction_address) {
    calls.push_back(fmt::format("system_call 0x{:08X}", instruction_address));
}

void RecordingGenerator::break_trap(std::uint32_t instruction_address) {
    calls.push_back(fmt::format("break_trap 0x{:08X}", instruction_address));
}

void RecordingGenerator::pause_thread() {
    calls.push_back("pause_thread");
}

void RecordingGenerator::raise_event(std::uint32_t event_index) {
    calls.push_back(fmt::format("raise_event {}", event_index));
}

// Begins with the prefix that without_comments looks for; the two literals have to change
// together.
void RecordingGenerator::add_comment(const std::string& text) {
    calls.push_back("add_comment " + text);
}

void RecordingGenerator::keep_jump_target(int gpr) {
    calls.push_back(fmt::format("keep_jump_target {}", gpr));
}

// The section index is decimal here, while call_reference_symbol writes it in hex.
void RecordingGenerator::write_return_address(const Context&, std::uint16_t section_index, std::uint32_t address) {
    calls.push_back(fmt::format("write_return_address {} 0x{:08X}", section_index, address));
}

} // namespace N64Talvex::test
