// Game initialisation: the module order, the loaded values it adjusts, the
// front-end entry word from the pak probe, the settings bits' front-end data,
// and the boot check's three matches.
#include "flow/flow_test.h"

#include "translated/game/controllers.h"
#include "translated/game/definitions.h"
#include "translated/game/players.h"
#include "translated/game/sequences.h"
#include "translated/game/text_entry.h"
#include "translated/game/waves.h"

#include <gtest/gtest.h>

namespace {

using namespace flow_test;
using namespace korvalis::game;
using namespace korvalis::game::flow;
namespace address_of = korvalis::address_of;

// These tests write no text here: the address is handed to game_init and is expected again as the
// argument of definitions_boot_load.
constexpr std::uint32_t master_name = 0x80300000u;
// The 880 bytes of the file end at 0x80310370, well before the label texts.
constexpr std::uint32_t selection_file = 0x80310000u;
constexpr std::uint32_t labels = 0x80320000u;

// Runs game_init with a loader and a pak whose answers the test chooses. The default answers let
// it run to its end, and a test changes one answer through the kept pointers before running it
// again.
class GameInitTest : public FlowTest {
protected:
    void SetUp() override {
        FlowTest::SetUp();
        // Gives the 220 words of the file different values, 1000 to 1219, so that a word copied to
        // the wrong place would show.
        for (std::uint32_t k = 0; k < selection_table_bytes / 4; ++k) {
            image.word(selection_file + 4 * k, 1000 + k);
        }
        fake_routine("load_named_file", address_of::load_named_file, 1).returns(selection_file);
        // By default the probe reports an error, so the open, free-page and note-count answers
        // matter once a test makes the probe return 1.
        probe = &fake_routine("pak_probe", address_of::pak_probe, 1).returns(-1);
        open = &fake_routine("pak_open_save", address_of::pak_open_save, 2).returns(1);
        free_pages = &fake_routine("pak_free_pages", address_of::pak_free_pages, 0).returns(100);
        notes = &fake_routine("pak_note_count", address_of::pak_note_count, 0).returns(3);
        fake_routine("pak_reprobe", address_of::pak_reprobe, 2).returns(-1);
        image.words(front_end_data_words[0], {0});
        image.word(label_text_pointers[0], labels).word(label_text_pointers[1], labels + 0x20);
        // Each text takes 18 bytes with its terminator, so the two fit their 0x20-byte slots
        // without overlapping.
        image.string(labels, "PLAYER X PLAYER X").string(labels + 0x20, "PLAYER X PLAYER X");
    }
    void init() { call(game_init, Args().arg(master_name)); }
    // Runs the whole initialisation once more and returns the entry word it leaves. The word is
    // cleared first, so a value from an earlier call cannot pass for this one's. Other fake
    // answers and memory words stay as the test last set them, which lets a test build up its
    // conditions step by step.
    std::int32_t entry_after(std::int32_t probe_result, std::uint32_t pad_mask = 0) {
        probe->returns(probe_result);
        image.word(front_end_entry_word, 0);
        image.word(controllers::connected_pad_mask, pad_mask);
        init();
        return word(front_end_entry_word);
    }

