#pragma once
// The resource pool and the resource cache's own words: the pool models and
// animations are loaded into, the byte counters per kind, the file-name
// formats and the texts of the pool's report. The tables of loaded resources
// are in models.h.

#include <cstdint>

namespace korvalis::game::resources {

inline constexpr std::uint32_t pool_position_word = 0x8013D9C0u; // u32: next free byte
inline constexpr std::uint32_t pool_base_word = 0x8013D9C4u;     // u32: heap block of pool_size bytes
inline constexpr std::uint32_t pool_end_word = 0x8013D9C8u;      // u32
inline constexpr std::uint32_t pool_size = 1024000;
inline constexpr std::uint32_t pool_overflow_format = 0x800954F0u; // position, end, size, source, line
inline constexpr std::uint32_t pool_overflow_source = 0x80095524u;

// Bytes loaded so far, per kind (the on-screen error report shows them).
inline constexpr std::uint32_t model_bytes_word = 0x8008D360u;
inline constexpr std::uint32_t data_bytes_word = 0x8008D364u;
inline constexpr std::uint32_t animation_bytes_word = 0x8008D368u;

// u32: set to 1 on entry to every resource_get.
inline constexpr std::uint32_t resource_load_word = 0x8007BB14u;

// File-name formats of the game image, one per kind ("%s" and an extension).
inline constexpr std::uint32_t model_name_format = 0x80095530u;
inline constexpr std::uint32_t animation_name_format = 0x80095570u;
inline constexpr std::uint32_t data_name_format = 0x800955A8u;

} // namespace korvalis::game::resources
