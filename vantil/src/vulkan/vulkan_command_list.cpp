#include "vulkan/vulkan_command_list.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "vantil/render_use_log.h"

#include "vulkan/vulkan_common.h"
#include "vulkan/vulkan_device.h"
#include "vulkan/vulkan_framebuffer.h"
#include "vulkan/vulkan_layouts.h"
#include "vulkan/vulkan_pipelines.h"
#include "vulkan/vulkan_queue.h"
#include "vulkan/vulkan_raytracing.h"
#include "vulkan/vulkan_resources.h"

namespace vantil {

namespace {

// Per-thread scratch arrays: cleared at each use and kept for the life of the
// thread, so lists recorded on different threads share nothing.
thread_local std::vector<VkBufferMemoryBarrier> bufferBarrierScratch;
thread_local std::vector<VkImageMemoryBarrier> imageBarrierScratch;
thread_local std::vector<VkBuffer> vertexBufferScratch;
thread_local std::vector<VkDeviceSize> vertexOffsetScratch;
thread_local std::vector<VkViewport> viewportScratch;
thread_local std::vector<VkRect2D> scissorScratch;
thread_local std::vector<VkClearRect> clearColorRectScratch;
thread_local std::vector<VkClearRect> clearDepthRectScratch;
thread_local std::vector<VkImageCopy> imageCopyScratch;
thread_local std::vector<VkImageResolve> imageResolveScratch;

constexpr VkShaderStageFlags RaytracingStages = VK_SHADER_STAGE_RAYGEN_BIT_KHR | VK_SHADER_STAGE_ANY_HIT_BIT_KHR |
                                                VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR | VK_SHADER_STAGE_MISS_BIT_KHR |
                                                VK_SHADER_STAGE_INTERSECTION_BIT_KHR | VK_SHADER_STAGE_CALLABLE_BIT_KHR;

VkRect2D toVkRect(const RenderRect& rect) {
    VkRect2D result;
    result.offset = {rect.left, rect.top};
    result.extent = {uint32_t(rect.right - rect.left), uint32_t(rect.bottom - rect.top)};
    return result;
}

VkViewport toVkViewport(const RenderViewport& viewport) {
    return VkViewport{viewport.x, viewport.y, viewport.width, viewport.height, viewport.minDepth, viewport.maxDepth};
}

const VulkanTexture* asTexture(const RenderTexture* texture) {
    return static_cast<const VulkanTexture*>(texture);
}

const VulkanBuffer* asBuffer(const RenderBuffer* buffer) {
    return static_cast<const VulkanBuffer*>(buffer);
}

} // namespace

// Stages a barrier scope stands for: the stages of the work that will use
// the resource next (destination) or that used it last (source).
static VkPipelineStageFlags scopeStages(const VulkanDevice* device, RenderBarrierScope scope) {
    VkPipelineStageFlags stages = 0;
    if (hasAny(scope, RenderBarrierScope::GRAPHICS)) {
        stages |= VK_PIPELINE_STAGE_DRAW_INDIRECT_BIT | VK_PIPELINE_STAGE_VERTEX_INPUT_BIT | VK_PIPELINE_STAGE_VERTEX_SHADER_BIT |
                  VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT |
                  VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        if (device->capabilities.geometryShader) {
            stages |= VK_PIPELINE_STAGE_GEOMETRY_SHADER_BIT;
        }
    }
    if (hasAny(scope, RenderBarrierScope::COMPUTE)) {
        stages |= VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
        if (device->capabilities.raytracing) {
            stages |= VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR | VK_PIPELINE_STAGE_ACCELERATION_STRUCTURE_BUILD_BIT_KHR;
        }
    }
    if (hasAny(scope, RenderBarrierScope::COPY)) {
        stages |= VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_HOST_BIT;
    }
    return stages;
}

VulkanCommandList::VulkanCommandList(VulkanCommandQueue* commandQueue) : commandQueue(commandQueue) {
    VulkanDevice* device = commandQueue->device;
    VkCommandPoolCreateInfo poolInfo = vkStruct<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
    poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    // Command buffers are submitted to the queue's family.
    poolInfo.queueFamilyIndex = commandQueue->familyIndex;
    VkResult result = device->fn.vkCreateCommandPool(device->vk, &poolInfo, nullptr, &commandPool);
    if (result != VK_SUCCESS) {
        printVulkanError("vkCreateCommandPool", result);
        commandPool = VK_NULL_HANDLE;
        return;
    }
    VkCommandBufferAllocateInfo allocateInfo = vkStruct<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
    allocateInfo.commandPool = commandPool;
    allocateInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocateInfo.commandBufferCount = 1;
    result = device->fn.vkAllocateCommandBuffers(device->vk, &allocateInfo, &vk);
    if (result != VK_SUCCESS) {
        printVulkanError("vkAllocateCommandBuffers", result);
        vk = VK_NULL_HANDLE;
    }
}

VulkanCommandList::~VulkanCommandList() {
    VulkanDevice* device = commandQueue->device;
    if (vk != VK_NULL_HANDLE) {
        device->fn.vkFreeCommandBuffers(device->vk, commandPool, 1, &vk);
    }
    if (commandPool != VK_NULL_HANDLE) {
        device->fn.vkDestroyCommandPool(device->vk, commandPool, nullptr);
    }
}

void VulkanCommandList::begin() {
    const VulkanDeviceFunctions& fn = commandQueue->device->fn;
    fn.vkResetCommandBuffer(vk, 0);
    VkCommandBufferBeginInfo beginInfo = vkStruct<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    beginInfo.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    VkResult result = fn.vkBeginCommandBuffer(vk, &beginInfo);
    if (result != VK_SUCCESS) {
        printVulkanError("vkBeginCommandBuffer", result);
    }
}

void VulkanCommandList::end() {
    endPass();
    VkResult result = commandQueue->device->fn.vkEndCommandBuffer(vk);
    if (result != VK_SUCCESS) {
        printVulkanError("vkEndCommandBuffer", result);
        return;
    }
    // Every recording names its framebuffer and layouts anew.
    targetFramebuffer = nullptr;
    activeComputePipelineLayout = nullptr;
    activeGraphicsPipelineLayout = nullptr;
    activeRaytracingPipelineLayout = nullptr;
}

void VulkanCommandList::ensurePass() {
    if (activeRenderPass != VK_NULL_HANDLE) {
        return;
    }
    VkRenderPassBeginInfo beginInfo = vkStruct<VkRenderPassBeginInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO);
    beginInfo.renderPass = targetFramebuffer->renderPass;
    beginInfo.framebuffer = targetFramebuffer->vk;
    beginInfo.renderArea.offset = {0, 0};
    beginInfo.renderArea.extent = {targetFramebuffer->width, targetFramebuffer->height};
    commandQueue->device->fn.vkCmdBeginRenderPass(vk, &beginInfo, VK_SUBPASS_CONTENTS_INLINE);
    activeRenderPass = targetFramebuffer->renderPass;
}

