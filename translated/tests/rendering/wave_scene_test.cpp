// A wave's scene drawn by the game's own code: the wave of the wave tests
// played through the frame driver's drawing mode over the real render
// instances, scene pass, floor, models, faces and emitters, with fixture
// cube models (plain, textured, mesh-stream) for the player, the enemies and
// the shots, a round arena with a fixture RGBA16 floor and a fixed camera
// over it (rendering/wave_scene.h). At a fixed frame
// with kills in flight the submitted list, with the lists it calls, is kept
// as golden text (a regression check).
#include "rendering/wave_scene.h"

namespace {

using namespace harness::wave_play;
using wave_scene::WaveSceneTest;

TEST_F(WaveSceneTest, AFrameOfTheWaveIsDrawnByTheGamesCode) {
    const auto list = play_to_scene_frame();
    ASSERT_NE(list.start, 0u);
    const std::string text = harness::display_list_text(rdram, list.start, list.end, true);
    EXPECT_NE(text.find("G_VTX"), std::string::npos);
    // Every live enemy and the player inside the camera's view: each model
    // loads its matrix unless the camera culls it.
    int models = 0;
    for (const std::uint32_t o : arena().listed()) {
        const std::uint8_t cls = image.read_byte(o + object_record::object_class);
        models += cls == class_enemy || cls == class_player ? 1 : 0;
    }
    EXPECT_GT(models, 5);
    EXPECT_GE(image.read_s32(rendering::frame_stats + rendering::frame_stats_field::matrices), models) << "a model culled by the camera";
    harness::expect_golden("wave_scene_list", text);
}

} // namespace
