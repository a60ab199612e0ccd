#pragma once
// A texture pack stored as a folder: its regular files at any depth, read
// through the platform's file-system library. Paths are refused (names
// nothing) when they are empty, rooted or climb out of the folder, and so is
// a path that a link carries outside it.
//
// Letter case is ignored as a case-insensitive system ignores it, on every
// system: a path the system does not find is looked up, ASCII letters folded
// to lower case, in a listing of the whole folder made the first time one is
// missed and kept for the life of the pack. When several stored paths fold to
// the same text, the first of them in byte order is taken ("A.png" before
// "a.png"); a path stored exactly as asked is always taken first. Folders
// that links lead to are not listed, so below a link letter case counts.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "ostrel/memory/file_system.h"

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
    // canonical (relative to the pack, with a final separator unless it is
    // the root) serves its neighbours.
    std::filesystem::path lastParent;
    bool lastParentValid = false;
    std::string lastParentRelative;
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
    // case stored on disk), relative to the folder; empty when it does not
    // exist or lies outside the folder (which is reported once on standard
    // error).
    std::string makeCanonical(const std::string& path) override;
    std::string name() const override;
    // In a batch each folder is listed once (names and the types the listing
    // gives, links not followed); a name that is listed as a file or folder
    // costs no call to the system, and a plain name missing from a folder
    // whose listing is known to be complete is missing without one.
    void beginLookupBatch() override;
    void endLookupBatch() override;

private:
    // A pack folder made canonical and found inside the pack.
    struct Folder {
        std::filesystem::path canonical;
        // Relative to the pack (UTF-8, the system's separator); empty for the
        // pack's root.
        std::string relative;
    };
    // What a pack path leads to: a name in a folder, and where a link at that
    // name leads (made canonical and found inside the pack).
    struct Location {
        const Folder* folder = nullptr;
        std::string name;
        std::optional<std::filesystem::path> linked;
        std::filesystem::path path() const;
    };
    // A folder's names, each with whether it is a link. `complete` when a
    // plain name (ASCII, no trailing dot or space, no "~") missing from it is
    // missing from the folder: the system compares names byte for byte there,
    // as a listed name with its letter case flipped, found missing, shows.
    struct Listing {
        std::unordered_map<std::string, bool> names;
        bool complete = false;
    };

    // The existing file system entry the pack path leads to, a link followed
    // when it stays inside the folder; `error` holds why not when it is
    // missing or unreadable, `outside` whether it leads out of the pack.
    std::optional<Location> locate(const std::string& path, std::error_code& error, bool& outside) const;
    // `locate` without the letter-case fallback.
    std::optional<Location> locateExact(const std::string& path, std::error_code& error, bool& outside) const;
    // The stored pack path that `normalized` (a normalised pack path) names
    // with its letter case ignored, when the folder listing holds one.
    std::optional<std::string> findFolded(const std::string& normalized) const;
    // The pack folder (a normalised pack path, empty for the root) made
    // canonical, when it exists and lies inside the pack.
    const Folder* resolveFolder(const std::string& relative, std::error_code& error, bool& outside) const;
    // In a batch, what the listing of `folder` says of `name`: a link,
    // another entry, or missing; unknown when no batch is open, the folder
    // cannot be listed, or the listing cannot tell.
    enum class Listed { Unknown, Missing, Entry, Link };
    Listed lookUpListed(const Folder& folder, const std::string& name) const;

    std::filesystem::path basePath;
    std::filesystem::path canonicalBase;
    std::shared_ptr<FileSystemDirectoryIterator> endIterator;
    // Folders already made canonical and found inside the pack, by their
    // normalised pack path. Resolving every component of every path through
    // the system costs a link read per component; a pack names thousands of
    // files in a few folders, so each folder is resolved once and each file
    // costs one look at its own entry (a link there is resolved whole), or
    // none in a batch. Entries are never removed, so a Folder stays put.
    // Stream threads resolve paths at the same time, hence the lock, which
    // also guards the batch's listings.
    mutable std::mutex foldersMutex;
    mutable std::unordered_map<std::string, Folder> resolvedFolders;
    int openBatches = 0;
    mutable std::unordered_map<const Folder*, std::optional<Listing>> listings;
    // Every file and folder of the pack (links not followed) by its pack
    // path with ASCII letters in lower case; made on the first miss.
    mutable std::mutex foldedMutex;
    mutable std::optional<std::unordered_map<std::string, std::string>> foldedPaths;
};

} // namespace Ostrel