void VulkanCommandList::endPass() {
    if (activeRenderPass != VK_NULL_HANDLE) {
        commandQueue->device->fn.vkCmdEndRenderPass(vk);
        activeRenderPass = VK_NULL_HANDLE;
    }
}

void VulkanCommandList::barriers(RenderBarrierScope stages, const RenderBufferBarrier* bufferBarriers, uint32_t bufferBarriersCount,
                                 const RenderTextureBarrier* textureBarriers, uint32_t textureBarriersCount) {
    if (bufferBarriersCount == 0 && textureBarriersCount == 0) {
        return;
    }
    endPass();

    const VulkanDevice* device = commandQueue->device;
    VkPipelineStageFlags srcStages = VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
    const VkPipelineStageFlags dstStages = VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT | scopeStages(device, stages);

    bufferBarrierScratch.clear();
    for (uint32_t i = 0; i < bufferBarriersCount; i++) {
        auto* buffer = static_cast<VulkanBuffer*>(bufferBarriers[i].buffer);
        VkBufferMemoryBarrier barrier = vkStruct<VkBufferMemoryBarrier>(VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER);
        barrier.srcAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
        barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.buffer = buffer->vk;
        barrier.offset = 0;
        barrier.size = buffer->desc.size;
        bufferBarrierScratch.push_back(barrier);
        srcStages |= scopeStages(device, buffer->barrierStages);
        buffer->barrierStages = stages;
    }

    imageBarrierScratch.clear();
    for (uint32_t i = 0; i < textureBarriersCount; i++) {
        auto* texture = static_cast<VulkanTexture*>(textureBarriers[i].texture);
        VkImageMemoryBarrier barrier = vkStruct<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
        barrier.srcAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
        barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
        barrier.oldLayout = toVkImageLayout(texture->textureLayout);
        barrier.newLayout = toVkImageLayout(textureBarriers[i].layout);
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = texture->vk;
        barrier.subresourceRange.aspectMask = texture->barrierAspect();
        barrier.subresourceRange.baseMipLevel = 0;
        barrier.subresourceRange.levelCount = texture->desc.mipLevels;
        barrier.subresourceRange.baseArrayLayer = 0;
        barrier.subresourceRange.layerCount = texture->desc.arraySize;
        imageBarrierScratch.push_back(barrier);
        srcStages |= scopeStages(device, texture->barrierStages);
        texture->textureLayout = textureBarriers[i].layout;
        texture->barrierStages = stages;
    }

    device->fn.vkCmdPipelineBarrier(vk, srcStages, dstStages, 0, 0, nullptr, uint32_t(bufferBarrierScratch.size()),
                                    bufferBarrierScratch.empty() ? nullptr : bufferBarrierScratch.data(),
                                    uint32_t(imageBarrierScratch.size()), imageBarrierScratch.empty() ? nullptr : imageBarrierScratch.data());
}

