#pragma once
// The Vulkan interface (instance and device list) and the Vulkan device
// (physical device choice, extensions and features, queues, the memory
// allocator, capabilities) with the device-wide tables other Vulkan objects
// read.

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vantil/render_interface.h"
#include "vantil/vulkan/vulkan_interface.h"
#include "vulkan/vulkan_headers.h"
#include "vulkan/vulkan_loader.h"
#include "vulkan/vulkan_memory.h"

namespace vantil {

class VulkanCommandQueue;

// Capabilities that an interface's devices are made without although the
// physical device offers them: their extensions stay off, so the device is
// one that lacks them (and the validation layer holds every use of them
// against it). For tests of the paths taken without them.
struct VulkanWithheldCapabilities {
    bool descriptorIndexing = false;
    bool raytracing = false;
    bool loadStoreOpNone = false; // attachments left unstored (VK_EXT_load_store_op_none)
};

struct VulkanInterfaceOptions {
    const char* loaderLibraryName = VulkanLoaderLibraryName;
    VulkanValidationCallback validationCallback = nullptr;  // non-null: enable validation when installed
    void* validationUserData = nullptr;
    VulkanWithheldCapabilities withheld;
};

// createVulkanInterface with explicit options (the loader library's name, and
// validation and withheld capabilities for tests).
std::unique_ptr<RenderInterface> createVulkanInterface(const VulkanInterfaceOptions& options);

class VulkanInterface : public RenderInterface {
public:
    explicit VulkanInterface(const VulkanInterfaceOptions& options);
    ~VulkanInterface() override;

    std::unique_ptr<RenderDevice> createDevice(const std::string& preferredDeviceName) override;
    const std::vector<std::string>& getDeviceList() const override { return deviceNames; }
    const RenderInterfaceCapabilities& getCapabilities() const override { return capabilities; }

    VkInstance instance = VK_NULL_HANDLE;
    VkApplicationInfo appInfo{};
    RenderInterfaceCapabilities capabilities;
    std::vector<std::string> deviceNames;

    VulkanGlobalFunctions global;
    VulkanInstanceFunctions fn;
    VkDebugUtilsMessengerEXT debugMessenger = VK_NULL_HANDLE;
    VulkanValidationCallback validationCallback = nullptr;
    void* validationUserData = nullptr;
    VulkanWithheldCapabilities withheld;
};

// One VkQueue. Several command queues may share it; every submission and
// presentation on it holds `mutex`.
struct VulkanQueue {
    VkQueue vk = VK_NULL_HANDLE;
    std::unique_ptr<std::mutex> mutex;  // created when the first command queue attaches
    std::unordered_set<VulkanCommandQueue*> virtualQueues;
};

// The score of a physical device type when no name is preferred: discrete
// over integrated over virtual over CPU; OTHER is only ever chosen by name.
uint32_t physicalDeviceTypeScore(VkPhysicalDeviceType type);

// Index of the physical device to use: the first whose name equals
// `preferredName`, or else the first of the best type. -1 when none.
int choosePhysicalDevice(const std::vector<VkPhysicalDeviceProperties>& devices, const std::string& preferredName);

// The graphics, compute and copy queue families, in that order: each role
// takes the qualifying family with the fewest capability bits, then the most
// queues, then one no earlier role uses. Family 0 when none qualifies.
std::array<uint32_t, 3> pickQueueFamilies(const std::vector<VkQueueFamilyProperties>& families);

class VulkanDevice : public RenderDevice {
public:
    VulkanDevice(VulkanInterface* renderInterface, const std::string& preferredDeviceName);
    ~VulkanDevice() override;

