/*
 * Creates the logical Vulkan device and hands out the backend's objects. The constructor works in
 * a fixed order, each step feeding later ones: physical device, extensions, features, queue
 * families, logical device, device functions, memory allocator, and last the capabilities. A
 * failed step prints its reason and returns with vk still null, so the result has to be checked
 * after construction. The helpers before it choose and query without creating Vulkan objects, and
 * the create methods after it pass this device and the caller's description on to the class
 * concerned.
 */
#include "vulkan/vulkan_device.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <string>
#include <unordered_set>

#include "vantil/render_use_log.h"

#include "vulkan/vulkan_common.h"
#include "vulkan/vulkan_framebuffer.h"
#include "vulkan/vulkan_layouts.h"
#include "vulkan/vulkan_pipelines.h"
#include "vulkan/vulkan_queue.h"
#include "vulkan/vulkan_resources.h"

namespace vantil {

namespace {

// A device lacking one of these names is refused altogether, so a device that cannot present is
// not usable here, even for work without a window.
const std::unordered_set<std::string> RequiredDeviceExtensions = {
    VK_KHR_SWAPCHAIN_EXTENSION_NAME,
};

// A name listed here is enabled on each device that has it, unless the interface withholds it.
// Enabling the extension does not turn its features on: an extension with a feature structure also
// needs a place in DeviceFeatureQuery and in the constructor's create chain. Vulkan demands that
// the portability subset be enabled wherever it is offered, and the acceleration structure
// extension depends on deferred host operations.
const std::unordered_set<std::string> OptionalDeviceExtensions = {
    VK_EXT_DESCRIPTOR_INDEXING_EXTENSION_NAME,
    VK_EXT_SCALAR_BLOCK_LAYOUT_EXTENSION_NAME,
    VK_EXT_ROBUSTNESS_2_EXTENSION_NAME,
    VK_KHR_BUFFER_DEVICE_ADDRESS_EXTENSION_NAME,
    VK_KHR_SAMPLER_MIRROR_CLAMP_TO_EDGE_EXTENSION_NAME,
    VK_KHR_ACCELERATION_STRUCTURE_EXTENSION_NAME,
    VK_KHR_RAY_TRACING_PIPELINE_EXTENSION_NAME,
    VK_KHR_PIPELINE_LIBRARY_EXTENSION_NAME,
    VK_KHR_DEFERRED_HOST_OPERATIONS_EXTENSION_NAME,
    VK_EXT_SAMPLE_LOCATIONS_EXTENSION_NAME,
    VK_EXT_LOAD_STORE_OP_NONE_EXTENSION_NAME,
    VK_KHR_PRESENT_ID_EXTENSION_NAME,
    VK_KHR_PRESENT_WAIT_EXTENSION_NAME,
    VK_GOOGLE_DISPLAY_TIMING_EXTENSION_NAME,
    VK_KHR_PORTABILITY_SUBSET_EXTENSION_NAME,
};

// At most this many VkQueues are requested per family.
constexpr uint32_t MaxQueuesPerFamily = 4;

} // namespace

// Vulkan's own numbering does not follow preference, with integrated as 1 and discrete as 2, hence
// separate scores. A score of 0 never beats the starting best score of 0 in choosePhysicalDevice,
// so a device of another type is taken only when its name is asked for.
uint32_t physicalDeviceTypeScore(VkPhysicalDeviceType type) {
    switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
        return 4;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
        return 3;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
        return 2;
    case VK_PHYSICAL_DEVICE_TYPE_CPU:
        return 1;
    default:
        return 0;
    }
}

// Returns an index into the given list, or -1 if nothing qualifies. The comparison is strict, so
// the first of equal devices wins: integrated, discrete, discrete score 3, 4, 4 and give index 1.
// The name has to match exactly, including case.
int choosePhysicalDevice(const std::vector<VkPhysicalDeviceProperties>& devices, const std::string& preferredName) {
    int chosen = -1;
    uint32_t bestScore = 0;
    for (size_t i = 0; i < devices.size(); i++) {
        const VkPhysicalDeviceProperties& properties = devices[i];
        // Types numbered above CPU are skipped before the name is looked at, so even a matching
        // name does not select them.
        if (uint32_t(properties.deviceType) > uint32_t(VK_PHYSICAL_DEVICE_TYPE_CPU)) {
            continue;
        }
        const uint32_t score = physicalDeviceTypeScore(properties.deviceType);
        const bool nameMatches = preferredName == properties.deviceName;
        if (score > bestScore || nameMatches) {
            chosen = int(i);
            bestScore = score;
            if (nameMatches) {
                // Ends the search at the named device. Without this, a preferred integrated GPU
                // with score 3 would lose to a discrete one with score 4 later in the list.
                break;
            }
        }
    }
    return chosen;
}

