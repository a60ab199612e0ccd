// The Vulkan interface and device: loading, device choice, capability
// reporting, queue families and command queues, fences and query pools.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "vulkan_test_support.h"
#include "vulkan/vulkan_common.h"
#include "vulkan/vulkan_queue.h"

namespace vantil {
namespace {

using test::vulkan::GpuTest;

// Uses the usual two-call Vulkan pattern, then compares names with strcmp, so a match is exact and
// case-sensitive. An empty list simply gives false. The tests ask this directly so that their
// expectations do not depend on what the device under test says about itself.
bool hasDeviceExtension(const VulkanInterface* vulkanInterface, VkPhysicalDevice physicalDevice, const char* name) {
    uint32_t count = 0;
    // With a null array this call just writes the count. The vector must be sized from it before
    // the second call fills in the entries.
    vulkanInterface->fn.vkEnumerateDeviceExtensionProperties(physicalDevice, nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> extensions(count);
    vulkanInterface->fn.vkEnumerateDeviceExtensionProperties(physicalDevice, nullptr, &count, extensions.data());
    for (const VkExtensionProperties& extension : extensions) {
        if (strcmp(extension.extensionName, name) == 0) {
            return true;
        }
    }
    return false;
}

// Needs no GPU and no fixture, because creation stops at the loader. The code 0xFFFFFFFD is -3
// printed as an unsigned 32-bit value, which is VK_ERROR_INITIALIZATION_FAILED. The whole stderr
// text is compared, so extra output during creation also fails the test.
TEST(VulkanInterfaceLoading, MissingLoaderLibraryGivesNoInterface) {
    VulkanInterfaceOptions options;
    options.loaderLibraryName = "libvulkan-missing-for-test.so.404";
    testing::internal::CaptureStderr();
    std::unique_ptr<RenderInterface> created = createVulkanInterface(options);
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_EQ(created, nullptr);
    EXPECT_EQ(output, "volkInitialize failed with error code 0xFFFFFFFD.\n");
}

TEST_F(GpuTest, ValidationErrorsReachTheTest) {
    // The fixture relies on the layer reporting misuse; make sure it does.
    VulkanDevice* vulkan = vulkanDevice();
    VkBufferCreateInfo info = vkStruct<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
    info.size = 0;  // invalid
    info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    VkBuffer buffer = VK_NULL_HANDLE;
    // A driver may accept the bad size and hand back a real buffer, so it is destroyed here rather
    // than leaked. The handle starts as null, which keeps the check meaningful when the call
    // fails.
    if (vulkan->fn.vkCreateBuffer(vulkan->vk, &info, nullptr, &buffer) == VK_SUCCESS && buffer != VK_NULL_HANDLE) {
        vulkan->fn.vkDestroyBuffer(vulkan->vk, buffer, nullptr);
    }
    // A null messenger means nothing could have been recorded, so the test is skipped instead of
    // failing on the expectation below.
    if (static_cast<VulkanInterface*>(renderInterface.get())->debugMessenger == VK_NULL_HANDLE) {
        GTEST_SKIP() << "the validation layer is not installed";
    }
    EXPECT_FALSE(validation.errors().empty());
    // The error was provoked on purpose. Clearing it keeps it from being counted against this test
    // later.
    validation.clear();
}

TEST_F(GpuTest, InterfaceListsTheDeviceItCreates) {
    EXPECT_EQ(renderInterface->getCapabilities().shaderFormat, RenderShaderFormat::SPIRV);
    const std::vector<std::string>& names = renderInterface->getDeviceList();
    ASSERT_FALSE(names.empty());
    const RenderDeviceDescription& description = device->getDescription();
    // Looks the device's own name up in the interface's list, which ties the two sources together:
    // a name reported by one must be spelled the same in the other.
    EXPECT_NE(std::find(names.begin(), names.end(), description.name), names.end()) << description.name;
    EXPECT_NE(description.name, "Unknown");

    // A name that matches no device falls back to the best one.
    std::unique_ptr<RenderDevice> fallback = renderInterface->createDevice("no such device");
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->getDescription().name, description.name);
    // The name of the device selects it.
    std::unique_ptr<RenderDevice> named = renderInterface->createDevice(names.front());
    ASSERT_NE(named, nullptr);
    // Names are compared, not handles, so this still holds on a machine where two devices share a
    // name.
    EXPECT_EQ(named->getDescription().name, names.front());
}

// What the physical device offers, read from Vulkan itself.
struct Offered {
    // All flags start false. The first four need both a listed extension and its feature bits,
    // while geometryShader is a core feature with no extension to look for.
    bool descriptorIndexing = false;
    bool raytracing = false;
    bool bufferDeviceAddress = false;
    bool scalarBlockLayout = false;
    bool geometryShader = false;
};

// Builds the expected values for the capability test straight from Vulkan. One feature query fills
// a chain of structs, and each answer then joins extension presence with the matching feature
// bits.
Offered offeredBy(const VulkanInterface* vulkanInterface, VkPhysicalDevice physicalDevice) {
    auto extension = [&](const char* name) { return hasDeviceExtension(vulkanInterface, physicalDevice, name); };
    VkPhysicalDeviceVulkan12Features features12 =
        vkStruct<VkPhysicalDeviceVulkan12Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES);
    VkPhysicalDeviceRayTracingPipelineFeaturesKHR pipelineFeatures =
        vkStruct<VkPhysicalDeviceRayTracingPipelineFeaturesKHR>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_FEATURES_KHR);
    VkPhysicalDeviceAccelerationStructureFeaturesKHR structureFeatures =
        vkStruct<VkPhysicalDeviceAccelerationStructureFeaturesKHR>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR);
    VkPhysicalDeviceFeatures2 features = vkStruct<VkPhysicalDeviceFeatures2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2);
    features.pNext = &features12;
    // Ray tracing counts as present when both extensions are there; one without the other gives
    // false.
    const bool raytracingExtensions =
        extension(VK_KHR_RAY_TRACING_PIPELINE_EXTENSION_NAME) && extension(VK_KHR_ACCELERATION_STRUCTURE_EXTENSION_NAME);
    // The chain becomes features, features12, pipelineFeatures, structureFeatures. The last two
    // are linked in just when their extensions exist, since a device without them does not know
    // these structs.
    if (raytracingExtensions) {
        features12.pNext = &pipelineFeatures;
        pipelineFeatures.pNext = &structureFeatures;
    }
    vulkanInterface->fn.vkGetPhysicalDeviceFeatures2(physicalDevice, &features);
    Offered offered;
    offered.descriptorIndexing = extension(VK_EXT_DESCRIPTOR_INDEXING_EXTENSION_NAME) && features12.descriptorBindingPartiallyBound &&
        features12.descriptorBindingVariableDescriptorCount && features12.runtimeDescriptorArray;
    // The && stops at raytracingExtensions, so the two ray-tracing structs are not consulted when
    // they were left out of the chain and the query never filled them.
    offered.raytracing = raytracingExtensions && pipelineFeatures.rayTracingPipeline && structureFeatures.accelerationStructure;
    offered.bufferDeviceAddress = extension(VK_KHR_BUFFER_DEVICE_ADDRESS_EXTENSION_NAME) && features12.bufferDeviceAddress;
    offered.scalarBlockLayout = extension(VK_EXT_SCALAR_BLOCK_LAYOUT_EXTENSION_NAME) && features12.scalarBlockLayout;
    offered.geometryShader = features.features.geometryShader != VK_FALSE;
    return offered;
}

