// The UI render interface drawing on lavapipe, read back from an offscreen
// target: the shared 1x1 textures, generated textures and their release,
// transforms, scissoring, buffers outgrown in a frame, the multisampled
// layer, and GPU objects that cannot be made.

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "ui_gpu_fixture.h"

namespace talvexui::test {
namespace {

constexpr uiengine::Colour red {255, 0, 0, 255};
constexpr Rgba red_rgba {255, 0, 0, 255};

using RenderInterfaceTest = UiGpuTest;

TEST_F(RenderInterfaceTest, HandlesZeroAndOneDrawWhiteAndTransparent) {
    createUi();
    // Lavapipe has no 8-sample targets: the UI draws straight into the frame.
    EXPECT_EQ(ui->sample_count(), 1u);
    EXPECT_EQ(ui->texture_table_size(), 0u);
    frame([&] {
        Quad(8, 8, 24, 24, red).draw(*ui, RmlRenderInterface_Ostrel_impl::handle_none);
        Quad(32, 8, 56, 24, {0, 255, 0, 255}).draw(*ui, RmlRenderInterface_Ostrel_impl::handle_missing);
    });
    EXPECT_TRUE(near(pixel(16, 16), red_rgba));
    EXPECT_TRUE(near(pixel(44, 16), game_rgba));
    EXPECT_TRUE(near(pixel(4, 40), game_rgba));
    EXPECT_TRUE(ui->has_texture(0));
    EXPECT_TRUE(ui->has_texture(1));
    EXPECT_EQ(ui->texture_table_size(), 2u);
    EXPECT_EQ(ui->next_texture_handle(), 2u); // the shared textures take no handle
}

TEST_F(RenderInterfaceTest, GeneratedTexturesTakeTheNextHandleAndZeroSizesMakeNone) {
    createUi();
    for (uiengine::Vector2i size : {uiengine::Vector2i {0, 5}, uiengine::Vector2i {5, 0}, uiengine::Vector2i {0, 0}}) {
        uiengine::TextureHandle handle = 99;
        EXPECT_TRUE(ui->generate_texture(handle, nullptr, size));
        EXPECT_EQ(handle, 0u);
    }
    EXPECT_EQ(ui->texture_table_size(), 0u);
    EXPECT_EQ(ui->next_texture_handle(), 2u);

    // Red, green / blue, white: rows top first.
    const std::uint8_t texels[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    uiengine::TextureHandle first = 0;
    uiengine::TextureHandle second = 0;
    ASSERT_TRUE(ui->generate_texture(first, texels, {2, 2}));
    ASSERT_TRUE(ui->generate_texture(second, texels, {1, 1}));
    EXPECT_EQ(first, 2u);
    EXPECT_EQ(second, 3u);
    frame([&] {
        Quad(0, 0, 40, 40).draw(*ui, first);
        Quad(44, 0, 60, 16).draw(*ui, second);
    });
    EXPECT_TRUE(near(pixel(2, 2), red_rgba));
    EXPECT_TRUE(near(pixel(37, 2), {0, 255, 0, 255}));
    EXPECT_TRUE(near(pixel(2, 37), {0, 0, 255, 255}));
    EXPECT_TRUE(near(pixel(37, 37), {255, 255, 255, 255}));
    EXPECT_TRUE(near(pixel(52, 8), red_rgba));
    // The vertex colour multiplies the texture.
    frame([&] { Quad(0, 0, 40, 40, {255, 0, 255, 255}).draw(*ui, first); });
    EXPECT_TRUE(near(pixel(37, 37), {255, 0, 255, 255}));
    EXPECT_TRUE(near(pixel(37, 2), {0, 0, 0, 255}));
}

TEST_F(RenderInterfaceTest, ReleaseKeepsTheSharedTexturesAndFreesOthersAtTheNextStart) {
    createUi();
    frame([&] {
        Quad(0, 0, 8, 8).draw(*ui, 0);
        Quad(0, 0, 8, 8).draw(*ui, 1);
    });
    ui->release_texture(0);
    ui->release_texture(1);
    ui->release_texture(12345); // never handed out
    EXPECT_TRUE(ui->has_texture(0));
    EXPECT_TRUE(ui->has_texture(1));
    EXPECT_EQ(ui->stale_object_count(), 0u);

    const std::uint8_t green[] = {0, 255, 0, 255};
    uiengine::TextureHandle handle = 0;
    ASSERT_TRUE(ui->generate_texture(handle, green, {1, 1}));
    // Released while the frame's list still draws with it: the list stays
    // valid (the validation layer would report a destroyed image otherwise)
    // and the picture shows the texture.
    frame([&] {
        Quad(8, 8, 24, 24).draw(*ui, handle);
        ui->release_texture(handle);
        EXPECT_FALSE(ui->has_texture(handle));
        EXPECT_EQ(ui->stale_object_count(), 1u);
    });
    EXPECT_TRUE(near(pixel(16, 16), {0, 255, 0, 255}));
    frame(nullptr);
    EXPECT_EQ(ui->stale_object_count(), 0u);
    // A handle is never handed out again.
    uiengine::TextureHandle next = 0;
    ASSERT_TRUE(ui->generate_texture(next, green, {1, 1}));
    EXPECT_EQ(next, handle + 1);
}

TEST_F(RenderInterfaceTest, TransformAndTranslation) {
    createUi();
    const Quad quad(0, 0, 10, 10, red);
    frame([&] {
        const uiengine::Matrix4f moved = uiengine::Matrix4f::translate(30, 20);
        ui->set_transform(&moved);
        quad.draw(*ui);
    });
    EXPECT_TRUE(near(pixel(35, 25), red_rgba));
    EXPECT_TRUE(near(pixel(5, 5), game_rgba));

    // A transform set before the frame holds for it; null restores the
    // plain projection.
    const uiengine::Matrix4f wide = uiengine::Matrix4f::scale(2, 1);
    ui->set_transform(&wide);
    frame([&] { Quad(4, 4, 12, 12, red).draw(*ui); });
    EXPECT_TRUE(near(pixel(20, 8), red_rgba));
    EXPECT_TRUE(near(pixel(6, 8), game_rgba));
    EXPECT_TRUE(near(pixel(20, 14), game_rgba));
    frame([&] {
        ui->set_transform(nullptr);
        quad.draw(*ui);
        quad.draw(*ui, 0, {40, 30}); // the per-draw translation
    });
    EXPECT_TRUE(near(pixel(5, 5), red_rgba));
    EXPECT_TRUE(near(pixel(35, 25), game_rgba));
    EXPECT_TRUE(near(pixel(45, 35), red_rgba));
}

TEST_F(RenderInterfaceTest, ScissorAppliesOnlyWhileEnabled) {
    createUi();
    const Quad everywhere(0, 0, width, height, red);
    ui->set_scissor_region(0, 0, 16, 16);
    frame([&] {
        ui->enable_scissor_region(false);
        everywhere.draw(*ui);
    });
    EXPECT_TRUE(near(pixel(40, 40), red_rgba));
    frame([&] {
        ui->enable_scissor_region(true);
        everywhere.draw(*ui);
    });
    EXPECT_TRUE(near(pixel(8, 8), red_rgba));
    EXPECT_TRUE(near(pixel(20, 8), game_rgba));
    EXPECT_TRUE(near(pixel(40, 40), game_rgba));

    // A region reaching past the edges is cut to the target.
    frame([&] {
        ui->set_scissor_region(-10, 30, 40, 100);
        everywhere.draw(*ui);
    });
    EXPECT_TRUE(near(pixel(5, 40), red_rgba));
    EXPECT_TRUE(near(pixel(29, 47), red_rgba));
    EXPECT_TRUE(near(pixel(5, 10), game_rgba));
    EXPECT_TRUE(near(pixel(45, 40), game_rgba));
}

TEST_F(RenderInterfaceTest, BuffersOutgrownInAFrameKeepEarlierDraws) {
    createUi();
    EXPECT_EQ(ui->vertices().capacity, 10240u);
    EXPECT_EQ(ui->indices().capacity, 4096u);

    // 192 quads of 2 x 2 pixels: 15360 vertex bytes and 4608 index bytes, so
    // both buffers run out part way through the frame.
    frame([&] {
        for (int i = 0; i < 192; ++i) {
            const float x = float(i % 16) * 4;
            const float y = float(i / 16) * 4;
            Quad(x, y, x + 2, y + 2, red).draw(*ui);
        }
        EXPECT_EQ(ui->stale_object_count(), 2u);
    });
    for (const auto& [x, y] : {std::pair {0u, 0u}, {61u, 45u}, {33u, 21u}}) {
        EXPECT_TRUE(near(pixel(x, y), red_rgba)) << x << ", " << y;
    }
    EXPECT_TRUE(near(pixel(2, 2), game_rgba));
    // Vertices ran out at quad 129 (128 x 80 + 80 bytes > 10240): 1.5 times
    // the need; indices at quad 171.
    EXPECT_EQ(ui->vertices().capacity, (128u * 80 + 80) * 3 / 2);
    EXPECT_EQ(ui->indices().capacity, (170u * 24 + 24) * 3 / 2);
    frame(nullptr);
    EXPECT_EQ(ui->stale_object_count(), 0u);
    EXPECT_EQ(ui->vertices().capacity, (128u * 80 + 80) * 3 / 2);

    // One geometry larger than the whole buffer lands at the start of a new
    // one.
    createUi();
    std::vector<uiengine::Vertex> vertices;
    std::vector<std::uint32_t> indices;
    for (std::uint32_t i = 0; i < 150; ++i) {
        const Quad quad(float(i % 15) * 4, float(i / 15) * 4, float(i % 15) * 4 + 2, float(i / 15) * 4 + 2, red);
        for (std::uint32_t index : quad.indices) {
            indices.push_back(index + std::uint32_t(vertices.size()));
        }
        vertices.insert(vertices.end(), std::begin(quad.vertices), std::end(quad.vertices));
    }
    frame([&] { ui->render_geometry(vertices.data(), int(vertices.size()), indices.data(), int(indices.size()), 0, {}); });
    EXPECT_EQ(ui->vertices().capacity, 600u * 20 * 3 / 2);
    EXPECT_TRUE(near(pixel(57, 37), red_rgba));
    EXPECT_TRUE(near(pixel(1, 1), red_rgba));
}

TEST_F(RenderInterfaceTest, MultisampledLayerIsResolvedAndComposited) {
    test_hooks::set_ui_layer_sample_count(4);
    createUi();
    ASSERT_EQ(ui->sample_count(), 4u);

    // A frame without geometry composites a fully transparent layer.
    frame(nullptr);
    for (const auto& [x, y] : {std::pair {0u, 0u}, {32u, 24u}, {63u, 47u}}) {
        EXPECT_TRUE(near(pixel(x, y), game_rgba)) << x << ", " << y;
    }
    frame([&] {
        Quad(8, 8, 24, 24, red).draw(*ui);
        Quad(30, 8, 40, 18, {0, 255, 0, 255}).draw(*ui, 1);
    });
    EXPECT_TRUE(near(pixel(16, 16), red_rgba));
    EXPECT_TRUE(near(pixel(35, 12), game_rgba));
    EXPECT_TRUE(near(pixel(40, 40), game_rgba));

    // A new frame size rebuilds the layer before drawing.
    makeTarget(96, 72);
    frame([&] { Quad(70, 50, 90, 70, red).draw(*ui); });
    EXPECT_TRUE(near(pixel(80, 60), red_rgba));
    EXPECT_TRUE(near(pixel(50, 30), game_rgba));
}

// The single-sample blend of `source` over an opaque `destination`: colour =
// source x alpha + destination x (1 - alpha).
Rgba over(const Rgba& destination, uiengine::Colour source) {
    const double alpha = source.a / 255.0;
    const auto mix = [&](int from, int onto) { return int(from * alpha + onto * (1.0 - alpha) + 0.5); };
    return {mix(source.r, destination[0]), mix(source.g, destination[1]), mix(source.b, destination[2]), 255};
}

// One page drawn straight into the frame and through the multisampled layer
// over the game's picture: an opaque panel, a translucent spot over it and
// over the game, a second one over the first and over the game, and a
// translucent shade (a modal's backdrop) over the lower rows. Both give the
// single-sample blend at every spot, and the same picture within the
// resolve's rounding.
TEST_F(RenderInterfaceTest, MultisampledLayerGivesTheSingleSamplePicture) {
    constexpr uiengine::Colour panel {200, 40, 60, 255};
    constexpr uiengine::Colour green {0, 255, 0, 128};
    constexpr uiengine::Colour blue {0, 0, 255, 64};
    constexpr uiengine::Colour shade {0, 0, 0, 96};
    const auto page = [&] {
        Quad(4, 4, 28, 20, panel).draw(*ui);
        Quad(16, 12, 40, 28, green).draw(*ui);
        Quad(36, 26, 60, 40, blue).draw(*ui);
        Quad(0, 36, width, height, shade).draw(*ui);
    };
    const Rgba panel_rgba {panel.r, panel.g, panel.b, 255};
    const Rgba green_over_game = over(game_rgba, green);
    struct Spot {
        std::uint32_t x;
        std::uint32_t y;
        Rgba colour;
    };
    const Spot spots[] = {
        {8, 8, panel_rgba},
        {22, 16, over(panel_rgba, green)},
        {36, 24, green_over_game}, // green 160
        {38, 27, over(green_over_game, blue)},
        {50, 30, over(game_rgba, blue)},
        {50, 38, over(over(game_rgba, blue), shade)},
        {10, 42, over(game_rgba, shade)},
        {60, 4, game_rgba},
    };
    ASSERT_EQ(spots[2].colour[1], 160);

    std::vector<std::uint8_t> pictures[2];
    const std::uint32_t sample_counts[2] = {1, 4};
    for (int i = 0; i < 2; ++i) {
        test_hooks::set_ui_layer_sample_count(sample_counts[i]);
        createUi();
        ASSERT_EQ(ui->sample_count(), sample_counts[i]);
        frame(page);
        for (const Spot& spot : spots) {
            EXPECT_TRUE(near(pixel(spot.x, spot.y), spot.colour)) << spot.x << ", " << spot.y << " with " << sample_counts[i] << " samples";
        }
        pictures[i] = pixels;
    }
    int worst = 0;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width * 4; ++x) {
            const std::size_t at = std::size_t(y) * pitch + x;
            worst = std::max(worst, std::abs(int(pictures[0][at]) - int(pictures[1][at])));
        }
    }
    EXPECT_LE(worst, 2);
}

TEST_F(RenderInterfaceTest, AFrameOfNoSizeDrawsNothing) {
    for (std::uint32_t samples : {8u, 4u}) {
        test_hooks::set_ui_layer_sample_count(samples);
        createUi();
        list->begin();
        ui->start(list.get(), 0, 0);
        Quad(0, 0, 8, 8, red).draw(*ui);
        ui->end(list.get(), framebuffer.get());
        list->end();
        submitAndWait();
        EXPECT_EQ(ui->texture_table_size(), 0u) << samples;
    }
}

TEST_F(RenderInterfaceTest, WithoutPipelinesNothingIsDrawnAndThatIsSaidOnce) {
    RefusingDevice refusing(device.get());
    refusing.refuse_pipelines = true;
    const std::string said = "The UI's pipelines could not be created; the UI is not drawn.\n";
    testing::internal::CaptureStderr();
    createUi(&refusing);
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_NE(output.find(said), std::string::npos) << output;
    EXPECT_EQ(output.find(said), output.rfind(said));

    testing::internal::CaptureStderr();
    frame([&] { Quad(0, 0, width, height, red).draw(*ui); });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(near(pixel(16, 16), game_rgba));
}

TEST_F(RenderInterfaceTest, TextureThatCannotBeMadeFailsGenerate) {
    RefusingDevice refusing(device.get());
    createUi(&refusing);
    refusing.refuse_textures = true;
    const std::uint8_t texel[] = {1, 2, 3, 4};
    uiengine::TextureHandle handle = 0;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ui->generate_texture(handle, texel, {1, 1}));
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(ui->has_texture(handle));
    // Without its 1x1 texture, a draw with handle 0 draws nothing.
    testing::internal::CaptureStderr();
    frame([&] { Quad(0, 0, width, height, red).draw(*ui); });
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(near(pixel(16, 16), game_rgba));
    EXPECT_EQ(ui->texture_table_size(), 0u);
}

} // namespace
} // namespace talvexui::test
