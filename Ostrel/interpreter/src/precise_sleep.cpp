#include "ostrel/interpreter/precise_sleep.h"

#include <cmath>

#include "nucleon/time_source.h"

namespace Ostrel {

namespace {

// Running statistics of the short sleeps observed on this thread (Welford's
// method), and the estimate derived from them: the mean plus two standard
// deviations.
struct SleepEstimator {
    double estimate = 0.0001;
    double mean = 0.0001;
    double m2 = 0.0;
    std::int64_t count = 1;

    void observe(double seconds) {
        count++;
        const double delta = seconds - mean;
        mean += delta / static_cast<double>(count);
        m2 += (seconds - mean) * delta;
        estimate = mean + 2.0 * std::sqrt(m2 / static_cast<double>(count - 1));
    }
};

thread_local SleepEstimator estimator;

// The sleep step asked for, and the longest sleep that still counts as a
// short one (a longer one means the thread was descheduled).
constexpr std::uint64_t sleepStepNs = 100'000;
constexpr double outlierSeconds = 0.002;
// Absolute sleeps here wake within tens of microseconds, so a long wait
// begins with one sleep to this far before the deadline; only the rest is
// paced in short steps. (Where a short sleep takes a whole millisecond, the
// steps alone keep the number of wake-ups as low.)
constexpr std::uint64_t coarseMarginNs = 2'000'000;

} // namespace

void preciseSleepUntil(std::uint64_t deadlineNs) {
    nucleon::TimeSource& clock = nucleon::time_source();
    std::uint64_t previous = clock.now_ns();
    if (deadlineNs < previous) {
        return;
    }
    double seconds = static_cast<double>(deadlineNs - previous) / 1e9;
    if (seconds > outlierSeconds + estimator.estimate) {
        // Longer than a short sleep: not part of the statistics.
        clock.sleep_until_ns(deadlineNs - coarseMarginNs);
        const std::uint64_t now = clock.now_ns();
        seconds -= static_cast<double>(now - previous) / 1e9;
        previous = now;
    }
    while (seconds > estimator.estimate) {
        clock.sleep_until_ns(previous + sleepStepNs);
        const std::uint64_t now = clock.now_ns();
        const double observed = static_cast<double>(now - previous) / 1e9;
        previous = now;
        if (observed < outlierSeconds) {
            estimator.observe(observed);
        }
        seconds -= observed;
    }
    while (clock.now_ns() < deadlineNs) {
        // Spin: the remaining time is shorter than a sleep is likely to take.
    }
}

} // namespace Ostrel
