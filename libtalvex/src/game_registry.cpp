#include "talvex/game_registry.h"

#include "core_state_internal.h"
#include "files/whole_file.h"
#include "nucleon/base/errors.h"
#include "platform/platform.h"
#include "talvex/mod_interface.h"
#include "talvex/run_state.h"
#include "talvex/safe_file.h"

#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace talvex {

namespace fs = std::filesystem;

namespace {

Registry& registry() {
    return core_state().registry;
}

// The first big-endian word of every N64 ROM image, as it appears in the
// three byte orders that dumps come in.
constexpr std::uint8_t big_endian_magic[4] = {0x80, 0x37, 0x12, 0x40};
constexpr std::uint8_t byte_swapped_magic[4] = {0x37, 0x80, 0x40, 0x12};
constexpr std::uint8_t little_endian_magic[4] = {0x40, 0x12, 0x37, 0x80};

// The header's internal name starts at this offset.
constexpr std::size_t internal_name_offset = 0x20;

// No cartridge holds more than 64 MiB: a chosen file above that is no ROM
// image and is not read (a whole read would take that much memory).
constexpr std::uintmax_t largest_rom_file = std::uintmax_t {64} << 20;

bool internal_name_matches(std::span<const std::uint8_t> rom, const std::string& name) {
    if (name.empty()) {
        return true;
    }
    if (rom.size() < internal_name_offset + name.size()) {
        return false; // too short to hold the name
    }
    return std::memcmp(rom.data() + internal_name_offset, name.data(), name.size()) == 0;
}

// An entry whose expected digest is 0 has had no ROM measured for it: its ROM
// is recognised by the header's internal name.
bool recognised_by_name(const GameEntry& entry) {
    return entry.rom_hash == 0 && !entry.internal_name.empty();
}

// Whether a byte-order-normalised image is the entry's ROM. With no digest
// measured, no image could match by digest: the ROM is recognised by the
// internal name of its header in an image that holds what the game start
// copies (a shorter one, however named, would fail every start), and the
// first such acceptance says that the digest was not checked. An entry
// without a name recognises nothing this way.
bool rom_matches_entry(std::span<const std::uint8_t> rom, const GameEntry& entry) {
    if (entry.rom_hash != 0) {
        return check_rom_digest(rom, entry.rom_hash);
    }
    if (!recognised_by_name(entry) || rom.size() < smallest_rom_image || !internal_name_matches(rom, entry.internal_name)) {
        return false;
    }
    if (!registry().told_digest_unchecked.exchange(true)) {
        std::fprintf(stderr,
            "[WARN] The ROM's digest was not checked: no digest is known for \"%s\", so the ROM was recognised by its internal name "
            "\"%s\" alone.\n",
            entry.display_name.c_str(), entry.internal_name.c_str());
    }
    return true;
}

void delete_stored_rom(const fs::path& path) {
    fs::remove(path); // a missing file is no error; any other failure throws
}

} // namespace

bool register_game(const GameEntry& entry) {
    if (entry.display_name.empty()) {
        nucleon::show_error_message("Game display name was not set.");
        NUCLEON_FATAL_EXIT(1);
    }
    Registry& r = registry();
    {
        std::lock_guard lock(r.games_mutex);
        if (!r.index_by_id.contains(entry.game_id)) {
            r.games.push_back(entry);
            r.index_by_id.emplace(entry.game_id, r.games.size() - 1);
        }
    }
    if (!entry.mod_game_id.empty()) {
        // The mod context keeps the one list of mod game ids and gives each
        // game its index: mods name the games they support by mod game id.
        std::lock_guard lock(mod_system_mutex());
        mods::mod_context().register_game(entry.mod_game_id);
    }
    return true;
}

const GameEntry* find_game(const std::string& game_id) {
    Registry& r = registry();
    std::lock_guard lock(r.games_mutex);
    const auto it = r.index_by_id.find(game_id);
    return it == r.index_by_id.end() ? nullptr : &r.games[it->second];
}

std::vector<GameEntry> registered_games() {
    Registry& r = registry();
    std::lock_guard lock(r.games_mutex);
    return {r.games.begin(), r.games.end()};
}

std::vector<std::string> registered_mod_game_ids() {
    std::lock_guard lock(mod_system_mutex());
    return mods::mod_context().registered_game_ids();
}

void set_app_folder_path(const fs::path& path) {
    Registry& r = registry();
    std::lock_guard lock(r.app_folder_mutex);
    r.app_folder = path;
}

fs::path get_app_folder_path() {
    Registry& r = registry();
    std::lock_guard lock(r.app_folder_mutex);
    return r.app_folder;
}

fs::path find_app_folder(const std::string& program_id, const fs::path& executable_folder,
                         const fs::path& local_app_data_folder) {
    // Only the executable's own folder can make the program portable: the
    // working folder is wherever the program happened to be started from.
    if (!executable_folder.empty() && fs::exists(executable_folder / "portable.txt")) {
        return executable_folder;
    }
    if (local_app_data_folder.empty()) {
        return {};
    }
    return local_app_data_folder / program_id;
}

