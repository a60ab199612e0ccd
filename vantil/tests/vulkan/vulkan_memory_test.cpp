// Our device-memory allocator: free-range bookkeeping and memory-type choice
// without a GPU, then blocks, pools, dedicated allocations and nested maps
// on the device.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "vulkan_test_support.h"
#include "vulkan/vulkan_memory.h"
#include "vulkan/vulkan_queue.h"
#include "vulkan/vulkan_resources.h"

namespace vantil {
namespace {

using test::vulkan::GpuTest;

// The arguments of allocate are size, alignment and whether to allocate linearly; the result is
// the offset, or nothing when no free range fits.
TEST(VulkanBlockRanges, AlignsReusesAndCoalesces) {
    VulkanBlockRanges ranges(1024);
    EXPECT_EQ(ranges.allocate(100, 1, false), 0u);
    // Aligned past the first range; the padding stays free.
    EXPECT_EQ(ranges.allocate(64, 256, false), 256u);
    // 100 is already a multiple of 4, so this lands at the start of the padding. Two free ranges
    // remain, 150 to 256 and 320 to 1024. They add up to 810 bytes, but the larger holds only 704,
    // so the 800 asked for next fails on contiguity and not on the total.
    EXPECT_EQ(ranges.allocate(50, 4, false), 100u);
    // Nothing of 800 bytes is left.
    EXPECT_FALSE(ranges.allocate(800, 1, false).has_value());

    // The higher range goes back first, so both releases have to merge with a free neighbour above
    // them: 100 to 150 joins 150 to 256, then 0 to 100 joins that, which leaves one range from 0
    // to 256.
    ranges.release(100, 50);
    ranges.release(0, 100);
    // The freed ranges merged with the padding before 256.
    EXPECT_EQ(ranges.allocate(256, 1, false), 0u);
    // 0 to 256 is now followed by the allocation at 256 to 320, so only the second release closes
    // the gap to the free tail at 320.
    ranges.release(0, 256);
    ranges.release(256, 64);
    EXPECT_TRUE(ranges.empty());
    // This is stricter than empty(): ranges that were all released but never merged would still
    // fail here, and could not serve a 1024-byte request.
    EXPECT_EQ(ranges.freeRangeCount(), 1u);
    // All 1024 bytes are free at this point, so it is the zero size itself that is refused.
    EXPECT_FALSE(ranges.allocate(0, 1, false).has_value());
}

TEST(VulkanBlockRanges, LinearBlocksGrowFromTheTop) {
    VulkanBlockRanges ranges(1000);
    EXPECT_EQ(ranges.allocate(100, 1, true), 0u);
    EXPECT_EQ(ranges.allocate(100, 1, true), 100u);
    EXPECT_EQ(ranges.allocate(100, 1, true), 200u);
    // The three ranges so far cover 0 to 300. This one leaves a hole of exactly 100 bytes, which
    // the next request would fit, so the offset returned tells the two strategies apart.
    ranges.release(0, 100);
    // The hole at the bottom is skipped while the top has room.
    EXPECT_EQ(ranges.allocate(100, 1, true), 300u);
    // A first-fit block takes the hole.
    EXPECT_EQ(ranges.allocate(100, 1, false), 0u);
}

VkPhysicalDeviceMemoryProperties discreteMemory() {
    // Type 0: device local; 1: host visible and coherent; 2: host visible,
    // coherent and cached; 3: device local and host visible (a small window).
    VkPhysicalDeviceMemoryProperties properties{};
    // The tests refer to types by their index, so the order of the entries matters. The second
    // value of each type is its heap: types 0 and 3 draw on the 8 GiB device-local heap, types 1
    // and 2 on the 16 GiB heap without flags.
    properties.memoryHeapCount = 2;
    properties.memoryHeaps[0] = {8ull << 30, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT};
    properties.memoryHeaps[1] = {16ull << 30, 0};
    properties.memoryTypeCount = 4;
    properties.memoryTypes[0] = {VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0};
    properties.memoryTypes[1] = {VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, 1};
    properties.memoryTypes[2] = {
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT | VK_MEMORY_PROPERTY_HOST_CACHED_BIT, 1};
    properties.memoryTypes[3] = {
        VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, 0};
    return properties;
}

TEST(VulkanMemoryTypes, ChoiceFollowsTheHeapKind) {
    const VkPhysicalDeviceMemoryProperties properties = discreteMemory();
    // Builds a create info in one expression so that each case fits in the table; any field not
    // passed here keeps its default.
    auto info = [](uint32_t flags, VulkanMemoryUsage usage, VkMemoryPropertyFlags required, VkMemoryPropertyFlags preferred) {
        VulkanAllocationCreateInfo created;
        created.flags = flags;
        created.usage = usage;
        created.requiredFlags = required;
        created.preferredFlags = preferred;
        return created;
    };
    // Required flags rule a type out, preferred ones only rank it. The upload case expects type 1
    // although 2 and 3 are also host visible, and the read-back case expects the cached type 2.
    // The texture case prefers device-local memory but may use only types 1 and 2, so it settles
    // for 1.
    const struct {
        const char* what;
        VulkanAllocationCreateInfo info;
        // Bit i allows type i: 0xF allows all four, 0x7 takes away type 3, and 0x6 leaves types 1
        // and 2.
        uint32_t typeBits;
        // nullopt means that no allowed type has all the required flags, which must not end in a
        // fallback to a lesser type.
        std::optional<uint32_t> expected;
    } cases[] = {
        {"device buffer", info(0, VulkanMemoryUsage::AUTO, 0, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT), 0xF, 0u},
        {"upload", info(VulkanAllocationFlag::HOST_ACCESS_SEQUENTIAL_WRITE, VulkanMemoryUsage::AUTO, 0, 0), 0xF, 1u},
        {"read-back", info(VulkanAllocationFlag::HOST_ACCESS_RANDOM, VulkanMemoryUsage::AUTO, 0, 0), 0xF, 2u},
        {"GPU upload",
         info(VulkanAllocationFlag::HOST_ACCESS_SEQUENTIAL_WRITE, VulkanMemoryUsage::AUTO,
              VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT, 0),
         0xF, 3u},
        {"GPU upload without such a type",
         info(VulkanAllocationFlag::HOST_ACCESS_SEQUENTIAL_WRITE, VulkanMemoryUsage::AUTO,
              VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT, 0),
         0x7, std::nullopt},
        {"texture, only host types allowed", info(0, VulkanMemoryUsage::UNKNOWN, 0, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT), 0x6, 1u},
        {"no type allowed", info(0, VulkanMemoryUsage::AUTO, 0, 0), 0x0, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(chooseMemoryType(properties, c.typeBits, c.info), c.expected) << c.what;
    }
}

TEST_F(GpuTest, BlocksAreSharedAndFreedWhenEmpty) {
    VulkanMemoryAllocator& allocator = *vulkanDevice()->allocator;
    // Counts are compared as differences from this value, so memory the device already holds does
    // not matter, provided that none of it has room for an upload buffer of this kind.
    const uint32_t before = allocator.getDeviceMemoryCount();
    RenderBufferDesc desc;
    desc.size = 4096;
    desc.heapType = RenderHeapType::UPLOAD;
    desc.flags = RenderBufferFlags::VERTEX;
    {
        // The inner scope destroys all three buffers before the final count is read.
        std::unique_ptr<RenderBuffer> a = device->createBuffer(desc);
        std::unique_ptr<RenderBuffer> b = device->createBuffer(desc);
        auto* first = static_cast<VulkanBuffer*>(a.get());
        auto* second = static_cast<VulkanBuffer*>(b.get());
        // Equal memory with different offsets shows that both buffers were placed in one block;
        // the count then confirms that only one was made for the two.
        EXPECT_EQ(first->allocationInfo.deviceMemory, second->allocationInfo.deviceMemory);
        EXPECT_NE(first->allocationInfo.offset, second->allocationInfo.offset);
        EXPECT_EQ(allocator.getDeviceMemoryCount(), before + 1);

        // A committed buffer gets memory of its own.
        RenderBufferDesc committed = desc;
        committed.committed = true;
        std::unique_ptr<RenderBuffer> c = device->createBuffer(committed);
        EXPECT_NE(static_cast<VulkanBuffer*>(c.get())->allocationInfo.deviceMemory, first->allocationInfo.deviceMemory);
        EXPECT_EQ(allocator.getDeviceMemoryCount(), before + 2);
    }
    // Back at the starting count: the shared block went with its last buffer, and the committed
    // buffer's memory with its owner.
    EXPECT_EQ(allocator.getDeviceMemoryCount(), before);
}

#if defined(__linux__)
// The "VmFlags" line of the mapping in /proc/self/smaps that holds `address`,
// or "" when no mapping does.
std::string mappingFlags(const void* address) {
    std::ifstream smaps("/proc/self/smaps");
    const auto target = reinterpret_cast<std::uintptr_t>(address);
    bool inside = false;
    std::string line;
    // A mapping starts with a header such as "7f00-8f00 rw-p", followed by attribute lines, of
    // which VmFlags is one. The flags therefore belong to the last header read.
    while (std::getline(smaps, line)) {
        std::uintptr_t begin = 0;
        std::uintptr_t end = 0;
        char dash = 0;
        std::istringstream header(line);
        // Attribute lines do not parse as two hex numbers joined by a dash, not even those whose
        // first letter is a hex digit, so they fall through to the next branch.
        if (header >> std::hex >> begin >> dash >> end && dash == '-') {
            // Assigned at every header and not just set on a match, so that a later mapping resets
            // it. The end address is exclusive.
            inside = target >= begin && target < end;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            return line;
        }
    }
    return "";
}

TEST_F(GpuTest, HostVisibleBlocksAskForHugePages) {
    std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string modes;
    std::getline(setting, modes);
    // The kernel lists all modes and puts the active one in brackets, as in "always [madvise]
    // never", so the brackets have to be part of the search. An unreadable file leaves the string
    // empty and skips the test too.
    if (modes.empty() || modes.find("[never]") != std::string::npos) {
        GTEST_SKIP() << "transparent huge pages are off on this system";
    }
    RenderBufferDesc desc;
    desc.size = 8u << 20;
    desc.heapType = RenderHeapType::UPLOAD;
    std::unique_ptr<RenderBuffer> buffer = device->createBuffer(desc);
    auto* mapped = static_cast<uint8_t*>(buffer->map());
    ASSERT_NE(mapped, nullptr);
    // The middle of an 8 MiB buffer in a 64 MiB block lies in the block's
    // 2 MiB-aligned interior, whatever the buffer's offset.
    const std::string flags = mappingFlags(mapped + (4u << 20));
    // The flags were read while the buffer was still mapped, since the address has to belong to a
    // live mapping when smaps is searched.
    buffer->unmap();
    ASSERT_FALSE(flags.empty());
    // "hg" is the flag smaps shows for a mapping advised to use huge pages. The leading space ties
    // the match to the start of a flag.
    EXPECT_NE(flags.find(" hg"), std::string::npos) << flags;
}
#endif

TEST_F(GpuTest, MapsNestAndShareTheBlockMapping) {
    RenderBufferDesc desc;
    desc.size = 256;
    desc.heapType = RenderHeapType::UPLOAD;
    desc.flags = RenderBufferFlags::CONSTANT;
    std::unique_ptr<RenderBuffer> a = device->createBuffer(desc);
    std::unique_ptr<RenderBuffer> b = device->createBuffer(desc);
    auto* first = static_cast<uint8_t*>(a->map());
    ASSERT_NE(first, nullptr);
    // The second map returns the same address and adds a level, so a now needs two unmaps.
    EXPECT_EQ(a->map(), first);
    auto* second = static_cast<uint8_t*>(b->map());
    ASSERT_NE(second, nullptr);
    first[0] = 0x5A;
    a->unmap();
    // Still mapped once: the pointer stays valid.
    EXPECT_EQ(first[0], 0x5A);
    a->unmap();
    // a has no maps left here, so this write to b's last byte shows that b's pointer does not
    // depend on a's being mapped.
    second[255] = 0xA5;
    b->unmap();
    // Unbalanced unmaps are ignored.
    b->unmap();
    // The surplus unmap must not leave the count below zero, or this map would not make the buffer
    // usable again. The byte written earlier has to be there still.
    EXPECT_EQ(static_cast<uint8_t*>(b->map())[255], 0xA5);
    b->unmap();
}

TEST_F(GpuTest, PoolsKeepTheirMinimumBlocksAndHoldTextures) {
    VulkanMemoryAllocator& allocator = *vulkanDevice()->allocator;
    const uint32_t before = allocator.getDeviceMemoryCount();
    // Both placement strategies have to meet the same expectations. Each pass destroys its pool at
    // the end, so the counts start from the same value again.
    for (bool linear : {false, true}) {
        RenderPoolDesc poolDesc;
        poolDesc.heapType = RenderHeapType::DEFAULT;
        // With minimum and maximum both 1, the pool owns its block from creation, before any
        // texture exists, and can never add a second.
        poolDesc.minBlockCount = 1;
        poolDesc.maxBlockCount = 1;
        poolDesc.useLinearAlgorithm = linear;
        std::unique_ptr<RenderPool> pool = device->createPool(poolDesc);
        ASSERT_NE(static_cast<VulkanPool*>(pool.get())->vk, nullptr);
        EXPECT_EQ(allocator.getDeviceMemoryCount(), before + 1);

        RenderTextureDesc textureDesc;
        textureDesc.width = 16;
        textureDesc.height = 16;
        textureDesc.format = RenderFormat::R8G8B8A8_UNORM;
        std::unique_ptr<RenderTexture> first = pool->createTexture(textureDesc);
        std::unique_ptr<RenderTexture> second = pool->createTexture(textureDesc);
        auto* firstTexture = static_cast<VulkanTexture*>(first.get());
        auto* secondTexture = static_cast<VulkanTexture*>(second.get());
        ASSERT_NE(firstTexture->vk, VK_NULL_HANDLE);
        // Both textures have to share the pool's single block, so the device's count stays where
        // creating the pool left it.
        EXPECT_EQ(firstTexture->allocationInfo.deviceMemory, secondTexture->allocationInfo.deviceMemory);
        EXPECT_EQ(allocator.getDeviceMemoryCount(), before + 1);

        // Buffers record the pool but allocate outside it.
        RenderBufferDesc bufferDesc;
        bufferDesc.size = 64;
        bufferDesc.flags = RenderBufferFlags::VERTEX;
        std::unique_ptr<RenderBuffer> buffer = pool->createBuffer(bufferDesc);
        EXPECT_EQ(static_cast<VulkanBuffer*>(buffer.get())->pool, pool.get());
        EXPECT_NE(static_cast<VulkanBuffer*>(buffer.get())->allocationInfo.deviceMemory, firstTexture->allocationInfo.deviceMemory);

        // The resources go first while the pool still lives, so the count that follows is that of
        // a pool with nothing in it.
        first.reset();
        second.reset();
        buffer.reset();
        // The minimum block stays while the pool lives.
        EXPECT_EQ(allocator.getDeviceMemoryCount(), before + 1);
    }
    EXPECT_EQ(allocator.getDeviceMemoryCount(), before);
}

TEST_F(GpuTest, AllocationFromManyThreads) {
    RenderBufferDesc desc;
    desc.size = 1024;
    desc.heapType = RenderHeapType::UPLOAD;
    desc.flags = RenderBufferFlags::STORAGE;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) {
        // t is captured by value because the loop changes it while threads run; the description is
        // shared by reference and only read.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 16; i++) {
                std::unique_ptr<RenderBuffer> buffer = device->createBuffer(desc);
                auto* data = static_cast<uint32_t*>(buffer->map());
                ASSERT_NE(data, nullptr);
                // i stays below 100, so each thread and round writes a number of its own, from 0
                // to 315. A different value on reading back would mean that two live buffers
                // overlap.
                data[0] = uint32_t(t * 100 + i);
                EXPECT_EQ(data[0], uint32_t(t * 100 + i));
                buffer->unmap();
            }
        });
    }
    for (std::thread& thread : threads) {
        // The threads use desc by reference, so they all have to finish before it goes out of
        // scope.
        thread.join();
    }
}

} // namespace
} // namespace vantil
