#pragma once
// The game's identity and code as the runtime registers them: the game entry,
// the one code section with its function table, and the patch section.
//
// Called on the main thread during start-up, before the runtime starts; the
// tables live for the whole process.

#include "translated/game/code_section.h"

#include "talvex/overlays.h"
#include "talvex/startup.h"

#include <cstdint>
#include <span>

namespace korvalis {

// The code section (code_rom_address, code_link_address, code_size in
// translated/game/code_section.h) takes this slot in the section-address table.
inline constexpr std::uint64_t code_section_index = 0;

// The patch section: one routine at this address that returns 1.
inline constexpr std::uint32_t patch_link_address = 0x80801000u;
inline constexpr std::uint64_t patch_section_index = 1;

// XXH3-64 of the supported ROM image after byte-order normalisation.
// The digest of the supported release has not been measured for this program
// yet: until it is filled in here, no ROM matches by digest, so the ROM check
// answers "same game in another version" for the real image.
inline constexpr std::uint64_t expected_rom_digest = 0;

// The function entries of the translated routines, sorted by offset (the
// lists in translated/game/routines/<folder>.inc). Grows as routine lists gain
// lines. The program's code section adds the host replacements of console SDK
// routines to these (shell/game_code.h). Static storage for the whole process.
std::span<func_entry> translated_functions();

// Registers the game's code section with `entries` (sorted by offset, static
// storage: the runtime keeps the pointer), then its patch section, patch
// exports (none), game events (none) and manual patch symbols (none), in that
// order. Once per process, after the theme colours and before the game
// options; the program entry registers the game entry itself first.
void register_game_code(std::span<func_entry> entries);
// The two halves of register_game_code, for callers that need them apart.
void register_code_sections(std::span<func_entry> entries);
void register_patch_section();

// The values of the game's one game entry. The entry routine is the routine
// registered at the code section's first address, or null while none is.
talvex::GameEntry game_entry();

} // namespace korvalis
