#pragma once
// The render interface: one explicit GPU object model (devices, queues,
// command lists, swap chains, resources, views, pipelines, layouts, descriptor
// sets, query pools, fences and semaphores) over two graphics APIs.
//
// This layer knows no display lists and no renderer: it only describes GPU
// objects. Callers never see an API object and never name a backend class;
// after a backend's factory every call goes through the operations below.
//
// Ownership: every creating operation returns a new object as sole owner.
// Created objects keep plain pointers to what created them (a texture to its
// device and pool, a view to its texture, a command list to its queue, a queue
// to its device, a device to its interface), so whatever a parent created must
// be destroyed before the parent. Objects are neither copied nor moved.
//
// Failures: every creating operation returns an object, except the interface
// factories and createDevice, which return null. When the backend could not
// make the object (the API call failed, or the description is one the API
// would reject) it prints one line on standard error ("<call> failed with
// error code 0x<code>." or "<operation> refused: <reason>.") and the object's
// isValid() answers false: it holds no API handle and may only be destroyed.
// Every kind of created object has this query (its last operation). Nothing
// throws.
//
// Threads: objects are not locked. One thread records into one command list
// at a time; different lists may be recorded on different threads at once.
// Submission and presentation are serialised per API queue by the backend.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vantil/render_enums.h"
#include "vantil/render_records.h"

namespace vantil {

class RenderDevice;
class RenderCommandQueue;
class RenderCommandList;
class RenderSwapChain;
class RenderBuffer;
class RenderBufferFormattedView;
class RenderTexture;
class RenderTextureView;
class RenderAccelerationStructure;
class RenderSampler;
class RenderShader;
class RenderPipeline;
class RenderPipelineLayout;
class RenderDescriptorSet;
class RenderFramebuffer;
class RenderQueryPool;
class RenderPool;
class RenderCommandFence;
class RenderCommandSemaphore;

// Handles passed back into other operations; besides the destructor they
// carry only the validity query.
class RenderCommandFence {
public:
    virtual ~RenderCommandFence() = default;
    virtual bool isValid() const = 0;
};

class RenderCommandSemaphore {
public:
    virtual ~RenderCommandSemaphore() = default;
    virtual bool isValid() const = 0;
};

class RenderSampler {
public:
    virtual ~RenderSampler() = default;
    virtual bool isValid() const = 0;
};

class RenderPipelineLayout {
public:
    virtual ~RenderPipelineLayout() = default;
    virtual bool isValid() const = 0;
};

class RenderTextureView {
public:
    virtual ~RenderTextureView() = default;
    virtual bool isValid() const = 0;
};

class RenderBufferFormattedView {
public:
    virtual ~RenderBufferFormattedView() = default;
    virtual bool isValid() const = 0;
};

// A view of a region of a buffer.
class RenderAccelerationStructure {
public:
    virtual ~RenderAccelerationStructure() = default;
    virtual bool isValid() const = 0;
};

class RenderShader {
public:
    virtual ~RenderShader() = default;
    virtual bool isValid() const = 0;
};

class RenderInterface {
public:
    virtual ~RenderInterface() = default;
    // The device whose name equals preferredDeviceName, or else the best one
    // by the backend's rule; null when no adapter meets the requirements.
    virtual std::unique_ptr<RenderDevice> createDevice(const std::string& preferredDeviceName) = 0;
    // Names of the usable adapters in enumeration order.
    virtual const std::vector<std::string>& getDeviceList() const = 0;
    virtual const RenderInterfaceCapabilities& getCapabilities() const = 0;
};

class RenderDevice {
public:
    virtual ~RenderDevice() = default;
    virtual std::unique_ptr<RenderDescriptorSet> createDescriptorSet(const RenderDescriptorSetDesc& desc) = 0;
    // The byte code is copied; a pipeline made from the shader does not need
    // the shader afterwards.
    virtual std::unique_ptr<RenderShader> createShader(const void* data, uint64_t size, const char* entryPointName,
                                                       RenderShaderFormat format) = 0;
    virtual std::unique_ptr<RenderSampler> createSampler(const RenderSamplerDesc& desc) = 0;
    virtual std::unique_ptr<RenderPipeline> createComputePipeline(const RenderComputePipelineDesc& desc) = 0;
    // May be called from several threads at once.
    virtual std::unique_ptr<RenderPipeline> createGraphicsPipeline(const RenderGraphicsPipelineDesc& desc) = 0;
    virtual std::unique_ptr<RenderPipeline> createRaytracingPipeline(const RenderRaytracingPipelineDesc& desc,
                                                                     const RenderPipeline* previousPipeline) = 0;
    virtual std::unique_ptr<RenderCommandQueue> createCommandQueue(RenderCommandListType type) = 0;
    virtual std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& desc) = 0;
    virtual std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& desc) = 0;
    virtual std::unique_ptr<RenderAccelerationStructure> createAccelerationStructure(const RenderAccelerationStructureDesc& desc) = 0;
    virtual std::unique_ptr<RenderPool> createPool(const RenderPoolDesc& desc) = 0;
    virtual std::unique_ptr<RenderPipelineLayout> createPipelineLayout(const RenderPipelineLayoutDesc& desc) = 0;
    // CPU-waitable.
    virtual std::unique_ptr<RenderCommandFence> createCommandFence() = 0;
    // Queue to queue.
    virtual std::unique_ptr<RenderCommandSemaphore> createCommandSemaphore() = 0;
    virtual std::unique_ptr<RenderFramebuffer> createFramebuffer(const RenderFramebufferDesc& desc) = 0;
    // Timestamp queries.
    virtual std::unique_ptr<RenderQueryPool> createQueryPool(uint32_t queryCount) = 0;
    virtual void prepareBottomLevelBuild(RenderBottomLevelBuild& out, const RenderBottomLevelGeometry* geometries, uint32_t count,
                                         bool preferFastBuild, bool preferFastTrace) = 0;
    virtual void prepareTopLevelBuild(RenderTopLevelBuild& out, const RenderTopLevelInstance* instances, uint32_t count,
                                      bool preferFastBuild, bool preferFastTrace) = 0;
    virtual void prepareShaderTable(RenderShaderTable& out, const RenderShaderTableGroups& groups, const RenderPipeline* pipeline,
                                    const RenderDescriptorSet* const* descriptorSets, uint32_t descriptorSetCount) = 0;
    virtual const RenderDeviceCapabilities& getCapabilities() const = 0;
    virtual const RenderDeviceDescription& getDescription() const = 0;
    // Sample counts usable for render targets of that format.
    virtual RenderSampleCounts getSampleCountsSupported(RenderFormat format) const = 0;
};

