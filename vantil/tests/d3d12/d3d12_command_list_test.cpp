// Work through the GPU on Wine's Direct3D 12, checked by reading it back:
// copies of buffers and textures, clears, a textured draw, waits between
// queues, timestamps, and barriers on a copy queue.

#include <gtest/gtest.h>

#include <cstring>

#include "d3d12_test_support.h"
#include "gpu_test_support.h"
#include "vantil/render_builders.h"

namespace vantil::test::d3d12 {
namespace {

// Builds test bytes whose value depends on their position, so a copy that lands at a wrong offset
// or repeats a row fails the comparison. The seed sets the first byte, which keeps the data of
// different tests apart.
std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; i++) {
        // The factor 7 runs through 256 distinct values before it repeats, and i >> 8 adds one
        // more for the next 256 bytes, so neighbouring 256-byte rows differ. With seed 3, byte 0
        // is 3, byte 1 is 10 and byte 256 is 3 + 1792 + 1, which wraps to 4.
        bytes[i] = uint8_t(seed + i * 7 + (i >> 8));
    }
    return bytes;
}

TEST_F(D3D12CommandTest, BufferRoundTripThroughDefaultMemory) {
    const std::vector<uint8_t> bytes = pattern(4096, 3);
    auto upload = uploadBuffer(bytes.data(), bytes.size());
    // Larger than the data so that the copies can use a non-zero offset: the 4096 bytes occupy
    // 1024 to 5119. An offset ignored in just one of the two copies would bring back the wrong
    // bytes.
    auto gpu = makeBuffer(8192, RenderHeapType::DEFAULT);
    auto readback = makeBuffer(4096, RenderHeapType::READBACK);
    run([&](RenderCommandList& commands) {
        const RenderBufferBarrier toDestination{gpu.get(), RenderBufferAccess::WRITE};
        commands.barriers(RenderBarrierScope::COPY, &toDestination, 1, nullptr, 0);
        commands.copyBufferRegion({gpu.get(), 1024}, {upload.get(), 0}, 4096);
        // The buffer turns from copy destination into copy source here. Without the transition the
        // second copy could read before the first one's writes have landed, and D3D12 would see
        // the resource used in the wrong state.
        const RenderBufferBarrier toSource{gpu.get(), RenderBufferAccess::READ};
        commands.barriers(RenderBarrierScope::COPY, &toSource, 1, nullptr, 0);
        commands.copyBufferRegion({readback.get(), 0}, {gpu.get(), 1024}, 4096);
    });
    EXPECT_EQ(readBuffer(readback.get(), 4096), bytes);
    // The state is tracked on the buffer object while barriers are recorded. A READ in COPY scope
    // ends in COPY_SOURCE, and a later barrier on this buffer has to start from that value.
    EXPECT_EQ(static_cast<D3D12Buffer*>(gpu.get())->resourceStates, D3D12_RESOURCE_STATE_COPY_SOURCE);
}

// Checks placement through the backend's own allocation records first, then through the memory
// itself, since correct offsets alone would not prove that the two mappings are distinct.
TEST_F(D3D12CommandTest, LinearPoolPlacesBuffersInOneBlock) {
    RenderPoolDesc poolDesc;
    poolDesc.heapType = RenderHeapType::UPLOAD;
    poolDesc.useLinearAlgorithm = true;
    poolDesc.allowOnlyBuffers = true;
    auto pool = device->createPool(poolDesc);
    ASSERT_TRUE(pool->isValid());
    RenderBufferDesc desc;
    desc.size = 1000;
    desc.heapType = RenderHeapType::UPLOAD;
    auto first = pool->createBuffer(desc);
    auto second = pool->createBuffer(desc);
    ASSERT_TRUE(first->isValid() && second->isValid());
    const auto* a = static_cast<D3D12Buffer*>(first.get())->allocation.get();
    const auto* b = static_cast<D3D12Buffer*>(second.get())->allocation.get();
    // The same block with a rising offset means that both buffers were cut from one heap, the
    // second behind the first. The block count below confirms that the pool opened no further
    // block for it.
    EXPECT_EQ(a->block, b->block);
    EXPECT_LT(a->offset, b->offset);
    EXPECT_EQ(static_cast<D3D12Pool*>(pool.get())->d3d->blockCount(), 1u);
    // Both are real memory: what one holds the other does not overwrite.
    std::memset(first->map(), 0x11, 1000);
    // Filled after the first buffer, so an overlap would show as 0x22 in the first one. The check
    // reads byte 999, the last of its 1000 and the one nearest to the second buffer.
    std::memset(second->map(), 0x22, 1000);
    EXPECT_EQ(static_cast<uint8_t*>(first->map())[999], 0x11);
    // The first buffer was mapped twice, once to fill it and once to check it. D3D12 counts
    // mappings of a resource, so two unmaps are needed to balance them.
    first->unmap();
    first->unmap();
    second->unmap();
}

