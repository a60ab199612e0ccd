/*
 * Runs MIPS code out of a byte memory, one instruction at a time, and leaves the resulting
 * registers and memory in the caller's objects. run_reference builds a Machine, whose run loop
 * either calls the host function registered for the current address or lets step fetch, decode and
 * execute. A jump sets only the address after the delay slot, so control moves one instruction
 * late. Instructions that are not modelled, misaligned accesses and integer overflow traps throw,
 * and run turns the exception into an error text.
 */
#include "reference_interpreter.h"

#include <fmt/format.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace N64Talvex::test {

// ---- Memory ------------------------------------------------------------------------

std::uint8_t& ReferenceMemory::byte(std::uint32_t address) {
    // The other accesses come through here byte by byte, so a word that starts inside the memory
    // and ends outside still throws.
    if (!contains(address, 1)) {
        throw std::out_of_range(fmt::format("address 0x{:08X} outside reference memory", address));
    }
    return bytes_[address - base_];
}

std::uint8_t ReferenceMemory::byte(std::uint32_t address) const {
    // Borrows the checked lookup above; the byte is returned as a copy, so nothing is written
    // through the cast.
    return const_cast<ReferenceMemory*>(this)->byte(address);
}

// Big-endian: bytes 12 34 56 78 read as 0x12345678. The unused upper bits are zero, which leaves
// sign extension to the caller, and a size above 8 would shift the first bytes out. Alignment is
// not checked here.
std::uint64_t ReferenceMemory::read(std::uint32_t address, int size) const {
    std::uint64_t value = 0;
    for (int i = 0; i < size; ++i) {
        value = (value << 8) | byte(address + static_cast<std::uint32_t>(i));
    }
    return value;
}

// The mirror of read: it starts at the last byte and peels off the low eight bits, so bits above
// the size are dropped. Writing 0x1234 in two bytes stores 34 at address + 1, then 12 at address.
void ReferenceMemory::write(std::uint32_t address, int size, std::uint64_t value) {
    for (int i = size - 1; i >= 0; --i) {
        byte(address + static_cast<std::uint32_t>(i)) = static_cast<std::uint8_t>(value);
        value >>= 8;
    }
}

// A block that does not fit throws at the first byte outside, after the bytes before it have been
// stored.
void ReferenceMemory::load(std::uint32_t address, const std::vector<std::uint8_t>& data) {
    for (std::size_t i = 0; i < data.size(); ++i) {
        byte(address + static_cast<std::uint32_t>(i)) = data[i];
    }
}

namespace {

// Ends the run from any depth of the decoder. It derives from std::exception, as the out_of_range
// from memory does, so the one handler in run covers both.
struct Fault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Only the low 16 bits count: 0x8000 becomes 0xFFFFFFFFFFFF8000 and 0x7FFF stays as it is.
std::uint64_t sext16(std::uint32_t value) {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int16_t>(static_cast<std::uint16_t>(value))));
}

// Mode 0 is nearest with ties to even, 1 toward zero, 2 up and 3 down. floor, ceil, trunc and
// round do not follow the host's rounding mode, so the argument alone decides, whatever cop1 has
// set with fesetround.
template <typename Int>
Int float_to_integer(double value, std::uint32_t mode) {
    double rounded = 0;
    switch (mode & 3) {
    case 0:
        // std::round sends halves away from zero, so exact halves take another path: 2.5 gives 2 *
        // round(1.25) = 2 and 3.5 gives 2 * round(1.75) = 4.
        rounded = value - std::floor(value) == 0.5 ? 2 * std::round(value / 2) : std::round(value); // ties to even
        break;
    case 1:
        rounded = std::trunc(value);
        break;
    case 2:
        rounded = std::ceil(value);
        break;
    default:
        rounded = std::floor(value);
        break;
    }
    constexpr double limit = sizeof(Int) == 4 ? 2147483648.0 : 9223372036854775808.0;
    // The upper limit is excluded because 2^31 and 2^63 do not fit the signed type, while the
    // lower one does. The negated form also catches NaN, whose comparisons are false, so it yields
    // the smallest integer too. The cast below would be undefined for these values.
    if (!(rounded >= -limit && rounded < limit)) {
        return sizeof(Int) == 4 ? static_cast<Int>(INT32_MIN) : static_cast<Int>(INT64_MIN);
    }
    return static_cast<Int>(rounded);
}


// Works on a state and a memory it only refers to, so effects show in the caller's objects at once
// and remain after a fault. The decoders below run inside step, which moves the program counters
// on when they return; a decoder that throws leaves pc_ at its own instruction.
class Machine {
public:
    Machine(ReferenceState& state, ReferenceMemory& memory, const std::vector<ReferenceHostFunction>& hosts)
        : s_(state), m_(memory), hosts_(hosts) {}

    ReferenceRun run(std::uint32_t entry, std::uint64_t max_steps);

private:
    // Register 0 is read like the others; as set drops writes to it, the zero has to be in the
    // state from the start.
    std::uint64_t& reg(int n) { return s_.gpr[n]; }
    void set(int n, std::uint64_t value) {
        if (n != 0) {
            s_.gpr[n] = value;
        }
    }
    void step();
    void special(std::uint32_t w);
    void regimm(std::uint32_t w);
    void cop1(std::uint32_t w);
    void branch(bool taken, std::uint32_t w, bool likely, bool link);
    // Replaces the address after next, which lets the delay slot run first: for a jump at
    // 0x80000400, npc_ stays 0x80000404 and the target becomes pc_ once that slot has run.
    void jump_to(std::uint32_t target) { nnpc_ = target; }
    void load(std::uint32_t op, std::uint32_t w);
    void store(std::uint32_t op, std::uint32_t w);

