// The live generator: the frame of a generated function, calls, labels and
// gotos, conditional blocks, jump-table dispatch, returns and the requests
// to the runtime. The data-processing constructs are in live_operations.cpp,
// linking in live_link.cpp.
#include "live_internal.h"

#include "host_helpers.h"
#include "n64talvex/context.h"
#include "n64talvex/translate.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace N64Talvex {

using namespace live;
using asmjit::Imm;
using asmjit::Label;
using CondCode = x86::CondCode;

// ---- Shared helpers -----------------------------------------------------------

LiveGenerator::InternalData::InternalData(std::size_t function_count, const LiveGeneratorInputs& inputs_in, bool& errored_in)
    : inputs(inputs_in), errored(errored_in), error_flag(errored_in) {
    asmjit::Environment environment(asmjit::Arch::kX64);
    code.init(environment);
    // asmjit reports a failed emission to this handler, which is why the emitting methods below do
    // not test the result of each instruction.
    code.setErrorHandler(&error_flag);
    assembler = std::make_unique<x86::Assembler>(&code);
    // The labels start out invalid and are created by function_label() on first use; `begun` is
    // set when end_function() binds one.
    function_starts.resize(function_count);
    begun.assign(function_count, false);
}

// Returns a copy with its terminator whose address stays valid while the pool lives: growth of the
// vector moves the owning pointers, not the characters they point to.
const char* LiveGenerator::InternalData::pool_string(const std::string& text) {
    auto copy = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(copy.get(), text.c_str(), text.size() + 1);
    string_pool.push_back(std::move(copy));
    return string_pool.back().get();
}

// A call may name a function before its body is emitted. Both sides get the same label here, and
// end_function() binds it. The index must be below the function count; callers check that first.
Label LiveGenerator::InternalData::function_label(std::size_t index) {
    if (!function_starts[index].isValid()) {
        function_starts[index] = a().newLabel();
    }
    return function_starts[index];
}

// Tells where an operand lives while code is being emitted. For an odd low-word register it also
// emits a load into `odd_scratch`, which must then stay untouched until the operand has been used.
std::optional<Operand> LiveGenerator::InternalData::map_operand(OperandKind kind, const InstructionOperands& o, x86::Gp odd_scratch) {
    // Picks the register field from the distance to the first kind of its family, so the Fd, Fs
    // and Ft kinds of each family must stay consecutive and in that order.
    const auto fpr_field = [&](OperandKind first) {
        switch (static_cast<int>(kind) - static_cast<int>(first)) {
        case 0:
            return o.fd;
        case 1:
            return o.fs;
        default:
            return o.ft;
        }
    };
    switch (kind) {
    case OperandKind::RegRd:
        return gpr(o.rd);
    case OperandKind::RegRs:
        return gpr(o.rs);
    case OperandKind::RegRt:
        return gpr(o.rt);
    case OperandKind::SingleFd:
    case OperandKind::SingleFs:
    case OperandKind::SingleFt:
        return Operand::slot(context_reg, fpr_offset(fpr_field(OperandKind::SingleFd)));
    case OperandKind::DoubleFd:
    case OperandKind::DoubleFs:
    case OperandKind::DoubleFt:
        return Operand::slot(context_reg, fpr_offset(fpr_field(OperandKind::DoubleFd)));
    case OperandKind::RawFd:
    case OperandKind::RawFs:
    case OperandKind::RawFt:
        return Operand::slot(context_reg, fpr_offset(fpr_field(OperandKind::RawFd)));
    case OperandKind::LowWordFd:
    case OperandKind::LowWordFs:
    case OperandKind::LowWordFt: {
        const int n = fpr_field(OperandKind::LowWordFd);
        if (n % 2 == 0) {
            return Operand::slot(context_reg, fpr_offset(n));
        }
        // An odd register's word lies where the context's odd-FPR pointer
        // says: the high half of the even slot below it (FR = 0) or its own
        // slot (FR = 1).
        a().mov(odd_scratch, x86::qword_ptr(context_reg, odd_fpr_pointer_offset));
        // The pointer already selects the proper word, so the offset just steps over register
        // pairs: register 1 uses offset 0, register 3 offset 16.
        return Operand::slot(odd_scratch, 8 * (n - 1));
    }
    case OperandKind::ImmUnsigned16:
        return Operand::immediate(o.imm16);
    case OperandKind::ImmSigned16:
        return Operand::immediate(static_cast<std::int16_t>(o.imm16));
    case OperandKind::ShiftAmount:
        return Operand::immediate(o.sa);
    case OperandKind::ShiftAmountPlus32:
        // Gives the doubleword shifts their upper range: a field of 4 shifts by 36.
        return Operand::immediate(o.sa + 32);
    case OperandKind::FpCondition:
        return Operand::host(condition_reg);
    case OperandKind::RegHi:
        return Operand::host(hi_reg);
    case OperandKind::RegLo:
        return Operand::host(lo_reg);
    case OperandKind::ConstZero:
        return Operand::immediate(0);
    // No operand form exists for these kinds here; they end in the failure below and an empty
    // result.
    case OperandKind::HighWordFd:
    case OperandKind::HighWordFs:
    case OperandKind::HighWordFt:
        break;
    }
    fail();
    return std::nullopt;
}

// Zero is loaded with xor, which changes the flags, so this must not be placed between a
// comparison and the jump that uses it. The 32-bit xor clears the upper half as well.
void LiveGenerator::InternalData::load64(x86::Gp dst, const Operand& source) {
    switch (source.kind) {
    case Operand::Kind::Imm:
        if (source.imm == 0) {
            a().xor_(dst.r32(), dst.r32());
        } else {
            a().mov(dst.r64(), Imm(source.imm));
        }
        break;
    case Operand::Kind::Slot:
        a().mov(dst.r64(), source.mem(8));
        break;
    case Operand::Kind::Reg:
        if (source.reg.id() != dst.id()) {
            a().mov(dst.r64(), source.reg.r64());
        }
        break;
    }
}

