/*
 * Translates a shader key into specialization constants, HLSL text and fixed pipeline state, and
 * builds a set of general pipelines on worker threads. RasterPipelineDesc::fromKey decodes the
 * key's words into a few switches, which RasterShader::pipelineDescription turns into render
 * interface state and createPipeline hands to the device. GPURasterShaderUber takes the same route
 * but fills the switches from three index bits instead of a key. Its constructor may return while
 * the threads are still running, so waitForPipelineCreation has to join them before the shaders
 * and job lists are released.
 */
#include "ostrel/render/raster_shader.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "ostrel/memory/render_formats.h"
#include "ostrel/render/descriptor_sets.h"
#include "ostrel/render/shader_library.h"
#include "shader_programs.h"

namespace Ostrel {

std::vector<SpirvSpecConstant> spirvSpecConstants(const ShaderKey& key) {
    std::vector<SpirvSpecConstant> constants;
    writeSpirvSpecConstants(key, constants);
    return constants;
}

// A constant's id is its position in values, so reordering that array would hand the shader
// different words under the same ids. The caller's vector is overwritten, and entries beyond the
// fifth are dropped.
void writeSpirvSpecConstants(const ShaderKey& key, std::vector<SpirvSpecConstant>& constants) {
    const std::uint32_t values[5] = {key.omL, key.omH, key.ccL, key.ccH, key.flags};
    constants.resize(5);
    for (std::uint32_t specId = 0; specId < 5; specId++) {
        constants[specId].specId = specId;
        constants[specId].values.assign(1, values[specId]);
    }
}

// ---- Description from a key ----------------------------------------------------------

namespace {

// Extracts the two bits at lo and lo + 1: word 0xC00 with lo 10 gives 3.
std::uint32_t field(std::uint32_t word, unsigned lo) {
    return (word >> lo) & 3u;
}

// Blender cycle k (1 or 2) reads the framebuffer colour with a weight that
// is not zero.
bool readsMemory(std::uint32_t omL, int k) {
    // Each cycle 1 selector sits two bits above its cycle 2 partner, so p is read at bit 30 for
    // cycle 1 and at bit 28 for cycle 2. For cycle 1, omL 0x40000000 gives p = 1 and a = 0, hence
    // true; 0x4C000000 gives a = 3, a zero weight, hence false.
    const unsigned shift = k == 1 ? 2 : 0;
    const std::uint32_t p = field(omL, 28 + shift);
    const std::uint32_t a = field(omL, 24 + shift);
    const std::uint32_t m = field(omL, 20 + shift);
    const std::uint32_t b = field(omL, 16 + shift);
    return (p == 1 && a != 3) || (m == 1 && b != 3);
}

} // namespace

RasterPipelineDesc RasterPipelineDesc::fromKey(const ShaderKey& key) {
    using namespace shader_key;
    RasterPipelineDesc desc;
    desc.depthClipDisabled = (key.flags & flagDepthClipOff) != 0;
    desc.coverageWrap = (key.omL & (1u << 8)) != 0;
    desc.highPrecisionColor = (key.flags & flagHighPrecisionColor) != 0;
    const std::uint32_t cycle = cycleType(key);
    // Copy mode returns before the cull, depth and blend bits are read, so those switches keep
    // their RasterPipelineDesc defaults. The three switches set above apply in this mode as well.
    if (cycle == cycleCopy) {
        return desc;
    }
    desc.cullFront = (key.flags & flagCullFront) != 0;
    // Bit 4 asks for the test, but a 3 in the field at bit 10 overrides it: omL 0x010 turns the
    // test on, 0xC10 leaves it off.
    desc.depthTest = (key.omL & (1u << 4)) != 0 && field(key.omL, 10) != 3;
    desc.depthWrite = (key.omL & (1u << 5)) != 0;
    const bool forceBlend = (key.omL & (1u << 14)) != 0;
    const std::uint32_t p1 = field(key.omL, 30);
    const std::uint32_t p2 = field(key.omL, 28);
    if (cycle == cycleOne) {
        // With the force bit clear, the weights are ignored and the first selector alone decides.
        desc.dualSourceBlend = forceBlend ? readsMemory(key.omL, 1) : p1 == 1;
    } else if (cycle == cycleTwo) {
        // The force bit changes only how the last cycle is judged. The first cycle is tested with
        // its weights either way, because its framebuffer read can reach the result through the
        // second.
        desc.dualSourceBlend = (forceBlend ? readsMemory(key.omL, 2) : p2 == 1) || readsMemory(key.omL, 1);
    }
    return desc;
}

// ---- Pipelines -----------------------------------------------------------------------

const std::array<vantil::RenderInputSlot, 3> rasterInputSlots = {{
    {0, 16, vantil::RenderInputSlotClassification::PER_VERTEX_DATA},
    {1, 8, vantil::RenderInputSlotClassification::PER_VERTEX_DATA},
    {2, 16, vantil::RenderInputSlotClassification::PER_VERTEX_DATA},
}};

// Each attribute has a slot to itself and is tightly packed, so the strides in rasterInputSlots
// must equal the format sizes: four, two and four 32-bit floats make 16, 8 and 16 bytes. Changing
// a format here means changing its stride there.
const std::array<vantil::RenderInputElement, 3> rasterInputElements = {{
    {"POSITION", 0, 0, vantil::RenderFormat::R32G32B32A32_FLOAT, 0, 0},
    {"TEXCOORD", 0, 1, vantil::RenderFormat::R32G32_FLOAT, 1, 0},
    {"COLOR", 0, 2, vantil::RenderFormat::R32G32B32A32_FLOAT, 2, 0},
}};

namespace {

// What every raster pipeline shares: triangle lists, clockwise front faces,
// no bias, stencil, alpha to coverage or logic operation, one colour target
// and a D32 depth target, the raster vertex input.
vantil::RenderGraphicsPipelineDesc commonDescription(const vantil::RenderPipelineLayout* layout, const vantil::RenderShader* vertexShader,
    const vantil::RenderShader* pixelShader, bool highPrecisionColor, const vantil::RenderMultisampling& multisampling) {
    // Cull mode, depth state and blending are not set here; both callers have to fill them in
    // afterwards.
    vantil::RenderGraphicsPipelineDesc desc;
    desc.pipelineLayout = layout;
    desc.vertexShader = vertexShader;
    desc.geometryShader = nullptr;
    desc.pixelShader = pixelShader;
    desc.primitiveTopology = vantil::RenderPrimitiveTopology::TRIANGLE_LIST;
    desc.frontFace = vantil::RenderWindingOrder::CLOCKWISE;
    desc.depthBias = 0;
    desc.depthBiasClamp = 0.0f;
    desc.slopeScaledDepthBias = 0.0f;
    desc.stencilEnabled = false;
    desc.alphaToCoverageEnabled = false;
    desc.logicOpEnabled = false;
    desc.renderTargetCount = 1;
    desc.renderTargetFormat[0] = colorBufferFormat(highPrecisionColor);
    desc.depthTargetFormat = depthBufferFormat();
    desc.multisampling = multisampling;
    // These pointers refer to arrays at namespace scope, so they stay valid after the description
    // is returned by value.
    desc.inputSlots = rasterInputSlots.data();
    desc.inputSlotsCount = std::uint32_t(rasterInputSlots.size());
    desc.inputElements = rasterInputElements.data();
    desc.inputElementsCount = std::uint32_t(rasterInputElements.size());
    return desc;
}

} // namespace

// ---- Shader text of a key ------------------------------------------------------------

RasterShader::ShaderText RasterShader::generateShaderText(const ShaderKey& key) {
    // Both stages start with this block. The key's text is pasted in as the body of
    // getRenderParams, so it has to declare rp and leave its last statement without a semicolon,
    // which is added here.
    const std::string common = "uint select_uint(bool cond, uint val1, uint val2) {\r\n"
                               "    return select(cond, val1, val2);\r\n"
                               "}\r\n"
                               "int select_int(bool cond, int val1, int val2) {\r\n"
                               "    return select(cond, val1, val2);\r\n"
                               "}\r\n"
                               " typedef uint RenderFlags;\r\n"
                               "    struct RenderParams {\r\n"
                               "        uint ccL;\r\n"
                               "        uint ccH;\r\n"
                               "        uint omL;\r\n"
                               "        uint omH;\r\n"
                               "        RenderFlags flags;\r\n"
                               "    };\r\n"
                               "\r\n"
                               "RenderParams getRenderParams() {" +
        key.specializationText() + "; return rp; }";
    const bool noFlatColor = (key.flags & shader_key::flagNoFlatColor) != 0;
    ShaderText text;
    text.vertex = common;
    // RasterVS is only declared, as is RasterPS below; their bodies have to be linked in from
    // another shader library.
    text.vertex += "void RasterVS(const RenderParams, in float4, in float2, in float4, out float4, out float2, out float4, out "
                   "float4);";
    text.vertex += "[shader(\"vertex\")]";
    text.vertex += "void VSMain(   in float4 iPosition : POSITION,   in float2 iUV : TEXCOORD,   in float4 iColor : COLOR,   "
                   "out float4 oPosition : SV_POSITION,   out float2 oUV : TEXCOORD,   out float4 oSmoothColor : COLOR0";
    // Without a flat colour the output becomes a local variable, so the RasterVS call below is the
    // same in both variants. The pixel stage must drop its COLOR1 input under the same flag, or
    // the two interfaces would no longer match.
    text.vertex += noFlatColor ? ") { float4 oFlatColor;" : ", out float4 oFlatColor : COLOR1) {";
    text.vertex += "   RasterVS(getRenderParams(), iPosition, iUV, iColor, oPosition, oUV, oSmoothColor, oFlatColor);}";

    text.pixel = common;
    text.pixel += "bool RasterPS(const RenderParams, float4, float2, float4, float4, bool, out float4, out float4);";
    text.pixel += "[shader(\"pixel\")]";
    text.pixel += "void PSMain(  in float4 vertexPosition : SV_POSITION, in float2 vertexUV : TEXCOORD, in float4 "
                  "vertexSmoothColor : COLOR0";
    if (!noFlatColor) {
        text.pixel += ", nointerpolation in float4 vertexFlatColor : COLOR1";
    }
    // The second output is the extra blend source: pipelineDescription blends with SRC1_ALPHA,
    // which reads the alpha written to pixelAlpha.
    text.pixel += ", out float4 pixelColor : SV_TARGET0, out float4 pixelAlpha : SV_TARGET1) {";
    if (noFlatColor) {
        // RasterPS still expects a flat colour argument, so the interpolated colour takes its
        // place.
        text.pixel += "float4 vertexFlatColor = vertexSmoothColor;";
    }
    text.pixel += "   float4 resultColor;   float4 resultAlpha;   if (!RasterPS(getRenderParams(), vertexPosition, vertexUV, "
                  "vertexSmoothColor, vertexFlatColor, false, resultColor, resultAlpha)) discard;   pixelColor = "
                  "resultColor;   pixelAlpha = resultAlpha;}";
    return text;
}

// The result borrows the specialization constants from desc, so desc must stay alive and unchanged
// until the pipeline has been created.
vantil::RenderGraphicsPipelineDesc RasterShader::pipelineDescription(const RasterPipelineDesc& desc) {
    vantil::RenderGraphicsPipelineDesc result = commonDescription(
        desc.pipelineLayout, desc.vertexShader, desc.pixelShader, desc.highPrecisionColor, desc.multisampling);
    result.cullMode = desc.cullFront ? vantil::RenderCullMode::FRONT : vantil::RenderCullMode::NONE;
    result.depthClipEnabled = !desc.depthClipDisabled;
    // Depth writes happen only while the depth stage is enabled, so a write without a test still
    // enables it and uses ALWAYS to let every fragment through.
    result.depthEnabled = desc.depthTest || desc.depthWrite;
    result.depthWriteEnabled = desc.depthWrite;
    result.depthFunction = desc.depthTest ? vantil::RenderComparisonFunction::LESS : vantil::RenderComparisonFunction::ALWAYS;
    vantil::RenderBlendDesc& blend = result.renderTargetBlend[0];
    blend = vantil::RenderBlendDesc();
    // The colour becomes source * a + destination * (1 - a), where a is the alpha of the second
    // shader output.
    if (desc.dualSourceBlend) {
        blend.blendEnabled = true;
        blend.srcBlend = vantil::RenderBlend::SRC1_ALPHA;
        blend.dstBlend = vantil::RenderBlend::INV_SRC1_ALPHA;
        blend.blendOp = vantil::RenderBlendOperation::ADD;
    }
    // This adds to the block above instead of replacing it: with both switches on, colour keeps
    // the dual-source factors while the destination alpha is kept at full weight for the sum.
    if (desc.coverageWrap) {
        blend.blendEnabled = true;
        blend.dstBlendAlpha = vantil::RenderBlend::ONE;
    }
    result.specConstants = desc.specConstants.empty() ? nullptr : desc.specConstants.data();
    result.specConstantsCount = std::uint32_t(desc.specConstants.size());
    return result;
}

std::unique_ptr<vantil::RenderPipeline> RasterShader::createPipeline(const RasterPipelineDesc& desc) {
    return desc.device->createGraphicsPipeline(pipelineDescription(desc));
}

// ---- Multisampling -------------------------------------------------------------------

vantil::RenderMultisampling makeRenderMultisampling(std::uint32_t sampleCount, bool sampleLocationsSupported) {
    vantil::RenderMultisampling multisampling;
    // Without programmable sample locations the requested count is dropped and rendering falls
    // back to one sample.
    if (!sampleLocationsSupported) {
        multisampling.sampleCount = 1;
        return multisampling;
    }
    multisampling.sampleCount = sampleCount;
    if (sampleCount < 2) {
        return multisampling;
    }
    multisampling.sampleLocationsEnabled = true;
    using Grid = std::pair<int, int>;
    static const Grid two[] = {{2, 2}, {6, 6}};
    static const Grid four[] = {{3, 1}, {7, 3}, {1, 5}, {5, 7}};
    static const Grid eight[] = {{4, 2}, {3, 5}, {6, 4}, {2, 1}, {1, 6}, {0, 3}, {5, 7}, {7, 0}};
    const Grid* grid = sampleCount == 2 ? two : sampleCount == 4 ? four : sampleCount == 8 ? eight : nullptr;
    if (grid == nullptr) {
        return multisampling;
    }
    // Grid cells 0-7 to sixteenths of a pixel from the centre.
    for (std::uint32_t i = 0; i < sampleCount; i++) {
        // Cell 4 is the centre and maps to 0, cell 0 maps to -8 and cell 7 to 6. The two-sample
        // pattern therefore lies at (-4, -4) and (4, 4), a quarter pixel either way.
        multisampling.sampleLocations[i].x = std::int8_t(2 * grid[i].first - 8);
        multisampling.sampleLocations[i].y = std::int8_t(2 * grid[i].second - 8);
    }
    return multisampling;
}

// ---- Uber pipelines ------------------------------------------------------------------

std::vector<std::vector<std::uint32_t>> uberJobLists(std::uint32_t threadCount) {
    // The clamp gives at least one list for a thread count of 0, and never more lists than
    // pipelines, so no list is empty.
    const std::uint32_t lists = std::clamp<std::uint32_t>(threadCount, 1, GPURasterShaderUber::pipelineCount);
    std::vector<std::vector<std::uint32_t>> result(lists);
    std::uint32_t j = 0;
    for (std::uint32_t i = 0; i < GPURasterShaderUber::pipelineCount; i++) {
        // Indices are dealt out in turn: three lists begin 0, 3 and 1, 4 and 2, 5. Index 0 always
        // lands first in list 0, which pipelineCreationThread depends on.
        result[j].push_back(i);
        j = (j + 1) % lists;
    }
    return result;
}

namespace {

// The bounded programs serve devices without descriptor indexing. The choice has to agree with the
// texture set layout, which the constructor builds from the same capability.
const EmbeddedProgram& uberPixelProgram(bool descriptorIndexing, bool multisampled) {
    if (descriptorIndexing) {
        return multisampled ? programs::rasterUberMSPS : programs::rasterUberPS;
    }
    return multisampled ? programs::rasterUberBoundedMSPS : programs::rasterUberBoundedPS;
}

} // namespace

// For any format but SPIR-V the object stays empty: no thread starts and getPipeline has only null
// pointers to return.
GPURasterShaderUber::GPURasterShaderUber(vantil::RenderDevice* device, vantil::RenderShaderFormat shaderFormat,
    const vantil::RenderMultisampling& multisampling, const ShaderLibrary* shaderLibrary, std::uint32_t threadCount) {
    // Only SPIR-V programs are built.
    if (shaderFormat != vantil::RenderShaderFormat::SPIRV) {
        return;
    }
    const vantil::RenderDeviceCapabilities& capabilities = device->getCapabilities();
    const bool multisampled = multisampling.sampleCount >= 2;
    uberVertexShader = createProgramShader(device, programs::rasterVS);
    uberPixelShader = createProgramShader(device, uberPixelProgram(capabilities.descriptorIndexing, multisampled));

    // One layout serves the uber pipelines and the noise passes alike, so a change to the sets or
    // the push constant range affects both. The texture set is added twice because the layout
    // holds two sets of the same shape.
    const RasterCommonDescriptorSet commonSet(shaderLibrary, capabilities.raytracing);
    const RasterTextureArrayDescriptorSet textureSet(0, capabilities.descriptorIndexing);
    const RasterFramebufferDescriptorSet framebufferSet;
    vantil::RenderPipelineLayoutBuilder layoutBuilder;
    layoutBuilder.begin(false, true);
    layoutBuilder.addPushConstant(0, 0, sizeof(RasterParams), vantil::RenderShaderStageFlags::VERTEX | vantil::RenderShaderStageFlags::PIXEL);
    layoutBuilder.addDescriptorSet(commonSet.getDesc());
    layoutBuilder.addDescriptorSet(textureSet.getDesc());
    layoutBuilder.addDescriptorSet(textureSet.getDesc());
    layoutBuilder.addDescriptorSet(framebufferSet.getDesc());
    layoutBuilder.end();
    pipelineLayout = layoutBuilder.create(device);

    // These settings are common to all the jobs; only depth test, depth write and coverage wrap
    // vary. The jobs hold raw pointers to the layout and shaders, which must outlive the threads.
    RasterPipelineDesc desc;
    desc.device = device;
    desc.pipelineLayout = pipelineLayout.get();
    desc.vertexShader = uberVertexShader.get();
    desc.pixelShader = uberPixelShader.get();
    desc.dualSourceBlend = true;
    desc.cullFront = false;
    desc.depthClipDisabled = true;
    desc.highPrecisionColor = shaderLibrary->usesHDR;
    desc.multisampling = multisampling;
    for (const std::vector<std::uint32_t>& indices : uberJobLists(threadCount)) {
        std::vector<RasterPipelineDesc>& list = jobLists.emplace_back();
        for (const std::uint32_t i : indices) {
            RasterPipelineDesc job = desc;
            // The bits match the index computed in getPipeline: job 5 has depth test and coverage
            // wrap on and depth write off.
            job.depthTest = (i & 1) != 0;
            job.depthWrite = (i & 2) != 0;
            job.coverageWrap = (i & 4) != 0;
            list.push_back(std::move(job));
        }
    }
    try {
        // The threads read jobLists without a lock, so all the lists are complete before the first
        // thread starts.
        for (std::uint32_t k = 0; k < jobLists.size(); k++) {
            threads.emplace_back(&GPURasterShaderUber::pipelineCreationThread, this, k);
        }
    } catch (const std::system_error&) {
        // Destroying a joinable std::thread ends the process, so the threads already started are
        // joined before the throw. They can finish, because thread 0, which the others wait for,
        // is started first.
        for (std::thread& thread : threads) {
            thread.join();
        }
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "uber pipeline creation thread");
    }

