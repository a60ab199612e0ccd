// The milestone frame (rendering/milestone_frame.h): a frame of the wave
// drawn by the game's own code with every drawing routine real, kept as
// golden list text for one player, for two players and for a 16:9 window
// with the expanding aspect option. Beside the goldens, the checks name what
// the frame must hold: the wave mesh first, in the level's colours; the
// caption's glyphs in the scene; the status overlay and the pak notice
// after it.
#include "rendering/milestone_frame.h"

#include "native_hooks/settings.h"
#include "nucleon/graphics_config.h"
#include "translated/game/palette.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using milestone::MilestoneSceneTest;
namespace rendering = korvalis::game::rendering;
namespace player_record = korvalis::game::players::player_record;

int wide_width = 0;
int wide_height = 0;
void wide_window(int* w, int* h) {
    *w = wide_width;
    *h = wide_height;
}

// The font glyphs the list loads from `from` on, in order (each glyph's
// G_SETTIMG of the font images).
std::vector<std::int32_t> glyph_loads(const std::string& text, std::size_t from) {
    namespace hud = korvalis::game::hud;
    std::vector<std::int32_t> glyphs;
    for (std::size_t at = text.find("FD900000 ", from); at != std::string::npos; at = text.find("FD900000 ", at + 1)) {
        const auto address = static_cast<std::uint32_t>(std::stoul(text.substr(at + 9, 8), nullptr, 16));
        glyphs.push_back(static_cast<std::int32_t>((address - hud::font_images) / hud::font_image_size));
    }
    return glyphs;
}

// Where `run` first appears in `glyphs` as consecutive loads from `from`
// on; -1 when it does not.
std::ptrdiff_t loads_run(const std::vector<std::int32_t>& glyphs, const std::vector<std::int32_t>& run, std::ptrdiff_t from = 0) {
    const auto found = std::search(glyphs.begin() + std::max<std::ptrdiff_t>(from, 0), glyphs.end(), run.begin(), run.end());
    return found == glyphs.end() ? -1 : found - glyphs.begin();
}

// The glyphs of a number's digits (glyph 36 + digit), first to last or,
// as a right-aligned number is drawn, last to first.
std::vector<std::int32_t> digit_glyphs(std::uint32_t value, bool last_first) {
    std::vector<std::int32_t> glyphs;
    for (const char c : std::to_string(value)) {
        glyphs.push_back(36 + (c - '0'));
    }
    if (last_first) {
        std::reverse(glyphs.begin(), glyphs.end());
    }
    return glyphs;
}

class MilestoneFrameTest : public MilestoneSceneTest {
protected:
    void TearDown() override {
        native_hooks::test_hooks::reset_native_hooks();
        nucleon::renderer::store_graphics_config(nucleon::renderer::GraphicsConfig {});
        MilestoneSceneTest::TearDown();
    }
    std::string frame_text() {
        const auto list = play_milestone_frame();
        EXPECT_NE(list.start, 0u);
        return harness::display_list_text(rdram, list.start, list.end, true);
    }
};