void LiveGenerator::InternalData::load32(x86::Gp dst, const Operand& source) {
    switch (source.kind) {
    case Operand::Kind::Imm:
        if (static_cast<std::uint32_t>(source.imm) == 0) {
            a().xor_(dst.r32(), dst.r32());
        } else {
            a().mov(dst.r32(), Imm(static_cast<std::uint32_t>(source.imm)));
        }
        break;
    case Operand::Kind::Slot:
        a().mov(dst.r32(), source.mem(4));
        break;
    case Operand::Kind::Reg:
        // Emitted even when both are the same register, because a 32-bit move clears the upper
        // half of its destination.
        a().mov(dst.r32(), source.reg.r32());
        break;
    }
}

void LiveGenerator::InternalData::load_sext32(x86::Gp dst, const Operand& source) {
    switch (source.kind) {
    case Operand::Kind::Imm:
        // An immediate is extended while generating: 0xFFFF8000 is loaded as -32768, the value the
        // movsxd below would produce from a slot.
        load64(dst, Operand::immediate(static_cast<std::int32_t>(static_cast<std::uint32_t>(source.imm))));
        break;
    case Operand::Kind::Slot:
        a().movsxd(dst.r64(), source.mem(4));
        break;
    case Operand::Kind::Reg:
        a().movsxd(dst.r64(), source.reg.r32());
        break;
    }
}

// GPR 0 is represented as an immediate, so a write to it ends in fail() here. Methods with a
// destination register have to drop register 0 beforehand, as read_status_register() does.
void LiveGenerator::InternalData::store64(const Operand& target, x86::Gp source) {
    switch (target.kind) {
    case Operand::Kind::Slot:
        a().mov(target.mem(8), source.r64());
        break;
    case Operand::Kind::Reg:
        if (target.reg.id() != source.id()) {
            a().mov(target.reg.r64(), source.r64());
        }
        break;
    case Operand::Kind::Imm:
        fail(); // an immediate cannot be written
        break;
    }
}

void LiveGenerator::InternalData::store32(const Operand& target, x86::Gp source) {
    switch (target.kind) {
    case Operand::Kind::Slot:
        // Writes four bytes and leaves the other half of the slot alone, whereas the register case
        // clears the upper half of its target.
        a().mov(target.mem(4), source.r32());
        break;
    case Operand::Kind::Reg:
        a().mov(target.reg.r32(), source.r32());
        break;
    case Operand::Kind::Imm:
        fail();
        break;
    }
}

// The width of the operation follows from `dst`: pass a 32-bit register for a 32-bit operation. An
// immediate too wide for the instruction goes through far_reg, so far_reg must not hold a value
// that is still needed.
void LiveGenerator::InternalData::alu(asmjit::InstId inst, x86::Gp dst, const Operand& source) {
    const std::uint32_t size = dst.size();
    switch (source.kind) {
    case Operand::Kind::Imm: {
        // Taken as signed for a 32-bit operation, so 0xFFFFFFFF becomes -1 and fits the immediate
        // field.
        const std::int64_t value = size == 4 ? static_cast<std::int32_t>(static_cast<std::uint32_t>(source.imm)) : source.imm;
        // Adding, subtracting, or-ing or xor-ing 0 changes no 64-bit value; a
        // comparison with 0 is a test (same flags).
        if (value == 0 && size == 8 &&
            (inst == x86::Inst::kIdAdd || inst == x86::Inst::kIdSub || inst == x86::Inst::kIdOr || inst == x86::Inst::kIdXor)) {
            // Nothing is emitted, so the flags are not set either. The 32-bit forms are not
            // skipped because they also clear the upper half of the register.
            break;
        }
        if (value == 0 && inst == x86::Inst::kIdCmp) {
            a().test(dst, dst);
            break;
        }
        // x86 takes a 32-bit immediate and sign-extends it. The 64-bit value 0x80000000 is one
        // above the limit and therefore needs the register.
        if (value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max()) {
            a().emit(inst, dst, Imm(value));
        } else {
            a().mov(far_reg, Imm(value));
            a().emit(inst, dst, size == 4 ? x86::Gp(far_reg.r32()) : x86::Gp(far_reg.r64()));
        }
        break;
    }
    case Operand::Kind::Slot:
        a().emit(inst, dst, source.mem(size));
        break;
    case Operand::Kind::Reg:
        a().emit(inst, dst, size == 4 ? x86::Gp(source.reg.r32()) : x86::Gp(source.reg.r64()));
        break;
    }
}

void LiveGenerator::InternalData::add_imm(x86::Gp dst, std::int64_t value) {
    if (value != 0) {
        alu(x86::Inst::kIdAdd, dst.r64(), Operand::immediate(value));
    }
}

// Emits a load of the section's address from the table followed by an addition of the offset. The
// table is read each time the code runs, so the table must outlive the code. On false nothing was
// emitted and the error is set.
bool LiveGenerator::InternalData::relocated_address(x86::Gp dst, const InstructionOperands& operands) {
    // A relocation against an import, an event or an absolute address names
    // no section whose load address the tables hold.
    if (operands.reloc_section_index >= event_section_index) {
        fail();
        return false;
    }
    const std::int32_t* table = operands.reloc_tag_as_reference ? inputs.reference_section_addresses : inputs.local_section_addresses;
    if (table == nullptr) {
        fail();
        return false;
    }
    a().mov(far_reg, Imm(reinterpret_cast<std::uint64_t>(table + operands.reloc_section_index)));
    a().movsxd(dst.r64(), x86::dword_ptr(far_reg));
    add_imm(dst, operands.reloc_target_section_offset);
    return true;
}

// Asked while recording. The mark is cleared whether or not the register matches, so a kept target
// serves at most the next jump or call through a register.
bool LiveGenerator::InternalData::takes_kept_target(int gpr) {
    const bool kept = kept_jump_target == gpr;
    kept_jump_target = -1;
    return kept;
}

