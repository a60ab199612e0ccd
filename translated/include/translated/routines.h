#pragma once
// Every routine of the translated game by name, generated from the per-folder
// lists translated/routines/<folder>.inc, from translated/routines/
// pending.inc (routines not translated yet) and from translated/routines/
// replaced.inc (console SDK routines the program replaces with host code).
// For a routine `name`:
//
//   name                          the translated routine itself (extern "C";
//                                 listed routines only)
//   korvalis::address_of::name    its console address
//   korvalis::by_address::name    its forwarder: calls whatever the function
//                                 table holds at that address
//
// Calls within a folder go to the routine directly. Calls to a routine of
// another folder, or to one not translated yet, go through its forwarder: the
// call site does not change when the callee lands, tests can put a stand-in at
// its address, and mods that replace the routine meet the call. Both take the
// routine's arguments through talvex::call:
//
//   call(rdram, ctx, game_strchr, name, '.')                  same folder
//   call(rdram, ctx, korvalis::by_address::elapsed_ms, 0u)    another folder / pending

#include "translated/game/code_section.h"

#include "talvex/cpu_context.h"
#include "talvex/overlays.h"

#include <cstdint>

#define TALVEX_GAME_ROUTINE(address, name, rom_size) TALVEX_ROUTINE(name);
#include "translated/routines/all.inc"
#undef TALVEX_GAME_ROUTINE

namespace korvalis::address_of {
#define TALVEX_GAME_ROUTINE(address, name, rom_size) inline constexpr std::uint32_t name = address;
#define TALVEX_PENDING_ROUTINE(address, name) inline constexpr std::uint32_t name = address;
#define TALVEX_REPLACED_ROUTINE(address, name) inline constexpr std::uint32_t name = address;
#include "translated/routines/all.inc"
#include "translated/routines/pending.inc"
#include "translated/routines/replaced.inc"
#undef TALVEX_REPLACED_ROUTINE
#undef TALVEX_PENDING_ROUTINE
#undef TALVEX_GAME_ROUTINE
} // namespace korvalis::address_of

namespace korvalis::by_address {
#define TALVEX_BY_ADDRESS(name)                                                    \
    inline void name(std::uint8_t* rdram, cpu_context* ctx) {                     \
        get_function(static_cast<std::int32_t>(address_of::name))(rdram, ctx); \
    }
#define TALVEX_GAME_ROUTINE(address, name, rom_size) TALVEX_BY_ADDRESS(name)
#define TALVEX_PENDING_ROUTINE(address, name) TALVEX_BY_ADDRESS(name)
#define TALVEX_REPLACED_ROUTINE(address, name) TALVEX_BY_ADDRESS(name)
#include "translated/routines/all.inc"
#include "translated/routines/pending.inc"
#include "translated/routines/replaced.inc"
#undef TALVEX_REPLACED_ROUTINE
#undef TALVEX_PENDING_ROUTINE
#undef TALVEX_GAME_ROUTINE
#undef TALVEX_BY_ADDRESS
} // namespace korvalis::by_address
