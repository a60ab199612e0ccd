/*
 * Stands in for a real command list by turning calls into text. Each recording override builds a
 * line from the call's name and, for some, a few numbers separated by single spaces, and hands it
 * to the private add, which appends it to the shared list in call order. Overrides with empty
 * bodies leave no trace, so a test cannot tell from the lines whether they were called. Objects
 * and locations passed in are never followed, apart from a copy's destination offset and the first
 * scissor rectangle.
 */
#pragma once
// A command list that records nothing on a GPU: each call the renderer's
// passes make to shape their work (barriers, pipelines, dispatches, draws,
// copies, resolves, clears) is written as one line, so a test checks which
// passes were recorded and with which sizes without running them.

#include <cstdint>
#include <string>
#include <vector>

#include "vantil/render_interface.h"

namespace Ostrel::test {

// One object can record several begin and end pairs: nothing here empties the list, so lines pile
// up until the owner clears them.
class RecordingCommandList final : public vantil::RenderCommandList {
public:
    // Lines starting with `prefix`.
    std::vector<std::string> matching(const std::string& prefix) const {
        // The result holds copies in call order, so it stays valid while more calls are recorded.
        // An empty prefix returns every line.
        std::vector<std::string> result;
        for (const std::string& line : calls) {
            // Searching backwards from position 0 can only match at the start of the line. Names
            // that begin alike are caught together: "draw" also finds "drawIndexed" lines, while
            // "draw " with the space finds only the plain draws.
            if (line.rfind(prefix, 0) == 0) {
                result.push_back(line);
            }
        }
        return result;
    }