void VulkanCommandList::dispatch(uint32_t threadGroupCountX, uint32_t threadGroupCountY, uint32_t threadGroupCountZ) {
    if (RenderUseLog* log = renderUseLog()) {
        char what[64];
        std::snprintf(what, sizeof(what), "dispatch with pipeline %016llx", static_cast<unsigned long long>(computePipelineDigest));
        log->add(commandQueue->device, {RenderUse::Kind::Dispatch, computePipelineDigest, what});
    }
    commandQueue->device->fn.vkCmdDispatch(vk, threadGroupCountX, threadGroupCountY, threadGroupCountZ);
}

void VulkanCommandList::traceRays(uint32_t width, uint32_t height, uint32_t depth, RenderBufferLocation shaderBindingTable,
                                  const RenderShaderTableLayout& shaderBindingTableLayout) {
    const VulkanDevice* device = commandQueue->device;
    if (device->refuseRaytracing("traceRays")) {
        return;
    }
    const uint64_t base = bufferLocationAddress(device, shaderBindingTable);
    auto region = [base](const RenderShaderTableRegion& source) {
        VkStridedDeviceAddressRegionKHR result{};
        result.deviceAddress = source.size != 0 ? base + source.offset + uint64_t(source.stride) * source.startIndex : 0;
        result.stride = source.stride;
        result.size = source.size;
        return result;
    };
    VkStridedDeviceAddressRegionKHR rayGen = region(shaderBindingTableLayout.rayGen);
    // The ray-generation region holds exactly one record.
    rayGen.size = rayGen.stride;
    const VkStridedDeviceAddressRegionKHR miss = region(shaderBindingTableLayout.miss);
    const VkStridedDeviceAddressRegionKHR hitGroup = region(shaderBindingTableLayout.hitGroup);
    const VkStridedDeviceAddressRegionKHR callable = region(shaderBindingTableLayout.callable);
    device->fn.vkCmdTraceRaysKHR(vk, &rayGen, &miss, &hitGroup, &callable, width, height, depth);
}

void VulkanCommandList::drawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount, uint32_t startVertexLocation,
                                      uint32_t startInstanceLocation) {
    if (targetFramebuffer == nullptr) {
        printRefusal("drawInstanced", "no framebuffer is bound");
        return;
    }
    ensurePass();
    logDraw();
    commandQueue->device->fn.vkCmdDraw(vk, vertexCountPerInstance, instanceCount, startVertexLocation, startInstanceLocation);
}

void VulkanCommandList::drawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount, uint32_t startIndexLocation,
                                             int32_t baseVertexLocation, uint32_t startInstanceLocation) {
    if (targetFramebuffer == nullptr) {
        printRefusal("drawIndexedInstanced", "no framebuffer is bound");
        return;
    }
    ensurePass();
    logDraw();
    commandQueue->device->fn.vkCmdDrawIndexed(vk, indexCountPerInstance, instanceCount, startIndexLocation, baseVertexLocation,
                                              startInstanceLocation);
}

void VulkanCommandList::setPipeline(const RenderPipeline* pipeline) {
    const auto* vulkanPipeline = static_cast<const VulkanPipeline*>(pipeline);
    VkPipelineBindPoint bindPoint;
    switch (vulkanPipeline->type) {
    case VulkanPipeline::Type::COMPUTE:
        bindPoint = VK_PIPELINE_BIND_POINT_COMPUTE;
        break;
    case VulkanPipeline::Type::GRAPHICS:
        bindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
        break;
    case VulkanPipeline::Type::RAYTRACING:
        bindPoint = VK_PIPELINE_BIND_POINT_RAY_TRACING_KHR;
        break;
    default:
        return;
    }
    commandQueue->device->fn.vkCmdBindPipeline(vk, bindPoint, vulkanPipeline->vk);
    if (bindPoint == VK_PIPELINE_BIND_POINT_COMPUTE) {
        computePipelineDigest = vulkanPipeline->useDigest;
    } else if (bindPoint == VK_PIPELINE_BIND_POINT_GRAPHICS) {
        graphicsPipelineDigest = vulkanPipeline->useDigest;
    }
}