bool LiveGenerator::InternalData::section_load_address(x86::Gp dst, std::size_t section_index) {
    std::size_t index = section_index;
    // With a map, the section number is translated first and the low 16 bits of the entry are the
    // index into the address table; an empty map means the number is used as it is.
    if (!inputs.game_section_indices.empty()) {
        if (section_index >= inputs.game_section_indices.size()) {
            fail();
            return false;
        }
        index = inputs.game_section_indices[section_index] & 0xFFFF;
    }
    if (inputs.local_section_addresses == nullptr) {
        fail();
        return false;
    }
    a().mov(far_reg, Imm(reinterpret_cast<std::uint64_t>(inputs.local_section_addresses + index)));
    a().movsxd(dst.r64(), x86::dword_ptr(far_reg));
    return true;
}

// Leaves the 32-bit sum of base and offset, sign-extended, in r0. Whatever r0 held is lost. With
// no offset the sign-extending load alone gives the result.
void LiveGenerator::InternalData::guest_address(const Operand& base, const Operand& offset) {
    if (offset.is_zero() && base.kind != Operand::Kind::Imm) {
        load_sext32(r0, base);
        return;
    }
    // The sum is formed in 64 bits (its low half is the same), which keeps
    // the chain to the sign extension short on current processors.
    if (base.kind == Operand::Kind::Reg && offset.is_imm()) {
        // lea leaves the base register unchanged, which matters because it can be the host
        // register that holds a guest GPR.
        a().lea(r0, x86::ptr(base.reg, static_cast<std::int32_t>(offset.imm)));
    } else {
        load64(r0, base);
        alu(x86::Inst::kIdAdd, r0, offset);
    }
    // Wraps the sum as 32-bit arithmetic does: 0x7FFFFFFF plus 1 becomes 0xFFFFFFFF80000000.
    a().movsxd(r0, r0.r32());
}

void LiveGenerator::InternalData::store_sext32(const Operand& target, x86::Gp source) {
    if (target.kind == Operand::Kind::Reg) {
        a().movsxd(target.reg.r64(), source.r32());
    } else {
        // For a slot the extension happens in `source` itself, so the caller must not count on its
        // former upper half afterwards.
        a().movsxd(source.r64(), source.r32());
        store64(target, source);
    }
}

// The answer depends on choose_kept_registers(), which runs in end_function(). Ask for it inside a
// recorded step, not while recording, when the choice has not been made.
Operand LiveGenerator::InternalData::gpr(int n) const {
    if (n == 0) {
        return Operand::immediate(0);
    }
    if (kept_host[n].isValid()) {
        return Operand::host(kept_host[n]);
    }
    return Operand::slot(context_reg, gpr_offset(n));
}

// Names the context slot even for a GPR kept in a host register; such a slot is current right
// after write_back(), which is where the call methods use it.
Operand LiveGenerator::InternalData::gpr_slot(int n) {
    return n == 0 ? Operand::immediate(0) : Operand::slot(context_reg, gpr_offset(n));
}

// Generated functions and host routines find the guest registers in the context, so this goes
// before each call and return. Omitting it would let the callee see old values.
void LiveGenerator::InternalData::write_back() {
    for (const auto& [n, host] : kept) {
        a().mov(x86::qword_ptr(context_reg, gpr_offset(n)), host);
    }
}

// The callee may have changed any guest register in the context, so the host copies are read again
// after a call. It also fills them on function entry.
void LiveGenerator::InternalData::reload() {
    for (const auto& [n, host] : kept) {
        a().mov(host, x86::qword_ptr(context_reg, gpr_offset(n)));
    }
}

// The address goes through a register since a direct call reaches only 2 GiB either way. A null
// function is an error at generation time; on false no call was emitted, so r0 holds no result.
bool LiveGenerator::InternalData::call_host(const void* function) {
    if (function == nullptr) {
        fail();
        return false;
    }
    a().mov(far_reg, Imm(reinterpret_cast<std::uint64_t>(function)));
    a().call(far_reg);
    return true;
}

void LiveGenerator::InternalData::load_rdram(x86::Gp dst) {
    // Undoes the bias end_function() puts into memory_base: with memory at 0x10000 the base is
    // 0x80010000, and subtracting 2^31 gives 0x10000 again.
    a().lea(dst, x86::ptr(memory_base, std::numeric_limits<std::int32_t>::min()));
}

void LiveGenerator::InternalData::emit_epilogue() {
    a().add(x86::rsp, Imm(frame_padding));
    // The mirror image of the prologue: the padding is released first, then the registers are
    // popped in the reverse order of their pushes.
    for (std::size_t i = saved_register_count; i-- > 0;) {
        a().pop(saved_registers[i].reg);
    }
    a().ret();
}

// The return hook runs after the write-back, so it sees the final register values. Nothing is
// written back after it, so changes it makes to the context reach the caller.
void LiveGenerator::InternalData::emit_return() {
    write_back();
    const auto hook = inputs.return_hooks.find(function_index);
    if (hook != inputs.return_hooks.end()) {
        load_rdram(arg0);
        a().mov(arg1, context_reg);
        a().mov(arg2, Imm(hook->second));
        call_host(reinterpret_cast<const void*>(inputs.run_hook));
    }
    emit_epilogue();
}

void LiveGenerator::InternalData::rewritable_call(std::vector<CallSite>& sites, std::uint64_t key, const std::string& message) {
    // The code calls through the slot, so binding the call later means storing an address there,
    // not patching instructions. The slot's own address is built into the code, so growing `slots`
    // must not move its elements.
    std::uint64_t& slot = slots.emplace_back(0);
    write_back();
    load_rdram(arg0);
    a().mov(arg1, context_reg);
    a().mov(far_reg, Imm(reinterpret_cast<std::uint64_t>(&slot)));
    a().call(x86::qword_ptr(far_reg));
    reload();
    sites.push_back(CallSite {key, &slot, pool_string(message), a().newLabel()});
}

