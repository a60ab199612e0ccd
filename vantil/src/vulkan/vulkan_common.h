#pragma once
// Shared helpers of the Vulkan backend: error lines and the translation of
// the render interface's enumerations into Vulkan values.

#include <cstdint>

#include "vantil/render_interface.h"
#include "vantil/vulkan/vulkan_interface.h"
#include "vulkan/vulkan_headers.h"

namespace vantil {

// Prints "<call> failed with error code 0x<result>." on standard error; the
// result is printed as its 32-bit two's complement.
void printVulkanError(const char* call, VkResult result);

// Prints one line on standard error for a call refused before it reached
// Vulkan because its arguments are degenerate.
void printRefusal(const char* operation, const char* reason);

// ---- Translation tables ----------------------------------------------------

// The Vulkan format of a render format; VK_FORMAT_UNDEFINED for UNKNOWN and
// for values past the last format. TYPELESS formats take a typed format of
// their channels.
VkFormat toVkFormat(RenderFormat format);

VkImageLayout toVkImageLayout(RenderTextureLayout layout);
VkDescriptorType toVkDescriptorType(RenderDescriptorRangeType type);
VkShaderStageFlags toVkShaderStageFlags(RenderShaderStageFlags flags);
VkFilter toVkFilter(RenderFilter filter);
VkSamplerMipmapMode toVkMipmapMode(RenderMipmapMode mode);
VkSamplerAddressMode toVkAddressMode(RenderTextureAddressMode mode);
VkBorderColor toVkBorderColor(RenderBorderColor color);
VkCompareOp toVkCompareOp(RenderComparisonFunction function);
VkComponentSwizzle toVkComponentSwizzle(RenderSwizzle swizzle);
VkImageType toVkImageType(RenderTextureDimension dimension);
VkImageViewType toVkImageViewType(RenderTextureViewDimension dimension, uint32_t layerCount);
VkImageTiling toVkImageTiling(RenderTextureTiling tiling);
VkBlendFactor toVkBlendFactor(RenderBlend blend);
VkBlendOp toVkBlendOp(RenderBlendOperation operation);
VkLogicOp toVkLogicOp(RenderLogicOperation operation);
VkStencilOp toVkStencilOp(RenderStencilOp operation);
VkPrimitiveTopology toVkPrimitiveTopology(RenderPrimitiveTopology topology);
VkCullModeFlags toVkCullMode(RenderCullMode mode);
VkVertexInputRate toVkInputRate(RenderInputSlotClassification classification);
VkIndexType toVkIndexType(RenderFormat format);

// Buffer usage from the buffer flags (without the heap's transfer bits);
// device addresses are added only when the device supports them.
VkBufferUsageFlags toVkBufferUsage(RenderBufferFlags flags, bool bufferDeviceAddress);
// Image usage from the texture flags; transfer source and destination and
// sampling are always included.
VkImageUsageFlags toVkImageUsage(RenderTextureFlags flags);

} // namespace vantil
