// Every file in the folder held open the way another program would hold it:
// reading and writing shared, deletion not. Windows then refuses to delete
// them (a folder's read-only attribute would not stop it).
#include "folder_lock.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX // the C++ library may have set it
#define NOMINMAX
#endif
#include <windows.h>

#include <vector>

namespace talvex_test {

namespace fs = std::filesystem;

struct FolderLock::State {
    std::vector<HANDLE> handles;
    bool every_file_held = true;
};

FolderLock::FolderLock(const fs::path& folder) : state_(new State) {
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const HANDLE handle = CreateFileW(entry.path().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
            FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            state_->every_file_held = false;
        } else {
            state_->handles.push_back(handle);
        }
    }
}

FolderLock::~FolderLock() {
    for (HANDLE handle : state_->handles) {
        CloseHandle(handle);
    }
}

bool FolderLock::locked() const {
    return state_->every_file_held && !state_->handles.empty();
}

} // namespace talvex_test
