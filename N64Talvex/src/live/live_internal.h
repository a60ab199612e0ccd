#pragma once
// What the parts of the live generator share: the assembler and the state of
// one generation (labels, calls, jump tables, stubs), the host register
// assignment, operand mapping and the small emission helpers.

#include "n64talvex/live_generator.h"

#include <asmjit/x86.h>

#include <array>
#include <cstdint>
#include <deque>
#include <cstddef>
#include <new>
#include <type_traits>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace N64Talvex {

namespace live {

namespace x86 = asmjit::x86;

// Callee-saved: live for the whole function.
inline const x86::Gp memory_base = x86::rbx;   // rdram + 0x80000000
inline const x86::Gp context_reg = x86::rbp;   // cpu_context
inline const x86::Gp condition_reg = x86::r12; // FPU condition flag
inline const x86::Gp hi_reg = x86::r13;
inline const x86::Gp lo_reg = x86::r14;
// Scratch within one construct.
inline const x86::Gp r0 = x86::rax;
inline const x86::Gp r1 = x86::rcx; // shift counts, divisors
inline const x86::Gp r2 = x86::rdx;
inline const x86::Gp reloc_reg = x86::r9;    // a relocated immediate; the value of an unaligned store
inline const x86::Gp odd_fpr_reg = x86::r10; // the odd-FPR pointer of the one operand that needs it
inline const x86::Gp far_reg = x86::r11;     // call targets, 64-bit immediates, host tables
// The register context's word that keeps the FPU control word as ctc1
// wrote it (the first of its two reserved words).
constexpr std::int32_t fpu_control_offset = 512;
// Host argument registers: System V's on POSIX systems, the Windows x64
// convention's on Windows.
#ifdef _WIN32
inline const x86::Gp arg0 = x86::rcx;
inline const x86::Gp arg1 = x86::rdx;
inline const x86::Gp arg2 = x86::r8;
#else
inline const x86::Gp arg0 = x86::rdi;
inline const x86::Gp arg1 = x86::rsi;
inline const x86::Gp arg2 = x86::rdx;
#endif
// Hosts of the GPRs a function keeps in registers between calls (some of
// them double as argument registers: every call writes the kept GPRs back to
// the context first and reloads them after). A function that never names HI,
// LO or the condition flag keeps GPRs in their registers as well.
inline const x86::Gp kept_registers[] = {x86::r15, x86::rsi, x86::rdi, x86::r8};
constexpr std::size_t kept_register_count = std::size(kept_registers);

// The callee-saved registers pushed by every generated function, in push
// order, with their numbers in the unwind information (DWARF's on POSIX
// systems, Windows' own on Windows). The pushes and the allocation after
// them keep calls 16-byte aligned; on Windows the allocation also holds the
// 32 bytes of shadow space every callee may use for its register arguments.
// Generated code uses no XMM register but xmm0, so Windows'
// callee-saved xmm6-xmm15 keep their values without being saved.
struct SavedRegister {
    x86::Gp reg;
    std::uint8_t unwind_number;
};
#ifdef _WIN32
constexpr std::size_t saved_register_count = 8;
inline const SavedRegister saved_registers[saved_register_count] = {
    {x86::rbx, 3}, {x86::rbp, 5}, {x86::rsi, 6}, {x86::rdi, 7}, {x86::r12, 12}, {x86::r13, 13}, {x86::r14, 14}, {x86::r15, 15}};
constexpr std::int32_t frame_padding = 40;
constexpr std::int32_t shadow_space = 32;
#else
constexpr std::size_t saved_register_count = 6;
inline const SavedRegister saved_registers[saved_register_count] = {
    {x86::rbx, 3}, {x86::rbp, 6}, {x86::r12, 12}, {x86::r13, 13}, {x86::r14, 14}, {x86::r15, 15}};
constexpr std::int32_t frame_padding = 8;
constexpr std::int32_t shadow_space = 0;
#endif
static_assert((8 * saved_register_count + frame_padding + 8) % 16 == 0, "calls from generated code must be 16-byte aligned");
// The frame's word above the shadow space: a jump target kept over its
// delay slot (keep_jump_target), which host calls in the slot leave alone.
constexpr std::int32_t jump_target_offset = shadow_space;
static_assert(frame_padding >= jump_target_offset + 8, "the kept jump target lies inside the frame");

// cpu_context offsets.
constexpr std::int32_t gpr_offset(int n) {
    return 8 * n;
}
constexpr std::int32_t fpr_offset(int n) {
    return 256 + 8 * n;
}
constexpr std::int32_t odd_fpr_pointer_offset = 528;

// Where an operand lives: an immediate, a slot in memory (the context or an
// odd-FPR word) or a host register.
struct Operand {
    enum class Kind { Imm, Slot, Reg } kind = Kind::Imm;
    std::int64_t imm = 0;
    x86::Gp base;
    std::int32_t disp = 0;
    x86::Gp reg;

