/*
 * Gives buffers and images their device memory by cutting ranges out of large shared blocks, or by
 * a memory object of their own when the resource is large or the driver or caller wants that. A
 * create call makes the Vulkan object, asks for its requirements, picks a memory type, places the
 * allocation and binds it; a failure on the way undoes the earlier steps. VulkanBlockRanges tracks
 * the free space in a block, and blocks belong either to a memory type's list or to a pool. One
 * mutex guards the lists, counters and mapping state; the private helpers that change these expect
 * it to be held already.
 */
#include "vulkan/vulkan_memory.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace vantil {

namespace {

// With this 64 MiB size, a request above 32 MiB outside a pool gets its own memory, as allocate
// draws the line at half a block.
constexpr VkDeviceSize DefaultBlockSize = 64ull << 20;
// Heaps up to and including 1 GiB take an eighth of their size as block size instead.
constexpr VkDeviceSize SmallHeapLimit = 1ull << 30;

// Works only for a non-zero power of two, as the mask depends on it: alignUp(100, 64) is 163 with
// the low six bits cleared, so 128. A value near the 64-bit maximum wraps to a small number, which
// VulkanBlockRanges::allocate checks for.
VkDeviceSize alignUp(VkDeviceSize value, VkDeviceSize alignment) {
    return (value + alignment - 1) & ~(alignment - 1);
}

// Same power-of-two rule as alignUp; alignDown(100, 64) is 64.
VkDeviceSize alignDown(VkDeviceSize value, VkDeviceSize alignment) {
    return value & ~(alignment - 1);
}

// Makes a reported limit or alignment usable in the mask arithmetic above: 48 becomes 64, and 0
// becomes 1, meaning no constraint.
VkDeviceSize powerOfTwoAtLeast(VkDeviceSize value) {
    return value <= 1 ? 1 : std::bit_ceil(value);
}

// 2 MiB; adviseHugePages uses it in masks, so it must stay a power of two.
constexpr uintptr_t HugePageSize = 2u << 20;

} // namespace

// A VkDeviceMemory shared by several allocations.
struct VulkanMemoryBlock {
    // The range tracker starts with the full size as one free range.
    VulkanMemoryBlock(VkDeviceMemory memory, uint32_t memoryType, VkDeviceSize size) : memory(memory), memoryType(memoryType), ranges(size) {}
    // Not released by this struct, which has no destructor for it; whoever removes a block must
    // call vkFreeMemory first.
    VkDeviceMemory memory;
    uint32_t memoryType;
    VulkanBlockRanges ranges;
    // Live allocations in the block. At zero, freeAllocation may give the block back to the
    // driver.
    uint32_t allocationCount = 0;
    // Sum of the map counts of all allocations in the block. The block stays mapped until this
    // reaches zero, so one allocation's unmap cannot invalidate another's pointer.
    uint32_t mapCount = 0;
    // Host address of the block's first byte while it is mapped, else null.
    void* mapped = nullptr;
};

// A separate set of blocks, all of one memory type. Allocations keep raw pointers to their pool
// and block, so both are held through unique_ptr and their addresses do not move when the lists
// change.
class VulkanMemoryPool {
public:
    VulkanPoolCreateInfo info;
    // The size in force: createPool resolves a zero in info to the default, so read this and not
    // info.blockSize.
    VkDeviceSize blockSize = 0;
    std::list<std::unique_ptr<VulkanMemoryBlock>> blocks;
};

// ---- VulkanBlockRanges --------------------------------------------------------

VulkanBlockRanges::VulkanBlockRanges(VkDeviceSize size) : size_(size) {
    // A zero-length entry would break the rule that each free range holds at least one byte.
    if (size > 0) {
        free_.emplace(0, size);
    }
}

// Free space is a map from start to length, with ranges that never overlap or touch. The search is
// first fit from the lowest offset. Example: with 1000 bytes free, a request for 100 aligned to
// 256 returns 0 and leaves 100 to 1000 free; a second one skips to 256 and leaves 100 to 256 and
// 356 to 1000.
std::optional<VkDeviceSize> VulkanBlockRanges::allocate(VkDeviceSize size, VkDeviceSize alignment, bool linear) {
    if (size == 0) {
        return std::nullopt;
    }
    // Tries to cut the request out of one free range and leaves the map untouched when it does not
    // fit.
    auto take = [&](std::map<VkDeviceSize, VkDeviceSize>::iterator range) -> std::optional<VkDeviceSize> {
        const VkDeviceSize start = range->first;
        const VkDeviceSize length = range->second;
        const VkDeviceSize aligned = alignUp(start, alignment);
        // The order counts: the first test catches alignUp wrapping around, the second keeps the
        // unsigned subtraction in the third from going below zero.
        if (aligned < start || aligned - start > length || length - (aligned - start) < size) {
            return std::nullopt;
        }
        const VkDeviceSize end = aligned + size;
        const VkDeviceSize rangeEnd = start + length;
        // Start and length were copied above because erasing invalidates the iterator.
        free_.erase(range);
        // Space skipped for alignment stays free on its own, so the caller later releases just the
        // aligned offset and the requested size.
        if (aligned > start) {
            free_.emplace(start, aligned - start);
        }
        if (rangeEnd > end) {
            free_.emplace(end, rangeEnd - end);
        }
        return aligned;
    };

    // Needed before std::prev below, which is undefined on an empty map.
    if (free_.empty()) {
        return std::nullopt;
    }
    // A linear block grows as a stack: the free range at the top of the block
    // is used first, so freed space below is only reused when nothing else
    // fits.
    if (linear) {
        auto top = std::prev(free_.end());
        // The last free range counts as the top of the stack only if it reaches the end of the
        // block; otherwise the end is in use and the general search decides.
        if (top->first + top->second == size_) {
            if (auto offset = take(top)) {
                return offset;
            }
        }
    }
    // Erasing inside the loop does not upset the iteration, because take erases only when it
    // succeeds and the loop returns at once.
    for (auto range = free_.begin(); range != free_.end(); ++range) {
        if (auto offset = take(range)) {
            return offset;
        }
    }
    return std::nullopt;
}

