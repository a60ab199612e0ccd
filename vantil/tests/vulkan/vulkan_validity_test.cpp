// A caller tells a failed creation from a good one through the abstract
// interface alone: refused descriptions give objects whose isValid() is
// false, and the same calls with usable descriptions give valid ones.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vulkan_test_support.h"

namespace vantil {
namespace {

using test::vulkan::GpuTest;
using test::vulkan::WithoutRaytracingTest;

// Refused creations run first with stderr captured, usable ones second, and one table then
// compares every isValid() result with its expected value. The refused descriptions must also
// leave no validation errors behind, which the last line checks.
TEST_F(GpuTest, RefusedCreationsAreInvalidAndGoodOnesValid) {
    std::unique_ptr<RenderPipelineLayout> layout = makeFillLayout();
    std::unique_ptr<RenderShader> computeShader = createShader("fill.comp");
    const std::vector<uint32_t> words = test::loadShader("fill.comp");
    // The 6-byte shader case below reads from this array, so an empty load has to end the test
    // here.
    ASSERT_FALSE(words.empty());
    std::unique_ptr<RenderTexture> color = makeTexture(4, 4, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlags::RENDER_TARGET);

    // Capture starts only after the usable layout, shader and texture exist, so the text searched
    // at the end comes from the refused calls alone. GoogleTest allows one stderr capture at a
    // time, so it must be closed before another begins.
    testing::internal::CaptureStderr();
    std::unique_ptr<RenderBuffer> emptyBuffer = makeBuffer(0, RenderHeapType::DEFAULT, RenderBufferFlags::FORMATTED);
    // This calls through the result of a refused creation, so a refusal has to return an object
    // that reports itself invalid; a null pointer would crash the test here.
    std::unique_ptr<RenderBufferFormattedView> viewOfEmptyBuffer = emptyBuffer->createBufferFormattedView(RenderFormat::R32_UINT);
    std::unique_ptr<RenderTexture> emptyTexture = makeTexture(0, 4, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlags::NONE);
    std::unique_ptr<RenderTextureView> viewOfEmptyTexture = emptyTexture->createTextureView(RenderTextureViewDesc());
    // SPIR-V is a stream of 4-byte words, so 6 bytes is one and a half words. The data comes from
    // a real shader, which leaves the size as the fault.
    std::unique_ptr<RenderShader> oddShader = device->createShader(words.data(), 6, "main", RenderShaderFormat::SPIRV);
    RenderComputePipelineDesc noShaderDesc;
    // A real layout is set so that a missing one cannot be what gets the description refused.
    noShaderDesc.pipelineLayout = layout.get();
    std::unique_ptr<RenderPipeline> pipelineWithoutShader = device->createComputePipeline(noShaderDesc);
    RenderGraphicsPipelineDesc noTargetsDesc;
    noTargetsDesc.pipelineLayout = layout.get();
    std::unique_ptr<RenderPipeline> pipelineWithoutTargets = device->createGraphicsPipeline(noTargetsDesc);
    std::unique_ptr<RenderFramebuffer> framebufferWithoutAttachments = device->createFramebuffer(RenderFramebufferDesc());
    std::unique_ptr<RenderQueryPool> queryPoolOfNoQueries = device->createQueryPool(0);
    // Capture ends before the usable creations, so anything they print to stderr still shows up in
    // the test log.
    const std::string output = testing::internal::GetCapturedStderr();

    // 256 bytes hold 64 elements of the 4-byte R32_UINT format used by the view below.
    std::unique_ptr<RenderBuffer> buffer =
        makeBuffer(256, RenderHeapType::DEFAULT, RenderBufferFlags::FORMATTED | RenderBufferFlags::STORAGE);
    std::unique_ptr<RenderBufferFormattedView> bufferView = buffer->createBufferFormattedView(RenderFormat::R32_UINT);
    RenderTextureViewDesc viewDesc;
    viewDesc.format = RenderFormat::R8G8B8A8_UNORM;
    std::unique_ptr<RenderTextureView> textureView = color->createTextureView(viewDesc);
    // Copying the refused description and adding only the shader ties the different outcome to
    // that one field.
    RenderComputePipelineDesc computeDesc = noShaderDesc;
    computeDesc.computeShader = computeShader.get();
    std::unique_ptr<RenderPipeline> computePipeline = device->createComputePipeline(computeDesc);
    std::unique_ptr<RenderFramebuffer> framebuffer = makeFramebuffer(color.get());
    std::unique_ptr<RenderQueryPool> queryPool = device->createQueryPool(2);
    std::unique_ptr<RenderSampler> sampler = device->createSampler(RenderSamplerDesc());
    std::unique_ptr<RenderCommandFence> fence = device->createCommandFence();
    std::unique_ptr<RenderCommandSemaphore> semaphore = device->createCommandSemaphore();
    std::unique_ptr<RenderPool> pool = device->createPool(RenderPoolDesc());
    std::unique_ptr<RenderCommandQueue> queue = device->createCommandQueue(RenderCommandListType::DIRECT);
    // Lists come from a queue rather than the device. Locals are destroyed in reverse order, so
    // the list goes before its queue, and likewise views before their resources.
    std::unique_ptr<RenderCommandList> list = queue->createCommandList();
    RenderDescriptorSetBuilder setBuilder;
    setBuilder.begin();
    setBuilder.addRange(RenderDescriptorRangeType::CONSTANT_BUFFER, 0);
    setBuilder.end();
    setBuilder.create(device.get());

    // The isValid() calls run while this array is initialised, so each pointer must be non-null by
    // now.
    const struct {
        const char* object;
        bool valid;
        bool expected;
    } cases[] = {
        {"buffer of size 0", emptyBuffer->isValid(), false},
        {"formatted view of that buffer", viewOfEmptyBuffer->isValid(), false},
        {"texture of width 0", emptyTexture->isValid(), false},
        {"view of that texture", viewOfEmptyTexture->isValid(), false},
        {"shader of 6 bytes", oddShader->isValid(), false},
        {"compute pipeline without a shader", pipelineWithoutShader->isValid(), false},
        {"graphics pipeline without targets or shaders", pipelineWithoutTargets->isValid(), false},
        {"framebuffer without attachments", framebufferWithoutAttachments->isValid(), false},
        {"query pool of 0 queries", queryPoolOfNoQueries->isValid(), false},
        {"buffer", buffer->isValid(), true},
        {"formatted view", bufferView->isValid(), true},
        {"texture", color->isValid(), true},
        {"texture view", textureView->isValid(), true},
        {"pipeline layout", layout->isValid(), true},
        {"shader", computeShader->isValid(), true},
        {"compute pipeline", computePipeline->isValid(), true},
        {"framebuffer", framebuffer->isValid(), true},
        {"query pool", queryPool->isValid(), true},
        {"sampler", sampler->isValid(), true},
        {"fence", fence->isValid(), true},
        {"semaphore", semaphore->isValid(), true},
        {"pool", pool->isValid(), true},
        {"command queue", queue->isValid(), true},
        {"command list", list->isValid(), true},
        {"descriptor set", setBuilder.get()->isValid(), true},
    };
    for (const auto& c : cases) {
        // EXPECT rather than ASSERT lets the loop report every wrong row, and the name is streamed
        // because two bare bools would not identify the object.
        EXPECT_EQ(c.valid, c.expected) << c.object;
    }
    // A view of an object whose creation failed is refused before it reaches
    // Vulkan, like the degenerate descriptions themselves.
    EXPECT_NE(output.find("createBufferFormattedView refused"), std::string::npos) << output;
    // The search covers only the call name and the word "refused", so the rest of the message may
    // change freely, but rewording this part breaks the test.
    EXPECT_NE(output.find("createTextureView refused"), std::string::npos) << output;
    expectNoValidationErrors();
}

TEST_F(WithoutRaytracingTest, RaytracingObjectsAreInvalid) {
    // The expectations below only make sense on a device that reports no raytracing, so the test
    // stops if the fixture supplied one that does.
    ASSERT_FALSE(device->getCapabilities().raytracing);
    testing::internal::CaptureStderr();
    std::unique_ptr<RenderPipeline> pipeline = device->createRaytracingPipeline(RenderRaytracingPipelineDesc(), nullptr);
    std::unique_ptr<RenderAccelerationStructure> structure = device->createAccelerationStructure(RenderAccelerationStructureDesc());
    // The returned text is dropped: capturing here only keeps messages from the two calls out of
    // the test log.
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(pipeline->isValid());
    EXPECT_FALSE(structure->isValid());
}

} // namespace
} // namespace vantil
