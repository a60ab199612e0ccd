#pragma once
// The computations of the envelope mixer and the effect unit that their
// routines share with the routines' register forms (envmixer_get_rate and
// kin take doubles and pointers; the filters call these directly).

#include "talvex/cpu_context.h"

#include <cstdint>

namespace korvalis::audio {

// synth_frexp: the mantissa in [0.5, 1) with v's sign, and the exponent.
double split_double(double v, std::int32_t& exponent);

// envmixer_get_rate: the high half of the 16.16 factor that takes `volume`
// to `target` over `count` samples (applied once per 8); its fraction is
// stored as a halfword at the console address `fraction`.
std::int16_t ramp_rate(std::uint8_t* rdram, double volume, double target, std::int32_t count, std::uint32_t fraction);

// envmixer_get_volume: the volume after a ramp of factor (rate, fraction)
// ran for `elapsed` samples.
float ramped_volume(float volume, std::int32_t elapsed, std::int16_t rate, std::uint16_t fraction);

// envmixer_pull_subframe: k samples pulled from the mixer's source to the
// input position (a halfword at the console address `in`) and mixed at the
// output offset `out` into the buses; returns the list end.
std::uint32_t mix_run(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t mixer, std::uint32_t in, std::uint16_t& out, std::int32_t k,
    std::int32_t time, std::uint32_t cmd);

} // namespace korvalis::audio
