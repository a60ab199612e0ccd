#pragma once
// Shader modules, descriptor-set layouts, pipeline layouts and descriptor sets
// of the Vulkan backend.
//
// The render interface addresses the descriptors of a set by one flat index
// (the ranges laid end to end); every descriptor-set layout keeps two tables
// that turn a flat index into a binding and an array element.

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "vantil/render_interface.h"
#include "vulkan/vulkan_headers.h"

namespace vantil {

class VulkanDevice;

class VulkanShader : public RenderShader {
public:
    VulkanShader(VulkanDevice* device, const void* data, uint64_t size, const char* entryPointName, RenderShaderFormat format);
    ~VulkanShader() override;

    bool isValid() const override { return vk != VK_NULL_HANDLE; }

    VkShaderModule vk = VK_NULL_HANDLE;
    std::string entryPointName;
    VulkanDevice* device = nullptr;
    RenderShaderFormat format = RenderShaderFormat::UNKNOWN;
    // The code's and the entry point's digest while a use log is installed
    // (render_use_log.h), else 0.
    uint64_t useDigest = 0;
};

class VulkanDescriptorSetLayout {
public:
    VulkanDescriptorSetLayout(VulkanDevice* device, const RenderDescriptorSetDesc& desc);
    ~VulkanDescriptorSetLayout();
    VulkanDescriptorSetLayout(const VulkanDescriptorSetLayout&) = delete;
    VulkanDescriptorSetLayout& operator=(const VulkanDescriptorSetLayout&) = delete;

    // Number of flat descriptor indices the layout holds.
    uint32_t descriptorCount() const { return uint32_t(descriptorIndexBases.size()); }

    VkDescriptorSetLayout vk = VK_NULL_HANDLE;
    std::vector<VkDescriptorSetLayoutBinding> setBindings;
    std::vector<uint32_t> descriptorIndexBases;
    std::vector<uint32_t> descriptorBindingIndices;
    VulkanDevice* device = nullptr;
};

class VulkanPipelineLayout : public RenderPipelineLayout {
public:
    VulkanPipelineLayout(VulkanDevice* device, const RenderPipelineLayoutDesc& desc);
    ~VulkanPipelineLayout() override;

    // The layout and every descriptor-set layout in it exist.
    bool isValid() const override;

    VkPipelineLayout vk = VK_NULL_HANDLE;
    std::vector<VkPushConstantRange> pushConstantRanges;
    std::vector<std::unique_ptr<VulkanDescriptorSetLayout>> descriptorSetLayouts;
    VulkanDevice* device = nullptr;
};

class VulkanDescriptorSet : public RenderDescriptorSet {
public:
    VulkanDescriptorSet(VulkanDevice* device, const RenderDescriptorSetDesc& desc);
    ~VulkanDescriptorSet() override;

    void setBuffer(uint32_t descriptorIndex, const RenderBuffer* buffer, uint64_t bufferSize,
                   const RenderStructuredBufferView* bufferStructuredView, const RenderBufferFormattedView* bufferFormattedView) override;
    void setTexture(uint32_t descriptorIndex, const RenderTexture* texture, RenderTextureLayout textureLayout,
                    const RenderTextureView* textureView) override;
    void setSampler(uint32_t descriptorIndex, const RenderSampler* sampler) override;
    void setAccelerationStructure(uint32_t descriptorIndex, const RenderAccelerationStructure* accelerationStructure) override;
    bool isValid() const override { return vk != VK_NULL_HANDLE; }

    VkDescriptorSet vk = VK_NULL_HANDLE;
    std::unique_ptr<VulkanDescriptorSetLayout> descriptorSetLayout;
    VkDescriptorPool descriptorPool = VK_NULL_HANDLE;
    VulkanDevice* device = nullptr;

private:
    // Fills binding, array element and type for a flat index; false (after
    // printing why) when the set has no handle or the index lies outside it.
    bool prepareWrite(const char* operation, uint32_t descriptorIndex, VkWriteDescriptorSet& write) const;
};

// A descriptor pool that holds exactly the given descriptor counts for one
// set; null (after printing the failure) when it cannot be created.
VkDescriptorPool createDescriptorPool(VulkanDevice* device, const std::unordered_map<VkDescriptorType, uint32_t>& typeCounts,
                                      bool boundless);

} // namespace vantil