// Gives each role the most specialized family that has all its bits, meaning the one with the
// fewest capability bits. With family 0 for graphics, compute and transfer, family 1 for transfer,
// and family 2 for compute and transfer, the picks are 0, 2 and 1. The result is ordered graphics,
// compute, copy, and one family may appear several times.
std::array<uint32_t, 3> pickQueueFamilies(const std::vector<VkQueueFamilyProperties>& families) {
    const VkQueueFlags roles[3] = {
        VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT,
        VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT,
        VK_QUEUE_TRANSFER_BIT,
    };
    // Holds at least one entry so that marking the default pick 0 stays within bounds when the
    // list is empty.
    std::vector<bool> used(std::max<size_t>(families.size(), 1), false);
    std::array<uint32_t, 3> picks {};
    for (int role = 0; role < 3; role++) {
        // Family 0 remains the pick if no family has all the bits of the role.
        uint32_t pick = 0;
        // Starts above the bit count of a real family, so the first match is always taken.
        int pickBits = 32;
        uint32_t pickQueues = 0;
        for (uint32_t i = 0; i < families.size(); i++) {
            const VkQueueFlags flags = families[i].queueFlags;
            if ((flags & roles[role]) != roles[role]) {
                continue;
            }
            const int bits = std::popcount(uint32_t(flags));
            const uint32_t queues = families[i].queueCount;
            bool replace = false;
            if (bits < pickBits) {
                replace = true;
            } else if (bits == pickBits) {
                if (queues > pickQueues) {
                    replace = true;
                } else if (!used[i] && used[pick]) {
                    // Reached when the candidate has as many queues or fewer: a family no role has
                    // taken yet still beats one already in use. With two identical families for
                    // graphics, compute and transfer, the picks are 0, 1 and 0, which keeps
                    // compute off the graphics family.
                    replace = true;
                }
            }
            if (replace) {
                pick = i;
                pickBits = bits;
                pickQueues = queues;
            }
        }
        picks[role] = pick;
        used[pick] = true;
    }
    return picks;
}

