/*
 * Creates and destroys the Vulkan buffers, images, views and samplers behind the render interface.
 * Each creating constructor translates a description into a Vulkan structure, calls the device or
 * its allocator, and on failure prints a message and leaves a null handle instead of throwing, so
 * callers have to check the object before use. Destructors test the handles and release only what
 * exists. Views keep a bare pointer to their buffer or texture and reach the device through it, so
 * they must be destroyed before it, and the device must outlive everything made here.
 */
#include "vulkan/vulkan_resources.h"

#include <algorithm>

#include "vulkan/vulkan_common.h"
#include "vulkan/vulkan_device.h"
#include "vulkan/vulkan_queue.h"

namespace vantil {

// ---- VulkanBuffer ------------------------------------------------------------

VulkanBuffer::VulkanBuffer(VulkanDevice* device, VulkanPool* pool, const RenderBufferDesc& desc) : device(device), pool(pool), desc(desc) {
    // Vulkan does not accept a buffer of size 0, so the request stops before the allocator is
    // called.
    if (desc.size == 0) {
        printRefusal("createBuffer", "the buffer size is 0");
        return;
    }

    VkBufferCreateInfo bufferInfo = vkStruct<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
    bufferInfo.size = desc.size;
    bufferInfo.flags = 0;
    bufferInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    bufferInfo.usage = toVkBufferUsage(desc.flags, device->capabilities.bufferDeviceAddress);

    VulkanAllocationCreateInfo allocationCreateInfo;
    allocationCreateInfo.usage = VulkanMemoryUsage::AUTO;
    switch (desc.heapType) {
    // Each heap type adds the transfer usages its data path needs, because Vulkan rejects copies
    // on a buffer created without them. It also tells the allocator how the CPU will reach the
    // memory, if at all.
    case RenderHeapType::DEFAULT:
        bufferInfo.usage |= VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
        // Only a preference: the allocator may fall back to other memory when no device-local
        // memory can be had.
        allocationCreateInfo.preferredFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
        break;
    case RenderHeapType::UPLOAD:
        bufferInfo.usage |= VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
        // Meant for memory the CPU fills in order and does not read back; such memory may be
        // uncached, which makes reads from the mapped pointer very slow.
        allocationCreateInfo.flags = VulkanAllocationFlag::HOST_ACCESS_SEQUENTIAL_WRITE;
        break;
    case RenderHeapType::READBACK:
        bufferInfo.usage |= VK_BUFFER_USAGE_TRANSFER_DST_BIT;
        // Readback data is read by the CPU in whatever order it likes, so this asks for memory
        // suited to reads, in contrast to the upload heaps.
        allocationCreateInfo.flags = VulkanAllocationFlag::HOST_ACCESS_RANDOM;
        break;
    case RenderHeapType::GPU_UPLOAD:
        bufferInfo.usage |= VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
        allocationCreateInfo.flags = VulkanAllocationFlag::HOST_ACCESS_SEQUENTIAL_WRITE;
        // Unlike the preference used for the default heap, these flags are a demand: with no
        // memory that is both device-local and visible to the CPU, creation fails.
        allocationCreateInfo.requiredFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
        break;
    default:
        break;
    }
    if (desc.committed) {
        allocationCreateInfo.flags |= VulkanAllocationFlag::DEDICATED_MEMORY;
    }

    VkResult result;
    const VkDeviceSize baseAlignment = device->rtPipelineProperties.shaderGroupBaseAlignment;
    // Vulkan requires the address of a shader table region to be a multiple of the base alignment.
    // The offsets in a prepared table count from its start, so the buffer's memory must be aligned
    // for them to hold. A base alignment of 0 gives nothing to align to, and the ordinary path is
    // taken.
    if (hasAny(desc.flags, RenderBufferFlags::SHADER_BINDING_TABLE) && baseAlignment != 0) {
        result = device->allocator->createBufferWithAlignment(bufferInfo, allocationCreateInfo, baseAlignment, &vk, &allocation,
                                                              &allocationInfo);
    } else {
        result = device->allocator->createBuffer(bufferInfo, allocationCreateInfo, &vk, &allocation, &allocationInfo);
    }
    if (result != VK_SUCCESS) {
        printVulkanError("vmaCreateBuffer", result);
        // Both members are reset, so the destructor has nothing to release and the null handle
        // marks the failure.
        vk = VK_NULL_HANDLE;
        allocation = nullptr;
    }
}

VulkanBuffer::~VulkanBuffer() {
    if (vk != VK_NULL_HANDLE || allocation != nullptr) {
        device->allocator->destroyBuffer(vk, allocation);
    }
}

// Both parameters are ignored: the whole allocation is mapped and the pointer leads to its first
// byte. It needs a buffer whose creation succeeded, and each successful call must be matched by
// one unmap.
void* VulkanBuffer::map(uint32_t, const RenderRange*) {
    void* data = nullptr;
    VkResult result = device->allocator->mapMemory(allocation, &data);
    if (result != VK_SUCCESS) {
        printVulkanError("vmaMapMemory", result);
        return nullptr;
    }
    return data;
}

void VulkanBuffer::unmap(uint32_t, const RenderRange*) {
    device->allocator->unmapMemory(allocation);
}

std::unique_ptr<RenderBufferFormattedView> VulkanBuffer::createBufferFormattedView(RenderFormat format) {
    return std::make_unique<VulkanBufferFormattedView>(this, format);
}

void VulkanBuffer::setName(const std::string&) {
    // Names are a debugging aid this backend does not forward.
}

// The capability tested here is the same one the constructor passes to toVkBufferUsage, so an
// address is asked for only when the buffer's usage was chosen with that capability on. The result
// is the start of the buffer; callers add their own offset.
uint64_t VulkanBuffer::getDeviceAddress() const {
    if (vk == VK_NULL_HANDLE || !device->capabilities.bufferDeviceAddress || device->fn.vkGetBufferDeviceAddress == nullptr) {
        return 0;
    }
    VkBufferDeviceAddressInfo info = vkStruct<VkBufferDeviceAddressInfo>(VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO);
    info.buffer = vk;
    return device->fn.vkGetBufferDeviceAddress(device->vk, &info);
}

// ---- VulkanBufferFormattedView ---------------------------------------------------

VulkanBufferFormattedView::VulkanBufferFormattedView(VulkanBuffer* buffer, RenderFormat format) : buffer(buffer) {
    // A buffer whose creation failed has nothing to view.
    if (buffer->vk == VK_NULL_HANDLE) {
        printRefusal("createBufferFormattedView", "the buffer has no handle");
        return;
    }
    VkBufferViewCreateInfo viewInfo = vkStruct<VkBufferViewCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_VIEW_CREATE_INFO);
    viewInfo.buffer = buffer->vk;
    viewInfo.format = toVkFormat(format);
    viewInfo.offset = 0;
    // The view spans the whole buffer from byte 0, using the size asked for at creation rather
    // than that of the allocation, which may be larger.
    viewInfo.range = buffer->desc.size;
    VkResult result = buffer->device->fn.vkCreateBufferView(buffer->device->vk, &viewInfo, nullptr, &vk);
    if (result != VK_SUCCESS) {
        printVulkanError("vkCreateBufferView", result);
        vk = VK_NULL_HANDLE;
    }
}

