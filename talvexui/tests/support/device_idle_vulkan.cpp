// Waiting for the Vulkan device to be idle, which the abstract interface does
// not offer: presentations still wait on their semaphores after the last
// frame's fence, and the semaphores may only be destroyed once they are done.

#include "vulkan/vulkan_device.h"

namespace talvexui::test {

void wait_device_idle(vantil::RenderDevice* device) {
    auto* vulkanDevice = static_cast<vantil::VulkanDevice*>(device);
    vulkanDevice->fn.vkDeviceWaitIdle(vulkanDevice->vk);
}

} // namespace talvexui::test
