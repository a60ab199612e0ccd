#pragma once
// The live generator: a Generator that turns the translator's constructs
// straight into x86-64 machine code, and the linked result.
//
// One LiveGenerator receives every function of one body of MIPS code (a code
// mod, or the game functions translated again for hooks) in function-index
// order, each between begin_function and end_function; link() then makes the
// code executable and returns it as a LiveGeneratorOutput. Generated
// functions have the translated-function shape (rdram, cpu_context) and are
// called like the game's own routines: they work on guest memory and on the
// register context at its fixed offsets (GPR n at 8n, FPR n at 256 + 8n, the
// odd-FPR pointer at 528), with 32-bit wrap-around, the processor's division
// results for a zero divisor and INT_MIN / -1, and the most negative integer
// for a float that does not fit.
//
// The generator knows nothing of the runtime: everything the generated code
// calls arrives as a function pointer in LiveGeneratorInputs.
//
// Host code model (x86-64; the host's calling convention, System V's or
// Windows x64's, for the functions' own entry and for every host call):
// rbx = rdram + 0x80000000, rbp = the context, r12 = the FPU condition flag,
// r13 = HI, r14 = LO, all callee-saved (with r15, and on Windows rsi and rdi:
// the pushes and a fixed allocation, which on Windows holds the callees'
// shadow space, keep calls 16-byte aligned); rax, rcx, rdx and r9-r11 are
// scratch within one construct; xmm0 carries floats. HI, LO and the condition flag belong to each generated
// function: they hold no defined value at entry and calls leave them alone.
// Each function keeps its most used GPRs in r15, rsi, rdi and r8 (and in
// r12-r14 when it never names HI, LO or the condition flag): loaded from the
// context at entry, written back before every call and return and reloaded
// after every call, so callees and the runtime see the context as always.
// Guest addresses are the low 32 bits of base + offset, sign-extended, so an
// access stays inside the 4 GiB guest reservation (plus its guard page)
// whatever the registers hold.
//
// Threads: a generator and its output are built and bound on one thread (the
// one loading mods); the generated code then runs on game threads. Unwind
// information is registered for the code, so an exception thrown by a host
// call (a game thread's termination) passes through generated frames.

#include "n64talvex/generator.h"

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

// The runtime's register context; generated code reaches it only at its
// fixed offsets.
struct cpu_context;

