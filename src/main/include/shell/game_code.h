#pragma once
// The game's whole code section as the program registers it: the translated
// routines (translated/game/routines/<folder>.inc) and the host replacements of
// console SDK routines from the console OS services, the controller-pak
// emulation and the shell (translated/game/routines/replaced.inc), merged and
// sorted at compile time. This is where those contributors meet; the
// translated game itself links none of the shell.

#include "talvex/overlays.h"

#include <span>

namespace shell {

// Every entry of the game's code section, sorted by offset. Static storage.
std::span<func_entry> game_code_functions();

// Registers the game's code section (game_code_functions()) and its patch
// section with the runtime. Once per process, on the main thread at start-up.
void register_game_code();

} // namespace shell
