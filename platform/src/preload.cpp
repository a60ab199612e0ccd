// The texts of a failed executable preload and the test hook that injects a
// failure; shared by the POSIX and Windows preloads.
#include "platform/platform.h"

#include "preload_internal.h"

#include <atomic>
#include <cstdio>

namespace platform {

namespace {
// -1: no injected failure; otherwise the PreloadStep that fails.
std::atomic<int> g_failing_preload_step {-1};
} // namespace

std::string preload_failure_message(PreloadStep step, std::uint32_t error_code) {
    switch (step) {
    case PreloadStep::ExecutablePath:
    case PreloadStep::OpenFile:
        return "Failed to load executable into memory!";
    case PreloadStep::QuerySize:
        return "Failed to get size of executable!";
    case PreloadStep::CreateMapping:
        return "Failed to create file mapping of executable!";
    case PreloadStep::MapView:
        return "Failed to map view of of executable!";
    case PreloadStep::OpenProcess:
        return "Failed to open own process!";
    case PreloadStep::GetWorkingSet:
        return "Failed to get working set size!";
    case PreloadStep::SetWorkingSet:
        return "Failed to set working set size!";
    case PreloadStep::LockView: {
        char text[80];
        std::snprintf(text, sizeof text, "Failed to lock view of executable! (Error: %08lx)\n", static_cast<unsigned long>(error_code));
        return text;
    }
    }
    return "Failed to load executable into memory!";
}

namespace detail {

bool preload_step_fails(PreloadStep step) {
    return g_failing_preload_step.load() == static_cast<int>(step);
}

void report_preload_failure(PreloadStep step, std::uint32_t error_code) {
    const std::string text = preload_failure_message(step, error_code);
    std::fputs(text.c_str(), stderr);
}

} // namespace detail

namespace test_hooks {
void fail_preload_step(std::optional<PreloadStep> step) {
    g_failing_preload_step.store(step ? static_cast<int>(*step) : -1);
}
} // namespace test_hooks

} // namespace platform
