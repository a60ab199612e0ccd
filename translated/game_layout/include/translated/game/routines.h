#pragma once
// Every routine of the translated game by name, from the address list
// translated/game/routines/addresses.inc (every game routine that has a name,
// translated or not) and from translated/game/routines/replaced.inc (console SDK
// routines the program replaces with host code). For a routine `name`:
//
//   name                          the translated routine itself (extern "C";
//                                 game routines only: a call to one that no
//                                 folder list builds fails at link time)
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
//
// Which routines are built is not here but in the folder lists
// (translated/game/routines/<folder>.inc), which only the function tables read:
// building one more routine leaves this header, and everything that includes
// it, untouched.

#include "translated/game/code_section.h"

#include "talvex/cpu_context.h"
#include "talvex/overlays.h"

#include <cstdint>

#define TALVEX_ROUTINE_ADDRESS(address, name) TALVEX_ROUTINE(name);
#include "translated/game/routines/addresses.inc"
#undef TALVEX_ROUTINE_ADDRESS

namespace korvalis::address_of {
#define TALVEX_ROUTINE_ADDRESS(address, name) inline constexpr std::uint32_t name = address;
#define TALVEX_REPLACED_ROUTINE(address, name, provider) inline constexpr std::uint32_t name = address;
#include "translated/game/routines/addresses.inc"
#include "translated/game/routines/replaced.inc"
#undef TALVEX_REPLACED_ROUTINE
#undef TALVEX_ROUTINE_ADDRESS
} // namespace korvalis::address_of

namespace korvalis::by_address {
#define TALVEX_BY_ADDRESS(name)                                                    \
    inline void name(std::uint8_t* rdram, cpu_context* ctx) {                     \
        get_function(static_cast<std::int32_t>(address_of::name))(rdram, ctx); \
    }
#define TALVEX_ROUTINE_ADDRESS(address, name) TALVEX_BY_ADDRESS(name)
#define TALVEX_REPLACED_ROUTINE(address, name, provider) TALVEX_BY_ADDRESS(name)
#include "translated/game/routines/addresses.inc"
#include "translated/game/routines/replaced.inc"
#undef TALVEX_REPLACED_ROUTINE
#undef TALVEX_ROUTINE_ADDRESS
#undef TALVEX_BY_ADDRESS
} // namespace korvalis::by_address
