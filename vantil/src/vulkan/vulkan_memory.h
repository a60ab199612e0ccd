#pragma once
// Our small device-memory allocator for the Vulkan backend. It covers what the
// backend needs and nothing more: buffers (with or without a minimum
// alignment) and images bound to sub-allocations of large memory blocks or to
// dedicated allocations of their own, nested mapping, the choice of a memory
// type from required and preferred properties, memory that buffers may take
// device addresses of, and pools of blocks of one memory type.
//
// All operations are thread-safe: one mutex guards the blocks, the pools and
// the map counts.

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "vulkan/vulkan_headers.h"
#include "vulkan/vulkan_loader.h"

namespace vantil {

enum class VulkanMemoryUsage : uint32_t {
    // Only the required and preferred properties decide.
    UNKNOWN = 0,
    // Device-local unless host access is asked for.
    AUTO = 1,
};

namespace VulkanAllocationFlag {
enum : uint32_t {
    NONE = 0,
    // A VkDeviceMemory of its own.
    DEDICATED_MEMORY = 0x1,
    // The host writes the memory front to back (uploads).
    HOST_ACCESS_SEQUENTIAL_WRITE = 0x2,
    // The host reads the memory in any order (read-back).
    HOST_ACCESS_RANDOM = 0x4,
};
}

class VulkanMemoryPool;
struct VulkanMemoryBlock;

struct VulkanAllocationCreateInfo {
    uint32_t flags = VulkanAllocationFlag::NONE;
    VulkanMemoryUsage usage = VulkanMemoryUsage::UNKNOWN;
    VkMemoryPropertyFlags requiredFlags = 0;
    VkMemoryPropertyFlags preferredFlags = 0;
    VulkanMemoryPool* pool = nullptr;  // allocate from this pool's blocks
};

// Where an allocation lives.
struct VulkanAllocationInfo {
    uint32_t memoryType = 0;
    VkDeviceMemory deviceMemory = VK_NULL_HANDLE;
    VkDeviceSize offset = 0;
    VkDeviceSize size = 0;
    void* mappedData = nullptr;  // while mapped
};

struct VulkanPoolCreateInfo {
    uint32_t memoryTypeIndex = 0;
    bool linearAlgorithm = false;  // allocate as a stack from the top of a block
    VkDeviceSize blockSize = 0;    // 0: the allocator's default
    uint32_t minBlockCount = 0;
    uint32_t maxBlockCount = 0;    // 0: no limit
};

// Free space of one memory block: a sorted map of free ranges with first-fit
// (or top-of-block for linear pools) placement and coalescing on release.
// No Vulkan in here, so it can be tested on its own.
class VulkanBlockRanges {
public:
    explicit VulkanBlockRanges(VkDeviceSize size);
    // Offset of a new range of `size` bytes aligned to `alignment` (a power of
    // two), or nothing when no free range fits.
    std::optional<VkDeviceSize> allocate(VkDeviceSize size, VkDeviceSize alignment, bool linear);
    // Returns a range given out by allocate.
    void release(VkDeviceSize offset, VkDeviceSize size);
    bool empty() const;
    VkDeviceSize size() const { return size_; }
    size_t freeRangeCount() const { return free_.size(); }

private:
    VkDeviceSize size_;
    std::map<VkDeviceSize, VkDeviceSize> free_;  // offset -> size
};

// One allocation handed out by the allocator.
struct VulkanAllocation {
    VulkanMemoryBlock* block = nullptr;  // null for a dedicated allocation
    VulkanMemoryPool* pool = nullptr;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkDeviceSize offset = 0;  // within memory
    VkDeviceSize size = 0;    // bytes taken (the resource's requirement)
    uint32_t memoryType = 0;
    uint32_t mapCount = 0;
    void* dedicatedMapping = nullptr;
};

// Chooses the memory type for `memoryTypeBits` and the allocation's wishes:
// every required property must be present; among those, the type missing the
// fewest preferred properties and carrying the fewest unwanted ones wins, the
// lowest index on a tie. Nothing when no type qualifies.
std::optional<uint32_t> chooseMemoryType(const VkPhysicalDeviceMemoryProperties& properties, uint32_t memoryTypeBits,
                                         const VulkanAllocationCreateInfo& info);

class VulkanMemoryAllocator {
public:
    struct CreateInfo {
        bool bufferDeviceAddress = false;  // every allocation may hold device-address buffers
        VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
        VkDevice device = VK_NULL_HANDLE;
        VkInstance instance = VK_NULL_HANDLE;
        uint32_t vulkanApiVersion = VK_API_VERSION_1_2;
        VkDeviceSize preferredBlockSize = 0;  // 0: the default
        const VulkanInstanceFunctions* instanceFunctions = nullptr;
        const VulkanDeviceFunctions* deviceFunctions = nullptr;
    };

