// A mod's option file "mod_config/<id>.json" as the program meets it: read
// when the mod is opened, written when its options are saved. Whatever the
// file holds, reading must not crash and must leave every option with a value
// of its kind, and what is saved must load back the same: a second save
// writes the same bytes.

#include "talvex/mods/mod_context.h"

#include "talvex/config.h"
#include "talvex/game_registry.h"

#include "fuzz_work_folder.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace {

const char* const mod_id = "fuzzed_mod";

using fuzz_support::work_folder;

[[noreturn]] void fail(const char* what) {
    fuzz_support::fail("fuzz_mod_config", what);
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
    config.add_option(talvex::config::ConfigOption {
        "name", "Name", "", false, talvex::config::ConfigOptionType::String, talvex::config::ConfigOptionString {"unset"}});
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
    fuzz_support::make_work_folder("fuzz_mod_config");
    talvex::set_app_folder_path(work_folder());
    std::filesystem::create_directories(work_folder() / "mod_config");
    return 0;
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
    return fuzz_support::read_file(path);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path path = make_config().get_config_path();
    fuzz_support::write_input(path, data, size);
    const std::string first = load_and_save(path);
    const std::string second = load_and_save(path);
    if (first != second) {
        fail("the saved file does not load back the same");
    }
    return 0;
}
