/*
 * Stands in for a render device and its command list, so that upload code can run and then be
 * checked from plain members. The device hands out buffers backed by vectors and textures that
 * hold just a description, counting both as it goes. The command list stores barrier calls and
 * texture copies in two separate lists, and each copy notes how many barrier calls came before it,
 * which ties the two lists back into one order. Other commands raise a shared counter and are
 * otherwise dropped.
 */
#pragma once
// A device without a GPU for the code that records uploads: it keeps the
// textures it is asked for as their descriptions and upload buffers as
// plain memory of their exact size; its command list keeps every barrier
// call and buffer-to-texture copy. Header-only, for the tests and the fuzz
// targets.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "null_render_device.h"
#include "vantil/render_interface.h"

namespace Ostrel::test {

// The bytes start as zeros and the vector is not resized by any method here, so a mapped pointer
// stays valid as long as the buffer does, even after unmap.
class MemoryBuffer final : public vantil::RenderBuffer {
public:
    explicit MemoryBuffer(std::uint64_t size) : bytes(size) {}
    // The subresource and the range are ignored: the pointer is to the start of the buffer,
    // whatever part the caller asks for.
    void* map(std::uint32_t, const vantil::RenderRange*) override {
        maps++;
        return bytes.data();
    }
    void unmap(std::uint32_t, const vantil::RenderRange*) override { maps--; }
    std::unique_ptr<vantil::RenderBufferFormattedView> createBufferFormattedView(vantil::RenderFormat) override { return nullptr; }
    void setName(const std::string&) override {}
    std::uint64_t getDeviceAddress() const override { return 0; }
    bool isValid() const override { return true; }

    std::vector<std::uint8_t> bytes;
    // Maps still open: each map adds one and each unmap takes one away, so balanced use ends at 0,
    // a forgotten unmap leaves 1 and an unmap too many leaves -1.
    int maps = 0;
};

// Holds no pixels. The description is a copy, so it can be read after the caller's own is gone.
class DescribedTexture final : public vantil::RenderTexture {
public:
    // The counter belongs to whoever creates the texture and is written again in the destructor,
    // so it must outlive the texture.
    explicit DescribedTexture(const vantil::RenderTextureDesc& desc, int* alive) : desc(desc), alive(alive) { (*alive)++; }
    ~DescribedTexture() override { (*alive)--; }
    std::unique_ptr<vantil::RenderTextureView> createTextureView(const vantil::RenderTextureViewDesc&) override { return nullptr; }
    void setName(const std::string&) override {}
    bool isValid() const override { return true; }
    vantil::RenderTextureDesc desc;
    int* alive;
};

// Must stay alive and in place until the textures it made are destroyed, because each of them
// points at aliveTextures. For example, two textures created and one released leave two entries in
// textures and 1 in aliveTextures.
class MemoryDevice final : public vantil::test::NullRenderDevice {
public:
    std::unique_ptr<vantil::RenderBuffer> createBuffer(const vantil::RenderBufferDesc& desc) override {
        buffers++;
        // The size is all that is taken from the description; heap type and flags have no effect
        // on the memory.
        return std::make_unique<MemoryBuffer>(desc.size);
    }
    std::unique_ptr<vantil::RenderTexture> createTexture(const vantil::RenderTextureDesc& desc) override {
        textures.push_back(desc);
        return std::make_unique<DescribedTexture>(desc, &aliveTextures);
    }

    std::vector<vantil::RenderTextureDesc> textures; // every texture asked for
    // Buffers created so far; destroying one does not lower it, unlike aliveTextures.
    int buffers = 0;
    int aliveTextures = 0; // made and not yet destroyed
};

// The pointers are borrowed and the buffer's bytes are not copied, so a test that reads them
// through the buffer sees what they hold at that moment, not what they held when the copy was
// recorded.
struct RecordedCopy {
    const vantil::RenderTexture* texture;
    std::uint32_t level;
    const vantil::RenderBuffer* buffer;
    vantil::RenderTexturePlacedFootprint footprint;
    // Splits barrierCalls in two: indices below this value came before the copy, the others after
    // it. With the order barrier, copy, copy, barrier both copies hold 1, so barrierCalls[0]
    // precedes them and barrierCalls[1] follows.
    std::size_t barrierCallsBefore; // barrier calls recorded before this copy
};

class RecordingCommandList final : public vantil::RenderCommandList {
public:
    // The destination offsets and the source box are dropped, and the destination's subresource
    // index is kept as the level. The source is read as a buffer with a placed footprint, which
    // suits uploads but says nothing useful about a texture-to-texture copy.
    void copyTextureRegion(const vantil::RenderTextureCopyLocation& destination, const vantil::RenderTextureCopyLocation& source,
        std::uint32_t, std::uint32_t, std::uint32_t, const vantil::RenderBox*) override {
        copies.push_back({destination.texture, destination.subresource.index, source.buffer, source.placedFootprint, barrierCalls.size()});
    }
    // The barriers are copied out because the caller's array may be a temporary. Buffer barriers
    // are dropped, yet a call that has nothing else is still kept with an empty texture list and
    // so counts in barrierCallsBefore.
    void barriers(vantil::RenderBarrierScope scope, const vantil::RenderBufferBarrier*, std::uint32_t,
        const vantil::RenderTextureBarrier* textureBarriers, std::uint32_t count) override {
        barrierCalls.push_back({scope, std::vector<vantil::RenderTextureBarrier>(textureBarriers, textureBarriers + count)});
    }