namespace {

// The physical device to use: the preferred one by name, else the best kind;
// its name, kind, driver version and vendor go into `description`.
// VK_NULL_HANDLE (with the reason printed) when there is none.
VkPhysicalDevice choosePhysical(
    const VulkanInstanceFunctions& ifn, VkInstance instance, const std::string& preferredDeviceName, RenderDeviceDescription& description) {
    // Vulkan enumerates in two calls, the first for the count and the second for the data. The
    // second call rewrites the count and may return fewer entries, hence the resize after it.
    uint32_t deviceCount = 0;
    ifn.vkEnumeratePhysicalDevices(instance, &deviceCount, nullptr);
    std::vector<VkPhysicalDevice> physicalDevices(deviceCount);
    ifn.vkEnumeratePhysicalDevices(instance, &deviceCount, physicalDevices.data());
    physicalDevices.resize(deviceCount);
    if (physicalDevices.empty()) {
        fprintf(stderr, "Unable to find devices that support Vulkan.\n");
        return VK_NULL_HANDLE;
    }
    // Built parallel to physicalDevices, so the index chosen from the properties also selects the
    // handle.
    std::vector<VkPhysicalDeviceProperties> deviceProperties(physicalDevices.size());
    for (size_t i = 0; i < physicalDevices.size(); i++) {
        ifn.vkGetPhysicalDeviceProperties(physicalDevices[i], &deviceProperties[i]);
    }
    const int chosen = choosePhysicalDevice(deviceProperties, preferredDeviceName);
    // Devices were found, but none had a known type or the preferred name.
    if (chosen < 0) {
        fprintf(stderr, "Unable to find a device with the required features.\n");
        return VK_NULL_HANDLE;
    }
    {
        const VkPhysicalDeviceProperties& chosenProperties = deviceProperties[chosen];
        description.name = chosenProperties.deviceName;
        const uint32_t type = uint32_t(chosenProperties.deviceType);
        // Relies on RenderDeviceType numbering its kinds 1 to 4 as Vulkan does.
        // VK_PHYSICAL_DEVICE_TYPE_OTHER is 0 and is reported as UNKNOWN.
        description.type = (type >= 1 && type <= 4) ? RenderDeviceType(type) : RenderDeviceType::UNKNOWN;
        description.driverVersion = chosenProperties.driverVersion;
        description.vendorId = chosenProperties.vendorID;
    }
    return physicalDevices[chosen];
}

// The device's optional extensions into `supportedOptional`, less those the
// interface withholds; false (each missing one named) when a required
// extension is absent.
bool negotiateExtensions(const VulkanInstanceFunctions& ifn, VkPhysicalDevice physicalDevice, const VulkanWithheldCapabilities& withheld,
    std::unordered_set<std::string>& supportedOptional) {
    uint32_t extensionCount = 0;
    ifn.vkEnumerateDeviceExtensionProperties(physicalDevice, nullptr, &extensionCount, nullptr);
    std::vector<VkExtensionProperties> availableExtensions(extensionCount);
    ifn.vkEnumerateDeviceExtensionProperties(physicalDevice, nullptr, &extensionCount, availableExtensions.data());
    availableExtensions.resize(extensionCount);
    // Works on a copy from which each available extension is struck off. What remains is missing,
    // and erasing a name that was never in the set does nothing.
    std::unordered_set<std::string> missingRequired = RequiredDeviceExtensions;
    for (const VkExtensionProperties& extension : availableExtensions) {
        missingRequired.erase(extension.extensionName);
        if (OptionalDeviceExtensions.count(extension.extensionName) != 0) {
            supportedOptional.insert(extension.extensionName);
        }
    }
    if (!missingRequired.empty()) {
        for (const std::string& name : missingRequired) {
            fprintf(stderr, "Missing required extension: %s.\n", name.c_str());
        }
        fprintf(stderr, "Unable to create device. Required extensions are missing.\n");
        return false;
    }
    // What the interface withholds is left off as if the device lacked it.
    if (withheld.descriptorIndexing) {
        supportedOptional.erase(VK_EXT_DESCRIPTOR_INDEXING_EXTENSION_NAME);
    }
    // Deferred host operations and the pipeline library stay enabled; without the two names erased
    // here, raytracingEnabled is false and so is the capability.
    if (withheld.raytracing) {
        supportedOptional.erase(VK_KHR_ACCELERATION_STRUCTURE_EXTENSION_NAME);
        supportedOptional.erase(VK_KHR_RAY_TRACING_PIPELINE_EXTENSION_NAME);
    }
    if (withheld.loadStoreOpNone) {
        supportedOptional.erase(VK_EXT_LOAD_STORE_OP_NONE_EXTENSION_NAME);
    }
    return true;
}

// The feature structures of the extension groups the device has, chained to
// one query; device creation then chains the usable ones.
struct DeviceFeatureQuery {
    // Once query has run, these structures point at each other through pNext, so the object must
    // not be copied or moved afterwards: the copy's links would lead back into the old one.
    VkPhysicalDeviceDescriptorIndexingFeatures indexingFeatures =
        vkStruct<VkPhysicalDeviceDescriptorIndexingFeatures>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DESCRIPTOR_INDEXING_FEATURES);
    VkPhysicalDeviceScalarBlockLayoutFeatures scalarBlockLayoutFeatures =
        vkStruct<VkPhysicalDeviceScalarBlockLayoutFeatures>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SCALAR_BLOCK_LAYOUT_FEATURES);
    VkPhysicalDevicePresentIdFeaturesKHR presentIdFeatures =
        vkStruct<VkPhysicalDevicePresentIdFeaturesKHR>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRESENT_ID_FEATURES_KHR);
    VkPhysicalDevicePresentWaitFeaturesKHR presentWaitFeatures =
        vkStruct<VkPhysicalDevicePresentWaitFeaturesKHR>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRESENT_WAIT_FEATURES_KHR);
    VkPhysicalDeviceRobustness2FeaturesEXT robustnessFeatures =
        vkStruct<VkPhysicalDeviceRobustness2FeaturesEXT>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ROBUSTNESS_2_FEATURES_EXT);
    VkPhysicalDeviceBufferDeviceAddressFeatures bufferDeviceAddressFeatures =
        vkStruct<VkPhysicalDeviceBufferDeviceAddressFeatures>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_BUFFER_DEVICE_ADDRESS_FEATURES);
    VkPhysicalDevicePortabilitySubsetFeaturesKHR portabilityFeatures =
        vkStruct<VkPhysicalDevicePortabilitySubsetFeaturesKHR>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PORTABILITY_SUBSET_FEATURES_KHR);
    VkPhysicalDeviceRayTracingPipelineFeaturesKHR rtPipelineFeatures =
        vkStruct<VkPhysicalDeviceRayTracingPipelineFeaturesKHR>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_FEATURES_KHR);
    VkPhysicalDeviceAccelerationStructureFeaturesKHR accelerationStructureFeatures =
        vkStruct<VkPhysicalDeviceAccelerationStructureFeaturesKHR>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR);
    VkPhysicalDeviceFeatures2 features = vkStruct<VkPhysicalDeviceFeatures2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2);
    // These flags record that the extensions are present, not that their features work. A device
    // can offer an extension and still report its feature bit as false, so the constructor tests
    // both.
    bool indexingEnabled = false;
    bool scalarEnabled = false;
    bool presentWaitEnabled = false;
    bool robustnessEnabled = false;
    bool addressEnabled = false;
    bool portabilityEnabled = false;
    bool raytracingEnabled = false;
    bool sampleLocationsEnabled = false;

    void query(
        const VulkanInstanceFunctions& ifn, VkPhysicalDevice physicalDevice, const std::unordered_set<std::string>& supportedOptional) {
        auto enabled = [&](const char* name) { return supportedOptional.count(name) != 0; };
        indexingEnabled = enabled(VK_EXT_DESCRIPTOR_INDEXING_EXTENSION_NAME);
        scalarEnabled = enabled(VK_EXT_SCALAR_BLOCK_LAYOUT_EXTENSION_NAME);
        // Waiting for a present refers to the id given to it, so one extension without the other
        // is of no use and both are required.
        presentWaitEnabled = enabled(VK_KHR_PRESENT_ID_EXTENSION_NAME) && enabled(VK_KHR_PRESENT_WAIT_EXTENSION_NAME);
        robustnessEnabled = enabled(VK_EXT_ROBUSTNESS_2_EXTENSION_NAME);
        addressEnabled = enabled(VK_KHR_BUFFER_DEVICE_ADDRESS_EXTENSION_NAME);
        portabilityEnabled = enabled(VK_KHR_PORTABILITY_SUBSET_EXTENSION_NAME);
        raytracingEnabled = enabled(VK_KHR_RAY_TRACING_PIPELINE_EXTENSION_NAME) && enabled(VK_KHR_ACCELERATION_STRUCTURE_EXTENSION_NAME);
        // Sample locations have no feature structure to chain, only properties, which the
        // constructor queries on its own.
        sampleLocationsEnabled = enabled(VK_EXT_SAMPLE_LOCATIONS_EXTENSION_NAME);
        // Tail points at the pNext slot to be filled next. Each chain call stores the structure's
        // address there and moves on to that structure's own slot, so the list grows in call
        // order. With only indexing and robustness present, it reads features, indexing,
        // robustness.
        void** tail = &features.pNext;
        auto chain = [&tail](auto& structure) {
            *tail = &structure;
            tail = &structure.pNext;
        };
        if (indexingEnabled) {
            chain(indexingFeatures);
        }
        if (scalarEnabled) {
            chain(scalarBlockLayoutFeatures);
        }
        if (presentWaitEnabled) {
            chain(presentIdFeatures);
            chain(presentWaitFeatures);
        }
        if (robustnessEnabled) {
            chain(robustnessFeatures);
        }
        if (addressEnabled) {
            chain(bufferDeviceAddressFeatures);
        }
        if (portabilityEnabled) {
            chain(portabilityFeatures);
        }
        if (raytracingEnabled) {
            chain(rtPipelineFeatures);
            chain(accelerationStructureFeatures);
        }
        // Fills the core features and each chained structure in one call. A structure left out of
        // the chain keeps its initial values, which is why the flags are tested before its fields
        // are read.
        ifn.vkGetPhysicalDeviceFeatures2(physicalDevice, &features);
    }
};

