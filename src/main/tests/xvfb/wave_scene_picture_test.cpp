// A wave's frame as the player would see it: the wave scene (the game's own
// code wrote the frame's list, vertices, matrices and textures into guest
// memory) handed to the renderer in a window, as the graphics task of that
// frame, drawn on lavapipe and compared with its golden picture. Pixels on
// a one-pixel band along the golden's colour edges are not compared
// (rasterisers may place edges differently); all others within 2.
//
// Built into the translated tests (the wave scene's fixture is theirs) where
// the renderer is part of the build.
#include "rendering/milestone_frame.h"
#include "rendering/wave_scene.h"

#include "frame_harness.h"
#include "image_support.h"
#include "window_support.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using wave_scene::WaveSceneTest;

// The pixels within one pixel of a colour step of more than `step` in the
// picture: the band where edges fall.
vantil::test::Image wave_picture_edge_band(const vantil::test::Image& picture, int step) {
    vantil::test::Image band(picture.width, picture.height, {0, 0, 0, 0});
    const auto differs = [&](std::uint32_t x, std::uint32_t y, std::uint32_t u, std::uint32_t v) {
        const auto a = picture.rgb(x, y);
        const auto b = picture.rgb(u, v);
        for (std::size_t c = 0; c < 3; ++c) {
            if (std::abs(int {a[c]} - int {b[c]}) > step) {
                return true;
            }
        }
        return false;
    };
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        for (std::uint32_t x = 0; x < picture.width; ++x) {
            const bool right = x + 1 < picture.width && differs(x, y, x + 1, y);
            const bool below = y + 1 < picture.height && differs(x, y, x, y + 1);
            if (right || below) {
                for (std::uint32_t v = y == 0 ? 0 : y - 1; v <= std::min(y + 1, picture.height - 1); ++v) {
                    for (std::uint32_t u = x == 0 ? 0 : x - 1; u <= std::min(x + 1, picture.width - 1); ++u) {
                        band.set(u, v, {255, 255, 255, 255});
                    }
                }
            }
        }
    }
    return band;
}

::testing::AssertionResult wave_picture_matches_golden(const vantil::test::Image& picture, const std::string& name) {
    const std::string path = std::string(WAVE_PICTURE_GOLDEN_DIR) + "/" + name + ".png";
    const char* update = std::getenv("TALVEX_UPDATE_GOLDEN");
    if (update != nullptr && std::string(update) == "1") {
        vantil::test::writePng(path, picture);
        return ::testing::AssertionSuccess();
    }
    if (!std::filesystem::exists(path)) {
        return ::testing::AssertionFailure() << "golden picture " << path << " is missing; the grab is "
                                             << vantil::test::outputPath(name + ".png") << " (TALVEX_UPDATE_GOLDEN=1 writes it)";
    }
    const vantil::test::Image expected = vantil::test::readPng(path);
    const vantil::test::Image band = wave_picture_edge_band(expected, 24);
    return vantil::test::imagesMatch(picture, expected, name, {.tolerance = 2, .ignore = &band});
}

// A scene fixture whose tests need the X display the test run starts.
template <class Scene>
class OnDisplay : public Scene {
protected:
    void SetUp() override {
        if (!vantil::test::TestWindow::displayAvailable()) {
            GTEST_SKIP() << "no X display (the test run starts Xvfb)";
        }
        Scene::SetUp();
    }
};
using WaveScenePictureTest = OnDisplay<WaveSceneTest>;

// The frame's colour image (the last one its list sets, after the depth
// buffer's clear) drawn by the renderer from guest memory as it stands, and
// grabbed under `name`.
vantil::test::Image draw_frame(std::uint8_t* rdram, harness::FrameDriver::SubmittedList list, const std::string& name) {
    std::uint32_t framebuffer = 0;
    for (std::uint32_t at = list.start; at < list.end; at += 8) {
        if (talvex::load_u32(rdram, at) >> 24 == 0xFFu) {
            framebuffer = talvex::load_u32(rdram, at + 4);
        }
    }
    EXPECT_NE(framebuffer, korvalis::game::frame::depth_buffer_physical);

    Ostrel::test::FrameHarness renderer;
    EXPECT_TRUE(renderer.ready());
    renderer.loadGuestMemory(std::span<const std::uint8_t>(rdram, Ostrel::test::FrameHarness::guestMemorySize));
    renderer.showColorImage(framebuffer & 0x1FFFFFFFu);
    // The same task a few times, each presented before the next, so that
    // the last has reached the window when it is grabbed.
    for (int frame = 0; frame < 3; ++frame) {
        renderer.runFrame(list.start);
        renderer.waitForPresents();
    }
    vantil::test::Image shown = renderer.grab(name);
    renderer.end();
    return shown;
}

TEST_F(WaveScenePictureTest, TheWavesFrameIsDrawnByTheRenderer) {
    const auto list = play_to_scene_frame();
    ASSERT_NE(list.start, 0u);
    EXPECT_TRUE(wave_picture_matches_golden(draw_frame(rdram, list, "wave_scene"), "wave_scene"));
}

using EffectsScenePictureTest = OnDisplay<wave_scene::EffectsSceneTest>;

TEST_F(EffectsScenePictureTest, ShotsAndExplosionsAreDrawnByTheRenderer) {
    const auto kept = play_effects_scene();
    ASSERT_EQ(kept.size(), 2u);
    const char* names[] = {"wave_effects_a", "wave_effects_b"};
    for (std::size_t k = 0; k < kept.size(); ++k) {
        std::copy(kept[k].memory.begin(), kept[k].memory.end(), rdram);
        EXPECT_TRUE(wave_picture_matches_golden(draw_frame(rdram, kept[k].list, names[k]), names[k]));
    }
}

using MilestonePictureTest = OnDisplay<milestone::MilestoneSceneTest>;

// The milestone frame: the wave mesh in the level's colours behind the
// scene, the caption, the status overlay and the pak notice; for one player
// and for two.
TEST_F(MilestonePictureTest, AFrameOfTheGameIsDrawnByTheRenderer) {
    const auto list = play_milestone_frame();
    ASSERT_NE(list.start, 0u);
    EXPECT_TRUE(wave_picture_matches_golden(draw_frame(rdram, list, "milestone_frame"), "milestone_frame"));
}

TEST_F(MilestonePictureTest, TwoPlayersFrameIsDrawnByTheRenderer) {
    two_players = true;
    const auto list = play_milestone_frame();
    ASSERT_NE(list.start, 0u);
    EXPECT_TRUE(wave_picture_matches_golden(draw_frame(rdram, list, "milestone_two_players"), "milestone_two_players"));
}

} // namespace
