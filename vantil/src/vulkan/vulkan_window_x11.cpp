#include <X11/Xlib.h>

#include "vulkan/vulkan_common.h"
#include "vulkan/vulkan_device.h"
#include "vulkan/vulkan_window.h"

namespace vantil {

const char* const VulkanWindowSurfaceExtension = VK_KHR_XLIB_SURFACE_EXTENSION_NAME;

VkSurfaceKHR createWindowSurface(const VulkanInterface* renderInterface, const RenderWindow& window) {
    VkXlibSurfaceCreateInfoKHR createInfo = vkStruct<VkXlibSurfaceCreateInfoKHR>(VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR);
    createInfo.dpy = static_cast<Display*>(window.display);
    createInfo.window = static_cast<Window>(window.window);
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    VkResult result = renderInterface->fn.vkCreateXlibSurfaceKHR(renderInterface->instance, &createInfo, nullptr, &surface);
    if (result != VK_SUCCESS) {
        printVulkanError("vkCreateXlibSurfaceKHR", result);
        return VK_NULL_HANDLE;
    }
    return surface;
}

void getWindowClientSize(const RenderWindow& window, uint32_t& width, uint32_t& height) {
    width = 0;
    height = 0;
    auto* display = static_cast<Display*>(window.display);
    if (display == nullptr || window.window == 0) {
        return;
    }
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, static_cast<Window>(window.window), &attributes) == 0) {
        return;
    }
    if (attributes.map_state != IsViewable) {
        return;
    }
    width = uint32_t(attributes.width > 0 ? attributes.width : 0);
    height = uint32_t(attributes.height > 0 ? attributes.height : 0);
}

} // namespace vantil
