#pragma once
// The wave record of the wave being played.

#include <cstdint>

namespace korvalis::game::waves {

inline constexpr std::uint32_t wave_record_address = 0x800B9A78u;
namespace wave_record {
inline constexpr std::uint32_t binding_pairs = 0xC54; // 25 x {s16 member index, s16 value}: overrides of named variables
inline constexpr std::uint32_t binding_pair_capacity = 25;
inline constexpr std::uint32_t wave_index = 0xCCC;  // s32: index into the definition list
inline constexpr std::uint32_t wave_number = 0xCD0; // s32: shared by both players in simultaneous play
inline constexpr std::uint32_t binding_pair_count = 0xD00; // s32
inline constexpr std::uint32_t size = 3348;
} // namespace wave_record

} // namespace korvalis::game::waves
