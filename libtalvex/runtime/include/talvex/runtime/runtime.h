#pragma once
// The runtime's spine: the start routine that the application shell calls
// once, the main loop, the Game Start Thread that boots a started game, the
// command line, and starting a game from the launcher.
//
// Start order (start_runtime, main thread): program version; valid-ROM set;
// callback tables; the shell's graphics data and main window; requeue flags;
// mods folders and scan; guest memory; the runtime's exports; the Game Start
// Thread (which prepares the OS layer: Gfx, SP Task and VI threads, Timer
// Thread, audio rate, cleanup thread; then waits for a game); the command
// line; the main loop, which pumps the window about once a millisecond until
// the exit flag is set.
//
// Shut-down order: release the shut-down semaphore (the Gfx Thread tears the
// renderer down); join the Game Start Thread; stop the Gfx, VI and SP Task
// threads; join the cleanup thread and the save writer; stop the mod list's
// saver (it writes what it collected); release guest memory — but only when
// no game code was started. Game threads are neither stopped
// nor joined, so once the game has booted guest memory stays reserved until
// the process ends.

#include "talvex/cpu_context.h"
#include "talvex/mod_interface.h"
#include "talvex/startup.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace talvex {

// Runs the start sequence and the main loop; returns true when the program
// quits. Returns false at once, after the error was shown (standard error and
// the error box), when the start cannot go on: the mods folders cannot be
// created, or guest memory cannot be reserved ("Failed to allocate memory!");
// no thread was started then. Once per process, on the main thread.
bool start_runtime(const StartupConfig& config);

// Applies "--game <mod game id>" (starts that game when its stored ROM was
// valid at start-up) and "--game-mode <mod id>" (a custom game mode of an
// enabled or auto-enabled mod); a later occurrence replaces an earlier one and
// every other argument is ignored. Problems only print, to standard error,
// with the list of possible values; nothing is started then. Main thread,
// once, after the Game Start Thread has been started.
void apply_command_line(int argc, char** argv);

// Selects the game and game mode (empty = the base game), changes the game
// status to 1 and wakes the Game Start Thread; records the mode as the latest
// one in the mod context. Called by the launcher and the command line, from
// the main thread or the UI thread.
void start_game(const std::string& game_id, const std::string& game_mode_id);

// One line per registered game: "\"<mod game id>\" (<display name>)" and
// " (No ROM)" when its stored ROM was not valid at start. Standard error.
void print_available_games();
// One line per custom game mode among `mods`: "\"<mod id>\" (<display
// name>)" and " (Disabled)" when it is neither enabled nor auto-enabled.
// Standard error.
void print_available_game_modes(const std::vector<mods::ModDetails>& mods);

// Lets the mod context prepare what loading mod code needs (its start-up
// hook: the code translator's instruction decoder), then creates the "mods"
// and "mod_config" folders in the application folder and gives the mod
// context the paths of "mods.json" and "mod_config". When a folder cannot be
// created (a plain file of that name stands in its place, say) the result is
// the start-up error that names it, and the paths are not given; nothing
// throws.
std::optional<std::string> init_mod_folders();
// Scans the "mods" folder and applies the mod list file, both under
// mod_system_mutex(), then prints each open error ("Error opening mod <path>:
// <text> (<detail>)"). Also called by the mod menu when it refreshes the
// list.
void scan_mods();

// Body of the "Game Start Thread": prepares the OS layer, then boots the
// game each time one is started until a boot succeeds or the program quits.
void run_game_start_thread(std::uint8_t* rdram, nucleon::WindowHandle window);

// One pass of the Game Start Thread: waits while the game status is 0, then
// boots the selected game. Returns true when the thread is done (the program
// quit, or the game's entry has returned); false when the start failed (the
// stored ROM could not be loaded, or mods failed to load): the error was
// reported, the game status is 0 again and the launcher stays.
bool await_and_boot_game(std::uint8_t* rdram, cpu_context* ctx);

// True once the game's entry routine has been called: from then on game
// threads may run until the process ends.
bool game_code_started();

// The boot constants of the game start (its code range, game_code_rom_offset
// and game_code_size, is in talvex/game_registry.h).
inline constexpr std::uint32_t boot_tv_type_address = 0x80000300;
inline constexpr std::uint32_t boot_rom_base_address = 0x80000308;
inline constexpr std::uint32_t boot_memory_size_address = 0x80000318;
inline constexpr std::uint32_t boot_tv_type_ntsc = 1;
inline constexpr std::uint32_t boot_rom_base = 0xB0000000;
inline constexpr std::uint32_t boot_memory_size = 0x800000;

namespace test_hooks {
// Forgets that game code was started. Tests only.
void reset_game_start();
} // namespace test_hooks

} // namespace talvex
