#pragma once
// Guest memory of the fuzz target's own (one per process) and calls of
// routines on it as their callers make them.

#include "talvex/cpu_context.h"
#include "talvex/guest_memory.h"
#include "talvex/translated.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace fuzz_support {

// Reserves guest memory on the first call; ends the process when it cannot.
inline std::uint8_t* guest_memory() {
    static talvex::GuestMemory memory = talvex::GuestMemory::reserve();
    if (!memory) {
        std::fprintf(stderr, "guest memory could not be reserved\n");
        std::abort();
    }
    return memory.rdram();
}

// Calls a routine as its caller would: a0..a3, then words at sp + 16, with
// the stack at `stack_top`; v0. A routine that leaves sp moved ends the run.
inline std::uint32_t call_routine(std::uint8_t* rdram, translated_func* routine, std::uint32_t stack_top,
                                  std::initializer_list<std::uint32_t> args) {
    cpu_context ctx {};
    ctx.r[talvex::r_sp] = talvex::sext32(stack_top);
    ctx.r[talvex::r_ra] = talvex::sext32(0x80000000u);
    int n = 0;
    for (const std::uint32_t arg : args) {
        if (n < 4) {
            talvex::set_arg(&ctx, n, arg);
        } else {
            talvex::store_u32(rdram, stack_top + 16 + 4 * static_cast<std::uint32_t>(n - 4), arg);
        }
        ++n;
    }
    routine(rdram, &ctx);
    if (static_cast<std::uint32_t>(ctx.r[talvex::r_sp]) != stack_top) {
        std::fprintf(stderr, "a routine left sp moved\n");
        std::abort();
    }
    return static_cast<std::uint32_t>(ctx.r[talvex::r_v0]);
}

} // namespace fuzz_support
