// The end-of-frame preset step for one frame of 4 000 draw calls against a
// library of 50 draw-call presets (each naming one of 10 material presets
// with an attached lights preset of two lights): every call's key, the
// material lookup and the application.
//
// presets_warm: the same frame again, so every key's digest is already
// resolved. presets_cold: every key of every frame is new, so each call is
// compared with the presets that can match it and adds a digest to the
// never-cleared cache; it runs a fixed 250 frames, so the cache ends at one
// million digests and the figure includes its growth (fresh memory the
// system must hand over, which costs far more on a loaded or virtual
// machine). share_of_16.7ms_% is the time per frame as a share of the
// video frame. Goal: at most 1 % of a 16.7 ms video frame (167 µs) warm, at
// most 5 % (835 µs) cold; warm, in instructions (instruction_count.h), at
// most 820,000 a frame (its 1 % at the rate it runs).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "instruction_count.h"
#include "ostrel/app/presets.h"
#include "ostrel/interpreter/workload.h"

namespace {

using namespace Ostrel;

constexpr std::uint32_t drawCount = 4000;
constexpr std::uint32_t presetCount = 50;

struct Libraries {
    PresetDrawCallLibrary drawCalls;
    PresetMaterialLibrary materials;
    PresetLightsLibrary lights;

    Libraries() {
        for (std::uint32_t m = 0; m < 10; m++) {
            PresetMaterial material;
            material.description.enabledAttributes = 0x90;
            material.description.roughnessFactor = 0.1f * static_cast<float>(m);
            material.lightPresetName = "lights" + std::to_string(m % 2);
            material.lightScale = 2.0f;
            material.lightPrimColorTint = 0.5f;
            materials.presetMap["material" + std::to_string(m)] = material;
        }
        for (std::uint32_t l = 0; l < 2; l++) {
            PresetLights preset;
            preset.entries["a"] = {LightDescription {}, true};
            preset.entries["b"] = {LightDescription {}, true};
            lights.presetMap["lights" + std::to_string(l)] = preset;
        }
        // Each preset recognises the calls of one texture hash and combiner.
        for (std::uint32_t p = 0; p < presetCount; p++) {
            PresetDrawCall preset;
            preset.enabled = true;
            preset.key.tmemHashes[0] = 0x1000 + p;
            preset.key.combineL = p;
            preset.mask.attribute = 0x180;
            preset.materialPresetName = "material" + std::to_string(p % 10);
            drawCalls.presetMap["preset" + std::to_string(p)] = preset;
        }
    }
};

// One pair, one projection, 4 000 textured calls: call i samples hash
// 0x1000 + i % 100 with combiner i % 100, so half of them meet a preset;
// the other-mode word (not compared) numbers the call within all frames, so
// every key of a new frame is new.
void fillWorkload(Workload& w, std::uint32_t frame) {
    w.reset();
    w.resetDrawData();
    DrawData& d = w.drawData;
    d.worldTransforms.push_back({});
    d.callTiles.resize(drawCount);
    w.addFramebufferPair(0x100000, 0, 2, 320, 0x200000);
    FramebufferPair& pair = w.fbPairs[0];
    Projection& projection = pair.projections[pair.addProjection(1, Projection::Type::Perspective)];
    projection.drawCalls.resize(drawCount);
    for (std::uint32_t i = 0; i < drawCount; i++) {
        d.callTiles[i].texture = 0x1000 + i % 100;
        DrawCall& call = projection.drawCalls[i];
        call.tileIndex = i;
        call.tileCount = 1;
        call.combineL = i % 100;
        call.otherModeL = frame * drawCount + i;
    }
    projection.drawCallCount = drawCount;
}

void presets_warm(benchmark::State& state) {
    Libraries libraries;
    Workload workload;
    fillWorkload(workload, 0);
    applyPresets(workload, libraries.drawCalls, libraries.materials, libraries.lights);
    bench_instructions::Count count("presets_warm");
    for (auto _ : state) {
        workload.drawData.callMaterials.clear();
        workload.presetLights.clear();
        applyPresets(workload, libraries.drawCalls, libraries.materials, libraries.lights);
        benchmark::DoNotOptimize(workload.drawData.callMaterials.data());
    }
    if (const auto instructions = count.end(state.iterations())) {
        bench_instructions::budget(state, "presets_warm", *instructions, "per frame", 820'000);
    }
    state.counters["share_of_16.7ms_%"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * 16.7e-3 / 100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(presets_warm)->Unit(benchmark::kMicrosecond)->Apply([](benchmark::internal::Benchmark* b) {
    bench_instructions::counted_iterations(b, 20);
});

void presets_cold(benchmark::State& state) {
    Libraries libraries;
    Workload workload;
    std::uint32_t frame = 0;
    bench_instructions::Count count("presets_cold");
    for (auto _ : state) {
        state.PauseTiming();
        count.pause();
        fillWorkload(workload, ++frame);
        count.resume();
        state.ResumeTiming();
        applyPresets(workload, libraries.drawCalls, libraries.materials, libraries.lights);
        benchmark::DoNotOptimize(workload.drawData.callMaterials.data());
    }
    if (const auto instructions = count.end(state.iterations())) {
        state.counters["instructions"] = *instructions;
    }
    state.counters["share_of_16.7ms_%"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * 16.7e-3 / 100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(presets_cold)->Unit(benchmark::kMicrosecond)->Iterations(250);

} // namespace
