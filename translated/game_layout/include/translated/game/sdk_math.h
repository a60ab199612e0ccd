#pragma once
// Data of the console SDK's maths routines carried in the game image: the
// random generator's seed, the polynomial sine's constants and the matrix
// builders' constants.

#include <cstdint>

namespace korvalis::game::sdk_math {

inline constexpr std::uint32_t random_seed = 0x8008F120u; // u32

// The polynomial sine's constants; sine and cosine keep their own copies.
namespace sine_constants {
inline constexpr std::uint32_t c0 = 0x00;           // f64 1.0, not read
inline constexpr std::uint32_t c1 = 0x08;           // f64 coefficients c1..c4 at c1 + 8 (k - 1)
inline constexpr std::uint32_t inv_pi = 0x28;       // f64
inline constexpr std::uint32_t pi_high = 0x30;      // f64, 24 significant bits
inline constexpr std::uint32_t pi_low = 0x38;       // f64, pi - pi_high
inline constexpr std::uint32_t large_result = 0x40; // f32: the result for huge arguments
} // namespace sine_constants
inline constexpr std::uint32_t sin_constants = 0x80095D30u;
inline constexpr std::uint32_t cos_constants = 0x80095D80u;
inline constexpr std::uint32_t nan_result = 0x80095ED0u; // f32, shared by both

// Matrix builders.
inline constexpr std::uint32_t perspective_deg_to_rad = 0x80095CF0u; // f64
inline constexpr std::uint32_t hilite_threshold_1 = 0x80095D00u;     // f64
inline constexpr std::uint32_t hilite_threshold_2 = 0x80095D08u;     // f64
inline constexpr std::uint32_t direction_limit = 0x80095D10u;        // f64
inline constexpr std::uint32_t rpy_deg_to_rad = 0x80095D20u;         // f32
inline constexpr std::uint32_t rpy_factor_copy = 0x80194D10u;        // f32: written, never read

} // namespace korvalis::game::sdk_math