    // The post-blend noise passes, while the uber pipelines are created.
    struct NoisePass {
        const EmbeddedProgram* program;
        vantil::RenderBlendOperation colorOperation;
        std::unique_ptr<vantil::RenderPipeline>* pipeline;
    };
    // Both subtracting passes use the same blend state and differ only in their pixel program.
    const NoisePass noisePasses[] = {
        {&programs::rasterNoiseAddPS, vantil::RenderBlendOperation::ADD, &postBlendNoisePipeline},
        {&programs::rasterNoiseSubtractPS, vantil::RenderBlendOperation::REV_SUBTRACT, &postBlendNoiseSubtractPipeline},
        {&programs::rasterNoiseNegativePS, vantil::RenderBlendOperation::REV_SUBTRACT, &postBlendNoiseNegativePipeline},
    };
    for (const NoisePass& noise : noisePasses) {
        // This shader lives for one iteration only, so its pipeline is created before the loop
        // moves on. The workers may be creating pipelines on the same device at this moment.
        const std::unique_ptr<vantil::RenderShader> pixelShader = createProgramShader(device, *noise.program);
        vantil::RenderGraphicsPipelineDesc pipelineDesc =
            commonDescription(pipelineLayout.get(), uberVertexShader.get(), pixelShader.get(), shaderLibrary->usesHDR, multisampling);
        pipelineDesc.cullMode = vantil::RenderCullMode::NONE;
        pipelineDesc.depthClipEnabled = false;
        pipelineDesc.depthEnabled = false;
        pipelineDesc.depthWriteEnabled = false;
        vantil::RenderBlendDesc& blend = pipelineDesc.renderTargetBlend[0];
        blend.blendEnabled = true;
        blend.srcBlend = vantil::RenderBlend::ONE;
        blend.dstBlend = vantil::RenderBlend::ONE;
        // With both factors at ONE, ADD gives destination + source and REV_SUBTRACT gives
        // destination - source: 0.75 in the target and 0.25 of noise become 1.0 or 0.5.
        blend.blendOp = noise.colorOperation;
        // Source alpha counts zero and destination alpha one, so the stored alpha survives
        // although the write mask includes it.
        blend.srcBlendAlpha = vantil::RenderBlend::ZERO;
        blend.dstBlendAlpha = vantil::RenderBlend::ONE;
        blend.blendOpAlpha = vantil::RenderBlendOperation::ADD;
        blend.renderTargetWriteMask = vantil::RenderColorWriteEnable::ALL;
        *noise.pipeline = device->createGraphicsPipeline(pipelineDesc);
    }
}

