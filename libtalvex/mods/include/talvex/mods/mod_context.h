#pragma once
// The mod system's context: the one object that holds the mod system's state
// (registered content and container types, the games mods may name, the mods
// opened by the last scan with their options and thumbnails, the enabled and
// auto-enabled sets, the mod order, the exclusion list, the state of the mods
// loaded for the running game, and the mod list's saver thread). It
// implements the runtime's ModContext (talvex/mod_interface.h); the program entry makes
// the one process-wide instance the runtime's with install_mod_system().
//
// Mods are named by id in the user-facing operations and by index (position
// in the opened-mod list of the last scan) in those that serve loaded mod
// code.
//
// Threads and locks, in the order they may be nested:
//   mod_system_mutex() (talvex/run_state.h): held by every caller of the
//       operations below (the locked free functions of mod_api.h, the
//       runtime), except set_mods_config_path / set_mod_config_directory at
//       start-up and stop_mod_config_saver at shut-down.
//   mod_mutex: taken by every operation that changes the opened mods, the
//       enabled sets, the order or the latest game mode, and by the saver
//       thread while it copies them. Content-type callbacks run under it (from
//       enable_mod and set_mod_index) and use the context they are given, never
//       the locked free functions.
//   mod_config_mutex: guards the option values of every mod's `config`.
// The saver thread never takes mod_system_mutex() and holds no lock while it
// writes files.

#include "talvex/config.h"
#include "talvex/mod_interface.h"
#include "talvex/mods/code_handle.h"
#include "talvex/mods/manifest.h"
#include "talvex/mods/symbol_file.h"

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

namespace N64Talvex {
struct Context;
}

namespace talvex::mods {

class ModSystemContext;
struct ModHandle;
struct HookedFunctionSet;

// A kind of content a mod can carry, recognised by a file in the mod. Its
// index in the registry (order of registration) never changes.
struct ModContentType {
    std::string content_filename;                                   // e.g. "mod_syms.bin"
    bool allow_runtime_toggle = false;                              // may be switched while a game runs
    std::function<void(ModSystemContext&, ModHandle&)> on_enabled;  // the mod's content becomes active; may be empty
    std::function<void(ModSystemContext&, ModHandle&)> on_disabled; // it stops being active while a game runs; may be empty
    std::function<void(ModSystemContext&)> on_reordered;            // the mod order changed; may be empty
};

// How files of one extension open as mods.
struct ModContainerType {
    std::vector<std::size_t> supported_content_types; // empty: every registered type
    bool requires_manifest = true;                    // false: a missing "mod.json" gives the default manifest
};

// Why a mod is on the exclusion list.
enum class ModExclusionReason : std::int32_t {
    None = 0, // the entry excludes nothing
    IntegratedIntoGame = 1,
    VersionHasIssues = 2,
    ModHasIssues = 3,
};

// An entry of the exclusion list: the newest excluded version, or -1.-1.-1
// with an empty suffix for every version.
struct ModExclusion {
    ModExclusionReason reason = ModExclusionReason::None;
    Version last_affected_version;
};

// The fixed text of a reason; "Reason is unknown" for 0 and any value
// outside the enumeration. Takes no lock.
std::string exclusion_reason_to_string(ModExclusionReason reason);

// How a dependency of a loaded mod stands.
enum class DependencyStatus : std::int32_t {
    Met = 0,
    NotDeclared = 1,  // not among the mod's declared dependencies
    NotLoaded = 2,    // no mod with that id is loaded
    WrongVersion = 3, // the loaded mod is older than the declared version
};

// The records of the saver thread's queue, in their variant order.
struct ModConfigQueueSaveMod {
    std::string mod_id; // write that mod's option file
};
struct ModConfigQueueSave {};         // write "mods.json"
struct ModConfigQueueEnd {};          // write what was collected, then stop
struct ModConfigSetLatestGamemode {}; // write "mods.json" (the id is already stored)
using ModConfigQueueItem = std::variant<ModConfigQueueSaveMod, ModConfigQueueSave, ModConfigQueueEnd, ModConfigSetLatestGamemode>;

// One opened mod. Created only by add_opened_mod; movable, not copyable. Its
// members are released in reverse order: native libraries before the code
// handle and the translator context, the manifest (with its files) last.
struct ModHandle {
    ModManifest manifest;                                        // with its file handle and path
    config::Config config;                                       // the mod's options (guarded by mod_config_mutex)
    std::unique_ptr<ModCodeHandle> code_handle;                  // null until the mod's code is loaded
    std::unique_ptr<N64Talvex::Context> translator_context;      // empty until the mod's symbol file is read
    std::vector<std::uint32_t> section_load_addresses;           // console address of each code section
    std::vector<std::size_t> content_types;                      // indices of the content types it carries
    std::vector<char> thumbnail;                                 // bytes of "thumb.dds" or "thumb.png"; empty when none
    std::unordered_map<std::string, std::size_t> exported_funcs; // exported name -> function index
    std::unordered_map<std::string, translated_func*> native_library_exports;
    std::unordered_map<std::string, std::size_t> events_by_name; // event the mod defines -> its local index
    std::vector<std::unique_ptr<NativeLibrary>> loaded_native_libraries;
    std::vector<std::size_t> game_indices; // the games it supports
    bool runtime_toggleable = true;        // every content type it carries allows toggling while running