    float fs_single(int n) { return std::bit_cast<float>(s_.fpr[n]); }
    // A double spans a pair with the high word in the odd register: 1.0 is 0x3FF00000 in n + 1 and
    // 0 in n.
    double fpr_double(int n) {
        if (n % 2 != 0) {
            throw Fault(fmt::format("double in odd FPR {} with FR = 0", n));
        }
        return std::bit_cast<double>((std::uint64_t {s_.fpr[n + 1]} << 32) | s_.fpr[n]);
    }
    // The single mark is set after set_word, which would otherwise clear it.
    void set_single(int n, float value) {
        set_word(n, std::bit_cast<std::uint32_t>(value));
        s_.fpr_single |= 1u << n;
        // FR = 0: a single result leaves the odd register of the pair undefined.
        if (n % 2 == 0) {
            s_.fpr_undefined |= 1u << (n + 1);
            s_.fpr_double &= ~(1u << n);
        }
    }
    // Stores bits without a format, so the marks of the register go. The double mark of a pair is
    // kept at its even number: writing register 5 clears the mark at 4, since half of that double
    // is gone.
    void set_word(int n, std::uint32_t value) {
        s_.fpr[n] = value;
        s_.fpr_undefined &= ~(1u << n);
        s_.fpr_single &= ~(1u << n);
        s_.fpr_double &= ~(1u << (n & ~1));
    }
    // Both halves go through set_word, which clears the marks of the pair; a caller that knows the
    // value is a double sets the mark afterwards, as set_double does.
    void set_raw64(int n, std::uint64_t value) {
        if (n % 2 != 0) {
            throw Fault(fmt::format("64-bit FPR access to odd register {} with FR = 0", n));
        }
        set_word(n, static_cast<std::uint32_t>(value));
        set_word(n + 1, static_cast<std::uint32_t>(value >> 32));
    }
    void set_double(int n, double value) {
        set_raw64(n, std::bit_cast<std::uint64_t>(value));
        s_.fpr_double |= 1u << n;
    }
    std::uint64_t raw64(int n) {
        if (n % 2 != 0) {
            throw Fault(fmt::format("64-bit FPR access to odd register {} with FR = 0", n));
        }
        return (std::uint64_t {s_.fpr[n + 1]} << 32) | s_.fpr[n];
    }
    // For arithmetic only: moves, loads and stores of single words do not call it and may name an
    // odd register.
    void even_arithmetic(int n) {
        if (n % 2 != 0) {
            throw Fault(fmt::format("FPU arithmetic on odd register {} with FR = 0", n));
        }
    }

    ReferenceState& s_;
    ReferenceMemory& m_;
    // Held by reference, so the vector must outlive the Machine.
    const std::vector<ReferenceHostFunction>& hosts_;
    std::uint32_t pc_ = 0;
    std::uint32_t npc_ = 0;  // the next instruction (a delay slot after a branch)
    std::uint32_t nnpc_ = 0; // the one after it
    // Set by a likely branch that is not taken; step clears it before decoding, so it concerns the
    // current instruction alone.
    bool skip_delay_slot_ = false;
};

// Runs until pc_ reaches the return address planted in register 31, which replaces what the caller
// had there. A return by jr gets there only after its delay slot has run.
ReferenceRun Machine::run(std::uint32_t entry, std::uint64_t max_steps) {
    ReferenceRun result;
    // cop1 changes the host's rounding mode and does not put it back; the restore after the catch
    // covers both the normal end and a fault.
    const int saved_mode = std::fegetround();
    s_.gpr[31] = sext32(reference_return_address);
    pc_ = entry;
    npc_ = entry + 4;
    try {
        while (pc_ != reference_return_address) {
            // A host call counts as a step too. With max_steps 10, ten steps may run; needing an
            // eleventh throws, and steps then reads 11.
            if (result.steps++ >= max_steps) {
                throw Fault("step limit reached");
            }
            bool hosted = false;
            // The first entry with this address wins, and no code is fetched from there. The delay
            // slot of the call has already run, since pc_ gets here only after it.
            for (const ReferenceHostFunction& host : hosts_) {
                if (host.address == pc_) {
                    host.function(s_, m_, host.user);
                    // Goes on as if the function had ended with a return. npc_ has to be set
                    // again, because the old one followed the hosted address.
                    pc_ = static_cast<std::uint32_t>(s_.gpr[31]);
                    npc_ = pc_ + 4;
                    hosted = true;
                    break;
                }
            }
            if (!hosted) {
                step();
            }
        }
        result.ok = true;
    } catch (const std::exception& fault) {
        // For an instruction that throws, pc_ is still its own address; at the step limit it is
        // the address that would have run next.
        result.error = fmt::format("{} (pc 0x{:08X})", fault.what(), pc_);
    }
    std::fesetround(saved_mode);
    return result;
}