// The threads use this object's members, so they have to end before any member is destroyed.
GPURasterShaderUber::~GPURasterShaderUber() {
    waitForPipelineCreation();
}

void GPURasterShaderUber::pipelineCreationThread(std::uint32_t k) {
    // Every thread but the first holds back until pipeline 0 exists. The predicate also covers the
    // case where the notification came before the wait began.
    if (k != 0) {
        std::unique_lock lock(mutex);
        firstPipelineCreated.wait(lock, [this] { return firstPipelineDone; });
    }
    for (const RasterPipelineDesc& desc : jobLists[k]) {
        const std::uint32_t index = desc.uberIndex();
        if (index == 0) {
            {
                // The flag changes under the mutex so that a waiting thread cannot miss it. The
                // notification follows the unlock, letting woken threads take the mutex at once.
                std::lock_guard lock(mutex);
                uberPipelines[0] = RasterShader::createPipeline(desc);
                firstPipelineDone = true;
            }
            firstPipelineCreated.notify_all();
        } else {
            // No lock is needed here, as each combination is in one list only and no two threads
            // write the same slot.
            uberPipelines[index] = RasterShader::createPipeline(desc);
        }
    }
}

// The join has to come first: until then the workers read jobLists and the shaders its entries
// point to. Finished pipelines no longer need either, while the layout is kept. Later calls return
// at once.
void GPURasterShaderUber::waitForPipelineCreation() {
    if (creationDone) {
        return;
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    threads.clear();
    jobLists.clear();
    uberVertexShader.reset();
    uberPixelShader.reset();
    creationDone = true;
}

// Depth test counts 1, depth write 2 and coverage wrap 4, so test and wrap without write select
// slot 5. This does not join the creation threads, so the caller has to make sure the slot is
// filled, for instance through waitForPipelineCreation.
vantil::RenderPipeline* GPURasterShaderUber::getPipeline(bool depthTest, bool depthWrite, bool coverageWrap) const {
    const std::uint32_t index = std::uint32_t(depthTest) + 2 * std::uint32_t(depthWrite) + 4 * std::uint32_t(coverageWrap);
    // Once the gate has let a combination through, its flag spares later calls the wait. With no
    // gate set, the pipeline is returned directly.
    if (gate != nullptr && !passed[index].load(std::memory_order_acquire)) {
        gate->waitUntilDrawn(index);
        passed[index].store(true, std::memory_order_release);
    }
    return uberPipelines[index].get();
}

// A null gate turns the waiting off. The passed flags are left as they are, so a combination
// already let through does not wait on a new gate.
void GPURasterShaderUber::setGate(std::shared_ptr<UberPipelineGate> newGate) {
    gate = std::move(newGate);
}

} // namespace Ostrel
