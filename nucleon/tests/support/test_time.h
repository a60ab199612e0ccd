#pragma once
// The time source counts nanoseconds; the tests of timed services step it in
// milliseconds of this size.

#include <cstdint>

namespace nucleon::harness {

inline constexpr std::uint64_t ms = 1'000'000;

} // namespace nucleon::harness
