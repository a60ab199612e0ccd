// The text-entry editor driven by scripted presses (names into the table,
// the top scorer's message, score codes) and the high-score table's rows.
#include "flow/flow_test.h"
#include "harness/score_codes.h"
#include "harness/text_objects.h"

#include "translated/game/clock.h"
#include "translated/game/flow.h"
#include "translated/game/players.h"
#include "translated/game/text_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace flow_test;
using namespace korvalis::game;
using namespace korvalis::game::flow;
using namespace korvalis::game::text_entry;
using harness::text_objects::font_digits;
namespace address_of = korvalis::address_of;

constexpr std::uint32_t entry_press_next = 0x2;
constexpr std::uint32_t entry_press_previous = 0x1;
constexpr std::uint32_t entry_press_select = 0x10;
constexpr std::uint32_t entry_press_done = 0x100;

class TextEntryTest : public FlowTest {
protected:
    void SetUp() override {
        FlowTest::SetUp();
        // Strips of four letters (codes: sixteen); the last three characters
        // become space, delete and end.
        image.string(name_strip, "abcdXYZ").string(code_strip, "bcdfghjklmnpqrstXYZ");
        image.string(name_format, "a").string(message_format, "m").string(message_after_name_format, "c").string(code_format, "b");
        image.string(label_format, "P%d").string(name_prompt, "NAME").string(other_prompt, "TEXT").string(title_prompt, "TITLE");
        call(message_text_init, Args().arg(0));
        image.word(entry_record::base + entry_record::player, player);
        image.word(clock::now_word, 1000);
        fake_neighbour(address_of::text_object_get_flags).instead([this](std::uint8_t*, cpu_context* ctx) {
            // The edited text's leave effect lasts `leave_frames` queries.
            const bool edited = talvex::a0(ctx) == image.read_word(entry_record::base + entry_record::edited);
            if (edited && (leave_frames > 0)) {
                --leave_frames;
                talvex::ret_u32(ctx, 0x10);
                return;
            }
            talvex::ret_u32(ctx, 0);
        });
    }
    void start(std::int32_t mode) {
        call(message_text_update, Args().arg(0).arg(mode));
        image.word(entry_record::base + entry_record::repeat_stamp, 1000);
    }
    // One frame with `pressed` newly pressed and nothing held.
    std::int32_t step(std::uint32_t pressed, std::uint32_t held = 0) {
        image.word(game_record::field(game_record::pressed_copy), pressed);
        image.word(game_record::field(players::input_record::held_buttons), held);
        return call(message_text_update, Args().arg(1).arg(0)).v0();
    }
    // Presses each in its own frame; the last frame's result.
    std::int32_t presses(std::initializer_list<std::uint32_t> list) {
        std::int32_t r = 0;
        for (const std::uint32_t b : list) {
            r = step(b);
        }
        return r;
    }
    std::string name() const { return image.read_string(player + player_name, 10); }
    std::int32_t cursor() const { return static_cast<std::int16_t>(image.read_half(entry_record::base + entry_record::cursor)); }
    bool finished() const { return (image.read_byte(entry_record::base + entry_record::state) & finished_bit) != 0; }
    std::int32_t mode() const { return (image.read_byte(entry_record::base + entry_record::state) & mode_mask) >> mode_shift; }

    const std::uint32_t player = players::player_record::at(0);
    int leave_frames = 0;
};

TEST_F(TextEntryTest, InitialisationEndsTheStripsWithSpaceDeleteAndEnd) {
    EXPECT_EQ(image.read_bytes(name_strip + 4, 4), (std::vector<std::uint8_t> {59, 38, 149, 0}));
    EXPECT_EQ(image.read_bytes(code_strip + 16, 4), (std::vector<std::uint8_t> {59, 38, 149, 0}));
    EXPECT_EQ(word(highlight_row_word), -1);
}

// A name typed, ended, and left: it lands in the player's table row; the
// entry closes once the edited text's leave effect is over.
TEST_F(TextEntryTest, ANameLandsInThePlayersRowOnceItsTextHasLeft) {
    image.word(player + player_table_row, 3);
    start(mode_name);
    EXPECT_EQ(name(), "a");
    presses({entry_press_next, entry_press_select, entry_press_previous, entry_press_select});
    EXPECT_EQ(name(), "baa") << "a new position starts on the character before it";
    EXPECT_EQ(cursor(), 2);
    leave_frames = 2;
    EXPECT_EQ(presses({entry_press_previous, entry_press_select}), 0) << "the end character, then the text leaves";
    EXPECT_EQ(name(), "ba");
    EXPECT_TRUE(finished());
    EXPECT_EQ(step(0), 0);
    EXPECT_NE(image.read_string(high_score_table + score_entry::size * 3 + score_entry::name, 10), "ba") << "not before the text has left";
    EXPECT_EQ(step(0), 1);
    EXPECT_EQ(image.read_string(high_score_table + score_entry::size * 3 + score_entry::name, 10), "ba");
    EXPECT_EQ(trace_of({"fade_out", "menu_model_remove"}), (Lines {"fade_out(22)", "menu_model_remove()"}));
}

