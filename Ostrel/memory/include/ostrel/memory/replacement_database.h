#pragma once
// A texture pack's database ("ostrel.json"): its replacement entries, the
// pack's defaults, the wildcard filters that choose operations and shifts by
// path, the extra files, and the index from texture hashes to entries. Read
// from and written to JSON (nlohmann-json, through from_json / to_json), and
// resolved against the pack's files into the lookup table the texture cache
// searches (resolvePaths).

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace Ostrel {

class FileSystem;

enum class ReplacementAutoPath : std::uint32_t { Ostrel = 0, Rice = 1 };
// When a replacement file is loaded: with the pack (Preload), by the stream
// threads on demand (Stream), at once by the upload thread (Stall), or as the
// filters and the default say (Auto).
enum class ReplacementOperation : std::uint32_t { Preload = 0, Stream = 1, Stall = 2, Auto = 3 };
// The sampling offset of a replacement.
enum class ReplacementShift : std::uint32_t { None = 0, Half = 1, Auto = 2 };

struct ReplacementConfiguration {
    ReplacementAutoPath autoPath = ReplacementAutoPath::Ostrel;
    ReplacementOperation defaultOperation = ReplacementOperation::Stream;
    ReplacementShift defaultShift = ReplacementShift::Half;
    std::uint32_t configurationVersion = 3;
    std::uint32_t hashVersion = 5;
    friend bool operator==(const ReplacementConfiguration&, const ReplacementConfiguration&) = default;
};

struct ReplacementHashes {
    std::string ostrel; // the texture hash as hexadecimal text
    std::string rice;   // the name in the "rice" naming scheme, may be empty
    friend bool operator==(const ReplacementHashes&, const ReplacementHashes&) = default;
};

struct ReplacementTexture {
    std::string path; // relative to the pack root, with or without extension
    ReplacementHashes hashes;
    ReplacementOperation operation = ReplacementOperation::Auto;
    ReplacementShift shift = ReplacementShift::Auto;
    friend bool operator==(const ReplacementTexture&, const ReplacementTexture&) = default;
};

struct ReplacementOperationFilter {
    std::string wildcard; // forward slashes
    ReplacementOperation operation = ReplacementOperation::Stream;
    friend bool operator==(const ReplacementOperationFilter&, const ReplacementOperationFilter&) = default;
};

struct ReplacementShiftFilter {
    std::string wildcard; // forward slashes
    ReplacementShift shift = ReplacementShift::Half;
    friend bool operator==(const ReplacementShiftFilter&, const ReplacementShiftFilter&) = default;
};

// A replacement found for a texture: which pack, which file, and how it is
// loaded and sampled (resolved, and as configured).
struct ReplacementCheck {
    std::uint32_t directoryIndex = 0;
    std::uint64_t hash = 0; // the texture-map key of the texture replaced
    std::string relativePath;
    std::uint32_t operation = std::uint32_t(ReplacementOperation::Auto);
    std::uint32_t configuredOperation = std::uint32_t(ReplacementOperation::Auto);
    std::uint32_t shift = std::uint32_t(ReplacementShift::Auto);
    std::uint32_t configuredShift = std::uint32_t(ReplacementShift::Auto);
    friend bool operator==(const ReplacementCheck&, const ReplacementCheck&) = default;
};

// One pack's table from texture hashes to its files.
using ReplacementLookupMap = std::unordered_map<std::uint64_t, ReplacementCheck>;

class ReplacementDatabase {
public:
    static constexpr const char* fileName = "ostrel.json";
    static constexpr std::uint32_t currentConfigurationVersion = 3;
    static constexpr std::uint32_t newestHashVersion = 5;

    // Replaces the entry with the same hash in place, or appends it; returns
    // its position.
    std::uint32_t addReplacement(const ReplacementTexture& texture);
    // A copy of the entry indexed under `hash`, or a default entry (empty
    // hashes) when there is none.
    ReplacementTexture getReplacement(std::uint64_t hash) const;
    // Rebuilds the hash index from the entries; of several entries with the
    // same hash the last one wins.
    void buildHashMaps();

    // `operation` unless it is Auto, else the last operation filter whose
    // wildcard matches the whole path, else the pack's default.
    ReplacementOperation resolveOperation(const std::string& relativePath, ReplacementOperation operation) const;
    ReplacementShift resolveShift(const std::string& relativePath, ReplacementShift shift) const;

    // Fills one pack's lookup map and the set of its files to preload from
    // the entries and the pack's files (both start empty). An entry whose path
    // leads outside the pack adds nothing and is reported on standard error.
    // Walking errors of the file system propagate.
    void resolvePaths(FileSystem* fileSystem, std::uint32_t directoryIndex, ReplacementLookupMap& lookupMap,
        std::unordered_set<std::string>& preloadPaths) const;
    // Resolve every record's operation (shift) again from its configured one,
    // after the defaults or filters changed.
    void resolveOperations(ReplacementLookupMap& lookupMap) const;
    void resolveShifts(ReplacementLookupMap& lookupMap) const;

    ReplacementConfiguration config;
    std::vector<ReplacementTexture> textures;
    std::vector<ReplacementOperationFilter> operationFilters;
    std::vector<ReplacementShiftFilter> shiftFilters;
    std::vector<std::string> extraFiles;
    // Texture hash -> position in `textures`.
    std::unordered_map<std::uint64_t, std::uint32_t> hashIndex;
};

// The JSON file's form. Reading takes every key as optional with its default;
// a value of the wrong JSON type (the root included) raises the library's
// type error. An enumerator text that matches none reads as the type's first
// enumerator. Writing omits Auto operations and shifts of entries.
void to_json(nlohmann::json& json, const ReplacementDatabase& database);
void from_json(const nlohmann::json& json, ReplacementDatabase& database);
// The database as its file holds it: indentation of 4, one final newline.
std::string writeReplacementDatabase(const ReplacementDatabase& database);

// Exactly 16 lower-case hexadecimal digits.
std::string hashToString(std::uint64_t hash);
// The numeric value of hash text: leading white space skipped, an optional
// 0x prefix, digits up to the first other character; 0 without digits, all
// ones when too large.
std::uint64_t hashFromString(std::string_view text);
// The path without a final ".dds" or ".png" (any letter case).
std::string removeKnownExtension(const std::string& path);
// Whether `pattern` matches the whole of `path`, byte by byte: "*" matches
// any run (also "/" and nothing), "?" exactly one byte.
bool wildcardMatch(std::string_view pattern, std::string_view path);

} // namespace Ostrel
