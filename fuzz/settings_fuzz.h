#pragma once
// The settings file of an ordinary configuration (a settings tab) as the
// program meets it, shared by the byte-level target and the structure-aware
// one: an input holds the file and its backup (a 16-bit length, the file,
// then the backup; a file of length 0 is missing). The configuration store
// loads them (the file, else the backup, else the defaults, which it writes),
// the page saves and the next start loads again. Invariants: the load never
// fails and leaves every option a value of its kind (an Enum one of its
// choices); when neither file holds a JSON object every value is its
// default; what is saved loads back to the same values (whole-number options
// as the file holds them: 32-bit integers), and a second save writes the same
// bytes.

#include "talvex/config.h"
#include "talvex/game_registry.h"

#include "fuzz_work_folder.h"
#include "two_files_input.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <variant>

namespace settings_fuzz {

using talvex::config::Config;
using talvex::config::ConfigOptionType;
using talvex::config::ConfigValue;

inline const char* const config_id = "general";

[[noreturn]] inline void fail(const char* what) {
    fuzz_support::fail("fuzz_settings", what);
}

// A settings tab with an option of every kind, and options that disable and
// hide others, as the program's tabs declare them.
inline Config make_config() {
    Config config("General", config_id, true);
    config.add_enum_option("mode", "Mode", "", {{0, "first", "First"}, {1, "Second"}, {2, "third", "Third"}}, 1);
    config.add_number_option("count", "Count", "", 0, 100, 1, 0, false, 5);
    config.add_number_option("scale", "Scale", "", -1, 1, 0.1, 2, false, 0.5);
    config.add_percent_option("volume", "Volume", "", 70);
    config.add_bool_option("flag", "Flag", "", true);
    config.add_option(talvex::config::ConfigOption {
        "name", "Name", "", false, ConfigOptionType::String, talvex::config::ConfigOptionString {"unset"}});
    config.add_option_disable_dependency("scale", "mode", {ConfigValue {std::uint32_t {0}}});
    config.add_option_hidden_dependency("volume", "flag", {ConfigValue {false}});
    return config;
}

inline std::filesystem::path config_path() {
    return make_config().get_config_path();
}

// Whether the store can use the text as a settings document.
inline bool usable_document(std::span<const std::uint8_t> text) {
    if (std::find(text.begin(), text.end(), std::uint8_t {0}) != text.end()) {
        return false;
    }
    const nlohmann::json document = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    return !document.is_discarded() && document.is_object();
}

// Every option's value, in schema order.
inline std::vector<ConfigValue> values_of(const Config& config) {
    std::vector<ConfigValue> values;
    for (const auto& option : config.get_config_schema().options) {
        values.push_back(config.get_option_value(option.id));
    }
    return values;
}

// Equal values, where NaN equals NaN (a number no file can hold, but the
// comparison must not depend on it).
inline bool same_values(const std::vector<ConfigValue>& a, const std::vector<ConfigValue>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const ConfigValue& x, const ConfigValue& y) {
        if (std::holds_alternative<double>(x) && std::holds_alternative<double>(y)) {
            const double dx = std::get<double>(x);
            const double dy = std::get<double>(y);
            return dx == dy || (dx != dx && dy != dy);
        }
        return x == y;
    });
}

// What the file will hold of the values: a whole-number option is written
// as a 32-bit integer (the fraction dropped, held at the range's ends), every
// other value as it is.
inline std::vector<ConfigValue> as_written(const Config& config, std::vector<ConfigValue> values) {
    const auto& options = config.get_config_schema().options;
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (options[i].type != ConfigOptionType::Number ||
            std::get<talvex::config::ConfigOptionNumber>(options[i].variant).precision != 0) {
            continue;
        }
        const double value = std::get<double>(values[i]);
        values[i] = value != value ? 0.0 : std::clamp(std::trunc(value), -2147483648.0, 2147483647.0);
    }
    return values;
}

inline void check_values(const Config& config) {
    for (const auto& option : config.get_config_schema().options) {
        const ConfigValue value = config.get_option_value(option.id);
        if (value.index() != static_cast<std::size_t>(option.type)) {
            fail("an option holds a value of another kind");
        }
        if (option.type == ConfigOptionType::Enum) {
            const auto& choices = std::get<talvex::config::ConfigOptionEnum>(option.variant).options;
            if (talvex::config::find_enum_option_by_value(choices, std::get<std::uint32_t>(value)) == choices.end()) {
                fail("an Enum option holds no choice of its own");
            }
        }
    }
}

inline int initialize(const char* target) {
    fuzz_support::make_work_folder(target);
    talvex::set_app_folder_path(fuzz_support::work_folder());
    return 0;
}

// Loads, then saves as the page does; the saved file's text.
inline std::string load_and_save(std::vector<ConfigValue>& values) {
    Config config = make_config();
    if (!config.load_config()) {
        fail("the load failed");
    }
    check_values(config);
    values = values_of(config);
    if (!config.save_config()) {
        fail("the save failed");
    }
    return fuzz_support::read_file(config_path());
}

inline int test_one_input(const std::uint8_t* data, std::size_t size) {
    const auto [file, backup] = fuzz_support::split_two_files<std::uint16_t>(data, size);
    const std::filesystem::path path = config_path();
    const std::filesystem::path backup_path = path.string() + ".bak";
    std::error_code error;
    std::filesystem::remove(path, error);
    std::filesystem::remove(backup_path, error);
    if (!file.empty()) {
        fuzz_support::write_input(path, file.data(), file.size());
    }
    if (!backup.empty()) {
        std::ofstream out(backup_path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(backup.data()), static_cast<std::streamsize>(backup.size()));
    }

    std::vector<ConfigValue> loaded;
    const std::string saved = load_and_save(loaded);
    if (!usable_document(file) && !usable_document(backup) && !same_values(loaded, values_of(make_config()))) {
        fail("unusable files did not give the defaults");
    }
    std::vector<ConfigValue> reloaded;
    const std::string saved_again = load_and_save(reloaded);
    if (!same_values(as_written(make_config(), loaded), reloaded)) {
        fail("the saved file does not load back the same values");
    }
    if (saved != saved_again) {
        fail("a second save wrote other bytes");
    }
    return 0;
}

} // namespace settings_fuzz
