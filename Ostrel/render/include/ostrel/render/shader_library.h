#pragma once
// The renderer's fixed GPU programs: the compute passes that move
// framebuffers between RDRAM and render targets, reinterpret them, decode
// TMEM, process vertices and test vertex depth; the full-screen passes that
// copy, convert and resolve render targets and draw the video-interface
// output; the idle pass; and the two sampler sets the raster pipelines and
// the video-interface passes sample with.
//
// The application creates one library after the device, fills it with
// setupCommonShaders, then setupMultisamplingShaders for the configured
// sample count, and calls setupMultisamplingShaders again after an
// antialiasing change once nothing recorded refers to the old members. Every
// other user only reads the public members (a pipeline with its layout, and
// a descriptor set of the matching class of ostrel/render/descriptor_sets.h) between
// those points; nothing here locks.
//
// The programs are GLSL compiled to SPIR-V at build time; no Direct3D 12
// forms are built, so for any shader format but SPIR-V every record stays
// empty. Creation failures are the render interface's to report: a record
// may then hold invalid objects.

#include <cstdint>
#include <memory>

#include "vantil/render_interface.h"

namespace Ostrel {

// A built program: its pipeline and the layout it runs with; both empty
// until built.
struct ShaderRecord {
    std::unique_ptr<vantil::RenderPipeline> pipeline;
    std::unique_ptr<vantil::RenderPipelineLayout> pipelineLayout;
};

// Ten samplers of one filter, named by their address modes along U then V.
struct SamplerSet {
    static constexpr std::uint32_t rasterCount = 9;

    std::unique_ptr<vantil::RenderSampler> wrapWrap;
    std::unique_ptr<vantil::RenderSampler> wrapMirror;
    std::unique_ptr<vantil::RenderSampler> wrapClamp;
    std::unique_ptr<vantil::RenderSampler> mirrorWrap;
    std::unique_ptr<vantil::RenderSampler> mirrorMirror;
    std::unique_ptr<vantil::RenderSampler> mirrorClamp;
    std::unique_ptr<vantil::RenderSampler> clampWrap;
    std::unique_ptr<vantil::RenderSampler> clampMirror;
    std::unique_ptr<vantil::RenderSampler> clampClamp;
    std::unique_ptr<vantil::RenderSampler> borderBorder;

    // Creates all ten with `filter` for minification and magnification
    // (anisotropic filtering up to 16 for linear ones, except borderBorder,
    // which the video-interface passes magnify with).
    void setup(vantil::RenderDevice* device, vantil::RenderFilter filter);
    // The first nine in the order above, as the raster pipelines see them.
    void rasterSamplers(const vantil::RenderSampler* (&samplers)[rasterCount]) const;
};

// The description every sampler of a set is made from, for the address
// modes along U and V.
vantil::RenderSamplerDesc samplerDesc(
    vantil::RenderFilter filter, vantil::RenderTextureAddressMode addressU, vantil::RenderTextureAddressMode addressV);

class ShaderLibrary {
public:
    ShaderLibrary(bool usesHDR, bool hardwareResolve);
    // Whether the programs are built in the given shader format: SPIR-V
    // only (this build has no DXIL compiler).
    static bool hasProgramsFor(vantil::RenderShaderFormat format);
    ShaderLibrary(const ShaderLibrary&) = delete;
    ShaderLibrary& operator=(const ShaderLibrary&) = delete;
    ~ShaderLibrary();

    // Everything that does not depend on the sample count.
    void setupCommonShaders(vantil::RenderInterface* renderInterface, vantil::RenderDevice* device);
    // Builds or replaces everything that depends on the sample count (the
    // replaced objects are released at once). The per-sample-count programs
    // exist for 2, 4 and 8 samples; for any other count rtCopyColorToDepthMS,
    // rtCopyDepthToColorMS and textureResolve keep what they held.
    void setupMultisamplingShaders(
        vantil::RenderInterface* renderInterface, vantil::RenderDevice* device, const vantil::RenderMultisampling& multisampling);

    SamplerSet linear;
    SamplerSet nearest;
    bool usesHDR = false;
    bool hardwareResolve = false;

    // Compute programs.
    ShaderRecord boxFilter;
    ShaderRecord fbChangesClear;
    ShaderRecord fbChangesDiff;
    ShaderRecord fbChangesFull;
    ShaderRecord fbReinterpret;
    ShaderRecord fbWriteColor;
    ShaderRecord fbWriteDepth;
    ShaderRecord fbWriteDepthMS;
    ShaderRecord idle;
    ShaderRecord rspModify;
    ShaderRecord rspProcess;
    ShaderRecord rspWorld;
    ShaderRecord rspVertexTestZ;
    ShaderRecord rspVertexTestZMS;
    ShaderRecord textureDecode;

    // Full-screen graphics programs.
    ShaderRecord fbChangesDrawColor;
    ShaderRecord fbChangesDrawDepth;
    ShaderRecord rtCopyDepthToColor;
    ShaderRecord rtCopyDepthToColorMS;
    ShaderRecord rtCopyColorToDepth;
    ShaderRecord rtCopyColorToDepthMS;
    ShaderRecord textureCopy;
    ShaderRecord textureResolve;
    ShaderRecord videoInterfaceNearest;
    ShaderRecord videoInterfaceLinear;
    ShaderRecord videoInterfacePixelScaling;
};

} // namespace Ostrel