void VulkanCommandList::pushConstants(const VulkanPipelineLayout* layout, VkShaderStageFlags kindStages, uint32_t rangeIndex,
                                      const void* data, uint32_t offset, uint32_t size) {
    if (layout == nullptr || rangeIndex >= layout->pushConstantRanges.size()) {
        printRefusal("setPushConstants", "no pipeline layout is set or it has no such push-constant range");
        return;
    }
    const VkPushConstantRange& range = layout->pushConstantRanges[rangeIndex];
    // The range's own stages: Vulkan wants every stage of each range a push
    // overlaps, so a range shared by graphics and compute stages cannot be
    // pushed with only one kind's stages.
    if ((range.stageFlags & kindStages) == 0) {
        printRefusal("setPushConstants", "the range is not visible to this kind of pipeline");
        return;
    }
    commandQueue->device->fn.vkCmdPushConstants(vk, layout->vk, range.stageFlags, range.offset + offset, size != 0 ? size : range.size,
                                                data);
}

void VulkanCommandList::bindDescriptorSet(VkPipelineBindPoint bindPoint, const VulkanPipelineLayout* layout,
                                          RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    if (layout == nullptr) {
        printRefusal("setDescriptorSet", "no pipeline layout is set");
        return;
    }
    const VkDescriptorSet set = static_cast<const VulkanDescriptorSet*>(descriptorSet)->vk;
    commandQueue->device->fn.vkCmdBindDescriptorSets(vk, bindPoint, layout->vk, setIndex, 1, &set, 0, nullptr);
}

void VulkanCommandList::setComputePipelineLayout(const RenderPipelineLayout* pipelineLayout) {
    activeComputePipelineLayout = static_cast<const VulkanPipelineLayout*>(pipelineLayout);
}

void VulkanCommandList::setComputePushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) {
    pushConstants(activeComputePipelineLayout, VK_SHADER_STAGE_COMPUTE_BIT, rangeIndex, data, offset, size);
}

void VulkanCommandList::setComputeDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    bindDescriptorSet(VK_PIPELINE_BIND_POINT_COMPUTE, activeComputePipelineLayout, descriptorSet, setIndex);
}

void VulkanCommandList::setGraphicsPipelineLayout(const RenderPipelineLayout* pipelineLayout) {
    activeGraphicsPipelineLayout = static_cast<const VulkanPipelineLayout*>(pipelineLayout);
}

void VulkanCommandList::setGraphicsPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) {
    pushConstants(activeGraphicsPipelineLayout, VK_SHADER_STAGE_ALL_GRAPHICS, rangeIndex, data, offset, size);
}

void VulkanCommandList::setGraphicsDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    bindDescriptorSet(VK_PIPELINE_BIND_POINT_GRAPHICS, activeGraphicsPipelineLayout, descriptorSet, setIndex);
}

void VulkanCommandList::setGraphicsRootDescriptor(RenderBufferLocation, uint32_t) {
    // Root descriptors exist only in Direct3D 12.
}

void VulkanCommandList::setRaytracingPipelineLayout(const RenderPipelineLayout* pipelineLayout) {
    activeRaytracingPipelineLayout = static_cast<const VulkanPipelineLayout*>(pipelineLayout);
}

void VulkanCommandList::setRaytracingPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) {
    pushConstants(activeRaytracingPipelineLayout, RaytracingStages, rangeIndex, data, offset, size);
}

void VulkanCommandList::setRaytracingDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    bindDescriptorSet(VK_PIPELINE_BIND_POINT_RAY_TRACING_KHR, activeRaytracingPipelineLayout, descriptorSet, setIndex);
}

void VulkanCommandList::setIndexBuffer(const RenderIndexBufferView* view) {
    if (view == nullptr) {
        return;
    }
    const VulkanBuffer* buffer = asBuffer(view->location.buffer);
    if (buffer == nullptr || buffer->vk == VK_NULL_HANDLE) {
        printRefusal("setIndexBuffer", "the view names no buffer");
        return;
    }
    commandQueue->device->fn.vkCmdBindIndexBuffer(vk, buffer->vk, view->location.offset, toVkIndexType(view->format));
}

