/*
 * Computes trigonometric tables and math constants from their formulas and writes them, with the
 * digit table, into a guest image. Each computed table pairs a function giving one entry with a
 * writer that loops over it, so an expected value can be had without reading the image.
 */
#include "harness/game_data.h"

#include "translated/game/sdk_math.h"
#include "translated/game/tables.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace harness::game_data {

using namespace korvalis::game;

namespace {

// 1.0 becomes 32767, the largest s16. Larger inputs, as the tangents give, need the wider result.
std::int32_t round_scaled(double v) {
    return static_cast<std::int32_t>(std::lround(32767.0 * v));
}

} // namespace

void write_digit_table(GuestImage& image, std::string_view digits) {
    // Stops at the shorter of table and text; a short text leaves the remaining bytes untouched.
    for (std::uint32_t i = 0; i < tables::digit_count && i < digits.size(); ++i) {
        image.byte(tables::digit_table + i, static_cast<std::uint8_t>(digits[i]));
    }
}

std::int16_t sdk_sine_entry(std::uint32_t i) {
    // Dividing by 1023 puts the last step exactly on a quarter turn: entry 0 is 0, entry 1023 is
    // 32767.
    return static_cast<std::int16_t>(round_scaled(std::sin(std::numbers::pi / 2.0 * i / 1023.0)));
}

void write_sdk_sine_table(GuestImage& image) {
    for (std::uint32_t i = 0; i < tables::quarter_sine_entries; ++i) {
        image.half(tables::quarter_sine_table + 2 * i, static_cast<std::uint16_t>(sdk_sine_entry(i)));
    }
}

std::int32_t atan_entry(std::uint32_t k) {
    // Entry 64, an eighth of a turn, is 32767; beyond it the values outgrow 16 bits, rising
    // towards the pole at k = 128.
    return round_scaled(std::tan(2.0 * std::numbers::pi * k / 512.0));
}

void write_atan_table(GuestImage& image) {
    for (std::uint32_t k = 0; k < tables::atan_entries; ++k) {
        image.word(tables::atan_table + 4 * k, static_cast<std::uint32_t>(atan_entry(k)));
    }
}

std::int32_t halfwave_entry(std::uint32_t i) {
    // A turn is 512 steps: entry 128 is the peak, 32767, and entry 256 is back at 0.
    return round_scaled(std::sin(2.0 * std::numbers::pi * i / 512.0));
}

void write_halfwave_table(GuestImage& image) {
    for (std::uint32_t i = 0; i < tables::halfwave_entries; ++i) {
        image.word(tables::halfwave_table + 4 * i, static_cast<std::uint32_t>(halfwave_entry(i)));
    }
}

SineConstants sine_constants() {
    const double pi = std::numbers::pi;
    // 24 significant bits, so that n * pi_high is exact for the n in use.
    const double pi_high = std::ldexp(std::floor(std::ldexp(pi, 22)), -22);
    // The coefficients are those of the sine series after its first term: -1/3!, 1/5!, -1/7!,
    // 1/9!. The last part of pi is what pi_high drops, so taking away n * pi_high and then n *
    // pi_low removes n * pi with little rounding loss.
    return {{-1.0 / 6.0, 1.0 / 120.0, -1.0 / 5040.0, 1.0 / 362880.0}, 1.0 / pi, pi_high, pi - pi_high, sine_large_result};
}

void write_sine_constants(GuestImage& image) {
    namespace fields = sdk_math::sine_constants;
    const SineConstants k = sine_constants();
    // Sine and cosine each have a block of the same layout, filled with the same values.
    for (std::uint32_t base : {sdk_math::sin_constants, sdk_math::cos_constants}) {
        image.f64(base + fields::c0, 1.0);
        for (std::uint32_t i = 0; i < 4; ++i) {
            image.f64(base + fields::c1 + 8 * i, k.c[i]);
        }
        image.f64(base + fields::inv_pi, k.inv_pi)
            .f64(base + fields::pi_high, k.pi_high)
            .f64(base + fields::pi_low, k.pi_low)
            .f32(base + fields::large_result, k.large_result);
    }
    image.f32(sdk_math::nan_result, std::numeric_limits<float>::quiet_NaN());
}

void write_matrix_constants(GuestImage& image) {
    image.f64(sdk_math::perspective_deg_to_rad, std::numbers::pi / 180.0)
        .f64(sdk_math::hilite_threshold_1, hilite_threshold)
        .f64(sdk_math::hilite_threshold_2, hilite_threshold)
        .f64(sdk_math::direction_limit, direction_limit)
        .f32(sdk_math::rpy_deg_to_rad, static_cast<float>(std::numbers::pi / 180.0));
}

void write_all(GuestImage& image) {
    write_digit_table(image);
    write_sdk_sine_table(image);
    write_atan_table(image);
    write_halfwave_table(image);
    write_sine_constants(image);
    write_matrix_constants(image);
}

} // namespace harness::game_data
