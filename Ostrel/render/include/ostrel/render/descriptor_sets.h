#pragma once
// The descriptor-set layouts of the renderer's built-in programs and raster
// pipelines. Each class builds one description, binding by binding as the
// shaders declare them, and remembers each range's descriptor index in a
// member named after the shader's resource. Built without a device it is only
// a description (the shader library and the raster pipelines put it into
// their pipeline layouts); built with a device it also owns a set of that
// layout (get()), into which its user writes at those indices. One class
// serves both sides, so a pipeline layout and the sets bound to it agree.
//
// Objects are not locked; each belongs to the thread of its user.

#include <cstdint>

#include "vantil/render_builders.h"

namespace Ostrel {

class ShaderLibrary;

class BoxFilterDescriptorSet : public vantil::RenderDescriptorSetBuilder {
public:
    explicit BoxFilterDescriptorSet(vantil::RenderDevice* device = nullptr);
    std::uint32_t gInput = 0;
    std::uint32_t gOutput = 0;
};

class FramebufferClearChangesDescriptorSet : public vantil::RenderDescriptorSetBuilder {
public:
    explicit FramebufferClearChangesDescriptorSet(vantil::RenderDevice* device = nullptr);
    std::uint32_t gOutputCount = 0;
};

class FramebufferChangesBufferDescriptorSet : public vantil::RenderDescriptorSetBuilder {
public:
    explicit FramebufferChangesBufferDescriptorSet(vantil::RenderDevice* device = nullptr);
    std::uint32_t gNewInput = 0;
    std::uint32_t gCurInput = 0;
    std::uint32_t gOutputCount = 0;
};

// The writing set of a pooled texture (three read-write images).
class FramebufferChangesTextureDescriptorSet : public vantil::RenderDescriptorSetBuilder {
public:
    explicit FramebufferChangesTextureDescriptorSet(vantil::RenderDevice* device = nullptr);
    std::uint32_t gOutputChangeColor = 0;
    std::uint32_t gOutputChangeDepth = 0;
    std::uint32_t gOutputChangeBoolean = 0;
};

class FramebufferReinterpretDescriptorSet : public vantil::RenderDescriptorSetBuilder {
public:
    explicit FramebufferReinterpretDescriptorSet(vantil::RenderDevice* device = nullptr);
    std::uint32_t gInputColor = 0;
    std::uint32_t gInputTLUT = 0;
    std::uint32_t gOutput = 0;
};

class FramebufferWriteBufferDescriptorSet : public vantil::RenderDescriptorSetBuilder {
public:
    explicit FramebufferWriteBufferDescriptorSet(vantil::RenderDevice* device = nullptr);
    std::uint32_t gOutput = 0;
};

class FramebufferWriteTextureDescriptorSet : public vantil::RenderDescriptorSetBuilder {
public:
    explicit FramebufferWriteTextureDescriptorSet(vantil::RenderDevice* device = nullptr);
    std::uint32_t gInput = 0;
};

// The drawing set of a pooled texture (three textures).
class FramebufferDrawChangesDescriptorSet : public vantil::RenderDescriptorSetBuilder {
public:
    explicit FramebufferDrawChangesDescriptorSet(vantil::RenderDevice* device = nullptr);
    std::uint32_t gColor = 0;
    std::uint32_t gDepth = 0;
    std::uint32_t gBoolean = 0;
};

class RenderTargetCopyDescriptorSet : public vantil::RenderDescriptorSetBuilder {
public:
    explicit RenderTargetCopyDescriptorSet(vantil::RenderDevice* device = nullptr);
    std::uint32_t gInput = 0;
};

class SingleTextureDescriptorSet : public vantil::RenderDescriptorSetBuilder {
public:
    explicit SingleTextureDescriptorSet(vantil::RenderDevice* device = nullptr);
    std::uint32_t gInput = 0;
};

// The sampler is baked into the layout; it must outlive the layouts and sets
// made from this description.
class VideoInterfaceDescriptorSet : public vantil::RenderDescriptorSetBuilder {
public:
    explicit VideoInterfaceDescriptorSet(const vantil::RenderSampler* sampler, vantil::RenderDevice* device = nullptr);
    std::uint32_t gInput = 0;
    std::uint32_t gSampler = 0;
};

class RSPModifyDescriptorSet : public vantil::RenderDescriptorSetBuilder {
public:
    explicit RSPModifyDescriptorSet(vantil::RenderDevice* device = nullptr);
    std::uint32_t srcModifyPos = 0;
    std::uint32_t screenPos = 0;
};

class RSPProcessDescriptorSet : public vantil::RenderDescriptorSetBuilder {
public:
    explicit RSPProcessDescriptorSet(vantil::RenderDevice* device = nullptr);
    std::uint32_t srcPos = 0;
    std::uint32_t srcVel = 0;
    std::uint32_t srcTc = 0;
    std::uint32_t srcTcVel = 0;
    std::uint32_t srcCol = 0;
    std::uint32_t srcNorm = 0;
    std::uint32_t srcViewProjIndices = 0;
    std::uint32_t srcWorldIndices = 0;
    std::uint32_t srcFogIndices = 0;
    std::uint32_t srcLightIndices = 0;
    std::uint32_t srcLightCounts = 0;
    std::uint32_t srcLookAtIndices = 0;
    std::uint32_t rspViewportVector = 0;
    std::uint32_t rspFogVector = 0;
    std::uint32_t rspLightVector = 0;
    std::uint32_t rspLookAtVector = 0;
    std::uint32_t viewProjTransforms = 0;
    std::uint32_t worldTransforms = 0;
    std::uint32_t dstPos = 0;
    std::uint32_t dstTc = 0;
    std::uint32_t dstCol = 0;
};

class RSPWorldDescriptorSet : public vantil::RenderDescriptorSetBuilder {
public:
    explicit RSPWorldDescriptorSet(vantil::RenderDevice* device = nullptr);
    std::uint32_t srcPos = 0;
    std::uint32_t srcVel = 0;
    std::uint32_t srcNorm = 0;
    std::uint32_t srcIndices = 0;
    std::uint32_t worldMats = 0;
    std::uint32_t invTWorldMats = 0;
    std::uint32_t prevWorldMats = 0;
    std::uint32_t dstPos = 0;
    std::uint32_t dstNorm = 0;
    std::uint32_t dstVel = 0;
};

class RSPVertexTestZDescriptorSet : public vantil::RenderDescriptorSetBuilder {
public:
    explicit RSPVertexTestZDescriptorSet(vantil::RenderDevice* device = nullptr);
    std::uint32_t screenPos = 0;
    std::uint32_t srcFaceIndices = 0;
    std::uint32_t dstFaceIndices = 0;
};

// One TMEM decode: the TMEM bytes (a one-dimensional R8_UINT texture) and the
// RGBA32 texture written.
class TextureDecodeDescriptorSet : public vantil::RenderDescriptorSetBuilder {
public:
    explicit TextureDecodeDescriptorSet(vantil::RenderDevice* device = nullptr);
    std::uint32_t TMEM = 0;
    std::uint32_t RGBA32 = 0;
};

// Set 0 of every raster pipeline. The eighteen immutable samplers come from
// the shader library (its linear, then its nearest set, nine each), which
// must outlive the layouts and sets made from this description. Binding 26,
// the acceleration structure, exists only with ray tracing; later bindings
// keep their numbers either way.
class RasterCommonDescriptorSet : public vantil::RenderDescriptorSetBuilder {
public:
    RasterCommonDescriptorSet(const ShaderLibrary* shaderLibrary, bool raytracing, vantil::RenderDevice* device = nullptr);
    std::uint32_t FrParams = 0;
    std::uint32_t instanceRDPParams = 0;
    std::uint32_t RDPTiles = 0;
    std::uint32_t GPUTiles = 0;
    std::uint32_t instanceRenderIndices = 0;
    std::uint32_t DynamicRenderParams = 0;
    std::uint32_t gLinearSamplers = 0;           // nine, in SamplerSet order
    std::uint32_t gNearestSamplers = 0;          // nine, in SamplerSet order
    std::uint32_t constants = 0;                 // binding 25
    std::uint32_t accelerationStructure = 0;     // binding 26; 0 without ray tracing
    std::uint32_t byteAddressBuffers = 0;        // bindings 27-40
    std::uint32_t readWriteFormattedBuffers = 0; // bindings 41-44
    std::uint32_t readWriteTextures = 0;         // bindings 45-66
    std::uint32_t texture = 0;                   // binding 67