void VulkanCommandList::setVertexBuffers(uint32_t startSlot, const RenderVertexBufferView* views, uint32_t viewCount,
                                         const RenderInputSlot*) {
    if (views == nullptr || viewCount == 0) {
        return;
    }
    const VulkanDevice* device = commandQueue->device;
    vertexBufferScratch.clear();
    vertexOffsetScratch.clear();
    for (uint32_t i = 0; i < viewCount; i++) {
        const VulkanBuffer* buffer = asBuffer(views[i].location.buffer);
        VkBuffer handle = VK_NULL_HANDLE;
        if (buffer != nullptr) {
            handle = buffer->vk;
        } else if (!device->nullDescriptorSupported && device->nullBuffer != nullptr) {
            handle = static_cast<const VulkanBuffer*>(device->nullBuffer.get())->vk;
        }
        vertexBufferScratch.push_back(handle);
        vertexOffsetScratch.push_back(views[i].location.offset);
    }
    device->fn.vkCmdBindVertexBuffers(vk, startSlot, viewCount, vertexBufferScratch.data(), vertexOffsetScratch.data());
}

void VulkanCommandList::setViewports(const RenderViewport* viewports, uint32_t count) {
    // Zero viewports is not a command Vulkan accepts: nothing to set.
    if (viewports == nullptr || count == 0) {
        return;
    }
    const VulkanDeviceFunctions& fn = commandQueue->device->fn;
    if (count == 1) {
        const VkViewport viewport = toVkViewport(viewports[0]);
        fn.vkCmdSetViewport(vk, 0, 1, &viewport);
        return;
    }
    viewportScratch.clear();
    for (uint32_t i = 0; i < count; i++) {
        viewportScratch.push_back(toVkViewport(viewports[i]));
    }
    fn.vkCmdSetViewport(vk, 0, count, viewportScratch.data());
}

void VulkanCommandList::setScissors(const RenderRect* scissorRects, uint32_t count) {
    if (scissorRects == nullptr || count == 0) {
        return;
    }
    const VulkanDeviceFunctions& fn = commandQueue->device->fn;
    if (count == 1) {
        const VkRect2D scissor = toVkRect(scissorRects[0]);
        fn.vkCmdSetScissor(vk, 0, 1, &scissor);
        return;
    }
    scissorScratch.clear();
    for (uint32_t i = 0; i < count; i++) {
        scissorScratch.push_back(toVkRect(scissorRects[i]));
    }
    fn.vkCmdSetScissor(vk, 0, count, scissorScratch.data());
}

void VulkanCommandList::logDraw() const {
    RenderUseLog* log = renderUseLog();
    if (log == nullptr) {
        return;
    }
    char text[64];
    std::snprintf(text, sizeof(text), "draw with pipeline %016llx into", static_cast<unsigned long long>(graphicsPipelineDigest));
    std::string what = text;
    uint64_t digest = graphicsPipelineDigest;
    const auto target = [&](const VulkanTexture* texture, const char* kind) {
        digest = useDigest(useDigest(digest, uint64_t(texture->desc.format)), texture->desc.multisampling.sampleCount);
        what += std::string(" ") + kind + " format " + std::to_string(int(texture->desc.format)) + " x" +
            std::to_string(texture->desc.multisampling.sampleCount);
    };
    for (const VulkanTexture* color : targetFramebuffer->colorAttachments) {
        target(color, "colour");
    }
    if (targetFramebuffer->depthAttachment != nullptr) {
        target(targetFramebuffer->depthAttachment, "depth");
    }
    log->add(commandQueue->device, {RenderUse::Kind::Draw, digest, what});
}

void VulkanCommandList::setFramebuffer(const RenderFramebuffer* framebuffer) {
    endPass();
    targetFramebuffer = static_cast<const VulkanFramebuffer*>(framebuffer);
}

void VulkanCommandList::setDepthBias(float depthBias, float depthBiasClamp, float slopeScaledDepthBias) {
    commandQueue->device->fn.vkCmdSetDepthBias(vk, depthBias, depthBiasClamp, slopeScaledDepthBias);
}

void VulkanCommandList::clearRects(const RenderRect* rects, uint32_t count, std::vector<VkClearRect>& out) const {
    out.clear();
    if (rects == nullptr || count == 0) {
        VkClearRect whole{};
        whole.rect.offset = {0, 0};
        whole.rect.extent = {targetFramebuffer->getWidth(), targetFramebuffer->getHeight()};
        whole.baseArrayLayer = 0;
        whole.layerCount = 1;
        out.push_back(whole);
        return;
    }
    for (uint32_t i = 0; i < count; i++) {
        VkClearRect clearRect{};
        clearRect.rect = toVkRect(rects[i]);
        clearRect.baseArrayLayer = 0;
        clearRect.layerCount = 1;
        out.push_back(clearRect);
    }
}

