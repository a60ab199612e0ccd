/*
 * Measures time spans in milliseconds and keeps recent results in a ring buffer; a startTime of 0
 * means no span is running.
 */
#include "ostrel/interpreter/profiling_timer.h"

#include "nucleon/time_source.h"

namespace Ostrel {

namespace {

std::uint64_t steadyNow() {
    return nucleon::time_source().now_ns();
}

} // namespace

ProfilingTimer::ProfilingTimer(std::uint64_t historySize) : history(historySize, 0.0) {}

void ProfilingTimer::start() {
    startTime = steadyNow();
}

double ProfilingTimer::end() {
    accumulatedMs += elapsedMs(steadyNow());
    startTime = 0;
    return accumulatedMs;
}

void ProfilingTimer::logValue(double value) {
    if (history.empty()) {
        return;
    }
    history[index] = value;
    // Wraps to the oldest entry, so the history holds the last history.size() values.
    index = static_cast<std::uint32_t>((index + 1u) % history.size());
}

void ProfilingTimer::logAndRestart() {
    if (startTime == 0) {
        accumulatedMs = 0.0;
        startTime = steadyNow();
    }
    const std::uint64_t now = steadyNow();
    logValue(elapsedMs(now) + accumulatedMs);
    accumulatedMs = 0.0;
    startTime = now;
}

// Divides by the full history size, so unfilled zeros count: one value of 8 in a history of 4
// averages 2.
double ProfilingTimer::average() const {
    if (history.empty()) {
        return 0.0;
    }
    double sum = 0.0;
    for (double value : history) {
        sum += value;
    }
    return sum / static_cast<double>(history.size());
}

// Whole microseconds, as milliseconds.
double ProfilingTimer::elapsedMs(std::uint64_t now) const {
    // Integer division drops the rest: 1,234,567 ns gives 1234 microseconds, or 1.234 ms.
    const std::uint64_t micros = (now - startTime) / 1000;
    return static_cast<double>(micros) / 1000.0;
}

} // namespace Ostrel
