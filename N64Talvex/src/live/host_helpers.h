#pragma once
// Host routines that generated code calls for what has no single x86
// instruction: the FPU control word with its rounding mode, and rounding to
// nearest with halves to even whatever the rounding mode. Float
// arguments arrive in xmm0 and integer results leave in rax, as in both host
// calling conventions (System V's and Windows x64's). They run on the game thread that runs the generated code and
// use that thread's floating-point environment.

#include <cstdint>

namespace N64Talvex::live {

// The MIPS rounding-mode code of the current host rounding mode: to nearest
// 0, toward zero 1, upward 2, downward 3 (another host mode reads as 0).
std::uint32_t read_fpu_rounding_mode();
// Sets the host rounding mode from the low two bits of a MIPS FPU control
// word.
void write_fpu_rounding_mode(std::uint32_t control);

// The FPU control word as ctc1 wrote it, kept whole in the register context
// (`slot` is the context's word for it, see fpu_control_offset): cfc1 reads
// it back with the host's current rounding mode in its low two bits, so a
// mod that saves and restores the word keeps every bit of it.
std::uint32_t read_fpu_control(const std::uint64_t* slot);
// Keeps `control` in `slot` and sets the host rounding mode from its low
// two bits.
void write_fpu_control(std::uint64_t* slot, std::uint32_t control);

// Nearest integer, halfway cases to the even one, in any rounding mode (as
// the processor's round.w and round.l); a value out of range or NaN gives the
// most negative integer, as the x86 conversions do.
std::int32_t round_word_from_single(float value);
std::int32_t round_word_from_double(double value);
std::int64_t round_long_from_single(float value);
std::int64_t round_long_from_double(double value);

// What a fatal stub calls when the inputs give no fatal_error: prints the
// message to standard error and ends the process with status 1.
[[noreturn]] void default_fatal_error(const char* message);

} // namespace N64Talvex::live
