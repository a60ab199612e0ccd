// A document drawn by the UI engine through the render interface on
// lavapipe equals the engine's own reference picture of it (its software
// render interface, which draws the same geometry with straight-alpha
// blending and the scissor).

#include <cmath>
#include <map>
#include <string>

#include "image_support.h"
#include "soft_render.h"
#include "ui_gpu_fixture.h"
#include "uiengine/uiengine.h"

namespace talvexui::test {
namespace {

// Hands every call of the engine to both render interfaces, each with its
// own texture handles (the GPU interface's are the ones the engine sees).
class BothRenders final : public uiengine::RenderInterface {
public:
    // Keeps references only; both interfaces must outlive this object.
    BothRenders(uiengine::RenderInterface& gpu, uitest::SoftwareRender& soft) : gpu_(gpu), soft_(soft) {}

    // The engine knows only GPU handles, so the GPU side takes `texture` as it is while the
    // software side gets its counterpart from the map.
    void render_geometry(const uiengine::Vertex* vertices, int vertex_count, const std::uint32_t* indices, int index_count,
        uiengine::TextureHandle texture, uiengine::Vector2f translation) override {
        gpu_.render_geometry(vertices, vertex_count, indices, index_count, texture, translation);
        soft_.render_geometry(vertices, vertex_count, indices, index_count, soft_handle(texture), translation);
    }
    void enable_scissor_region(bool enable) override {
        gpu_.enable_scissor_region(enable);
        soft_.enable_scissor_region(enable);
    }
    void set_scissor_region(int x, int y, int width, int height) override {
        gpu_.set_scissor_region(x, y, width, height);
        soft_.set_scissor_region(x, y, width, height);
    }
    // The GPU's answer, handle and size are what the engine sees. The software load runs beside
    // it, and its success only decides whether the handle gets a counterpart.
    bool load_texture(uiengine::TextureHandle& handle, uiengine::Vector2i& dimensions, const std::string& source) override {
        uiengine::TextureHandle soft_handle = 0;
        uiengine::Vector2i soft_dimensions;
        const bool loaded = gpu_.load_texture(handle, dimensions, source);
        if (soft_.load_texture(soft_handle, soft_dimensions, source)) {
            handles_[handle] = soft_handle;
        }
        return loaded;
    }
    bool generate_texture(uiengine::TextureHandle& handle, const std::uint8_t* rgba, uiengine::Vector2i dimensions) override {
        // This local hides the member function of the same name within the method.
        uiengine::TextureHandle soft_handle = 0;
        const bool made = gpu_.generate_texture(handle, rgba, dimensions);
        if (soft_.generate_texture(soft_handle, rgba, dimensions)) {
            handles_[handle] = soft_handle;
        }
        return made;
    }
    void release_texture(uiengine::TextureHandle handle) override {
        gpu_.release_texture(handle);
        // A handle without a counterpart is released on the GPU side alone. Erasing the entry
        // keeps a later lookup from returning a software handle that is already released.
        if (const auto found = handles_.find(handle); found != handles_.end()) {
            soft_.release_texture(found->second);
            handles_.erase(found);
        }
    }
    void set_transform(const uiengine::Matrix4f* transform) override {
        gpu_.set_transform(transform);
        soft_.set_transform(transform);
    }

private:
    // Gives 0, the handle of untextured geometry, for a handle that has no counterpart, which
    // includes 0 itself.
    uiengine::TextureHandle soft_handle(uiengine::TextureHandle handle) const {
        const auto found = handles_.find(handle);
        return found != handles_.end() ? found->second : 0;
    }

    uiengine::RenderInterface& gpu_;
    uitest::SoftwareRender& soft_;
    // From the GPU handle the engine holds to the software renderer's handle for the same texture.
    std::map<uiengine::TextureHandle, uiengine::TextureHandle> handles_;
};

class QuietSystem final : public uiengine::SystemInterface {
public:
    // Time stands still, so nothing in the picture can depend on when the test runs.
    double elapsed_time() override { return 0.0; }
};

// Runs the real engine once per test with BothRenders in between, so that a single render pass
// fills the GPU target and the software picture from the same geometry.
class ReferencePictureTest : public UiGpuTest {
protected:
    // Shared by the GPU target, the engine's context and the software picture; the comparison goes
    // pixel by pixel, so the three must agree.
    static constexpr int picture_width = 128;
    static constexpr int picture_height = 96;

    void SetUp() override {
        UiGpuTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so without this check
        // the code below would go on with a half-made fixture.
        if (HasFatalFailure()) {
            return;
        }
        makeTarget(picture_width, picture_height);
        createUi();
        // Needs `ui`, so it comes after createUi().
        both = std::make_unique<BothRenders>(*ui, soft);
        // Both interfaces are in place before initialise(), and the engine is given bare pointers
        // to members of this fixture.
        uiengine::set_system_interface(&system);
        uiengine::set_render_interface(both.get());
        ASSERT_TRUE(uiengine::initialise());
        context = uiengine::create_context("reference", {picture_width, picture_height});
        ASSERT_NE(context, nullptr);
    }
    void TearDown() override {
        // The reverse of SetUp: the engine lets go first, while the interfaces it points to still
        // exist, then the wrapper, and last the base fixture with the GPU interface that the
        // wrapper refers to.
        uiengine::test_hooks::reset_engine();
        both.reset();
        UiGpuTest::TearDown();
    }

