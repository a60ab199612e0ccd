// A submission's wait semaphores hold back its commands: a copy waits for a
// semaphore the host signals only after it has written the copy's source, so
// the copy reads back the host's bytes only when the wait holds.
//
// lavapipe has a single queue, so a wait on a semaphore another submission
// signals orders nothing that the queue's own order does not already. The
// semaphore here is signalled by the host instead: a timeline semaphore
// (enabled on the test's device) put behind the command semaphore the queue
// is given, its wait value supplied where the submission reaches Vulkan.
// There, too, a submission that does not wait on it is run to its end before
// the call returns, so that a copy not held back has certainly read the
// source before the host writes it.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "vantil/vulkan/vulkan_interface.h"
#include "vulkan/vulkan_common.h"
#include "vulkan/vulkan_queue.h"
#include "vulkan_test_support.h"

namespace vantil::test {
namespace {

// The device and queue functions the fixture wraps; one test runs at a time
// in a process.
struct Wrapped {
    static inline PFN_vkCreateDevice createDevice = nullptr;
    static inline PFN_vkQueueSubmit queueSubmit = nullptr;
    static inline PFN_vkDeviceWaitIdle deviceWaitIdle = nullptr;
    static inline VkDevice device = VK_NULL_HANDLE;
    static inline VkSemaphore timeline = VK_NULL_HANDLE;

    // Creates the device with timeline semaphores enabled.
    static VKAPI_ATTR VkResult VKAPI_CALL createDeviceWithTimelines(
        VkPhysicalDevice physicalDevice, const VkDeviceCreateInfo* info, const VkAllocationCallbacks* allocator, VkDevice* created) {
        VkPhysicalDeviceTimelineSemaphoreFeatures timelines =
            vkStruct<VkPhysicalDeviceTimelineSemaphoreFeatures>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_TIMELINE_SEMAPHORE_FEATURES);
        timelines.pNext = const_cast<void*>(info->pNext);
        timelines.timelineSemaphore = VK_TRUE;
        VkDeviceCreateInfo withTimelines = *info;
        withTimelines.pNext = &timelines;
        return createDevice(physicalDevice, &withTimelines, allocator, created);
    }

    // A submission that waits on the timeline semaphore waits for value 1
    // (the values given for binary semaphores are ignored); one that does not
    // is finished before this returns.
    static VKAPI_ATTR VkResult VKAPI_CALL submitWithWaitValues(VkQueue queue, uint32_t count, const VkSubmitInfo* submits, VkFence fence) {
        std::vector<VkSubmitInfo> copies(submits, submits + count);
        std::vector<VkTimelineSemaphoreSubmitInfo> values(count);
        std::vector<std::vector<uint64_t>> waitValues(count);
        std::vector<std::vector<uint64_t>> signalValues(count);
        bool held = false;
        for (uint32_t i = 0; i < count; i++) {
            const VkSemaphore* waits = copies[i].pWaitSemaphores;
            if (std::find(waits, waits + copies[i].waitSemaphoreCount, timeline) == waits + copies[i].waitSemaphoreCount) {
                continue;
            }
            held = true;
            waitValues[i].assign(copies[i].waitSemaphoreCount, 1);
            signalValues[i].assign(copies[i].signalSemaphoreCount, 0);
            values[i] = vkStruct<VkTimelineSemaphoreSubmitInfo>(VK_STRUCTURE_TYPE_TIMELINE_SEMAPHORE_SUBMIT_INFO);
            values[i].pNext = copies[i].pNext;
            values[i].waitSemaphoreValueCount = copies[i].waitSemaphoreCount;
            values[i].pWaitSemaphoreValues = waitValues[i].data();
            values[i].signalSemaphoreValueCount = copies[i].signalSemaphoreCount;
            values[i].pSignalSemaphoreValues = signalValues[i].empty() ? nullptr : signalValues[i].data();
            copies[i].pNext = &values[i];
        }
        const VkResult result = queueSubmit(queue, count, copies.data(), fence);
        if (!held) {
            deviceWaitIdle(device);
        }
        return result;
    }
};

class HostWaitTest : public vulkan::GpuTest {
protected:
    void SetUp() override {
        renderInterface = createVulkanInterfaceWithValidation(&ValidationRecorder::callback, &validation);
        ASSERT_NE(renderInterface, nullptr) << "Vulkan is not available (is lavapipe installed and VK_ICD_FILENAMES set?)";
        VulkanInstanceFunctions& ifn = static_cast<VulkanInterface*>(renderInterface.get())->fn;
        Wrapped::createDevice = ifn.vkCreateDevice;
        ifn.vkCreateDevice = &Wrapped::createDeviceWithTimelines;
        device = renderInterface->createDevice("");
        ifn.vkCreateDevice = Wrapped::createDevice;
        ASSERT_NE(device, nullptr);

        VkPhysicalDeviceTimelineSemaphoreFeatures timelines =
            vkStruct<VkPhysicalDeviceTimelineSemaphoreFeatures>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_TIMELINE_SEMAPHORE_FEATURES);
        VkPhysicalDeviceFeatures2 features = vkStruct<VkPhysicalDeviceFeatures2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2);
        features.pNext = &timelines;
        ifn.vkGetPhysicalDeviceFeatures2(vulkanDevice()->physicalDevice, &features);
        if (!timelines.timelineSemaphore) {
            GTEST_SKIP() << "no timeline semaphores";
        }
        VulkanDeviceFunctions& fn = vulkanDevice()->fn;
        Wrapped::queueSubmit = fn.vkQueueSubmit;
        Wrapped::deviceWaitIdle = fn.vkDeviceWaitIdle;
        Wrapped::device = vulkanDevice()->vk;
        fn.vkQueueSubmit = &Wrapped::submitWithWaitValues;
        signalSemaphore = reinterpret_cast<PFN_vkSignalSemaphore>(ifn.vkGetDeviceProcAddr(vulkanDevice()->vk, "vkSignalSemaphore"));
        ASSERT_NE(signalSemaphore, nullptr);
    }

    // A command semaphore standing for a new timeline semaphore at value 0.
    std::unique_ptr<RenderCommandSemaphore> hostSignalledSemaphore() {
        std::unique_ptr<RenderCommandSemaphore> semaphore = device->createCommandSemaphore();
        auto* vulkanSemaphore = static_cast<VulkanCommandSemaphore*>(semaphore.get());
        const VulkanDeviceFunctions& fn = vulkanDevice()->fn;
        fn.vkDestroySemaphore(vulkanDevice()->vk, vulkanSemaphore->vk, nullptr);
        VkSemaphoreTypeCreateInfo type = vkStruct<VkSemaphoreTypeCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO);
        type.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
        type.initialValue = 0;
        VkSemaphoreCreateInfo createInfo = vkStruct<VkSemaphoreCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO);
        createInfo.pNext = &type;
        EXPECT_EQ(fn.vkCreateSemaphore(vulkanDevice()->vk, &createInfo, nullptr, &vulkanSemaphore->vk), VK_SUCCESS);
        Wrapped::timeline = vulkanSemaphore->vk;
        return semaphore;
    }

    void signalFromHost(RenderCommandSemaphore* semaphore) {
        VkSemaphoreSignalInfo signal = vkStruct<VkSemaphoreSignalInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_SIGNAL_INFO);
        signal.semaphore = static_cast<VulkanCommandSemaphore*>(semaphore)->vk;
        signal.value = 1;
        ASSERT_EQ(signalSemaphore(vulkanDevice()->vk, &signal), VK_SUCCESS);
    }

    PFN_vkSignalSemaphore signalSemaphore = nullptr;
};

