// VI tick pacing on the real clock: the VI Thread runs 600 ticks (ten
// seconds) and the per-video-frame callback notes when each tick ran. Each
// tick's deviation is measured from its ideal time, the start time plus its
// whole number of sixtieths of a second; the figures are the median, the 99th
// percentile and the largest deviation, the deviation of the last tick (a
// drifting clock would show it growing), and the ticks skipped because one
// woke more than a sixtieth late.
#include "nucleon/events.h"
#include "nucleon/runtime_state.h"
#include "nucleon/semaphore.h"
#include "nucleon/timers.h"
#include "nucleon/vi.h"
#include "platform/platform.h"
#include "talvex/core_state.h"
#include "talvex/run_state.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

using namespace nucleon;

constexpr int paced_ticks = 600;

// The first tick runs at once on start; the paced ones follow.
std::vector<std::uint64_t> g_tick_times(paced_ticks + 1);
std::atomic<int> g_ticks {0};
LightweightSemaphore g_done;

void on_tick() {
    const int i = g_ticks.load(std::memory_order_relaxed);
    if (i > paced_ticks) {
        return;
    }
    g_tick_times[static_cast<std::size_t>(i)] = platform::monotonic_ns();
    g_ticks.store(i + 1, std::memory_order_relaxed);
    if (i == paced_ticks) {
        g_done.signal();
    }
}

// The deadline of sixtieth k after the start, as the VI Thread computes it.
std::uint64_t ideal_offset_ns(std::uint64_t k) {
    return (k * 1'000'000 + 59) / 60 * 1000;
}

void BM_vi_tick_pacing(benchmark::State& state) {
    std::vector<double> deviations_us;
    std::uint64_t skipped = 0;
    for (auto _ : state) {
        test_hooks::reset_runtime_state();
        talvex::test_hooks::reset_core_state();
        g_ticks = 0;
        store_event_callbacks(EventCallbacks {on_tick, nullptr});
        std::thread vi(run_vi_thread);
        g_done.wait();
        talvex::quit_program();
        vi.join();
        talvex::test_hooks::reset_core_state();
        test_hooks::reset_runtime_state(); // drops the placeholder frames it queued

        deviations_us.clear();
        std::uint64_t first_k = 0, last_k = 0;
        for (int i = 1; i <= paced_ticks; ++i) {
            const std::uint64_t since = g_tick_times[static_cast<std::size_t>(i)] - start_time();
            const std::uint64_t k = since * 60 / 1'000'000'000;
            deviations_us.push_back(static_cast<double>(since - ideal_offset_ns(k)) / 1000.0);
            first_k = i == 1 ? k : first_k;
            last_k = k;
        }
        skipped = (last_k - first_k + 1) - paced_ticks;
    }
    const double last = deviations_us.back();
    std::sort(deviations_us.begin(), deviations_us.end());
    state.counters["median_us"] = deviations_us[deviations_us.size() / 2];
    state.counters["p99_us"] = deviations_us[(deviations_us.size() - 1) * 99 / 100];
    state.counters["max_us"] = deviations_us.back();
    state.counters["last_tick_us"] = last;
    state.counters["skipped_ticks"] = static_cast<double>(skipped);
}
BENCHMARK(BM_vi_tick_pacing)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
