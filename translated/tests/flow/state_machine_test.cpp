// The game-state machine on fakes: one frame's order, the attract loop, the
// demo's exits and time-outs, the front end's first screen, the sequence
// exits and the starts of games and demos.
#include "flow/flow_test.h"

#include "native_hooks/hooks.h"
#include "native_hooks/settings.h"
#include "translated/game/clock.h"
#include "translated/game/controllers.h"
#include "translated/game/definitions.h"
#include "translated/game/players.h"
#include "translated/game/waves.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace flow_test;
using namespace korvalis::game;
using namespace korvalis::game::flow;
namespace address_of = korvalis::address_of;
namespace player_record = players::player_record;

// Where the scene record's pointer leads in these tests. The sequence routines are fakes, so only
// what a test writes here, such as the scene's length, is of use to the state code.
constexpr std::uint32_t state_scene = 0x80300000u;

// Fixture for whole frames of the state machine. A test sets a state and phase, writes the words
// the state reads, calls frame and compares the state, phase and trace left behind. What a
// sequence reports is chosen through end_sequences_with.
class StateMachineTest : public FlowTest {
protected:
    void SetUp() override {
        FlowTest::SetUp();
        // The hooks' settings live outside the game image and would last from one test to the
        // next, so they are reset before each test and again after it.
        native_hooks::test_hooks::reset_native_hooks();
        image.word(scene_record_pointer, state_scene);
        // Play frames of these tests run only the play code's common tail
        // (sub-state 2) on a wave without a round or an arena population.
        image.word(game_state_words::play_substate, 2);
        // All bits set reads as -1 in these signed words, which is how the wave says it has
        // neither a round nor an arena layout.
        image.word(waves::wave_record::field(waves::wave_record::round_index), 0xFFFFFFFFu);
        image.word(waves::wave_record::field(waves::wave_record::arena_layout), 0xFFFFFFFFu);
        // The state machine reaches the sequence, text-entry and table
        // routines through their forwarders; here they stand in, traced, and
        // their own tests run the real ones.
        for (const std::uint32_t a :
            {address_of::sequence_start, address_of::sequence_run, address_of::sequence_timer, address_of::sequence_stop,
                address_of::sequence_release_resources, address_of::sequence_add_callback, address_of::message_text_update,
                address_of::high_scores_setup, address_of::high_scores_step, address_of::high_scores_end}) {
            fake_neighbour_indirect(a);
        }
    }
    void TearDown() override {
        native_hooks::test_hooks::reset_native_hooks();
        FlowTest::TearDown();
    }
    void frame() { call(game_frame_step); }
    // Writes the copy of the newly pressed buttons that the state code reads; the routine that
    // reads the pad is only a traced fake here.
    void press(std::uint32_t buttons) { image.word(game_record::field(game_record::pressed_copy), buttons); }
    // Fixes what the sequence timer reports from now on: 0 for running, 1 for loops done, 2 for a
    // skip or a finished sequence. The code stays in force for later frames until it is set again.
    void end_sequences_with(std::int32_t code) { fake_neighbour_indirect(address_of::sequence_timer).returns(code); }
};

