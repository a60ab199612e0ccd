#pragma once
// The file-system interface a texture pack is read through: a pack folder
// and a pack archive look the same to the code that reads its database,
// resolves its paths and streams its files. Paths are UTF-8, relative to the
// pack root, with forward slashes. Packs come from anyone: a path that is
// empty, rooted or climbs out of the pack names nothing in any of them.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Ostrel {

// One position of a walk over a pack's files.
class FileSystemIteratorImplementation {
public:
    virtual ~FileSystemIteratorImplementation() = default;
    // The current file's relative path.
    virtual const std::string& value() = 0;
    virtual void increment() = 0;
    // `other` is of the same class.
    virtual bool equals(const FileSystemIteratorImplementation& other) const = 0;
};

using FileSystemIterator = std::shared_ptr<FileSystemIteratorImplementation>;

class FileSystem {
public:
    virtual ~FileSystem() = default;
    virtual FileSystemIterator begin() = 0;
    virtual FileSystemIterator end() = 0;
    // Reads `size` bytes of the file into `destination`; false when it cannot
    // be read.
    virtual bool load(const std::string& path, std::uint8_t* destination, std::uint64_t size) = 0;
    // The file's size, 0 when it is missing.
    virtual std::uint64_t getSize(const std::string& path) = 0;
    virtual bool exists(const std::string& path) = 0;
    // The canonical relative path, empty when it cannot be made.
    virtual std::string makeCanonical(const std::string& path) = 0;
    // Where the pack is (UTF-8), for messages.
    virtual std::string name() const { return std::string(); }

    // Around many lookups in a row (a pack's database being resolved): while
    // a batch is open, a file system may answer `load`, `getSize`, `exists`
    // and `makeCanonical` from what it read of its folders once in the batch,
    // so a file added or removed meanwhile may go unseen until the batch
    // ends. Batches nest; any thread may open or close one.
    virtual void beginLookupBatch() {}
    virtual void endLookupBatch() {}
};

// A lookup batch on a file system for the life of the object.
class FileSystemLookupBatch {
public:
    explicit FileSystemLookupBatch(FileSystem& fileSystem) : fileSystem(fileSystem) { fileSystem.beginLookupBatch(); }
    ~FileSystemLookupBatch() { fileSystem.endLookupBatch(); }
    FileSystemLookupBatch(const FileSystemLookupBatch&) = delete;
    FileSystemLookupBatch& operator=(const FileSystemLookupBatch&) = delete;

private:
    FileSystem& fileSystem;
};

// The path with "." and "a/.." removed and forward slashes, when it names
// something inside a pack; nothing when it is empty after that, rooted (a
// leading slash, a drive letter, a share), climbs out with "..", or holds
// a NUL byte.
std::optional<std::string> normalizePackPath(std::string_view path);

// UTF-8 text to and from the system's paths.
std::filesystem::path pathFromUtf8(std::string_view text);
std::string pathToUtf8(const std::filesystem::path& path);

} // namespace Ostrel
