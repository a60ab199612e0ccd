// Buffers, textures, views and samplers on the device: creation, contents
// uploaded and read back, and degenerate descriptions refused.

#include <gtest/gtest.h>

#include <cstring>

#include "vulkan_test_support.h"
#include "vulkan/vulkan_common.h"
#include "vulkan/vulkan_resources.h"

namespace vantil {
namespace {

using test::vulkan::GpuTest;

// Gives the Vulkan handle behind the interface type. The cast is unchecked, so it relies on the
// buffer coming from a Vulkan device, and the pointer must not be null. A refused buffer is still
// an object, whose handle is VK_NULL_HANDLE.
VkBuffer handle(const std::unique_ptr<RenderBuffer>& buffer) {
    return static_cast<VulkanBuffer*>(buffer.get())->vk;
}

// The same for textures. The overload lets the tests below name buffers and textures alike.
VkImage handle(const std::unique_ptr<RenderTexture>& texture) {
    return static_cast<VulkanTexture*>(texture.get())->vk;
}

// Sends 256 bytes from an upload buffer through a DEFAULT heap buffer into a readback buffer. The
// copies are recorded straight through the device's function table, so the test covers the buffers
// and their memory and not the command list.
TEST_F(GpuTest, BufferContentsSurviveACopyThroughDeviceMemory) {
    constexpr uint32_t Count = 64;
    std::unique_ptr<RenderBuffer> upload = makeBuffer(Count * 4, RenderHeapType::UPLOAD, RenderBufferFlags::NONE);
    std::unique_ptr<RenderBuffer> gpu = makeBuffer(Count * 4, RenderHeapType::DEFAULT, RenderBufferFlags::STORAGE);
    std::unique_ptr<RenderBuffer> readback = makeBuffer(Count * 4, RenderHeapType::READBACK, RenderBufferFlags::NONE);
    ASSERT_NE(handle(upload), VK_NULL_HANDLE);
    ASSERT_NE(handle(gpu), VK_NULL_HANDLE);
    ASSERT_NE(handle(readback), VK_NULL_HANDLE);

    auto* values = static_cast<uint32_t*>(upload->map());
    ASSERT_NE(values, nullptr);
    for (uint32_t i = 0; i < Count; i++) {
        // The multiplier is odd, so no two elements are equal even when the product wraps. Element
        // 0 is 7 and not 0, so memory that was merely zeroed fails at the first element.
        values[i] = 0x01000193u * i + 7;
    }
    upload->unmap();

    runCommands([&](VkCommandBuffer commandBuffer) {
        const VulkanDeviceFunctions& fn = vulkanDevice()->fn;
        VkBufferCopy region{0, 0, Count * 4};
        fn.vkCmdCopyBuffer(commandBuffer, handle(upload), handle(gpu), 1, &region);
        // The second copy reads what the first one writes. Without this barrier Vulkan may overlap
        // them, and the readback buffer could receive old contents. Both sides are transfers,
        // hence the transfer stage and access on each.
        VkMemoryBarrier barrier = vkStruct<VkMemoryBarrier>(VK_STRUCTURE_TYPE_MEMORY_BARRIER);
        barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        barrier.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
        fn.vkCmdPipelineBarrier(commandBuffer, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 1, &barrier, 0, nullptr,
                                0, nullptr);
        fn.vkCmdCopyBuffer(commandBuffer, handle(gpu), handle(readback), 1, &region);
    });

    // The values are read after runCommands has returned, so the test counts on the copies having
    // finished by then.
    const auto* read = static_cast<const uint32_t*>(readback->map());
    ASSERT_NE(read, nullptr);
    for (uint32_t i = 0; i < Count; i++) {
        ASSERT_EQ(read[i], 0x01000193u * i + 7) << "element " << i;
    }
    readback->unmap();
}

TEST_F(GpuTest, TextureContentsSurviveUploadAndReadBack) {
    constexpr uint32_t Size = 8;
    // Runs the same round trip for both settings of the committed flag, since the contents must
    // survive either way.
    for (bool committed : {false, true}) {
        RenderTextureDesc desc;
        desc.width = Size;
        desc.height = Size;
        desc.format = RenderFormat::R8G8B8A8_UNORM;
        desc.flags = RenderTextureFlags::RENDER_TARGET;
        desc.committed = committed;
        std::unique_ptr<RenderTexture> texture = device->createTexture(desc);
        ASSERT_NE(handle(texture), VK_NULL_HANDLE);
        // A new texture has no known layout yet. The first transition below starts from this
        // state.
        EXPECT_EQ(static_cast<VulkanTexture*>(texture.get())->textureLayout, RenderTextureLayout::UNKNOWN);

        std::unique_ptr<RenderBuffer> upload = makeBuffer(Size * Size * 4, RenderHeapType::UPLOAD, RenderBufferFlags::NONE);
        std::unique_ptr<RenderBuffer> readback = makeBuffer(Size * Size * 4, RenderHeapType::READBACK, RenderBufferFlags::NONE);
        auto* texels = static_cast<uint8_t*>(upload->map());
        for (uint32_t i = 0; i < Size * Size * 4; i++) {
            // There are 256 bytes, and multiplying by 3 modulo 256 gives each byte value exactly
            // once, so a shifted or swapped texel is noticed. The committed round adds 1, so no
            // byte equals the one at the same place in the first round and leftover data cannot
            // pass.
            texels[i] = uint8_t(i * 3 + (committed ? 1 : 0));
        }
        upload->unmap();

        runCommands([&](VkCommandBuffer commandBuffer) {
            const VulkanDeviceFunctions& fn = vulkanDevice()->fn;
            // The zeroed row length and image height tell Vulkan that the rows are tightly packed,
            // which matches buffers of Size * Size * 4 bytes. One region serves both directions,
            // as it describes the buffer side and the image side together.
            VkBufferImageCopy region{};
            region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            region.imageExtent = {Size, Size, 1};
            // Each transition has to come before the copy that names the matching Vulkan layout:
            // COPY_DEST goes with TRANSFER_DST_OPTIMAL, COPY_SOURCE with TRANSFER_SRC_OPTIMAL. The
            // second one also separates the write from the read.
            transition(commandBuffer, texture.get(), RenderTextureLayout::COPY_DEST);
            fn.vkCmdCopyBufferToImage(commandBuffer, handle(upload), handle(texture), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
            transition(commandBuffer, texture.get(), RenderTextureLayout::COPY_SOURCE);
            fn.vkCmdCopyImageToBuffer(commandBuffer, handle(texture), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, handle(readback), 1, &region);
        });

        const auto* read = static_cast<const uint8_t*>(readback->map());
        for (uint32_t i = 0; i < Size * Size * 4; i++) {
            ASSERT_EQ(read[i], uint8_t(i * 3 + (committed ? 1 : 0))) << "byte " << i;
        }
        readback->unmap();
    }
}

TEST_F(GpuTest, TextureViewsOverLevelsLayersAndCubes) {
    RenderTextureDesc desc;
    desc.width = 16;
    desc.height = 16;
    desc.mipLevels = 3;
    // Twelve layers make two cubes of six faces, so a view can take both cubes or start at the
    // second one, layer 6.
    desc.arraySize = 12;
    desc.format = RenderFormat::R8G8B8A8_UNORM;
    desc.flags = RenderTextureFlags::CUBE;
    std::unique_ptr<RenderTexture> texture = device->createTexture(desc);
    ASSERT_NE(handle(texture), VK_NULL_HANDLE);

    struct ViewCase {
        RenderTextureViewDimension dimension;
        uint32_t mipSlice, mipLevels, arrayIndex, arraySize;
    };
    // The third case asks for more than there is. From level 1 of 3 there are 2 levels left, not
    // 10, and from layer 11 of 12 there is 1 layer left, not 5.
    const ViewCase cases[] = {
        {RenderTextureViewDimension::TEXTURE_CUBE, 0, 3, 0, 12},  // cube array
        {RenderTextureViewDimension::TEXTURE_CUBE, 0, 1, 6, 6},   // one cube
        {RenderTextureViewDimension::TEXTURE_2D, 1, 10, 11, 5},   // clamped to 2 levels and 1 layer
        {RenderTextureViewDimension::TEXTURE_2D, 2, 1, 0, 12},    // 2D array of the smallest level
    };
    for (const ViewCase& c : cases) {
        RenderTextureViewDesc viewDesc;
        viewDesc.format = RenderFormat::R8G8B8A8_UNORM;
        viewDesc.dimension = c.dimension;
        viewDesc.mipSlice = c.mipSlice;
        viewDesc.mipLevels = c.mipLevels;
        viewDesc.arrayIndex = c.arrayIndex;
        viewDesc.arraySize = c.arraySize;
        // Swaps red and blue and forces alpha to one, while green keeps its default, so the views
        // are created with a mapping that is not the identity.
        viewDesc.componentMapping.r = RenderSwizzle::B;
        viewDesc.componentMapping.b = RenderSwizzle::R;
        viewDesc.componentMapping.a = RenderSwizzle::ONE;
        std::unique_ptr<RenderTextureView> view = texture->createTextureView(viewDesc);
        EXPECT_NE(static_cast<VulkanTextureView*>(view.get())->vk, VK_NULL_HANDLE);
    }
    // A driver may return a handle even for an invalid description, so the handles alone prove
    // little. The validation layer has the last word on ranges and view types.
    expectNoValidationErrors();
}

// A refused creation still returns an object, one with a null handle. The calls on the buffer
// below show that such an object can be used without a crash: map gives null, unmap does nothing
// harmful and the device address is 0.
TEST_F(GpuTest, DegenerateResourcesAreRefused) {
    testing::internal::CaptureStderr();
    std::unique_ptr<RenderBuffer> buffer = makeBuffer(0, RenderHeapType::UPLOAD, RenderBufferFlags::VERTEX);
    RenderTextureDesc desc;
    // One zero dimension is enough for a refusal, though the height is valid.
    desc.width = 0;
    desc.height = 4;
    desc.format = RenderFormat::R8G8B8A8_UNORM;
    std::unique_ptr<RenderTexture> texture = device->createTexture(desc);
    const std::string output = testing::internal::GetCapturedStderr();

    EXPECT_EQ(handle(buffer), VK_NULL_HANDLE);
    EXPECT_EQ(buffer->map(), nullptr);
    buffer->unmap();
    EXPECT_EQ(buffer->getDeviceAddress(), 0u);
    EXPECT_EQ(handle(texture), VK_NULL_HANDLE);
    EXPECT_NE(output.find("createBuffer refused"), std::string::npos) << output;
    EXPECT_NE(output.find("createTexture refused"), std::string::npos) << output;
}

TEST_F(GpuTest, ConstantBuffersHaveDeviceAddresses) {
    std::unique_ptr<RenderBuffer> buffer = makeBuffer(256, RenderHeapType::UPLOAD, RenderBufferFlags::CONSTANT);
    // Both outcomes are checked: without the capability the address must be 0, so callers can tell
    // that there is none.
    if (device->getCapabilities().bufferDeviceAddress) {
        EXPECT_NE(buffer->getDeviceAddress(), 0u);
    } else {
        EXPECT_EQ(buffer->getDeviceAddress(), 0u);
    }
}

TEST_F(GpuTest, FormattedViewsAndSamplers) {
    std::unique_ptr<RenderBuffer> buffer =
        makeBuffer(256, RenderHeapType::DEFAULT, RenderBufferFlags::FORMATTED | RenderBufferFlags::STORAGE);
    // The view reads the 256 bytes as 64 elements of 4 bytes.
    std::unique_ptr<RenderBufferFormattedView> view = buffer->createBufferFormattedView(RenderFormat::R32_UINT);
    EXPECT_NE(static_cast<VulkanBufferFormattedView*>(view.get())->vk, VK_NULL_HANDLE);

    // The first description keeps its defaults, the second combines anisotropy with a border
    // colour, and the third is a comparison sampler with nearest filtering.
    RenderSamplerDesc samplerDescs[3];
    samplerDescs[1].anisotropyEnabled = true;
    samplerDescs[1].maxAnisotropy = 16;
    samplerDescs[1].addressU = RenderTextureAddressMode::BORDER;
    samplerDescs[1].borderColor = RenderBorderColor::OPAQUE_WHITE;
    samplerDescs[2].comparisonEnabled = true;
    samplerDescs[2].comparisonFunc = RenderComparisonFunction::GREATER_EQUAL;
    samplerDescs[2].minFilter = RenderFilter::NEAREST;
    samplerDescs[2].mipmapMode = RenderMipmapMode::NEAREST;
    for (const RenderSamplerDesc& samplerDesc : samplerDescs) {
        // Vulkan does not allow an anisotropy above the device's limit, so the second description
        // is left out where the limit is below 16. On such a device the border colour goes
        // untested too.
        if (samplerDesc.anisotropyEnabled && vulkanDevice()->physicalDeviceProperties.limits.maxSamplerAnisotropy < 16.0f) {
            continue;
        }
        std::unique_ptr<RenderSampler> sampler = device->createSampler(samplerDesc);
        EXPECT_NE(static_cast<VulkanSampler*>(sampler.get())->vk, VK_NULL_HANDLE);
    }
    expectNoValidationErrors();
}

} // namespace
} // namespace vantil
