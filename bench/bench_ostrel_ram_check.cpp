// The RDRAM check before a frame: snapshots of every tracked framebuffer and
// the search for CPU changes (hash against the stored one), with four
// tracked 320 × 240 RGBA16 framebuffers and no change. The counter
// "share_of_frame" is the CPU time per check as a share of the 16.7 ms video
// frame. Goal: at most 1 %.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "ostrel/memory/framebuffer_manager.h"
#include "ostrel/memory/rdram_change_store.h"

namespace {

using namespace Ostrel;

constexpr std::uint64_t rdramSize = 0x800000;
constexpr double videoFrameSeconds = 1.0 / 60.0;

void ramCheckFourFramebuffers(benchmark::State& bench) {
    auto rdram = std::make_unique<std::uint8_t[]>(rdramSize);
    for (std::uint64_t i = 0; i < rdramSize; i++) {
        rdram[i] = static_cast<std::uint8_t>(i * 13 + 5);
    }
    FramebufferManager manager;
    for (std::uint32_t i = 0; i < 4; i++) {
        Framebuffer& framebuffer = manager.get(0x200000 + i * 0x40000, pixelSize16, 320, 240);
        framebuffer.ramSize = 320 * 240 * 2;
    }
    manager.storeRAMHashes(rdram.get(), rdramSize);
    RDRAMChangeStore snapshots;
    std::vector<Framebuffer*> changed;
    for (auto _ : bench) {
        snapshots.reset();
        manager.recordRAMSnapshots(snapshots, rdram.get(), rdramSize, 0);
        manager.findChangedInRAM(rdram.get(), rdramSize, changed, true);
        benchmark::DoNotOptimize(changed.data());
        benchmark::ClobberMemory();
    }
    if (!changed.empty()) {
        bench.SkipWithError("a framebuffer counted as changed");
    }
    bench.counters["share_of_frame"] = benchmark::Counter(
        static_cast<double>(bench.iterations()) * videoFrameSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations()) * 4 * 320 * 240 * 2);
}
BENCHMARK(ramCheckFourFramebuffers)->Unit(benchmark::kMicrosecond);

} // namespace
