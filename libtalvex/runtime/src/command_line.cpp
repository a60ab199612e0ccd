// Starting a game from the launcher or the command line, the option lists of
// the command line, and the mods folders.
//
// Command line: "--game <mod game id>" starts that game when its stored ROM
// was valid at start-up; "--game-mode <mod id>" adds a custom game mode of an
// enabled (or auto-enabled) mod. A later occurrence replaces an earlier one;
// other arguments are ignored. Every problem only prints (to standard error)
// and leaves the launcher up.
#include "talvex/runtime/runtime.h"

#include "talvex/game_registry.h"
#include "talvex/mod_interface.h"
#include "talvex/run_state.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace talvex {

namespace {

bool is_mod_enabled_locked(const std::string& mod_id) {
    std::lock_guard lock(mod_system_mutex());
    return mods::mod_context().is_mod_enabled(mod_id);
}

bool mod_is_on(const std::string& mod_id) {
    return is_mod_enabled_locked(mod_id) || mods::is_mod_auto_enabled(mod_id);
}

// Paths print as UTF-8 whatever the host's own encoding.
std::string path_text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Creates `folder` with its missing parents; the start-up error naming it
// when that fails.
std::optional<std::string> create_folder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!ec) {
        return std::nullopt;
    }
    std::error_code status_error;
    const std::filesystem::file_status status = std::filesystem::status(folder, status_error);
    const std::string start = "Could not create the folder \"" + path_text(folder) + "\": ";
    if (std::filesystem::exists(status) && !std::filesystem::is_directory(status)) {
        return start + "a file of that name is in the way. Move or rename it, then start again.";
    }
    return start + ec.message() + ".";
}

} // namespace

void start_game(const std::string& game_id, const std::string& game_mode_id) {
    // The selection is written before the status changes, so the Game Start
    // Thread that wakes on the status finds it.
    set_selected_game(game_id, game_mode_id);
    std::lock_guard selected_lock(selected_game_mutex());
    game_status().exchange(game_status_starting);
    notify_game_status_changed();
    std::lock_guard mods_lock(mod_system_mutex());
    mods::mod_context().set_latest_game_mode(game_mode_id);
}

void print_available_games() {
    for (const GameEntry& game : registered_games()) {
        std::fprintf(stderr, "\"%s\" (%s)%s\n", game.mod_game_id.c_str(), game.display_name.c_str(),
            is_rom_valid(game.game_id) ? "" : " (No ROM)");
    }
}

void print_available_game_modes(const std::vector<mods::ModDetails>& mods) {
    for (const mods::ModDetails& mod : mods) {
        if (!mod.custom_gamemode) {
            continue;
        }
        std::fprintf(stderr, "\"%s\" (%s)%s\n", mod.mod_id.c_str(), mod.display_name.c_str(), mod_is_on(mod.mod_id) ? "" : " (Disabled)");
    }
}

void apply_command_line(int argc, char** argv) {
    std::optional<std::string> game_arg;
    std::optional<std::string> mode_arg;
    bool mode_missing = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i] != nullptr ? argv[i] : "";
        if (arg == "--game") {
            if (i + 1 < argc) {
                game_arg = argv[++i];
            } else {
                std::fprintf(stderr, "No argument was specified for the game. Possible options are:\n");
                print_available_games();
            }
        } else if (arg == "--game-mode") {
            if (i + 1 < argc) {
                mode_arg = argv[++i];
            } else {
                mode_missing = true;
            }
        }
    }

    if (!game_arg) {
        if (mode_missing) {
            std::fprintf(stderr, "No argument was specified for the game mode. The game must be specified first to show the options.\n");
        }
        return;
    }

    std::optional<std::string> game_id;
    for (const GameEntry& game : registered_games()) {
        if (game.mod_game_id != *game_arg) {
            continue;
        }
        if (is_rom_valid(game.game_id)) {
            game_id = game.game_id;
        } else {
            std::fprintf(stderr, "Game \"%s\" does not have a valid ROM. Please select a ROM on the launcher first.\n", game_arg->c_str());
        }
        break;
    }
    if (!game_id) {
        std::fprintf(stderr, "Game \"%s\" is not available. Possible options are:\n", game_arg->c_str());
        print_available_games();
        return;
    }

    if (!mode_arg && !mode_missing) {
        start_game(*game_id, "");
        return;
    }

    std::vector<mods::ModDetails> details;
    {
        std::lock_guard lock(mod_system_mutex());
        details = mods::mod_context().get_mod_details(*game_arg);
    }
    if (mode_missing) {
        std::fprintf(stderr, "No argument was specified for the game mode. Possible options are:\n");
        print_available_game_modes(details);
        return;
    }

    std::optional<std::string> game_mode;
    for (const mods::ModDetails& mod : details) {
        if (mod.mod_id != *mode_arg || !mod.custom_gamemode) {
            continue;
        }
        if (mod_is_on(mod.mod_id)) {
            game_mode = mod.mod_id;
        } else {
            std::fprintf(stderr, "Game mode \"%s\" is disabled. Please enable it on the mods menu first.\n", mode_arg->c_str());
        }
        break;
    }
    if (!game_mode) {
        std::fprintf(stderr, "Game mode \"%s\" is not available. Possible options are:\n", mode_arg->c_str());
        print_available_game_modes(details);
        return;
    }
    start_game(*game_id, *game_mode);
}

std::optional<std::string> init_mod_folders() {
    {
        std::lock_guard lock(mod_system_mutex());
        mods::mod_context().on_runtime_start();
    }
    const std::filesystem::path app = get_app_folder_path();
    for (const char* name : {"mods", "mod_config"}) {
        if (std::optional<std::string> error = create_folder(app / name)) {
            return error;
        }
    }
    std::lock_guard lock(mod_system_mutex());
    mods::mod_context().set_mods_config_path(app / "mods.json");
    mods::mod_context().set_mod_config_directory(app / "mod_config");
    return std::nullopt;
}

void scan_mods() {
    std::vector<mods::ModOpenErrorDetails> errors;
    {
        // The mod list is applied under the same lock as the scan: the UI
        // thread reads the mods through the locked queries meanwhile and must
        // not see the new mods in a half-rebuilt order.
        std::lock_guard lock(mod_system_mutex());
        errors = mods::mod_context().scan_mod_folder(get_app_folder_path() / "mods");
        mods::mod_context().load_mods_config();
    }
    for (const mods::ModOpenErrorDetails& e : errors) {
        std::printf("Error opening mod %s: %s (%s)\n", path_text(e.mod_path).c_str(), mods::mod_open_error_to_string(e.error).c_str(),
            e.error_param.c_str());
    }
}

} // namespace talvex