void VulkanCommandList::clearColor(uint32_t attachmentIndex, RenderColor colorValue, const RenderRect* rects, uint32_t rectCount) {
    if (targetFramebuffer == nullptr) {
        printRefusal("clearColor", "no framebuffer is bound");
        return;
    }
    ensurePass();
    clearRects(rects, rectCount, clearColorRectScratch);
    VkClearAttachment attachment{};
    attachment.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    attachment.colorAttachment = attachmentIndex;
    attachment.clearValue.color.float32[0] = colorValue.r;
    attachment.clearValue.color.float32[1] = colorValue.g;
    attachment.clearValue.color.float32[2] = colorValue.b;
    attachment.clearValue.color.float32[3] = colorValue.a;
    commandQueue->device->fn.vkCmdClearAttachments(vk, 1, &attachment, uint32_t(clearColorRectScratch.size()),
                                                   clearColorRectScratch.data());
}

void VulkanCommandList::clearDepth(bool clearDepth, bool clearStencil, float depthValue, uint32_t stencilValue, const RenderRect* rects,
                                   uint32_t rectCount) {
    // A clear of neither depth nor stencil clears nothing; an empty aspect is
    // not a command Vulkan accepts.
    if (!clearDepth && !clearStencil) {
        return;
    }
    if (targetFramebuffer == nullptr) {
        printRefusal("clearDepth", "no framebuffer is bound");
        return;
    }
    ensurePass();
    clearRects(rects, rectCount, clearDepthRectScratch);
    VkClearAttachment attachment{};
    attachment.aspectMask = (clearDepth ? VK_IMAGE_ASPECT_DEPTH_BIT : 0) | (clearStencil ? VK_IMAGE_ASPECT_STENCIL_BIT : 0);
    attachment.clearValue.depthStencil.depth = depthValue;
    attachment.clearValue.depthStencil.stencil = stencilValue;
    commandQueue->device->fn.vkCmdClearAttachments(vk, 1, &attachment, uint32_t(clearDepthRectScratch.size()),
                                                   clearDepthRectScratch.data());
}

void VulkanCommandList::copyBufferRegion(RenderBufferLocation dstLocation, RenderBufferLocation srcLocation, uint64_t size) {
    endPass();
    if (size == 0) {
        return;
    }
    VkBufferCopy region{};
    region.srcOffset = srcLocation.offset;
    region.dstOffset = dstLocation.offset;
    region.size = size;
    commandQueue->device->fn.vkCmdCopyBuffer(vk, asBuffer(srcLocation.buffer)->vk, asBuffer(dstLocation.buffer)->vk, 1, &region);
}

void VulkanCommandList::copyTextureRegion(const RenderTextureCopyLocation& dstLocation, const RenderTextureCopyLocation& srcLocation,
                                          uint32_t dstX, uint32_t dstY, uint32_t dstZ, const RenderBox* srcBox) {
    endPass();
    const VulkanDeviceFunctions& fn = commandQueue->device->fn;
    // Buffer rows of block-compressed formats hold whole 4x4 blocks.
    auto footprintRegion = [](const RenderTexturePlacedFootprint& footprint, const VulkanTexture* texture,
                              const RenderTextureCopySubresource& subresource) {
        VkBufferImageCopy region{};
        region.bufferOffset = footprint.offset;
        region.bufferRowLength = footprint.rowWidth;
        region.bufferImageHeight = footprint.height;
        if (isBlockCompressed(texture->desc.format)) {
            region.bufferRowLength = (region.bufferRowLength + 3) & ~3u;
            region.bufferImageHeight = (region.bufferImageHeight + 3) & ~3u;
        }
        region.imageSubresource.aspectMask = texture->barrierAspect();
        region.imageSubresource.mipLevel = subresource.index;
        region.imageSubresource.baseArrayLayer = subresource.arrayIndex;
        region.imageSubresource.layerCount = 1;
        region.imageExtent = {footprint.width, footprint.height, footprint.depth};
        return region;
    };

    if (dstLocation.type == RenderTextureCopyType::SUBRESOURCE && srcLocation.type == RenderTextureCopyType::PLACED_FOOTPRINT) {
        const VulkanTexture* dstTexture = asTexture(dstLocation.texture);
        VkBufferImageCopy region = footprintRegion(srcLocation.placedFootprint, dstTexture, dstLocation.subresource);
        region.imageOffset = {int32_t(dstX), int32_t(dstY), int32_t(dstZ)};
        fn.vkCmdCopyBufferToImage(vk, asBuffer(srcLocation.buffer)->vk, dstTexture->vk, toVkImageLayout(dstTexture->textureLayout), 1,
                                  &region);
        return;
    }
    if (dstLocation.type == RenderTextureCopyType::PLACED_FOOTPRINT && srcLocation.type == RenderTextureCopyType::SUBRESOURCE) {
        // Texture to buffer (read-back): the footprint describes the rows the
        // texels land in; the box, or the footprint's size, the texels read.
        const VulkanTexture* srcTexture = asTexture(srcLocation.texture);
        VkBufferImageCopy region = footprintRegion(dstLocation.placedFootprint, srcTexture, srcLocation.subresource);
        if (srcBox != nullptr) {
            region.imageOffset = {int32_t(srcBox->left), int32_t(srcBox->top), int32_t(srcBox->front)};
            region.imageExtent = {srcBox->right - srcBox->left, srcBox->bottom - srcBox->top, srcBox->back - srcBox->front};
        }
        fn.vkCmdCopyImageToBuffer(vk, srcTexture->vk, toVkImageLayout(srcTexture->textureLayout), asBuffer(dstLocation.buffer)->vk, 1,
                                  &region);
        return;
    }

    const VulkanTexture* dstTexture = asTexture(dstLocation.texture);
    const VulkanTexture* srcTexture = asTexture(srcLocation.texture);
    VkImageCopy region{};
    region.srcSubresource = {srcTexture->barrierAspect(), srcLocation.subresource.index, srcLocation.subresource.arrayIndex, 1};
    region.dstSubresource = {dstTexture->barrierAspect(), dstLocation.subresource.index, dstLocation.subresource.arrayIndex, 1};
    region.dstOffset = {int32_t(dstX), int32_t(dstY), int32_t(dstZ)};
    if (srcBox != nullptr) {
        region.srcOffset = {int32_t(srcBox->left), int32_t(srcBox->top), int32_t(srcBox->front)};
        region.extent = {srcBox->right - srcBox->left, srcBox->bottom - srcBox->top, srcBox->back - srcBox->front};
    } else {
        region.srcOffset = {0, 0, 0};
        region.extent = {srcTexture->desc.width, srcTexture->desc.height, srcTexture->desc.depth};
    }
    fn.vkCmdCopyImage(vk, srcTexture->vk, toVkImageLayout(srcTexture->textureLayout), dstTexture->vk,
                      toVkImageLayout(dstTexture->textureLayout), 1, &region);
}

