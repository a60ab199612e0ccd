// The game's code section: translated routines (translated/game/routines/
// <folder>.inc) and every host replacement (translated/game/routines/replaced.inc)
// merged at compile time. The build refuses a duplicate, unaligned or
// out-of-section address.
#include "shell/game_code.h"

#include "game/controller_pak.h"
#include "nucleon/sdk.h"
#include "shell/pi_read.h"
#include "translated/function_table.h"
#include "translated/game.h"
#include "translated/game/routines.h"

namespace shell {

namespace {

constexpr korvalis::ListedRoutine listed_routines[] = {
#define TALVEX_GAME_ROUTINE TALVEX_LISTED_ROUTINE
#include "translated/game/routines/all.inc"
#undef TALVEX_GAME_ROUTINE
#define TALVEX_REPLACED_ROUTINE TALVEX_LISTED_REPLACEMENT
#include "translated/game/routines/replaced.inc"
#undef TALVEX_REPLACED_ROUTINE
};

constexpr auto sorted = korvalis::sort_by_address(listed_routines);
static_assert(korvalis::addresses_distinct(sorted), "two routine lists name the same console address");
static_assert(korvalis::addresses_in_code_section(sorted), "a routine address is unaligned or outside the game's code section");
// A routine's MIPS size ends at the next registered entry (host replacements
// included) and
// inside the section. On failure the compiler names the index of the first
// routine that does not (the template argument).
template <std::size_t I>
struct RoutineSizeFits {
    static_assert(I == sorted.size(), "a routine's MIPS size runs into the next entry or past the section's end");
};
template struct RoutineSizeFits<korvalis::first_oversized_routine(sorted)>;

// The runtime keeps pointers into these records: static storage, never freed.
constinit auto g_entries = korvalis::code_section_entries(sorted);

} // namespace

std::span<func_entry> game_code_functions() {
    return g_entries;
}

void register_game_code() {
    korvalis::register_game_code(g_entries);
}

} // namespace shell
