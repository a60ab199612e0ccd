// The save block on the program's emulated controller pak: check sum, read
// results and their screens, the changed-block notice, writing, slots, labels
// and the menus' no-pak screens; a crafted slot stays empty.
#include "flow/flow_test.h"

#include "harness/game_data.h"
#include "harness/pak.h"
#include "harness/text_objects.h"

#include "translated/game/clock.h"
#include "translated/game/definitions.h"
#include "translated/game/pak.h"
#include "translated/game/players.h"
#include "translated/game/waves.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace flow_test;
using namespace korvalis::game;
using namespace korvalis::game::flow;
using game::PakRoutine;
using harness::text_objects::font_digits;
namespace address_of = korvalis::address_of;
namespace player_record = players::player_record;

// Runs the translated save, load and note menus against an emulated pak. Each test plants words
// and strings in `image`, calls a routine, then checks memory, the screen word, the call trace or
// the pak's own notes. The block at save_block and the note on the pak are separate copies:
// write() carries memory to the pak, read() brings it back, and last_check_sum_word remembers the
// sum last seen, which is how a changed pak is noticed. Order matters: a pak answer is injected
// just before the call that should meet it, since an earlier call would take it instead.
constexpr std::uint32_t options_at = save_block + save_layout::options;

class SaveBlockTest : public FlowTest {
protected:
    void SetUp() override {
        FlowTest::SetUp();
        pak.emplace();
        image.string(pak::search_name, "KORV 64").string(pak::create_name, "KORV 64").string(pak::research_name, "KORV 64");
        // The three extensions must agree, as the three names do, so that searching, creating and
        // looking up mean the same note. The bytes are pak character codes, not ASCII.
        for (const std::uint32_t e : {pak::search_extension, pak::create_extension, pak::research_extension}) {
            image.bytes(e, {26, 0, 0, 0});
        }
        image.string(pak::reprobe_format, "reprobe %d");
        image.string(save_read_mode, "r").string(save_write_mode, "w").string(save_sum_report, "sum %x %x");
        image.string(slot_label_format, "L%d%s").string(slot_two_players_text, "x2").string(slot_one_player_text, "x1");
        image.string(slot_empty_format, "EMPTY");
        // Levels are checked against this length, so 0 to 49 are accepted and 50 is refused;
        // ACraftedSlotIsEmpty relies on that limit.
        image.word(definitions::definition_list_length, 50);
        // The fake answers in two places: a byte of 1 through the pointer in the second argument,
        // and 0 as the return value.
        fake_routine("guest_controller_init", address_of::guest_controller_init, 3, [](std::uint8_t* rdram, cpu_context* ctx) {
            talvex::store_u8(rdram, talvex::a1(ctx), 1);
            talvex::ret_u32(ctx, 0);
        });
        fake_routine("guest_rumble_init", address_of::guest_rumble_init, 3).returns(1u);
    }
    // The pak goes before the base fixture is torn down, the reverse of SetUp. Left to the
    // destructor, it would outlive FlowTest::TearDown.
    void TearDown() override {
        pak.reset();
        FlowTest::TearDown();
    }

