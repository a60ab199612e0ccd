#pragma once
// Specialises one parsed SPIR-V module: its specialisation constants become
// the given values and, with optimisation on, every integer and boolean
// expression they decide is evaluated, branches and switches on constant
// conditions become unconditional, unreachable blocks and unused results are
// erased, debug names dropped and the rest packed.
//
// The parsed module is only read; the working state belongs to the calling
// thread (kept between calls, resized, never shrunk), so any number of
// threads may specialise the same module at once. A failure prints its
// message on the standard error stream and returns false; the output then
// holds a partly processed copy, which must not be used.

#include <cstdint>
#include <vector>

#include "ostrel/render/raster_shader.h"
#include "ostrel/render/spirv_shader.h"

namespace Ostrel {

class SpirvOptimizer {
public:
    static bool run(const SpirvShader& shader, const SpirvSpecConstant* constants, std::uint32_t constantCount,
        std::vector<std::uint32_t>& output, bool optimize);

    // The steps of run, on the calling thread's working state (valid only
    // inside run).
    static bool resolvePhi(std::uint32_t phiInstruction);
    static void removeDeadResults(std::vector<std::uint32_t>& ids);
    static void removeUnreachableBlocks(std::uint32_t label);
};

} // namespace Ostrel
