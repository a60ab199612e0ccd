// The display-list writer: a frame buffer's worth of commands (12,800
// commands, 102,400 bytes) written into guest memory one command at a time
// and as runs, against copying the same bytes with memcpy. Each variant
// reports bytes per second; the ratios read "writer / memcpy".
#include "display_list.h"

#include "translated/game/frame.h"

#include "talvex/guest_memory.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace talvex;
namespace dl = korvalis::dl;
namespace frame = korvalis::game::frame;

constexpr std::uint32_t buffer = frame::dl_buffers[0];
constexpr std::size_t commands_per_frame = frame::dl_buffer_size / 8; // 12,800
// The writer keeps the buffer's last two command slots for the list's end.
constexpr std::size_t emitted = commands_per_frame - 2;

struct Guest {
    GuestMemory memory = GuestMemory::reserve();
    std::uint8_t* rdram = memory.rdram();
    std::vector<dl::Command> commands;

    Guest() {
        commands.reserve(emitted);
        for (std::uint32_t i = 0; i < emitted; ++i) {
            commands.push_back({0xB7000000u | (i & 0xFFu), 0x00020204u + i});
        }
    }
};

Guest& guest() {
    static Guest g;
    return g;
}

void report(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * frame::dl_buffer_size);
}

void writer_per_command(benchmark::State& state) {
    Guest& g = guest();
    for (auto _ : state) {
        store_u32(g.rdram, frame::dl_cursor, buffer);
        for (const dl::Command& c : g.commands) {
            dl::emit(g.rdram, c.w0, c.w1);
        }
        dl::close_list(g.rdram);
        benchmark::DoNotOptimize(g.rdram);
        benchmark::ClobberMemory();
    }
    report(state);
}
BENCHMARK(writer_per_command)->Name("display_list/emit");

// Runs of eight commands, the length of a typical render-mode sequence (whose
// length the compiler knows, as at the game's call sites).
void writer_runs(benchmark::State& state) {
    Guest& g = guest();
    constexpr std::size_t run = 8;
    constexpr std::size_t whole_runs = emitted / run;
    for (auto _ : state) {
        store_u32(g.rdram, frame::dl_cursor, buffer);
        for (std::size_t r = 0; r < whole_runs; ++r) {
            dl::emit_all(g.rdram, std::span<const dl::Command>(g.commands.data() + r * run, run));
        }
        dl::emit_all(g.rdram, std::span<const dl::Command>(g.commands.data() + whole_runs * run, emitted - whole_runs * run));
        dl::close_list(g.rdram);
        benchmark::DoNotOptimize(g.rdram);
        benchmark::ClobberMemory();
    }
    report(state);
}
BENCHMARK(writer_runs)->Name("display_list/emit_all_runs_of_8");

void plain_memcpy(benchmark::State& state) {
    Guest& g = guest();
    std::vector<std::uint8_t> source(frame::dl_buffer_size, 0x5A);
    std::memcpy(source.data(), g.commands.data(), emitted * sizeof(dl::Command));
    for (auto _ : state) {
        std::memcpy(host_ptr(g.rdram, buffer), source.data(), source.size());
        benchmark::DoNotOptimize(g.rdram);
        benchmark::ClobberMemory();
    }
    report(state);
}
BENCHMARK(plain_memcpy)->Name("display_list/memcpy");

} // namespace
