#include "vantil/render_builders.h"

#include <cassert>
#include <cfloat>

namespace vantil {

// ---- RenderDescriptorSetBuilder ----------------------------------------------

void RenderDescriptorSetBuilder::begin() {
    descriptorRanges.clear();
    samplerArrays.clear();
    descriptorSetDesc = RenderDescriptorSetDesc();
    descriptorCount = 0;
    open = true;
}

uint32_t RenderDescriptorSetBuilder::addRange(RenderDescriptorRangeType type, uint32_t binding, uint32_t count) {
    assert(open);
    RenderDescriptorRange range;
    range.type = type;
    range.count = count;
    range.binding = binding;
    range.immutableSampler = nullptr;
    descriptorRanges.push_back(range);
    descriptorSetDesc.descriptorRangesCount++;
    const uint32_t first = descriptorCount;
    descriptorCount += count;
    return first;
}

uint32_t RenderDescriptorSetBuilder::addImmutableSampler(uint32_t binding, const RenderSampler* const* samplers, uint32_t count) {
    assert(open);
    std::vector<const RenderSampler*>& copy = samplerArrays.emplace_back(samplers, samplers + count);
    RenderDescriptorRange range;
    range.type = RenderDescriptorRangeType::SAMPLER;
    range.count = count;
    range.binding = binding;
    range.immutableSampler = copy.data();
    descriptorRanges.push_back(range);
    descriptorSetDesc.descriptorRangesCount++;
    const uint32_t first = descriptorCount;
    descriptorCount += count;
    return first;
}

void RenderDescriptorSetBuilder::end(bool lastRangeIsBoundless, uint32_t boundlessRangeSize) {
    assert(open);
    descriptorSetDesc.descriptorRanges = descriptorRanges.data();
    descriptorSetDesc.lastRangeIsBoundless = lastRangeIsBoundless;
    descriptorSetDesc.boundlessRangeSize = boundlessRangeSize;
    open = false;
}

void RenderDescriptorSetBuilder::create(RenderDevice* device) {
    assert(!open);
    assert(device != nullptr);
    descriptorSet = device->createDescriptorSet(descriptorSetDesc);
}

// ---- RenderPipelineLayoutBuilder ---------------------------------------------

void RenderPipelineLayoutBuilder::begin(bool isLocal, bool allowInputLayout) {
    pipelineLayoutDesc = RenderPipelineLayoutDesc();
    pipelineLayoutDesc.isLocal = isLocal;
    pipelineLayoutDesc.allowInputLayout = allowInputLayout;
    pushConstantRanges.clear();
    samplerArrays.clear();
    descriptorRanges.clear();
    descriptorSetDescs.clear();
    descriptorRangeIndexOffsets.clear();
    rootDescriptorDescs.clear();
    open = true;
}

void RenderPipelineLayoutBuilder::addPushConstant(uint32_t binding, uint32_t set, uint32_t size, RenderShaderStageFlags stageFlags) {
    assert(open);
    RenderPushConstantRange range;
    range.binding = binding;
    range.set = set;
    range.offset = 0;
    range.size = size;
    range.stageFlags = stageFlags;
    pushConstantRanges.push_back(range);
    pipelineLayoutDesc.pushConstantRangesCount++;
}

uint32_t RenderPipelineLayoutBuilder::addDescriptorSet(const RenderDescriptorSetDesc& desc) {
    assert(open);
    const uint32_t setIndex = pipelineLayoutDesc.descriptorSetDescsCount;
    descriptorRangeIndexOffsets.push_back(uint32_t(descriptorRanges.size()));
    // The range pointer still points into the caller's memory; end replaces it.
    descriptorSetDescs.push_back(desc);
    for (uint32_t i = 0; i < desc.descriptorRangesCount; i++) {
        RenderDescriptorRange range = desc.descriptorRanges[i];
        if (range.immutableSampler != nullptr) {
            std::vector<const RenderSampler*>& copy =
                samplerArrays.emplace_back(range.immutableSampler, range.immutableSampler + range.count);
            range.immutableSampler = copy.data();
        }
        descriptorRanges.push_back(range);
    }
    pipelineLayoutDesc.descriptorSetDescsCount++;
    return setIndex;
}

void RenderPipelineLayoutBuilder::end() {
    assert(open);
    if (!pushConstantRanges.empty()) {
        pipelineLayoutDesc.pushConstantRanges = pushConstantRanges.data();
    }
    if (!descriptorSetDescs.empty()) {
        for (size_t i = 0; i < descriptorSetDescs.size(); i++) {
            descriptorSetDescs[i].descriptorRanges = descriptorRanges.data() + descriptorRangeIndexOffsets[i];
        }
        pipelineLayoutDesc.descriptorSetDescs = descriptorSetDescs.data();
    }
    if (!rootDescriptorDescs.empty()) {
        pipelineLayoutDesc.rootDescriptorDescs = rootDescriptorDescs.data();
    }
    open = false;
}

std::unique_ptr<RenderPipelineLayout> RenderPipelineLayoutBuilder::create(RenderDevice* device) const {
    assert(!open);
    assert(device != nullptr);
    return device->createPipelineLayout(pipelineLayoutDesc);
}

RenderSamplerDesc clampedLinearSamplerDesc() {
    RenderSamplerDesc desc;
    desc.minFilter = RenderFilter::LINEAR;
    desc.magFilter = RenderFilter::LINEAR;
    desc.mipmapMode = RenderMipmapMode::LINEAR;
    desc.addressU = RenderTextureAddressMode::CLAMP;
    desc.addressV = RenderTextureAddressMode::CLAMP;
    desc.addressW = RenderTextureAddressMode::CLAMP;
    desc.maxLOD = FLT_MAX;
    return desc;
}

void SampledTexture2DLayout::create(RenderDevice* device, const RenderSampler* sampler, uint32_t pushConstantSize) {
    const RenderSampler* samplers[] = {sampler};
    samplerSet.begin();
    samplerSet.addImmutableSampler(1, samplers);
    samplerSet.end();
    samplerSet.create(device);
    textureSetLayout.begin();
    textureIndex = textureSetLayout.addRange(RenderDescriptorRangeType::TEXTURE, 2);
    textureSetLayout.end();
    textureSetIndex = 1;

    RenderPipelineLayoutBuilder layoutBuilder;
    layoutBuilder.begin(false, true);
    layoutBuilder.addPushConstant(0, 0, pushConstantSize, RenderShaderStageFlags::VERTEX);
    layoutBuilder.addDescriptorSet(samplerSet.getDesc());
    layoutBuilder.addDescriptorSet(textureSetLayout.getDesc());
    layoutBuilder.end();
    pipelineLayout = layoutBuilder.create(device);
}

void SampledTexture2DLayout::createSingleSet(RenderDevice* device, const RenderSampler* sampler, uint32_t pushConstantSize) {
    const RenderSampler* samplers[] = {sampler};
    samplerSet.begin();
    samplerSet.end();
    textureSetLayout.begin();
    textureSetLayout.addImmutableSampler(1, samplers);
    textureIndex = textureSetLayout.addRange(RenderDescriptorRangeType::TEXTURE, 2);
    textureSetLayout.end();
    textureSetIndex = 0;

    RenderPipelineLayoutBuilder layoutBuilder;
    layoutBuilder.begin(false, true);
    layoutBuilder.addPushConstant(0, 0, pushConstantSize, RenderShaderStageFlags::VERTEX);
    layoutBuilder.addDescriptorSet(textureSetLayout.getDesc());
    layoutBuilder.end();
    pipelineLayout = layoutBuilder.create(device);
}

std::unique_ptr<RenderDescriptorSet> SampledTexture2DLayout::textureSet(RenderDevice* device, const RenderTexture* texture) const {
    std::unique_ptr<RenderDescriptorSet> set = device->createDescriptorSet(textureSetLayout.getDesc());
    if (set != nullptr && set->isValid()) {
        set->setTexture(textureIndex, texture, RenderTextureLayout::SHADER_READ);
    }
    return set;
}

RenderGraphicsPipelineDesc alphaBlended2DPipelineDesc(const RenderPipelineLayout* layout, const RenderShader* vertexShader,
    const RenderShader* pixelShader, RenderFormat targetFormat, const RenderInputSlot* vertexSlot, const RenderInputElement* elements,
    uint32_t elementCount) {
    RenderGraphicsPipelineDesc desc;
    desc.pipelineLayout = layout;
    desc.vertexShader = vertexShader;
    desc.pixelShader = pixelShader;
    desc.primitiveTopology = RenderPrimitiveTopology::TRIANGLE_LIST;
    desc.cullMode = RenderCullMode::NONE;
    desc.depthClipEnabled = false;
    desc.depthEnabled = false;
    desc.depthWriteEnabled = false;
    desc.renderTargetCount = 1;
    desc.renderTargetFormat[0] = targetFormat;
    RenderBlendDesc& blend = desc.renderTargetBlend[0];
    blend.blendEnabled = true;
    blend.srcBlend = RenderBlend::SRC_ALPHA;
    blend.dstBlend = RenderBlend::INV_SRC_ALPHA;
    blend.blendOp = RenderBlendOperation::ADD;
    blend.srcBlendAlpha = RenderBlend::ONE;
    blend.dstBlendAlpha = RenderBlend::INV_SRC_ALPHA;
    blend.blendOpAlpha = RenderBlendOperation::ADD;
    blend.renderTargetWriteMask = RenderColorWriteEnable::ALL;
    desc.inputSlots = vertexSlot;
    desc.inputSlotsCount = 1;
    desc.inputElements = elements;
    desc.inputElementsCount = elementCount;
    return desc;
}

} // namespace vantil
