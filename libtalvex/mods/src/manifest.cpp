// Parsing "mod.json": the manifest's keys in a fixed order, its version and
// dependency strings, and the keyed readers shared with the config schema.
#include "talvex/mods/manifest.h"

#include "json_fields.h"

#include "talvex/mods/mod_list.h"
#include "talvex/save.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace talvex::mods {

using nlohmann::json;

namespace {

// The manifest's keys, in the order they are read.
constexpr const char* key_game_id = "game_id";
constexpr const char* key_id = "id";
constexpr const char* key_display_name = "display_name";
constexpr const char* key_description = "description";
constexpr const char* key_short_description = "short_description";
constexpr const char* key_version = "version";
constexpr const char* key_authors = "authors";
constexpr const char* key_minimum_version = "minimum_talvex_version";
constexpr const char* key_enabled_by_default = "enabled_by_default";
constexpr const char* key_custom_gamemode = "custom_gamemode";
constexpr const char* key_dependencies = "dependencies";
constexpr const char* key_optional_dependencies = "optional_dependencies";
constexpr const char* key_native_libraries = "native_libraries";
constexpr const char* key_config_schema = "config_schema";

// Reads one of the two dependency lists and appends its entries to manifest.dependencies. An
// absent key leaves `texts` empty and counts as success. On failure error_param holds the
// offending entry when its text does not parse, but the key's name when the JSON type is wrong.
// Entries before the bad one stay in the manifest.
ModOpenError read_dependency_list(
    const json& manifest_json, const std::string& key, bool optional, ModManifest& manifest, std::string& error_param) {
    std::vector<std::string> texts;
    if (const ModOpenError result = get_string_vector_field(manifest_json, key, false, texts, error_param); result != ModOpenError::Good) {
        return result;
    }
    for (const std::string& text : texts) {
        Dependency dependency;
        if (!parse_dependency_string(text, dependency)) {
            return fail(ModOpenError::InvalidDependencyString, error_param, text);
        }
        dependency.optional = optional;
        // The index is the size before the push_back below, so it is the position this entry is
        // about to take. try_emplace keeps the first entry of an id: if the required list names
        // "a" as its first entry and the optional list names it again, the vector holds both, but
        // the map still gives 0 and lookups see the required one. This must also come before the
        // move, which empties mod_id.
        manifest.dependencies_by_id.try_emplace(dependency.mod_id, manifest.dependencies.size());
        manifest.dependencies.push_back(std::move(dependency));
    }
    return ModOpenError::Good;
}

// Turns the object of library name to export names into one NativeLibraryManifest per member. The
// key is optional. On a bad member the error names the key as a whole, not the library at fault.
ModOpenError read_native_libraries(const json& manifest_json, ModManifest& manifest, std::string& error_param) {
    const json* libraries = find_member(manifest_json, key_native_libraries);
    if (libraries == nullptr) {
        return ModOpenError::Good;
    }
    if (!libraries->is_object()) {
        return fail(ModOpenError::IncorrectManifestFieldType, error_param, key_native_libraries);
    }
    // Members come in the object's key order (sorted by byte value).
    for (const auto& [name, exports] : libraries->items()) {
        // Checked before the conversion below, since get would throw on an element that is not a
        // string. An empty array passes and gives a library with no exports.
        if (!is_string_array(exports)) {
            return fail(ModOpenError::IncorrectManifestFieldType, error_param, key_native_libraries);
        }
        manifest.native_libraries.push_back(NativeLibraryManifest {name, exports.get<std::vector<std::string>>()});
    }
    return ModOpenError::Good;
}

// Works in two passes over the options: the first parses each option, the second resolves the
// references between them. `config` may be null; the options still go through the first pass, so a
// malformed one is reported, but the second is skipped. A missing schema is fine, while a schema
// without "options" is an error.
ModOpenError read_config_schema(const json& manifest_json, config::Config* config, std::string& error_param) {
    const json* schema = find_member(manifest_json, key_config_schema);
    if (schema == nullptr) {
        return ModOpenError::Good;
    }
    if (!schema->is_object()) {
        return fail(ModOpenError::IncorrectManifestFieldType, error_param, key_config_schema);
    }
    const json* options = find_member(*schema, key_options);
    if (options == nullptr) {
        return fail(ModOpenError::MissingConfigSchemaField, error_param, key_options);
    }
    if (!options->is_array()) {
        return fail(ModOpenError::IncorrectManifestFieldType, error_param, key_options);
    }
    for (const json& option : *options) {
        if (const ModOpenError result = parse_config_option(option, config, error_param); result != ModOpenError::Good) {
            return result;
        }
    }
    // The second pass takes the config by reference, so a null one has to leave here.
    if (config == nullptr) {
        return ModOpenError::Good;
    }
    // Every option exists now, so a dependency may name a later one.
    for (const json& option : *options) {
        // The result carries no detail of its own, so the two failures below put the name of the
        // faulty field into error_param.
        const ModOpenError result = parse_option_dependencies(option, *config);
        if (result == ModOpenError::InvalidDisableOptionDependency) {
            return fail(result, error_param, "disabled_from");
        }
        if (result == ModOpenError::InvalidHiddenOptionDependency) {
            return fail(result, error_param, "hidden_from");
        }
    }
    return ModOpenError::Good;
}

} // namespace

