#pragma once
// A mod's manifest "mod.json": the record it is parsed into, its version and
// dependency strings, and the config schema through which a mod declares its
// options (they become options of the mod's talvex::config::Config).
//
// The parser keeps no state and throws nothing for bad input: every failure
// is one ModOpenError code with a detail text (`error_param`: the offending
// key or string). On a failure the fields read so far stay in the manifest and
// the options parsed so far stay in the configuration; the caller drops both.

#include "talvex/config.h"
#include "talvex/mod_interface.h"
#include "talvex/mods/mod_files.h"
#include "talvex/version.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace talvex::mods {

// Dependency (a mod this mod needs or can use, with the lowest version of it
// that serves) is declared with ModDetails in talvex/mod_interface.h.

// A native library the mod's code imports from, and the functions it takes.
struct NativeLibraryManifest {
    std::string name;
    std::vector<std::string> exports;
};

struct ModManifest {
    std::filesystem::path mod_root_path;   // the archive or folder; set by the opener
    std::vector<std::string> mod_game_ids; // the parser stores the one "game_id"
    std::string mod_id;
    std::string display_name;
    std::string description;
    std::string short_description;
    std::vector<std::string> authors;
    std::vector<Dependency> dependencies;                            // required ones first, in file order, then optional ones
    std::unordered_map<std::string, std::size_t> dependencies_by_id; // the first record of an id wins
    Version minimum_talvex_version;
    Version version;
    bool enabled_by_default = true;
    bool custom_gamemode = false;
    std::vector<NativeLibraryManifest> native_libraries;
    std::unique_ptr<ModFileHandle> file_handle;
};

// Option type names of a config schema, exact letter case: "Enum", "Number",
// "String", "Bool".
extern const std::unordered_map<std::string, config::ConfigOptionType> config_option_type_names;

// Fills `manifest` from the bytes of "mod.json" (one JSON object; comments and
// trailing commas are errors). With a configuration the schema's options and
// their "disabled_from" / "hidden_from" dependencies are added to it; without
// one (a dropped archive being inspected) the options are checked and
// dropped, and the dependencies are not read.
//
// Besides the format's own rules, an "id" that could not serve as a file name
// of its own (it names the mod's option file and save folder: empty, ".",
// "..", a path separator, ':', a control character, a trailing '.' or space,
// or a Windows device name such as "CON" or "nul.txt") is refused on every
// system as IncorrectManifestFieldType with the detail "id".
ModOpenError parse_mod_manifest(ModManifest& manifest, const std::vector<char>& bytes, std::string& error_param, config::Config* config);

// "<mod id>" (any version: 0.0.0) or "<mod id>:<version>", split at the first
// ':'. Fills `dependency` (leaving `optional` alone) only when the string
// follows that syntax.
bool parse_dependency_string(const std::string& text, Dependency& dependency);

// "*" (the base game), "." (the mod itself), or a letter or '_' followed by
// letters, digits and '_'.
bool validate_mod_id(const std::string& mod_id);

// One option object of "config_schema"."options"; added to `config` when it
// is given.
ModOpenError parse_config_option(const nlohmann::json& option, config::Config* config, std::string& error_param);

// The option's "disabled_from" and "hidden_from", recorded in `config`, where
// the option (by its "id") and the controlling option must already be.
// Good, InvalidDisableOptionDependency or InvalidHiddenOptionDependency.
ModOpenError parse_option_dependencies(const nlohmann::json& option, config::Config& config);

// Versions are ordered by major, then minor, then patch, as signed numbers;
// the suffix takes no part. Negative, zero or positive as `a` comes before,
// with or after `b`.
int compare_versions(const Version& a, const Version& b);
// Whether `version` is not ordered before `required`.
bool version_meets(const Version& version, const Version& required);

// ---- Keyed readers ----------------------------------------------------------------
// Each reads `key` of `object`: present with the right JSON type gives the
// value; present otherwise (null included) gives `codes.wrong_type`; absent
// gives `codes.missing` when required, else the default (strings and
// booleans) or leaves `out` as it is (string arrays). A failure sets
// `error_param` to the key.

struct FieldCodes {
    ModOpenError missing = ModOpenError::MissingManifestField;
    ModOpenError wrong_type = ModOpenError::IncorrectManifestFieldType;
};
// The codes for the keys of an option object.
inline constexpr FieldCodes option_field_codes {ModOpenError::MissingConfigSchemaField, ModOpenError::IncorrectConfigSchemaType};

ModOpenError get_string_field(const nlohmann::json& object, const std::string& key, bool required, std::string& out,
    std::string& error_param, const std::string& default_value = {}, FieldCodes codes = {});
ModOpenError get_bool_field(const nlohmann::json& object, const std::string& key, bool required, bool& out, std::string& error_param,
    bool default_value = false, FieldCodes codes = {});
// An array whose elements are all strings; a wrong type leaves `out` empty.
ModOpenError get_string_vector_field(const nlohmann::json& object, const std::string& key, bool required, std::vector<std::string>& out,
    std::string& error_param, FieldCodes codes = {});
// A required string in the version syntax; one that does not parse gives
// `invalid_code` with the string itself as `error_param`.
ModOpenError get_version_field(
    const nlohmann::json& object, const std::string& key, Version& out, ModOpenError invalid_code, std::string& error_param);

} // namespace talvex::mods
