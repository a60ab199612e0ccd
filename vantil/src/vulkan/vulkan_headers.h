#pragma once
// The Vulkan headers as the backend uses them: no prototypes (every entry
// point comes from our loader). The window system's surface declarations are
// included only by its own file (vulkan_window_<system>.cpp), so no window
// system's headers reach the rest of the backend.

#ifndef VK_NO_PROTOTYPES
#define VK_NO_PROTOTYPES
#endif
#include <vulkan/vulkan_core.h>
// Declarations of the provisional extensions (the portability subset).
#include <vulkan/vulkan_beta.h>

// A Vulkan structure with its type set and every other field zero.
template <typename T>
inline T vkStruct(VkStructureType type) {
    T structure{};
    structure.sType = type;
    return structure;
}
