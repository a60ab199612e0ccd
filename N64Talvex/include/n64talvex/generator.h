#pragma once
// The interface through which the translation driver and the instruction
// translator express a MIPS function: table operations, calls, labels and
// gotos, conditional blocks, jump-table switches, returns, coprocessor
// accesses and run-time requests, called in instruction order. An
// implementation turns them into host code (the live generator) or records
// them (the tests' recording generator).
//
// No construct reports failure when it is called; an implementation that
// cannot express one remembers that and says so when its output is used.
// The operations are declared in the order of their virtual slots.

#include "n64talvex/decoder.h"
#include "n64talvex/jump_table.h"
#include "n64talvex/operations.h"

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

namespace N64Talvex {

struct Context;

class Generator {
public:
    virtual void emit_binary(const BinaryOperation& operation, const InstructionOperands& operands) = 0;
    virtual void emit_unary(const UnaryOperation& operation, const InstructionOperands& operands) = 0;
    virtual void emit_store(const StoreOperation& operation, const InstructionOperands& operands) = 0;
    virtual void begin_function(const std::string& name, std::size_t function_index, std::ostream& output) = 0;
    virtual void end_function() = 0;
    // Calls the function registered for a guest address, found at run time.
    virtual void call_by_address(std::uint32_t address) = 0;
    // Calls the function whose guest address is in a GPR, or the address
    // keep_jump_target kept of it when that was the last construct to name
    // the GPR's jump.
    virtual void call_by_register(int gpr) = 0;
    virtual void call_reference_symbol(
        const Context& context, std::uint16_t section_index, std::size_t symbol_index, std::uint32_t target_offset) = 0;
    // `unused` is -1 from the translator.
    virtual void call_local_function(const Context& context, std::size_t function_index, int unused) = 0;
    virtual void call_by_name(const std::string& name) = 0;
    virtual void jump_to_label(const std::string& label) = 0;
    virtual void place_label(const std::string& label) = 0;
    virtual void declare_table_addend(const JumpTableRecord& table, int addend_gpr) = 0;
    // Opens a block that runs only when the branch condition holds.
    virtual void open_branch(const BranchOperation& operation, const InstructionOperands& operands) = 0;
    virtual void close_branch() = 0;
    // A jump-table dispatch on the entry address held in a GPR (or kept of
    // it by keep_jump_target, as for call_by_register).
    virtual void open_switch(const Context& context, const JumpTableRecord& table, int gpr) = 0;
    virtual void add_switch_case(std::size_t case_index, const std::string& label) = 0;
    virtual void add_switch_error(std::uint32_t jr_address, std::uint32_t table_address) = 0;
    virtual void close_switch() = 0;
    virtual void return_from_function(const Context& context, std::size_t function_index) = 0;
    virtual void check_float_mode(int fpr) = 0;
    virtual void check_nan_operand(int fpr, bool is_double) = 0;
    virtual void read_status_register(int gpr) = 0;
    virtual void write_status_register(int gpr) = 0;
    virtual void read_fp_control(int gpr) = 0;
    virtual void write_fp_control(int gpr) = 0;
    virtual void multiply_divide(InstrId instruction, int rs, int rt) = 0;
    virtual void system_call(std::uint32_t instruction_address) = 0;
    virtual void break_trap(std::uint32_t instruction_address) = 0;
    // The current game thread waits for ever (a jump to itself).
    virtual void pause_thread() = 0;
    // Raises an event of the code's own event list.
    virtual void raise_event(std::uint32_t event_index) = 0;
    virtual void add_comment(const std::string& text) = 0;
    // The processor reads a jump's target register when the jump executes,
    // before its delay slot: when the slot writes that register, its value
    // is kept here first, and the next call_by_register or open_switch
    // through the GPR jumps to the kept value.
    virtual void keep_jump_target(int gpr) = 0;
    // A linking call's $ra: GPR 31 = the run-time address of `address` (the
    // call's address + 8), which lies in section `section_index` of the
    // context; a relocatable section is wherever it was placed.
    virtual void write_return_address(const Context& context, std::uint16_t section_index, std::uint32_t address) = 0;

protected:
    // Not deleted through this interface.
    ~Generator() = default;
};

} // namespace N64Talvex
