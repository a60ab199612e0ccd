/*
 * Declares the class that turns the render interface's abstract commands into calls on one
 * VkCommandBuffer. What the setters leave behind is held in plain pointers: the bound framebuffer,
 * one pipeline layout for each kind of pipeline, and the open render pass. The private helpers
 * take the layout or bind point as a parameter, so compute, graphics and ray tracing setters can
 * go through one path. The list does not own what these pointers name, so those objects have to
 * live as long as the list uses them.
 */
#pragma once
// Command lists of the Vulkan backend: the abstract command stream recorded
// into one primary command buffer.
//
// The abstract model has no render passes: a framebuffer is bound with
// setFramebuffer, and the list begins its render pass at the first draw or
// clear and ends it before barriers, copies, the next setFramebuffer and end.
// Image layouts live in the textures (the layout of their last barrier), so
// every command that names a texture uses the layout it is in.

#include <vector>

#include "vantil/render_interface.h"
#include "vulkan/vulkan_headers.h"

namespace vantil {

// Forward declarations are enough because the class holds these types only by pointer, which
// spares includers their headers.
class VulkanCommandQueue;
class VulkanFramebuffer;
class VulkanPipelineLayout;

class VulkanCommandList : public RenderCommandList {
public:
    explicit VulkanCommandList(VulkanCommandQueue* commandQueue);
    ~VulkanCommandList() override;