VulkanBufferFormattedView::~VulkanBufferFormattedView() {
    if (vk != VK_NULL_HANDLE) {
        buffer->device->fn.vkDestroyBufferView(buffer->device->vk, vk, nullptr);
    }
}

// ---- VulkanTexture -------------------------------------------------------------

VulkanTexture::VulkanTexture(VulkanDevice* device, VulkanPool* pool, const RenderTextureDesc& desc)
    : device(device), pool(pool), ownership(true), desc(desc) {
    // Vulkan needs at least 1 in each of these, even for a 1D or 2D image, whose unused extents
    // are 1 rather than 0.
    if (desc.width == 0 || desc.height == 0 || desc.depth == 0 || desc.mipLevels == 0 || desc.arraySize == 0 ||
        desc.multisampling.sampleCount == 0) {
        printRefusal("createTexture", "a size, level, layer or sample count is 0");
        return;
    }

    VkImageCreateInfo imageInfo = vkStruct<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
    imageInfo.imageType = toVkImageType(desc.dimension);
    imageInfo.format = toVkFormat(desc.format);
    imageInfo.extent = {desc.width, desc.height, desc.depth};
    imageInfo.mipLevels = desc.mipLevels;
    imageInfo.arrayLayers = desc.arraySize;
    // The cast works because Vulkan's sample bits have the value of the count they stand for: 4
    // samples is the bit with value 4. The count must therefore be a power of two.
    imageInfo.samples = VkSampleCountFlagBits(desc.multisampling.sampleCount);
    imageInfo.tiling = toVkImageTiling(desc.tiling);
    imageInfo.usage = toVkImageUsage(desc.flags);
    imageInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    imageInfo.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (hasAny(desc.flags, RenderTextureFlags::CUBE)) {
        // Without this flag Vulkan refuses cube views of the image later on. It also demands a
        // square 2D image with at least 6 layers.
        imageInfo.flags |= VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
    }
    if (hasAny(desc.flags, RenderTextureFlags::DEPTH_TARGET) && desc.multisampling.sampleLocationsEnabled) {
        // Vulkan needs this at creation for a depth image that will be rendered with custom sample
        // locations.
        imageInfo.flags |= VK_IMAGE_CREATE_SAMPLE_LOCATIONS_COMPATIBLE_DEPTH_BIT_EXT;
    }

    VulkanAllocationCreateInfo allocationCreateInfo;
    allocationCreateInfo.usage = VulkanMemoryUsage::UNKNOWN;
    allocationCreateInfo.preferredFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    // With a null pool the allocator picks the memory itself, guided by the device-local
    // preference above.
    allocationCreateInfo.pool = pool != nullptr ? pool->vk : nullptr;
    if (desc.committed) {
        allocationCreateInfo.flags |= VulkanAllocationFlag::DEDICATED_MEMORY;
    }
    VkResult result = device->allocator->createImage(imageInfo, allocationCreateInfo, &vk, &allocation, &allocationInfo);
    if (result != VK_SUCCESS) {
        printVulkanError("vmaCreateImage", result);
        vk = VK_NULL_HANDLE;
        allocation = nullptr;
    }

    imageFormat = imageInfo.format;
    // A depth target gets the depth aspect alone, even when its format also has stencil, because a
    // view read by shaders may name only one of the two. Barriers use barrierAspect instead, which
    // adds stencil where needed.
    imageSubresourceRange.aspectMask =
        hasAny(desc.flags, RenderTextureFlags::DEPTH_TARGET) ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
    imageSubresourceRange.baseMipLevel = 0;
    imageSubresourceRange.levelCount = desc.mipLevels;
    imageSubresourceRange.baseArrayLayer = 0;
    imageSubresourceRange.layerCount = desc.arraySize;

    if (vk == VK_NULL_HANDLE) {
        return;
    }

    // The default view covers the whole image; a cube texture gets a 2D-array
    // view here (cube views come from explicit texture views).
    VkImageViewCreateInfo viewInfo = vkStruct<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
    viewInfo.image = vk;
    switch (desc.dimension) {
    case RenderTextureDimension::TEXTURE_1D:
        // The array type is chosen by layer count: 1 layer gives a plain view and 2 or more an
        // array view, so a 2D cube texture with 6 layers becomes a 2D array.
        viewInfo.viewType = desc.arraySize >= 2 ? VK_IMAGE_VIEW_TYPE_1D_ARRAY : VK_IMAGE_VIEW_TYPE_1D;
        break;
    case RenderTextureDimension::TEXTURE_2D:
        viewInfo.viewType = desc.arraySize >= 2 ? VK_IMAGE_VIEW_TYPE_2D_ARRAY : VK_IMAGE_VIEW_TYPE_2D;
        break;
    case RenderTextureDimension::TEXTURE_3D:
        viewInfo.viewType = VK_IMAGE_VIEW_TYPE_3D;
        break;
    default:
        viewInfo.viewType = VK_IMAGE_VIEW_TYPE_MAX_ENUM;
        break;
    }
    viewInfo.format = imageFormat;
    viewInfo.components = {VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
                           VK_COMPONENT_SWIZZLE_IDENTITY};
    viewInfo.subresourceRange = imageSubresourceRange;
    result = device->fn.vkCreateImageView(device->vk, &viewInfo, nullptr, &imageView);
    if (result != VK_SUCCESS) {
        printVulkanError("vkCreateImageView", result);
        // The image stays alive when only its view fails, so `vk` can be valid while `imageView`
        // is null. Code that needs the default view has to check it separately.
        imageView = VK_NULL_HANDLE;
    }
}