// Delete at position 0 keeps the cursor there; the end character at 0
// finishes with an empty text; a character not on the strip selects the
// strip's first.
TEST_F(TextEntryTest, DeleteAndEndAtTheFirstPosition) {
    image.word(player + player_table_row, 2);
    start(mode_name);
    presses({entry_press_previous, entry_press_previous}); // a -> end -> delete
    EXPECT_EQ(image.read_byte(player + player_name), 38);
    step(entry_press_select);
    EXPECT_EQ(cursor(), 0);
    EXPECT_FALSE(finished());
    step(entry_press_next); // delete -> end
    EXPECT_EQ(step(entry_press_select), 1) << "finished, and its text has left at once";
    EXPECT_EQ(name(), "");

    image.word(player + player_table_row, 2);
    start(mode_name);
    image.byte(player + player_name, '#');
    step(entry_press_next);
    EXPECT_EQ(name(), "b") << "'#' is not on the strip: it counts as its first character";
}

// A held strip button steps again whenever more than 100 ms of real time
// have passed since the last change; a press acts once.
TEST_F(TextEntryTest, AHeldStripButtonRepeatsEvery100Milliseconds) {
    image.word(player + player_table_row, 2);
    start(mode_name);
    struct Tick {
        std::int32_t now;
        std::uint32_t pressed, held;
        const char* expected;
    };
    const Tick ticks[] = {
        {1050, entry_press_next, entry_press_next, "b"},                                       // the press
        {1100, 0, entry_press_next, "b"},                                                      // 50 ms since the change
        {1150, 0, entry_press_next, "b"},                                                      // 100 ms: not more
        {1151, 0, entry_press_next, "c"},                                                      // repeats
        {1200, 0, entry_press_next, "c"}, {1252, 0, entry_press_next, "d"}, {1400, 0, 0, "d"}, // released
    };
    for (const Tick& t : ticks) {
        image.word(clock::now_word, static_cast<std::uint32_t>(t.now));
        step(t.pressed, t.held);
        EXPECT_EQ(name(), t.expected) << t.now;
    }
}

// A new top score (row 0): the name, then the title message; only then
// does the entry end, with the menu model removed once.
TEST_F(TextEntryTest, ANewTopScoreAsksForTheNameThenTheMessage) {
    image.word(player + player_table_row, 0);
    start(mode_name);
    EXPECT_EQ(presses({entry_press_select, entry_press_previous, entry_press_select}), 0);
    EXPECT_EQ(image.read_string(high_score_table + score_entry::name, 10), "a");
    EXPECT_EQ(mode(), mode_message);
    EXPECT_EQ(image.read_string(high_score_title, 20), "c");
    EXPECT_EQ(trace_of({"fade_out", "menu_model_remove"}), Lines {}) << "row 0 goes on without a fade";
    EXPECT_EQ(presses({entry_press_next, entry_press_select, entry_press_done}), 1);
    EXPECT_EQ(image.read_string(high_score_title, 20), "dd");
    EXPECT_EQ(trace_of({"fade_out", "menu_model_remove"}), (Lines {"fade_out(22)", "menu_model_remove()"}));
}