// ---- Versions and ids ---------------------------------------------------------------

int compare_versions(const Version& a, const Version& b) {
    // The first field that differs decides and the later ones are not looked at: 1.2.9 against
    // 1.3.0 gives -1 at the minor number, whatever the patch numbers are.
    if (a.major != b.major) {
        return a.major < b.major ? -1 : 1;
    }
    if (a.minor != b.minor) {
        return a.minor < b.minor ? -1 : 1;
    }
    if (a.patch != b.patch) {
        return a.patch < b.patch ? -1 : 1;
    }
    return 0;
}

// A minimum, not a compatibility range: an equal version meets it, and so does a higher major one,
// as 2.0.0 does for 1.4.0.
bool version_meets(const Version& version, const Version& required) {
    return compare_versions(version, required) >= 0;
}

// Accepts an identifier of ASCII letters, digits and underscores that does not start with a digit,
// plus the two special ids "*" and ".". parse_dependency_string relies on it; the manifest's own
// id is checked by is_valid_save_name instead, in parse_mod_manifest.
bool validate_mod_id(const std::string& mod_id) {
    if (mod_id.empty()) {
        return false;
    }
    if (mod_id == "*" || mod_id == ".") {
        return true;
    }
    // The ranges are spelled out so that the answer does not depend on the C locale, and so that
    // bytes above 127, negative where char is signed, are simply refused.
    const auto is_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    // front() needs the empty check above. "2fast" fails here, "_2fast" passes, and "my-mod"
    // passes here but fails in the loop at the hyphen.
    if (!is_letter(mod_id.front()) && mod_id.front() != '_') {
        return false;
    }
    for (const char c : mod_id) {
        if (!is_letter(c) && !is_digit(c) && c != '_') {
            return false;
        }
    }
    return true;
}

// Splits "id" or "id:version" at the first colon; anything after it, further colons included, goes
// to the version parser. `dependency` is written only once both halves are accepted, so a failure
// leaves it as it was. Its `optional` flag is left to the caller.
bool parse_dependency_string(const std::string& text, Dependency& dependency) {
    const std::size_t colon = text.find(':');
    // Without a colon `colon` is npos, and substr(0, npos) yields the whole text as the id. The
    // version then stays default-constructed. For ":1.0.0" the id is empty and validate_mod_id
    // refuses it.
    std::string mod_id = text.substr(0, colon);
    Version version;
    if (colon != std::string::npos && !Version::from_string(std::string_view(text).substr(colon + 1), version)) {
        return false;
    }
    if (!validate_mod_id(mod_id)) {
        return false;
    }
    dependency.mod_id = std::move(mod_id);
    dependency.version = std::move(version);
    return true;
}

// ---- Keyed readers -------------------------------------------------------------------

namespace {

// A string or boolean key: `has_type` tells whether the JSON value is one.
template <typename T>
ModOpenError get_scalar_field(const json& object, const std::string& key, bool required, T& out, std::string& error_param,
    const T& default_value, FieldCodes codes, bool (json::*has_type)() const noexcept) {
    // find_member also returns null when `object` is not an object, so that case is treated as a
    // missing key. A key present with the JSON value null is not missing: it fails the type check
    // below and never gets the default.
    const json* value = find_member(object, key);
    if (value == nullptr) {
        if (required) {
            return fail(codes.missing, error_param, key);
        }
        // The default is written only for an absent optional key. Both failures leave `out`
        // untouched.
        out = default_value;
        return ModOpenError::Good;
    }
    // Has to come before get<T>(), which throws on a value of another type.
    if (!(value->*has_type)()) {
        return fail(codes.wrong_type, error_param, key);
    }
    out = value->get<T>();
    return ModOpenError::Good;
}

} // namespace

ModOpenError get_string_field(const json& object, const std::string& key, bool required, std::string& out, std::string& error_param,
    const std::string& default_value, FieldCodes codes) {
    return get_scalar_field(object, key, required, out, error_param, default_value, codes, &json::is_string);
}

ModOpenError get_bool_field(
    const json& object, const std::string& key, bool required, bool& out, std::string& error_param, bool default_value, FieldCodes codes) {
    return get_scalar_field(object, key, required, out, error_param, default_value, codes, &json::is_boolean);
}

// Unlike the scalar readers this one has no default: an absent optional key leaves `out` as the
// caller passed it, so the caller should hand in an empty vector if absent is to mean empty.
ModOpenError get_string_vector_field(
    const json& object, const std::string& key, bool required, std::vector<std::string>& out, std::string& error_param, FieldCodes codes) {
    const json* value = find_member(object, key);
    if (value == nullptr) {
        return required ? fail(codes.missing, error_param, key) : ModOpenError::Good;
    }
    if (!get_string_vector(*value, out)) {
        return fail(codes.wrong_type, error_param, key);
    }
    return ModOpenError::Good;
}