    void begin() override { add("begin"); }
    void end() override { add("end"); }
    void barriers(vantil::RenderBarrierScope, const vantil::RenderBufferBarrier*, std::uint32_t bufferCount,
        const vantil::RenderTextureBarrier*, std::uint32_t textureCount) override {
        // Buffer barriers are counted first and texture barriers second, so two buffers and one
        // texture give "barriers 2 1". The arrays themselves are not read and may be null.
        add("barriers " + std::to_string(bufferCount) + " " + std::to_string(textureCount));
    }
    void dispatch(std::uint32_t x, std::uint32_t y, std::uint32_t z) override {
        add("dispatch " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z));
    }
    void traceRays(
        std::uint32_t, std::uint32_t, std::uint32_t, vantil::RenderBufferLocation, const vantil::RenderShaderTableLayout&) override {
        // The ray counts are dropped here, unlike the group counts of a dispatch.
        add("traceRays");
    }
    void drawInstanced(std::uint32_t vertices, std::uint32_t instances, std::uint32_t, std::uint32_t) override {
        // Only the two counts are kept, as in "draw 3 1"; the first vertex and first instance are
        // not, so draws that differ only there give equal lines.
        add("draw " + std::to_string(vertices) + " " + std::to_string(instances));
    }
    void drawIndexedInstanced(std::uint32_t indices, std::uint32_t instances, std::uint32_t, std::int32_t, std::uint32_t) override {
        add("drawIndexed " + std::to_string(indices) + " " + std::to_string(instances));
    }
    // The pipeline is not identified, and compute and graphics pipelines give the same line. The
    // dispatch or draw that follows shows which kind was meant.
    void setPipeline(const vantil::RenderPipeline*) override { add("setPipeline"); }
    // Compute bindings are silent, while the graphics layout and descriptor sets below are
    // recorded.
    void setComputePipelineLayout(const vantil::RenderPipelineLayout*) override {}
    void setComputePushConstants(std::uint32_t, const void*, std::uint32_t, std::uint32_t) override {}
    void setComputeDescriptorSet(vantil::RenderDescriptorSet*, std::uint32_t) override {}
    void setGraphicsPipelineLayout(const vantil::RenderPipelineLayout*) override { add("setGraphicsPipelineLayout"); }
    void setGraphicsPushConstants(std::uint32_t, const void*, std::uint32_t, std::uint32_t) override {}
    void setGraphicsDescriptorSet(vantil::RenderDescriptorSet*, std::uint32_t setIndex) override {
        // The index tells which set was bound, not which descriptor set object was bound to it.
        add("setGraphicsDescriptorSet " + std::to_string(setIndex));
    }
    void setGraphicsRootDescriptor(vantil::RenderBufferLocation, std::uint32_t) override {}
    void setRaytracingPipelineLayout(const vantil::RenderPipelineLayout*) override {}
    void setRaytracingPushConstants(std::uint32_t, const void*, std::uint32_t, std::uint32_t) override {}
    void setRaytracingDescriptorSet(vantil::RenderDescriptorSet*, std::uint32_t) override {}
    void setIndexBuffer(const vantil::RenderIndexBufferView*) override {}
    void setVertexBuffers(std::uint32_t, const vantil::RenderVertexBufferView*, std::uint32_t, const vantil::RenderInputSlot*) override {}
    void setViewports(const vantil::RenderViewport*, std::uint32_t) override {}
    void setScissors(const vantil::RenderRect* rects, std::uint32_t count) override {
        // The check keeps an empty call from reading rects[0]; such a call adds no line. With
        // several rectangles only the first is written, as left, top, right, bottom.
        if (count > 0) {
            add("setScissors " + std::to_string(rects[0].left) + " " + std::to_string(rects[0].top) + " " + std::to_string(rects[0].right) +
                " " + std::to_string(rects[0].bottom));
        }
    }
    // A null framebuffer means unbinding and gets its own line. The prefix "setFramebuffer"
    // matches both forms, so a test that counts bindings has to tell them apart.
    void setFramebuffer(const vantil::RenderFramebuffer* framebuffer) override { add(framebuffer != nullptr ? "setFramebuffer" : "setFramebuffer none"); }
    void setDepthBias(float, float, float) override {}
    // Clears name their rectangle count (0: the whole target).
    void clearColor(std::uint32_t, vantil::RenderColor, const vantil::RenderRect*, std::uint32_t count) override {
        add("clearColor " + std::to_string(count));
    }
    void clearDepth(bool, bool, float, std::uint32_t, const vantil::RenderRect*, std::uint32_t count) override {
        // Whether depth, stencil or both are cleared, and to which values, does not show in the
        // line.
        add("clearDepth " + std::to_string(count));
    }
    void copyBufferRegion(vantil::RenderBufferLocation destination, vantil::RenderBufferLocation, std::uint64_t size) override {
        // The offset is the one in the destination buffer; the source's is not recorded. Copying
        // 256 bytes to offset 64 gives "copyBufferRegion 64 256".
        add("copyBufferRegion " + std::to_string(destination.offset) + " " + std::to_string(size));
    }
    void copyTextureRegion(const vantil::RenderTextureCopyLocation&, const vantil::RenderTextureCopyLocation&, std::uint32_t, std::uint32_t,
        std::uint32_t, const vantil::RenderBox*) override {
        add("copyTextureRegion");
    }
    void copyBuffer(const vantil::RenderBuffer*, const vantil::RenderBuffer*) override { add("copyBuffer"); }
    void copyTexture(const vantil::RenderTexture*, const vantil::RenderTexture*) override { add("copyTexture"); }
    void resolveTexture(const vantil::RenderTexture*, const vantil::RenderTexture*) override { add("resolveTexture"); }
    void resolveTextureRegion(const vantil::RenderTexture*, std::uint32_t, std::uint32_t, const vantil::RenderTexture*,
        const vantil::RenderRect*, vantil::RenderResolveMode) override {
        add("resolveTextureRegion");
    }
    void buildBottomLevelAS(
        const vantil::RenderAccelerationStructure*, vantil::RenderBufferLocation, const vantil::RenderBottomLevelBuild&) override {
        add("buildBottomLevelAS");
    }
    void buildTopLevelAS(const vantil::RenderAccelerationStructure*, vantil::RenderBufferLocation, vantil::RenderBufferLocation,
        const vantil::RenderTopLevelBuild&) override {
        add("buildTopLevelAS");
    }
    void discardTexture(const vantil::RenderTexture*) override { add("discardTexture"); }
    // Query calls add no lines, so timing a pass does not change the sequence a test compares.
    void resetQueryPool(const vantil::RenderQueryPool*, std::uint32_t, std::uint32_t) override {}
    void writeTimestamp(const vantil::RenderQueryPool*, std::uint32_t) override {}
    // There is no device object behind the list whose creation could have failed.
    bool isValid() const override { return true; }

    std::vector<std::string> calls;

private:
    // The line is taken by value and moved into the list, so the temporary strings built by the
    // overrides are not copied again.
    void add(std::string line) { calls.push_back(std::move(line)); }
};

} // namespace Ostrel::test
