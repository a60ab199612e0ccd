#pragma once
// Builders for the two nested descriptions (descriptor sets and pipeline
// layouts). The descriptions are chains of pointers into arrays; the builders
// keep private copies of every array, so ranges may be added from temporaries
// and one builder may be reused for several layouts.
//
// Lifecycle: begin -> add... -> end -> create (any number of times). begin
// discards everything added before. Pointers into the builder's arrays are
// taken only in end, because the arrays may move while they grow; the
// description stays valid until the next begin or the builder's destruction.
//
// Samplers are not copied: the arrays hold the callers' pointers, and the
// samplers must outlive the layouts and sets created from them.

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "vantil/render_interface.h"

namespace vantil {

class RenderDescriptorSetBuilder {
public:
    RenderDescriptorSetBuilder() = default;
    RenderDescriptorSetBuilder(const RenderDescriptorSetBuilder&) = delete;
    RenderDescriptorSetBuilder& operator=(const RenderDescriptorSetBuilder&) = delete;
    virtual ~RenderDescriptorSetBuilder() = default;

    void begin();
    // Appends a range and returns the descriptor index of its first
    // descriptor (the number of descriptors added before it).
    uint32_t addRange(RenderDescriptorRangeType type, uint32_t binding, uint32_t count = 1);
    // Appends a SAMPLER range whose samplers are baked into the layout. The
    // pointer array is copied; the samplers themselves are not.
    uint32_t addImmutableSampler(uint32_t binding, const RenderSampler* const* samplers, uint32_t count = 1);
    void end(bool lastRangeIsBoundless = false, uint32_t boundlessRangeSize = 0);
    // Creates the set from the description and keeps it, replacing (and
    // destroying) an earlier one.
    void create(RenderDevice* device);

    const RenderDescriptorSetDesc& getDesc() const { return descriptorSetDesc; }
    RenderDescriptorSet* get() const { return descriptorSet.get(); }

    // List nodes never move, so ranges may point into them.
    std::list<std::vector<const RenderSampler*>> samplerArrays;
    std::vector<RenderDescriptorRange> descriptorRanges;
    RenderDescriptorSetDesc descriptorSetDesc;
    bool open = false;
    uint32_t descriptorCount = 0;
    std::unique_ptr<RenderDescriptorSet> descriptorSet;
};

class RenderPipelineLayoutBuilder {
public:
    RenderPipelineLayoutBuilder() = default;
    RenderPipelineLayoutBuilder(const RenderPipelineLayoutBuilder&) = delete;
    RenderPipelineLayoutBuilder& operator=(const RenderPipelineLayoutBuilder&) = delete;

    void begin(bool isLocal = false, bool allowInputLayout = false);
    void addPushConstant(uint32_t binding, uint32_t set, uint32_t size, RenderShaderStageFlags stageFlags);
    // Copies the set description and its ranges (and any immutable-sampler
    // arrays); returns the set index, the number of sets added before.
    uint32_t addDescriptorSet(const RenderDescriptorSetDesc& desc);
    void end();
    // A new layout from the description, sole owner to the caller.
    std::unique_ptr<RenderPipelineLayout> create(RenderDevice* device) const;

    const RenderPipelineLayoutDesc& getDesc() const { return pipelineLayoutDesc; }

    std::vector<RenderPushConstantRange> pushConstantRanges;
    std::list<std::vector<const RenderSampler*>> samplerArrays;
    std::vector<RenderDescriptorRange> descriptorRanges;
    std::vector<RenderDescriptorSetDesc> descriptorSetDescs;
    // For each added set, the index of its first range in descriptorRanges.
    std::vector<uint32_t> descriptorRangeIndexOffsets;
    std::vector<RenderRootDescriptorDesc> rootDescriptorDescs;
    RenderPipelineLayoutDesc pipelineLayoutDesc;
    bool open = false;
};

// A sampler for 2-D drawing: linear filtering between texels and mip
// levels, coordinates clamped to the edge, every mip level in reach.
RenderSamplerDesc clampedLinearSamplerDesc();

// The bindings of a 2-D pipeline that samples one texture per draw: set 0
// holds one immutable sampler (binding 1), set 1 one texture (binding 2),
// and the vertex stage gets push constants of a given size. Textures are
// bound through sets made by textureSet. The sampler must outlive it.
//
// createSingleSet is the form for shaders that know one register space only
// (Direct3D shader model 5.0): one set holds the immutable sampler (binding
// 1) and the texture (binding 2), and there is no sampler set to bind.
struct SampledTexture2DLayout {
    // Builds both sets' descriptions, the sampler set and the pipeline
    // layout (check pipelineLayout and samplerSet.get() for validity).
    void create(RenderDevice* device, const RenderSampler* sampler, uint32_t pushConstantSize);
    // The one-set form: the texture sets carry the sampler; samplerSet stays
    // empty (no set made) and textureSetIndex is 0.
    void createSingleSet(RenderDevice* device, const RenderSampler* sampler, uint32_t pushConstantSize);
    // Whether the layout has a sampler set of its own to bind at set 0.
    bool hasSamplerSet() const { return textureSetIndex != 0; }
    // A set of the texture layout holding `texture` for shader reads; the
    // texture is set only when the device made a valid set.
    std::unique_ptr<RenderDescriptorSet> textureSet(RenderDevice* device, const RenderTexture* texture) const;

    RenderDescriptorSetBuilder samplerSet;
    RenderDescriptorSetBuilder textureSetLayout;
    // The texture's descriptor index in a set of textureSetLayout.
    uint32_t textureIndex = 0;
    // The set index the texture sets are bound at.
    uint32_t textureSetIndex = 1;
    std::unique_ptr<RenderPipelineLayout> pipelineLayout;
};

// The description of a pipeline that draws 2-D triangle lists from one
// vertex buffer into one render target: no depth, no culling, colour
// blended by source alpha over the destination, alpha accumulated as
// source plus the destination's remaining share. The UI layers draw their
// draw lists with it; the arrays it points to must outlive the call that
// creates the pipeline.
RenderGraphicsPipelineDesc alphaBlended2DPipelineDesc(const RenderPipelineLayout* layout, const RenderShader* vertexShader,
    const RenderShader* pixelShader, RenderFormat targetFormat, const RenderInputSlot* vertexSlot, const RenderInputElement* elements,
    uint32_t elementCount);

} // namespace vantil