    ModHandle(ModManifest&& manifest_, const config::Config& config_, std::vector<std::size_t>&& game_indices_,
        std::vector<std::size_t>&& content_types_, std::vector<char>&& thumbnail_);
    ~ModHandle();
    ModHandle(ModHandle&&) noexcept;
    ModHandle& operator=(ModHandle&&) noexcept;
    ModHandle(const ModHandle&) = delete;
    ModHandle& operator=(const ModHandle&) = delete;

    ModDetails get_details() const;
    // Another mod's export by name: one of its exported functions (through
    // its code handle), else a function of its native libraries. Keys match
    // byte for byte.
    bool find_export_function(const std::string& name, GenericFunction& function) const;
    // The global index of an event the mod defines: its local index plus the
    // code handle's base event index.
    bool find_event_index(const std::string& name, std::uint64_t& index) const;
};

// The queue of the saver thread (src/mod_config_queue.h).
struct ModConfigQueue;

// ---- Records of the load sequence -------------------------------------------------

// A hooked place: a game function (its section's ROM address and its address)
// at its entry or at its return.
struct HookKey {
    std::uint32_t section_rom = 0;
    std::uint32_t vram = 0;
    bool at_return = false;
    auto operator<=>(const HookKey&) const = default;
};

// A hook that still needs code once every mod is bound: the game function is
// translated again with a call to run_hook for the slot.
struct PendingHook {
    std::uint32_t section_rom = 0;
    std::uint32_t vram = 0;
    bool at_return = false;
    std::uint64_t slot = 0;
    bool operator==(const PendingHook&) const = default;
};

// One problem of a mod's dependencies.
struct DependencyIssue {
    ModLoadError code = ModLoadError::Good;
    std::string detail;
};

// A game function whose host entry a mod's function replaced: the bytes the
// jump overwrote, and the replacing mod.
struct PatchedFunction {
    std::array<std::uint8_t, 16> original {};
    std::string mod_id;
};

// Host function of a game function -> {patch section, patch function} of the
// base project's own patch code that supplies it
// (talvex::overlays::get_patched_function_map).
using BasePatchedFunctions = std::unordered_map<translated_func*, std::pair<std::uint16_t, std::size_t>>;

// A native library's declared API version: 1 is Good; -1 (none declared) is
// NoSpecifiedApiVersion with an empty detail; anything else is
// UnsupportedApiVersion with the value as an unsigned 32-bit decimal.
CodeModLoadError validate_api_version(int version, std::string& detail);

class ModSystemContext : public ModContext {
public:
    // Registers content type 0 "mod_syms.bin" (code), content type 1
    // "patch.bps" (ROM patch) and the container "ntm" (every content type,
    // manifest required), then starts the saver thread.
    ModSystemContext();
    // Stops the saver thread (stop_mod_config_saver), then releases the
    // members. The process-wide context is never destroyed.
    ~ModSystemContext() override;
    ModSystemContext(const ModSystemContext&) = delete;
    ModSystemContext& operator=(const ModSystemContext&) = delete;

