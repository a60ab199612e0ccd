#pragma once
// A generator that records every call as one line of text, for tests of
// whatever drives a Generator: "begin_function name 0", "jump_to_label
// L_80000400", "emit_binary Add32 RegRt RegRs ImmSigned16 | rd=0 rs=29 ...".
// Table operations list the entry (kind, output, inputs with any conversion
// other than AsIs, then "fr" / "nan" for the checks, "link" / "likely" for
// branches) and the instruction's fields (rd, rs, rt, sa, imm; fd, fs, ft and
// cs only when they differ from the fields whose bits they share); the
// relocation fields follow when any of them is set.

#include "n64talvex/generator.h"

#include <string>
#include <vector>

namespace N64Talvex::test {

class RecordingGenerator final : public Generator {
public:
    // Every call in order.
    std::vector<std::string> calls;
    // The calls without the add_comment lines.
    std::vector<std::string> without_comments() const;

    void emit_binary(const BinaryOperation& operation, const InstructionOperands& operands) override;
    void emit_unary(const UnaryOperation& operation, const InstructionOperands& operands) override;
    void emit_store(const StoreOperation& operation, const InstructionOperands& operands) override;
    void begin_function(const std::string& name, std::size_t function_index, std::ostream& output) override;
    void end_function() override;
    void call_by_address(std::uint32_t address) override;
    void call_by_register(int gpr) override;
    void call_reference_symbol(
        const Context& context, std::uint16_t section_index, std::size_t symbol_index, std::uint32_t target_offset) override;
    void call_local_function(const Context& context, std::size_t function_index, int unused) override;
    void call_by_name(const std::string& name) override;
    void jump_to_label(const std::string& label) override;
    void place_label(const std::string& label) override;
    void declare_table_addend(const JumpTableRecord& table, int addend_gpr) override;
    void open_branch(const BranchOperation& operation, const InstructionOperands& operands) override;
    void close_branch() override;
    void open_switch(const Context& context, const JumpTableRecord& table, int gpr) override;
    void add_switch_case(std::size_t case_index, const std::string& label) override;
    void add_switch_error(std::uint32_t jr_address, std::uint32_t table_address) override;
    void close_switch() override;
    void return_from_function(const Context& context, std::size_t function_index) override;
    void check_float_mode(int fpr) override;
    void check_nan_operand(int fpr, bool is_double) override;
    void read_status_register(int gpr) override;
    void write_status_register(int gpr) override;
    void read_fp_control(int gpr) override;
    void write_fp_control(int gpr) override;
    void multiply_divide(InstrId instruction, int rs, int rt) override;
    void system_call(std::uint32_t instruction_address) override;
    void break_trap(std::uint32_t instruction_address) override;
    void pause_thread() override;
    void raise_event(std::uint32_t event_index) override;
    void add_comment(const std::string& text) override;
    void keep_jump_target(int gpr) override;
    void write_return_address(const Context& context, std::uint16_t section_index, std::uint32_t address) override;
};

// Names of the operation-table enumerations, as written in the code.
std::string name_of(OperandKind kind);
std::string name_of(OperandConversion conversion);
std::string name_of(BinaryOpKind kind);
std::string name_of(UnaryOpKind kind);
std::string name_of(StoreOpKind kind);

} // namespace N64Talvex::test
