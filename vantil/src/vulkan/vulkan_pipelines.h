#pragma once
// Compute, graphics and ray-tracing pipelines of the Vulkan backend. A
// graphics pipeline is compiled against a render pass built from its target
// formats and sample count, compatible with the framebuffers' render passes.

#include <string>
#include <unordered_map>

#include "vantil/render_interface.h"
#include "vulkan/vulkan_headers.h"

namespace vantil {

class VulkanDevice;

class VulkanPipeline : public RenderPipeline {
public:
    enum class Type : uint32_t { UNKNOWN = 0, COMPUTE = 1, GRAPHICS = 2, RAYTRACING = 3 };

    VulkanPipeline(VulkanDevice* device, Type type) : device(device), type(type) {}
    ~VulkanPipeline() override;

    void setName(const std::string& name) const override;
    RenderProgramId getProgram(const std::string& name) const override;
    bool isValid() const override { return vk != VK_NULL_HANDLE; }

    VulkanDevice* device = nullptr;
    Type type = Type::UNKNOWN;
    VkPipeline vk = VK_NULL_HANDLE;
    // What the pipeline was made from, while a use log is installed
    // (render_use_log.h), else 0.
    uint64_t useDigest = 0;
};

class VulkanComputePipeline : public VulkanPipeline {
public:
    VulkanComputePipeline(VulkanDevice* device, const RenderComputePipelineDesc& desc);
};

class VulkanGraphicsPipeline : public VulkanPipeline {
public:
    VulkanGraphicsPipeline(VulkanDevice* device, const RenderGraphicsPipelineDesc& desc);
    ~VulkanGraphicsPipeline() override;

    VkRenderPass renderPass = VK_NULL_HANDLE;
};

class VulkanRaytracingPipeline : public VulkanPipeline {
public:
    VulkanRaytracingPipeline(VulkanDevice* device, const RenderRaytracingPipelineDesc& desc);

    RenderProgramId getProgram(const std::string& name) const override;

    std::unordered_map<std::string, uint32_t> nameProgramMap;
    uint32_t groupCount = 0;
};

} // namespace vantil
