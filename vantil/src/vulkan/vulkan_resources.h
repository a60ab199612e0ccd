#pragma once
// Memory objects of the Vulkan backend: buffers and their typed views,
// textures with their default view, explicit texture views, samplers and
// acceleration structures. Buffers and textures also carry the barrier state
// the command lists keep (the scope of their last barrier and, for textures,
// the layout the image is in).

#include <memory>

#include "vantil/render_interface.h"
#include "vulkan/vulkan_headers.h"
#include "vulkan/vulkan_memory.h"

namespace vantil {

class VulkanDevice;
class VulkanPool;

class VulkanBuffer : public RenderBuffer {
public:
    VulkanBuffer(VulkanDevice* device, VulkanPool* pool, const RenderBufferDesc& desc);
    ~VulkanBuffer() override;

    void* map(uint32_t subresource, const RenderRange* readRange) override;
    void unmap(uint32_t subresource, const RenderRange* writtenRange) override;
    std::unique_ptr<RenderBufferFormattedView> createBufferFormattedView(RenderFormat format) override;
    void setName(const std::string& name) override;
    uint64_t getDeviceAddress() const override;
    bool isValid() const override { return vk != VK_NULL_HANDLE; }

    VkBuffer vk = VK_NULL_HANDLE;
    VulkanDevice* device = nullptr;
    VulkanPool* pool = nullptr;
    VulkanAllocation* allocation = nullptr;
    VulkanAllocationInfo allocationInfo;
    RenderBufferDesc desc;
    RenderBarrierScope barrierStages = RenderBarrierScope::NONE;
};

class VulkanBufferFormattedView : public RenderBufferFormattedView {
public:
    VulkanBufferFormattedView(VulkanBuffer* buffer, RenderFormat format);
    ~VulkanBufferFormattedView() override;

    bool isValid() const override { return vk != VK_NULL_HANDLE; }

    VkBufferView vk = VK_NULL_HANDLE;
    VulkanBuffer* buffer = nullptr;
};

class VulkanTexture : public RenderTexture {
public:
    // A texture that creates its image and memory.
    VulkanTexture(VulkanDevice* device, VulkanPool* pool, const RenderTextureDesc& desc);
    // A texture that wraps an image it does not own (a swap-chain image); the
    // owner fills the description, the format and the default view.
    VulkanTexture(VulkanDevice* device, VkImage image);
    ~VulkanTexture() override;

    std::unique_ptr<RenderTextureView> createTextureView(const RenderTextureViewDesc& desc) override;
    void setName(const std::string& name) override;
    // The image and its default view both exist.
    bool isValid() const override { return vk != VK_NULL_HANDLE && imageView != VK_NULL_HANDLE; }

    // Aspect used by barriers and copies: depth targets get DEPTH (and
    // STENCIL for the depth-stencil format), everything else COLOR.
    VkImageAspectFlags barrierAspect() const;

    VkImage vk = VK_NULL_HANDLE;
    VkImageView imageView = VK_NULL_HANDLE;
    VkFormat imageFormat = VK_FORMAT_UNDEFINED;
    VkImageSubresourceRange imageSubresourceRange{};
    VulkanDevice* device = nullptr;
    VulkanPool* pool = nullptr;
    VulkanAllocation* allocation = nullptr;
    VulkanAllocationInfo allocationInfo;
    RenderTextureLayout textureLayout = RenderTextureLayout::UNKNOWN;
    RenderBarrierScope barrierStages = RenderBarrierScope::NONE;
    bool ownership = false;
    RenderTextureDesc desc;
};

class VulkanTextureView : public RenderTextureView {
public:
    VulkanTextureView(const VulkanTexture* texture, const RenderTextureViewDesc& desc);
    ~VulkanTextureView() override;

    bool isValid() const override { return vk != VK_NULL_HANDLE; }

    VkImageView vk = VK_NULL_HANDLE;
    const VulkanTexture* texture = nullptr;
    RenderTextureViewDesc desc;
};

class VulkanSampler : public RenderSampler {
public:
    VulkanSampler(VulkanDevice* device, const RenderSamplerDesc& desc);
    ~VulkanSampler() override;

    bool isValid() const override { return vk != VK_NULL_HANDLE; }

    VkSampler vk = VK_NULL_HANDLE;
    VulkanDevice* device = nullptr;
};

class VulkanAccelerationStructure : public RenderAccelerationStructure {
public:
    VulkanAccelerationStructure(VulkanDevice* device, const RenderAccelerationStructureDesc& desc);
    ~VulkanAccelerationStructure() override;

    bool isValid() const override { return vk != VK_NULL_HANDLE; }

    VkAccelerationStructureKHR vk = VK_NULL_HANDLE;
    VulkanDevice* device = nullptr;
    RenderAccelerationStructureType type = RenderAccelerationStructureType::UNKNOWN;
    // Where it lives; top-level instances name bottom-level structures so.
    VkBuffer buffer = VK_NULL_HANDLE;
    uint64_t offset = 0;
};

} // namespace vantil