void VulkanCommandList::copyBuffer(const RenderBuffer* dstBuffer, const RenderBuffer* srcBuffer) {
    endPass();
    const VulkanBuffer* dst = asBuffer(dstBuffer);
    VkBufferCopy region{0, 0, dst->desc.size};
    commandQueue->device->fn.vkCmdCopyBuffer(vk, asBuffer(srcBuffer)->vk, dst->vk, 1, &region);
}

void VulkanCommandList::copyTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) {
    endPass();
    const VulkanTexture* dst = asTexture(dstTexture);
    const VulkanTexture* src = asTexture(srcTexture);
    imageCopyScratch.clear();
    for (uint32_t level = 0; level < dst->desc.mipLevels; level++) {
        VkImageCopy region{};
        region.srcSubresource = {src->barrierAspect(), level, 0, 1};
        region.dstSubresource = {dst->barrierAspect(), level, 0, 1};
        region.extent = {std::max(dst->desc.width >> level, 1u), std::max(dst->desc.height >> level, 1u),
                         std::max(dst->desc.depth >> level, 1u)};
        imageCopyScratch.push_back(region);
    }
    commandQueue->device->fn.vkCmdCopyImage(vk, src->vk, toVkImageLayout(src->textureLayout), dst->vk, toVkImageLayout(dst->textureLayout),
                                            uint32_t(imageCopyScratch.size()), imageCopyScratch.data());
}

void VulkanCommandList::resolveTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) {
    resolveTextureRegion(dstTexture, 0, 0, srcTexture, nullptr, RenderResolveMode::AVERAGE);
}

void VulkanCommandList::resolveTextureRegion(const RenderTexture* dstTexture, uint32_t dstX, uint32_t dstY, const RenderTexture* srcTexture,
                                             const RenderRect* srcRect, RenderResolveMode) {
    // Resolves always average in this backend. They follow the barrier that
    // moved both textures to the resolve layouts, which ended any pass.
    const VulkanTexture* dst = asTexture(dstTexture);
    const VulkanTexture* src = asTexture(srcTexture);
    imageResolveScratch.clear();
    for (uint32_t level = 0; level < dst->desc.mipLevels; level++) {
        VkImageResolve region{};
        region.srcSubresource = {src->barrierAspect(), level, 0, 1};
        region.dstSubresource = {dst->barrierAspect(), level, 0, 1};
        if (srcRect != nullptr) {
            region.srcOffset = {srcRect->left, srcRect->top, 0};
            region.extent = {uint32_t(srcRect->right - srcRect->left), uint32_t(srcRect->bottom - srcRect->top), dst->desc.depth};
        } else {
            region.srcOffset = {0, 0, 0};
            region.extent = {dst->desc.width, dst->desc.height, dst->desc.depth};
        }
        region.dstOffset = {int32_t(dstX), int32_t(dstY), 0};
        imageResolveScratch.push_back(region);
    }
    commandQueue->device->fn.vkCmdResolveImage(vk, src->vk, toVkImageLayout(src->textureLayout), dst->vk,
                                               toVkImageLayout(dst->textureLayout), uint32_t(imageResolveScratch.size()),
                                               imageResolveScratch.data());
}

