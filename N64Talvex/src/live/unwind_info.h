#pragma once
// Unwind information for generated code, so that an exception thrown by a
// host function that generated code called (a game thread's termination)
// unwinds through the generated frames to the C++ code above them.
//
// Every generated function has one frame layout: the return address, six
// pushed callee-saved registers and 8 bytes of padding, nothing else on the
// stack. Its unwind record says so from the end of that prologue on;
// exceptions only arise at calls, where the frame is always complete.

#include <cstdint>
#include <vector>

namespace N64Talvex::live {

struct UnwindRange {
    std::uint64_t start = 0; // absolute code addresses
    std::uint64_t end = 0;
    // Offsets from `start` just after each of the six pushes and after the
    // padding; all zero for a range that runs entirely inside a complete
    // frame (stubs).
    std::uint32_t push_ends[6] = {};
    std::uint32_t frame_end = 0;
    // DWARF numbers of the pushed registers, in push order.
    std::uint8_t registers[6] = {};
};

// One .eh_frame section (a CIE, one FDE per range, the zero terminator) for
// the ranges, with absolute addresses.
std::vector<std::uint8_t> build_eh_frame(const std::vector<UnwindRange>& ranges);

// Registers / removes an .eh_frame section with the C++ run time's unwinder.
// The bytes must stay where they are while registered.
void register_eh_frame(std::uint8_t* eh_frame);
void deregister_eh_frame(std::uint8_t* eh_frame);

} // namespace N64Talvex::live
