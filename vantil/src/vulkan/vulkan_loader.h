/*
 * Declares three tables of Vulkan function pointers and the functions that fill them. Each table
 * is built from an X-macro list, which is expanded here to declare the members and in
 * vulkan_loader.cpp to fetch them, so a member and its lookup cannot drift apart. The tables are
 * filled in a chain: loadVulkanLibrary yields the global table, whose vkCreateInstance makes the
 * instance that loadInstanceFunctions needs, and the instance table's vkGetDeviceProcAddr then
 * serves loadDeviceFunctions. The two later loaders return no result, so a failed lookup shows
 * only as a null member.
 */
#pragma once
// Our function loader for Vulkan. The system's Vulkan loader library is opened
// at run time (so a machine without it gets an error code instead of a failed
// program start) and every entry point is fetched through it: the global ones
// from the library, the instance ones per instance, the device ones per device
// (device-level pointers skip the loader's dispatch).
//
// The tables are plain structs of function pointers; an entry is null when
// the loader, the instance or the device does not offer it (an extension that
// was not enabled, for instance). Callers check capabilities before calling
// an extension entry point.

#include "vulkan/vulkan_headers.h"

namespace vantil {

// Entry points that exist before there is an instance; loadVulkanLibrary asks for them with a null
// instance handle. It fails when vkCreateInstance or vkEnumerateInstanceExtensionProperties comes
// back null, but accepts the table without the other two. vkEnumerateInstanceVersion in particular
// is absent from a Vulkan 1.0 loader, so test it before calling. vkGetInstanceProcAddr is not
// listed because it comes from the library's own symbol table and is the means of fetching these.
// An entry's spelling must match Vulkan's exactly, as it is used both as the lookup string and as
// part of the PFN_ type name.
#define VANTIL_VK_GLOBAL_FUNCTIONS(X)      \
    X(vkCreateInstance)                    \
    X(vkEnumerateInstanceExtensionProperties) \
    X(vkEnumerateInstanceLayerProperties)  \
    X(vkEnumerateInstanceVersion)

// Entry points looked up once an instance exists. vkGetDeviceProcAddr has to stay in this list:
// loadDeviceFunctions reads it from the instance table, and without it the whole device table
// stays null. The KHR surface entries and the EXT debug messenger entries belong to instance
// extensions, so they depend on what was enabled when the instance was created. Names are looked
// up exactly as written; the fallback to an extension's name exists for device functions alone, so
// the entries ending in 2 are not retried with a KHR suffix.
#define VANTIL_VK_INSTANCE_FUNCTIONS(X)              \
    X(vkDestroyInstance)                             \
    X(vkEnumeratePhysicalDevices)                    \
    X(vkGetPhysicalDeviceProperties)                 \
    X(vkGetPhysicalDeviceProperties2)                \
    X(vkGetPhysicalDeviceFeatures2)                  \
    X(vkGetPhysicalDeviceQueueFamilyProperties)      \
    X(vkGetPhysicalDeviceMemoryProperties)           \
    X(vkGetPhysicalDeviceFormatProperties)           \
    X(vkEnumerateDeviceExtensionProperties)          \
    X(vkCreateDevice)                                \
    X(vkGetDeviceProcAddr)                           \
    X(vkDestroySurfaceKHR)                           \
    X(vkGetPhysicalDeviceSurfaceSupportKHR)          \
    X(vkGetPhysicalDeviceSurfaceCapabilitiesKHR)     \
    X(vkGetPhysicalDeviceSurfaceFormatsKHR)          \
    X(vkGetPhysicalDeviceSurfacePresentModesKHR)     \
    X(vkCreateDebugUtilsMessengerEXT)                \
    X(vkDestroyDebugUtilsMessengerEXT)

// Entry points that act on a device or on its queues and command buffers, which is why the vkQueue
// and vkCmd families are here and not in the instance list. Adding a line both declares the member
// and fetches it. A function that older devices offer only under an extension's name also needs a
// row in the alias table of deviceProcAddr, as vkGetBufferDeviceAddress has. The entries with a
// KHR or GOOGLE suffix, for swapchains, present timing, acceleration structures and ray tracing,
// come from device extensions and are null unless the matching one is enabled.
#define VANTIL_VK_DEVICE_FUNCTIONS(X)                                                                                                      \
    X(vkDestroyDevice)                                                                                                                     \
    X(vkGetDeviceQueue)                                                                                                                    \
    X(vkQueueSubmit)                                                                                                                       \
    X(vkDeviceWaitIdle)                                                                                                                    \
    X(vkQueueWaitIdle)                                                                                                                     \
    X(vkAllocateMemory)                                                                                                                    \
    X(vkFreeMemory)                                                                                                                        \
    X(vkMapMemory)                                                                                                                         \
    X(vkUnmapMemory)                                                                                                                       \
    X(vkFlushMappedMemoryRanges)                                                                                                           \
    X(vkInvalidateMappedMemoryRanges)                                                                                                      \
    X(vkBindBufferMemory)                                                                                                                  \
    X(vkBindImageMemory)                                                                                                                   \
    X(vkGetBufferMemoryRequirements2)                                                                                                      \
    X(vkGetImageMemoryRequirements2)                                                                                                       \
    X(vkCreateBuffer)                                                                                                                      \
    X(vkDestroyBuffer)                                                                                                                     \
    X(vkCreateBufferView)                                                                                                                  \
    X(vkDestroyBufferView)                                                                                                                 \
    X(vkCreateImage)                                                                                                                       \
    X(vkDestroyImage)                                                                                                                      \
    X(vkCreateImageView)                                                                                                                   \
    X(vkDestroyImageView)                                                                                                                  \
    X(vkCreateSampler)                                                                                                                     \
    X(vkDestroySampler)                                                                                                                    \
    X(vkGetBufferDeviceAddress)                                                                                                            \
    X(vkCreateShaderModule)                                                                                                                \
    X(vkDestroyShaderModule)                                                                                                               \
    X(vkCreateDescriptorSetLayout)                                                                                                         \
    X(vkDestroyDescriptorSetLayout)                                                                                                        \
    X(vkCreatePipelineLayout)                                                                                                              \
    X(vkDestroyPipelineLayout)                                                                                                             \
    X(vkCreateDescriptorPool)                                                                                                              \
    X(vkDestroyDescriptorPool)                                                                                                             \
    X(vkAllocateDescriptorSets)                                                                                                            \
    X(vkUpdateDescriptorSets)                                                                                                              \
    X(vkCreateComputePipelines)                                                                                                            \
    X(vkCreateGraphicsPipelines)                                                                                                           \
    X(vkDestroyPipeline)                                                                                                                   \
    X(vkCreateRenderPass)                                                                                                                  \
    X(vkDestroyRenderPass)                                                                                                                 \
    X(vkCreateFramebuffer)                                                                                                                 \
    X(vkDestroyFramebuffer)                                                                                                                \
    X(vkCreateFence)                                                                                                                       \
    X(vkDestroyFence)                                                                                                                      \
    X(vkWaitForFences)                                                                                                                     \
    X(vkResetFences)                                                                                                                       \
    X(vkGetFenceStatus)                                                                                                                    \
    X(vkCreateSemaphore)                                                                                                                   \
    X(vkDestroySemaphore)                                                                                                                  \
    X(vkCreateQueryPool)                                                                                                                   \
    X(vkDestroyQueryPool)                                                                                                                  \
    X(vkGetQueryPoolResults)                                                                                                               \
    X(vkCreateCommandPool)                                                                                                                 \
    X(vkDestroyCommandPool)                                                                                                                \
    X(vkAllocateCommandBuffers)                                                                                                            \
    X(vkFreeCommandBuffers)                                                                                                                \
    X(vkResetCommandBuffer)                                                                                                                \
    X(vkBeginCommandBuffer)                                                                                                                \
    X(vkEndCommandBuffer)                                                                                                                  \
    X(vkCmdPipelineBarrier)                                                                                                                \
    X(vkCmdDispatch)                                                                                                                       \
    X(vkCmdDraw)                                                                                                                           \
    X(vkCmdDrawIndexed)                                                                                                                    \
    X(vkCmdBindPipeline)                                                                                                                   \
    X(vkCmdPushConstants)                                                                                                                  \
    X(vkCmdBindDescriptorSets)                                                                                                             \
    X(vkCmdBindIndexBuffer)                                                                                                                \
    X(vkCmdBindVertexBuffers)                                                                                                              \
    X(vkCmdSetViewport)                                                                                                                    \
    X(vkCmdSetScissor)                                                                                                                     \
    X(vkCmdSetDepthBias)                                                                                                                   \
    X(vkCmdBeginRenderPass)                                                                                                                \
    X(vkCmdEndRenderPass)                                                                                                                  \
    X(vkCmdClearAttachments)                                                                                                               \
    X(vkCmdCopyBuffer)                                                                                                                     \
    X(vkCmdCopyBufferToImage)                                                                                                              \
    X(vkCmdCopyImageToBuffer)                                                                                                              \
    X(vkCmdCopyImage)                                                                                                                      \
    X(vkCmdResolveImage)                                                                                                                   \
    X(vkCmdResetQueryPool)                                                                                                                 \
    X(vkCmdWriteTimestamp)                                                                                                                 \
    X(vkCreateSwapchainKHR)                                                                                                                \
    X(vkDestroySwapchainKHR)                                                                                                               \
    X(vkGetSwapchainImagesKHR)                                                                                                             \
    X(vkAcquireNextImageKHR)                                                                                                               \
    X(vkQueuePresentKHR)                                                                                                                   \
    X(vkWaitForPresentKHR)                                                                                                                 \
    X(vkGetRefreshCycleDurationGOOGLE)                                                                                                     \
    X(vkCreateAccelerationStructureKHR)                                                                                                    \
    X(vkDestroyAccelerationStructureKHR)                                                                                                   \
    X(vkGetAccelerationStructureDeviceAddressKHR)                                                                                          \
    X(vkGetAccelerationStructureBuildSizesKHR)                                                                                             \
    X(vkCmdBuildAccelerationStructuresKHR)                                                                                                 \
    X(vkCreateRayTracingPipelinesKHR)                                                                                                      \
    X(vkGetRayTracingShaderGroupHandlesKHR)                                                                                                \
    X(vkCmdTraceRaysKHR)

// Turns one list entry into one member: X(vkQueueSubmit) becomes "PFN_vkQueueSubmit vkQueueSubmit
// = nullptr;". The null initializer matters beyond construction, since each load function begins
// by assigning a freshly built table to its output, which wipes pointers left from an earlier
// load. The macro is undefined after the structs so that it does not leak into the files that
// include this header.
#define VANTIL_VK_DECLARE_POINTER(name) PFN_##name name = nullptr;

// The starting point for every other lookup. Its pointers stay usable for the life of the process
// because the library they come from is never closed. When loadVulkanLibrary fails, the table may
// be empty or partly filled, depending on the step that failed, so go by the returned result and
// not by a single non-null member.
struct VulkanGlobalFunctions {
    // Declared by hand because it is found by symbol name in the opened library, before any list
    // can be expanded. loadInstanceFunctions calls it without a null check, so the table must come
    // from a successful loadVulkanLibrary.
    PFN_vkGetInstanceProcAddr vkGetInstanceProcAddr = nullptr;
    // The macro is passed by name and applied to each entry, giving one pointer member per entry
    // in list order. The members carry the Vulkan function names, so a call reads like the plain
    // API with the table in front.
    VANTIL_VK_GLOBAL_FUNCTIONS(VANTIL_VK_DECLARE_POINTER)
};

// Belongs to the one instance it was loaded for. Its pointers may be used with that instance and
// the objects made from it, and not after the instance is destroyed; a second instance needs its
// own table. Loading overwrites the whole struct without a lock, so finish loading before other
// threads read it.
struct VulkanInstanceFunctions {
    // Members that stay null here report nothing by themselves. The memory allocator, for
    // instance, tests vkGetPhysicalDeviceMemoryProperties in its create function and refuses to
    // start without it.
    VANTIL_VK_INSTANCE_FUNCTIONS(VANTIL_VK_DECLARE_POINTER)
};

// Belongs to the one device it was loaded for. The pointers lead straight to that device's
// implementation, so calling them with another device's handles is invalid, and they end with the
// device. If the instance table has no vkGetDeviceProcAddr, loading returns early with every
// member null and no error, so a user of this table should test an entry it cannot do without, as
// VulkanMemoryAllocator::create does with vkAllocateMemory.
struct VulkanDeviceFunctions {
    // The three entries with an alias keep their core names as members even when the KHR version
    // was fetched, so callers need not know which name the device answered to.
    VANTIL_VK_DEVICE_FUNCTIONS(VANTIL_VK_DECLARE_POINTER)
};

#undef VANTIL_VK_DECLARE_POINTER

// The library name of the system's Vulkan loader on this platform; defined
// beside the window system's surface (vulkan_window_<system>.cpp).
extern const char* const VulkanLoaderLibraryName;

// Opens the loader library `libraryName` (once per process and name; it stays
// loaded) and fetches vkGetInstanceProcAddr and the global entry points.
// VK_ERROR_INITIALIZATION_FAILED when the library or vkGetInstanceProcAddr is
// missing. Any thread.
VkResult loadVulkanLibrary(const char* libraryName, VulkanGlobalFunctions& out);

// Fetches every instance-level entry point for `instance`.
void loadInstanceFunctions(const VulkanGlobalFunctions& global, VkInstance instance, VulkanInstanceFunctions& out);

// Fetches every device-level entry point for `device`. A core entry point that
// the device only offers under its extension's name is fetched by that name.
void loadDeviceFunctions(const VulkanInstanceFunctions& instanceFunctions, VkDevice device, VulkanDeviceFunctions& out);

} // namespace vantil
