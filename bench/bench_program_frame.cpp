// One frame of the whole program at the game's busiest scripted moment: the
// stage image played in this process to the frames with the most live
// objects (busiest_frame.h: a scripted pad starts a game and fires while the
// chasers come).
//
// program_frame/game: the game's side of one frame, the game thread's CPU
// time across game_frame_step (input, the objects, the HUD and captions, the
// frame's display list, the sounds started), averaged over the busiest
// frames. Counter "game_share_pct": that time as a share of the 16.7 ms
// video frame (goal: at most 10 %); "worst_play_ms" and "mean_play_ms" over
// every play frame.
//
// busiest_frame/renderer_vs_walk: the renderer's CPU time for that frame's
// display list, through the renderer tests' frame harness (the whole
// renderer in a window, lavapipe here; one graphics task and one screen
// update, waited for until presented), beside the stand-alone interpreter's
// walk of the same list, alternating frame by frame. The renderer's time is
// the CPU of the thread that runs the task ("task_thread_ms" alone) and of
// the renderer's own threads, with the driver calls they make; the Vulkan
// driver's own threads, which stand in for the GPU, are "lavapipe_ms".
// Counter "per_walk": renderer / walk in CPU time, information beside the
// budget in instructions: under scripts/bench.sh --instructions the case
// counts the renderer's instructions per frame (this thread's and the
// renderer's threads', the driver's and X's calls left out) over the walk's
// (goal: at most 2).
//
// Needs a display (scripts/own-display.sh gives one). The capture is made
// at the start of the run (some 20 s of game time), not kept in the tree.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <numeric>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "busiest_frame.h"
#include "captured_walk.h"
#include "frame_harness.h"
#include "image_support.h"
#include "instruction_count.h"

namespace {

constexpr double video_frame_ms = 1000.0 / 60.0;

void game_busiest(benchmark::State& state) {
    const busiest_frame::Run& run = busiest_frame::run();
    if (!run.error.empty()) {
        state.SkipWithError(run.error.c_str());
        return;
    }
    const auto mean = [](const std::vector<double>& ms) {
        return std::accumulate(ms.begin(), ms.end(), 0.0) / static_cast<double>(ms.size());
    };
    const double busiest_ms = mean(run.busiest_cpu_ms);
    for (auto _ : state) {
        state.SetIterationTime(busiest_ms / 1000.0);
    }
    state.counters["game_share_pct"] = busiest_ms / video_frame_ms * 100.0;
    state.counters["busiest_frames"] = static_cast<double>(run.busiest_cpu_ms.size());
    state.counters["objects"] = run.busiest_objects;
    state.counters["mean_play_ms"] = mean(run.play_cpu_ms);
    state.counters["worst_play_ms"] = *std::max_element(run.play_cpu_ms.begin(), run.play_cpu_ms.end());
    state.counters["play_frames"] = static_cast<double>(run.play_cpu_ms.size());
}
BENCHMARK(game_busiest)->Name("program_frame/game")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The threads of this process, with whether each is the renderer's: this
// thread (which runs the graphics task: the walk, the workload handed on,
// the screen update) and the renderer's own threads, named "Ostrel ...".
// The others are the Vulkan driver's, which stand in for the GPU here
// (Mesa's rasteriser threads "llvmpipe-N" and its queue thread, which takes
// the process's name) and idle threads of SDL and the dialogs. Listed before
// each timed frame: reading the names costs file reads, which must not fall
// inside the timing.
struct Thread {
    clockid_t clock;
    bool renderer;
};

// A thread's own CPU clock: the kernel's per-thread scheduler clock of that
// id.
clockid_t thread_clock(int tid) {
    return static_cast<clockid_t>((~static_cast<unsigned>(tid) << 3) | 6u);
}

std::vector<Thread> list_threads() {
    std::vector<Thread> threads;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) {
        return threads;
    }
    const int self = static_cast<int>(gettid());
    while (const dirent* entry = readdir(tasks)) {
        const int tid = std::atoi(entry->d_name);
        if (tid <= 0 || tid == self) {
            continue;
        }
        std::string name;
        std::getline(std::ifstream("/proc/self/task/" + std::to_string(tid) + "/comm"), name);
        threads.push_back({thread_clock(tid), name.rfind("Ostrel ", 0) == 0});
    }
    closedir(tasks);
    // This thread last (see ThreadCpu).
    threads.push_back({thread_clock(self), true});
    return threads;
}

// CPU seconds the threads have used: the renderer's and the others apart (a
// thread that ended meanwhile has no clock left and counts nothing). The
// list ends with this thread: read last before a frame and first after it
// (`after`), so that the clock readings of the other threads (a system call
// each) fall outside this thread's timed span.
struct ThreadCpu {
    double renderer = 0;
    double others = 0;
};

ThreadCpu thread_cpu(const std::vector<Thread>& threads, bool after) {
    ThreadCpu cpu;
    const auto add = [&](const Thread& thread) {
        timespec used {};
        if (clock_gettime(thread.clock, &used) == 0) {
            (thread.renderer ? cpu.renderer : cpu.others) += static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) * 1e-9;
        }
    };
    if (after) {
        std::for_each(threads.rbegin(), threads.rend(), add);
    } else {
        std::for_each(threads.begin(), threads.end(), add);
    }
    return cpu;
}

bool shows_more_than_one_colour(const vantil::test::Image& image) {
    for (std::size_t at = 4; at + 3 < image.rgba.size(); at += 4) {
        if (std::memcmp(image.rgba.data() + at, image.rgba.data(), 3) != 0) {
            return true;
        }
    }
    return false;
}

