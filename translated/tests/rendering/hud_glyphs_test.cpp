// The font's glyph table, HUD and scene glyphs, the sprite quad family, and
// the status overlay and notice built from them. Placements are read back
// from the list: each glyph's text matrix gives its x and y, the texture
// load its glyph, the loaded vertices its colours.
#include "display_list.h"
#include "harness/game_data.h"
#include "harness/harness.h"

#include "translated/game/camera.h"
#include "translated/game/clock.h"
#include "translated/game/flow.h"
#include "translated/game/frame.h"
#include "translated/game/hud.h"
#include "translated/game/rendering.h"
#include "translated/game/routines.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace korvalis::game;
namespace address_of = korvalis::address_of;
using harness::Args;

// The list starts at the first display list buffer, and rewinding the cursor to this address
// discards what was drawn before.
constexpr std::uint32_t glyph_list = frame::dl_buffers[0];
// The value lies beyond 57, the highest glyph the character test expects, so it cannot be mistaken
// for a letter or digit there.
constexpr std::int32_t glyph_sprite_marker = 100; // a placement of an RGBA sprite
constexpr std::uint32_t glyph_record = 0x80300000u;

// One drawn quad. The defaulted comparison lets whole vectors of placements be checked at once,
// drawing order included.
struct Placement {
    std::int32_t x, y, glyph;
    std::array<std::uint8_t, 4> top, bottom; // colours of vertices 0 and 2
    bool operator==(const Placement&) const = default;
};

// Drawing routines append to a display list in emulated memory, and this fixture decodes that list
// back into positions, glyphs and colours. A test that draws several times must rewind the list
// cursor between rounds, or the earlier quads are read again.
class HudGlyphsTest : public harness::TranslatedTest {
protected:
    void SetUp() override {
        TranslatedTest::SetUp();
        harness::game_data::write_sdk_sine_table(image);
        image.word(frame::dl_cursor, glyph_list).word(rendering::render_mode_current, 0xFFFFFFFFu);
        // Total and frame base start equal, so no vertices count as used in this frame and the
        // first quad goes to slot 2000 of the pool.
        image.word(rendering::vertex_total, 2000).word(rendering::vertex_frame_base, 2000);
        image.string(hud::wave_label, "WAVE").string(hud::power_up_letters, "POWER");
        image.word(clock::game_time, 100000).word(camera::view_change_time_word, 0);
        // These two set-up routines are replaced by fakes, so they add no matrix commands of their
        // own for placements() to pick up.
        fake_routine("hud_projection_setup", address_of::hud_projection_setup, 1);
        fake_routine("hud_matrix_identity", address_of::hud_matrix_identity, 0);
    }
    std::uint32_t cursor() const { return image.read_word(frame::dl_cursor); }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> commands() const {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
        // A command is two words, 8 bytes. The cursor points at the next free one, so the loop
        // stops before it.
        for (std::uint32_t a = glyph_list; a < cursor(); a += 8) {
            out.emplace_back(image.read_word(a), image.read_word(a + 4));
        }
        return out;
    }
    std::array<std::uint8_t, 4> vertex_colour(std::uint32_t vertex) const {
        // A vertex takes 16 bytes, with red, green, blue and alpha in the last four.
        return {image.read_byte(vertex + 12), image.read_byte(vertex + 13), image.read_byte(vertex + 14), image.read_byte(vertex + 15)};
    }
    // Every quad of the list with the matrix and texture loaded before it.
    std::vector<Placement> placements() const {
        std::vector<Placement> out;
        // Matrix and texture stay in force until replaced, as they do for the graphics processor,
        // so they are carried from command to command. A quad drawn before any texture load would
        // show glyph -1.
        std::int32_t x = 0, y = 0, glyph = -1;
        for (const auto& [w0, w1] : commands()) {
            if (w0 >> 24 == 0x01) {
                // The list holds physical addresses. Setting the top bit gives the address at
                // which the emulated memory is read.
                const std::uint32_t matrix = w1 | 0x80000000u;
                // A fixed-point matrix stores its 16 integer halves first, then the fractions. The
                // translation is the fourth row, so x is at 12 x 2 = 24 bytes and y at 26, and any
                // fraction is dropped.
                x = static_cast<std::int16_t>(image.read_half(matrix + 24));
                y = static_cast<std::int16_t>(image.read_half(matrix + 26));
            } else if (w0 == 0xFD900000u) {
                // Font images lie one after another at a fixed size, so the distance from the
                // first one divided by that size is the glyph number.
                glyph = static_cast<std::int32_t>(((w1 | 0x80000000u) - hud::font_images) / hud::font_image_size);
            } else if (w0 == 0xFD100000u) {
                glyph = glyph_sprite_marker;
            } else if (w0 == 0x0400103Fu) {
                const std::uint32_t v = w1 | 0x80000000u;
                // This command loads four vertices, 64 bytes. Vertex 2 lies 2 x 16 = 32 bytes in
                // and stands for the bottom colour.
                out.push_back({x, y, glyph, vertex_colour(v), vertex_colour(v + 32)});
            }
        }
        return out;
    }
    // The x positions come in drawing order, not sorted, so front() is the glyph drawn first in
    // that row.
    std::vector<std::int32_t> glyphs_at_row(std::int32_t row) const {
        std::vector<std::int32_t> xs;
        for (const Placement& p : placements()) {
            if (p.y == row && p.glyph != glyph_sprite_marker) {
                xs.push_back(p.x);
            }
        }
        return xs;
    }
    void cursor_at(std::int32_t x, std::int32_t y) { call(hud_text_cursor_set, Args().arg(x).arg(y).arg(200)); }
    std::int32_t cursor_x() const { return image.read_s32(hud::text_cursor); }
    // Fills the fifteen arguments of the overlay, with those of the second player and the unused
    // ones at 0. The wave argument carries the remaining time when the bonus bar is on.
    void hud(std::uint32_t score, std::uint32_t wave, std::uint32_t lives, std::uint32_t power_ups, std::uint32_t players = 1) {
        Args args;
        args.arg(score).arg(wave).arg(lives).arg(0).arg(0).arg(0).arg(power_ups).arg(0).arg(0).arg(0).arg(0).arg(0).arg(0).arg(0).arg(
            players);
        call(hud_text, args);
    }
};

