#pragma once
// Guest memory with the game's code section registered and loaded as the game
// start does (the program's own code section: translated routines and the
// shell's replacements), and the game's fatal stop turned into an exception,
// for targets that run translated routines. One per process.

#include "shell/game_code.h"
#include "translated/fatal_stop.h"
#include "translated/game.h"
#include "translated/game/code_section.h"

#include "talvex/guest_memory.h"
#include "talvex/overlays.h"
#include "talvex/translated.h"

#include "fuzz_work_folder.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

namespace fuzz_support {

// The report of a fatal stop: the game would end the thread with it.
struct FatalStop {
    std::string report;
};

inline talvex::GuestMemory& game_memory() {
    static talvex::GuestMemory memory;
    return memory;
}

inline std::uint8_t* set_up_game_code() {
    game_memory() = talvex::GuestMemory::reserve();
    if (!game_memory()) {
        std::fprintf(stderr, "guest memory could not be reserved\n");
        std::abort();
    }
    std::uint8_t* rdram = game_memory().rdram();
    shell::register_game_code();
    init_overlays();
    load_overlays(korvalis::code_rom_address, static_cast<std::int32_t>(korvalis::code_link_address), 0x100000);
    talvex::overlays::read_patch_code(rdram, korvalis::patch_link_address);
    korvalis::test_hooks::set_fatal_stop_hook([](const std::string& report) { throw FatalStop {report}; });
    return rdram;
}

// Calls a routine as its caller would: a0..a3, then words at sp + 16; v0.
// The stack lies at `stack_top`.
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
