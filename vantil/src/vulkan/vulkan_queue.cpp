/*
 * Submits recorded command lists to Vulkan and provides what surrounds a submission: fences,
 * semaphores, memory pools and timestamp queries. Several command queues can share one VkQueue, so
 * each picks the least used one when constructed, and submissions go through the mutex stored with
 * it. A fence passed to executeCommandLists is waited for and reset by waitForCommandFence, after
 * which it can be submitted again. Failed Vulkan calls are printed, not thrown; a constructor that
 * fails leaves a null handle, which its destructor checks.
 */
#include "vulkan/vulkan_queue.h"

#include <cstdint>
#include <mutex>

#include "vulkan/vulkan_command_list.h"
#include "vulkan/vulkan_common.h"
#include "vulkan/vulkan_device.h"
#include "vulkan/vulkan_resources.h"
#include "vulkan/vulkan_swap_chain.h"

namespace vantil {

namespace {

// Per-thread submission arrays: emptied, not freed, at each call, so two
// threads submitting at once share nothing and the steady state allocates
// nothing.
thread_local std::vector<VkSemaphore> waitSemaphoreScratch;
// Runs parallel to waitSemaphoreScratch: Vulkan reads one stage mask per wait semaphore, so the
// two must be filled together.
thread_local std::vector<VkPipelineStageFlags> waitStageScratch;
thread_local std::vector<VkSemaphore> signalSemaphoreScratch;
thread_local std::vector<VkCommandBuffer> commandBufferScratch;

// Slot 1 is for compute, slot 2 for copies, and slot 0 takes the rest. The result is used as an
// index into device->queueFamilies.
uint32_t familyForType(const VulkanDevice* device, RenderCommandListType type) {
    switch (type) {
    case RenderCommandListType::COPY:
        return device->queueFamilyIndices[2];
    case RenderCommandListType::COMPUTE:
        return device->queueFamilyIndices[1];
    default:
        return device->queueFamilyIndices[0];
    }
}

} // namespace

// ---- VulkanCommandQueue ------------------------------------------------------------

VulkanCommandQueue::VulkanCommandQueue(VulkanDevice* device, RenderCommandListType type) : device(device), type(type) {
    familyIndex = familyForType(device, type);
    std::vector<VulkanQueue>& queues = device->queueFamilies[familyIndex];
    // The least loaded VkQueue of the family; the lowest index on a tie.
    uint32_t chosen = 0;
    // The strict comparison is what keeps the lowest index on a tie: with loads of 2, 1 and 1,
    // index 1 is chosen. Index 0 is used without a check below, so the family must have at least
    // one queue.
    for (uint32_t i = 1; i < queues.size(); i++) {
        if (queues[i].virtualQueues.size() < queues[chosen].virtualQueues.size()) {
            chosen = i;
        }
    }
    VulkanQueue& record = queues[chosen];
    // Created by the first command queue to land here and shared by later ones, so submissions
    // from different command queues to the same VkQueue exclude each other.
    if (record.mutex == nullptr) {
        record.mutex = std::make_unique<std::mutex>();
    }
    // Points into the device's vector, which must not be resized while this command queue exists.
    queue = &record;
    queueIndex = chosen;
    record.virtualQueues.insert(this);
}

VulkanCommandQueue::~VulkanCommandQueue() {
    // Lowers the load that later constructors compare. The VkQueue itself belongs to the device
    // and is not destroyed.
    if (queue != nullptr) {
        queue->virtualQueues.erase(this);
    }
}

bool VulkanCommandQueue::isValid() const {
    return queue != nullptr && queue->vk != VK_NULL_HANDLE;
}

std::unique_ptr<RenderCommandList> VulkanCommandQueue::createCommandList() {
    return std::make_unique<VulkanCommandList>(this);
}

std::unique_ptr<RenderSwapChain> VulkanCommandQueue::createSwapChain(const RenderSwapChainDesc& desc) {
    return std::make_unique<VulkanSwapChain>(this, desc);
}

void VulkanCommandQueue::executeCommandLists(const RenderCommandList* const* commandLists, uint32_t commandListCount,
                                             RenderCommandSemaphore* const* waitSemaphores, uint32_t waitSemaphoreCount,
                                             RenderCommandSemaphore* const* signalSemaphores, uint32_t signalSemaphoreCount,
                                             RenderCommandFence* signalFence) {
    // Without clearing, handles left from this thread's previous call would be submitted again.
    waitSemaphoreScratch.clear();
    waitStageScratch.clear();
    signalSemaphoreScratch.clear();
    commandBufferScratch.clear();
    for (uint32_t i = 0; i < waitSemaphoreCount; i++) {
        waitSemaphoreScratch.push_back(static_cast<const VulkanCommandSemaphore*>(waitSemaphores[i])->vk);
        // The queue cannot know which stage first touches what the semaphore
        // guards: a swap-chain image's first use is a layout transition in a
        // barrier, and a semaphore from another queue may guard a copy, a
        // vertex fetch or a compute read. Waiting at the colour-output stage
        // would let any of those run before the signal, so every stage waits.
        waitStageScratch.push_back(VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
    }
    for (uint32_t i = 0; i < signalSemaphoreCount; i++) {
        signalSemaphoreScratch.push_back(static_cast<const VulkanCommandSemaphore*>(signalSemaphores[i])->vk);
    }
    for (uint32_t i = 0; i < commandListCount; i++) {
        commandBufferScratch.push_back(static_cast<const VulkanCommandList*>(commandLists[i])->vk);
    }

    // Everything goes into one batch, so the waits hold back all the command lists, and the signal
    // semaphores and the fence fire only after all of them have finished. A call without command
    // lists still submits, so its semaphores and fence are signalled too.
    VkSubmitInfo submitInfo = vkStruct<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
    submitInfo.waitSemaphoreCount = uint32_t(waitSemaphoreScratch.size());
    submitInfo.pWaitSemaphores = waitSemaphoreScratch.empty() ? nullptr : waitSemaphoreScratch.data();
    submitInfo.pWaitDstStageMask = waitStageScratch.empty() ? nullptr : waitStageScratch.data();
    submitInfo.commandBufferCount = uint32_t(commandBufferScratch.size());
    submitInfo.pCommandBuffers = commandBufferScratch.empty() ? nullptr : commandBufferScratch.data();
    submitInfo.signalSemaphoreCount = uint32_t(signalSemaphoreScratch.size());
    submitInfo.pSignalSemaphores = signalSemaphoreScratch.empty() ? nullptr : signalSemaphoreScratch.data();
    const VkFence fence = signalFence != nullptr ? static_cast<const VulkanCommandFence*>(signalFence)->vk : VK_NULL_HANDLE;

    VkResult result;
    {
        // Vulkan requires a VkQueue to be externally synchronised.
        std::lock_guard<std::mutex> lock(*queue->mutex);
        // The lock covers just this call; the arrays were prepared outside it, since they belong
        // to the thread.
        result = device->fn.vkQueueSubmit(queue->vk, 1, &submitInfo, fence);
    }
    if (result != VK_SUCCESS) {
        printVulkanError("vkQueueSubmit", result);
    }
}

// Blocks without a time limit, so the fence must be one that a submission will signal. It must not
// be null.
void VulkanCommandQueue::waitForCommandFence(RenderCommandFence* fence) {
    VkFence vkFence = static_cast<VulkanCommandFence*>(fence)->vk;
    VkResult result = device->fn.vkWaitForFences(device->vk, 1, &vkFence, VK_TRUE, UINT64_MAX);
    // On failure, such as a lost device, the fence is not reset and keeps its state.
    if (result != VK_SUCCESS) {
        printVulkanError("vkWaitForFences", result);
        return;
    }
    // Ready for the next submission that signals it.
    device->fn.vkResetFences(device->vk, 1, &vkFence);
}

// ---- VulkanCommandFence / VulkanCommandSemaphore --------------------------------------

VulkanCommandFence::VulkanCommandFence(VulkanDevice* device) : device(device) {
    VkFenceCreateInfo createInfo = vkStruct<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
    // Starts unsignalled, as Vulkan requires of a fence handed to a submission, so the first use
    // needs no reset.
    createInfo.flags = 0;
    VkResult result = device->fn.vkCreateFence(device->vk, &createInfo, nullptr, &vk);
    if (result != VK_SUCCESS) {
        printVulkanError("vkCreateFence", result);
        vk = VK_NULL_HANDLE;
    }
}

VulkanCommandFence::~VulkanCommandFence() {
    if (vk != VK_NULL_HANDLE) {
        device->fn.vkDestroyFence(device->vk, vk, nullptr);
    }
}

VulkanCommandSemaphore::VulkanCommandSemaphore(VulkanDevice* device) : device(device) {
    // No type structure is chained, so this is a binary semaphore: each signal is consumed by one
    // wait.
    VkSemaphoreCreateInfo createInfo = vkStruct<VkSemaphoreCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO);
    createInfo.flags = 0;
    VkResult result = device->fn.vkCreateSemaphore(device->vk, &createInfo, nullptr, &vk);
    if (result != VK_SUCCESS) {
        printVulkanError("vkCreateSemaphore", result);
        vk = VK_NULL_HANDLE;
    }
}

VulkanCommandSemaphore::~VulkanCommandSemaphore() {
    if (vk != VK_NULL_HANDLE) {
        device->fn.vkDestroySemaphore(device->vk, vk, nullptr);
    }
}

// ---- VulkanPool -----------------------------------------------------------------------

VulkanPool::VulkanPool(VulkanDevice* device, const RenderPoolDesc& desc) : device(device) {
    VulkanAllocationCreateInfo allocationInfo;
    // With no particular usage stated, the flags set below steer the choice of memory type.
    allocationInfo.usage = VulkanMemoryUsage::UNKNOWN;
    switch (desc.heapType) {
    case RenderHeapType::UPLOAD:
        allocationInfo.flags = VulkanAllocationFlag::HOST_ACCESS_SEQUENTIAL_WRITE;
        break;
    case RenderHeapType::READBACK:
        allocationInfo.flags = VulkanAllocationFlag::HOST_ACCESS_RANDOM;
        break;
    case RenderHeapType::DEFAULT:
        // A preference and not a requirement, so the search can still succeed with other memory if
        // no device-local type fits.
        allocationInfo.preferredFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
        break;
    default:
        break;
    }
    uint32_t memoryTypeIndex = 0;
    // The all-ones mask leaves every memory type open, because no buffer or image exists yet whose
    // requirements could narrow the choice.
    VkResult result = device->allocator->findMemoryTypeIndex(UINT32_MAX, allocationInfo, &memoryTypeIndex);
    if (result != VK_SUCCESS) {
        printVulkanError("vmaFindMemoryTypeIndex", result);
        return;
    }
    VulkanPoolCreateInfo poolInfo;
    poolInfo.memoryTypeIndex = memoryTypeIndex;
    poolInfo.linearAlgorithm = desc.useLinearAlgorithm;
    // Zero leaves the block size to the allocator.
    poolInfo.blockSize = 0;
    poolInfo.minBlockCount = desc.minBlockCount;
    poolInfo.maxBlockCount = desc.maxBlockCount;
    result = device->allocator->createPool(poolInfo, &vk);
    if (result != VK_SUCCESS) {
        printVulkanError("vmaCreatePool", result);
        vk = nullptr;
    }
}

VulkanPool::~VulkanPool() {
    if (vk != nullptr) {
        device->allocator->destroyPool(vk);
    }
}

std::unique_ptr<RenderBuffer> VulkanPool::createBuffer(const RenderBufferDesc& desc) {
    // The buffer records the pool but allocates outside it.
    return std::make_unique<VulkanBuffer>(device, this, desc);
}

std::unique_ptr<RenderTexture> VulkanPool::createTexture(const RenderTextureDesc& desc) {
    return std::make_unique<VulkanTexture>(device, this, desc);
}

// ---- VulkanQueryPool ------------------------------------------------------------------------

void convertTimestampsToNanoseconds(uint64_t* values, size_t count, float timestampPeriod) {
    // The period becomes a fixed-point number with 16 fractional bits, cut off below that. For 0.5
    // ns per tick the factor is 32768, and 1000 ticks give 32768000 >> 16 = 500. For 83.333 it is
    // 5461311, and 1000 ticks give 83332, so results can fall slightly short.
    const uint64_t factor = uint64_t(double(timestampPeriod) * 65536.0);
    for (size_t i = 0; i < count; i++) {
        // In 64 bits the product would wrap once a timestamp reached 2^48 with a period of 1 ns,
        // so the multiplication is done in 128 bits and shifted down afterwards.
        const unsigned __int128 product = static_cast<unsigned __int128>(values[i]) * factor;
        values[i] = uint64_t(product >> 16);
    }
}

VulkanQueryPool::VulkanQueryPool(VulkanDevice* device, uint32_t queryCount) : device(device) {
    // Vulkan does not allow an empty query pool. Returning here leaves results empty, which
    // queryResults treats as nothing to read.
    if (queryCount == 0) {
        printRefusal("createQueryPool", "the query count is 0");
        return;
    }
    VkQueryPoolCreateInfo createInfo = vkStruct<VkQueryPoolCreateInfo>(VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO);
    createInfo.queryType = VK_QUERY_TYPE_TIMESTAMP;
    createInfo.queryCount = queryCount;
    VkResult result = device->fn.vkCreateQueryPool(device->vk, &createInfo, nullptr, &vk);
    if (result != VK_SUCCESS) {
        printVulkanError("vkCreateQueryPool", result);
        vk = VK_NULL_HANDLE;
        return;
    }
    // Sized only once the pool exists, so a non-empty array also means that vk is valid.
    results.resize(queryCount, 0);
}

VulkanQueryPool::~VulkanQueryPool() {
    if (vk != VK_NULL_HANDLE) {
        device->fn.vkDestroyQueryPool(device->vk, vk, nullptr);
    }
}

void VulkanQueryPool::queryResults() {
    if (results.empty()) {
        return;
    }
    // Reads the whole pool, one 64-bit value per query. There is no wait flag, so a query that is
    // not yet available makes the call return VK_NOT_READY, which takes the error branch below and
    // skips the conversion. Call it after the GPU has finished writing the timestamps, for
    // instance after waiting on the submission's fence.
    VkResult result = device->fn.vkGetQueryPoolResults(device->vk, vk, 0, uint32_t(results.size()), results.size() * sizeof(uint64_t),
                                                      results.data(), sizeof(uint64_t), VK_QUERY_RESULT_64_BIT);
    if (result != VK_SUCCESS) {
        printVulkanError("vkGetQueryPoolResults", result);
        return;
    }
    // Converts in place. A second call does not convert twice, because the read above first
    // replaces the nanoseconds with raw ticks.
    convertTimestampsToNanoseconds(results.data(), results.size(), device->physicalDeviceProperties.limits.timestampPeriod);
}

} // namespace vantil
