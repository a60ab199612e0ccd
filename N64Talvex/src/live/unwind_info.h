#pragma once
// Unwind information for generated code, so that an exception thrown by a
// host function that generated code called (a game thread's termination)
// unwinds through the generated frames to the C++ code above them, and stack
// walks pass through them.
//
// Every generated function has one frame layout: the return address, the
// pushed callee-saved registers and a fixed allocation (padding, and on
// Windows the callees' shadow space), nothing else on the stack. Its unwind
// record says so from the end of that prologue on; exceptions only arise at
// calls, where the frame is always complete.
//
// POSIX systems: one DWARF .eh_frame section registered with the C++ run
// time's unwinder. Windows: a function table (RUNTIME_FUNCTION entries and
// their UNWIND_INFO records) registered with the system, which the C++ run
// time's unwinder uses there as well; its records lie in the code's own
// mapping, since their addresses are 32-bit offsets from the code.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace N64Talvex::live {

constexpr std::size_t max_saved_registers = 8;

struct UnwindRange {
    std::uint64_t start = 0; // absolute code addresses
    std::uint64_t end = 0;
    // Offsets from `start` just after each push and after the allocation;
    // all zero for a range that runs entirely inside a complete frame
    // (stubs).
    std::uint32_t push_ends[max_saved_registers] = {};
    std::uint32_t frame_end = 0;
    // The pushed registers' numbers (the system's unwind numbering), in push
    // order, and the bytes allocated after them.
    std::uint8_t registers[max_saved_registers] = {};
    std::size_t register_count = 0;
    std::uint32_t allocation = 0;
};

// The unwind information of one block of generated code, registered with the
// system's unwinder from enable() until the table is destroyed.
class UnwindTable {
public:
    UnwindTable() = default;
    UnwindTable(const UnwindTable&) = delete;
    UnwindTable& operator=(const UnwindTable&) = delete;
    ~UnwindTable();

    // Bytes the records of `range_count` ranges need inside the code's
    // mapping, after the code (0 where they live elsewhere).
    static std::size_t in_mapping_size(std::size_t range_count);
    // Builds the records of `ranges`, which lie in the mapping at `base`;
    // `in_mapping` is where the in_mapping_size bytes go (writable until the
    // mapping is made executable). False when the ranges cannot be
    // described (a range too long or too far from `base`).
    bool build(const std::vector<UnwindRange>& ranges, std::uint64_t base, std::uint8_t* in_mapping);
    // Registers the records built; false when the system refuses them.
    bool enable();

private:
    std::vector<std::uint8_t> records_; // the .eh_frame section (POSIX)
    // The RUNTIME_FUNCTION entries, their count and base (Windows only).
    [[maybe_unused]] void* function_table_ = nullptr;
    [[maybe_unused]] std::uint32_t entry_count_ = 0;
    [[maybe_unused]] std::uint64_t base_ = 0;
    bool enabled_ = false;
};

#ifndef _WIN32
// One .eh_frame section (a CIE, one FDE per range, the zero terminator) for
// the ranges, with absolute addresses.
std::vector<std::uint8_t> build_eh_frame(const std::vector<UnwindRange>& ranges);
#endif

} // namespace N64Talvex::live