void LiveGenerator::InternalData::reserve_code() {
    // Counted before the division below, so the divisor is at least 1.
    ++functions_emitted;
    asmjit::CodeBuffer& buffer = code.textSection()->buffer();
    // The minimum keeps the difference from wrapping if more functions are emitted than were
    // announced.
    const std::size_t remaining = function_starts.size() - std::min(functions_emitted, function_starts.size());
    // The functions still to come at the average size so far, and a quarter
    // more for functions larger than that.
    const std::size_t expected = buffer.size() + buffer.size() / functions_emitted * remaining;
    // For example, 10 functions in 4000 bytes with 90 to come give 4000 + 400 * 90 = 40000
    // expected and 50000 wanted bytes. The buffer is left alone when it already has the expected
    // size or when 1 GiB or more would be wanted.
    const std::size_t wanted = expected + expected / 4;
    if (remaining > 0 && buffer.capacity() < expected && wanted < (std::size_t {1} << 30)) {
        // A failure leaves the buffer as it is: it then grows as needed.
        static_cast<void>(code.reserveBuffer(&buffer, wanted));
    }
}

void LiveGenerator::InternalData::choose_kept_registers() {
    // A use counts 8 to the power of the number of loops around it (a label
    // and the last jump back to it), up to three: inner loops first. Loops
    // nest; a backward jump whose range straddles an earlier loop's end (a
    // jump to a shared exit, say) is no loop. The most used GPRs that count
    // at least 4 are kept.
    std::sort(loops.begin(), loops.end());
    std::vector<std::pair<std::size_t, std::size_t>> nested;
    // Sorted by start, an outer loop comes before those inside it. With (2, 20), (5, 10) and (15,
    // 25) the last begins inside the first and ends beyond it, so it is dropped.
    for (const auto& loop : loops) {
        const bool straddles = std::any_of(
            nested.begin(), nested.end(), [&](const auto& outer) { return loop.first <= outer.second && loop.second > outer.second; });
        if (!straddles) {
            nested.push_back(loop);
        }
    }
    // Holds changes of the nesting, summed up in the pass below: loop (2, 5) adds 1 at step 2 and
    // takes it away at step 6. The extra element is for a loop that ends with the last step.
    std::vector<int> depth(recorded.size() + 1, 0);
    for (const auto& [first, last] : nested) {
        ++depth[first];
        --depth[last + 1];
    }
    std::array<std::uint64_t, 32 + special_register_count> weight {};
    int nesting = 0;
    for (std::size_t i = 0; i < recorded.size(); ++i) {
        nesting += depth[i];
        for (const int n : recorded_gprs[i]) {
            // A use outside loops counts 1, then 8, 64 and 512 for one, two and three or more
            // loops around it.
            weight[n] += std::uint64_t {1} << (3 * std::min(nesting, 3));
        }
    }
    // GPR 0 is an immediate and needs no host register. Its zero weight also lets index 0 mean
    // "none found" in the search below.
    weight[0] = 0;
    // A function that never names HI, LO or the condition flag leaves their
    // registers free for GPRs too.
    std::vector<x86::Gp> hosts(std::begin(kept_registers), std::end(kept_registers));
    if (std::all_of(weight.begin() + 32, weight.end(), [](std::uint64_t w) { return w == 0; })) {
        hosts.insert(hosts.end(), {condition_reg, hi_reg, lo_reg});
    }
    kept.clear();
    kept_host.fill(x86::Gp());
    for (const x86::Gp& host : hosts) {
        int best = 0;
        // Equal weights go to the lower register number, so the choice is the same on each run.
        for (int n = 1; n < 32; ++n) {
            if (weight[n] > weight[best]) {
                best = n;
            }
        }
        // A kept register costs a load on entry and a store on return, more around calls. One use
        // in a loop counts 8 and passes; three uses in straight code do not.
        if (weight[best] < 4) {
            break;
        }
        // Takes the register out of the search for the next host.
        weight[best] = 0;
        kept.emplace_back(best, host);
        kept_host[best] = host;
    }
}

// ---- Construction -------------------------------------------------------------

LiveGenerator::LiveGenerator(std::size_t function_count, const LiveGeneratorInputs& inputs)
    : inputs_(inputs), data_(std::make_unique<InternalData>(function_count, inputs_, errored_)) {
}

LiveGenerator::~LiveGenerator() = default;

// Lists the registers an operation names, for the weights in choose_kept_registers(). HI, LO and
// the condition flag are counted in slots after the 32 GPRs; floating-point and immediate kinds
// add nothing.
GprUses live::operation_gprs(std::initializer_list<OperandKind> kinds, const InstructionOperands& o) {
    GprUses gprs;
    for (const OperandKind kind : kinds) {
        if (kind == OperandKind::RegRd) {
            gprs.add(o.rd);
        } else if (kind == OperandKind::RegRs) {
            gprs.add(o.rs);
        } else if (kind == OperandKind::RegRt) {
            gprs.add(o.rt);
        } else if (kind == OperandKind::FpCondition) {
            gprs.add(condition_slot);
        } else if (kind == OperandKind::RegHi) {
            gprs.add(hi_slot);
        } else if (kind == OperandKind::RegLo) {
            gprs.add(lo_slot);
        }
    }
    return gprs;
}

// ---- Function frame -------------------------------------------------------------

void LiveGenerator::begin_function(const std::string& name, std::size_t function_index, std::ostream&) {
    InternalData& d = *data_;
    // The label and flag arrays got their size at construction, so a larger index has no entry to
    // use.
    if (function_index >= d.function_starts.size()) {
        d.fail();
        return;
    }
    // Whatever a function that failed part-way left behind is dropped.
    d.recorded.clear();
    d.recorded_gprs.clear();
    d.recorded_kinds.clear();
    d.recorded_labels.clear();
    d.loops.clear();
    d.labels.clear();
    d.pending_gotos.clear();
    d.pending_jump_tables.clear();
    d.table_memory.clear();
    d.table_sizes.clear();
    d.open_branch_label.reset();
    d.kept_jump_target = -1;
    d.function_name = name;
    d.function_index = function_index;
    // From here on the constructs are just recorded, and their code is emitted by end_function().
    d.in_function = true;
}

