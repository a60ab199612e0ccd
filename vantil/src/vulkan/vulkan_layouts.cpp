/*
 * Turns shader code and layout descriptions into Vulkan shader modules, set layouts, pipeline
 * layouts and descriptor sets. Callers address a descriptor by one flat index that counts through
 * the ranges of a set in order; the set layout builds the tables that map this index to a binding
 * and an array element, and the descriptor set looks them up on each write. A descriptor set owns
 * its own layout and a pool that holds just that set. A Vulkan creation that fails is printed and
 * leaves a null handle, which the destructors skip.
 */
#include "vulkan/vulkan_layouts.h"

#include <algorithm>
#include <cstring>

#include "vantil/render_use_log.h"
#include "vulkan/vulkan_common.h"
#include "vulkan/vulkan_device.h"
#include "vulkan/vulkan_resources.h"

namespace vantil {

namespace {

// Per-thread scratch arrays, cleared at each use and kept for the life of
// the thread, so creation on several threads at once shares nothing.
thread_local std::vector<VkSampler> immutableSamplerScratch;
// One entry per binding of the set layout being made; used for boundless sets, where the last
// entry alone is not zero.
thread_local std::vector<VkDescriptorBindingFlags> bindingFlagScratch;
thread_local std::vector<VkDescriptorSetLayout> setLayoutScratch;
thread_local std::vector<VkDescriptorPoolSize> poolSizeScratch;
// Descriptors needed per type, summed over the ranges of one set. The VulkanDescriptorSet
// constructor fills it and createDescriptorPool reads it, with a set layout created in between, so
// the layout constructor must not use it.
thread_local std::unordered_map<VkDescriptorType, uint32_t> typeCountScratch;
// Holds a copy of shader code that arrived at an unaligned address. It is needed until
// vkCreateShaderModule returns, since Vulkan does not keep pointers to its creation parameters.
thread_local std::vector<uint32_t> shaderCodeScratch;

} // namespace

// ---- VulkanShader -----------------------------------------------------------------

VulkanShader::VulkanShader(VulkanDevice* device, const void* data, uint64_t size, const char* entryPointName, RenderShaderFormat format)
    : entryPointName(entryPointName != nullptr ? entryPointName : ""), device(device), format(format) {
    // The digest is computed only while a use log exists. The result for the code is passed into
    // the second call, so one value covers both the code and the entry point name. The `vantil::`
    // prefix is needed because the member of the same name hides the function, and `this->` picks
    // the stored string over the parameter, which may be null.
    if (data != nullptr && renderUseLog() != nullptr) {
        useDigest = vantil::useDigest(vantil::useDigest(0, data, size), this->entryPointName.data(), this->entryPointName.size());
    }
    // SPIR-V is a sequence of 32-bit words.
    if (data == nullptr || size == 0 || size % 4 != 0) {
        printRefusal("createShader", "the byte code is empty or not a whole number of 32-bit words");
        return;
    }
    VkShaderModuleCreateInfo createInfo = vkStruct<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
    createInfo.codeSize = size;
    if (reinterpret_cast<uintptr_t>(data) % alignof(uint32_t) == 0) {
        createInfo.pCode = static_cast<const uint32_t*>(data);
    } else {
        // Vulkan reads the code as aligned words.
        shaderCodeScratch.resize(size / 4);
        // The size is known to be a multiple of 4 here, so the words hold the code exactly: 20
        // bytes fill 5 words.
        memcpy(shaderCodeScratch.data(), data, size);
        createInfo.pCode = shaderCodeScratch.data();
    }
    VkResult result = device->fn.vkCreateShaderModule(device->vk, &createInfo, nullptr, &vk);
    if (result != VK_SUCCESS) {
        printVulkanError("vkCreateShaderModule", result);
        // Null is what the destructor tests, so a failed creation must not leave any other value
        // in the handle.
        vk = VK_NULL_HANDLE;
    }
}

VulkanShader::~VulkanShader() {
    if (vk != VK_NULL_HANDLE) {
        device->fn.vkDestroyShaderModule(device->vk, vk, nullptr);
    }
}

// ---- VulkanDescriptorSetLayout -------------------------------------------------------

VulkanDescriptorSetLayout::VulkanDescriptorSetLayout(VulkanDevice* device, const RenderDescriptorSetDesc& desc) : device(device) {
    // All immutable sampler handles first, so the array does not move once
    // bindings point into it.
    immutableSamplerScratch.clear();
    for (uint32_t i = 0; i < desc.descriptorRangesCount; i++) {
        const RenderDescriptorRange& range = desc.descriptorRanges[i];
        if (range.immutableSampler == nullptr) {
            continue;
        }
        for (uint32_t j = 0; j < range.count; j++) {
            const auto* sampler = static_cast<const VulkanSampler*>(range.immutableSampler[j]);
            // A null sampler still takes a slot. Skipping it would shift the samplers of the
            // ranges that follow, because the second loop advances by range.count.
            immutableSamplerScratch.push_back(sampler != nullptr ? sampler->vk : VK_NULL_HANDLE);
        }
    }

    // Start of the current range's samplers in the scratch array; it moves only past ranges that
    // have immutable samplers. With 2 samplers in the first range, none in the second and 3 in the
    // third, the first points at position 0 and the third at position 2.
    size_t samplerPosition = 0;
    for (uint32_t i = 0; i < desc.descriptorRangesCount; i++) {
        const RenderDescriptorRange& range = desc.descriptorRanges[i];
        VkDescriptorSetLayoutBinding binding{};
        binding.binding = range.binding;
        binding.descriptorType = toVkDescriptorType(range.type);
        binding.descriptorCount = range.count;
        binding.stageFlags = VK_SHADER_STAGE_ALL;
        binding.pImmutableSamplers = nullptr;
        if (range.immutableSampler != nullptr) {
            // This pointer is good only until the scratch array is next refilled on this thread.
            // setBindings outlives this constructor, so later readers of it must leave
            // pImmutableSamplers alone; prepareWrite uses just the binding number and the type.
            binding.pImmutableSamplers = immutableSamplerScratch.data() + samplerPosition;
            samplerPosition += range.count;
        }
        // Both tables get one entry per descriptor of the range. Ranges of 3 and 2 descriptors
        // give index bases 0, 0, 0, 3, 3 and binding indices 0, 0, 0, 1, 1. A range of count 0
        // adds a binding but no table entries, so no flat index leads to it.
        const uint32_t indexBase = uint32_t(descriptorIndexBases.size());
        const uint32_t bindingIndex = uint32_t(setBindings.size());
        descriptorIndexBases.insert(descriptorIndexBases.end(), range.count, indexBase);
        descriptorBindingIndices.insert(descriptorBindingIndices.end(), range.count, bindingIndex);
        setBindings.push_back(binding);
    }

    VkDescriptorSetLayoutCreateInfo createInfo = vkStruct<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
    createInfo.bindingCount = uint32_t(setBindings.size());
    createInfo.pBindings = setBindings.empty() ? nullptr : setBindings.data();

    VkDescriptorSetLayoutBindingFlagsCreateInfo bindingFlagsInfo = vkStruct<VkDescriptorSetLayoutBindingFlagsCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_BINDING_FLAGS_CREATE_INFO);
    if (desc.lastRangeIsBoundless && desc.descriptorRangesCount > 0) {
        // Vulkan wants one flags entry for each binding, so the other ranges get an explicit 0.
        bindingFlagScratch.assign(desc.descriptorRangesCount, 0);
        // The last range may be written after the set is bound, may have unwritten descriptors
        // that shaders do not touch, and gets its real size when the set is allocated, with
        // range.count as the upper limit. Vulkan allows a variable count only on the highest
        // binding number of a set, so the last range must have that number.
        bindingFlagScratch.back() = VK_DESCRIPTOR_BINDING_UPDATE_AFTER_BIND_BIT | VK_DESCRIPTOR_BINDING_PARTIALLY_BOUND_BIT |
                                    VK_DESCRIPTOR_BINDING_VARIABLE_DESCRIPTOR_COUNT_BIT;
        bindingFlagsInfo.bindingCount = uint32_t(bindingFlagScratch.size());
        bindingFlagsInfo.pBindingFlags = bindingFlagScratch.data();
        createInfo.pNext = &bindingFlagsInfo;
        // Update-after-bind bindings require this flag, and a layout that has it can only be used
        // with a pool created with the matching flag, which createDescriptorPool sets for
        // boundless sets.
        createInfo.flags |= VK_DESCRIPTOR_SET_LAYOUT_CREATE_UPDATE_AFTER_BIND_POOL_BIT;
    }