    void begin() override;
    void end() override;
    void barriers(RenderBarrierScope stages, const RenderBufferBarrier* bufferBarriers, uint32_t bufferBarriersCount,
                  const RenderTextureBarrier* textureBarriers, uint32_t textureBarriersCount) override;
    void dispatch(uint32_t threadGroupCountX, uint32_t threadGroupCountY, uint32_t threadGroupCountZ) override;
    void traceRays(uint32_t width, uint32_t height, uint32_t depth, RenderBufferLocation shaderBindingTable,
                   const RenderShaderTableLayout& shaderBindingTableLayout) override;
    void drawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount, uint32_t startVertexLocation,
                       uint32_t startInstanceLocation) override;
    void drawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount, uint32_t startIndexLocation,
                              int32_t baseVertexLocation, uint32_t startInstanceLocation) override;
    void setPipeline(const RenderPipeline* pipeline) override;
    void setComputePipelineLayout(const RenderPipelineLayout* pipelineLayout) override;
    void setComputePushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) override;
    void setComputeDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) override;
    void setGraphicsPipelineLayout(const RenderPipelineLayout* pipelineLayout) override;
    void setGraphicsPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) override;
    void setGraphicsDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) override;
    void setGraphicsRootDescriptor(RenderBufferLocation bufferLocation, uint32_t rootDescriptorIndex) override;
    void setRaytracingPipelineLayout(const RenderPipelineLayout* pipelineLayout) override;
    void setRaytracingPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) override;
    void setRaytracingDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) override;
    void setIndexBuffer(const RenderIndexBufferView* view) override;
    // A view without a buffer needs a null descriptor or, on a device without them, the device's
    // nullBuffer.
    void setVertexBuffers(uint32_t startSlot, const RenderVertexBufferView* views, uint32_t viewCount,
                          const RenderInputSlot* inputSlots) override;
    void setViewports(const RenderViewport* viewports, uint32_t count) override;
    void setScissors(const RenderRect* scissorRects, uint32_t count) override;
    void setFramebuffer(const RenderFramebuffer* framebuffer) override;
    void setDepthBias(float depthBias, float depthBiasClamp, float slopeScaledDepthBias) override;
    void clearColor(uint32_t attachmentIndex, RenderColor colorValue, const RenderRect* clearRects, uint32_t clearRectsCount) override;
    void clearDepth(bool clearDepth, bool clearStencil, float depthValue, uint32_t stencilValue, const RenderRect* clearRects,
                    uint32_t clearRectsCount) override;
    void copyBufferRegion(RenderBufferLocation dstLocation, RenderBufferLocation srcLocation, uint64_t size) override;
    void copyTextureRegion(const RenderTextureCopyLocation& dstLocation, const RenderTextureCopyLocation& srcLocation, uint32_t dstX,
                           uint32_t dstY, uint32_t dstZ, const RenderBox* srcBox) override;
    void copyBuffer(const RenderBuffer* dstBuffer, const RenderBuffer* srcBuffer) override;
    void copyTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) override;
    void resolveTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) override;
    void resolveTextureRegion(const RenderTexture* dstTexture, uint32_t dstX, uint32_t dstY, const RenderTexture* srcTexture,
                              const RenderRect* srcRect, RenderResolveMode resolveMode) override;
    void buildBottomLevelAS(const RenderAccelerationStructure* dstAccelerationStructure, RenderBufferLocation scratchBuffer,
                            const RenderBottomLevelBuild& buildInfo) override;
    void buildTopLevelAS(const RenderAccelerationStructure* dstAccelerationStructure, RenderBufferLocation scratchBuffer,
                         RenderBufferLocation instancesBuffer, const RenderTopLevelBuild& buildInfo) override;
    void discardTexture(const RenderTexture* texture) override;
    // Vulkan requires a query to be reset before it is written again, and allows the reset only
    // outside a render pass. The reset therefore has to precede the writeTimestamp calls for the
    // same indices.
    void resetQueryPool(const RenderQueryPool* queryPool, uint32_t queryFirstIndex, uint32_t queryCount) override;
    void writeTimestamp(const RenderQueryPool* queryPool, uint32_t queryIndex) override;
    // Tests the handle alone, so a list counts as invalid as long as no command buffer is stored
    // in vk.
    bool isValid() const override { return vk != VK_NULL_HANDLE; }

    VkCommandBuffer vk = VK_NULL_HANDLE;
    // Vulkan wants a pool externally synchronized, and recording into a buffer counts as using the
    // pool it came from, so two threads must not record from one pool at once.
    VkCommandPool commandPool = VK_NULL_HANDLE;
    VulkanCommandQueue* commandQueue = nullptr;
    // Null while no framebuffer is bound; ensurePass needs one to open a render pass on.
    const VulkanFramebuffer* targetFramebuffer = nullptr;
    // Vulkan takes a pipeline layout with each push-constant and descriptor-set command, while the
    // abstract setters carry just an index. The layout is therefore remembered here, and has to be
    // set before the constants and sets that rely on it. Separate fields keep a compute layout
    // from displacing the graphics one.
    const VulkanPipelineLayout* activeComputePipelineLayout = nullptr;
    const VulkanPipelineLayout* activeGraphicsPipelineLayout = nullptr;
    const VulkanPipelineLayout* activeRaytracingPipelineLayout = nullptr;
    // Null means that no render pass is open, which is how ensurePass and endPass can tell whether
    // there is anything to do.
    VkRenderPass activeRenderPass = VK_NULL_HANDLE;
    // The bound pipelines' digests, for an installed use log.
    uint64_t computePipelineDigest = 0;
    uint64_t graphicsPipelineDigest = 0;

private:
    // Logs a draw with the bound graphics pipeline into the bound targets.
    void logDraw() const;
    // Begins the bound framebuffer's render pass when none is open.
    void ensurePass();
    // Has to come before commands that Vulkan allows only outside a render pass, such as copies,
    // dispatches and acceleration structure builds.
    void endPass();
    void pushConstants(const VulkanPipelineLayout* layout, VkShaderStageFlags kindStages, uint32_t rangeIndex, const void* data,
                       uint32_t offset, uint32_t size);
    void bindDescriptorSet(VkPipelineBindPoint bindPoint, const VulkanPipelineLayout* layout, RenderDescriptorSet* descriptorSet,
                           uint32_t setIndex);
    // Vulkan's clear inside a render pass takes VkClearRect, which adds a range of layers to the
    // rectangle, so the interface's rectangles are converted into the caller's vector.
    void clearRects(const RenderRect* rects, uint32_t count, std::vector<VkClearRect>& out) const;
};

} // namespace vantil
