// Render to RAM: DL-A's frame (the first picture) through the whole renderer
// on the Vulkan device (lavapipe here) in a window on the X display, at the
// original 320 × 240 and at 4× the resolution. Each iteration runs one frame
// with render to RAM off and one with it on (the setting is read per frame),
// each waited for until presented. Counters: off_ms and on_ms, the wall time
// per frame, and extra_share, the extra time of a frame written back to
// RDRAM as a share of the 16.7 ms video frame. Goal: at most 15 % at 1×.
// Beside them the CPU time of the thread that runs the display lists (it
// records, submits and waits for the write-back and copies it into RDRAM):
// off_cpu_ms, on_cpu_ms and extra_cpu_share, the system's own part of the
// extra; the rest of the extra is the wait for the device to draw the frame
// a second time at the console's resolution and encode it (on lavapipe, CPU
// work of its own threads).
// Needs a display (scripts/own-display.sh gives one).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <ctime>

#include "first_picture.h"
#include "frame_harness.h"

namespace {

using namespace Ostrel;
using Clock = std::chrono::steady_clock;

constexpr double videoFrameMs = 1000.0 / 60.0;

// CPU time of the calling thread.
double threadCPUMilliseconds() {
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

void renderToRAM(benchmark::State& bench) {
    const auto multiplier = static_cast<double>(bench.range(0));
    test::FrameHarness harness(Application::defaultServices(), [multiplier](Application& app) {
        if (multiplier > 1.0) {
            app.userConfig.resolution = UserConfiguration::Resolution::Manual;
            app.userConfig.resolutionMultiplier = multiplier;
        }
    });
    if (!harness.ready()) {
        bench.SkipWithError("no window or no Vulkan device");
        return;
    }
    harness.showColorImage(test::FirstPicture::colorImage);
    test::DisplayListWriter list(harness.memory, test::FrameHarness::listAddress);
    test::FirstPicture::write(harness.memory, list);
    double cpu = 0.0;
    const auto frame = [&](bool toRAM) {
        harness.app->emulatorConfig.renderToRAM = toRAM;
        const double cpuStart = threadCPUMilliseconds();
        const Clock::time_point start = Clock::now();
        harness.runFrame(list.start());
        harness.waitForPresents();
        cpu = threadCPUMilliseconds() - cpuStart;
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    // Pipelines and targets made before the timing.
    frame(false);
    frame(true);
    double off = 0.0;
    double on = 0.0;
    double offCPU = 0.0;
    double onCPU = 0.0;
    for (auto _ : bench) {
        off += frame(false);
        offCPU += cpu;
        on += frame(true);
        onCPU += cpu;
    }
    const auto n = static_cast<double>(bench.iterations());
    bench.counters["off_ms"] = off / n;
    bench.counters["on_ms"] = on / n;
    bench.counters["extra_share"] = (on - off) / n / videoFrameMs;
    bench.counters["off_cpu_ms"] = offCPU / n;
    bench.counters["on_cpu_ms"] = onCPU / n;
    bench.counters["extra_cpu_share"] = (onCPU - offCPU) / n / videoFrameMs;
}
BENCHMARK(renderToRAM)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