    VkResult result = device->fn.vkCreateDescriptorSetLayout(device->vk, &createInfo, nullptr, &vk);
    if (result != VK_SUCCESS) {
        printVulkanError("vkCreateDescriptorSetLayout", result);
        vk = VK_NULL_HANDLE;
    }
}

VulkanDescriptorSetLayout::~VulkanDescriptorSetLayout() {
    if (vk != VK_NULL_HANDLE) {
        device->fn.vkDestroyDescriptorSetLayout(device->vk, vk, nullptr);
    }
}

// ---- VulkanPipelineLayout ----------------------------------------------------------

VulkanPipelineLayout::VulkanPipelineLayout(VulkanDevice* device, const RenderPipelineLayoutDesc& desc) : device(device) {
    for (uint32_t i = 0; i < desc.pushConstantRangesCount; i++) {
        const RenderPushConstantRange& range = desc.pushConstantRanges[i];
        VkPushConstantRange vkRange{};
        vkRange.offset = range.offset;
        vkRange.size = range.size;
        vkRange.stageFlags = toVkShaderStageFlags(range.stageFlags);
        pushConstantRanges.push_back(vkRange);
    }

    // The set layouts are created first; the scratch array of handles is
    // filled after, since creating a layout reuses the thread's other arrays.
    for (uint32_t i = 0; i < desc.descriptorSetDescsCount; i++) {
        descriptorSetLayouts.push_back(std::make_unique<VulkanDescriptorSetLayout>(device, desc.descriptorSetDescs[i]));
    }
    setLayoutScratch.clear();
    for (const auto& layout : descriptorSetLayouts) {
        // The order of the handles decides the set numbers: the description at position i becomes
        // set i in the shaders.
        setLayoutScratch.push_back(layout->vk);
    }

    VkPipelineLayoutCreateInfo createInfo = vkStruct<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
    createInfo.setLayoutCount = uint32_t(setLayoutScratch.size());
    createInfo.pSetLayouts = setLayoutScratch.empty() ? nullptr : setLayoutScratch.data();
    createInfo.pushConstantRangeCount = uint32_t(pushConstantRanges.size());
    createInfo.pPushConstantRanges = pushConstantRanges.empty() ? nullptr : pushConstantRanges.data();
    VkResult result = device->fn.vkCreatePipelineLayout(device->vk, &createInfo, nullptr, &vk);
    if (result != VK_SUCCESS) {
        printVulkanError("vkCreatePipelineLayout", result);
        vk = VK_NULL_HANDLE;
    }
}