class RenderCommandQueue {
public:
    virtual ~RenderCommandQueue() = default;
    virtual std::unique_ptr<RenderCommandList> createCommandList() = 0;
    virtual std::unique_ptr<RenderSwapChain> createSwapChain(const RenderSwapChainDesc& desc) = 0;
    // Waits on every wait semaphore, executes the lists in array order,
    // signals every signal semaphore, then the fence (which may be null).
    virtual void executeCommandLists(const RenderCommandList* const* commandLists, uint32_t commandListCount,
                                     RenderCommandSemaphore* const* waitSemaphores, uint32_t waitSemaphoreCount,
                                     RenderCommandSemaphore* const* signalSemaphores, uint32_t signalSemaphoreCount,
                                     RenderCommandFence* signalFence) = 0;
    // Blocks the calling thread, without time limit, until the fence's last
    // signal has completed.
    virtual void waitForCommandFence(RenderCommandFence* fence) = 0;
    virtual bool isValid() const = 0;
};

// Every operation only records. A list alternates between recording
// (begin ... end) and executed; begin must not be called while the GPU still
// executes the list.
class RenderCommandList {
public:
    virtual ~RenderCommandList() = default;
    virtual void begin() = 0;
    virtual void end() = 0;
    virtual void barriers(RenderBarrierScope stages, const RenderBufferBarrier* bufferBarriers, uint32_t bufferBarriersCount,
                          const RenderTextureBarrier* textureBarriers, uint32_t textureBarriersCount) = 0;
    virtual void dispatch(uint32_t threadGroupCountX, uint32_t threadGroupCountY, uint32_t threadGroupCountZ) = 0;
    virtual void traceRays(uint32_t width, uint32_t height, uint32_t depth, RenderBufferLocation shaderBindingTable,
                           const RenderShaderTableLayout& shaderBindingTableLayout) = 0;
    virtual void drawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount, uint32_t startVertexLocation,
                               uint32_t startInstanceLocation) = 0;
    virtual void drawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount, uint32_t startIndexLocation,
                                      int32_t baseVertexLocation, uint32_t startInstanceLocation) = 0;
    virtual void setPipeline(const RenderPipeline* pipeline) = 0;
    virtual void setComputePipelineLayout(const RenderPipelineLayout* pipelineLayout) = 0;
    // A size of 0 pushes the whole range.
    virtual void setComputePushConstants(uint32_t rangeIndex, const void* data, uint32_t offset = 0, uint32_t size = 0) = 0;
    virtual void setComputeDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) = 0;
    virtual void setGraphicsPipelineLayout(const RenderPipelineLayout* pipelineLayout) = 0;
    virtual void setGraphicsPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset = 0, uint32_t size = 0) = 0;
    virtual void setGraphicsDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) = 0;
    // Direct3D 12 only.
    virtual void setGraphicsRootDescriptor(RenderBufferLocation bufferLocation, uint32_t rootDescriptorIndex) = 0;
    virtual void setRaytracingPipelineLayout(const RenderPipelineLayout* pipelineLayout) = 0;
    virtual void setRaytracingPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset = 0, uint32_t size = 0) = 0;
    virtual void setRaytracingDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) = 0;
    virtual void setIndexBuffer(const RenderIndexBufferView* view) = 0;
    // Each view's stride is taken from the input slot whose index is the
    // view's slot.
    virtual void setVertexBuffers(uint32_t startSlot, const RenderVertexBufferView* views, uint32_t viewCount,
                                  const RenderInputSlot* inputSlots) = 0;
    virtual void setViewports(const RenderViewport* viewports, uint32_t count) = 0;
    virtual void setScissors(const RenderRect* scissorRects, uint32_t count) = 0;
    // Null unbinds.
    virtual void setFramebuffer(const RenderFramebuffer* framebuffer) = 0;
    // Effective only for pipelines created with dynamic depth bias.
    virtual void setDepthBias(float depthBias, float depthBiasClamp, float slopeScaledDepthBias) = 0;
    // A rectangle count of 0 clears all.
    virtual void clearColor(uint32_t attachmentIndex, RenderColor colorValue, const RenderRect* clearRects = nullptr,
                            uint32_t clearRectsCount = 0) = 0;
    virtual void clearDepth(bool clearDepth, bool clearStencil, float depthValue, uint32_t stencilValue,
                            const RenderRect* clearRects = nullptr, uint32_t clearRectsCount = 0) = 0;
    virtual void copyBufferRegion(RenderBufferLocation dstLocation, RenderBufferLocation srcLocation, uint64_t size) = 0;
    // A null source box copies the whole source.
    virtual void copyTextureRegion(const RenderTextureCopyLocation& dstLocation, const RenderTextureCopyLocation& srcLocation,
                                   uint32_t dstX = 0, uint32_t dstY = 0, uint32_t dstZ = 0, const RenderBox* srcBox = nullptr) = 0;
    virtual void copyBuffer(const RenderBuffer* dstBuffer, const RenderBuffer* srcBuffer) = 0;
    virtual void copyTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) = 0;
    virtual void resolveTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) = 0;
    virtual void resolveTextureRegion(const RenderTexture* dstTexture, uint32_t dstX, uint32_t dstY, const RenderTexture* srcTexture,
                                      const RenderRect* srcRect = nullptr, RenderResolveMode resolveMode = RenderResolveMode::AVERAGE) = 0;
    virtual void buildBottomLevelAS(const RenderAccelerationStructure* dstAccelerationStructure, RenderBufferLocation scratchBuffer,
                                    const RenderBottomLevelBuild& buildInfo) = 0;
    virtual void buildTopLevelAS(const RenderAccelerationStructure* dstAccelerationStructure, RenderBufferLocation scratchBuffer,
                                 RenderBufferLocation instancesBuffer, const RenderTopLevelBuild& buildInfo) = 0;
    // Direct3D 12 only.
    virtual void discardTexture(const RenderTexture* texture) = 0;
    // Needed before reusing queries (Vulkan).
    virtual void resetQueryPool(const RenderQueryPool* queryPool, uint32_t queryFirstIndex, uint32_t queryCount) = 0;
    virtual void writeTimestamp(const RenderQueryPool* queryPool, uint32_t queryIndex) = 0;
    virtual bool isValid() const = 0;
};