    static Operand immediate(std::int64_t value) { return {Kind::Imm, value, {}, 0, {}}; }
    static Operand slot(x86::Gp base, std::int32_t disp) { return {Kind::Slot, 0, base, disp, {}}; }
    static Operand host(x86::Gp reg) { return {Kind::Reg, 0, {}, 0, reg}; }
    bool is_imm() const { return kind == Kind::Imm; }
    bool is_zero() const { return kind == Kind::Imm && imm == 0; }
    x86::Mem mem(std::uint32_t size) const { return x86::ptr(base, disp, size); }
};

// The code range of one generated function, for the unwind information.
struct FunctionRange {
    asmjit::Label start;
    // Offsets from the start just after each push, and after the padding.
    std::uint32_t push_ends[saved_register_count] = {};
    std::uint32_t frame_end = 0;
};

// GPRs kept in host registers by one function: (GPR, host register).
using RegisterMap = std::vector<std::pair<int, x86::Gp>>;

// Sets the generator's failure flag on any assembler error.
class ErrorFlag final : public asmjit::ErrorHandler {
public:
    explicit ErrorFlag(bool& flag) : flag_(flag) {}
    void handleError(asmjit::Error, const char*, asmjit::BaseEmitter*) override { flag_ = true; }

private:
    bool& flag_;
};

// A rewritable call: its slot and the message of the stub the slot starts at.
struct CallSite {
    std::uint64_t key = 0; // reference key, or import index
    std::uint64_t* slot = nullptr;
    const char* message = nullptr; // owned by the string pool
    asmjit::Label stub;
};

struct SwitchErrorRecord {
    std::uint32_t jr_address = 0;
    std::uint32_t table_address = 0;
    std::string function_name;
    asmjit::Label label; // the bounds jump's target
    RegisterMap kept;    // the function's kept GPRs, written back before the call
};

struct JumpTable {
    std::vector<asmjit::Label> labels;
    std::unique_ptr<std::uint64_t[]> table;
    std::size_t size = 0;
};

// The GPRs that the operand kinds name (for the choice of kept GPRs), and
// the condition flag, HI and LO as the numbers below.
constexpr int condition_slot = 32;
constexpr int hi_slot = 33;
constexpr int lo_slot = 34;
constexpr int special_register_count = 3;

// The registers one construct names (at most four: multiply and divide name
// two GPRs, HI and LO), kept in place.
class GprUses {
public:
    GprUses() = default;
    GprUses(std::initializer_list<int> gprs) {
        for (const int n : gprs) {
            add(n);
        }
    }
    void add(int n) {
        if (count_ < numbers_.size()) {
            numbers_[count_++] = static_cast<std::uint8_t>(n);
        }
    }
    const std::uint8_t* begin() const { return numbers_.data(); }
    const std::uint8_t* end() const { return numbers_.data() + count_; }

private:
    std::array<std::uint8_t, 4> numbers_ {};
    std::uint8_t count_ = 0;
};
GprUses operation_gprs(std::initializer_list<OperandKind> kinds, const InstructionOperands& operands);

// A recorded construct: the code that emits it, kept in place so that
// recording a function's constructs allocates nothing per construct.
// Movable (the record list grows), called when the function is emitted.
class RecordedEmit {
public:
    static constexpr std::size_t capacity = 128;

