#pragma once
// A texture pack stored as a folder: its regular files at any depth, read
// through the platform's file-system library. Paths are refused (names
// nothing) when they are empty, rooted or climb out of the folder, and so is
// a path that a link carries outside it.

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "ostrel/file_system.h"

namespace Ostrel {

// A walk over the regular files below a folder. Walking errors are raised as
// std::filesystem::filesystem_error named after the failing operation.
class FileSystemDirectoryIterator final : public FileSystemIteratorImplementation {
public:
    // The end of every walk.
    FileSystemDirectoryIterator() = default;
    // At the first regular file below `basePath`.
    explicit FileSystemDirectoryIterator(const std::filesystem::path& basePath);

    // The file's path relative to the folder, with the system's separator.
    const std::string& value() override;
    void increment() override;
    bool equals(const FileSystemIteratorImplementation& other) const override;

private:
    void skipToRegularFile();

    std::filesystem::recursive_directory_iterator walk;
    std::filesystem::path basePath;
    std::filesystem::path canonicalBase;
    // The walk lists a folder's files together: the last folder made
    // canonical serves its neighbours.
    std::filesystem::path lastParent;
    std::filesystem::path lastParentCanonical;
    std::string cachedValue;
    bool cachedValueValid = false;
};

class FileSystemDirectory final : public FileSystem {
public:
    explicit FileSystemDirectory(const std::filesystem::path& basePath);

    FileSystemIterator begin() override;
    FileSystemIterator end() override;
    // Reads up to `size` bytes; a shorter file is still read whole.
    bool load(const std::string& path, std::uint8_t* destination, std::uint64_t size) override;
    std::uint64_t getSize(const std::string& path) override;
    // Anything (a file or a folder) at the path; an error other than a
    // missing path is raised, named "exists".
    bool exists(const std::string& path) override;
    // The stored path the system resolves it to (links followed, the letter
    // case stored on disk where the system ignores case), relative to the
    // folder; empty when it does not exist or lies outside the folder (which
    // is reported once on standard error).
    std::string makeCanonical(const std::string& path) override;
    std::string name() const override;

private:
    // The existing file system entry the pack path leads to, followed
    // through links, when it lies inside the folder; `error` holds why not
    // when it is missing or unreadable.
    std::optional<std::filesystem::path> resolveInside(const std::string& path, std::error_code& error, bool& outside) const;
    // The pack folder (relative, normalised) made canonical, when it exists
    // and lies inside the pack.
    std::optional<std::filesystem::path> resolveFolder(const std::filesystem::path& relative, std::error_code& error, bool& outside) const;

    std::filesystem::path basePath;
    std::filesystem::path canonicalBase;
    std::shared_ptr<FileSystemDirectoryIterator> endIterator;
    // Folders already made canonical and found inside the pack, by their
    // normalised pack path. Resolving every component of every path through
    // the system costs a link read per component; a pack names thousands of
    // files in a few folders, so each folder is resolved once and each file
    // costs one look at its own entry (a link there is resolved whole).
    // Stream threads resolve paths at the same time, hence the lock.
    mutable std::mutex foldersMutex;
    mutable std::unordered_map<std::string, std::filesystem::path> resolvedFolders;
};

} // namespace Ostrel
