// The render modes as golden text, their lazy switching and the globals each
// leaves; the environment colour and flash; the palette, texture and font
// set-ups.
#include "display_list.h"
#include "harness/display_lists.h"
#include "harness/harness.h"

#include "translated/game/frame.h"
#include "translated/game/rendering.h"
#include "translated/game/routines.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace korvalis::game;
using harness::Args;

// Runs the render-mode, colour, palette and font routines on an emulated memory image and checks
// the display-list commands they append and the global words they leave. A test puts the cursor
// word at the start of the buffer, calls a routine, then reads back what lies between the buffer
// start and the cursor, as text for a golden comparison or as pairs of words. The current-mode
// word decides whether a mode call emits at all, so tests set it as well as the cursor when they
// need a known starting point.
constexpr std::uint32_t modes_buffer = frame::dl_buffers[0];
using Commands = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

constexpr std::pair<std::uint32_t, std::uint32_t> pipe_sync {0xE7000000u, 0};
constexpr std::pair<std::uint32_t, std::uint32_t> alpha_compare_off {0xB9000002u, 0};

class RenderModesTest : public harness::TranslatedTest {
protected:
    void SetUp() override {
        TranslatedTest::SetUp();
        // Reads as -1, which none of the modes set here equals, so the first set_mode of a test
        // emits its full sequence.
        image.word(rendering::render_mode_current, 0xFFFFFFFFu);
        restart();
    }

    // Moves only the cursor. The current-mode word stays, so asking for the same mode after a
    // restart still emits nothing.
    void restart() { image.word(frame::dl_cursor, modes_buffer); }
    std::uint32_t cursor() const { return image.read_word(frame::dl_cursor); }
    std::string text() const { return harness::display_list_text(rdram, modes_buffer, cursor()); }
    Commands commands() const {
        Commands out;
        // A command is two words, hence the step of 8. The cursor points at the next free slot and
        // is excluded, so an untouched list gives an empty result.
        for (std::uint32_t a = modes_buffer; a < cursor(); a += 8) {
            out.emplace_back(image.read_word(a), image.read_word(a + 4));
        }
        return out;
    }

    void set_mode(std::int32_t mode) { call(set_render_mode, Args().arg(mode)); }
    std::int32_t word(std::uint32_t a) const { return image.read_s32(a); }
};

TEST_F(RenderModesTest, EveryModeEmitsItsSequence) {
    // Each mode from the frame start's -1, and the two runs that are no mode.
    std::string all;
    for (const std::int32_t mode : {1, 2, 6, 8, 14, 15, 16, 17, 18, 24, 0}) {
        // Keeps each text independent of the mode before it. Leaving 18 can put an extra command
        // in front, and 24 follows 18 in this list.
        image.word(rendering::render_mode_current, 0xFFFFFFFFu);
        restart();
        set_mode(mode);
        all += "mode " + std::to_string(mode) + (mode == 0 ? " (default row)" : "") + "\n" + text();
    }
    using Named = std::pair<const char*, translated_func*>;
    for (const auto& [name, routine] :
        {Named {"render_mode_shaded", render_mode_shaded}, Named {"render_preset_flat_lit", render_preset_flat_lit}}) {
        restart();
        call(routine);
        all += std::string(name) + "\n" + text();
    }
    harness::expect_golden("render_modes", all);
}

