#pragma once
// Declarations of every routine of the translated game, generated from the
// per-folder lists in translated/routines/*.inc. A routine of any folder calls
// another directly through these declarations (after setting the argument
// registers); routines that are not translated yet are reached through their
// console address with get_function.

#include "talvex/cpu_context.h"

#include <cstdint>

#define TALVEX_GAME_ROUTINE(address, name, rom_size) TALVEX_ROUTINE(name);
#include "translated/routines/base.inc"
#include "translated/routines/objects.inc"
#include "translated/routines/rendering.inc"
#include "translated/routines/flow.inc"
#include "translated/routines/audio.inc"
#undef TALVEX_GAME_ROUTINE
