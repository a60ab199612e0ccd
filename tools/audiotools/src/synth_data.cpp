/*
 * Computes the synthesizer's constant tables and stores them at the fixed guest addresses the
 * game's audio code uses: ratio limits, pan gains, logarithms for ramps and effect parameters.
 * write_synth_data() is the entry that does the storing; the other functions supply the values.
 */
#include "audiotools/synth_data.h"

#include "translated/game/audio.h"

#include "talvex/guest_memory.h"

#include <cmath>
#include <numbers>

namespace audiotools {

using namespace korvalis::game::audio;

// Follows a quarter cosine from p = 0, which gives 32767, to p = 127, which gives 0; beyond that
// the gain would turn negative.
std::int16_t synth_pan_gain(int p) {
    return static_cast<std::int16_t>(std::lround(32767.0 * std::cos(std::numbers::pi * p / 254.0)));
}

// Takes the logarithm at the middle of one of eight equal slices of 0.5 to 1. For j = 0 that is
// 8.5/16 = 0.53125, about -0.913.
double synth_ramp_log(int j) {
    return std::log2((8.5 + j) / 16.0);
}

// The first word is the number of 8-word sections after the two leading words, so type 2 has 18
// words and the others 10. Changing the sections means changing that count.
std::vector<std::int32_t> synth_effect_table(int type) {
    switch (type) {
    case 1:
        return {1, 1024, 0, 320, 0x3000, 0, 0x4000, 0, 0, 0};
    case 2:
        return {2, 3200,                                   //
            0, 480, 0x2666, 0, 0x2000, 380, 10, 0,         // chorused
            160, 1200, 0x1800, 0x1000, 0x1800, 0, 0, 0x3000}; // low-passed
    case 3:
        return {1, 2048, 0, 800, 0x2000, 0, 0x3000, 0, 0, 0x2000};
    case 4:
        return {1, 1600, 0, 480, 0x4000, 0, 0x2000, 0, 0, 0};
    case 5:
        return {1, 512, 0, 256, 0x1000, 0, 0x5000, 0, 0, 0};
    default:
        return {1, 640, 0, 160, 0, 0, 0x7FFF, 0, 0, 0};
    }
}

void write_synth_data(std::uint8_t* rdram) {
    using namespace talvex;
    store_f64(rdram, max_ratio_double, synth_max_ratio);
    store_f32(rdram, max_ratio_float, static_cast<float>(synth_max_ratio));
    for (int p = 0; p < pan_positions; ++p) {
        store_u16(rdram, pan_gain_table + 2u * static_cast<std::uint32_t>(p), static_cast<std::uint16_t>(synth_pan_gain(p)));
    }
    for (int j = 0; j < 8; ++j) {
        store_f64(rdram, ramp_log_table + 8u * static_cast<std::uint32_t>(j), synth_ramp_log(j));
    }
    store_f64(rdram, ramp_log_scale, std::numbers::ln2);
    store_f64(rdram, ramp_fraction_scale, 65536.0);
    store_f64(rdram, depth_divisor_init, synth_depth_divisor);
    store_f64(rdram, depth_divisor_change, synth_depth_divisor);
    const struct {
        int type;
        std::uint32_t at;
    } tables[] = {{1, effect_table::type1}, {2, effect_table::type2}, {3, effect_table::type3}, {4, effect_table::type4},
        {5, effect_table::type5}, {0, effect_table::other}};
    for (const auto& t : tables) {
        std::uint32_t at = t.at;
        for (const std::int32_t word : synth_effect_table(t.type)) {
            store_u32(rdram, at, static_cast<std::uint32_t>(word));
            at += 4;
        }
    }
}

} // namespace audiotools
