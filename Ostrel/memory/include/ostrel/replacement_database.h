#pragma once
// A texture pack's database ("ostrel.json"): its replacement entries, the
// pack's defaults and the resolution of "auto" operations and shifts.
//
// So far the records, the defaults, adding entries and the resolution by the
// defaults alone; the JSON file, the hash index and the wildcard filters
// come with pack loading.

#include <cstdint>
#include <string>
#include <vector>

namespace Ostrel {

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
};

struct ReplacementHashes {
    std::string ostrel; // 16 lower-case hex digits
    std::string rice;
};

struct ReplacementTexture {
    std::string path; // relative to the pack root, with or without extension
    ReplacementHashes hashes;
    ReplacementOperation operation = ReplacementOperation::Auto;
    ReplacementShift shift = ReplacementShift::Auto;
};

class ReplacementDatabase {
public:
    // Appends the entry.
    void addReplacement(const ReplacementTexture& texture);
    // `operation` unless it is Auto, else the pack's default.
    ReplacementOperation resolveOperation(const std::string& relativePath, ReplacementOperation operation) const;
    ReplacementShift resolveShift(const std::string& relativePath, ReplacementShift shift) const;

    ReplacementConfiguration config;
    std::vector<ReplacementTexture> textures;
};

// Exactly 16 lower-case hexadecimal digits.
std::string hashToString(std::uint64_t hash);
// The path without a final ".dds" or ".png" (any letter case).
std::string removeKnownExtension(const std::string& path);

} // namespace Ostrel
