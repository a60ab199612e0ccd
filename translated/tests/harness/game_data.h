#pragma once
// Stand-ins for tables and constants of the game image that the base routines
// read. The real values come with the ROM; these are computed here from what
// each table means (a sine table holds sines, a digit table digits), so tests
// can state expectations independently of the routines under test. Where the
// tables lie is the game's (translated/game/).

#include "harness/guest_image.h"

#include <cstdint>
#include <string_view>

namespace harness::game_data {

// 16 digit characters (any distinctive set shows where digits come from).
void write_digit_table(GuestImage& image, std::string_view digits = "0123456789ABCDEF");

// Quarter-wave sine over a closed quarter turn, the way the lookup mirrors it
// (entry 1023 is the peak): entry i = round(32767 sin(pi/2 * i / 1023)).
std::int16_t sdk_sine_entry(std::uint32_t i);
void write_sdk_sine_table(GuestImage& image);

// Arctangent table: entry k = round(32767 tan(2 pi k / 512)), k = 0..64.
std::int32_t atan_entry(std::uint32_t k);
void write_atan_table(GuestImage& image);

// Half-wave sine: entry i = round(32767 sin(2 pi i / 512)), i = 0..256.
std::int32_t halfwave_entry(std::uint32_t i);
void write_halfwave_table(GuestImage& image);

// The SDK sine and cosine constants: Taylor coefficients c1..c4 (-1/6, 1/120,
// -1/5040, 1/362880), 1/pi, pi split into a high part with 24 significant
// bits and the remainder, the huge-argument result and the NaN result.
struct SineConstants {
    double c[4];
    double inv_pi;
    double pi_high;
    double pi_low;
    float large_result;
};
SineConstants sine_constants();
inline constexpr float sine_large_result = 0.0f;
void write_sine_constants(GuestImage& image);

// Matrix-builder constants: degrees to radians (double and float), the two
// highlight thresholds and the light direction limit.
inline constexpr double hilite_threshold = 0.1;
inline constexpr double direction_limit = 127.0;
void write_matrix_constants(GuestImage& image);

// Everything above.
void write_all(GuestImage& image);

} // namespace harness::game_data
