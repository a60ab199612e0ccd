// The control-settings file, the button-sequence recogniser and the control
// actions, and the button-name routines.
#include "harness/definitions.h"

#include "translated/game/clock.h"
#include "translated/game/controllers.h"
#include "translated/game/controls.h"
#include "translated/game/definitions.h"
#include "translated/game/flow.h"
#include "translated/game/frame.h"
#include "translated/game/heap.h"
#include "translated/game/objects.h"
#include "translated/game/players.h"
#include "translated/game/rendering.h"
#include "translated/game/routines.h"

#include <string>
#include <vector>

namespace {

using namespace harness::defs;
using namespace korvalis::game;
using namespace korvalis::game::controls;
using harness::Args;
using harness::Lines;
namespace address_of = korvalis::address_of;
namespace input_record = players::input_record;
namespace player_record = players::player_record;

using harness::scratch;
// Checks how button presses become control actions, from the settings file that supplies the
// button masks to the effects an action has in the game. Masks are loaded into a shared pool,
// definitions give each action a stretch of it, and the recogniser compares newly pressed buttons
// with those stretches and leaves a completed action's number in the input record. Running the
// action then consumes that number. Progress, timers and the last held buttons are shared by all
// input records, so the tests reset them before stepping. The last tests cover the lookups between
// button names, mask bits and binding texts.
constexpr std::uint32_t masks_at = 0x80441000u;
constexpr std::uint32_t input_word = players::player_record::at(0) + player_record::input;

// The position of a name is its bit number in a button mask: LEFT is 1 << 0 = 1, START is 1 << 8 =
// 0x100 and Z is 1 << 13 = 0x2000.
const std::vector<std::string> button_name_texts = {
    "LEFT", "RIGHT", "UP", "DOWN", "C_LEFT", "C_RIGHT", "C_UP", "C_DOWN", "START", "SELECT", "MENU", "A", "B", "Z"};

// Holds the image and helpers shared by the tests below. A test has to call load itself, since
// some of them need a settings file of another size; the recogniser tests then reset the state and
// write their own sequences.
class ControlActionsTest : public DefinitionTest {
protected:
    void SetUp() override {
        DefinitionTest::SetUp();
        image_ = DefinitionImage();
    }
    // Loads the fixture image, with `settings` as the control-settings file.
    void load(std::size_t settings_bytes = 800, std::uint8_t first = 1) {
        // Byte i of the file is first + i, wrapping at 256, so a copied byte shows which position
        // it came from. The default of 800 bytes is the least the loader accepts.
        Bytes settings(settings_bytes);
        for (std::size_t i = 0; i < settings.size(); ++i) {
            settings[i] = static_cast<std::uint8_t>(first + i);
        }
        image_.file("CTRL.BIN", settings);
        image_.load(rdram);
        // The game formats its stop messages from strings in its own memory, so these short texts
        // decide what the tests expect from expect_fatal_stop.
        image.string(settings_file_name, "CTRL.BIN");
        image.string(unknown_button_message, "no button %s %x");
        image.string(pool_full_message, "pool full %d %d %d");
        image.string(unknown_name_message, "unknown name %s");
        // Each name gets a slot of 16 bytes, enough for the longest, C_RIGHT, with its terminator;
        // the game's name table receives the pointers.
        std::uint32_t text = scratch + 0x800;
        for (std::uint32_t k = 0; k < button_count; ++k) {
            image.string(text, button_name_texts[k]);
            image.word(button_names + 4 * k, text);
            text += 16;
        }
    }

    // Action i recognises `masks` (written outside the pool).
    void sequence(std::uint32_t i, std::vector<std::uint16_t> masks) {
        // Slots are 64 bytes apart, so a sequence can hold up to 32 masks before it runs into that
        // of the next action.
        const std::uint32_t at = masks_at + 64 * i;
        image.halves(at, masks);
        // Writing the record directly bypasses define_control_action, so neither the pool counter
        // nor the fixed sequences play a part.
        image.word(control_action::at(i) + control_action::sequence, at);
        image.word(control_action::at(i) + control_action::length, static_cast<std::uint32_t>(masks.size()));
    }
    // One run of the recogniser with `held` buttons after `dt` time units.
    std::int32_t step(std::uint32_t held, std::int32_t dt = 16, std::uint32_t r = input_word) {
        // The recogniser takes its elapsed time from the clock's measured step, so dt is what runs
        // the sequence timers down.
        image.word(clock::measured_step, static_cast<std::uint32_t>(dt));
        image.word(r + input_record::held_buttons, held);
        // Returns the number of the action that fired in this call, or -1 if none did.
        return call(control_sequences_step, Args().arg(r)).v0();
    }
    // Progress is a signed 16-bit value: -1 after a reset, otherwise the number of elements
    // matched so far.
    std::int16_t progress_of(std::uint32_t i) const { return static_cast<std::int16_t>(image.read_half(progress + 2 * i)); }
    std::int32_t pending(std::uint32_t r = input_word) const { return image.read_s32(r + input_record::pending_action); }