TEST_F(RenderModesTest, EachModeLeavesItsAlphaAndLighting) {
    const struct {
        std::int32_t mode;
        std::int32_t alpha;
        std::int32_t lighting;
        bool forgets_texture;
    } rows[] = {{1, 160, 0, false}, {2, 255, 0, false}, {6, 255, 1, true}, {8, 255, 1, false}, {14, 255, 1, true}, {15, 64, 0, false},
        {16, 64, 0, false}, {17, 255, 1, false}, {18, 255, 1, false}, {24, 64, 0, false}, {0, 255, 1, false}, {3, 255, 1, false},
        {25, 255, 1, false}, {-7, 255, 1, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mode);
        // Every starting value differs from what the rows expect after a write, so a global the
        // switch fails to set shows up. The texture word starts non-zero so that modes 6 and 14
        // can be seen clearing it.
        image.word(rendering::render_mode_current, 0x7FFFFFFFu)
            .word(rendering::alpha_level, 1)
            .word(rendering::lighting_flag, 7)
            .word(rendering::last_texture_image, 0x80200000u);
        set_mode(row.mode);
        EXPECT_EQ(word(rendering::render_mode_current), row.mode);
        EXPECT_EQ(word(rendering::alpha_level), row.alpha);
        EXPECT_EQ(word(rendering::lighting_flag), row.lighting);
        EXPECT_EQ(image.read_word(rendering::last_texture_image), row.forgets_texture ? 0u : 0x80200000u);
    }
}

TEST_F(RenderModesTest, ModesWithoutARowTakeTheDefaultSequenceAndKeepTheirNumber) {
    // Mode 13 supplies the reference sequence. The later switches go 13, 0, 3, 25 and never leave
    // 18, so no extra leading command upsets the comparison.
    set_mode(13);
    const Commands default_run = commands();
    for (const std::int32_t mode : {0, 3, 25}) {
        SCOPED_TRACE(mode);
        restart();
        set_mode(mode);
        EXPECT_EQ(commands(), default_run);
        EXPECT_EQ(word(rendering::render_mode_current), mode);
    }
}

TEST_F(RenderModesTest, TheCurrentModeCostsNothing) {
    set_mode(17);
    const std::uint32_t after_first = cursor();
    // Mode 17 would write 255 and 1 here, so 5 and 9 survive only if the second call returns
    // early.
    image.word(rendering::alpha_level, 5).word(rendering::lighting_flag, 9);
    set_mode(17);
    EXPECT_EQ(cursor(), after_first);
    EXPECT_EQ(word(rendering::alpha_level), 5) << "no global touched";
    EXPECT_EQ(word(rendering::lighting_flag), 9);
    EXPECT_EQ(commands().front(), pipe_sync);
}

TEST_F(RenderModesTest, LeavingModeEighteenTurnsAlphaCompareOffFirst) {
    for (const std::int32_t next : {2, 13}) {
        SCOPED_TRACE(next);
        // Written directly instead of through set_mode, so the list holds only the commands of
        // leaving 18.
        image.word(rendering::render_mode_current, 18);
        restart();
        set_mode(next);
        const Commands c = commands();
        ASSERT_GE(c.size(), 2u);
        EXPECT_EQ(c[0], alpha_compare_off);
        EXPECT_EQ(c[1], pipe_sync);
    }
    // Entering 18 from elsewhere does not.
    image.word(rendering::render_mode_current, 2);
    restart();
    set_mode(18);
    EXPECT_EQ(commands().front(), pipe_sync);
}

TEST_F(RenderModesTest, EnvironmentAlphaIsCachedByTheWholeArgument) {
    image.word(rendering::env_alpha_cache, 255);
    // The first 0x1234 differs from the cached 255 and emits its low byte 0x34; the second matches
    // and emits nothing. 0x34 has the same low byte but differs as a whole value, so it emits
    // again, and so does 255.
    for (const std::uint32_t alpha : {0x1234u, 0x1234u, 0x34u, 255u}) {
        call(dl_set_env_alpha, Args().arg(alpha));
    }
    EXPECT_EQ(commands(), (Commands {{0xFB000000u, 0x34}, {0xFB000000u, 0x34}, {0xFB000000u, 0xFF}}));
    EXPECT_EQ(image.read_word(rendering::env_alpha_cache), 255u);
}