// A usable pipeline layout needs its own handle and that of every set layout in it. Without set
// layouts its own handle alone decides.
bool VulkanPipelineLayout::isValid() const {
    if (vk == VK_NULL_HANDLE) {
        return false;
    }
    for (const auto& layout : descriptorSetLayouts) {
        if (layout->vk == VK_NULL_HANDLE) {
            return false;
        }
    }
    return true;
}

VulkanPipelineLayout::~VulkanPipelineLayout() {
    if (vk != VK_NULL_HANDLE) {
        device->fn.vkDestroyPipelineLayout(device->vk, vk, nullptr);
    }
    // The set layouts are released after the pipeline layout that was made from them.
    descriptorSetLayouts.clear();
}

// ---- VulkanDescriptorSet --------------------------------------------------------------

VkDescriptorPool createDescriptorPool(VulkanDevice* device, const std::unordered_map<VkDescriptorType, uint32_t>& typeCounts,
                                      bool boundless) {
    poolSizeScratch.clear();
    for (const auto& [type, count] : typeCounts) {
        // A pool size of zero descriptors is not allowed; a range of count 0
        // needs no room.
        if (count > 0) {
            poolSizeScratch.push_back({type, count});
        }
    }
    VkDescriptorPoolCreateInfo createInfo = vkStruct<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
    // One pool per set keeps ownership simple to follow: the sizes fit this set exactly, and the
    // pool's life is the set's life.
    createInfo.maxSets = 1;
    createInfo.poolSizeCount = uint32_t(poolSizeScratch.size());
    createInfo.pPoolSizes = poolSizeScratch.empty() ? nullptr : poolSizeScratch.data();
    if (boundless) {
        // Has to agree with the layout's update-after-bind flag, or the set could not be allocated
        // from this pool.
        createInfo.flags |= VK_DESCRIPTOR_POOL_CREATE_UPDATE_AFTER_BIND_BIT;
    }
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkResult result = device->fn.vkCreateDescriptorPool(device->vk, &createInfo, nullptr, &pool);
    if (result != VK_SUCCESS) {
        printVulkanError("vkCreateDescriptorPool", result);
        return VK_NULL_HANDLE;
    }
    return pool;
}

