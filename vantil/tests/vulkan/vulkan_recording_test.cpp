// What command lists hand to Vulkan: render passes begun lazily, barrier
// stages derived from the resources' last scopes, push-constant ranges, copy
// regions, submission wait stages, and calls refused or skipped because
// Vulkan would reject them. The device's entry points are wrapped to watch
// the calls and then forwarded, so everything still runs under validation.

#include <gtest/gtest.h>

#include <cstring>

#include "vulkan_test_support.h"
#include "vulkan/vulkan_command_list.h"
#include "vulkan/vulkan_resources.h"

namespace vantil {
namespace {

// One barrier call as Vulkan received it. The two vectors run in parallel with one entry per image
// barrier, so both stay empty for a call that carries just memory or buffer barriers. Access masks
// and new layouts are not kept.
struct BarrierCall {
    VkPipelineStageFlags src = 0;
    VkPipelineStageFlags dst = 0;
    std::vector<VkImageLayout> oldLayouts;
    std::vector<VkImageAspectFlags> aspects;
};

// The stages and byte range of one push. The offset counts from the start of the pipeline layout's
// push-constant space, not from the start of a range. The pushed bytes themselves are not kept.
struct PushCall {
    VkShaderStageFlags stages = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
};

// Every watched call lands here; one test runs at a time in a process.
struct Watch {
    // The device's table as it was before the wrappers went in. Each wrapper forwards through this
    // copy, so it has to be filled before the first watched call. It is static, like the rest,
    // because a Vulkan entry point is a plain function pointer with no room for a context
    // argument.
    static inline VulkanDeviceFunctions real;
    static inline int beginPass = 0;
    static inline int endPass = 0;
    static inline int setViewport = 0;
    static inline int setScissor = 0;
    static inline int clearAttachments = 0;
    static inline int draws = 0;
    static inline std::vector<BarrierCall> barriers;
    static inline std::vector<PushCall> pushes;
    static inline std::vector<VkBufferImageCopy> bufferImageCopies;
    static inline std::vector<VkImageCopy> imageCopies;
    static inline std::vector<VkPipelineStageFlags> waitStages;

    // Static members outlive a test, so without this the calls of an earlier test in the same
    // process would be counted again. The saved table is left alone, since SetUp has just filled
    // it when it calls this.
    static void reset() {
        beginPass = endPass = setViewport = setScissor = clearAttachments = draws = 0;
        barriers.clear();
        pushes.clear();
        bufferImageCopies.clear();
        imageCopies.clear();
        waitStages.clear();
    }