namespace N64Talvex {

// The translated-function shape.
using GeneratedFunction = void(std::uint8_t* rdram, cpu_context* ctx);

// What the generated code calls and reads, copied into the generator. A
// pointer left null makes every construct that needs it fail (the link
// then fails), except `syscall_handler` and `fatal_error`, see below.
struct LiveGeneratorInputs {
    // Added to every event index of raise_event.
    std::uint32_t base_event_index = 0;
    void (*cop0_status_write)(cpu_context* ctx, std::uint64_t value) = nullptr;
    std::uint64_t (*cop0_status_read)(cpu_context* ctx) = nullptr;
    // Called by a jump-table dispatch whose index is out of range.
    void (*switch_error)(const char* function, std::uint32_t vram, std::uint32_t jump_table) = nullptr;
    void (*do_break)(std::uint32_t vram) = nullptr;
    GeneratedFunction* (*get_function)(std::int32_t address) = nullptr;
    // Null: a syscall ends the program through fatal_error, naming its
    // address.
    void (*syscall_handler)(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t vram) = nullptr;
    void (*pause_self)(std::uint8_t* rdram) = nullptr;
    void (*trigger_event)(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t event_index) = nullptr;
    // Load addresses of the game's sections and of the code's own sections,
    // by section index; read by the generated code at run time, so they must
    // stay where they are for the life of the code (they may be filled after
    // linking, before the code first runs).
    const std::int32_t* reference_section_addresses = nullptr;
    const std::int32_t* local_section_addresses = nullptr;
    void (*run_hook)(std::uint8_t* rdram, cpu_context* ctx, std::uint64_t hook_slot) = nullptr;
    // Function index -> hook slot run at the function's entry / before each
    // of its returns.
    std::unordered_map<std::uint64_t, std::uint64_t> entry_hooks;
    std::unordered_map<std::uint64_t, std::uint64_t> return_hooks;
    // Empty, or per section of the context the index (low 16 bits) its jump
    // tables use in local_section_addresses.
    std::vector<std::uint64_t> game_section_indices;
    // Ends the program with a message ("Encountered an error with loaded
    // mods: ..."); must not return. Reached by a syscall without a handler
    // and by a call through a site that was never bound. Null: the message
    // goes to standard error and the process exits with status 1.
    void (*fatal_error)(const char* message) = nullptr;
};

// A rewritable call to a game function: which one (section index in bits
// 0-15, offset in bits 32-63) and the call's site.
struct ReferenceSite {
    std::uint64_t key = 0;
    std::uint64_t site = 0;
};

// The linked code: sole owner of the executable memory, its unwind
// registration, the jump tables and the call slots. Movable, not copyable.
// Destroying it releases the code: no function pointer taken from it and no
// bound call may be used afterwards.
//
// A call site is an 8-byte slot the code calls through (call [slot]);
// `site` is the slot's address and rewriting a call is a store into it. A
// slot starts out pointing at a stub that ends the program with a message
// naming the call, so a site that is never bound cannot jump into the void.
class LiveGeneratorOutput {
public:
    LiveGeneratorOutput();
    LiveGeneratorOutput(LiveGeneratorOutput&& other) noexcept;
    LiveGeneratorOutput& operator=(LiveGeneratorOutput&& other) noexcept;
    LiveGeneratorOutput(const LiveGeneratorOutput&) = delete;
    LiveGeneratorOutput& operator=(const LiveGeneratorOutput&) = delete;
    ~LiveGeneratorOutput();

    bool good = false;
    // Function names handed to switch_error and the messages of the fatal
    // stubs (NUL-terminated).
    std::vector<std::unique_ptr<char[]>> string_pool;
    // The filled jump tables (host addresses of the case labels).
    std::vector<std::unique_ptr<std::uint64_t[]>> jump_table_pool;
    void* code = nullptr;
    std::uint64_t code_size = 0;
    // Entry i is function i of the body; null for a function never begun.
    std::vector<GeneratedFunction*> functions;
    std::vector<ReferenceSite> reference_sites;
    // Import index -> site, one entry per call.
    std::multimap<std::uint64_t, std::uint64_t> import_sites;
    // Always 0 here: a site is written directly.
    std::int64_t executable_offset = 0;

    std::size_t reference_site_count() const { return reference_sites.size(); }
    // Expects i < reference_site_count().
    std::uint64_t reference_key(std::size_t i) const { return reference_sites[i].key; }
    // Points reference site i at `function`; expects i < reference_site_count().
    void set_reference_target(std::size_t i, GeneratedFunction* function);
    // Points every call of that import at `function`; an import the code never
    // calls changes nothing.
    void bind_import(std::uint64_t import_index, GeneratedFunction* function);

    // The executable memory, call slots and unwind registration.
    struct Resources;

private:
    friend class LiveGenerator;
    std::unique_ptr<Resources> resources_;
};

class LiveGenerator final : public Generator {
public:
    // A generator for a body of `function_count` functions.
    LiveGenerator(std::size_t function_count, const LiveGeneratorInputs& inputs);
    ~LiveGenerator();
    LiveGenerator(const LiveGenerator&) = delete;
    LiveGenerator& operator=(const LiveGenerator&) = delete;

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

    // Makes the code executable and collects what binding needs. Called once,
    // after the last function; afterwards nothing more may be emitted. Gives
    // an empty output (good false) when any construct could not be emitted,
    // a label was jumped to but never placed, a called function of the body
    // was never begun, or no executable memory could be had.
    LiveGeneratorOutput link();

    // Set by any construct the generator could not emit; reported by link().
    bool errored() const { return errored_; }

    struct InternalData;

private:
    bool errored_ = false;
    LiveGeneratorInputs inputs_;
    std::unique_ptr<InternalData> data_;
};

} // namespace N64Talvex
