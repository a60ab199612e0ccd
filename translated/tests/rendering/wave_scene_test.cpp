// A wave's scene drawn by the game's own code: the wave of the wave tests
// played through the frame driver's drawing mode over the real render
// instances, scene pass, floor, models, faces and emitters, with fixture
// cube models (plain, textured, mesh-stream) for the player, the enemies and
// the shots, a round arena with a fixture RGBA16 floor and a fixed camera
// over it (rendering/wave_scene.h). At a fixed frame
// with kills in flight the submitted list, with the lists it calls, is kept
// as golden text (a regression check).
#include "rendering/wave_scene.h"

#include <algorithm>

namespace {

using namespace harness::wave_play;
using wave_scene::EffectsSceneTest;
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

TEST_F(EffectsSceneTest, ShotsAndExplosionsAreDrawnInTheWavesFrames) {
    const auto kept = play_effects_scene();
    ASSERT_EQ(kept.size(), 2u);
    const char* names[] = {"wave_effects_list_a", "wave_effects_list_b"};
    for (std::size_t k = 0; k < kept.size(); ++k) {
        SCOPED_TRACE(names[k]);
        std::copy(kept[k].memory.begin(), kept[k].memory.end(), rdram);
        const std::string text = harness::display_list_text(rdram, kept[k].list.start, kept[k].list.end, true);
        // Every family shows its own commands: the glow band's culling
        // switch, the shots' fans, the light bars' twelve vertices, the
        // shadows' eleven and the ray cross's quads.
        for (const char* word : {"B6000000 00002000", "0400207F", "04002CAF", "0400248F", "040030BF", "0400103F"}) {
            EXPECT_NE(text.find(word), std::string::npos) << word;
        }
        harness::expect_golden(names[k], text);
    }
}

} // namespace