    // The signature and the VKAPI macros have to match Vulkan's own function pointer type, or the
    // assignment in SetUp would not compile or would use the wrong calling convention. The same
    // holds for the wrappers below.
    static VKAPI_ATTR void VKAPI_CALL cmdBeginRenderPass(VkCommandBuffer cb, const VkRenderPassBeginInfo* info, VkSubpassContents contents) {
        beginPass++;
        real.vkCmdBeginRenderPass(cb, info, contents);
    }
    static VKAPI_ATTR void VKAPI_CALL cmdEndRenderPass(VkCommandBuffer cb) {
        endPass++;
        real.vkCmdEndRenderPass(cb);
    }
    static VKAPI_ATTR void VKAPI_CALL cmdSetViewport(VkCommandBuffer cb, uint32_t first, uint32_t count, const VkViewport* viewports) {
        setViewport++;
        real.vkCmdSetViewport(cb, first, count, viewports);
    }
    static VKAPI_ATTR void VKAPI_CALL cmdSetScissor(VkCommandBuffer cb, uint32_t first, uint32_t count, const VkRect2D* scissors) {
        setScissor++;
        real.vkCmdSetScissor(cb, first, count, scissors);
    }
    static VKAPI_ATTR void VKAPI_CALL cmdClearAttachments(VkCommandBuffer cb, uint32_t count, const VkClearAttachment* attachments,
                                                           uint32_t rectCount, const VkClearRect* rects) {
        clearAttachments++;
        real.vkCmdClearAttachments(cb, count, attachments, rectCount, rects);
    }
    static VKAPI_ATTR void VKAPI_CALL cmdDraw(VkCommandBuffer cb, uint32_t vertices, uint32_t instances, uint32_t firstVertex,
                                              uint32_t firstInstance) {
        draws++;
        real.vkCmdDraw(cb, vertices, instances, firstVertex, firstInstance);
    }
    static VKAPI_ATTR void VKAPI_CALL cmdPipelineBarrier(VkCommandBuffer cb, VkPipelineStageFlags src, VkPipelineStageFlags dst,
                                                         VkDependencyFlags flags, uint32_t memoryCount, const VkMemoryBarrier* memory,
                                                         uint32_t bufferCount, const VkBufferMemoryBarrier* buffers, uint32_t imageCount,
                                                         const VkImageMemoryBarrier* images) {
        BarrierCall call;
        call.src = src;
        call.dst = dst;
        // The layouts and aspects are copied out here because the array belongs to the caller and
        // need not outlive the call.
        for (uint32_t i = 0; i < imageCount; i++) {
            call.oldLayouts.push_back(images[i].oldLayout);
            call.aspects.push_back(images[i].subresourceRange.aspectMask);
        }
        barriers.push_back(call);
        real.vkCmdPipelineBarrier(cb, src, dst, flags, memoryCount, memory, bufferCount, buffers, imageCount, images);
    }
    static VKAPI_ATTR void VKAPI_CALL cmdPushConstants(VkCommandBuffer cb, VkPipelineLayout layout, VkShaderStageFlags stages,
                                                       uint32_t offset, uint32_t size, const void* data) {
        pushes.push_back({stages, offset, size});
        real.vkCmdPushConstants(cb, layout, stages, offset, size, data);
    }
    static VKAPI_ATTR void VKAPI_CALL cmdCopyBufferToImage(VkCommandBuffer cb, VkBuffer buffer, VkImage image, VkImageLayout layout,
                                                           uint32_t count, const VkBufferImageCopy* regions) {
        // Regions from separate calls are joined into one flat list, so a test sees how many
        // regions were copied and in what order, but not how they were split into calls. Image
        // copies are kept the same way.
        bufferImageCopies.insert(bufferImageCopies.end(), regions, regions + count);
        real.vkCmdCopyBufferToImage(cb, buffer, image, layout, count, regions);
    }
    static VKAPI_ATTR void VKAPI_CALL cmdCopyImage(VkCommandBuffer cb, VkImage src, VkImageLayout srcLayout, VkImage dst,
                                                   VkImageLayout dstLayout, uint32_t count, const VkImageCopy* regions) {
        imageCopies.insert(imageCopies.end(), regions, regions + count);
        real.vkCmdCopyImage(cb, src, srcLayout, dst, dstLayout, count, regions);
    }
    static VKAPI_ATTR VkResult VKAPI_CALL queueSubmit(VkQueue queue, uint32_t count, const VkSubmitInfo* submits, VkFence fence) {
        // Adds one entry per semaphore waited on, across all the submits of the call. A submit
        // that waits on nothing adds an empty range, so the size of the list counts waits and not
        // submissions.
        for (uint32_t i = 0; i < count; i++) {
            waitStages.insert(waitStages.end(), submits[i].pWaitDstStageMask,
                              submits[i].pWaitDstStageMask + submits[i].waitSemaphoreCount);
        }
        return real.vkQueueSubmit(queue, count, submits, fence);
    }
};

// The watched entry points stand in the device's table while a test runs;
// the queue, list and fence the fixture makes read the table at each call.
class RecordingTest : public test::vulkan::GpuCommandTest {
protected:
    // With the default argument nothing is withheld from the device, which is what the plain
    // TEST_F tests get. A derived fixture can pass capabilities that the device should be made
    // without.
    explicit RecordingTest(const test::WithheldCapabilities& withheld = {})
        : test::WithVulkanAccess<test::GpuCommandTest>(test::GpuDevice::PerTest, withheld) {}

