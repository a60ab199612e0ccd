#pragma once
// A full disk for tests of writes that fail only when they reach the device:
// while a FullDisk lives, every write that would make any file of the process
// longer than `bytes` fails (on POSIX the file size limit, with its signal
// ignored). Buffered writes look fine; the failure shows when they are
// written out. Not to be had on Windows: available() is false there.

#include <cstdint>

#if defined(_WIN32)

namespace talvex_test {
class FullDisk {
public:
    explicit FullDisk(std::uint64_t) {}
    bool available() const { return false; }
};
} // namespace talvex_test

#else

#include <csignal>
#include <sys/resource.h>

namespace talvex_test {
class FullDisk {
public:
    explicit FullDisk(std::uint64_t bytes) {
        saved_valid_ = ::getrlimit(RLIMIT_FSIZE, &saved_) == 0;
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = static_cast<rlim_t>(bytes);
        available_ = saved_valid_ && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FullDisk() {
        if (saved_valid_) {
            ::setrlimit(RLIMIT_FSIZE, &saved_);
        }
        std::signal(SIGXFSZ, previous_handler_);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;
    bool available() const { return available_; }

private:
    rlimit saved_ {};
    bool saved_valid_ = false;
    bool available_ = false;
    void (*previous_handler_)(int) = SIG_DFL;
};
} // namespace talvex_test

#endif
