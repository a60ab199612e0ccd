#pragma once
// The program entry: prepares the process, opens the audio device, registers
// everything the runtime needs on the main thread, connects the program's
// parts (renderer, UI, input, mods, audio) and hands control to the runtime,
// which returns when the program is to end.
//
// The entry is a library function that takes the game's definition, so that
// the program (korvalis64) and test programs run the same start-up with
// their own game. Each start-up step goes through one operation of
// StartupOperations; the program uses the real ones, tests record the order.
//
// Thread: the main thread, once per process.

#include "talvex/startup.h"

#include <functional>
#include <span>
#include <string>

namespace shell {

inline constexpr const char* program_version_text = "1.0.0";
inline constexpr const char* program_name = "Korvalis 64: Talvexed";
inline constexpr const char* program_id = "Korvalis64Talvexed";
// Opened relative to the working folder (the program path is empty).
inline constexpr const char* controller_database_name = "talvexcontrollerdb.txt";
inline constexpr const char* show_console_argument = "--show-console";

// What a program runs: its game entry table (registered in table order) and
// the registration of the games' code and patch sections.
struct GameDefinition {
    std::span<const talvex::GameEntry> games;
    std::function<void()> register_code;
};

// The start-up steps, each one operation, called by run_program in order.
// default_startup_operations() gives the program's; an empty member is
// skipped (a test leaves out what it does not trace).
struct StartupOperations {
    // Maps and locks the executable; false when that failed (not fatal).
    std::function<bool()> preload_executable;
    std::function<void()> begin_timer_resolution;
    // At the first "--show-console" only.
    std::function<void()> open_console;
    // The console's code page and font, whether or not a console was opened,
    // and standard output written out at each line end.
    std::function<void()> set_console_text_format;
    std::function<void()> select_audio_driver;
    // True when COM was initialised (and is to be uninitialised at the end).
    std::function<bool()> init_file_dialogs;
    std::function<void()> set_program_identity;
    // SDL's audio subsystem and the device at 48000 Hz; false without one
    // (its message box was shown).
    std::function<bool()> open_audio;
    std::function<void()> load_controller_database;
    std::function<void()> register_fonts;
    std::function<void()> set_app_folder;
    // The mod system, before games register.
    std::function<void()> install_mod_system;
    std::function<void(std::span<const talvex::GameEntry>)> register_games;
    std::function<void()> register_base_exports;
    std::function<void()> register_ui_exports;
    std::function<void()> register_data_exports;
    std::function<void()> register_theme;
    std::function<void(const GameDefinition&)> register_code;
    std::function<void()> set_single_device_mode;
    // Creates the application folder; false when it could not be created
    // (the error box named it and the reason).
    std::function<bool()> create_app_folder;
    // Begins opening the graphics driver on a thread of its own (the
    // renderer's interface made ahead), beside the steps that follow until
    // the renderer's set-up takes it; after the last early end, so that every
    // run that begins it reaches its end.
    std::function<void()> open_graphics_driver;
    // The settings tabs and game options, the input names, the load of the
    // settings files, the player counts and the keyboard profiles.
    std::function<void()> add_game_options;
    std::function<void()> install_launcher_hooks;
    // The program's parts: renderer application, file dialogs, the UI's render
    // context, input hooks, the native hooks' window-size source (the UI's
    // size of the main window), render-context services, launcher, window
    // size, audio volume.
    std::function<void()> connect_parts;
    std::function<void()> register_texture_pack_types;
    // The runtime until the program quits: true then, false when its start
    // failed after showing why (the mods folders, guest memory).
    std::function<bool(const talvex::StartupConfig&)> start_runtime;
    // True once game code has started: game threads may still run.
    std::function<bool()> game_code_started;
    // Waits for the driver's thread and releases what no set-up took.
    std::function<void()> close_graphics_driver;
    std::function<void(bool com_initialised)> shutdown_file_dialogs;
    std::function<void()> release_executable;
    std::function<void()> end_timer_resolution;
    // Flushes standard output and error and ends the process at once with the
    // status (no static destructors).
    std::function<void(int status)> end_process;
};

StartupOperations default_startup_operations();

// Runs the program: 0 after a normal run, 1 when the version text does not
// parse, no audio device can be opened, the application folder cannot be
// created or the runtime's start failed (after the teardown). Once game code
// has started, the process ends inside (end_process with that status) after
// the teardown, since game threads may still run.
int run_program(int argc, char** argv, const GameDefinition& game);
int run_program(int argc, char** argv, const GameDefinition& game, const StartupOperations& operations,
    const std::string& version_text = program_version_text);

} // namespace shell
