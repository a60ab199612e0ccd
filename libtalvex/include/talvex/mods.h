#pragma once
// What the runtime uses of the mod system: the one mod context that opens,
// enables and loads mods, and the exports it registers for mod code.
//
// The mod system itself is not built yet. Until it is, the mod context holds
// an empty mod set: scanning opens nothing, no mod is enabled, loading loads
// nothing and uses no guest memory, and no mod exports are registered. The
// runtime calls it exactly as it will call the full one, so that game start,
// the command line and the mods folders already follow their final order.
//
// Thread safety: the runtime holds mod_system_mutex() (talvex/run_state.h)
// around its calls into the context, except load_mods_config and
// is_mod_auto_enabled, which take what they need themselves.

#include "talvex/startup.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace talvex::mods {

// Why a mod could not be opened or loaded. The mod system defines the codes
// and their texts; a code without a text reads as an unknown error.
enum class ModOpenError : std::int32_t { Good = 0 };
enum class ModLoadError : std::int32_t { Good = 0 };

// "Unknown mod opening error: <n>" / "Unknown mod loading error <n>" for a
// code without a text.
std::string mod_open_error_to_string(ModOpenError error);
std::string mod_load_error_to_string(ModLoadError error);

struct ModOpenErrorDetails {
    std::filesystem::path mod_path;
    ModOpenError error = ModOpenError::Good;
    std::string error_param; // may be empty
};

struct ModLoadErrorDetails {
    std::string mod_id;
    ModLoadError error = ModLoadError::Good;
    std::string error_param; // may be empty
};

// What the runtime reads of an opened mod.
struct ModDetails {
    std::string mod_id;
    std::string display_name;
    bool custom_gamemode = false;
};

class ModContext {
public:
    virtual ~ModContext() = default;

    // Called once by the runtime's start on the main thread, before the mods
    // folders are created and scanned: the mod system sets up what loading
    // mod code needs (its context calls N64Talvex::configure_decoder here, so
    // that the runtime never names the translator). The built-in context
    // loads no code and has nothing to set up.
    virtual void on_runtime_start();

    // Opens every entry of the mods folder as a mod; the open errors.
    virtual std::vector<ModOpenErrorDetails> scan_mod_folder(const std::filesystem::path& mods_folder);
    // Reads the mod list file and applies its enabled mods and order.
    virtual void load_mods_config();
    // Loads the enabled mods that support the game into guest memory from
    // `code_base`; `used` receives the guest bytes they take from there. An
    // empty list means success. A second call prints "Mods already loaded!"
    // and returns an empty list.
    virtual std::vector<ModLoadErrorDetails> load_mods(const GameEntry& game, const std::string& game_mode_id,
        std::uint8_t* rdram, std::uint32_t code_base, std::uint32_t& used);
    // The opened mods that support a mod game id, in mod order.
    virtual std::vector<ModDetails> get_mod_details(const std::string& mod_game_id);
    virtual std::optional<ModDetails> get_details_for_mod(const std::string& mod_id);
    virtual bool is_mod_enabled(const std::string& mod_id);
    // Whether the mod is enabled only because an enabled mod depends on it.
    virtual bool is_mod_auto_enabled(const std::string& mod_id);
    virtual void set_latest_game_mode(const std::string& game_mode_id);
    virtual void set_mods_config_path(const std::filesystem::path& path);
    virtual void set_mod_config_directory(const std::filesystem::path& path);

private:
    bool mods_loaded_ = false;
};

// The one mod context: created before the program's entry runs, never
// destroyed before the process ends.
ModContext& mod_context();

// Takes mod_system_mutex() itself.
bool is_mod_auto_enabled(const std::string& mod_id);

// The configuration, per-mod file and hook-return exports of mod code. They
// belong to the mod system; until it exists there are none to register.
void register_config_exports();
void register_hook_return_exports();

namespace test_hooks {
// Replaces the mod context (null: the built-in one again). Tests only, while
// no other thread uses it.
void set_mod_context(ModContext* context);
} // namespace test_hooks

} // namespace talvex::mods