    void SetUp() override {
        GpuCommandTest::SetUp();
        // A fatal assertion inside the base SetUp returns from that function alone, so it has to
        // be asked for here before the device is touched.
        if (HasFatalFailure()) {
            return;
        }
        // A reference, so the assignments below change the device's own table and not a copy.
        VulkanDeviceFunctions& fn = vulkanDevice()->fn;
        // The copy must come before the first assignment below. Taken afterwards, it would hold
        // the wrappers themselves, and each of them would call itself without end.
        Watch::real = fn;
        Watch::reset();
        // Entry points not replaced here keep their original pointers, so calls to them leave no
        // trace in Watch. A new wrapper needs its line here as well as its counter in reset().
        fn.vkCmdBeginRenderPass = &Watch::cmdBeginRenderPass;
        fn.vkCmdEndRenderPass = &Watch::cmdEndRenderPass;
        fn.vkCmdSetViewport = &Watch::cmdSetViewport;
        fn.vkCmdSetScissor = &Watch::cmdSetScissor;
        fn.vkCmdClearAttachments = &Watch::cmdClearAttachments;
        fn.vkCmdDraw = &Watch::cmdDraw;
        fn.vkCmdPipelineBarrier = &Watch::cmdPipelineBarrier;
        fn.vkCmdPushConstants = &Watch::cmdPushConstants;
        fn.vkCmdCopyBufferToImage = &Watch::cmdCopyBufferToImage;
        fn.vkCmdCopyImage = &Watch::cmdCopyImage;
        fn.vkQueueSubmit = &Watch::queueSubmit;
    }

    void TearDown() override {
        // GoogleTest runs TearDown even after SetUp has failed, so the device may not exist. The
        // original table goes back before the base class tears down, which keeps its calls out of
        // the wrappers.
        if (device != nullptr) {
            vulkanDevice()->fn = Watch::real;
        }
        GpuCommandTest::TearDown();
    }

