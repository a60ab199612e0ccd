// The UI on Direct3D 12 (Windows; under Wine its Direct3D 12 over lavapipe):
// the same small picture drawn through the UI's render interface on a
// Direct3D 12 device and on a Vulkan device equals within a tolerance, and
// the program's device choice leaves a Direct3D 12 device the renderer has
// no programs for for Vulkan, saying so once.
//
// Wine's Direct3D 12 over a Vulkan device without descriptor indexing binds
// no descriptor table ("Invalid heap for base descriptor";
// docs/windows.md, Direct3D 12 under Wine): every texel the UI samples
// reads as zero there, so every UI draw is fully transparent. There the test
// checks what that leaves: the HLSL compiles, the pipelines and textures are
// made, the frame records and runs, and the picture is the game's colour
// untouched; the comparison with the Vulkan picture runs where tables bind
// (the tests' lavapipe of Mesa 25 has descriptor indexing).

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ostrel/app/device_selection.h"
#include "platform/platform.h"
#include "talvexui/image_upload.h"
#include "talvexui/process_state.h"
#include "talvexui/render_interface.h"
#include "vantil/vulkan/vulkan_interface.h"

// Last: the Windows headers define `interface`, a parameter name above.
#include "d3d12/d3d12_backend.h"

namespace talvexui::test {
namespace {

using Rgba = std::array<int, 4>;

constexpr std::uint32_t width = 64;
constexpr std::uint32_t height = 48;
constexpr vantil::RenderColor game_color {32.0f / 255.0f, 64.0f / 255.0f, 128.0f / 255.0f, 1.0f};
constexpr Rgba game_rgba {32, 64, 128, 255};

// Wine's Direct3D 12 has no device interface past ID3D12Device.
std::unique_ptr<vantil::RenderInterface> make_d3d12_interface() {
    vantil::D3D12InterfaceOptions options;
    options.deviceInterface = &__uuidof(ID3D12Device);
    return vantil::createD3D12Interface(options);
}

// An 8 x 8 glyph, white where it is inked: a letter "A" with full coverage
// on its strokes and half coverage on their outer edge.
std::vector<std::uint8_t> glyph_texels() {
    static const char* const rows[8] = {
        "...##...",
        "..#++#..",
        ".##..##.",
        ".##..##.",
        ".######.",
        ".##..##.",
        ".##..##.",
        "........",
    };
    std::vector<std::uint8_t> texels;
    for (const char* row : rows) {
        for (int x = 0; x < 8; ++x) {
            const std::uint8_t alpha = row[x] == '#' ? 255 : row[x] == '+' ? 128 : 0;
            texels.insert(texels.end(), {255, 255, 255, alpha});
        }
    }
    return texels;
}

struct Quad {
    uiengine::Vertex vertices[4];
    std::uint32_t indices[6] = {0, 1, 2, 0, 2, 3};

    Quad(float x0, float y0, float x1, float y1, uiengine::Colour colour) {
        vertices[0] = {{x0, y0}, colour, {0.0f, 0.0f}};
        vertices[1] = {{x1, y0}, colour, {1.0f, 0.0f}};
        vertices[2] = {{x1, y1}, colour, {1.0f, 1.0f}};
        vertices[3] = {{x0, y1}, colour, {0.0f, 1.0f}};
    }
};

struct Picture {
    bool drawn = false;
    std::vector<Rgba> pixels; // width x height, top row first

