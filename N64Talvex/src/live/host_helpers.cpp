#include "host_helpers.h"

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace N64Talvex::live {

std::uint32_t read_fpu_rounding_mode() {
    switch (std::fegetround()) {
    case FE_TOWARDZERO:
        return 1;
    case FE_UPWARD:
        return 2;
    case FE_DOWNWARD:
        return 3;
    default:
        return 0;
    }
}

void write_fpu_rounding_mode(std::uint32_t control) {
    static constexpr int modes[4] = {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD};
    std::fesetround(modes[control & 3]);
}

std::uint32_t read_fpu_control(const std::uint64_t* slot) {
    return (static_cast<std::uint32_t>(*slot) & ~3u) | read_fpu_rounding_mode();
}

void write_fpu_control(std::uint64_t* slot, std::uint32_t control) {
    *slot = control;
    write_fpu_rounding_mode(control);
}

namespace {

// Nearest integer value with halves to even, exact in every host rounding
// mode: floor, the difference to it (exact below 2^52; from there on every
// double is an integer and the difference is 0) and the comparisons do not
// round. NaN and infinities come out as NaN or infinite.
double round_half_to_even(double value) {
    const double below = std::floor(value);
    const double fraction = value - below;
    if (fraction < 0.5) {
        return below;
    }
    if (fraction > 0.5) {
        return below + 1.0;
    }
    return std::fmod(below, 2.0) == 0.0 ? below : below + 1.0;
}

template <typename Int>
Int checked_integer(double rounded) {
    // 2^31 and 2^63 are exact doubles; anything from there up, anything below
    // the most negative integer and NaN give the most negative integer.
    constexpr double limit = sizeof(Int) == 4 ? 2147483648.0 : 9223372036854775808.0;
    if (!(rounded >= -limit && rounded < limit)) {
        return sizeof(Int) == 4 ? static_cast<Int>(INT32_MIN) : static_cast<Int>(INT64_MIN);
    }
    return static_cast<Int>(rounded);
}

} // namespace

std::int32_t round_word_from_single(float value) {
    return checked_integer<std::int32_t>(round_half_to_even(static_cast<double>(value)));
}
std::int32_t round_word_from_double(double value) {
    return checked_integer<std::int32_t>(round_half_to_even(value));
}
std::int64_t round_long_from_single(float value) {
    return checked_integer<std::int64_t>(round_half_to_even(static_cast<double>(value)));
}
std::int64_t round_long_from_double(double value) {
    return checked_integer<std::int64_t>(round_half_to_even(value));
}

void default_fatal_error(const char* message) {
    std::fprintf(stderr, "%s\n", message);
    std::fflush(stderr);
    std::fflush(stdout);
    std::_Exit(1);
}

} // namespace N64Talvex::live