// One create info for each family a role uses, with up to
// MaxQueuesPerFamily queues; `queueFamilies` gets room for each family's.
std::vector<VkDeviceQueueCreateInfo> queueCreateInfosFor(const std::vector<VkQueueFamilyProperties>& familyProperties,
    const std::array<uint32_t, 3>& queueFamilyIndices, std::vector<std::vector<VulkanQueue>>& queueFamilies) {
    // Static because the returned create infos point at this array after the function has ended.
    // Raising MaxQueuesPerFamily without adding values here would give the extra queues priority
    // 0.
    static const float priorities[MaxQueuesPerFamily] = {1.0f, 1.0f, 1.0f, 1.0f};
    std::vector<VkDeviceQueueCreateInfo> queueCreateInfos;
    for (uint32_t family = 0; family < familyProperties.size(); family++) {
        // Going through families instead of roles yields one entry for a family shared by several
        // roles, as Vulkan forbids naming a family twice. Roles 0, 2, 0 give entries for families
        // 0 and 2.
        const bool used = std::find(queueFamilyIndices.begin(), queueFamilyIndices.end(), family) != queueFamilyIndices.end();
        if (!used) {
            continue;
        }
        VkDeviceQueueCreateInfo queueInfo = vkStruct<VkDeviceQueueCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO);
        queueInfo.queueFamilyIndex = family;
        // A family with 16 queues is asked for 4, and one with a single queue for 1, since
        // requesting more than the family has is an error.
        queueInfo.queueCount = std::min(familyProperties[family].queueCount, MaxQueuesPerFamily);
        queueInfo.pQueuePriorities = priorities;
        queueCreateInfos.push_back(queueInfo);
        // Sized to exactly the requested count, since the constructor later fetches one handle per
        // element. Families without a role keep an empty vector.
        queueFamilies[family].resize(queueInfo.queueCount);
    }
    return queueCreateInfos;
}