TEST_F(StateMachineTest, OneFrameOfTheFrontEndInOrder) {
    set_state(state_front_end, 1);
    // With player 1 current, the control action gets that player's record, 0x8009BF44, while the
    // buttons are still read into the shared game record.
    image.word(game_record::field(game_record::current_player), 1);
    frame();
    // The whole trace is compared, so a call that is added, lost or moved fails the test. The
    // objects run their behaviours before they are updated, and the sweep follows both, ahead of
    // the drawing.
    EXPECT_EQ(trace(), (Lines {
                           "input_read_buttons(" + hex(game_record::base) + ")",
                           "run_control_action(0x800AD150, 0x8009BF44)",
                           "backdrop_update()",
                           "clock_step()",
                           "menu_update()",
                           "menu_draw()",
                           "camera_update(0, 0)",
                           "objects_run_behaviours()",
                           "objects_update()",
                           "objects_sweep_removed()",
                           "draw_scene_entry(-1, -1, -1, 0, 0, 0, 0, 0)",
                           "draw_status_notice()",
                           "frame_debug_nop()",
                           "fade_step()",
                           "frame_end_entry()",
                           "timed_sfx_update()",
                           "music_update()",
                       }));
    EXPECT_EQ(word(frame_end_word), -2);

    // Simultaneous play: both players' own records, in turn order; the debug
    // flush with its bit; the controls preview on its screen.
    clear_trace();
    image.word(game_record::field(game_record::play_mode), 3);
    // The turn order is reversed, player 1 before player 0, so that reading the players simply by
    // index would give the wrong order.
    image.words(game_record::field(game_record::turn_players), {1, 0});
    image.word(debug_flags_word, 1);
    image.word(current_menu_screen, controls_screen);
    frame();
    const Lines t = trace();
    // For each player the action data lies 0x18 bytes after the block the buttons were read into:
    // 0x8009BF78 goes with 0x8009BF90, and 0x8009B1C4 with 0x8009B1DC. Each action also gets its
    // own player's record.
    EXPECT_EQ(Lines(t.begin(), t.begin() + 4), (Lines {"input_read_buttons(0x8009BF78)", "run_control_action(0x8009BF90, 0x8009BF44)",
                                                   "input_read_buttons(0x8009B1C4)", "run_control_action(0x8009B1DC, " + hex(players::player_records) + ")"}));
    EXPECT_EQ(trace_of({"camera_update", "controls_preview_step", "draw_status_notice", "debug_step_if", "frame_debug_nop"}),
        (Lines {"camera_update(0, 0)", "controls_preview_step()", "draw_status_notice()", "debug_step_if(0)", "frame_debug_nop()"}));
}

// 14 is the first number past the last state, and -1 checks that a negative number is refused as
// well, not taken for a small one.
TEST_F(StateMachineTest, AStateAbove13Stops) {
    // The report takes its text from the image, so the message has to be there before the frame
    // runs.
    image.string(bad_state_message, "bad state");
    set_state(14, 0);
    EXPECT_EQ(expect_fatal_stop([&] { frame(); }), "bad state");
    set_state(-1, 0);
    EXPECT_EQ(expect_fatal_stop([&] { frame(); }), "bad state");
}

// Phase 0 sets the sequence up; when its loops are done (end code 1) the
// attract advance moves on, 1 -> 2 -> 3 -> 4 -> 5.
TEST_F(StateMachineTest, TheAttractSequencesFollowEachOther) {
    set_state(1, 0);
    // The length is chosen to divide evenly: two thirds of 300 is 200, the frame expected for the
    // caption callback below.
    image.word(state_scene + scene_length, 300);
    const std::int32_t expected[] = {2, 3, 4, 5};
    // The state is set only once, before the loop. Each pass goes on from where the last advance
    // left off, so a wrong step would also upset the passes after it.
    for (const std::int32_t next : expected) {
        clear_trace();
        // The timer must report 0 for the first frame of each state, or the code 1 left from the
        // pass before would still be in force.
        fake_neighbour_indirect(address_of::sequence_timer).returns(0);
        frame();
        EXPECT_EQ(phase(), 1);
        EXPECT_EQ(trace_of({"frame_timer_restart"}).size(), 1u);
        end_sequences_with(1);
        frame();
        EXPECT_EQ(state(), next);
        EXPECT_EQ(phase(), 0);
    }
    EXPECT_EQ(word(attract_sound_word), 1) << "state 1 plays its sound once";

    // The set-ups: sequence, light and the caption callback of state 2 at
    // two thirds of the length.
    clear_trace();
    // State 2 is entered again by hand because the loop above cleared its trace on the way; only
    // the set-up frame is needed, so the timer's code does not matter.
    set_state(2, 0);
    frame();
    EXPECT_EQ(trace_of({"sequence_start", "sequence_add_callback"}),
        (Lines {"sequence_start(" + hex(attract2_sequence) + ", 0, -100, 100, -70)", "sequence_add_callback(" + hex(address_of::scene_caption_leave) + ", 200)"}));
}

