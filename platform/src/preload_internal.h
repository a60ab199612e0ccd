#pragma once
// Between the shared part of the executable preload (src/preload.cpp) and
// each system's steps.

#include "platform/platform.h"

#include <cstdint>

namespace platform::detail {

// True when a test made this step fail (test_hooks::fail_preload_step).
bool preload_step_fails(PreloadStep step);
// Writes the step's failure text to standard error.
void report_preload_failure(PreloadStep step, std::uint32_t error_code);

} // namespace platform::detail