// Offset and size must be exactly what allocate returned and was asked for. Example: with 0 to 100
// and 200 to 250 free, releasing 100 to 200 first absorbs the upper range, then joins the lower
// one, leaving a single range 0 to 250.
void VulkanBlockRanges::release(VkDeviceSize offset, VkDeviceSize size) {
    if (size == 0) {
        return;
    }
    auto inserted = free_.emplace(offset, size).first;
    // Merge with the following range.
    auto next = std::next(inserted);
    if (next != free_.end() && inserted->first + inserted->second == next->first) {
        inserted->second += next->second;
        free_.erase(next);
    }
    // Merge with the preceding range.
    if (inserted != free_.begin()) {
        // Runs second so that the length handed to the lower range already includes the range
        // above.
        auto previous = std::prev(inserted);
        if (previous->first + previous->second == inserted->first) {
            previous->second += inserted->second;
            free_.erase(inserted);
        }
    }
}

// One comparison is enough because release merges neighbours: a block with nothing allocated
// always shrinks back to a single full range.
bool VulkanBlockRanges::empty() const {
    return free_.size() == 1 && free_.begin()->first == 0 && free_.begin()->second == size_;
}

// ---- Memory type choice -------------------------------------------------------

std::optional<uint32_t> chooseMemoryType(const VkPhysicalDeviceMemoryProperties& properties, uint32_t memoryTypeBits,
                                         const VulkanAllocationCreateInfo& info) {
    // Required flags rule a type out, while preferred and unwanted ones only add to its cost. A
    // type lacking every preference is therefore still chosen if nothing better is allowed.
    VkMemoryPropertyFlags required = info.requiredFlags;
    VkMemoryPropertyFlags preferred = info.preferredFlags;
    VkMemoryPropertyFlags unwanted = 0;
    const bool hostAccess =
        (info.flags & (VulkanAllocationFlag::HOST_ACCESS_SEQUENTIAL_WRITE | VulkanAllocationFlag::HOST_ACCESS_RANDOM)) != 0;
    if (hostAccess) {
        required |= VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
        // Coherent memory needs no flushes; cached memory makes reads fast.
        preferred |= VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
        if ((info.flags & VulkanAllocationFlag::HOST_ACCESS_RANDOM) != 0) {
            preferred |= VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
        } else {
            // Write-only access gains nothing from cached memory, so such types are avoided when
            // an uncached one costs less.
            unwanted |= VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
        }
    } else if (info.usage == VulkanMemoryUsage::AUTO) {
        // Without host access the resource is taken to be for the device alone, so plain
        // device-local types win over those the host can also see.
        preferred |= VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
        unwanted |= VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
    }
    // Protected and lazily allocated memory need special handling nobody asks
    // for unless they require it.
    const VkMemoryPropertyFlags special = VK_MEMORY_PROPERTY_PROTECTED_BIT | VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT;

    std::optional<uint32_t> best;
    int bestCost = 0;
    // The second bound keeps the shift below within 32 bits and the index within the array.
    for (uint32_t i = 0; i < properties.memoryTypeCount && i < VK_MAX_MEMORY_TYPES; i++) {
        if ((memoryTypeBits & (1u << i)) == 0) {
            continue;
        }
        const VkMemoryPropertyFlags flags = properties.memoryTypes[i].propertyFlags;
        if ((flags & required) != required) {
            continue;
        }
        if ((flags & special & ~required) != 0) {
            continue;
        }
        // One point per missing preference and per unwanted flag. For random host access, a
        // visible and coherent type costs 1 because it is not cached; one that is also cached
        // costs 0 and wins.
        const int cost = std::popcount(preferred & ~flags) + std::popcount(unwanted & flags);
        // The strict comparison leaves ties with the lowest index.
        if (!best || cost < bestCost) {
            best = i;
            bestCost = cost;
        }
    }
    // Empty when no allowed type has all the required flags; callers turn that into
    // VK_ERROR_FEATURE_NOT_PRESENT.
    return best;
}