TEST_F(D3D12CommandTest, TextureUploadAndReadBack) {
    // A row of 64 texels at 4 bytes is 256 bytes, exactly the row pitch alignment D3D12 demands of
    // a buffer footprint. The rows therefore follow each other without padding, and the 1024 bytes
    // can be uploaded and compared as one array. A width such as 60 would need padded rows.
    constexpr uint32_t width = 64;
    constexpr uint32_t height = 4;
    const std::vector<uint8_t> texels = pattern(width * height * 4, 9);
    auto upload = uploadBuffer(texels.data(), texels.size());
    auto texture = makeTexture(width, height, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlags::NONE);
    run([&](RenderCommandList& commands) {
        const RenderTextureBarrier toDestination{texture.get(), RenderTextureLayout::COPY_DEST};
        commands.barriers(RenderBarrierScope::COPY, nullptr, 0, &toDestination, 1);
        // The footprint's last argument is the row length in texels, not in bytes: 64 stands for a
        // pitch of 256 bytes here.
        commands.copyTextureRegion(RenderTextureCopyLocation::Subresource(texture.get()),
                                   RenderTextureCopyLocation::PlacedFootprint(upload.get(), RenderFormat::R8G8B8A8_UNORM, width, height, 1, width));
    });
    EXPECT_EQ(readTexture(texture.get(), RenderFormat::R8G8B8A8_UNORM, width, height), texels);
}

// A block-compressed footprint counts whole blocks: a row of 128 BC1 texels
// is 32 blocks of 8 bytes, a 256-byte pitch.
TEST_F(D3D12CommandTest, BlockCompressedTextureRoundTrip) {
    constexpr uint32_t width = 128;
    constexpr uint32_t height = 8;
    // Height 8 is two rows of 4x4 blocks, so the whole texture takes 2 * 256 = 512 bytes, although
    // it has 1024 texels.
    const std::vector<uint8_t> blocks = pattern(2 * 256, 21);
    auto upload = uploadBuffer(blocks.data(), blocks.size());
    auto readback = makeBuffer(blocks.size(), RenderHeapType::READBACK);
    auto texture = makeTexture(width, height, RenderFormat::BC1_UNORM, RenderTextureFlags::NONE);
    run([&](RenderCommandList& commands) {
        const RenderTextureBarrier toDestination{texture.get(), RenderTextureLayout::COPY_DEST};
        commands.barriers(RenderBarrierScope::COPY, nullptr, 0, &toDestination, 1);
        commands.copyTextureRegion(RenderTextureCopyLocation::Subresource(texture.get()),
                                   RenderTextureCopyLocation::PlacedFootprint(upload.get(), RenderFormat::BC1_UNORM, width, height, 1, width));
        // The texture was left as a copy destination by the upload and must become a source before
        // it is read. The copy back uses the same footprint, so both directions have to agree on
        // the block arithmetic for the bytes to match.
        const RenderTextureBarrier toSource{texture.get(), RenderTextureLayout::COPY_SOURCE};
        commands.barriers(RenderBarrierScope::COPY, nullptr, 0, &toSource, 1);
        commands.copyTextureRegion(RenderTextureCopyLocation::PlacedFootprint(readback.get(), RenderFormat::BC1_UNORM, width, height, 1, width),
                                   RenderTextureCopyLocation::Subresource(texture.get()));
    });
    EXPECT_EQ(readBuffer(readback.get(), blocks.size()), blocks);
}

