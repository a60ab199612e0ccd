#pragma once
// Fixture mods for tests: zip archives and folders with the files a test
// gives, a "mod.json" builder, and damaged copies of archives (a wrong
// checksum, a member declaring another size).
//
// Every function throws std::runtime_error naming the file when it cannot do
// its job: a fixture that was not made must stop the test, not pass as
// another case.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace modtools {

// Files of a mod in order: "/"-separated path inside the mod -> content. A
// name ending in '/' is a folder entry of the archive.
using ModFiles = std::vector<std::pair<std::string, std::string>>;

enum class Compression { Stored, Deflate };

// A zip archive with the members in the given order (replacing any file at
// `path`).
void write_zip_mod(const std::filesystem::path& path, const ModFiles& files, Compression compression = Compression::Deflate);
// A folder with the files (folders created as needed).
void write_folder_mod(const std::filesystem::path& folder, const ModFiles& files);

// Builds "mod.json". Starts from a manifest with every required key, valid
// for the given id and game:
// {"game_id", "id", "display_name": "Mod <id>", "version": "1.0.0",
//  "authors": ["Tester"], "minimum_talvex_version": "0.1.0"}.
class ModJson {
public:
    explicit ModJson(const std::string& id, const std::string& game_id = "korvalis64");

    ModJson& set(const std::string& key, nlohmann::json value);
    ModJson& remove(const std::string& key);
    // Appends an option object to "config_schema"."options".
    ModJson& option(nlohmann::json option);

    const nlohmann::json& value() const { return json_; }
    std::string text() const { return json_.dump(); }
    operator std::string() const { return text(); }

private:
    nlohmann::json json_;
};

// Damage an archive written by write_zip_mod, in its local and central
// headers alike: a checksum that does not match the member's data, or a
// declared uncompressed size other than the real one.
void corrupt_member_checksum(const std::filesystem::path& archive, const std::string& member);
void set_member_declared_size(const std::filesystem::path& archive, const std::string& member, std::uint32_t size);

} // namespace modtools
