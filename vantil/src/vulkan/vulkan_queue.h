#pragma once
// Command queues, fences, semaphores, memory pools and timestamp query pools
// of the Vulkan backend.

#include <cstdint>
#include <vector>

#include "vantil/render_interface.h"
#include "vulkan/vulkan_headers.h"
#include "vulkan/vulkan_memory.h"

namespace vantil {

class VulkanDevice;
struct VulkanQueue;

// A command queue of one type. Several may share one VkQueue: the device has
// at most four per family, and new command queues go to the least loaded.
class VulkanCommandQueue : public RenderCommandQueue {
public:
    VulkanCommandQueue(VulkanDevice* device, RenderCommandListType type);
    ~VulkanCommandQueue() override;

    std::unique_ptr<RenderCommandList> createCommandList() override;
    std::unique_ptr<RenderSwapChain> createSwapChain(const RenderSwapChainDesc& desc) override;
    void executeCommandLists(const RenderCommandList* const* commandLists, uint32_t commandListCount,
                             RenderCommandSemaphore* const* waitSemaphores, uint32_t waitSemaphoreCount,
                             RenderCommandSemaphore* const* signalSemaphores, uint32_t signalSemaphoreCount,
                             RenderCommandFence* signalFence) override;
    void waitForCommandFence(RenderCommandFence* fence) override;
    bool isValid() const override;

    VulkanQueue* queue = nullptr;
    VulkanDevice* device = nullptr;
    uint32_t familyIndex = 0;
    uint32_t queueIndex = 0;
    RenderCommandListType type = RenderCommandListType::UNKNOWN;
};

class VulkanCommandFence : public RenderCommandFence {
public:
    explicit VulkanCommandFence(VulkanDevice* device);
    ~VulkanCommandFence() override;

    bool isValid() const override { return vk != VK_NULL_HANDLE; }

    VkFence vk = VK_NULL_HANDLE;
    VulkanDevice* device = nullptr;
};

class VulkanCommandSemaphore : public RenderCommandSemaphore {
public:
    explicit VulkanCommandSemaphore(VulkanDevice* device);
    ~VulkanCommandSemaphore() override;

    bool isValid() const override { return vk != VK_NULL_HANDLE; }

    VkSemaphore vk = VK_NULL_HANDLE;
    VulkanDevice* device = nullptr;
};

// A dedicated pool of allocator blocks of one memory type. Textures allocate
// from it; buffers record it but allocate outside it.
class VulkanPool : public RenderPool {
public:
    VulkanPool(VulkanDevice* device, const RenderPoolDesc& desc);
    ~VulkanPool() override;

    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& desc) override;
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& desc) override;
    bool isValid() const override { return vk != nullptr; }

    VulkanMemoryPool* vk = nullptr;
    VulkanDevice* device = nullptr;
};

class VulkanQueryPool : public RenderQueryPool {
public:
    VulkanQueryPool(VulkanDevice* device, uint32_t queryCount);
    ~VulkanQueryPool() override;

    void queryResults() override;
    const uint64_t* getResults() const override { return results.data(); }
    uint32_t getCount() const override { return uint32_t(results.size()); }
    bool isValid() const override { return vk != VK_NULL_HANDLE; }

    VulkanDevice* device = nullptr;
    std::vector<uint64_t> results;
    VkQueryPool vk = VK_NULL_HANDLE;
};

// Converts GPU ticks to nanoseconds in place: factor = timestampPeriod x 65536
// truncated to an integer, each value (ticks x factor) >> 16 with the product
// formed in 128 bits.
void convertTimestampsToNanoseconds(uint64_t* values, size_t count, float timestampPeriod);

} // namespace vantil
