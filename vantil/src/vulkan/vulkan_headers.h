#pragma once
// The Vulkan headers as the backend uses them: no prototypes (every entry
// point comes from our loader) and the X11 surface extension's declarations.

#ifndef VK_NO_PROTOTYPES
#define VK_NO_PROTOTYPES
#endif
#include <vulkan/vulkan_core.h>
// Declarations of the provisional extensions (the portability subset).
#include <vulkan/vulkan_beta.h>

#include <X11/Xlib.h>
#include <vulkan/vulkan_xlib.h>

// Xlib defines these as macros; they collide with our own names.
#ifdef None
#undef None
#endif
#ifdef Bool
#undef Bool
#endif
#ifdef Status
#undef Status
#endif
#ifdef Success
#undef Success
#endif
#ifdef Always
#undef Always
#endif

// A Vulkan structure with its type set and every other field zero.
template <typename T>
inline T vkStruct(VkStructureType type) {
    T structure{};
    structure.sType = type;
    return structure;
}
