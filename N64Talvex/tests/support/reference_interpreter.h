#pragma once
// A reference interpreter of R4300 code for differential tests of the live
// generator. It is written from the processor's definition (the instruction
// encodings and their documented effects), not from the translator: it
// decodes words itself, runs delay slots and likely branches as the
// processor does, keeps memory as big-endian bytes, and models the FPU in
// its FR = 0 mode (32 single registers; a double in an even/odd pair).
//
// Where the processor leaves a result undefined or traps, it follows this
// system's rules instead: a zero divisor gives HI = the dividend and LO = -1
// (or 1 for a negative signed dividend); INT_MIN / -1 gives INT_MIN with
// remainder 0; a float that does not fit an integer converts to the most
// negative integer. Instructions the translator never emits (traps, COP0
// other than the status register, cache and synchronisation) stop the run
// with an error. After a single-precision result in an even register the odd
// register of the pair holds no defined value (FR = 0); such registers are
// marked and not compared.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace N64Talvex::test {

// The low word of a value sign-extended, as the processor holds a 32-bit
// result in a 64-bit register.
inline std::uint64_t sext32(std::uint64_t value) {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(static_cast<std::uint32_t>(value))));
}

// A window of guest memory as the processor sees it: big-endian bytes.
class ReferenceMemory {
public:
    ReferenceMemory(std::uint32_t base, std::size_t size) : base_(base), bytes_(size, 0) {}

    std::uint32_t base() const { return base_; }
    std::size_t size() const { return bytes_.size(); }
    bool contains(std::uint32_t address, std::size_t size) const {
        return address >= base_ && std::uint64_t {address} - base_ + size <= bytes_.size();
    }
    // Throws std::out_of_range outside the window.
    std::uint8_t& byte(std::uint32_t address);
    std::uint8_t byte(std::uint32_t address) const;
    std::uint64_t read(std::uint32_t address, int size) const; // big-endian
    void write(std::uint32_t address, int size, std::uint64_t value);
    // Copies big-endian bytes in (an image, data).
    void load(std::uint32_t address, const std::vector<std::uint8_t>& data);

private:
    std::uint32_t base_;
    std::vector<std::uint8_t> bytes_;
};

struct ReferenceState {
    std::uint64_t gpr[32] = {};
    std::uint32_t fpr[32] = {};      // FR = 0 single registers
    std::uint32_t fpr_undefined = 0; // bit n: fpr[n] holds no defined value
    std::uint32_t fpr_single = 0;    // bit n: fpr[n] last received a single (NaNs compare alike)
    std::uint32_t fpr_double = 0;    // bit n (even): the pair last received a double
    std::uint64_t hi = 0;
    std::uint64_t lo = 0;
    bool condition = false;
    std::uint32_t rounding_mode = 0; // FCSR bits 0-1: nearest, zero, up, down
    std::uint32_t fpu_control = 0;   // FCSR as CTC1 last wrote it
};

// Called when control reaches a registered address outside the code (a
// host function or an import); it acts on the state and then returns to ra.
struct ReferenceHostFunction {
    std::uint32_t address = 0;
    void (*function)(ReferenceState& state, ReferenceMemory& memory, void* user) = nullptr;
    void* user = nullptr;
};

struct ReferenceRun {
    bool ok = false;
    std::string error;
    std::uint64_t steps = 0;
};

// The return address a run starts with; reaching it ends the run.
inline constexpr std::uint32_t reference_return_address = 0x80000010;

// Runs the code at `entry` (fetched from `memory`) until it returns to
// reference_return_address, which is put in ra. Stops with an error after
// `max_steps` instructions. The host floating-point environment is restored
// afterwards.
ReferenceRun run_reference(ReferenceState& state, ReferenceMemory& memory, std::uint32_t entry, std::uint64_t max_steps,
    const std::vector<ReferenceHostFunction>& host_functions = {});

} // namespace N64Talvex::test