void Machine::step() {
    const auto w = static_cast<std::uint32_t>(m_.read(pc_, 4));
    // Sequential flow is the default; a jump or a taken branch overwrites it during the decode
    // below.
    nnpc_ = npc_ + 4;
    skip_delay_slot_ = false;
    const std::uint32_t op = w >> 26;
    const int rs = static_cast<int>((w >> 21) & 31);
    const int rt = static_cast<int>((w >> 16) & 31);
    const std::uint32_t imm = w & 0xFFFF;
    const std::uint64_t simm = sext16(imm);
    switch (op) {
    case 0:
        special(w);
        break;
    case 1:
        regimm(w);
        break;
    case 2: // J
    case 3: // JAL
        // The link skips the delay slot, hence pc_ + 8.
        if (op == 3) {
            set(31, sext32(pc_ + 8));
        }
        // The 26-bit field counts words within the 256 MB region of the delay slot: 0x0C000200 at
        // 0x80000400 gives 0x200 << 2 = 0x800, so the target is 0x80000800.
        jump_to(((pc_ + 4) & 0xF0000000u) | ((w & 0x03FFFFFF) << 2));
        break;
    case 4:
        branch(reg(rs) == reg(rt), w, false, false);
        break;
    case 5:
        branch(reg(rs) != reg(rt), w, false, false);
        break;
    case 6:
        branch(static_cast<std::int64_t>(reg(rs)) <= 0, w, false, false);
        break;
    case 7:
        branch(static_cast<std::int64_t>(reg(rs)) > 0, w, false, false);
        break;
    // 20 to 23 repeat the conditions of 4 to 7 with likely set.
    case 20:
        branch(reg(rs) == reg(rt), w, true, false);
        break;
    case 21:
        branch(reg(rs) != reg(rt), w, true, false);
        break;
    case 22:
        branch(static_cast<std::int64_t>(reg(rs)) <= 0, w, true, false);
        break;
    case 23:
        branch(static_cast<std::int64_t>(reg(rs)) > 0, w, true, false);
        break;
    case 8: { // ADDI: traps on signed overflow
        // The low words are added in 64 bits and compared with their own 32-bit truncation:
        // 0x7FFFFFFF + 1 is 2147483648, which truncates to -2147483648, so it faults before rt is
        // written.
        const std::int64_t sum = static_cast<std::int64_t>(static_cast<std::int32_t>(reg(rs))) + static_cast<std::int16_t>(imm);
        if (sum != static_cast<std::int32_t>(sum)) {
            throw Fault("integer overflow in addi");
        }
        set(rt, sext32(static_cast<std::uint64_t>(sum)));
        break;
    }
    case 9:
        set(rt, sext32(reg(rs) + simm));
        break;
    case 10:
        set(rt, static_cast<std::int64_t>(reg(rs)) < static_cast<std::int64_t>(simm) ? 1 : 0);
        break;
    // The immediate is sign-extended first and only then compared unsigned: 0xFFFF stands for 2^64
    // - 1.
    case 11:
        set(rt, reg(rs) < simm ? 1 : 0);
        break;
    // The logical immediates are zero-extended, so this one clears bits 16 and up, while 13 and 14
    // leave them unchanged.
    case 12:
        set(rt, reg(rs) & imm);
        break;
    case 13:
        set(rt, reg(rs) | imm);
        break;
    case 14:
        set(rt, reg(rs) ^ imm);
        break;
    // The word is sign-extended: 0x8000 gives 0xFFFFFFFF80000000.
    case 15:
        set(rt, sext32(std::uint64_t {imm} << 16));
        break;
    case 17:
        cop1(w);
        break;
    case 24: { // DADDI
        std::int64_t sum = 0;
        if (__builtin_add_overflow(static_cast<std::int64_t>(reg(rs)), static_cast<std::int64_t>(simm), &sum)) {
            throw Fault("integer overflow in daddi");
        }
        set(rt, static_cast<std::uint64_t>(sum));
        break;
    }
    case 25:
        set(rt, reg(rs) + simm);
        break;
    case 26:
    case 27:
    case 32:
    case 33:
    case 34:
    case 35:
    case 36:
    case 37:
    case 38:
    case 39:
    case 49:
    case 53:
    case 55:
        load(op, w);
        break;
    case 40:
    case 41:
    case 42:
    case 43:
    case 44:
    case 45:
    case 46:
    case 57:
    case 61:
    case 63:
        store(op, w);
        break;
    default:
        throw Fault(fmt::format("instruction 0x{:08X} not modelled", w));
    }
    // A likely branch at 0x80000400 that is not taken has npc_ 0x80000404, so the next pc_ is
    // 0x80000408 and the slot is never fetched.
    if (skip_delay_slot_) {
        pc_ = npc_ + 4;
        npc_ = pc_ + 4;
    } else {
        pc_ = npc_;
        npc_ = nnpc_;
    }
}

// The condition arrives already worked out, so the link written here cannot change it even when
// the branch tests register 31. The link is written whether or not the branch is taken.
void Machine::branch(bool taken, std::uint32_t w, bool likely, bool link) {
    if (link) {
        set(31, sext32(pc_ + 8));
    }
    if (taken) {
        // The offset counts words from the delay slot: 0xFFFF is -1, so the target is pc_ + 4 - 4,
        // the branch itself. The unsigned sum wraps, which is how backward branches work.
        jump_to(pc_ + 4 + static_cast<std::uint32_t>(sext16(w & 0xFFFF) << 2));
    } else if (likely) {
        skip_delay_slot_ = true; // the delay slot runs only when the branch is taken
    }
}

