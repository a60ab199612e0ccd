// The "score_rule" mod's archive.
#include "harness/score_rule_mod.h"

#include "harness/score_routine.h"

#include "modtools/elf_object.h"
#include "modtools/mod_builder.h"
#include "translated/game/routines.h"

namespace harness::score_rule {

std::filesystem::path write_mod(const std::filesystem::path& mods_folder, const std::string& mod_game_id) {
    modtools::CodeModSideTable side;
    constexpr std::uint32_t at_entry = 0;
    constexpr std::uint32_t at_return = 1;
    // Both hooks name the same routine by its link address; only the last value tells the entry
    // hook from the return hook.
    side.hooks = {{entry_hook, korvalis::code_rom_address, korvalis::address_of::add_score, at_entry},
        {return_hook, korvalis::code_rom_address, korvalis::address_of::add_score, at_return}};
    // The symbol files come first and the manifest is appended to the same list, so the archive is
    // written in one go.
    modtools::ModFiles files = modtools::symbols_from_object(object().string(), side).files();
    files.emplace_back("mod.json", modtools::ModJson(mod_id, mod_game_id).set("enabled_by_default", false).text());
    const std::filesystem::path archive = mods_folder / (std::string(mod_id) + ".ntm");
    // Creates missing parent folders too, and an existing folder is no error.
    std::filesystem::create_directories(mods_folder);
    modtools::write_zip_mod(archive, files);
    return archive;
}

} // namespace harness::score_rule