// Fills one extension's properties structure through the properties query.
template <typename Properties>
void queryProperties(const VulkanInstanceFunctions& ifn, VkPhysicalDevice physicalDevice, Properties& properties, VkStructureType type) {
    properties.sType = type;
    VkPhysicalDeviceProperties2 query = vkStruct<VkPhysicalDeviceProperties2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2);
    query.pNext = &properties;
    ifn.vkGetPhysicalDeviceProperties2(physicalDevice, &query);
    // The structure lives on as a member of the device, so it is left unlinked once the query is
    // done.
    properties.pNext = nullptr;
}

// The names device creation enables: every required extension, then the
// optional ones the device has (the names stay owned by the two sets).
std::vector<const char*> enabledExtensionNames(const std::unordered_set<std::string>& supportedOptional) {
    // The pointers stay valid only as long as the strings in both sets do, so supportedOptional
    // must keep its entries until vkCreateDevice has read the names.
    std::vector<const char*> names;
    for (const std::string& name : RequiredDeviceExtensions) {
        names.push_back(name.c_str());
    }
    for (const std::string& name : supportedOptional) {
        names.push_back(name.c_str());
    }
    return names;
}

} // namespace

VulkanDevice::VulkanDevice(VulkanInterface* renderInterface, const std::string& preferredDeviceName) : renderInterface(renderInterface) {
    const VulkanInstanceFunctions& ifn = renderInterface->fn;
    VkInstance instance = renderInterface->instance;

    // Choose the physical device.
    physicalDevice = choosePhysical(ifn, instance, preferredDeviceName, description);
    if (physicalDevice == VK_NULL_HANDLE) {
        return;
    }

    // Negotiate the device extensions.
    std::unordered_set<std::string> supportedOptional;
    if (!negotiateExtensions(ifn, physicalDevice, renderInterface->withheld, supportedOptional)) {
        return;
    }
    // Built before the features are known, so an extension whose feature bits turn out to be off
    // is still enabled, just without its feature structure and capability.
    const std::vector<const char*> enabledExtensions = enabledExtensionNames(supportedOptional);
    auto enabled = [&](const char* name) { return supportedOptional.count(name) != 0; };

    // Properties and features, one feature structure per enabled extension
    // group chained to the query.
    ifn.vkGetPhysicalDeviceProperties(physicalDevice, &physicalDeviceProperties);

    // Has to live until vkCreateDevice returns, because both the create chain and pEnabledFeatures
    // point into it.
    DeviceFeatureQuery chain;
    chain.query(ifn, physicalDevice, supportedOptional);

    // Asked for only when the extension is present, as Vulkan allows a properties structure in the
    // query only for extensions the device supports.
    if (chain.raytracingEnabled) {
        queryProperties(ifn, physicalDevice, rtPipelineProperties, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_PROPERTIES_KHR);
    }
    if (chain.sampleLocationsEnabled) {
        queryProperties(ifn, physicalDevice, sampleLocationProperties, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SAMPLE_LOCATIONS_PROPERTIES_EXT);
    }

    // The chain given to device creation holds a queried structure only when
    // its features are usable, exactly as the query returned it.
    const void* createChain = nullptr;
    // Puts each structure at the head of a new list and overwrites the link left from the query,
    // which drops the unusable ones. Pushing the two ray tracing structures and then indexing
    // gives indexing, acceleration structure, ray tracing pipeline, null.
    auto push = [&createChain](auto& structure) {
        structure.pNext = const_cast<void*>(createChain);
        createChain = &structure;
    };
    if (chain.raytracingEnabled && chain.rtPipelineFeatures.rayTracingPipeline &&
        chain.accelerationStructureFeatures.accelerationStructure) {
        push(chain.rtPipelineFeatures);
        push(chain.accelerationStructureFeatures);
        capabilities.raytracing = true;
    }
    // All three bits are required together: arrays sized at run time, a variable descriptor count,
    // and bindings that may be left partly unfilled. If one is missing, the whole structure is
    // left out and none of its features is enabled.
    if (chain.indexingEnabled && chain.indexingFeatures.descriptorBindingPartiallyBound &&
        chain.indexingFeatures.descriptorBindingVariableDescriptorCount && chain.indexingFeatures.runtimeDescriptorArray) {
        push(chain.indexingFeatures);
        capabilities.descriptorIndexing = true;
    }
    if (chain.scalarEnabled && chain.scalarBlockLayoutFeatures.scalarBlockLayout) {
        push(chain.scalarBlockLayoutFeatures);
        capabilities.scalarBlockLayout = true;
    }
    if (chain.presentWaitEnabled && chain.presentIdFeatures.presentId && chain.presentWaitFeatures.presentWait) {
        push(chain.presentIdFeatures);
        push(chain.presentWaitFeatures);
        capabilities.presentWait = true;
    }
    if (chain.robustnessEnabled && chain.robustnessFeatures.nullDescriptor) {
        push(chain.robustnessFeatures);
        nullDescriptorSupported = true;
    }
    if (chain.addressEnabled && chain.bufferDeviceAddressFeatures.bufferDeviceAddress) {
        push(chain.bufferDeviceAddressFeatures);
        capabilities.bufferDeviceAddress = true;
    }
    // No single bit makes this group usable, so it is passed on as reported, which enables each
    // portability feature the device has.
    if (chain.portabilityEnabled) {
        push(chain.portabilityFeatures);
    }

    // Queue families: one role each for graphics, compute and copy work.
    uint32_t familyCount = 0;
    ifn.vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &familyCount, nullptr);
    std::vector<VkQueueFamilyProperties> familyProperties(familyCount);
    ifn.vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &familyCount, familyProperties.data());
    familyProperties.resize(familyCount);
    queueFamilyIndices = pickQueueFamilies(familyProperties);
    // Indexed by Vulkan's family number, so families without a role keep their place and a value
    // from queueFamilyIndices can be used directly.
    queueFamilies.resize(familyProperties.size());

    const std::vector<VkDeviceQueueCreateInfo> queueCreateInfos = queueCreateInfosFor(familyProperties, queueFamilyIndices, queueFamilies);

    VkDeviceCreateInfo createInfo = vkStruct<VkDeviceCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO);
    // The chain leaves out VkPhysicalDeviceFeatures2, because Vulkan forbids combining it with
    // pEnabledFeatures, which carries the core features here.
    createInfo.pNext = createChain;
    createInfo.queueCreateInfoCount = uint32_t(queueCreateInfos.size());
    createInfo.pQueueCreateInfos = queueCreateInfos.data();
    createInfo.enabledExtensionCount = uint32_t(enabledExtensions.size());
    createInfo.ppEnabledExtensionNames = enabledExtensions.data();
    // Every core feature the device supports is enabled.
    createInfo.pEnabledFeatures = &chain.features.features;
    // Kept in a local until the allocator exists too, so that vk never names a half-built device.
    VkDevice created = VK_NULL_HANDLE;
    VkResult result = ifn.vkCreateDevice(physicalDevice, &createInfo, nullptr, &created);
    if (result != VK_SUCCESS) {
        printVulkanError("vkCreateDevice", result);
        // The entries were sized before creation and would otherwise remain as queues without
        // handles.
        queueFamilies.clear();
        return;
    }
    // Has to come first: vkGetDeviceQueue below, and vkDestroyDevice on failure, are called
    // through this table.
    loadDeviceFunctions(ifn, created, fn);
    for (uint32_t family = 0; family < queueFamilies.size(); family++) {
        for (uint32_t index = 0; index < queueFamilies[family].size(); index++) {
            fn.vkGetDeviceQueue(created, family, index, &queueFamilies[family][index].vk);
        }
    }

    // The memory allocator.
    VulkanMemoryAllocator::CreateInfo allocatorInfo;
    // Has to agree with the feature enabled above, since the allocator may request addressable
    // memory only if the device was created with it.
    allocatorInfo.bufferDeviceAddress = capabilities.bufferDeviceAddress;
    allocatorInfo.physicalDevice = physicalDevice;
    allocatorInfo.device = created;
    allocatorInfo.instance = instance;
    allocatorInfo.vulkanApiVersion = renderInterface->appInfo.apiVersion;
    allocatorInfo.instanceFunctions = &renderInterface->fn;
    allocatorInfo.deviceFunctions = &fn;
    result = VulkanMemoryAllocator::create(allocatorInfo, allocator);
    if (result != VK_SUCCESS) {
        printVulkanError("vmaCreateAllocator", result);
        // Destroyed here because the destructor looks only at vk, which is still null, and would
        // leak the device.
        fn.vkDestroyDevice(created, nullptr);
        queueFamilies.clear();
        return;
    }
    // From here on the device counts as created and the destructor will destroy it.
    vk = created;

    // Capabilities and description.
    const VkPhysicalDeviceMemoryProperties& memoryProperties = allocator->getMemoryProperties();
    for (uint32_t i = 0; i < memoryProperties.memoryHeapCount; i++) {
        if ((memoryProperties.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) != 0) {
            // Takes the largest device-local heap rather than the sum: heaps of 8 GiB and 256 MiB
            // report 8 GiB. On integrated GPUs such a heap can be ordinary system memory.
            description.dedicatedVideoMemory = std::max<uint64_t>(description.dedicatedVideoMemory, memoryProperties.memoryHeaps[i].size);
        }
    }
    capabilities.geometryShader = chain.features.features.geometryShader != VK_FALSE;
    capabilities.raytracingStateUpdate = false;
    // A zero mask means that no sample count supports custom locations, so the extension alone
    // does not set the capability.
    capabilities.sampleLocations = sampleLocationProperties.sampleLocationSampleCounts != 0;
    capabilities.samplerMirrorClampToEdge = enabled(VK_KHR_SAMPLER_MIRROR_CLAMP_TO_EDGE_EXTENSION_NAME);
    capabilities.displayTiming = enabled(VK_GOOGLE_DISPLAY_TIMING_EXTENSION_NAME);
    // The limit is 512 MiB, and exactly that amount is not enough.
    capabilities.preferHDR = description.dedicatedVideoMemory > 0x20000000ull;
    loadStoreOpNoneSupported = enabled(VK_EXT_LOAD_STORE_OP_NONE_EXTENSION_NAME);

    // Without null descriptors a missing vertex buffer is bound as this one.
    if (!nullDescriptorSupported) {
        // Created last because createBuffer works through this device and needs vk, the function
        // table and the allocator in place.
        RenderBufferDesc nullDesc;
        nullDesc.size = 16;
        nullDesc.heapType = RenderHeapType::DEFAULT;
        nullDesc.flags = RenderBufferFlags::VERTEX;
        nullDesc.committed = false;
        nullBuffer = createBuffer(nullDesc);
    }
}