void Machine::special(std::uint32_t w) {
    const int rs = static_cast<int>((w >> 21) & 31);
    const int rt = static_cast<int>((w >> 16) & 31);
    const int rd = static_cast<int>((w >> 11) & 31);
    const int sa = static_cast<int>((w >> 6) & 31);
    // Both operands are copied before anything is written, so rd may name the same register; jalr
    // relies on this to jump to the old value of rs.
    const std::uint64_t s = reg(rs);
    const std::uint64_t t = reg(rt);
    const auto t32 = static_cast<std::uint32_t>(t);
    switch (w & 63) {
    // The 32-bit shifts sign-extend even when the amount is 0, so a shift by 0 leaves the
    // sign-extended low word, not the whole register.
    case 0:
        set(rd, sext32(t32 << sa));
        break;
    case 2:
        set(rd, sext32(t32 >> sa));
        break;
    // With t = 0x180000000 and sa = 4 the result is 0x18000000: bit 32 moves into the low word,
    // where shifting the low word alone would give 0xF8000000.
    case 3: // the whole register shifted, the low word sign-extended (VR4300)
        set(rd, sext32(static_cast<std::uint64_t>(static_cast<std::int64_t>(t) >> sa)));
        break;
    // Only five bits of the amount count, so 33 shifts by 1; this also keeps the C++ shift below
    // the width of the operand. The 64-bit forms from 20 on use six bits.
    case 4:
        set(rd, sext32(t32 << (s & 31)));
        break;
    case 6:
        set(rd, sext32(t32 >> (s & 31)));
        break;
    case 7:
        set(rd, sext32(static_cast<std::uint64_t>(static_cast<std::int64_t>(t) >> (s & 31))));
        break;
    case 8: // JR
        jump_to(static_cast<std::uint32_t>(s));
        break;
    case 9: // JALR
        set(rd, sext32(pc_ + 8));
        jump_to(static_cast<std::uint32_t>(s));
        break;
    case 16:
        set(rd, s_.hi);
        break;
    case 17:
        s_.hi = s;
        break;
    case 18:
        set(rd, s_.lo);
        break;
    case 19:
        s_.lo = s;
        break;
    case 20:
        set(rd, t << (s & 63));
        break;
    case 22:
        set(rd, t >> (s & 63));
        break;
    case 23:
        set(rd, static_cast<std::uint64_t>(static_cast<std::int64_t>(t) >> (s & 63)));
        break;
    case 24: { // MULT
        // The full product of the low words is split into two sign-extended halves: 0x10000 *
        // 0x10000 leaves lo 0 and hi 1.
        const std::int64_t product = std::int64_t {static_cast<std::int32_t>(s)} * std::int64_t {static_cast<std::int32_t>(t)};
        s_.lo = sext32(static_cast<std::uint64_t>(product));
        s_.hi = sext32(static_cast<std::uint64_t>(product) >> 32);
        break;
    }
    case 25: { // MULTU
        const std::uint64_t product = std::uint64_t {static_cast<std::uint32_t>(s)} * std::uint64_t {static_cast<std::uint32_t>(t)};
        s_.lo = sext32(product);
        s_.hi = sext32(product >> 32);
        break;
    }
    case 26: { // DIV
        const auto n = static_cast<std::int32_t>(s);
        const auto d = static_cast<std::int32_t>(t);
        // C++ leaves division by zero undefined, so the result is given outright: lo is 1 for a
        // negative dividend and all ones otherwise, and hi is the dividend.
        if (d == 0) {
            s_.lo = n < 0 ? 1 : ~std::uint64_t {0};
            s_.hi = sext32(static_cast<std::uint32_t>(n));
        } else if (n == INT32_MIN && d == -1) {
            // The quotient 2^31 does not fit, and the C++ division would be undefined.
            s_.lo = sext32(static_cast<std::uint32_t>(INT32_MIN));
            s_.hi = 0;
        } else {
            // Truncates toward zero, and the remainder takes the dividend's sign: -7 / 2 leaves lo
            // -3 and hi -1.
            s_.lo = sext32(static_cast<std::uint32_t>(n / d));
            s_.hi = sext32(static_cast<std::uint32_t>(n % d));
        }
        break;
    }
    case 27: { // DIVU
        const auto n = static_cast<std::uint32_t>(s);
        const auto d = static_cast<std::uint32_t>(t);
        if (d == 0) {
            s_.lo = ~std::uint64_t {0};
            s_.hi = sext32(n);
        } else {
            s_.lo = sext32(n / d);
            s_.hi = sext32(n % d);
        }
        break;
    }
    case 28: { // DMULT
        // 128 bits keep the high half that a 64-bit product would lose. The operands are made
        // signed before widening; dmultu below widens them without a sign.
        const __int128 product = static_cast<__int128>(static_cast<std::int64_t>(s)) * static_cast<std::int64_t>(t);
        s_.lo = static_cast<std::uint64_t>(product);
        s_.hi = static_cast<std::uint64_t>(product >> 64);
        break;
    }
    case 29: { // DMULTU
        const unsigned __int128 product = static_cast<unsigned __int128>(s) * t;
        s_.lo = static_cast<std::uint64_t>(product);
        s_.hi = static_cast<std::uint64_t>(product >> 64);
        break;
    }
    case 30: { // DDIV
        const auto n = static_cast<std::int64_t>(s);
        const auto d = static_cast<std::int64_t>(t);
        if (d == 0) {
            s_.lo = n < 0 ? 1 : ~std::uint64_t {0};
            s_.hi = s;
        } else if (n == INT64_MIN && d == -1) {
            // The same overflow as in DIV, one size up: the quotient wraps back to the dividend.
            s_.lo = s;
            s_.hi = 0;
        } else {
            s_.lo = static_cast<std::uint64_t>(n / d);
            s_.hi = static_cast<std::uint64_t>(n % d);
        }
        break;
    }
    case 31: // DDIVU
        if (t == 0) {
            s_.lo = ~std::uint64_t {0};
            s_.hi = s;
        } else {
            s_.lo = s / t;
            s_.hi = s % t;
        }
        break;
    case 32: { // ADD
        const std::int64_t sum = std::int64_t {static_cast<std::int32_t>(s)} + static_cast<std::int32_t>(t);
        if (sum != static_cast<std::int32_t>(sum)) {
            throw Fault("integer overflow in add");
        }
        set(rd, sext32(static_cast<std::uint64_t>(sum)));
        break;
    }
    case 33:
        set(rd, sext32(s + t));
        break;
    case 34: { // SUB
        // The check of ADD for a difference: 0x80000000 - 1 is -2147483649, which does not fit, so
        // it faults with rd untouched.
        const std::int64_t difference = std::int64_t {static_cast<std::int32_t>(s)} - static_cast<std::int32_t>(t);
        if (difference != static_cast<std::int32_t>(difference)) {
            throw Fault("integer overflow in sub");
        }
        set(rd, sext32(static_cast<std::uint64_t>(difference)));
        break;
    }
    case 35:
        set(rd, sext32(s - t));
        break;
    case 36:
        set(rd, s & t);
        break;
    case 37:
        set(rd, s | t);
        break;
    case 38:
        set(rd, s ^ t);
        break;
    case 39:
        set(rd, ~(s | t));
        break;
    // All 64 bits are compared, signed here and unsigned in 43: -1 is less than 0 here but the
    // largest value there.
    case 42:
        set(rd, static_cast<std::int64_t>(s) < static_cast<std::int64_t>(t) ? 1 : 0);
        break;
    case 43:
        set(rd, s < t ? 1 : 0);
        break;
    case 44: { // DADD
        std::int64_t sum = 0;
        if (__builtin_add_overflow(static_cast<std::int64_t>(s), static_cast<std::int64_t>(t), &sum)) {
            throw Fault("integer overflow in dadd");
        }
        set(rd, static_cast<std::uint64_t>(sum));
        break;
    }
    case 45:
        set(rd, s + t);
        break;
    case 46: { // DSUB
        std::int64_t difference = 0;
        if (__builtin_sub_overflow(static_cast<std::int64_t>(s), static_cast<std::int64_t>(t), &difference)) {
            throw Fault("integer overflow in dsub");
        }
        set(rd, static_cast<std::uint64_t>(difference));
        break;
    }
    case 47:
        set(rd, s - t);
        break;
    case 56:
        set(rd, t << sa);
        break;
    case 58:
        set(rd, t >> sa);
        break;
    case 59:
        set(rd, static_cast<std::uint64_t>(static_cast<std::int64_t>(t) >> sa));
        break;
    // sa has five bits, so amounts from 32 to 63 have codes of their own: sa = 3 shifts by 35.
    case 60:
        set(rd, t << (sa + 32));
        break;
    case 62:
        set(rd, t >> (sa + 32));
        break;
    case 63:
        set(rd, static_cast<std::uint64_t>(static_cast<std::int64_t>(t) >> (sa + 32)));
        break;
    default:
        throw Fault(fmt::format("special instruction 0x{:08X} not modelled", w));
    }
}