TEST_F(MilestoneFrameTest, AFrameOfTheGameIsDrawnFromItsOwnLists) {
    const std::string text = frame_text();
    // The level colour set-up filled the pair from the level's colour entry;
    // the mesh's vertex 0 is the even mix of its two colours.
    EXPECT_EQ(image.read_s32(rendering::backdrop_kind), 0);
    namespace sequences = korvalis::game::sequences;
    const std::uint32_t pair[6] = {sequences::backdrop_colour_a, sequences::backdrop_colour_c, sequences::backdrop_colour_e,
        sequences::backdrop_colour_b, sequences::backdrop_colour_d, sequences::backdrop_colour_f};
    for (std::uint32_t k = 0; k < 6; ++k) {
        EXPECT_EQ(image.read_s32(pair[k]), milestone::level_colour_bytes[k]) << k;
    }
    // The wave's colour set-up started the group's ramp, which has been
    // recolouring palette entry 1 between colours 1 and 2 every frame.
    namespace colours = korvalis::game::colours;
    const std::uint32_t ramp = colours::anim_entry::at(0);
    EXPECT_EQ(image.read_byte(ramp + colours::anim_entry::palette_index), milestone::ramp_palette_entry);
    EXPECT_NE(image.read_byte(ramp + colours::anim_entry::mode) & colours::active_bit, 0);
    EXPECT_GT(image.read_s32(ramp + colours::anim_entry::phase), 0);
    const std::vector<std::uint8_t> ramped = image.read_bytes(korvalis::game::palette::game_palette + 4 * milestone::ramp_palette_entry, 3);
    EXPECT_NE(ramped, (std::vector<std::uint8_t> {255, 60, 40})) << "moved off colour 1";
    const std::size_t mesh = text.find("040040FF");
    ASSERT_NE(mesh, std::string::npos) << "the wave mesh";
    const std::uint32_t mesh_vertices = static_cast<std::uint32_t>(std::stoul(text.substr(mesh + 9, 8), nullptr, 16));
    for (std::uint32_t c = 0; c < 3; ++c) {
        EXPECT_EQ(image.read_byte(mesh_vertices + 12 + c), (milestone::level_colour_bytes[c] + milestone::level_colour_bytes[3 + c]) / 2)
            << c;
    }
    // The scene after the mesh, the caption "WAVE 3" in it (glyphs 22, 0,
    // 21, 4 and 39), then the status overlay with the player's score (its
    // digits last first), then the notice "PAK IN USE" (its letters first
    // to last, spaces skipped).
    const std::size_t scene = text.find("G_VTX", mesh + 8);
    ASSERT_NE(scene, std::string::npos);
    const std::vector<std::int32_t> glyphs = glyph_loads(text, scene);
    const std::ptrdiff_t caption = loads_run(glyphs, {22, 0, 21, 4, 39});
    const std::uint32_t points = image.read_word(player_record::at(0) + player_record::score);
    EXPECT_GT(points, 0u);
    const std::ptrdiff_t score = loads_run(glyphs, digit_glyphs(points, true), caption);
    const std::ptrdiff_t notice = loads_run(glyphs, {15, 0, 10, 8, 13, 20, 18, 4}, score);
    EXPECT_GE(caption, 0) << "the caption";
    EXPECT_GT(score, caption) << "the score after the caption";
    EXPECT_GT(notice, score) << "the pak notice after the score";
    harness::expect_golden("milestone_frame_list", text);
}

TEST_F(MilestoneFrameTest, TwoPlayersShowBothStatusPanels) {
    two_players = true;
    const std::string text = frame_text();
    // Player 0's score on the left (first digit first) and player 1's 4250
    // on the right (last digit first).
    const std::vector<std::int32_t> glyphs = glyph_loads(text, 0);
    const std::ptrdiff_t caption = loads_run(glyphs, {22, 0, 21, 4, 39});
    EXPECT_GE(caption, 0);
    EXPECT_GT(loads_run(glyphs, digit_glyphs(image.read_word(player_record::at(0) + player_record::score), false), caption), caption);
    EXPECT_GT(loads_run(glyphs, digit_glyphs(4250, true), caption), caption);
    harness::expect_golden("milestone_frame_two_players_list", text);
}

TEST_F(MilestoneFrameTest, AWideWindowWidensTheBackdropAndShiftsTheStatusColumns) {
    const std::string narrow = frame_text();
    const std::int32_t narrow_width = image.read_s32(rendering::backdrop_view_width);
    const std::int32_t narrow_height = image.read_s32(rendering::backdrop_view_height);
    TearDown();
    SetUp();
    nucleon::renderer::GraphicsConfig config;
    config.ar_option = 1; // "Expand"
    nucleon::renderer::store_graphics_config(config);
    wide_width = 1280;
    wide_height = 720;
    native_hooks::set_window_size_source(wide_window);
    const std::string wide = frame_text();
    EXPECT_GT(image.read_s32(rendering::backdrop_view_width), narrow_width + narrow_width / 4) << "the layer area a third wider";
    EXPECT_EQ(image.read_s32(rendering::backdrop_view_height), narrow_height);
    EXPECT_NE(wide, narrow);
    harness::expect_golden("milestone_frame_wide_list", wide);
}

} // namespace
