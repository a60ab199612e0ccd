// A texture pack stored as a folder.

#include "ostrel/file_system_directory.h"

#include <cstdio>
#include <fstream>
#include <system_error>

namespace Ostrel {

namespace fs = std::filesystem;

namespace {

// Whether `path` (canonical) is `base` (canonical) or below it.
bool directoryContains(const fs::path& base, const fs::path& path) {
    const fs::path relative = path.lexically_relative(base);
    return !relative.empty() && *relative.begin() != "..";
}

// `path` made canonical (through links), when it exists and lies inside
// `base` (canonical); else none, with `error` saying why and `outside` set
// where it leads out of `base`.
std::optional<fs::path> canonicalInside(const fs::path& base, const fs::path& path, std::error_code& error, bool& outside) {
    fs::path resolved = fs::canonical(path, error);
    if (error) {
        return std::nullopt;
    }
    if (!directoryContains(base, resolved)) {
        outside = true;
        error = std::make_error_code(std::errc::no_such_file_or_directory);
        return std::nullopt;
    }
    return resolved;
}

} // namespace

FileSystemDirectoryIterator::FileSystemDirectoryIterator(const fs::path& basePath) : basePath(basePath) {
    std::error_code error;
    walk = fs::recursive_directory_iterator(basePath, error);
    if (error) {
        throw fs::filesystem_error("recursive_directory_iterator::recursive_directory_iterator", basePath, error);
    }
    canonicalBase = fs::weakly_canonical(basePath, error);
    skipToRegularFile();
}

void FileSystemDirectoryIterator::skipToRegularFile() {
    while (walk != fs::recursive_directory_iterator()) {
        std::error_code error;
        // The type the folder listing gave is used where it has one; a link
        // (or a system that gives none) costs a look at what it leads to.
        if (walk->is_regular_file(error)) {
            return;
        }
        if (error) {
            const fs::file_status status = walk->status(error);
            if (error && status.type() != fs::file_type::not_found && status.type() != fs::file_type::unknown) {
                throw fs::filesystem_error("directory_entry::status", walk->path(), error);
            }
            if (!error && status.type() == fs::file_type::regular) {
                return;
            }
        }
        walk.increment(error);
        if (error) {
            throw fs::filesystem_error("recursive_directory_iterator::operator++", basePath, error);
        }
    }
}

const std::string& FileSystemDirectoryIterator::value() {
    if (!cachedValueValid) {
        // The folder part made canonical on both sides, the file's own name
        // kept (a link is listed under its own name).
        std::error_code error;
        const fs::path& entry = walk->path();
        if (lastParent.empty() || entry.parent_path() != lastParent) {
            lastParent = entry.parent_path();
            lastParentCanonical = fs::weakly_canonical(lastParent, error);
        }
        cachedValue = pathToUtf8((lastParentCanonical / entry.filename()).lexically_relative(canonicalBase).make_preferred());
        cachedValueValid = true;
    }
    return cachedValue;
}

void FileSystemDirectoryIterator::increment() {
    cachedValueValid = false;
    std::error_code error;
    walk.increment(error);
    if (error) {
        throw fs::filesystem_error("recursive_directory_iterator::operator++", basePath, error);
    }
    skipToRegularFile();
}

bool FileSystemDirectoryIterator::equals(const FileSystemIteratorImplementation& other) const {
    return walk == static_cast<const FileSystemDirectoryIterator&>(other).walk;
}

FileSystemDirectory::FileSystemDirectory(const fs::path& basePath)
    : basePath(basePath), endIterator(std::make_shared<FileSystemDirectoryIterator>()) {
    std::error_code error;
    canonicalBase = fs::canonical(basePath, error);
    if (error) {
        canonicalBase = fs::weakly_canonical(fs::absolute(basePath, error), error);
    }
}

FileSystemIterator FileSystemDirectory::begin() {
    return std::make_shared<FileSystemDirectoryIterator>(basePath);
}

FileSystemIterator FileSystemDirectory::end() {
    return endIterator;
}

std::optional<fs::path> FileSystemDirectory::resolveFolder(const fs::path& relative, std::error_code& error, bool& outside) const {
    if (relative.empty()) {
        return canonicalBase;
    }
    const std::string key = pathToUtf8(relative);
    {
        std::lock_guard lock(foldersMutex);
        const auto found = resolvedFolders.find(key);
        if (found != resolvedFolders.end()) {
            return found->second;
        }
    }
    std::optional<fs::path> resolved = canonicalInside(canonicalBase, basePath / relative, error, outside);
    if (!resolved) {
        return std::nullopt;
    }
    std::lock_guard lock(foldersMutex);
    resolvedFolders.emplace(key, *resolved);
    return resolved;
}

std::optional<fs::path> FileSystemDirectory::resolveInside(const std::string& path, std::error_code& error, bool& outside) const {
    outside = false;
    const std::optional<std::string> normalized = normalizePackPath(path);
    if (!normalized) {
        error = std::make_error_code(std::errc::no_such_file_or_directory);
        return std::nullopt;
    }
    const fs::path relative = pathFromUtf8(*normalized);
    const std::optional<fs::path> folder = resolveFolder(relative.parent_path(), error, outside);
    if (!folder) {
        return std::nullopt;
    }
    fs::path entry = *folder / relative.filename();
    const fs::file_status status = fs::symlink_status(entry, error);
    if (error) {
        return std::nullopt;
    }
    if (!fs::is_symlink(status)) {
        return entry;
    }
    return canonicalInside(canonicalBase, entry, error, outside);
}

bool FileSystemDirectory::load(const std::string& path, std::uint8_t* destination, std::uint64_t size) {
    std::error_code error;
    bool outside;
    const std::optional<fs::path> resolved = resolveInside(path, error, outside);
    if (!resolved) {
        return false;
    }
    std::ifstream file(*resolved, std::ios::binary);
    if (!file.is_open()) {
        return false;
    }
    file.read(reinterpret_cast<char*>(destination), static_cast<std::streamsize>(size));
    return !file.bad();
}

std::uint64_t FileSystemDirectory::getSize(const std::string& path) {
    std::error_code error;
    bool outside;
    const std::optional<fs::path> resolved = resolveInside(path, error, outside);
    if (!resolved) {
        return 0;
    }
    const std::uintmax_t size = fs::file_size(*resolved, error);
    return error ? 0 : std::uint64_t(size);
}

bool FileSystemDirectory::exists(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    std::error_code error;
    bool outside;
    if (resolveInside(path, error, outside)) {
        return true;
    }
    if (outside || error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory) {
        return false;
    }
    throw fs::filesystem_error("exists", basePath / pathFromUtf8(path), error);
}

std::string FileSystemDirectory::makeCanonical(const std::string& path) {
    std::error_code error;
    bool outside;
    const std::optional<fs::path> resolved = resolveInside(path, error, outside);
    if (outside) {
        std::fprintf(stderr, "Texture pack %s: %s leads outside the pack and is ignored.\n", name().c_str(), path.c_str());
    }
    if (!resolved) {
        return std::string();
    }
    return pathToUtf8(resolved->lexically_relative(canonicalBase).make_preferred());
}

std::string FileSystemDirectory::name() const {
    return pathToUtf8(basePath);
}

} // namespace Ostrel