    // ---- Registries ---------------------------------------------------------------
    // Appends the content type; its index (the count before the call).
    std::size_t register_content_type(const ModContentType& type);
    // Registers files ending in "." + `extension` as mods. False, changing
    // nothing, for an index that names no content type, an extension with a
    // '.' in it, or an extension registered before (the first one stays).
    bool register_container_type(const std::string& extension, const std::vector<std::size_t>& content_types, bool requires_manifest);

    // ---- Start-up and shut-down ---------------------------------------------------
    // Configures the code translator's instruction decoder (the pseudo-forms
    // it understands) before anything is scanned or decoded.
    void on_runtime_start() override;
    // Where "mods.json" lies and the folder of the mods' option files. Once at
    // start, before other threads use the context.
    void set_mods_config_path(const std::filesystem::path& path) override;
    void set_mod_config_directory(const std::filesystem::path& path) override;
    // The ten configuration and per-mod file exports (config_api.h).
    void register_config_exports() override;
    // Queues the end record and joins the saver, which first writes the
    // requests it has collected. Later calls do nothing.
    void stop_mod_config_saver() override;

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
    // probes the content types, reads the stored options and the thumbnail,
    // and adds the mod. `manifest` has its file handle and root path set; it
    // is moved into the opened mod on success.
    ModOpenError open_mod_from_manifest(
        ModManifest& manifest, std::string& error_param, const std::vector<std::size_t>& supported_content_types, bool requires_manifest);

    // ---- The opened mods ----------------------------------------------------------
    // Adds a mod that opened (under mod_mutex); its index is the number of
    // mods opened before. An id or file name seen before keeps its earlier
    // index in the lookups. The mod goes to the end of the order; the order
    // lookup is rebuilt by the mod-list load.
    void add_opened_mod(ModManifest&& manifest, const config::Config& config, std::vector<std::size_t>&& game_indices,
        std::vector<std::size_t>&& content_types, std::vector<char>&& thumbnail);
    // Destroys every opened mod (closing its files, unloading its libraries)
    // and empties the lookups, the order and the enabled sets (under
    // mod_mutex). The enabled state returns with the next mod-list load.
    void close_mods();

    // ---- Reads by mod id (an unknown id gives the fallback named) -----------------
    // References and pointers stay valid until the opened mods change (the
    // next close_mods, which starts every scan).
    const config::ConfigSchema& get_mod_config_schema(const std::string& mod_id) const; // empty schema
    config::Config* get_mod_config(const std::string& mod_id) override;                 // null
    const std::vector<char>& get_mod_thumbnail(const std::string& mod_id) const;        // empty bytes
    std::filesystem::path get_mod_path(const std::string& mod_id) const;                // empty path
    std::optional<ModDetails> get_details_for_mod(const std::string& mod_id) override;  // nothing
    // Stored value, else the option's default, else empty; empty for an
    // unknown mod. Under mod_config_mutex.
    config::ConfigValue get_mod_config_value(const std::string& mod_id, const std::string& option_id);
    // The id of the opened mod whose file or folder has that name; empty when
    // none.
    std::string get_mod_id_from_filename(const std::filesystem::path::string_type& filename) const;
    // One record per opened mod in mod order; with a mod game id only the
    // mods for that game (none for an unregistered id).
    std::vector<ModDetails> get_mod_details(const std::string& mod_game_id) override;

    // ---- Reads by mod index (for loaded mod code) ---------------------------------
    // An index that names no opened mod gives the empty value.
    std::string get_mod_id(std::size_t mod_index) const;
    std::string get_mod_display_name(std::size_t mod_index) const;
    std::filesystem::path get_mod_path_by_index(std::size_t mod_index) const;
    Version get_mod_version(std::size_t mod_index) const;
    // {id of the dependency the import comes from, imported function name},
    // from the mod's translator context.
    std::pair<std::string, std::string> get_mod_import_info(std::size_t mod_index, std::size_t import_index) const;
    DependencyStatus is_dependency_met(std::size_t mod_index, const std::string& dependency_id) const;
    // Under mod_config_mutex.
    config::ConfigValue get_mod_config_value(std::size_t mod_index, const std::string& option_id);

