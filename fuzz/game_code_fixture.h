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
#include "guest_call.h"

#include <string>

namespace fuzz_support {

// The report of a fatal stop: the game would end the thread with it.
struct FatalStop {
    std::string report;
};

inline std::uint8_t* set_up_game_code() {
    std::uint8_t* rdram = guest_memory();
    shell::register_game_code();
    init_overlays();
    load_overlays(korvalis::code_rom_address, static_cast<std::int32_t>(korvalis::code_link_address), 0x100000);
    talvex::overlays::read_patch_code(rdram, korvalis::patch_link_address);
    korvalis::test_hooks::set_fatal_stop_hook([](const std::string& report) { throw FatalStop {report}; });
    return rdram;
}

} // namespace fuzz_support