// Wraps an image that belongs to someone else. No default view is made and the description is not
// filled in, and with ownership off the destructor leaves the image alone.
VulkanTexture::VulkanTexture(VulkanDevice* device, VkImage image) : vk(image), device(device), ownership(false) {}

VulkanTexture::~VulkanTexture() {
    // The view goes first because it refers to the image. It is destroyed whether or not the image
    // is owned, since a view held here belongs to this object.
    if (imageView != VK_NULL_HANDLE) {
        device->fn.vkDestroyImageView(device->vk, imageView, nullptr);
    }
    if (ownership && (vk != VK_NULL_HANDLE || allocation != nullptr)) {
        device->allocator->destroyImage(vk, allocation);
    }
}

std::unique_ptr<RenderTextureView> VulkanTexture::createTextureView(const RenderTextureViewDesc& viewDesc) {
    return std::make_unique<VulkanTextureView>(this, viewDesc);
}

void VulkanTexture::setName(const std::string&) {
    // Names are a debugging aid this backend does not forward.
}

// Unless a device feature for separate layouts is enabled, Vulkan wants a layout barrier on a
// combined depth-stencil image to name both aspects. R32G8X24_TYPELESS is the one format treated
// as having stencil here, so another such format would need its own case.
VkImageAspectFlags VulkanTexture::barrierAspect() const {
    if (!hasAny(desc.flags, RenderTextureFlags::DEPTH_TARGET)) {
        return VK_IMAGE_ASPECT_COLOR_BIT;
    }
    if (desc.format == RenderFormat::R32G8X24_TYPELESS) {
        return VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;
    }
    return VK_IMAGE_ASPECT_DEPTH_BIT;
}

