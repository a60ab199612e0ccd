#pragma once
// Fixtures for the game start, the command line and the runtime start: game
// entries for synthetic ROM images (romtools), and a mod context whose
// answers the test chooses.

#include "romtools/rom_builder.h"
#include "talvex/game_registry.h"
#include "talvex/mod_interface.h"
#include "talvex/run_state.h"
#include "talvex/startup.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>
#include <string>
#include <vector>

namespace talvex_test {

using Bytes = std::vector<std::uint8_t>;

// The first `size` bytes of an image, with their own digest.
inline romtools::RomImage truncated(romtools::RomImage rom, std::size_t size) {
    rom.bytes.resize(size);
    rom.digest = romtools::rom_digest(rom.bytes);
    return rom;
}

inline void write_file(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A game entry for a synthetic image: its digest, its internal name, mods
// enabled under "<game id>-mods", the entry at 0x80000400.
inline talvex::GameEntry make_game_entry(const std::string& game_id, const romtools::RomImage& rom, const std::string& internal_name) {
    talvex::GameEntry entry;
    entry.rom_hash = rom.digest;
    entry.internal_name = internal_name;
    entry.display_name = "Game " + game_id;
    entry.game_id = game_id;
    entry.mod_game_id = game_id + "-mods";
    entry.entrypoint_address = 0xFFFFFFFF80000400ull;
    return entry;
}

// A mod context that answers from the test's tables and records its calls.
class FakeModContext : public talvex::mods::ModContext {
public:
    std::vector<talvex::mods::ModOpenErrorDetails> open_errors;
    std::vector<talvex::mods::ModDetails> details;
    std::set<std::string> enabled;
    std::set<std::string> auto_enabled;
    // Each call of load_mods_for_game takes the next entry (the last one
    // repeats).
    std::vector<std::vector<talvex::mods::ModLoadErrorRecord>> load_results {{}};
    std::uint32_t bytes_used = 0;

    std::vector<std::string> calls;
    std::filesystem::path mods_config_path;
    std::filesystem::path mod_config_directory;
    std::string latest_game_mode;
    int load_count = 0;
    bool load_config_under_lock = false;

    void on_runtime_start() override { calls.push_back("runtime start"); }
    std::vector<talvex::mods::ModOpenErrorDetails> scan_mod_folder(const std::filesystem::path& folder) override {
        calls.push_back("scan " + folder.filename().string());
        return open_errors;
    }
    void load_mods_config() override {
        calls.push_back("load config");
        // Whether the caller holds the mod-system mutex, as the scan does
        // (asked from another thread: the owner may not try it).
        std::thread probe([this] {
            load_config_under_lock = !talvex::mod_system_mutex().try_lock();
            if (!load_config_under_lock) {
                talvex::mod_system_mutex().unlock();
            }
        });
        probe.join();
    }
    std::vector<talvex::mods::ModLoadErrorRecord> load_mods_for_game(
        const talvex::GameEntry& game, std::uint8_t*, const std::string& mode, std::int32_t load_address, std::uint32_t& used) override {
        calls.push_back(
            "load mods " + game.game_id + " mode '" + mode + "' at " + std::to_string(static_cast<std::uint32_t>(load_address)));
        used = bytes_used;
        const auto& result = load_results[std::min<std::size_t>(static_cast<std::size_t>(load_count), load_results.size() - 1)];
        ++load_count;
        return result;
    }
    std::vector<talvex::mods::ModDetails> get_mod_details(const std::string&) override { return details; }
    std::optional<talvex::mods::ModDetails> get_details_for_mod(const std::string& mod_id) override {
        for (const auto& d : details) {
            if (d.mod_id == mod_id) {
                return d;
            }
        }
        return std::nullopt;
    }
    bool is_mod_enabled(const std::string& mod_id) override { return enabled.count(mod_id) != 0; }
    bool is_mod_auto_enabled(const std::string& mod_id) override { return auto_enabled.count(mod_id) != 0; }
    void set_latest_game_mode(const std::string& mode) override { latest_game_mode = mode; }
    void set_mods_config_path(const std::filesystem::path& path) override { mods_config_path = path; }
    void set_mod_config_directory(const std::filesystem::path& path) override { mod_config_directory = path; }
};

} // namespace talvex_test