// Under scripts/bench.sh --instructions: the renderer's instructions per
// frame (its threads and this one; the driver's and the X libraries' left
// out, instruction_count.h) over the walk's, each counted over frames of its
// own (a count covers every thread, so the two cannot alternate).
template <typename Frame>
void count_renderer_vs_walk(benchmark::State& state, const Frame& renderer_frame, bench_walk::CapturedWalk& walk) {
    bench_instructions::Count renderer_count("busiest_frame/renderer");
    for (auto _ : state) {
        renderer_frame();
    }
    const std::optional<double> renderer = renderer_count.end(state.iterations());
    bench_instructions::Count walk_count("busiest_frame/walk");
    for (std::int64_t frame = 0; frame < state.iterations(); ++frame) {
        walk.walk();
    }
    const std::optional<double> walked = walk_count.end(state.iterations());
    if (!renderer || !walked || *walked <= 0) {
        state.SkipWithError((renderer ? walk_count.error() : renderer_count.error()).c_str());
        return;
    }
    state.counters["renderer_instructions"] = *renderer;
    state.counters["walk_instructions"] = *walked;
    bench_instructions::budget(state, "busiest_frame/renderer_vs_walk", *renderer / *walked,
        "(renderer " + bench_instructions::figure_text(*renderer) + " / walk " + bench_instructions::figure_text(*walked) + " per frame)",
        2.0, "instructions_per_walk");
}

void renderer_vs_walk(benchmark::State& state) {
    const busiest_frame::Run& run = busiest_frame::run();
    if (!run.error.empty()) {
        state.SkipWithError(run.error.c_str());
        return;
    }
    // The walk first: its interpreter's microcode rows join the renderer's
    // database before the harness adds its own (the harness's end restores
    // the database, so both live for this one run of the case).
    bench_walk::CapturedWalk walk(run.memory, run.list_start);
    Ostrel::test::FrameHarness harness;
    if (!harness.ready()) {
        state.SkipWithError("no window or no Vulkan device");
        return;
    }
    harness.loadGuestMemory(run.memory);
    // The frame's colour image: the last one its list sets (after the depth
    // buffer's clear).
    std::uint32_t colour_image = 0;
    const std::size_t list_end = std::min<std::size_t>(std::size_t {run.list_start & 0x1FFFFFFFu} + run.list_bytes, run.memory.size());
    for (std::size_t at = run.list_start & 0x1FFFFFFFu; at + 8 <= list_end; at += 8) {
        std::uint32_t words[2];
        std::memcpy(words, run.memory.data() + at, sizeof words);
        if (words[0] >> 24 == 0xFFu) {
            colour_image = words[1] & 0x1FFFFFFFu;
        }
    }
    harness.showColorImage(colour_image);

    const auto renderer_frame = [&] {
        harness.runFrame(run.list_start);
        harness.waitForPresents();
    };
    // Pipelines, targets and textures made before the timing: the
    // specialised pipelines' compiles go on for some hundred frames on a
    // loaded machine.
    for (int frame = 0; frame < 400; ++frame) {
        renderer_frame();
        walk.walk();
    }
    // What the renderer drew, for a reviewer (busiest_frame.png in the test
    // output folder). A frame of one colour, or a walk that recorded no
    // triangle, is a frame not drawn: its times would be no figure of it.
    const vantil::test::Image shown = harness.grab("busiest_frame");
    if (walk.triangles() == 0) {
        state.SkipWithError("the interpreter's walk drew no triangle");
        harness.end();
        return;
    }
    if (!shows_more_than_one_colour(shown)) {
        state.SkipWithError("the renderer's frame shows one colour: nothing was drawn");
        harness.end();
        return;
    }
    if (bench_instructions::counting()) {
        count_renderer_vs_walk(state, renderer_frame, walk);
        harness.end();
        return;
    }
    double renderer = 0;
    double task_thread = 0;
    double driver = 0;
    double walked = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::vector<Thread> threads = list_threads();
        state.ResumeTiming();
        const ThreadCpu before = thread_cpu(threads, false);
        const double task_start = busiest_frame::thread_cpu_seconds();
        renderer_frame();
        const double task_seconds = busiest_frame::thread_cpu_seconds() - task_start;
        const ThreadCpu after = thread_cpu(threads, true);
        const double walk_start = busiest_frame::thread_cpu_seconds();
        walk.walk();
        const double walk_seconds = busiest_frame::thread_cpu_seconds() - walk_start;
        state.SetIterationTime(after.renderer - before.renderer);
        renderer += after.renderer - before.renderer;
        task_thread += task_seconds;
        driver += after.others - before.others;
        walked += walk_seconds;
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["renderer_ms"] = renderer / n * 1000.0;
    state.counters["task_thread_ms"] = task_thread / n * 1000.0;
    state.counters["lavapipe_ms"] = driver / n * 1000.0;
    state.counters["walk_ms"] = walked / n * 1000.0;
    state.counters["per_walk"] = renderer / walked;
    state.counters["triangles"] = static_cast<double>(walk.triangles());
    harness.end();
    if (walk.triangles() == 0) {
        state.SkipWithError("the interpreter's walk drew no triangle");
    }
}
// A fixed count, so that the case runs once: one harness, one walk.
BENCHMARK(renderer_vs_walk)
    ->Name("busiest_frame/renderer_vs_walk")
    ->UseManualTime()
    ->Iterations(bench_instructions::iterations(400, 40))
    ->Unit(benchmark::kMillisecond);

} // namespace