TEST_F(D3D12CommandTest, ClearedRenderTargetReadsBackExactly) {
    auto target = makeTexture(64, 64, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlags::RENDER_TARGET);
    auto framebuffer = makeFramebuffer(target.get());
    ASSERT_TRUE(framebuffer->isValid());
    EXPECT_EQ(framebuffer->getWidth(), 64u);
    run([&](RenderCommandList& commands) {
        const RenderTextureBarrier toTarget{target.get(), RenderTextureLayout::COLOR_WRITE};
        // The target has to be in the render target state before the clears, which D3D12 performs
        // through the render target view of the bound framebuffer.
        commands.barriers(RenderBarrierScope::GRAPHICS, nullptr, 0, &toTarget, 1);
        commands.setFramebuffer(framebuffer.get());
        commands.clearColor(0, {1.0f, 0.5f, 0.25f, 1.0f});
        const RenderRect corner{0, 0, 8, 8};
        // Comes after the full clear, which would otherwise wipe it out. The rectangle's right and
        // bottom edges are exclusive, so it covers x and y from 0 to 7. Its alpha of 0 differs
        // from the 1 around it, so the alpha channel is checked too.
        commands.clearColor(0, {0.0f, 0.0f, 1.0f, 0.0f}, &corner, 1);
    });
    const std::vector<uint8_t> texels = readTexture(target.get(), RenderFormat::R8G8B8A8_UNORM, 64, 64);
    for (uint32_t y = 0; y < 64; y++) {
        for (uint32_t x = 0; x < 64; x++) {
            const uint8_t* texel = &texels[(y * 64 + x) * 4];
            const bool corner = x < 8 && y < 8;
            // The expected bytes are the clear colour times 255, rounded to nearest: 0.5 gives
            // 127.5 and becomes 128, 0.25 gives 63.75 and becomes 64.
            const uint8_t expected[4] = {uint8_t(corner ? 0 : 255), uint8_t(corner ? 0 : 128), uint8_t(corner ? 255 : 64),
                                         uint8_t(corner ? 0 : 255)};
            // An ASSERT ends the test at the first wrong texel, so a failed clear does not print
            // up to 4096 messages.
            ASSERT_EQ(std::memcmp(texel, expected, 4), 0) << x << "," << y;
        }
    }
}

