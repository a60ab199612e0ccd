/*
 * Gives the UI drawing tests a place to draw and a way to check colours. SetUp makes a target, and
 * each test then builds its interface with createUi before the first frame() call. frame()
 * records, submits and waits, then leaves the picture in `pixels`, which pixel() decodes and
 * near() compares. Quad supplies simple geometry for the callback given to frame(), and a
 * RefusingDevice passed to createUi stands between the interface and the real device to provoke
 * failed creations. makeTarget keeps the frame size, row pitch and read-back buffer in step, so a
 * size change goes through it.
 */
#pragma once
// The UI render interface on lavapipe with the validation layer on, drawing
// into an offscreen B8G8R8A8 target that stands for the swap-chain image: each
// frame is recorded the way the renderer's present pass records it (target
// to colour-write, framebuffer set, cleared to the "game" colour, UI frame),
// then copied to a read-back buffer.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "gpu_test_support.h"
#include "talvexui/image_upload.h"
#include "talvexui/process_state.h"
#include "talvexui/render_interface.h"

namespace talvexui::test {

using Rgba = std::array<int, 4>;

// The frame's clear colour: (32, 64, 128) opaque.
inline constexpr vantil::RenderColor game_color {32.0f / 255.0f, 64.0f / 255.0f, 128.0f / 255.0f, 1.0f};
// The same colour as pixel() returns it, in 0 to 255 steps; it has to change together with
// game_color.
inline constexpr Rgba game_rgba {32, 64, 128, 255};

// Each channel is compared on its own and the tolerance is inclusive: against 32 with the default
// of 2, 34 passes and 35 fails. The result carries both colours, so a failed EXPECT_TRUE prints
// them.
inline ::testing::AssertionResult near(const Rgba& actual, const Rgba& expected, int tolerance = 2) {
    for (int i = 0; i < 4; ++i) {
        if (std::abs(actual[i] - expected[i]) > tolerance) {
            return ::testing::AssertionFailure()
                << "expected (" << expected[0] << ", " << expected[1] << ", " << expected[2] << ", " << expected[3] << "), got ("
                << actual[0] << ", " << actual[1] << ", " << actual[2] << ", " << actual[3] << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

// A device that forwards everything to the real one but can refuse to make
// textures or graphics pipelines: the refused objects are real invalid
// objects of the backend (made from descriptions it refuses before Vulkan
// sees them).
class RefusingDevice : public vantil::RenderDevice {
public:
    // The wrapped device is borrowed, not owned: it must outlive this object and is not destroyed
    // with it.
    explicit RefusingDevice(vantil::RenderDevice* device) : device_(device) {}
    // Both flags are read at each create call, so a test can build the UI first and refuse only
    // what is made later.
    bool refuse_textures = false;
    bool refuse_pipelines = false;

    std::unique_ptr<vantil::RenderTexture> createTexture(const vantil::RenderTextureDesc& desc) override {
        // The caller's description is const, so the change is made in a copy; with the flag clear
        // the copy goes on unaltered.
        vantil::RenderTextureDesc refused = desc;
        if (refuse_textures) {
            refused.width = 0;
        }
        return device_->createTexture(refused);
    }
    // Only graphics pipelines can be refused; compute and ray tracing pipelines are forwarded
    // whatever the flag says.
    std::unique_ptr<vantil::RenderPipeline> createGraphicsPipeline(const vantil::RenderGraphicsPipelineDesc& desc) override {
        vantil::RenderGraphicsPipelineDesc refused = desc;
        if (refuse_pipelines) {
            refused.vertexShader = nullptr;
        }
        return device_->createGraphicsPipeline(refused);
    }

    // From here on calls go straight through. The objects returned are the real device's own,
    // unwrapped, so they work together with those the fixture makes directly, such as the
    // framebuffer.
    std::unique_ptr<vantil::RenderDescriptorSet> createDescriptorSet(const vantil::RenderDescriptorSetDesc& desc) override {
        return device_->createDescriptorSet(desc);
    }
    std::unique_ptr<vantil::RenderShader> createShader(
        const void* data, uint64_t size, const char* entry, vantil::RenderShaderFormat format) override {
        return device_->createShader(data, size, entry, format);
    }
    std::unique_ptr<vantil::RenderSampler> createSampler(const vantil::RenderSamplerDesc& desc) override {
        return device_->createSampler(desc);
    }
    std::unique_ptr<vantil::RenderPipeline> createComputePipeline(const vantil::RenderComputePipelineDesc& desc) override {
        return device_->createComputePipeline(desc);
    }
    std::unique_ptr<vantil::RenderPipeline> createRaytracingPipeline(
        const vantil::RenderRaytracingPipelineDesc& desc, const vantil::RenderPipeline* previous) override {
        return device_->createRaytracingPipeline(desc, previous);
    }
    std::unique_ptr<vantil::RenderCommandQueue> createCommandQueue(vantil::RenderCommandListType type) override {
        return device_->createCommandQueue(type);
    }
    std::unique_ptr<vantil::RenderBuffer> createBuffer(const vantil::RenderBufferDesc& desc) override {
        return device_->createBuffer(desc);
    }
    std::unique_ptr<vantil::RenderAccelerationStructure> createAccelerationStructure(
        const vantil::RenderAccelerationStructureDesc& desc) override {
        return device_->createAccelerationStructure(desc);
    }
    std::unique_ptr<vantil::RenderPool> createPool(const vantil::RenderPoolDesc& desc) override { return device_->createPool(desc); }
    std::unique_ptr<vantil::RenderPipelineLayout> createPipelineLayout(const vantil::RenderPipelineLayoutDesc& desc) override {
        return device_->createPipelineLayout(desc);
    }
    std::unique_ptr<vantil::RenderCommandFence> createCommandFence() override { return device_->createCommandFence(); }
    std::unique_ptr<vantil::RenderCommandSemaphore> createCommandSemaphore() override { return device_->createCommandSemaphore(); }
    std::unique_ptr<vantil::RenderFramebuffer> createFramebuffer(const vantil::RenderFramebufferDesc& desc) override {
        return device_->createFramebuffer(desc);
    }
    std::unique_ptr<vantil::RenderQueryPool> createQueryPool(uint32_t count) override { return device_->createQueryPool(count); }
    void prepareBottomLevelBuild(vantil::RenderBottomLevelBuild& out, const vantil::RenderBottomLevelGeometry* geometries, uint32_t count,
        bool fastBuild, bool fastTrace) override {
        device_->prepareBottomLevelBuild(out, geometries, count, fastBuild, fastTrace);
    }
    void prepareTopLevelBuild(vantil::RenderTopLevelBuild& out, const vantil::RenderTopLevelInstance* instances, uint32_t count,
        bool fastBuild, bool fastTrace) override {
        device_->prepareTopLevelBuild(out, instances, count, fastBuild, fastTrace);
    }
    void prepareShaderTable(vantil::RenderShaderTable& out, const vantil::RenderShaderTableGroups& groups,
        const vantil::RenderPipeline* pipeline, const vantil::RenderDescriptorSet* const* sets, uint32_t count) override {
        device_->prepareShaderTable(out, groups, pipeline, sets, count);
    }
    // The real capabilities are reported, so code that chooses by them sees the same answers with
    // or without the wrapper.
    const vantil::RenderDeviceCapabilities& getCapabilities() const override { return device_->getCapabilities(); }
    const vantil::RenderDeviceDescription& getDescription() const override { return device_->getDescription(); }
    vantil::RenderSampleCounts getSampleCountsSupported(vantil::RenderFormat format) const override {
        return device_->getSampleCountsSupported(format);
    }

private:
    vantil::RenderDevice* device_;
};

// A quad of two triangles from (x0, y0) to (x1, y1) in one colour, texture
// coordinates 0 to 1.
struct Quad {
    uiengine::Vertex vertices[4];
    // Both triangles share the diagonal from vertex 0 to vertex 2, so together they cover the
    // rectangle once. A translucent quad therefore blends once per pixel.
    std::uint32_t indices[6] = {0, 1, 2, 0, 2, 3};

    // Vertices run top left, top right, bottom right, bottom left, with y growing downwards. The
    // vertex colour multiplies the texture, so the default white shows a texture unchanged.
    Quad(float x0, float y0, float x1, float y1, uiengine::Colour colour = {255, 255, 255, 255}) {
        vertices[0] = {{x0, y0}, colour, {0.0f, 0.0f}};
        vertices[1] = {{x1, y0}, colour, {1.0f, 0.0f}};
        vertices[2] = {{x1, y1}, colour, {1.0f, 1.0f}};
        vertices[3] = {{x0, y1}, colour, {0.0f, 1.0f}};
    }
    // Texture 0 is plain white, which leaves the vertex colour alone. Each call adds 4 vertices of
    // 20 bytes and 6 indices of 4 bytes, 80 and 24 bytes; the buffer growth test counts on these
    // sizes.
    void draw(RmlRenderInterface_Ostrel_impl& ui, uiengine::TextureHandle texture = 0, uiengine::Vector2f translation = {}) const {
        ui.render_geometry(vertices, 4, indices, 6, texture, translation);
    }
};

// The program's tests share one device (they test the UI's drawing on it).
class UiGpuTest : public vantil::test::GpuCommandTest {
protected:
    UiGpuTest() : GpuCommandTest(vantil::test::GpuDevice::Shared) {}

    static constexpr std::uint32_t width = 64;
    static constexpr std::uint32_t height = 48;

    void SetUp() override {
        GpuCommandTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the target would be made on a failed setup.
        if (HasFatalFailure()) {
            return;
        }
        makeTarget(width, height);
    }
    void TearDown() override {
        // These members would otherwise live until the fixture's destructor, which runs after the
        // base TearDown; they are released here while the base fixture is still set up.
        ui.reset();
        target.reset();
        framebuffer.reset();
        readback.reset();
        test_hooks::reset_process_state();
        GpuCommandTest::TearDown();
    }

    // May be called again within a test: the next frame() hands the new size to the existing UI.
    // The old framebuffer goes first because it refers to the target being replaced.
    void makeTarget(std::uint32_t w, std::uint32_t h) {
        frameWidth = w;
        frameHeight = h;
        framebuffer.reset();
        target = makeTexture(w, h, vantil::RenderFormat::B8G8R8A8_UNORM, vantil::RenderTextureFlags::RENDER_TARGET);
        framebuffer = makeFramebuffer(target.get());
        // Rows in the read-back buffer lie `pitch` bytes apart, which may exceed the w * 4 bytes
        // of picture, so code walking `pixels` must step by pitch.
        pitch = static_cast<std::uint32_t>(align_row_pitch(w * 4));
        readback = makeBuffer(std::uint64_t(pitch) * h, vantil::RenderHeapType::READBACK, vantil::RenderBufferFlags::NONE);
    }

    // Null means the fixture's own device. A second call replaces the interface with a fresh one,
    // and the old one is destroyed only after the new one is built.
    void createUi(vantil::RenderDevice* on = nullptr) {
        ui = std::make_unique<RmlRenderInterface_Ostrel_impl>(renderInterface.get(), on != nullptr ? on : device.get());
    }

    // Records one present-pass frame with `draw` between the UI's start and
    // end, runs it and reads the target back.
    void frame(const std::function<void()>& draw) {
        list->begin();
        const vantil::RenderTextureBarrier toTarget {target.get(), vantil::RenderTextureLayout::COLOR_WRITE};
        list->barriers(vantil::RenderBarrierScope::GRAPHICS, nullptr, 0, &toTarget, 1);
        // The clear acts on the framebuffer that is set, so this has to come first.
        list->setFramebuffer(framebuffer.get());
        list->clearColor(0, game_color);
        ui->start(list.get(), frameWidth, frameHeight);
        // A null callback still runs start and end, which is enough to free stale objects or
        // composite an empty layer.
        if (draw) {
            draw();
        }
        // The framebuffer is passed again because a multisampled layer is composited into it here;
        // the copy below must therefore come after this call.
        ui->end(list.get(), framebuffer.get());
        const vantil::RenderTextureBarrier toCopy {target.get(), vantil::RenderTextureLayout::COPY_SOURCE};
        list->barriers(vantil::RenderBarrierScope::COPY, nullptr, 0, &toCopy, 1);
        // The row length is given in pixels, hence pitch / 4: a pitch of 256 bytes is 64 pixels.
        list->copyTextureRegion(vantil::RenderTextureCopyLocation::PlacedFootprint(
                                    readback.get(), vantil::RenderFormat::B8G8R8A8_UNORM, frameWidth, frameHeight, 1, pitch / 4),
            vantil::RenderTextureCopyLocation::Subresource(target.get()));
        list->end();
        // The copy must have finished on the GPU before the buffer is mapped, or stale bytes would
        // be read.
        submitAndWait();
        const auto* bytes = static_cast<const std::uint8_t*>(readback->map());
        // Copied out, padding included, so the picture stays readable after the unmap and until
        // the next frame.
        pixels.assign(bytes, bytes + std::size_t(pitch) * frameHeight);
        readback->unmap();
    }

    // The pixel of the last frame as (r, g, b, a).
    Rgba pixel(std::uint32_t x, std::uint32_t y) const {
        // Coordinates are not checked and must lie inside the last frame. With a pitch of 256,
        // pixel (16, 8) starts at byte 8 * 256 + 16 * 4 = 2112.
        const std::uint8_t* p = pixels.data() + std::size_t(y) * pitch + std::size_t(x) * 4;
        // The target stores blue first, so red and blue are swapped: the clear colour lies in
        // memory as 128, 64, 32, 255 and comes back as (32, 64, 128, 255).
        return {p[2], p[1], p[0], p[3]};
    }

    std::unique_ptr<RmlRenderInterface_Ostrel_impl> ui;
    std::unique_ptr<vantil::RenderTexture> target;
    std::unique_ptr<vantil::RenderFramebuffer> framebuffer;
    std::unique_ptr<vantil::RenderBuffer> readback;
    std::vector<std::uint8_t> pixels;
    // The size of the current target, which differs from the constants width and height once a
    // test has called makeTarget with another size.
    std::uint32_t frameWidth = width;
    std::uint32_t frameHeight = height;
    std::uint32_t pitch = 0;
};

} // namespace talvexui::test
