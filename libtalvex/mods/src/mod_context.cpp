// The mod system's context: registries of content types, containers and
// games, and the list of opened mods.
#include "talvex/mods/mod_context.h"

#include "n64talvex/translate.h"

#include <algorithm>

namespace talvex::mods {

ModHandle::ModHandle(ModManifest&& manifest_, const config::Config& config_, std::vector<std::size_t>&& game_indices_,
    std::vector<std::size_t>&& content_types_, std::vector<char>&& thumbnail_)
    : manifest(std::move(manifest_)), config(config_), content_types(std::move(content_types_)), thumbnail(std::move(thumbnail_)),
      game_indices(std::move(game_indices_)) {
}

ModSystemContext::ModSystemContext() {
    code_content_type_id = register_content_type(ModContentType {"mod_syms.bin", false, {}, {}, {}});
    rom_patch_content_type_id = register_content_type(ModContentType {"patch.bps", false, {}, {}, {}});
    register_container_type("ntm", {}, true);
}

std::size_t ModSystemContext::register_content_type(const ModContentType& type) {
    content_types.push_back(type);
    return content_types.size() - 1;
}

bool ModSystemContext::register_container_type(
    const std::string& extension, const std::vector<std::size_t>& types, bool requires_manifest) {
    const bool known_types = std::all_of(types.begin(), types.end(), [&](std::size_t index) { return index < content_types.size(); });
    if (!known_types || extension.find('.') != std::string::npos) {
        return false;
    }
    return container_types.try_emplace("." + extension, ModContainerType {types, requires_manifest}).second;
}

void ModSystemContext::on_runtime_start() {
    N64Talvex::configure_decoder();
}

void ModSystemContext::register_game(const std::string& mod_game_id) {
    mod_game_ids.try_emplace(mod_game_id, mod_game_ids.size());
}

std::optional<std::size_t> ModSystemContext::find_game_index(const std::string& mod_game_id) const {
    const auto it = mod_game_ids.find(mod_game_id);
    return it == mod_game_ids.end() ? std::nullopt : std::optional<std::size_t>(it->second);
}

void ModSystemContext::add_opened_mod(ModManifest&& manifest, const config::Config& config, std::vector<std::size_t>&& game_indices,
    std::vector<std::size_t>&& types, std::vector<char>&& thumbnail) {
    std::lock_guard lock(mod_mutex);
    const std::size_t index = opened_mods.size();
    opened_mods_by_id.try_emplace(manifest.mod_id, index);
    opened_mods_by_filename.try_emplace(manifest.mod_root_path.filename().native(), index);
    ModHandle& handle =
        opened_mods.emplace_back(std::move(manifest), config, std::move(game_indices), std::move(types), std::move(thumbnail));
    handle.runtime_toggleable = std::all_of(handle.content_types.begin(), handle.content_types.end(),
        [&](std::size_t type) { return content_types[type].allow_runtime_toggle; });
    mod_order.push_back(index);
}

void ModSystemContext::close_mods() {
    std::lock_guard lock(mod_mutex);
    opened_mods_by_id.clear();
    opened_mods_by_filename.clear();
    opened_mods.clear(); // closes each mod's files
    mod_order.clear();
    opened_mod_ids.clear();
}

bool parse_mod_config_storage(const std::string&, config::Config&) {
    return true;
}

void install_mod_system() {
    static ModSystemContext* const context = new ModSystemContext();
    install_mod_context(*context);
}

} // namespace talvex::mods
