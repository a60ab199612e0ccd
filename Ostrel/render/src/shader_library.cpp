/*
 * Builds the renderer's fixed samplers, pipeline layouts and pipelines and stores them in
 * ShaderLibrary's members. Each pipeline takes the same path: descriptor-set builders go into a
 * LayoutDescription, and buildCompute or buildGraphics turns that and an embedded SPIR-V program
 * into a ShaderRecord. setupCommonShaders makes the samplers and the pipelines that need no sample
 * count; setupMultisamplingShaders makes those for a given RenderMultisampling, plus the
 * single-sampled ones that share their layouts. Both build pipelines only when the interface
 * reports SPIR-V. Records own their layout and pipeline, while descriptions and shader objects
 * last only for the build.
 */
#include "ostrel/render/shader_library.h"

#include <cfloat>
#include <initializer_list>

#include "ostrel/memory/render_formats.h"
#include "ostrel/render/descriptor_sets.h"
#include "ostrel/render/shader_constants.h"
#include "shader_programs.h"
#include "vantil/render_builders.h"

namespace Ostrel {

using vantil::RenderShaderStageFlags;
using Address = vantil::RenderTextureAddressMode;

// ---- Samplers -------------------------------------------------------------------

vantil::RenderSamplerDesc samplerDesc(vantil::RenderFilter filter, Address addressU, Address addressV) {
    vantil::RenderSamplerDesc desc;
    desc.minFilter = filter;
    desc.magFilter = filter;
    desc.mipmapMode = vantil::RenderMipmapMode::LINEAR;
    desc.addressU = addressU;
    desc.addressV = addressV;
    desc.addressW = Address::CLAMP;
    // The bias favours the sharper mip level: a computed level of 1.0 becomes 0.75, which the
    // linear mip mode blends as a quarter of level 0 and three quarters of level 1. A result below
    // zero is clamped by minLOD.
    desc.mipLODBias = -0.25f;
    // Only the linear set filters anisotropically. For NEAREST the flag is false and the maximum
    // of 16 below has no effect.
    desc.anisotropyEnabled = filter == vantil::RenderFilter::LINEAR;
    desc.maxAnisotropy = 16;
    desc.comparisonEnabled = false;
    desc.comparisonFunc = vantil::RenderComparisonFunction::NEVER;
    desc.borderColor = vantil::RenderBorderColor::OPAQUE_BLACK;
    desc.minLOD = 0.0f;
    // FLT_MAX sets no upper limit, so the texture's own mip count decides the smallest level
    // reached.
    desc.maxLOD = FLT_MAX;
    desc.shaderVisibility = vantil::RenderShaderVisibility::ALL;
    return desc;
}

// Fills nine samplers with the combinations of wrap, mirror and clamp on U and V, and a tenth with
// border on both. The members own their samplers, so a second call destroys the earlier ones;
// layouts built with a border sampler depend on the one that was current then.
void SamplerSet::setup(vantil::RenderDevice* device, vantil::RenderFilter filter) {
    auto make = [&](Address u, Address v) { return device->createSampler(samplerDesc(filter, u, v)); };
    wrapWrap = make(Address::WRAP, Address::WRAP);
    wrapMirror = make(Address::WRAP, Address::MIRROR);
    wrapClamp = make(Address::WRAP, Address::CLAMP);
    mirrorWrap = make(Address::MIRROR, Address::WRAP);
    mirrorMirror = make(Address::MIRROR, Address::MIRROR);
    mirrorClamp = make(Address::MIRROR, Address::CLAMP);
    clampWrap = make(Address::CLAMP, Address::WRAP);
    clampMirror = make(Address::CLAMP, Address::MIRROR);
    clampClamp = make(Address::CLAMP, Address::CLAMP);
    // The border sampler serves only the video-interface passes, which
    // magnify: anisotropy changes nothing there on a correct device, and
    // lavapipe's anisotropic filter blurs even at one texel per pixel.
    vantil::RenderSamplerDesc border = samplerDesc(filter, Address::BORDER, Address::BORDER);
    border.anisotropyEnabled = false;
    borderBorder = device->createSampler(border);
}

// Lends out the nine non-border samplers; the set keeps ownership, so the pointers last only as
// long as its members, and they are null before setup has run.
void SamplerSet::rasterSamplers(const vantil::RenderSampler* (&samplers)[rasterCount]) const {
    // The order is part of the contract: with wrap 0, mirror 1 and clamp 2, the index is 3 * U +
    // V, so mirrorClamp sits at 3 * 1 + 2 = 5. The list needs exactly rasterCount entries. An
    // extra one does not compile, but a missing one leaves a null pointer that the loop
    // dereferences.
    const std::unique_ptr<vantil::RenderSampler>* members[rasterCount] = {
        &wrapWrap, &wrapMirror, &wrapClamp, &mirrorWrap, &mirrorMirror, &mirrorClamp, &clampWrap, &clampMirror, &clampClamp};
    for (std::uint32_t i = 0; i < rasterCount; i++) {
        samplers[i] = members[i]->get();
    }
}

// ---- Building programs ------------------------------------------------------------

namespace {

// A pipeline-layout description: the given sets as sets 0, 1, … and at most
// one push-constant range at offset 0 for `stage`.
class LayoutDescription {
public:
    LayoutDescription(std::initializer_list<const vantil::RenderDescriptorSetBuilder*> sets, std::uint32_t pushConstantSize,
        RenderShaderStageFlags stage) {
        builder.begin(false, false);
        // A size of zero means the program takes no push constants, as for idle and
        // fbChangesClear, and no empty range is declared.
        if (pushConstantSize > 0) {
            builder.addPushConstant(0, 0, pushConstantSize, stage);
        }
        // Position in the list becomes the set number, so it must match the set numbers in the
        // shader: {&changesBufferSet, &changesTextureSet} gives the buffers set 0 and the textures
        // set 1.
        for (const vantil::RenderDescriptorSetBuilder* set : sets) {
            builder.addDescriptorSet(set->getDesc());
        }
        builder.end();
    }

