#pragma once
// The input configuration file "controls.json" in the application folder: all
// profiles and the controller-to-profile associations.
//
// The file is one JSON object {"controllers": [...], "profiles": [...],
// "version": 3}. Written objects have their members in ascending byte order,
// four-space indentation and no newline after the last brace; the reader
// accepts any order. A file without "version" is read in the older form
// {"keyboard": {mappings}, "controller": {mappings}} that holds only the two
// single-player profiles.
//
// The file is the user's: no content of it stops the program. An element the
// reader cannot use is skipped with one line on standard error naming the
// file and the element; a file that is not JSON, or whose content cannot be
// used at all, is read from its ".bak" instead, else the defaults apply.
//
// Threads: loading runs once on the main thread at start-up, before devices
// are polled; saving runs on the UI thread while the game thread may read the
// store. Neither holds the store's lock while touching files.

#include "talvexinput/controller_identity.h"
#include "talvexinput/input_field.h"

#include "talvex/safe_file.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <istream>
#include <string>
#include <string_view>

namespace talvexinput {

inline constexpr const char* input_config_file_name = "controls.json";

// The application folder joined with "controls.json".
std::filesystem::path get_input_config_path();

// Creates "keyboard_sp" and "controller_sp" (profiles 0 and 1 of a fresh
// store), gives them to player 0, and loads the file at `path` (or its
// backup). True when a file was read to the end of its controller list, or
// in the version-less form; false when the defaults had to be used or the
// file lacked its "controllers" list.
bool load_input_config(const std::filesystem::path& path);
// Writes the whole store ("version" 3) through path + ".temp", keeping the
// previous file as path + ".bak" (after a load that found the file unusable
// and read the backup, the first save keeps that backup instead). True when
// the new file is in place; false leaves the file and its backup as they
// were.
bool save_input_config(const std::filesystem::path& path);

// Reads the 24 game inputs of one profile from member `member` of `object`:
// each input's binding array sets slots 0 and 1 (elements beyond the array
// leave their slot as it was, a third element is ignored); an input that is
// missing, or not an array, takes the defaults of `device`. False when
// `object` is not an object or has no member `member`. `file` names the file
// in the messages about malformed bindings.
bool read_profile_mappings(
    const nlohmann::json& object, std::int32_t profile, InputDevice device, std::string_view member, std::string_view file = {});

// Parses one JSON value from the stream; text after the first complete value
// is ignored. False when the stream is not good or the text is not JSON.
bool parse_json_stream(std::istream& in, nlohmann::json& out);
// Parses `path`, else path + ".bak". False when neither gives JSON.
bool read_json_with_backup(const std::filesystem::path& path, nlohmann::json& out);
// Writes `value` pretty-printed (four spaces, sorted members, no final
// newline) through path + ".temp" and commits it, keeping the previous file
// as path + ".bak" (unless `old` drops it: the file was found unusable and
// the backup holds the good copy). False, with the file and its backup
// untouched, when the temporary file could not be written.
bool write_json_with_backup(
    const std::filesystem::path& path, const nlohmann::json& value, talvex::OldFile old = talvex::OldFile::becomes_backup);

// JSON forms: a binding {"input_id", "input_type"}; a device kind "Controller"
// or "Keyboard" (any kind other than 1 is written as "Controller", any value
// other than "Keyboard" reads as Controller); a controller identity
// {"crc16", "product", "serial", "vendor", "version"} without its hash. The
// identity read starts from the zero identity (hash 0; the caller computes
// it) and leaves members that are missing or of the wrong type at zero (an
// empty serial).
void to_json(nlohmann::json& out, const InputField& field);
void to_json(nlohmann::json& out, const InputDevice& device);
void to_json(nlohmann::json& out, const ControllerIdentity& identity);
void from_json(const nlohmann::json& in, InputDevice& device);
void from_json(const nlohmann::json& in, ControllerIdentity& identity);

} // namespace talvexinput
