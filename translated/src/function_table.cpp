// The game's function table: every routine of the per-folder lists, merged and
// sorted by address at compile time into the entries of the one code section.
// The build refuses a duplicate address, an unaligned one or one outside the
// section.
#include "function_table.h"

#include "translated/game.h"
#include "translated/routines.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace korvalis {

namespace {

struct ListedRoutine {
    std::uint32_t address;
    translated_func* func;
    std::uint32_t rom_size;
};

#define TALVEX_GAME_ROUTINE(address, name, rom_size) ListedRoutine {address, &name, rom_size},
constexpr ListedRoutine listed_routines[] = {
#include "translated/routines/base.inc"
#include "translated/routines/objects.inc"
#include "translated/routines/rendering.inc"
#include "translated/routines/flow.inc"
#include "translated/routines/audio.inc"
#include "translated/routines/replacements.inc"
};
#undef TALVEX_GAME_ROUTINE

constexpr std::size_t routine_count = std::size(listed_routines);

constexpr std::array<ListedRoutine, routine_count> sorted_routines() {
    std::array<ListedRoutine, routine_count> a {};
    std::copy(std::begin(listed_routines), std::end(listed_routines), a.begin());
    std::sort(a.begin(), a.end(), [](const ListedRoutine& x, const ListedRoutine& y) { return x.address < y.address; });
    return a;
}

constexpr auto sorted = sorted_routines();

constexpr bool addresses_distinct() {
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        if (sorted[i - 1].address == sorted[i].address) {
            return false;
        }
    }
    return true;
}
constexpr bool addresses_in_section() {
    for (const ListedRoutine& r : sorted) {
        if (r.address < code_link_address || r.address - code_link_address >= code_size || r.address % 4 != 0) {
            return false;
        }
    }
    return true;
}
static_assert(addresses_distinct(), "two routine lists name the same console address");
static_assert(addresses_in_section(), "a routine address is unaligned or outside the game's code section");

constexpr std::array<func_entry, routine_count> make_entries() {
    std::array<func_entry, routine_count> e {};
    for (std::size_t i = 0; i < routine_count; ++i) {
        e[i] = func_entry {sorted[i].func, sorted[i].address - code_link_address, sorted[i].rom_size};
    }
    return e;
}

// The runtime keeps pointers into these records: static storage, never freed.
constinit std::array<func_entry, routine_count> g_entries = make_entries();

} // namespace

std::span<const func_entry> code_functions() {
    return g_entries;
}

func_entry* code_function_entries() {
    return g_entries.data();
}

} // namespace korvalis
