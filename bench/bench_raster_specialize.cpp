// Specialising one raster shader key (its vertex and pixel module) beside
// SPIRV-Tools' optimizer running its specialisation-constant, folding,
// dead-branch and dead-code passes on the same modules, and beside
// compiling the raster GLSL with the key's values written in (shaderc,
// through the renderer's shader compiler).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include <spirv-tools/optimizer.hpp>

#include "ostrel/render/gpu_raster_shader_cache.h"
#include "ostrel/render/raster_shader.h"
#include "ostrel/render/shader_compiler.h"
#include "ostrel/render/spirv_optimizer.h"

namespace {

using namespace Ostrel;

// A one-cycle textured key with the smooth colour (the modules without the
// flat colour), in the bounded texture window lavapipe uses.
ShaderKey benchKey() {
    ShaderKey key;
    key.ccL = 0x00fc1e7f;
    key.ccH = 0xfffff3f9;
    key.omL = 0x00000000;
    key.omH = 0x00000000;
    key.flags = shader_key::flagNoFlatColor;
    return key;
}

const SpirvRasterModules& modules() {
    static const std::shared_ptr<SpirvRasterModules> parsed = setupSpirvRasterModules(false);
    return *parsed;
}

void specializeKey(benchmark::State& state) {
    const SpirvRasterModules& m = modules();
    const std::vector<SpirvSpecConstant> constants = spirvSpecConstants(benchKey());
    std::vector<std::uint32_t> vertexWords;
    std::vector<std::uint32_t> pixelWords;
    for (auto _ : state) {
        SpirvOptimizer::run(m.vertex[1], constants.data(), 5, vertexWords, true);
        SpirvOptimizer::run(m.pixel[1][0], constants.data(), 5, pixelWords, true);
        benchmark::DoNotOptimize(pixelWords.data());
    }
    state.counters["pixel_words"] = double(pixelWords.size());
}

void spirvOptKey(benchmark::State& state) {
    const SpirvRasterModules& m = modules();
    const ShaderKey key = benchKey();
    const std::unordered_map<std::uint32_t, std::string> values = {{0, std::to_string(key.omL)}, {1, std::to_string(key.omH)},
        {2, std::to_string(key.ccL)}, {3, std::to_string(key.ccH)}, {4, std::to_string(key.flags)}};
    std::string errors;
    spvtools::OptimizerOptions options;
    options.set_run_validator(false);
    // An optimizer per module: its specialisation-constant pass sets the
    // values once (a second run of the same optimizer folds nothing).
    const auto specialize = [&](const SpirvShader& module, std::vector<std::uint32_t>& out) {
        spvtools::Optimizer optimizer(SPV_ENV_VULKAN_1_2);
        optimizer.SetMessageConsumer(
            [&](spv_message_level_t, const char*, const spv_position_t&, const char* message) { errors += message; });
        optimizer.RegisterPass(spvtools::CreateSetSpecConstantDefaultValuePass(values))
            .RegisterPass(spvtools::CreateFreezeSpecConstantValuePass())
            .RegisterPass(spvtools::CreateFoldSpecConstantOpAndCompositePass())
            .RegisterPass(spvtools::CreateCCPPass())
            .RegisterPass(spvtools::CreateDeadBranchElimPass())
            .RegisterPass(spvtools::CreateAggressiveDCEPass());
        return optimizer.Run(module.words, module.wordCount, &out, options);
    };
    std::vector<std::uint32_t> vertexWords;
    std::vector<std::uint32_t> pixelWords;
    for (auto _ : state) {
        if (!specialize(m.vertex[1], vertexWords) || !specialize(m.pixel[1][0], pixelWords)) {
            state.SkipWithError(("spirv-opt failed: " + errors).c_str());
            break;
        }
        benchmark::DoNotOptimize(pixelWords.data());
    }
    state.counters["pixel_words"] = double(pixelWords.size());
}

// The preprocessed raster GLSL (built beside this benchmark) with the
// key's values in place of its specialisation constants.
std::string glslWithKey(const char* path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    std::string source = text.str();
    const ShaderKey key = benchKey();
    const struct {
        const char* name;
        std::uint32_t value;
    } constants[] = {{"specOmL", key.omL}, {"specOmH", key.omH}, {"specCcL", key.ccL}, {"specCcH", key.ccH}, {"specFlags", key.flags}};
    for (std::uint32_t id = 0; id < 5; id++) {
        const std::string declaration = "layout(constant_id = " + std::to_string(id) + ")const uint " + constants[id].name + " = 0u;";
        const std::size_t at = source.find(declaration);
        if (at != std::string::npos) {
            source.replace(at, declaration.size(),
                "const uint " + std::string(constants[id].name) + " = " + std::to_string(constants[id].value) + "u;");
        }
    }
    return source;
}

void compileKey(benchmark::State& state) {
    const std::string vertex = glslWithKey(OSTREL_BENCH_RASTER_VERT);
    const std::string pixel = glslWithKey(OSTREL_BENCH_RASTER_FRAG);
    const ShaderCompiler compiler;
    ShaderBlob vertexBlob;
    ShaderBlob pixelBlob;
    for (auto _ : state) {
        compiler.compile(vertex, L"VSMain", L"vs_6_3", vantil::RenderShaderFormat::SPIRV, vertexBlob);
        compiler.compile(pixel, L"PSMain", L"ps_6_3", vantil::RenderShaderFormat::SPIRV, pixelBlob);
        benchmark::DoNotOptimize(pixelBlob.data());
    }
    state.counters["pixel_words"] = double(pixelBlob.size());
}

void specializeKeyAgainstCompile(benchmark::State& state) {
    specializeKey(state);
}

} // namespace

BENCHMARK(specializeKey)->Name("specialize_key/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(spirvOptKey)->Name("specialize_key/spirv_opt")->Unit(benchmark::kMicrosecond);
BENCHMARK(specializeKeyAgainstCompile)->Name("key_against_compile/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(compileKey)->Name("key_against_compile/shaderc_glsl")->Unit(benchmark::kMicrosecond);