// Sums the descriptors per type, makes the layout and a pool of that size, then allocates the
// single set. If any of these fails `vk` stays null, and prepareWrite then turns the later writes
// away.
VulkanDescriptorSet::VulkanDescriptorSet(VulkanDevice* device, const RenderDescriptorSetDesc& desc) : device(device) {
    // A boundless flag without ranges has no last range to treat apart.
    const bool boundless = desc.lastRangeIsBoundless && desc.descriptorRangesCount > 0;
    typeCountScratch.clear();
    uint32_t boundedCount = desc.descriptorRangesCount;
    if (boundless) {
        const RenderDescriptorRange& last = desc.descriptorRanges[desc.descriptorRangesCount - 1];
        // The boundless range is counted by its requested size instead of range.count, and a size
        // of 0 is raised to 1. With boundlessRangeSize 100 and a bounded range of 2 descriptors of
        // the same type, the pool gets room for 102.
        typeCountScratch[toVkDescriptorType(last.type)] += std::max(1u, desc.boundlessRangeSize);
        boundedCount--;
    }
    for (uint32_t i = 0; i < boundedCount; i++) {
        const RenderDescriptorRange& range = desc.descriptorRanges[i];
        typeCountScratch[toVkDescriptorType(range.type)] += range.count;
    }

    descriptorSetLayout = std::make_unique<VulkanDescriptorSetLayout>(device, desc);
    descriptorPool = createDescriptorPool(device, typeCountScratch, boundless);
    // Without a pool, or without the layout (its failure was reported), there
    // is no set to allocate.
    if (descriptorPool == VK_NULL_HANDLE || descriptorSetLayout->vk == VK_NULL_HANDLE) {
        return;
    }

    VkDescriptorSetAllocateInfo allocateInfo = vkStruct<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
    allocateInfo.descriptorPool = descriptorPool;
    allocateInfo.descriptorSetCount = 1;
    allocateInfo.pSetLayouts = &descriptorSetLayout->vk;
    VkDescriptorSetVariableDescriptorCountAllocateInfo variableCountInfo = vkStruct<VkDescriptorSetVariableDescriptorCountAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_VARIABLE_DESCRIPTOR_COUNT_ALLOCATE_INFO);
    // Must equal the count reserved in the pool above. It is declared outside the branch because
    // variableCountInfo points to it until the allocation is done.
    const uint32_t variableCount = std::max(1u, desc.boundlessRangeSize);
    if (boundless) {
        variableCountInfo.descriptorSetCount = 1;
        variableCountInfo.pDescriptorCounts = &variableCount;
        allocateInfo.pNext = &variableCountInfo;
    }
    VkResult result = device->fn.vkAllocateDescriptorSets(device->vk, &allocateInfo, &vk);
    if (result != VK_SUCCESS) {
        printVulkanError("vkAllocateDescriptorSets", result);
        vk = VK_NULL_HANDLE;
    }
}