    std::unique_ptr<RenderDescriptorSet> createDescriptorSet(const RenderDescriptorSetDesc& desc) override;
    std::unique_ptr<RenderShader> createShader(const void* data, uint64_t size, const char* entryPointName,
                                               RenderShaderFormat format) override;
    std::unique_ptr<RenderSampler> createSampler(const RenderSamplerDesc& desc) override;
    std::unique_ptr<RenderPipeline> createComputePipeline(const RenderComputePipelineDesc& desc) override;
    std::unique_ptr<RenderPipeline> createGraphicsPipeline(const RenderGraphicsPipelineDesc& desc) override;
    std::unique_ptr<RenderPipeline> createRaytracingPipeline(const RenderRaytracingPipelineDesc& desc,
                                                             const RenderPipeline* previousPipeline) override;
    std::unique_ptr<RenderCommandQueue> createCommandQueue(RenderCommandListType type) override;
    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& desc) override;
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& desc) override;
    std::unique_ptr<RenderAccelerationStructure> createAccelerationStructure(const RenderAccelerationStructureDesc& desc) override;
    std::unique_ptr<RenderPool> createPool(const RenderPoolDesc& desc) override;
    std::unique_ptr<RenderPipelineLayout> createPipelineLayout(const RenderPipelineLayoutDesc& desc) override;
    std::unique_ptr<RenderCommandFence> createCommandFence() override;
    std::unique_ptr<RenderCommandSemaphore> createCommandSemaphore() override;
    std::unique_ptr<RenderFramebuffer> createFramebuffer(const RenderFramebufferDesc& desc) override;
    std::unique_ptr<RenderQueryPool> createQueryPool(uint32_t queryCount) override;
    void prepareBottomLevelBuild(RenderBottomLevelBuild& out, const RenderBottomLevelGeometry* geometries, uint32_t count,
                                 bool preferFastBuild, bool preferFastTrace) override;
    void prepareTopLevelBuild(RenderTopLevelBuild& out, const RenderTopLevelInstance* instances, uint32_t count, bool preferFastBuild,
                              bool preferFastTrace) override;
    void prepareShaderTable(RenderShaderTable& out, const RenderShaderTableGroups& groups, const RenderPipeline* pipeline,
                            const RenderDescriptorSet* const* descriptorSets, uint32_t descriptorSetCount) override;
    const RenderDeviceCapabilities& getCapabilities() const override { return capabilities; }
    const RenderDeviceDescription& getDescription() const override { return description; }
    RenderSampleCounts getSampleCountsSupported(RenderFormat format) const override;

    // True (after printing why) when ray tracing cannot be used on this
    // device, so its entry points must not be called.
    bool refuseRaytracing(const char* operation) const;

    VkDevice vk = VK_NULL_HANDLE;
    VulkanInterface* renderInterface = nullptr;
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkPhysicalDeviceProperties physicalDeviceProperties{};
    std::unique_ptr<VulkanMemoryAllocator> allocator;
    std::array<uint32_t, 3> queueFamilyIndices{};  // graphics, compute, copy
    std::vector<std::vector<VulkanQueue>> queueFamilies;
    RenderDeviceCapabilities capabilities;
    RenderDeviceDescription description;
    VkPhysicalDeviceRayTracingPipelinePropertiesKHR rtPipelineProperties{};
    VkPhysicalDeviceSampleLocationsPropertiesEXT sampleLocationProperties{};
    std::unique_ptr<RenderBuffer> nullBuffer;
    bool loadStoreOpNoneSupported = false;
    bool nullDescriptorSupported = false;

    // The acceleration structures alive on this device, by the buffer and
    // offset they live at (vulkan_raytracing.cpp). A top-level instance names
    // its bottom-level structure by that location, while Vulkan wants the
    // structure's own device address, which need not be the buffer's address
    // plus the offset. Structures are made and destroyed on any thread, under
    // the mutex.
    mutable std::mutex structureLocationMutex;
    std::map<std::pair<VkBuffer, uint64_t>, VkAccelerationStructureKHR> structureLocations;

    // Device-level entry points of this device.
    VulkanDeviceFunctions fn;
};

} // namespace vantil
