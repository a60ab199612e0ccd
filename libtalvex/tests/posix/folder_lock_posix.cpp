// Read-only permissions on the folder, and for a user whose rights ignore them
// the immutable flag.
#include "folder_lock.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace talvex_test {

namespace fs = std::filesystem;

namespace {
// Failures are silent, so callers check locked(). The current flags are read first so that the
// folder's others survive.
void set_immutable(const fs::path& folder, bool on) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    ::close(fd);
}
} // namespace

struct FolderLock::State {
    fs::path folder;
};

FolderLock::FolderLock(const fs::path& folder) : state_(new State {folder}) {
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    // Still writable after the permission change means this user's rights bypass it, as root's do.
    if (::access(folder.c_str(), W_OK) == 0) {
        set_immutable(folder, true);
    }
}

FolderLock::~FolderLock() {
    // The flag goes first: an immutable folder refuses permission changes.
    set_immutable(state_->folder, false);
    fs::permissions(state_->folder, fs::perms::owner_all);
}

// Asks the system anew, so it reports false where neither means took hold.
bool FolderLock::locked() const {
    return ::access(state_->folder.c_str(), W_OK) != 0;
}

} // namespace talvex_test
