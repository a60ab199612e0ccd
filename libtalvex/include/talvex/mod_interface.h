#pragma once
// What the runtime uses of the mod system: the one mod context that opens,
// enables and loads mods, the error codes of opening and loading with their
// texts, and the exports the mod system registers for mod code.
//
// The mod system itself (target talvex_mods, libtalvex/mods/) implements
// ModContext; the runtime never links it and reaches it only through
// mod_context(). The program entry installs the mod system's context
// (talvex::mods::install_mod_system(), which calls install_mod_context)
// before it registers games and starts the runtime; without one,
// mod_context() is a built-in context with an empty mod set: scanning opens
// nothing, no mod is enabled, loading loads nothing and uses no guest memory.
// Every context keeps the games mods may name (register_game), so the game
// registry holds no list of its own.
//
// Thread safety: the runtime holds mod_system_mutex() (talvex/run_state.h)
// around its calls into the context, the scan together with the mod-list
// load that follows it; is_mod_auto_enabled takes it itself. The mod list's
// two paths are stored once at start, and the saver is stopped once at
// shut-down.

#include "talvex/startup.h"
#include "talvex/version.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace talvex::config {
class Config;
}

namespace talvex::mods {

// Why a mod could not be opened (scan, manifest). Numbered without gaps; each
// travels with a detail text (the offending key, string, id or game id).
enum class ModOpenError : std::int32_t {
    Good = 0,
    DoesNotExist = 1,
    NotAFileOrFolder = 2,
    FileError = 3,
    InvalidZip = 4,
    NoManifest = 5,
    FailedToParseManifest = 6,
    InvalidManifestSchema = 7,
    IncorrectManifestFieldType = 8,
    MissingConfigSchemaField = 9,
    IncorrectConfigSchemaType = 10,
    InvalidConfigSchemaDefault = 11,
    InvalidVersionString = 12,
    InvalidMinimumTalvexVersionString = 13,
    InvalidDependencyString = 14,
    MissingManifestField = 15,
    DuplicateMod = 16,
    WrongGame = 17,
    InvalidDisableOptionDependency = 18,
    InvalidHiddenOptionDependency = 19,
    DuplicateEnumStrings = 20,
};

// Why an enabled mod could not be loaded at game start.
enum class ModLoadError : std::int32_t {
    Good = 0,
    InvalidGame = 1,
    MinimumTalvexVersionNotMet = 2,
    MissingDependency = 3,
    WrongDependencyVersion = 4,
    FailedToLoadCode = 5,
    RomPatchConflict = 6,
    InvalidRomPatch = 7,
};

// Why a mod's code could not be loaded, translated or bound; reaches the user
// inside the detail of ModLoadError::FailedToLoadCode.
enum class CodeModLoadError : std::int32_t {
    Good = 0,
    InternalError = 1,
    HasSymsButNoBinary = 2,
    HasBinaryButNoSyms = 3,
    FailedToParseSyms = 4,
    MissingDependencyInManifest = 5,
    FailedToLoadOfflineLibrary = 6,
    FailedToLoadModLibrary = 7,
    FailedToFindNativeExport = 8,
    FailedToTalvexile = 9,
    InvalidReferenceSymbol = 10,
    InvalidImport = 11,
    InvalidCallbackEvent = 12,
    InvalidFunctionReplacement = 13,
    HooksUnavailable = 14,
    InvalidHook = 15,
    CannotBeHooked = 16,
    FailedToFindReplacement = 17,
    BaseTalvexConflict = 18,
    ModConflict = 19,
    DuplicateExport = 20,
    OfflineModHooked = 21,
    NoSpecifiedApiVersion = 22,
    UnsupportedApiVersion = 23,
};

// The fixed user-facing text of each code. A value outside the enumeration
// gives "Unknown mod opening error: <n>", "Unknown mod loading error <n>" or
// "Unknown code mod loading error <n>" (n signed decimal).
std::string mod_open_error_to_string(ModOpenError error);
std::string mod_load_error_to_string(ModLoadError error);
std::string code_mod_load_error_to_string(CodeModLoadError error);

struct ModOpenErrorDetails {
    std::filesystem::path mod_path;
    ModOpenError error = ModOpenError::Good;
    std::string error_param; // may be empty
};

// One problem of a game start's mod load, in the order it was found.
struct ModLoadErrorRecord {
    std::string mod_id; // the mod's id; the game's mod game id for InvalidGame; empty for the game's own hooked functions
    ModLoadError code = ModLoadError::Good;
    std::string detail; // may be empty
    bool operator==(const ModLoadErrorRecord&) const = default;
};

// A mod this mod needs ("dependencies") or can use ("optional_dependencies"),
// with the lowest version of it that serves.
struct Dependency {
    std::string mod_id;
    Version version;
    bool optional = false;
};

// The public description of an opened mod, from its manifest.
// Every member has its default so that a record may name only some of them.
struct ModDetails {
    std::string mod_id {};
    std::string display_name {};
    std::string description {};
    std::string short_description {};
    Version version {};
    std::vector<std::string> authors {};
    std::vector<Dependency> dependencies {}; // required and optional, each with its flag
    bool runtime_toggleable = false;      // may be switched while a game runs
    bool enabled_by_default = false;
    bool custom_gamemode = false;
};

namespace test_hooks {
void forget_mod_games();
}

class ModContext {
public:
    virtual ~ModContext() = default;

