// Virtual memory on POSIX: mmap reservations and mprotect.
#include "platform/platform.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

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
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(address) & ~(page - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(address) + size + page - 1) & ~(page - 1);
    *start = reinterpret_cast<void*>(begin);
    *length = end - begin;
}
} // namespace

std::size_t page_size() {
    static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

void* reserve_memory(std::size_t size) {
    void* p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

bool protect_memory(void* address, std::size_t size, Protection protection) {
    return mprotect(address, size, to_prot(protection)) == 0;
}

void release_memory(void* address, std::size_t size) {
    if (address != nullptr) {
        munmap(address, size);
    }
}

bool make_code_writable(void* address, std::size_t size) {
    void* start;
    std::size_t length;
    page_range(address, size, &start, &length);
    return mprotect(start, length, PROT_READ | PROT_WRITE | PROT_EXEC) == 0;
}

bool restore_code(void* address, std::size_t size) {
    void* start;
    std::size_t length;
    page_range(address, size, &start, &length);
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

std::unique_ptr<ExecutableLock> lock_executable_image() {
    auto lock = std::unique_ptr<ExecutableLock>(new ExecutableLock());
    const int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return lock;
    }
    struct stat st {};
    if (fstat(fd, &st) == 0 && st.st_size > 0) {
        void* p = mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (p != MAP_FAILED) {
            lock->mapping_ = p;
            lock->size_ = static_cast<std::size_t>(st.st_size);
            lock->locked_ = mlock(p, lock->size_) == 0;
        }
    }
    ::close(fd);
    return lock;
}

} // namespace platform