// Phase 0 of the sequence states outside the attract loop: each clears the
// scene pass flag, makes its calls in order and restarts the frame timer;
// state 11 plays the final ending from level 160 on, state 13 starts the
// credits pages at 2 when the option word is non-zero.
TEST_F(StateMachineTest, TheSequenceStatesSetUpByTheirTable) {
    // The end shared by these sequence_start lines: the three light values are the same in each
    // state, and only the sequence and the number before them differ.
    const std::string light = ", -100, 100, -70)";
    struct Case {
        std::int32_t state;
        std::int32_t level, option;
        Lines calls;
    };
    // The levels 159 and 160 stand on either side of the change to the final ending, and 209 shows
    // that it holds further up. The non-zero options include -1, so the test is for non-zero and
    // not for positive.
    const Case cases[] = {
        {state_opening, 0, 0,
            {"objects_clear_scene()", "gfx_select_microcode(1)", "sequence_start(" + hex(opening_sequence) + ", 9" + light}},
        {state_high_scores, 0, 0,
            {"objects_clear_scene()", "wave_stub(" + hex(high_scores_stub_name) + ", 1)",
                "sequence_start(" + hex(high_scores_sequence) + ", 0" + light, "high_scores_setup()"}},
        {state_game_quit, 0, 0, {"objects_clear_scene()", "sequence_start(" + hex(game_quit_sequence) + ", 0" + light}},
        {state_ending, 0, 0,
            {"objects_clear_scene()", "wave_stub(" + hex(ending_stub_name) + ", 3)",
                "sequence_start(" + hex(ending_sequence) + ", 3" + light}},
        {state_ending, 159, 0,
            {"objects_clear_scene()", "wave_stub(" + hex(ending_stub_name) + ", 3)",
                "sequence_start(" + hex(ending_sequence) + ", 3" + light}},
        {state_ending, 160, 0,
            {"objects_clear_scene()", "wave_stub(" + hex(ending_stub_name) + ", 3)",
                "sequence_start(" + hex(final_ending_sequence) + ", 0" + light, "ending_page_fill()"}},
        {state_ending, 209, 0,
            {"objects_clear_scene()", "wave_stub(" + hex(ending_stub_name) + ", 3)",
                "sequence_start(" + hex(final_ending_sequence) + ", 0" + light, "ending_page_fill()"}},
        {state_credits, 0, 0,
            {"objects_clear_scene()", "wave_stub(" + hex(credits_stub_name) + ", 1)",
                "sequence_start(" + hex(credits_sequence) + ", 0" + light, "credits_page_fill()"}},
        {state_credits, 0, 1, {}},
        {state_credits, 0, 2, {}},
        {state_credits, 0, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.state << ", level " << c.level << ", option " << c.option);
        clear_trace();
        set_state(c.state, 0);
        // The words are given values that no set-up writes, 4 here and 7 for the two page words. A
        // state that leaves them alone can then be told from one that sets them.
        image.word(front_end_entry_word, 4);
        image.word(scene_pass_flag_word, 1);
        image.word(credits_page_word, 7).word(ending_page_word, 7);
        image.word(waves::wave_record::field(waves::wave_record::wave_index), static_cast<std::uint32_t>(c.level));
        image.word(difficulty_option_word, static_cast<std::uint32_t>(c.option));
        frame();
        // The credits cases with an option set have an empty list, which means their calls are not
        // compared; the timer, state, phase and page words below still are.
        if (!c.calls.empty()) {
            EXPECT_EQ(trace_of({"objects_clear_scene", "gfx_select_microcode", "wave_stub", "sequence_start", "high_scores_setup",
                          "ending_page_fill", "credits_page_fill"}),
                c.calls);
        }
        EXPECT_EQ(trace_of({"frame_timer_restart"}).size(), 1u);
        EXPECT_EQ(state(), c.state);
        EXPECT_EQ(phase(), 1);
        EXPECT_EQ(word(scene_pass_flag_word), 0);
        // Only the opening clears the entry word, so the front end that follows it begins with
        // entry 0, while the other states keep the 4.
        EXPECT_EQ(word(front_end_entry_word), c.state == state_opening ? 0 : 4);
        if (c.state == state_credits) {
            // The credits alone write the page words: the start page is 2 or 0 by the option, and
            // the ending's page word goes to 0 in both cases.
            EXPECT_EQ(word(credits_page_word), c.option != 0 ? 2 : 0);
            EXPECT_EQ(word(ending_page_word), 0);
        } else {
            EXPECT_EQ(word(credits_page_word), 7);
            EXPECT_EQ(word(ending_page_word), 7);
        }
    }

    // State 12 without a qualifying score starts no name entry: its exit
    // runs at once.
    clear_trace();
    set_state(state_player_out, 0);
    image.word(scene_pass_flag_word, 1);
    image.word(players::current_player_record_word, players::player_record::at(0));
    // As a signed word 0x80000000 is the lowest value there is, so no row of the table can be
    // below it.
    image.word(players::player_record::at(0) + player_score, 0x80000000u); // below every row
    frame();
    EXPECT_EQ(word(scene_pass_flag_word), 0);
    // The scene is cleared although no name entry begins, while the check below finds no sequence,
    // sound or message text.
    EXPECT_EQ(trace_of({"objects_clear_scene"}).empty(), false);
    EXPECT_EQ(trace_of({"sequence_start", "play_sfx", "message_text_update"}), Lines {});
}

