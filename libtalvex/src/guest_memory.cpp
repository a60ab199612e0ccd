#include "talvex/guest_memory.h"

#include "platform/platform.h"

#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace talvex {

namespace {
// Byte n of a console-order buffer at guest address a goes to host offset
// (a + n - base) ^ 3. Within an aligned word the four bytes are the word's
// bytes reversed, so whole aligned words are copied with one byte swap; the
// rule is its own inverse, so one routine serves both directions. x86-64
// always has SSE2: 16 bytes per step (swap the bytes of each halfword, then
// the halfwords of each word).
void swap_words(std::uint8_t* dst, const std::uint8_t* src, std::size_t count) {
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= count; i += 4) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i));
        v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
        v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
        v = _mm_shufflehi_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i), v);
    }
#endif
    for (; i < count; ++i) {
        std::uint32_t w;
        std::memcpy(&w, src + 4 * i, 4);
        w = __builtin_bswap32(w);
        std::memcpy(dst + 4 * i, &w, 4);
    }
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
    const std::size_t words = (size - n) / 4;
    swap_words(host_ptr(rdram, a + static_cast<std::uint32_t>(n)), src + n, words);
    n += 4 * words;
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
    const std::size_t words = (size - n) / 4;
    swap_words(dst + n, host_ptr(rdram, a + static_cast<std::uint32_t>(n)), words);
    n += 4 * words;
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
    void* base = platform::reserve_memory(guest_reservation_size + guest_guard_size);
    if (base == nullptr) {
        return m;
    }
    if (!platform::protect_memory(base, guest_usable_size, platform::Protection::ReadWrite)) {
        platform::release_memory(base, guest_reservation_size + guest_guard_size);
        return m;
    }
    m.base_ = static_cast<std::uint8_t*>(base);
    return m;
}

void GuestMemory::release() {
    if (base_ != nullptr) {
        platform::release_memory(base_, guest_reservation_size + guest_guard_size);
        base_ = nullptr;
    }
}

} // namespace talvex
