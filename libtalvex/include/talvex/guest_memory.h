#pragma once
// Guest memory: the emulated console RAM and its addressing.
//
// One host reservation of 4 GiB; the first 512 MiB are readable and writable,
// the rest faults, and so does a guard of 64 KiB after it (an access of up to
// eight bytes at the last addresses, as generated code may make, faults
// instead of reaching whatever follows). A console address `a` (KSEG0, 0x80000000 upward, taken as a
// signed 32-bit value) lives at rdram + (int64)(int32)a + 0x80000000.
//
// Every aligned 32-bit word is stored in host byte order at its console
// address, so a byte at `a` lives at host offset (a - 0x80000000) ^ 3 and a
// halfword at (a - 0x80000000) ^ 2. A 64-bit value is two words: the high word
// at `a`, the low word at `a + 4`.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace talvex {

inline constexpr std::uint32_t guest_base = 0x80000000u;
inline constexpr std::uint64_t guest_usable_size = 0x20000000u;    // 512 MiB
inline constexpr std::uint64_t guest_reservation_size = 1ull << 32; // 4 GiB
inline constexpr std::uint64_t guest_guard_size = 0x10000;           // after the 4 GiB

// Fixed console addresses used by the runtime.
inline constexpr std::uint32_t game_code_address = 0x80000400u;
inline constexpr std::uint32_t cart_handle_address = 0x80800000u;
inline constexpr std::uint32_t patch_code_address = 0x80801000u;
inline constexpr std::uint32_t mod_code_address = 0x81000000u;

// Host offset of console address `a` from the reservation base: every 32-bit
// value maps inside the 4 GiB reservation.
constexpr std::uint64_t guest_offset(std::uint32_t a) {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(a)) + 0x80000000ll);
}

inline std::uint8_t* host_ptr(std::uint8_t* rdram, std::uint32_t a) {
    return rdram + guest_offset(a);
}

// True when [a, a + size) lies inside the usable 512 MiB.
constexpr bool guest_range_usable(std::uint32_t a, std::uint64_t size) {
    const std::uint64_t off = guest_offset(a);
    return off <= guest_usable_size && size <= guest_usable_size - off;
}

// ---- Loads and stores -----------------------------------------------------
// Aligned accesses of the width named. Words and halfwords use memcpy so that
// an odd guest address is a wrong value, never host undefined behaviour.

inline std::uint32_t load_u32(std::uint8_t* rdram, std::uint32_t a) {
    std::uint32_t v;
    std::memcpy(&v, host_ptr(rdram, a), 4);
    return v;
}
inline std::int32_t load_s32(std::uint8_t* rdram, std::uint32_t a) { return static_cast<std::int32_t>(load_u32(rdram, a)); }
inline std::uint16_t load_u16(std::uint8_t* rdram, std::uint32_t a) {
    std::uint16_t v;
    std::memcpy(&v, host_ptr(rdram, a ^ 2), 2);
    return v;
}
inline std::int16_t load_s16(std::uint8_t* rdram, std::uint32_t a) { return static_cast<std::int16_t>(load_u16(rdram, a)); }
inline std::uint8_t load_u8(std::uint8_t* rdram, std::uint32_t a) { return *host_ptr(rdram, a ^ 3); }
inline std::int8_t load_s8(std::uint8_t* rdram, std::uint32_t a) { return static_cast<std::int8_t>(load_u8(rdram, a)); }
inline std::uint64_t load_u64(std::uint8_t* rdram, std::uint32_t a) {
    return (static_cast<std::uint64_t>(load_u32(rdram, a)) << 32) | load_u32(rdram, a + 4);
}
inline float load_f32(std::uint8_t* rdram, std::uint32_t a) { return std::bit_cast<float>(load_u32(rdram, a)); }
inline double load_f64(std::uint8_t* rdram, std::uint32_t a) { return std::bit_cast<double>(load_u64(rdram, a)); }

inline void store_u32(std::uint8_t* rdram, std::uint32_t a, std::uint32_t v) { std::memcpy(host_ptr(rdram, a), &v, 4); }
inline void store_u16(std::uint8_t* rdram, std::uint32_t a, std::uint16_t v) { std::memcpy(host_ptr(rdram, a ^ 2), &v, 2); }
inline void store_u8(std::uint8_t* rdram, std::uint32_t a, std::uint8_t v) { *host_ptr(rdram, a ^ 3) = v; }
inline void store_u64(std::uint8_t* rdram, std::uint32_t a, std::uint64_t v) {
    store_u32(rdram, a, static_cast<std::uint32_t>(v >> 32));
    store_u32(rdram, a + 4, static_cast<std::uint32_t>(v));
}
inline void store_f32(std::uint8_t* rdram, std::uint32_t a, float v) { store_u32(rdram, a, std::bit_cast<std::uint32_t>(v)); }
inline void store_f64(std::uint8_t* rdram, std::uint32_t a, double v) { store_u64(rdram, a, std::bit_cast<std::uint64_t>(v)); }

// ---- Copies between guest memory and byte-ordered buffers -----------------
// ROM images, save memory and RSP data memory are plain byte sequences in
// console order; these copies apply the byte rule to each byte. They check the
// guest range and return false, copying nothing, when any of it lies outside
// usable guest memory.

bool copy_to_guest(std::uint8_t* rdram, std::uint32_t guest_address, const std::uint8_t* src, std::size_t size);
bool copy_from_guest(std::uint8_t* rdram, std::uint32_t guest_address, std::uint8_t* dst, std::size_t size);

// ---- The reservation -------------------------------------------------------

// Owns the 4 GiB reservation. Move-only. Created by the runtime start; tests
// create their own.
class GuestMemory {
public:
    GuestMemory() = default;
    GuestMemory(const GuestMemory&) = delete;
    GuestMemory& operator=(const GuestMemory&) = delete;
    GuestMemory(GuestMemory&& other) noexcept : base_(other.base_) { other.base_ = nullptr; }
    GuestMemory& operator=(GuestMemory&& other) noexcept;
    ~GuestMemory() { release(); }

    // Reserves the 4 GiB and makes the first 512 MiB read/write (zeroed).
    // Returns an empty object when the system refuses.
    static GuestMemory reserve();
    void release();

    std::uint8_t* rdram() const { return base_; }
    explicit operator bool() const { return base_ != nullptr; }

private:
    std::uint8_t* base_ = nullptr;
};

} // namespace talvex
