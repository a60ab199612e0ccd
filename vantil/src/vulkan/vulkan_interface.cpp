/*
 * Brings up the Vulkan instance and hands out devices made from it. The constructor does the work
 * in one pass: it loads the loader library, checks extensions, adds validation on request, creates
 * the instance, then loads the instance functions and lists the device names. A step that stops it
 * prints its reason and returns with `instance` still null, which the factory functions at the end
 * turn into a null pointer. Functions in `global` are used before the instance exists, those in
 * `fn` once it does.
 */
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "vulkan/vulkan_common.h"
#include "vulkan/vulkan_device.h"
#include "vulkan/vulkan_window.h"

namespace vantil {

namespace {

// The instance extensions the backend needs: surfaces, and the window
// system's surface (its name is a constant, initialised before this set).
const std::unordered_set<std::string> RequiredInstanceExtensions = {
    VK_KHR_SURFACE_EXTENSION_NAME,
    VulkanWindowSurfaceExtension,
};

// Extensions named here are enabled where installed, and their absence is no error. While the set
// is empty, supportedOptional stays empty too.
const std::unordered_set<std::string> OptionalInstanceExtensions = {};

const char* const ValidationLayerName = "VK_LAYER_KHRONOS_validation";

VKAPI_ATTR VkBool32 VKAPI_CALL debugMessengerCallback(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                      VkDebugUtilsMessageTypeFlagsEXT,
                                                      const VkDebugUtilsMessengerCallbackDataEXT* data, void* userData) {
    // The user data is the `this` pointer stored in messengerInfo, so the interface must stay at
    // its address for as long as the instance can report messages.
    const VulkanInterface* renderInterface = static_cast<const VulkanInterface*>(userData);
    if (renderInterface != nullptr && renderInterface->validationCallback != nullptr && data != nullptr) {
        const bool isError = (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) != 0;
        renderInterface->validationCallback(renderInterface->validationUserData, isError, data->pMessage != nullptr ? data->pMessage : "");
    }
    // VK_FALSE lets the Vulkan call that raised the message carry on; VK_TRUE would ask the layer
    // to abort it.
    return VK_FALSE;
}

} // namespace

VulkanInterface::VulkanInterface(const VulkanInterfaceOptions& options) {
    // Set before the instance exists, because vkCreateInstance itself can already report through
    // debugMessengerCallback, which reads these two fields.
    validationCallback = options.validationCallback;
    validationUserData = options.validationUserData;
    withheld = options.withheld;

    // Load the loader library and its global entry points.
    VkResult result = loadVulkanLibrary(options.loaderLibraryName, global);
    if (result != VK_SUCCESS) {
        printVulkanError("volkInitialize", result);
        return;
    }

    appInfo.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    appInfo.pApplicationName = "vantil";
    appInfo.applicationVersion = VK_MAKE_VERSION(1, 0, 0);
    appInfo.pEngineName = "vantil";
    appInfo.engineVersion = VK_MAKE_VERSION(1, 0, 0);
    appInfo.apiVersion = VK_API_VERSION_1_2;

    // Negotiate the instance extensions.
    uint32_t extensionCount = 0;
    global.vkEnumerateInstanceExtensionProperties(nullptr, &extensionCount, nullptr);
    std::vector<VkExtensionProperties> availableExtensions(extensionCount);
    global.vkEnumerateInstanceExtensionProperties(nullptr, &extensionCount, availableExtensions.data());
    availableExtensions.resize(extensionCount);

    // Starts as a copy of the required names and loses each one that is found, so what remains is
    // what the system lacks. With just one of the two names installed, the other is printed and no
    // instance is created.
    std::unordered_set<std::string> missingRequired = RequiredInstanceExtensions;
    std::unordered_set<std::string> supportedOptional;
    for (const VkExtensionProperties& extension : availableExtensions) {
        missingRequired.erase(extension.extensionName);
        if (OptionalInstanceExtensions.count(extension.extensionName) != 0) {
            supportedOptional.insert(extension.extensionName);
        }
    }
    if (!missingRequired.empty()) {
        for (const std::string& name : missingRequired) {
            fprintf(stderr, "Missing required extension: %s.\n", name.c_str());
        }
        fprintf(stderr, "Unable to create instance. Required extensions are missing.\n");
        return;
    }

    // These are pointers into the strings of the two sets, not copies, so neither set may change
    // before vkCreateInstance has returned.
    std::vector<const char*> enabledExtensions;
    for (const std::string& name : RequiredInstanceExtensions) {
        enabledExtensions.push_back(name.c_str());
    }
    for (const std::string& name : supportedOptional) {
        enabledExtensions.push_back(name.c_str());
    }

    // Validation for tests and developer tools: only when asked for and when
    // both the layer and the debug-utils extension are installed.
    std::vector<const char*> enabledLayers;
    // Declared outside the validation branch since it is used twice: chained to the instance
    // creation and again to create the messenger.
    VkDebugUtilsMessengerCreateInfoEXT messengerInfo = vkStruct<VkDebugUtilsMessengerCreateInfoEXT>(VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT);
    bool validation = false;
    if (validationCallback != nullptr && global.vkEnumerateInstanceLayerProperties != nullptr) {
        uint32_t layerCount = 0;
        global.vkEnumerateInstanceLayerProperties(&layerCount, nullptr);
        std::vector<VkLayerProperties> layers(layerCount);
        global.vkEnumerateInstanceLayerProperties(&layerCount, layers.data());
        layers.resize(layerCount);
        bool layerFound = false;
        for (const VkLayerProperties& layer : layers) {
            layerFound = layerFound || strcmp(layer.layerName, ValidationLayerName) == 0;
        }
        bool debugUtilsFound = false;
        for (const VkExtensionProperties& extension : availableExtensions) {
            debugUtilsFound = debugUtilsFound || strcmp(extension.extensionName, VK_EXT_DEBUG_UTILS_EXTENSION_NAME) == 0;
        }
        if (layerFound && debugUtilsFound) {
            validation = true;
            enabledLayers.push_back(ValidationLayerName);
            enabledExtensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
            messengerInfo.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
            messengerInfo.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                                        VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
            messengerInfo.pfnUserCallback = debugMessengerCallback;
            messengerInfo.pUserData = this;
        }
    }

    VkInstanceCreateInfo createInfo = vkStruct<VkInstanceCreateInfo>(VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO);
    // Chaining the messenger settings covers messages from vkCreateInstance and vkDestroyInstance,
    // which run when the separate messenger does not exist yet or is already gone.
    createInfo.pNext = validation ? &messengerInfo : nullptr;
    createInfo.flags = 0;
    createInfo.pApplicationInfo = &appInfo;
    createInfo.enabledLayerCount = uint32_t(enabledLayers.size());
    createInfo.ppEnabledLayerNames = enabledLayers.empty() ? nullptr : enabledLayers.data();
    createInfo.enabledExtensionCount = uint32_t(enabledExtensions.size());
    createInfo.ppEnabledExtensionNames = enabledExtensions.data();
    VkInstance created = VK_NULL_HANDLE;
    result = global.vkCreateInstance(&createInfo, nullptr, &created);
    if (result != VK_SUCCESS) {
        printVulkanError("vkCreateInstance", result);
        return;
    }

    // `fn` has to be filled before the first call through it below, and the destructor relies on
    // it whenever `instance` is set.
    loadInstanceFunctions(global, created, fn);
    instance = created;
    capabilities.shaderFormat = RenderShaderFormat::SPIRV;

    if (validation && fn.vkCreateDebugUtilsMessengerEXT != nullptr) {
        fn.vkCreateDebugUtilsMessengerEXT(instance, &messengerInfo, nullptr, &debugMessenger);
    }

    // The names of the usable physical devices.
    uint32_t deviceCount = 0;
    fn.vkEnumeratePhysicalDevices(instance, &deviceCount, nullptr);
    std::vector<VkPhysicalDevice> physicalDevices(deviceCount);
    fn.vkEnumeratePhysicalDevices(instance, &deviceCount, physicalDevices.data());
    physicalDevices.resize(deviceCount);
    for (VkPhysicalDevice physicalDevice : physicalDevices) {
        VkPhysicalDeviceProperties properties{};
        fn.vkGetPhysicalDeviceProperties(physicalDevice, &properties);
        // The core device types run from OTHER (0) to CPU (4), so a type of 5 or more is left out
        // of the list.
        if (uint32_t(properties.deviceType) > uint32_t(VK_PHYSICAL_DEVICE_TYPE_CPU)) {
            continue;
        }
        deviceNames.emplace_back(properties.deviceName);
    }
}

// The messenger belongs to the instance and has to go first. After a failed construction
// `instance` is null and `fn` was never loaded, so nothing is called.
VulkanInterface::~VulkanInterface() {
    if (instance != VK_NULL_HANDLE) {
        if (debugMessenger != VK_NULL_HANDLE) {
            fn.vkDestroyDebugUtilsMessengerEXT(instance, debugMessenger, nullptr);
        }
        fn.vkDestroyInstance(instance, nullptr);
    }
}

std::unique_ptr<RenderDevice> VulkanInterface::createDevice(const std::string& preferredDeviceName) {
    auto device = std::make_unique<VulkanDevice>(this, preferredDeviceName);
    // A device whose construction failed has a null handle; returning here destroys that object
    // and gives the caller null.
    if (device->vk == VK_NULL_HANDLE) {
        return nullptr;
    }
    return device;
}

std::unique_ptr<RenderInterface> createVulkanInterface(const VulkanInterfaceOptions& options) {
    auto created = std::make_unique<VulkanInterface>(options);
    if (created->instance == VK_NULL_HANDLE) {
        return nullptr;
    }
    return created;
}

std::unique_ptr<RenderInterface> createVulkanInterface() {
    return createVulkanInterface(VulkanInterfaceOptions());
}

// A non-null result does not prove that validation runs: when the layer or the debug-utils
// extension is not installed, the instance is created without it and the callback stays silent.
std::unique_ptr<RenderInterface> createVulkanInterfaceWithValidation(VulkanValidationCallback callback, void* userData) {
    VulkanInterfaceOptions options;
    options.validationCallback = callback;
    options.validationUserData = userData;
    return createVulkanInterface(options);
}

} // namespace vantil