void VulkanCommandList::buildBottomLevelAS(const RenderAccelerationStructure* dstAccelerationStructure, RenderBufferLocation scratchBuffer,
                                           const RenderBottomLevelBuild& buildInfo) {
    const VulkanDevice* device = commandQueue->device;
    if (device->refuseRaytracing("buildBottomLevelAS")) {
        return;
    }
    // Vulkan reads one build range per geometry; prepareBottomLevelBuild put
    // them after the geometry records.
    const VkAccelerationStructureBuildRangeInfoKHR* ranges = bottomLevelBuildRanges(buildInfo);
    VkAccelerationStructureBuildGeometryInfoKHR build =
        vkStruct<VkAccelerationStructureBuildGeometryInfoKHR>(VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR);
    build.type = VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR;
    build.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
    build.flags = buildFlags(buildInfo.preferFastBuild, buildInfo.preferFastTrace);
    build.dstAccelerationStructure = static_cast<const VulkanAccelerationStructure*>(dstAccelerationStructure)->vk;
    build.geometryCount = buildInfo.geometryCount;
    build.pGeometries = reinterpret_cast<const VkAccelerationStructureGeometryKHR*>(buildInfo.buildData.data());
    build.scratchData.deviceAddress = bufferLocationAddress(device, scratchBuffer);
    device->fn.vkCmdBuildAccelerationStructuresKHR(vk, 1, &build, &ranges);
}

void VulkanCommandList::buildTopLevelAS(const RenderAccelerationStructure* dstAccelerationStructure, RenderBufferLocation scratchBuffer,
                                        RenderBufferLocation instancesBuffer, const RenderTopLevelBuild& buildInfo) {
    const VulkanDevice* device = commandQueue->device;
    if (device->refuseRaytracing("buildTopLevelAS")) {
        return;
    }
    VkAccelerationStructureGeometryKHR geometry =
        vkStruct<VkAccelerationStructureGeometryKHR>(VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR);
    geometry.geometryType = VK_GEOMETRY_TYPE_INSTANCES_KHR;
    geometry.geometry.instances.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_INSTANCES_DATA_KHR;
    geometry.geometry.instances.arrayOfPointers = VK_FALSE;
    geometry.geometry.instances.data.deviceAddress = bufferLocationAddress(device, instancesBuffer);
    VkAccelerationStructureBuildGeometryInfoKHR build =
        vkStruct<VkAccelerationStructureBuildGeometryInfoKHR>(VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR);
    build.type = VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR;
    build.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
    // The flags its sizes were queried with: Vulkan's sizes hold only for a
    // build of the same flags.
    build.flags = buildFlags(buildInfo.preferFastBuild, buildInfo.preferFastTrace);
    build.dstAccelerationStructure = static_cast<const VulkanAccelerationStructure*>(dstAccelerationStructure)->vk;
    build.geometryCount = 1;
    build.pGeometries = &geometry;
    build.scratchData.deviceAddress = bufferLocationAddress(device, scratchBuffer);
    VkAccelerationStructureBuildRangeInfoKHR range{};
    range.primitiveCount = buildInfo.instanceCount;
    const VkAccelerationStructureBuildRangeInfoKHR* ranges = &range;
    device->fn.vkCmdBuildAccelerationStructuresKHR(vk, 1, &build, &ranges);
}

void VulkanCommandList::discardTexture(const RenderTexture*) {
    // Only Direct3D 12 can drop a texture's contents.
}

void VulkanCommandList::resetQueryPool(const RenderQueryPool* queryPool, uint32_t queryFirstIndex, uint32_t queryCount) {
    commandQueue->device->fn.vkCmdResetQueryPool(vk, static_cast<const VulkanQueryPool*>(queryPool)->vk, queryFirstIndex, queryCount);
}

void VulkanCommandList::writeTimestamp(const RenderQueryPool* queryPool, uint32_t queryIndex) {
    commandQueue->device->fn.vkCmdWriteTimestamp(vk, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, static_cast<const VulkanQueryPool*>(queryPool)->vk,
                                                 queryIndex);
}

} // namespace vantil
