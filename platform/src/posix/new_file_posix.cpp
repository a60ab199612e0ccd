// Files created new, never through a link, on POSIX.
#include "platform/platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// Held by handle_ once the file is closed; write_at, flush_to_disk and close test for it before
// using the descriptor.
constexpr std::intptr_t closed_file = -1;

// Device and inode together name a file whatever its path, so two hard links to one file give
// equal identities.
FileIdentity identity_of(const struct stat& info) {
    return FileIdentity {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

} // namespace

std::optional<FileIdentity> plain_file_identity(const std::filesystem::path& path) {
    struct stat info {};
    // lstat looks at the entry itself, so a symbolic link counts as not plain even when it points
    // to a plain file.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    return identity_of(info);
}

NewFile::~NewFile() {
    // The result is dropped here; a caller that needs to know whether closing succeeded calls
    // close() first.
    close();
}

std::unique_ptr<NewFile> NewFile::create(const std::filesystem::path& path, std::string* error) {
    int fd;
    do {
        // O_EXCL makes the open fail when anything already has this name, even a dangling link.
        // The umask narrows the 0666.
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (error != nullptr) {
            *error = std::strerror(errno);
        }
        return nullptr;
    }
    struct stat info {};
    // Asked of the descriptor, not the path, so the identity belongs to the opened file even if
    // the name is replaced meanwhile.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (error != nullptr) {
            *error = "not a plain file";
        }
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<NewFile>(new NewFile(fd, identity_of(info)));
}

std::unique_ptr<NewFile> NewFile::rewrite(const std::filesystem::path& path, std::string* error) {
    // O_NONBLOCK: a pipe at the name must not block the open; it is refused
    // below like every entry that is not a plain file.
    int fd;
    do {
        // O_TRUNC is left out so that nothing is emptied before the checks below have passed.
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (error != nullptr) {
            *error = std::strerror(errno);
        }
        return nullptr;
    }
    struct stat info {};
    // The order matters: ftruncate runs only once fstat has shown a plain file.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ::ftruncate(fd, 0) != 0) {
        if (error != nullptr) {
            *error = "not a plain file that can be emptied";
        }
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<NewFile>(new NewFile(fd, identity_of(info)));
}

// Writes all the bytes or returns false, in which case a leading part may already be in the file.
// position_ is not touched; write() advances it after success.
bool NewFile::write_at(std::uint64_t offset, const void* data, std::size_t size) {
    if (handle_ == closed_file) {
        return false;
    }
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::pwrite(static_cast<int>(handle_), bytes, size, static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // Without this, a write that makes no progress would loop forever.
        if (written == 0) {
            return false;
        }
        // A short write goes on with the rest: if 6 of 10 bytes at offset 100 are written, the
        // next round writes 4 at offset 106.
        bytes += written;
        size -= static_cast<std::size_t>(written);
        offset += static_cast<std::uint64_t>(written);
    }
    return true;
}

bool NewFile::flush_to_disk() {
    if (handle_ == closed_file) {
        return false;
    }
    int result;
    do {
        result = ::fsync(static_cast<int>(handle_));
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

bool NewFile::close() {
    if (handle_ == closed_file) {
        return false;
    }
    // close() is not retried on EINTR: the descriptor is released either way.
    const bool ok = ::close(static_cast<int>(handle_)) == 0;
    // Cleared even when closing failed, so a second call, such as the destructor's, cannot close a
    // descriptor number that has since been reused.
    handle_ = closed_file;
    return ok;
}

} // namespace platform