    // With report 0, a missing pak, controller or note comes back as 0 instead of its negative
    // code, while a damaged block still gives -1. The power-on test passes apply 1 to have the
    // stored options put into effect.
    std::int32_t read(std::uint32_t report = 1, std::uint32_t apply = 0) { return call(save_block_read, Args().arg(report).arg(apply)).v0(); }
    std::int32_t write(std::uint32_t keep = 0) { return call(save_block_write, Args().arg(keep)).v0(); }
    // Works the sum out anew from the block in memory, not from the pak, so it can be held against
    // the stored word. The unsigned addition wraps at 32 bits.
    std::uint32_t sum() const {
        std::uint32_t s = save_layout::sum_start;
        for (std::uint32_t k = 0; k < save_layout::summed_words; ++k) {
            s += image.read_word(save_block + 4 * k);
        }
        return s;
    }
    // A game in slot s as save_slot_store leaves it.
    void place_slot(std::uint32_t s, std::int32_t players, std::int32_t level) {
        const std::uint32_t slot = save_slot::at(s);
        // The used marks are a table of words apart from the slot records. Slot 2's mark is
        // therefore at slot_used + 8 and slot 6's at slot_used + 24, the offsets the tests below
        // read.
        image.word(save_block + save_layout::slot_used + 4 * s, 1);
        image.word(slot + game_record::players, static_cast<std::uint32_t>(players));
        image.word(slot + game_record::level, static_cast<std::uint32_t>(level));
        // Turn entries and levels are filled for both players even in a one-player game, so the
        // slot is valid as a whole and a test can spoil one field at a time.
        image.words(slot + game_record::turn_players, {0, 1});
        image.words(slot + save_slot::levels, {static_cast<std::uint32_t>(level), static_cast<std::uint32_t>(level)});
    }
public:
    // Writes the block in memory to the pak as it is (slots included).
    void write_to_pak() {
        // ASSERT_EQ returns from this helper alone: after a failed write the calling test is
        // marked as failed but runs on.
        ASSERT_EQ(write(), 1);
    }
    // Situations of the pak: none, no controller, no note.
    void no_pak() {
        // An init answer of 10 makes the read report -4, and an answer of 1 makes it report -2.
        // Tests inject again before each call that has to see the failure.
        pak->inject(PakRoutine::init, {10});
    }
    // The setup helpers are public because a test takes their addresses as &SaveBlockTest::name.
    // C++ refuses that for a protected member when the base class is named from a derived one, and
    // each TEST_F body belongs to a derived class.
    void no_controller() { pak->inject(PakRoutine::init, {1}); }

protected:
    std::uint32_t screen() const { return image.read_word(current_menu_screen); }

    // Held in an optional so a test can call emplace() again midway, which destroys the old pak
    // and starts another for the next case.
    std::optional<harness::EmulatedPak> pak;
};

TEST_F(SaveBlockTest, WritingCreatesTheNoteAndReadingBringsItBack) {
    image.string(high_score_title, "BEST OF ALL");
    image.word(high_score_table, 123456);
    // The three option values differ from each other, so two fields swapped on the way out or back
    // would show up in the checks.
    image.word(option_block, 2).word(option_block + option_block_music_volume, 80).word(option_block + option_block_effects_volume, 60);
    image.word(player_record::at(0) + player_record::input, 1).word(player_record::at(1) + player_record::input, 0);
    write_to_pak();
    ASSERT_TRUE(pak->note(0).used);
    EXPECT_EQ(pak->note(0).data.size(), save_block_size);
    EXPECT_EQ(image.read_word(save_block + save_layout::check_sum), sum());
    // Writing also records the sum as the one last seen. Without that, the game's next read would
    // take its own block for a changed one.
    EXPECT_EQ(image.read_word(last_check_sum_word), sum());
    EXPECT_EQ(image.read_word(options_at + option_record::music_volume), 80u);
    EXPECT_EQ(image.read_word(options_at + option_record::control_words), 1u);

    // Another power-on: nothing in memory, the note is read and its options
    // applied.
    image.fill(save_block, save_block_size, 0);
    // Clears what the write gathered its values from, so that the title, score and option found
    // after the read must have come from the note.
    image.fill(high_score_title, 20, 0).word(high_score_table, 0).word(option_block, 0);
    // All ones stands for no block seen yet.
    image.word(last_check_sum_word, 0xFFFFFFFFu);
    clear_trace();
    EXPECT_EQ(read(0, 1), 1);
    EXPECT_EQ(image.read_string(high_score_title), "BEST OF ALL");
    EXPECT_EQ(image.read_word(high_score_table), 123456u);
    EXPECT_EQ(image.read_word(option_block), 2u);
    EXPECT_EQ(image.read_word(player_record::at(0) + player_record::input), 1u);
    EXPECT_EQ(trace_of({"input_records_init", "set_sfx_volume", "set_music_volume"}),
        (Lines {"input_records_init()", "set_sfx_volume(60)", "set_music_volume(80)"}));
    // The block still counts as changed, because its sum differs from the all-ones word; it is
    // only the notice that is held back for a first block.
    EXPECT_EQ(image.read_word(save_changed_word), 1u);
    EXPECT_EQ(image.read_s32(pak_access_word), 0) << "no notice for the first block seen";
}

