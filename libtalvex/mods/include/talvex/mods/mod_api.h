#pragma once
// The mod system's functions for the rest of the program (menus, settings
// pages, the renderer's texture packs, the exports of mod code). Each takes
// mod_system_mutex() (talvex/run_state.h) around one operation of the mod
// system's context (mod_system_context(), talvex/mods/mod_context.h) and
// releases it; exclusion_reason_to_string and get_mods_folder_path take no
// lock. They must not be called while that mutex is held, so never from a
// content-type callback: those use the context they are given.
//
// References and pointers they return point into the opened-mod list: they
// stay valid after the mutex is released, until the next scan closes the
// mods.

#include "talvex/mods/mod_context.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace talvex {

// The application folder joined with "mods". No lock.
std::filesystem::path get_mods_folder_path();

} // namespace talvex

namespace talvex::mods {

// ---- Registries (application start-up) ---------------------------------------------
std::size_t register_mod_content_type(const ModContentType& type);
bool register_mod_container_type(const std::string& extension, const std::vector<std::size_t>& content_types, bool requires_manifest);

// ---- The opened mods (launcher, settings pages, installer) -------------------------
// Forgets every opened mod and closes its files (before installed files are
// swapped in); the next scan opens them again.
void close_mods();
std::vector<ModDetails> get_mod_details(const std::string& mod_game_id);
std::optional<ModDetails> get_details_for_mod(const std::string& mod_id);
std::string get_mod_id_from_filename(const std::filesystem::path::string_type& filename);
std::filesystem::path get_mod_path(const std::string& mod_id);
const config::ConfigSchema& get_mod_config_schema(const std::string& mod_id);
config::Config* get_mod_config(const std::string& mod_id);
const std::vector<char>& get_mod_thumbnail(const std::string& mod_id);

// ---- Enabling, exclusions, order, game modes ---------------------------------------
// Enables or disables the mod and queues a save of the mod list.
void enable_mod(const std::string& mod_id, bool enabled);
bool is_mod_enabled(const std::string& mod_id);
// (is_mod_auto_enabled is declared with the runtime's interface, talvex/mod_interface.h.)
bool is_mod_version_excluded(const std::string& mod_id, const Version& version);
ModExclusionReason get_mod_exclusion_reason(const std::string& mod_id);
void set_mod_index(const std::string& mod_game_id, const std::string& mod_id, std::size_t index);
// SIZE_MAX for a mod id that names no opened mod.
std::size_t get_mod_order_index(const std::string& mod_id);
std::size_t num_custom_gamemodes(const std::string& mod_game_id, bool all);
std::string get_latest_game_mode();

// ---- For loaded mod code, by mod index ---------------------------------------------
config::ConfigValue get_mod_config_value(std::size_t mod_index, const std::string& option_id);
Version get_mod_version(std::size_t mod_index);
std::string get_mod_id(std::size_t mod_index);
std::string get_mod_display_name(std::size_t mod_index);
std::filesystem::path get_mod_path_by_index(std::size_t mod_index);
std::pair<std::string, std::string> get_mod_import_info(std::size_t mod_index, std::size_t import_index);
DependencyStatus is_dependency_met(std::size_t mod_index, const std::string& dependency_id);

} // namespace talvex::mods
