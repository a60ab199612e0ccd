// A texture pack stored as a folder.

#include "ostrel/memory/file_system_directory.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string_view>
#include <system_error>

namespace Ostrel {

namespace fs = std::filesystem;

namespace {

// Whether `path` (canonical) is `base` (canonical) or below it.
bool directoryContains(const fs::path& base, const fs::path& path) {
    // Compared part by part, not as text, so both paths must be canonical: "/packs/ab" against
    // "/packs/a" gives "../ab" and is outside, although the text begins the same. `base` itself
    // gives "." and counts as inside; paths with different roots give an empty result.
    const fs::path relative = path.lexically_relative(base);
    return !relative.empty() && *relative.begin() != "..";
}

// `path` made canonical (through links), when it exists and lies inside
// `base` (canonical); else none, with `error` saying why and `outside` set
// where it leads out of `base`.
std::optional<fs::path> canonicalInside(const fs::path& base, const fs::path& path, std::error_code& error, bool& outside) {
    // canonical follows every link and fails when the target does not exist, so the check below
    // sees where the path really ends up.
    fs::path resolved = fs::canonical(path, error);
    if (error) {
        return std::nullopt;
    }
    if (!directoryContains(base, resolved)) {
        outside = true;
        // Callers that look only at `error` treat an outside path as a missing one; `outside`
        // keeps the two apart, so that locate does not go on to a search without letter case.
        error = std::make_error_code(std::errc::no_such_file_or_directory);
        return std::nullopt;
    }
    return resolved;
}

// A name the system is known to compare byte for byte wherever it compares
// ASCII letter case exactly: ASCII, and nothing some systems drop or expand
// (a trailing dot or space, a short-name "~").
bool isPlainName(const std::string& name) {
    if (name.empty() || name.back() == '.' || name.back() == ' ') {
        return false;
    }
    return std::none_of(name.begin(), name.end(), [](char c) { return (static_cast<unsigned char>(c) & 0x80) != 0 || c == '~'; });
}

// False when the name has no ASCII letter ("001_2"): the name is then unchanged, and looking it up
// says nothing about how the system treats case. The two cases of a letter differ only in bit 0x20
// ('a' 0x61, 'A' 0x41).
bool flipLetterCase(std::string& name) {
    bool flipped = false;
    for (char& c : name) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            c = char(c ^ 0x20);
            flipped = true;
        }
    }
    return flipped;
}

// ASCII letters in lower case, byte by byte; other bytes stay.
std::string foldLetterCase(std::string text) {
    // Every byte of a multi-byte UTF-8 character is 0x80 or above, so none is mistaken for a
    // letter and split.
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = char(c + ('a' - 'A'));
        }
    }
    return text;
}

} // namespace

// Stops on the first regular file at once, so a new iterator either has a value or equals the end.
// Throws when the folder cannot be opened.
FileSystemDirectoryIterator::FileSystemDirectoryIterator(const fs::path& basePath) : basePath(basePath) {
    std::error_code error;
    walk = fs::recursive_directory_iterator(basePath, error);
    if (error) {
        throw fs::filesystem_error("recursive_directory_iterator::recursive_directory_iterator", basePath, error);
    }
    canonicalBase = fs::weakly_canonical(basePath, error);
    skipToRegularFile();
}