// ---- VulkanTextureView ------------------------------------------------------------

VulkanTextureView::VulkanTextureView(const VulkanTexture* texture, const RenderTextureViewDesc& desc) : texture(texture), desc(desc) {
    // A texture whose creation failed has no image to view.
    if (texture->vk == VK_NULL_HANDLE) {
        printRefusal("createTextureView", "the texture has no image");
        return;
    }
    // Counts are clamped to what the texture has past the first level or
    // layer.
    const uint32_t levelCount = std::min(texture->desc.mipLevels - desc.mipSlice, desc.mipLevels);
    // A texture of 6 layers viewed from layer 4 with 6 requested gives min(6 - 4, 6) = 2. The
    // first layer and first level must lie inside the texture, because the subtraction is
    // unsigned.
    const uint32_t layerCount = std::min(texture->desc.arraySize - desc.arrayIndex, desc.arraySize);

    VkImageViewCreateInfo viewInfo = vkStruct<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
    viewInfo.image = texture->vk;
    // Receives the clamped layer count rather than the requested one, so the view type is chosen
    // from the layers actually covered.
    viewInfo.viewType = toVkImageViewType(desc.dimension, layerCount);
    viewInfo.format = toVkFormat(desc.format);
    viewInfo.components.r = toVkComponentSwizzle(desc.componentMapping.r);
    viewInfo.components.g = toVkComponentSwizzle(desc.componentMapping.g);
    viewInfo.components.b = toVkComponentSwizzle(desc.componentMapping.b);
    viewInfo.components.a = toVkComponentSwizzle(desc.componentMapping.a);
    // Taken from the texture, so a view of a depth target reads depth whatever format the view
    // asks for.
    viewInfo.subresourceRange.aspectMask = texture->imageSubresourceRange.aspectMask;
    viewInfo.subresourceRange.baseMipLevel = desc.mipSlice;
    viewInfo.subresourceRange.levelCount = levelCount;
    viewInfo.subresourceRange.baseArrayLayer = desc.arrayIndex;
    viewInfo.subresourceRange.layerCount = layerCount;
    VkResult result = texture->device->fn.vkCreateImageView(texture->device->vk, &viewInfo, nullptr, &vk);
    if (result != VK_SUCCESS) {
        printVulkanError("vkCreateImageView", result);
        vk = VK_NULL_HANDLE;
    }
}

