// The translated routines' own function table: every routine of the per-folder
// lists, merged and sorted by address at compile time. The program's whole
// code section adds the host replacements to these (shell/game_code.h); tests
// of translated code register this table alone.
#include "translated/function_table.h"

#include "translated/routines.h"

namespace korvalis {

namespace {

constexpr ListedRoutine listed_routines[] = {
#define TALVEX_GAME_ROUTINE TALVEX_LISTED_ROUTINE
#include "translated/routines/base.inc"
#include "translated/routines/objects.inc"
#include "translated/routines/rendering.inc"
#include "translated/routines/flow.inc"
#include "translated/routines/audio.inc"
#undef TALVEX_GAME_ROUTINE
};

constexpr auto sorted = sort_by_address(listed_routines);
static_assert(addresses_distinct(sorted), "two routine lists name the same console address");
static_assert(addresses_in_code_section(sorted), "a routine address is unaligned or outside the game's code section");

// The runtime keeps pointers into these records: static storage, never freed.
constinit auto g_entries = code_section_entries(sorted);

} // namespace

std::span<func_entry> translated_functions() {
    return g_entries;
}

} // namespace korvalis
