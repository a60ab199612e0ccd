// The program entry: the start-up steps in their order, and the program's own
// operation for each.
#include "program/program.h"

#include "game/talvex_data_api.h"
#include "native_hooks/settings.h"
#include "ostrel/app/device_selection.h"
#include "ostrel/app/file_dialog.h"
#include "platform/platform.h"
#include "program/content_types.h"
#include "program/shell_callbacks.h"
#include "program_state_internal.h"
#include "shell/audio_output.h"
#include "shell/base_exports.h"
#include "shell/game_option_flags.h"
#include "shell/throttled_render_context.h"
#include "shell_ui/game_options.h"
#include "shell_ui/launcher_decoration.h"
#include "talvex/game_registry.h"
#include "talvex/mods/mod_api.h"
#include "talvex/mods/mod_context.h"
#include "talvex/runtime/runtime.h"
#include "talvex/version.h"
#include "talvexinput/devices.h"
#include "talvexinput/players.h"
#include "talvexui/menus/config_registry.h"
#include "talvexui/menus/config_tabs.h"
#include "talvexui/menus/controls_tabs.h"
#include "talvexui/menus/launcher.h"
#include "talvexui/menus/mod_menu.h"
#include "talvexui/ostrel/native_file_dialogs.h"
#include "talvexui/ostrel/ostrel_application.h"
#include "talvexui/renderer_context.h"
#include "talvexui/ui_api.h"
#include "talvexui/ui_app.h"
#include "talvexui/ui_context.h"
#include "talvexui/ui_state.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

