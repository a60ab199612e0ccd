#pragma once
// The games the program knows, the application folder, the user's stored ROM
// and the ROM image the cartridge code reads.
//
// The runtime holds none of a game's data: the user chooses a ROM file once in
// the launcher; select_rom checks it, brings it to big-endian byte order and
// stores it in the application folder as "<game id>.z64". Each start checks
// the stored copy again (check_stored_rom) and the game start loads it
// (load_stored_rom).
//
// Threads: register_game runs on the main thread before the runtime starts;
// afterwards the registry is only read. The application folder is set once at
// start-up. select_rom runs on the UI thread; the checks and the load on the
// main thread and the Game Start Thread.

#include "talvex/startup.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace talvex {

// Result of select_rom. The launcher shows one message per value.
enum class RomSelectionResult : int {
    Good = 0,              // the ROM was checked and stored
    FailedToRead = 1,      // the file cannot be read or is empty
    NotARom = 2,           // none of the three N64 byte orders
    IncorrectRom = 3,      // the ROM of another game
    GameNotSupported = 4,  // a game not supported yet: select_rom never returns it; the launcher has its message
    IncorrectVersion = 5,  // the right game (same internal name) in another version, or altered
    GameNotRegistered = 6, // no game with that id
    StoreFailed = 7,       // the right ROM, but its copy could not be written
};

// Registers a game; the registry keeps a copy, and an id registered before
// keeps its first entry. A non-empty mod game id is registered with the mod
// context (mods::ModContext::register_game), which keeps the mod games.
// An entry without a display name is a program error: fatal exit, status 1.
// Main thread, before the runtime starts. Always returns true.
bool register_game(const GameEntry& entry);

// The registered entry of a game id, or null. The registry never shrinks, so
// the pointer stays valid for the life of the process.
const GameEntry* find_game(const std::string& game_id);
// Copies of every registered entry, in registration order.
std::vector<GameEntry> registered_games();
// The mod game ids of the registered games, each once, in the order first
// registered: a game's position is its game index for the mod system. Read
// from the mod context under mod_system_mutex().
std::vector<std::string> registered_mod_game_ids();

// The application folder: settings, the stored ROM, saves and mods live in
// it. Set once at start-up before the registry is used; read by copy.
void set_app_folder_path(const std::filesystem::path& path);
std::filesystem::path get_app_folder_path();

// Decides the application folder: the executable's own folder when a file
// "portable.txt" stands beside the executable, else the user's local
// application-data folder joined with `program_id`; empty when neither can be
// determined. The second form takes both folders as arguments.
std::filesystem::path find_app_folder(const std::string& program_id);
std::filesystem::path find_app_folder(const std::string& program_id,
                                      const std::filesystem::path& executable_folder,
                                      const std::filesystem::path& local_app_data_folder);

// The game start copies game_code_size bytes of the ROM image, from
// game_code_rom_offset on, to the game's entry address: an image needs
// smallest_rom_image bytes to hold the header and that code.
inline constexpr std::uint32_t game_code_rom_offset = 0x1000;
inline constexpr std::uint32_t game_code_size = 0x100000;
inline constexpr std::uint32_t smallest_rom_image = game_code_rom_offset + game_code_size;

// The stored ROM of a game: "<game id>.z64" in the application folder.
std::filesystem::path stored_rom_path(const std::string& game_id);

// Whether the XXH3-64 digest (seed 0) of `bytes` equals `expected`.
bool check_rom_digest(std::span<const std::uint8_t> bytes, std::uint64_t expected);

// Brings a ROM image to big-endian byte order in place: pads it with zero
// bytes to a multiple of 4, then recognises the byte order by its first word
// (80 37 12 40 big-endian, 37 80 40 12 byte-swapped halfwords, 40 12 37 80
// little-endian words). False, with the padded data left as it is, when the
// first word is none of them.
bool normalize_rom_byte_order(std::vector<std::uint8_t>& data);

// Checks the ROM file at `path` against the game's entry and, when it is the
// right ROM, stores it in big-endian order as the game's stored ROM. Only a
// regular file is read (anything else is FailedToRead); one larger than
// 64 MiB, more than any cartridge holds, is NotARom without being read. UI
// thread.
RomSelectionResult select_rom(const std::filesystem::path& path, const std::string& game_id);

// An entry whose expected digest is 0 (none measured yet) matches, in place of
// the digest, an image of at least smallest_rom_image bytes whose header
// carries the entry's non-empty internal name; the first such match prints
// that the digest was not checked. A shorter image is IncorrectRom.

// Whether the game's stored ROM matches the entry's digest. A stored ROM that
// was read and does not match is deleted so that the launcher asks for one
// again (a failed deletion throws std::filesystem::filesystem_error); a
// missing or unreadable one gives false and is left alone.
bool check_stored_rom(const GameEntry& entry);

// Checks every registered game's stored ROM and records the ids whose ROM
// matched: the valid-ROM set. Called once by the runtime start.
void check_stored_roms();
// Whether the game's stored ROM matched when check_stored_roms ran. A ROM
// stored later is not in the set until the next program start.
bool is_rom_valid(const std::string& game_id);

// Loads the game's stored ROM as the ROM image when its digest matches. A
// mismatching file is deleted as in check_stored_rom, but a failed deletion
// only prints a line (the Game Start Thread calls this); the image then keeps
// what it held. False for an unknown game id.
bool load_stored_rom(const std::string& game_id);

// The ROM image in big-endian byte order: empty until the first successful
// load_stored_rom. The span stays valid until the image is replaced.
std::span<const std::uint8_t> get_rom();
// Replaces the ROM image (the load, and the mod system after patching it).
// Not while game code may read the image.
void set_rom(std::vector<std::uint8_t> rom);

} // namespace talvex