VulkanDevice::~VulkanDevice() {
    // The order matters: the buffer takes its memory from the allocator, and the allocator frees
    // its memory through the device, so the device goes last. Objects handed out by the create
    // methods have to be gone before this point as well.
    nullBuffer.reset();
    allocator.reset();
    if (vk != VK_NULL_HANDLE) {
        fn.vkDestroyDevice(vk, nullptr);
    }
    queueFamilies.clear();
}

// Returns true when the operation must not go ahead, after printing why, so a caller can return at
// once on true.
bool VulkanDevice::refuseRaytracing(const char* operation) const {
    if (capabilities.raytracing) {
        return false;
    }
    printRefusal(operation, "ray tracing is not supported by this device");
    return true;
}

// Like the create methods below, this never returns null, because make_unique either yields an
// object or throws. A null check therefore says nothing about whether Vulkan accepted the
// description.
std::unique_ptr<RenderDescriptorSet> VulkanDevice::createDescriptorSet(const RenderDescriptorSetDesc& desc) {
    return std::make_unique<VulkanDescriptorSet>(this, desc);
}

std::unique_ptr<RenderShader> VulkanDevice::createShader(
    const void* data, uint64_t size, const char* entryPointName, RenderShaderFormat format) {
    return std::make_unique<VulkanShader>(this, data, size, entryPointName, format);
}

