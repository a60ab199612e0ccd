#pragma once
// Building the game's code-section function table from routine lists at
// compile time. A list is a sequence of
//   TALVEX_GAME_ROUTINE(name, byte size of its MIPS code)
// lines (translated/game/routines/<folder>.inc, all.inc for all of them), the
// address of each coming from translated/game/routines.h; the program's code
// section adds the host replacements of console SDK routines
// (translated/game/routines/replaced.inc). The helpers merge, sort and check a
// list; the using translation unit static_asserts the checks, so a duplicate,
// unaligned or out-of-section address fails the build.

#include "talvex/overlays.h"
#include "translated/game.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace korvalis {

struct ListedRoutine {
    std::uint32_t address;
    translated_func* func;
    std::uint32_t rom_size;
};

// Expands one folder-list line into a ListedRoutine initialiser (the user
// includes translated/game/routines.h).
#define TALVEX_LISTED_ROUTINE(name, rom_size) ::korvalis::ListedRoutine {::korvalis::address_of::name, &name, rom_size},
// Expands one line of the replaced list into the host replacement's entry
// (MIPS size 0; the user declares the host routines).
#define TALVEX_LISTED_REPLACEMENT(address, name, provider) ::korvalis::ListedRoutine {address, &name, 0},
// Expands one line of the address list into an entry without a routine.
#define TALVEX_LISTED_ADDRESS(address, name) ::korvalis::ListedRoutine {address, nullptr, 0},

template <std::size_t N>
constexpr std::array<ListedRoutine, N> sort_by_address(const ListedRoutine (&list)[N]) {
    std::array<ListedRoutine, N> a {};
    std::copy(std::begin(list), std::end(list), a.begin());
    std::sort(a.begin(), a.end(), [](const ListedRoutine& x, const ListedRoutine& y) { return x.address < y.address; });
    return a;
}

template <std::size_t N>
constexpr bool addresses_distinct(const std::array<ListedRoutine, N>& sorted) {
    for (std::size_t i = 1; i < N; ++i) {
        if (sorted[i - 1].address == sorted[i].address) {
            return false;
        }
    }
    return true;
}

template <std::size_t N>
constexpr bool addresses_in_code_section(const std::array<ListedRoutine, N>& sorted) {
    for (const ListedRoutine& r : sorted) {
        if (r.address < code_link_address || r.address - code_link_address >= code_size || r.address % 4 != 0) {
            return false;
        }
    }
    return true;
}

// Index of the first routine whose MIPS code runs into the next listed
// routine or past the section's end, or N when every size fits. Hook insertion
// and the live translator read these sizes as the extent of each routine's
// code.
template <std::size_t N>
constexpr std::size_t first_oversized_routine(const std::array<ListedRoutine, N>& sorted) {
    for (std::size_t i = 0; i < N; ++i) {
        const std::uint64_t end = std::uint64_t {sorted[i].address} + sorted[i].rom_size;
        const std::uint64_t limit = i + 1 < N ? sorted[i + 1].address : std::uint64_t {code_link_address} + code_size;
        if (end > limit) {
            return i;
        }
    }
    return N;
}

// The code section's entries for a sorted list.
template <std::size_t N>
constexpr std::array<func_entry, N> code_section_entries(const std::array<ListedRoutine, N>& sorted) {
    std::array<func_entry, N> e {};
    for (std::size_t i = 0; i < N; ++i) {
        e[i] = func_entry {sorted[i].func, sorted[i].address - code_link_address, sorted[i].rom_size};
    }
    return e;
}

} // namespace korvalis