// ---- VulkanMemoryAllocator ------------------------------------------------------

VulkanMemoryAllocator::VulkanMemoryAllocator(const CreateInfo& info) : createInfo_(info) {}

// Clears the output first, so a failure leaves it null. The function tables are kept by pointer
// and used up to the destructor, so they must outlive the allocator.
VkResult VulkanMemoryAllocator::create(const CreateInfo& info, std::unique_ptr<VulkanMemoryAllocator>& out) {
    out.reset();
    if (info.device == VK_NULL_HANDLE || info.physicalDevice == VK_NULL_HANDLE || info.instanceFunctions == nullptr ||
        info.deviceFunctions == nullptr || info.instanceFunctions->vkGetPhysicalDeviceMemoryProperties == nullptr ||
        info.deviceFunctions->vkAllocateMemory == nullptr) {
        return VK_ERROR_INITIALIZATION_FAILED;
    }
    std::unique_ptr<VulkanMemoryAllocator> allocator(new VulkanMemoryAllocator(info));
    info.instanceFunctions->vkGetPhysicalDeviceMemoryProperties(info.physicalDevice, &allocator->memoryProperties_);
    VkPhysicalDeviceProperties properties{};
    info.instanceFunctions->vkGetPhysicalDeviceProperties(info.physicalDevice, &properties);
    // Both limits end up in alignment masks, hence the rounding to a power of two.
    allocator->bufferImageGranularity_ = powerOfTwoAtLeast(properties.limits.bufferImageGranularity);
    allocator->nonCoherentAtomSize_ = powerOfTwoAtLeast(properties.limits.nonCoherentAtomSize);
    out = std::move(allocator);
    return VK_SUCCESS;
}

// Frees blocks whole without visiting the allocations in them. Dedicated memory is in no list and
// so is not reached from here: destroy every buffer and image before the allocator, and the
// allocator before the device.
VulkanMemoryAllocator::~VulkanMemoryAllocator() {
    const VulkanDeviceFunctions& vk = *createInfo_.deviceFunctions;
    auto freeBlocks = [&](std::list<std::unique_ptr<VulkanMemoryBlock>>& blocks) {
        for (auto& block : blocks) {
            if (block->mapped != nullptr) {
                vk.vkUnmapMemory(createInfo_.device, block->memory);
            }
            vk.vkFreeMemory(createInfo_.device, block->memory, nullptr);
        }
        blocks.clear();
    };
    for (auto& blocks : blocks_) {
        freeBlocks(blocks);
    }
    for (auto& pool : pools_) {
        freeBlocks(pool->blocks);
    }
}

// An explicit preferred size wins for every heap. Otherwise a 256 MiB heap gives 32 MiB blocks,
// and the lower bound of 1 before rounding to 32 keeps the result from being zero.
VkDeviceSize VulkanMemoryAllocator::getDefaultBlockSize(uint32_t memoryType) const {
    if (createInfo_.preferredBlockSize != 0) {
        return createInfo_.preferredBlockSize;
    }
    const VkDeviceSize heapSize = memoryProperties_.memoryHeaps[memoryProperties_.memoryTypes[memoryType].heapIndex].size;
    // Small heaps get smaller blocks so that a few of them do not exhaust it.
    if (heapSize <= SmallHeapLimit) {
        return alignUp(std::max<VkDeviceSize>(heapSize / 8, 1), 32);
    }
    return DefaultBlockSize;
}

// Counts memory objects, not allocations: ten buffers sharing a block add one, and each dedicated
// allocation adds one.
uint32_t VulkanMemoryAllocator::getDeviceMemoryCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t count = dedicatedCount_;
    for (const auto& blocks : blocks_) {
        count += blocks.size();
    }
    for (const auto& pool : pools_) {
        count += pool->blocks.size();
    }
    return uint32_t(count);
}

bool VulkanMemoryAllocator::isCoherent(uint32_t memoryType) const {
    return (memoryProperties_.memoryTypes[memoryType].propertyFlags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) != 0;
}

VkResult VulkanMemoryAllocator::findMemoryTypeIndex(uint32_t memoryTypeBits, const VulkanAllocationCreateInfo& info,
                                                    uint32_t* memoryTypeIndex) const {
    std::optional<uint32_t> type = chooseMemoryType(memoryProperties_, memoryTypeBits, info);
    if (!type) {
        return VK_ERROR_FEATURE_NOT_PRESENT;
    }
    *memoryTypeIndex = *type;
    return VK_SUCCESS;
}