fs::path find_app_folder(const std::string& program_id) {
    const fs::path executable = platform::executable_path();
    return find_app_folder(program_id, executable.empty() ? fs::path {} : executable.parent_path(),
                           platform::local_app_data_folder());
}

fs::path stored_rom_path(const std::string& game_id) {
    return get_app_folder_path() / (game_id + ".z64");
}

bool check_rom_digest(std::span<const std::uint8_t> bytes, std::uint64_t expected) {
    return XXH3_64bits(bytes.data(), bytes.size()) == expected;
}

bool normalize_rom_byte_order(std::vector<std::uint8_t>& data) {
    data.resize((data.size() + 3u) & ~std::size_t {3}, 0);
    if (data.size() < 4) {
        return false;
    }
    if (std::memcmp(data.data(), big_endian_magic, 4) == 0) {
        return true;
    }
    if (std::memcmp(data.data(), byte_swapped_magic, 4) == 0) {
        for (std::size_t i = 0; i < data.size(); i += 2) {
            std::swap(data[i], data[i + 1]);
        }
        return true;
    }
    if (std::memcmp(data.data(), little_endian_magic, 4) == 0) {
        for (std::size_t i = 0; i < data.size(); i += 4) {
            std::swap(data[i], data[i + 3]);
            std::swap(data[i + 1], data[i + 2]);
        }
        return true;
    }
    return false;
}

RomSelectionResult select_rom(const fs::path& path, const std::string& game_id) {
    const GameEntry* entry = find_game(game_id);
    if (entry == nullptr) {
        return RomSelectionResult::GameNotRegistered;
    }
    // Only a regular file is read: a pipe or a device may never end.
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        return RomSelectionResult::FailedToRead;
    }
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec) {
        return RomSelectionResult::FailedToRead;
    }
    if (size > largest_rom_file) {
        return RomSelectionResult::NotARom;
    }
    std::vector<std::uint8_t> data = read_file_bytes(path);
    if (data.empty()) {
        return RomSelectionResult::FailedToRead;
    }
    if (!normalize_rom_byte_order(data)) {
        return RomSelectionResult::NotARom;
    }
    if (!rom_matches_entry(data, *entry)) {
        // Recognised by its name alone, an image too short for the game is no
        // ROM of it, not another version.
        const bool another_version =
            internal_name_matches(data, entry->internal_name) && !(recognised_by_name(*entry) && data.size() < smallest_rom_image);
        return another_version ? RomSelectionResult::IncorrectVersion : RomSelectionResult::IncorrectRom;
    }
    const fs::path stored = stored_rom_path(game_id);
    if (!write_file_bytes(stored, data)) {
        std::fprintf(stderr, "[ERROR] Could not store the ROM as \"%s\".\n", stored.string().c_str());
        return RomSelectionResult::StoreFailed;
    }
    return RomSelectionResult::Good;
}

bool check_stored_rom(const GameEntry& entry) {
    const fs::path path = stored_rom_path(entry.game_id);
    const auto data = files::read_whole_file(path);
    if (!data) {
        return false; // missing or unreadable: nothing to judge, nothing deleted
    }
    if (rom_matches_entry(*data, entry)) {
        return true;
    }
    delete_stored_rom(path);
    return false;
}

void check_stored_roms() {
    std::unordered_set<std::string> valid;
    for (const GameEntry& entry : registered_games()) {
        if (check_stored_rom(entry)) {
            valid.insert(entry.game_id);
        }
    }
    Registry& r = registry();
    std::lock_guard lock(r.valid_mutex);
    r.valid_roms = std::move(valid);
}

bool is_rom_valid(const std::string& game_id) {
    Registry& r = registry();
    std::lock_guard lock(r.valid_mutex);
    return r.valid_roms.contains(game_id);
}

bool load_stored_rom(const std::string& game_id) {
    const GameEntry* entry = find_game(game_id);
    if (entry == nullptr) {
        return false;
    }
    const fs::path path = stored_rom_path(game_id);
    auto data = files::read_whole_file(path);
    if (!data) {
        return false;
    }
    if (!rom_matches_entry(*data, *entry)) {
        // The Game Start Thread loads: a failed deletion must not throw out
        // of its entry. The launcher reports the failed start either way.
        std::error_code ec;
        fs::remove(path, ec);
        if (ec) {
            std::fprintf(stderr, "[WARN] Could not delete the altered stored ROM \"%s\": %s\n", path.string().c_str(),
                ec.message().c_str());
        }
        return false;
    }
    set_rom(std::move(*data));
    return true;
}

std::span<const std::uint8_t> get_rom() {
    return registry().rom_image;
}

void set_rom(std::vector<std::uint8_t> rom) {
    registry().rom_image = std::move(rom);
}

} // namespace talvex
