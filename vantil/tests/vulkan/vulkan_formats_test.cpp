// Format translation to Vulkan and the Vulkan translation tables whose values
// are not a plain copy.

#include <gtest/gtest.h>

#include "vulkan/vulkan_common.h"

namespace vantil {
namespace {

// Table-driven checks of the functions that turn the library's render enums and flags into Vulkan
// ones. Each test feeds in constants and compares the result with the Vulkan value written out
// beside it, so no device is needed and the tests share no state. The rows favour inputs whose
// result cannot be read off the name: typeless formats, combined flags, array views, and numbers
// outside the expected set, which must come back as a defined fallback.
TEST(RenderFormats, VulkanFormats) {
    const struct {
        // Held as a plain number so that a row can carry a value such as 0xFFFFFFFF, which must
        // give VK_FORMAT_UNDEFINED. Typeless formats have no direct Vulkan counterpart, so their
        // rows pin the concrete type chosen: UNORM for R8G8B8A8, but SFLOAT for R16 and UFLOAT for
        // BC6H.
        uint32_t format;
        VkFormat expected;
    } cases[] = {
        {0, VK_FORMAT_UNDEFINED},
        {75, VK_FORMAT_UNDEFINED},
        {0xFFFFFFFFu, VK_FORMAT_UNDEFINED},
        {17, VK_FORMAT_R32G32_UINT},
        {18, VK_FORMAT_R32G32_SINT},
        {uint32_t(RenderFormat::B8G8R8A8_UNORM), VK_FORMAT_B8G8R8A8_UNORM},
        {uint32_t(RenderFormat::R8G8B8A8_TYPELESS), VK_FORMAT_R8G8B8A8_UNORM},
        {uint32_t(RenderFormat::R16_TYPELESS), VK_FORMAT_R16_SFLOAT},
        {uint32_t(RenderFormat::R32G8X24_TYPELESS), VK_FORMAT_D32_SFLOAT_S8_UINT},
        {uint32_t(RenderFormat::D32_FLOAT), VK_FORMAT_D32_SFLOAT},
        {uint32_t(RenderFormat::BC1_UNORM_SRGB), VK_FORMAT_BC1_RGBA_SRGB_BLOCK},
        {uint32_t(RenderFormat::BC6H_TYPELESS), VK_FORMAT_BC6H_UFLOAT_BLOCK},
        {uint32_t(RenderFormat::BC6H_SF16), VK_FORMAT_BC6H_SFLOAT_BLOCK},
        {uint32_t(RenderFormat::BC7_UNORM_SRGB), VK_FORMAT_BC7_SRGB_BLOCK},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toVkFormat(RenderFormat(c.format)), c.expected) << "format " << c.format;
    }
}

TEST(VulkanTranslation, BufferUsage) {
    // The device-address bit depends on the buffer's flags as well as on the bool: CONSTANT gains
    // it when the bool is true, while VERTEX | INDEX does not. FORMATTED alone gives a uniform
    // texel buffer; together with STORAGE it must also give the storage texel bit, which neither
    // flag's own bit covers.
    const struct {
        RenderBufferFlags flags;
        bool deviceAddress;
        VkBufferUsageFlags expected;
    } cases[] = {
        {RenderBufferFlags::VERTEX | RenderBufferFlags::INDEX, true, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT},
        {RenderBufferFlags::FORMATTED, false, VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT},
        {RenderBufferFlags::FORMATTED | RenderBufferFlags::STORAGE, false,
         VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT},
        {RenderBufferFlags::CONSTANT, true, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT},
        {RenderBufferFlags::CONSTANT, false, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT},
        {RenderBufferFlags::ACCELERATION_STRUCTURE_SCRATCH, false, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT},
        {RenderBufferFlags::UNORDERED_ACCESS, true, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toVkBufferUsage(c.flags, c.deviceAddress), c.expected) << "flags " << uint32_t(c.flags);
    }
}

TEST(VulkanTranslation, ViewTypesAndSwizzles) {
    // The second argument decides between plain and array views, and a cube uses six layers: 12
    // layers make a cube array, 6 a single cube, whereas a 2D view is already an array at 2.
    EXPECT_EQ(toVkImageViewType(RenderTextureViewDimension::TEXTURE_CUBE, 12), VK_IMAGE_VIEW_TYPE_CUBE_ARRAY);
    EXPECT_EQ(toVkImageViewType(RenderTextureViewDimension::TEXTURE_CUBE, 6), VK_IMAGE_VIEW_TYPE_CUBE);
    EXPECT_EQ(toVkImageViewType(RenderTextureViewDimension::TEXTURE_2D, 2), VK_IMAGE_VIEW_TYPE_2D_ARRAY);
    EXPECT_EQ(toVkImageViewType(RenderTextureViewDimension::TEXTURE_1D, 1), VK_IMAGE_VIEW_TYPE_1D);
    // The MAX_ENUM value is no usable view type, so an unknown dimension stays recognisable
    // instead of turning into some valid view.
    EXPECT_EQ(toVkImageViewType(RenderTextureViewDimension::UNKNOWN, 1), VK_IMAGE_VIEW_TYPE_MAX_ENUM);
    EXPECT_EQ(toVkComponentSwizzle(RenderSwizzle(0)), VK_COMPONENT_SWIZZLE_IDENTITY);
    EXPECT_EQ(toVkComponentSwizzle(RenderSwizzle::ONE), VK_COMPONENT_SWIZZLE_ONE);
    EXPECT_EQ(toVkComponentSwizzle(RenderSwizzle::A), VK_COMPONENT_SWIZZLE_A);
    // An out-of-range swizzle falls back to identity, the same result as value 0 above.
    EXPECT_EQ(toVkComponentSwizzle(RenderSwizzle(7)), VK_COMPONENT_SWIZZLE_IDENTITY);
}

TEST(VulkanTranslation, StateTables) {
    EXPECT_EQ(toVkLogicOp(RenderLogicOperation::NOOP), VK_LOGIC_OP_NO_OP);
    EXPECT_EQ(toVkLogicOp(RenderLogicOperation::EQUIV), VK_LOGIC_OP_EQUIVALENT);
    EXPECT_EQ(toVkLogicOp(RenderLogicOperation::OR_INVERTED), VK_LOGIC_OP_OR_INVERTED);
    EXPECT_EQ(toVkBlendFactor(RenderBlend::BLEND_FACTOR), VK_BLEND_FACTOR_CONSTANT_COLOR);
    EXPECT_EQ(toVkBlendFactor(RenderBlend::INV_SRC1_ALPHA), VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA);
    // Fallbacks differ by table: unknown blend factors and comparisons give MAX_ENUM, an unknown
    // texture layout gives VK_IMAGE_LAYOUT_UNDEFINED, and an unknown shader stage bit adds nothing
    // to the mask.
    EXPECT_EQ(toVkBlendFactor(RenderBlend(18)), VK_BLEND_FACTOR_MAX_ENUM);
    EXPECT_EQ(toVkCompareOp(RenderComparisonFunction::ALWAYS), VK_COMPARE_OP_ALWAYS);
    EXPECT_EQ(toVkCompareOp(RenderComparisonFunction::UNKNOWN), VK_COMPARE_OP_MAX_ENUM);
    EXPECT_EQ(toVkStencilOp(RenderStencilOp::DECREMENT_AND_WRAP), VK_STENCIL_OP_DECREMENT_AND_WRAP);
    EXPECT_EQ(toVkAddressMode(RenderTextureAddressMode::MIRROR_ONCE), VK_SAMPLER_ADDRESS_MODE_MIRROR_CLAMP_TO_EDGE);
    EXPECT_EQ(toVkImageLayout(RenderTextureLayout::RESOLVE_SOURCE), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    EXPECT_EQ(toVkImageLayout(RenderTextureLayout(11)), VK_IMAGE_LAYOUT_UNDEFINED);
    EXPECT_EQ(toVkDescriptorType(RenderDescriptorRangeType::BYTE_ADDRESS_BUFFER), VK_DESCRIPTOR_TYPE_STORAGE_BUFFER);
    // OR-ing two Vulkan flag bits yields a plain integer type, so the expected value is cast back
    // to the flags type that the comparison needs.
    EXPECT_EQ(toVkShaderStageFlags(RenderShaderStageFlags::PIXEL | RenderShaderStageFlags::COMPUTE),
              VkShaderStageFlags(VK_SHADER_STAGE_FRAGMENT_BIT | VK_SHADER_STAGE_COMPUTE_BIT));
    EXPECT_EQ(toVkShaderStageFlags(RenderShaderStageFlags(0x400)), 0u);
}

} // namespace
} // namespace vantil
