#pragma once
// The window-system side of the Vulkan backend: the loader library's name,
// the surface of a native window and its client size. One implementation per
// window system, chosen by the build: vulkan_window_x11.cpp (Xlib, on POSIX
// systems) and vulkan_window_win32.cpp (Windows).

#include <cstdint>

#include "vantil/render_records.h"
#include "vulkan/vulkan_headers.h"

namespace vantil {

class VulkanInterface;

// The window system's surface extension, required of the instance.
extern const char* const VulkanWindowSurfaceExtension;

// Creates the surface of `window`; prints the failing call and returns
// VK_NULL_HANDLE on failure.
VkSurfaceKHR createWindowSurface(const VulkanInterface* renderInterface, const RenderWindow& window);

// The window's client size. A window that is not shown (unmapped or
// minimised) has a client size of zero, as a minimised window has no client
// area.
void getWindowClientSize(const RenderWindow& window, uint32_t& width, uint32_t& height);

} // namespace vantil