TEST_F(StateMachineTest, TheAttractSoundPlaysOncePerPowerOn) {
    // Entering in phase 1 leaves out the set-up frame, so the sound comes from the running phase.
    // The second frame finds attract_sound_word already set and stays silent.
    set_state(1, 1);
    frame();
    frame();
    EXPECT_EQ(trace_of({"play_sfx"}), (Lines {"play_sfx(7, 0, 1, 0)"}));
}

TEST_F(StateMachineTest, SequenceExitsByEndCode) {
    // Each case is one frame in phase 1 with the timer's end code fixed, so the state reached
    // depends only on the state and the code.
    struct Case {
        std::int32_t state;
        std::int32_t end_code;
        std::int32_t next;
    };
    // A skip or a finished sequence (2) goes to the front end; loops done
    // (1) to the next attract state; 8 goes round to 1; 0 leaves microcode 1.
    for (const Case c : {Case {3, 2, 5}, Case {3, 1, 4}, Case {8, 2, 5}, Case {8, 1, 1}, Case {0, 1, 1}, Case {4, 1, 5}}) {
        clear_trace();
        set_state(c.state, 1);
        press(0x800);
        end_sequences_with(c.end_code);
        frame();
        EXPECT_EQ(state(), c.next) << c.state << " " << c.end_code;
        EXPECT_EQ(phase(), 0);
        // A skip marks all buttons as handled, so the press that ended the sequence cannot act in
        // the front end as well. After an ordinary end only the pressed button itself, 0x800, is
        // marked.
        EXPECT_EQ(handled(), c.end_code == 2 ? 0xFFFF : 0x800) << "the ending press is handled";
        EXPECT_EQ(trace_of({"sequence_stop", "sequence_release_resources"}), (Lines {"sequence_stop()", "sequence_release_resources()"}));
        // The opening's set-up selected microcode 1, so its exit has to go back to 0 for the
        // states that follow.
        if (c.state == 0) {
            EXPECT_EQ(trace_of({"gfx_select_microcode"}), (Lines {"gfx_select_microcode(0)"}));
        }
    }
    // The table's end writes the save block once when a game has ended.
    clear_trace();
    // The timer still reports 1 from the last case above, so this single frame of state 8 ends at
    // once.
    set_state(8, 1);
    image.word(save_after_scores_word, 1);
    fake_routine("pak_reprobe", address_of::pak_reprobe, 2).returns(0);
    frame();
    // The request word is cleared along with the write, which is what keeps a later exit from the
    // table from writing again.
    EXPECT_EQ(word(save_after_scores_word), 0);
    EXPECT_EQ(trace_of({"high_scores_end", "pak_reprobe", "colour_anim_reset"}),
        (Lines {"high_scores_end()", "pak_reprobe(0, 0)", "colour_anim_reset()"}));
}