namespace shell {

namespace {

// The executable's mapping, held from the preload to the teardown.
bool preload_executable() {
    program_state().executable_lock = platform::lock_executable_image();
    return program_state().executable_lock != nullptr;
}

bool open_audio() {
    SDL_InitSubSystem(SDL_INIT_AUDIO); // a failure shows when the device does not open
    return open_audio_device(default_audio_rate);
}

void load_controller_database() {
    const std::filesystem::path path = talvexui::get_program_path() / controller_database_name;
    const std::u8string utf8 = path.u8string();
    SDL_RWops* file = SDL_RWFromFile(reinterpret_cast<const char*>(utf8.c_str()), "rb");
    // SDL closes the stream (and reports a missing one as an error).
    if (SDL_GameControllerAddMappingsFromRW(file, 1) < 0) {
        std::fprintf(stderr, "Failed to load controller mappings: %s\n", SDL_GetError());
    }
}

void register_games(std::span<const talvex::GameEntry> games) {
    for (const talvex::GameEntry& game : games) {
        talvex::register_game(game);
    }
}

bool create_app_folder() {
    try {
        shell_ui::create_app_folder();
        return true;
    } catch (const std::filesystem::filesystem_error& e) {
        const std::filesystem::path folder = talvex::get_app_folder_path();
        const std::string text = "The application folder \"" + folder.string() + "\" could not be created: " + e.code().message();
        // The box writes its "[ERROR]" line whether or not the system can
        // show it: that is the text's one line on the output.
        talvexui::show_error_box(text.c_str());
        return false;
    }
}

void add_game_options() {
    // The settings tabs in their order (General with the game's options,
    // Graphics, Controls, Sound, Mods), the input names, then the load of every
    // settings file.
    talvex::config::Config& general = talvexui::config::create_general_tab({.has_rumble = true}, "General");
    shell_ui::add_general_options(general);
    talvexui::config::create_graphics_tab("Graphics");
    talvexui::config::create_controls_tab("Controls");
    talvexui::config::create_sound_tab("Sound");
    talvexui::config::create_mods_tab("Mods");
    shell_ui::set_game_input_names();
    talvexui::config::finalize();
    shell_ui::set_player_count();
    shell_ui::fill_multiplayer_keyboard_profiles();
}

std::unique_ptr<nucleon::renderer::RendererContext> make_ui_render_context(
    std::uint8_t* rdram, nucleon::WindowHandle window, std::int32_t mode, bool developer_mode) {
    return talvexui::renderer::create_render_context(
        rdram, window, static_cast<talvexui::renderer::PresentationMode>(mode), developer_mode);
}

void connect_parts() {
    // The program's renderer services: on a software device the uber
    // pipelines' first draws are made ahead while the launcher shows.
    talvexui::renderer::connect_renderer_application(Ostrel::Application::programServices());
    talvexui::connect_native_file_dialogs();
    set_ui_render_context_factory(make_ui_render_context);
    talvexui::install_input_hooks();
    // The game's native hooks widen the picture by the main window's shape.
    native_hooks::set_window_size_source(&talvexui::get_window_size_in_pixels);
    talvexui::renderer::RendererContextServices& services = talvexui::renderer::renderer_context_services();
    services.show_error_box = [](const char* text) { talvexui::show_error_box(text); };
    services.get_mod_order_index = [](const std::string& mod_id) {
        const std::size_t index = talvex::mods::get_mod_order_index(mod_id);
        return index == SIZE_MAX ? std::int32_t {-1} : static_cast<std::int32_t>(index);
    };
    services.get_mod_path = [](const std::string& mod_id) { return talvex::mods::get_mod_path(mod_id); };
    services.get_mod_config = [](talvex::mods::ModContext& context, const std::string& mod_id) -> const talvex::config::Config* {
        return context.get_mod_config(mod_id);
    };
    talvexui::connect_launcher();
    set_window_size_query(main_window_size);
    // The Sound tab's "main_volume", read for every chunk on the audio path,
    // which cannot take an exception: full volume while it is missing.
    audio_output().set_volume_source([]() noexcept {
        try {
            return static_cast<float>(talvexui::config::get_main_volume());
        } catch (const std::exception&) {
            return 100.0f;
        }
    });
}

} // namespace

StartupOperations default_startup_operations() {
    StartupOperations ops;
    ops.preload_executable = preload_executable;
    ops.begin_timer_resolution = platform::begin_timer_resolution;
    ops.open_console = [] { platform::open_console(); };
    ops.set_console_text_format = [] {
        platform::set_console_text_format();
        // Log lines reach the terminal, a pipe or a file as they are printed.
        platform::line_buffer_standard_output();
    };
    ops.select_audio_driver = platform::select_audio_driver;
    ops.init_file_dialogs = [] {
        Ostrel::prepareFileDialogProcess();
        return platform::init_com();
    };
    ops.set_program_identity = [] {
        talvexui::programconfig::set_program_name(program_name);
        talvexui::programconfig::set_program_id(program_id);
    };
    ops.open_audio = open_audio;
    ops.load_controller_database = load_controller_database;
    ops.register_fonts = shell_ui::register_fonts;
    ops.set_app_folder = [] { talvex::set_app_folder_path(talvexui::get_app_folder_path()); };
    ops.install_mod_system = talvex::mods::install_mod_system;
    ops.register_games = register_games;
    ops.register_base_exports = register_base_exports;
    ops.register_ui_exports = talvexui::register_ui_exports;
    ops.register_data_exports = talvex::register_data_api_exports;
    ops.register_theme = shell_ui::register_theme;
    ops.register_code = [](const GameDefinition& game) {
        if (game.register_code) {
            game.register_code();
        }
    };
    ops.set_single_device_mode = [] { talvexinput::set_single_player_mode(true); };
    ops.create_app_folder = create_app_folder;
    ops.open_graphics_driver = Ostrel::makeInterfaceAhead;
    ops.add_game_options = add_game_options;
    ops.install_launcher_hooks = shell_ui::install_launcher_hooks;
    ops.connect_parts = connect_parts;
    ops.register_texture_pack_types = [] { register_texture_pack_types(); };
    ops.start_runtime = talvex::start_runtime;
    ops.game_code_started = talvex::game_code_started;
    ops.close_graphics_driver = Ostrel::endInterfaceAhead;
    ops.shutdown_file_dialogs = [](bool com_initialised) {
        if (com_initialised) {
            platform::uninit_com();
        }
    };
    ops.release_executable = [] { program_state().executable_lock.reset(); };
    ops.end_timer_resolution = platform::end_timer_resolution;
    ops.end_process = [](int status) {
        std::fflush(stdout);
        std::fflush(stderr);
        platform::quick_exit(status);
    };
    return ops;
}

int run_program(int argc, char** argv, const GameDefinition& game) {
    return run_program(argc, argv, game, default_startup_operations());
}

int run_program(int argc, char** argv, const GameDefinition& game, const StartupOperations& ops, const std::string& version_text) {
    const auto step = [](const auto& operation, auto&&... args) {
        if (operation) {
            operation(std::forward<decltype(args)>(args)...);
        }
    };

    talvex::Version version {-1, -1, -1, ""};
    if (!talvex::Version::from_string(version_text, version)) {
        nucleon::show_error_message("Invalid version string: " + version_text);
        return 1;
    }
    const bool preloaded = ops.preload_executable ? ops.preload_executable() : false;
    if (!preloaded) {
        std::fputs("Failed to preload executable!\n", stderr);
    }
    step(ops.begin_timer_resolution);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], show_console_argument) == 0) {
            step(ops.open_console);
            break;
        }
    }
    step(ops.set_console_text_format);
    step(ops.select_audio_driver);
    const bool com_initialised = ops.init_file_dialogs ? ops.init_file_dialogs() : false;
    step(ops.set_program_identity);
    if (ops.open_audio && !ops.open_audio()) {
        return 1; // the message box was shown; the rest is left to the process exit
    }
    step(ops.load_controller_database);
    step(ops.register_fonts);
    step(ops.set_app_folder);
    step(ops.install_mod_system);
    step(ops.register_games, game.games);
    step(ops.register_base_exports);
    step(ops.register_ui_exports);
    step(ops.register_data_exports);
    step(ops.register_theme);
    step(ops.register_code, game);
    step(ops.set_single_device_mode);
    if (ops.create_app_folder && !ops.create_app_folder()) {
        return 1;
    }
    step(ops.open_graphics_driver);
    step(ops.add_game_options);
    step(ops.install_launcher_hooks);
    step(ops.connect_parts);
    step(ops.register_texture_pack_types);

    const talvex::StartupConfig config = make_startup_config(argc, argv, version);
    // A start that failed showed its error box; whatever started the program
    // learns of it from the status, after the same teardown.
    const bool ran = ops.start_runtime ? ops.start_runtime(config) : true;
    const int status = ran ? 0 : 1;
    step(ops.close_graphics_driver);

    step(ops.shutdown_file_dialogs, com_initialised);
    if (preloaded) {
        step(ops.release_executable);
    }
    step(ops.end_timer_resolution);
    // Game threads are never stopped or joined: once game code has run, static
    // destructors must not run beside them. The runtime has joined every
    // writer (saves, the mod list, mod options) before it returned.
    if (ops.game_code_started && ops.game_code_started()) {
        step(ops.end_process, status);
    }
    return status;
}

} // namespace shell