// The check sum starts from 0x12345678: a block of zeros sums to it.
TEST_F(SaveBlockTest, ABlockOfZerosSumsToTheSeed) {
    image.fill(save_block, save_block_size, 0);
    // Writing first gathers the title, the scores, the options and the input words into the block,
    // so clearing the block alone is not enough: the sources must be zero as well.
    image.fill(high_score_title, 20, 0).fill(high_score_table, 400, 0).fill(option_block, option_block_effects_volume + 4, 0);
    image.word(player_record::at(0) + player_record::input, 0).word(player_record::at(1) + player_record::input, 0);
    write_to_pak();
    EXPECT_EQ(image.read_word(save_block + save_layout::check_sum), 0x12345678u);
}

// The summed words run from the start of the block up to and including player 1's control word and
// stop right before player 2's, four bytes on. A change to that last word alone therefore goes
// unnoticed by the check.
TEST_F(SaveBlockTest, TheCheckSumLeavesPlayer2sControlWordUncovered) {
    write_to_pak();
    const std::uint32_t before = sum();
    image.word(save_block + save_layout::options + option_record::control_words + 4, 0x55);
    EXPECT_EQ(sum(), before);
    image.word(save_block + save_layout::options + option_record::control_words, 0x55);
    EXPECT_NE(sum(), before);
}