// Used for blocks, with both handles null, and for dedicated memory, with exactly one of them set,
// as Vulkan allows a dedicated allocation to name only one resource.
VkResult VulkanMemoryAllocator::allocateDeviceMemory(VkDeviceSize size, uint32_t memoryType, VkBuffer dedicatedBuffer,
                                                     VkImage dedicatedImage, VkDeviceMemory* memory) {
    VkMemoryAllocateInfo allocateInfo = vkStruct<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    allocateInfo.allocationSize = size;
    allocateInfo.memoryTypeIndex = memoryType;
    // Points at the pNext slot where the next extension struct is to be hooked in, so each
    // optional struct can be added whether or not the one before it was.
    const void** next = &allocateInfo.pNext;

    VkMemoryAllocateFlagsInfo flagsInfo = vkStruct<VkMemoryAllocateFlagsInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_FLAGS_INFO);
    if (createInfo_.bufferDeviceAddress) {
        // Buffers created with the device-address usage must live in memory
        // allocated with this flag; every block may hold such a buffer.
        flagsInfo.flags = VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT;
        *next = &flagsInfo;
        next = &flagsInfo.pNext;
    }
    VkMemoryDedicatedAllocateInfo dedicatedInfo = vkStruct<VkMemoryDedicatedAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_DEDICATED_ALLOCATE_INFO);
    if (dedicatedBuffer != VK_NULL_HANDLE || dedicatedImage != VK_NULL_HANDLE) {
        dedicatedInfo.buffer = dedicatedBuffer;
        dedicatedInfo.image = dedicatedImage;
        *next = &dedicatedInfo;
    }
    return createInfo_.deviceFunctions->vkAllocateMemory(createInfo_.device, &allocateInfo, nullptr, memory);
}

