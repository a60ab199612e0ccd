#pragma once
// Maths and number tables of the game image.

#include <cstdint>

namespace korvalis::game::tables {

// 16 digit characters (index = digit value); every number formatter takes
// its digits from here.
inline constexpr std::uint32_t digit_table = 0x8007BB1Cu;
inline constexpr std::uint32_t digit_count = 16;

// The SDK's quarter-wave sine: 1024 s16 entries (1.15), entry i for i units of
// 1/4096 turn.
inline constexpr std::uint32_t quarter_sine_table = 0x8008DBB0u;
inline constexpr std::uint32_t quarter_sine_entries = 1024;

// Arctangent: 65 ascending s32 entries, entry k the ratio (scaled by 32767)
// whose arctangent is k coarse units (512 per turn).
inline constexpr std::uint32_t atan_table = 0x8007C338u;
inline constexpr std::uint32_t atan_entries = 65;

// Half-wave sine: 257 s32 entries (1.15), entry i for i coarse units.
inline constexpr std::uint32_t halfwave_table = 0x8008D370u;
inline constexpr std::uint32_t halfwave_entries = 257;

} // namespace korvalis::game::tables
