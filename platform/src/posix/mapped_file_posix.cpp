// Read-only file mappings on POSIX. The messages keep the texts of the
// Windows side, so a failure reads alike on every system.
//
// POSIX lets another program cut a mapped file short; a read of a page the
// file no longer holds then raises SIGBUS on the reading thread. Guarded
// reads (`read_guarded`) survive that: each guard records its view and a
// resume point in a thread-local chain, and the SIGBUS handler, installed
// when the first file is mapped, jumps back to the innermost guard whose
// view holds the faulting address, which then reports the read as failed.
// Any other SIGBUS goes on to the handler that was there before (the
// sanitizer's report, or the default action that ends the process).
#include "platform/platform.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <mutex>

// AddressSanitizer: GCC names it one way, clang another.
#if defined(__SANITIZE_ADDRESS__)
#define TALVEX_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TALVEX_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(TALVEX_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#endif

namespace platform {

namespace {

struct ReadGuard {
    const std::uint8_t* begin;
    const std::uint8_t* end;
    ReadGuard* outer;
    sigjmp_buf resume;
};

thread_local ReadGuard* innermostGuard = nullptr;
struct sigaction busActionBefore {};

void onBusError(int signal, siginfo_t* info, void* context) {
    // Only a fault (si_code above 0), not a signal another program sent.
    if (info->si_code > 0) {
        const auto* address = static_cast<const std::uint8_t*>(info->si_addr);
        for (ReadGuard* guard = innermostGuard; guard != nullptr; guard = guard->outer) {
            if (address >= guard->begin && address < guard->end) {
                innermostGuard = guard->outer;
                siglongjmp(guard->resume, 1);
            }
        }
    }
    if ((busActionBefore.sa_flags & SA_SIGINFO) != 0) {
        busActionBefore.sa_sigaction(signal, info, context);
    } else if (busActionBefore.sa_handler != SIG_DFL && busActionBefore.sa_handler != SIG_IGN) {
        busActionBefore.sa_handler(signal);
    } else {
        // The earlier disposition takes over: a fault happens again when the
        // read is retried on return, a sent signal is raised again.
        ::sigaction(SIGBUS, &busActionBefore, nullptr);
        if (info->si_code <= 0) {
            ::raise(signal);
        }
    }
}

void installBusHandler() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        struct sigaction action {};
        action.sa_sigaction = onBusError;
        sigemptyset(&action.sa_mask);
        // SA_NODEFER: the jump out of the handler leaves SIGBUS unblocked,
        // so the resume point need not save the signal mask (a system call
        // on every guarded read). The handler runs on the thread's own stack:
        // a SIGBUS is no stack overflow, and the jump back stays on one stack.
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        ::sigaction(SIGBUS, &action, &busActionBefore);
    });
}

// In sanitizer builds the bytes of the last page past the file's end (the
// system maps them as zeros) are poisoned, so that a read past the end of a
// mapped file is reported where it happens.
void poisonTail(const std::uint8_t* view, std::uint64_t size, bool poisoned) {
#if defined(TALVEX_ADDRESS_SANITIZER)
    const std::uint64_t page = page_size();
    const std::uint64_t tail = (page - size % page) % page;
    if (poisoned) {
        ASAN_POISON_MEMORY_REGION(view + size, tail);
    } else {
        ASAN_UNPOISON_MEMORY_REGION(view + size, tail);
    }
#else
    (void)view;
    (void)size;
    (void)poisoned;
#endif
}

} // namespace

bool MemoryMappedFile::open(const std::filesystem::path& path) {
    close();
    installBusHandler();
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
    poisonTail(view_, size_, true);
    return true;
}

void MemoryMappedFile::close() {
    if (view_ != nullptr) {
        poisonTail(view_, size_, false);
        ::munmap(const_cast<std::uint8_t*>(view_), static_cast<std::size_t>(size_));
        view_ = nullptr;
    }
    if (file_ >= 0) {
        ::close(static_cast<int>(file_));
        file_ = -1;
    }
    size_ = 0;
}

bool MemoryMappedFile::read_guarded(void (*read)(void*), void* context) const {
    // Nothing here has a destructor: the handler may jump past this frame
    // to an outer guard's.
    ReadGuard guard {view_, view_ + size_, innermostGuard, {}};
    // The handler jumps back here with 1, the guard taken off the chain.
    if (sigsetjmp(guard.resume, 0) != 0) {
        return false;
    }
    innermostGuard = &guard;
    try {
        read(context);
    } catch (...) {
        innermostGuard = guard.outer;
        throw;
    }
    innermostGuard = guard.outer;
    return true;
}

} // namespace platform
