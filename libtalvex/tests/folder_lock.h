#pragma once
// Makes nothing inside a folder removable for as long as it lives, for tests
// of what the program does when it cannot delete a file. How depends on the
// system (posix/folder_lock_posix.cpp, win32/folder_lock_win32.cpp);
// locked() is false when it did not take effect.

#include <filesystem>
#include <memory>

namespace talvex_test {

class FolderLock {
public:
    explicit FolderLock(const std::filesystem::path& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool locked() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace talvex_test
