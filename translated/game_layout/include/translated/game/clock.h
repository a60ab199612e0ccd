#pragma once
// The game clock's words: the frame's time step (game time units of 4/3 ms,
// at most 100) and what it is measured from.

#include <cstdint>

namespace korvalis::game::clock {

inline constexpr std::uint32_t frame_time = 0x8009EF94u;     // s32: the frame's time step, 0 while paused
inline constexpr std::uint32_t capped_step = 0x8009EF98u;    // s32: the step after the cap, also while paused
inline constexpr std::uint32_t measured_step = 0x8009EF9Cu;  // s32: the step before the cap
inline constexpr std::uint32_t game_time = 0x8009EFA0u;      // s32: sum of the steps of frames not paused
inline constexpr std::uint32_t now_word = 0x8009EFA4u;       // s32: milliseconds at the last clock step
inline constexpr std::uint32_t measure_start = 0x8009EFACu;  // s32: milliseconds at which the frame's measurement began
inline constexpr std::uint32_t last_sample = 0x800BF2B0u;    // s32: the last measured step
inline constexpr std::uint32_t sample_history = 0x800BF120u; // s32 ×1: newest sample first
inline constexpr std::uint32_t sample_count = 0x800781D0u;   // s32: samples in the history; held at 1

// f64 of the game's data, and the two rate values derived from it each step
// (the second is read by the camera update).
inline constexpr std::uint32_t rate_constant = 0x80094BE0u;
inline constexpr std::uint32_t rate_value = 0x800C8DF4u; // f32
inline constexpr std::uint32_t rate_ratio = 0x800C8DF8u; // f32

// A step is elapsed milliseconds × 75 ÷ 100, capped at 100.
inline constexpr std::int32_t step_numerator = 75;
inline constexpr std::int32_t step_denominator = 100;
inline constexpr std::uint32_t step_cap = 100;
// A pause word outside 0..10 is reset to 0.
inline constexpr std::int32_t pause_word_max = 10;

} // namespace korvalis::game::clock
