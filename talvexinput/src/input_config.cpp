// Loading and saving "controls.json".
//
// Reading: the built-in single-player profiles come first, then the file's
// profiles in order (a key already in the store keeps its own name, kind and
// custom flag but takes the file's bindings), then its controller
// associations. What the reader cannot use is handled element by element:
// an element of the wrong shape is skipped with one line on standard error
// naming the file and the element, and the rest still loads. A file that
// cannot be used at all (not JSON, not an object, or a versioned file
// without its "profiles" list) is replaced by its ".bak", else the defaults
// apply; the file itself stays on disk until the next save keeps it as the
// ".bak".

#include "talvexinput/input_config.h"

#include "config_json.h"
#include "input_store.h"
#include "talvexinput/default_bindings.h"
#include "talvexinput/profiles.h"

#include "talvex/game_registry.h"
#include "talvex/safe_file.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>

namespace talvexinput {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Where a mappings object sits, for the messages: the file and a
// description of the element holding it.
struct Origin {
    std::string_view file;
    std::string element;
};

using MappingUpdates = std::array<std::array<std::optional<InputField>, 2>, game_input_count>;

void apply_updates(std::int32_t profile, const MappingUpdates& updates) {
    ProfileMappings mappings = copy_profile_mappings(profile);
    for (std::size_t input = 0; input < updates.size(); ++input) {
        for (std::size_t slot = 0; slot < 2; ++slot) {
            if (updates[input][slot]) {
                mappings[input][slot] = *updates[input][slot];
            }
        }
    }
    detail::store_mappings(profile, mappings);
}

// One binding object: {"input_type": number, "input_id": number or boolean}.
std::optional<InputField> read_binding_object(const json& element) {
    if (!element.is_object()) {
        return std::nullopt;
    }
    const auto type = element.find("input_type");
    const auto id = element.find("input_id");
    if (type == element.end() || id == element.end()) {
        return std::nullopt;
    }
    const std::optional<std::int64_t> type_value = detail::json_whole_number(*type, false);
    const std::optional<std::int64_t> id_value = detail::json_whole_number(*id, true);
    if (!type_value || !id_value) {
        return std::nullopt;
    }
    return InputField {static_cast<std::uint32_t>(*type_value), static_cast<std::int32_t>(*id_value)};
}

bool read_mappings(const json& object, std::int32_t profile, InputDevice device, std::string_view member, const Origin& origin) {
    if (!object.is_object()) {
        return false;
    }
    const auto found = object.find(std::string(member));
    if (found == object.end()) {
        return false;
    }
    const json& mappings = *found;
    MappingUpdates updates {};
    for (std::uint32_t input = 0; input < game_input_count; ++input) {
        const std::string name = get_game_input_enum_name(input);
        const json* bindings = nullptr;
        if (mappings.is_object()) {
            if (const auto entry = mappings.find(name); entry != mappings.end() && entry->is_array()) {
                bindings = &*entry;
            }
        }
        if (bindings == nullptr) {
            const std::span<const InputField> defaults = get_default_bindings(device, static_cast<GameInput>(input));
            for (std::size_t slot = 0; slot < 2 && slot < defaults.size(); ++slot) {
                updates[input][slot] = defaults[slot];
            }
            continue;
        }
        for (std::size_t slot = 0; slot < 2 && slot < bindings->size(); ++slot) {
            if (const std::optional<InputField> field = read_binding_object((*bindings)[slot])) {
                updates[input][slot] = *field;
            } else {
                detail::warn(origin.file,
                    origin.element + ", \"" + name + "\" binding " + std::to_string(slot) +
                        ": not an object with numeric \"input_type\" and \"input_id\"; it is skipped.");
            }
        }
    }
    apply_updates(profile, updates);
    return true;
}

// A string member: its text, empty when absent, nothing when of another type.
std::optional<std::string> optional_string(const json& object, const char* name) {
    const auto member = object.find(name);
    if (member == object.end()) {
        return std::string();
    }
    if (!member->is_string()) {
        return std::nullopt;
    }
    return member->get<std::string>();
}

void read_profile_entry(const json& entry, std::size_t position, std::string_view file) {
    std::string element = "\"profiles\" element " + std::to_string(position);
    if (!entry.is_object()) {
        detail::warn(file, element + ": not an object; it is skipped.");
        return;
    }
    const std::optional<std::string> key = optional_string(entry, "key");
    const std::optional<std::string> name = optional_string(entry, "name");
    if (!key || !name) {
        detail::warn(file, element + ": \"key\" and \"name\" must be strings; it is skipped.");
        return;
    }
    element += " (\"" + *key + "\")";
    bool custom = false;
    if (const auto member = entry.find("custom"); member != entry.end()) {
        if (!member->is_boolean()) {
            detail::warn(file, element + ": \"custom\" must be true or false; it is skipped.");
            return;
        }
        custom = member->get<bool>();
    }
    InputDevice device = InputDevice::None;
    if (const auto member = entry.find("device"); member != entry.end()) {
        device = member->get<InputDevice>();
    }
    if (key->empty() || name->empty() || device == InputDevice::None) {
        return;
    }
    const std::int32_t profile = add_input_profile(*key, *name, device, custom);
    // The entry's own kind decides the defaults, even where an existing
    // profile of that key has another.
    if (!read_mappings(entry, profile, device, "mappings", Origin {file, element})) {
        detail::reset_all_inputs(profile, device);
    }
}

bool is_complete_guid(const json& guid) {
    const auto serial = guid.find("serial");
    if (serial == guid.end() || !serial->is_string()) {
        return false;
    }
    for (const char* name : {"vendor", "product", "version", "crc16"}) {
        const auto id = guid.find(name);
        if (id == guid.end() || !id->is_number()) {
            return false;
        }
    }
    return true;
}

void read_controller_entry(const json& entry, std::size_t position, std::string_view file) {
    if (!entry.is_object()) {
        return;
    }
    const auto guid = entry.find("guid");
    const auto profile_key = entry.find("profile");
    if (guid == entry.end() || !guid->is_object() || profile_key == entry.end() || !profile_key->is_string()) {
        return;
    }
    const std::int32_t profile = find_input_profile(profile_key->get<std::string>());
    if (profile < 0) {
        return;
    }
    if (!is_complete_guid(*guid)) {
        detail::warn(file,
            "\"controllers\" element " + std::to_string(position) +
                ": \"guid\" needs a string \"serial\" and numeric \"vendor\", \"product\", \"version\" and \"crc16\"; it is skipped.");
        return;
    }
    ControllerIdentity identity = guid->get<ControllerIdentity>();
    identity.hash = controller_identity_hash(identity);
    set_controller_profile(identity, profile);
}

// Why a parsed file cannot be used at all, or nothing when it can.
std::optional<std::string> unusable_reason(const json& root) {
    if (!root.is_object()) {
        return "the file does not hold a JSON object and is ignored.";
    }
    if (root.contains("version")) {
        const auto profiles = root.find("profiles");
        if (profiles == root.end() || !profiles->is_array()) {
            return "the file has no \"profiles\" list and is ignored.";
        }
    }
    return std::nullopt;
}

// The file, else its backup, parsed and usable. `source` names the one read;
// `unusable` tells whether the file itself was there but unusable.
bool read_usable_file(const fs::path& path, json& root, fs::path& source, bool& unusable) {
    unusable = false;
    for (const bool backup : {false, true}) {
        std::ifstream in = backup ? talvex::open_backup_input_file(path) : std::ifstream(path);
        if (!in.good()) {
            continue;
        }
        const fs::path file = backup ? talvex::backup_file_path(path) : path;
        std::string error;
        if (!detail::parse_json_stream(in, root, error)) {
            detail::warn(file.string(), "the file is not valid JSON and is ignored (" + error + ").");
            unusable = unusable || !backup;
            continue;
        }
        if (const std::optional<std::string> reason = unusable_reason(root)) {
            detail::warn(file.string(), *reason);
            unusable = unusable || !backup;
            continue;
        }
        source = file;
        return true;
    }
    return false;
}

} // namespace

