#pragma once
// The code mod "score_rule" (harness/score_routine.h) as a mod file: built
// with modtools, so only programs that link it (target translated_score_mod)
// include this.

#include <filesystem>
#include <string>

namespace harness::score_rule {

// Writes "<mods_folder>/score_rule.ntm" (a zip archive): the manifest (id
// "score_rule", version 1.0.0, for the game id `mod_game_id`, not enabled
// by default: the mod list enables it) and the symbol file of the assembled
// mod, whose two hooks sit at add_score's entry and return. Returns the
// archive's path.
std::filesystem::path write_mod(const std::filesystem::path& mods_folder, const std::string& mod_game_id);

} // namespace harness::score_rule
