#pragma once
// The mod system's context: the registered content and container types, the
// games mods may name, and the mods opened by the last scan of the mods
// folder. It implements the runtime's ModContext (talvex/mods.h); the program
// entry makes the one process-wide instance the runtime's with
// install_mod_system().
//
// So far it opens mods: scanning the mods folder, opening each archive or
// folder and checking its "mod.json". Enabling, ordering, the mod list file,
// per-mod option storage and loading keep the empty answers of the base
// class until they are built on this context.
//
// Threads: callers hold mod_system_mutex() (talvex/run_state.h) around every
// operation; add_opened_mod and close_mods also take mod_mutex, which guards
// the opened mods against readers that do not take the mod-system mutex.

#include "talvex/config.h"
#include "talvex/mods.h"
#include "talvex/mods/manifest.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace talvex::mods {

class ModSystemContext;
struct ModHandle;

// A kind of content a mod can carry, recognised by a file in the mod.
struct ModContentType {
    std::string content_filename;                                   // e.g. "mod_syms.bin"
    bool allow_runtime_toggle = false;                              // may be switched while a game runs
    std::function<void(ModSystemContext&, ModHandle&)> on_enabled;  // may be empty
    std::function<void(ModSystemContext&, ModHandle&)> on_disabled; // may be empty
    std::function<void(ModSystemContext&)> on_reordered;            // may be empty
};

// How files of one extension open as mods.
struct ModContainerType {
    std::vector<std::size_t> supported_content_types; // empty: every registered type
    bool requires_manifest = true;                    // false: a missing "mod.json" gives the default manifest
};

// One opened mod.
struct ModHandle {
    ModManifest manifest;                   // with its file handle and path
    config::Config config;                  // the mod's options, from the manifest's schema
    std::vector<std::size_t> content_types; // indices of the content types it carries
    std::vector<char> thumbnail;            // bytes of "thumb.dds" or "thumb.png"; empty when none
    std::vector<std::size_t> game_indices;  // the games it supports
    bool runtime_toggleable = true;         // every content type it carries allows toggling while running

    ModHandle(ModManifest&& manifest_, const config::Config& config_, std::vector<std::size_t>&& game_indices_,
        std::vector<std::size_t>&& content_types_, std::vector<char>&& thumbnail_);
    ModHandle(ModHandle&&) = default;
    ModHandle& operator=(ModHandle&&) = default;
    ModHandle(const ModHandle&) = delete;
    ModHandle& operator=(const ModHandle&) = delete;
};

class ModSystemContext : public ModContext {
public:
    // Registers content type 0 "mod_syms.bin" (code), content type 1
    // "patch.bps" (ROM patch) and the container "ntm" (every content type,
    // manifest required).
    ModSystemContext();

    // ---- Registries ---------------------------------------------------------------
    // Appends the content type; its index (the count before the call).
    std::size_t register_content_type(const ModContentType& type);
    // Registers files ending in "." + `extension` as mods. False, changing
    // nothing, for an index that names no content type, an extension with a
    // '.' in it, or an extension registered before (the first one stays).
    bool register_container_type(const std::string& extension, const std::vector<std::size_t>& content_types, bool requires_manifest);
    // The game gets the next game index; an id registered before keeps its own.
    void register_game(const std::string& mod_game_id) override;
    // The game index of a mod game id; nothing for an unregistered id.
    std::optional<std::size_t> find_game_index(const std::string& mod_game_id) const;

    // ---- Start-up -----------------------------------------------------------------
    // Configures the code translator's instruction decoder (the pseudo-forms
    // it understands) before anything is scanned or decoded.
    void on_runtime_start() override;

    // ---- Opening ------------------------------------------------------------------
    // Closes every opened mod, then walks the folder (not its subfolders, in
    // the order the file system lists it): a file whose extension is a
    // registered container (exact letter case) and every folder is opened as
    // a mod ("Opening mod <stem>"); anything else is skipped ("Skipping
    // non-mod <name>"). An entry whose status cannot be read, or a folder that
    // cannot be walked, is reported as FileError and the scan goes on. Names
    // print as UTF-8.
    std::vector<ModOpenErrorDetails> scan_mod_folder(const std::filesystem::path& mods_folder) override;
    // Opens one archive (a regular file) or folder as a mod.
    ModOpenError open_mod_from_path(const std::filesystem::path& path, std::string& error_param,
        const std::vector<std::size_t>& supported_content_types, bool requires_manifest);
    // The common part: reads and checks "mod.json" through the manifest's
    // file handle (or builds the default manifest where none is required),
    // refuses an id taken in this scan and a game that is not registered,
    // probes the content types, prepares the options and the thumbnail, and
    // adds the mod. `manifest` has its file handle and root path set; it is
    // moved into the opened mod on success.
    ModOpenError open_mod_from_manifest(
        ModManifest& manifest, std::string& error_param, const std::vector<std::size_t>& supported_content_types, bool requires_manifest);

    // ---- The opened mods ----------------------------------------------------------
    // Adds a mod that opened; its index is the number of mods opened before.
    void add_opened_mod(ModManifest&& manifest, const config::Config& config, std::vector<std::size_t>&& game_indices,
        std::vector<std::size_t>&& content_types, std::vector<char>&& thumbnail);
    // Destroys every opened mod (closing its files) and forgets the ids taken.
    void close_mods();

    const std::vector<ModHandle>& get_opened_mods() const { return opened_mods; }
    const std::vector<ModContentType>& get_content_types() const { return content_types; }
    std::size_t get_code_content_type_id() const { return code_content_type_id; }
    std::size_t get_rom_patch_content_type_id() const { return rom_patch_content_type_id; }

private:
    std::vector<ModContentType> content_types;
    std::unordered_map<std::string, ModContainerType> container_types; // key: extension with its dot
    std::unordered_map<std::string, std::size_t> mod_game_ids;         // mod game id -> game index
    std::vector<ModHandle> opened_mods;                                // position = the mod's index
    std::unordered_map<std::string, std::size_t> opened_mods_by_id;
    std::unordered_map<std::filesystem::path::string_type, std::size_t> opened_mods_by_filename;
    std::vector<std::size_t> mod_order; // opened indices in user order
    std::mutex mod_mutex;
    std::unordered_set<std::string> opened_mod_ids; // ids taken by this scan, refused or not
    std::size_t code_content_type_id = 0;
    std::size_t rom_patch_content_type_id = 0;
};

// Reads the mod's stored option values into `config` (which has its id,
// version text and schema). The per-mod option files are not read yet: the
// options keep their defaults and the result is true.
bool parse_mod_config_storage(const std::string& mod_id, config::Config& config);

// Creates the process's one mod system context (never destroyed: mod code may
// reach it until the process ends) and makes it the runtime's mod_context().
// The program entry calls it once on the main thread, before it registers
// games.
void install_mod_system();

} // namespace talvex::mods