void LiveGenerator::end_function() {
    InternalData& d = *data_;
    if (!d.in_function) {
        d.fail();
        return;
    }
    d.in_function = false;
    // This has to come before any recorded step runs, as the steps ask gpr() where each register
    // lives. It needs the whole function, which is why emission waits until now.
    d.choose_kept_registers();

    // The frame: the callee-saved pushes and the allocation (see
    // saved_registers).
    d.a().align(asmjit::AlignMode::kCode, 16);
    const Label start = d.function_label(d.function_index);
    d.a().bind(start);
    d.begun[d.function_index] = true;
    FunctionRange range;
    range.start = start;
    const std::size_t start_offset = d.a().offset();
    for (std::size_t i = 0; i < saved_register_count; ++i) {
        d.a().push(saved_registers[i].reg);
        // Measured instead of computed, since a push takes one or two bytes depending on the
        // register. The offsets count from the function's first byte, after the alignment.
        range.push_ends[i] = static_cast<std::uint32_t>(d.a().offset() - start_offset);
    }
    d.a().sub(x86::rsp, Imm(frame_padding));
    range.frame_end = static_cast<std::uint32_t>(d.a().offset() - start_offset);
    d.ranges.push_back(range);
    // Both arguments are moved out of the argument registers first, because the entry hook call
    // below reuses them.
    d.a().mov(context_reg, arg1);
    // The 32-bit move clears the upper half, so the base becomes memory start plus 2^31. Adding a
    // sign-extended guest address such as 0xFFFFFFFF80001000 then wraps to memory start plus
    // 0x1000.
    d.a().mov(memory_base.r32(), Imm(0x80000000u));
    d.a().add(memory_base, arg0);
    const auto hook = inputs_.entry_hooks.find(d.function_index);
    if (hook != inputs_.entry_hooks.end()) {
        d.load_rdram(arg0);
        d.a().mov(arg1, context_reg);
        d.a().mov(arg2, Imm(hook->second));
        d.call_host(reinterpret_cast<const void*>(inputs_.run_hook));
    }
    // After the entry hook, so that register changes the hook makes in the context reach the host
    // registers.
    d.reload();

    // A conditional block that ends in a jump forward (out of a loop, to an
    // exit) is placed after the function's return: the branch jumps there
    // when its condition holds, and the path that falls through runs on
    // without a jump. Blocks that jump back (loops) stay in line.
    std::vector<std::pair<Label, std::pair<std::size_t, std::size_t>>> placed_after;
    const std::size_t count = d.recorded.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (d.recorded_kinds[i] == RecordedKind::OpenBranch) {
            // Stops at the next branch marker of either kind, so a block that contains another
            // opening is left in line.
            std::size_t close = i + 1;
            while (close < count && d.recorded_kinds[close] != RecordedKind::OpenBranch &&
                d.recorded_kinds[close] != RecordedKind::CloseBranch) {
                ++close;
            }
            if (close < count && d.recorded_kinds[close] == RecordedKind::CloseBranch &&
                d.recorded_kinds[close - 1] == RecordedKind::GotoForward) {
                const Label block = d.a().newLabel();
                // While this is set, the recorded opening jumps to the block when its condition
                // holds and opens no label of its own.
                d.branch_to = block;
                d.recorded[i]();
                d.branch_to.reset();
                // The range excludes the closing step, which would fail without an open label.
                placed_after.push_back({block, {i + 1, close}});
                // The loop increment then steps past the closing step.
                i = close;
                continue;
            }
        }
        d.recorded[i]();
    }
    // A function whose code runs off its end (a stubbed or empty one, or MIPS
    // code without a final jump) returns instead of running into the next
    // function's code.
    d.emit_return();
    // Each of these blocks ends in a jump, so none runs into the next one. The labels in the main
    // path are bound by now, so those jumps find them directly.
    for (const auto& [block, range] : placed_after) {
        d.a().bind(block);
        for (std::size_t i = range.first; i < range.second; ++i) {
            d.recorded[i]();
        }
    }
    d.recorded.clear();
    d.recorded_gprs.clear();
    d.recorded_kinds.clear();
    d.reserve_code();

    // What is left here are jumps to labels that were not placed in this function.
    if (!d.pending_gotos.empty()) {
        d.fail();
    }
    // Entry names can be resolved only now that the labels of the function have been placed. The
    // three per-table lists run in parallel, one element for each open_switch() step.
    for (std::size_t t = 0; t < d.pending_jump_tables.size(); ++t) {
        JumpTable table;
        for (const std::string& name : d.pending_jump_tables[t]) {
            const auto found = d.labels.find(name);
            if (found == d.labels.end()) {
                d.fail();
                break;
            }
            table.labels.push_back(found->second);
        }
        // Moves ownership only; the array stays at the address already built into the dispatch
        // code.
        table.table = std::move(d.table_memory[t]);
        table.size = d.table_sizes[t];
        d.jump_tables.push_back(std::move(table));
    }
    d.pending_jump_tables.clear();
    d.table_memory.clear();
    d.table_sizes.clear();
    d.labels.clear();
    d.kept.clear();
    d.kept_host.fill(x86::Gp());
}

// ---- Calls ---------------------------------------------------------------------

void LiveGenerator::call_by_address(std::uint32_t address) {
    data_->record({}, [this, address] {
        InternalData& d = *data_;
        d.write_back();
        d.a().mov(arg0.r32(), Imm(address));
        // get_function leaves the address to call in r0. The argument registers are set again
        // afterwards, as a host call need not preserve them, and r0 must survive until the call.
        if (d.call_host(reinterpret_cast<const void*>(inputs_.get_function))) {
            d.load_rdram(arg0);
            d.a().mov(arg1, context_reg);
            d.a().call(r0);
        }
        d.reload();
    });
}

void LiveGenerator::call_by_register(int gpr) {
    // Decided while recording: when the saved target is used, the GPR itself is not read and so
    // does not count towards its weight.
    const bool kept = data_->takes_kept_target(gpr);
    data_->record(kept ? GprUses {} : GprUses {gpr}, [this, gpr, kept] {
        InternalData& d = *data_;
        d.write_back();
        if (kept) {
            d.a().mov(arg0.r32(), d.kept_target(4));
        } else {
            // The write-back above has just made the slot current.
            d.load32(arg0, InternalData::gpr_slot(gpr));
        }
        if (d.call_host(reinterpret_cast<const void*>(inputs_.get_function))) {
            d.load_rdram(arg0);
            d.a().mov(arg1, context_reg);
            d.a().call(r0);
        }
        d.reload();
    });
}