TEST_F(SaveBlockTest, ReadResultsAndTheLoadMenusScreens) {
    struct Case {
        const char* what;
        void (SaveBlockTest::*setup)();
        // The result with report 1; `silent` is the result with report 0.
        std::int32_t reported;
        std::int32_t silent;
        std::uint32_t load_screen;
    };
    // The pointer also serves as a marker: prepare() compares a case's setup with it to know that
    // the note has to be spoilt after writing.
    const auto damaged = &SaveBlockTest::write_to_pak; // then the note is spoilt below
    const Case cases[] = {
        {"no pak", &SaveBlockTest::no_pak, -4, 0, load_no_pak_screens[0]},
        {"no controller", &SaveBlockTest::no_controller, -2, 0, load_no_controller_screen},
        {"no note", nullptr, -3, 0, load_no_note_screen},
        {"damaged", damaged, -1, -1, load_damaged_screen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pak.reset();
        pak.emplace();
        // Every case starts as if no block had been seen, whatever sum the case before left
        // behind.
        image.word(last_check_sum_word, 0xFFFFFFFFu);
        // Slot 2 is marked as used beforehand; otherwise the check that a failed read empties the
        // slots would pass without the read doing anything.
        place_slot(2, 1, 3);
        // Runs before each of the three calls below, because an injected answer serves one read
        // and the slots are emptied by a failed one.
        const auto prepare = [&] {
            if (c.setup == damaged) {
                write_to_pak();
                game::ControllerPakNote n = pak->note(0);
                // One flipped bit makes the sum disagree with the stored one. The fresh write
                // before it matters: flipping the same bit again in an already spoilt note would
                // mend it.
                n.data[100] ^= 1;
                pak->add_note(0, n);
            } else if (c.setup != nullptr) {
                (this->*c.setup)();
            }
        };
        prepare();
        image.word(read_toggle_word, 0);
        EXPECT_EQ(read(1), c.reported);
        EXPECT_EQ(image.read_word(save_block + save_layout::slot_used + 8), 0u) << "a failed read empties the slots";
        // A missing controller or a missing note turns the toggle from 0 to 1; a missing pak or a
        // damaged block leaves it alone.
        EXPECT_EQ(image.read_word(read_toggle_word), c.reported == -2 || c.reported == -3 ? 1u : 0u);
        prepare();
        EXPECT_EQ(read(0), c.silent);
        prepare();
        // Opening the menu does a read of its own, which is why the pak was prepared once more.
        call(load_menu_open);
        EXPECT_EQ(screen(), c.load_screen);
    }
}

// The save menu offers its list of slots whenever the pak answers with a
// note, with a damaged one, or with none (a pak without the game's note gets
// eight empty slots); without a controller it shows that screen instead.
TEST_F(SaveBlockTest, TheSaveMenuOffersItsSlotsUnlessThePakDoesNotAnswer) {
    const struct {
        const char* what;
        bool note;
        bool damaged;
        bool controller;
        bool list;
    } cases[] = {
        {"a block", true, false, true, true},
        {"a damaged block", true, true, true, true},
        {"no note", false, false, true, true},
        {"no controller", true, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pak.emplace();
        // Placed anew for each case, since opening the menu on a damaged or missing note empties
        // the slots in memory.
        place_slot(2, 1, 3);
        if (c.note) {
            write_to_pak();
        }
        if (c.damaged) {
            game::ControllerPakNote n = pak->note(0);
            n.data[100] ^= 1;
            pak->add_note(0, n);
        }
        if (!c.controller) {
            no_controller();
        }
        // Cleared so that a screen left by the case before cannot satisfy the check below.
        image.word(current_menu_screen, 0);
        clear_trace();
        call(save_menu_open);
        const Lines built = trace_of({"list_screen_build"});
        // This has to stop the test on a mismatch, because built[0] is read next.
        ASSERT_EQ(built.size(), c.list ? 1u : 0u);
        if (c.list) {
            // rfind with position 0 tests for a prefix: the title and the label table are
            // compared, and the remaining arguments of the call are left open.
            EXPECT_EQ(built[0].rfind("list_screen_build(" + hex(save_menu_title) + ", " + hex(slot_label_table), 0), 0u) << built[0];
            // Slot 2 keeps its mark only where the pak held a sound note; in the other two listed
            // cases the menu offers empty slots.
            EXPECT_EQ(image.read_word(save_block + save_layout::slot_used + 8), c.damaged || !c.note ? 0u : 1u);
        } else {
            EXPECT_EQ(screen(), pak_no_controller_screen);
        }
    }
}

// The pak holds another block than the save menu was opened with (its sum
// differs): writing a slot stops at the "pak changed" screen and writes
// nothing.
TEST_F(SaveBlockTest, ASlotIsNotWrittenOverAPakThatChanged) {
    write_to_pak();
    call(save_menu_open);
    // A copy, so the note can be compared byte for byte after the refused write.
    const game::ControllerPakNote before = pak->note(0);
    image.word(last_check_sum_word, 1234); // the block read now differs from the one last seen
    image.word(chosen_slot_word, 1);
    image.word(game_record::field(game_record::players), 1);
    call(save_slot_write);
    EXPECT_EQ(screen(), pak_changed_screen);
    // The refusal shows a screen and leaves this word at 0, unlike a plain read of a changed
    // block, which raises the notice there.
    EXPECT_EQ(image.read_s32(pak_access_word), 0);
    EXPECT_EQ(pak->note(0).data, before.data);
}

TEST_F(SaveBlockTest, AChangedBlockRaisesTheNoticeOnceABlockWasSeen) {
    write_to_pak();
    // The write recorded its sum, so reading the same block back is no change.
    EXPECT_EQ(read(), 1);
    EXPECT_EQ(image.read_word(save_changed_word), 0u);
    // The pak now holds another block than the one last seen.
    image.word(last_check_sum_word, 1234);
    // An arbitrary time, set to show that the notice is stamped with the clock's current value.
    image.word(clock::now_word, 4321);
    EXPECT_EQ(read(), 1);
    EXPECT_EQ(image.read_word(save_changed_word), 1u);
    EXPECT_EQ(image.read_s32(pak_access_word), pak_access_notice);
    EXPECT_EQ(image.read_word(pak_notice_stamp_word), 4321u);
}

TEST_F(SaveBlockTest, SlotsKeep160BytesPerPlayerAndTheCurrentPlayerResumesLast) {
    for (std::uint32_t p = 0; p < 2; ++p) {
        // Each player gets a fill byte of their own, 0x10 or 0x11, over 200 bytes. That is more
        // than the 160 a slot keeps, and it later tells whose record came back.
        image.fill(player_record::at(p), 200, static_cast<std::uint8_t>(0x10 + p));
        image.word(player_record::at(p) + player_record::lives, 3);
        // The records say levels 20 and 21 while the game's level word says 7. For current player
        // 0 the slot must take the 7, so it stores 7 and 21.
        image.word(player_record::at(p) + player_level, 20 + p);
    }
    image.word(game_record::field(game_record::players), 2);
    image.word(game_record::field(game_record::current_player), 0);
    image.words(game_record::field(game_record::turn_players), {0, 1});
    image.word(game_record::field(game_record::level), 7);
    image.word(chosen_slot_word, 4);
    write_to_pak();
    call(save_menu_open);
    clear_trace();
    // The pick takes the address of a word holding the slot number, not the number itself.
    call(save_slot_pick, Args().arg(chosen_slot_word)); // slot 4 is empty: written at once
    ASSERT_EQ(image.read_word(save_block + save_layout::slot_used + 16), 1u);
    EXPECT_EQ(image.read_word(save_slot::at(4) + save_slot::levels), 7u) << "the current player's level is the game's";
    EXPECT_EQ(image.read_word(save_slot::at(4) + save_slot::levels + 4), 21u);

    // The game goes on and changes everything; then slot 4 is resumed.
    for (std::uint32_t p = 0; p < 2; ++p) {
        // A third fill value: a byte still at 0x77 after resuming was not restored from the slot.
        image.fill(player_record::at(p), 200, 0x77);
    }
    image.word(game_state_words::pause, 2);
    image.word(waves::wave_record_address, 0x5A5A);
    std::vector<std::pair<std::int32_t, std::int32_t>> starts; // level word, player 0's level word
    // The words are captured inside the fake because the level word changes between the two
    // starts; afterwards only the last value would be left.
    fake_neighbour(address_of::level_start).then([&](std::uint8_t*, cpu_context*) {
        starts.emplace_back(word(game_record::field(game_record::level)), word(player_record::at(0) + player_level));
    });
    // Opening the menu reads the block again, so the slot resumed below has been through the pak.
    call(save_menu_open);
    const std::uint32_t index = 4;
    image.word(0x80310000u, index);
    call(load_slot_pick, Args().arg(0x80310000u));
    EXPECT_EQ(state(), state_play);
    EXPECT_EQ(word(game_state_words::pause), 0);
    EXPECT_EQ(image.read_byte(player_record::at(0) + 0x40), 0x10u);
    EXPECT_EQ(image.read_byte(player_record::at(0) + 0x90), 0x10u);
    EXPECT_EQ(image.read_byte(player_record::at(1) + 0x90), 0x11u);
    // Offset 159 is the last byte a slot keeps; 0x77 here would mean a shorter copy.
    EXPECT_EQ(image.read_byte(player_record::at(1) + 159), 0x11u) << "160 bytes";
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0].first, 21) << "the other player's level first";
    // Starting the current player last leaves the game's level word on that player's level.
    EXPECT_EQ(starts[1].first, 7) << "then the current player's";
    EXPECT_EQ(starts[1].second, 7);
    EXPECT_EQ(image.read_word(player_record::at(0) + player_record::saved_wave), 0x5A5Au);
    EXPECT_EQ(trace_of({"pause_notify_nop"}), (Lines {"pause_notify_nop(0)"}));
}

