// The display-list walk of one synthetic game frame: the frame skeleton
// (segments, images, depth and colour clears, viewport and projection, a full
// sync) around 2000 vertex loads of eight vertices and 4000 two-triangle
// commands, recorded into a Workload under an F3DEX 1.23 microcode, which the
// full sync completes and publishes. The peer is the same walk with every
// handler but the call and the end replaced by a no-op: what dispatch alone
// costs. Goal: at most 1 ms per frame on one core; its budget in
// instructions (instruction_count.h) is at most 9,200,000 per walk.
//
// The goal is what one frame's list costs the thread that walks it, so the
// timed part is the whole frame as that thread runs it: the task start (RSP
// reset, microcode selection), the walk and the full sync the list ends with
// (its completion of the draw calls, texture loads and publication, and the
// reset of the next slot). Nothing else runs per iteration; the "triangles"
// counter reads the published Workload, so it shows the walk recorded the
// whole frame, and a walk that recorded none is an error, not a figure.
//
// walk/stage_busiest walks the game's own list instead: the busiest frame of
// the stage image played in this process (busiest_frame.h), with the guest
// memory the list reads. It is built where the game's test fixtures are
// (a build with tests); the renderer's whole frame over the same list is
// bench_program_frame's.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "captured_walk.h"
#include "dlfields/dlfields.h"
#include "instruction_count.h"
#include "standalone_interpreter.h"

#if defined(BENCH_STAGE_FRAME)
#include "busiest_frame.h"
#endif

namespace {

using namespace Ostrel;

constexpr std::uint32_t listAddress = 0x300000;
constexpr std::uint32_t sceneBase = 0x100000; // segment 1: viewport, matrices
constexpr std::uint32_t vertexBase = 0x400000;
constexpr std::uint32_t vertexLoads = 2000;
constexpr std::uint32_t verticesPerLoad = 8;

class Frame {
public:
    Frame() {
        writeScene();
        writeList();
        f3dex = walker.interpreter.curGBI;
        // The peer's table: dispatch only.
        nullHandlers = *f3dex;
        for (std::size_t opcode = 0; opcode < nullHandlers.map.size(); opcode++) {
            if (opcode != dlfields::G_DL && opcode != dlfields::G_ENDDL) {
                nullHandlers.map[opcode] = [](State&, const DisplayList**) {};
            }
        }
    }

    // The previous walk's full sync left a fresh slot to record into.
    void walk(GBI* table) {
        walker.startTask();
        walker.interpreter.curGBI = table;
        walker.interpreter.processDisplayLists(listAddress, reinterpret_cast<const DisplayList*>(rdram.bytes.get() + listAddress));
    }

    test::StandaloneRDRAM rdram;
    bench_walk::TwoSlotQueue queue;
    test::StandaloneInterpreter walker {rdram, queue};
    GBI* f3dex = nullptr;
    GBI nullHandlers;

private:
    void word(std::uint32_t address, std::uint32_t value) { std::memcpy(rdram.bytes.get() + address, &value, sizeof(value)); }
    void half(std::uint32_t address, std::uint16_t value) { std::memcpy(rdram.bytes.get() + (address ^ 2), &value, sizeof(value)); }

    // A 320 × 240 viewport, orthographic projection and identity modelview
    // (fixed-point matrices: integer halves, then fractions), and vertices
    // spread over the screen.
    void writeScene() {
        const std::int16_t viewport[] = {640, 480, 511, 0, 640, 480, 511, 0};
        for (std::uint32_t i = 0; i < 8; i++) {
            half(sceneBase + 2 * i, static_cast<std::uint16_t>(viewport[i]));
        }
        for (std::uint32_t i = 0; i < 4; i++) {
            half(sceneBase + 0x40 + 2 * (5 * i), i == 3 ? 1 : 0);
            half(sceneBase + 0x40 + 32 + 2 * (5 * i), i == 3 ? 0 : 512); // 1/128
            half(sceneBase + 0x80 + 2 * (5 * i), 1);
        }
        for (std::uint32_t v = 0; v < vertexLoads * verticesPerLoad; v++) {
            const std::uint32_t address = vertexBase + 16 * v;
            half(address, static_cast<std::uint16_t>(static_cast<std::int16_t>((v * 7) % 200 - 100)));
            half(address + 2, static_cast<std::uint16_t>(static_cast<std::int16_t>((v * 13) % 200 - 100)));
            word(address + 12, 0xFF8040FF);
        }
    }

