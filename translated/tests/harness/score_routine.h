#pragma once
// The game's add_score as MIPS code in a stage image, and a code mod that
// hooks it. A hook on a game routine is translated from the routine's words
// in the ROM, and the stage images' code area holds data only: an image that
// is to be modded places these words at the routine's ROM offset.
//
// Stable names, for the stage images and the tests that run a mod on them:
//
//   harness::score_routine::code()         add_score's words (big-endian, the
//                                          routine's size), equivalent to the
//                                          host routine (score_routine.S)
//   harness::score_routine::rom_offset()   where they lie in the ROM
//   harness::score_routine::add_to(b)      places them in a RomBuilder's code
//                                          area (the build refuses an overlap)
//   harness::score_rule::mod_id            "score_rule": every score the game
//                                          adds counts twice (score_rule.S)
//   harness::score_rule::object()          the assembled mod (an ELF object)
//   harness::score_rule::write_mod(f, id)  (score_rule_mod.h) the mod as
//                                          "score_rule.ntm" in folder f, for
//                                          the game id id, off until the mod
//                                          list ("mods.json") enables it
//
//   defs::DefinitionImage data = harness::boot_c::definition_image();
//   harness::score_routine::add_to(data.builder());
//   const romtools::RomImage rom = data.build();

#include "romtools/rom_builder.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace harness::score_routine {

// The assembled routine followed by no-ops up to the size the function table
// gives add_score. Throws std::runtime_error when the assembled file cannot
// be read or is longer than the routine.
const std::vector<std::uint8_t>& code();
std::uint32_t rom_offset();
void add_to(romtools::RomBuilder& builder);

} // namespace harness::score_routine

namespace harness::score_rule {

inline constexpr const char* mod_id = "score_rule";
// The entry hook and the return hook on add_score.
inline constexpr const char* entry_hook = "keep_record";
inline constexpr const char* return_hook = "add_points_again";
std::filesystem::path object();

} // namespace harness::score_rule
