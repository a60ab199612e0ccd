// Read-only file mappings on POSIX. The messages keep the texts of the
// Windows side, so a failure reads alike on every system.
#include "platform/platform.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace platform {

bool MemoryMappedFile::open(const std::filesystem::path& path) {
    close();
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        std::fprintf(stderr, "CreateFileW for %s failed with error %lu.\n", path.string().c_str(), static_cast<unsigned long>(errno));
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        std::fprintf(stderr, "GetFileSizeEx failed with error %lu.\n", static_cast<unsigned long>(errno));
        ::close(fd);
        return false;
    }
    // Only a plain file with bytes in it can be mapped (the Windows mapping
    // refuses an empty file as well).
    if (!S_ISREG(info.st_mode) || info.st_size <= 0) {
        std::fprintf(
            stderr, "CreateFileMappingW failed with error %lu.\n", static_cast<unsigned long>(S_ISREG(info.st_mode) ? EINVAL : ENODEV));
        ::close(fd);
        return false;
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    void* view = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (view == MAP_FAILED) {
        std::fprintf(stderr, "MapViewOfFile failed with error %lu.\n", static_cast<unsigned long>(errno));
        ::close(fd);
        return false;
    }
    file_ = fd;
    view_ = static_cast<const std::uint8_t*>(view);
    size_ = size;
    return true;
}

void MemoryMappedFile::close() {
    if (view_ != nullptr) {
        ::munmap(const_cast<std::uint8_t*>(view_), static_cast<std::size_t>(size_));
        view_ = nullptr;
    }
    if (file_ >= 0) {
        ::close(static_cast<int>(file_));
        file_ = -1;
    }
    size_ = 0;
}

} // namespace platform
