// The specialised raster shader build: the embedded SPIR-V raster modules,
// specialised per key on the compile threads, and the key's pipeline.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "ostrel/render/gpu_raster_shader_cache.h"
#include "ostrel/render/raster_shader.h"
#include "ostrel/render/spirv_optimizer.h"
// clang-format off
#include <cstdint> // the word arrays below need it first
#include "ostrel_shaders/raster_spec_vs.h"
#include "ostrel_shaders/raster_spec_no_flat_vs.h"
#include "ostrel_shaders/raster_spec_ps.h"
#include "ostrel_shaders/raster_spec_ps_ms.h"
#include "ostrel_shaders/raster_spec_ps_no_flat.h"
#include "ostrel_shaders/raster_spec_ps_ms_no_flat.h"
#include "ostrel_shaders/raster_spec_bounded_ps.h"
#include "ostrel_shaders/raster_spec_bounded_ps_ms.h"
#include "ostrel_shaders/raster_spec_bounded_ps_no_flat.h"
#include "ostrel_shaders/raster_spec_bounded_ps_ms_no_flat.h"
// clang-format on

namespace Ostrel {

namespace {

// size counts bytes, not words, because the macro fills it with sizeof. A module of 300 words is
// stored with size 1200, and parse receives that byte count.
struct SpecializedModuleWords {
    const std::uint32_t* words;
    std::size_t size;
};

// The argument has to be the array itself: sizeof on a pointer would give the pointer's own size
// and cut the module short.
#define OSTREL_SPECIALIZED_MODULE(array)                                                                                                   \
    SpecializedModuleWords {                                                                                                               \
        array, sizeof(array)                                                                                                               \
    }

// [no flat colour]
const SpecializedModuleWords specializedVertexModules[2] = {
    OSTREL_SPECIALIZED_MODULE(raster_spec_vs),
    OSTREL_SPECIALIZED_MODULE(raster_spec_no_flat_vs),
};
// [bounded][no flat colour][multisampled]
const SpecializedModuleWords specializedPixelModules[2][2][2] = {
    {
        {OSTREL_SPECIALIZED_MODULE(raster_spec_ps), OSTREL_SPECIALIZED_MODULE(raster_spec_ps_ms)},
        {OSTREL_SPECIALIZED_MODULE(raster_spec_ps_no_flat), OSTREL_SPECIALIZED_MODULE(raster_spec_ps_ms_no_flat)},
    },
    {
        {OSTREL_SPECIALIZED_MODULE(raster_spec_bounded_ps), OSTREL_SPECIALIZED_MODULE(raster_spec_bounded_ps_ms)},
        {OSTREL_SPECIALIZED_MODULE(raster_spec_bounded_ps_no_flat), OSTREL_SPECIALIZED_MODULE(raster_spec_bounded_ps_ms_no_flat)},
    },
};

#undef OSTREL_SPECIALIZED_MODULE

// Per compile thread: the five constants and the two output buffers, reused
// by every build on the thread.
struct SpecializationBuffers {
    std::vector<SpirvSpecConstant> constants;
    std::vector<std::uint32_t> vertexWords;
    std::vector<std::uint32_t> pixelWords;
};

// Being thread_local, the buffers need no lock, but their contents last only until the next build
// on the same thread overwrites them.
thread_local SpecializationBuffers specializationBuffers;

} // namespace

// Parses the two vertex and four pixel modules that this device can use, and leaves the other
// pixel row unparsed. A parse failure does not stop the loop; it is kept as a flag per module, so
// that only the keys which select that module fail to build later.
std::shared_ptr<SpirvRasterModules> setupSpirvRasterModules(bool descriptorIndexing) {
    auto modules = std::make_shared<SpirvRasterModules>();
    // Without descriptor indexing the index is 1, which selects the bounded row of the pixel
    // table. The vertex table has no such dimension.
    const int bounded = descriptorIndexing ? 0 : 1;
    for (int noFlat = 0; noFlat < 2; noFlat++) {
        const SpecializedModuleWords& vertex = specializedVertexModules[noFlat];
        modules->vertexParsed[noFlat] = modules->vertex[noFlat].parse(vertex.words, vertex.size);
        for (int ms = 0; ms < 2; ms++) {
            const SpecializedModuleWords& pixel = specializedPixelModules[bounded][noFlat][ms];
            modules->pixelParsed[noFlat][ms] = modules->pixel[noFlat][ms].parse(pixel.words, pixel.size);
        }
    }
    return modules;
}

// Returns pointers into modules rather than copies, so modules must outlive the pair. The flag in
// the pair is true only when both stages parsed, which lets the caller test once.
SpirvRasterModulePair selectSpirvRasterModules(
    const SpirvRasterModules& modules, const ShaderKey& key, const vantil::RenderMultisampling& multisampling) {
    const int noFlat = (key.flags & shader_key::flagNoFlatColor) != 0 ? 1 : 0;
    // A sample count of 0 or 1 picks the single-sampled pixel module; 2, 4 or 8 picks the
    // multisampled one.
    const int ms = multisampling.sampleCount >= 2 ? 1 : 0;
    return {&modules.vertex[noFlat], &modules.pixel[noFlat][ms], modules.vertexParsed[noFlat] && modules.pixelParsed[noFlat][ms]};
}

// Returns either a shader with a working pipeline or null, never a partly built one. The stages
// run in a fixed order: select the modules, specialise their words, create the two shaders, then
// create the pipeline from them.
std::unique_ptr<SpecializedRasterShader> buildSpecializedRasterShader(const ShaderKey& key, const RasterShaderBuildInputs& inputs) {
    if (inputs.shaderFormat != vantil::RenderShaderFormat::SPIRV || inputs.device == nullptr || inputs.spirvModules == nullptr ||
        inputs.pipelineLayout == nullptr) {
        return nullptr;
    }
    // The null check on spirvModules above has to come first, since the pointer is dereferenced
    // here.
    const SpirvRasterModulePair modules = selectSpirvRasterModules(*inputs.spirvModules, key, inputs.multisampling);
    if (!modules.parsed) {
        std::fprintf(stderr, "[ERROR] Specialised raster shader for key %016llx not built: its SPIR-V module did not parse.\n",
            static_cast<unsigned long long>(key.hash()));
        return nullptr;
    }
    SpecializationBuffers& buffers = specializationBuffers;
    // Both stages are specialised from this one constant list, so the vertex and pixel shaders
    // agree on the key.
    writeSpirvSpecConstants(key, buffers.constants);
    const auto constantCount = static_cast<std::uint32_t>(buffers.constants.size());
    // A module that failed to specialise is never handed to the driver.
    if (!SpirvOptimizer::run(*modules.vertex, buffers.constants.data(), constantCount, buffers.vertexWords, true) ||
        !SpirvOptimizer::run(*modules.pixel, buffers.constants.data(), constantCount, buffers.pixelWords, true)) {
        std::fprintf(stderr, "[ERROR] Specialised raster shader for key %016llx not built: its SPIR-V module did not specialise.\n",
            static_cast<unsigned long long>(key.hash()));
        return nullptr;
    }
    // createShader is given bytes, hence the factor of 4 on a count of 32-bit words.
    const std::unique_ptr<vantil::RenderShader> vertexShader = inputs.device->createShader(
        buffers.vertexWords.data(), buffers.vertexWords.size() * 4, "VSMain", vantil::RenderShaderFormat::SPIRV);
    const std::unique_ptr<vantil::RenderShader> pixelShader =
        inputs.device->createShader(buffers.pixelWords.data(), buffers.pixelWords.size() * 4, "PSMain", vantil::RenderShaderFormat::SPIRV);
    if (vertexShader == nullptr || pixelShader == nullptr) {
        return nullptr;
    }
    RasterPipelineDesc desc = RasterPipelineDesc::fromKey(key);
    desc.device = inputs.device;
    desc.pipelineLayout = inputs.pipelineLayout;
    // desc borrows raw pointers from the two local owners, which are destroyed when this function
    // returns. The pipeline therefore has to be created while they are still in scope.
    desc.vertexShader = vertexShader.get();
    desc.pixelShader = pixelShader.get();
    desc.multisampling = inputs.multisampling;
    auto shader = std::make_unique<SpecializedRasterShader>();
    shader->key = key;
    shader->pipeline = RasterShader::createPipeline(desc);
    if (shader->pipeline == nullptr) {
        return nullptr;
    }
    return shader;
}

} // namespace Ostrel