    // Draws the shown documents through both interfaces; the GPU's picture
    // as an image.
    vantil::test::Image draw() {
        // Brings layout up to date before the geometry is drawn.
        context->update();
        // The same colour as the GPU frame's background, so translucent parts blend over equal
        // pixels. It also wipes what an earlier draw left.
        soft.clear({32, 64, 128, 255});
        frame([&] { context->render(); });
        vantil::test::Image image(picture_width, picture_height);
        for (std::uint32_t y = 0; y < std::uint32_t(picture_height); ++y) {
            for (std::uint32_t x = 0; x < std::uint32_t(picture_width); ++x) {
                const Rgba p = pixel(x, y);
                image.set(x, y, {std::uint8_t(p[0]), std::uint8_t(p[1]), std::uint8_t(p[2]), std::uint8_t(p[3])});
            }
        }
        return image;
    }
    // Meaningful only after draw(), which fills the software picture. Alpha is set to 255 to
    // compare with the GPU's target, which stays opaque.
    vantil::test::Image reference() const {
        vantil::test::Image image(picture_width, picture_height);
        for (int y = 0; y < picture_height; ++y) {
            for (int x = 0; x < picture_width; ++x) {
                const uiengine::Colour c = soft.pixel(x, y);
                image.set(std::uint32_t(x), std::uint32_t(y), {c.r, c.g, c.b, 255});
            }
        }
        return image;
    }

    QuietSystem system;
    uitest::SoftwareRender soft {picture_width, picture_height};
    std::unique_ptr<BothRenders> both;
    // Not deleted here; TearDown resets the engine instead.
    uiengine::Context* context = nullptr;
};

// The theme's borders (1.1 dp) at the density of a 480-pixel-high window,
// as the UI sets it, are half a pixel wide; wider borders, translucent
// fills and borders, uneven radii and a clipped child beside them.
TEST_F(ReferencePictureTest, BorderedRoundedTranslucentAndClippedBoxesMatchTheEngineReference) {
    // The ratio is 0.444, so a border of 1.1dp comes to 0.49 pixels, and the radii of 12dp and 4dp
    // to 5.3 and 1.8 pixels.
    context->set_density_independent_pixel_ratio(480.0f / 1080.0f);
    // #inside starts at 24 and is at least 60 wide, so it reaches 84 or more in a parent 56 wide:
    // its right side, rounded corners included, must be cut by the scissor.
    uiengine::Document* document = context->load_document_from_memory(R"(
<rml><head><style>
  body { width: 100%; height: 100%; }
  div { position: absolute; }
  #panel { left: 4px; top: 4px; width: 52px; height: 34px; background-color: #1d2a44; border: 2px #f0c828; border-radius: 10px; }
  #glass { left: 64px; top: 4px; width: 56px; height: 34px; background-color: #ffffff40; border: 3px #ff4040a0; border-radius: 8px 14px; }
  #button { left: 4px; top: 46px; width: 52px; height: 20px; background-color: #ffffff10; border: 1.1dp #e0e0e0c0; border-radius: 12dp; }
  #input { left: 4px; top: 72px; width: 52px; height: 17px; border: 1.1dp #e0e0e0; border-radius: 4dp; }
  #clip { left: 64px; top: 46px; width: 56px; height: 42px; overflow: hidden; background-color: #202020; }
  #inside { left: 24px; top: 8px; width: 60px; height: 26px; background-color: #30d03060; border: 2px #30d030; border-radius: 12px; }
</style></head>
<body><div id="panel"/><div id="glass"/><div id="button"/><div id="input"/>
<div id="clip"><div id="inside"/></div></body></rml>)",
        "reference.rml");
    document->show();
    // draw() has to come before reference(), as it is the call that renders into the software
    // picture too.
    const vantil::test::Image actual = draw();
    const vantil::test::Image expected = reference();
    // Written before the comparison, so the engine's picture is there to look at when the match
    // fails.
    soft.write_png(vantil::test::outputPath("reference_picture_engine.png"));
    EXPECT_TRUE(vantil::test::imagesMatch(actual, expected, "reference_picture", {.tolerance = 2}));

    // The thin borders are whole: the middle of each straight edge shows
    // the border over the frame's colour.
    for (const char* id : {"button", "input"}) {
        SCOPED_TRACE(id);
        const uiengine::Element* element = document->element_by_id(id);
        ASSERT_NE(element, nullptr);
        const uiengine::Vector2f at = element->absolute_offset();
        const uiengine::Vector2f size = element->box_size();
        // Floor for the near edges and ceiling less one for the far ones give the outermost pixels
        // the box touches, even partly. A box from 4 to 56.98 gives 4 and 56, and one ending
        // exactly at 57 also gives 56.
        const std::uint32_t left = std::uint32_t(std::floor(at.x));
        const std::uint32_t top = std::uint32_t(std::floor(at.y));
        const std::uint32_t right = std::uint32_t(std::ceil(at.x + size.x)) - 1;
        const std::uint32_t bottom = std::uint32_t(std::ceil(at.y + size.y)) - 1;
        // The middle of an edge is clear of the rounded corners, where the border may not reach
        // the outermost row or column.
        const std::uint32_t middleX = std::uint32_t(at.x + size.x / 2);
        const std::uint32_t middleY = std::uint32_t(at.y + size.y / 2);
        // Red must be above 92 and green above 124, well over the frame's 32 and 64. Blue is left
        // out because the frame's own blue is already 128.
        const auto lit = [&](std::uint32_t x, std::uint32_t y) {
            const vantil::test::Rgba p = actual.at(x, y);
            return p[0] > game_rgba[0] + 60 && p[1] > game_rgba[1] + 60;
        };
        EXPECT_TRUE(lit(middleX, top)) << "top edge";
        EXPECT_TRUE(lit(middleX, bottom)) << "bottom edge";
        EXPECT_TRUE(lit(left, middleY)) << "left edge";
        EXPECT_TRUE(lit(right, middleY)) << "right edge";
    }
}

} // namespace
} // namespace talvexui::test