void Machine::regimm(std::uint32_t w) {
    const auto s = static_cast<std::int64_t>(reg(static_cast<int>((w >> 21) & 31)));
    // In the selector bit 0 picks >= 0 over < 0, bit 1 likely and bit 4 the link; 19 is 10011 in
    // binary and has all three.
    switch ((w >> 16) & 31) {
    case 0:
        return branch(s < 0, w, false, false);
    case 1:
        return branch(s >= 0, w, false, false);
    case 2:
        return branch(s < 0, w, true, false);
    case 3:
        return branch(s >= 0, w, true, false);
    case 16:
        return branch(s < 0, w, false, true);
    case 17:
        return branch(s >= 0, w, false, true);
    case 18:
        return branch(s < 0, w, true, true);
    case 19:
        return branch(s >= 0, w, true, true);
    default:
        throw Fault(fmt::format("regimm instruction 0x{:08X} not modelled", w));
    }
}

void Machine::load(std::uint32_t op, std::uint32_t w) {
    const int rt = static_cast<int>((w >> 16) & 31);
    // The sum is formed in 64 bits and cut to 32, so a sign-extended base such as
    // 0xFFFFFFFF80000400 addresses 0x80000400.
    const auto address = static_cast<std::uint32_t>(reg(static_cast<int>((w >> 21) & 31)) + sext16(w & 0xFFFF));
    // Memory accepts any alignment, so the rule is enforced here before the read. The left and
    // right loads do not call it, as they exist for unaligned addresses.
    const auto aligned = [&](std::uint32_t size) {
        if (address % size != 0) {
            throw Fault(fmt::format("misaligned {}-byte load at 0x{:08X}", size, address));
        }
    };
    switch (op) {
    // The cast to a signed type of the loaded width makes the difference: 0x80 becomes
    // 0xFFFFFFFFFFFFFF80 here and stays 0x80 in 36.
    case 32:
        set(rt, static_cast<std::uint64_t>(static_cast<std::int8_t>(m_.read(address, 1))));
        break;
    case 36:
        set(rt, m_.read(address, 1));
        break;
    case 33:
        aligned(2);
        set(rt, static_cast<std::uint64_t>(static_cast<std::int16_t>(m_.read(address, 2))));
        break;
    case 37:
        aligned(2);
        set(rt, m_.read(address, 2));
        break;
    case 35:
        aligned(4);
        set(rt, sext32(m_.read(address, 4)));
        break;
    case 39:
        aligned(4);
        set(rt, m_.read(address, 4));
        break;
    case 55:
        aligned(8);
        set(rt, m_.read(address, 8));
        break;
    // Only bits arrive, so set_word leaves the register without a single or double mark.
    case 49: // LWC1
        aligned(4);
        set_word(rt, static_cast<std::uint32_t>(m_.read(address, 4)));
        break;
    case 53: // LDC1
        aligned(8);
        set_raw64(rt, m_.read(address, 8));
        break;
    case 34:   // LWL: the bytes from the address to the end of its word, into the high end
    case 38: { // LWR: the bytes from the start of the word to the address, into the low end
        const std::uint32_t k = address & 3;
        const std::uint32_t base = address & ~3u;
        const auto word = static_cast<std::uint32_t>(m_.read(base, 4));
        const auto old = static_cast<std::uint32_t>(reg(rt));
        // With k = 1, memory word 0x11223344 and old 0xAABBCCDD the result is 0x223344DD. k = 0
        // needs its own keep, as a shift by 32 is undefined in C++.
        if (op == 34) {
            const std::uint32_t keep = k == 0 ? 0 : (0xFFFFFFFFu >> (32 - 8 * k));
            set(rt, sext32((word << (8 * k)) | (old & keep)));
        } else {
            // The same data with k = 1 gives shift 16, mask 0xFFFF and merged 0xAABB1122.
            const std::uint32_t shift = 8 * (3 - k);
            const std::uint32_t mask = 0xFFFFFFFFu >> shift;
            const std::uint32_t merged = (old & ~mask) | (word >> shift);
            // All four bytes loaded: the word, sign-extended; otherwise the
            // upper half of the register stays as it was.
            set(rt, k == 3 ? sext32(merged) : ((reg(rt) & 0xFFFFFFFF00000000ull) | merged));
        }
        break;
    }
    case 26:   // LDL
    case 27: { // LDR
        const std::uint32_t k = address & 7;
        const std::uint32_t base = address & ~7u;
        const std::uint64_t dword = m_.read(base, 8);
        const std::uint64_t old = reg(rt);
        // With k = 6 the last two bytes of the doubleword go to the top of rt and its low six
        // bytes stay. k = 0 replaces the whole register and avoids a shift by 64.
        if (op == 26) {
            const std::uint64_t keep = k == 0 ? 0 : (~std::uint64_t {0} >> (64 - 8 * k));
            set(rt, (dword << (8 * k)) | (old & keep));
        } else {
            // With k = 1 the shift is 48 and the mask 0xFFFF: the first two bytes go to the low
            // end. k = 7 loads all eight.
            const std::uint32_t shift = 8 * (7 - k);
            const std::uint64_t mask = ~std::uint64_t {0} >> shift;
            set(rt, (old & ~mask) | (dword >> shift));
        }
        break;
    }
    default:
        throw Fault("load not modelled");
    }
}