TEST_F(StateMachineTest, TheAttractAdvanceSkipsState7AndLeavesPlayForTheQuitSequence) {
    // The cases cover the two irregular steps, 6 to 8 and 8 back to 1, beside ordinary ones that
    // add 1.
    const struct {
        std::int32_t from;
        std::int32_t to;
    } cases[] = {{5, 6}, {6, 8}, {8, 1}, {9, 10}, {1, 2}};
    for (const auto& c : cases) {
        set_state(c.from, 1);
        // Set before each call, so the 0 expected afterwards shows that any advance ends the
        // looping of demos, not only one that leaves a demo.
        image.word(demo_loop_word, 1);
        call(attract_advance);
        EXPECT_EQ(state(), c.to) << c.from;
        EXPECT_EQ(word(demo_loop_word), 0);
        EXPECT_EQ(phase(), 0);
    }
    // The trace is not cleared between the cases, so the one line stands for all five: only the
    // step from 5 to 6 started a level.
    EXPECT_EQ(trace_of({"level_start"}), (Lines {"level_start(1)"})) << "entering 6 starts a demo";
}

TEST_F(StateMachineTest, APressOfTheDemoExitButtonsReturnsToTheFrontEnd) {
    // Each of the three buttons must work alone, so they are pressed one at a time and the demo
    // state is set again for each.
    for (const std::uint32_t buttons : {0x10u, 0x200u, 0x100u}) {
        clear_trace();
        set_state(state_demo, 1);
        press(buttons);
        frame();
        EXPECT_EQ(state(), state_front_end) << buttons;
        EXPECT_EQ(phase(), 0);
        EXPECT_EQ(handled(), 0xFFFF);
        EXPECT_EQ(trace_of({"wave_stub"}), (Lines {"wave_stub(" + hex(demo_exit_stub_name) + ", 1)"}));
    }
    // Other buttons leave the demo running.
    set_state(state_demo, 1);
    // Together these are 0x180F, which shares no bit with 0x10, 0x100 or 0x200, so several buttons
    // at once still do not count as an exit.
    press(0x800 | 0x1000 | 0xF);
    frame();
    EXPECT_EQ(state(), state_demo);
}