    const Rgba& at(std::uint32_t x, std::uint32_t y) const { return pixels[std::size_t(y) * width + x]; }
};

// Records the renderer's present pass on `device` (target cleared to the
// game's colour, then a UI frame): an opaque rectangle, a translucent one
// over it, and the glyph scaled up three times and tinted, then reads the
// target back.
Picture draw_picture(vantil::RenderInterface& api, vantil::RenderDevice& device) {
    Picture picture;
    auto queue = device.createCommandQueue(vantil::RenderCommandListType::DIRECT);
    auto list = queue->createCommandList();
    auto fence = device.createCommandFence();
    vantil::RenderTextureDesc targetDesc;
    targetDesc.width = width;
    targetDesc.height = height;
    targetDesc.format = vantil::RenderFormat::B8G8R8A8_UNORM;
    targetDesc.flags = vantil::RenderTextureFlags::RENDER_TARGET;
    auto target = device.createTexture(targetDesc);
    const vantil::RenderTexture* attachments[] = {target.get()};
    vantil::RenderFramebufferDesc framebufferDesc;
    framebufferDesc.colorAttachments = attachments;
    framebufferDesc.colorAttachmentsCount = 1;
    auto framebuffer = device.createFramebuffer(framebufferDesc);
    const std::uint32_t pitch = static_cast<std::uint32_t>(align_row_pitch(width * 4));
    vantil::RenderBufferDesc readbackDesc;
    readbackDesc.size = std::uint64_t(pitch) * height;
    readbackDesc.heapType = vantil::RenderHeapType::READBACK;
    auto readback = device.createBuffer(readbackDesc);
    if (!target->isValid() || !framebuffer->isValid() || !readback->isValid()) {
        ADD_FAILURE() << "the target could not be made";
        return picture;
    }

    auto ui = std::make_unique<RmlRenderInterface_Ostrel_impl>(&api, &device);
    const std::vector<std::uint8_t> glyph = glyph_texels();
    uiengine::TextureHandle glyph_handle = 0;
    EXPECT_TRUE(ui->generate_texture(glyph_handle, glyph.data(), {8, 8}));

    list->begin();
    const vantil::RenderTextureBarrier toTarget {target.get(), vantil::RenderTextureLayout::COLOR_WRITE};
    list->barriers(vantil::RenderBarrierScope::GRAPHICS, nullptr, 0, &toTarget, 1);
    list->setFramebuffer(framebuffer.get());
    list->clearColor(0, game_color);
    ui->start(list.get(), width, height);
    const Quad rectangle(4, 4, 28, 20, {200, 40, 60, 255});
    ui->render_geometry(rectangle.vertices, 4, rectangle.indices, 6, 0, {});
    const Quad translucent(16, 12, 40, 28, {0, 255, 0, 128});
    ui->render_geometry(translucent.vertices, 4, translucent.indices, 6, 0, {});
    const Quad letter(0, 0, 24, 24, {255, 230, 0, 255});
    ui->render_geometry(letter.vertices, 4, letter.indices, 6, glyph_handle, {36.0f, 20.0f});
    ui->end(list.get(), framebuffer.get());
    const vantil::RenderTextureBarrier toCopy {target.get(), vantil::RenderTextureLayout::COPY_SOURCE};
    list->barriers(vantil::RenderBarrierScope::COPY, nullptr, 0, &toCopy, 1);
    list->copyTextureRegion(vantil::RenderTextureCopyLocation::PlacedFootprint(
                                readback.get(), vantil::RenderFormat::B8G8R8A8_UNORM, width, height, 1, pitch / 4),
        vantil::RenderTextureCopyLocation::Subresource(target.get()));
    list->end();
    const vantil::RenderCommandList* lists[] = {list.get()};
    queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());
    queue->waitForCommandFence(fence.get());

    const auto* bytes = static_cast<const std::uint8_t*>(readback->map());
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t* p = bytes + std::size_t(y) * pitch + std::size_t(x) * 4;
            picture.pixels.push_back({p[2], p[1], p[0], p[3]});
        }
    }
    readback->unmap();
    picture.drawn = true;
    return picture;
}

int difference(const Rgba& a, const Rgba& b) {
    int most = 0;
    for (int i = 0; i < 4; ++i) {
        most = std::max(most, std::abs(a[i] - b[i]));
    }
    return most;
}

class UiOnD3D12Test : public ::testing::TestWithParam<std::uint32_t> {
protected:
    void TearDown() override { talvexui::test_hooks::reset_process_state(); }
};