void VulkanMemoryAllocator::adviseHugePages(VkDeviceMemory memory, uint32_t memoryType, VkDeviceSize size) {
#if defined(__linux__)
    // Where host-visible memory is ordinary process memory (a software
    // device), a new block's pages are first touched by whatever writes a
    // resource into it, one fault per 4 KiB page. Asking for huge pages makes
    // that one fault per 2 MiB, which is most of the cost of filling a fresh
    // texture on a virtual machine. The advice is only a hint: on memory that
    // is not ordinary anonymous memory the call fails or does nothing.
    if ((memoryProperties_.memoryTypes[memoryType].propertyFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) == 0 || size < 2 * HugePageSize) {
        // Below 4 MiB a block might not contain a complete aligned 2 MiB page, so mapping it would
        // be wasted work.
        return;
    }
    const VulkanDeviceFunctions& vk = *createInfo_.deviceFunctions;
    void* mapped = nullptr;
    // This short mapping is allowed because the block is brand new: nothing else can have mapped
    // it yet, and it is unmapped again before the first allocation is placed.
    if (vk.vkMapMemory(createInfo_.device, memory, 0, VK_WHOLE_SIZE, 0, &mapped) != VK_SUCCESS || mapped == nullptr) {
        return;
    }
    // Rounds inward so that only whole huge pages inside the block are named. A 64 MiB block
    // mapped at address 3 MiB gives 4 MiB to 66 MiB.
    const uintptr_t begin = (uintptr_t(mapped) + HugePageSize - 1) & ~(HugePageSize - 1);
    const uintptr_t end = (uintptr_t(mapped) + uintptr_t(size)) & ~(HugePageSize - 1);
    if (end > begin) {
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
    vk.vkUnmapMemory(createInfo_.device, memory);
#else
    (void)memory;
    (void)memoryType;
    (void)size;
#endif
}

// Tries the existing blocks in order of creation and adds a new one only when none has room. The
// caller must hold the mutex.
VkResult VulkanMemoryAllocator::allocateFromBlocks(std::list<std::unique_ptr<VulkanMemoryBlock>>& blocks, VulkanMemoryPool* pool,
                                                   uint32_t memoryType, VkDeviceSize blockSize, const VkMemoryRequirements& requirements,
                                                   VkDeviceSize alignment, bool linear, VulkanAllocation** allocation) {
    // Creates the record handed to the caller, which freeAllocation deletes, and raises the
    // block's count that freeAllocation lowers.
    auto place = [&](VulkanMemoryBlock& block, VkDeviceSize offset) {
        auto* result = new VulkanAllocation();
        result->block = &block;
        result->pool = pool;
        result->memory = block.memory;
        result->offset = offset;
        result->size = requirements.size;
        result->memoryType = memoryType;
        block.allocationCount++;
        *allocation = result;
    };
    for (auto& block : blocks) {
        if (auto offset = block->ranges.allocate(requirements.size, alignment, linear)) {
            place(*block, *offset);
            return VK_SUCCESS;
        }
    }
    // A maximum of zero means no limit.
    if (pool != nullptr && pool->info.maxBlockCount != 0 && blocks.size() >= pool->info.maxBlockCount) {
        return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    }
    // A pool request may be larger than the pool's block size, in which case the new block grows
    // to fit it.
    const VkDeviceSize size = std::max(blockSize, alignUp(requirements.size, alignment));
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkResult result = allocateDeviceMemory(size, memoryType, VK_NULL_HANDLE, VK_NULL_HANDLE, &memory);
    if (result != VK_SUCCESS) {
        return result;
    }
    VulkanMemoryBlock& block = *blocks.emplace_back(std::make_unique<VulkanMemoryBlock>(memory, memoryType, size));
    adviseHugePages(memory, memoryType, size);
    // Cannot fail: offset 0 meets any alignment and the block is at least as large as the request.
    std::optional<VkDeviceSize> offset = block.ranges.allocate(requirements.size, alignment, linear);
    assert(offset.has_value());
    place(block, *offset);
    return VK_SUCCESS;
}

// Decides between dedicated memory and a shared block. The caller must hold the mutex. A pool
// fixes the memory type, so the flags in info then play no part in choosing one.
VkResult VulkanMemoryAllocator::allocate(const VkMemoryRequirements& requirements, bool prefersDedicated,
                                         const VulkanAllocationCreateInfo& info, VkBuffer dedicatedBuffer, VkImage dedicatedImage,
                                         VulkanAllocation** allocation) {
    *allocation = nullptr;
    VulkanMemoryPool* pool = info.pool;
    uint32_t memoryType = 0;
    if (pool != nullptr) {
        memoryType = pool->info.memoryTypeIndex;
        // The pool's type may not suit this resource. The shift is in range because createPool
        // accepts only existing type indices.
        if ((requirements.memoryTypeBits & (1u << memoryType)) == 0) {
            return VK_ERROR_FEATURE_NOT_PRESENT;
        }
    } else {
        std::optional<uint32_t> type = chooseMemoryType(memoryProperties_, requirements.memoryTypeBits, info);
        if (!type) {
            return VK_ERROR_FEATURE_NOT_PRESENT;
        }
        memoryType = *type;
    }

    const VkDeviceSize blockSize = pool != nullptr ? pool->blockSize : getDefaultBlockSize(memoryType);
    // The size rule applies outside pools only. With 64 MiB blocks, exactly 32 MiB still shares a
    // block and one byte more does not.
    const bool dedicated = (info.flags & VulkanAllocationFlag::DEDICATED_MEMORY) != 0 || prefersDedicated ||
                           (pool == nullptr && requirements.size > blockSize / 2);
    if (dedicated) {
        VkDeviceMemory memory = VK_NULL_HANDLE;
        VkResult result = allocateDeviceMemory(requirements.size, memoryType, dedicatedBuffer, dedicatedImage, &memory);
        if (result != VK_SUCCESS) {
            return result;
        }
        // The block pointer is left unset, which is how the other methods recognise dedicated
        // memory.
        auto* result_allocation = new VulkanAllocation();
        result_allocation->pool = pool;
        result_allocation->memory = memory;
        result_allocation->offset = 0;
        result_allocation->size = requirements.size;
        result_allocation->memoryType = memoryType;
        dedicatedCount_++;
        *allocation = result_allocation;
        return VK_SUCCESS;
    }

    // Aligning every sub-allocation to the buffer-image granularity keeps
    // linear and optimal resources off each other's pages.
    const VkDeviceSize alignment =
        std::max({powerOfTwoAtLeast(requirements.alignment), bufferImageGranularity_, VkDeviceSize(1)});
    // Only pools can use stack-like placement; the shared lists always search first fit.
    if (pool != nullptr) {
        return allocateFromBlocks(pool->blocks, pool, memoryType, blockSize, requirements, alignment, pool->info.linearAlgorithm,
                                  allocation);
    }
    return allocateFromBlocks(blocks_[memoryType], nullptr, memoryType, blockSize, requirements, alignment, false, allocation);
}

// Needs the mutex held and a non-null allocation. It also copes with one that is still mapped.
void VulkanMemoryAllocator::freeAllocation(VulkanAllocation* allocation) {
    const VulkanDeviceFunctions& vk = *createInfo_.deviceFunctions;
    VulkanMemoryBlock* block = allocation->block;
    if (block == nullptr) {
        if (allocation->dedicatedMapping != nullptr) {
            vk.vkUnmapMemory(createInfo_.device, allocation->memory);
        }
        vk.vkFreeMemory(createInfo_.device, allocation->memory, nullptr);
        dedicatedCount_--;
        delete allocation;
        return;
    }

    if (allocation->mapCount > 0) {
        // Drops all maps this allocation still holds. If the block's count is 3 and 2 are its own,
        // 1 remains and the block stays mapped for its neighbour.
        block->mapCount -= allocation->mapCount;
        if (block->mapCount == 0 && block->mapped != nullptr) {
            vk.vkUnmapMemory(createInfo_.device, block->memory);
            block->mapped = nullptr;
        }
    }
    block->ranges.release(allocation->offset, allocation->size);
    block->allocationCount--;

    // Pool and memory type are read here because the allocation is deleted two lines on.
    VulkanMemoryPool* pool = allocation->pool;
    std::list<std::unique_ptr<VulkanMemoryBlock>>& blocks = pool != nullptr ? pool->blocks : blocks_[allocation->memoryType];
    delete allocation;

    if (block->allocationCount == 0) {
        // A pool keeps its minimum number of blocks even when they are empty; the shared lists
        // keep none. With a minimum of 2, an emptied third block is freed but an emptied second is
        // kept.
        const size_t keep = pool != nullptr ? pool->info.minBlockCount : 0;
        if (blocks.size() > keep) {
            if (block->mapped != nullptr) {
                vk.vkUnmapMemory(createInfo_.device, block->memory);
            }
            vk.vkFreeMemory(createInfo_.device, block->memory, nullptr);
            blocks.remove_if([block](const std::unique_ptr<VulkanMemoryBlock>& candidate) { return candidate.get() == block; });
        }
    }
}

// Accepts a null info from callers that do not want the details, and a null allocation to reset
// the struct. The mapped pointer is given only while this allocation is itself mapped, even if its
// block is mapped for another.
void VulkanMemoryAllocator::fillInfo(const VulkanAllocation* allocation, VulkanAllocationInfo* info) const {
    if (info == nullptr) {
        return;
    }
    *info = VulkanAllocationInfo();
    if (allocation == nullptr) {
        return;
    }
    info->memoryType = allocation->memoryType;
    info->deviceMemory = allocation->memory;
    info->offset = allocation->offset;
    info->size = allocation->size;
    if (allocation->mapCount > 0) {
        info->mappedData = allocation->block != nullptr ? static_cast<uint8_t*>(allocation->block->mapped) + allocation->offset
                                                        : allocation->dedicatedMapping;
    }
}

VkResult VulkanMemoryAllocator::createBuffer(const VkBufferCreateInfo& bufferInfo, const VulkanAllocationCreateInfo& allocationInfo,
                                             VkBuffer* buffer, VulkanAllocation** allocation, VulkanAllocationInfo* info) {
    // An alignment of 1 adds nothing to what the driver asks for.
    return createBufferWithAlignment(bufferInfo, allocationInfo, 1, buffer, allocation, info);
}

// Either everything succeeds, or both outputs are null and nothing is left behind.
VkResult VulkanMemoryAllocator::createBufferWithAlignment(const VkBufferCreateInfo& bufferInfo,
                                                          const VulkanAllocationCreateInfo& allocationInfo, VkDeviceSize minAlignment,
                                                          VkBuffer* buffer, VulkanAllocation** allocation, VulkanAllocationInfo* info) {
    const VulkanDeviceFunctions& vk = *createInfo_.deviceFunctions;
    *buffer = VK_NULL_HANDLE;
    *allocation = nullptr;
    fillInfo(nullptr, info);
    VkResult result = vk.vkCreateBuffer(createInfo_.device, &bufferInfo, nullptr, buffer);
    if (result != VK_SUCCESS) {
        *buffer = VK_NULL_HANDLE;
        return result;
    }
    result = allocateAndBind(*buffer, VK_NULL_HANDLE, minAlignment, allocationInfo, allocation, info);
    if (result != VK_SUCCESS) {
        // allocateAndBind has already released its memory by now, so only the buffer remains to be
        // undone.
        vk.vkDestroyBuffer(createInfo_.device, *buffer, nullptr);
        *buffer = VK_NULL_HANDLE;
    }
    return result;
}

VkResult VulkanMemoryAllocator::createImage(const VkImageCreateInfo& imageInfo, const VulkanAllocationCreateInfo& allocationInfo,
                                            VkImage* image, VulkanAllocation** allocation, VulkanAllocationInfo* info) {
    const VulkanDeviceFunctions& vk = *createInfo_.deviceFunctions;
    *image = VK_NULL_HANDLE;
    *allocation = nullptr;
    fillInfo(nullptr, info);
    VkResult result = vk.vkCreateImage(createInfo_.device, &imageInfo, nullptr, image);
    if (result != VK_SUCCESS) {
        *image = VK_NULL_HANDLE;
        return result;
    }
    // Exactly one handle is passed, and a minimum alignment of 0 leaves the driver's value as it
    // is.
    result = allocateAndBind(VK_NULL_HANDLE, *image, 0, allocationInfo, allocation, info);
    if (result != VK_SUCCESS) {
        vk.vkDestroyImage(createInfo_.device, *image, nullptr);
        *image = VK_NULL_HANDLE;
    }
    return result;
}

// Exactly one of buffer and image must be set, as it selects both the requirements query and the
// bind call.
VkResult VulkanMemoryAllocator::allocateAndBind(VkBuffer buffer, VkImage image, VkDeviceSize minAlignment,
                                                const VulkanAllocationCreateInfo& allocationInfo, VulkanAllocation** allocation,
                                                VulkanAllocationInfo* info) {
    const VulkanDeviceFunctions& vk = *createInfo_.deviceFunctions;
    VkMemoryDedicatedRequirements dedicatedRequirements = vkStruct<VkMemoryDedicatedRequirements>(VK_STRUCTURE_TYPE_MEMORY_DEDICATED_REQUIREMENTS);
    VkMemoryRequirements2 requirements = vkStruct<VkMemoryRequirements2>(VK_STRUCTURE_TYPE_MEMORY_REQUIREMENTS_2);
    // Chained so that the same query also reports whether the driver wants dedicated memory.
    requirements.pNext = &dedicatedRequirements;
    if (buffer != VK_NULL_HANDLE) {
        VkBufferMemoryRequirementsInfo2 requirementsInfo = vkStruct<VkBufferMemoryRequirementsInfo2>(VK_STRUCTURE_TYPE_BUFFER_MEMORY_REQUIREMENTS_INFO_2);
        requirementsInfo.buffer = buffer;
        vk.vkGetBufferMemoryRequirements2(createInfo_.device, &requirementsInfo, &requirements);
    } else {
        VkImageMemoryRequirementsInfo2 requirementsInfo = vkStruct<VkImageMemoryRequirementsInfo2>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_REQUIREMENTS_INFO_2);
        requirementsInfo.image = image;
        vk.vkGetImageMemoryRequirements2(createInfo_.device, &requirementsInfo, &requirements);
    }
    // May leave a value that is not a power of two; allocate rounds it up, so a driver alignment
    // of 16 with a minimum of 48 ends as 64.
    requirements.memoryRequirements.alignment = std::max(requirements.memoryRequirements.alignment, minAlignment);

    // Taken only now because the queries above touch no shared state.
    std::lock_guard<std::mutex> lock(mutex_);
    const bool prefersDedicated = dedicatedRequirements.requiresDedicatedAllocation || dedicatedRequirements.prefersDedicatedAllocation;
    VkResult result = allocate(requirements.memoryRequirements, prefersDedicated, allocationInfo, buffer, image, allocation);
    if (result != VK_SUCCESS) {
        return result;
    }
    result = buffer != VK_NULL_HANDLE ? vk.vkBindBufferMemory(createInfo_.device, buffer, (*allocation)->memory, (*allocation)->offset)
                                      : vk.vkBindImageMemory(createInfo_.device, image, (*allocation)->memory, (*allocation)->offset);
    if (result != VK_SUCCESS) {
        // Calls the helper directly since the mutex is already held; destroyBuffer would lock it a
        // second time and deadlock.
        freeAllocation(*allocation);
        *allocation = nullptr;
        return result;
    }
    fillInfo(*allocation, info);
    return VK_SUCCESS;
}

