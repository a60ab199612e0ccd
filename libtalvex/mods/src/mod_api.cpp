// The locked free functions: each takes the mod-system mutex around one
// operation of the mod system's context.
#include "talvex/mods/mod_api.h"

#include "talvex/game_registry.h"
#include "talvex/run_state.h"

#include <mutex>

namespace talvex {

// Takes no lock, as it does not touch the mod system's context; it only joins the path.
std::filesystem::path get_mods_folder_path() {
    return get_app_folder_path() / "mods";
}

} // namespace talvex

namespace talvex::mods {

namespace {

// Runs `operation` on the mod system's context under the mod-system mutex.
template <class Operation>
decltype(auto) locked(Operation&& operation) {
    // Taken before mod_system_context(), which may install the context on its way. The lock is
    // held until the operation's result has been built. The decltype(auto) return passes a
    // reference on as a reference, so what it refers to is used after the lock is gone.
    std::lock_guard lock(mod_system_mutex());
    return operation(mod_system_context());
}

} // namespace

// The returned index is the type's id, and it is what register_mod_container_type expects in
// `content_types`. Content types therefore have to be registered before the containers that list
// them.
std::size_t register_mod_content_type(const ModContentType& type) {
    return locked([&](ModSystemContext& c) { return c.register_content_type(type); });
}

// False when an index in `content_types` is unknown, when the extension contains a dot, or when it
// is already registered. Pass "zip", not ".zip".
bool register_mod_container_type(const std::string& extension, const std::vector<std::size_t>& content_types, bool requires_manifest) {
    return locked([&](ModSystemContext& c) { return c.register_container_type(extension, content_types, requires_manifest); });
}

// Ends the life of every opened mod, and with it the pointers and references handed out by
// get_mod_config, get_mod_config_schema and get_mod_thumbnail for those mods.
void close_mods() {
    locked([](ModSystemContext& c) { c.close_mods(); });
}

// An empty game id lists the mods of every game. The details are copies and stay usable after the
// mods are closed.
std::vector<ModDetails> get_mod_details(const std::string& mod_game_id) {
    return locked([&](ModSystemContext& c) { return c.get_mod_details(mod_game_id); });
}

std::optional<ModDetails> get_details_for_mod(const std::string& mod_id) {
    return locked([&](ModSystemContext& c) { return c.get_details_for_mod(mod_id); });
}

std::string get_mod_id_from_filename(const std::filesystem::path::string_type& filename) {
    return locked([&](ModSystemContext& c) { return c.get_mod_id_from_filename(filename); });
}

std::filesystem::path get_mod_path(const std::string& mod_id) {
    return locked([&](ModSystemContext& c) { return c.get_mod_path(mod_id); });
}

// The lambda needs its explicit return type: a deduced one would drop the reference, and this
// function would return a reference to a copy that is already destroyed. An unknown id gives an
// empty schema.
const config::ConfigSchema& get_mod_config_schema(const std::string& mod_id) {
    return locked([&](ModSystemContext& c) -> const config::ConfigSchema& { return c.get_mod_config_schema(mod_id); });
}

// Null for an unknown id. The pointer leads into the opened mod itself, and this lock no longer
// covers what the caller does through it.
config::Config* get_mod_config(const std::string& mod_id) {
    return locked([&](ModSystemContext& c) { return c.get_mod_config(mod_id); });
}

// The return type is spelled out for the same reason as in get_mod_config_schema. An unknown id
// gives an empty vector.
const std::vector<char>& get_mod_thumbnail(const std::string& mod_id) {
    return locked([&](ModSystemContext& c) -> const std::vector<char>& { return c.get_mod_thumbnail(mod_id); });
}

void enable_mod(const std::string& mod_id, bool enabled) {
    locked([&](ModSystemContext& c) { c.enable_mod(mod_id, enabled, true); });
}

bool is_mod_enabled(const std::string& mod_id) {
    return locked([&](ModSystemContext& c) { return c.is_mod_enabled(mod_id); });
}

bool is_mod_version_excluded(const std::string& mod_id, const Version& version) {
    return locked([&](ModSystemContext& c) { return c.is_mod_version_excluded(mod_id, version); });
}

ModExclusionReason get_mod_exclusion_reason(const std::string& mod_id) {
    return locked([&](ModSystemContext& c) { return c.get_mod_exclusion_reason(mod_id); });
}

void set_mod_index(const std::string& mod_game_id, const std::string& mod_id, std::size_t index) {
    locked([&](ModSystemContext& c) { c.set_mod_index(mod_game_id, mod_id, index); });
}

std::size_t get_mod_order_index(const std::string& mod_id) {
    return locked([&](ModSystemContext& c) { return c.get_mod_order_index(mod_id); });
}

std::size_t num_custom_gamemodes(const std::string& mod_game_id, bool all) {
    return locked([&](ModSystemContext& c) { return c.num_custom_gamemodes(mod_game_id, all); });
}

std::string get_latest_game_mode() {
    return locked([](ModSystemContext& c) { return c.get_latest_game_mode(); });
}

// Here and in the functions below `mod_index` is a position in the list of opened mods, not in the
// display order. An index past the end gives a default value rather than an error.
config::ConfigValue get_mod_config_value(std::size_t mod_index, const std::string& option_id) {
    return locked([&](ModSystemContext& c) { return c.get_mod_config_value(mod_index, option_id); });
}

Version get_mod_version(std::size_t mod_index) {
    return locked([&](ModSystemContext& c) { return c.get_mod_version(mod_index); });
}

std::string get_mod_id(std::size_t mod_index) {
    return locked([&](ModSystemContext& c) { return c.get_mod_id(mod_index); });
}

std::string get_mod_display_name(std::size_t mod_index) {
    return locked([&](ModSystemContext& c) { return c.get_mod_display_name(mod_index); });
}

std::filesystem::path get_mod_path_by_index(std::size_t mod_index) {
    return locked([&](ModSystemContext& c) { return c.get_mod_path_by_index(mod_index); });
}

std::pair<std::string, std::string> get_mod_import_info(std::size_t mod_index, std::size_t import_index) {
    return locked([&](ModSystemContext& c) { return c.get_mod_import_info(mod_index, import_index); });
}

DependencyStatus is_dependency_met(std::size_t mod_index, const std::string& dependency_id) {
    return locked([&](ModSystemContext& c) { return c.is_dependency_met(mod_index, dependency_id); });
}

} // namespace talvex::mods