void LiveGenerator::call_reference_symbol(
    const Context& context, std::uint16_t section_index, std::size_t symbol_index, std::uint32_t target_offset) {
    InternalData& d = *data_;
    if (section_index == import_section_index) {
        // The message is put together while recording, when function_name is still this
        // function's. An index beyond the import list is still recorded, under an empty name.
        const std::string name = symbol_index < context.import_symbols.size() ? context.import_symbols[symbol_index].name : "";
        std::string message = fmt::format("Encountered an error with loaded mods: {} called import {} \"{}\", which was never bound",
            d.function_name, symbol_index, name);
        d.record({}, [this, symbol_index, message] { data_->rewritable_call(data_->import_calls, symbol_index, message); });
    } else {
        std::string message = fmt::format(
            "Encountered an error with loaded mods: {} called the game function at section {} offset 0x{:08X}, which was never bound",
            d.function_name, section_index, target_offset);
        // Section in the low half, offset in the high half: section 5 at offset 0x120 gives
        // 0x0000012000000005.
        const std::uint64_t key = section_index | (std::uint64_t {target_offset} << 32);
        d.record({}, [this, key, message] { data_->rewritable_call(data_->reference_calls, key, message); });
    }
}

void LiveGenerator::call_local_function(const Context&, std::size_t function_index, int) {
    InternalData& d = *data_;
    if (function_index >= d.function_starts.size()) {
        d.fail();
        return;
    }
    d.record({}, [this, function_index] {
        InternalData& d = *data_;
        d.write_back();
        d.load_rdram(arg0);
        d.a().mov(arg1, context_reg);
        d.a().call(d.function_label(function_index));
        d.reload();
        // The callee need not have been generated yet, so its index is noted beside the call to
        // its label.
        d.local_calls.push_back(function_index);
    });
}

void LiveGenerator::call_by_name(const std::string&) {
    // Code that no function covers cannot be called by name here.
    data_->fail();
}

// ---- Labels and gotos --------------------------------------------------------------

void LiveGenerator::jump_to_label(const std::string& label) {
    InternalData& d = *data_;
    // A jump back to a label placed earlier closes a loop.
    const auto placed = d.recorded_labels.find(label);
    // Set before record(), which the kind is meant for. end_function() moves a conditional block
    // out of line only if its last step is a forward jump.
    d.next_kind = placed != d.recorded_labels.end() ? RecordedKind::GotoBackward : RecordedKind::GotoForward;
    if (placed != d.recorded_labels.end()) {
        // Every jump back to one label makes one loop, up to the last jump.
        const auto same = std::find_if(d.loops.begin(), d.loops.end(), [&](const auto& loop) { return loop.first == placed->second; });
        if (same != d.loops.end()) {
            // The current count is the index this jump is about to get. Extending the existing
            // entry keeps one loop per label.
            same->second = d.recorded.size();
        } else {
            d.loops.emplace_back(placed->second, d.recorded.size());
        }
    }
    d.record({}, [this, label] {
        InternalData& d = *data_;
        // While emitting, a label already bound is jumped to directly. Otherwise all jumps to the
        // same name share one pending label, which place_label() takes over and binds.
        if (const auto placed = d.labels.find(label); placed != d.labels.end()) {
            d.a().jmp(placed->second);
            return;
        }
        auto pending = d.pending_gotos.find(label);
        if (pending == d.pending_gotos.end()) {
            pending = d.pending_gotos.emplace(label, d.a().newLabel()).first;
        }
        d.a().jmp(pending->second);
    });
}

void LiveGenerator::place_label(const std::string& label) {
    InternalData& d = *data_;
    // Maps the name to the index of this step, which becomes the start of a loop if a later jump
    // goes back to it.
    d.recorded_labels.emplace(label, d.recorded.size());
    d.record({}, [this, label] {
        InternalData& d = *data_;
        Label placed;
        if (const auto pending = d.pending_gotos.find(label); pending != d.pending_gotos.end()) {
            placed = pending->second;
            // Removing it marks the jumps as resolved; end_function() fails when any are left.
            d.pending_gotos.erase(pending);
        } else {
            placed = d.a().newLabel();
        }
        d.a().bind(placed);
        d.labels.emplace(label, placed);
    });
}

// ---- Conditional blocks ------------------------------------------------------------

