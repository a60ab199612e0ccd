// A mod's option file "mod_config/<id>.json" as the program meets it: read
// when the mod is opened, written when its options are saved. Whatever the
// file holds, reading must not crash and must leave every option with a value
// of its kind, and what is saved must load back the same: a second save
// writes the same bytes.

#include "talvex/mods/mod_context.h"

#include "talvex/config.h"
#include "talvex/game_registry.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

const char* const mod_id = "fuzzed_mod";

std::filesystem::path& work_folder() {
    static std::filesystem::path folder;
    return folder;
}

void remove_work_folder() {
    std::error_code error;
    std::filesystem::remove_all(work_folder(), error);
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_mod_config: %s\n", what);
    std::abort();
}

// The options a mod's manifest can declare, one of each kind.
talvex::config::Config make_config() {
    talvex::config::Config config = talvex::config::Config::Config_default();
    config.set_id(mod_id);
    config.set_mod_version("1.0.0");
    config.add_enum_option("mode", "Mode", "", {{0, "first"}, {1, "Second"}, {2, "third"}}, 1);
    config.add_number_option("count", "Count", "", 0, 100, 1, 0, false, 5);
    config.add_number_option("scale", "Scale", "", -1, 1, 0.1, 2, false, 0.5);
    config.add_percent_option("volume", "Volume", "", 70);
    config.add_bool_option("flag", "Flag", "", true);
    config.add_option(talvex::config::ConfigOption {"name", "Name", "", false, talvex::config::ConfigOptionType::String,
        talvex::config::ConfigOptionString {"unset"}});
    return config;
}

void check_value_types(const talvex::config::Config& config) {
    for (const talvex::config::ConfigOption& option : config.get_config_schema().options) {
        if (config.get_option_value(option.id).index() != static_cast<std::size_t>(option.type)) {
            fail("an option holds a value of another kind");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    std::string folder = (base / "fuzz_mod_config_XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    work_folder() = folder;
    std::atexit(remove_work_folder);
    talvex::set_app_folder_path(folder);
    std::filesystem::create_directories(work_folder() / "mod_config");
    return 0;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Opens the mod's options as the scan does, checks them and saves them as the
// settings page does; the saved file's text.
std::string load_and_save(const std::filesystem::path& path) {
    talvex::config::Config config = make_config();
    talvex::mods::parse_mod_config_storage(mod_id, config);
    check_value_types(config);
    if (!config.save_config()) {
        fail("the save failed");
    }
    return read_file(path);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path path = make_config().get_config_path();
    std::filesystem::remove(path.string() + ".bak");
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const std::string first = load_and_save(path);
    const std::string second = load_and_save(path);
    if (first != second) {
        fail("the saved file does not load back the same");
    }
    return 0;
}
