#pragma once
// The game's audio microcode, `aspMain`: the RSP program that renders each
// audio frame's command list into 16-bit stereo samples in guest memory.
//
// It works on the runtime's RSP data memory (talvex::rsp_dmem) as the task
// runner leaves it: the microcode's data (constants, dispatch table,
// resampler taps) at 0x000-0xF7F and the task record at 0xFC0-0xFFF. It reads
// the command list from guest memory in chunks of 40 commands, runs each
// command's handler and writes guest memory only through the commands that
// save buffers and state records. Every constant it uses is read from the
// data memory; it holds none of the microcode data itself.
//
// Thread safety: runs on the SP Task Thread, one task at a time (the data
// memory has no lock). It allocates nothing.

#include <cstdint>

namespace rsp {

// Exit reasons.
inline constexpr std::int32_t exit_list_done = 1;      // the command list was used up
inline constexpr std::int32_t exit_unhandled_jump = 3; // a jump to an IMEM address the microcode does not know

// Runs the audio task whose record and microcode data are in the data memory.
// `ucode_address` (the microcode's text address) is not used. An unknown jump
// target prints the target, where the jump came from and the scalar registers
// to standard error and returns exit_unhandled_jump; what was written until
// then stays.
std::int32_t aspMain(std::uint8_t* rdram, std::uint32_t ucode_address);

} // namespace rsp
