// Virtual memory on POSIX: mmap reservations and mprotect.
#include "platform/platform.h"

#include "preload_internal.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace platform {

namespace {
int to_prot(Protection p) {
    switch (p) {
    case Protection::NoAccess: return PROT_NONE;
    case Protection::Read: return PROT_READ;
    case Protection::ReadWrite: return PROT_READ | PROT_WRITE;
    case Protection::ReadWriteExecute: return PROT_READ | PROT_WRITE | PROT_EXEC;
    case Protection::ReadExecute: return PROT_READ | PROT_EXEC;
    }
    return PROT_NONE;
}

// Rounds [address, address + size) out to whole pages.
void page_range(void* address, std::size_t size, void** start, std::size_t* length) {
    const std::uintptr_t page = page_size();
    // The mask works because a page size is a power of two. With 4096-byte pages, 4 bytes at
    // 0x1FFE touch two pages: begin becomes 0x1000, end 0x3000 and the length 0x2000.
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(address) & ~(page - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(address) + size + page - 1) & ~(page - 1);
    *start = reinterpret_cast<void*>(begin);
    *length = end - begin;
}
} // namespace

std::size_t page_size() {
    // Asked of the system once, on the first call; later calls reuse the value.
    static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

void* reserve_memory(std::size_t size) {
    // PROT_NONE makes any access fault until protect_memory opens a range, and MAP_NORESERVE sets
    // no swap aside for it. Failure is turned into null, because MAP_FAILED is not a null pointer.
    void* p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

bool protect_memory(void* address, std::size_t size, Protection protection) {
    // The address goes to mprotect unrounded, so it must lie on a page boundary or the call fails;
    // page_range is used for code patches only.
    return mprotect(address, size, to_prot(protection)) == 0;
}

void release_memory(void* address, std::size_t size) {
    // A reservation that failed (null) may be passed here. The size must cover the whole
    // reservation, since munmap leaves pages outside the range mapped.
    if (address != nullptr) {
        munmap(address, size);
    }
}

bool make_code_writable(void* address, std::size_t size) {
    void* start;
    std::size_t length;
    page_range(address, size, &start, &length);
    // Execution stays allowed while writing, because other code on the same rounded-out pages may
    // be running during the patch.
    return mprotect(start, length, PROT_READ | PROT_WRITE | PROT_EXEC) == 0;
}

bool restore_code(void* address, std::size_t size) {
    void* start;
    std::size_t length;
    page_range(address, size, &start, &length);
    // The same address and size as in make_code_writable round to the same pages, so nothing stays
    // writable. The pages end as read and execute, whatever they were before.
    return mprotect(start, length, PROT_READ | PROT_EXEC) == 0;
}

bool lock_memory(const void* address, std::size_t size) {
    return mlock(address, size) == 0;
}

void unlock_memory(const void* address, std::size_t size) {
    munlock(address, size);
}

ExecutableLock::~ExecutableLock() {
    if (mapping_ != nullptr) {
        if (locked_) {
            munlock(mapping_, size_);
        }
        munmap(mapping_, size_);
    }
}

// Maps the running program's own file and locks it, which brings its pages into memory and keeps
// them there for as long as the returned object lives. A step that fails is reported, what was
// acquired is undone, and the result is null.
std::unique_ptr<ExecutableLock> lock_executable_image() {
    using detail::preload_step_fails;
    // The same steps as on Windows where POSIX has them; the process and
    // working-set steps have no counterpart (the lock limit is the system's).
    const int fd = preload_step_fails(PreloadStep::OpenFile) ? -1 : ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        detail::report_preload_failure(PreloadStep::OpenFile, static_cast<std::uint32_t>(errno));
        return nullptr;
    }
    struct stat st {};
    if (preload_step_fails(PreloadStep::QuerySize) || fstat(fd, &st) != 0 || st.st_size <= 0) {
        detail::report_preload_failure(PreloadStep::QuerySize, static_cast<std::uint32_t>(errno));
        ::close(fd);
        return nullptr;
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    void* view = preload_step_fails(PreloadStep::MapView) ? MAP_FAILED : mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd); // the mapping keeps the file
    if (view == MAP_FAILED) {
        detail::report_preload_failure(PreloadStep::MapView, static_cast<std::uint32_t>(errno));
        return nullptr;
    }
    if (preload_step_fails(PreloadStep::LockView) || mlock(view, size) != 0) {
        // An injected failure makes no system call and so sets no errno; it reports the fixed code
        // 5 instead.
        detail::report_preload_failure(
            PreloadStep::LockView, preload_step_fails(PreloadStep::LockView) ? 5u : static_cast<std::uint32_t>(errno));
        munmap(view, size);
        return nullptr;
    }
    auto lock = std::unique_ptr<ExecutableLock>(new ExecutableLock());
    lock->mapping_ = view;
    lock->size_ = size;
    lock->locked_ = true;
    return lock;
}

} // namespace platform