    // Called once by the runtime's start on the main thread, before the mods
    // folders are created and scanned: the mod system sets up what loading
    // mod code needs (its context calls N64Talvex::configure_decoder here, so
    // that the runtime never names the translator). The built-in context
    // loads no code and has nothing to set up.
    virtual void on_runtime_start();

    // Adds a mod game id to the context's games (the next game index; an id
    // registered before keeps its index). The game registry calls it for each
    // registered game with a mod game id, under mod_system_mutex().
    void register_game(const std::string& mod_game_id);
    // The game index of a mod game id; nothing for an unregistered id.
    std::optional<std::size_t> find_game_index(const std::string& mod_game_id) const;
    // The registered mod game ids in game-index order.
    std::vector<std::string> registered_game_ids() const;

    // Closes every opened mod, then opens every entry of the mods folder as a
    // mod, printing "Opening mod <name>" or "Skipping non-mod <name>" for
    // each; returns the entries that failed to open, in scan order.
    virtual std::vector<ModOpenErrorDetails> scan_mod_folder(const std::filesystem::path& mods_folder);
    // Reads the mod list file and applies its enabled mods and order.
    virtual void load_mods_config();
    // Loads the mods enabled for the game (and, for a custom game mode, that
    // mode's mod) into guest memory from `load_address`; `ram_used` receives
    // the guest bytes their code takes from there (0 when none). An empty list
    // means the game may boot; otherwise everything done was undone. The Game
    // Start Thread calls it under mod_system_mutex() before any game thread
    // exists. The built-in context loads nothing.
    virtual std::vector<ModLoadErrorRecord> load_mods_for_game(
        const GameEntry& game, std::uint8_t* rdram, const std::string& game_mode_id, std::int32_t load_address, std::uint32_t& ram_used);
    // The opened mods that support a mod game id, in mod order.
    virtual std::vector<ModDetails> get_mod_details(const std::string& mod_game_id);
    virtual std::optional<ModDetails> get_details_for_mod(const std::string& mod_id);
    virtual bool is_mod_enabled(const std::string& mod_id);
    // Whether the mod is enabled only because an enabled mod depends on it.
    virtual bool is_mod_auto_enabled(const std::string& mod_id);
    virtual void set_latest_game_mode(const std::string& game_mode_id);
    virtual void set_mods_config_path(const std::filesystem::path& path);
    virtual void set_mod_config_directory(const std::filesystem::path& path);

    // The opened mod's configuration; null for an id that names no opened
    // mod. Valid until the next scan. For the content-type callbacks, which
    // run under the mod system's locks and receive the context.
    virtual config::Config* get_mod_config(const std::string& mod_id);

    // Registers the configuration and per-mod file exports of mod code.
    // Once, at runtime start, before any mod is loaded.
    virtual void register_config_exports();
    // Registers the eleven hook-return exports ("talvexhook_get_return_…").
    // Once, at runtime start, before any mod is loaded.
    virtual void register_hook_exports();

    // Stops the mod list's saver thread after it has written the requests it
    // collected. Called once by the runtime's shut-down, after the save writer
    // is joined; the context itself is never destroyed.
    virtual void stop_mod_config_saver();

protected:
    // Mod game id -> game index (0, 1, ... in order of first registration).
    std::unordered_map<std::string, std::size_t> mod_game_ids;

private:
    friend void test_hooks::forget_mod_games();
};

// The one mod context: the installed one, else a built-in context with an
// empty mod set. Never destroyed before the process ends.
ModContext& mod_context();

// Makes `context` the one mod_context() returns. The program entry calls it
// once, on the main thread, before it registers games and starts the runtime;
// the context must live until the process ends.
void install_mod_context(ModContext& context);

// Takes mod_system_mutex() itself.
bool is_mod_auto_enabled(const std::string& mod_id);

// The configuration and per-mod file exports of mod code: the context's
// register_config_exports (none for the built-in context).
void register_config_exports();
// The hook-return exports of mod code: the context's register_hook_exports
// (none for the built-in context).
void register_hook_exports();

namespace test_hooks {
// Replaces the mod context, the installed one included (null: the installed
// or built-in one again). Tests only, while no other thread uses it.
void set_mod_context(ModContext* context);
// Forgets the games of the current mod context and of the built-in one (the
// game registry's reset). The caller holds mod_system_mutex().
void forget_mod_games();
} // namespace test_hooks

} // namespace talvex::mods
