// The Vulkan backend on X11 (POSIX systems): the system loader, and Xlib
// surfaces of a Display and a Window.
#include "vulkan/vulkan_common.h"
#include "vulkan/vulkan_device.h"
#include "vulkan/vulkan_window.h"

// After our own headers: Xlib defines macros (None, Bool, Status, Success,
// Always) that collide with our names.
#include <X11/Xlib.h>
#include <vulkan/vulkan_xlib.h>

namespace vantil {

const char* const VulkanLoaderLibraryName = "libvulkan.so.1";
const char* const VulkanWindowSurfaceExtension = VK_KHR_XLIB_SURFACE_EXTENSION_NAME;

VkSurfaceKHR createWindowSurface(const VulkanInterface* renderInterface, const RenderWindow& window) {
    const auto create = reinterpret_cast<PFN_vkCreateXlibSurfaceKHR>(
        renderInterface->global.vkGetInstanceProcAddr(renderInterface->instance, "vkCreateXlibSurfaceKHR"));
    VkXlibSurfaceCreateInfoKHR createInfo = vkStruct<VkXlibSurfaceCreateInfoKHR>(VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR);
    createInfo.dpy = static_cast<Display*>(window.display);
    createInfo.window = static_cast<Window>(window.window);
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    VkResult result = create != nullptr ? create(renderInterface->instance, &createInfo, nullptr, &surface) : VK_ERROR_EXTENSION_NOT_PRESENT;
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