// The key is always required here. The detail tells the two kinds of failure apart: a missing or
// mistyped key reports the key's name, a string that is not a version reports that string under
// `invalid_code`, which lets the two version fields have separate error codes.
ModOpenError get_version_field(
    const json& object, const std::string& key, Version& out, ModOpenError invalid_code, std::string& error_param) {
    std::string text;
    if (const ModOpenError result = get_string_field(object, key, true, text, error_param); result != ModOpenError::Good) {
        return result;
    }
    if (!Version::from_string(text, out)) {
        return fail(invalid_code, error_param, text);
    }
    return ModOpenError::Good;
}

// ---- The manifest ---------------------------------------------------------------------

ModOpenError parse_mod_manifest(ModManifest& manifest, const std::vector<char>& bytes, std::string& error_param, config::Config* config) {
    // The JSON parser takes a NUL byte for the end of its input and would
    // accept a manifest followed by a NUL and anything at all; JSON text never
    // holds one (control characters are escaped), so one makes it unparsable.
    if (std::find(bytes.begin(), bytes.end(), '\0') != bytes.end()) {
        // This and the two returns below leave error_param alone, as there is no key to name yet.
        return ModOpenError::FailedToParseManifest;
    }
    // No exceptions, no comments: a parse error is a discarded value.
    const json manifest_json = json::parse(bytes.begin(), bytes.end(), nullptr, false, false);
    if (manifest_json.is_discarded()) {
        return ModOpenError::FailedToParseManifest;
    }
    // Well-formed JSON of another kind, such as [] or 3, gets its own code. Without this check
    // find_member would find nothing and the error would blame a missing "game_id".
    if (!manifest_json.is_object()) {
        return ModOpenError::InvalidManifestSchema;
    }

    std::string game_id;
    ModOpenError result = get_string_field(manifest_json, key_game_id, true, game_id, error_param);
    if (result != ModOpenError::Good) {
        return result;
    }
    // The JSON holds a single id but the manifest keeps a list. The id is appended, as are
    // dependencies and libraries, so the manifest passed in should be a fresh one.
    manifest.mod_game_ids.push_back(std::move(game_id));

    if ((result = get_string_field(manifest_json, key_id, true, manifest.mod_id, error_param)) != ModOpenError::Good) {
        return result;
    }
    // The id names the mod's option file ("mod_config/<id>.json") and its save
    // folder ("saves/<id>/"): it must lead to a folder of its own, never to
    // the saves folder itself (".", where the game's own save lies) or to one
    // that Windows shares with another id or takes for a device.
    if (!is_valid_save_name(manifest.mod_id)) {
        return fail(ModOpenError::IncorrectManifestFieldType, error_param, key_id);
    }

    // The || chain stops at the first field that fails, with its code in `result` and its detail
    // in error_param. When several fields are bad, the order here therefore decides which one is
    // reported. Fields read before the failure stay filled in, so after an error the manifest is
    // only partly set. An absent "enabled_by_default" reads as true, an absent "custom_gamemode"
    // as false.
    if ((result = get_string_field(manifest_json, key_display_name, true, manifest.display_name, error_param)) != ModOpenError::Good ||
        (result = get_string_field(manifest_json, key_description, false, manifest.description, error_param)) != ModOpenError::Good ||
        (result = get_string_field(manifest_json, key_short_description, false, manifest.short_description, error_param)) !=
            ModOpenError::Good ||
        (result = get_version_field(manifest_json, key_version, manifest.version, ModOpenError::InvalidVersionString, error_param)) !=
            ModOpenError::Good ||
        (result = get_string_vector_field(manifest_json, key_authors, true, manifest.authors, error_param)) != ModOpenError::Good ||
        (result = get_version_field(manifest_json, key_minimum_version, manifest.minimum_talvex_version,
             ModOpenError::InvalidMinimumTalvexVersionString, error_param)) != ModOpenError::Good ||
        (result = get_bool_field(manifest_json, key_enabled_by_default, false, manifest.enabled_by_default, error_param, true)) !=
            ModOpenError::Good ||
        (result = get_bool_field(manifest_json, key_custom_gamemode, false, manifest.custom_gamemode, error_param, false)) !=
            ModOpenError::Good ||
        // The required list is read and checked whole before the optional one.
        (result = read_dependency_list(manifest_json, key_dependencies, false, manifest, error_param)) != ModOpenError::Good ||
        (result = read_dependency_list(manifest_json, key_optional_dependencies, true, manifest, error_param)) != ModOpenError::Good ||
        (result = read_native_libraries(manifest_json, manifest, error_param)) != ModOpenError::Good) {
        return result;
    }
    // Read last, so no option reaches `config` unless the rest of the manifest was accepted.
    return read_config_schema(manifest_json, config, error_param);
}

} // namespace talvex::mods
