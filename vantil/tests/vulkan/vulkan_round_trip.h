#pragma once
// Round trips for the command-list tests of this folder: record, submit and
// wait; read a texture back; and a pipeline that draws 3D positions from a
// vertex buffer in one colour ("placed.vert" moves each instance right by a
// quarter of the target).

#include <cstdint>
#include <cstring>
#include <vector>

#include "vulkan_test_support.h"

namespace vantil::test {

// What a solid-colour pipeline draws into.
struct SolidTargets {
    RenderFormat color = RenderFormat::R8G8B8A8_UNORM;
    RenderFormat depth = RenderFormat::UNKNOWN; // UNKNOWN: no depth target
    uint32_t sampleCount = 1;
    bool dynamicDepthBias = false;
};

class RoundTripTest : public vulkan::GpuCommandTest {
protected:
    void TearDown() override {
        solidPipeline.reset();
        solidLayout.reset();
        GpuCommandTest::TearDown();
    }

    // Records, submits and waits for one list.
    template <typename Record>
    void run(Record record) {
        list->begin();
        record(*list);
        list->end();
        submitAndWait();
    }

    // An upload buffer holding `bytes`.
    std::unique_ptr<RenderBuffer> uploadBuffer(const void* bytes, uint64_t size, RenderBufferFlags flags = RenderBufferFlags::NONE);

    // The texels of mip 0 of a whole texture, rows tightly packed, read
    // through a copy to a read-back buffer. The texture ends in COPY_SOURCE.
    std::vector<uint8_t> readTexture(RenderTexture* texture, RenderFormat format, uint32_t width, uint32_t height, uint32_t texelBytes);

    // The layout and pipeline of "placed.vert" and "solid.frag": positions
    // (three floats) from slot 0, the colour as 16 bytes of pixel push
    // constants.
    void makeSolidPipeline(const SolidTargets& targets);

    // Binds the framebuffer, the solid pipeline with `color`, a viewport and
    // scissor of the whole `width` x `height`, and `vertices` in slot 0.
    void bindSolid(RenderCommandList& commands, const RenderFramebuffer* framebuffer, uint32_t width, uint32_t height,
        const RenderBuffer* vertices, RenderColor color);

    std::unique_ptr<RenderPipelineLayout> solidLayout;
    std::unique_ptr<RenderPipeline> solidPipeline;
    static constexpr RenderInputSlot solidSlot {0, 12, RenderInputSlotClassification::PER_VERTEX_DATA};
};

} // namespace vantil::test
