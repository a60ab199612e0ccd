#pragma once
// Between the time source and the time base inside the OS layer.

#include <cstdint>

namespace nucleon {

// Makes `start_ns` (a reading of the current time source) the time base's
// start time. Only the test hook that swaps the time source calls it.
void restart_time_base(std::uint64_t start_ns);

} // namespace nucleon