// Stays where it is when the walk is already on a regular file, so increment must step first.
// Links to files count as files, but links to folders are not descended into, as the walk is
// opened without that option.
void FileSystemDirectoryIterator::skipToRegularFile() {
    while (walk != fs::recursive_directory_iterator()) {
        std::error_code error;
        // The type the folder listing gave is used where it has one; a link
        // (or a system that gives none) costs a look at what it leads to.
        if (walk->is_regular_file(error)) {
            return;
        }
        // A second look tells an entry to pass over from a real failure: a link whose target is
        // gone (not_found) or an entry of unknown type is skipped, anything else ends the walk
        // with an exception.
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

// The reference is to a buffer that the next value after increment overwrites; copy the string to
// keep it.
const std::string& FileSystemDirectoryIterator::value() {
    if (!cachedValueValid) {
        // The folder part made canonical on both sides, the file's own name
        // kept (a link is listed under its own name). The walk joins each
        // name to its folder with the system's separator, so the folder part
        // is the path up to the last one.
        const fs::path& entry = walk->path();
        const std::basic_string_view<fs::path::value_type> native(entry.native());
        const auto folder = native.substr(0, native.rfind(fs::path::preferred_separator));
        // Files of one folder mostly follow each other, so the costly canonical form is worked out
        // again only when the folder part changes. The flag covers the first call, when
        // `lastParent` holds nothing yet.
        if (!lastParentValid || folder != lastParent.native()) {
            std::error_code error;
            lastParent = fs::path(folder);
            lastParentValid = true;
            // With the base "/packs/a", the entry "/packs/a/tex/x.png" gives "tex", then "tex/"
            // and finally "tex/x.png". A file directly in the base gives ".", which is dropped so
            // that the value is "x.png" and not "./x.png".
            lastParentRelative = pathToUtf8(fs::weakly_canonical(lastParent, error).lexically_relative(canonicalBase).make_preferred());
            if (lastParentRelative == ".") {
                lastParentRelative.clear();
            } else {
                lastParentRelative += char(fs::path::preferred_separator);
            }
        }
        cachedValue = lastParentRelative;
        cachedValue += pathToUtf8(entry.filename());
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

// The cast is unchecked: `other` must come from a folder pack too.
bool FileSystemDirectoryIterator::equals(const FileSystemIteratorImplementation& other) const {
    return walk == static_cast<const FileSystemDirectoryIterator&>(other).walk;
}

// The shared end iterator holds a default-constructed walk, which is what a finished walk equals.
// A folder that cannot be resolved does not throw here; its path is made absolute and resolved as
// far as it exists.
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

// The address returned is used after the lock is released and is the key of `listings`, so entries
// must keep their place while the table grows and must not be erased. Failures are not stored: a
// folder that appears later is found.
const FileSystemDirectory::Folder* FileSystemDirectory::resolveFolder(
    const std::string& relative, std::error_code& error, bool& outside) const {
    {
        std::lock_guard lock(foldersMutex);
        const auto found = resolvedFolders.find(relative);
        if (found != resolvedFolders.end()) {
            return &found->second;
        }
    }
    Folder folder;
    if (relative.empty()) {
        folder.canonical = canonicalBase;
    } else {
        std::optional<fs::path> resolved = canonicalInside(canonicalBase, basePath / pathFromUtf8(relative), error, outside);
        if (!resolved) {
            return nullptr;
        }
        folder.canonical = std::move(*resolved);
        // The path after links: when "tex" links to "real/tex" inside the pack, the key stays
        // "tex" and this becomes "real/tex".
        folder.relative = pathToUtf8(folder.canonical.lexically_relative(canonicalBase).make_preferred());
        if (folder.relative == ".") {
            folder.relative.clear();
        }
    }
    std::lock_guard lock(foldersMutex);
    // The lock was not held while the system was asked, so another thread may have added the
    // folder meanwhile. emplace then keeps the first entry, and both threads get the same address.
    return &resolvedFolders.emplace(relative, std::move(folder)).first->second;
}

// Answers from a listing of the folder read once per batch, sparing a system call per file.
// Unknown means the caller must ask the system itself.
FileSystemDirectory::Listed FileSystemDirectory::lookUpListed(const Folder& folder, const std::string& name) const {
    std::lock_guard lock(foldersMutex);
    if (openBatches == 0) {
        return Listed::Unknown;
    }
    // The slot starts empty and stays so when reading the folder fails, so that the batch does not
    // try the same folder again for every name.
    auto [slot, added] = listings.try_emplace(&folder);
    if (added) {
        std::error_code error;
        Listing listing;
        for (fs::directory_iterator it(folder.canonical, error), end; !error && it != end; it.increment(error)) {
            // The type the listing gave; a system that gives none costs a
            // look here.
            const bool link = it->is_symlink(error);
            if (error) {
                break;
            }
            listing.names.emplace(pathToUtf8(it->path().filename()), link);
        }
        if (!error) {
            // Complete when the system finds nothing at a listed name with
            // its letter case flipped (and not itself listed).
            for (const auto& [listed, link] : listing.names) {
                std::string flipped = listed;
                // With "Rock.png" listed, "rOCK.PNG" is probed. If the system finds it, case is
                // ignored, and a name absent from the listing may still exist. A name whose
                // flipped form is also listed proves nothing and is passed over; one conclusive
                // probe is enough.
                if (isPlainName(listed) && flipLetterCase(flipped) && listing.names.count(flipped) == 0) {
                    std::error_code probeError;
                    const fs::file_status probe = fs::symlink_status(folder.canonical / pathFromUtf8(flipped), probeError);
                    listing.complete = probe.type() == fs::file_type::not_found;
                    break;
                }
            }
            slot->second = std::move(listing);
        }
    }
    if (!slot->second) {
        return Listed::Unknown;
    }
    const Listing& listing = *slot->second;
    const auto found = listing.names.find(name);
    if (found == listing.names.end()) {
        // Even a complete listing rules out only plain names; others may reach a file under a
        // different spelling.
        return listing.complete && isPlainName(name) ? Listed::Missing : Listed::Unknown;
    }
    return found->second ? Listed::Link : Listed::Entry;
}

// Batches may overlap, also between threads, and each needs its own endLookupBatch. Files added to
// a folder after it was listed can be reported missing until the last batch ends.
void FileSystemDirectory::beginLookupBatch() {
    std::lock_guard lock(foldersMutex);
    openBatches++;
}

void FileSystemDirectory::endLookupBatch() {
    std::lock_guard lock(foldersMutex);
    // The listings go with the last open batch, so the next one reads the folders afresh; the
    // resolved folders stay.
    if (--openBatches == 0) {
        listings.clear();
    }
}

fs::path FileSystemDirectory::Location::path() const {
    // For a link this is the resolved target that was checked, not the link, so the file opened is
    // the one found to be inside the pack.
    return linked ? *linked : folder->canonical / pathFromUtf8(name);
}

// The table is built at the first call and kept, so files added later are not found this way. The
// lock is held during the walk; other threads wait for it instead of walking too.
std::optional<std::string> FileSystemDirectory::findFolded(const std::string& normalized) const {
    std::lock_guard lock(foldedMutex);
    if (!foldedPaths) {
        // One walk of the whole pack; an entry that cannot be read ends it,
        // and what was listed so far is kept.
        foldedPaths.emplace();
        std::error_code error;
        for (fs::recursive_directory_iterator it(basePath, fs::directory_options::skip_permission_denied, error), end; !error && it != end;
             it.increment(error)) {
            std::string stored;
            for (const fs::path& part : it->path().lexically_relative(basePath)) {
                if (!stored.empty()) {
                    // Always a forward slash, whatever the system uses, to match what
                    // normalizePackPath returns.
                    stored += '/';
                }
                stored += pathToUtf8(part);
            }
            auto [slot, added] = foldedPaths->try_emplace(foldLetterCase(stored), stored);
            // Of paths that differ only in case the smallest by bytes wins ("Tex/a.png" before
            // "tex/a.png"), so the choice does not depend on the order of the walk.
            if (!added && stored < slot->second) {
                slot->second = std::move(stored);
            }
        }
    }
    const auto found = foldedPaths->find(foldLetterCase(normalized));
    if (found == foldedPaths->end()) {
        return std::nullopt;
    }
    return found->second;
}

// Tries the path as spelled, then the pack's own spelling of it. Only "not there" leads to the
// second try; a path leading outside or another failure, such as denied access, is final.
std::optional<FileSystemDirectory::Location> FileSystemDirectory::locate(
    const std::string& path, std::error_code& error, bool& outside) const {
    std::optional<Location> location = locateExact(path, error, outside);
    if (location || outside || (error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory)) {
        return location;
    }
    const std::optional<std::string> normalized = normalizePackPath(path);
    if (!normalized) {
        return std::nullopt;
    }
    const std::optional<std::string> stored = findFolded(*normalized);
    // The same spelling has just failed, so trying it again would gain nothing.
    if (!stored || *stored == *normalized) {
        return std::nullopt;
    }
    // The stored path goes through every check a path asked for does.
    std::error_code storedError;
    location = locateExact(*stored, storedError, outside);
    // When the second try fails inside the pack, the first error stays, so exists answers false
    // and does not throw.
    if (location || outside) {
        error = storedError;
    }
    return location;
}

std::optional<FileSystemDirectory::Location> FileSystemDirectory::locateExact(
    const std::string& path, std::error_code& error, bool& outside) const {
    // Callers pass `outside` uninitialised, so it must be set before the first return.
    outside = false;
    const std::optional<std::string> normalized = normalizePackPath(path);
    if (!normalized) {
        error = std::make_error_code(std::errc::no_such_file_or_directory);
        return std::nullopt;
    }
    // "tex/rock/a.png" splits into the folder "tex/rock" and the name "a.png"; a path without a
    // slash has the empty folder, the pack's root.
    const std::size_t slash = normalized->rfind('/');
    Location location;
    location.folder = resolveFolder(slash == std::string::npos ? std::string() : normalized->substr(0, slash), error, outside);
    if (location.folder == nullptr) {
        return std::nullopt;
    }
    location.name = slash == std::string::npos ? *normalized : normalized->substr(slash + 1);
    bool link = false;
    switch (lookUpListed(*location.folder, location.name)) {
    case Listed::Entry:
        // The folder is already canonical and inside the pack, so an entry that is no link needs
        // no further check.
        return location;
    case Listed::Missing:
        error = std::make_error_code(std::errc::no_such_file_or_directory);
        return std::nullopt;
    case Listed::Link:
        link = true;
        break;
    case Listed::Unknown: {
        // symlink_status looks at the entry itself; following a link here would hide that its
        // target still has to be checked.
        const fs::file_status status = fs::symlink_status(location.path(), error);
        if (error) {
            return std::nullopt;
        }
        link = fs::is_symlink(status);
        break;
    }
    }
    if (link) {
        location.linked = canonicalInside(canonicalBase, location.path(), error, outside);
        if (!location.linked) {
            return std::nullopt;
        }
    }
    return location;
}

// `destination` must have room for `size` bytes.
bool FileSystemDirectory::load(const std::string& path, std::uint8_t* destination, std::uint64_t size) {
    std::error_code error;
    bool outside;
    const std::optional<Location> location = locate(path, error, outside);
    if (!location) {
        return false;
    }
    std::ifstream file(location->path(), std::ios::binary);
    if (!file.is_open()) {
        return false;
    }
    file.read(reinterpret_cast<char*>(destination), static_cast<std::streamsize>(size));
    return !file.bad();
}

// 0 stands for an empty file as well as for one that is missing or leads outside; exists tells
// these apart.
std::uint64_t FileSystemDirectory::getSize(const std::string& path) {
    std::error_code error;
    bool outside;
    const std::optional<Location> location = locate(path, error, outside);
    if (!location) {
        return 0;
    }
    const std::uintmax_t size = fs::file_size(location->path(), error);
    return error ? 0 : std::uint64_t(size);
}

// Folders count as well, since locate does not look at the type.
bool FileSystemDirectory::exists(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    std::error_code error;
    bool outside;
    if (locate(path, error, outside)) {
        return true;
    }
    if (outside || error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory) {
        return false;
    }
    // Failures that leave the answer open are thrown, not reported as a missing file.
    throw fs::filesystem_error("exists", basePath / pathFromUtf8(path), error);
}

// The path with links resolved, relative to the pack, or an empty string when nothing is found.
// Unlike the iterator's value, a linked file is named by its target. The file name keeps the
// letter case asked for unless only the search without case found it.
std::string FileSystemDirectory::makeCanonical(const std::string& path) {
    std::error_code error;
    bool outside;
    const std::optional<Location> location = locate(path, error, outside);
    if (outside) {
        std::fprintf(stderr, "Texture pack %s: %s leads outside the pack and is ignored.\n", name().c_str(), path.c_str());
    }
    if (!location) {
        return std::string();
    }
    if (location->linked) {
        return pathToUtf8(location->linked->lexically_relative(canonicalBase).make_preferred());
    }
    // Without this case a file in the root would get a leading separator and look like a rooted
    // path.
    if (location->folder->relative.empty()) {
        return location->name;
    }
    return location->folder->relative + char(fs::path::preferred_separator) + location->name;
}

std::string FileSystemDirectory::name() const {
    return pathToUtf8(basePath);
}

} // namespace Ostrel