// Resuming a two-player slot starts the level of each player who has
// reserve lives left, the other player first; a player with none is skipped.
TEST_F(SaveBlockTest, ResumingStartsTheLevelOfEachPlayerWithLivesLeft) {
    const struct {
        const char* what;
        std::uint32_t other_lives;
        std::uint32_t current_lives;
        // The expected order follows from the slot's levels, 5 for current player 0 and 8 for
        // player 1. With both alive, 8 starts first and then 5; a player without lives drops out
        // of the list.
        std::vector<std::int32_t> started_levels;
    } cases[] = {
        {"the other player is out", 0, 2, {5}},
        {"the current player is out", 2, 0, {8}},
        {"both play on", 1, 1, {8, 5}},
    };
    std::vector<std::int32_t> starts;
    fake_neighbour(address_of::level_start).then([&](std::uint8_t*, cpu_context*) {
        starts.push_back(word(game_record::field(game_record::level)));
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The pick works on the block in memory, so this test writes nothing to the pak.
        image.fill(save_block, save_block_size, 0);
        place_slot(3, 2, 5);
        const std::uint32_t slot = save_slot::at(3);
        image.words(slot + save_slot::levels, {5, 8}); // the current player 0, then player 1
        image.word(slot + save_slot::players + player_record::lives, c.current_lives);
        // Player 1's record follows player 0's in the slot, 160 bytes on.
        image.word(slot + save_slot::players + 160 + player_record::lives, c.other_lives);
        starts.clear();
        image.word(0x80310000u, 3);
        call(load_slot_pick, Args().arg(0x80310000u));
        EXPECT_EQ(starts, c.started_levels);
    }
}

// The write fails as the pak answers it, or because the program's pak file
// cannot be saved (a folder holds its temporary name): either way the slot
// is not shown as saved.
TEST_F(SaveBlockTest, AFailedWriteShowsItsScreenAndUnmarksTheSlot) {
    const struct {
        const char* name;
        void (*fail)(harness::EmulatedPak& pak);
    } cases[] = {
        // The re-read answers without data (a damaged block, which does not
        // stop the write); the write fails.
        {"the pak refuses the write",
            [](harness::EmulatedPak& p) {
                p.inject(PakRoutine::read_write_file, {0, 5});
            }},
        {"the pak file cannot be saved",
            [](harness::EmulatedPak& p) { std::filesystem::create_directories(p.file().string() + ".temp/in the way"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pak.emplace();
        write_to_pak();
        call(save_menu_open);
        image.word(chosen_slot_word, 1);
        image.word(game_record::field(game_record::players), 1);
        // The failure comes after the first write and the menu's read, which need a working pak;
        // injected earlier, it would hit one of them instead.
        c.fail(*pak);
        image.word(current_menu_screen, 0); // a saved slot changes no screen
        ::testing::internal::CaptureStderr();
        // The error output is captured and dropped, so an expected failure does not clutter the
        // test log; its text is not compared.
        call(save_slot_write);
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(screen(), write_failed_screen);
        EXPECT_EQ(image.read_word(save_block + save_layout::slot_used + 4), 0u);
    }
}

TEST_F(SaveBlockTest, LabelsTakeTheNextSelectionEntryForAZeroOne) {
    // A level's label number comes from its entry in the selection table. Level 5 has 0 there, so
    // entry 6 supplies 77 and slot 0 reads L77x2; level 9 has 12 of its own, so slot 3 reads
    // L12x1.
    image.word(selection_table + 4 * 5, 0).word(selection_table + 4 * 6, 77);
    image.word(selection_table + 4 * 9, 12);
    place_slot(0, 2, 5);
    place_slot(3, 1, 9);
    call(save_slot_labels_build);
    EXPECT_EQ(image.read_string(slot_labels), font_digits("L77x2")) << "digits as font codes";
    EXPECT_EQ(image.read_string(slot_labels + 3 * slot_label_bytes), font_digits("L12x1"));
    EXPECT_EQ(image.read_string(slot_labels + slot_label_bytes), "EMPTY");
    // Entry 3 of the pointer table, 12 bytes in, points to the label of slot 3.
    EXPECT_EQ(image.read_word(slot_label_table + 12), slot_labels + 3 * slot_label_bytes);
    EXPECT_EQ(trace_of({"list_items_set_labels"}), (Lines {"list_items_set_labels(" + hex(slot_label_table) + ", 8)"}));
}

TEST_F(SaveBlockTest, WithoutAPakTheTwoScreensAlternate) {
    image.word(current_menu_screen, 0x80077000u);
    std::vector<std::uint32_t> screens;
    for (int k = 0; k < 3; ++k) {
        // Injected in each round, as each opening reads the pak again.
        no_pak();
        call(save_menu_open);
        screens.push_back(screen());
    }
    EXPECT_EQ(screens, (std::vector<std::uint32_t> {save_no_pak_screens[0], save_no_pak_screens[1], save_no_pak_screens[0]}));
    // The second screen was showing when the third attempt began, so that is the one to return to.
    EXPECT_EQ(image.read_word(slot_return_screen_word), save_no_pak_screens[1]) << "the third attempt remembered the screen it came from";
}

// A note is a user file: a slot whose game record the game could not have
// written shows as empty and cannot be resumed.
TEST_F(SaveBlockTest, ACraftedSlotIsEmpty) {
    struct Case {
        const char* what;
        std::uint32_t offset;
        std::uint32_t value;
    };
    // Each case spoils one field of an otherwise valid two-player slot. The offsets count from the
    // start of the slot, and the + 4 ones reach player 1's entry; 0xFFFFFFFD is -3 as a signed
    // word.
    for (const Case c : {Case {"three players", game_record::players, 3}, Case {"current player 2", game_record::current_player, 2},
             Case {"turn position -1", game_record::turn_position, 0xFFFFFFFFu}, Case {"turn entry 5", game_record::turn_players + 4, 5},
             Case {"level 50 of 50", game_record::level, 50}, Case {"player level -3", save_slot::levels + 4, 0xFFFFFFFDu}}) {
        SCOPED_TRACE(c.what);
        image.fill(save_block, save_block_size, 0);
        place_slot(6, 2, 4);
        image.word(save_slot::at(6) + c.offset, c.value);
        // The sum is worked out while writing, after the field was spoilt, so the block passes its
        // check and the slot has to be refused for its contents.
        write_to_pak();
        ASSERT_EQ(read(), 1);
        EXPECT_EQ(image.read_word(save_block + save_layout::slot_used + 24), 0u);
        EXPECT_EQ(image.read_string(slot_labels + 6 * slot_label_bytes), "EMPTY");
        // Starting from the front end makes a refusal visible: a resumed slot would have changed
        // the state to play.
        set_state(state_front_end, 1);
        image.word(0x80310000u, 6);
        call(load_slot_pick, Args().arg(0x80310000u));
        EXPECT_EQ(state(), state_front_end);
    }
    // The sound one resumes.
    image.fill(save_block, save_block_size, 0);
    // The same slot without a spoilt field keeps its mark, which shows that the cases above failed
    // because of their one changed value.
    place_slot(6, 2, 4);
    write_to_pak();
    ASSERT_EQ(read(), 1);
    EXPECT_EQ(image.read_word(save_block + save_layout::slot_used + 24), 1u);
}

// The notes screen on the emulated pak: the labels in note order, a pick
// naming the note, a confirmed deletion removing it and rebuilding the list.
class PakNotesTest : public SaveBlockTest {
protected:
    void SetUp() override {
        SaveBlockTest::SetUp();
        // The string begins at pak code 15, the space: 'A' stands at index 11 and has code 26.
        image.string(pak::display_characters, " 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ!\"#'*+,-./:=?@");
        image.string(pak::note_text_format, "%s.%c");
        image.string(note_label_format, "%d").string(notes_title_own, "OWN %d").string(notes_title_other, "%d %d");
        image.string(notes_title_empty, "EMPTY %d %d").string(delete_confirm_format, "DELETE %s");
        image.string(notes_save_name, "KORV 64").string(notes_save_mode, "r");
        // The confirm screen's title points at a spare buffer, where the tests then read the
        // formatted delete question.
        image.word(delete_confirm_screen + menu_screen::title, confirm_title);
        harness::game_data::write_digit_table(image);
    }
    // A note of another game named by one pak code (26 = 'A'), of `length`
    // bytes; the name's terminator shows as a space.
    static game::ControllerPakNote other_note(std::uint8_t code, std::uint32_t length) {
        game::ControllerPakNote n;
        n.used = true;
        // These codes differ from the game's own, so the note counts as another game's.
        n.company_code = 0x3131;
        n.game_code = 0x41414141;
        n.name[0] = code;
        n.extension = {26, 0, 0, 0};
        n.data.assign(length, 0x5A);
        return n;
    }
    // The labels of the list's items, the back item left out.
    std::vector<std::string> listed() const {
        std::vector<std::string> out;
        for (std::uint32_t i = 0; i < list_item_capacity; ++i) {
            const std::uint32_t item = list_items + menu_item::size * i;
            // The back item ends the list. The capacity in the loop is just a bound in case no
            // item carries the flag.
            if ((image.read_word(item + menu_item::flags) & MENU_ITEM_LIST_BACK) != 0) {
                break;
            }
            out.push_back(image.read_string(image.read_word(item + menu_item::label)));
        }
        return out;
    }
    static constexpr std::uint32_t confirm_title = 0x80160000u;
};

TEST_F(PakNotesTest, TheListFollowsThePakAndADeletionRebuildsIt) {
    // The numbers 2, 5 and 9 leave gaps on purpose, so a list position cannot be mistaken for a
    // note number. Pages hold 256 bytes, so 300 bytes take 2 and 1000 take 4.
    pak->add_note(2, other_note(26, 300));  // "A", 2 pages
    pak->add_note(5, other_note(27, 256));  // "B", 1 page
    pak->add_note(9, other_note(28, 1000)); // "C", 4 pages
    // Asked once the three notes are in place, so it matches the count the title shows.
    const std::int32_t free_pages = call(pak_free_pages).v0();
    ASSERT_EQ(call(menu_pak_entry).v0(), 1);
    EXPECT_EQ(word(note_count_word), 3);
    EXPECT_EQ(listed(), (std::vector<std::string> {"A .A", "B .A", "C .A"}));
    EXPECT_EQ(image.read_word(note_label_table + 4), note_labels + note_label_bytes * 5) << "a label's slot is its note number";
    EXPECT_EQ(image.read_string(notes_title), "16 " + std::to_string(free_pages)) << "none of this game's";
    EXPECT_EQ(word(current_menu_screen), static_cast<std::int32_t>(list_screen));

    // Picking the second entry names note 5; cancelling keeps it.
    image.word(list_screen + menu_screen::selected, 1);
    call(pak_notes_pick, Args().arg(list_screen + menu_screen::selected));
    EXPECT_EQ(word(chosen_note_word), 5);
    EXPECT_EQ(image.read_string(confirm_title), "DELETE B .A");
    // Argument 0 cancels and 1 deletes; both rebuild the list.
    call(pak_notes_delete, Args().arg(0));
    // The three notes take positions 0 to 2, which puts the back item at 3.
    EXPECT_EQ(word(list_screen + menu_screen::selected), 3) << "the rebuilt list opens on its back item";
    EXPECT_TRUE(pak->note(5).used);
    EXPECT_EQ(listed(), (std::vector<std::string> {"A .A", "B .A", "C .A"}));

    // The rebuild moved the selection to the back item, so the second entry has to be selected
    // again.
    image.word(list_screen + menu_screen::selected, 1);
    call(pak_notes_pick, Args().arg(list_screen + menu_screen::selected));
    call(pak_notes_delete, Args().arg(1));
    EXPECT_FALSE(pak->note(5).used);
    EXPECT_EQ(listed(), (std::vector<std::string> {"A .A", "C .A"}));
    EXPECT_EQ(word(note_count_word), 2);
    EXPECT_EQ(word(current_menu_screen), static_cast<std::int32_t>(list_screen));
}

TEST_F(PakNotesTest, AFullPakListsSixteenNotesAndTheBackItem) {
    for (std::uint8_t n = 0; n < 16; ++n) {
        // Codes 26 to 41 name the notes A to P, one page each, filling all sixteen note entries.
        pak->add_note(n, other_note(static_cast<std::uint8_t>(26 + n), 256));
    }
    ASSERT_EQ(call(menu_pak_entry).v0(), 1);
    EXPECT_EQ(listed().size(), 16u);
    EXPECT_EQ(listed().back(), "P .A");
    // The notes take items 0 to 15, so the back item is the seventeenth; its next link of 0 ends
    // the chain.
    const std::uint32_t back = list_items + menu_item::size * 16;
    EXPECT_EQ(image.read_word(back + menu_item::flags) & MENU_ITEM_LIST_BACK, MENU_ITEM_LIST_BACK);
    EXPECT_EQ(image.read_word(back + menu_item::next), 0u);
}

} // namespace