    // ---- Enabling, exclusions, order and game modes -------------------------------
    // Enables or disables the mod (under mod_mutex). Nothing happens for an
    // unknown id, while a game runs for a mod that may not change then or does
    // not support the running game, or for an excluded version. Otherwise the
    // sets change (enabling makes the mod's required dependencies
    // auto-enabled, transitively; disabling rebuilds that set), while a game
    // runs the content-type callbacks of every mod that becomes active or
    // inactive run, and with `save` a "mods.json" write is queued (also when
    // nothing changed).
    void enable_mod(const std::string& mod_id, bool enabled, bool save);
    bool is_mod_enabled(const std::string& mod_id) override;
    bool is_mod_auto_enabled(const std::string& mod_id) override;
    bool is_mod_version_excluded(const std::string& mod_id, const Version& version) const;
    ModExclusionReason get_mod_exclusion_reason(const std::string& mod_id) const;
    // Moves the mod to position `index` among the mods of the game's view
    // (every mod for an empty mod game id); past the view's end it goes last.
    // Mods outside the view keep their relative order. Calls every
    // on_reordered of the mod's content types and queues a "mods.json" write.
    void set_mod_index(const std::string& mod_game_id, const std::string& mod_id, std::size_t index);
    // Position in the mod order; SIZE_MAX for an unknown id or index.
    std::size_t get_mod_order_index(const std::string& mod_id) const;
    std::size_t get_mod_order_index(std::size_t mod_index) const;
    // Opened mods of the game's view whose manifest declares a custom game
    // mode; with `all` false only the enabled or auto-enabled ones.
    std::size_t num_custom_gamemodes(const std::string& mod_game_id, bool all) const;
    std::string get_latest_game_mode();
    // Stores the id (under mod_mutex) and queues a "mods.json" write.
    void set_latest_game_mode(const std::string& game_mode_id) override;
    // The mod-list load after a scan: reads "mods.json" (or its backup) and
    // applies it. Mods the stored order names follow the others in that
    // order; the others keep their opening order. A mod is enabled when the
    // stored list enables it, or when the list does not name it and its
    // manifest enables it by default. Writes nothing.
    void load_mods_config() override;

    // ---- The code content type ----------------------------------------------------
    // on_enabled of "mod_syms.bin": a mod loaded for the running game joins
    // the loaded code mods, in loading order.
    void on_code_content_enabled(ModHandle& mod);

    // ---- Loading the mods of a started game ----------------------------------------
    // The load sequence, under mod_system_mutex() on the Game Start Thread:
    // selects the opened mods enabled (or auto-enabled) for the game (a mod
    // with a custom game mode only in its own mode) and checks their minimum
    // program version, applies the one ROM patch ("patch.bps") to the ROM
    // image, checks dependencies, places each code mod's sections from
    // `load_address` up, creates the code handles, binds every code mod, has
    // hooked game functions regenerated and sorts the hook and event tables
    // by mod order. Each stage reports every mod's problem before the load
    // fails; a failed load is undone (reset_loaded_mods) and its records
    // returned. After a load that replaced a game function a further call
    // prints "Mods already loaded!" and returns nothing.
    std::vector<ModLoadErrorRecord> load_mods_for_game(const GameEntry& game, std::uint8_t* rdram, const std::string& game_mode_id,
        std::int32_t load_address, std::uint32_t& ram_used) override;
    // The undo: writes the saved bytes back over every replaced or
    // regenerated game function's entry, releases the regenerated code and
    // empties the load's records, hook slots, import stubs and both run-time
    // tables. Guest memory, the mods' code handles and a patched ROM image
    // stay as they are.
    void reset_loaded_mods();
    // Clears the mod's (and each required dependency's) run-time toggling
    // when it has dependencies; reports a required dependency that is not
    // loaded, or loaded in a version older than required.
    void check_mod_dependencies(ModHandle& mod, std::vector<DependencyIssue>& issues);
    // Reads the mod's symbol and code files into its translator context,
    // places its sections in guest memory from `load_address` (each followed
    // by its zeroed BSS and a gap to the next 16-byte boundary plus 0x400;
    // fixed-address sections stay where they are), applies its data
    // relocations, counts its events and numbers its hooks' slots. A section
    // outside the code file, a placement outside usable guest memory or a
    // relocated word outside its section is FailedToParseSyms.
    CodeModLoadError load_code_mod_image(std::uint8_t* rdram, const SectionRomMap& section_rom_map, ModHandle& mod,
        std::int32_t load_address, bool decompressed_rom_available, std::uint32_t& ram_used);
    // Makes the mod's code handle (an offline mod "X.offline.ntm" loads the
    // library "X.offline" + native_library_extension beside it, any other is
    // translated), loads the manifest's native libraries and registers each
    // function of the mod at its placed address.
    CodeModLoadError create_mod_code_handle(ModHandle& mod, std::uint32_t base_event_index, std::string& detail);
    // The per-mod step of selection: the minimum program version, then the
    // on_enabled callback of each of the mod's content types.
    ModLoadError load_mod(ModHandle& mod, std::string& detail);