    // A render target of 8x8 RGBA8 texels.
    std::unique_ptr<RenderTexture> makeTarget() {
        return makeTexture(8, 8, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlags::RENDER_TARGET);
    }
};

// Follows the begin and end counts through one list that uses two framebuffers. The counts are
// running totals for the test, so each expectation depends on the calls before it.
TEST_F(RecordingTest, RenderPassesBeginLazilyAndEndBeforeOtherWork) {
    std::unique_ptr<RenderTexture> first = makeTarget();
    std::unique_ptr<RenderTexture> second = makeTarget();
    std::unique_ptr<RenderFramebuffer> firstFramebuffer = makeFramebuffer(first.get());
    std::unique_ptr<RenderFramebuffer> secondFramebuffer = makeFramebuffer(second.get());
    auto* vulkanList = static_cast<VulkanCommandList*>(list.get());

    list->begin();
    const RenderTextureBarrier toTargets[] = {{first.get(), RenderTextureLayout::COLOR_WRITE}, {second.get(), RenderTextureLayout::COLOR_WRITE}};
    // Both targets change layout before the first framebuffer is set. A barrier for the second one
    // later on would end the open pass by itself and hide whether the framebuffer switch does so.
    list->barriers(RenderBarrierScope::GRAPHICS, nullptr, 0, toTargets, 2);
    list->setFramebuffer(firstFramebuffer.get());
    EXPECT_EQ(Watch::beginPass, 0);
    list->clearColor(0, RenderColor{1, 0, 0, 1});
    // The second clear goes into the pass the first one opened, so the count below stays at 1.
    list->clearColor(0, RenderColor{0, 1, 0, 1});
    EXPECT_EQ(Watch::beginPass, 1);
    // An empty barrier call records nothing and keeps the pass open.
    list->barriers(RenderBarrierScope::GRAPHICS, nullptr, 0, nullptr, 0);
    EXPECT_EQ(Watch::endPass, 0);
    EXPECT_NE(vulkanList->activeRenderPass, VkRenderPass(VK_NULL_HANDLE));
    // The switch itself ends the open pass, without waiting for work on the new framebuffer. The
    // new pass begins at the clear after it, which brings the begin count to 2.
    list->setFramebuffer(secondFramebuffer.get());
    EXPECT_EQ(Watch::endPass, 1);
    list->clearColor(0, RenderColor{0, 0, 1, 1});
    EXPECT_EQ(Watch::beginPass, 2);
    // A barrier with work ends the pass first.
    const RenderTextureBarrier toCopy{first.get(), RenderTextureLayout::COPY_SOURCE};
    // The texture here belongs to the first framebuffer while the pass of the second is open. The
    // pass must end all the same, because what matters is that a barrier is recorded, not which
    // texture it names.
    list->barriers(RenderBarrierScope::COPY, nullptr, 0, &toCopy, 1);
    EXPECT_EQ(Watch::endPass, 2);
    list->end();
    // After end() the list must not hold on to the framebuffer, or a later recording could start
    // with a target it never set.
    EXPECT_EQ(vulkanList->targetFramebuffer, nullptr);
    submitAndWait();
}

// The compute stages take in the ray-tracing stages exactly when the device
// has ray tracing: on the device as it is, and on one made without it.
class BarrierStagesTest : public RecordingTest, public testing::WithParamInterface<bool> {
protected:
    // The parameter says whether ray tracing is withheld, so true means a device without it.
    // GoogleTest sets the parameter before it constructs the fixture, which is why it can be read
    // this early.
    BarrierStagesTest() : RecordingTest({.raytracing = GetParam()}) {}
};

TEST_P(BarrierStagesTest, FollowTheLastScope) {
    // With nothing withheld the device may still lack ray tracing, so the expected stages follow
    // the reported capability and not the parameter. The parameter promises something in one
    // direction only: when it is true, the capability must be gone.
    const bool raytracing = device->getCapabilities().raytracing;
    if (GetParam()) {
        ASSERT_FALSE(raytracing);
    }
    std::unique_ptr<RenderTexture> texture = makeTexture(8, 8, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlags::STORAGE);
    std::unique_ptr<RenderTexture> depth = makeTexture(8, 8, RenderFormat::D32_FLOAT, RenderTextureFlags::DEPTH_TARGET);
    list->begin();
    const RenderTextureBarrier first{texture.get(), RenderTextureLayout::GENERAL};
    list->barriers(RenderBarrierScope::GRAPHICS, nullptr, 0, &first, 1);
    const RenderTextureBarrier second{texture.get(), RenderTextureLayout::GENERAL};
    // The texture is already in GENERAL, so this barrier changes no layout. It must still be
    // recorded, because the compute work has to wait for the graphics work before it.
    list->barriers(RenderBarrierScope::COMPUTE, nullptr, 0, &second, 1);
    const RenderTextureBarrier depthBarrier{depth.get(), RenderTextureLayout::DEPTH_WRITE};
    // A separate call, so that the depth texture's aspect lands in an entry of its own, the third.
    list->barriers(RenderBarrierScope::GRAPHICS, nullptr, 0, &depthBarrier, 1);
    list->end();
    submitAndWait();

    // One Vulkan call per barriers() call. The indices below rely on it, so the test stops here if
    // the count is off.
    ASSERT_EQ(Watch::barriers.size(), 3u);
    // The geometry stage is added just when the device has geometry shaders, since Vulkan rejects
    // that stage bit when the feature is not enabled.
    const VkPipelineStageFlags graphics = VK_PIPELINE_STAGE_DRAW_INDIRECT_BIT | VK_PIPELINE_STAGE_VERTEX_INPUT_BIT |
                                          VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT |
                                          VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT |
                                          VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT |
                                          (device->getCapabilities().geometryShader ? VK_PIPELINE_STAGE_GEOMETRY_SHADER_BIT : 0);
    // The texture has no earlier scope, so there is nothing to wait for and the source is the top
    // of the pipe alone, with an undefined old layout.
    EXPECT_EQ(Watch::barriers[0].src, VkPipelineStageFlags(VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT));
    EXPECT_EQ(Watch::barriers[0].dst, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT | graphics);
    EXPECT_EQ(Watch::barriers[0].oldLayouts, std::vector<VkImageLayout>{VK_IMAGE_LAYOUT_UNDEFINED});
    // The source of the second barrier is the graphics stage set that was the destination of the
    // first. This is where the remembered scope shows: a source built from the new COMPUTE scope
    // would fail here.
    EXPECT_EQ(Watch::barriers[1].src, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT | graphics);
    const VkPipelineStageFlags compute = VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT |
        (raytracing ? VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR | VK_PIPELINE_STAGE_ACCELERATION_STRUCTURE_BUILD_BIT_KHR : 0);
    EXPECT_EQ(Watch::barriers[1].dst, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT | compute);
    EXPECT_EQ(Watch::barriers[1].oldLayouts, std::vector<VkImageLayout>{VK_IMAGE_LAYOUT_GENERAL});
    // D32_FLOAT has no stencil part, so the stencil bit must not appear in the aspect mask.
    EXPECT_EQ(Watch::barriers[2].aspects, std::vector<VkImageAspectFlags>{VK_IMAGE_ASPECT_DEPTH_BIT});
}

// The names become the test's suffix, so a failure reads FollowTheLastScope/WithoutRaytracing
// instead of ending in a bare index.
INSTANTIATE_TEST_SUITE_P(Device, BarrierStagesTest, testing::Values(false, true),
    [](const testing::TestParamInfo<bool>& info) { return info.param ? "WithoutRaytracing" : "AsItIs"; });

// Watches calls that carry no work or lack a target. The checks depend on the wrappers' counts,
// because a call that slipped through would otherwise show up just as a validation message.
TEST_F(RecordingTest, DegenerateCallsNeverReachVulkan) {
    std::unique_ptr<RenderTexture> target = makeTarget();
    std::unique_ptr<RenderFramebuffer> framebuffer = makeFramebuffer(target.get());
    list->begin();
    const RenderViewport viewport{0, 0, 8, 8, 0, 1};
    const RenderRect scissor{0, 0, 8, 8};
    // Vulkan requires a count above zero for both calls. The empty call is tried with a valid
    // pointer and then with null, so the count has to decide and not the pointer.
    list->setViewports(&viewport, 0);
    list->setScissors(&scissor, 0);
    list->setViewports(nullptr, 0);
    list->setScissors(nullptr, 0);
    EXPECT_EQ(Watch::setViewport, 0);
    EXPECT_EQ(Watch::setScissor, 0);

    // Draws and clears without a framebuffer are refused.
    testing::internal::CaptureStderr();
    list->drawInstanced(3, 1, 0, 0);
    list->clearColor(0, RenderColor{});
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Watch::draws, 0);
    EXPECT_EQ(Watch::clearAttachments, 0);
    // A draw count of zero would also hold if the draw were dropped silently. The message shows
    // that the caller is told.
    EXPECT_NE(output.find("drawInstanced refused"), std::string::npos) << output;

