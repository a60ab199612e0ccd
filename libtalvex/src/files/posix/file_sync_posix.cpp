#include "files/file_sync.h"

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <fcntl.h>
#include <unistd.h>

namespace talvex::files {

namespace {
// Runs a system call again while a signal interrupts it (EINTR); its result.
template <typename Call>
int retrying(Call call) {
    int result;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

int open_retrying(const char* path, int flags) {
    return retrying([&] { return ::open(path, flags | O_CLOEXEC); });
}
} // namespace

bool sync_file_to_disk(const std::filesystem::path& path) {
    const int fd = open_retrying(path.c_str(), O_RDONLY);
    if (fd < 0) {
        return false;
    }
    const bool ok = retrying([&] { return ::fsync(fd); }) == 0;
    ::close(fd);
    return ok;
}

void sync_folder_to_disk(const std::filesystem::path& folder) {
    const std::filesystem::path dir = folder.empty() ? std::filesystem::path(".") : folder;
    const int fd = open_retrying(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) {
        return;
    }
    retrying([&] { return ::fsync(fd); });
    ::close(fd);
}

bool replace_file(const std::filesystem::path& temp, const std::filesystem::path& target) {
    // rename() swaps the directory entry atomically; readers that opened the
    // old file keep reading it.
    return retrying([&] { return std::rename(temp.c_str(), target.c_str()); }) == 0;
}

bool may_write_file(const std::filesystem::path& path) {
    // The effective user's rights, as an open for writing would check them.
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

} // namespace talvex::files
