#pragma once
// Fixtures for the game start, the command line and the runtime start: a
// synthetic ROM image whose digest the test computes, a registered game entry
// for it, and a mod context whose answers the test chooses.

#include "talvex/game_registry.h"
#include "talvex/mods.h"
#include "talvex/startup.h"

#include <xxhash.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace talvex_test {

using Bytes = std::vector<std::uint8_t>;

// A big-endian N64 image: the first word 80 37 12 40, the internal name at
// 0x20 (20 bytes, space padded), every other byte a pattern of its offset.
inline Bytes make_rom(const std::string& internal_name, std::size_t size) {
    Bytes rom(size);
    for (std::size_t i = 0; i < size; ++i) {
        rom[i] = static_cast<std::uint8_t>((i >> 2) * 13u + (i & 3u));
    }
    const std::uint8_t magic[4] = {0x80, 0x37, 0x12, 0x40};
    std::memcpy(rom.data(), magic, 4);
    std::memset(rom.data() + 0x20, ' ', 20);
    std::memcpy(rom.data() + 0x20, internal_name.data(), std::min<std::size_t>(internal_name.size(), 20));
    return rom;
}

inline std::uint64_t rom_digest(const Bytes& rom) {
    return XXH3_64bits(rom.data(), rom.size());
}

inline void write_file(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline talvex::GameEntry make_game_entry(const std::string& game_id, const Bytes& rom, const std::string& internal_name) {
    talvex::GameEntry entry;
    entry.rom_hash = rom_digest(rom);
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
    // Each call of load_mods takes the next entry (the last one repeats).
    std::vector<std::vector<talvex::mods::ModLoadErrorDetails>> load_results {{}};
    std::uint32_t bytes_used = 0;

    std::vector<std::string> calls;
    std::filesystem::path mods_config_path;
    std::filesystem::path mod_config_directory;
    std::string latest_game_mode;
    int load_count = 0;

    std::vector<talvex::mods::ModOpenErrorDetails> scan_mod_folder(const std::filesystem::path& folder) override {
        calls.push_back("scan " + folder.filename().string());
        return open_errors;
    }
    void load_mods_config() override { calls.push_back("load config"); }
    std::vector<talvex::mods::ModLoadErrorDetails> load_mods(const talvex::GameEntry& game, const std::string& mode,
        std::uint8_t*, std::uint32_t code_base, std::uint32_t& used) override {
        calls.push_back("load mods " + game.game_id + " mode '" + mode + "' at " + std::to_string(code_base));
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
