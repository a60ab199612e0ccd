// Buffer <-> texture copies of a block-compressed texture whose sides are
// not multiples of 4: the buffer's rows and its image height are counted in
// whole 4x4 blocks, so the copy is valid and the blocks come back as they
// went in.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "vulkan/vulkan_device.h"
#include "vulkan_round_trip.h"

namespace vantil::test {
namespace {

TEST_F(RoundTripTest, CompressedCopiesCountRowsAndHeightInWholeBlocks) {
    VkFormatProperties properties {};
    static_cast<VulkanInterface*>(renderInterface.get())
        ->fn.vkGetPhysicalDeviceFormatProperties(vulkanDevice()->physicalDevice, VK_FORMAT_BC1_RGBA_UNORM_BLOCK, &properties);
    constexpr VkFormatFeatureFlags copies = VK_FORMAT_FEATURE_TRANSFER_SRC_BIT | VK_FORMAT_FEATURE_TRANSFER_DST_BIT;
    if ((properties.optimalTilingFeatures & copies) != copies) {
        GTEST_SKIP() << "no BC1 textures";
    }
    // 6 x 6 texels: 2 x 2 blocks of 8 bytes.
    constexpr uint32_t Side = 6;
    constexpr size_t Bytes = 2 * 2 * 8;
    std::vector<uint8_t> blocks(Bytes);
    for (size_t i = 0; i < Bytes; i++) {
        blocks[i] = uint8_t(i * 29 + 7);
    }
    std::unique_ptr<RenderBuffer> upload = uploadBuffer(blocks.data(), Bytes);
    std::unique_ptr<RenderBuffer> readback = makeBuffer(Bytes, RenderHeapType::READBACK, RenderBufferFlags::NONE);
    std::unique_ptr<RenderTexture> texture = makeTexture(Side, Side, RenderFormat::BC1_UNORM, RenderTextureFlags::NONE);
    const RenderTextureCopyLocation upFootprint =
        RenderTextureCopyLocation::PlacedFootprint(upload.get(), RenderFormat::BC1_UNORM, Side, Side, 1, Side);
    const RenderTextureCopyLocation backFootprint =
        RenderTextureCopyLocation::PlacedFootprint(readback.get(), RenderFormat::BC1_UNORM, Side, Side, 1, Side);

    run([&](RenderCommandList& commands) {
        const RenderTextureBarrier toDest {texture.get(), RenderTextureLayout::COPY_DEST};
        commands.barriers(RenderBarrierScope::COPY, nullptr, 0, &toDest, 1);
        commands.copyTextureRegion(RenderTextureCopyLocation::Subresource(texture.get()), upFootprint);
        const RenderTextureBarrier toSource {texture.get(), RenderTextureLayout::COPY_SOURCE};
        commands.barriers(RenderBarrierScope::COPY, nullptr, 0, &toSource, 1);
        commands.copyTextureRegion(backFootprint, RenderTextureCopyLocation::Subresource(texture.get()));
        const RenderBufferBarrier toHost {readback.get(), RenderBufferAccess::READ};
        commands.barriers(RenderBarrierScope::COPY, &toHost, 1, nullptr, 0);
    });
    std::vector<uint8_t> back(Bytes);
    memcpy(back.data(), readback->map(), Bytes);
    readback->unmap();
    EXPECT_EQ(back, blocks);
}

} // namespace
} // namespace vantil::test
