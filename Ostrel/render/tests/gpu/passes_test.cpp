// The box filter and the video-interface passes on lavapipe: blocks average
// as on the CPU, and at scale 1 every video-interface pipeline copies texels.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "image_support.h"
#include "library_fixture.h"
#include "ostrel/render/descriptor_sets.h"
#include "ostrel/render/shader_constants.h"

namespace Ostrel {
namespace {

using test::LibraryTest;
using test::randomTexels;
using vantil::RenderFormat;
using vantil::RenderTextureFlags;
using vantil::RenderTextureLayout;

// Each output pixel has to be the rounded mean of one 3 x 3 input block, in all four channels.
// Both input sizes are multiples of the scale, so 12 x 6 texels divide into exactly 4 x 2 blocks
// and no block reaches past the edge.
TEST_F(LibraryTest, BoxFilterAveragesBlocksAsTheCpu) {
    constexpr std::uint32_t inWidth = 12;
    constexpr std::uint32_t inHeight = 6;
    constexpr std::uint32_t scale = 3;
    constexpr std::uint32_t outWidth = inWidth / scale;
    constexpr std::uint32_t outHeight = inHeight / scale;
    const std::vector<std::uint8_t> texels = randomTexels(inWidth * inHeight, 3);
    vantil::RenderTexture* input =
        texture(vantil::RenderTextureDimension::TEXTURE_2D, inWidth, inHeight, RenderFormat::R8G8B8A8_UNORM, 4, texels.data());
    // The compute pass writes this texture, so it is created with storage access and stays in
    // GENERAL until readTexture moves it for the copy.
    vantil::RenderTexture* downsampled = blankTexture(outWidth, outHeight, RenderFormat::R8G8B8A8_UNORM,
        RenderTextureFlags::STORAGE | RenderTextureFlags::UNORDERED_ACCESS, RenderTextureLayout::GENERAL);
    BoxFilterDescriptorSet set(device.get());
    set.get()->setTexture(set.gInput, input, RenderTextureLayout::SHADER_READ);
    set.get()->setTexture(set.gOutput, downsampled, RenderTextureLayout::GENERAL);
    BoxFilterCB cb;
    cb.Resolution[0] = inWidth;
    cb.Resolution[1] = inHeight;
    cb.ResolutionScale[0] = scale;
    cb.ResolutionScale[1] = scale;
    // One group has to fill the whole 4 x 2 output. The set and the constants are locals, which
    // works because run waits for the fence before it returns.
    run([&](vantil::RenderCommandList& commands) { dispatch(commands, library->boxFilter, &cb, {&set}, 1, 1); });

    const std::vector<std::uint8_t> result = readTexture(downsampled, outWidth, outHeight, RenderFormat::R8G8B8A8_UNORM, 4);
    for (std::uint32_t y = 0; y < outHeight; y++) {
        for (std::uint32_t x = 0; x < outWidth; x++) {
            for (std::uint32_t c = 0; c < 4; c++) {
                std::uint32_t sum = 0;
                for (std::uint32_t j = 0; j < scale; j++) {
                    for (std::uint32_t i = 0; i < scale; i++) {
                        // For output pixel (1, 1) with i = 2 and j = 0 this reads row 3, column 5,
                        // which is texel 3 * 12 + 5 = 41, at byte 164 + c.
                        sum += texels[((y * scale + j) * inWidth + x * scale + i) * 4 + c];
                    }
                }
                // Adding half the divisor (4 of 9) rounds to nearest: a sum of 1003 gives 111, a
                // sum of 1004 gives 112.
                const int expected = int((sum + scale * scale / 2) / (scale * scale));
                // One step of difference is accepted, since the shader's arithmetic and the
                // conversion to 8 bits may round differently from the integer mean.
                EXPECT_NEAR(result[(y * outWidth + x) * 4 + c], expected, 1) << "pixel (" << x << ", " << y << ") channel " << c;
            }
        }
    }
}

// Source and target have the same size, so each pixel centre falls on a texel centre and even
// linear sampling has nothing to blend. That is why one expected image serves all three pipelines.
TEST_F(LibraryTest, VideoInterfaceAtScaleOneCopiesTexels) {
    constexpr std::uint32_t width = 20;
    constexpr std::uint32_t height = 12;
    const std::vector<std::uint8_t> texels = randomTexels(width * height, 11);
    vantil::RenderTexture* input =
        texture(vantil::RenderTextureDimension::TEXTURE_2D, width, height, RenderFormat::R8G8B8A8_UNORM, 4, texels.data());
    vantil::test::Image expected(width, height);
    for (std::uint32_t i = 0; i < width * height; i++) {
        // Alpha is expected to be 255 although the input's alpha is random, so a pipeline that
        // passed the input's alpha through would fail the comparison below.
        expected.set(i % width, i / width, {texels[i * 4], texels[i * 4 + 1], texels[i * 4 + 2], 255});
    }

    struct Case {
        const char* name;
        const ShaderRecord* record;
        const vantil::RenderSampler* sampler;
    };
    // Pixel scaling takes the linear sampler too, so it differs from the linear case by its
    // pipeline alone.
    const Case cases[] = {{"nearest", &library->videoInterfaceNearest, library->nearest.borderBorder.get()},
        {"linear", &library->videoInterfaceLinear, library->linear.borderBorder.get()},
        {"pixel_scaling", &library->videoInterfacePixelScaling, library->linear.borderBorder.get()}};
    for (const Case& c : cases) {
        // Each case draws into a new target, so it cannot pass on the picture of the case before
        // it.
        vantil::RenderTexture* target =
            blankTexture(width, height, RenderFormat::B8G8R8A8_UNORM, RenderTextureFlags::RENDER_TARGET, RenderTextureLayout::COLOR_WRITE);
        const auto framebuffer = makeFramebuffer(target);
        VideoInterfaceDescriptorSet set(c.sampler, device.get());
        set.get()->setTexture(set.gInput, input, RenderTextureLayout::SHADER_READ);
        VideoInterfaceCB cb;
        cb.videoResolution = {float(width), float(height)};
        cb.textureResolution = {float(width), float(height)};
        // A gamma of 1 leaves the colours unchanged, which a comparison with the raw texels needs.
        cb.gamma = 1.0f;
        run([&](vantil::RenderCommandList& commands) {
            commands.setFramebuffer(framebuffer.get());
            const vantil::RenderViewport viewport {0.0f, 0.0f, float(width), float(height), 0.0f, 1.0f};
            const vantil::RenderRect scissor {0, 0, std::int32_t(width), std::int32_t(height)};
            commands.setViewports(&viewport, 1);
            commands.setScissors(&scissor, 1);
            commands.setPipeline(c.record->pipeline.get());
            commands.setGraphicsPipelineLayout(c.record->pipelineLayout.get());
            commands.setGraphicsPushConstants(0, &cb);
            commands.setGraphicsDescriptorSet(set.get(), 0);
            // No vertex buffer is bound: the three vertices come from the vertex index alone, and
            // their triangle has to cover the whole viewport.
            commands.drawInstanced(3, 1, 0, 0);
            commands.setFramebuffer(nullptr);
        });
        const std::vector<std::uint8_t> bgra = readTexture(target, width, height, RenderFormat::B8G8R8A8_UNORM, 4);
        vantil::test::Image actual(width, height);
        for (std::uint32_t i = 0; i < width * height; i++) {
            // The target stores blue first, so bytes 2, 1, 0, 3 give the red, green, blue and
            // alpha order of the expected image.
            actual.set(i % width, i / width, {bgra[i * 4 + 2], bgra[i * 4 + 1], bgra[i * 4], bgra[i * 4 + 3]});
        }
        EXPECT_TRUE(
            vantil::test::imagesMatch(actual, expected, std::string("video_interface_") + c.name, {.tolerance = 1, .compareAlpha = true}));
    }
}

} // namespace
} // namespace Ostrel