TEST_F(StateMachineTest, TheDemoTimesOutAfter25000UnitsOr120000Looping) {
    // The clock passes zero during the demo: 0xFFFFF000 + 25000 wraps to 0x51A8. Only an unsigned
    // difference still gives 25000; comparing the two times directly would fail.
    const std::uint32_t start = 0xFFFFF000u; // the difference wraps
    image.word(game_record::field(game_record::freeze_stamp), start);
    image.words(demo_table, {40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50});
    image.word(definitions::definition_list_length, 20);

    set_state(state_demo, 1);
    // Exactly 25000 units must still run and 25001 must not, so the comparison is "greater than".
    // The looping limit is checked in the same way at 120000 and 120001.
    image.word(clock::game_time, start + 25000);
    frame();
    EXPECT_EQ(state(), state_demo);
    image.word(clock::game_time, start + 25001);
    frame();
    EXPECT_EQ(state(), state_high_scores);
    EXPECT_EQ(trace_of({"wave_stub"}), (Lines {"wave_stub(" + hex(demo_timeout_stub_name) + ", 1)"}));

    // Looping: the next level in level order follows at once.
    clear_trace();
    set_state(state_demo, 1);
    image.word(demo_loop_word, 1);
    // The last of the 20 levels: the demo that follows plays level 19, and the counter goes to (19
    // + 1) % 20 = 0.
    image.word(demo_counter_word, 19);
    image.word(clock::game_time, start + 120000);
    frame();
    EXPECT_EQ(trace_of({"level_start"}).size(), 0u);
    image.word(clock::game_time, start + 120001);
    frame();
    // The state does not change on this time-out, so the new level shows only in the level word
    // and the level_start call.
    EXPECT_EQ(state(), state_demo);
    EXPECT_EQ(word(game_record::field(game_record::level)), 19);
    EXPECT_EQ(word(demo_counter_word), 0);
    EXPECT_EQ(trace_of({"level_start"}), (Lines {"level_start(1)"}));
}

TEST_F(StateMachineTest, DemoLevelsComeFromTheTableWhichWrapsAfterIndex10) {
    image.words(demo_table, {40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50});
    // Starting at 9 lets three calls cross the end of the table: entry 9 gives 49, entry 10 gives
    // 50, and the third call is back at entry 0 with 40.
    image.word(demo_counter_word, 9);
    std::vector<std::int32_t> levels;
    for (int k = 0; k < 3; ++k) {
        // A player count of 0 asks for a demo. The level argument 7 is then not used, as the
        // levels come from the table, and the game still records one player.
        call(game_state_transition, Args().arg(7).arg(0).arg(0));
        levels.push_back(word(game_record::field(game_record::level)));
        EXPECT_EQ(state(), state_demo);
        EXPECT_EQ(word(game_record::field(game_record::players)), 1);
    }
    EXPECT_EQ(levels, (std::vector<std::int32_t> {49, 50, 40}));
}

// The looping demos leave the counter at any level number (15 after the
// 16th level); an ordinary demo after them, and any counter outside the
// table, starts again from the table's first entry instead of reading the
// words after the table.
TEST_F(StateMachineTest, ADemoCounterOutsideTheTableStartsFromItsFirstEntry) {
    image.words(demo_table, {40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50});
    // The word after the table is the counter itself; the words after it.
    for (std::uint32_t i = demo_table_entries + 1; i < 20; ++i) {
        // A mark that no level has: if a counter such as 15 were used as an index after all, the
        // level would come out as 0xDEAD and not 40.
        image.word(demo_table + 4 * i, 0xDEAD);
    }
    // 15 is what the looping demos can leave, 11 is the first index past the table, and -1 the
    // last before it. The lowest integer also catches a check that alters the counter before
    // comparing it.
    for (const std::int32_t counter : {15, 11, -1, std::numeric_limits<std::int32_t>::min()}) {
        image.word(demo_counter_word, static_cast<std::uint32_t>(counter));
        call(game_state_transition, Args().arg(0).arg(0).arg(0));
        EXPECT_EQ(word(game_record::field(game_record::level)), 40) << counter;
        EXPECT_EQ(word(demo_counter_word), 1) << counter;
        EXPECT_EQ(state(), state_demo);
    }

    // After the looping demos, through the front end's ordinary demo start.
    image.word(demo_loop_word, 1);
    // The looping demo takes the counter itself as the level, 14, and leaves 15, which is valid
    // for 20 levels but outside the table's 11 entries. The ordinary demo after it must then give
    // entry 0, level 40.
    image.word(demo_counter_word, 14);
    image.word(definitions::definition_list_length, 20);
    call(game_state_transition, Args().arg(0).arg(0).arg(0));
    EXPECT_EQ(word(game_record::field(game_record::level)), 14);
    EXPECT_EQ(word(demo_counter_word), 15);
    image.word(demo_loop_word, 0);
    call(game_state_transition, Args().arg(0).arg(0).arg(0));
    EXPECT_EQ(word(game_record::field(game_record::level)), 40);
    EXPECT_EQ(word(demo_counter_word), 1);
}