    // Can be called repeatedly on one description. Each call yields a separate layout, which lets
    // several records share a description while each owns its own layout.
    std::unique_ptr<vantil::RenderPipelineLayout> create(vantil::RenderDevice* device) const { return builder.create(device); }

private:
    vantil::RenderPipelineLayoutBuilder builder;
};

// Replaces the record with a new layout from `layout` and a compute pipeline
// of `program` on it.
void buildCompute(vantil::RenderDevice* device, ShaderRecord& record, const LayoutDescription& layout, const EmbeddedProgram& program) {
    // The old pipeline goes before the layout it was built on, which the next assignment destroys.
    // This order also makes it possible to build into a record that is already filled.
    record.pipeline.reset();
    record.pipelineLayout = layout.create(device);
    // The shader object is needed only while the pipeline is created. It is released on return,
    // and the record keeps just the layout and the pipeline.
    const std::unique_ptr<vantil::RenderShader> shader = createProgramShader(device, program);
    vantil::RenderComputePipelineDesc desc;
    desc.pipelineLayout = record.pipelineLayout.get();
    desc.computeShader = shader.get();
    record.pipeline = device->createComputePipeline(desc);
}

// What a full-screen pass differs in from the common state.
struct GraphicsPass {
    // UNKNOWN is only a placeholder; pass() always sets a real argument in its place.
    vantil::RenderFormat colorFormat = vantil::RenderFormat::UNKNOWN;
    bool depth = false; // a D32 target, depth test ALWAYS with writes
    vantil::RenderMultisampling multisampling;
};

// Shorthand for the call sites below: without the optional arguments it describes a single colour
// target with no depth and default multisampling. Inside buildGraphics the parameter of the same
// name hides this function.
GraphicsPass pass(vantil::RenderFormat colorFormat, bool depth = false, const vantil::RenderMultisampling& multisampling = {}) {
    GraphicsPass result;
    result.colorFormat = colorFormat;
    result.depth = depth;
    result.multisampling = multisampling;
    return result;
}

// Replaces the record with a new layout and a full-screen pipeline: the
// library's vertex shader, triangle list, no culling, clockwise front faces,
// no depth bias or clipping, no stencil, one colour target written whole
// without blending.
void buildGraphics(vantil::RenderDevice* device, ShaderRecord& record, const LayoutDescription& layout,
    const vantil::RenderShader* vertexShader, const EmbeddedProgram& pixelProgram, const GraphicsPass& pass) {
    // Same order as in buildCompute: the pipeline is dropped before its layout is replaced.
    record.pipeline.reset();
    record.pipelineLayout = layout.create(device);
    const std::unique_ptr<vantil::RenderShader> pixelShader = createProgramShader(device, pixelProgram);
    vantil::RenderGraphicsPipelineDesc desc;
    desc.pipelineLayout = record.pipelineLayout.get();
    // Borrowed from the caller, which creates the vertex shader once and uses it for all the
    // passes of a setup call; it must stay alive until the pipeline exists.
    desc.vertexShader = vertexShader;
    desc.pixelShader = pixelShader.get();
    desc.primitiveTopology = vantil::RenderPrimitiveTopology::TRIANGLE_LIST;
    desc.cullMode = vantil::RenderCullMode::NONE;
    desc.frontFace = vantil::RenderWindingOrder::CLOCKWISE;
    desc.depthClipEnabled = false;
    desc.stencilEnabled = false;
    desc.alphaToCoverageEnabled = false;
    desc.logicOpEnabled = false;
    desc.multisampling = pass.multisampling;
    desc.renderTargetCount = 1;
    desc.renderTargetFormat[0] = pass.colorFormat;
    desc.renderTargetBlend[0] = vantil::RenderBlendDesc();
    // The depth test is switched on although ALWAYS rejects nothing, because Vulkan writes depth
    // only while the test is enabled. The pass thus overwrites whatever depth the target held.
    // Without a depth target these fields keep the defaults of the description.
    if (pass.depth) {
        desc.depthEnabled = true;
        desc.depthWriteEnabled = true;
        desc.depthFunction = vantil::RenderComparisonFunction::ALWAYS;
        desc.depthTargetFormat = depthBufferFormat();
    }
    record.pipeline = device->createGraphicsPipeline(desc);
}

constexpr RenderShaderStageFlags compute = RenderShaderStageFlags::COMPUTE;
constexpr RenderShaderStageFlags pixel = RenderShaderStageFlags::PIXEL;

} // namespace

// ---- ShaderLibrary ---------------------------------------------------------------

ShaderLibrary::ShaderLibrary(bool usesHDR, bool hardwareResolve) : usesHDR(usesHDR), hardwareResolve(hardwareResolve) {
}

// Tells a caller whether the two setup methods will build pipelines for this format. They make the
// same comparison themselves and return early for any other format.
bool ShaderLibrary::hasProgramsFor(vantil::RenderShaderFormat format) {
    return format == vantil::RenderShaderFormat::SPIRV;
}

// Pipelines and layouts go first (members in reverse order), then the
// samplers they were made with.
ShaderLibrary::~ShaderLibrary() = default;

// Needs usesHDR from the constructor, as it selects the colour format of textureCopy. The
// descriptor-set builders are named locals, so they outlive the descriptions made from their
// addresses.
void ShaderLibrary::setupCommonShaders(vantil::RenderInterface* renderInterface, vantil::RenderDevice* device) {
    const vantil::RenderShaderFormat format = renderInterface->getCapabilities().shaderFormat;
    const bool spirv = format == vantil::RenderShaderFormat::SPIRV;
    // Shared by the full-screen passes below and released at the end of the call. It stays null
    // for other formats, which return before anything uses it.
    const std::unique_ptr<vantil::RenderShader> vertexShader = spirv ? createProgramShader(device, programs::fullscreenVS) : nullptr;
    // Samplers come before the format check because they need no program, so every format gets
    // them. They also have to exist before the video-interface layouts, which take the border
    // samplers.
    nearest.setup(device, vantil::RenderFilter::NEAREST);
    linear.setup(device, vantil::RenderFilter::LINEAR);
    if (!spirv) {
        return;
    }

    const BoxFilterDescriptorSet boxFilterSet;
    buildCompute(device, boxFilter, LayoutDescription({&boxFilterSet}, sizeof(BoxFilterCB), compute), programs::boxFilter);
    // The idle program binds nothing, so its layout has neither descriptor sets nor push
    // constants.
    buildCompute(device, idle, LayoutDescription({}, 0, compute), programs::idle);
    const FramebufferClearChangesDescriptorSet clearSet;
    buildCompute(device, fbChangesClear, LayoutDescription({&clearSet}, 0, compute), programs::fbChangesClear);

    const FramebufferChangesBufferDescriptorSet changesBufferSet;
    const FramebufferChangesTextureDescriptorSet changesTextureSet;
    // Both changes programs see the same bindings, so one description serves them; each record
    // still receives its own layout. The write programs below follow the same pattern.
    const LayoutDescription changesLayout({&changesBufferSet, &changesTextureSet}, sizeof(FbCommonCB), compute);
    buildCompute(device, fbChangesDiff, changesLayout, programs::fbChangesDiff);
    buildCompute(device, fbChangesFull, changesLayout, programs::fbChangesFull);

    const FramebufferReinterpretDescriptorSet reinterpretSet;
    buildCompute(device, fbReinterpret, LayoutDescription({&reinterpretSet}, sizeof(FbReinterpretCB), compute), programs::fbReinterpret);

    const FramebufferWriteBufferDescriptorSet writeBufferSet;
    const FramebufferWriteTextureDescriptorSet writeTextureSet;
    const LayoutDescription writeLayout({&writeBufferSet, &writeTextureSet}, sizeof(FbCommonCB), compute);
    buildCompute(device, fbWriteColor, writeLayout, programs::fbWriteColor);
    buildCompute(device, fbWriteDepth, writeLayout, programs::fbWriteDepth);
    buildCompute(device, fbWriteDepthMS, writeLayout, programs::fbWriteDepthMS);

    const RSPModifyDescriptorSet modifySet;
    buildCompute(device, rspModify, LayoutDescription({&modifySet}, sizeof(RSPModifyCB), compute), programs::rspModify);
    const RSPProcessDescriptorSet processSet;
    buildCompute(device, rspProcess, LayoutDescription({&processSet}, sizeof(RSPProcessCB), compute), programs::rspProcess);
    const RSPWorldDescriptorSet worldSet;
    buildCompute(device, rspWorld, LayoutDescription({&worldSet}, sizeof(RSPWorldCB), compute), programs::rspWorld);

    const vantil::RenderFormat colorFormat = colorBufferFormat(usesHDR);
    const SingleTextureDescriptorSet singleTextureSet;
    buildGraphics(device, textureCopy, LayoutDescription({&singleTextureSet}, sizeof(TextureCopyCB), pixel), vertexShader.get(),
        programs::textureCopyPS, pass(colorFormat));

    const TextureDecodeDescriptorSet decodeSet;
    buildCompute(device, textureDecode, LayoutDescription({&decodeSet}, sizeof(TextureDecodeCB), compute), programs::textureDecode);

    // The video-interface passes draw into the swap chain.
    const GraphicsPass swapChainPass = pass(vantil::RenderFormat::B8G8R8A8_UNORM);
    // The nearest and linear variants run the same pixel program. The filter differs only through
    // the border sampler handed to the descriptor set, which is why each needs a layout
    // description of its own.
    const VideoInterfaceDescriptorSet nearestSet(nearest.borderBorder.get());
    buildGraphics(device, videoInterfaceNearest, LayoutDescription({&nearestSet}, sizeof(VideoInterfaceCB), pixel), vertexShader.get(),
        programs::videoInterfacePS, swapChainPass);
    const VideoInterfaceDescriptorSet linearSet(linear.borderBorder.get());
    // Shared by the linear and the pixel-scaling pipelines, so the pixel-scaling program also
    // samples with the linear border sampler.
    const LayoutDescription linearLayout({&linearSet}, sizeof(VideoInterfaceCB), pixel);
    buildGraphics(device, videoInterfaceLinear, linearLayout, vertexShader.get(), programs::videoInterfacePS, swapChainPass);
    buildGraphics(
        device, videoInterfacePixelScaling, linearLayout, vertexShader.get(), programs::videoInterfacePixelScalingPS, swapChainPass);
}

// Can be run again for another sample count, since the build functions replace the records they
// are given. It makes its own vertex shader and uses none of the samplers, so it does not rely on
// objects from setupCommonShaders.
void ShaderLibrary::setupMultisamplingShaders(
    vantil::RenderInterface* renderInterface, vantil::RenderDevice* device, const vantil::RenderMultisampling& multisampling) {
    const vantil::RenderShaderFormat format = renderInterface->getCapabilities().shaderFormat;
    if (format != vantil::RenderShaderFormat::SPIRV) {
        return;
    }
    const std::unique_ptr<vantil::RenderShader> vertexShader = createProgramShader(device, programs::fullscreenVS);
    // Null for a count without its own programs, such as 1. The two multisampled copies and
    // textureResolve are then skipped and their records stay as they were; everything else here is
    // still built.
    const programs::MultisamplePrograms* perCount = programs::multisamplePrograms(format, multisampling.sampleCount);
    const vantil::RenderFormat colorFormat = colorBufferFormat(usesHDR);

    const FramebufferDrawChangesDescriptorSet drawChangesSet;
    const LayoutDescription drawChangesLayout({&drawChangesSet}, sizeof(FbChangesDrawCommonCB), pixel);
    buildGraphics(device, fbChangesDrawColor, drawChangesLayout, vertexShader.get(), programs::fbChangesDrawColorPS,
        pass(colorFormat, false, multisampling));
    // Unlike the colour variant, this pass has a depth target too, while keeping a colour target
    // of the same format.
    buildGraphics(device, fbChangesDrawDepth, drawChangesLayout, vertexShader.get(), programs::fbChangesDrawDepthPS,
        pass(colorFormat, true, multisampling));

    // One description for the four copies; the depth-to-colour shaders read
    // no constants, but their layouts keep the same 4-byte range.
    const RenderTargetCopyDescriptorSet copySet;
    const LayoutDescription copyLayout({&copySet}, sizeof(RenderTargetCopyCB), pixel);
    buildGraphics(device, rtCopyDepthToColor, copyLayout, vertexShader.get(), programs::rtCopyDepthToColorPS, pass(colorFormat));
    if (perCount != nullptr) {
        buildGraphics(device, rtCopyDepthToColorMS, copyLayout, vertexShader.get(), perCount->rtCopyDepthToColorPS,
            pass(colorFormat, false, multisampling));
    }
    // The target here is single-sampled and has depth attached, so that the pass can write depth;
    // the MS variant below differs in its program and in the sample count of its target.
    buildGraphics(device, rtCopyColorToDepth, copyLayout, vertexShader.get(), programs::rtCopyColorToDepthPS, pass(colorFormat, true));
    if (perCount != nullptr) {
        buildGraphics(device, rtCopyColorToDepthMS, copyLayout, vertexShader.get(), perCount->rtCopyColorToDepthPS,
            pass(colorFormat, true, multisampling));
    }

    const RSPVertexTestZDescriptorSet testZSet;
    const RasterFramebufferDescriptorSet framebufferSet;
    // The vertex-test set is set 0 and the framebuffer set is set 1. Both variants are built
    // whatever the sample count, because neither program comes from the per-count table.
    const LayoutDescription testZLayout({&testZSet, &framebufferSet}, sizeof(RSPVertexTestZCB), compute);
    buildCompute(device, rspVertexTestZ, testZLayout, programs::rspVertexTestZ);
    buildCompute(device, rspVertexTestZMS, testZLayout, programs::rspVertexTestZMS);

    if (perCount != nullptr) {
        const SingleTextureDescriptorSet resolveSet;
        // The program depends on the sample count, but the pass is given no multisampling: it
        // draws into a single-sampled target.
        buildGraphics(device, textureResolve, LayoutDescription({&resolveSet}, sizeof(TextureCopyCB), pixel), vertexShader.get(),
            perCount->textureResolvePS, pass(colorFormat));
    }
}

} // namespace Ostrel
