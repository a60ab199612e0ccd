#pragma once
// The milestone frame: a frame of the game drawn from the game's own display
// lists with every drawing routine real. It is the wave scene (wave_scene.h)
// with the level's backdrop, the wave mesh (kind 0), in the level's colour
// pair (colour mode 2) as the level colour set-up takes it from the level
// and colour tables; a wave caption shown once and moved every frame as the
// play code moves its captions; a colour-ramp group the wave's colour set-up
// starts, which recolours the palette entry of the sprites' and sparks'
// colour; and the status overlay through hud_player_status. The game data
// the ROM would hold is written here: the font's 58 glyph images and
// palette, the glyphs' class-9 records, the HUD's label, letters and life
// icon (harness/hud_data.h, shared with stage D's image). Kept as list text (milestone_frame_test.cpp) and drawn by the
// renderer (the program's wave picture test).
#include "harness/hud_data.h"
#include "rendering/wave_scene.h"

#include "translated/game/clock.h"
#include "translated/game/colours.h"
#include "translated/game/hud.h"
#include "translated/game/sequences.h"
#include "translated/game/text_objects.h"

#include <cstdint>
#include <string>
#include <vector>

namespace milestone {

using namespace harness::wave_play;

constexpr std::uint32_t caption_handle_word = 0x8067E000u;
constexpr std::uint32_t caption_string = 0x8067E010u;
constexpr std::uint32_t glyph_animations = 0x8067E100u; // the glyphs' animation list: animation 0
constexpr std::uint32_t command_scratch = 0x8067E200u;
// The level's colour-table entry: colour A (r, g, b), then colour B.
using harness::hud_data::level_colour_bytes;
using harness::hud_data::level_colour_entry;
// The wave's colour group: one ramp of palette entry 1 from colour 1 to
// colour 2 of the animation colour table, mirrored, at speed 0x800.
constexpr std::int16_t ramp_group = 6;
constexpr std::uint32_t ramp_palette_entry = 1;
constexpr std::int32_t caption_row = -300; // the caption's y, as the intro's second row

class MilestoneSceneTest : public wave_scene::WaveSceneTest {
protected:
    MilestoneSceneTest() { status_overlay = true; }

    void describe_wave(harness::WaveBuilder& w) override {
        WaveSceneTest::describe_wave(w);
        w.colour(ramp_group, 0);
    }

    void SetUp() override {
        WaveSceneTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        // The matrix area as the boot's first list leaves it: the status
        // overlay of the first play frame, drawn before any frame end, puts
        // its projection there.
        image.word(korvalis::game::frame::matrix_area_word, korvalis::game::frame::matrix_area);
        font_data();
        colour_group();
        image.word(korvalis::game::rendering::backdrop_colour_mode, 2);
    }

    // Plays the wave to the kept frame with the caption on screen and
    // returns the list its frame end submitted.
    harness::FrameDriver::SubmittedList play_milestone_frame() {
        without_animations();
        static_frame_lists();
        begin();
        set_level();
        level_colours();
        call_at(address_of::wave_apply_colours);
        show_caption();
        // The pak notice, started as the wave begins (shown for 5 s).
        namespace flow = korvalis::game::flow;
        image.word(flow::pak_access_word, static_cast<std::uint32_t>(flow::pak_access_notice))
            .word(flow::pak_notice_stamp_word, image.read_word(korvalis::game::clock::now_word));
        hold_camera();
        EXPECT_TRUE(run_until([&] { return driver->frames() >= wave_scene::scene_frame; }));
        EXPECT_GT(kills, 0) << "kills in flight by the frame kept";
        return kept_list();
    }

    // After each frame: the caption moves, as the play code's intro moves its
    // captions (the next frame draws its glyphs where this step put them).
    void check_frame(int frame) override {
        if (two_players && frame == wave_scene::scene_frame - 1) {
            second_player();
        }
        // The colour animation steps once a frame, as the clock step runs it
        // (the frame driver keeps the clock words itself).
        call_at(address_of::colour_anim_step);
        const std::int32_t handle = image.read_s32(caption_handle_word);
        if (handle < 0) {
            return;
        }
        call_at(address_of::text_object_animate,
            Args()
                .arg(handle)
                .arg(0)
                .arg(-15000)
                .arg(caption_row)
                .arg(2048)
                .arg(0)
                .arg(0)
                .arg(2000)
                .arg(0)
                .arg(0)
                .arg(0)
                .arg(1)
                .arg(1)
                .arg(9999)
                .arg(180));
    }

    // A second player in the status overlay from the kept frame on: the
    // game's player count 2, player 1 with a score and two lives (the turns
    // alternate; player 0 plays the wave).
    void second_player() {
        namespace flow = korvalis::game::flow;
        image.word(flow::game_record::field(flow::game_record::players), 2);
        image.word(player_record::at(1) + player_record::score, 4250).word(player_record::at(1) + player_record::lives, 2);
    }
    bool two_players = false;

    // The level colour set-up over the level's table entry: kind 0 (the wave
    // mesh), the floor texture already loaded, colour entry 5.
    void level_colours() {
        namespace flow = korvalis::game::flow;
        const std::uint32_t level = image.read_word(flow::game_record::field(flow::game_record::level));
        image.byte(flow::level_entry::at(level) + flow::level_entry::kind, 0)
            .byte(flow::level_entry::at(level) + flow::level_entry::light, 0)
            .byte(flow::level_entry::at(level) + flow::level_entry::colour, static_cast<std::uint8_t>(level_colour_entry));
        image.bytes(flow::colour_table + flow::colour_entry_size * level_colour_entry,
            std::vector<std::uint8_t>(level_colour_bytes, level_colour_bytes + 6));
        call_at(address_of::func_80022BFC);
    }

    // "WAVE 3" shown as the play code shows its captions, its digits as
    // font codes.
    void show_caption() {
        image.word(caption_handle_word, 0xFFFFFFFFu).string(caption_string, "WAVE 3");
        call_at(address_of::digits_to_font_codes, Args().arg(caption_string));
        call_at(address_of::text_object_show, Args().arg(caption_handle_word).arg(caption_string).arg(190).arg(19).arg(1).arg(128u));
        ASSERT_GE(image.read_s32(caption_handle_word), 0);
    }

    // The definition commands of a colour group, as a definition file runs
    // them: colours 1 and 2, group 6 with one ramp.
    void colour_group() {
        const auto command = [&](std::initializer_list<std::uint32_t> words, std::uint32_t handler) {
            image.words(command_scratch, words);
            call_at(handler, Args().arg(command_scratch));
        };
        command({0, 1, 60, 255, 40}, address_of::colour_cmd_set_colour); // n, green, red, blue
        command({0, 2, 220, 40, 255}, address_of::colour_cmd_set_colour);
        command({0, static_cast<std::uint32_t>(ramp_group)}, address_of::colour_cmd_begin_group);
        command({0, ramp_palette_entry, 1, 2, 2, 0, 0x800}, address_of::colour_cmd_add_ramp);
    }

    // The font and the HUD's data as the game data holds them
    // (harness/hud_data.h), and the class-9 records of the letters' and
    // digits' glyphs (texture bank 1, which the scene has loaded).
    void font_data() {
        harness::hud_data::write(image);
        image.word(glyph_animations, 0);
        harness::hud_data::write_glyph_records(image, glyph_animations, 1);
    }
};

} // namespace milestone
