#include "files/file_sync.h"

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <fcntl.h>
#include <unistd.h>

namespace talvex::files {

namespace {
int open_retrying(const char* path, int flags) {
    int fd;
    do {
        fd = ::open(path, flags | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}
} // namespace

bool sync_file_to_disk(const std::filesystem::path& path) {
    const int fd = open_retrying(path.c_str(), O_RDONLY);
    if (fd < 0) {
        return false;
    }
    int result;
    do {
        result = ::fsync(fd);
    } while (result != 0 && errno == EINTR);
    ::close(fd);
    return result == 0;
}

void sync_folder_to_disk(const std::filesystem::path& folder) {
    const std::filesystem::path dir = folder.empty() ? std::filesystem::path(".") : folder;
    const int fd = open_retrying(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) {
        return;
    }
    while (::fsync(fd) != 0 && errno == EINTR) {
    }
    ::close(fd);
}

bool copy_file_over(const std::filesystem::path& from, const std::filesystem::path& to) {
    // The standard library's copy gives up when a signal arrives in the
    // middle of it (a handler installed without SA_RESTART); the copy starts
    // again from the beginning rather than failing the save.
    std::error_code ec;
    do {
        ec.clear();
        std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
    } while (ec == std::errc::interrupted);
    return !ec;
}

bool replace_file(const std::filesystem::path& temp, const std::filesystem::path& target) {
    // rename() swaps the directory entry atomically; readers that opened the
    // old file keep reading it.
    int result;
    do {
        result = std::rename(temp.c_str(), target.c_str());
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

} // namespace talvex::files
