#pragma once
// Stand-ins for the synthesizer's read-only data of the game image, computed
// from what each value means, written at the game's addresses
// (translated/game/audio.h): the resampler's ratio limit, the envelope
// mixer's equal-power pan gains, ramp logarithm table and scales, the effect
// unit's modulation-depth divisors and its parameter tables.
//
//   audiotools::write_synth_data(rdram);

#include <cstdint>
#include <vector>

namespace audiotools {

// The largest resample ratio (the double and the float the game keeps).
inline constexpr double synth_max_ratio = 1.99996;

// C1 and C2: a table's modulation depth is per mille of the tap distance.
inline constexpr double synth_depth_divisor = 1000.0;

// Equal-power gain of pan (or effect mix) p: round(32767 cos(pi p / 254)),
// 32767 at 0, 0 at 127.
std::int16_t synth_pan_gain(int p);

// The ramp logarithm of mantissas in [(8 + j) / 16, (9 + j) / 16): the
// base-2 logarithm of the interval's middle, log2((8.5 + j) / 16).
double synth_ramp_log(int j);

// The effect parameter table of an effect type 1-5, or of any other type:
// section count, line length, then per section input tap, output tap,
// feedback, feed-forward, gain, modulation rate, modulation depth, low-pass
// cutoff. Type 2, the game's, has two sections over a line of 3200
// samples: the first chorused (taps 0 and 480, feedback, a 0.38-cycle-a-
// second modulation 10 per mille deep), the second low-passed (taps 160 and
// 1200, feedback and feed-forward, cutoff 0x3000). The others have one
// plain section each.
std::vector<std::int32_t> synth_effect_table(int type);

// Writes all of the above into guest memory.
void write_synth_data(std::uint8_t* rdram);

} // namespace audiotools