TEST_F(HostWaitTest, ACopyWaitsForTheSemaphoreTheHostSignals) {
    constexpr size_t Size = 256;
    std::unique_ptr<RenderBuffer> source = makeBuffer(Size, RenderHeapType::UPLOAD, RenderBufferFlags::NONE);
    memset(source->map(), 0x11, Size);
    source->unmap();
    std::unique_ptr<RenderBuffer> readback = makeBuffer(Size, RenderHeapType::READBACK, RenderBufferFlags::NONE);
    std::unique_ptr<RenderCommandQueue> queue = device->createCommandQueue(RenderCommandListType::COPY);
    std::unique_ptr<RenderCommandList> list = queue->createCommandList();
    std::unique_ptr<RenderCommandFence> fence = device->createCommandFence();
    std::unique_ptr<RenderCommandSemaphore> semaphore = hostSignalledSemaphore();

    list->begin();
    const RenderBufferBarrier toCopy {readback.get(), RenderBufferAccess::WRITE};
    list->barriers(RenderBarrierScope::COPY, &toCopy, 1, nullptr, 0);
    list->copyBuffer(readback.get(), source.get());
    const RenderBufferBarrier toHost {readback.get(), RenderBufferAccess::READ};
    list->barriers(RenderBarrierScope::COPY, &toHost, 1, nullptr, 0);
    list->end();
    const RenderCommandList* lists[] = {list.get()};
    RenderCommandSemaphore* waits[] = {semaphore.get()};
    queue->executeCommandLists(lists, 1, waits, 1, nullptr, 0, fence.get());

    // The source gets its bytes only now, and then the semaphore its signal.
    std::array<uint8_t, Size> written;
    for (size_t i = 0; i < Size; i++) {
        written[i] = uint8_t(i * 13 + 1);
    }
    memcpy(source->map(), written.data(), Size);
    source->unmap();
    signalFromHost(semaphore.get());
    queue->waitForCommandFence(fence.get());

    std::array<uint8_t, Size> copied;
    memcpy(copied.data(), readback->map(), Size);
    readback->unmap();
    EXPECT_EQ(copied, written) << "the copy ran before the semaphore was signalled";
}

} // namespace
} // namespace vantil::test