fs::path get_input_config_path() {
    return talvex::get_app_folder_path() / input_config_file_name;
}

bool read_profile_mappings(const json& object, std::int32_t profile, InputDevice device, std::string_view member, std::string_view file) {
    // Appended, not "\"" + std::string(member): GCC 12 takes the insert at the
    // front of a temporary for an overlapping copy (-Wrestrict).
    return read_mappings(object, profile, device, member, Origin {file, std::string("\"").append(member).append("\"")});
}

bool load_input_config(const fs::path& path) {
    const std::int32_t keyboard = add_input_profile("keyboard_sp", "Keyboard (SP)", InputDevice::Keyboard, false);
    const std::int32_t controller = add_input_profile("controller_sp", "Controller (SP)", InputDevice::Controller, false);
    detail::set_sp_profiles(keyboard, controller);
    set_player_profile(0, keyboard, InputDevice::Keyboard);
    set_player_profile(0, controller, InputDevice::Controller);

    json root;
    fs::path source;
    bool unusable = false;
    const bool usable = read_usable_file(path, root, source, unusable);
    if (usable && unusable) {
        detail::InputStore& store = detail::input_store();
        const std::unique_lock lock(store.mutex);
        store.unusable_config_file = path;
    }
    if (!usable) {
        detail::reset_all_inputs(keyboard, InputDevice::Keyboard);
        detail::reset_all_inputs(controller, InputDevice::Controller);
        return false;
    }
    const std::string file = source.string();

    if (!root.contains("version")) {
        // The older form: the two single-player profiles only.
        if (!read_mappings(root, keyboard, InputDevice::Keyboard, "keyboard", Origin {file, "\"keyboard\""})) {
            detail::reset_all_inputs(keyboard, InputDevice::Keyboard);
        }
        if (!read_mappings(root, controller, InputDevice::Controller, "controller", Origin {file, "\"controller\""})) {
            detail::reset_all_inputs(controller, InputDevice::Controller);
        }
        return true;
    }

    const json& profiles = root["profiles"];
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        read_profile_entry(profiles[i], i, file);
    }

    const auto controllers = root.find("controllers");
    if (controllers == root.end() || !controllers->is_array()) {
        return false;
    }
    for (std::size_t i = 0; i < controllers->size(); ++i) {
        read_controller_entry((*controllers)[i], i, file);
    }
    return true;
}

