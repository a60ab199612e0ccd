// The colour animations (blends that mirror or stop at their ends, cycles,
// two animations on one palette entry), applying a fade to them, the
// nearest palette colour, and the colour definition commands with their
// limits. The palette and light routines beneath run for real.
#include "harness/harness.h"

#include "translated/game/clock.h"
#include "translated/game/colours.h"
#include "translated/game/debug.h"
#include "translated/game/definitions.h"
#include "translated/game/flow.h"
#include "translated/game/palette.h"
#include "translated/game/rendering.h"
#include "translated/game/routines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <vector>

namespace {

using namespace korvalis::game;
using harness::Args;
using Rgb = std::array<std::int32_t, 3>;

constexpr std::uint32_t colour_scratch = 0x80300000u;
constexpr std::uint32_t command_scratch = 0x80300100u;

class ColourAnimationTest : public harness::TranslatedTest {
protected:
    void SetUp() override {
        TranslatedTest::SetUp();
        // With the table empty, the first add of a test lands in entry 0, which is what phase(0)
        // and active(0) rely on.
        call(colour_anim_reset);
        colour(1, {200, 100, 0});
        colour(2, {0, 100, 200});
    }
    void colour(std::uint32_t n, Rgb c) {
        image.bytes(colours::anim_colour_table + 4 * n,
            {static_cast<std::uint8_t>(c[0]), static_cast<std::uint8_t>(c[1]), static_cast<std::uint8_t>(c[2]), 0});
    }
    // The arguments are the palette entry, first colour, second colour, mode, offset and speed. In
    // the cycle modes the second colour is instead the number of places in the cycle.
    void add(std::uint32_t p, std::int32_t first, std::int32_t second, std::uint32_t mode, std::int32_t offset, std::uint32_t speed) {
        call(colour_anim_add, Args().arg(p).arg(first).arg(second).arg(mode).arg(offset).arg(speed));
    }
    Rgb palette_rgb(std::uint32_t p) const {
        const std::uint32_t a = palette::game_palette + 4 * p;
        return {image.read_byte(a), image.read_byte(a + 1), image.read_byte(a + 2)};
    }
    Rgb working(std::uint32_t p) const {
        const std::uint32_t a = colours::working_colours + 4 * p;
        return {image.read_byte(a), image.read_byte(a + 1), image.read_byte(a + 2)};
    }
    // Light record p's colour: the given colour x 380 / 256, capped.
    Rgb light(std::uint32_t p) const {
        const std::uint32_t a = rendering::light_records + rendering::light_record_size * p;
        return {image.read_byte(a), image.read_byte(a + 1), image.read_byte(a + 2)};
    }
    // 200 gives 200 x 380 >> 8 = 296, which is capped at 255, and 100 gives 148. Without the cap
    // the result would not fit the byte it is compared with.
    static Rgb lit(Rgb c) {
        for (std::int32_t& v : c) {
            v = std::min(255, (v * 380) >> 8);
        }
        return c;
    }
    // The phase is a fraction of 0x10000: 0 is all a and 0x10000 all b. At 0x6000 the two test
    // colours give 200 x 0xA000 / 0x10000 = 125 for red, 100 for green and 75 for blue. The
    // division drops the fraction, so at 0x1000 red is 187 and not 188.
    static Rgb blend(Rgb a, Rgb b, std::int32_t phase) {
        Rgb out {};
        for (std::size_t k = 0; k < 3; ++k) {
            out[k] = (a[k] * (0x10000 - phase) + b[k] * phase) / 0x10000;
        }
        return out;
    }
    std::int32_t phase(std::uint32_t n) const { return image.read_s32(colours::anim_entry::at(n) + colours::anim_entry::phase); }
    bool active(std::uint32_t n) const {
        return (image.read_byte(colours::anim_entry::at(n) + colours::anim_entry::mode) & colours::active_bit) != 0;
    }
    // The handlers read their words from guest memory through a pointer. Operands begin at word 1,
    // which is why the lists passed here start with a 0.
    void command(std::initializer_list<std::uint32_t> words, translated_func* handler) {
        image.words(command_scratch, words);
        call(handler, Args().arg(command_scratch));
    }
};

TEST_F(ColourAnimationTest, AddingFillsTheFirstFreeEntryWithBothColoursAndTheWorkingColour) {
    image.bytes(colours::working_colours + 4 * 9, {1, 2, 3, 4});
    add(9, 1, 2, 2, 5, 0x6000);
    const std::uint32_t e = colours::anim_entry::at(0);
    EXPECT_EQ(image.read_byte(e + colours::anim_entry::palette_index), 9);
    EXPECT_EQ(image.read_byte(e + colours::anim_entry::mode), colours::active_bit | 2);
    EXPECT_EQ(image.read_bytes(e + colours::anim_entry::base_colour, 4), (std::vector<std::uint8_t> {1, 2, 3, 4}));
    for (std::uint32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(image.read_s32(e + colours::anim_entry::colour_1 + 4 * k), (Rgb {200, 100, 0})[k]);
        EXPECT_EQ(image.read_s32(e + colours::anim_entry::colour_2 + 4 * k), (Rgb {0, 100, 200})[k]);
    }
    EXPECT_EQ(image.read_s32(e + colours::anim_entry::offset), 5);
    add(10, 1, 2, 0, 0, 0);
    EXPECT_EQ(image.read_byte(colours::anim_entry::at(1) + colours::anim_entry::palette_index), 10) << "the next free entry";
    // Entries 0 and 1 are already taken, so starting from 2 fills the table exactly. The add for
    // palette entry 12 then finds no free place and must not replace an entry in use.
    for (std::uint32_t n = 2; n < colours::anim_entry_count; ++n) {
        add(11, 1, 2, 0, 0, 0);
    }
    add(12, 1, 2, 0, 0, 0);
    for (std::uint32_t n = 0; n < colours::anim_entry_count; ++n) {
        ASSERT_NE(image.read_byte(colours::anim_entry::at(n) + colours::anim_entry::palette_index), 12) << "a full table takes nothing";
    }
}

TEST_F(ColourAnimationTest, AMirroringBlendReflectsItsPhaseAtTheTopAndRecoloursPaletteAndLight) {
    // Bit 27 of the speed word does not count.
    add(20, 1, 2, colours::mode_mirror, 0, 0x08006000u);
    // The speed never changes sign: past the top the phase is reflected back
    // below it each time it crosses.
    const std::int32_t phases[] = {0, 0x6000, 0xC000, 0xE000, 0xC000, 0xE000};
    for (const std::int32_t p : phases) {
        // The phase is checked before the step because a step colours with the phase it finds and
        // advances afterwards. From 0xC000, adding 0x6000 gives 0x12000, reflected to 0x20000 -
        // 0x12000 = 0xE000; the next sum, 0x14000, comes back as 0xC000.
        ASSERT_EQ(phase(0), p);
        call(colour_anim_step);
        const Rgb expected = blend({200, 100, 0}, {0, 100, 200}, p);
        EXPECT_EQ(working(20), expected) << std::hex << p;
        EXPECT_EQ(palette_rgb(20), expected) << std::hex << p;
        EXPECT_EQ(light(20), lit(expected)) << std::hex << p;
    }
    EXPECT_EQ(phase(0), 0xC000);
    // Without the mirror bit the phase wraps round instead.
    call(colour_anim_reset);
    add(20, 1, 2, 0, 0, 0x6000);
    for (int k = 0; k < 3; ++k) {
        call(colour_anim_step);
    }
    EXPECT_EQ(phase(0), 0x2000);
    // A mirroring blend going down is reflected at 0.
    call(colour_anim_reset);
    add(20, 1, 2, colours::mode_mirror, 0, static_cast<std::uint32_t>(-0x3000));
    // The start phase is written after the add because a new entry begins at 0. The step takes
    // 0x1000 down to -0x2000, and reflection at 0 turns that into 0x2000.
    image.word(colours::anim_entry::at(0) + colours::anim_entry::phase, 0x1000);
    call(colour_anim_step);
    EXPECT_EQ(phase(0), 0x2000);
}

TEST_F(ColourAnimationTest, AStoppingBlendStopsBelowZeroAndKeepsItsLastColourAndPhase) {
    // The first step colours at 0x4000, giving (150, 100, 50), and moves to 0x1000. The second
    // colours at 0x1000, giving (187, 100, 12), then falls to -0x2000 and ends the animation. The
    // phase is not clamped to 0, and the last colour shown is the one for 0x1000, not the end of
    // the blend.
    add(21, 1, 2, colours::mode_stop, 0, static_cast<std::uint32_t>(-0x3000));
    image.word(colours::anim_entry::at(0) + colours::anim_entry::phase, 0x4000);
    call(colour_anim_step);
    EXPECT_EQ(palette_rgb(21), blend({200, 100, 0}, {0, 100, 200}, 0x4000));
    call(colour_anim_step);
    const Rgb last = blend({200, 100, 0}, {0, 100, 200}, 0x1000);
    EXPECT_FALSE(active(0));
    EXPECT_EQ(phase(0), -0x2000);
    // Clearing the palette word makes a write by the stopped entry visible. The working colour is
    // not cleared, so it must still hold what the last active step wrote.
    image.word(palette::game_palette + 4 * 21, 0);
    call(colour_anim_step);
    EXPECT_EQ(palette_rgb(21), (Rgb {0, 0, 0})) << "a stopped entry writes nothing";
    EXPECT_EQ(working(21), last);
}

TEST_F(ColourAnimationTest, CyclesStepThroughTheColourTableOncePer32PhaseUnits) {
    for (std::uint32_t n = 10; n < 14; ++n) {
        colour(n, {static_cast<std::int32_t>(n), static_cast<std::int32_t>(n * 2), static_cast<std::int32_t>(n * 3)});
    }
    image.words(colours::colour_cycle_list, {12, 10, 13});
    struct Case {
        std::uint32_t mode;
        std::int32_t offset;
        std::vector<std::int32_t> indices;
    };
    const Case cases[] = {
        {colours::mode_cycle, 0, {10, 11, 12, 10, 11}},        // first + step % 3
        {colours::mode_offset_cycle, 2, {12, 10, 11, 12, 10}}, // first + (2 + step) % 3
        {colours::mode_list_cycle, 0, {13, 12, 10, 13, 12}},   // list[(first + step) % 3] with first 2
    };
    for (const Case& c : cases) {
        call(colour_anim_reset);
        // A speed of 32 moves the cycle one place per step, and the 3 is its length. The first
        // argument is colour 10, except in the list mode, where it is a position in
        // colour_cycle_list: 2 selects colour 13, then the position wraps to 0 and 1 for colours
        // 12 and 10.
        add(30, c.mode == colours::mode_list_cycle ? 2 : 10, 3, c.mode, c.offset, 32);
        for (const std::int32_t i : c.indices) {
            call(colour_anim_step);
            EXPECT_EQ(palette_rgb(30), (Rgb {i, i * 2, i * 3})) << "mode " << c.mode;
        }
    }
}

TEST_F(ColourAnimationTest, TwoAnimationsOnOneEntryBothRunAndTheLaterOneWins) {
    // The entries run in table order, so both write palette entry 40 and the second one writes
    // last. At phase 0 it shows its first colour, colour 2. Both phases still advance by 0x100, so
    // being overwritten does not hold an animation back.
    add(40, 1, 2, 0, 0, 0x100);
    add(40, 2, 1, 0, 0, 0x100);
    call(colour_anim_step);
    EXPECT_EQ(palette_rgb(40), (Rgb {0, 100, 200}));
    EXPECT_EQ(light(40), lit({0, 100, 200}));
    EXPECT_EQ(phase(0), 0x100);
    EXPECT_EQ(phase(1), 0x100);
}

TEST_F(ColourAnimationTest, ApplyingFadesTheBaseColoursAndStopsEntriesUnlessAskedToKeepThem) {
    // This has to be in place before the adds, because an entry takes its base colour from the
    // working colour at that moment.
    image.bytes(colours::working_colours + 4 * 50, {100, 0, 200, 0});
    image.bytes(flow::fade_colour_word, {0, 200, 0, 0});
    struct Case {
        std::int32_t level;
        std::uint32_t how;
        Rgb palette; // after apply
        bool still_active;
    };
    // Level -51200: blend amount 51200, halfway.
    const Case cases[] = {
        {-51200, 1, {50, 100, 100}, false},
        {-51200, 2, {50, 100, 100}, true},
        {25600, 1, {75, 50, 150}, false},
        {0, 1, {9, 9, 9}, false}, // no fade: no palette write, still stopped
        {-51200, 0, {9, 9, 9}, true},
    };
    // The blend amount is the level without its sign, out of 102400. Half of the way from (100, 0,
    // 200) to (0, 200, 0) is (50, 100, 100), and 25600 is a quarter, giving (75, 50, 150). A how
    // of 1 fades and stops the entry, 2 fades and keeps it running, and 0 leaves both the palette
    // and the entry alone.
    for (const Case& c : cases) {
        call(colour_anim_reset);
        add(50, 1, 2, 0, 0, 0);
        image.bytes(palette::game_palette + 4 * 50, {9, 9, 9, 0});
        image.word(flow::fade_level_word, static_cast<std::uint32_t>(c.level));
        call(colour_anim_apply, Args().arg(static_cast<std::uint32_t>(-1)).arg(c.how));
        EXPECT_EQ(palette_rgb(50), c.palette) << c.level << " how " << c.how;
        EXPECT_EQ(active(0), c.still_active) << c.level << " how " << c.how;
    }
}

TEST_F(ColourAnimationTest, TheDefinitionCommandsBuildGroupsWhoseRampsApplyStarts) {
    command({0, 1, 20, 10, 30}, colour_cmd_set_colour); // n, green, red, blue
    EXPECT_EQ(image.read_bytes(colours::anim_colour_table + 4, 3), (std::vector<std::uint8_t> {10, 20, 30}));
    command({0, 3}, colour_cmd_begin_group);
    // From word 1 on, a ramp's operands follow the order of colour_anim_add. The ramp joins the
    // group begun last and raises that group's count.
    command({0, 60, 1, 2, 0, 0, 0x400}, colour_cmd_add_ramp);
    command({0, 61, 2, 1, 2, 0, 0x800}, colour_cmd_add_ramp);
    command({0, 4}, colour_cmd_begin_group);
    command({0, 62, 1, 1, 0, 0, 0}, colour_cmd_add_ramp);
    EXPECT_EQ(image.read_s32(colours::colour_ramp_count), 3);
    // A group record holds the index of its first ramp and then its number of ramps. Group 3 owns
    // ramps 0 and 1 and group 4 starts at 2, so the ramps of a group lie next to each other in the
    // order they were added.
    EXPECT_EQ(image.read_s32(colours::ramp_groups + 3 * colours::ramp_group_size), 0);
    EXPECT_EQ(image.read_s32(colours::ramp_groups + 3 * colours::ramp_group_size + 4), 2);
    EXPECT_EQ(image.read_s32(colours::ramp_groups + 4 * colours::ramp_group_size), 2);
    EXPECT_EQ(image.read_s32(colours::ramp_groups + 4 * colours::ramp_group_size + 4), 1);
    // With the level and how both 0 there is no fade to apply, so what is left to see is group 3's
    // two ramps starting in the first free entries.
    image.word(flow::fade_level_word, 0);
    call(colour_anim_apply, Args().arg(3).arg(0));
    EXPECT_EQ(image.read_byte(colours::anim_entry::at(0) + colours::anim_entry::palette_index), 60);
    EXPECT_EQ(image.read_byte(colours::anim_entry::at(1) + colours::anim_entry::palette_index), 61);
    EXPECT_EQ(image.read_byte(colours::anim_entry::at(1) + colours::anim_entry::mode), colours::active_bit | 2);
    EXPECT_EQ(image.read_s32(colours::anim_entry::at(1) + colours::anim_entry::speed), 0x800);
    EXPECT_FALSE(active(2)) << "group 4's ramp was not started";
    // Resetting keeps the groups and the colour table.
    call(colour_anim_reset);
    EXPECT_FALSE(active(0));
    EXPECT_EQ(image.read_s32(colours::colour_ramp_count), 0);
    EXPECT_EQ(image.read_s32(colours::ramp_groups + 3 * colours::ramp_group_size + 4), 2);
    command({0}, colour_cmd_end);
    EXPECT_EQ(image.read_s32(definitions::stop_flag), 1);
}

TEST_F(ColourAnimationTest, CommandsPastTheirTablesStopBeforeWritingAnything) {
    // The game's fatal report never returns; this stand-in does, so whatever
    // a handler wrote after it would show.
    fake_routine("fatal_report", korvalis::address_of::fatal_report, 7);
    image.words(colours::colour_ramp_count, {5, 2});
    image.bytes(colours::anim_colour_table + 4 * 549, {9, 9, 9, 9});
    const std::uint32_t ramp_0 = image.read_word(colours::colour_ramps);
    const std::uint32_t set = colours::set_colour_message;
    const std::uint32_t group = colours::begin_group_message;
    struct Case {
        std::vector<std::uint32_t> words;
        translated_func* handler;
        std::vector<std::uint32_t> report; // fatal_report's first two arguments; empty: accepted
    };
    // Colours run from 0 to 549 and groups from 0 to 29. The cases take the first number past the
    // end and a negative one, so both sides of the range are tried.
    const std::vector<Case> cases = {
        {{0, 549, 1, 2, 3}, colour_cmd_set_colour, {}},
        {{0, 550, 1, 2, 3}, colour_cmd_set_colour, {set, 550}},
        {{0, 551, 1, 2, 3}, colour_cmd_set_colour, {set, 551}},
        {{0, static_cast<std::uint32_t>(-1), 1, 2, 3}, colour_cmd_set_colour, {set, static_cast<std::uint32_t>(-1)}},
        {{0, 30}, colour_cmd_begin_group, {group, 30}},
        {{0, static_cast<std::uint32_t>(-2)}, colour_cmd_begin_group, {group, static_cast<std::uint32_t>(-2)}},
    };
    for (const Case& c : cases) {
        clear_trace();
        image.words(command_scratch, std::span<const std::uint32_t>(c.words));
        call(c.handler, Args().arg(command_scratch));
        if (c.report.empty()) {
            EXPECT_EQ(trace(), harness::Lines {}) << c.words[1];
        } else {
            ASSERT_EQ(trace().size(), 1u) << c.words[1];
            // The fake records seven arguments but a case fixes just two. The line is matched on
            // its first 23 characters, the 13 of "fatal_report(" and ten of the message address,
            // and the refused number is then looked for in signed decimal between commas.
            EXPECT_EQ(trace()[0].rfind(harness::line("fatal_report", {c.report[0], c.report[1]}).substr(0, 23), 0), 0u) << trace()[0];
            EXPECT_NE(trace()[0].find(", " + std::to_string(static_cast<std::int32_t>(c.report[1])) + ","), std::string::npos)
                << trace()[0];
        }
    }
    EXPECT_EQ(image.read_bytes(colours::anim_colour_table + 4 * 549, 3), (std::vector<std::uint8_t> {2, 1, 3})) << "549 is the last colour";
    EXPECT_EQ(image.read_word(colours::colour_ramps), ramp_0) << "ramp 0 untouched";
    EXPECT_EQ(image.read_s32(colours::colour_ramp_count), 5);
    EXPECT_EQ(image.read_s32(colours::colour_ramp_group_current), 2);
    command({0, 29}, colour_cmd_begin_group);
    EXPECT_EQ(image.read_s32(colours::colour_ramp_group_current), 29);

    // Ramp 550 would lie on group 0.
    image.word(colours::colour_ramp_count, colours::colour_ramp_limit)
        .words(colours::ramp_groups, {7, 8})
        .words(colours::ramp_groups + 29 * colours::ramp_group_size, {0, 4});
    clear_trace();
    // Group 29 is still current from the command above. With the ramp table full, the report
    // carries the message and all six operands, and the handler must leave group 0, the count of
    // group 29 and the ramp count as they were.
    command({0, 1, 2, 3, 4, 5, 6}, colour_cmd_add_ramp);
    EXPECT_EQ(trace(), (harness::Lines {harness::line("fatal_report", {colours::add_ramp_message, 1, 2, 3, 4, 5, 6})}));
    EXPECT_EQ(image.read_word(colours::ramp_groups), 7u);
    EXPECT_EQ(image.read_word(colours::ramp_groups + 4), 8u);
    EXPECT_EQ(image.read_word(colours::ramp_groups + 29 * colours::ramp_group_size + 4), 4u) << "the group's count is not raised";
    EXPECT_EQ(image.read_s32(colours::colour_ramp_count), static_cast<std::int32_t>(colours::colour_ramp_limit));
}

TEST_F(ColourAnimationTest, IndicesOutsideTheConsolesMemoryReadAsBlackOrStartNothing) {
    // Colour 0x08000000 lies 512 MiB past the table; group 0x10000000 as far past the groups.
    constexpr std::int32_t far = 0x08000000;
    image.words(colours::colour_cycle_list, {static_cast<std::uint32_t>(far)});
    // At speed 0 the phase stays 0, so the blend shows its unreadable first colour alone. The list
    // cycle meets the same index by another way, as the value it reads from place 0 of the list.
    add(70, far, 1, 0, 0, 0);
    add(71, 0, 1, colours::mode_list_cycle, 0, 0);
    call(colour_anim_step);
    EXPECT_EQ(palette_rgb(70), (Rgb {0, 0, 0}));
    EXPECT_EQ(palette_rgb(71), (Rgb {0, 0, 0}));
    call(colour_anim_reset);
    // Group 0 can be read and claims one ramp, but that ramp's index lies outside memory. The
    // first apply is stopped by the group and the second by the ramp.
    image.words(colours::ramp_groups, {static_cast<std::uint32_t>(far) * 2, 1});
    call(colour_anim_apply, Args().arg(0x10000000u).arg(0));
    call(colour_anim_apply, Args().arg(0).arg(0));
    EXPECT_FALSE(active(0));
}

TEST_F(ColourAnimationTest, TheNearestPaletteColourPrefersTheFirstAndTakesTheFlagAsBlack) {
    constexpr std::uint32_t table = 0x80301000u;
    image.fill(table, 1024, 0x80);
    image.bytes(table + 4 * 3, {10, 20, 30, 0}).bytes(table + 4 * 9, {10, 20, 30, 0});
    image.bytes(table + 4 * 7, {5, 5, 5, 0}).bytes(table + 4 * 8, {5, 5, 5, 0});
    image.bytes(table + 4 * 100, {12, 20, 30, 0}).bytes(table + 4 * 101, {8, 20, 30, 0});
    struct Case {
        std::array<std::uint8_t, 4> colour;
        std::uint32_t index;
    };
    const Case cases[] = {
        {{10, 20, 30, 0}, 3},  // exact: the first occurrence
        {{11, 20, 30, 0}, 3},  // distance 1 from 3, 9 and 100: the first
        {{9, 20, 30, 1}, 7},   // the flag byte: black, whose nearest is (5, 5, 5)
        {{7, 20, 30, 0}, 101}, // 101 is nearer than 3
    };
    for (const Case& c : cases) {
        image.bytes(colour_scratch, {c.colour[0], c.colour[1], c.colour[2], c.colour[3]});
        // The flag byte overrides the channels. Without it (9, 20, 30) would be 1 away from
        // entries 3 and 101; taken as black it goes to entry 7, and not to 8, which holds the same
        // colour.
        EXPECT_EQ(call(palette_nearest_index, Args().arg(colour_scratch).arg(table)).v0_u32(), c.index) << int(c.colour[0]);
    }
}

TEST_F(ColourAnimationTest, TheColourTableStartsFromThePaletteWithNoAnimations) {
    add(1, 1, 2, 0, 0, 0);
    image.words(palette::game_palette, {0x11223300u, 0x44556600u});
    image.word(palette::game_palette + 4 * 255, 0xAABBCC00u);
    call(colour_table_init);
    EXPECT_FALSE(active(0));
    EXPECT_EQ(working(0), (Rgb {0x11, 0x22, 0x33}));
    EXPECT_EQ(working(1), (Rgb {0x44, 0x55, 0x66}));
    EXPECT_EQ(working(255), (Rgb {0xAA, 0xBB, 0xCC}));
}

TEST_F(ColourAnimationTest, FadeStepsFollowTheLevelRules) {
    // A call moves the level toward 0 by speed x frame time, here 50 x 10 = 500. From 400 that
    // would pass 0 and is clamped there. From -400 it would reach 100 and is held at -1, which
    // keeps a finished fade-out apart from 0, the level for no fade.
    image.word(clock::frame_time, 10);
    struct Case {
        std::int32_t level, speed, after;
    };
    const Case cases[] = {
        {0, 50, 0},        // no fade
        {1000, 50, 500},   // coming back
        {400, 50, 0},      // not below 0
        {-1000, 50, -500}, // going
        {-400, 50, -1},    // reached: held at -1
        {-1, 50, -1},      // held
    };
    for (const Case& c : cases) {
        image.word(flow::fade_level_word, static_cast<std::uint32_t>(c.level))
            .word(flow::fade_speed_word, static_cast<std::uint32_t>(c.speed));
        EXPECT_EQ(call(fade_step).v0(), c.after) << c.level;
        EXPECT_EQ(image.read_s32(flow::fade_level_word), c.after) << c.level;
    }
    // The old 77 shows that the level returned is the new one. The speed is stored even though
    // there is no fade to run.
    image.word(flow::fade_level_word, 77);
    EXPECT_EQ(call(fade_start, Args().arg(colour_scratch + 1).arg(0).arg(9)).v0(), 0) << "a level of 0 stays 0";
    EXPECT_EQ(image.read_s32(flow::fade_speed_word), 9);
}

TEST_F(ColourAnimationTest, FadeInAndOutStartAtTheFullLevelWithTheSpeedOfTheirDuration) {
    struct Case {
        translated_func* routine;
        std::uint32_t duration;
        std::int32_t level, speed;
    };
    // The full level is 102400, positive when fading in and negative when fading out. The speed is
    // positive both ways and comes to 400 / duration without the fraction: 400 / 4 = 100 and 400 /
    // 3 = 133.
    for (const Case& c : {Case {fade_in, 4, 102400, 100}, Case {fade_out, 4, -102400, 100}, Case {fade_out, 3, -102400, 133}}) {
        image.word(flow::fade_level_word, 0).word(flow::fade_speed_word, 0);
        call(c.routine, Args().arg(c.duration));
        EXPECT_EQ(image.read_s32(flow::fade_level_word), c.level) << c.duration;
        EXPECT_EQ(image.read_s32(flow::fade_speed_word), c.speed) << c.duration;
    }
}

} // namespace