    // ---- Code handles, binding and regeneration -----------------------------------
    // What the load sequence asks of the code-handle and binding parts of
    // the mod system. Tests replace them with doubles; without those parts a
    // code handle is never made (the mod reports why) and binding and
    // regeneration report an internal error.
    //
    // An offline library's handle: `library` is the native library, `context`
    // the mod's symbols. Null or not good: the library could not be used.
    virtual std::unique_ptr<ModCodeHandle> make_offline_code_handle(
        const std::filesystem::path& library, N64Talvex::Context& context, const ModCodeHandleInputs& inputs);
    // A handle whose code is the context's functions translated now; with
    // `regenerating_game_code` the context holds game functions whose
    // sections are the game's `game_section_indices`.
    virtual std::unique_ptr<ModCodeHandle> make_live_code_handle(N64Talvex::Context& context, const ModCodeHandleInputs& inputs,
        HookSlotMap entry_hooks, HookSlotMap return_hooks, std::vector<std::uint16_t> game_section_indices, bool regenerating_game_code);
    // Loads one native library of the mod's manifest into the mod.
    virtual CodeModLoadError load_native_library(ModHandle& mod, const NativeLibraryManifest& library, std::string& detail);
    // Binds one loaded code mod: references, imports, event callbacks, hooks,
    // section addresses and replacements (recorded in the patched functions).
    virtual CodeModLoadError bind_code_mod(
        ModHandle& mod, std::size_t mod_index, const BasePatchedFunctions& base_patched_functions, std::string& detail);
    // Translates the hooked game functions again with their hook calls and
    // redirects their entries; `hooks` sorted by section ROM address, then
    // address; `rom` the game's code bytes.
    virtual std::vector<ModLoadErrorRecord> regenerate_hooked_functions(const std::vector<PendingHook>& hooks,
        const SectionRomMap& section_rom_map, const BasePatchedFunctions& base_patched_functions, std::span<const std::uint8_t> rom);

    // Translates the set's functions from `code` (their calls to other game
    // functions go through the run-time lookup) and redirects each host entry
    // to its new function, recording what the entry held. Null when the code
    // cannot be translated.
    std::unique_ptr<ModCodeHandle> compile_regenerated_functions(const HookedFunctionSet& set, std::span<const std::uint8_t> code);
    // Writes the game's bytes back over every regenerated entry, then
    // releases the regenerated code.
    void undo_regeneration();

    // The eleven hook-return exports (hooks.h).
    void register_hook_exports() override;

