// The runtime's way to the mod system: the installed mod context, or a
// built-in one with an empty mod set.
#include "talvex/mod_interface.h"

#include "core_state_internal.h"
#include "talvex/run_state.h"

#include <atomic>

namespace talvex::mods {

// A game's index is its place in the order of registration: the size is read before the insertion,
// so the first id gets 0 and the second 1. Registering an id again keeps its index and does not
// grow the map, so the indices have no gaps.
void ModContext::register_game(const std::string& mod_game_id) {
    mod_game_ids.try_emplace(mod_game_id, mod_game_ids.size());
}

std::optional<std::size_t> ModContext::find_game_index(const std::string& mod_game_id) const {
    const auto it = mod_game_ids.find(mod_game_id);
    return it == mod_game_ids.end() ? std::nullopt : std::optional<std::size_t>(it->second);
}

// Turns the map round into a list by index. Since the indices run from 0 to size - 1, each slot is
// filled exactly once.
std::vector<std::string> ModContext::registered_game_ids() const {
    std::vector<std::string> ids(mod_game_ids.size());
    for (const auto& [id, index] : mod_game_ids) {
        ids[index] = id;
    }
    return ids;
}

void ModContext::on_runtime_start() {}

std::vector<ModOpenErrorDetails> ModContext::scan_mod_folder(const std::filesystem::path&) {
    return {};
}

void ModContext::load_mods_config() {}

std::vector<ModLoadErrorRecord> ModContext::load_mods_for_game(
    const GameEntry&, std::uint8_t*, const std::string&, std::int32_t, std::uint32_t& ram_used) {
    // Written even though nothing is loaded, so that the caller reads a defined amount.
    ram_used = 0;
    return {};
}

std::vector<ModDetails> ModContext::get_mod_details(const std::string&) {
    return {};
}

std::optional<ModDetails> ModContext::get_details_for_mod(const std::string&) {
    return std::nullopt;
}

bool ModContext::is_mod_enabled(const std::string&) {
    return false;
}

bool ModContext::is_mod_auto_enabled(const std::string&) {
    return false;
}

void ModContext::set_latest_game_mode(const std::string&) {}
void ModContext::set_mods_config_path(const std::filesystem::path&) {}
void ModContext::set_mod_config_directory(const std::filesystem::path&) {}

config::Config* ModContext::get_mod_config(const std::string&) {
    return nullptr;
}

void ModContext::register_config_exports() {}
void ModContext::register_hook_exports() {}
void ModContext::stop_mod_config_saver() {}

// The test override wins over the installed context, and the built-in one answers when neither is
// set. Each pointer is loaded once into a local, so the null test and the dereference see the same
// value.
ModContext& mod_context() {
    ModContextSlots& slots = core_state().mod_context;
    if (ModContext* override_context = slots.test_override.load()) {
        return *override_context;
    }
    ModContext* installed = slots.installed.load();
    return installed != nullptr ? *installed : slots.built_in;
}

// Only the address is kept, so the context must outlive its use through mod_context().
void install_mod_context(ModContext& context) {
    core_state().mod_context.installed.store(&context);
}

bool is_mod_auto_enabled(const std::string& mod_id) {
    std::lock_guard lock(mod_system_mutex());
    return mod_context().is_mod_auto_enabled(mod_id);
}

void register_config_exports() {
    mod_context().register_config_exports();
}

void register_hook_exports() {
    mod_context().register_hook_exports();
}

namespace test_hooks {
void set_mod_context(ModContext* context) {
    core_state().mod_context.test_override.store(context);
}

void forget_mod_games() {
    // The resolved context may hide the built-in one, so both are cleared; if they are the same,
    // the second clear finds an empty map.
    mod_context().mod_game_ids.clear();
    core_state().mod_context.built_in.mod_game_ids.clear();
}
} // namespace test_hooks

} // namespace talvex::mods
