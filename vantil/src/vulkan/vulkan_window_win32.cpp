// The Vulkan backend on Windows: the system loader "vulkan-1.dll", and Win32
// surfaces of a window handle (RenderWindow::window holds the HWND; the
// module handle is the program's own).
#include "vulkan/vulkan_common.h"
#include "vulkan/vulkan_device.h"
#include "vulkan/vulkan_window.h"

// After our own headers: windows.h defines macros that collide with names.
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX // the C++ library may have set it
#define NOMINMAX
#endif
#include <windows.h>

// Needs the types of windows.h.
#include <vulkan/vulkan_win32.h>

namespace vantil {

const char* const VulkanLoaderLibraryName = "vulkan-1.dll";
const char* const VulkanWindowSurfaceExtension = VK_KHR_WIN32_SURFACE_EXTENSION_NAME;

namespace {
HWND windowHandle(const RenderWindow& window) {
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(window.window));
}
} // namespace

VkSurfaceKHR createWindowSurface(const VulkanInterface* renderInterface, const RenderWindow& window) {
    const auto create = reinterpret_cast<PFN_vkCreateWin32SurfaceKHR>(
        renderInterface->global.vkGetInstanceProcAddr(renderInterface->instance, "vkCreateWin32SurfaceKHR"));
    VkWin32SurfaceCreateInfoKHR createInfo = vkStruct<VkWin32SurfaceCreateInfoKHR>(VK_STRUCTURE_TYPE_WIN32_SURFACE_CREATE_INFO_KHR);
    createInfo.hinstance = GetModuleHandleW(nullptr);
    createInfo.hwnd = windowHandle(window);
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    VkResult result =
        create != nullptr ? create(renderInterface->instance, &createInfo, nullptr, &surface) : VK_ERROR_EXTENSION_NOT_PRESENT;
    if (result != VK_SUCCESS) {
        printVulkanError("vkCreateWin32SurfaceKHR", result);
        return VK_NULL_HANDLE;
    }
    return surface;
}

void getWindowClientSize(const RenderWindow& window, uint32_t& width, uint32_t& height) {
    width = 0;
    height = 0;
    const HWND handle = windowHandle(window);
    // A hidden or minimised window has no client area to present to.
    if (handle == nullptr || !IsWindowVisible(handle) || IsIconic(handle)) {
        return;
    }
    RECT rect {};
    if (!GetClientRect(handle, &rect)) {
        return;
    }
    width = uint32_t(rect.right > rect.left ? rect.right - rect.left : 0);
    height = uint32_t(rect.bottom > rect.top ? rect.bottom - rect.top : 0);
}

} // namespace vantil