    // ---- For the other parts of the mod system and tests --------------------------
    const std::vector<ModHandle>& get_opened_mods() const { return opened_mods; }
    const std::vector<std::size_t>& get_mod_order() const { return mod_order; }
    const std::vector<ModContentType>& get_content_types() const { return content_types; }
    std::size_t get_code_content_type_id() const { return code_content_type_id; }
    std::size_t get_rom_patch_content_type_id() const { return rom_patch_content_type_id; }
    const std::vector<std::size_t>& get_loaded_code_mods() const { return loaded_code_mods; }
    std::int64_t get_loaded_game_index() const { return loaded_game_index; }
    // Game events plus the events of the loaded code mods.
    std::size_t get_num_events() const { return num_events; }
    const std::map<HookKey, std::size_t>& get_hook_slots() const { return hook_slots; }
    const std::vector<bool>& get_processed_hook_slots() const { return processed_hook_slots; }
    const std::unordered_map<translated_func*, PatchedFunction>& get_patched_funcs() const { return patched_funcs; }
    const std::unordered_map<translated_func*, std::array<std::uint8_t, 16>>& get_regenerated_entries() const {
        return regenerated_entries;
    }
    bool is_mod_loaded(const std::string& mod_id) const { return loaded_mods_by_id.contains(mod_id); }

private:
    friend void mod_config_saver_thread(ModSystemContext& context);
    friend struct ModContextTestAccess;

    const ModHandle* find_opened_mod(const std::string& mod_id) const;
    ModHandle* find_opened_mod(const std::string& mod_id);
    bool belongs_to_view(const ModHandle& mod, const std::optional<std::size_t>& game_index, bool whole_view) const;
    void rebuild_mod_order_lookup();
    void call_on_enabled(ModHandle& mod);
    void call_on_disabled(ModHandle& mod);
    // The non-optional, non-excluded dependencies reachable from `start`, added
    // to `found`; `newly_found` receives each id added, in walk order.
    void walk_dependencies(const std::string& start, std::unordered_set<std::string>& found, std::vector<std::string>* newly_found) const;
    // The stages of load_mods_for_game, in its order; each adds the
    // problems it finds to `errors`. Selection returns the selected mods'
    // indices; the ROM patch stage points `rom_view` at the patched image;
    // placement returns each code mod's first event index, by mod index.
    std::vector<std::size_t> select_mods_for_game(
        std::size_t game_index, const std::string& game_mode_id, std::vector<ModLoadErrorRecord>& errors);
    void apply_rom_patch(
        const std::vector<std::size_t>& active, std::span<const std::uint8_t>& rom_view, std::vector<ModLoadErrorRecord>& errors);
    void check_active_dependencies(const std::vector<std::size_t>& active, std::vector<ModLoadErrorRecord>& errors);
    std::vector<std::uint32_t> place_code_mods(std::uint8_t* rdram, const SectionRomMap& section_rom_map, std::uint32_t load_address,
        bool decompressed_rom_available, std::uint32_t& ram_used, std::vector<ModLoadErrorRecord>& errors);
    void create_code_handles(const std::vector<std::uint32_t>& base_event_indices, std::vector<ModLoadErrorRecord>& errors);
    void bind_code_mods(const BasePatchedFunctions& base_patched_functions, std::vector<ModLoadErrorRecord>& errors);
    // Hooks that no replacing function carries: their game functions
    // translated again.
    void regenerate_unreplaced_hooks(const SectionRomMap& section_rom_map, const BasePatchedFunctions& base_patched_functions,
        std::span<const std::uint8_t> rom_view, std::vector<ModLoadErrorRecord>& errors);
    void queue_config_record(ModConfigQueueItem item);