void Machine::store(std::uint32_t op, std::uint32_t w) {
    const int rt = static_cast<int>((w >> 16) & 31);
    const auto address = static_cast<std::uint32_t>(reg(static_cast<int>((w >> 21) & 31)) + sext16(w & 0xFFFF));
    // Passed on unmasked, since write drops the bits above the size. The FPU stores do not use it;
    // there rt is an FPU register number.
    const std::uint64_t value = reg(rt);
    const auto aligned = [&](std::uint32_t size) {
        if (address % size != 0) {
            throw Fault(fmt::format("misaligned {}-byte store at 0x{:08X}", size, address));
        }
    };
    switch (op) {
    case 40:
        m_.write(address, 1, value);
        break;
    case 41:
        aligned(2);
        m_.write(address, 2, value);
        break;
    case 43:
        aligned(4);
        m_.write(address, 4, value);
        break;
    case 63:
        aligned(8);
        m_.write(address, 8, value);
        break;
    // An odd register may be stored as a word, while SDC1 needs an even one, which raw64 checks.
    case 57: // SWC1
        aligned(4);
        m_.write(address, 4, s_.fpr[rt]);
        break;
    case 61: // SDC1
        aligned(8);
        m_.write(address, 8, raw64(rt));
        break;
    case 42: { // SWL: the high bytes of the register, from the address to the end of its word
        // A low word of 0xAABBCCDD with k = 1 stores AA, BB and CC at offsets 1 to 3 and leaves
        // offset 0 alone.
        const std::uint32_t k = address & 3;
        for (std::uint32_t i = k; i < 4; ++i) {
            m_.byte((address & ~3u) + i) = static_cast<std::uint8_t>(value >> (24 - 8 * (i - k)));
        }
        break;
    }
    case 46: { // SWR: the low bytes of the register, from the start of the word to the address
        // The same word with k = 1 stores CC and DD at offsets 0 and 1. SWL at an address and SWR
        // at that address + 3 together store one unaligned word.
        const std::uint32_t k = address & 3;
        for (std::uint32_t i = 0; i <= k; ++i) {
            m_.byte((address & ~3u) + i) = static_cast<std::uint8_t>(value >> (8 * (k - i)));
        }
        break;
    }
    case 44: { // SDL
        // SWL over eight bytes: k = 6 stores the top two bytes of the register at offsets 6 and 7.
        const std::uint32_t k = address & 7;
        for (std::uint32_t i = k; i < 8; ++i) {
            m_.byte((address & ~7u) + i) = static_cast<std::uint8_t>(value >> (56 - 8 * (i - k)));
        }
        break;
    }
    case 45: { // SDR
        // k = 0 stores the lowest byte alone, k = 7 the whole register.
        const std::uint32_t k = address & 7;
        for (std::uint32_t i = 0; i <= k; ++i) {
            m_.byte((address & ~7u) + i) = static_cast<std::uint8_t>(value >> (8 * (k - i)));
        }
        break;
    }
    default:
        throw Fault("store not modelled");
    }
}