    void begin() override { others++; }
    void end() override { others++; }
    void dispatch(std::uint32_t, std::uint32_t, std::uint32_t) override { others++; }
    void traceRays(
        std::uint32_t, std::uint32_t, std::uint32_t, vantil::RenderBufferLocation, const vantil::RenderShaderTableLayout&) override {
        others++;
    }
    void drawInstanced(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) override { others++; }
    void drawIndexedInstanced(std::uint32_t, std::uint32_t, std::uint32_t, std::int32_t, std::uint32_t) override { others++; }
    void setPipeline(const vantil::RenderPipeline*) override { others++; }
    void setComputePipelineLayout(const vantil::RenderPipelineLayout*) override { others++; }
    void setComputePushConstants(std::uint32_t, const void*, std::uint32_t, std::uint32_t) override { others++; }
    void setComputeDescriptorSet(vantil::RenderDescriptorSet*, std::uint32_t) override { others++; }
    void setGraphicsPipelineLayout(const vantil::RenderPipelineLayout*) override { others++; }
    void setGraphicsPushConstants(std::uint32_t, const void*, std::uint32_t, std::uint32_t) override { others++; }
    void setGraphicsDescriptorSet(vantil::RenderDescriptorSet*, std::uint32_t) override { others++; }
    void setGraphicsRootDescriptor(vantil::RenderBufferLocation, std::uint32_t) override { others++; }
    void setRaytracingPipelineLayout(const vantil::RenderPipelineLayout*) override { others++; }
    void setRaytracingPushConstants(std::uint32_t, const void*, std::uint32_t, std::uint32_t) override { others++; }
    void setRaytracingDescriptorSet(vantil::RenderDescriptorSet*, std::uint32_t) override { others++; }
    void setIndexBuffer(const vantil::RenderIndexBufferView*) override { others++; }
    void setVertexBuffers(std::uint32_t, const vantil::RenderVertexBufferView*, std::uint32_t, const vantil::RenderInputSlot*) override {
        others++;
    }
    void setViewports(const vantil::RenderViewport*, std::uint32_t) override { others++; }
    void setScissors(const vantil::RenderRect*, std::uint32_t) override { others++; }
    void setFramebuffer(const vantil::RenderFramebuffer*) override { others++; }
    void setDepthBias(float, float, float) override { others++; }
    void clearColor(std::uint32_t, vantil::RenderColor, const vantil::RenderRect*, std::uint32_t) override { others++; }
    void clearDepth(bool, bool, float, std::uint32_t, const vantil::RenderRect*, std::uint32_t) override { others++; }
    // Buffer-to-buffer copies are counted here and do not appear in copies.
    void copyBufferRegion(vantil::RenderBufferLocation, vantil::RenderBufferLocation, std::uint64_t) override { others++; }
    void copyBuffer(const vantil::RenderBuffer*, const vantil::RenderBuffer*) override { others++; }
    void copyTexture(const vantil::RenderTexture*, const vantil::RenderTexture*) override { others++; }
    void resolveTexture(const vantil::RenderTexture*, const vantil::RenderTexture*) override { others++; }
    void resolveTextureRegion(const vantil::RenderTexture*, std::uint32_t, std::uint32_t, const vantil::RenderTexture*,
        const vantil::RenderRect*, vantil::RenderResolveMode) override {
        others++;
    }
    void buildBottomLevelAS(
        const vantil::RenderAccelerationStructure*, vantil::RenderBufferLocation, const vantil::RenderBottomLevelBuild&) override {
        others++;
    }
    void buildTopLevelAS(const vantil::RenderAccelerationStructure*, vantil::RenderBufferLocation, vantil::RenderBufferLocation,
        const vantil::RenderTopLevelBuild&) override {
        others++;
    }
    void discardTexture(const vantil::RenderTexture*) override { others++; }
    void resetQueryPool(const vantil::RenderQueryPool*, std::uint32_t, std::uint32_t) override { others++; }
    void writeTimestamp(const vantil::RenderQueryPool*, std::uint32_t) override { others++; }
    bool isValid() const override { return true; }

    struct BarrierCall {
        vantil::RenderBarrierScope scope;
        std::vector<vantil::RenderTextureBarrier> textures;
    };
    std::vector<BarrierCall> barrierCalls;
    std::vector<RecordedCopy> copies;
    // Commands that are counted but not described, begin and end among them. A test that expects
    // nothing but barriers and texture copies can compare this with the number of begin and end
    // calls it made.
    int others = 0;
};

} // namespace Ostrel::test
