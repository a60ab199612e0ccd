// The play code: pause, life lost, next level, the game-over check with the
// high-score insertion and the next player, the credits' end and the level
// lighting, through the play seam with every neighbour faked.
#include "flow/flow_test.h"
#include "flow/play_seam.h"

#include "translated/game/clock.h"
#include "translated/game/definitions.h"
#include "translated/game/players.h"
#include "translated/game/rendering.h"
#include "translated/game/sequences.h"
#include "translated/game/text_entry.h"
#include "translated/game/waves.h"

namespace flow_test {
namespace {

using namespace korvalis::game;
using namespace korvalis::game::flow;
namespace address_of = korvalis::address_of;
namespace gs = game_state_words;
namespace player_record = players::player_record;
namespace wave_record = waves::wave_record;
namespace seam = korvalis::flow::play_seam;

// The address SetUp installs as the pause code's text buffer. The pause tests need one inside
// memory, since entering pause with 0 or 0xC0000000 there ends in a fatal stop.
constexpr std::uint32_t code_buffer = 0x80140000u;

// Each test follows one pattern: write words and bytes into the memory image, run one routine of
// the play code, then read the image back or look at the trace the faked neighbours left. Since
// the neighbours are fakes, a sequence never ends by itself, so tests that need its end call the
// seam's sequence_end themselves.
class PlayTest : public FlowTest {
protected:
    // The base set-up runs first, so the values written here stand on top of whatever it prepares.
    // A test may overwrite them again before it calls the play code.
    void SetUp() override {
        FlowTest::SetUp();
        image.word(pause_code_buffer_word, code_buffer);
        // All ones reads back as -1 through the signed word reads used in these tests, so no round
        // or layout number from 0 up is already in place.
        image.word(wave_record::field(wave_record::round_index), 0xFFFFFFFFu);
        image.word(wave_record::field(wave_record::arena_layout), 0xFFFFFFFFu);
        image.word(game_record::field(game_record::players), 1);
        // A timer answer of 1 lets play proceed. An answer of 0 stands for a level sequence still
        // running and keeps the game from pausing, as the pause test's third case shows.
        fake_neighbour_indirect(address_of::sequence_timer).returns(1);
    }
    // A context for the play seam's host functions, sp at the test stack.
    cpu_context* fresh() {
        // The context is a member that is rebuilt on each call, so every returned pointer is the
        // same one. Use it for a single host call and ask again for the next, as registers from
        // the earlier call are gone.
        context_ = harness::make_context(rdram, {});
        return &context_;
    }
    void frame() { seam::play_frame(rdram, fresh()); }
    // Puts the game in a state and a play substate without running anything. Words such as the
    // pause flag, the fade level and the clock keep their values, so a test that loops over cases
    // has to reset those itself.
    void play(std::int32_t state, std::int32_t substate) {
        set_state(state, 0);
        image.word(gs::play_substate, static_cast<std::uint32_t>(substate));
    }
    cpu_context context_ {};
    // Gives the record's address, not its contents. Callers add a field offset to it and pass the
    // sum to the image.
    std::uint32_t player(std::uint32_t n) const { return player_record::at(n); }
    // Fills the score word of consecutive table entries from row 0 down. Rows beyond the list, and
    // the other bytes of each entry, keep what they held.
    void scores(std::initializer_list<std::int32_t> values) {
        std::uint32_t i = 0;
        for (const std::int32_t v : values) {
            image.word(high_score_table + text_entry::score_entry::size * i++, static_cast<std::uint32_t>(v));
        }
    }
};

// The first case is the one that pauses. Each later case differs from it in exactly one column, so
// a failure points at the single condition that was not honoured.
TEST_F(PlayTest, PauseOnlyInPlayProperOutsideFadesAndTheDemo) {
    const struct {
        const char* what;
        std::int32_t state, substate, fade;
        std::uint32_t timer;
        bool pauses;
    } cases[] = {
        {"play", state_play, play_running, 0, 1, true},
        {"fading", state_play, play_running, 3, 1, false},
        {"level sequence running", state_play, play_running, 0, 0, false},
        {"wave set-up", state_play, play_wave_cleared, 0, 1, false},
        {"demo", state_demo, play_running, 0, 1, false},
    };
    for (const auto& c : cases) {
        play(c.state, c.substate);
        // The first case leaves the pause word set, so it must be cleared on each pass or the
        // later cases would start out paused.
        image.word(gs::pause, 0).word(fade_level_word, static_cast<std::uint32_t>(c.fade));
        image.word(game_record::field(game_record::pressed_copy), 0x100);
        fake_neighbour_indirect(address_of::sequence_timer).returns(c.timer);
        frame();
        EXPECT_EQ(word(gs::pause) != 0, c.pauses) << c.what;
        if (c.pauses) {
            EXPECT_EQ(word(pause_item_list_word), static_cast<std::int32_t>(pause_items_plain));
            EXPECT_EQ(handled(), 0x100) << "the press that paused is handled";
        }
    }
    // A second press while paused only rewrites the handled word.
    play(state_play, play_running);
    // 2 is the value a pausing frame leaves in the pause word, so this starts from an already
    // paused game. With 0x2000 pressed, the handled word must become 0x2500, which is the press
    // together with 0x500.
    image.word(gs::pause, 2).word(fade_level_word, 0).word(game_record::field(game_record::pressed_copy), 0x2000);
    // The first case above really did pause, so its calls must be dropped before the check that
    // this frame opens no menu, plays no sound and builds no code.
    clear_trace();
    frame();
    EXPECT_EQ(handled(), 0x2500);
    EXPECT_EQ(word(gs::pause), 2);
    EXPECT_TRUE(trace_of({"play_sfx", "menu_open_screen", "score_code_build"}).empty());
}

// Both a null address and one outside the game's memory must stop the program. The stop's message
// is searched for the buffer's name, so a fatal stop for some other reason does not pass the test.
TEST_F(PlayTest, PauseStopsOnACodeBufferOutsideMemory) {
    for (const std::uint32_t bad : {0u, 0xC0000000u}) {
        play(state_play, play_running);
        image.word(gs::pause, 0).word(pause_code_buffer_word, bad).word(game_record::field(game_record::pressed_copy), 0x100);
        EXPECT_NE(expect_fatal_stop([&] { frame(); }).find("code text buffer"), std::string::npos) << hex(bad);
    }
}

// The cases sit on both sides of each limit. With lives in reserve, 1300 still waits and 1301 is
// over. With none, 1301 only stops the world and the wait runs on through 3899, ending at 3900.
TEST_F(PlayTest, LifeLostWaitsLongerOnTheLastLifeWithTheWorldStopped) {
    const struct {
        std::int32_t reserve, waited;
        bool stopped, over;
    } cases[] = {{2, 1300, false, false}, {2, 1301, false, true}, {0, 1301, true, false}, {0, 3899, true, false}, {0, 3900, false, true}};
    for (const auto& c : cases) {
        play(state_play, play_life_lost);
        // The pending life is a marker: it stays 1 while the wait lasts and is cleared once the
        // wait is over, which is how the test tells the two apart.
        image.word(player(0) + player_record::lives, static_cast<std::uint32_t>(c.reserve))
            .byte(player(0) + player_record::pending_lives, 1);
        // The stamp is worked back from the clock so that the difference is the wait wanted: for
        // 1301 it is 10000 - 1301 = 8699.
        image.word(clock::game_time, 10000)
            .word(game_record::field(game_record::life_lost_stamp), static_cast<std::uint32_t>(10000 - c.waited));
        // A stopped world shows as a frame time of 0, so a nonzero value has to be put back before
        // every case.
        image.word(clock::frame_time, 20);
        frame();
        EXPECT_EQ(word(clock::frame_time) == 0, c.stopped) << c.reserve << " " << c.waited;
        EXPECT_EQ(image.read_byte(player(0) + player_record::pending_lives) == 0, c.over) << c.reserve << " " << c.waited;
    }
}

// One frame does the whole hand-over: it stores the running wave (7) in player 0's record, brings
// back player 1's saved wave (42), makes the level follow it and starts that level. Player 0's
// reserve goes from 2 to 1.
TEST_F(PlayTest, AlternatingPlayPassesTheTurnWithTheOtherPlayersSavedWave) {
    play(state_play, play_life_lost);
    image.word(game_record::field(game_record::players), 2).word(game_record::field(game_record::play_mode), 1);
    image.word(game_record::field(game_record::turn_players), 0).word(game_record::field(game_record::turn_players) + 4, 1);
    image.word(player(0) + player_record::lives, 2).word(player(1) + player_record::lives, 3);
    // Marks player 1 as having a wave under way, so that the saved copy is what play returns to.
    image.byte(player(1) + player_record::wave_started, 1);
    image.word(player(1) + player_record::saved_wave + wave_record::wave_index, 42);
    image.word(wave_record::field(wave_record::wave_index), 7);
    // Nothing here writes the life-lost stamp. Against a stamp of 0, a clock of 5000 is past both
    // the short and the long wait.
    image.word(clock::game_time, 5000);
    frame();
    EXPECT_EQ(word(game_record::field(game_record::current_player)), 1);
    EXPECT_EQ(word(player(0) + player_record::saved_wave + wave_record::wave_index), 7) << "the dying player's wave is saved";
    EXPECT_EQ(word(wave_record::field(wave_record::wave_index)), 42) << "the other player's wave is restored";
    EXPECT_EQ(word(game_record::field(game_record::level)), 42);
    // The argument is 0 for a turn that resumes a saved wave, while moving on to the next level
    // passes 1.
    EXPECT_EQ(trace_of({"level_start"}), (Lines {"level_start(0)"}));
    EXPECT_EQ(word(player(0) + player_record::lives), 1);
}

// The next level is normally the current one plus one, as in 5 to 6. From 102 and 207 that would
// give 103 and 208, so the step is two.
TEST_F(PlayTest, NextLevelStepsOverLevels103And208AndEndsAfterTheLast) {
    // The list length bounds the levels: with 300 entries the last valid level is 299, and the
    // step from there leads to the ending instead of a level start.
    image.word(definitions::definition_list_length, 300);
    for (const auto& [from, to] : {std::pair {102, 104}, {207, 209}, {5, 6}}) {
        play(state_play, play_next_level);
        image.word(game_record::field(game_record::level), static_cast<std::uint32_t>(from));
        // Each pass must show exactly one level start, so those of earlier passes are dropped.
        clear_trace();
        frame();
        EXPECT_EQ(word(game_record::field(game_record::level)), to) << from;
        EXPECT_EQ(trace_of({"level_start"}), (Lines {"level_start(1)"}));
    }
    play(state_play, play_next_level);
    image.word(game_record::field(game_record::level), 299);
    frame();
    EXPECT_EQ(state(), state_ending);
    EXPECT_EQ(handled(), 0xFFFF);
}

// The table is in descending order and a new score goes below every score at least as high. 5000
// equals row 2 and lands in row 3, as does 4999. 9001 beats row 0, and 5 beats nothing, giving row
// 20, one past the last row.
TEST_F(PlayTest, HighScoreInsertionPlacesAnEqualScoreBelowHighlightsItAndSkipsAScoreBelowAll) {
    const struct {
        std::int32_t score;
        bool qualifies;
        std::int32_t row;
    } cases[] = {{5000, true, 3}, {4999, true, 3}, {9000, true, 1}, {9001, true, 0}, {5, false, 20}};
    for (const auto& c : cases) {
        // An insertion moves the rows below it down by one, so the table is written afresh for
        // each case. The old row 18, a 14, then ends in row 19 and the 13 is lost.
        scores({9000, 7000, 5000, 3000, 100, 90, 80, 70, 60, 50, 40, 30, 20, 19, 18, 17, 16, 15, 14, 13});
        // Starting from -1 means a row number found here afterwards can only come from this
        // insertion.
        image.word(text_entry::highlight_row_word, 0xFFFFFFFFu);
        // The insertion takes the score through the current player's record address, so that word
        // must point at the record before the call.
        image.word(players::current_player_record_word, player(0))
            .word(player(0) + player_record::score, static_cast<std::uint32_t>(c.score));
        EXPECT_EQ(seam::high_score_insert(rdram, fresh()), c.qualifies) << c.score;
        EXPECT_EQ(word(player(0) + text_entry::player_table_row), c.row) << c.score;
        if (c.qualifies) {
            EXPECT_EQ(word(high_score_table + text_entry::score_entry::size * static_cast<std::uint32_t>(c.row)), c.score);
            EXPECT_EQ(word(high_score_table + text_entry::score_entry::size * 19), 14) << "the last entry drops out";
        }
        // The table highlights the new entry's row; no entry, no highlight.
        EXPECT_EQ(word(text_entry::highlight_row_word), c.qualifies ? c.row : -1) << c.score;
    }
}

// Each finished sequence moves the check on by one turn position, and after both positions the
// game leaves for state 4.
TEST_F(PlayTest, SimultaneousPlayChecksBothPlayersInTurnOrderThenState4) {
    image.word(game_record::field(game_record::players), 2).word(game_record::field(game_record::play_mode), play_mode_simultaneous);
    // The turn order is reversed, with player 1 in position 0. Together with current_player set to
    // 0 below, this separates going by turn position from going by player number.
    image.word(game_record::field(game_record::turn_players), 1).word(game_record::field(game_record::turn_players) + 4, 0);
    play(state_play, play_life_lost);
    image.word(clock::game_time, 5000).word(player(1) + player_record::lives, 3);
    image.word(game_record::field(game_record::current_player), 0);
    frame();
    EXPECT_EQ(state(), state_player_out);
    EXPECT_EQ(word(players::current_player_record_word), static_cast<std::int32_t>(player(1))) << "turn position 0 first";
    // Stands for the end of the first player's game-over sequence. The state stays the same, so
    // only the current record address shows that the check has moved to the other player.
    seam::sequence_end(rdram, fresh(), state_player_out);
    EXPECT_EQ(state(), state_player_out);
    EXPECT_EQ(word(players::current_player_record_word), static_cast<std::int32_t>(player(0)));
    seam::sequence_end(rdram, fresh(), state_player_out);
    EXPECT_EQ(state(), 4);
}

TEST_F(PlayTest, AGameOverWithNoReserveLeftEndsAtTheTable) {
    // Neither player has reserve lives: the search stops after the players
    // and the game ends at the high-score table with the save flagged.
    image.word(game_record::field(game_record::players), 2).word(game_record::field(game_record::play_mode), 1);
    image.word(game_record::field(game_record::turn_players) + 4, 1);
    set_state(state_player_out, 1);
    seam::sequence_end(rdram, fresh(), state_player_out);
    EXPECT_EQ(state(), state_high_scores);
    EXPECT_EQ(word(save_after_scores_word), 1);
    EXPECT_TRUE(trace_of({"level_start"}).empty());
}

// Both halves use the same end code, and only the page differs: from page 13 the game goes on to
// the game-over check, from page 5 to the front end.
TEST_F(PlayTest, CreditsSkippedOnTheLastPageStillReachTheGameOverCheck) {
    const std::uint32_t scene = 0x80150000u;
    fake_neighbour_indirect(address_of::sequence_start);
    fake_neighbour_indirect(address_of::sequence_add_callback);
    image.word(scene_record_pointer, scene).word(scene + scene_end_code, 2);
    image.word(credits_length_word, 0).word(credits_page_word, 13);
    seam::sequence_end(rdram, fresh(), state_credits);
    EXPECT_EQ(state(), state_player_out);
    image.word(credits_page_word, 5);
    seam::sequence_end(rdram, fresh(), state_credits);
    EXPECT_EQ(state(), state_front_end) << "a skip before the last page goes to the front end";
}

TEST_F(PlayTest, LevelLightingTakesTheLevelTableEntry) {
    image.word(game_record::field(game_record::level), 3);
    // The backdrop kind expected from 0x84 is 4, so the top bit does not reach it. A kind of 2
    // must give 0, and 11 is outside the kinds the routine handles.
    image.byte(level_entry::at(3) + level_entry::kind, 0x84)
        .byte(level_entry::at(3) + level_entry::light, 9)
        .byte(level_entry::at(3) + level_entry::colour, 2);
    // The level's colour number, 2, selects the third entry of the colour table. Its six bytes are
    // 10 to 15, and the routine's result of 15 matches the last of them.
    for (std::uint32_t i = 0; i < 6; ++i) {
        image.byte(colour_table + colour_entry_size * 2 + i, static_cast<std::uint8_t>(10 + i));
    }
    EXPECT_EQ(call(func_80022BFC).v0(), 15);
    EXPECT_EQ(word(rendering::backdrop_kind), 4);
    image.byte(level_entry::at(3) + level_entry::kind, 2);
    call(func_80022BFC);
    EXPECT_EQ(word(rendering::backdrop_kind), 0);
    // EXPECT_EXIT runs the call in a child process, so the runtime's exit with code 1 ends that
    // process and not the test run.
    image.byte(level_entry::at(3) + level_entry::kind, 11);
    // The runtime's jump-table error (its report goes to standard output).
    EXPECT_EXIT(call(func_80022BFC), ::testing::ExitedWithCode(1), "");
}

// Pausing swaps the player's view mode for 10 and keeps the old one, 3, for resume to put back.
// The rest of the test makes no sense unless the first frame paused, hence the assertion there.
TEST_F(PlayTest, ResumeRestoresTheViewAndQuitReturnsToTheFrontEnd) {
    play(state_play, play_running);
    image.word(fade_level_word, 0).word(game_record::field(game_record::pressed_copy), 0x100);
    image.byte(player(0) + player_record::view_mode, 3);
    frame();
    ASSERT_EQ(word(gs::pause), 2);
    EXPECT_EQ(image.read_byte(player(0) + player_record::view_mode), 10) << "the paused view";
    call(pause_menu_resume);
    EXPECT_EQ(word(gs::pause), 0);
    EXPECT_EQ(image.read_byte(player(0) + player_record::view_mode), 3);

    // The pause word is set directly, without a pausing frame. 0x1234 marks offset 8 of the
    // player's own input record, and finding it at offset 8 of the game record shows that quitting
    // copied it across.
    image.word(gs::pause, 2).word(player(0) + player_record::input + 8, 0x1234);
    call(pause_menu_quit);
    EXPECT_EQ(state(), state_front_end);
    EXPECT_EQ(word(gs::pause), 0);
    EXPECT_EQ(handled(), static_cast<std::int32_t>(image.read_word(player(0) + player_record::input + 0x24)));
    EXPECT_EQ(word(game_record::base + 8), 0x1234) << "player 1's input record is the shared one again";
}

TEST_F(PlayTest, AClearedWaveCountsToItsEndThenWaitsForTheFade) {
    // The first frame only moves to phase 1 and leaves the progress at 0. Counting starts with the
    // frame after it.
    play(state_play, play_wave_cleared);
    image.word(clock::frame_time, 100); // steps of 5: 15 a frame
    frame();
    EXPECT_EQ(phase(), 1);
    EXPECT_EQ(word(wave_cleared_progress_word), 0);
    int frames = 0;
    // The progress is 105 after seven frames and 120 after eight, so the loop ends at eight. The
    // limit of 20 keeps a progress that never moves from hanging the test.
    while (word(wave_cleared_progress_word) < 110 && frames < 20) {
        frame();
        ++frames;
    }
    EXPECT_EQ(frames, 8) << "0, 15, ... 120";
    // The fade level is signed. At -5 the cleared wave must hold its substate even though the
    // count is complete, and only the later value of 1 lets the next level begin.
    image.word(fade_level_word, static_cast<std::uint32_t>(-5));
    frame();
    EXPECT_EQ(word(gs::play_substate), play_wave_cleared) << "the fade-out still runs";
    image.word(fade_level_word, 1);
    frame();
    EXPECT_EQ(word(gs::play_substate), play_next_level);
}

// The scene's five captions with handles 100..104, the pages' tables empty.
class PagesTest : public PlayTest {
protected:
    static constexpr std::uint32_t scene = 0x80150000u;
    void SetUp() override {
        PlayTest::SetUp();
        fake_neighbour_indirect(address_of::sequence_start);
        fake_neighbour_indirect(address_of::sequence_add_callback);
        image.word(scene_record_pointer, scene);
        // Every caption gets a handle of its own, so a trace line tells which row was written.
        for (std::uint32_t r = 0; r < 5; ++r) {
            image.word(scene + scene_captions + scene_caption_size * r, 100 + r);
        }
    }
    // Entry e of page p of a table: {text, value, row}.
    void entry(std::uint32_t table, std::uint32_t p, std::uint32_t e, std::uint32_t text, std::int32_t value, std::int32_t row) {
        // Each page owns two consecutive entries, so page 3 entry 1 is index 7. Keep e at 0 or 1,
        // as 2 would land on the next page's first entry.
        const std::uint32_t at = table + (2 * p + e) * page_entry_size;
        image.word(at, text).word(at + 4, static_cast<std::uint32_t>(value)).word(at + 8, static_cast<std::uint32_t>(row));
    }
    std::int32_t caption_value(std::uint32_t r) const { return word(scene + scene_caption_value + scene_caption_size * r); }
    // The string set into caption r's text object.
    Lines caption_set(std::uint32_t r) const {
        // The comma in the searched text ends the handle, so only that exact handle matches. Lines
        // stay in call order, and a caption set twice gives two lines.
        Lines out;
        for (const std::string& l : trace_of({"text_object_set_string"})) {
            if (l.starts_with("text_object_set_string(" + std::to_string(100 + r) + ",")) {
                out.push_back(l);
            }
        }
        return out;
    }
};

// The fill goes through the rows in order and looks up the entry naming each one. Row 0 is
// therefore set first here, although the entry naming it comes second in the table.
TEST_F(PagesTest, ACreditsPageFillsItsNamedRowsAndLeavesTheOthersEmpty) {
    const std::uint32_t text_a = 0x80151000u, text_b = 0x80151100u;
    image.word(credits_page_word, 3).word(scene + scene_length, 10);
    // Page 3: row 4 and row 0 named; an entry with no text names nothing.
    entry(credits_table, 3, 0, text_a, 7, 4);
    entry(credits_table, 3, 1, text_b, 9, 0);
    entry(credits_table, 2, 1, text_b, 5, 2); // another page
    call(credits_page_fill);
    const std::string empty = hex(credits_empty_text);
    EXPECT_EQ(trace_of({"text_object_set_string"}),
        (Lines {"text_object_set_string(100, " + hex(text_b) + ")", "text_object_set_string(101, " + empty + ")",
            "text_object_set_string(102, " + empty + ")", "text_object_set_string(103, " + empty + ")",
            "text_object_set_string(104, " + hex(text_a) + ")"}));
    EXPECT_EQ(caption_value(0), 9);
    EXPECT_EQ(caption_value(4), 7);
    EXPECT_EQ(word(sequences::caption_look_word), 1);
    EXPECT_EQ(trace_of({"sequence_add_callback"}), (Lines {harness::line("sequence_add_callback", {address_of::scene_captions_leave, 7})}))
        << "at three quarters of the length 10";

    clear_trace();
    // Three quarters of 10 is 7.5 and gives 7. For -10 it is -30 / 4, which signed division cuts
    // towards zero to -7, where an arithmetic shift would give -8.
    image.word(scene + scene_length, static_cast<std::uint32_t>(-10));
    entry(credits_table, 3, 0, 0, 7, 4);
    call(credits_page_fill);
    EXPECT_EQ(trace_of({"sequence_add_callback"}),
        (Lines {harness::line("sequence_add_callback", {address_of::scene_captions_leave, static_cast<std::uint32_t>(-7)})}))
        << "signed division";
    EXPECT_EQ(caption_set(4), (Lines {"text_object_set_string(104, " + empty + ")"})) << "a row with no text";
}

// From level 160 on, pages 0 and 1 lead to the next page and page 2 to the credits. Below it,
// option 0 goes straight to the credits and option 1 plays on. Whenever the credits start, their
// length word takes the option's value.
TEST_F(PagesTest, EndingPagesFromLevel160ThenTheCreditsByTheOption) {
    const std::uint32_t text = 0x80151200u;
    // Page 1 names row 2; it fills when page 0 ends (the counter moves on
    // first).
    entry(ending_table, 1, 0, text, 3, 2);
    const struct {
        std::int32_t level, page, option;
        std::int32_t state, credits_length; // state 11: the next ending page; -1: the length untouched
        bool continues;                     // play goes on at the next level
    } cases[] = {
        {160, 0, 1, state_ending, -1, false},
        {160, 1, 1, state_ending, -1, false},
        {200, 2, 1, state_credits, 1, false},
        {160, 2, 2, state_credits, 2, false},
        {159, 0, 0, state_credits, 0, false},
        {159, 0, 1, state_ending, -1, true},
    };
    for (const auto& c : cases) {
        set_state(state_ending, 0);
        // The ending is chosen by the wave's index, not by the game's level word. That word is set
        // to 40 below, under the limit, and the cases at 160 must still show their next page.
        image.word(wave_record::field(wave_record::wave_index), static_cast<std::uint32_t>(c.level));
        image.word(ending_page_word, static_cast<std::uint32_t>(c.page)).word(difficulty_option_word, static_cast<std::uint32_t>(c.option));
        // -1 is no option value used here, so finding it afterwards proves the credits length was
        // not written.
        image.word(credits_length_word, static_cast<std::uint32_t>(-1)).word(game_record::field(game_record::level), 40);
        clear_trace();
        seam::sequence_end(rdram, fresh(), state_ending);
        const std::string what = std::to_string(c.level) + " page " + std::to_string(c.page);
        EXPECT_EQ(state(), c.state) << what;
        EXPECT_EQ(word(credits_length_word), c.credits_length) << what;
        EXPECT_EQ(!trace_of({"level_start"}).empty(), c.continues) << what;
        // After page 0 the counter is 1 and row 2 gets the named text. After page 1 it is 2, a
        // page with no entries, so the same row gets the empty text.
        if (c.level >= ending_level && c.page < 2) {
            EXPECT_EQ(word(ending_page_word), c.page + 1) << what;
            EXPECT_EQ(trace_of({"sequence_start"}).size(), 1u) << what;
            EXPECT_EQ(caption_set(2), (Lines {"text_object_set_string(102, " + hex(c.page + 1 == 1 ? text : ending_empty_text) + ")"}))
                << what;
        }
    }
    // Page 2's fill set row 2 to the empty text in the second case, yet the value 3 remains, so a
    // row with no entry leaves its caption's value alone.
    EXPECT_EQ(caption_value(2), 3) << "the second page's row 2, filled after the first";
}

TEST_F(PagesTest, TheCaptionCallbacksTouchTheirOwnCaptionsOnly) {
    // The intro handles start at 10 and the scene's at 100, so a callback that read the wrong
    // table would show up in the trace.
    for (std::uint32_t k = 0; k < intro_caption_count; ++k) {
        image.word(intro_caption_handles + 4 * k, 10 + k);
    }
    // Builds the expected calls in the order the handles are given, and the comparison is exact,
    // so an extra, missing or reordered caption fails. Release clears 128 in a text object, while
    // the leave callbacks set 256.
    const auto modified = [](std::initializer_list<std::uint32_t> handles, std::uint32_t set, std::uint32_t clear) {
        Lines out;
        for (const std::uint32_t h : handles) {
            out.push_back(harness::line("text_object_modify", {h, set, clear}));
        }
        return out;
    };
    const struct {
        translated_func* routine;
        Lines expected;
    } cases[] = {
        {intro_captions_release, modified({10, 11, 12, 13}, 0, 128)},
        {intro_captions_leave, modified({10, 11, 12, 13}, 256, 0)},
        {scene_caption_leave, modified({100}, 256, 0)},
        {scene_captions_leave, modified({100, 101, 102, 103, 104}, 256, 0)},
    };
    for (const auto& c : cases) {
        clear_trace();
        call(c.routine);
        EXPECT_EQ(trace_of({"text_object_modify"}), c.expected);
    }
}

} // namespace
} // namespace flow_test