void Machine::cop1(std::uint32_t w) {
    const std::uint32_t fmt_field = (w >> 21) & 31;
    const int rt = static_cast<int>((w >> 16) & 31);
    const int ft = rt;
    const int fs = static_cast<int>((w >> 11) & 31);
    const int fd = static_cast<int>((w >> 6) & 31);
    const std::uint32_t funct = w & 63;
    // Indexed by the two-bit rounding mode: nearest, toward zero, up, down. It is applied on each
    // call, so a mode written by CTC1 reaches the host from the next FPU instruction on.
    static constexpr int host_modes[4] = {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD};
    std::fesetround(host_modes[s_.rounding_mode & 3]);

    switch (fmt_field) {
    case 0: // MFC1
        set(rt, sext32(s_.fpr[fs]));
        return;
    case 1: // DMFC1
        set(rt, raw64(fs));
        return;
    case 2: // CFC1: the whole word CTC1 wrote
        if (fs != 31) {
            throw Fault("cfc1 of a register other than FCSR");
        }
        set(rt, sext32(s_.fpu_control));
        return;
    case 4: // MTC1
        set_word(fs, static_cast<std::uint32_t>(reg(rt)));
        return;
    case 5: // DMTC1
        set_raw64(fs, reg(rt));
        return;
    case 6: // CTC1
        if (fs != 31) {
            throw Fault("ctc1 of a register other than FCSR");
        }
        s_.fpu_control = static_cast<std::uint32_t>(reg(rt));
        // The low two bits are kept apart as the rounding mode for the arithmetic and the
        // conversions.
        s_.rounding_mode = s_.fpu_control & 3;
        return;
    case 8: { // BC1F, BC1T, BC1FL, BC1TL
        // Bit 0 of rt is the condition value that branches and bit 1 is likely: rt = 2 is BC1FL.
        const bool on_true = (rt & 1) != 0;
        return branch(s_.condition == on_true, w, (rt & 2) != 0, false);
    }
    // Single and double leave the switch and share the code below; the other formats have returned
    // or thrown by then.
    case 16:
    case 17:
        break;
    case 20:   // W
    case 21: { // L
        even_arithmetic(fd);
        const bool from_long = fmt_field == 21;
        const double value = from_long ? static_cast<double>(static_cast<std::int64_t>(raw64(fs)))
                                       : static_cast<double>(static_cast<std::int32_t>(s_.fpr[fs]));
        if (funct == 32) { // CVT.S
            // Converts from the integer and not from value, as going through a double would round
            // twice. In nearest mode 2^54 + 2^30 + 1 gives 2^54 + 2^31, but a double would lose
            // the 1 and the tie would go to 2^54.
            set_single(fd,
                from_long ? static_cast<float>(static_cast<std::int64_t>(raw64(fs)))
                          : static_cast<float>(static_cast<std::int32_t>(s_.fpr[fs])));
        } else if (funct == 33) { // CVT.D
            set_double(fd, value);
        } else {
            throw Fault("cop1 W/L instruction not modelled");
        }
        return;
    }
    default:
        throw Fault(fmt::format("cop1 instruction 0x{:08X} not modelled", w));
    }

    const bool is_double = fmt_field == 17;
    even_arithmetic(fs);
    // A float widens to a double exactly, so this one value serves the conversions and comparisons
    // of both formats.
    const double a = is_double ? fpr_double(fs) : static_cast<double>(fs_single(fs));
    // A result in the operands' own format.
    const auto result = [&](double value) {
        even_arithmetic(fd);
        if (is_double) {
            set_double(fd, value);
        } else {
            set_single(fd, static_cast<float>(value));
        }
    };
    // Arithmetic in the operands' own precision.
    const auto arithmetic = [&](auto op) {
        // op is generic, so single operands are computed as floats and not as doubles narrowed
        // afterwards.
        even_arithmetic(ft);
        if (is_double) {
            result(op(fpr_double(fs), fpr_double(ft)));
        } else {
            even_arithmetic(fd);
            set_single(fd, op(fs_single(fs), fs_single(ft)));
        }
    };
    // Writes fd alone and without a format mark; the odd partner keeps its content. long_result
    // fills the pair.
    const auto word_result = [&](std::int32_t value) {
        even_arithmetic(fd);
        set_word(fd, static_cast<std::uint32_t>(value));
    };
    const auto long_result = [&](std::int64_t value) {
        even_arithmetic(fd);
        set_raw64(fd, static_cast<std::uint64_t>(value));
    };

    if (funct >= 48) { // C.cond: bit 0 unordered, bit 1 equal, bit 2 less
        even_arithmetic(ft);
        const double b = is_double ? fpr_double(ft) : static_cast<double>(fs_single(ft));
        const bool unordered = std::isnan(a) || std::isnan(b);
        // With a NaN only bit 0 can make the condition true. funct 54 has bits 1 and 2 set and so
        // means a <= b; bit 3 is not looked at, so 52 and 60 give the same answer.
        s_.condition = (unordered && (funct & 1)) || (!unordered && (((funct & 2) && a == b) || ((funct & 4) && a < b)));
        return;
    }
    switch (funct) {
    case 0:
        return arithmetic([](auto x, auto y) { return x + y; });
    case 1:
        return arithmetic([](auto x, auto y) { return x - y; });
    case 2:
        return arithmetic([](auto x, auto y) { return x * y; });
    case 3:
        return arithmetic([](auto x, auto y) { return x / y; });
    case 4:
        if (is_double) {
            return result(std::sqrt(a));
        }
        even_arithmetic(fd);
        return set_single(fd, std::sqrt(fs_single(fs)));
    case 5:
    case 7: { // ABS, NEG: the sign bit only
        // Working on bits treats zero and NaN like other values: NEG turns 0x00000000 into
        // 0x80000000. The format marks follow the write, because the write clears them.
        even_arithmetic(fd);
        if (is_double) {
            const std::uint64_t bits = raw64(fs);
            set_raw64(fd, funct == 5 ? bits & ~(1ull << 63) : bits ^ (1ull << 63));
            s_.fpr_double |= 1u << fd;
        } else {
            const std::uint32_t bits = s_.fpr[fs];
            set_word(fd, funct == 5 ? bits & 0x7FFFFFFFu : bits ^ 0x80000000u);
            s_.fpr_single |= 1u << fd;
            s_.fpr_undefined |= 1u << (fd + 1);
        }
        return;
    }
    case 6: // MOV
        // The bits are copied without passing through a float or double, and the destination is
        // marked with the instruction's format whatever marks the source has.
        even_arithmetic(fd);
        if (is_double) {
            set_raw64(fd, raw64(fs));
            s_.fpr_double |= 1u << fd;
        } else {
            set_word(fd, s_.fpr[fs]);
            s_.fpr_single |= 1u << fd;
            s_.fpr_undefined |= 1u << (fd + 1);
        }
        return;
    // 8 to 11 give a 64-bit integer and 12 to 15 a 32-bit one; within each group the second
    // argument fixes the rounding, independent of the control register.
    case 8:
        return long_result(float_to_integer<std::int64_t>(a, 0)); // nearest, halves to even, in any mode
    case 9:
        return long_result(float_to_integer<std::int64_t>(a, 1));
    case 10:
        return long_result(float_to_integer<std::int64_t>(a, 2));
    case 11:
        return long_result(float_to_integer<std::int64_t>(a, 3));
    case 12:
        return word_result(float_to_integer<std::int32_t>(a, 0)); // nearest, halves to even, in any mode
    case 13:
        return word_result(float_to_integer<std::int32_t>(a, 1));
    case 14:
        return word_result(float_to_integer<std::int32_t>(a, 2));
    case 15:
        return word_result(float_to_integer<std::int32_t>(a, 3));
    case 32: // CVT.S (from D)
        if (!is_double) {
            throw Fault("cvt.s.s");
        }
        even_arithmetic(fd);
        // The narrowing rounds as the host mode set at the top says.
        return set_single(fd, static_cast<float>(a));
    case 33: // CVT.D (from S)
        if (is_double) {
            throw Fault("cvt.d.d");
        }
        even_arithmetic(fd);
        return set_double(fd, a);
    // 36 and 37 follow the current rounding mode: 2.5 becomes 3 in mode 2 and 2 in the others.
    case 36:
        return word_result(float_to_integer<std::int32_t>(a, s_.rounding_mode));
    case 37:
        return long_result(float_to_integer<std::int64_t>(a, s_.rounding_mode));
    default:
        throw Fault(fmt::format("cop1 instruction 0x{:08X} not modelled", w));
    }
}

} // namespace

// Pass copies if the starting values are still needed afterwards, since a run that ends in a fault
// has changed state and memory up to that point.
ReferenceRun run_reference(ReferenceState& state, ReferenceMemory& memory, std::uint32_t entry, std::uint64_t max_steps,
    const std::vector<ReferenceHostFunction>& host_functions) {
    return Machine(state, memory, host_functions).run(entry, max_steps);
}

} // namespace N64Talvex::test