    std::vector<ModContentType> content_types;
    std::unordered_map<std::string, ModContainerType> container_types; // key: extension with its dot
    std::vector<ModHandle> opened_mods;                                // position = the mod's index
    std::unordered_map<std::string, std::size_t> opened_mods_by_id;
    std::unordered_map<std::filesystem::path::string_type, std::size_t> opened_mods_by_filename;
    std::vector<std::size_t> mod_order;        // opened indices in user order
    std::vector<std::size_t> mod_order_lookup; // opened index -> position in mod_order; SIZE_MAX where none
    std::mutex mod_mutex;
    std::unordered_set<std::string> opened_mod_ids; // ids taken by this scan, refused or not
    std::unordered_set<std::string> enabled_mods;
    std::unordered_set<std::string> auto_enabled_mods;
    std::unordered_map<std::string, ModExclusion> excluded_mods; // empty: nothing in this program adds an entry
    // Host entry of each replaced game function -> what the jump overwrote.
    std::unordered_map<translated_func*, PatchedFunction> patched_funcs;
    std::unordered_map<std::string, std::size_t> loaded_mods_by_id; // an id's first mod stays
    std::thread mod_config_thread;
    std::unique_ptr<ModConfigQueue> mod_config_queue;
    std::filesystem::path mods_config_path;
    // The last read of the list found the file unusable and took its backup:
    // the next write leaves that backup in place (under mod_mutex).
    bool mods_config_unusable = false;
    std::filesystem::path mod_config_directory;
    std::mutex mod_config_mutex;
    std::vector<std::size_t> loaded_code_mods;
    std::map<HookKey, std::size_t> hook_slots;             // numbered from 0 in the order first met
    std::vector<bool> processed_hook_slots;                // the slot's hook is carried by a replacing function
    std::vector<std::unique_ptr<ImportStub>> import_stubs; // released by the undo
    // The code of the game functions translated again for their hooks (game
    // sections, patch sections), and what each redirected entry held before
    // its jump was written. The undo writes the bytes back, then releases the
    // code.
    std::unique_ptr<ModCodeHandle> regenerated_code;
    std::unique_ptr<ModCodeHandle> regenerated_patch_code;
    std::unordered_map<translated_func*, std::array<std::uint8_t, 16>> regenerated_entries;
    config::ConfigSchema empty_config_schema;
    std::vector<char> empty_thumbnail;
    std::size_t code_content_type_id = 0;
    std::size_t rom_patch_content_type_id = 0;
    std::size_t num_events = 0;          // game events plus the loaded code mods' events
    std::int64_t loaded_game_index = -1; // the game the mods are loaded for; -1 while none runs
    std::string latest_game_mode;
};

// Reads the mod's stored option values ("mod_config/<id>.json", else its
// ".bak") into `config`, which has its id, version text and schema. A file is
// used only when it is an object whose "mod_id" is the mod's id and whose
// "storage" is an object; otherwise the options keep their defaults. The
// store's load result (its caller ignores it).
bool parse_mod_config_storage(const std::string& mod_id, config::Config& config);

// Creates the process's one mod system context (never destroyed: mod code may
// reach it until the process ends) and makes it the runtime's mod_context().
// The program entry calls it once on the main thread, before it registers
// games; later calls do nothing.
void install_mod_system();

// The mod system's context the locked free functions act on: mod_context()
// when it is one (a test's own context), else the installed one, installed on
// first use.
ModSystemContext& mod_system_context();

namespace test_hooks {
// Reorders the mods folder's listing before each scan sorts it, as another
// file system might list it; empty: the listing as the system gives it.
void set_folder_listing_order(std::function<void(std::vector<std::filesystem::path>&)> reorder);
// Runs `hook` on the saver thread before it writes each mod option file (a
// test holds the write there); empty: nothing. Set while the saver is idle.
void set_saver_write_hook(std::function<void()> hook);
// The load sequence's state, for tests of what changes while a game runs.
void set_loaded_game_index(ModSystemContext& context, std::int64_t game_index);
void set_loaded_mod(ModSystemContext& context, const std::string& mod_id, std::size_t mod_index);
// Puts an entry on the exclusion list (nothing in the program does).
void add_mod_exclusion(ModSystemContext& context, const std::string& mod_id, const ModExclusion& exclusion);
// Puts a record on the saver's queue as a sender would.
void queue_mod_config_record(ModSystemContext& context, ModConfigQueueItem item);
// Records a replaced game function as binding does once it has written the
// jump over `entry` (whose first 16 bytes were `original`).
void add_patched_function(
    ModSystemContext& context, translated_func* entry, const std::array<std::uint8_t, 16>& original, const std::string& mod_id);
} // namespace test_hooks

} // namespace talvex::mods