constexpr std::array<std::uint8_t, 4> glyph_white {255, 255, 255, 255};
constexpr std::array<std::uint8_t, 4> glyph_blue {0, 0, 255, 255};
constexpr std::array<std::uint8_t, 4> glyph_yellow {255, 255, 0, 255};

TEST_F(HudGlyphsTest, CharactersMapToTheFontsGlyphs) {
    // Both letter cases share glyphs, and codes 170 to 179 repeat the digits. Characters without a
    // glyph, such as the space, give 0, which is also 'A', so the caller has to skip spaces
    // itself. The last case shows that just the low byte counts: 0x145 is read as 'E'.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {{'A', 0}, {'E', 4}, {'e', 4}, {'z', 25}, {'_', 26}, {'*', 35}, {'0', 36},
        {'9', 45}, {170, 36}, {179, 45}, {31, 46}, {11, 47}, {13, 49}, {'^', 50}, {',', 51}, {'#', 53}, {'"', 54}, {':', 55}, {'@', 56},
        {'\'', 57}, {'~', 0}, {' ', 0}, {0x100 + 'E', 4}};
    for (const auto& [c, glyph] : cases) {
        EXPECT_EQ(call(char_to_glyph, Args().arg(c)).v0_u32(), glyph) << c;
    }
}