// The looping demo's counter is taken modulo the level count; with no levels
// (nothing loaded) it stays at 0 instead of dividing by zero.
TEST_F(StateMachineTest, TheLoopingDemoWithoutLevelsStaysAtLevel0) {
    image.word(demo_loop_word, 1);
    // The counter is used before it is moved on, so level 5 is still recorded; only the next value
    // depends on the level count.
    image.word(demo_counter_word, 5);
    image.word(definitions::definition_list_length, 0);
    call(game_state_transition, Args().arg(0).arg(0).arg(0));
    EXPECT_EQ(word(game_record::field(game_record::level)), 5);
    EXPECT_EQ(word(demo_counter_word), 0);
}

TEST_F(StateMachineTest, AGameStartsItsPlayersAndFirstLevel) {
    // Values that the call does not pass itself, so finding 33 and 4 in the player's record below
    // shows that they were copied from the wave record.
    image.word(waves::wave_record::field(waves::wave_record::wave_index), 33);
    image.word(waves::wave_record::field(waves::wave_record::wave_number), 4);
    image.word(starting_lives_option, 3);
    call(game_state_transition, Args().arg(12).arg(2).arg(1));
    EXPECT_EQ(state(), state_play);
    EXPECT_EQ(word(game_record::field(game_record::level)), 12);
    EXPECT_EQ(word(game_record::field(game_record::players)), 2);
    EXPECT_EQ(word(game_record::field(game_record::play_mode)), 1) << "alternating by default";
    // The turn order begins as player 0, then player 1, which is also why player 0 is the current
    // player at the start.
    EXPECT_EQ(word(game_record::field(game_record::turn_players)), 0);
    EXPECT_EQ(word(game_record::field(game_record::turn_players) + 4), 1);
    EXPECT_EQ(word(game_record::field(game_record::current_player)), 0);
    EXPECT_EQ(trace_of({"players_clear_objects", "player_spawn", "level_start"}),
        (Lines {"players_clear_objects()", "player_spawn(0, 1, 0)", "player_spawn(1, 1, 0)", "level_start(1)"}));
    EXPECT_EQ(word(player_record::at(0) + player_start_level), 33);
    EXPECT_EQ(word(player_record::at(0) + player_start_wave), 4);

    // Two players go through the two-player option: simultaneous makes 1 into 3.
    native_hooks::set_simultaneous_two_player(true);
    // The same arguments as before, so the different play mode comes from the setting alone. The
    // setting stays on for the one-player start after it, which must ignore it.
    call(game_state_transition, Args().arg(12).arg(2).arg(1));
    EXPECT_EQ(word(game_record::field(game_record::play_mode)), 3);
    EXPECT_TRUE(simultaneous_play_active());
    call(game_state_transition, Args().arg(12).arg(1).arg(1));
    EXPECT_EQ(word(game_record::field(game_record::play_mode)), 1) << "one player keeps its mode";
    EXPECT_FALSE(simultaneous_play_active());
}