// The layout is released last, after the pool and the set that was allocated with it.
VulkanDescriptorSet::~VulkanDescriptorSet() {
    // Destroying the pool frees the set.
    if (descriptorPool != VK_NULL_HANDLE) {
        device->fn.vkDestroyDescriptorPool(device->vk, descriptorPool, nullptr);
    }
    descriptorSetLayout.reset();
}

// Shared first step of the four setters: translates the flat index and fills in everything except
// the pointer to the resource, which the setter adds. On false, `write` is left unfilled and the
// setter must return without updating.
bool VulkanDescriptorSet::prepareWrite(const char* operation, uint32_t descriptorIndex, VkWriteDescriptorSet& write) const {
    // A set whose creation failed has no descriptors to write (its failure
    // was reported then); a write must never reach a null set.
    if (vk == VK_NULL_HANDLE) {
        return false;
    }
    // An index outside the set would read past the index tables and land in
    // some other binding.
    if (descriptorIndex >= descriptorSetLayout->descriptorCount()) {
        printRefusal(operation, "the descriptor index is outside the set");
        return false;
    }
    const VkDescriptorSetLayoutBinding& binding = descriptorSetLayout->setBindings[descriptorSetLayout->descriptorBindingIndices[descriptorIndex]];
    write = vkStruct<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
    write.dstSet = vk;
    write.dstBinding = binding.binding;
    // The distance from the first index of the range is the array element. With ranges of 3 and 2
    // descriptors, index 4 has base 3 and so becomes element 1 of the second binding.
    write.dstArrayElement = descriptorIndex - descriptorSetLayout->descriptorIndexBases[descriptorIndex];
    write.descriptorCount = 1;
    write.descriptorType = binding.descriptorType;
    return true;
}

void VulkanDescriptorSet::setBuffer(uint32_t descriptorIndex, const RenderBuffer* buffer, uint64_t bufferSize,
                                    const RenderStructuredBufferView* bufferStructuredView,
                                    const RenderBufferFormattedView* bufferFormattedView) {
    if (buffer == nullptr) {
        return;
    }
    VkWriteDescriptorSet write;
    if (!prepareWrite("setBuffer", descriptorIndex, write)) {
        return;
    }
    const auto* vulkanBuffer = static_cast<const VulkanBuffer*>(buffer);
    VkDescriptorBufferInfo bufferInfo{};
    bufferInfo.buffer = vulkanBuffer->vk;
    if (bufferStructuredView != nullptr && bufferFormattedView == nullptr) {
        // The offset counts whole elements: first element 10 with a stride of 16 bytes starts at
        // byte 160. Widening to 64 bits before multiplying keeps large offsets from wrapping. When
        // a formatted view is given as well, the offset stays 0.
        bufferInfo.offset = uint64_t(bufferStructuredView->firstElement) * bufferStructuredView->structureByteStride;
    }
    // A size given by the caller is used unchanged and counts from the offset, so offset and size
    // together must fit in the buffer.
    if (bufferSize != 0) {
        bufferInfo.range = bufferSize;
    } else {
        // The whole buffer: from an element offset that is the rest of it, so
        // the range never runs past the buffer's end.
        bufferInfo.range = bufferInfo.offset == 0 ? vulkanBuffer->desc.size : VK_WHOLE_SIZE;
    }
    // Declared outside the branch because `write` keeps a pointer to it until the update call.
    VkBufferView texelView = VK_NULL_HANDLE;
    if (bufferFormattedView != nullptr) {
        texelView = static_cast<const VulkanBufferFormattedView*>(bufferFormattedView)->vk;
        write.pTexelBufferView = &texelView;
    }
    // Set for formatted views too: Vulkan picks the pointer that fits the descriptor type, so a
    // texel buffer descriptor reads pTexelBufferView and ignores this one.
    write.pBufferInfo = &bufferInfo;
    // The update takes in the handles during the call, so the local structures may go out of scope
    // afterwards.
    device->fn.vkUpdateDescriptorSets(device->vk, 1, &write, 0, nullptr);
}

