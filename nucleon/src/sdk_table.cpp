// The list of every console SDK replacement of the OS layer and its console
// address, from the game's list (translated/game/routines/replaced.inc).
#include "nucleon/sdk.h"

#include <algorithm>
#include <array>

namespace nucleon {

namespace {

// The lines of the game's one list of replaced SDK routines whose host
// routine is ours; the controller-pak emulation and the shell provide the
// others.
#define TALVEX_REPLACED_BY_nucleon(address, name) SdkReplacement {address, &name, #name},
#define TALVEX_REPLACED_BY_pak(address, name)
#define TALVEX_REPLACED_BY_shell(address, name)
#define TALVEX_REPLACED_ROUTINE(address, name, provider) TALVEX_REPLACED_BY_##provider(address, name)

constexpr std::array replacements = {
#include "translated/game/routines/replaced.inc"
};

#undef TALVEX_REPLACED_ROUTINE
#undef TALVEX_REPLACED_BY_shell
#undef TALVEX_REPLACED_BY_pak
#undef TALVEX_REPLACED_BY_nucleon

constexpr bool sorted_and_distinct() {
    for (std::size_t i = 1; i < replacements.size(); ++i) {
        if (replacements[i - 1].address >= replacements[i].address) {
            return false;
        }
    }
    return true;
}
static_assert(sorted_and_distinct(), "translated/game/routines/replaced.inc must be sorted by console address, each address once");

} // namespace

std::span<const SdkReplacement> sdk_replacements() {
    return replacements;
}

} // namespace nucleon
