#include "files/file_sync.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX // the C++ library may have set it
#define NOMINMAX
#endif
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

bool replace_file(const std::filesystem::path& temp, const std::filesystem::path& target) {
    // ReplaceFileW swaps the content in and keeps what belongs to the target
    // itself (creation time, security, attributes). It refuses while another
    // program has the target open without allowing deletion (as the C
    // library's streams open files): the target then stays as it was.
    if (ReplaceFileW(target.c_str(), temp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr,
                     nullptr)) {
        return true;
    }
    const DWORD error = GetLastError();
    // No target to replace (the first write, or it vanished meanwhile), or
    // the old target is already gone and the new file still has its
    // temporary name (ERROR_UNABLE_TO_MOVE_REPLACEMENT): a plain move.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_UNABLE_TO_MOVE_REPLACEMENT) {
        return MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    }
    return false;
}

bool may_write_file(const std::filesystem::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) == 0;
}

} // namespace talvex::files