// The buffer goes before its memory, so the range cannot be handed out again while still bound.
// Either argument may be null. The device must have finished using the buffer.
void VulkanMemoryAllocator::destroyBuffer(VkBuffer buffer, VulkanAllocation* allocation) {
    if (buffer != VK_NULL_HANDLE) {
        createInfo_.deviceFunctions->vkDestroyBuffer(createInfo_.device, buffer, nullptr);
    }
    if (allocation != nullptr) {
        std::lock_guard<std::mutex> lock(mutex_);
        freeAllocation(allocation);
    }
}

void VulkanMemoryAllocator::destroyImage(VkImage image, VulkanAllocation* allocation) {
    if (image != VK_NULL_HANDLE) {
        createInfo_.deviceFunctions->vkDestroyImage(createInfo_.device, image, nullptr);
    }
    if (allocation != nullptr) {
        std::lock_guard<std::mutex> lock(mutex_);
        freeAllocation(allocation);
    }
}

// Calls nest: each success needs one unmapMemory, and the pointer stays the same until the last of
// them. A failed call leaves all counts unchanged.
VkResult VulkanMemoryAllocator::mapMemory(VulkanAllocation* allocation, void** data) {
    const VulkanDeviceFunctions& vk = *createInfo_.deviceFunctions;
    *data = nullptr;
    if (allocation == nullptr) {
        return VK_ERROR_MEMORY_MAP_FAILED;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    const VkMemoryPropertyFlags flags = memoryProperties_.memoryTypes[allocation->memoryType].propertyFlags;
    if ((flags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) == 0) {
        return VK_ERROR_MEMORY_MAP_FAILED;
    }

    // A VkDeviceMemory can be mapped only once at a time, so a block is
    // mapped whole while any of its allocations is mapped.
    uint8_t* base = nullptr;
    VkDeviceSize memorySize = 0;
    if (allocation->block == nullptr) {
        if (allocation->dedicatedMapping == nullptr) {
            VkResult result = vk.vkMapMemory(createInfo_.device, allocation->memory, 0, VK_WHOLE_SIZE, 0, &allocation->dedicatedMapping);
            if (result != VK_SUCCESS) {
                // Reset so that the next attempt does not mistake a failed mapping for a live one.
                allocation->dedicatedMapping = nullptr;
                return result;
            }
        }
        base = static_cast<uint8_t*>(allocation->dedicatedMapping);
        memorySize = allocation->size;
    } else {
        VulkanMemoryBlock* block = allocation->block;
        if (block->mapped == nullptr) {
            VkResult result = vk.vkMapMemory(createInfo_.device, block->memory, 0, VK_WHOLE_SIZE, 0, &block->mapped);
            if (result != VK_SUCCESS) {
                block->mapped = nullptr;
                return result;
            }
        }
        // Raised together with the allocation's own count below, which keeps the block's count
        // equal to the sum over its allocations.
        block->mapCount++;
        base = static_cast<uint8_t*>(block->mapped) + allocation->offset;
        // The range check below concerns the whole memory object, so the block's size is needed
        // here and not the allocation's.
        memorySize = block->ranges.size();
    }
    allocation->mapCount++;

    if (!isCoherent(allocation->memoryType)) {
        // Device writes become visible to the host only after invalidation.
        VkMappedMemoryRange range = vkStruct<VkMappedMemoryRange>(VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE);
        range.memory = allocation->memory;
        // Vulkan wants ranges in whole atoms or reaching the end of the memory. With an atom of
        // 64, offset 256 and size 100, the range is 256 to 384; where rounding would reach or pass
        // the end, VK_WHOLE_SIZE is used instead.
        range.offset = alignDown(allocation->offset, nonCoherentAtomSize_);
        const VkDeviceSize end = alignUp(allocation->offset + allocation->size, nonCoherentAtomSize_);
        range.size = end >= memorySize ? VK_WHOLE_SIZE : end - range.offset;
        vk.vkInvalidateMappedMemoryRanges(createInfo_.device, 1, &range);
    }
    *data = base;
    return VK_SUCCESS;
}

// Does nothing for a null or unmapped allocation. The flush runs on every call, including nested
// ones that leave the memory mapped.
void VulkanMemoryAllocator::unmapMemory(VulkanAllocation* allocation) {
    const VulkanDeviceFunctions& vk = *createInfo_.deviceFunctions;
    if (allocation == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (allocation->mapCount == 0) {
        return;
    }
    const VkDeviceSize memorySize = allocation->block != nullptr ? allocation->block->ranges.size() : allocation->size;
    if (!isCoherent(allocation->memoryType)) {
        // Host writes reach the device only after a flush.
        VkMappedMemoryRange range = vkStruct<VkMappedMemoryRange>(VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE);
        range.memory = allocation->memory;
        range.offset = alignDown(allocation->offset, nonCoherentAtomSize_);
        const VkDeviceSize end = alignUp(allocation->offset + allocation->size, nonCoherentAtomSize_);
        range.size = end >= memorySize ? VK_WHOLE_SIZE : end - range.offset;
        // Has to come before any unmapping below, since only mapped memory can be flushed.
        vk.vkFlushMappedMemoryRanges(createInfo_.device, 1, &range);
    }
    allocation->mapCount--;
    if (allocation->block == nullptr) {
        if (allocation->mapCount == 0) {
            vk.vkUnmapMemory(createInfo_.device, allocation->memory);
            allocation->dedicatedMapping = nullptr;
        }
        return;
    }
    VulkanMemoryBlock* block = allocation->block;
    block->mapCount--;
    // Other allocations may still hold pointers into the block, so it is unmapped only with the
    // last of them.
    if (block->mapCount == 0) {
        vk.vkUnmapMemory(createInfo_.device, block->memory);
        block->mapped = nullptr;
    }
}

// Allocates the minimum number of blocks up front, so a pool that cannot get them fails here and
// not at its first use.
VkResult VulkanMemoryAllocator::createPool(const VulkanPoolCreateInfo& info, VulkanMemoryPool** pool) {
    *pool = nullptr;
    if (info.memoryTypeIndex >= memoryProperties_.memoryTypeCount) {
        return VK_ERROR_FEATURE_NOT_PRESENT;
    }
    if (info.maxBlockCount != 0 && info.minBlockCount > info.maxBlockCount) {
        return VK_ERROR_INITIALIZATION_FAILED;
    }
    auto created = std::make_unique<VulkanMemoryPool>();
    created->info = info;
    created->blockSize = info.blockSize != 0 ? info.blockSize : getDefaultBlockSize(info.memoryTypeIndex);

    std::lock_guard<std::mutex> lock(mutex_);
    for (uint32_t i = 0; i < info.minBlockCount; i++) {
        VkDeviceMemory memory = VK_NULL_HANDLE;
        VkResult result = allocateDeviceMemory(created->blockSize, info.memoryTypeIndex, VK_NULL_HANDLE, VK_NULL_HANDLE, &memory);
        if (result != VK_SUCCESS) {
            // Dropping the unfinished pool would delete the block records but not their device
            // memory, so that is freed by hand.
            for (auto& block : created->blocks) {
                createInfo_.deviceFunctions->vkFreeMemory(createInfo_.device, block->memory, nullptr);
            }
            return result;
        }
        created->blocks.emplace_back(std::make_unique<VulkanMemoryBlock>(memory, info.memoryTypeIndex, created->blockSize));
    }
    *pool = created.get();
    // Moving the unique_ptr does not move the pool, so the pointer given to the caller stays valid
    // until destroyPool.
    pools_.push_back(std::move(created));
    return VK_SUCCESS;
}

// Free everything allocated from the pool first: freeAllocation follows the allocation's pointers
// to its block and pool, and both are deleted here.
void VulkanMemoryAllocator::destroyPool(VulkanMemoryPool* pool) {
    if (pool == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& block : pool->blocks) {
        if (block->mapped != nullptr) {
            createInfo_.deviceFunctions->vkUnmapMemory(createInfo_.device, block->memory);
        }
        createInfo_.deviceFunctions->vkFreeMemory(createInfo_.device, block->memory, nullptr);
    }
    pool->blocks.clear();
    pools_.remove_if([pool](const std::unique_ptr<VulkanMemoryPool>& candidate) { return candidate.get() == pool; });
}

} // namespace vantil