    template <class F>
    explicit RecordedEmit(F&& emit) : ops_(&ops_for<std::decay_t<F>>) {
        using T = std::decay_t<F>;
        static_assert(sizeof(T) <= capacity && alignof(T) <= alignof(std::max_align_t), "the construct's captures do not fit");
        new (storage_) T(std::forward<F>(emit));
    }
    RecordedEmit(RecordedEmit&& other) noexcept : ops_(other.ops_) { ops_->move(other.storage_, storage_); }
    RecordedEmit(const RecordedEmit&) = delete;
    RecordedEmit& operator=(const RecordedEmit&) = delete;
    RecordedEmit& operator=(RecordedEmit&&) = delete;
    ~RecordedEmit() { ops_->destroy(storage_); }

    void operator()() { ops_->call(storage_); }

private:
    struct Ops {
        void (*call)(void*);
        void (*move)(void* from, void* to);
        void (*destroy)(void*);
    };
    template <class T>
    static constexpr Ops ops_for {
        [](void* emit) { (*static_cast<T*>(emit))(); },
        [](void* from, void* to) { new (to) T(std::move(*static_cast<T*>(from))); },
        [](void* emit) { static_cast<T*>(emit)->~T(); },
    };

    const Ops* ops_;
    alignas(std::max_align_t) unsigned char storage_[capacity];
};

} // namespace live

// What a recorded construct is, as far as the layout of blocks cares.
enum class RecordedKind : std::uint8_t { Other, OpenBranch, CloseBranch, GotoForward, GotoBackward };

struct LiveGenerator::InternalData {
    InternalData(std::size_t function_count, const LiveGeneratorInputs& inputs, bool& errored);

    const LiveGeneratorInputs& inputs;
    bool& errored;
    asmjit::CodeHolder code;
    live::ErrorFlag error_flag;
    std::unique_ptr<live::x86::Assembler> assembler;

    std::string function_name;
    std::size_t function_index = 0;
    bool in_function = false;
    // The current function's constructs, recorded until end_function knows
    // which GPRs it keeps in registers, with the GPRs each one names and the
    // loops (from a label to a later jump back to it) they lie in.
    std::vector<live::RecordedEmit> recorded;
    std::vector<live::GprUses> recorded_gprs;
    std::vector<RecordedKind> recorded_kinds;
    RecordedKind next_kind = RecordedKind::Other; // of the next record()
    // Set while an open_branch is emitted whose block lies after the
    // function's return: the branch jumps there when its condition holds.
    std::optional<asmjit::Label> branch_to;
    std::unordered_map<std::string, std::size_t> recorded_labels;
    std::vector<std::pair<std::size_t, std::size_t>> loops;
    // GPR -> host register for the function being emitted (invalid: in the
    // context).
    std::array<live::x86::Gp, 32> kept_host {};
    live::RegisterMap kept;
    // Placed labels of the current function, and labels jumped to before
    // they were placed.
    std::unordered_map<std::string, asmjit::Label> labels;
    std::unordered_map<std::string, asmjit::Label> pending_gotos;
    // One start label per function, made when the function is begun or first
    // called; `begun` tells which were begun.
    std::vector<asmjit::Label> function_starts;
    std::vector<bool> begun;
    std::size_t functions_emitted = 0;
    std::vector<std::size_t> local_calls; // callee function indices
    std::vector<std::vector<std::string>> pending_jump_tables;
    std::vector<std::unique_ptr<std::uint64_t[]>> table_memory;
    std::vector<std::size_t> table_sizes;
    std::vector<live::JumpTable> jump_tables;
    std::vector<live::CallSite> reference_calls;
    std::vector<live::CallSite> import_calls;
    std::vector<live::SwitchErrorRecord> switch_errors;
    std::optional<asmjit::Label> open_branch_label;
    // The GPR whose value keep_jump_target kept for the next jump through it
    // (-1: none), as the constructs are recorded.
    int kept_jump_target = -1;
    std::vector<live::FunctionRange> ranges;
    std::vector<std::unique_ptr<char[]>> string_pool;
    // Call slots; a deque keeps every slot where it is while more are added.
    std::deque<std::uint64_t> slots;
    // Stubs that end the program (a syscall without a handler): label and
    // message.
    std::vector<std::pair<asmjit::Label, const char*>> fatal_stubs;

