#include "vulkan/vulkan_loader.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/platform.h"

namespace vantil {

namespace {

// The Vulkan backend's process-wide state, in one record: the loader
// libraries opened so far, by name, under `mutex`. Created on first use and
// never destroyed: the libraries stay loaded for the life of the process,
// since instances and devices created through them may live until exit. No
// test reset, for the same reason.
struct LoaderState {
    std::mutex mutex;
    std::map<std::string, std::unique_ptr<platform::DynamicLibrary>> libraries;
};

LoaderState& loaderState() {
    static LoaderState* const state = new LoaderState();
    return *state;
}

// Fetches a device entry point, falling back to the name it had as an
// extension before it became core.
PFN_vkVoidFunction deviceProcAddr(PFN_vkGetDeviceProcAddr getDeviceProcAddr, VkDevice device, const char* name) {
    PFN_vkVoidFunction function = getDeviceProcAddr(device, name);
    if (function != nullptr) {
        return function;
    }
    static const std::pair<const char*, const char*> aliases[] = {
        {"vkGetBufferDeviceAddress", "vkGetBufferDeviceAddressKHR"},
        {"vkGetBufferMemoryRequirements2", "vkGetBufferMemoryRequirements2KHR"},
        {"vkGetImageMemoryRequirements2", "vkGetImageMemoryRequirements2KHR"},
    };
    for (const auto& [core, extension] : aliases) {
        if (std::string(name) == core) {
            return getDeviceProcAddr(device, extension);
        }
    }
    return nullptr;
}

} // namespace

VkResult loadVulkanLibrary(const char* libraryName, VulkanGlobalFunctions& out) {
    out = VulkanGlobalFunctions();
    platform::DynamicLibrary* library = nullptr;
    {
        LoaderState& loader = loaderState();
        std::lock_guard<std::mutex> lock(loader.mutex);
        auto& libraries = loader.libraries;
        auto found = libraries.find(libraryName);
        if (found == libraries.end()) {
            std::unique_ptr<platform::DynamicLibrary> opened = platform::DynamicLibrary::open(libraryName);
            if (opened == nullptr) {
                return VK_ERROR_INITIALIZATION_FAILED;
            }
            found = libraries.emplace(libraryName, std::move(opened)).first;
        }
        library = found->second.get();
    }

    out.vkGetInstanceProcAddr = reinterpret_cast<PFN_vkGetInstanceProcAddr>(library->symbol("vkGetInstanceProcAddr"));
    if (out.vkGetInstanceProcAddr == nullptr) {
        return VK_ERROR_INITIALIZATION_FAILED;
    }
#define VANTIL_VK_LOAD_GLOBAL(name) out.name = reinterpret_cast<PFN_##name>(out.vkGetInstanceProcAddr(VK_NULL_HANDLE, #name));
    VANTIL_VK_GLOBAL_FUNCTIONS(VANTIL_VK_LOAD_GLOBAL)
#undef VANTIL_VK_LOAD_GLOBAL
    if (out.vkCreateInstance == nullptr || out.vkEnumerateInstanceExtensionProperties == nullptr) {
        return VK_ERROR_INITIALIZATION_FAILED;
    }
    return VK_SUCCESS;
}

void loadInstanceFunctions(const VulkanGlobalFunctions& global, VkInstance instance, VulkanInstanceFunctions& out) {
    out = VulkanInstanceFunctions();
#define VANTIL_VK_LOAD_INSTANCE(name) out.name = reinterpret_cast<PFN_##name>(global.vkGetInstanceProcAddr(instance, #name));
    VANTIL_VK_INSTANCE_FUNCTIONS(VANTIL_VK_LOAD_INSTANCE)
#undef VANTIL_VK_LOAD_INSTANCE
}

void loadDeviceFunctions(const VulkanInstanceFunctions& instanceFunctions, VkDevice device, VulkanDeviceFunctions& out) {
    out = VulkanDeviceFunctions();
    PFN_vkGetDeviceProcAddr getDeviceProcAddr = instanceFunctions.vkGetDeviceProcAddr;
    if (getDeviceProcAddr == nullptr) {
        return;
    }
#define VANTIL_VK_LOAD_DEVICE(name) out.name = reinterpret_cast<PFN_##name>(deviceProcAddr(getDeviceProcAddr, device, #name));
    VANTIL_VK_DEVICE_FUNCTIONS(VANTIL_VK_LOAD_DEVICE)
#undef VANTIL_VK_LOAD_DEVICE
}

} // namespace vantil