TEST_F(StateMachineTest, TheFrontEndOpensItsFirstScreenByTheEntryWord) {
    struct Case {
        std::uint32_t pad_mask;
        std::int32_t entry;
        std::uint32_t screen;
    };
    // Without a pad the first screen opens whatever the entry word says; with one the entry word
    // decides. In the last case the pak screen's fake reports nothing opened, so the entry falls
    // back to 3 and the pad screen.
    const Case cases[] = {
        {0, 3, first_screen},
        {1, 3, pad_screen},
        {1, 2, pak_full_screen},
        {1, 6, rumble_pak_screen},
        {1, 4, no_controller_screen},
        {1, 0, main_menu_screen},
        {1, 1, pad_screen}, // the pak screen opened nothing
    };
    for (const Case& c : cases) {
        clear_trace();
        set_state(state_front_end, 0);
        image.word(controllers::connected_pad_mask, c.pad_mask);
        image.word(front_end_entry_word, static_cast<std::uint32_t>(c.entry));
        frame();
        EXPECT_EQ(word(current_menu_screen), static_cast<std::int32_t>(c.screen)) << c.entry;
        EXPECT_EQ(phase(), 1);
    }
    EXPECT_EQ(word(front_end_entry_word), 3) << "after the pak screen refused";
    // The trace is cleared in each case, so these are the calls of the last one. The scene is
    // prepared in the same frame that picks the screen.
    EXPECT_EQ(trace_of({"objects_clear_scene", "set_scene_pass_flag", "definition_instantiate", "sequence_start"}),
        (Lines {"objects_clear_scene()", "definition_instantiate(0x800B2218, 1)", "sequence_start(" + hex(front_end_sequence) + ", 0, -60, 100, -70)"}));

    // The pak screen that opens one keeps it.
    set_state(state_front_end, 0);
    image.word(front_end_entry_word, 1);
    // A 0 here shows whether the state code writes a screen of its own: when menu_pak_entry
    // returns 1, the choice is left to it and the word must stay 0.
    image.word(current_menu_screen, 0);
    fake_neighbour_indirect(address_of::menu_pak_entry).returns(1);
    frame();
    EXPECT_EQ(word(current_menu_screen), 0);
    EXPECT_EQ(phase(), 1);

    // The one-shot screen once, then the main menu.
    image.word(one_shot_screen_word, 1);
    image.word(front_end_entry_word, 0);
    // The entry word is 0 both times, so the change from the one-shot screen to the main menu
    // comes from one_shot_screen_word, which the first showing uses up.
    for (const std::uint32_t expected : {one_shot_screen, main_menu_screen}) {
        set_state(state_front_end, 0);
        frame();
        EXPECT_EQ(word(current_menu_screen), static_cast<std::int32_t>(expected));
    }

    // The two pak-error screens alternate.
    image.word(front_end_entry_word, 5);
    // The entry word is set once for all three passes, so the error entry stays in force. Three
    // passes are needed to see the choice return to the first screen and not stop at the second.
    std::vector<std::int32_t> screens;
    for (int k = 0; k < 3; ++k) {
        set_state(state_front_end, 0);
        frame();
        screens.push_back(word(current_menu_screen));
    }
    EXPECT_EQ(screens, (std::vector<std::int32_t> {static_cast<std::int32_t>(pak_error_screens[0]),
                           static_cast<std::int32_t>(pak_error_screens[1]), static_cast<std::int32_t>(pak_error_screens[0])}));
}

TEST_F(StateMachineTest, PointerTransitions) {
    set_state(state_play, 1);
    // Not zero at first, so the check below shows that the restart clears the entry word. It also
    // marks all buttons as handled, like a skip.
    image.word(front_end_entry_word, 4);
    call(attract_restart);
    EXPECT_EQ(state(), 1);
    EXPECT_EQ(phase(), 0);
    EXPECT_EQ(handled(), 0xFFFF);
    EXPECT_EQ(word(front_end_entry_word), 0);

    // Called from the front end, so the play state must come from the call itself. Sub-state 7
    // replaces the 2 from SetUp, and phase 0 replaces the 1 set here.
    set_state(state_front_end, 1);
    call(wave_force_clear);
    EXPECT_EQ(state(), state_play);
    EXPECT_EQ(word(game_state_words::play_substate), 7);
    EXPECT_EQ(phase(), 0);

    call(set_scene_pass_flag, Args().arg(1));
    EXPECT_EQ(word(scene_pass_flag_word), 1);
}

} // namespace