class RenderSwapChain {
public:
    virtual ~RenderSwapChain() = default;
    // True when the presentation was queued.
    virtual bool present(uint32_t textureIndex, RenderCommandSemaphore* const* waitSemaphores, uint32_t waitSemaphoreCount) = 0;
    // Blocks until the swap chain can take another frame; returns at once
    // when there is nothing to wait on.
    virtual void wait() = 0;
    // Rebuilds for the window's current client size; false when that size is
    // zero or rebuilding failed.
    virtual bool resize() = 0;
    virtual bool needsResize() const = 0;
    virtual void setVsyncEnabled(bool vsyncEnabled) = 0;
    virtual bool isVsyncEnabled() const = 0;
    virtual uint32_t getWidth() const = 0;
    virtual uint32_t getHeight() const = 0;
    // Owned by the swap chain; valid until the next resize.
    virtual RenderTexture* getTexture(uint32_t textureIndex) = 0;
    virtual uint32_t getTextureCount() const = 0;
    virtual bool acquireTexture(RenderCommandSemaphore* signalSemaphore, uint32_t* textureIndex) = 0;
    virtual RenderWindow getWindow() const = 0;
    // True when nothing may be presented (no swap chain, or a zero size).
    virtual bool isEmpty() const = 0;
    // Hertz, 0 when unknown.
    virtual uint32_t getRefreshRate() const = 0;
    // False when the window's surface could not be set up for the queue
    // (see Failures); a valid swap chain may still be empty.
    virtual bool isValid() const = 0;
};

