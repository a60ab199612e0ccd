/*
 * Moves data to the GPU and back for the command-list tests. Bytes go in through a mapped upload
 * buffer; texels come out through a texture-to-buffer copy that run() records, submits and waits
 * for. makeSolidPipeline stores solidLayout and solidPipeline in the fixture, so it has to come
 * before bindSolid, which binds both and leaves the draw call to its caller.
 */
#include "vulkan_round_trip.h"

namespace vantil::test {

std::unique_ptr<RenderBuffer> RoundTripTest::uploadBuffer(const void* bytes, uint64_t size, RenderBufferFlags flags) {
    std::unique_ptr<RenderBuffer> buffer = makeBuffer(size, RenderHeapType::UPLOAD, flags);
    memcpy(buffer->map(), bytes, size);
    buffer->unmap();
    return buffer;
}

std::vector<uint8_t> RoundTripTest::readTexture(
    RenderTexture* texture, RenderFormat format, uint32_t width, uint32_t height, uint32_t texelBytes) {
    // Widening the first factor makes the whole product 64-bit. A 4 x 2 texture of 4-byte texels
    // needs 32 bytes. texelBytes must match format: the copy lays out its rows by format, the
    // buffer is sized by texelBytes.
    const uint64_t size = uint64_t(width) * height * texelBytes;
    std::unique_ptr<RenderBuffer> readback = makeBuffer(size, RenderHeapType::READBACK, RenderBufferFlags::NONE);
    run([&](RenderCommandList& commands) {
        const RenderTextureBarrier toSource {texture, RenderTextureLayout::COPY_SOURCE};
        commands.barriers(RenderBarrierScope::COPY, nullptr, 0, &toSource, 1);
        commands.copyTextureRegion(RenderTextureCopyLocation::PlacedFootprint(readback.get(), format, width, height, 1, width),
            RenderTextureCopyLocation::Subresource(texture));
        // Makes the copied bytes visible to the CPU. run() returns after the wait, so the mapping
        // below reads a finished copy.
        const RenderBufferBarrier toHost {readback.get(), RenderBufferAccess::READ};
        commands.barriers(RenderBarrierScope::COPY, &toHost, 1, nullptr, 0);
    });
    std::vector<uint8_t> texels(size);
    memcpy(texels.data(), readback->map(), size);
    readback->unmap();
    return texels;
}

void RoundTripTest::makeSolidPipeline(const SolidTargets& targets) {
    RenderPipelineLayoutBuilder layoutBuilder;
    layoutBuilder.begin(false, true);
    // Sixteen bytes hold the four floats of the RenderColor that bindSolid pushes.
    layoutBuilder.addPushConstant(0, 0, 16, RenderShaderStageFlags::PIXEL);
    layoutBuilder.end();
    solidLayout = layoutBuilder.create(device.get());
    std::unique_ptr<RenderShader> vertexShader = createShader("placed.vert");
    std::unique_ptr<RenderShader> pixelShader = createShader("solid.frag");
    RenderInputElement element;
    element.semanticName = "POSITION";
    element.format = RenderFormat::R32G32B32_FLOAT;
    RenderGraphicsPipelineDesc desc;
    desc.pipelineLayout = solidLayout.get();
    desc.vertexShader = vertexShader.get();
    desc.pixelShader = pixelShader.get();
    desc.inputSlots = &solidSlot;
    desc.inputSlotsCount = 1;
    desc.inputElements = &element;
    desc.inputElementsCount = 1;
    desc.renderTargetCount = 1;
    desc.renderTargetFormat[0] = targets.color;
    desc.multisampling.sampleCount = targets.sampleCount;
    // With ALWAYS a fragment passes the depth test whatever is stored and still writes its depth,
    // so a later draw covers an earlier one. Without a depth format, dynamicDepthBias is ignored.
    if (targets.depth != RenderFormat::UNKNOWN) {
        desc.depthTargetFormat = targets.depth;
        desc.depthEnabled = true;
        desc.depthWriteEnabled = true;
        desc.depthFunction = RenderComparisonFunction::ALWAYS;
        desc.dynamicDepthBiasEnabled = targets.dynamicDepthBias;
    }
    solidPipeline = device->createGraphicsPipeline(desc);
    ASSERT_TRUE(solidPipeline->isValid());
}

void RoundTripTest::bindSolid(RenderCommandList& commands, const RenderFramebuffer* framebuffer, uint32_t width, uint32_t height,
    const RenderBuffer* vertices, RenderColor color) {
    commands.setFramebuffer(framebuffer);
    commands.setPipeline(solidPipeline.get());
    commands.setGraphicsPipelineLayout(solidLayout.get());
    // Index 0 is the single range that makeSolidPipeline put into solidLayout.
    commands.setGraphicsPushConstants(0, &color);
    const RenderViewport viewport {0.0f, 0.0f, float(width), float(height), 0.0f, 1.0f};
    commands.setViewports(&viewport, 1);
    const RenderRect scissor {0, 0, int32_t(width), int32_t(height)};
    commands.setScissors(&scissor, 1);
    const RenderVertexBufferView view {{vertices, 0}, 0};
    commands.setVertexBuffers(0, &view, 1, &solidSlot);
}

} // namespace vantil::test