std::unique_ptr<RenderSampler> VulkanDevice::createSampler(const RenderSamplerDesc& desc) {
    return std::make_unique<VulkanSampler>(this, desc);
}

std::unique_ptr<RenderPipeline> VulkanDevice::createComputePipeline(const RenderComputePipelineDesc& desc) {
    return std::make_unique<VulkanComputePipeline>(this, desc);
}

std::unique_ptr<RenderPipeline> VulkanDevice::createGraphicsPipeline(const RenderGraphicsPipelineDesc& desc) {
    return std::make_unique<VulkanGraphicsPipeline>(this, desc);
}

std::unique_ptr<RenderPipeline> VulkanDevice::createRaytracingPipeline(const RenderRaytracingPipelineDesc& desc, const RenderPipeline*) {
    // This backend always builds a new pipeline.
    return std::make_unique<VulkanRaytracingPipeline>(this, desc);
}

std::unique_ptr<RenderCommandQueue> VulkanDevice::createCommandQueue(RenderCommandListType type) {
    return std::make_unique<VulkanCommandQueue>(this, type);
}

std::unique_ptr<RenderBuffer> VulkanDevice::createBuffer(const RenderBufferDesc& desc) {
    return std::make_unique<VulkanBuffer>(this, nullptr, desc);
}

