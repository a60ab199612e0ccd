// Frame generation's CPU work on the workload thread for one workload:
// building and matching its interpolation scene against the previous one,
// then the tile, lookAt, world-transform and view-projection families at
// weight 0.5.
//
// interpolation_workload: a synthetic workload of 2 000 world transforms (4
// vertices each), 4 000 draws (two per transform, four draws per combiner
// value, so equal draw keys come in fours) and 8 000 tiles (two per draw),
// against its predecessor with half the transforms moved and the vertex
// arrays unchanged. Goal: at most 5 % of a 16.7 ms video frame (835 µs);
// in instructions (instruction_count.h), at most 5,000,000 an iteration.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "instruction_count.h"
#include "ostrel/interpreter/matrix.h"
#include "ostrel/interpreter/workload.h"
#include "ostrel/render/interpolation_buffers.h"
#include "ostrel/render/interpolation_scene.h"

namespace {

using namespace Ostrel;

constexpr std::uint32_t transformCount = 2000;
constexpr std::uint32_t drawCount = 4000;

void fillWorkload(Workload& w, bool moved) {
    w.reset();
    w.resetDrawData();
    DrawData& d = w.drawData;
    MatrixGroup automatic;
    automatic.id = automaticGroupId;
    d.transformGroups.push_back(automatic);
    for (std::uint32_t t = 0; t < transformCount; t++) {
        const float shift = moved && (t % 2) == 0 ? 0.5f : 0.0f;
        d.worldTransforms.push_back(makeTranslation({static_cast<float>(t) + shift, 0.0f, -10.0f}));
        d.worldGroupIndices.push_back(1);
        d.worldVertexStarts.push_back(static_cast<std::uint32_t>(d.worldIndices.size()));
        for (std::uint32_t v = 0; v < 4; v++) {
            d.worldIndices.push_back(static_cast<std::uint16_t>(t + 1));
            for (int k = 0; k < 3; k++) {
                d.pos.push_back(static_cast<float>(v * 3 + k));
            }
        }
    }
    d.viewTransforms.push_back(identity4x4());
    d.projTransforms.push_back(identity4x4());
    d.viewProjTransforms.push_back(identity4x4());
    d.viewProjGroupIndices.push_back(1);
    d.rspViewports.push_back({{160.0f, 120.0f, 1.0f}, {160.0f, 120.0f, 0.0f}});
    d.viewportClipRatios.push_back({1, 1, -1, -1});
    d.viewportOrigins.push_back(0x800);
    w.addFramebufferPair(0x100000, 0, 2, 320, 0x200000);
    w.fbPairs[0].drawColorArea = FixedRect(0, 0, 1280, 960);
    FramebufferPair& pair = w.fbPairs[0];
    Projection& projection = pair.projections[pair.addProjection(1, Projection::Type::Perspective)];
    projection.scissor = FixedRect(0, 0, 1280, 960);
    projection.drawCalls.resize(drawCount);
    for (std::uint32_t i = 0; i < drawCount; i++) {
        DrawCall& call = projection.drawCalls[i];
        call.minWorldIndex = call.maxWorldIndex = static_cast<std::uint16_t>(i / 2 + 1);
        call.triangleCount = 2;
        call.combineL = i / 4;
        call.tileIndex = i * 2;
        call.tileCount = 2;
    }
    projection.drawCallCount = drawCount;
    d.rdpTiles.resize(drawCount * 2);
    d.callTiles.resize(drawCount * 2);
    for (std::uint32_t i = 0; i < d.rdpTiles.size(); i++) {
        d.rdpTiles[i].masks = 32;
        d.rdpTiles[i].uls = static_cast<float>(i % 64) + (moved ? 4.0f : 0.0f);
    }
}

void interpolationWorkload(benchmark::State& bench) {
    std::array<Workload, 2> ring;
    std::array<Workload*, 2> slots = {&ring[0], &ring[1]};
    fillWorkload(ring[0], false);
    fillWorkload(ring[1], true);
    const std::array<std::uint32_t, 1> first = {0};
    const std::array<std::uint32_t, 1> second = {1};
    InterpolationScene previous;
    previous.build(slots, first);
    previous.match(nullptr, slots, nullptr, nullptr);
    InterpolationScene current;
    TileInterpolator tiles;
    LookAtInterpolator lookAts;
    WorldTransformInterpolator worlds;
    ViewProjectionInterpolator viewProjections;
    bench_instructions::Count count("interpolation_workload");
    for (auto _ : bench) {
        current.build(slots, second);
        const InterpolationMatchResult result = current.match(nullptr, slots, &previous, nullptr);
        InterpolationContext context;
        context.workloads = slots;
        context.current = &current;
        context.previous = &previous;
        context.curFrameWeight = 0.5f;
        context.prevFrameWeight = 0.0f;
        for (InterpolationFamily* family : std::initializer_list<InterpolationFamily*> {&viewProjections, &worlds, &tiles, &lookAts}) {
            family->process(context);
            family->upload(context);
        }
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(ring[1].drawData.interpolatedWorldTransforms.data());
        benchmark::ClobberMemory();
    }
    if (const auto instructions = count.end(bench.iterations())) {
        bench_instructions::budget(bench, "interpolation_workload", *instructions, "per workload", 5'000'000);
    }
}
BENCHMARK(interpolationWorkload)
    ->Name("interpolation_workload")
    ->Unit(benchmark::kMicrosecond)
    ->Apply([](benchmark::internal::Benchmark* b) { bench_instructions::counted_iterations(b, 10); });

} // namespace