void VulkanDescriptorSet::setTexture(uint32_t descriptorIndex, const RenderTexture* texture, RenderTextureLayout textureLayout,
                                     const RenderTextureView* textureView) {
    if (texture == nullptr) {
        return;
    }
    VkWriteDescriptorSet write;
    if (!prepareWrite("setTexture", descriptorIndex, write)) {
        return;
    }
    VkDescriptorImageInfo imageInfo{};
    imageInfo.sampler = VK_NULL_HANDLE;
    // Without an explicit view the descriptor uses the view stored in the texture itself.
    imageInfo.imageView = textureView != nullptr ? static_cast<const VulkanTextureView*>(textureView)->vk
                                                 : static_cast<const VulkanTexture*>(texture)->imageView;
    // Nothing is transitioned here. The image has to be in this layout when a shader accesses it
    // through the descriptor.
    imageInfo.imageLayout = toVkImageLayout(textureLayout);
    write.pImageInfo = &imageInfo;
    device->fn.vkUpdateDescriptorSets(device->vk, 1, &write, 0, nullptr);
}

void VulkanDescriptorSet::setSampler(uint32_t descriptorIndex, const RenderSampler* sampler) {
    if (sampler == nullptr) {
        return;
    }
    VkWriteDescriptorSet write;
    if (!prepareWrite("setSampler", descriptorIndex, write)) {
        return;
    }
    // The image view and layout stay zero, since a sampler descriptor reads only the sampler
    // field.
    VkDescriptorImageInfo imageInfo{};
    imageInfo.sampler = static_cast<const VulkanSampler*>(sampler)->vk;
    write.pImageInfo = &imageInfo;
    device->fn.vkUpdateDescriptorSets(device->vk, 1, &write, 0, nullptr);
}

void VulkanDescriptorSet::setAccelerationStructure(uint32_t descriptorIndex, const RenderAccelerationStructure* accelerationStructure) {
    if (accelerationStructure == nullptr) {
        return;
    }
    VkWriteDescriptorSet write;
    if (!prepareWrite("setAccelerationStructure", descriptorIndex, write)) {
        return;
    }
    // Vulkan takes a pointer to an array of handles, so the handle is copied into a local that
    // serves as an array of one.
    VkAccelerationStructureKHR handle = static_cast<const VulkanAccelerationStructure*>(accelerationStructure)->vk;
    VkWriteDescriptorSetAccelerationStructureKHR structureInfo = vkStruct<VkWriteDescriptorSetAccelerationStructureKHR>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET_ACCELERATION_STRUCTURE_KHR);
    structureInfo.accelerationStructureCount = 1;
    structureInfo.pAccelerationStructures = &handle;
    // Acceleration structures have no pointer field of their own in the write and travel in the
    // pNext chain. The count there must match write.descriptorCount, which prepareWrite set to 1.
    write.pNext = &structureInfo;
    device->fn.vkUpdateDescriptorSets(device->vk, 1, &write, 0, nullptr);
}

} // namespace vantil