class RenderBuffer {
public:
    virtual ~RenderBuffer() = default;
    // CPU pointer to the buffer's memory, null on failure. Maps nest.
    virtual void* map(uint32_t subresource = 0, const RenderRange* readRange = nullptr) = 0;
    virtual void unmap(uint32_t subresource = 0, const RenderRange* writtenRange = nullptr) = 0;
    // A typed view over the whole buffer.
    virtual std::unique_ptr<RenderBufferFormattedView> createBufferFormattedView(RenderFormat format) = 0;
    virtual void setName(const std::string& name) = 0;
    virtual uint64_t getDeviceAddress() const = 0;
    virtual bool isValid() const = 0;
};

class RenderTexture {
public:
    virtual ~RenderTexture() = default;
    virtual std::unique_ptr<RenderTextureView> createTextureView(const RenderTextureViewDesc& desc) = 0;
    virtual void setName(const std::string& name) = 0;
    virtual bool isValid() const = 0;
};

// Descriptor indices count descriptors across all ranges of the set in range
// order; the range that holds an index decides which view is written.
class RenderDescriptorSet {
public:
    virtual ~RenderDescriptorSet() = default;
    // A bufferSize of 0 means the whole buffer.
    virtual void setBuffer(uint32_t descriptorIndex, const RenderBuffer* buffer, uint64_t bufferSize = 0,
                           const RenderStructuredBufferView* bufferStructuredView = nullptr,
                           const RenderBufferFormattedView* bufferFormattedView = nullptr) = 0;
    // The layout is the one the texture will be in when a shader uses it; a
    // null view means the texture's default view.
    virtual void setTexture(uint32_t descriptorIndex, const RenderTexture* texture, RenderTextureLayout textureLayout,
                            const RenderTextureView* textureView = nullptr) = 0;
    virtual void setSampler(uint32_t descriptorIndex, const RenderSampler* sampler) = 0;
    virtual void setAccelerationStructure(uint32_t descriptorIndex, const RenderAccelerationStructure* accelerationStructure) = 0;
    virtual bool isValid() const = 0;
};

class RenderQueryPool {
public:
    virtual ~RenderQueryPool() = default;
    // Reads the timestamps back and converts them to nanoseconds.
    virtual void queryResults() = 0;
    // Nanosecond values of the last queryResults.
    virtual const uint64_t* getResults() const = 0;
    virtual uint32_t getCount() const = 0;
    virtual bool isValid() const = 0;
};

class RenderFramebuffer {
public:
    virtual ~RenderFramebuffer() = default;
    // Size of the first colour attachment, or of the depth attachment when
    // there is no colour attachment.
    virtual uint32_t getWidth() const = 0;
    virtual uint32_t getHeight() const = 0;
    virtual bool isValid() const = 0;
};

class RenderPool {
public:
    virtual ~RenderPool() = default;
    virtual std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& desc) = 0;
    virtual std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& desc) = 0;
    virtual bool isValid() const = 0;
};

class RenderPipeline {
public:
    virtual ~RenderPipeline() = default;
    virtual void setName(const std::string& name) const = 0;
    // Program of an exported shader or hit group of a ray-tracing pipeline;
    // compute and graphics pipelines answer 0.
    virtual RenderProgramId getProgram(const std::string& name) const = 0;
    virtual bool isValid() const = 0;
};

} // namespace vantil
