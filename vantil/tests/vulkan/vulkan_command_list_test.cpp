// GPU round trips through command lists: clears, draws, compute, copies and
// timestamps, each read back and compared with what should be there.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "vulkan_round_trip.h"
#include "vulkan/vulkan_resources.h"

namespace vantil {
namespace {

// Records GPU work, runs it and compares the resulting bytes or query values with ones computed by
// hand. The tests build their resources from the round trip fixture and its device, record
// commands in the lambda given to run, and look at results once run has returned. Texture tests
// end their recording with recordReadBack, then map the buffer and check texels; the buffer tests
// record their own copy and barriers. Barriers come before each use that needs another layout or
// access, so their order within a lambda is part of what is tested.
class CommandListTest : public test::RoundTripTest {
protected:
    // Records the copy of a whole RGBA8 texture into `readback` (tightly
    // packed rows) and makes it visible to the host.
    void recordReadBack(RenderCommandList& commands, RenderTexture* texture, RenderBuffer* readback, uint32_t width, uint32_t height) {
        // The texture was last written as a render target or copy destination. This barrier makes
        // those writes visible to the copy as well as changing the layout.
        const RenderTextureBarrier toSource{texture, RenderTextureLayout::COPY_SOURCE};
        commands.barriers(RenderBarrierScope::COPY, nullptr, 0, &toSource, 1);
        commands.copyTextureRegion(
            RenderTextureCopyLocation::PlacedFootprint(readback, RenderFormat::R8G8B8A8_UNORM, width, height, 1, width),
            RenderTextureCopyLocation::Subresource(texture));
        const RenderBufferBarrier toHost{readback, RenderBufferAccess::READ};
        commands.barriers(RenderBarrierScope::COPY, &toHost, 1, nullptr, 0);
    }
};

// One RGBA8 texel in memory order, so a brace list such as {255, 0, 0, 255} reads as opaque red.
struct Rgba {
    uint8_t r, g, b, a;
};

// Works only for rows without padding, as recordReadBack writes them. At width 16, pixel (7, 7)
// starts at byte (7 * 16 + 7) * 4 = 476.
Rgba pixelAt(const uint8_t* texels, uint32_t width, uint32_t x, uint32_t y) {
    const uint8_t* p = texels + (size_t(y) * width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// Compares channel by channel; the bytes widen to int before the subtraction, so a negative
// difference is handled by abs. With tolerance 1, an expected 128 accepts 127 to 129. It uses
// EXPECT, so one wrong pixel does not hide the results of the others.
void expectPixel(const uint8_t* texels, uint32_t width, uint32_t x, uint32_t y, Rgba expected, int tolerance = 0) {
    const Rgba got = pixelAt(texels, width, x, y);
    EXPECT_TRUE(std::abs(got.r - expected.r) <= tolerance && std::abs(got.g - expected.g) <= tolerance &&
                std::abs(got.b - expected.b) <= tolerance && std::abs(got.a - expected.a) <= tolerance)
        << "pixel (" << x << ", " << y << "): expected " << int(expected.r) << "," << int(expected.g) << "," << int(expected.b) << ","
        << int(expected.a) << " got " << int(got.r) << "," << int(got.g) << "," << int(got.b) << "," << int(got.a);
}

// Clears the whole target red, then a rectangle of it green, to show that a clear with a rectangle
// leaves the texels around it alone. The depth target is cleared in the same list, but the checks
// look at colour only.
TEST_F(CommandListTest, ClearedTextureReadsBack) {
    constexpr uint32_t Size = 16;
    std::unique_ptr<RenderTexture> target = makeTexture(Size, Size, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlags::RENDER_TARGET);
    std::unique_ptr<RenderTexture> depth = makeTexture(Size, Size, RenderFormat::D32_FLOAT, RenderTextureFlags::DEPTH_TARGET);
    std::unique_ptr<RenderBuffer> readback = makeBuffer(Size * Size * 4, RenderHeapType::READBACK, RenderBufferFlags::NONE);
    std::unique_ptr<RenderFramebuffer> framebuffer = makeFramebuffer(target.get(), depth.get());

    run([&](RenderCommandList& commands) {
        const RenderTextureBarrier toTargets[] = {{target.get(), RenderTextureLayout::COLOR_WRITE},
                                                  {depth.get(), RenderTextureLayout::DEPTH_WRITE}};
        // Both attachments get their layouts before the framebuffer is set, since the clears write
        // to them in those layouts.
        commands.barriers(RenderBarrierScope::GRAPHICS, nullptr, 0, toTargets, 2);
        commands.setFramebuffer(framebuffer.get());
        commands.clearColor(0, RenderColor{1.0f, 0.0f, 0.0f, 1.0f});
        // The rectangle holds left, top, right and bottom with the last two exclusive: 4, 4, 8, 8
        // covers x and y from 4 to 7.
        const RenderRect rect{4, 4, 8, 8};
        commands.clearColor(0, RenderColor{0.0f, 1.0f, 0.0f, 1.0f}, &rect, 1);
        commands.clearDepth(true, false, 1.0f, 0);
        // Clearing neither depth nor stencil records nothing.
        commands.clearDepth(false, false, 0.0f, 0);
        recordReadBack(commands, target.get(), readback.get(), Size, Size);
    });

    // The mapped bytes are final only if the GPU has finished, so this relies on run returning
    // after the submitted work is done.
    const auto* texels = static_cast<const uint8_t*>(readback->map());
    ASSERT_NE(texels, nullptr);
    expectPixel(texels, Size, 0, 0, {255, 0, 0, 255});
    // (4, 4) and (7, 7) are the first and last green texels and (8, 8) the first one past the
    // rectangle, so an edge off by one fails here.
    expectPixel(texels, Size, 4, 4, {0, 255, 0, 255});
    expectPixel(texels, Size, 7, 7, {0, 255, 0, 255});
    expectPixel(texels, Size, 8, 8, {255, 0, 0, 255});
    expectPixel(texels, Size, 15, 15, {255, 0, 0, 255});
    readback->unmap();
}

// Draws one triangle from a vertex buffer in a colour given by push constants, over a black clear.
// Together the checks cover vertex input, viewport, push constants and rasterization.
TEST_F(CommandListTest, TriangleDrawsWhereItShould) {
    constexpr uint32_t Size = 32;
    std::unique_ptr<RenderTexture> target = makeTexture(Size, Size, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlags::RENDER_TARGET);
    std::unique_ptr<RenderBuffer> readback = makeBuffer(Size * Size * 4, RenderHeapType::READBACK, RenderBufferFlags::NONE);
    std::unique_ptr<RenderFramebuffer> framebuffer = makeFramebuffer(target.get());

    // The upper-left half of the target (Vulkan's clip space points y down).
    const float positions[] = {-1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f};
    // Six floats make 24 bytes: three vertices of two floats each.
    std::unique_ptr<RenderBuffer> vertices = makeBuffer(sizeof(positions), RenderHeapType::UPLOAD, RenderBufferFlags::VERTEX);
    memcpy(vertices->map(), positions, sizeof(positions));
    vertices->unmap();

    RenderPipelineLayoutBuilder layoutBuilder;
    layoutBuilder.begin(false, true);
    // The 16 bytes are the four floats of the colour pushed below, for the pixel stage alone.
    layoutBuilder.addPushConstant(0, 0, 16, RenderShaderStageFlags::PIXEL);
    layoutBuilder.end();
    std::unique_ptr<RenderPipelineLayout> layout = layoutBuilder.create(device.get());
    std::unique_ptr<RenderShader> vertexShader = createShader("triangle.vert");
    std::unique_ptr<RenderShader> pixelShader = createShader("solid.frag");
    // The stride of 8 bytes is one R32G32_FLOAT position. The same slot describes the pipeline's
    // input and is passed again when the vertex buffer is bound, so the two cannot disagree.
    const RenderInputSlot slot{0, 8, RenderInputSlotClassification::PER_VERTEX_DATA};
    RenderInputElement element;
    element.semanticName = "POSITION";
    element.format = RenderFormat::R32G32_FLOAT;
    RenderGraphicsPipelineDesc pipelineDesc;
    pipelineDesc.pipelineLayout = layout.get();
    pipelineDesc.vertexShader = vertexShader.get();
    pipelineDesc.pixelShader = pixelShader.get();
    // The description keeps pointers to the local slot and element, which must live until
    // createGraphicsPipeline has been called.
    pipelineDesc.inputSlots = &slot;
    pipelineDesc.inputSlotsCount = 1;
    pipelineDesc.inputElements = &element;
    pipelineDesc.inputElementsCount = 1;
    pipelineDesc.renderTargetCount = 1;
    // Must match the format of the texture behind the framebuffer, as Vulkan requires of a
    // pipeline and the attachments it draws to.
    pipelineDesc.renderTargetFormat[0] = RenderFormat::R8G8B8A8_UNORM;
    std::unique_ptr<RenderPipeline> pipeline = device->createGraphicsPipeline(pipelineDesc);

    run([&](RenderCommandList& commands) {
        const RenderTextureBarrier toTarget{target.get(), RenderTextureLayout::COLOR_WRITE};
        commands.barriers(RenderBarrierScope::GRAPHICS, nullptr, 0, &toTarget, 1);
        commands.setFramebuffer(framebuffer.get());
        // Gives the texels outside the triangle a known value; without it the black checks would
        // read whatever the new texture held.
        commands.clearColor(0, RenderColor{0.0f, 0.0f, 0.0f, 1.0f});
        commands.setPipeline(pipeline.get());
        commands.setGraphicsPipelineLayout(layout.get());
        const float color[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        commands.setGraphicsPushConstants(0, color);
        // Maps clip space -1 to 1 onto texels 0 to 32, so the triangle's long edge runs from the
        // upper right corner to the lower left one.
        const RenderViewport viewport{0.0f, 0.0f, float(Size), float(Size), 0.0f, 1.0f};
        commands.setViewports(&viewport, 1);
        const RenderRect scissor{0, 0, int32_t(Size), int32_t(Size)};
        commands.setScissors(&scissor, 1);
        const RenderVertexBufferView view{{vertices.get(), 0}, sizeof(positions)};
        commands.setVertexBuffers(0, &view, 1, &slot);
        commands.drawInstanced(3, 1, 0, 0);
        recordReadBack(commands, target.get(), readback.get(), Size, Size);
    });

    const auto* texels = static_cast<const uint8_t*>(readback->map());
    ASSERT_NE(texels, nullptr);
    const Rgba blue{0, 0, 255, 255};
    const Rgba black{0, 0, 0, 255};
    // A texel is inside when its centre lies above the diagonal, that is when x + y < 31. (20, 5)
    // gives 25 and is blue, (25, 25) gives 50 and stays black. The points keep clear of the edge,
    // where the rasterization rules would decide.
    expectPixel(texels, Size, 2, 2, blue);
    expectPixel(texels, Size, 20, 5, blue);
    expectPixel(texels, Size, 5, 20, blue);
    expectPixel(texels, Size, 25, 25, black);
    expectPixel(texels, Size, 31, 31, black);
    readback->unmap();
}

// Uploads a small texture, samples it over the target and multiplies it by a tint from a constant
// buffer. Each quadrant shows one source texel, so a wrong descriptor, texel order or tint changes
// a checked colour.
TEST_F(CommandListTest, TexturedDrawReadsBufferTextureAndSampler) {
    constexpr uint32_t Size = 8;
    // A 2x2 texture: white, red / green, blue; sampled nearest over 8x8.
    const uint8_t texels[] = {255, 255, 255, 255, 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255};
    std::unique_ptr<RenderBuffer> upload = makeBuffer(sizeof(texels), RenderHeapType::UPLOAD, RenderBufferFlags::NONE);
    memcpy(upload->map(), texels, sizeof(texels));
    upload->unmap();
    // The channels have different factors, so a mix-up of red, green and blue in the tint would
    // show.
    const float tint[4] = {1.0f, 0.5f, 0.25f, 1.0f};
    std::unique_ptr<RenderBuffer> constants = makeBuffer(256, RenderHeapType::UPLOAD, RenderBufferFlags::CONSTANT);
    memcpy(constants->map(), tint, sizeof(tint));
    constants->unmap();

    std::unique_ptr<RenderTexture> source = makeTexture(2, 2, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlags::NONE);
    std::unique_ptr<RenderTexture> target = makeTexture(Size, Size, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlags::RENDER_TARGET);
    std::unique_ptr<RenderBuffer> readback = makeBuffer(Size * Size * 4, RenderHeapType::READBACK, RenderBufferFlags::NONE);
    std::unique_ptr<RenderFramebuffer> framebuffer = makeFramebuffer(target.get());

    RenderSamplerDesc samplerDesc;
    // With nearest filtering each source texel fills a 4x4 block of the target unblended; linear
    // filtering would mix neighbours and make the expected colours depend on the position.
    samplerDesc.minFilter = RenderFilter::NEAREST;
    samplerDesc.magFilter = RenderFilter::NEAREST;
    samplerDesc.mipmapMode = RenderMipmapMode::NEAREST;
    samplerDesc.addressU = samplerDesc.addressV = samplerDesc.addressW = RenderTextureAddressMode::CLAMP;
    std::unique_ptr<RenderSampler> sampler = device->createSampler(samplerDesc);

    RenderDescriptorSetBuilder setBuilder;
    setBuilder.begin();
    // The indices returned by addRange are kept for the set calls below, so each resource goes to
    // the range declared for it.
    const uint32_t tintIndex = setBuilder.addRange(RenderDescriptorRangeType::CONSTANT_BUFFER, 0);
    const uint32_t textureIndex = setBuilder.addRange(RenderDescriptorRangeType::TEXTURE, 1);
    const uint32_t samplerIndex = setBuilder.addRange(RenderDescriptorRangeType::SAMPLER, 2);
    setBuilder.end();
    // The set has to exist before get() can be used to write descriptors into it.
    setBuilder.create(device.get());
    setBuilder.get()->setBuffer(tintIndex, constants.get(), 16);
    // The layout named here is the one the texture will have when the draw samples it, not its
    // present one. The barrier after the upload copy has to bring it there.
    setBuilder.get()->setTexture(textureIndex, source.get(), RenderTextureLayout::SHADER_READ);
    setBuilder.get()->setSampler(samplerIndex, sampler.get());

    RenderPipelineLayoutBuilder layoutBuilder;
    layoutBuilder.begin();
    // Taking the description from the same builder keeps the pipeline layout and the descriptor
    // set compatible, which binding the set requires.
    layoutBuilder.addDescriptorSet(setBuilder.getDesc());
    layoutBuilder.end();
    std::unique_ptr<RenderPipelineLayout> layout = layoutBuilder.create(device.get());
    std::unique_ptr<RenderShader> vertexShader = createShader("fullscreen.vert");
    std::unique_ptr<RenderShader> pixelShader = createShader("textured.frag");
    RenderGraphicsPipelineDesc pipelineDesc;
    pipelineDesc.pipelineLayout = layout.get();
    pipelineDesc.vertexShader = vertexShader.get();
    pipelineDesc.pixelShader = pixelShader.get();
    pipelineDesc.renderTargetCount = 1;
    pipelineDesc.renderTargetFormat[0] = RenderFormat::R8G8B8A8_UNORM;
    std::unique_ptr<RenderPipeline> pipeline = device->createGraphicsPipeline(pipelineDesc);

    run([&](RenderCommandList& commands) {
        // The source passes through two layouts in this list: copy destination for the upload,
        // then shader read for the draw.
        const RenderTextureBarrier toCopy{source.get(), RenderTextureLayout::COPY_DEST};
        commands.barriers(RenderBarrierScope::COPY, nullptr, 0, &toCopy, 1);
        commands.copyTextureRegion(RenderTextureCopyLocation::Subresource(source.get()),
                                   RenderTextureCopyLocation::PlacedFootprint(upload.get(), RenderFormat::R8G8B8A8_UNORM, 2, 2, 1, 2));
        // Besides changing layouts, this makes the copied texels visible to the pixel shader;
        // without it the draw could sample before the copy has finished.
        const RenderTextureBarrier toDraw[] = {{source.get(), RenderTextureLayout::SHADER_READ},
                                               {target.get(), RenderTextureLayout::COLOR_WRITE}};
        commands.barriers(RenderBarrierScope::GRAPHICS, nullptr, 0, toDraw, 2);
        commands.setFramebuffer(framebuffer.get());
        commands.setPipeline(pipeline.get());
        commands.setGraphicsPipelineLayout(layout.get());
        commands.setGraphicsDescriptorSet(setBuilder.get(), 0);
        const RenderViewport viewport{0.0f, 0.0f, float(Size), float(Size), 0.0f, 1.0f};
        commands.setViewports(&viewport, 1);
        const RenderRect scissor{0, 0, int32_t(Size), int32_t(Size)};
        commands.setScissors(&scissor, 1);
        // No vertex buffer is bound, so the vertex shader has to make the three positions by
        // itself.
        commands.drawInstanced(3, 1, 0, 0);
        recordReadBack(commands, target.get(), readback.get(), Size, Size);
    });

    const auto* result = static_cast<const uint8_t*>(readback->map());
    ASSERT_NE(result, nullptr);
    // 0.5 x 255 is 127.5 and may round either way, hence the tolerance of 1; 0.25 x 255 is 63.75,
    // stored as 64.
    expectPixel(result, Size, 1, 1, {255, 128, 64, 255}, 1);  // white x tint
    expectPixel(result, Size, 6, 1, {255, 0, 0, 255}, 1);     // red
    expectPixel(result, Size, 1, 6, {0, 128, 0, 255}, 1);     // green x 0.5
    expectPixel(result, Size, 6, 6, {0, 0, 64, 255}, 1);      // blue x 0.25
    readback->unmap();
}

// Has a compute shader write i * 5 + 11 into each element of a storage buffer, with factor, addend
// and count given as push constants in two separate calls.
TEST_F(CommandListTest, ComputeShaderWritesABuffer) {
    constexpr uint32_t Count = 200;
    // The shader writes to a DEFAULT heap buffer, and the result reaches the host through a copy
    // into the READBACK one.
    std::unique_ptr<RenderBuffer> output = makeBuffer(Count * 4, RenderHeapType::DEFAULT, RenderBufferFlags::STORAGE);
    std::unique_ptr<RenderBuffer> readback = makeBuffer(Count * 4, RenderHeapType::READBACK, RenderBufferFlags::NONE);

    RenderDescriptorSetBuilder setBuilder;
    setBuilder.begin();
    setBuilder.addRange(RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER, 0);
    setBuilder.end();
    setBuilder.create(device.get());
    setBuilder.get()->setBuffer(0, output.get());

    RenderPipelineLayoutBuilder layoutBuilder;
    layoutBuilder.begin();
    // Visible to pixel shaders as well: pushing it from the compute side must
    // name every stage of the range.
    layoutBuilder.addPushConstant(0, 0, 12, RenderShaderStageFlags::COMPUTE | RenderShaderStageFlags::PIXEL);
    layoutBuilder.addDescriptorSet(setBuilder.getDesc());
    layoutBuilder.end();
    std::unique_ptr<RenderPipelineLayout> layout = layoutBuilder.create(device.get());
    std::unique_ptr<RenderShader> shader = createShader("fill.comp");
    RenderComputePipelineDesc pipelineDesc;
    pipelineDesc.pipelineLayout = layout.get();
    pipelineDesc.computeShader = shader.get();
    std::unique_ptr<RenderPipeline> pipeline = device->createComputePipeline(pipelineDesc);

    run([&](RenderCommandList& commands) {
        const RenderBufferBarrier toCompute{output.get(), RenderBufferAccess::WRITE};
        commands.barriers(RenderBarrierScope::COMPUTE, &toCompute, 1, nullptr, 0);
        commands.setPipeline(pipeline.get());
        commands.setComputePipelineLayout(layout.get());
        commands.setComputeDescriptorSet(setBuilder.get(), 0);
        // The zero is replaced by 11 in the second push. If that push had no effect, element 3
        // would be 15 instead of 26; if it landed on the first word, the factor would be wrong.
        const uint32_t constants[3] = {5, 0, Count};
        commands.setComputePushConstants(0, constants);
        // Only the second word changes: offset 4, size 4.
        const uint32_t offset = 11;
        commands.setComputePushConstants(0, &offset, 4, 4);
        // Rounds up to whole groups of 64: (200 + 63) / 64 = 4. Rounding down would give 3 groups,
        // which cover only 192 elements.
        commands.dispatch((Count + 63) / 64, 1, 1);
        // The copy must wait for the shader's writes and see them, so the buffer goes from write
        // to read access between dispatch and copy.
        const RenderBufferBarrier toCopy{output.get(), RenderBufferAccess::READ};
        commands.barriers(RenderBarrierScope::COPY, &toCopy, 1, nullptr, 0);
        commands.copyBuffer(readback.get(), output.get());
        const RenderBufferBarrier toHost{readback.get(), RenderBufferAccess::READ};
        commands.barriers(RenderBarrierScope::COPY, &toHost, 1, nullptr, 0);
    });

    const auto* values = static_cast<const uint32_t*>(readback->map());
    ASSERT_NE(values, nullptr);
    for (uint32_t i = 0; i < Count; i++) {
        // ASSERT stops at the first wrong element, so a broken dispatch does not print up to 200
        // failures.
        ASSERT_EQ(values[i], i * 5 + 11) << "element " << i;
    }
    readback->unmap();
}

// Sends one pattern through a chain of copies: upload, staging, first texture, second texture. The
// third texture then combines the first with a small box of the second, and only the third is read
// back, so a fault in any of these copies shows there.
TEST_F(CommandListTest, CopiesBetweenBuffersAndTextures) {
    constexpr uint32_t Size = 8;
    std::vector<uint8_t> pattern(Size * Size * 4);
    for (size_t i = 0; i < pattern.size(); i++) {
        // 7 is odd, so the 256 bytes take each value from 0 to 255 exactly once. No two texels are
        // equal, and a texel copied to the wrong place cannot pass for the right one.
        pattern[i] = uint8_t(i * 7 + 3);
    }
    std::unique_ptr<RenderBuffer> upload = makeBuffer(pattern.size(), RenderHeapType::UPLOAD, RenderBufferFlags::NONE);
    memcpy(upload->map(), pattern.data(), pattern.size());
    upload->unmap();
    std::unique_ptr<RenderBuffer> staging = makeBuffer(pattern.size(), RenderHeapType::DEFAULT, RenderBufferFlags::NONE);
    std::unique_ptr<RenderTexture> first = makeTexture(Size, Size, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlags::NONE);
    std::unique_ptr<RenderTexture> second = makeTexture(Size, Size, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlags::NONE);
    std::unique_ptr<RenderTexture> third = makeTexture(Size, Size, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlags::NONE);
    std::unique_ptr<RenderBuffer> readback = makeBuffer(pattern.size(), RenderHeapType::READBACK, RenderBufferFlags::NONE);

    run([&](RenderCommandList& commands) {
        // Buffer to buffer, then buffer to texture.
        const RenderBufferBarrier uploadBarrier{staging.get(), RenderBufferAccess::WRITE};
        commands.barriers(RenderBarrierScope::COPY, &uploadBarrier, 1, nullptr, 0);
        commands.copyBufferRegion({staging.get(), 0}, {upload.get(), 0}, pattern.size());
        const RenderBufferBarrier stagingRead{staging.get(), RenderBufferAccess::READ};
        const RenderTextureBarrier firstWrite{first.get(), RenderTextureLayout::COPY_DEST};
        // One call covers both sides of the next copy: staging must show the bytes just written,
        // and the first texture must be ready to receive them.
        commands.barriers(RenderBarrierScope::COPY, &stagingRead, 1, &firstWrite, 1);
        commands.copyTextureRegion(RenderTextureCopyLocation::Subresource(first.get()),
                                   RenderTextureCopyLocation::PlacedFootprint(staging.get(), RenderFormat::R8G8B8A8_UNORM, Size, Size, 1, Size));
        // Whole texture to texture.
        const RenderTextureBarrier secondStep[] = {{first.get(), RenderTextureLayout::COPY_SOURCE},
                                                   {second.get(), RenderTextureLayout::COPY_DEST}};
        commands.barriers(RenderBarrierScope::COPY, nullptr, 0, secondStep, 2);
        commands.copyTexture(second.get(), first.get());
        // A box of the second into the third at an offset; the rest of the
        // third from the first.
        const RenderTextureBarrier thirdStep[] = {{second.get(), RenderTextureLayout::COPY_SOURCE},
                                                  {third.get(), RenderTextureLayout::COPY_DEST}};
        commands.barriers(RenderBarrierScope::COPY, nullptr, 0, thirdStep, 2);
        // Fills the whole third texture. The first is still in COPY_SOURCE from the step before
        // and needs no new barrier.
        commands.copyTextureRegion(RenderTextureCopyLocation::Subresource(third.get()), RenderTextureCopyLocation::Subresource(first.get()));
        // The layout stays the same, but both copies write to the third texture. Vulkan may
        // overlap copies in one list unless a barrier orders them, and the box has to land on top
        // of the full copy.
        const RenderTextureBarrier thirdAgain{third.get(), RenderTextureLayout::COPY_DEST};
        commands.barriers(RenderBarrierScope::COPY, nullptr, 0, &thirdAgain, 1);
        // Left, top, front, then right, bottom, back, with the ends exclusive: 2x2 texels, one
        // slice deep.
        const RenderBox box{0, 0, 0, 2, 2, 1};
        // The destination offset 5, 6 differs in x and y, so swapping them would fail, and the box
        // ends exactly at the bottom row.
        commands.copyTextureRegion(RenderTextureCopyLocation::Subresource(third.get()), RenderTextureCopyLocation::Subresource(second.get()),
                                   5, 6, 0, &box);
        recordReadBack(commands, third.get(), readback.get(), Size, Size);
    });

    const auto* texels = static_cast<const uint8_t*>(readback->map());
    ASSERT_NE(texels, nullptr);
    for (uint32_t y = 0; y < Size; y++) {
        for (uint32_t x = 0; x < Size; x++) {
            // The 2x2 box from (0,0) lands at (5,6).
            const bool inBox = x >= 5 && x < 7 && y >= 6 && y < 8;
            // Texel (6, 7) is in the box and comes from (1, 1): the pattern at byte (1 * 8 + 1) *
            // 4 = 36 must appear at byte (7 * 8 + 6) * 4 = 248.
            const uint32_t sourceX = inBox ? x - 5 : x;
            const uint32_t sourceY = inBox ? y - 6 : y;
            const size_t source = (size_t(sourceY) * Size + sourceX) * 4;
            const size_t dest = (size_t(y) * Size + x) * 4;
            ASSERT_EQ(memcmp(texels + dest, pattern.data() + source, 4), 0) << "texel (" << x << ", " << y << ")";
        }
    }
    readback->unmap();
}

// Writes two timestamps around a barrier and checks that they are set and do not run backwards.
// The texture exists only to give the barrier something to act on.
TEST_F(CommandListTest, TimestampsIncrease) {
    std::unique_ptr<RenderQueryPool> queries = device->createQueryPool(2);
    std::unique_ptr<RenderTexture> target = makeTexture(8, 8, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlags::NONE);
    run([&](RenderCommandList& commands) {
        // Vulkan requires a query to be reset before it is written, so both are reset first in the
        // same list.
        commands.resetQueryPool(queries.get(), 0, 2);
        commands.writeTimestamp(queries.get(), 0);
        const RenderTextureBarrier barrier{target.get(), RenderTextureLayout::COPY_DEST};
        commands.barriers(RenderBarrierScope::COPY, nullptr, 0, &barrier, 1);
        commands.writeTimestamp(queries.get(), 1);
    });
    // Fetches the values into the pool's results, which getResults reads; it comes after run
    // because the GPU writes them while executing the list.
    queries->queryResults();
    ASSERT_EQ(queries->getCount(), 2u);
    EXPECT_GT(queries->getResults()[0], 0u);
    // Equal values are allowed, as both timestamps can fall on the same tick of the GPU clock.
    EXPECT_GE(queries->getResults()[1], queries->getResults()[0]);
}

// Records and runs three rounds in a row. The buffer and the readback live through all of them, so
// a round whose commands did not take effect would leave the previous round's value: 1 where 2 is
// expected.
TEST_F(CommandListTest, ListsAreRecordedAgainAfterTheFence) {
    std::unique_ptr<RenderBuffer> buffer = makeBuffer(64, RenderHeapType::DEFAULT, RenderBufferFlags::NONE);
    std::unique_ptr<RenderBuffer> readback = makeBuffer(64, RenderHeapType::READBACK, RenderBufferFlags::NONE);
    for (uint32_t round = 1; round <= 3; round++) {
        // This buffer is freed at the end of each round, which is valid only because run has
        // waited for the copy that reads it.
        std::unique_ptr<RenderBuffer> upload = makeBuffer(64, RenderHeapType::UPLOAD, RenderBufferFlags::NONE);
        memset(upload->map(), int(round), 64);
        upload->unmap();
        run([&](RenderCommandList& commands) {
            const RenderBufferBarrier write{buffer.get(), RenderBufferAccess::WRITE};
            commands.barriers(RenderBarrierScope::COPY, &write, 1, nullptr, 0);
            commands.copyBuffer(buffer.get(), upload.get());
            // The buffer turns from written to readable, while the readback, read by the host in
            // the round before, becomes writable again.
            const RenderBufferBarrier read[] = {{buffer.get(), RenderBufferAccess::READ}, {readback.get(), RenderBufferAccess::WRITE}};
            commands.barriers(RenderBarrierScope::COPY, read, 2, nullptr, 0);
            commands.copyBuffer(readback.get(), buffer.get());
            const RenderBufferBarrier host{readback.get(), RenderBufferAccess::READ};
            commands.barriers(RenderBarrierScope::COPY, &host, 1, nullptr, 0);
        });
        // Checks the last of the 64 bytes, which a copy that stopped short would not reach.
        EXPECT_EQ(static_cast<const uint8_t*>(readback->map())[63], round);
        readback->unmap();
    }
}

} // namespace
} // namespace vantil
