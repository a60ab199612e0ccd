#pragma once
// Texture-pack fixtures: zip archives written byte by byte (so that a test
// can use Zstandard entries, which the zip library here cannot write, and
// damage any header), payload compression, and pack folders.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>
#include <zstd.h>

namespace Ostrel::test {

inline std::vector<std::uint8_t> deflateRaw(const std::vector<std::uint8_t>& content) {
    z_stream stream {};
    deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::vector<std::uint8_t> out(deflateBound(&stream, uLong(content.size())));
    stream.next_in = const_cast<Bytef*>(content.data());
    stream.avail_in = uInt(content.size());
    stream.next_out = out.data();
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

inline std::vector<std::uint8_t> zstdFrame(const std::vector<std::uint8_t>& content) {
    std::vector<std::uint8_t> out(ZSTD_compressBound(content.size()));
    out.resize(ZSTD_compress(out.data(), out.size(), content.data(), content.size(), 3));
    return out;
}

inline std::vector<std::uint8_t> bytesOf(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// The extra field that common zip tools write into each local header and
// not into the central directory as it is: an extended timestamp
// (modification and access times) and the owner's ids.
inline std::vector<std::uint8_t> localExtraOfZipTools() {
    return {0x55, 0x54, 9, 0, 3, 0x10, 0x32, 0x54, 0x76, 0x10, 0x32, 0x54, 0x76, // "UT": flags, two times
        0x75, 0x78, 11, 0, 1, 4, 0xE8, 0x03, 0, 0, 4, 0xE8, 0x03, 0, 0};         // "ux": version, uid, gid
}

// One archive entry; the optional fields damage what the writer would
// otherwise write correctly.
struct ZipFixtureEntry {
    std::string name;
    std::uint16_t method = 0; // 0 stored, 8 DEFLATE, 93 Zstandard, any other
    std::vector<std::uint8_t> content = {};
    std::optional<std::vector<std::uint8_t>> storedBytes = std::nullopt; // in place of the compressed content
    std::optional<std::uint64_t> claimedSize = std::nullopt;             // uncompressed size in the central directory
    std::optional<std::uint32_t> claimedCompressedSize = std::nullopt;   // in both headers
    std::optional<std::uint32_t> localSignature = std::nullopt;
    std::optional<std::uint32_t> localHeaderOffset = std::nullopt;
    std::optional<std::uint16_t> localNameLength = std::nullopt;
    std::uint16_t flags = 0x0800; // general purpose: UTF-8 names
    std::vector<std::uint8_t> localExtra = localExtraOfZipTools();
};

inline void putLE(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; i++) {
        out.push_back(std::uint8_t(value >> (8 * i)));
    }
}

// The archive, its end record carrying `comment` (the archive's last bytes).
inline std::vector<std::uint8_t> zipArchive(const std::vector<ZipFixtureEntry>& entries, const std::vector<std::uint8_t>& comment = {}) {
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> central;
    for (const ZipFixtureEntry& entry : entries) {
        std::vector<std::uint8_t> stored;
        if (entry.storedBytes) {
            stored = *entry.storedBytes;
        } else if (entry.method == 8) {
            stored = deflateRaw(entry.content);
        } else if (entry.method == 93) {
            stored = zstdFrame(entry.content);
        } else {
            stored = entry.content;
        }
        const auto crc = std::uint32_t(crc32(0, entry.content.data(), uInt(entry.content.size())));
        const std::uint64_t size = entry.claimedSize.value_or(entry.content.size());
        const bool zip64 = size >= 0xFFFFFFFFu;
        const auto offset = std::uint32_t(out.size());
        putLE(out, entry.localSignature.value_or(0x04034B50u), 4);
        putLE(out, 20, 2);
        putLE(out, entry.flags, 2);
        putLE(out, entry.method, 2);
        putLE(out, 0, 2);
        putLE(out, 0x21, 2);
        putLE(out, crc, 4);
        const std::uint32_t compressedSize = entry.claimedCompressedSize.value_or(std::uint32_t(stored.size()));
        putLE(out, compressedSize, 4);
        putLE(out, zip64 ? 0xFFFFFFFFu : size, 4);
        putLE(out, entry.localNameLength.value_or(std::uint16_t(entry.name.size())), 2);
        putLE(out, entry.localExtra.size(), 2);
        out.insert(out.end(), entry.name.begin(), entry.name.end());
        out.insert(out.end(), entry.localExtra.begin(), entry.localExtra.end());
        out.insert(out.end(), stored.begin(), stored.end());

        putLE(central, 0x02014B50u, 4);
        putLE(central, zip64 ? 45 : 20, 2);
        putLE(central, zip64 ? 45 : 20, 2);
        putLE(central, entry.flags, 2);
        putLE(central, entry.method, 2);
        putLE(central, 0, 2);
        putLE(central, 0x21, 2);
        putLE(central, crc, 4);
        putLE(central, compressedSize, 4);
        putLE(central, zip64 ? 0xFFFFFFFFu : size, 4);
        putLE(central, entry.name.size(), 2);
        putLE(central, zip64 ? 12 : 0, 2);
        putLE(central, 0, 2);
        putLE(central, 0, 2);
        putLE(central, 0, 2);
        putLE(central, 0, 4);
        putLE(central, entry.localHeaderOffset.value_or(offset), 4);
        central.insert(central.end(), entry.name.begin(), entry.name.end());
        if (zip64) {
            putLE(central, 0x0001, 2);
            putLE(central, 8, 2);
            putLE(central, size, 8);
        }
    }
    const auto centralOffset = std::uint32_t(out.size());
    out.insert(out.end(), central.begin(), central.end());
    putLE(out, 0x06054B50u, 4);
    putLE(out, 0, 2);
    putLE(out, 0, 2);
    putLE(out, entries.size(), 2);
    putLE(out, entries.size(), 2);
    putLE(out, central.size(), 4);
    putLE(out, centralOffset, 4);
    putLE(out, comment.size(), 2);
    out.insert(out.end(), comment.begin(), comment.end());
    return out;
}

inline void writeFixtureFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A fresh, empty folder for one test below the temporary folder, named
// apart from every other run's; the run's folders go when the program ends.
inline std::filesystem::path freshPackFolder(const std::string& name) {
    struct RunFolder {
        std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("ostrel_pack_tests_" + std::to_string(std::random_device()()));
        ~RunFolder() {
            std::error_code error;
            std::filesystem::remove_all(path, error);
        }
    };
    static const RunFolder run;
    const std::filesystem::path folder = run.path / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

} // namespace Ostrel::test

namespace Ostrel::test {

// One file of the fixture pack: its path and how an archive stores it.
struct FixturePackFile {
    std::string path;
    std::uint16_t method;
    std::vector<std::uint8_t> content;
};

// A pack with stored, DEFLATE and Zstandard files, an auto-path file, a
// file in upper case, a Rice-named file and files that are never textures.
inline std::vector<FixturePackFile> fixturePackFiles() {
    return {
        {"textures/a.dds", 0, bytesOf("a as dds")},
        {"textures/a.png", 8, bytesOf("a as png, the .dds wins")},
        {"textures/ui/button.png", 93, bytesOf("button button button")},
        {"textures/Upper.png", 8, bytesOf("upper")},
        {"auto/00000000DEADBEEF.png", 93, bytesOf("auto path")},
        {"rice/GAME#8E2C7AF1#3#1_all.png", 0, bytesOf("rice")},
        {"notes.txt", 0, bytesOf("not a texture")},
        {"ostrel.json", 8, bytesOf("{}")},
    };
}

// Its database: filters, a default operation of "stall", entries with and
// without paths and extensions, a repeated hash and one that finds nothing.
inline const char* fixturePackDatabase() {
    return R"({
        "configuration": {"configurationVersion": 3, "autoPath": "ostrel", "defaultOperation": "stall", "hashVersion": 5},
        "operationFilters": [{"wildcard": "textures/ui/*", "operation": "preload"}],
        "shiftFilters": [{"wildcard": "*.dds", "shift": "none"}],
        "textures": [
            {"path": "textures/a", "hashes": {"ostrel": "0000000000000001"}},
            {"path": "textures\\ui\\button.PNG", "hashes": {"ostrel": "0000000000000002"}},
            {"path": "textures/Upper", "hashes": {"ostrel": "0000000000000003"}, "operation": "stream", "shift": "half"},
            {"hashes": {"ostrel": "00000000deadbeef"}},
            {"path": "textures/a.png", "hashes": {"ostrel": "0000000000000002"}},
            {"path": "missing", "hashes": {"ostrel": "0000000000000004"}},
            {"hashes": {"ostrel": "00000000DEADBEEF"}}
        ]
    })";
}

// A folder holding the fixture pack's files.
inline void writeFixturePackFolder(const std::filesystem::path& folder) {
    for (const FixturePackFile& file : fixturePackFiles()) {
        writeFixtureFile(folder / file.path, file.content);
    }
}

// The same pack as an archive, under `base` when it is not empty.
inline std::vector<std::uint8_t> fixturePackArchive(const std::string& base = "") {
    std::vector<ZipFixtureEntry> entries;
    for (const FixturePackFile& file : fixturePackFiles()) {
        entries.push_back({.name = base.empty() ? file.path : base + "/" + file.path, .method = file.method, .content = file.content});
    }
    return zipArchive(entries);
}

} // namespace Ostrel::test
