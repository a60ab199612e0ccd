#pragma once
// A texture pack stored as a zip archive (".osz"): mapped into memory once,
// its central directory read once into a name table, every file read from
// the mapping. Entries are stored, DEFLATE or Zstandard (method 93); others
// and folders are absent. An optional base path selects the folder inside
// the archive that is the pack root. Names are exact: letter case matters
// and nothing is resolved.

#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>

#include "ostrel/memory/file_system.h"
#include "platform/platform.h"

namespace Ostrel {

struct FileSystemZipEntry {
    enum Method : std::uint32_t { Stored = 0, Deflate = 1, Zstandard = 2 };
    std::uint64_t localHeaderOffset = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    std::uint32_t crc32 = 0; // never compared
    std::uint32_t method = Stored;
};

using FileSystemZipTable = std::unordered_map<std::string, FileSystemZipEntry>;

class FileSystemZipIterator final : public FileSystemIteratorImplementation {
public:
    explicit FileSystemZipIterator(FileSystemZipTable::const_iterator position) : position(position) {}
    const std::string& value() override { return position->first; }
    void increment() override { ++position; }
    bool equals(const FileSystemIteratorImplementation& other) const override {
        return position == static_cast<const FileSystemZipIterator&>(other).position;
    }

private:
    FileSystemZipTable::const_iterator position;
};

class FileSystemZip final : public FileSystem {
public:
    // The archive's file system, or none when it cannot be mapped or its
    // central directory cannot be read whole (the end record missing, more
    // than one disk, a record damaged or outside the directory).
    static std::unique_ptr<FileSystemZip> create(const std::filesystem::path& archivePath, const std::string& basePath);
    ~FileSystemZip() override;

    FileSystemIterator begin() override;
    FileSystemIterator end() override;
    // The whole entry into `destination`: false when it is absent, larger
    // than `size`, damaged (its header or data outside the archive, a wrong
    // signature), does not decode to exactly its size, or lies past the end
    // of an archive another program cut short while it is open. Any thread:
    // reads only the table and the mapping. The CRC-32 is not checked.
    bool load(const std::string& path, std::uint8_t* destination, std::uint64_t size) override;
    // What the archive claims; 0 when absent.
    std::uint64_t getSize(const std::string& path) override;
    bool exists(const std::string& path) override;
    // The path unchanged.
    std::string makeCanonical(const std::string& path) override { return path; }
    std::string name() const override;

    const FileSystemZipTable& table() const { return entries; }

private:
    FileSystemZip() = default;
    bool open(const std::filesystem::path& archivePath, const std::string& basePath);

    FileSystemZipTable entries;
    std::shared_ptr<FileSystemZipIterator> endIterator;
    std::filesystem::path archivePath;
    platform::MemoryMappedFile mapping;
    std::string basePrefix;
};

} // namespace Ostrel
