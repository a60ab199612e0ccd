// Waiting for the device needs the backend: the abstract interface has no such
// call, and tests must not release what a presentation still waits on.

#include "gpu_test_support.h"
#include "vulkan/vulkan_device.h"

namespace vantil::test {

void waitForDeviceIdle(RenderDevice& device) {
    if (auto* vulkan = dynamic_cast<VulkanDevice*>(&device)) {
        vulkan->fn.vkDeviceWaitIdle(vulkan->vk);
    }
}

} // namespace vantil::test
