// The translated routines' own function table: every routine of the per-folder
// lists, merged and sorted by address at compile time (routines of the
// pending list are not translated and have no entry). The program's whole
// code section adds the host replacements to these (shell/game_code.h); tests
// of translated code register this table alone.
#include "translated/function_table.h"

#include "translated/routines.h"

namespace korvalis {

namespace {

constexpr ListedRoutine listed_routines[] = {
#define TALVEX_GAME_ROUTINE TALVEX_LISTED_ROUTINE
#include "translated/routines/all.inc"
#undef TALVEX_GAME_ROUTINE
};

constexpr auto sorted = sort_by_address(listed_routines);
static_assert(addresses_distinct(sorted), "two routine lists name the same console address");
static_assert(addresses_in_code_section(sorted), "a routine address is unaligned or outside the game's code section");
// A routine's MIPS size ends at the next registered entry and
// inside the section. On failure the compiler names the index of the first
// routine that does not (the template argument).
template <std::size_t I>
struct RoutineSizeFits {
    static_assert(I == sorted.size(), "a routine's MIPS size runs into the next entry or past the section's end");
};
template struct RoutineSizeFits<first_oversized_routine(sorted)>;

// The pending list beside the translated ones: a routine that landed has left
// it, and every pending address is one the code section can hold.
constexpr ListedRoutine listed_and_pending[] = {
#define TALVEX_GAME_ROUTINE TALVEX_LISTED_ROUTINE
#define TALVEX_PENDING_ROUTINE(address, name) ::korvalis::ListedRoutine {address, nullptr, 0},
#include "translated/routines/all.inc"
#include "translated/routines/pending.inc"
#undef TALVEX_PENDING_ROUTINE
#undef TALVEX_GAME_ROUTINE
};
static_assert(addresses_distinct(sort_by_address(listed_and_pending)),
    "a pending routine is listed as translated too: move its line from pending.inc, do not copy it");
static_assert(addresses_in_code_section(sort_by_address(listed_and_pending)),
    "a pending routine address is unaligned or outside the game's code section");

// The runtime keeps pointers into these records: static storage, never freed.
constinit auto g_entries = code_section_entries(sorted);

} // namespace

std::span<func_entry> translated_functions() {
    return g_entries;
}

} // namespace korvalis