TEST_F(RenderModesTest, FlashColourTestsTheWholeValuesAndSwitchesToModeSeventeen) {
    call(dl_flash_color, Args().arg(0).arg(0).arg(0));
    EXPECT_EQ(cursor(), modes_buffer) << "all zero: nothing";

    // The low byte of 0x100 is 0, yet the value is not zero, so a black colour with alpha 0xFF is
    // still emitted.
    call(dl_flash_color, Args().arg(0x100).arg(0).arg(0));
    Commands c = commands();
    ASSERT_GE(c.size(), 2u);
    EXPECT_EQ(c[0], (std::pair {0xFB000000u, 0x000000FFu}));
    EXPECT_EQ(c[1], pipe_sync);
    EXPECT_EQ(word(rendering::render_mode_current), 17);

    // Already in mode 17: only the colour.
    restart();
    // Each component keeps its low byte: 300 is 0x12C and gives 2C, 2 gives 02, 0x1FF gives FF,
    // and the alpha is FF.
    call(dl_flash_color, Args().arg(300).arg(2).arg(0x1FF));
    EXPECT_EQ(commands(), (Commands {{0xFB000000u, 0x2C02FFFFu}}));
}

TEST_F(RenderModesTest, FontBeginLoadsTheFontPaletteAndLeavesTheGlyphSize) {
    image.word(rendering::glyph_half_size, 500);
    call(font_begin);
    EXPECT_EQ(word(rendering::glyph_half_size), 25);
    EXPECT_EQ(image.read_word(rendering::current_tlut_image), rendering::font_palette);
    // The filter is set to average, then point, then bilinear.
    std::vector<std::uint32_t> filters;
    for (const auto& [w0, w1] : commands()) {
        if (w0 == 0xBA000C02u) {
            filters.push_back(w1);
        }
    }
    EXPECT_EQ(filters, (std::vector<std::uint32_t> {0x3000, 0, 0x2000}));

    restart();
    call(font_end);
    EXPECT_EQ(commands(), (Commands {alpha_compare_off}));
}

TEST_F(RenderModesTest, PaletteLoadRemembersItsImage) {
    call(dl_load_tlut, Args().arg(0x80210000u));
    EXPECT_EQ(image.read_word(rendering::current_tlut_image), 0x80210000u);
    const Commands c = commands();
    ASSERT_EQ(c.size(), 7u);
    EXPECT_EQ(c.front(), (std::pair {0xFD100000u, 0x80210000u}));
    EXPECT_EQ(c.back(), (std::pair {0xBA000E02u, 0x00008000u}));
}

TEST_F(RenderModesTest, ASequenceMeetingTheListsEndKeepsWhatFitsAndCountsTheRest) {
    // Room for two commands before the closing ones: the pipe sync and the
    // first of mode 1's four; the three others are dropped and counted.
    const std::uint32_t limit = modes_buffer + frame::dl_buffer_size - 16;
    // Sixteen bytes remain, two commands of 8. The word at the limit is a sentinel that shows any
    // write past the room.
    image.word(frame::dl_cursor, limit - 16).word(limit, 0x5EED5EEDu);
    // Reads the count beforehand so that earlier drops do not add to the 3 expected below.
    korvalis::dl::report_dropped();
    testing::internal::CaptureStderr();
    set_mode(1);
    EXPECT_EQ(cursor(), limit);
    EXPECT_EQ(image.read_word(limit - 8), 0xB6000000u);
    EXPECT_EQ(image.read_word(limit), 0x5EED5EEDu) << "nothing written past the room";
    EXPECT_EQ(korvalis::dl::report_dropped(), 3u);
    testing::internal::GetCapturedStderr();
}

TEST_F(RenderModesTest, AlphaLevelSetter) {
    // A mode switch overwrites this word, as the table test shows, so a caller's level lasts only
    // when set after the switch.
    call(set_alpha_level, Args().arg(77));
    EXPECT_EQ(word(rendering::alpha_level), 77);
}

} // namespace