TEST_F(HudGlyphsTest, AHudGlyphIsDrawnAtTheCursorWhichMovesOneGlyphOn) {
    call(hud_text_set_size, Args().arg(64));
    EXPECT_EQ(image.read_s32(hud::text_size), 4);
    // The stored size is a whole number: 64 gives 4 and 51 gives 3, which fits sixteenths with the
    // remainder dropped.
    call(hud_text_set_size, Args().arg(51));
    EXPECT_EQ(image.read_s32(hud::text_size), 3);
    call(hud_text_set_gradient, Args().arg(10).arg(20).arg(30));
    cursor_at(100, -78);
    call(hud_draw_glyph, Args().arg('E'));
    // Text runs toward smaller x. At this size the step is 40, the full width of the quad.
    EXPECT_EQ(cursor_x(), 60);
    // Codes 14, 15 and 91 draw glyph 0 in plain blue, green and red. Top and bottom then have the
    // same colour, so the gradient set above does not apply to them.
    call(hud_draw_glyph, Args().arg(14));
    call(hud_draw_glyph, Args().arg(15));
    call(hud_draw_glyph, Args().arg(91));
    const std::array<std::uint8_t, 4> gradient {10, 20, 30, 255};
    EXPECT_EQ(placements(),
        (std::vector<Placement> {{100, -78, 4, glyph_white, gradient}, {60, -78, 0, glyph_blue, glyph_blue},
            {20, -78, 0, {0, 255, 0, 255}, {0, 255, 0, 255}}, {-20, -78, 0, {255, 0, 0, 255}, {255, 0, 0, 255}}}));
    // The quad: 20 units each side of the matrix' origin, seen from both sides.
    const std::uint32_t first = rendering::vertex_pool + 16 * 2000;
    EXPECT_EQ(static_cast<std::int16_t>(image.read_half(first)), 20);
    EXPECT_EQ(static_cast<std::int16_t>(image.read_half(first + 16 + 2)), 20);
    EXPECT_EQ(static_cast<std::int16_t>(image.read_half(first + 32)), -20);
    EXPECT_EQ(image.read_half(first + 32 + 8), 3072);
    // Four glyphs of four vertices: 2000 + 16.
    EXPECT_EQ(image.read_s32(rendering::vertex_total), 2016);
    // The last character drawn maps to glyph 0, whose image is the first of the font.
    EXPECT_EQ(image.read_word(rendering::last_texture_image), hud::font_images);
}

TEST_F(HudGlyphsTest, ARefusedBudgetDrawsNoQuadAndKeepsTheCursor) {
    // This makes 9801 vertices used since the frame base of 2000, which is more than the routine
    // accepts.
    image.word(rendering::vertex_total, 2000 + 9801);
    cursor_at(100, 0);
    call(hud_draw_glyph, Args().arg('A'));
    EXPECT_EQ(cursor_x(), 100);
    // A cursor of -1 marks the refused allocation.
    EXPECT_EQ(image.read_s32(rendering::vertex_cursor), -1);
    EXPECT_TRUE(placements().empty());
    bool loaded = false;
    // placements() records a quad at its vertex load, so it cannot show a texture load without
    // one. The raw commands are searched instead, and they show that the texture is loaded before
    // the budget is asked.
    for (const auto& [w0, w1] : commands()) {
        loaded = loaded || w0 == 0xFD900000u;
    }
    EXPECT_TRUE(loaded) << "the texture load stays in the list";
}

