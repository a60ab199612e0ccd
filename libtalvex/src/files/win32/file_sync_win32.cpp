#include "files/file_sync.h"

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

namespace talvex::files {

bool sync_file_to_disk(const std::filesystem::path& path) {
    // Flushing needs write access; other openers may keep the file open.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool ok = FlushFileBuffers(file) != 0;
    CloseHandle(file);
    return ok;
}

void sync_folder_to_disk(const std::filesystem::path&) {
    // The file system journals the rename itself; folders cannot be flushed.
}

} // namespace talvex::files
