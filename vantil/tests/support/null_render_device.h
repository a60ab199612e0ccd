#pragma once
// A render device that does nothing and makes nothing: every create member
// returns null, every prepare member leaves its output as it was, no sample
// count is supported, and the capabilities and description it answers are the
// records it holds (default ones unless the test fills them in). Test fakes
// that stand in for a device without a GPU derive from it and override only
// the members their test exercises, so the fake shows just what it does.
// Header-only, so that targets built without the test support library (the
// fuzz targets) can use it too.

#include <cstdint>
#include <memory>

#include "vantil/render_interface.h"

namespace vantil::test {

class NullRenderDevice : public RenderDevice {
public:
    std::unique_ptr<RenderDescriptorSet> createDescriptorSet(const RenderDescriptorSetDesc&) override { return nullptr; }
    std::unique_ptr<RenderShader> createShader(const void*, uint64_t, const char*, RenderShaderFormat) override { return nullptr; }
    std::unique_ptr<RenderSampler> createSampler(const RenderSamplerDesc&) override { return nullptr; }
    std::unique_ptr<RenderPipeline> createComputePipeline(const RenderComputePipelineDesc&) override { return nullptr; }
    std::unique_ptr<RenderPipeline> createGraphicsPipeline(const RenderGraphicsPipelineDesc&) override { return nullptr; }
    std::unique_ptr<RenderPipeline> createRaytracingPipeline(const RenderRaytracingPipelineDesc&, const RenderPipeline*) override {
        return nullptr;
    }
    std::unique_ptr<RenderCommandQueue> createCommandQueue(RenderCommandListType) override { return nullptr; }
    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc&) override { return nullptr; }
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc&) override { return nullptr; }
    std::unique_ptr<RenderAccelerationStructure> createAccelerationStructure(const RenderAccelerationStructureDesc&) override {
        return nullptr;
    }
    std::unique_ptr<RenderPool> createPool(const RenderPoolDesc&) override { return nullptr; }
    std::unique_ptr<RenderPipelineLayout> createPipelineLayout(const RenderPipelineLayoutDesc&) override { return nullptr; }
    std::unique_ptr<RenderCommandFence> createCommandFence() override { return nullptr; }
    std::unique_ptr<RenderCommandSemaphore> createCommandSemaphore() override { return nullptr; }
    std::unique_ptr<RenderFramebuffer> createFramebuffer(const RenderFramebufferDesc&) override { return nullptr; }
    std::unique_ptr<RenderQueryPool> createQueryPool(uint32_t) override { return nullptr; }
    void prepareBottomLevelBuild(RenderBottomLevelBuild&, const RenderBottomLevelGeometry*, uint32_t, bool, bool) override {}
    void prepareTopLevelBuild(RenderTopLevelBuild&, const RenderTopLevelInstance*, uint32_t, bool, bool) override {}
    void prepareShaderTable(
        RenderShaderTable&, const RenderShaderTableGroups&, const RenderPipeline*, const RenderDescriptorSet* const*, uint32_t) override {}
    const RenderDeviceCapabilities& getCapabilities() const override { return capabilities; }
    const RenderDeviceDescription& getDescription() const override { return description; }
    RenderSampleCounts getSampleCountsSupported(RenderFormat) const override { return {}; }

    RenderDeviceCapabilities capabilities;
    RenderDeviceDescription description;
};

} // namespace vantil::test