    live::x86::Assembler& a() { return *assembler; }
    void fail() { errored = true; }
    // Records a construct of the current function and the GPRs it names
    // (its kind is next_kind, which then returns to Other).
    template <class F>
    void record(live::GprUses gprs, F&& emit) {
        if (!in_function) {
            fail(); // a construct outside begin_function / end_function
            next_kind = RecordedKind::Other;
            return;
        }
        recorded.emplace_back(std::forward<F>(emit));
        recorded_gprs.push_back(gprs);
        recorded_kinds.push_back(next_kind);
        next_kind = RecordedKind::Other;
    }
    // Grows the code buffer to the size the whole body is likely to need,
    // from the code of the functions emitted so far, so that it is not
    // copied again and again as it fills.
    void reserve_code();
    // Chooses the kept GPRs from the recorded uses.
    void choose_kept_registers();
    // Writes the kept GPRs to the context / reads them back: around every
    // call (the callee works on the context) and before every return.
    void write_back();
    void reload();
    // Where GPR n is: 0 as an immediate, a kept register, or its context slot.
    live::Operand gpr(int n) const;
    // Its context slot (after write_back), for arguments of host calls.
    static live::Operand gpr_slot(int n);
    // A NUL-terminated copy of `text` owned by the string pool.
    const char* pool_string(const std::string& text);
    asmjit::Label function_label(std::size_t index);

    // ---- Operands ---------------------------------------------------------
    // Where an operand of the tables lives; an odd single word loads the
    // odd-FPR pointer into `odd_scratch`. Nothing (and the failure flag) for
    // the high-word kinds.
    std::optional<live::Operand> map_operand(OperandKind kind, const InstructionOperands& operands, live::x86::Gp odd_scratch);
    void load64(live::x86::Gp dst, const live::Operand& source);
    void load32(live::x86::Gp dst, const live::Operand& source); // zero-extends into dst
    void load_sext32(live::x86::Gp dst, const live::Operand& source);
    void store64(const live::Operand& target, live::x86::Gp source);
    void store32(const live::Operand& target, live::x86::Gp source);
    // target = the low 32 bits of source sign-extended (source may be changed).
    void store_sext32(const live::Operand& target, live::x86::Gp source);
    // dst = dst <op> source, 64-bit (or 32-bit when dst is a 32-bit register).
    void alu(asmjit::InstId inst, live::x86::Gp dst, const live::Operand& source);
    // dst += value for any 64-bit value (asmjit refuses immediates that do
    // not fit 32 bits sign-extended).
    void add_imm(live::x86::Gp dst, std::int64_t value);
    // Whether the next jump through `gpr` takes the kept target (and forgets
    // it): called when that jump is recorded.
    bool takes_kept_target(int gpr);
    live::x86::Mem kept_target(std::uint32_t size) const { return live::x86::ptr(live::x86::rsp, live::jump_target_offset, size); }
    // dst = where relocatable section `section_index` of the context was
    // placed, read when the code runs (sign-extended).
    bool section_load_address(live::x86::Gp dst, std::size_t section_index);
    // The relocated address of an instruction's immediate into `dst`:
    // the section's load address read at run time, plus the target offset.
    bool relocated_address(live::x86::Gp dst, const InstructionOperands& operands);
    // rax = the guest address base + offset: the low 32 bits of the sum,
    // sign-extended, so the access stays inside the guest reservation.
    void guest_address(const live::Operand& base, const live::Operand& offset);
    live::x86::Mem guest(std::uint32_t size) const { return live::x86::ptr(live::memory_base, live::r0, 0, 0, size); }

    // ---- Calls and frames --------------------------------------------------
    // Calls a host function; false (and the failure flag) when it is null.
    // The caller writes the kept GPRs back before it sets the arguments and
    // reloads them afterwards.
    bool call_host(const void* function);
    void load_rdram(live::x86::Gp dst);
    void emit_epilogue();
    // The return hook of the current function, if any, then the epilogue.
    void emit_return();
    // A call through a new slot that starts at a stub ending the program.
    void rewritable_call(std::vector<live::CallSite>& sites, std::uint64_t key, const std::string& message);
};

} // namespace N64Talvex
