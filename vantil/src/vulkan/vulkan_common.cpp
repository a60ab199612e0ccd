/*
 * Translates the render interface's enumerations and flag sets into Vulkan values, and formats the
 * backend's error lines. The translations keep no state and work in one of four ways: a table
 * indexed by the enum value, a range-checked cast where both enumerations run in the same order, a
 * switch by name, or a test of each flag. A value without a counterpart is not reported here; it
 * comes back as the target's MAX_ENUM, except that formats and layouts fall back to UNDEFINED,
 * swizzles to IDENTITY, and unknown flags are dropped. Callers have to check for the fallback of
 * the function they use.
 */
#include "vulkan/vulkan_common.h"

#include <cstdio>

namespace vantil {

// The cast matches what %X expects and shows negative error codes as unsigned:
// VK_ERROR_DEVICE_LOST, which is -4, prints as 0xFFFFFFFC.
void printVulkanError(const char* call, VkResult result) {
    fprintf(stderr, "%s failed with error code 0x%X.\n", call, static_cast<unsigned int>(result));
}

// The format supplies the final full stop, so the reason is passed without one. There is no result
// code to print because Vulkan was not called.
void printRefusal(const char* operation, const char* reason) {
    fprintf(stderr, "%s refused: %s.\n", operation, reason);
}

namespace {

// Indexed by RenderFormat. TYPELESS formats take the typed format of their
// channels: 32- and 16-bit channels float, 8-bit channels UNORM, blocks their
// UNORM (BC6H: unsigned float) form.
constexpr VkFormat VkFormats[] = {
    VK_FORMAT_UNDEFINED,
    VK_FORMAT_R32G32B32A32_SFLOAT,  // R32G32B32A32_TYPELESS
    VK_FORMAT_R32G32B32A32_SFLOAT,
    VK_FORMAT_R32G32B32A32_UINT,
    VK_FORMAT_R32G32B32A32_SINT,
    VK_FORMAT_R32G32B32_SFLOAT,  // R32G32B32_TYPELESS
    VK_FORMAT_R32G32B32_SFLOAT,
    VK_FORMAT_R32G32B32_UINT,
    VK_FORMAT_R32G32B32_SINT,
    VK_FORMAT_R16G16B16A16_SFLOAT,  // R16G16B16A16_TYPELESS
    VK_FORMAT_R16G16B16A16_SFLOAT,
    VK_FORMAT_R16G16B16A16_UNORM,
    VK_FORMAT_R16G16B16A16_UINT,
    VK_FORMAT_R16G16B16A16_SNORM,
    VK_FORMAT_R16G16B16A16_SINT,
    VK_FORMAT_R32G32_SFLOAT,  // R32G32_TYPELESS
    VK_FORMAT_R32G32_SFLOAT,
    VK_FORMAT_R32G32_UINT,
    VK_FORMAT_R32G32_SINT,
    VK_FORMAT_R8G8B8A8_UNORM,  // R8G8B8A8_TYPELESS
    VK_FORMAT_R8G8B8A8_UNORM,
    VK_FORMAT_R8G8B8A8_UINT,
    VK_FORMAT_R8G8B8A8_SNORM,
    VK_FORMAT_R8G8B8A8_SINT,
    VK_FORMAT_B8G8R8A8_UNORM,
    VK_FORMAT_R16G16_SFLOAT,  // R16G16_TYPELESS
    VK_FORMAT_R16G16_SFLOAT,
    VK_FORMAT_R16G16_UNORM,
    VK_FORMAT_R16G16_UINT,
    VK_FORMAT_R16G16_SNORM,
    VK_FORMAT_R16G16_SINT,
    VK_FORMAT_R32_SFLOAT,  // R32_TYPELESS
    VK_FORMAT_D32_SFLOAT,
    VK_FORMAT_D32_SFLOAT_S8_UINT,  // R32G8X24_TYPELESS
    VK_FORMAT_R32_SFLOAT,
    VK_FORMAT_R32_UINT,
    VK_FORMAT_R32_SINT,
    VK_FORMAT_R8G8_UNORM,  // R8G8_TYPELESS
    VK_FORMAT_R8G8_UNORM,
    VK_FORMAT_R8G8_UINT,
    VK_FORMAT_R8G8_SNORM,
    VK_FORMAT_R8G8_SINT,
    VK_FORMAT_R16_SFLOAT,  // R16_TYPELESS
    VK_FORMAT_R16_SFLOAT,
    VK_FORMAT_D16_UNORM,
    VK_FORMAT_R16_UNORM,
    VK_FORMAT_R16_UINT,
    VK_FORMAT_R16_SNORM,
    VK_FORMAT_R16_SINT,
    VK_FORMAT_R8_UNORM,  // R8_TYPELESS
    VK_FORMAT_R8_UNORM,
    VK_FORMAT_R8_UINT,
    VK_FORMAT_R8_SNORM,
    VK_FORMAT_R8_SINT,
    VK_FORMAT_BC1_RGBA_UNORM_BLOCK,  // BC1_TYPELESS
    VK_FORMAT_BC1_RGBA_UNORM_BLOCK,
    VK_FORMAT_BC1_RGBA_SRGB_BLOCK,
    VK_FORMAT_BC2_UNORM_BLOCK,  // BC2_TYPELESS
    VK_FORMAT_BC2_UNORM_BLOCK,
    VK_FORMAT_BC2_SRGB_BLOCK,
    VK_FORMAT_BC3_UNORM_BLOCK,  // BC3_TYPELESS
    VK_FORMAT_BC3_UNORM_BLOCK,
    VK_FORMAT_BC3_SRGB_BLOCK,
    VK_FORMAT_BC4_UNORM_BLOCK,  // BC4_TYPELESS
    VK_FORMAT_BC4_UNORM_BLOCK,
    VK_FORMAT_BC4_SNORM_BLOCK,
    VK_FORMAT_BC5_UNORM_BLOCK,  // BC5_TYPELESS
    VK_FORMAT_BC5_UNORM_BLOCK,
    VK_FORMAT_BC5_SNORM_BLOCK,
    VK_FORMAT_BC6H_UFLOAT_BLOCK,  // BC6H_TYPELESS
    VK_FORMAT_BC6H_UFLOAT_BLOCK,
    VK_FORMAT_BC6H_SFLOAT_BLOCK,
    VK_FORMAT_BC7_UNORM_BLOCK,  // BC7_TYPELESS
    VK_FORMAT_BC7_UNORM_BLOCK,
    VK_FORMAT_BC7_SRGB_BLOCK,
};

// Catches a row added or lost, but not two rows swapped, so the order has to be checked by hand
// against RenderFormat. The valid indices are 0 to 74; a new render format needs its row at the
// matching position and this count raised.
static_assert(sizeof(VkFormats) / sizeof(VkFormats[0]) == 75);

} // namespace

// The unsigned index lets one comparison guard the table: 74 gives the last row, BC7 sRGB, while
// 75 gives VK_FORMAT_UNDEFINED.
VkFormat toVkFormat(RenderFormat format) {
    const uint32_t index = uint32_t(format);
    if (index >= sizeof(VkFormats) / sizeof(VkFormats[0])) {
        return VK_FORMAT_UNDEFINED;
    }
    return VkFormats[index];
}

// An unmapped layout becomes UNDEFINED, which Vulkan accepts as the old layout of a transition,
// where it allows the contents to be lost, but not as the new one.
VkImageLayout toVkImageLayout(RenderTextureLayout layout) {
    switch (layout) {
    case RenderTextureLayout::GENERAL:
        return VK_IMAGE_LAYOUT_GENERAL;
    case RenderTextureLayout::SHADER_READ:
        return VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    case RenderTextureLayout::COLOR_WRITE:
        return VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    case RenderTextureLayout::DEPTH_WRITE:
        return VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    case RenderTextureLayout::DEPTH_READ:
        return VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL;
    // Vulkan counts a resolve as a transfer command, so its images use the same layouts as those
    // of a copy.
    case RenderTextureLayout::COPY_SOURCE:
    case RenderTextureLayout::RESOLVE_SOURCE:
        return VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    case RenderTextureLayout::COPY_DEST:
    case RenderTextureLayout::RESOLVE_DEST:
        return VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    case RenderTextureLayout::PRESENT:
        return VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    default:
        return VK_IMAGE_LAYOUT_UNDEFINED;
    }
}

VkDescriptorType toVkDescriptorType(RenderDescriptorRangeType type) {
    switch (type) {
    case RenderDescriptorRangeType::CONSTANT_BUFFER:
        return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    case RenderDescriptorRangeType::FORMATTED_BUFFER:
        return VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER;
    case RenderDescriptorRangeType::READ_WRITE_FORMATTED_BUFFER:
        return VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER;
    case RenderDescriptorRangeType::TEXTURE:
        return VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
    case RenderDescriptorRangeType::READ_WRITE_TEXTURE:
        return VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
    case RenderDescriptorRangeType::SAMPLER:
        return VK_DESCRIPTOR_TYPE_SAMPLER;
    // Vulkan has one storage buffer type for all four kinds. Whether a shader may write, and
    // whether it sees structures or raw bytes, is settled in the shader and not in the descriptor.
    case RenderDescriptorRangeType::STRUCTURED_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER:
    case RenderDescriptorRangeType::BYTE_ADDRESS_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_BYTE_ADDRESS_BUFFER:
        return VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    case RenderDescriptorRangeType::ACCELERATION_STRUCTURE:
        return VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR;
    // MAX_ENUM is 0x7FFFFFFF and names no real type, so an unmapped value stays recognizable.
    // Returning 0 would mean VK_DESCRIPTOR_TYPE_SAMPLER instead.
    default:
        return VK_DESCRIPTOR_TYPE_MAX_ENUM;
    }
}

// Walks a table of stage pairs because the input can hold several flags at once. VERTEX with PIXEL
// gives 0x1 | 0x10 = 0x11. An empty set gives 0, and a flag without a row in the table is dropped
// silently.
VkShaderStageFlags toVkShaderStageFlags(RenderShaderStageFlags flags) {
    static const struct {
        RenderShaderStageFlags stage;
        VkShaderStageFlags vk;
    } stages[] = {
        {RenderShaderStageFlags::VERTEX, VK_SHADER_STAGE_VERTEX_BIT},
        {RenderShaderStageFlags::GEOMETRY, VK_SHADER_STAGE_GEOMETRY_BIT},
        {RenderShaderStageFlags::PIXEL, VK_SHADER_STAGE_FRAGMENT_BIT},
        {RenderShaderStageFlags::COMPUTE, VK_SHADER_STAGE_COMPUTE_BIT},
        {RenderShaderStageFlags::RAYGEN, VK_SHADER_STAGE_RAYGEN_BIT_KHR},
        {RenderShaderStageFlags::ANY_HIT, VK_SHADER_STAGE_ANY_HIT_BIT_KHR},
        {RenderShaderStageFlags::CLOSEST_HIT, VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR},
        {RenderShaderStageFlags::MISS, VK_SHADER_STAGE_MISS_BIT_KHR},
        {RenderShaderStageFlags::INTERSECTION, VK_SHADER_STAGE_INTERSECTION_BIT_KHR},
        {RenderShaderStageFlags::CALLABLE, VK_SHADER_STAGE_CALLABLE_BIT_KHR},
    };
    VkShaderStageFlags result = 0;
    for (const auto& entry : stages) {
        if (hasAny(flags, entry.stage)) {
            result |= entry.vk;
        }
    }
    return result;
}

VkFilter toVkFilter(RenderFilter filter) {
    switch (filter) {
    case RenderFilter::NEAREST:
        return VK_FILTER_NEAREST;
    case RenderFilter::LINEAR:
        return VK_FILTER_LINEAR;
    default:
        return VK_FILTER_MAX_ENUM;
    }
}

VkSamplerMipmapMode toVkMipmapMode(RenderMipmapMode mode) {
    switch (mode) {
    case RenderMipmapMode::NEAREST:
        return VK_SAMPLER_MIPMAP_MODE_NEAREST;
    case RenderMipmapMode::LINEAR:
        return VK_SAMPLER_MIPMAP_MODE_LINEAR;
    default:
        return VK_SAMPLER_MIPMAP_MODE_MAX_ENUM;
    }
}

// The cast relies on WRAP being 1 and on the modes following Vulkan's order: WRAP becomes 0,
// REPEAT, and MIRROR_ONCE becomes 4, MIRROR_CLAMP_TO_EDGE. That last mode depends on the extension
// the device reports as samplerMirrorClampToEdge.
VkSamplerAddressMode toVkAddressMode(RenderTextureAddressMode mode) {
    if (mode >= RenderTextureAddressMode::WRAP && mode <= RenderTextureAddressMode::MIRROR_ONCE) {
        return VkSamplerAddressMode(uint32_t(mode) - 1);
    }
    return VK_SAMPLER_ADDRESS_MODE_MAX_ENUM;
}

// Yields only the float border colours; Vulkan keeps separate INT values for integer formats.
VkBorderColor toVkBorderColor(RenderBorderColor color) {
    switch (color) {
    case RenderBorderColor::TRANSPARENT_BLACK:
        return VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
    case RenderBorderColor::OPAQUE_BLACK:
        return VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK;
    case RenderBorderColor::OPAQUE_WHITE:
        return VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE;
    default:
        return VK_BORDER_COLOR_MAX_ENUM;
    }
}

// Relies on NEVER being 1 and on Vulkan's order up to ALWAYS, so the results run from 0 to 7. A
// value below NEVER is turned away by the range check before the subtraction could wrap.
VkCompareOp toVkCompareOp(RenderComparisonFunction function) {
    if (function >= RenderComparisonFunction::NEVER && function <= RenderComparisonFunction::ALWAYS) {
        return VkCompareOp(uint32_t(function) - 1);
    }
    return VK_COMPARE_OP_MAX_ENUM;
}

// No subtraction here, because Vulkan reserves 0 for IDENTITY and starts ZERO at 1, up to A at 6.
// Other values fall back to IDENTITY, which leaves the channel as it is, so this function never
// signals an unknown input.
VkComponentSwizzle toVkComponentSwizzle(RenderSwizzle swizzle) {
    if (swizzle >= RenderSwizzle::ZERO && swizzle <= RenderSwizzle::A) {
        return VkComponentSwizzle(uint32_t(swizzle));
    }
    return VK_COMPONENT_SWIZZLE_IDENTITY;
}

// TEXTURE_1D, 1, becomes VK_IMAGE_TYPE_1D, 0, and TEXTURE_3D becomes 2. Inserting a value between
// the dimensions would shift the results.
VkImageType toVkImageType(RenderTextureDimension dimension) {
    if (dimension >= RenderTextureDimension::TEXTURE_1D && dimension <= RenderTextureDimension::TEXTURE_3D) {
        return VkImageType(uint32_t(dimension) - 1);
    }
    return VK_IMAGE_TYPE_MAX_ENUM;
}

// The layer count decides between plain and array views, so a view of one layer is never an array
// view, even if the image has more layers.
VkImageViewType toVkImageViewType(RenderTextureViewDimension dimension, uint32_t layerCount) {
    switch (dimension) {
    case RenderTextureViewDimension::TEXTURE_1D:
        return layerCount >= 2 ? VK_IMAGE_VIEW_TYPE_1D_ARRAY : VK_IMAGE_VIEW_TYPE_1D;
    case RenderTextureViewDimension::TEXTURE_2D:
        return layerCount >= 2 ? VK_IMAGE_VIEW_TYPE_2D_ARRAY : VK_IMAGE_VIEW_TYPE_2D;
    // Vulkan has no array form of a 3D view, so the layer count is ignored.
    case RenderTextureViewDimension::TEXTURE_3D:
        return VK_IMAGE_VIEW_TYPE_3D;
    case RenderTextureViewDimension::TEXTURE_CUBE:
        // One cube takes six layers, so 6 gives a plain cube and 12, two cubes, gives a cube
        // array.
        return layerCount >= 7 ? VK_IMAGE_VIEW_TYPE_CUBE_ARRAY : VK_IMAGE_VIEW_TYPE_CUBE;
    default:
        return VK_IMAGE_VIEW_TYPE_MAX_ENUM;
    }
}

VkImageTiling toVkImageTiling(RenderTextureTiling tiling) {
    switch (tiling) {
    case RenderTextureTiling::OPTIMAL:
        return VK_IMAGE_TILING_OPTIMAL;
    case RenderTextureTiling::ROW_MAJOR:
        return VK_IMAGE_TILING_LINEAR;
    default:
        return VK_IMAGE_TILING_MAX_ENUM;
    }
}

// Mapped by name because the factors are not assumed to be numbered as Vulkan numbers them.
VkBlendFactor toVkBlendFactor(RenderBlend blend) {
    switch (blend) {
    case RenderBlend::ZERO:
        return VK_BLEND_FACTOR_ZERO;
    case RenderBlend::ONE:
        return VK_BLEND_FACTOR_ONE;
    case RenderBlend::SRC_COLOR:
        return VK_BLEND_FACTOR_SRC_COLOR;
    case RenderBlend::INV_SRC_COLOR:
        return VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR;
    case RenderBlend::SRC_ALPHA:
        return VK_BLEND_FACTOR_SRC_ALPHA;
    case RenderBlend::INV_SRC_ALPHA:
        return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    case RenderBlend::DEST_ALPHA:
        return VK_BLEND_FACTOR_DST_ALPHA;
    case RenderBlend::INV_DEST_ALPHA:
        return VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
    case RenderBlend::DEST_COLOR:
        return VK_BLEND_FACTOR_DST_COLOR;
    case RenderBlend::INV_DEST_COLOR:
        return VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
    case RenderBlend::SRC_ALPHA_SAT:
        return VK_BLEND_FACTOR_SRC_ALPHA_SATURATE;
    // The constant colour is used for both blend-factor cases; Vulkan's CONSTANT_ALPHA factors are
    // not produced.
    case RenderBlend::BLEND_FACTOR:
        return VK_BLEND_FACTOR_CONSTANT_COLOR;
    case RenderBlend::INV_BLEND_FACTOR:
        return VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR;
    // The SRC1 factors read a second shader output and need the dualSrcBlend feature, which
    // VulkanDevice enables wherever the physical device offers it.
    case RenderBlend::SRC1_COLOR:
        return VK_BLEND_FACTOR_SRC1_COLOR;
    case RenderBlend::INV_SRC1_COLOR:
        return VK_BLEND_FACTOR_ONE_MINUS_SRC1_COLOR;
    case RenderBlend::SRC1_ALPHA:
        return VK_BLEND_FACTOR_SRC1_ALPHA;
    case RenderBlend::INV_SRC1_ALPHA:
        return VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA;
    default:
        return VK_BLEND_FACTOR_MAX_ENUM;
    }
}

// Relies on ADD being 1 and on Vulkan's order: ADD becomes 0 and MAX becomes 4.
VkBlendOp toVkBlendOp(RenderBlendOperation operation) {
    if (operation >= RenderBlendOperation::ADD && operation <= RenderBlendOperation::MAX) {
        return VkBlendOp(uint32_t(operation) - 1);
    }
    return VK_BLEND_OP_MAX_ENUM;
}

// Vulkan numbers these by truth table, with CLEAR 0, AND 1 and SET 15, so each operation is
// matched by name rather than by an offset.
VkLogicOp toVkLogicOp(RenderLogicOperation operation) {
    switch (operation) {
    case RenderLogicOperation::CLEAR:
        return VK_LOGIC_OP_CLEAR;
    case RenderLogicOperation::SET:
        return VK_LOGIC_OP_SET;
    case RenderLogicOperation::COPY:
        return VK_LOGIC_OP_COPY;
    case RenderLogicOperation::COPY_INVERTED:
        return VK_LOGIC_OP_COPY_INVERTED;
    case RenderLogicOperation::NOOP:
        return VK_LOGIC_OP_NO_OP;
    case RenderLogicOperation::INVERT:
        return VK_LOGIC_OP_INVERT;
    case RenderLogicOperation::AND:
        return VK_LOGIC_OP_AND;
    case RenderLogicOperation::NAND:
        return VK_LOGIC_OP_NAND;
    case RenderLogicOperation::OR:
        return VK_LOGIC_OP_OR;
    case RenderLogicOperation::NOR:
        return VK_LOGIC_OP_NOR;
    case RenderLogicOperation::XOR:
        return VK_LOGIC_OP_XOR;
    case RenderLogicOperation::EQUIV:
        return VK_LOGIC_OP_EQUIVALENT;
    case RenderLogicOperation::AND_REVERSE:
        return VK_LOGIC_OP_AND_REVERSE;
    case RenderLogicOperation::AND_INVERTED:
        return VK_LOGIC_OP_AND_INVERTED;
    case RenderLogicOperation::OR_REVERSE:
        return VK_LOGIC_OP_OR_REVERSE;
    case RenderLogicOperation::OR_INVERTED:
        return VK_LOGIC_OP_OR_INVERTED;
    default:
        return VK_LOGIC_OP_MAX_ENUM;
    }
}

// Relies on KEEP being 1 and on Vulkan's order, giving 0 for KEEP through 7 for
// DECREMENT_AND_WRAP.
VkStencilOp toVkStencilOp(RenderStencilOp operation) {
    if (operation >= RenderStencilOp::KEEP && operation <= RenderStencilOp::DECREMENT_AND_WRAP) {
        return VkStencilOp(uint32_t(operation) - 1);
    }
    return VK_STENCIL_OP_MAX_ENUM;
}

// Covers Vulkan's first six topologies, 0 for POINT_LIST to 5 for TRIANGLE_FAN. The adjacency and
// patch topologies come after them and are not reachable from here.
VkPrimitiveTopology toVkPrimitiveTopology(RenderPrimitiveTopology topology) {
    if (topology >= RenderPrimitiveTopology::POINT_LIST && topology <= RenderPrimitiveTopology::TRIANGLE_FAN) {
        return VkPrimitiveTopology(uint32_t(topology) - 1);
    }
    return VK_PRIMITIVE_TOPOLOGY_MAX_ENUM;
}

// Works on a flag type only because the first three values happen to be consecutive: none is 0,
// front is 1 and back is 2. FRONT_AND_BACK, 3, is never returned.
VkCullModeFlags toVkCullMode(RenderCullMode mode) {
    if (mode >= RenderCullMode::NONE && mode <= RenderCullMode::BACK) {
        return VkCullModeFlags(uint32_t(mode) - 1);
    }
    return VK_CULL_MODE_FLAG_BITS_MAX_ENUM;
}

VkVertexInputRate toVkInputRate(RenderInputSlotClassification classification) {
    switch (classification) {
    case RenderInputSlotClassification::PER_VERTEX_DATA:
        return VK_VERTEX_INPUT_RATE_VERTEX;
    case RenderInputSlotClassification::PER_INSTANCE_DATA:
        return VK_VERTEX_INPUT_RATE_INSTANCE;
    default:
        return VK_VERTEX_INPUT_RATE_MAX_ENUM;
    }
}

// Only unsigned integer formats can be indices. Another format, even a typeless one of the same
// width, gives MAX_ENUM.
VkIndexType toVkIndexType(RenderFormat format) {
    switch (format) {
    case RenderFormat::R32_UINT:
        return VK_INDEX_TYPE_UINT32;
    case RenderFormat::R16_UINT:
        return VK_INDEX_TYPE_UINT16;
    case RenderFormat::R8_UINT:
        return VK_INDEX_TYPE_UINT8_EXT;
    default:
        return VK_INDEX_TYPE_MAX_ENUM;
    }
}

// Each flag adds its bits independently, so one buffer can serve several uses. Vulkan fixes the
// usage at creation, so a use not covered by the flags cannot be added later.
VkBufferUsageFlags toVkBufferUsage(RenderBufferFlags flags, bool bufferDeviceAddress) {
    VkBufferUsageFlags usage = 0;
    if (hasAny(flags, RenderBufferFlags::VERTEX)) {
        usage |= VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    }
    if (hasAny(flags, RenderBufferFlags::INDEX)) {
        usage |= VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
    }
    if (hasAny(flags, RenderBufferFlags::STORAGE)) {
        usage |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    }
    if (hasAny(flags, RenderBufferFlags::CONSTANT)) {
        usage |= VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
    }
    if (hasAny(flags, RenderBufferFlags::FORMATTED)) {
        usage |= VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT;
        // A formatted buffer is readable as a uniform texel buffer; writing through a format takes
        // STORAGE as well. FORMATTED with STORAGE thus ends up with three bits: storage buffer,
        // uniform texel buffer and storage texel buffer.
        if (hasAny(flags, RenderBufferFlags::STORAGE)) {
            usage |= VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT;
        }
    }
    if (hasAny(flags, RenderBufferFlags::ACCELERATION_STRUCTURE)) {
        usage |= VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_STORAGE_BIT_KHR;
    }
    if (hasAny(flags, RenderBufferFlags::ACCELERATION_STRUCTURE_INPUT)) {
        usage |= VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR;
    }
    // Vulkan has no usage bit for scratch memory; it requires scratch buffers to be storage
    // buffers.
    if (hasAny(flags, RenderBufferFlags::ACCELERATION_STRUCTURE_SCRATCH)) {
        usage |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    }
    if (hasAny(flags, RenderBufferFlags::SHADER_BINDING_TABLE)) {
        usage |= VK_BUFFER_USAGE_SHADER_BINDING_TABLE_BIT_KHR;
    }
    // Acceleration structure builds and ray dispatches name their inputs, scratch memory and
    // shader tables by device address, so such buffers need the address bit. A buffer with only
    // VERTEX or INDEX does not get it.
    const RenderBufferFlags addressed = RenderBufferFlags::CONSTANT | RenderBufferFlags::ACCELERATION_STRUCTURE |
                                        RenderBufferFlags::ACCELERATION_STRUCTURE_INPUT |
                                        RenderBufferFlags::ACCELERATION_STRUCTURE_SCRATCH | RenderBufferFlags::SHADER_BINDING_TABLE;
    if (bufferDeviceAddress && hasAny(flags, addressed)) {
        usage |= VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT;
    }
    return usage;
}

// Image usage is fixed at creation too. The bits set for all images let copies, resolves and
// sampling work without a flag, while attachment and storage use have to be asked for.
VkImageUsageFlags toVkImageUsage(RenderTextureFlags flags) {
    VkImageUsageFlags usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    if (hasAny(flags, RenderTextureFlags::RENDER_TARGET)) {
        usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    }
    if (hasAny(flags, RenderTextureFlags::DEPTH_TARGET)) {
        usage |= VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    }
    if (hasAny(flags, RenderTextureFlags::STORAGE)) {
        usage |= VK_IMAGE_USAGE_STORAGE_BIT;
    }
    return usage;
}

} // namespace vantil