    static VkResult create(const CreateInfo& info, std::unique_ptr<VulkanMemoryAllocator>& out);
    VulkanMemoryAllocator(const VulkanMemoryAllocator&) = delete;
    VulkanMemoryAllocator& operator=(const VulkanMemoryAllocator&) = delete;
    // Frees every block still held (pools included).
    ~VulkanMemoryAllocator();

    VkResult createBuffer(const VkBufferCreateInfo& bufferInfo, const VulkanAllocationCreateInfo& allocationInfo, VkBuffer* buffer,
                          VulkanAllocation** allocation, VulkanAllocationInfo* info);
    VkResult createBufferWithAlignment(const VkBufferCreateInfo& bufferInfo, const VulkanAllocationCreateInfo& allocationInfo,
                                       VkDeviceSize minAlignment, VkBuffer* buffer, VulkanAllocation** allocation,
                                       VulkanAllocationInfo* info);
    VkResult createImage(const VkImageCreateInfo& imageInfo, const VulkanAllocationCreateInfo& allocationInfo, VkImage* image,
                         VulkanAllocation** allocation, VulkanAllocationInfo* info);
    // Destroys the resource and frees its allocation; null handles are skipped.
    void destroyBuffer(VkBuffer buffer, VulkanAllocation* allocation);
    void destroyImage(VkImage image, VulkanAllocation* allocation);

    // Maps the allocation's memory; maps nest and each needs its unmap.
    VkResult mapMemory(VulkanAllocation* allocation, void** data);
    void unmapMemory(VulkanAllocation* allocation);

    VkResult findMemoryTypeIndex(uint32_t memoryTypeBits, const VulkanAllocationCreateInfo& info, uint32_t* memoryTypeIndex) const;
    VkResult createPool(const VulkanPoolCreateInfo& info, VulkanMemoryPool** pool);
    // Frees the pool and its blocks; its allocations must be gone.
    void destroyPool(VulkanMemoryPool* pool);

    const VkPhysicalDeviceMemoryProperties& getMemoryProperties() const { return memoryProperties_; }
    VkDeviceSize getDefaultBlockSize(uint32_t memoryType) const;
    // Number of memory blocks and dedicated allocations alive (for tests and
    // diagnostics).
    uint32_t getDeviceMemoryCount() const;

private:
    explicit VulkanMemoryAllocator(const CreateInfo& info);

    // Finds and binds memory for a buffer or an image just created (the
    // other handle is null): its requirements, with the alignment raised to
    // at least `minAlignment`, go to allocate(). On failure nothing is left
    // allocated; the caller destroys the object.
    VkResult allocateAndBind(VkBuffer buffer, VkImage image, VkDeviceSize minAlignment, const VulkanAllocationCreateInfo& allocationInfo,
                             VulkanAllocation** allocation, VulkanAllocationInfo* info);
    VkResult allocate(const VkMemoryRequirements& requirements, bool prefersDedicated, const VulkanAllocationCreateInfo& info,
                      VkBuffer dedicatedBuffer, VkImage dedicatedImage, VulkanAllocation** allocation);
    VkResult allocateDeviceMemory(VkDeviceSize size, uint32_t memoryType, VkBuffer dedicatedBuffer, VkImage dedicatedImage,
                                  VkDeviceMemory* memory);
    // Hints that a new host-visible block be backed by huge pages.
    void adviseHugePages(VkDeviceMemory memory, uint32_t memoryType, VkDeviceSize size);
    VkResult allocateFromBlocks(std::list<std::unique_ptr<VulkanMemoryBlock>>& blocks, VulkanMemoryPool* pool, uint32_t memoryType,
                                VkDeviceSize blockSize, const VkMemoryRequirements& requirements, VkDeviceSize alignment,
                                bool linear, VulkanAllocation** allocation);
    void freeAllocation(VulkanAllocation* allocation);
    void fillInfo(const VulkanAllocation* allocation, VulkanAllocationInfo* info) const;
    bool isCoherent(uint32_t memoryType) const;

    CreateInfo createInfo_;
    VkPhysicalDeviceMemoryProperties memoryProperties_{};
    VkDeviceSize bufferImageGranularity_ = 1;
    VkDeviceSize nonCoherentAtomSize_ = 1;
    mutable std::mutex mutex_;
    // Default blocks per memory type.
    std::list<std::unique_ptr<VulkanMemoryBlock>> blocks_[VK_MAX_MEMORY_TYPES];
    std::list<std::unique_ptr<VulkanMemoryPool>> pools_;
    uint32_t dedicatedCount_ = 0;
};

} // namespace vantil