// The capabilities are what the physical device offers, less what the
// interface withholds; a withheld capability leaves the others as they are.
TEST_F(GpuTest, CapabilitiesReportWhatTheDeviceHas) {
    // Each row after the first withholds a single capability. Comparing all the capabilities in
    // each row shows whether switching one off disturbs another.
    const struct {
        const char* name;
        test::WithheldCapabilities withheld;
    } cases[] = {
        {"nothing withheld", {}},
        {"descriptor indexing withheld", {.descriptorIndexing = true}},
        {"ray tracing withheld", {.raytracing = true}},
        {"unstored attachments withheld", {.loadStoreOpNone = true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the interface and device so that it is destroyed after them, even when
        // an ASSERT leaves the test early. It has to outlive whatever may still report to it.
        test::ValidationRecorder recorder;
        std::unique_ptr<RenderInterface> made = test::createTestInterface(recorder, c.withheld);
        ASSERT_NE(made, nullptr);
        std::unique_ptr<RenderDevice> madeDevice = made->createDevice("");
        ASSERT_NE(madeDevice, nullptr);
        auto* vulkanInterface = static_cast<VulkanInterface*>(made.get());
        auto* vulkan = static_cast<VulkanDevice*>(madeDevice.get());
        auto extension = [&](const char* name) { return hasDeviceExtension(vulkanInterface, vulkan->physicalDevice, name); };
        const Offered offered = offeredBy(vulkanInterface, vulkan->physicalDevice);

        const RenderDeviceCapabilities& capabilities = madeDevice->getCapabilities();
        // The expected value is what is offered and not withheld. On a device that offers
        // descriptor indexing, the second row therefore expects false and the other rows true.
        EXPECT_EQ(capabilities.descriptorIndexing, offered.descriptorIndexing && !c.withheld.descriptorIndexing);
        EXPECT_EQ(capabilities.raytracing, offered.raytracing && !c.withheld.raytracing);
        // No withheld flag enters these three expectations, so they must match the device in each
        // row, including the one that withholds ray tracing.
        EXPECT_EQ(capabilities.bufferDeviceAddress, offered.bufferDeviceAddress);
        EXPECT_EQ(capabilities.scalarBlockLayout, offered.scalarBlockLayout);
        EXPECT_EQ(capabilities.geometryShader, offered.geometryShader);
        EXPECT_EQ(capabilities.samplerMirrorClampToEdge, extension(VK_KHR_SAMPLER_MIRROR_CLAMP_TO_EDGE_EXTENSION_NAME));
        EXPECT_EQ(capabilities.displayTiming, extension(VK_GOOGLE_DISPLAY_TIMING_EXTENSION_NAME));
        EXPECT_FALSE(capabilities.raytracingStateUpdate);
        EXPECT_EQ(vulkan->loadStoreOpNoneSupported, extension(VK_EXT_LOAD_STORE_OP_NONE_EXTENSION_NAME) && !c.withheld.loadStoreOpNone);
        // Checked in one direction: without the extension the capability must be false, but with
        // it the test accepts either answer. The present-wait check below works the same way.
        if (!extension(VK_EXT_SAMPLE_LOCATIONS_EXTENSION_NAME)) {
            EXPECT_FALSE(capabilities.sampleLocations);
        }
        if (!extension(VK_KHR_PRESENT_WAIT_EXTENSION_NAME)) {
            EXPECT_FALSE(capabilities.presentWait);
        }
        // The threshold is 512 MiB and the comparison is strict: a device with exactly 0x20000000
        // bytes does not prefer HDR, one with a byte more does.
        EXPECT_EQ(capabilities.preferHDR, madeDevice->getDescription().dedicatedVideoMemory > 0x20000000ull);
        // The device's type is the physical device's.
        VkPhysicalDeviceProperties properties {};
        vulkanInterface->fn.vkGetPhysicalDeviceProperties(vulkan->physicalDevice, &properties);
        // Compared as plain numbers, so the values of the renderer's device type enum must stay
        // equal to those of VkPhysicalDeviceType.
        EXPECT_EQ(uint32_t(madeDevice->getDescription().type), uint32_t(properties.deviceType));
        // Without null descriptors the device keeps a 16-byte buffer for
        // missing vertex buffers.
        EXPECT_EQ(vulkan->nullBuffer != nullptr, !vulkan->nullDescriptorSupported);
        // A withheld capability's extensions stay off, as on a device that
        // lacks them: the ray-tracing properties are then never read.
        if (c.withheld.raytracing) {
            EXPECT_EQ(vulkan->rtPipelineProperties.shaderGroupHandleSize, 0u);
        }
        // The device goes before the interface that made it, and both go before the errors are
        // read, so that errors raised during teardown are counted too.
        madeDevice.reset();
        made.reset();
        for (const std::string& error : recorder.errors()) {
            ADD_FAILURE() << "validation error: " << error;
        }
    }
}

// The counts are compared as raw bits, so RenderSampleCounts must keep Vulkan's sample count bit
// values. R32G8X24_TYPELESS is expected to use the depth limits although its name has no depth
// marker, and UNKNOWN falls to the colour limits.
TEST_F(GpuTest, SampleCountsComeFromTheDepthOrColourLimits) {
    const VkPhysicalDeviceLimits& limits = vulkanDevice()->physicalDeviceProperties.limits;
    for (RenderFormat format : {RenderFormat::D32_FLOAT, RenderFormat::R32G8X24_TYPELESS, RenderFormat::D16_UNORM}) {
        EXPECT_EQ(uint32_t(device->getSampleCountsSupported(format)), limits.framebufferDepthSampleCounts);
    }
    for (RenderFormat format : {RenderFormat::UNKNOWN, RenderFormat::R8G8B8A8_UNORM, RenderFormat::R32_FLOAT}) {
        EXPECT_EQ(uint32_t(device->getSampleCountsSupported(format)), limits.framebufferColorSampleCounts);
    }
    EXPECT_TRUE(hasAny(device->getSampleCountsSupported(RenderFormat::R8G8B8A8_UNORM), RenderSampleCounts::COUNT_1));
}

TEST(VulkanDeviceChoice, BestTypeOrPreferredName) {
    auto device = [](const char* name, VkPhysicalDeviceType type) {
        VkPhysicalDeviceProperties properties{};
        // Copies at most one byte less than the array holds. The struct is zeroed first, so the
        // name stays terminated even if it is cut.
        strncpy(properties.deviceName, name, sizeof(properties.deviceName) - 1);
        properties.deviceType = type;
        return properties;
    };
    const auto other = device("Other", VK_PHYSICAL_DEVICE_TYPE_OTHER);
    const auto integrated = device("Integrated", VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU);
    const auto discreteA = device("Discrete A", VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU);
    const auto discreteB = device("Discrete B", VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU);
    const auto cpu = device("Software", VK_PHYSICAL_DEVICE_TYPE_CPU);
    // A value outside the types Vulkan defines, used to check that such a device is not chosen
    // even when its name is the preferred one.
    const auto unknown = device("Unknown type", VkPhysicalDeviceType(7));

    // The expected number is an index into the devices, or -1 for no choice. Discrete beats
    // integrated in either order, and a tie keeps the earlier device. A matching name beats a
    // better type: "Software" picks the CPU at index 1 over a discrete GPU. It also admits type
    // OTHER, which alone and unnamed gives -1.
    const struct {
        std::vector<VkPhysicalDeviceProperties> devices;
        std::string preferred;
        int expected;
    } cases[] = {
        {{integrated, discreteA}, "", 1},
        {{discreteA, integrated}, "", 0},
        {{discreteA, discreteB}, "", 0},
        {{discreteA, cpu}, "Software", 1},
        {{discreteA, cpu}, "nothing matches", 0},
        {{other}, "", -1},
        {{other, cpu}, "Other", 0},
        {{unknown}, "Unknown type", -1},
        {{}, "", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(choosePhysicalDevice(c.devices, c.preferred), c.expected) << "preferred '" << c.preferred << "'";
    }
}

TEST(VulkanDeviceChoice, QueueFamilyRoles) {
    auto family = [](VkQueueFlags flags, uint32_t count) {
        VkQueueFamilyProperties properties{};
        properties.queueFlags = flags;
        properties.queueCount = count;
        return properties;
    };
    const VkQueueFlags all = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT;
    // Expected holds the family index for the graphics, compute and copy roles, in that order. A
    // more specialised family outranks queue count: in the third row copy goes to family 1 with 2
    // queues, not family 0 with 16. With two equal families of 4, graphics takes 0, compute takes
    // the unused 1, and copy, finding both used, returns to 0.
    const struct {
        std::vector<VkQueueFamilyProperties> families;
        std::array<uint32_t, 3> expected;
    } cases[] = {
        // One family for everything.
        {{family(all, 1)}, {0, 0, 0}},
        // A transfer-only family (with or without sparse binding) wins the
        // copy role; a compute family the compute role.
        {{family(all, 16), family(VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT, 4), family(VK_QUEUE_TRANSFER_BIT, 2)}, {0, 1, 2}},
        {{family(all, 16), family(VK_QUEUE_TRANSFER_BIT | VK_QUEUE_SPARSE_BINDING_BIT, 2)}, {0, 0, 1}},
        // Equal bits: more queues wins, then a family no earlier role uses.
        {{family(all, 1), family(all, 4)}, {1, 1, 1}},
        {{family(all, 4), family(all, 4)}, {0, 1, 0}},
        // Nothing qualifies: family 0.
        {{family(VK_QUEUE_SPARSE_BINDING_BIT, 1)}, {0, 0, 0}},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        EXPECT_EQ(pickQueueFamilies(cases[i].families), cases[i].expected) << "case " << i;
    }
}

TEST_F(GpuTest, CommandQueuesSpreadOverTheLeastLoadedQueue) {
    VulkanDevice* vulkan = vulkanDevice();
    const uint32_t family = vulkan->queueFamilyIndices[0];
    // Pretend the graphics family has four queues; they all stand for the
    // real first one, which is enough to check where command queues land.
    std::vector<VulkanQueue>& queues = vulkan->queueFamilies[family];
    // Remembered so the made-up entries can be removed at the end. The list is grown before the
    // first command queue is created, because growing a vector can move its elements.
    const size_t realQueues = queues.size();
    while (queues.size() < 4) {
        queues.emplace_back().vk = queues[0].vk;
    }

    std::vector<std::unique_ptr<RenderCommandQueue>> commandQueues;
    for (int i = 0; i < 5; i++) {
        commandQueues.push_back(device->createCommandQueue(RenderCommandListType::DIRECT));
    }
    auto indexOf = [](const std::unique_ptr<RenderCommandQueue>& queue) { return static_cast<VulkanCommandQueue*>(queue.get())->queueIndex; };
    // With four queues the first four command queues land on 0 to 3. The fifth finds them equally
    // loaded, and the tie goes to the lowest index, 0.
    EXPECT_EQ(indexOf(commandQueues[0]), 0u);
    EXPECT_EQ(indexOf(commandQueues[3]), 3u);
    EXPECT_EQ(indexOf(commandQueues[4]), 0u);
    // The loads were 2, 1, 1, 1. Releasing this one makes them 2, 0, 1, 1, so index 1 is the least
    // loaded and must be picked next.
    commandQueues[1].reset();
    commandQueues.push_back(device->createCommandQueue(RenderCommandListType::COPY));
    EXPECT_EQ(indexOf(commandQueues.back()), 1u);

    // Destroying the command queues must take each one off its queue's virtualQueues list. This
    // has to happen before the resize below drops entries they may be registered on.
    commandQueues.clear();
    for (const VulkanQueue& queue : queues) {
        EXPECT_TRUE(queue.virtualQueues.empty());
    }
    queues.resize(realQueues);
}

TEST_F(GpuTest, EmptySubmissionSignalsTheFence) {
    std::unique_ptr<RenderCommandQueue> queue = device->createCommandQueue(RenderCommandListType::DIRECT);
    std::unique_ptr<RenderCommandFence> fence = device->createCommandFence();
    // The second round submits with the same fence, which works only if the first wait has reset
    // it. No command lists or semaphores are passed, so the fence is the sole effect of the
    // submission.
    for (int round = 0; round < 2; round++) {
        queue->executeCommandLists(nullptr, 0, nullptr, 0, nullptr, 0, fence.get());
        queue->waitForCommandFence(fence.get());
        // The wait leaves the fence unsignalled, ready for the next submission.
        VkFence vkFence = static_cast<VulkanCommandFence*>(fence.get())->vk;
        // VK_NOT_READY is Vulkan's status for an unsignalled fence; VK_SUCCESS here would mean the
        // wait had left it signalled.
        EXPECT_EQ(vulkanDevice()->fn.vkGetFenceStatus(vulkanDevice()->vk, vkFence), VK_NOT_READY);
    }
}

// The period is nanoseconds per tick and the conversion overwrites the values in place. Fractions
// are dropped: 1001 ticks at 0.5 are 500.5 and become 500. The third row expects 83332, one below
// the plain product 83333, so switching to a simple floating-point multiply would change it. The
// last row is 48 one-bits, more than a float can hold exactly, and must come through unchanged.
TEST(VulkanQueryPool, TicksBecomeNanoseconds) {
    const struct {
        float period;
        uint64_t ticks;
        uint64_t expected;
    } cases[] = {
        {1.0f, 123456789, 123456789},
        {0.5f, 1001, 500},
        {83.333f, 1000, 83332},
        {1.0f, 0xFFFFFFFFFFFFull, 0xFFFFFFFFFFFFull},
    };
    for (const auto& c : cases) {
        uint64_t value = c.ticks;
        convertTimestampsToNanoseconds(&value, 1, c.period);
        EXPECT_EQ(value, c.expected) << "period " << c.period;
    }
}

// Refusal does not mean a null pointer: the caller gets a pool object that reports zero queries,
// along with a message on stderr.
TEST_F(GpuTest, QueryPoolOfNoQueriesIsRefused) {
    testing::internal::CaptureStderr();
    std::unique_ptr<RenderQueryPool> empty = device->createQueryPool(0);
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_EQ(empty->getCount(), 0u);
    EXPECT_NE(output.find("createQueryPool refused"), std::string::npos) << output;
    // Nothing is asserted on the result; the call is made to show that an empty pool can be asked
    // for results without crashing.
    empty->queryResults();

    std::unique_ptr<RenderQueryPool> pool = device->createQueryPool(4);
    EXPECT_EQ(pool->getCount(), 4u);
}

} // namespace
} // namespace vantil
