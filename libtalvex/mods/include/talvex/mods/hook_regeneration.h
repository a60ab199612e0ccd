#pragma once
// Game functions translated again for their hooks: which functions a list of
// pending hooks names, and the translator context that describes them.
//
// Runs inside the load sequence on the Game Start Thread; the section tables
// it reads are the runtime's (talvex/overlays.h).

#include "talvex/mods/mod_context.h"

#include "n64talvex/context.h"

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace talvex::mods {

// One body of game code to translate again.
struct HookedFunctionSet {
    struct SetSection {
        std::uint32_t rom_addr = 0;
        std::uint32_t ram_addr = 0;
        std::uint16_t section_index = 0; // in the game's (or the patch) section table
        std::size_t first_function = 0;
        std::size_t first_reloc = 0;
        bool relocatable = false;
    };
    struct SetFunction {
        std::uint32_t offset = 0;
        std::uint32_t size = 0;
    };
    struct SetReloc {
        std::uint32_t offset = 0;
        std::uint32_t target_section = 0;
        std::uint32_t target_section_offset = 0;
        std::uint32_t type = 0;
    };
    // A hook on a game function whose code comes from the patch sections.
    struct PatchedHook {
        std::uint64_t patch_section = 0;
        std::uint64_t patch_function = 0;
        PendingHook hook;
    };
    std::vector<SetSection> sections;
    std::vector<SetFunction> functions;
    std::vector<SetReloc> relocations;
    std::vector<translated_func*> host_entries; // one per function
    HookSlotMap entry_hooks;                    // set function index -> slot
    HookSlotMap return_hooks;
    std::vector<PatchedHook> patched_hooks;
};

enum class HookedSections { Game, Patch };

// The functions the pending hooks (sorted by section ROM address, then
// address) name in the game's code sections or in the patch sections, found
// through `section_rom_map`. With `base_patched_functions`, a game function
// the patch code supplies becomes a patched hook instead of a function. The
// first problem gives one record with an empty mod id: InvalidHook (no such
// section, or no function starts at the address) or CannotBeHooked (a
// function host code replaces).
std::variant<HookedFunctionSet, ModLoadErrorRecord> describe_hooked_functions(const std::vector<PendingHook>& hooks,
    const SectionRomMap& section_rom_map, HookedSections sections, const BasePatchedFunctions* base_patched_functions);

// The translator context of a set whose words come from `code`; nothing when
// a function's words do not lie in it.
std::optional<N64Talvex::Context> build_regeneration_context(const HookedFunctionSet& set, std::span<const std::uint8_t> code);

} // namespace talvex::mods