VulkanTextureView::~VulkanTextureView() {
    if (vk != VK_NULL_HANDLE) {
        texture->device->fn.vkDestroyImageView(texture->device->vk, vk, nullptr);
    }
}

// ---- VulkanSampler ----------------------------------------------------------------

VulkanSampler::VulkanSampler(VulkanDevice* device, const RenderSamplerDesc& desc) : device(device) {
    VkSamplerCreateInfo samplerInfo = vkStruct<VkSamplerCreateInfo>(VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO);
    samplerInfo.flags = 0;
    samplerInfo.magFilter = toVkFilter(desc.magFilter);
    samplerInfo.minFilter = toVkFilter(desc.minFilter);
    samplerInfo.mipmapMode = toVkMipmapMode(desc.mipmapMode);
    samplerInfo.addressModeU = toVkAddressMode(desc.addressU);
    samplerInfo.addressModeV = toVkAddressMode(desc.addressV);
    samplerInfo.addressModeW = toVkAddressMode(desc.addressW);
    samplerInfo.mipLodBias = desc.mipLODBias;
    // The anisotropy limit and the compare operation are filled in regardless, as Vulkan ignores
    // each while its enable flag is false.
    samplerInfo.anisotropyEnable = desc.anisotropyEnabled ? VK_TRUE : VK_FALSE;
    samplerInfo.maxAnisotropy = float(desc.maxAnisotropy);
    samplerInfo.compareEnable = desc.comparisonEnabled ? VK_TRUE : VK_FALSE;
    samplerInfo.compareOp = toVkCompareOp(desc.comparisonFunc);
    samplerInfo.minLod = desc.minLOD;
    samplerInfo.maxLod = desc.maxLOD;
    samplerInfo.borderColor = toVkBorderColor(desc.borderColor);
    // Texture coordinates run from 0 to 1 across the image. The unnormalized mode would forbid
    // mipmapping, anisotropy and comparison, which this description can ask for.
    samplerInfo.unnormalizedCoordinates = VK_FALSE;
    VkResult result = device->fn.vkCreateSampler(device->vk, &samplerInfo, nullptr, &vk);
    if (result != VK_SUCCESS) {
        printVulkanError("vkCreateSampler", result);
        vk = VK_NULL_HANDLE;
    }
}

VulkanSampler::~VulkanSampler() {
    if (vk != VK_NULL_HANDLE) {
        device->fn.vkDestroySampler(device->vk, vk, nullptr);
    }
}

} // namespace vantil