// Single-sample drawing straight into the target, and the multisampled UI
// layer resolved and composited (4 samples: what lavapipe offers).
TEST_P(UiOnD3D12Test, PictureEqualsTheVulkanOne) {
    const std::uint32_t samples = GetParam();
    test_hooks::set_ui_layer_sample_count(samples);

    auto vulkan = vantil::createVulkanInterface();
    ASSERT_NE(vulkan, nullptr);
    auto vulkan_device = vulkan->createDevice("");
    ASSERT_NE(vulkan_device, nullptr);
    const Picture expected = draw_picture(*vulkan, *vulkan_device);
    ASSERT_TRUE(expected.drawn);

    auto d3d12 = make_d3d12_interface();
    ASSERT_NE(d3d12, nullptr);
    ASSERT_EQ(d3d12->getCapabilities().shaderFormat, vantil::RenderShaderFormat::DXIL);
    auto d3d12_device = d3d12->createDevice("");
    ASSERT_NE(d3d12_device, nullptr);
    const bool multisampled =
        hasAny(d3d12_device->getSampleCountsSupported(vantil::RenderFormat::B8G8R8A8_UNORM), vantil::RenderSampleCounts(samples));
    testing::internal::CaptureStderr();
    const Picture actual = draw_picture(*d3d12, *d3d12_device);
    const std::string messages = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(actual.drawn);
    EXPECT_EQ(messages.find("The UI's"), std::string::npos) << messages;

    // Wine's Direct3D 12 binds descriptor tables only where the Vulkan device
    // it runs on (this one) has descriptor indexing; elsewhere every sampled
    // texel reads as zero.
    if (platform::running_under_wine() && !vulkan_device->getCapabilities().descriptorIndexing) {
        int changed = 0;
        for (const Rgba& p : actual.pixels) {
            changed += difference(p, game_rgba) > 1 ? 1 : 0;
        }
        EXPECT_EQ(changed, 0) << "with " << samples << " samples";
        // The Vulkan picture is the one the comparison below would hold it
        // to: it does show the drawing.
        EXPECT_LE(difference(expected.at(8, 8), {200, 40, 60, 255}), 2);
        return;
    }

    // The picture is what was drawn, not the clear colour alone: the
    // rectangle, the blend of the translucent one over it and over the
    // game, the glyph's inked texels tinted, its empty ones showing the game.
    struct Spot {
        std::uint32_t x;
        std::uint32_t y;
        Rgba colour;
    };
    const Spot spots[] = {
        {8, 8, {200, 40, 60, 255}},
        {22, 16, {100, 148, 30, 255}},
        {36, 24, {16, 160, 64, 255}},
        {60, 40, game_rgba},
        {36 + 4, 20 + 16, {255, 230, 0, 255}},
        {36 + 12, 20 + 10, game_rgba},
    };
    for (const Spot& spot : spots) {
        EXPECT_LE(difference(actual.at(spot.x, spot.y), spot.colour), 2) << spot.x << "," << spot.y << " with " << samples << " samples";
    }

    // Edges may round differently (another rasteriser path, the glyph's
    // filtered texels): a few levels, and no pixel far off.
    int worst = 0;
    int over_two = 0;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const int d = difference(actual.at(x, y), expected.at(x, y));
            worst = std::max(worst, d);
            over_two += d > 2 ? 1 : 0;
        }
    }
    EXPECT_LE(worst, 8) << "with " << samples << " samples" << (multisampled ? " (multisampled)" : " (single-sample)");
    EXPECT_LE(over_two, 16) << "with " << samples << " samples";
}

INSTANTIATE_TEST_SUITE_P(SampleCounts, UiOnD3D12Test, ::testing::Values(1u, 4u));

// The renderer's programs exist as SPIR-V only: a real Direct3D 12 device
// (the one Wine offers) is exchanged for a Vulkan one, with one message.
TEST(DeviceFallbackTest, ARealD3D12DeviceIsExchangedForVulkanOnce) {
    using API = Ostrel::UserConfiguration::GraphicsAPI;
    std::vector<API> requests;
    const Ostrel::InterfaceFactory factory = [&requests](API api) -> std::unique_ptr<vantil::RenderInterface> {
        requests.push_back(api);
        return api == API::D3D12 ? make_d3d12_interface() : Ostrel::createRenderInterface(api);
    };
    Ostrel::UserConfiguration configuration;
    configuration.graphicsAPI = API::D3D12;
    testing::internal::CaptureStderr();
    Ostrel::DeviceChoice choice = Ostrel::chooseDevice(configuration, API::D3D12, factory);
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_EQ(choice.result, Ostrel::SetupResult::Success);
    EXPECT_EQ(choice.chosenGraphicsAPI, API::Vulkan);
    ASSERT_NE(choice.renderInterface, nullptr);
    ASSERT_NE(choice.device, nullptr);
    EXPECT_EQ(choice.renderInterface->getCapabilities().shaderFormat, vantil::RenderShaderFormat::SPIRV);
    EXPECT_EQ(messages, "The renderer's shaders have no Direct3D 12 form in this build. Falling back to Vulkan.\n");
    EXPECT_EQ(requests, (std::vector<API> {API::D3D12, API::Vulkan}));
}

} // namespace
} // namespace talvexui::test
