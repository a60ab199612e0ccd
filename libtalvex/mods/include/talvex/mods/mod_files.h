#pragma once
// How every step of the mod system reads a mod's files, whether the mod is a
// zip archive (".ntm", ".osz") or a plain folder in the mods folder.
//
// Paths inside a mod are relative to its root and "/"-separated; a lookup is
// exact and case-sensitive ("mod.json" is the member at the archive's root,
// not "Mod.json" nor "mod/mod.json").
//
// A handle is used by one thread at a time (the scan, the load sequence or the
// installer); it is not safe to share between threads.

#include "talvex/mod_interface.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct zip;

namespace talvex::mods {

// No file of a mod can be larger: everything a mod brings must fit in guest
// memory, which is 512 MiB. A file declared larger reads as not found, so a
// damaged or hostile archive cannot make the scan allocate gigabytes.
inline constexpr std::uint64_t max_mod_file_size = 512ull * 1024 * 1024;

class ModFileHandle {
public:
    virtual ~ModFileHandle() = default;
    // The whole file at `path`; `found` is false (and the result empty) when
    // there is no such file, it cannot be read whole, it is larger than
    // max_mod_file_size or its buffer cannot be allocated.
    virtual std::vector<char> read_file(const std::string& path, bool& found) = 0;
    virtual bool file_exists(const std::string& path) = 0;
};

// A mod that is a zip archive, read in place: the archive file stays open for
// the handle's whole life and nothing is extracted to disk.
class ZipModFileHandle final : public ModFileHandle {
public:
    // `error` becomes Good when the handle is usable; FileError when the file
    // cannot be opened for reading; InvalidZip when it is empty, not a zip
    // archive or damaged beyond its directory.
    ZipModFileHandle(const std::filesystem::path& path, ModOpenError& error);
    ~ZipModFileHandle() override;
    ZipModFileHandle(const ZipModFileHandle&) = delete;
    ZipModFileHandle& operator=(const ZipModFileHandle&) = delete;

    // A member whose data does not match its recorded checksum, or that is
    // shorter or longer than its recorded size, is not found.
    std::vector<char> read_file(const std::string& path, bool& found) override;
    bool file_exists(const std::string& path) override;

    // For the installer, which walks a dropped archive member by member.
    std::uint64_t entry_count();
    // The member's name as UTF-8 (it may hold folders); nothing when the
    // archive has no name for it or the name is 1024 bytes or longer (such a
    // name is skipped, never shortened into another one).
    std::optional<std::string> entry_name(std::uint64_t index);
    // Streams the member to `write` in chunks, each with its offset from the
    // member's start, without holding the member in memory. False when the
    // member cannot be read, `write` returns false, or the data does not match
    // the member's recorded size and checksum.
    using ChunkWriter = std::function<bool(std::uint64_t offset, const char* data, std::size_t size)>;
    bool extract_entry(std::uint64_t index, const ChunkWriter& write);
    // Whether a member of this name exists at the archive's root, letters of
    // any case ("Ostrel.JSON" finds "ostrel.json"; "sub/ostrel.json" does
    // not).
    bool file_exists_ignoring_case(const std::string& path);

private:
    std::optional<std::uint64_t> locate(const std::string& path);
    zip* archive_ = nullptr;
};

// A mod that is a folder; files are opened on each read.
class LooseModFileHandle final : public ModFileHandle {
public:
    // `error` becomes Good for a folder; FileError when the root's status
    // cannot be read; NotAFileOrFolder when it is not a folder.
    LooseModFileHandle(const std::filesystem::path& root, ModOpenError& error);

    // Only regular files (links followed) are found.
    std::vector<char> read_file(const std::string& path, bool& found) override;
    bool file_exists(const std::string& path) override;

private:
    std::optional<std::filesystem::path> file_path(const std::string& path) const;
    std::filesystem::path root_path;
};

std::unique_ptr<LooseModFileHandle> make_loose_mod_file_handle(const std::filesystem::path& root, ModOpenError& error);

} // namespace talvex::mods