    DefinitionImage image_;
};

// ---- The control-settings file -------------------------------------------------------

TEST_F(ControlActionsTest, TheSettingsFileFillsThePool) {
    // A file longer than 800 bytes, so that the test can see where copying ends.
    load(900, 3);
    // All four words start out nonzero, so the zeros found later must come from the load.
    image.word(pool_used_word, 7).word(unlock_word, 1).word(flow::demo_loop_word, 1).word(cleared_word, 1);
    call(control_settings_load);
    // The heap is measured after a first load and again after a second one; a block left allocated
    // by the second would make the largest free block differ.
    const std::uint32_t free_before = call(heap_largest_free).v0_u32();
    call(control_settings_load);
    const auto pool = image.read_bytes(sequence_pool, settings_file_bytes);
    for (std::size_t i = 0; i < pool.size(); ++i) {
        ASSERT_EQ(pool[i], static_cast<std::uint8_t>(3 + i)) << i;
    }
    // Byte 800 of the file is (3 + 800) mod 256 = 35, so a zero here shows that it was not copied.
    EXPECT_EQ(image.read_byte(sequence_pool + settings_file_bytes), 0u) << "800 bytes, not the whole file";
    for (const std::uint32_t w : {pool_used_word, unlock_word, flow::demo_loop_word, cleared_word}) {
        EXPECT_EQ(image.read_word(w), 0u) << std::hex << w;
    }
    EXPECT_EQ(call(heap_largest_free).v0_u32(), free_before) << "the file's block is released every time";
}

// A file that cannot be loaded, or holds fewer than 800 bytes, stops naming
// the file and its size; nothing is copied.
TEST_F(ControlActionsTest, ASettingsFileThatIsShortOrDoesNotLoadStops) {
    // One byte short of the 800 that are required.
    load(799);
    EXPECT_EQ(expect_fatal_stop([&] { call(control_settings_load); }),
        "control_settings_load: CTRL.BIN holds 799 bytes; the button masks need 800");
    // The file starts with the bytes 1, 2, 3, 4, so even a partial copy would have left a nonzero
    // word here.
    EXPECT_EQ(image.read_word(sequence_pool), 0u);

    // A heap without room for the file.
    const std::uint32_t largest = call(heap_largest_free).v0_u32();
    // This leaves about 64 bytes of the largest block, too little for the 799 bytes of the file.
    // The stop then reports the failed load instead of the short size.
    ASSERT_NE(call(heap_alloc, Args().arg(largest - 64)).v0_u32(), 0u);
    EXPECT_EQ(expect_fatal_stop([&] { call(control_settings_load); }), "control_settings_load: CTRL.BIN (799 bytes) could not be loaded");
}

// ---- Defining actions ------------------------------------------------------------

TEST_F(ControlActionsTest, DefinitionsTakeStretchesOfThePool) {
    load();
    image.word(pool_used_word, 390);
    // The first argument is the action and the last the number of masks. Nine masks from index 390
    // take the pool up to 399, the highest fill it accepts.
    command(define_control_action, {5, 22, 0, 44, 55, 66, 9});
    const std::uint32_t r = control_action::at(5);
    // Masks are 16 bits wide, so pool index 390 lies 780 bytes into the pool.
    EXPECT_EQ(image.read_word(r + control_action::sequence), sequence_pool + 2 * 390);
    EXPECT_EQ(image.read_word(r + control_action::length), 9u);
    EXPECT_EQ(image.read_word(r + control_action::arg2), 22u);
    EXPECT_EQ(image.read_word(r + control_action::arg4), 44u);
    EXPECT_EQ(image.read_word(r + control_action::arg5), 55u);
    EXPECT_EQ(image.read_word(r + control_action::arg6), 66u);
    EXPECT_EQ(image.read_word(pool_used_word), 399u);

    // 399 + 1 reaches 400: the game's report, the pool left as it was.
    EXPECT_EQ(command_stop(define_control_action, {6, 0, 0, 0, 0, 0, 1}), "pool full 399 1 400");
    EXPECT_EQ(image.read_word(pool_used_word), 399u);
    image.word(pool_used_word, 390);
    // The same limit reached by a longer sequence: 390 + 10 = 400 is refused, while 390 + 9 was
    // accepted above.
    EXPECT_EQ(command_stop(define_control_action, {6, 0, 0, 0, 0, 0, 10}), "pool full 390 10 400");
}

TEST_F(ControlActionsTest, ThreeActionsTakeFixedSequences) {
    load();
    for (const FixedSequence& fixed : fixed_sequences) {
        SCOPED_TRACE(fixed.action);
        const std::uint32_t used = image.read_word(pool_used_word);
        // A length of 2 is requested, but the record must end up with the masks and length of the
        // fixed sequence.
        command(define_control_action, {fixed.action, 0, 0, 0, 0, 0, 2});
        EXPECT_EQ(image.read_word(control_action::at(fixed.action) + control_action::sequence), fixed.masks);
        EXPECT_EQ(image.read_s32(control_action::at(fixed.action) + control_action::length), fixed.length);
        // Later actions depend on this: their masks are found by the running count, so skipping
        // the advance would shift each following sequence by two.
        EXPECT_EQ(image.read_word(pool_used_word), used + 2) << "the pool advances all the same";
    }
}

// ---- The recogniser --------------------------------------------------------------

TEST_F(ControlActionsTest, ResetClearsTheStateAndThePendingAction) {
    load();
    image.word(input_word + input_record::pending_action, 4);
    for (std::uint32_t i = 0; i < action_count; ++i) {
        // Values a reset does not leave behind, so that each entry checked below must have been
        // rewritten.
        image.half(progress + 2 * i, 3).half(timers + 2 * i, 500);
    }
    call(control_sequences_reset, Args().arg(input_word));
    // The value -1 stands for no action, since 0 is a valid action number.
    EXPECT_EQ(pending(), -1);
    for (std::uint32_t i = 0; i < action_count; ++i) {
        EXPECT_EQ(progress_of(i), -1);
        EXPECT_EQ(image.read_half(timers + 2 * i), 0u);
    }
}

TEST_F(ControlActionsTest, ATwoElementSequenceFiresOnTheIdleFrame) {
    load();
    call(control_sequences_reset, Args().arg(input_word));
    sequence(2, {controllers::game_up, controllers::game_down});
    EXPECT_EQ(step(controllers::game_up), -1);
    EXPECT_EQ(progress_of(2), 1);
    // Changing from up to down makes down a new press. With 999 units elapsed the timer has not
    // run out, while 1000 units in the next test are too many.
    EXPECT_EQ(step(controllers::game_down, 999), -1) << "within the window";
    EXPECT_EQ(progress_of(2), 2);
    EXPECT_EQ(pending(), -1);
    // Completing the last element does not fire by itself; the action waits for a call without a
    // new press. Holding down is enough for that, as it was already held in the call before.
    EXPECT_EQ(step(controllers::game_down), 2) << "no new press: it fires";
    EXPECT_EQ(pending(), 2);
    // After firing, progress goes to 0 and not to the -1 of a reset.
    EXPECT_EQ(progress_of(2), 0);
    EXPECT_EQ(image.read_half(timers + 2 * 2), 0u);
    EXPECT_EQ(image.read_word(newly_pressed_word), 0u);
}

// The press that comes after the timer ran out still compares with the
// element it had reached, and matches: progress 1, not 2.
TEST_F(ControlActionsTest, AnExpiredTimerStillComparesTheReachedElement) {
    load();
    call(control_sequences_reset, Args().arg(input_word));
    sequence(2, {controllers::game_up, controllers::game_down});
    step(controllers::game_up);
    EXPECT_EQ(step(controllers::game_down, 1000), -1);
    EXPECT_EQ(progress_of(2), 1);
    // Progress 1 is short of the length 2, so the idle frame that would fire a complete sequence
    // does nothing.
    EXPECT_EQ(step(0), -1) << "one element is not the sequence";
}

TEST_F(ControlActionsTest, TwoButtonsInOneFrameAreOneMask) {
    load();
    call(control_sequences_reset, Args().arg(input_word));
    sequence(3, {controllers::game_up});
    sequence(4, {controllers::game_up | controllers::game_down});
    step(controllers::game_up | controllers::game_down);
    // Action 3 asks for up alone, and a press of up and down together does not count as that,
    // although it contains up.
    EXPECT_EQ(progress_of(3), 0);
    EXPECT_EQ(progress_of(4), 1);
    // Releasing the buttons is not a new press, so this call is the idle one that fires the
    // completed action.
    EXPECT_EQ(step(0), 4);
}

// The first completed action fires; later ones are not stepped in that call
// and fire on the next.
TEST_F(ControlActionsTest, OneActionFiresPerCall) {
    load();
    call(control_sequences_reset, Args().arg(input_word));
    sequence(3, {controllers::game_a});
    sequence(5, {controllers::game_a});
    step(controllers::game_a);
    EXPECT_EQ(step(0), 3);
    // Action 5 keeps its completed progress while action 3 fires, which is why another idle call
    // is enough for it.
    EXPECT_EQ(progress_of(5), 1);
    EXPECT_EQ(step(0), 5);
    EXPECT_EQ(pending(), 5);
}

// Actions never defined (no sequence, length 0) never fire: without this a
// frame without a new press would fire action 0 and read address 0.
TEST_F(ControlActionsTest, UndefinedActionsNeverFire) {
    load();
    call(control_sequences_reset, Args().arg(input_word));
    EXPECT_EQ(step(0), -1);
    // A press must not complete an empty sequence either, and the idle call after it must still
    // find nothing to fire.
    EXPECT_EQ(step(controllers::game_start), -1);
    EXPECT_EQ(step(0), -1);
    EXPECT_EQ(pending(), -1);
}

// The recogniser's state is shared: a second record read in the same frame
// sees the first one's buttons as already held, and completes the sequence
// the first one's press began.
TEST_F(ControlActionsTest, TheRecogniserStateIsSharedByTheRecords) {
    load();
    const std::uint32_t other = players::player_record::at(1) + player_record::input;
    call(control_sequences_reset, Args().arg(input_word));
    // The second reset is needed for the other record's pending action, which is stored per
    // record; the progress and timers it clears are the shared ones.
    call(control_sequences_reset, Args().arg(other));
    sequence(6, {controllers::game_b});
    EXPECT_EQ(step(controllers::game_b, 16, input_word), -1);
    // The same button is held, so this record sees no new press and counts as idle. The sequence
    // of one element begun by the first record is complete, and action 6 goes to the second
    // record.
    EXPECT_EQ(step(controllers::game_b, 16, other), 6);
    EXPECT_EQ(image.read_word(newly_pressed_word), 0u);
    EXPECT_EQ(pending(other), 6);
    EXPECT_EQ(pending(input_word), -1);
}

// ---- Running actions ---------------------------------------------------------------

class RunControlActionTest : public ControlActionsTest {
protected:
    void SetUp() override {
        ControlActionsTest::SetUp();
        load();
        // Comes after load, which needs no fakes; from here on, calls to the neighbours are
        // recorded in the trace.
        fake_all_neighbours();
        image.word(player + player_record::object, character);
        image.word(objects::companion_health_boost_word, 3);
        image.half(character + objects::object_record::health, 100);
        image.word(character + objects::object_record::pos_x, 1000).word(character + objects::object_record::pos_y, 2000);
    }
    // The defaults describe unpaused play, so a test names the substate or pause word only where
    // it matters.
    void state(std::int32_t s, std::int32_t substate = 3, std::int32_t pause = 0) {
        image.word(flow::game_state_words::state, static_cast<std::uint32_t>(s));
        image.word(flow::game_state_words::play_substate, static_cast<std::uint32_t>(substate));
        image.word(flow::game_state_words::pause, static_cast<std::uint32_t>(pause));
    }
    void run(std::int32_t action) {
        // The action is passed by address, not by value, so that the routine can overwrite it with
        // -1 and it does not run again.
        image.word(scratch, static_cast<std::uint32_t>(action));
        call(run_control_action, Args().arg(scratch).arg(player));
        EXPECT_EQ(image.read_s32(scratch), -1) << "the action number is consumed";
    }
    static constexpr std::uint32_t player = players::player_record::at(0);
    static constexpr std::uint32_t character = objects::object_record::at(5);
    // The calls shared by actions 2 and 3: leave the current screen, play a sound, open the main
    // menu.
    const std::string screen_switch_lines[3] = {"menu_leave_screen(0, 0, 0)", "play_sfx(0, 0, 1, 0)",
        harness::format_call("menu_open_screen", std::vector<std::uint32_t> {flow::main_menu_screen, 1})};
};

TEST_F(RunControlActionTest, FrontEndActions) {
    state(flow::state_front_end);
    run(1);
    EXPECT_EQ(image.read_word(flow::demo_loop_word), 1u);
    EXPECT_EQ(trace(), (Lines {"game_state_transition(0, 0, 0)"}));

    clear_trace();
    run(2);
    EXPECT_EQ(image.read_word(flow::starting_lives_option), 50u);
    EXPECT_EQ(trace(), (Lines(std::begin(screen_switch_lines), std::end(screen_switch_lines))));

    clear_trace();
    run(3);
    EXPECT_EQ(image.read_word(unlock_word), 1u);
    EXPECT_EQ(image.read_word(flow::unlocked_item_word), flow::start_selection_item);
    EXPECT_EQ(trace(), (Lines(std::begin(screen_switch_lines), std::end(screen_switch_lines))));

    // Action 4: the overlay switch alternates between 1 and 2.
    for (const auto& [before, after] : std::vector<std::pair<std::uint32_t, std::uint32_t>> {{0, 1}, {1, 2}, {2, 1}, {3, 2}}) {
        // The results follow the lowest bit: the even values 0 and 2 give 1, the odd values 1 and
        // 3 give 2.
        image.word(korvalis::game::frame::overlay_switch_word, before);
        run(4);
        EXPECT_EQ(image.read_word(korvalis::game::frame::overlay_switch_word), after) << before;
    }
}

// Outside their states the actions only consume their number; the power-up
// of action 0 works anywhere; 12, 13 and numbers past 13 do nothing; -1 is
// left alone entirely.
TEST_F(RunControlActionTest, ActionsOutsideTheirStates) {
    state(flow::state_play);
    image.word(korvalis::game::frame::overlay_switch_word, 2);
    // Actions 1 to 4 need the front end, so during play they must leave the overlay switch at 2
    // and the other words at 0.
    for (const std::int32_t action : {1, 2, 3, 4, 12, 13, 14, 99}) {
        run(action);
    }
    // With the pause word set, even a bonus action is refused, and the level's bonus counter does
    // not move.
    state(flow::state_play, 3, 1);
    run(5);
    EXPECT_TRUE(trace().empty());
    EXPECT_EQ(image.read_word(korvalis::game::frame::overlay_switch_word), 2u);
    EXPECT_EQ(image.read_word(flow::demo_loop_word), 0u);
    EXPECT_EQ(image.read_word(objects::level_bonus_counter), 0u);

    // The game is still paused in play here, and action 0 takes effect all the same, storing the
    // current game time as its start.
    image.word(clock::game_time, 4321);
    run(0);
    EXPECT_EQ(image.read_word(players::power_up_active_word), 1u);
    EXPECT_EQ(image.read_word(rendering::backdrop_kind), 1u);
    EXPECT_EQ(image.read_word(players::power_up_start_word), 4321u);

    // Called directly, because run also checks that a number was consumed, and -1 would pass that
    // check without showing anything.
    image.word(scratch, static_cast<std::uint32_t>(-1));
    call(run_control_action, Args().arg(scratch).arg(player));
    EXPECT_TRUE(trace().empty());
}

TEST_F(RunControlActionTest, BonusesInPlay) {
    state(flow::state_play);
    for (std::int32_t kind = 0; kind <= 4; ++kind) {
        image.word(player + player_record::weapon_shots, 9);
        // Actions 5 to 9 select weapon kinds 0 to 4. The shot count is set to 9 before each so
        // that its reset to 0 can be seen every time.
        run(5 + kind);
        EXPECT_EQ(image.read_s32(player + player_record::weapon_kind), kind);
        EXPECT_EQ(image.read_word(player + player_record::weapon_shots), 0u);
    }
    EXPECT_EQ(trace(), Lines(5, "play_sfx(0, 0, 1, 0)"));

    // The sixth bonus of the level only counts.
    clear_trace();
    // The five weapon bonuses above have used up the level's allowance, so this one raises the
    // counter to 6 but leaves the speed bonus at 2, with no sound.
    image.word(player + player_record::speed_bonus, 2);
    run(11);
    EXPECT_EQ(image.read_word(objects::level_bonus_counter), 6u);
    EXPECT_EQ(image.read_word(player + player_record::speed_bonus), 2u);
    EXPECT_TRUE(trace().empty());

    // Clearing the counter makes the bonus work again, which shows that the count and not the
    // action itself held it back.
    image.word(objects::level_bonus_counter, 0);
    run(11);
    EXPECT_EQ(image.read_word(player + player_record::speed_bonus), 3u);
}

TEST_F(RunControlActionTest, TheCompanionBonus) {
    state(flow::state_play);
    run(10);
    const std::uint32_t companion = image.read_word(player + player_record::companion_object);
    ASSERT_NE(companion, 0u);
    // The parent is the address of the player record, not of the character object.
    EXPECT_EQ(image.read_word(companion + objects::object_record::parent), player);
    EXPECT_EQ(image.read_word(companion + objects::object_record::pos_x), 1000u) << "created at the character";
    // The boost of 3 is added in units of 256, above the low byte of the health: 100 + 3 * 256 =
    // 868.
    EXPECT_EQ(image.read_half(character + objects::object_record::health), 100u + 3 * 256);
    EXPECT_EQ(trace(),
        (Lines {"play_sfx(0, 0, 1, 0)",
            harness::format_call("object_create",
                std::vector<std::uint32_t> {6, definitions::class6_record::at(0), character + objects::object_record::pos_x})}));

    // With a companion already there, it is only boosted again.
    clear_trace();
    // No object_create in the trace this time; the boost adds up to 100 + 6 * 256 = 1636. This is
    // the second bonus of the level, well below the limit of five.
    run(10);
    EXPECT_EQ(image.read_word(player + player_record::companion_object), companion);
    EXPECT_EQ(image.read_half(character + objects::object_record::health), 100u + 6 * 256);
    EXPECT_EQ(trace(), (Lines {"play_sfx(0, 0, 1, 0)"}));

    // No object free: nothing to boost.
    image.word(player + player_record::companion_object, 0);
    // A null result stands for a full object list. The companion word must stay 0 and the health
    // must not change, as the boost depends on having a companion.
    fake_neighbour(address_of::object_create).returns(0u);
    run(10);
    EXPECT_EQ(image.read_word(player + player_record::companion_object), 0u);
    EXPECT_EQ(image.read_half(character + objects::object_record::health), 100u + 6 * 256);
}

// ---- Button names ------------------------------------------------------------------

TEST_F(ControlActionsTest, ButtonNamesAndBits) {
    load();
    const std::uint32_t name = scratch;
    struct Case {
        const char* text;
        std::uint32_t bit;
    };
    // The mixed spellings show that case is ignored: "c_Down" finds C_DOWN, bit 7, which is 0x80.
    for (const Case& c : {Case {"LEFT", 1}, Case {"up", 4}, Case {"c_Down", 0x80}, Case {"z", 1u << 13}}) {
        image.string(name, c.text);
        EXPECT_EQ(call(button_name_to_bit, Args().arg(name)).v0_u32(), c.bit) << c.text;
    }
    // A known name followed by an extra letter must fail, so names are compared as a whole and not
    // by their beginning.
    image.string(name, "UPP");
    char expected[64];
    // The number is read from the image instead of being written out here, and it appears in
    // capital hex digits although the message uses %x.
    std::snprintf(expected, sizeof expected, "no button UPP %X", image.read_word(unknown_button_report_word));
    EXPECT_EQ(expect_fatal_stop([&] { call(button_name_to_bit, Args().arg(name)); }), expected);

    for (std::uint32_t k = 0; k < button_count; ++k) {
        // The routine returns the pointer stored in the name table, so addresses are compared and
        // not texts.
        EXPECT_EQ(call(button_bit_to_name, Args().arg(1u << k)).v0_u32(), image.read_word(button_names + 4 * k));
    }
    // No name fits an empty mask, two buttons at once, or a bit past the last name, Z at bit 13;
    // all of these give a null pointer.
    for (const std::uint32_t mask : {0u, 3u, 1u << 14, 0x80000000u}) {
        EXPECT_EQ(call(button_bit_to_name, Args().arg(mask)).v0_u32(), 0u) << mask;
    }
}

TEST_F(ControlActionsTest, BindingTexts) {
    load();
    const std::uint32_t out = scratch + 0x400;
    struct Case {
        const char* text;
        std::vector<std::uint16_t> masks;
    };
    // A bar separates names, and any other character after a name ends the text. So "up down"
    // gives only up, and in "c_left|START!|B" the B is not reached.
    const Case cases[] = {
        {"A|B", {0x800, 0x1000}},
        {"up down", {4}},
        {"c_left|START!|B", {0x10, 0x100}},
        {"Z", {0x2000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The filler makes a surplus mask visible: the half word after the last expected one must
        // still be 0xEEEE.
        image.fill(out, 16, 0xEE);
        image.string(scratch, c.text);
        EXPECT_EQ(call(binding_string_parse, Args().arg(out).arg(scratch)).v0_u32(), c.masks.size());
        for (std::size_t i = 0; i < c.masks.size(); ++i) {
            EXPECT_EQ(image.read_half(out + 2 * static_cast<std::uint32_t>(i)), c.masks[i]);
        }
        EXPECT_EQ(image.read_half(out + 2 * static_cast<std::uint32_t>(c.masks.size())), 0xEEEEu) << "nothing more written";
    }

    char word[16];
    // The leading space is the one between name and number in the message, so an empty name leaves
    // two spaces in a row.
    std::snprintf(word, sizeof word, " %X", image.read_word(unknown_button_report_word));
    // A text that starts with no name looks up the empty name.
    image.string(scratch, "|A");
    EXPECT_EQ(expect_fatal_stop([&] { call(binding_string_parse, Args().arg(out).arg(scratch)); }), std::string("no button ") + word);
    // A name longer than the parser's 107 characters is refused the same way.
    const std::string long_name(130, 'X');
    image.string(scratch, long_name);
    // Of the 130 letters the message shows the first 107, the part the parser had room for.
    EXPECT_EQ(expect_fatal_stop([&] { call(binding_string_parse, Args().arg(out).arg(scratch)); }),
        "no button " + long_name.substr(0, 107) + word);
    // A name of exactly 107 letters is read up to the bar and then refused as unknown, not as too
    // long.
    image.string(scratch, std::string(107, 'Q') + "|A");
    EXPECT_EQ(
        expect_fatal_stop([&] { call(binding_string_parse, Args().arg(out).arg(scratch)); }), "no button " + std::string(107, 'Q') + word)
        << "107 characters fit";
}

TEST_F(ControlActionsTest, NameTableLookup) {
    load();
    const std::uint32_t first = scratch + 0x100, second = scratch + 0x140, texts = scratch + 0x200, name = scratch;
    image.string(texts, "ONE").string(texts + 8, "TWO").string(texts + 16, "THREE");
    // Each table is a list of string pointers ended by a null one, and the result is the position
    // of the matching string.
    image.words(first, {texts, texts + 8, 0});
    image.words(second, {texts + 16, 0});
    auto lookup = [&](const char* text, std::uint32_t a, std::uint32_t b) {
        image.string(name, text);
        return call(name_table_lookup, Args().arg(name).arg(a).arg(b)).v0();
    };
    EXPECT_EQ(lookup("two", first, second), 1);
    // A result of 0 can therefore mean ONE or THREE; the caller is not told which table matched.
    EXPECT_EQ(lookup("Three", first, second), 0) << "counted from 0 in the second table";
    EXPECT_EQ(lookup("ONE", first, 0), 0);
    EXPECT_EQ(expect_fatal_stop([&] { lookup("four", first, second); }), "unknown name four");
    // THREE is in the second table, yet the lookup stops: without a first table the second one is
    // not searched.
    EXPECT_EQ(expect_fatal_stop([&] { lookup("three", 0, second); }), "unknown name three") << "no first table";
    // No second table is an empty one, not a table at address 0.
    EXPECT_EQ(expect_fatal_stop([&] { lookup("four", first, 0); }), "unknown name four");
}

} // namespace
