// Frame pacing on the real clock: 300 deadlines 16.67 ms apart (five seconds),
// met by the renderer's precise sleep and, as the peer, by one absolute
// clock_nanosleep per deadline. The figures are the lateness past each
// deadline (median, 99th percentile, largest; a wake-up before the deadline
// would show as negative) and the CPU time the waiting thread used, as a
// share of one core.
#include "ostrel/interpreter/precise_sleep.h"
#include "platform/platform.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <vector>

namespace {

constexpr int frames = 300;
constexpr std::uint64_t frameNs = 16'666'667;

std::uint64_t threadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return std::uint64_t(ts.tv_sec) * 1'000'000'000u + std::uint64_t(ts.tv_nsec);
}

void sleepWithClockNanosleep(std::uint64_t deadlineNs) {
    // platform::monotonic_ns reads CLOCK_MONOTONIC.
    timespec ts{};
    ts.tv_sec = time_t(deadlineNs / 1'000'000'000u);
    ts.tv_nsec = long(deadlineNs % 1'000'000'000u);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
    }
}

template <void (*SleepUntil)(std::uint64_t)> void pace(benchmark::State& state) {
    std::vector<double> lateUs;
    double cpuShare = 0.0;
    for (auto _ : state) {
        lateUs.clear();
        const std::uint64_t cpuStart = threadCpuNs();
        const std::uint64_t start = platform::monotonic_ns();
        for (int k = 1; k <= frames; k++) {
            const std::uint64_t deadline = start + std::uint64_t(k) * frameNs;
            SleepUntil(deadline);
            const std::uint64_t woke = platform::monotonic_ns();
            lateUs.push_back((double(woke) - double(deadline)) / 1000.0);
        }
        const std::uint64_t wall = platform::monotonic_ns() - start;
        cpuShare = double(threadCpuNs() - cpuStart) / double(wall);
    }
    std::sort(lateUs.begin(), lateUs.end());
    state.counters["min_late_us"] = lateUs.front();
    state.counters["median_late_us"] = lateUs[lateUs.size() / 2];
    state.counters["p99_late_us"] = lateUs[(lateUs.size() - 1) * 99 / 100];
    state.counters["max_late_us"] = lateUs.back();
    state.counters["cpu_percent"] = cpuShare * 100.0;
}

void BM_precise_sleep_ostrel(benchmark::State& state) {
    pace<Ostrel::preciseSleepUntil>(state);
}
void BM_precise_sleep_clock_nanosleep(benchmark::State& state) {
    pace<sleepWithClockNanosleep>(state);
}

BENCHMARK(BM_precise_sleep_ostrel)->Name("precise_sleep/ostrel")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_precise_sleep_clock_nanosleep)->Name("precise_sleep/clock_nanosleep")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
