#pragma once
// Wrapping a routine of the stage program's code section: the wrapper takes
// the entry's place and calls what the entry held, so wrappers put at one
// address in turn each keep the one before working.

#include "talvex/translated.h"
#include "translated/game/code_section.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace stage {

// Replaces the entry at `address` with `wrapper`, keeping what it held in
// `previous`. A code section without the entry is a broken build of the
// stage program: it says so and ends.
inline void wrap(std::vector<func_entry>& code, std::uint32_t address, translated_func* wrapper, translated_func*& previous) {
    const std::uint32_t offset = address - korvalis::code_link_address;
    const auto entry = std::find_if(code.begin(), code.end(), [offset](const func_entry& e) { return e.offset == offset; });
    if (entry == code.end()) {
        std::fprintf(stderr, "[ERROR] stage program: the code section has no routine at 0x%08X\n", address);
        std::exit(2);
    }
    previous = entry->func;
    entry->func = wrapper;
}

} // namespace stage