TEST_F(HudGlyphsTest, AScreenGlyphKeepsTheViewRotationAndSitsOnItsCorner) {
    // Nine different values, so that a swapped or partly restored matrix would be noticed.
    const std::uint32_t odd[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    image.words(camera::view_rotation_matrix, odd);
    image.words(glyph_record + hud::text_record_scale, {4, 4, 4});
    image.words(glyph_record + hud::text_record_position, {400, 800, static_cast<std::uint32_t>(-1200)});
    call(scene_draw_glyph, Args().arg(glyph_record).arg('B').arg(1));
    for (std::uint32_t k = 0; k < 9; ++k) {
        EXPECT_EQ(image.read_word(camera::view_rotation_matrix + 4 * k), odd[k]);
    }
    // The identity in 1.15 gives back (-x / 4, y / 4, -z / 4), one unit short at most.
    EXPECT_NEAR(image.read_s32(glyph_record + hud::text_record_translation), -100, 1);
    // Position over scale: 800 / 4 = 200, and for z the sign turns as well, -(-1200 / 4) = 300.
    // The tolerance of 1 is for the identity's 32767 / 32768.
    EXPECT_NEAR(image.read_s32(glyph_record + hud::text_record_translation + 4), 200, 1);
    EXPECT_NEAR(image.read_s32(glyph_record + hud::text_record_translation + 8), 300, 1);
    const std::uint32_t first = rendering::vertex_pool + 16 * 2000;
    EXPECT_EQ(static_cast<std::int16_t>(image.read_half(first + 2)), 100) << "2 x the half size of 50";
    EXPECT_EQ(static_cast<std::int16_t>(image.read_half(first + 16)), -100);
    // Vertex 3 has x = 0 while the opposite side is at 100 units, so the quad extends from the
    // origin and is not centred on it.
    EXPECT_EQ(image.read_half(first + 48), 0);
    EXPECT_EQ(image.read_s32(hud::glyph_statistics_a), 1);
    EXPECT_EQ(image.read_s32(hud::glyph_statistics_b), 1);
    // One command holds two triangles with vertex numbers doubled: 4, 2, 0 means vertices 2, 1, 0,
    // and 4, 0, 6 means 2, 0, 3. They share the edge from 0 to 2.
    EXPECT_EQ(commands().back(), (std::pair<std::uint32_t, std::uint32_t> {0xB1040200u, 0x00040006u}));

    // The second call takes the refused path, which must restore the view rotation just as the
    // drawing path does.
    image.word(rendering::vertex_total, 2000 + 9801);
    call(scene_draw_glyph, Args().arg(glyph_record).arg('B').arg(1));
    for (std::uint32_t k = 0; k < 9; ++k) {
        EXPECT_EQ(image.read_word(camera::view_rotation_matrix + 4 * k), odd[k]) << "also when the budget refused";
    }
}

TEST_F(HudGlyphsTest, TheSpriteQuadFamily) {
    struct Case {
        translated_func* member;
        std::uint32_t half; // argument (the fixed-size members ignore it)
        std::uint32_t settimg, image, half_size_after;
        std::int16_t corner0[3];
        std::uint32_t triangle_commands;
    };
    // The address is deliberately not a multiple of 8. The colour-indexed members load from
    // 0x80310000, with the low bits cleared, while the RGBA member passes the address on as it is.
    constexpr std::uint32_t image_4 = 0x80310004u;
    // The first two members use their own half size of 500 and store it. The last two take the
    // argument and leave the stored 7 alone.
    const Case cases[] = {
        {dl_sprite_quad_ci_a, 0, 0xFD500000u, 0x80310000u, 500, {500, 500, 0}, 2},
        {dl_sprite_quad_ci_b, 0, 0xFD500000u, 0x80310000u, 500, {500, 0, 500}, 2},
        {dl_sprite_quad_ci_c, 20, 0xFD500000u, 0x80310000u, 7, {20, 20, 0}, 1},
        {dl_sprite_quad_rgba, 40, 0xFD100000u, image_4, 7, {40, -40, 0}, 1},
    };
    for (const Case& c : cases) {
        // Every round starts from the same list address and vertex slot, so the fixed positions
        // below hold for each case. The half size of 7 shows whether the member overwrites it.
        image.word(frame::dl_cursor, glyph_list).word(rendering::vertex_total, 2000).word(rendering::glyph_half_size, 7);
        image.word(rendering::alpha_level, 128).word(rendering::current_tlut_image, 0);
        call(c.member, Args().arg(image_4).arg(c.half));
        const auto list = commands();
        // The size is 11 commands with two triangle commands and 10 with one. The check must stop
        // the test on failure because list[1] is read next.
        ASSERT_EQ(list.size(), 8u + 1 + c.triangle_commands);
        EXPECT_EQ(list[1], (std::pair<std::uint32_t, std::uint32_t> {c.settimg, c.image}));
        EXPECT_EQ(image.read_word(rendering::last_texture_image), c.image);
        // The RGBA member also records its image as the current palette image; the others leave
        // the 0.
        EXPECT_EQ(image.read_word(rendering::current_tlut_image), c.settimg == 0xFD100000u ? image_4 : 0u);
        EXPECT_EQ(image.read_s32(rendering::glyph_half_size), static_cast<std::int32_t>(c.half_size_after));
        const std::uint32_t first = rendering::vertex_pool + 16 * 2000;
        for (std::uint32_t k = 0; k < 3; ++k) {
            EXPECT_EQ(static_cast<std::int16_t>(image.read_half(first + 2 * k)), c.corner0[k]);
        }
        for (std::uint32_t v = 0; v < 4; ++v) {
            // The vertices are white, and their alpha comes from the alpha level set above.
            EXPECT_EQ(vertex_colour(first + 16 * v), (std::array<std::uint8_t, 4> {255, 255, 255, 128}));
            if (c.member == dl_sprite_quad_ci_b) {
                EXPECT_EQ(image.read_half(first + 16 * v + 2), 0) << "every vertex at y = 0";
            }
        }
    }
}

TEST_F(HudGlyphsTest, NumbersAreDrawnFromTheirEndOrTheirStart) {
    // Digits come out lowest first, starting at x = 10 and stepping 8 toward larger x. Since text
    // reads toward smaller x, the 1 at 42 is the leading digit.
    call(hud_print_number_right, Args().arg(12345).arg(10).arg(76));
    std::vector<std::pair<std::int32_t, std::int32_t>> got;
    for (const Placement& p : placements()) {
        // Digit glyphs start at 36, so the difference is the digit itself.
        got.emplace_back(p.x, p.glyph - 36);
    }
    EXPECT_EQ(got, (std::vector<std::pair<std::int32_t, std::int32_t>> {{10, 5}, {18, 4}, {26, 3}, {34, 2}, {42, 1}}));
    image.word(frame::dl_cursor, glyph_list);
    // Here the leading digit is drawn first at the given x and the rest follow at -48 and -56. The
    // 0 in the middle must not be lost.
    call(hud_print_number_left, Args().arg(907).arg(-40).arg(0));
    got.clear();
    for (const Placement& p : placements()) {
        got.emplace_back(p.x, p.glyph - 36);
    }
    EXPECT_EQ(got, (std::vector<std::pair<std::int32_t, std::int32_t>> {{-40, 9}, {-48, 0}, {-56, 7}}));
    image.word(frame::dl_cursor, glyph_list);
    call(hud_print_number_left, Args().arg(static_cast<std::uint32_t>(-5)).arg(0).arg(0));
    ASSERT_EQ(placements().size(), 1u) << "a negative value is drawn as 0";
    EXPECT_EQ(placements()[0].glyph, 36);
}

TEST_F(HudGlyphsTest, TheOverlayShowsLivesLessOneAndThePowerUpsInTheirColours) {
    struct Case {
        std::uint32_t lives, power_ups;
        std::int32_t lives_glyph;
        std::vector<std::pair<std::int32_t, std::array<std::uint8_t, 4>>> letters; // x and gradient colour
    };
    // Lives of 0 and 1 both show '0', so the value less one does not go below zero, and 4 shows
    // '3'. Bit n of the power-ups stands for the letter at x = 40 - 12n: 0b00101 gives 40 and 16.
    // With all five bits set the letters turn from blue to yellow.
    const Case cases[] = {
        {0, 0b00101, 36, {{40, glyph_blue}, {16, glyph_blue}}},
        {1, 31, 36, {{40, glyph_yellow}, {28, glyph_yellow}, {16, glyph_yellow}, {4, glyph_yellow}, {-8, glyph_yellow}}},
        {4, 0, 39, {}},
    };
    for (const Case& c : cases) {
        image.word(frame::dl_cursor, glyph_list).word(rendering::vertex_total, 2000).word(rendering::matrix_count, 0);
        hud(12345, 7, c.lives, c.power_ups);
        std::vector<std::pair<std::int32_t, std::array<std::uint8_t, 4>>> letters;
        std::int32_t lives_glyph = -1;
        std::int32_t icons = 0;
        for (const Placement& p : placements()) {
            // The letters share the bottom row with the wave text, so they are picked out by their
            // 12-unit grid from -8 to 40 and by glyphs below 26, which leaves out digits and
            // sprites.
            const bool letter = p.y == -78 && p.x >= -8 && p.x <= 40 && (p.x + 8) % 12 == 0 && p.glyph < 26;
            if (letter) {
                letters.emplace_back(p.x, p.bottom);
            }
            if (p.x == -96 && p.y == 76) {
                lives_glyph = p.glyph;
            }
            icons += p.glyph == glyph_sprite_marker && p.x == -72 && p.y == 76 ? 1 : 0;
        }
        EXPECT_EQ(letters, c.letters) << c.power_ups;
        EXPECT_EQ(lives_glyph, c.lives_glyph) << c.lives;
        EXPECT_EQ(icons, 1);
        // The score is drawn from its last digit, so the first glyph in the row marks where the
        // number ends.
        EXPECT_EQ(glyphs_at_row(76).front(), 10) << "the score ends at x = 10";
    }
}

TEST_F(HudGlyphsTest, TheTwoPlayerLayoutMirrorsScoresLabelsLivesAndIcons) {
    Args args;
    // The eighth to tenth arguments are the second player's score, wave and lives, and the last
    // one selects the two-player layout.
    args.arg(12).arg(3).arg(3).arg(0).arg(0).arg(0).arg(0).arg(45).arg(6).arg(2).arg(0).arg(0).arg(0).arg(0).arg(2);
    call(hud_text, args);
    std::vector<std::tuple<std::int32_t, std::int32_t, std::int32_t>> got;
    for (const Placement& p : placements()) {
        got.emplace_back(p.x, p.y, p.glyph);
    }
    const std::int32_t d = 36; // glyph of '0'
    const std::int32_t icon = glyph_sprite_marker;
    // The order matters as well as the places: scores, labels with waves, and lives, with both
    // icons at the end. The label is W, A, V, E at steps of 8, then a wider gap of 12 before the
    // wave number.
    const std::vector<std::tuple<std::int32_t, std::int32_t, std::int32_t>> expected = {{95, 76, d + 1},
        {87, 76, d + 2},                                                                 // score 1 from x = 95 on
        {-95, 76, d + 5}, {-87, 76, d + 4},                                              // score 2 ending at x = -95
        {95, -78, 22}, {87, -78, 0}, {79, -78, 21}, {71, -78, 4}, {59, -78, d + 3},      // label and wave 1
        {-36, -78, 22}, {-44, -78, 0}, {-52, -78, 21}, {-60, -78, 4}, {-72, -78, d + 6}, // label and wave 2
        {83, 64, 23}, {71, 64, d + 2}, {-80, 64, 23}, {-92, 64, d + 1},                  // lives shown less one
        {95, 64, icon}, {-68, 64, icon}};
    EXPECT_EQ(got, expected);
}

TEST_F(HudGlyphsTest, TheBonusTimeBarReplacesTheLettersAndLabels) {
    image.word(hud::bonus_time_switch, 1);
    // There is one mark for every started 1000 units of time: 2500 gives three, exactly 1000 gives
    // one and 0 none. They begin at x = 100 and step 8 toward smaller x.
    const std::pair<std::uint32_t, std::vector<std::int32_t>> cases[] = {{2500, {100, 92, 84}}, {1000, {100}}, {0, {}}};
    for (const auto& [time, xs] : cases) {
        image.word(frame::dl_cursor, glyph_list).word(rendering::vertex_total, 2000).word(rendering::matrix_count, 0);
        // All five power-ups are passed on purpose, so the missing letters are due to the bar and
        // not to empty flags.
        hud(0, time, 3, 31);
        std::vector<std::int32_t> marks;
        for (const Placement& p : placements()) {
            if (p.y == -78) {
                EXPECT_EQ(p.glyph, 46) << "only the marks on the bottom row";
                marks.push_back(p.x);
            }
        }
        EXPECT_EQ(marks, xs) << time;
        for (const Placement& p : placements()) {
            EXPECT_NE(p.glyph, 'X' - 'A') << "no lives with the bar";
        }
    }
}

TEST_F(HudGlyphsTest, TheNoticeShowsInItsStateForFiveSecondsAndOtherwiseOnlyEndsTheFont) {
    call(font_end);
    // The commands of a lone font_end are kept as the reference for what an undrawn notice leaves
    // in the list.
    const auto font_end_only = commands();
    image.string(hud::notice_text, "NO PAK");
    image.word(clock::now_word, 10000).word(flow::pak_notice_stamp_word, 6000);
    struct Case {
        std::int32_t state;
        std::uint32_t now;
        std::size_t glyphs;
    };
    // With the stamp at 6000 the notice shows while the elapsed time is from 0 to 4999. At 10999
    // it is still there and at 11000 it is gone. A clock before the stamp, 5999, shows nothing,
    // and neither does state 2 at a time that would otherwise fit.
    const Case cases[] = {{2, 10000, 0}, {3, 10000, 5}, {3, 10999, 5}, {3, 11000, 0}, {3, 5999, 0}};
    for (const Case& c : cases) {
        image.word(frame::dl_cursor, glyph_list).word(rendering::vertex_total, 2000).word(rendering::matrix_count, 0);
        image.word(flow::pak_access_word, static_cast<std::uint32_t>(c.state)).word(clock::now_word, c.now);
        call(draw_status_notice);
        EXPECT_EQ(placements().size(), c.glyphs) << c.state << " " << c.now;
        if (c.glyphs == 0) {
            EXPECT_EQ(commands(), font_end_only);
        } else {
            // Letters are 12 apart, and the skipped space still takes its step: after 100 and 88
            // the place at 76 stays empty and the text goes on at 64.
            EXPECT_EQ(glyphs_at_row(-78), (std::vector<std::int32_t> {100, 88, 64, 52, 40})) << "the space is skipped";
        }
    }
}

} // namespace