// The code entry hands ten characters to the decoder; a refused or shorter
// code returns to the front end with the one-shot screen.
TEST_F(TextEntryTest, ACodeOfTenCharactersGoesToTheDecoder) {
    struct Case {
        const char* code;
        bool decoded, accepted;
    };
    const Case cases[] = {{"bbbbbbbbbb", true, true}, {"bbbbbbbbcb", true, false}, {"bbbb", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ASSERT_EQ(harness::decode_score_code("bbbbbbbbbb").check_ok, true);
        set_state(state_front_end + 7, 1);
        image.word(one_shot_screen_word, 0);
        start(mode_code);
        clear_trace();
        const std::string code = c.code;
        image.string(text_entry::code_buffer, code);
        image.half(entry_record::base + entry_record::cursor, static_cast<std::uint16_t>(code.size() - 1));
        EXPECT_EQ(step(entry_press_done), 0);
        EXPECT_EQ(trace_of({"score_code_enter"}).size(), c.decoded ? 1u : 0u);
        if (c.decoded) {
            EXPECT_EQ(
                trace_of({"score_code_enter"})[0], harness::line("score_code_enter", {players::player_records, text_entry::code_buffer}));
        }
        EXPECT_EQ(state(), c.accepted ? state_front_end + 7 : state_front_end);
        EXPECT_EQ(word(one_shot_screen_word), c.accepted ? 0 : 1);
        if (!c.accepted) {
            EXPECT_EQ(phase(), 0);
            EXPECT_EQ(handled(), 0xFFFF);
        }
    }
}

// The table: rows slide in over 10000 units; rows outside -60..70 show the
// blank text; the newest row is larger; names are bounded at 9 characters;
// the display ends at 15001.
TEST_F(TextEntryTest, TheHighScoreTableSlidesInAndEnds) {
    image.words(row_group::base, {20, 0, 100, static_cast<std::uint32_t>(-100), 7, 0, 10});
    image.string(score_format, "%d").string(row_format, "%s|%d|%s%d|%s").string(rank_format_single, "R").string(rank_format_double, "RR");
    image.string(blank_row_text, "-").string(title_caption_text, "BEST");
    image.string(high_score_title, "Top Title");
    for (std::uint32_t r = 0; r < score_entry::count; ++r) {
        const std::uint32_t e = high_score_table + score_entry::size * r;
        image.word(e + score_entry::score, 1000 + r).string(e + score_entry::name, "NAME").word(e + score_entry::handle, r);
    }
    const std::uint32_t e4 = high_score_table + score_entry::size * 4;
    for (std::uint32_t i = 0; i < 10; ++i) {
        image.byte(e4 + score_entry::name + i, static_cast<std::uint8_t>('A' + i)); // no terminator
    }
    image.word(highlight_row_word, 5);
    struct Shown {
        std::uint32_t handle_word;
        std::string text;
        std::int32_t size;
    };
    std::vector<Shown> shown;
    fake(address_of::text_object_show, [&](std::uint8_t*, cpu_context* ctx) {
        shown.push_back({talvex::a0(ctx), image.read_string(talvex::a1(ctx), 80), static_cast<std::int32_t>(talvex::a2(ctx))});
    });
    image.word(clock::game_time, 50000);
    call(high_scores_setup);
    ASSERT_EQ(shown.size(), 22u);
    for (const Shown& s : shown) {
        EXPECT_EQ(s.text == "-" || s.text == "top title" || s.text == "BEST", true)
            << "at the start every row is below the window: " << s.text;
    }
    shown.clear();
    image.word(clock::game_time, 60000); // slid in: y = -70 + 10 r
    clear_trace();
    EXPECT_EQ(call(high_scores_step).v0(), 0);
    ASSERT_EQ(shown.size(), 22u);
    std::vector<std::string> rows;
    for (const Shown& s : shown) {
        if (s.handle_word != title_row_handle && s.handle_word != title_caption_handle) {
            rows.push_back(s.text);
            EXPECT_EQ(s.size, s.handle_word == high_score_table + score_entry::size * 5 + score_entry::handle ? 160 : 120);
        }
    }
    ASSERT_EQ(rows.size(), 20u);
    EXPECT_EQ(rows[0], "-") << "y = -70";
    EXPECT_EQ(rows[1], font_digits("r|2|    1001|name")) << "y = -60";
    EXPECT_EQ(rows[4], font_digits("r|5|    1004|abcdefghi")) << "the name bounded at 9 characters";
    EXPECT_EQ(rows[9], font_digits("rr|10|    1009|name"));
    EXPECT_EQ(rows[14], font_digits("rr|15|    1014|name")) << "y = 70";
    EXPECT_EQ(rows[15], "-") << "y = 80";
    const Lines placed = trace_of({"text_object_animate"});
    ASSERT_EQ(placed.size(), 22u);
    EXPECT_EQ(
        placed[0].substr(0, std::string("text_object_animate(0, 4285, 300, -3000,").size()), "text_object_animate(0, 4285, 300, -3000,")
        << "row 0 at (100, 7, -70) in text units";

    image.word(clock::game_time, 65000);
    EXPECT_EQ(call(high_scores_step).v0(), 0);
    image.word(clock::game_time, 65001);
    clear_trace();
    EXPECT_EQ(call(high_scores_step).v0(), 1);
    EXPECT_EQ(trace_of({"text_object_destroy"}).size(), 22u);
}

TEST_F(TextEntryTest, TheIdleAnimationRoutineSetsAnimationZero) {
    clear_trace();
    call(object_idle_animation, Args().arg(0x80200000u));
    EXPECT_EQ(trace_of({"object_set_animation"}), (Lines {"object_set_animation(0x80200000, 0, 1)"}));
}

} // namespace