void LiveGenerator::open_branch(const BranchOperation& operation, const InstructionOperands& operands) {
    data_->next_kind = RecordedKind::OpenBranch;
    data_->record(operation_gprs({operation.inputs[0], operation.inputs[1]}, operands), [this, operation, operands] {
        InternalData& d = *data_;
        const auto low_word = [](OperandKind kind) {
            return kind == OperandKind::LowWordFd || kind == OperandKind::LowWordFs || kind == OperandKind::LowWordFt;
        };
        const OperandConversion first = operation.conversions[0];
        // Conditional blocks do not nest, and the comparison is on whole 64-bit values, so
        // low-word kinds are refused. The range test needs the comparison kinds from Equal to
        // GreaterEqual to be consecutive.
        const bool accepted = !d.open_branch_label && operation.comparison >= BinaryOpKind::Equal &&
            operation.comparison <= BinaryOpKind::GreaterEqual &&
            (first == OperandConversion::AsIs || first == OperandConversion::Signed64) &&
            operation.conversions[1] == OperandConversion::AsIs && !low_word(operation.inputs[0]) && !low_word(operation.inputs[1]) &&
            operands.reloc_type == 0;
        if (!accepted) {
            d.fail();
            return;
        }
        const auto a = d.map_operand(operation.inputs[0], operands, odd_fpr_reg);
        const auto b = d.map_operand(operation.inputs[1], operands, odd_fpr_reg);
        if (!a || !b) {
            return;
        }
        x86::Gp left = r0;
        if (a->kind == Operand::Kind::Reg) {
            // A value in a host register is compared in place, as cmp does not change it; others
            // are first loaded into r0.
            left = a->reg;
        } else {
            d.load64(r0, *a);
        }
        d.alu(x86::Inst::kIdCmp, left, *b);

        // The jump skips the block: it is taken when the condition fails.
        const bool is_signed = first == OperandConversion::Signed64;
        CondCode skip = CondCode::kNE;
        switch (operation.comparison) {
        case BinaryOpKind::Equal:
            skip = CondCode::kNE;
            break;
        case BinaryOpKind::NotEqual:
            skip = CondCode::kE;
            break;
        case BinaryOpKind::Less:
            skip = is_signed ? CondCode::kGE : CondCode::kAE;
            break;
        case BinaryOpKind::LessEqual:
            skip = is_signed ? CondCode::kG : CondCode::kA;
            break;
        case BinaryOpKind::Greater:
            skip = is_signed ? CondCode::kLE : CondCode::kBE;
            break;
        default: // GreaterEqual
            skip = is_signed ? CondCode::kL : CondCode::kB;
            break;
        }
        if (d.branch_to) {
            // The block has been moved away, so the sense is reversed: the jump is taken when the
            // condition holds and the fall-through path skips the block.
            d.a().j(x86::negateCond(skip), *d.branch_to);
            return;
        }
        const Label end = d.a().newLabel();
        d.a().j(skip, end);
        // Bound by close_branch(); until then a second opening is refused.
        d.open_branch_label = end;
    });
}

void LiveGenerator::close_branch() {
    data_->next_kind = RecordedKind::CloseBranch;
    data_->record({}, [this] {
        InternalData& d = *data_;
        if (!d.open_branch_label) {
            d.fail();
            return;
        }
        d.a().bind(*d.open_branch_label);
        d.open_branch_label.reset();
    });
}

// ---- Jump tables ---------------------------------------------------------------

void LiveGenerator::open_switch(const Context& context, const JumpTableRecord& table, int gpr) {
    const bool kept = data_->takes_kept_target(gpr);
    // The context is captured by reference and read when the step runs, so it must live until
    // end_function(). The table record is copied.
    data_->record(kept ? GprUses {} : GprUses {gpr}, [this, &context, table, gpr, kept] {
        InternalData& d = *data_;
        std::vector<std::string> names;
        names.reserve(table.entries.size());
        for (const std::uint32_t entry : table.entries) {
            names.push_back(address_label(entry));
        }
        // The names, the memory and the size are stored before any check can return, which keeps
        // the three lists the same length.
        d.pending_jump_tables.push_back(std::move(names));
        auto host_table = std::make_unique<std::uint64_t[]>(table.entries.size());
        // The raw address goes into the code while table_memory, and later the jump table, own the
        // array. Its entries start at zero and are not filled here.
        const std::uint64_t* host_table_address = host_table.get();
        d.table_memory.push_back(std::move(host_table));
        d.table_sizes.push_back(table.entries.size());

        if (table.section_index >= context.sections.size() || table.entries.empty()) {
            d.fail();
            return;
        }
        const Section& section = context.sections[table.section_index];
        // The register holds the guest address of the selected entry.
        if (kept) {
            d.a().mov(r0, d.kept_target(8));
        } else {
            d.load64(r0, d.gpr(gpr));
        }
        if (section.relocatable) {
            // Where the section was placed, read when the code runs.
            if (!d.section_load_address(r1, table.section_index)) {
                return;
            }
            d.add_imm(r1, static_cast<std::uint32_t>(table.address - section.ram_addr));
            d.a().sub(r0, r1);
        } else {
            // The constant is sign-extended like the address in the register: 0x80012340 is
            // subtracted as -0x7FFEDCC0.
            d.a().sub(r0, Imm(static_cast<std::int32_t>(table.address)));
        }
        d.alu(x86::Inst::kIdCmp, r0, Operand::immediate(static_cast<std::int64_t>(4 * table.entries.size())));
        const Label out_of_range = d.a().newLabel();
        // Unsigned, so one test covers both ends: an address below the table wraps to a huge
        // offset. Three entries give a limit of 12, which lets offsets 0, 4 and 8 through.
        d.a().jae(out_of_range);
        // The register assignment is copied because end_function() clears it when the function is
        // done.
        d.switch_errors.push_back(SwitchErrorRecord {table.jr_address, table.address, d.function_name, out_of_range, d.kept});
        // Entry i is at byte 4i of the guest table and 8i of the host one.
        d.a().mov(far_reg, Imm(reinterpret_cast<std::uint64_t>(host_table_address)));
        // The last argument is a shift, so the guest offset is doubled: entry 2, at offset 8, is
        // read from byte 16.
        d.a().jmp(x86::qword_ptr(far_reg, r0, 1));
    });
}

void LiveGenerator::declare_table_addend(const JumpTableRecord&, int) {
}
// Emits nothing, since open_switch() takes the cases from the table record and does the whole
// dispatch itself.
void LiveGenerator::add_switch_case(std::size_t, const std::string&) {
}
void LiveGenerator::add_switch_error(std::uint32_t, std::uint32_t) {
}
void LiveGenerator::close_switch() {
}
void LiveGenerator::check_float_mode(int) {
}
void LiveGenerator::check_nan_operand(int, bool) {
}
void LiveGenerator::add_comment(const std::string&) {
}

void LiveGenerator::keep_jump_target(int gpr) {
    // Set while recording, for takes_kept_target() at the next jump or call through a register.
    // The copy made below lets the steps in between overwrite the GPR without changing where the
    // jump goes.
    data_->kept_jump_target = gpr;
    data_->record({gpr}, [this, gpr] {
        InternalData& d = *data_;
        d.load64(r0, d.gpr(gpr));
        d.a().mov(d.kept_target(8), r0);
    });
}