std::unique_ptr<RenderTexture> VulkanDevice::createTexture(const RenderTextureDesc& desc) {
    // The digest and the text are built only while a log is installed. Both cover format, flags,
    // dimension and sample count but not the size, so textures that differ only in size are logged
    // with the same digest.
    if (RenderUseLog* log = renderUseLog()) {
        const uint64_t digest =
            useDigest(useDigest(useDigest(useDigest(0, uint64_t(desc.format)), uint64_t(desc.flags)), uint64_t(desc.dimension)),
                desc.multisampling.sampleCount);
        log->add(this,
            {RenderUse::Kind::Texture, digest,
                "texture of format " + std::to_string(int(desc.format)) + ", flags " + std::to_string(int(desc.flags)) + ", dimension " +
                    std::to_string(int(desc.dimension)) + " x" + std::to_string(desc.multisampling.sampleCount)});
    }
    return std::make_unique<VulkanTexture>(this, nullptr, desc);
}

std::unique_ptr<RenderAccelerationStructure> VulkanDevice::createAccelerationStructure(const RenderAccelerationStructureDesc& desc) {
    return std::make_unique<VulkanAccelerationStructure>(this, desc);
}

std::unique_ptr<RenderPool> VulkanDevice::createPool(const RenderPoolDesc& desc) {
    return std::make_unique<VulkanPool>(this, desc);
}

std::unique_ptr<RenderPipelineLayout> VulkanDevice::createPipelineLayout(const RenderPipelineLayoutDesc& desc) {
    return std::make_unique<VulkanPipelineLayout>(this, desc);
}

std::unique_ptr<RenderCommandFence> VulkanDevice::createCommandFence() {
    return std::make_unique<VulkanCommandFence>(this);
}

std::unique_ptr<RenderCommandSemaphore> VulkanDevice::createCommandSemaphore() {
    return std::make_unique<VulkanCommandSemaphore>(this);
}

std::unique_ptr<RenderFramebuffer> VulkanDevice::createFramebuffer(const RenderFramebufferDesc& desc) {
    return std::make_unique<VulkanFramebuffer>(this, desc);
}

std::unique_ptr<RenderQueryPool> VulkanDevice::createQueryPool(uint32_t queryCount) {
    return std::make_unique<VulkanQueryPool>(this, queryCount);
}

RenderSampleCounts VulkanDevice::getSampleCountsSupported(RenderFormat format) const {
    const VkPhysicalDeviceLimits& limits = physicalDeviceProperties.limits;
    // R32G8X24_TYPELESS counts as depth because toVkFormat maps it to D32_SFLOAT_S8_UINT.
    // R32_TYPELESS and R16_TYPELESS map to colour formats and get the colour limits.
    const bool depth = format == RenderFormat::D32_FLOAT || format == RenderFormat::R32G8X24_TYPELESS || format == RenderFormat::D16_UNORM;
    // The Vulkan sample-count bits equal the render interface's.
    return RenderSampleCounts(depth ? limits.framebufferDepthSampleCounts : limits.framebufferColorSampleCounts);
}

} // namespace vantil
