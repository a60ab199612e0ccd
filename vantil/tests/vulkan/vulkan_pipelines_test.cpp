// Graphics and compute pipelines built from the layout builders, render
// passes and framebuffers, and pipeline descriptions refused before they
// reach Vulkan.

#include <gtest/gtest.h>

#include "vulkan_test_support.h"
#include "vulkan/vulkan_framebuffer.h"
#include "vulkan/vulkan_pipelines.h"
#include "vulkan/vulkan_resources.h"

namespace vantil {
namespace {

using test::vulkan::GpuTest;
using test::vulkan::WithoutRaytracingTest;

VkPipeline handle(const std::unique_ptr<RenderPipeline>& pipeline) {
    // The pipeline pointer itself must not be null. This also works for a refused pipeline,
    // because creation then still returns an object, whose vk is null.
    return static_cast<VulkanPipeline*>(pipeline.get())->vk;
}

TEST_F(GpuTest, GraphicsPipelineFromTheBuilders) {
    // Ranges are added between begin() and end(), and the finished description is then handed to
    // the layout builder, which follows the same order before create().
    RenderDescriptorSetBuilder setBuilder;
    setBuilder.begin();
    setBuilder.addRange(RenderDescriptorRangeType::CONSTANT_BUFFER, 0);
    setBuilder.addRange(RenderDescriptorRangeType::TEXTURE, 1);
    setBuilder.addRange(RenderDescriptorRangeType::SAMPLER, 2);
    setBuilder.end();
    RenderPipelineLayoutBuilder layoutBuilder;
    layoutBuilder.begin(false, true);
    layoutBuilder.addDescriptorSet(setBuilder.getDesc());
    layoutBuilder.end();
    std::unique_ptr<RenderPipelineLayout> layout = layoutBuilder.create(device.get());
    std::unique_ptr<RenderShader> vertex = createShader("fullscreen.vert");
    std::unique_ptr<RenderShader> pixel = createShader("textured.frag");

    RenderGraphicsPipelineDesc desc;
    desc.pipelineLayout = layout.get();
    desc.vertexShader = vertex.get();
    desc.pixelShader = pixel.get();
    desc.renderTargetCount = 1;
    desc.renderTargetFormat[0] = RenderFormat::R8G8B8A8_UNORM;
    // Source alpha and its inverse give ordinary transparency: at alpha 0.25 the result takes a
    // quarter of the shader's colour and three quarters of what the target holds.
    desc.renderTargetBlend[0].blendEnabled = true;
    desc.renderTargetBlend[0].srcBlend = RenderBlend::SRC_ALPHA;
    desc.renderTargetBlend[0].dstBlend = RenderBlend::INV_SRC_ALPHA;
    desc.depthTargetFormat = RenderFormat::D32_FLOAT;
    desc.depthEnabled = true;
    desc.depthWriteEnabled = true;
    desc.depthFunction = RenderComparisonFunction::LESS_EQUAL;
    desc.cullMode = RenderCullMode::BACK;
    desc.frontFace = RenderWindingOrder::COUNTER_CLOCKWISE;
    std::unique_ptr<RenderPipeline> pipeline = device->createGraphicsPipeline(desc);
    EXPECT_NE(handle(pipeline), VK_NULL_HANDLE);
    // The pipeline carries a render pass of its own, made without any framebuffer being present.
    EXPECT_NE(static_cast<VulkanGraphicsPipeline*>(pipeline.get())->renderPass, VK_NULL_HANDLE);
    // The name is not looked up for a graphics pipeline: any string gives program 0.
    EXPECT_EQ(pipeline->getProgram("anything").programIndex, 0u);

    // Strips, dynamic depth bias and specialization constants.
    const RenderSpecializationConstant constants[] = {{0, 7}, {3, 0xFFFFFFFFu}};
    // The same description is changed and used again, so the variant keeps the blending, depth and
    // culling set above.
    desc.primitiveTopology = RenderPrimitiveTopology::TRIANGLE_STRIP;
    desc.dynamicDepthBiasEnabled = true;
    // Only a pointer and a count are stored, so the array has to live until the pipeline has been
    // created. Its entries skip from 0 to 3, so they need not be consecutive, and the second uses
    // all 32 bits of its value.
    desc.specConstants = constants;
    desc.specConstantsCount = 2;
    std::unique_ptr<RenderPipeline> variant = device->createGraphicsPipeline(desc);
    EXPECT_NE(handle(variant), VK_NULL_HANDLE);

    // A depth-only pipeline has one viewport and a render pass of only depth.
    RenderGraphicsPipelineDesc depthOnly;
    // No pixel shader and no colour target are set: a vertex shader and a depth format are enough
    // for a valid pipeline.
    depthOnly.pipelineLayout = layout.get();
    depthOnly.vertexShader = vertex.get();
    depthOnly.depthTargetFormat = RenderFormat::D32_FLOAT;
    depthOnly.depthEnabled = true;
    depthOnly.depthWriteEnabled = true;
    // The bias is fixed in the pipeline here, while the variant above leaves it to be set
    // dynamically.
    depthOnly.depthBias = 2;
    depthOnly.slopeScaledDepthBias = 1.5f;
    std::unique_ptr<RenderPipeline> shadow = device->createGraphicsPipeline(depthOnly);
    EXPECT_NE(handle(shadow), VK_NULL_HANDLE);
}

TEST_F(GpuTest, GraphicsPipelineWithVertexInputAndSeveralTargets) {
    RenderPipelineLayoutBuilder layoutBuilder;
    layoutBuilder.begin(false, true);
    layoutBuilder.addPushConstant(0, 0, 16, RenderShaderStageFlags::PIXEL);
    layoutBuilder.end();
    std::unique_ptr<RenderPipelineLayout> layout = layoutBuilder.create(device.get());
    std::unique_ptr<RenderShader> vertex = createShader("triangle.vert");
    std::unique_ptr<RenderShader> pixel = createShader("solid.frag");

    // 8 is the size of one vertex, two 4-byte floats, and so agrees with the R32G32_FLOAT element
    // below. The element leaves its slot at the default.
    const RenderInputSlot slot{0, 8, RenderInputSlotClassification::PER_VERTEX_DATA};
    RenderInputElement element;
    element.semanticName = "POSITION";
    element.location = 0;
    element.format = RenderFormat::R32G32_FLOAT;
    RenderGraphicsPipelineDesc desc;
    desc.pipelineLayout = layout.get();
    desc.vertexShader = vertex.get();
    desc.pixelShader = pixel.get();
    // The slot and the element are passed by address with a count of one each, so both locals have
    // to outlive the creation call.
    desc.inputSlots = &slot;
    desc.inputSlotsCount = 1;
    desc.inputElements = &element;
    desc.inputElementsCount = 1;
    // Several targets with different write masks make the blend state differ per attachment, which
    // Vulkan permits only where the device has independent blending.
    desc.renderTargetCount = 3;
    for (uint32_t i = 0; i < 3; i++) {
        desc.renderTargetFormat[i] = RenderFormat::R8G8B8A8_UNORM;
    }
    // The shader writes only the first target; the others keep their contents.
    desc.renderTargetBlend[1].renderTargetWriteMask = RenderColorWriteEnable::NONE;
    desc.renderTargetBlend[2].renderTargetWriteMask = RenderColorWriteEnable::NONE;
    std::unique_ptr<RenderPipeline> pipeline = device->createGraphicsPipeline(desc);
    EXPECT_NE(handle(pipeline), VK_NULL_HANDLE);
}

TEST_F(GpuTest, DegenerateGraphicsPipelinesAreRefused) {
    RenderPipelineLayoutBuilder layoutBuilder;
    layoutBuilder.begin();
    layoutBuilder.end();
    std::unique_ptr<RenderPipelineLayout> layout = layoutBuilder.create(device.get());
    std::unique_ptr<RenderShader> vertex = createShader("fullscreen.vert");

    // Neither a colour target nor a depth format is set, so this pipeline would have nothing to
    // draw to.
    RenderGraphicsPipelineDesc noTargets;
    noTargets.pipelineLayout = layout.get();
    noTargets.vertexShader = vertex.get();
    RenderGraphicsPipelineDesc tooMany = noTargets;
    tooMany.renderTargetCount = 9;
    RenderGraphicsPipelineDesc noSamples = noTargets;
    // Adding a valid target removes the fault of noTargets, which leaves the sample count of 0 as
    // the only reason to refuse.
    noSamples.renderTargetCount = 1;
    noSamples.renderTargetFormat[0] = RenderFormat::R8G8B8A8_UNORM;
    noSamples.multisampling.sampleCount = 0;
    RenderGraphicsPipelineDesc noShader = noSamples;
    // The sample count is put right again, so that only the missing vertex shader is wrong. Keep
    // one fault per description here, or a refusal no longer shows which check caught it.
    noShader.multisampling.sampleCount = 1;
    noShader.vertexShader = nullptr;

    for (const RenderGraphicsPipelineDesc* desc : {&noTargets, &tooMany, &noSamples, &noShader}) {
        // Each capture has to be closed by GetCapturedStderr before the next begins, since
        // GoogleTest allows one stderr capture at a time. Capturing per description also shows
        // that each one is reported, not just the first.
        testing::internal::CaptureStderr();
        std::unique_ptr<RenderPipeline> pipeline = device->createGraphicsPipeline(*desc);
        const std::string output = testing::internal::GetCapturedStderr();
        // A refusal gives back an object with null handles and not a null pointer, so callers have
        // to look at the handle to notice it.
        EXPECT_EQ(handle(pipeline), VK_NULL_HANDLE);
        // The render pass is checked too, since one made before the refusal would be left behind
        // without a pipeline.
        EXPECT_EQ(static_cast<VulkanGraphicsPipeline*>(pipeline.get())->renderPass, VK_NULL_HANDLE);
        EXPECT_NE(output.find("createGraphicsPipeline refused"), std::string::npos) << output;
    }
}

TEST_F(GpuTest, ComputePipelineFromTheBuilders) {
    std::unique_ptr<RenderPipelineLayout> layout = makeFillLayout();
    std::unique_ptr<RenderShader> shader = createShader("fill.comp");

    RenderComputePipelineDesc desc;
    desc.pipelineLayout = layout.get();
    desc.computeShader = shader.get();
    std::unique_ptr<RenderPipeline> pipeline = device->createComputePipeline(desc);
    EXPECT_NE(handle(pipeline), VK_NULL_HANDLE);
    EXPECT_EQ(pipeline->getProgram("main").programIndex, 0u);

    testing::internal::CaptureStderr();
    // Only the shader is taken away; the layout is the one that has just worked, so the refusal
    // must come from the shader.
    desc.computeShader = nullptr;
    std::unique_ptr<RenderPipeline> refused = device->createComputePipeline(desc);
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_EQ(handle(refused), VK_NULL_HANDLE);
    EXPECT_NE(output.find("createComputePipeline refused"), std::string::npos) << output;
}

// Every ray-tracing operation of the device and of a command list is refused,
// by name, before it reaches Vulkan (whose entry points for it are not even
// loaded on such a device).
TEST_F(WithoutRaytracingTest, RaytracingIsRefused) {
    // The rest of the test means nothing on a device that can trace rays, so it stops here if the
    // fixture has not withheld that.
    ASSERT_FALSE(device->getCapabilities().raytracing);
    std::unique_ptr<RenderCommandQueue> queue = device->createCommandQueue(RenderCommandListType::DIRECT);
    std::unique_ptr<RenderCommandList> commands = queue->createCommandList();
    // A single capture spans all seven calls, and the loop at the end looks for each by name in
    // the combined output.
    testing::internal::CaptureStderr();
    RenderRaytracingPipelineDesc desc;
    std::unique_ptr<RenderPipeline> pipeline = device->createRaytracingPipeline(desc, nullptr);
    RenderBottomLevelBuild bottom;
    RenderBottomLevelGeometry geometry;
    // One triangle's worth of vertices, so the geometry is not refused for being empty.
    geometry.vertexCount = 3;
    device->prepareBottomLevelBuild(bottom, &geometry, 1, false, true);
    RenderTopLevelBuild top;
    device->prepareTopLevelBuild(top, nullptr, 0, false, false);
    RenderShaderTable table;
    // The refused pipeline is passed on as it is, an object with a null handle, and must not be
    // used before the refusal.
    device->prepareShaderTable(table, RenderShaderTableGroups(), pipeline.get(), nullptr, 0);
    // The list is opened first so that the commands are issued while it is recording and only the
    // lack of ray tracing stands in their way.
    commands->begin();
    commands->buildBottomLevelAS(nullptr, RenderBufferLocation(), bottom);
    commands->buildTopLevelAS(nullptr, RenderBufferLocation(), RenderBufferLocation(), top);
    commands->traceRays(1, 1, 1, RenderBufferLocation(), RenderShaderTableLayout());
    commands->end();
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_EQ(handle(pipeline), VK_NULL_HANDLE);
    // The prepare calls report failure only through their output, so a refusal has to leave these
    // structures empty. A caller that sized a buffer from them would otherwise build from
    // half-filled data.
    EXPECT_EQ(bottom.geometryCount, 0u);
    EXPECT_TRUE(bottom.buildData.empty());
    EXPECT_TRUE(top.instancesBufferData.empty());
    EXPECT_TRUE(table.tableBufferData.empty());
    // The whole sentence is matched with the operation's name in front, so a refusal for another
    // reason, such as the null arguments, does not count.
    for (const char* operation : {"createRaytracingPipeline", "prepareBottomLevelBuild", "prepareTopLevelBuild", "prepareShaderTable",
             "buildBottomLevelAS", "buildTopLevelAS", "traceRays"}) {
        EXPECT_NE(output.find(std::string(operation) + " refused: ray tracing is not supported by this device."), std::string::npos)
            << operation << "\n"
            << output;
    }
    expectNoValidationErrors();
}

TEST_F(GpuTest, FramebuffersTakeTheirExtentFromTheFirstAttachment) {
    std::unique_ptr<RenderTexture> color0 = makeTexture(32, 16, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlags::RENDER_TARGET);
    std::unique_ptr<RenderTexture> color1 = makeTexture(32, 16, RenderFormat::R16G16B16A16_FLOAT, RenderTextureFlags::RENDER_TARGET);
    std::unique_ptr<RenderTexture> depth = makeTexture(32, 16, RenderFormat::D32_FLOAT, RenderTextureFlags::DEPTH_TARGET);

    // The description stores a pointer to this array, so the array has to live until the
    // framebuffer is created.
    const RenderTexture* colors[] = {color0.get(), color1.get()};
    RenderFramebufferDesc desc;
    desc.colorAttachments = colors;
    desc.colorAttachmentsCount = 2;
    desc.depthAttachment = depth.get();
    std::unique_ptr<RenderFramebuffer> framebuffer = device->createFramebuffer(desc);
    auto* vulkanFramebuffer = static_cast<VulkanFramebuffer*>(framebuffer.get());
    EXPECT_NE(vulkanFramebuffer->vk, VK_NULL_HANDLE);
    EXPECT_EQ(framebuffer->getWidth(), 32u);
    EXPECT_EQ(framebuffer->getHeight(), 16u);
    EXPECT_EQ(vulkanFramebuffer->colorAttachments.size(), 2u);
    EXPECT_EQ(vulkanFramebuffer->depthAttachment, depth.get());
    // D32_FLOAT has no stencil part, so no extra view is made for the framebuffer; the last test
    // in this file covers a format that needs one.
    EXPECT_EQ(vulkanFramebuffer->depthView, nullptr);

    // A view as colour attachment, and a read-only depth-only framebuffer.
    RenderTextureViewDesc viewDesc;
    viewDesc.format = RenderFormat::R8G8B8A8_UNORM;
    std::unique_ptr<RenderTextureView> view = color0->createTextureView(viewDesc);
    const RenderTextureView* views[] = {view.get()};
    const RenderTexture* none[] = {nullptr};
    RenderFramebufferDesc viewed;
    // The texture entry is null and the view at the same index stands in for it, so the count of 1
    // covers both arrays.
    viewed.colorAttachments = none;
    viewed.colorAttachmentViews = views;
    viewed.colorAttachmentsCount = 1;
    std::unique_ptr<RenderFramebuffer> viewFramebuffer = device->createFramebuffer(viewed);
    EXPECT_NE(static_cast<VulkanFramebuffer*>(viewFramebuffer.get())->vk, VK_NULL_HANDLE);
    // The framebuffer records the texture behind the view, although the description named only the
    // view.
    EXPECT_EQ(static_cast<VulkanFramebuffer*>(viewFramebuffer.get())->colorAttachments[0], color0.get());

    // The size differs from the 32 by 16 used above, and with no colour attachment the extent of 8
    // by 4 can come only from the depth texture.
    std::unique_ptr<RenderTexture> smallDepth = makeTexture(8, 4, RenderFormat::D32_FLOAT, RenderTextureFlags::DEPTH_TARGET);
    RenderFramebufferDesc depthOnly;
    depthOnly.depthAttachment = smallDepth.get();
    depthOnly.depthAttachmentReadOnly = true;
    std::unique_ptr<RenderFramebuffer> depthFramebuffer = device->createFramebuffer(depthOnly);
    EXPECT_NE(static_cast<VulkanFramebuffer*>(depthFramebuffer.get())->vk, VK_NULL_HANDLE);
    EXPECT_EQ(depthFramebuffer->getWidth(), 8u);
    EXPECT_EQ(depthFramebuffer->getHeight(), 4u);

    testing::internal::CaptureStderr();
    // With no attachment at all there is nothing to take an extent from, so creation is refused
    // with a null handle.
    std::unique_ptr<RenderFramebuffer> empty = device->createFramebuffer(RenderFramebufferDesc());
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_EQ(static_cast<VulkanFramebuffer*>(empty.get())->vk, VK_NULL_HANDLE);
    EXPECT_NE(output.find("createFramebuffer refused"), std::string::npos) << output;
}

// The attachments of the render passes framebuffers make, as Vulkan was
// given them; one test at a time in a process.
struct RenderPassWatch {
    // Has to be filled with the device's own function before create is installed, since create
    // passes every call on to it.
    static inline PFN_vkCreateRenderPass real = nullptr;
    // A copy, because Vulkan's create info and the array it points to are only sure to exist
    // during the call.
    static inline std::vector<VkAttachmentDescription> attachments;
    // A plain function pointer carries no object, so the function and what it records are static.
    // The signature and calling convention have to match PFN_vkCreateRenderPass exactly.
    static VKAPI_ATTR VkResult VKAPI_CALL create(
        VkDevice device, const VkRenderPassCreateInfo* info, const VkAllocationCallbacks* allocator, VkRenderPass* pass) {
        // assign replaces the earlier contents, so only the attachments of the latest pass are
        // kept.
        attachments.assign(info->pAttachments, info->pAttachments + info->attachmentCount);
        return real(device, info, allocator, pass);
    }
};

// A read-only depth attachment is loaded, depth and stencil, since the pass
// tests against it; its store is left out (store op NONE) only on a device
// that can say so, and stored on one without. Both sides run on any driver:
// the parameter withholds the extension.
class ReadOnlyDepthPassTest : public GpuTest, public testing::WithParamInterface<bool> {
protected:
    // Mind the sense of the parameter: true withholds the extension, false leaves the device as it
    // is.
    ReadOnlyDepthPassTest() : test::WithVulkanAccess<test::GpuTest>(test::GpuDevice::PerTest, {.loadStoreOpNone = GetParam()}) {}
};

TEST_P(ReadOnlyDepthPassTest, IsLoadedAndLeftUnstoredOnlyWhereTheDeviceCanSaySo) {
    VulkanDevice* vulkan = vulkanDevice();
    // Only the withheld side has a known answer. With false, support depends on the driver, so
    // nothing is asserted and the expected store op is worked out from the device.
    if (GetParam()) {
        ASSERT_FALSE(vulkan->loadStoreOpNoneSupported);
    }
    const VkAttachmentStoreOp unwrittenStore =
        vulkan->loadStoreOpNoneSupported ? VK_ATTACHMENT_STORE_OP_NONE : VK_ATTACHMENT_STORE_OP_STORE;
    std::unique_ptr<RenderTexture> depth = makeTexture(8, 4, RenderFormat::D32_FLOAT, RenderTextureFlags::DEPTH_TARGET);
    // The real function is saved first and then replaced in the device's table, before any
    // framebuffer is made, so each render pass created below goes through the watch.
    RenderPassWatch::real = vulkan->fn.vkCreateRenderPass;
    vulkan->fn.vkCreateRenderPass = &RenderPassWatch::create;
    // One layout serves as both initial and final layout in each case, so the pass itself makes no
    // transition and the texture has to be in that layout already.
    const struct {
        bool readOnly;
        VkAttachmentStoreOp store;
        VkImageLayout layout;
    } cases[] = {
        {false, VK_ATTACHMENT_STORE_OP_STORE, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL},
        {true, unwrittenStore, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.readOnly ? "read-only" : "written");
        // Cleared for each case, so that a framebuffer that made no render pass fails the size
        // check instead of being compared with the previous case's attachments.
        RenderPassWatch::attachments.clear();
        RenderFramebufferDesc desc;
        desc.depthAttachment = depth.get();
        desc.depthAttachmentReadOnly = c.readOnly;
        std::unique_ptr<RenderFramebuffer> framebuffer = device->createFramebuffer(desc);
        EXPECT_NE(static_cast<VulkanFramebuffer*>(framebuffer.get())->vk, VK_NULL_HANDLE);
        // An assertion and not an expectation, because the next line takes element 0.
        ASSERT_EQ(RenderPassWatch::attachments.size(), 1u);
        const VkAttachmentDescription& attachment = RenderPassWatch::attachments[0];
        EXPECT_EQ(attachment.loadOp, VK_ATTACHMENT_LOAD_OP_LOAD);
        // The stencil ops are expected to match the depth ops even though D32_FLOAT has no
        // stencil, so the pass treats both alike whatever the format.
        EXPECT_EQ(attachment.stencilLoadOp, VK_ATTACHMENT_LOAD_OP_LOAD);
        EXPECT_EQ(attachment.storeOp, c.store);
        EXPECT_EQ(attachment.stencilStoreOp, c.store);
        EXPECT_EQ(attachment.initialLayout, c.layout);
        EXPECT_EQ(attachment.finalLayout, c.layout);
    }
    // The table gets its own function back once the cases are done, so later render passes on this
    // device are not recorded.
    vulkan->fn.vkCreateRenderPass = RenderPassWatch::real;
    expectNoValidationErrors();
}

// The lambda names the two runs, AsItIs for false and WithoutUnstoredAttachments for true.
// GoogleTest accepts only letters, digits and underscores in these names, and they have to be
// unique.
INSTANTIATE_TEST_SUITE_P(Vulkan, ReadOnlyDepthPassTest, testing::Values(false, true),
    [](const testing::TestParamInfo<bool>& info) { return info.param ? "WithoutUnstoredAttachments" : "AsItIs"; });

TEST_F(GpuTest, StencilDepthTargetsGetAViewOfTheirOwn) {
    std::unique_ptr<RenderTexture> depth = makeTexture(16, 16, RenderFormat::R32G8X24_TYPELESS, RenderTextureFlags::DEPTH_TARGET);
    // A texture that could not be created comes back as an object with a null handle, which here
    // counts as a missing format and not as a failure.
    if (static_cast<VulkanTexture*>(depth.get())->vk == VK_NULL_HANDLE) {
        GTEST_SKIP() << "no depth-stencil format";
    }
    RenderFramebufferDesc desc;
    desc.depthAttachment = depth.get();
    std::unique_ptr<RenderFramebuffer> framebuffer = device->createFramebuffer(desc);
    auto* vulkanFramebuffer = static_cast<VulkanFramebuffer*>(framebuffer.get());
    // Unlike the D32_FLOAT framebuffers above, this one has to own a separate depth view, since
    // the format holds stencil beside depth and an attachment view has to cover both.
    ASSERT_NE(vulkanFramebuffer->depthView, nullptr);
    EXPECT_NE(vulkanFramebuffer->vk, VK_NULL_HANDLE);
}

} // namespace
} // namespace vantil
