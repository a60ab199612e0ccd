// The translated routines' own function table: every routine of the per-folder
// lists, merged and sorted by address at compile time (named routines that no
// folder lists are not translated and have no entry). The program's whole
// code section adds the host replacements to these (shell/game_code.h); tests
// of translated code register this table alone. Beside the program's code
// section and the test kit's folder index, no source reads the folder lists:
// a routine that lands recompiles these, not its callers.
#include "translated/function_table.h"

#include "translated/game/routines.h"

namespace korvalis {

namespace {

constexpr ListedRoutine listed_routines[] = {
#define TALVEX_GAME_ROUTINE TALVEX_LISTED_ROUTINE
#include "translated/game/routines/all.inc"
#undef TALVEX_GAME_ROUTINE
};

constexpr auto sorted = sort_by_address(listed_routines);
static_assert(addresses_distinct(sorted), "a routine is listed twice (in one folder list or in two)");
static_assert(addresses_in_code_section(sorted), "a routine address is unaligned or outside the game's code section");
// A routine's MIPS size ends at the next registered entry and
// inside the section. On failure the compiler names the index of the first
// routine that does not (the template argument).
template <std::size_t I>
struct RoutineSizeFits {
    static_assert(I == sorted.size(), "a routine's MIPS size runs into the next entry or past the section's end");
};
template struct RoutineSizeFits<first_oversized_routine(sorted)>;

// Every named routine, translated or not, and every replaced SDK routine:
// one name per address, each one the code section can hold.
constexpr ListedRoutine named_routines[] = {
#define TALVEX_ROUTINE_ADDRESS TALVEX_LISTED_ADDRESS
#define TALVEX_REPLACED_ROUTINE(address, name, provider) TALVEX_LISTED_ADDRESS(address, name)
#include "translated/game/routines/addresses.inc"
#include "translated/game/routines/replaced.inc"
#undef TALVEX_REPLACED_ROUTINE
#undef TALVEX_ROUTINE_ADDRESS
};
static_assert(addresses_distinct(sort_by_address(named_routines)), "two routine names share one console address");
static_assert(
    addresses_in_code_section(sort_by_address(named_routines)), "a named routine address is unaligned or outside the game's code section");

// The runtime keeps pointers into these records: static storage, never freed.
constinit auto g_entries = code_section_entries(sorted);

} // namespace

std::span<func_entry> translated_functions() {
    return g_entries;
}

} // namespace korvalis