// The UI's pattern: an immutable sampler, then the texture, in one set; the
// tint comes in root constants. Where Wine's Direct3D 12 binds no descriptor
// table (on a Vulkan device without descriptor indexing: "Invalid heap for
// base descriptor") the texture reads as zeros, and only the coverage, the
// tint path and the clear are checked (docs/windows.md, Direct3D 12 under
// Wine).
TEST_F(D3D12CommandTest, TexturedTintedTriangle) {
    constexpr uint32_t size = 64;
    // Four texels, 2x2; the tint halves green and gives alpha 0.5.
    const uint8_t texels[2][4] = {{255, 200, 0, 255}, {0, 100, 255, 255}};
    const uint8_t texelsBelow[2][4] = {{40, 40, 40, 255}, {255, 0, 128, 255}};
    std::vector<uint8_t> image(512, 0);  // two rows of 256 bytes
    std::memcpy(&image[0], texels, 8);
    std::memcpy(&image[256], texelsBelow, 8);
    auto imageUpload = uploadBuffer(image.data(), image.size());
    auto imageTexture = makeTexture(2, 2, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlags::NONE);
    auto target = makeTexture(size, size, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlags::RENDER_TARGET);
    auto framebuffer = makeFramebuffer(target.get());

    // The triangle covers the upper-left half: pixel corners (0,0), (64,0), (0,64).
    const float vertices[] = {-1, 1, 0, 0, 1, 1, 1, 0, -1, -1, 0, 1};
    // Four floats a vertex, position then texture coordinate. The coordinates run from 0 to 1
    // along both legs of the triangle, so a pixel's uv is its centre divided by 64.
    auto vertexBuffer = uploadBuffer(vertices, sizeof(vertices), RenderBufferFlags::VERTEX);

    RenderSamplerDesc samplerDesc;
    // Nearest filtering gives a pixel one unblended texel, so the expected image is made of flat
    // 32-pixel squares and can be computed exactly. Linear filtering would mix colours around the
    // middle.
    samplerDesc.minFilter = RenderFilter::NEAREST;
    samplerDesc.magFilter = RenderFilter::NEAREST;
    samplerDesc.mipmapMode = RenderMipmapMode::NEAREST;
    samplerDesc.addressU = RenderTextureAddressMode::CLAMP;
    samplerDesc.addressV = RenderTextureAddressMode::CLAMP;
    samplerDesc.shaderVisibility = RenderShaderVisibility::PIXEL;
    auto sampler = device->createSampler(samplerDesc);
    const RenderSampler* immutable = sampler.get();
    RenderDescriptorSetBuilder setBuilder;
    setBuilder.begin();
    setBuilder.addImmutableSampler(0, &immutable);
    // The index counts the set's ranges in the order they were added, the immutable sampler
    // included, so it is taken from the builder instead of being written as a number.
    const uint32_t textureIndex = setBuilder.addRange(RenderDescriptorRangeType::TEXTURE, 0);
    setBuilder.end();
    setBuilder.create(device.get());
    ASSERT_TRUE(setBuilder.get()->isValid());
    // Names the layout the texture will have when it is drawn with, not its present one. The image
    // is still to be filled; the copy and the barrier to SHADER_READ are recorded ahead of the
    // draw below.
    setBuilder.get()->setTexture(textureIndex, imageTexture.get(), RenderTextureLayout::SHADER_READ);

    RenderPipelineLayoutBuilder layoutBuilder;
    layoutBuilder.begin(false, true);
    // Sixteen bytes are the four floats of the shader's tint at register b0.
    layoutBuilder.addPushConstant(0, 0, 16, RenderShaderStageFlags::PIXEL);
    layoutBuilder.addDescriptorSet(setBuilder.getDesc());
    layoutBuilder.end();
    auto layout = layoutBuilder.create(device.get());
    ASSERT_TRUE(layout->isValid());

    auto vertexShader = createShader(R"(
struct Output { float4 position : SV_Position; float2 uv : TEXCOORD0; };
Output main(float2 position : POSITION, float2 uv : TEXCOORD0) {
    Output output;
    output.position = float4(position, 0, 1);
    output.uv = uv;
    return output;
})", "vs_5_0");
    // The output alpha comes from the tint alone, not from the texture. A covered pixel can thus
    // be told from the clear colour even where the texture reads as zeros.
    auto pixelShader = createShader(R"(
cbuffer Tint : register(b0) { float4 tint; };
Texture2D image : register(t0);
SamplerState imageSampler : register(s0);
float4 main(float4 position : SV_Position, float2 uv : TEXCOORD0) : SV_Target {
    return float4(image.Sample(imageSampler, uv).rgb * tint.rgb, tint.a);
})", "ps_5_0");
    // The stride of 16 bytes matches the vertex data: the position lies at offset 0 and the
    // texture coordinate at offset 8 in the elements below.
    const RenderInputSlot slot{0, 16, RenderInputSlotClassification::PER_VERTEX_DATA};
    const RenderInputElement elements[] = {{"POSITION", 0, 0, RenderFormat::R32G32_FLOAT, 0, 0},
                                           {"TEXCOORD", 0, 1, RenderFormat::R32G32_FLOAT, 0, 8}};
    // The expected pixels are the plain shader output, so the pipeline has to leave blending off:
    // with alpha 0.5 a blended red of 255 would come out near 128 over the black clear.
    RenderGraphicsPipelineDesc desc;
    desc.pipelineLayout = layout.get();
    desc.vertexShader = vertexShader.get();
    desc.pixelShader = pixelShader.get();
    desc.inputSlots = &slot;
    desc.inputSlotsCount = 1;
    desc.inputElements = elements;
    desc.inputElementsCount = 2;
    desc.renderTargetCount = 1;
    desc.renderTargetFormat[0] = RenderFormat::R8G8B8A8_UNORM;
    auto pipeline = device->createGraphicsPipeline(desc);
    ASSERT_TRUE(pipeline->isValid());

    run([&](RenderCommandList& commands) {
        const RenderTextureBarrier toDestination{imageTexture.get(), RenderTextureLayout::COPY_DEST};
        commands.barriers(RenderBarrierScope::COPY, nullptr, 0, &toDestination, 1);
        // The image is 2 texels wide but its rows lie 64 texels apart in the buffer, because 64 *
        // 4 gives the 256-byte pitch a footprint needs. This is why the second row was stored at
        // byte 256.
        commands.copyTextureRegion(RenderTextureCopyLocation::Subresource(imageTexture.get()),
                                   RenderTextureCopyLocation::PlacedFootprint(imageUpload.get(), RenderFormat::R8G8B8A8_UNORM, 2, 2, 1, 64));
        const RenderTextureBarrier toRead[] = {{imageTexture.get(), RenderTextureLayout::SHADER_READ},
                                               {target.get(), RenderTextureLayout::COLOR_WRITE}};
        commands.barriers(RenderBarrierScope::GRAPHICS, nullptr, 0, toRead, 2);
        const RenderBufferBarrier toVertices{vertexBuffer.get(), RenderBufferAccess::READ};
        commands.barriers(RenderBarrierScope::GRAPHICS, &toVertices, 1, nullptr, 0);
        commands.setFramebuffer(framebuffer.get());
        commands.clearColor(0, {0.0f, 0.0f, 0.0f, 1.0f});
        commands.setPipeline(pipeline.get());
        // Must precede the push constants and the descriptor set: in D3D12 a change of root
        // signature drops the root arguments bound before it.
        commands.setGraphicsPipelineLayout(layout.get());
        const float tint[4] = {1.0f, 0.5f, 1.0f, 0.5f};
        commands.setGraphicsPushConstants(0, tint);
        commands.setGraphicsDescriptorSet(setBuilder.get(), 0);
        const RenderViewport viewport{0, 0, float(size), float(size), 0, 1};
        commands.setViewports(&viewport, 1);
        const RenderRect scissor{0, 0, int32_t(size), int32_t(size)};
        commands.setScissors(&scissor, 1);
        const RenderVertexBufferView view{{vertexBuffer.get(), 0}, sizeof(vertices)};
        commands.setVertexBuffers(0, &view, 1, &slot);
        commands.drawInstanced(3, 1, 0, 0);
    });
    const std::vector<uint8_t> pixels = readTexture(target.get(), RenderFormat::R8G8B8A8_UNORM, size, size);
    // Asked once, before the comparison, as it decides which colours count as right inside the
    // triangle. Outside it the clear colour is expected either way.
    const bool tablesBound = direct3D12BindsDescriptorTables();
    int mismatches = 0;
    for (uint32_t y = 0; y < size; y++) {
        for (uint32_t x = 0; x < size; x++) {
            // The centre of pixel (x, y) is at (x + 0.5, y + 0.5), so x + y = 63 puts it on the
            // line from (64,0) to (0,64). Smaller sums lie inside the triangle, larger ones
            // outside.
            if (x + y == size - 1) {
                continue;  // centres on the long edge: the fill rule decides
            }
            uint8_t expected[4] = {0, 0, 0, 255};
            if (x + y < size - 1 && !tablesBound) {
                expected[3] = 128;  // the texture's zeros times the tint, the tint's alpha
            } else if (x + y < size - 1) {
                // The texel changes between pixels 31 and 32: their centres give 31.5 / 64 = 0.492
                // and 32.5 / 64 = 0.508, on either side of the border at 0.5.
                const uint8_t* texel = y < size / 2 ? texels[x < size / 2 ? 0 : 1] : texelsBelow[x < size / 2 ? 0 : 1];
                expected[0] = texel[0];
                // The tint's green is 0.5, so 200 becomes 100 and 40 becomes 20. Red and blue are
                // multiplied by 1 and stay as they are.
                expected[1] = uint8_t(texel[1] / 2);
                expected[2] = texel[2];
                expected[3] = 128;
            }
            const uint8_t* actual = &pixels[(y * size + x) * 4];
            for (int c = 0; c < 4; c++) {
                // A difference of 1 is allowed for rounding, as an alpha of 0.5 is 127.5 and may
                // be stored as 127 or 128. The increment sits behind the comparison, so it counts
                // wrong channels, of which the first eight are printed.
                if (std::abs(int(actual[c]) - int(expected[c])) > 1 && mismatches++ < 8) {
                    ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": " << int(actual[c]) << " instead of "
                                  << int(expected[c]);
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// Two queues on one device: the second queue's copy waits on a semaphore the
// first queue signals only once the host has signalled a fence, after
// writing the source. Until then the copy must not have run.
TEST_F(D3D12CommandTest, QueueWaitsOnAnotherQueue) {
    auto copyQueue = device->createCommandQueue(RenderCommandListType::COPY);
    ASSERT_TRUE(copyQueue->isValid());
    auto copyList = copyQueue->createCommandList();
    auto hostSignal = device->createCommandSemaphore();
    auto betweenQueues = device->createCommandSemaphore();
    auto copyDone = device->createCommandFence();
    auto source = makeBuffer(256, RenderHeapType::UPLOAD);
    auto readback = makeBuffer(256, RenderHeapType::READBACK);
    // The old contents mark a copy that ran too early: it would bring back 0xAA, while one that
    // waited finds the 0x5C written later.
    std::memset(source->map(), 0xAA, 256);
    source->unmap();

    // The host will signal the next value of hostSignal itself.
    auto* host = static_cast<D3D12CommandSemaphore*>(hostSignal.get());
    // Moves the semaphore's target to a value its fence has not reached yet. The wait submitted
    // next then blocks until the host signals that same value at the end of the test.
    host->semaphoreValue++;
    RenderCommandSemaphore* hostWait[] = {hostSignal.get()};
    RenderCommandSemaphore* handOver[] = {betweenQueues.get()};
    // Submits no command lists, just the wait for the host followed by the signal that releases
    // the copy queue.
    queue->executeCommandLists(nullptr, 0, hostWait, 1, handOver, 1, nullptr);

    // No barriers are needed: D3D12 keeps upload heap resources readable by copies and readback
    // heap resources as copy destinations.
    copyList->begin();
    copyList->copyBufferRegion({readback.get(), 0}, {source.get(), 0}, 256);
    copyList->end();
    const RenderCommandList* lists[] = {copyList.get()};
    copyQueue->executeCommandLists(lists, 1, handOver, 1, nullptr, 0, copyDone.get());

    // The copy's fence must not complete while the host holds its signal.
    // Nothing announces that a queue is waiting, so the test waits on the
    // fence itself (an event of its own; the fence's event serves the wait
    // below): a copy that runs early ends the wait at once, a held one lets
    // 200 ms pass.
    auto* done = static_cast<D3D12CommandFence*>(copyDone.get());
    HANDLE copyCompleted = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(copyCompleted, nullptr);
    // The submission has already advanced fenceValue, so the value it signals on completion is one
    // less.
    ASSERT_TRUE(SUCCEEDED(done->d3d->SetEventOnCompletion(done->fenceValue - 1, copyCompleted)));
    EXPECT_EQ(WaitForSingleObject(copyCompleted, 200), DWORD(WAIT_TIMEOUT)) << "the copy ran before the host's signal";
    CloseHandle(copyCompleted);
    EXPECT_LT(done->d3d->GetCompletedValue(), done->fenceValue - 1) << "the copy ran before the host's signal";
    std::memset(source->map(), 0x5C, 256);
    source->unmap();
    // The signal must follow the write of 0x5C. It frees the first queue, whose own signal then
    // frees the copy, so the source has to be final by now.
    ASSERT_TRUE(SUCCEEDED(host->d3d->Signal(host->semaphoreValue)));
    copyQueue->waitForCommandFence(copyDone.get());
    EXPECT_EQ(readBuffer(readback.get(), 256), std::vector<uint8_t>(256, 0x5C));
}

// A copy queue records no barrier but keeps the new state, from which a
// barrier on a direct queue then starts.
TEST_F(D3D12CommandTest, CopyQueueBarriersOnlyTrackStates) {
    auto copyQueue = device->createCommandQueue(RenderCommandListType::COPY);
    auto copyList = copyQueue->createCommandList();
    auto gpu = makeBuffer(256, RenderHeapType::DEFAULT);
    auto upload = makeBuffer(256, RenderHeapType::UPLOAD);
    auto* tracked = static_cast<D3D12Buffer*>(gpu.get());
    copyList->begin();
    const RenderBufferBarrier toDestination{gpu.get(), RenderBufferAccess::WRITE};
    copyList->barriers(RenderBarrierScope::COPY, &toDestination, 1, nullptr, 0);
    copyList->copyBufferRegion({gpu.get(), 0}, {upload.get(), 0}, 256);
    copyList->end();
    // Checked before the list is executed: the state changes while the barrier is recorded, not
    // when the GPU runs it.
    EXPECT_EQ(tracked->resourceStates, D3D12_RESOURCE_STATE_COPY_DEST);
    tracked->resourceStates = D3D12_RESOURCE_STATE_COMMON;  // a copy queue's resources return to COMMON when it is done
    const RenderCommandList* lists[] = {copyList.get()};
    copyQueue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());
    copyQueue->waitForCommandFence(fence.get());
    // The barrier recorded here starts from the tracked state, COMMON. Had COPY_DEST been left in
    // place, it would name a state the resource is no longer in.
    run([&](RenderCommandList& commands) {
        const RenderBufferBarrier toRead{gpu.get(), RenderBufferAccess::READ};
        commands.barriers(RenderBarrierScope::GRAPHICS, &toRead, 1, nullptr, 0);
    });
    EXPECT_EQ(tracked->resourceStates, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
}

TEST_F(D3D12CommandTest, TimestampsAreMonotonic) {
    auto queries = device->createQueryPool(3);
    ASSERT_TRUE(queries->isValid());
    auto target = makeTexture(256, 256, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlags::RENDER_TARGET);
    auto framebuffer = makeFramebuffer(target.get());
    run([&](RenderCommandList& commands) {
        commands.writeTimestamp(queries.get(), 0);
        const RenderTextureBarrier toTarget{target.get(), RenderTextureLayout::COLOR_WRITE};
        commands.barriers(RenderBarrierScope::GRAPHICS, nullptr, 0, &toTarget, 1);
        commands.setFramebuffer(framebuffer.get());
        commands.writeTimestamp(queries.get(), 1);
        // Gives the GPU some work between the second and the third timestamp.
        commands.clearColor(0, {0.25f, 0.5f, 0.75f, 1.0f});
        commands.writeTimestamp(queries.get(), 2);
    });
    queries->queryResults();
    ASSERT_EQ(queries->getCount(), 3u);
    const uint64_t* results = queries->getResults();
    // Equal values are accepted, since short work can begin and end within one tick of the
    // timestamp clock.
    EXPECT_LE(results[0], results[1]);
    EXPECT_LE(results[1], results[2]);
    // Results left at zero would pass both comparisons above, so one value has to be shown to be
    // real.
    EXPECT_GT(results[2], 0u);
}

} // namespace
} // namespace vantil::test::d3d12