    const RenderTextureBarrier toTarget{target.get(), RenderTextureLayout::COLOR_WRITE};
    list->barriers(RenderBarrierScope::GRAPHICS, nullptr, 0, &toTarget, 1);
    list->setFramebuffer(framebuffer.get());
    // An empty depth clear is skipped, not recorded with an empty aspect.
    list->clearDepth(false, false, 1.0f, 0);
    EXPECT_EQ(Watch::clearAttachments, 0);
    // With neither depth nor stencil asked for, the clear must return before it opens a render
    // pass, not just before the clear command.
    EXPECT_EQ(Watch::beginPass, 0);
    // The same calls with a count of 1 do get through, which shows that the zeros above come from
    // the skipped calls and not from a wrapper that fails to count.
    list->setViewports(&viewport, 1);
    list->setScissors(&scissor, 1);
    EXPECT_EQ(Watch::setViewport, 1);
    EXPECT_EQ(Watch::setScissor, 1);
    list->end();
    submitAndWait();
}

// The layout has two ranges of 16 bytes with different stages, so a push that takes its stages or
// its offset from the wrong range shows up in the recorded values.
TEST_F(RecordingTest, PushConstantsUseTheRangeOfTheActiveLayout) {
    RenderPipelineLayoutBuilder builder;
    builder.begin();
    builder.addPushConstant(0, 0, 16, RenderShaderStageFlags::VERTEX);
    builder.addPushConstant(1, 0, 16, RenderShaderStageFlags::PIXEL | RenderShaderStageFlags::COMPUTE);
    builder.end();
    // The second range follows the first in the layout.
    RenderPushConstantRange ranges[2] = {builder.pushConstantRanges[0], builder.pushConstantRanges[1]};
    // Range 0 takes bytes 0 to 15 and range 1 bytes 16 to 31. The ranges are copied into a local
    // array first so that the builder's own are not changed.
    ranges[1].offset = 16;
    RenderPipelineLayoutDesc desc = builder.getDesc();
    // The description points at the local array, which has to stay alive until the layout has been
    // created.
    desc.pushConstantRanges = ranges;
    std::unique_ptr<RenderPipelineLayout> layout = device->createPipelineLayout(desc);

    const uint32_t data[4] = {1, 2, 3, 4};
    list->begin();
    testing::internal::CaptureStderr();
    list->setComputePushConstants(1, data);  // no layout yet
    list->setComputePipelineLayout(layout.get());
    list->setComputePushConstants(0, data);  // a vertex-only range
    list->setComputePushConstants(2, data);  // no such range
    const std::string output = testing::internal::GetCapturedStderr();
    // The empty list is what proves that none of the three calls got through. The message check
    // below is weaker, as a single refusal satisfies it.
    EXPECT_EQ(Watch::pushes.size(), 0u);
    EXPECT_NE(output.find("refused"), std::string::npos) << output;

    // Four bytes from byte 8 of range 1. That range starts at 16, so Vulkan must see offset 16 + 8
    // = 24 and size 4.
    list->setComputePushConstants(1, data, 8, 4);
    // The same layout object is now set for graphics. The compute and graphics layouts are set by
    // separate calls, and each push goes by the one of its own kind.
    list->setGraphicsPipelineLayout(layout.get());
    list->setGraphicsPushConstants(0, data);
    // Range 1 is also visible to compute, so even a push from the graphics side has to name both
    // stages. Vulkan requires the stage flags to include every stage of a range that the pushed
    // bytes overlap.
    list->setGraphicsPushConstants(1, data);
    list->end();
    submitAndWait();

    // The entries come in call order: the partial compute push, then graphics range 0, then
    // graphics range 1.
    ASSERT_EQ(Watch::pushes.size(), 3u);
    // A range seen by compute and pixel shaders is pushed with both stages,
    // at the range's offset plus the given one.
    const VkShaderStageFlags both = VK_SHADER_STAGE_COMPUTE_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
    EXPECT_EQ(Watch::pushes[0].stages, both);
    EXPECT_EQ(Watch::pushes[0].offset, 24u);
    EXPECT_EQ(Watch::pushes[0].size, 4u);
    // Size 0 pushes the whole range.
    EXPECT_EQ(Watch::pushes[1].stages, VkShaderStageFlags(VK_SHADER_STAGE_VERTEX_BIT));
    EXPECT_EQ(Watch::pushes[1].offset, 0u);
    EXPECT_EQ(Watch::pushes[1].size, 16u);
    EXPECT_EQ(Watch::pushes[2].stages, both);
    EXPECT_EQ(Watch::pushes[2].offset, 16u);
    EXPECT_EQ(Watch::pushes[2].size, 16u);
}

TEST_F(RecordingTest, CopyRegions) {
    // Every level of a whole-texture copy.
    std::unique_ptr<RenderTexture> source = makeTexture(256, 128, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlags::NONE, 3);
    std::unique_ptr<RenderTexture> dest = makeTexture(256, 128, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlags::NONE, 3);
    list->begin();
    const RenderTextureBarrier barriers[] = {{source.get(), RenderTextureLayout::COPY_SOURCE}, {dest.get(), RenderTextureLayout::COPY_DEST}};
    list->barriers(RenderBarrierScope::COPY, nullptr, 0, barriers, 2);
    // No subresource is named, so the list itself has to work out one region per mip level.
    list->copyTexture(dest.get(), source.get());

    // Block-compressed rows are whole blocks.
    VkFormatProperties properties{};
    // This query is an instance-level function, so it comes from the interface's table and not
    // from the device's.
    static_cast<VulkanInterface*>(renderInterface.get())
        ->fn.vkGetPhysicalDeviceFormatProperties(vulkanDevice()->physicalDevice, VK_FORMAT_BC1_RGBA_UNORM_BLOCK, &properties);
    // Not every device supports BC formats, so the compressed half of the test runs just where BC1
    // can be a copy destination. The same flag guards its expectations at the end.
    const bool bc1 = (properties.optimalTilingFeatures & VK_FORMAT_FEATURE_TRANSFER_DST_BIT) != 0;
    std::unique_ptr<RenderTexture> compressed;
    std::unique_ptr<RenderBuffer> blocks;
    if (bc1) {
        compressed = makeTexture(32, 32, RenderFormat::BC1_UNORM, RenderTextureFlags::NONE);
        // 32x32 texels are 8x8 blocks of 4x4 texels, and a BC1 block takes 8 bytes, which makes
        // 512 bytes.
        blocks = makeBuffer(8 * 8 * 8, RenderHeapType::UPLOAD, RenderBufferFlags::NONE);
        const RenderTextureBarrier toCopy{compressed.get(), RenderTextureLayout::COPY_DEST};
        list->barriers(RenderBarrierScope::COPY, nullptr, 0, &toCopy, 1);
        // The footprint is 28x28 texels with a row width of 30, which is no multiple of the
        // 4-texel block. It must round up to 8 blocks, or 32 texels, while the height of 28 is
        // already 7 whole blocks. Seven rows of 64 bytes take 448 of the buffer's 512.
        list->copyTextureRegion(RenderTextureCopyLocation::Subresource(compressed.get()),
                                RenderTextureCopyLocation::PlacedFootprint(blocks.get(), RenderFormat::BC1_UNORM, 28, 28, 1, 30));
    }
    list->end();
    submitAndWait();

    // Three levels give three regions, whether they arrive in one call or in several. The BC1
    // upload goes into the other list and does not disturb this count.
    ASSERT_EQ(Watch::imageCopies.size(), 3u);
    // Width and height halve from one level to the next.
    const uint32_t expected[3][2] = {{256, 128}, {128, 64}, {64, 32}};
    for (uint32_t level = 0; level < 3; level++) {
        EXPECT_EQ(Watch::imageCopies[level].extent.width, expected[level][0]);
        EXPECT_EQ(Watch::imageCopies[level].extent.height, expected[level][1]);
        EXPECT_EQ(Watch::imageCopies[level].dstSubresource.mipLevel, level);
    }
    if (bc1) {
        ASSERT_EQ(Watch::bufferImageCopies.size(), 1u);
        EXPECT_EQ(Watch::bufferImageCopies[0].bufferRowLength, 32u);
        EXPECT_EQ(Watch::bufferImageCopies[0].bufferImageHeight, 28u);
    }
}

TEST_F(RecordingTest, SemaphoreWaitsHoldEveryStage) {
    std::unique_ptr<RenderCommandSemaphore> semaphore = device->createCommandSemaphore();
    RenderCommandSemaphore* semaphores[] = {semaphore.get()};
    // The semaphores stand in the signal position here and in the wait position below. This
    // submission without command lists signals the semaphore; without it, the second one would
    // wait for a signal that nothing sends.
    queue->executeCommandLists(nullptr, 0, nullptr, 0, semaphores, 1, nullptr);
    list->begin();
    list->end();
    const RenderCommandList* lists[] = {list.get()};
    queue->executeCommandLists(lists, 1, semaphores, 1, nullptr, 0, fence.get());
    // The semaphore is destroyed when the test returns, so the submission that waits on it has to
    // finish first.
    queue->waitForCommandFence(fence.get());
    // One entry, although there were two submissions: the first one waits on nothing.
    ASSERT_EQ(Watch::waitStages.size(), 1u);
    // The wait holds back the whole list and not one chosen stage, so it is right whatever kind of
    // work the list begins with.
    EXPECT_EQ(Watch::waitStages[0], VkPipelineStageFlags(VK_PIPELINE_STAGE_ALL_COMMANDS_BIT));
}

} // namespace
} // namespace vantil
