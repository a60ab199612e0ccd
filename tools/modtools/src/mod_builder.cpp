/*
 * Writes one list of named contents either as a zip archive or as a folder tree, holds the JSON
 * description of a mod, and damages finished archives on purpose. The two damaging functions share
 * a helper that loads the whole archive, edits the member's central and local headers in memory
 * and writes the result back. They need an archive that already exists on disk, so they come after
 * write_zip_mod. Failed reads, writes and libzip calls that are checked end in a
 * std::runtime_error that names the path.
 */
#include "modtools/mod_builder.h"

#include <zip.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>

namespace modtools {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const fs::path& path, const std::string& what) {
    throw std::runtime_error("modtools: " + path.string() + ": " + what);
}

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        fail(path, "cannot be read");
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open also leaves the stream in a failed state, so this check covers it too.
    if (!out) {
        fail(path, "cannot be written");
    }
}

std::uint32_t read_u16(const std::string& bytes, std::size_t at) {
    // Little-endian. The casts to uint8_t matter where char is signed: a byte 0x80 would otherwise
    // widen to 0xFFFFFF80 and fill the upper bits. Nothing here checks the range, so callers make
    // sure the bytes exist.
    return static_cast<std::uint8_t>(bytes[at]) | static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 1])) << 8;
}

std::uint32_t read_u32(const std::string& bytes, std::size_t at) {
    return read_u16(bytes, at) | read_u16(bytes, at + 2) << 16;
}

void write_u32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
    }
}

// Zip header layout: the central directory record (signature PK\1\2) holds the
// checksum at 16, the uncompressed size at 24, the name's length at 28, the
// local header's offset at 42 and the name at 46; the local header (PK\3\4)
// holds the checksum at 14 and the uncompressed size at 22.
constexpr std::uint32_t central_signature = 0x02014B50;
constexpr std::uint32_t local_signature = 0x04034B50;

// Rewrites one 32-bit field of the member's central and local headers.
void patch_member_field(const fs::path& archive, const std::string& member, std::size_t central_offset, std::size_t local_offset,
    const std::function<std::uint32_t(std::uint32_t)>& change) {
    std::string bytes = read_bytes(archive);
    // Tries every byte position, since records have variable length and no index is read first.
    // The bound keeps the 46 fixed bytes of a record inside the file, which makes the field reads
    // below valid.
    for (std::size_t at = 0; at + 46 <= bytes.size(); ++at) {
        if (read_u32(bytes, at) != central_signature) {
            continue;
        }
        const std::size_t name_length = read_u16(bytes, at + 28);
        // The length is checked against the file before the name is compared, and a longer name
        // that merely starts with `member` does not match.
        if (at + 46 + name_length > bytes.size() || bytes.compare(at + 46, name_length, member) != 0 || name_length != member.size()) {
            continue;
        }
        const std::size_t local = read_u32(bytes, at + 42);
        // 30 bytes is the fixed part of a local header, so the fields at 14 and 22 lie inside it.
        if (local + 30 > bytes.size() || read_u32(bytes, local) != local_signature) {
            fail(archive, "local header of " + member + " not found");
        }
        // `change` runs once for each header, on that header's own value. The file is rewritten
        // only after both are patched.
        write_u32(bytes, at + central_offset, change(read_u32(bytes, at + central_offset)));
        write_u32(bytes, local + local_offset, change(read_u32(bytes, local + local_offset)));
        write_bytes(archive, bytes);
        return;
    }
    fail(archive, "no member " + member);
}

} // namespace

void write_zip_mod(const fs::path& path, const ModFiles& files, Compression compression) {
    int error = 0;
    // libzip takes file names in UTF-8 on every system (wide calls on Windows).
    const std::u8string name_utf8 = path.u8string();
    zip_t* archive = zip_open(reinterpret_cast<const char*>(name_utf8.c_str()), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) {
        fail(path, "cannot be created");
    }
    for (const auto& [name, content] : files) {
        // A name ending in a slash stands for a folder, and its content is ignored.
        if (!name.empty() && name.back() == '/') {
            if (zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_UTF_8) < 0) {
                zip_discard(archive);
                fail(path, "cannot add folder " + name);
            }
            continue;
        }
        // The content stays alive in `files` until zip_close has written it.
        zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
        const zip_int64_t index = source == nullptr ? -1 : zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0) {
            // libzip takes over the source only when zip_file_add succeeds, so a failure leaves it
            // to be freed here. Freeing a null source does nothing.
            zip_source_free(source);
            zip_discard(archive);
            fail(path, "cannot add " + name);
        }
        zip_set_file_compression(
            archive, static_cast<zip_uint64_t>(index), compression == Compression::Stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
    }
    if (zip_close(archive) != 0) {
        // A failed zip_close leaves the archive open, so it still has to be discarded.
        zip_discard(archive);
        fail(path, "cannot be written");
    }
}

void write_folder_mod(const fs::path& folder, const ModFiles& files) {
    fs::create_directories(folder);
    for (const auto& [name, content] : files) {
        const fs::path target = folder / fs::path(name);
        if (!name.empty() && name.back() == '/') {
            fs::create_directories(target);
            continue;
        }
        // Parent folders are made on demand, so files need no folder entry listed before them.
        fs::create_directories(target.parent_path());
        write_bytes(target, content);
    }
}

// nlohmann reads a list made up of pairs that start with a string as an object, while the
// one-element list for "authors" stays an array.
ModJson::ModJson(const std::string& id, const std::string& game_id)
    : json_ {{"game_id", game_id}, {"id", id}, {"display_name", "Mod " + id}, {"version", "1.0.0"}, {"authors", {"Tester"}},
          {"minimum_talvex_version", "0.1.0"}} {
}

ModJson& ModJson::set(const std::string& key, nlohmann::json value) {
    json_[key] = std::move(value);
    return *this;
}

ModJson& ModJson::remove(const std::string& key) {
    json_.erase(key);
    return *this;
}

ModJson& ModJson::option(nlohmann::json option) {
    // Indexing creates missing keys as null, and null becomes an object or array on first use. The
    // first option therefore creates both levels and later ones append.
    json_["config_schema"]["options"].push_back(std::move(option));
    return *this;
}

void corrupt_member_checksum(const fs::path& archive, const std::string& member) {
    // Flips one bit, so the stored checksum is sure to differ: 0x12345678 becomes 0x12355678. A
    // second call on the same member restores it.
    patch_member_field(archive, member, 16, 14, [](std::uint32_t crc) { return crc ^ 0x00010000u; });
}

void set_member_declared_size(const fs::path& archive, const std::string& member, std::uint32_t size) {
    // Replaces the uncompressed size whatever it was; the compressed size and the data stay as
    // they are.
    patch_member_field(archive, member, 24, 22, [size](std::uint32_t) { return size; });
}

} // namespace modtools
