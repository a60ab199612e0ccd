// Reading and writing a configuration's JSON file.
//
// A settings file is the user's data and may have been edited by hand: no
// content of it may stop the program. A file that is not JSON, or whose top
// level is not an object, counts as unreadable (the backup is tried next); a
// member of the wrong type or an unknown choice reads as the option's default;
// each such problem is one line on standard error naming the file and the
// key, and every good value is kept.

#include "talvex/config.h"

#include "config/option_default.h"
#include "talvex/game_registry.h"
#include "talvex/json_problem.h"
#include "talvex/run_state.h"
#include "talvex/safe_file.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <ios>
#include <iterator>
#include <limits>
#include <optional>

namespace talvex::config {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

void warn(const std::string& text) {
    std::fprintf(stderr, "[WARN] %s\n", text.c_str());
}

void warn_value(const std::string& file, const std::string& key, const std::string& problem) {
    warn("Settings file \"" + file + "\": option \"" + key + "\" " + problem + "; using its default.");
}

// Whole numbers are written as signed 32-bit integers; the fraction is
// dropped, values beyond the range are held at its ends (a plain conversion
// of such a double would be undefined) and NaN becomes 0.
std::int32_t to_file_integer(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(value);
}

std::string expected_type_name(ConfigOptionType type) {
    switch (type) {
    case ConfigOptionType::Enum:
    case ConfigOptionType::String:
        return "a string";
    case ConfigOptionType::Number:
        return "a number";
    case ConfigOptionType::Bool:
        return "true or false";
    case ConfigOptionType::None:
        break;
    }
    return "nothing";
}

// Parses one file. Nothing (and no message) when it cannot be opened; a
// message and nothing when its content cannot be used.
std::optional<json> read_document(std::ifstream& in, const fs::path& path, bool mod_config) {
    if (!in.good()) {
        return std::nullopt;
    }
    const std::string file = path.string();
    json document;
    try {
        // The whole file is read first. The JSON parser takes a NUL byte for
        // the end of its input and would accept a good value followed by a
        // NUL and garbage; no valid file holds a NUL byte (control
        // characters are escaped in JSON text), so one makes the file
        // unusable. Anything else after the value but whitespace is refused by
        // the parser itself.
        const std::string text {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (const auto nul = text.find('\0'); nul != std::string::npos) {
            warn("Settings file \"" + file + "\" is not valid JSON and is ignored: a NUL byte at offset " + std::to_string(nul));
            return std::nullopt;
        }
        document = json::parse(text.begin(), text.end());
    } catch (const json::exception& e) {
        warn("Settings file \"" + file + "\" is not valid JSON and is ignored: " + json_problem_text(e));
        return std::nullopt;
    } catch (const std::ios_base::failure& e) {
        // The parser reads the stream buffer itself, so a read error (a
        // failing disk) arrives as the buffer's exception.
        warn("Settings file \"" + file + "\" cannot be read and is ignored: " + e.what());
        return std::nullopt;
    }
    if (!document.is_object()) {
        warn("Settings file \"" + file + "\" does not hold a JSON object and is ignored.");
        return std::nullopt;
    }
    if (mod_config) {
        const auto storage = document.find("storage");
        if (storage == document.end() || !storage->is_object()) {
            warn("Settings file \"" + file + "\" has no \"storage\" object and is ignored.");
            return std::nullopt;
        }
    }
    return document;
}

} // namespace

fs::path Config::get_config_folder(bool mod_config) {
    const fs::path app_folder = get_app_folder_path();
    return mod_config ? app_folder / "mod_config" : app_folder;
}

fs::path Config::get_config_path() const {
    return get_config_folder(mod_config_) / get_file_name();
}

// ---- Writing ------------------------------------------------------------------

void Config::write_value(json& object, const ConfigOption& option, const ConfigValue& value) const {
    if (const auto writer = json_writers.find(option.id); writer != json_writers.end() && writer->second) {
        object[option.id] = writer->second(value);
        return;
    }
    switch (option.type) {
    case ConfigOptionType::Enum: {
        const auto& entries = std::get<ConfigOptionEnum>(option.variant).options;
        const auto entry = find_enum_option_by_value(entries, std::get<std::uint32_t>(value));
        if (entry != entries.end()) {
            object[option.id] = entry->key;
        }
        break;
    }
    case ConfigOptionType::Number:
        if (std::get<ConfigOptionNumber>(option.variant).precision == 0) {
            object[option.id] = to_file_integer(std::get<double>(value));
        } else {
            object[option.id] = std::get<double>(value);
        }
        break;
    case ConfigOptionType::String:
        object[option.id] = std::get<std::string>(value);
        break;
    case ConfigOptionType::Bool:
        object[option.id] = std::get<bool>(value);
        break;
    case ConfigOptionType::None:
        break;
    }
}

json Config::values_to_json() const {
    const std::lock_guard lock(lock_.mutex);
    json object = json::object();
    for (const ConfigOption& option : schema_.options) {
        write_value(object, option, get_option_value(option.id));
    }
    return object;
}

json Config::to_json() const {
    const std::lock_guard lock(lock_.mutex);
    if (!mod_config_) {
        return values_to_json();
    }
    json document = json::object();
    document["mod_id"] = id;
    document["mod_version"] = mod_version_;
    document["talvex_version"] = project_version().to_string();
    document["storage"] = values_to_json();
    return document;
}

bool Config::write_json(const json& document) {
    const std::lock_guard lock(lock_.mutex);
    const fs::path path = get_config_path();
    TempOutputStream out;
    open_temp_output_file(out, path);
    bool written = false;
    if (out.good()) {
        // Text that is not valid UTF-8 (from a mod, say) is written with
        // replacement characters rather than failing the whole save.
        out << document.dump(4, ' ', false, json::error_handler_t::replace);
        written = finish_temp_output_file(out, path, stored_file_unusable_ ? OldFile::dropped : OldFile::becomes_backup);
    }
    if (written) {
        stored_file_unusable_ = false;
    }
    if (!written) {
        std::fprintf(stderr, "[ERROR] Could not write the settings file \"%s\".\n", path.string().c_str());
    }
    if (saved_callback) {
        saved_callback();
    }
    return written;
}

bool Config::save_config() {
    const std::lock_guard lock(lock_.mutex);
    if (requires_confirmation) {
        for (std::size_t i = 0; i < schema_.options.size(); ++i) {
            const std::string& option_id = schema_.options[i].id;
            const ConfigValue value = get_temp_option_value(option_id);
            const ConfigValue old_value = get_option_value(option_id);
            stored_values_[option_id] = value;
            report_change(i, value, old_value, OptionChangeContext::Permanent);
        }
        modified_options_.clear();
    }
    return write_json(to_json());
}

// ---- Reading ------------------------------------------------------------------

ConfigValue Config::read_value(const ConfigOption& option, const json& source, const std::string& file) const {
    const auto member = source.find(option.id);
    if (const auto reader = json_readers.find(option.id); reader != json_readers.end() && reader->second) {
        try {
            return reader->second(member != source.end() ? *member : json());
        } catch (const std::exception& e) {
            warn_value(file, option.id, std::string("cannot be read (") + e.what() + ")");
            return default_value_of_option(option);
        }
    }
    if (option.type == ConfigOptionType::None) {
        return std::monostate {};
    }
    if (member == source.end()) {
        return default_value_of_option(option); // a new option: no message
    }
    const auto wrong_type = [&] {
        warn_value(file, option.id, "holds " + std::string(member->type_name()) + " instead of " +
                                        expected_type_name(option.type));
        return default_value_of_option(option);
    };
    switch (option.type) {
    case ConfigOptionType::Enum: {
        if (!member->is_string()) {
            return wrong_type();
        }
        const auto& entries = std::get<ConfigOptionEnum>(option.variant).options;
        const auto& key = member->get_ref<const std::string&>();
        const auto entry = find_enum_option_by_key(entries, key);
        if (entry == entries.end()) {
            warn_value(file, option.id, "has no choice \"" + key + "\"");
            return default_value_of_option(option);
        }
        return entry->value;
    }
    case ConfigOptionType::Number:
        return member->is_number() ? ConfigValue {member->get<double>()} : wrong_type();
    case ConfigOptionType::String:
        return member->is_string() ? ConfigValue {member->get<std::string>()} : wrong_type();
    case ConfigOptionType::Bool:
        return member->is_boolean() ? ConfigValue {member->get<bool>()} : wrong_type();
    case ConfigOptionType::None:
        break;
    }
    return std::monostate {};
}

void Config::use_defaults_after_failed_load() {
    if (requires_confirmation) {
        revert_temp_config();
    }
    if (!mod_config_) {
        save_config(); // a file with the defaults; a corrupt file becomes the backup
    }
    evaluate_all_dependencies();
    pending_ui_updates.clear();
    loaded_ = true;
}

bool Config::load_config(const std::function<bool(const json&)>& validator) {
    const std::lock_guard lock(lock_.mutex);
    const fs::path path = get_config_path();
    fs::path used_path = path;
    std::optional<json> document;
    bool stored_file_opened = false;
    {
        std::ifstream in(path);
        stored_file_opened = in.good();
        document = read_document(in, path, mod_config_);
    }
    const bool stored_file_unusable = stored_file_opened && !document;
    if (!document) {
        used_path = backup_file_path(path);
        std::ifstream in = open_backup_input_file(path);
        document = read_document(in, used_path, mod_config_);
    }
    if (!document) {
        use_defaults_after_failed_load();
        return true;
    }
    if (validator && !validator(*document)) {
        return false;
    }
    stored_file_unusable_ = stored_file_unusable;
    const json& source = mod_config_ ? document->at("storage") : *document;
    const std::string file = used_path.string();
    for (std::size_t i = 0; i < schema_.options.size(); ++i) {
        const ConfigOption& option = schema_.options[i];
        const ConfigValue value = read_value(option, source, file);
        stored_values_[option.id] = value;
        if (requires_confirmation) {
            temp_values_[option.id] = value;
        }
        report_change(i, value, value, OptionChangeContext::Load);
    }
    evaluate_all_dependencies();
    pending_ui_updates.clear();
    loaded_ = true;
    if (loaded_callback) {
        loaded_callback();
    }
    return true;
}

} // namespace talvex::config
