#pragma once
// Running generated code in tests: a body translated and linked with one
// live generator, guest memory shared by the test process, runtime entry
// points that record what they are asked, and the comparison of a run with
// the reference interpreter's.

#include "reference_interpreter.h"

#include "n64talvex/context.h"
#include "n64talvex/live_generator.h"
#include "talvex/cpu_context.h"

#include <cstdint>
#include <string>
#include <vector>

namespace N64Talvex::test {

// rdram of one guest memory reservation, made on first use and kept for the
// process. Tests clear what they use.
std::uint8_t* test_rdram();

// Translates every function of `context` (in order) with one LiveGenerator
// and links it. A function that fails to translate stops there, as the mod
// loader does; the link then decides.
LiveGeneratorOutput translate_and_link(const Context& context, const LiveGeneratorInputs& inputs);

// What the recording entry points below were asked, in order, one line each
// ("switch_error name 0x80000410 0x80000500", "run_hook 3", ...).
std::vector<std::string>& runtime_calls();

// Entry points that record their call in runtime_calls() and return (the
// runtime's own end the program; these let a test see the request).
LiveGeneratorInputs recording_inputs();

// Guest memory byte of console address `a`.
std::uint8_t& rdram_byte(std::uint8_t* rdram, std::uint32_t address);
// Copies a reference window into guest memory (same addresses).
void copy_to_rdram(const ReferenceMemory& memory, std::uint8_t* rdram);

// The same starting registers in both machines.
void copy_registers(const ReferenceState& state, cpu_context& ctx);

// Differences between a reference run and a generated one: every GPR (ra
// too: linking calls write it in both), the FPRs the reference defines, and
// the memory window outside [skip_begin, skip_end) (the stack). Empty when
// they agree.
std::vector<std::string> compare_runs(const ReferenceState& state, const ReferenceMemory& memory, const cpu_context& ctx,
    std::uint8_t* rdram, std::uint32_t skip_begin = 0, std::uint32_t skip_end = 0);

} // namespace N64Talvex::test