    static constexpr std::uint32_t byteAddressBufferCount = 14;
    static constexpr std::uint32_t readWriteFormattedBufferCount = 4;
    static constexpr std::uint32_t readWriteTextureCount = 22;
};

// Sets 1 (the frame's 2-D textures) and 2 (its TMEM images) of the raster
// pipelines: one array of textures at binding 0. With descriptor indexing the
// array is boundless (up to 8192) and a set reserves `capacity` descriptors;
// without it (lavapipe) it is a bounded window of boundedCapacity entries,
// every one of which must be written before a draw reads the set (fill()
// writes a stand-in into all of them). Descriptions of either kind are
// equal whatever the capacity, so sets of any capacity fit one layout.
class RasterTextureArrayDescriptorSet : public vantil::RenderDescriptorSetBuilder {
public:
    static constexpr std::uint32_t boundlessCount = 8192;
    static constexpr std::uint32_t boundedCapacity = 32;

    RasterTextureArrayDescriptorSet(std::uint32_t capacity, bool descriptorIndexing, vantil::RenderDevice* device = nullptr);

    // The number of entries a set of this kind can hold.
    std::uint32_t size() const { return descriptorIndexing ? capacity : boundedCapacity; }
    // Writes `texture` into every entry (seen in `layout`).
    void fill(const vantil::RenderTexture* texture, vantil::RenderTextureLayout layout);

    std::uint32_t gTextures = 0;
    std::uint32_t capacity = 0;
    bool descriptorIndexing = false;
};

class RasterFramebufferDescriptorSet : public vantil::RenderDescriptorSetBuilder {
public:
    explicit RasterFramebufferDescriptorSet(vantil::RenderDevice* device = nullptr);
    std::uint32_t FbParams = 0;
    std::uint32_t gColor = 0;
    std::uint32_t gBackgroundDepth = 0;
};

} // namespace Ostrel