    // These point at the fakes registered in SetUp and do not own them; they are set again for
    // each test, as the fixture is built anew.
    harness::Fake* probe = nullptr;
    harness::Fake* open = nullptr;
    harness::Fake* free_pages = nullptr;
    harness::Fake* notes = nullptr;
};

TEST_F(GameInitTest, ModulesStartInOrderAndTheGameWaitsInTheFrontEnd) {
    // Starts from a state and phase other than the expected ones, so the checks at the end can
    // pass only if initialisation writes both words.
    set_state(9, 1);
    using namespace korvalis::game::sequences;
    // Marks the last word of the last cache slot and of the scene record; finding them zero shows
    // that the clearing reaches the very end of both blocks.
    image.word(cache_slot::at(cache_slot::count - 1) + cache_slot::size - 4, 7).word(scene_record::base + scene_record::size - 4, 7);
    init();
    EXPECT_EQ(word(cache_slot::at(cache_slot::count - 1) + cache_slot::size - 4), 0) << "the cache is emptied at boot";
    EXPECT_EQ(word(scene_record::base + scene_record::size - 4), 0) << "and the scene record";
    EXPECT_EQ(word(text_entry::highlight_row_word), -1) << "the text entry is set up with no table row highlighted";
    // The list is compared whole, so an added, missing or moved call fails the test. The three
    // names left out are calls whose place in the order is not checked here.
    EXPECT_EQ(trace_without({"load_named_file", "digits_to_font_codes", "list_items_set_labels"}),
        (Lines {
            "objects_mark_all_free()",
            "fade_cancel()",
            "collision_table_init()",
            "menu_init()",
            "debug_flush_nop()",
            "clock_init()",
            "timed_sfx_init()",
            "sfx_init_nop()",
            "camera_setup()",
            "camera_init_nop(1)",
            "wave_stub(" + hex(init_stub_name) + ", 0)",
            "control_settings_load()",
            "release_file(0x80310000)",
            "definitions_enable()",
            "definitions_reset()",
            "definitions_boot_load(0x80300000)",
            "options_reset(0)",
            "pak_reprobe(0, 0)",
            "register_definitions()",
            "wave_stub(" + hex(init_done_stub_name) + ", 1)",
            "input_init_nop()",
            "input_read_buttons(" + hex(game_record::base) + ")",
            "pak_probe(0)",
            "definst_nop()",
            "defload_nop()",
            "definitions_prepare_level(1)",
            "init_defs_done_nop()",
            "colour_table_init(" + hex(colour_source_name) + ")",
            "colour_anim_reset()",
        }));
    EXPECT_EQ(state(), state_front_end);
    EXPECT_EQ(phase(), 0);
    EXPECT_EQ(handled(), 0xFFFF);
    EXPECT_EQ(image.read_word(selection_table), 1000u);
    // 880 bytes are 220 words, so the last one has index 219 and holds 1219.
    EXPECT_EQ(image.read_word(selection_table + selection_table_bytes - 4), 1000u + 219);
    EXPECT_EQ(image.read_word(selection_table + selection_table_bytes), 0u) << "880 bytes only";
}

TEST_F(GameInitTest, LoadedValuesAreAdjusted) {
    // Values as the master definition file would leave them (the fake loads
    // nothing, so they are placed before and the file's run is a fake).
    image.word(definitions::class45_record::at(2) + 0x08, static_cast<std::uint32_t>(-52));
    // Stored as an unsigned half and read back through a signed cast. The expected -1 fits -9 / 5
    // rounded toward zero, as -10 fits -52 / 5; rounding down would give -2 and -11.
    image.half(definitions::class45_record::at(2) + 0x18, static_cast<std::uint16_t>(-9));
    // 100 is expected to become 33, a third with the remainder dropped.
    image.word(definitions::class45_record::at(4) + 0x58, 100);
    image.half(definitions::class0_record::at(5) + 0x26, 0x1234);
    // Three different values, so that the checks on the wave record also show the order in which
    // they are copied.
    image.word(definitions::field_words[0], 11).word(definitions::field_words[1], 12).word(definitions::field_words[2], 13);
    // 0xFFFE is -2 as a signed half; the copy is a full word, so the sign must be extended or it
    // would read 65534.
    image.half(control_settings_value, 0xFFFE);
    image.word(waves::current_round_record_word, 0x80400000u);
    init();
    EXPECT_EQ(word(definitions::class45_record::at(2) + 0x08), -10);
    EXPECT_EQ(static_cast<std::int16_t>(image.read_half(definitions::class45_record::at(2) + 0x18)), -1);
    EXPECT_EQ(word(definitions::class45_record::at(4) + 0x58), 33);
    // These four records take the half word placed in record 5 of the other class; record 2 is
    // checked afterwards as one that must not.
    for (const std::uint32_t r : {0u, 1u, 6u, 10u}) {
        EXPECT_EQ(image.read_half(definitions::class7_record::at(r) + 0x26), 0x1234u) << r;
    }
    EXPECT_EQ(image.read_half(definitions::class7_record::at(2) + 0x26), 0u);
    // Records 0 to 10 get a 1, and record 11 is the first one past the run that must stay 0.
    for (std::uint32_t k = 0; k < 11; ++k) {
        EXPECT_EQ(word(definitions::class7_record::at(k) + 0x58), 1) << k;
    }
    EXPECT_EQ(word(definitions::class7_record::at(11) + 0x58), 0);
    EXPECT_EQ(word(waves::wave_record::field(0xCDC)), 11);
    EXPECT_EQ(word(waves::wave_record::field(0xCE0)), 12);
    EXPECT_EQ(word(waves::wave_record::field(0xCE4)), 13);
    EXPECT_EQ(word(control_settings_copy), -2);
    EXPECT_EQ(word(waves::current_round_record_word), 0);
    EXPECT_EQ(word(game_record::field(game_record::field_a0)), 5);
    EXPECT_EQ(word(game_record::field(game_record::field_9c)), 4);
}

TEST_F(GameInitTest, TheEntryWordFollowsThePakProbe) {
    EXPECT_EQ(entry_after(0), 4);
    EXPECT_EQ(entry_after(-2), 6);
    EXPECT_EQ(entry_after(-1), 5);
    EXPECT_EQ(entry_after(-1, 1), 5) << "a pad does not override a pak error";
    // A probe result of 1 is the one case here where the pad bit changes the entry, from 0 to 3.
    EXPECT_EQ(entry_after(1), 0);
    EXPECT_EQ(entry_after(1, 1), 3) << "with a pad in port 0";
    EXPECT_EQ(open->arguments().back(), (std::vector<std::uint32_t> {pak_open_name, pak_open_mode}));

    // Without the game's note: few free pages or all 16 notes used.
    open->returns(0);
    free_pages->returns(15);
    EXPECT_EQ(entry_after(1, 1), 2);
    // -1 is below any page limit in a signed comparison, so an error has to be told apart from a
    // small count.
    free_pages->returns(-1);
    EXPECT_EQ(entry_after(1, 1), 3) << "an error is no small number of pages";
    // The page answer is still -1, which was just shown not to matter, so the change to 2 comes
    // from the note count alone.
    notes->returns(16);
    EXPECT_EQ(entry_after(1, 1), 2);
    // With the note neither applies.
    open->returns(1);
    // Two pages and 16 notes would each give entry 2 if the note were absent, so the result 3
    // shows that finding it skips both checks.
    free_pages->returns(2);
    EXPECT_EQ(entry_after(1, 1), 3);
    // Start held at power-on opens the pak notes.
    image.word(game_record::field(players::input_record::held_buttons), 0x100);
    EXPECT_EQ(entry_after(1, 1), 1);
}

// The bits are read from the connected-pad mask. Bit 0x2 alone drops both words, and 0x4 with it
// brings the second word back. With 0x4 set the digits are left out, and 0x8 added to it drops the
// second word.
TEST_F(GameInitTest, TheSettingsBitsChooseTheFrontEndData) {
    struct Case {
        std::uint32_t bits;
        bool word0;
        bool word1;
        bool digits;
    };
    for (const Case c : {Case {0x0, true, true, true}, Case {0x2, false, false, true}, Case {0x4, true, true, false},
             Case {0xC, true, false, false}, Case {0x6, false, true, false}}) {
        // Clears what the previous case wrote, because the cases where nothing is stored are
        // recognised by these words and bytes staying 0.
        image.word(front_end_data_words[0], 0).word(front_end_data_words[1], 0);
        image.fill(labels, 0x40, 0);
        image.word(controllers::connected_pad_mask, c.bits);
        init();
        EXPECT_EQ(image.read_word(front_end_data_words[0]), c.word0 ? front_end_data_values[0] : 0u) << c.bits;
        EXPECT_EQ(image.read_word(front_end_data_words[1]), c.word1 ? front_end_data_values[1] : 0u) << c.bits;
        // Byte 15 of each label takes the player's digit, '1' in the first text and '2' in the
        // second.
        EXPECT_EQ(image.read_byte(labels + 15), c.digits ? '1' : 0) << c.bits;
        EXPECT_EQ(image.read_byte(labels + 0x20 + 15), c.digits ? '2' : 0) << c.bits;
    }
}

// Where the game would copy from address 0 or write through a label pointer
// that is not in memory, it stops with a message naming the problem.
TEST_F(GameInitTest, AMissingSelectionFileBlockOrLabelTextStops) {
    image.string(selection_file_name, "SELECT.BIN");
    // Replaces the answer given in SetUp: address 0 stands for a load that found no memory.
    fake_routine("load_named_file", address_of::load_named_file, 1).returns(0u);
    EXPECT_EQ(expect_fatal_stop([&] { init(); }), "game_init: no room in the game heap for the selection file \"SELECT.BIN\"");

    // The loader must succeed again, or initialisation would stop at the file and not get as far
    // as the labels.
    fake_routine("load_named_file", address_of::load_named_file, 1).returns(selection_file);
    image.word(label_text_pointers[1], 0);
    EXPECT_EQ(expect_fatal_stop([&] { init(); }), "game_init: the label text at 0x00000000 is not in memory");
}

class BootCheckTest : public FlowTest {};

TEST_F(BootCheckTest, NeedsTheTitleTheScoreAndTheName) {
    image.string(signature_text, "SIGNATURE").string(signature_name, "NAME");
    // Writes all three fields on each call, so one check does not depend on the last. The name
    // lies directly after the score word. Clearing the trace leaves the calls of the latest check
    // alone in it.
    const auto check = [&](const char* title, std::int32_t score, const char* name) {
        image.string(save_block, title);
        image.word(save_block + save_layout::scores, static_cast<std::uint32_t>(score));
        image.string(save_block + save_layout::scores + 4, name);
        clear_trace();
        return call(boot_check).v0();
    };
    // Each of the three failing calls has exactly one wrong field, and the texts differ in their
    // last letter, so comparing just a beginning would not be enough.
    EXPECT_EQ(check("SIGNATURE", signature_score, "NAMF"), 0);
    EXPECT_EQ(check("SIGNATURF", signature_score, "NAME"), 0);
    EXPECT_EQ(check("SIGNATURE", signature_score + 1, "NAME"), 0);
    // The word is not reset between checks, so the failing calls must come before the matching
    // one.
    EXPECT_EQ(word(invincibility_word), 0);
    EXPECT_EQ(trace_of({"run_control_action"}), Lines {});

    EXPECT_NE(check("SIGNATURE", signature_score, "NAME"), 0);
    EXPECT_EQ(word(invincibility_word), 1);
    const Lines actions = trace_of({"run_control_action"});
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_TRUE(actions[0].ends_with(", 0)")) << actions[0];
}

// The callbacks are reached by address, as the game would call them. The fake heap's result must
// come back unchanged, and the trace shows that size and pointer are passed on.
TEST_F(BootCheckTest, TheAllocationCallbacksUseTheGameHeap) {
    fake_routine("heap_alloc", address_of::heap_alloc, 1).returns(0x80250000u);
    fake_routine("heap_free", address_of::heap_free, 1);
    EXPECT_EQ(call_at(address_of::alloc_callback, Args().arg(64)).v0_u32(), 0x80250000u);
    call_at(address_of::free_callback, Args().arg(0x80250000u));
    EXPECT_EQ(trace(), (Lines {"heap_alloc(64)", "heap_free(0x80250000)"}));
}

} // namespace
