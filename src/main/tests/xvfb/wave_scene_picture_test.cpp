// A wave's frame as the player would see it: the wave scene (the game's own
// code wrote the frame's list, vertices, matrices and textures into guest
// memory) handed to the renderer in a window, as the graphics task of that
// frame, drawn on lavapipe and compared with its golden picture
// (game_picture.h).
//
// Built into the translated tests (the wave scene's fixture is theirs) where
// the renderer is part of the build.
#include "game_picture.h"
#include "rendering/milestone_frame.h"
#include "rendering/wave_scene.h"

#include <algorithm>
#include <string>

namespace {

using wave_scene::WaveSceneTest;

::testing::AssertionResult wave_picture_matches_golden(const vantil::test::Image& picture, const std::string& name) {
    return game_picture::matches_golden(picture, WAVE_PICTURE_GOLDEN_DIR, name);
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

vantil::test::Image draw_frame(std::uint8_t* rdram, harness::FrameDriver::SubmittedList list, const std::string& name) {
    return game_picture::draw_frame(rdram, list.start, list.end, name);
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