bool save_input_config(const fs::path& path) {
    const detail::StoreSnapshot snapshot = detail::snapshot_store();

    json profiles = json::array();
    for (const InputProfile& profile : snapshot.profiles) {
        json mappings = json::object();
        for (std::uint32_t input = 0; input < game_input_count; ++input) {
            mappings[get_game_input_enum_name(input)] = json::array({profile.mappings[input][0], profile.mappings[input][1]});
        }
        json entry = json::object();
        entry["custom"] = profile.custom;
        entry["device"] = profile.device;
        entry["key"] = profile.key;
        entry["mappings"] = std::move(mappings);
        entry["name"] = profile.name;
        profiles.push_back(std::move(entry));
    }

    json controllers = json::array();
    for (const ControllerRecord& record : snapshot.controllers) {
        // A record can only be read back through its profile's key.
        if (record.profile < 0 || static_cast<std::size_t>(record.profile) >= snapshot.profiles.size()) {
            continue;
        }
        json entry = json::object();
        entry["guid"] = record.identity;
        entry["profile"] = snapshot.profiles[static_cast<std::size_t>(record.profile)].key;
        controllers.push_back(std::move(entry));
    }

    json root = json::object();
    root["controllers"] = std::move(controllers);
    root["profiles"] = std::move(profiles);
    root["version"] = 3;
    detail::InputStore& store = detail::input_store();
    bool keep_backup = false;
    {
        const std::shared_lock lock(store.mutex);
        keep_backup = !store.unusable_config_file.empty() && store.unusable_config_file == path;
    }
    if (!write_json_with_backup(path, root, keep_backup ? talvex::OldFile::dropped : talvex::OldFile::becomes_backup)) {
        std::fprintf(stderr, "[ERROR] Could not write the input configuration file \"%s\".\n", path.string().c_str());
        return false;
    }
    if (keep_backup) {
        const std::unique_lock lock(store.mutex);
        store.unusable_config_file.clear();
    }
    return true;
}

} // namespace talvexinput
