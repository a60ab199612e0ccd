// What the tests need of the Vulkan backend beyond the abstract interface:
// interfaces whose devices withhold capabilities, waiting for the device
// (tests must not release what a presentation still waits on), and the
// presents a swap chain has queued.

#include "gpu_test_support.h"
#include "platform/platform.h"
#include "vulkan/vulkan_device.h"
#include "vulkan/vulkan_swap_chain.h"
#include "window_support.h"

namespace vantil::test {

std::unique_ptr<RenderInterface> createTestInterface(ValidationRecorder& validation, const WithheldCapabilities& withheld) {
    VulkanInterfaceOptions options;
    options.validationCallback = &ValidationRecorder::callback;
    options.validationUserData = &validation;
    options.withheld.descriptorIndexing = withheld.descriptorIndexing;
    options.withheld.raytracing = withheld.raytracing;
    options.withheld.loadStoreOpNone = withheld.loadStoreOpNone;
    return createVulkanInterface(options);
}

bool direct3D12BindsDescriptorTables() {
    if (!platform::running_under_wine()) {
        return true;
    }
    const std::unique_ptr<RenderInterface> vulkan = createVulkanInterface(VulkanInterfaceOptions());
    const std::unique_ptr<RenderDevice> device = vulkan != nullptr ? vulkan->createDevice("") : nullptr;
    return device != nullptr && device->getCapabilities().descriptorIndexing;
}

void waitForDeviceIdle(RenderDevice& device) {
    if (auto* vulkan = dynamic_cast<VulkanDevice*>(&device)) {
        vulkan->fn.vkDeviceWaitIdle(vulkan->vk);
    }
}

uint64_t presentsQueued(const RenderSwapChain& chain) {
    if (const auto* vulkan = dynamic_cast<const VulkanSwapChain*>(&chain)) {
        return vulkan->presentsQueued;
    }
    return 0;
}

} // namespace vantil::test
