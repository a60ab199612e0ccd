#include "talvex/guest_memory.h"

#include "platform/platform.h"

#include <utility>

namespace talvex {

namespace {
// Byte n of a console-order buffer at guest address a goes to host offset
// (a + n - base) ^ 3. Within an aligned word the four bytes are the word's
// bytes reversed, so whole aligned words are copied with one byte swap.
inline std::uint32_t load_be32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return __builtin_bswap32(v);
}
inline void store_be32(std::uint8_t* p, std::uint32_t v) {
    v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}
} // namespace

bool copy_to_guest(std::uint8_t* rdram, std::uint32_t a, const std::uint8_t* src, std::size_t size) {
    if (!guest_range_usable(a, size)) {
        return false;
    }
    std::size_t n = 0;
    // Leading bytes up to a word boundary.
    for (; n < size && ((a + n) & 3) != 0; ++n) {
        store_u8(rdram, a + static_cast<std::uint32_t>(n), src[n]);
    }
    std::uint8_t* dst = host_ptr(rdram, a + static_cast<std::uint32_t>(n));
    for (; n + 4 <= size; n += 4, dst += 4) {
        const std::uint32_t w = load_be32(src + n);
        std::memcpy(dst, &w, 4);
    }
    for (; n < size; ++n) {
        store_u8(rdram, a + static_cast<std::uint32_t>(n), src[n]);
    }
    return true;
}

bool copy_from_guest(std::uint8_t* rdram, std::uint32_t a, std::uint8_t* dst, std::size_t size) {
    if (!guest_range_usable(a, size)) {
        return false;
    }
    std::size_t n = 0;
    for (; n < size && ((a + n) & 3) != 0; ++n) {
        dst[n] = load_u8(rdram, a + static_cast<std::uint32_t>(n));
    }
    const std::uint8_t* src = host_ptr(rdram, a + static_cast<std::uint32_t>(n));
    for (; n + 4 <= size; n += 4, src += 4) {
        std::uint32_t w;
        std::memcpy(&w, src, 4);
        store_be32(dst + n, w);
    }
    for (; n < size; ++n) {
        dst[n] = load_u8(rdram, a + static_cast<std::uint32_t>(n));
    }
    return true;
}

GuestMemory& GuestMemory::operator=(GuestMemory&& other) noexcept {
    if (this != &other) {
        release();
        base_ = std::exchange(other.base_, nullptr);
    }
    return *this;
}

GuestMemory GuestMemory::reserve() {
    GuestMemory m;
    void* base = platform::reserve_memory(guest_reservation_size);
    if (base == nullptr) {
        return m;
    }
    if (!platform::protect_memory(base, guest_usable_size, platform::Protection::ReadWrite)) {
        platform::release_memory(base, guest_reservation_size);
        return m;
    }
    m.base_ = static_cast<std::uint8_t*>(base);
    return m;
}

void GuestMemory::release() {
    if (base_ != nullptr) {
        platform::release_memory(base_, guest_reservation_size);
        base_ = nullptr;
    }
}

} // namespace talvex