    void writeList() {
        std::uint32_t at = listAddress;
        const auto add = [&](std::uint32_t w0, std::uint32_t w1) {
            word(at, w0);
            word(at + 4, w1);
            at += 8;
        };
        const auto op = [](std::uint8_t opcode) { return std::uint32_t {opcode} << 24; };
        add(op(dlfields::G_MOVEWORD) | (4 << 8) | dlfields::moveword::G_MW_SEGMENT, sceneBase);
        add(op(dlfields::G_SETCIMG) | (2 << 19) | 319, 0x600000);
        add(op(dlfields::G_SETOTHERMODE_H) | (20 << 8) | 2, 0x300000);
        add(op(dlfields::G_FILLRECT) | (1276 << 12) | 956, 0);
        add(op(dlfields::G_SETCIMG) | (2 << 19) | 319, 0x700000);
        add(op(dlfields::G_SETZIMG), 0x600000);
        add(op(dlfields::G_FILLRECT) | (1276 << 12) | 956, 0);
        add(op(dlfields::G_SETOTHERMODE_H) | (20 << 8) | 2, 0);
        add(op(dlfields::G_SETOTHERMODE_L) | (4 << 8) | 2, 0x30);
        add(op(dlfields::G_SETCOMBINE) | 0xFFFE04, 0xFFFFF9FC);
        add(op(dlfields::G_MOVEMEM) | (dlfields::movemem::G_MV_VIEWPORT << 16) | 16, 0x01000000);
        add(op(dlfields::G_MTX) | (3 << 16) | 64, 0x01000040);
        add(op(dlfields::G_MTX) | (2 << 16) | 64, 0x01000080);
        add(op(dlfields::G_SETGEOMETRYMODE), dlfields::G_SHADE | dlfields::G_SHADING_SMOOTH | dlfields::G_ZBUFFER);
        for (std::uint32_t load = 0; load < vertexLoads; load++) {
            add(op(dlfields::G_VTX) | (verticesPerLoad << 10) | (16 * verticesPerLoad - 1), vertexBase + 16 * verticesPerLoad * load);
            add(op(dlfields::G_TRI2) | (0 << 16) | (2 << 8) | 4, (2 << 16) | (4 << 8) | 6);
            add(op(dlfields::G_TRI2) | (8 << 16) | (10 << 8) | 12, (10 << 16) | (12 << 8) | 14);
        }
        add(op(dlfields::G_RDPFULLSYNC), 0);
        add(op(dlfields::G_ENDDL), 0);
    }
};

Frame& frame() {
    static Frame instance;
    return instance;
}

void BM_walk_f3dex(benchmark::State& state) {
    Frame& f = frame();
    bench_instructions::Count count("walk/f3dex");
    for (auto _ : state) {
        f.walk(f.f3dex);
    }
    const std::optional<double> instructions = count.end(state.iterations());
    const std::size_t triangles = f.queue.published().drawData.faceIndices.size() / 3;
    if (triangles == 0) {
        state.SkipWithError("the walk recorded no triangle");
        return;
    }
    if (instructions) {
        bench_instructions::budget(state, "walk/f3dex", *instructions, "per walk", 9'200'000);
    }
    state.counters["triangles"] = static_cast<double>(triangles);
}
BENCHMARK(BM_walk_f3dex)->Name("walk/f3dex")->Unit(benchmark::kMicrosecond)->Apply([](benchmark::internal::Benchmark* b) {
    bench_instructions::counted_iterations(b, 10);
});

#if defined(BENCH_STAGE_FRAME)
// The game's own busiest frame (busiest_frame.h): played to it in this
// process when the case is first run, then its list walked as above.
void BM_walk_stage_busiest(benchmark::State& state) {
    const busiest_frame::Run& run = busiest_frame::run();
    if (!run.error.empty()) {
        state.SkipWithError(run.error.c_str());
        return;
    }
    static bench_walk::CapturedWalk captured(run.memory, run.list_start);
    for (auto _ : state) {
        captured.walk();
    }
    if (captured.triangles() == 0) {
        state.SkipWithError("the walk recorded no triangle");
    }
    state.counters["triangles"] = static_cast<double>(captured.triangles());
    state.counters["commands"] = run.list_bytes / 8.0;
    state.counters["objects"] = run.busiest_objects;
}
BENCHMARK(BM_walk_stage_busiest)->Name("walk/stage_busiest")->Unit(benchmark::kMicrosecond);
#endif

void BM_walk_null_handlers(benchmark::State& state) {
    Frame& f = frame();
    for (auto _ : state) {
        f.walk(&f.nullHandlers);
    }
}
BENCHMARK(BM_walk_null_handlers)->Name("walk/null_handlers")->Unit(benchmark::kMicrosecond);

} // namespace
