/*
 * Runs raw Vulkan commands and changes texture layouts beneath the render interface.
 * runVulkanCommands creates a pool and command buffer for one use, lets the callback record,
 * submits and blocks until the device is idle. transitionTexture only records, so it needs a
 * command buffer in the recording state, such as the one handed to that callback.
 */
#include "vulkan_test_support.h"

#include <memory>
#include <mutex>

#include "vulkan/vulkan_common.h"
#include "vulkan/vulkan_queue.h"
#include "vulkan/vulkan_resources.h"

namespace vantil::test {

void runVulkanCommands(VulkanDevice* vulkan, const std::function<void(VkCommandBuffer)>& record) {
    const VulkanDeviceFunctions& fn = vulkan->fn;
    const uint32_t family = vulkan->queueFamilyIndices[0];

    VkCommandPoolCreateInfo poolInfo = vkStruct<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
    poolInfo.queueFamilyIndex = family;
    VkCommandPool pool = VK_NULL_HANDLE;
    ASSERT_EQ(fn.vkCreateCommandPool(vulkan->vk, &poolInfo, nullptr, &pool), VK_SUCCESS);

    VkCommandBufferAllocateInfo allocateInfo = vkStruct<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
    allocateInfo.commandPool = pool;
    allocateInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocateInfo.commandBufferCount = 1;
    VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
    ASSERT_EQ(fn.vkAllocateCommandBuffers(vulkan->vk, &allocateInfo, &commandBuffer), VK_SUCCESS);

    VkCommandBufferBeginInfo beginInfo = vkStruct<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    beginInfo.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    fn.vkBeginCommandBuffer(commandBuffer, &beginInfo);
    record(commandBuffer);
    fn.vkEndCommandBuffer(commandBuffer);

    VkSubmitInfo submitInfo = vkStruct<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
    submitInfo.commandBufferCount = 1;
    submitInfo.pCommandBuffers = &commandBuffer;
    VulkanQueue& queue = vulkan->queueFamilies[family][0];
    {
        // Vulkan wants submissions to one queue serialized, so a queue's own mutex is taken when
        // it has one. Otherwise a local mutex just gives lock_guard something to hold; it is
        // declared before the lock so that it outlives it.
        std::unique_ptr<std::mutex> ownMutex;
        std::mutex* mutex = queue.mutex.get();
        if (mutex == nullptr) {
            ownMutex = std::make_unique<std::mutex>();
            mutex = ownMutex.get();
        }
        std::lock_guard<std::mutex> lock(*mutex);
        ASSERT_EQ(fn.vkQueueSubmit(queue.vk, 1, &submitInfo, VK_NULL_HANDLE), VK_SUCCESS);
    }
    // The submit carries no fence, so this is the wait for the commands. The pool, which frees its
    // command buffer too, must not be destroyed while they are pending.
    fn.vkDeviceWaitIdle(vulkan->vk);
    fn.vkDestroyCommandPool(vulkan->vk, pool, nullptr);
}

void transitionTexture(VulkanDevice* device, VkCommandBuffer commandBuffer, RenderTexture* texture, RenderTextureLayout layout) {
    auto* vulkanTexture = static_cast<VulkanTexture*>(texture);
    VkImageMemoryBarrier barrier = vkStruct<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
    // Full access masks and all stages on both sides mean the caller need not say how the texture
    // was or will be used.
    barrier.srcAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    barrier.oldLayout = toVkImageLayout(vulkanTexture->textureLayout);
    barrier.newLayout = toVkImageLayout(layout);
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = vulkanTexture->vk;
    barrier.subresourceRange = vulkanTexture->imageSubresourceRange;
    device->fn.vkCmdPipelineBarrier(commandBuffer, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr, 0,
                                    nullptr, 1, &barrier);
    // Updated at recording, not execution: a second transition in the same command buffer starts
    // from the layout set here, and command buffers must run in the order they were recorded.
    vulkanTexture->textureLayout = layout;
}

} // namespace vantil::test