void LiveGenerator::write_return_address(const Context& context, std::uint16_t section_index, std::uint32_t address) {
    InternalData& d = *data_;
    if (section_index >= context.sections.size()) {
        d.fail();
        return;
    }
    const Section& section = context.sections[section_index];
    // These values are copied into the step, so unlike open_switch() it does not refer to the
    // context later.
    const bool relocatable = section.relocatable;
    const std::uint32_t offset = address - section.ram_addr;
    d.record({31}, [this, section_index, relocatable, offset, address] {
        InternalData& d = *data_;
        if (relocatable) {
            // The processor's PC lies where the section was placed.
            if (!d.section_load_address(r0, section_index)) {
                return;
            }
            d.add_imm(r0, offset);
            d.a().movsxd(r0, r0.r32());
        } else {
            // Return addresses are kept sign-extended: 0x80001008 is stored as 0xFFFFFFFF80001008.
            d.load64(r0, Operand::immediate(static_cast<std::int32_t>(address)));
        }
        d.store64(d.gpr(31), r0);
    });
}

void LiveGenerator::return_from_function(const Context&, std::size_t function_index) {
    data_->record({}, [this, function_index] {
        InternalData& d = *data_;
        const std::size_t current = d.function_index;
        // emit_return() finds the return hook by this index, so it is set to the given function
        // for the call and then restored for the steps that follow.
        d.function_index = function_index;
        d.emit_return();
        d.function_index = current;
    });
}

// ---- Coprocessor registers -------------------------------------------------------

void LiveGenerator::read_status_register(int gpr) {
    // A write to GPR 0 has no effect, and store64() would reject it as an immediate, so the read
    // is dropped altogether.
    if (gpr == 0) {
        return;
    }
    data_->record({gpr}, [this, gpr] {
        InternalData& d = *data_;
        d.write_back();
        d.a().mov(arg0, context_reg);
        const bool called = d.call_host(reinterpret_cast<const void*>(inputs_.cop0_status_read));
        d.reload();
        // Stored after the reload, which would otherwise replace the new value with the old one
        // from the context if this GPR is kept. r0 carries the result across the reload.
        if (called) {
            d.store64(d.gpr(gpr), r0);
        }
    });
}

void LiveGenerator::write_status_register(int gpr) {
    data_->record({gpr}, [this, gpr] {
        InternalData& d = *data_;
        d.write_back();
        d.a().mov(arg0, context_reg);
        d.load64(arg1, InternalData::gpr_slot(gpr));
        d.call_host(reinterpret_cast<const void*>(inputs_.cop0_status_write));
        d.reload();
    });
}

void LiveGenerator::read_fp_control(int gpr) {
    if (gpr == 0) {
        return;
    }
    data_->record({gpr}, [this, gpr] {
        InternalData& d = *data_;
        d.write_back();
        // The host routine gets the address of the context's control word, not its value.
        d.a().lea(arg0, x86::qword_ptr(context_reg, fpu_control_offset));
        d.call_host(reinterpret_cast<const void*>(&read_fpu_control));
        d.reload();
        // The control word is 32 bits wide and goes into the 64-bit GPR sign-extended.
        d.a().movsxd(r0, r0.r32());
        d.store64(d.gpr(gpr), r0);
    });
}

void LiveGenerator::write_fp_control(int gpr) {
    data_->record({gpr}, [this, gpr] {
        InternalData& d = *data_;
        d.write_back();
        // Register 0 is not skipped as in the read: it writes a zero control word, which selects
        // rounding to nearest. The call changes the rounding mode of the host thread, so it
        // affects the floating-point code after it.
        d.load32(arg1, InternalData::gpr_slot(gpr));
        d.a().lea(arg0, x86::qword_ptr(context_reg, fpu_control_offset));
        d.call_host(reinterpret_cast<const void*>(&write_fpu_control));
        d.reload();
    });
}

// ---- Runtime requests --------------------------------------------------------------

void LiveGenerator::system_call(std::uint32_t instruction_address) {
    data_->record({}, [this, instruction_address] {
        InternalData& d = *data_;
        if (inputs_.syscall_handler == nullptr) {
            // Nothing handles a syscall in this code: end the program naming it.
            const Label stub = d.a().newLabel();
            d.fatal_stubs.emplace_back(stub,
                d.pool_string(fmt::format("Encountered an error with loaded mods: syscall at 0x{:08X} in {}, "
                                          "which nothing handles",
                    instruction_address, d.function_name)));
            // The stub ends the program, so the registers are neither written back nor reloaded
            // around this call.
            d.a().call(stub);
            return;
        }
        d.write_back();
        d.load_rdram(arg0);
        d.a().mov(arg1, context_reg);
        d.a().mov(arg2.r32(), Imm(instruction_address));
        d.call_host(reinterpret_cast<const void*>(inputs_.syscall_handler));
        d.reload();
    });
}

void LiveGenerator::break_trap(std::uint32_t instruction_address) {
    data_->record({}, [this, instruction_address] {
        InternalData& d = *data_;
        d.write_back();
        // The handler gets the instruction address alone, without memory or context, though the
        // registers are still saved to the context before the call.
        d.a().mov(arg0.r32(), Imm(instruction_address));
        d.call_host(reinterpret_cast<const void*>(inputs_.do_break));
        d.reload();
    });
}

void LiveGenerator::pause_thread() {
    data_->record({}, [this] {
        InternalData& d = *data_;
        d.write_back();
        d.load_rdram(arg0);
        // The write-back leaves the context complete while the thread is paused, and the reload
        // picks up its values afterwards.
        d.call_host(reinterpret_cast<const void*>(inputs_.pause_self));
        d.reload();
    });
}

void LiveGenerator::raise_event(std::uint32_t event_index) {
    data_->record({}, [this, event_index] {
        InternalData& d = *data_;
        d.write_back();
        d.load_rdram(arg0);
        d.a().mov(arg1, context_reg);
        // Turns an index local to this code into one in the runtime's numbering: event 2 with a
        // base of 10 is raised as 12.
        d.a().mov(arg2.r32(), Imm(event_index + inputs_.base_event_index));
        d.call_host(reinterpret_cast<const void*>(inputs_.trigger_event));
        d.reload();
    });
}

} // namespace N64Talvex
