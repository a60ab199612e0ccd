// The front-end menu, the list screens and the menu actions on small screen
// records written in scratch memory (the game's own screen addresses where
// the code names them), with every neighbour faked.
#include "flow/flow_test.h"

#include "translated/game/audio.h"
#include "translated/game/clock.h"
#include "translated/game/objects.h"
#include "translated/game/players.h"

#include <algorithm>
#include <string_view>

namespace flow_test {
namespace {

using namespace korvalis::game;
using namespace korvalis::game::flow;
namespace address_of = korvalis::address_of;
namespace gs = game_state_words;
namespace player_record = players::player_record;

constexpr std::uint32_t screen_a = 0x80140000u;
constexpr std::uint32_t screen_b = 0x80140100u;
constexpr std::uint32_t items = 0x80141000u;  // item records, 40 bytes apart
constexpr std::uint32_t values = 0x80142000u; // value words
// No code lies here; SetUp attaches a fake to the address, so records can hold it like a real
// function pointer.
constexpr std::uint32_t callback = 0x80143000u;

std::uint32_t item(std::uint32_t i) {
    return items + menu_item::size * i;
}

// A test writes records with screen(), opens them with open() and then runs one menu update per
// press(). Results are read from the menu state, the value words, the trace and the recorded
// callback arguments.
class MenuTest : public FlowTest {
protected:
    void SetUp() override {
        FlowTest::SetUp();
        // Records the first argument of each call. The list grows until a test clears it, so its
        // size counts the calls made since then.
        fake_indirect(callback, [this](std::uint8_t*, cpu_context* c) { callback_args.push_back(talvex::a0(c)); });
    }
    // A screen at `screen` whose chain is the items `first`..`first + n - 1`
    // with the given flags.
    void screen(std::uint32_t at, std::uint32_t first, std::vector<std::uint32_t> flags) {
        // The title handle starts as all ones, which lets a test see the title's first showing on
        // a fresh record.
        image.word(at + menu_screen::title_handle, 0xFFFFFFFFu).word(at + menu_screen::open_cue, 0xFFFFFFFFu);
        image.word(at + menu_screen::first_item, item(first));
        for (std::uint32_t i = 0; i < flags.size(); ++i) {
            const std::uint32_t it = item(first + i);
            // The handle counts from 0 within the screen, while the item address and value word
            // count across the whole area: the first item of a screen made from item 4 has handle
            // 0 and the value word at values + 16.
            image.word(it + menu_item::flags, flags[i]).word(it + menu_item::handle, i).word(it + menu_item::cue, 0xFFFFFFFFu);
            image.word(it + menu_item::value, values + 4 * (first + i));
            // The last item gets 0 as its link, which ends the chain. Tests that need a loop or a
            // foreign item overwrite this word afterwards.
            image.word(it + menu_item::next, i + 1 < flags.size() ? item(first + i + 1) : 0u);
        }
    }
    void open(std::uint32_t at) { call(menu_open_screen, Args().arg(at).arg(0)); }
    // Writes both button words before running a single update, so nothing is left over from an
    // earlier press. The first argument goes to the pressed copy that the menu reads, the second
    // to the newly pressed buttons.
    void press(std::uint32_t buttons, std::uint32_t newly = 0) {
        image.word(game_record::field(game_record::pressed_copy), buttons).word(game_record::field(players::input_record::pressed), newly);
        call(menu_update);
    }
    // An item's address, or 0 when the screen has nothing to select.
    std::uint32_t current_item() const { return image.read_word(menu_state::field(menu_state::current_item)); }
    std::int32_t selected(std::uint32_t at) const { return word(at + menu_screen::selected); }
    std::vector<std::uint32_t> callback_args;
};

// Opening 0 goes to the screen that was open before, and that step itself counts as an opening.
// From B the first call leads to A, and the second leads from A to B again.
TEST_F(MenuTest, OpeningWithZeroTwiceReturnsToTheScreenBeforeTheFirst) {
    screen(screen_a, 0, {0});
    screen(screen_b, 4, {0});
    open(screen_a);
    open(screen_b);
    open(0);
    EXPECT_EQ(word(current_menu_screen), static_cast<std::int32_t>(screen_a));
    open(0);
    EXPECT_EQ(word(current_menu_screen), static_cast<std::int32_t>(screen_b));
}

TEST_F(MenuTest, TheCursorOpensOnTheDefaultItemStepsOverSkippedItemsAndWraps) {
    screen(screen_a, 0, {MENU_ITEM_SKIP, 0, MENU_ITEM_DEFAULT, MENU_ITEM_SKIP});
    open(screen_a);
    // Item 1 is the first one that could be selected, so landing on item 2 shows that the default
    // flag decides.
    EXPECT_EQ(current_item(), item(2));
    EXPECT_EQ(selected(screen_a), 2);
    press(DIR_DOWN);
    EXPECT_EQ(current_item(), item(1)) << "past the skipped last item and the skipped first one";
    EXPECT_EQ(selected(screen_a), 1);
    press(DIR_UP);
    EXPECT_EQ(current_item(), item(2)) << "up from item 1 wraps past the skipped first to the last, then back over it";
    EXPECT_EQ(selected(screen_a), 2);

    // An all-skip screen opens with no current item and handles no input.
    screen(screen_b, 8, {MENU_ITEM_SKIP, MENU_ITEM_SKIP});
    // With no item to stop at, both the opening and the later press must end their search for a
    // selectable item instead of going round for good.
    open(screen_b);
    EXPECT_EQ(current_item(), 0u);
    press(DIR_DOWN);
    EXPECT_EQ(current_item(), 0u);
}

TEST_F(MenuTest, UpOnThePauseScreensFirstItemStopsBeforeItsLastItems) {
    // The pause screen's own record, chain: item 0, item 1, the stop item.
    screen(pause_screen, 0, {0, 0});
    // Hangs the stop item behind item 1 and ends the chain there. It has an address of its own
    // outside the items area, and that address is what marks the end for the upward wrap.
    image.word(item(1) + menu_item::next, pause_wrap_stop_item).word(pause_wrap_stop_item + menu_item::next, 0);
    open(pause_screen);
    // A plain wrap from item 0 would go to the end of the chain, which is the stop item; here it
    // has to end one item earlier.
    press(DIR_UP);
    EXPECT_EQ(current_item(), item(1));
    EXPECT_EQ(selected(pause_screen), 1);
}

TEST_F(MenuTest, ChoicesWrapExceptTheReserveLivesOption) {
    screen(screen_a, 0, {MENU_ITEM_CHOICE});
    // Four choices, so an ordinary value runs from 0 to 3 and wraps at both ends.
    image.word(item(0) + menu_item::count, 4);
    const struct {
        std::uint32_t value_word;
        std::int32_t from;
        std::uint32_t button;
        std::int32_t to;
    } cases[] = {{values, 3, DIR_RIGHT, 0}, {values, 0, DIR_LEFT, 3}, {starting_lives_option, 3, DIR_RIGHT, 3},
        {starting_lives_option, 1, DIR_LEFT, 3}, {starting_lives_option, 2, DIR_LEFT, 1}};
    for (const auto& c : cases) {
        // The same item is used throughout and just its value address changes, so it is this
        // address that brings in the special rule.
        image.word(item(0) + menu_item::value, c.value_word).word(c.value_word, static_cast<std::uint32_t>(c.from));
        open(screen_a);
        press(c.button);
        EXPECT_EQ(word(c.value_word), c.to) << hex(c.value_word) << " from " << c.from;
        // The direction is recorded even when the value stays put, as in the case of 3 and right.
        EXPECT_EQ(word(last_choice_direction_word), c.button == DIR_RIGHT ? 1 : -1);
    }
}

TEST_F(MenuTest, AWithBActivatesOnlyAndNoInputDuringATransition) {
    screen(screen_a, 0, {MENU_ITEM_BACK, 0});
    // Both items share the callback, and the argument tells them apart: item 0 passes values, item
    // 1 would pass values + 4.
    image.word(item(0) + menu_item::callback, callback).word(item(1) + menu_item::callback, callback);
    open(screen_a);
    // Item 0 is both the current item and the back item, so handling the two buttons separately
    // would run the callback twice.
    press(DIR_A | DIR_B);
    EXPECT_EQ(callback_args, (std::vector<std::uint32_t> {values}));
    press(DIR_B);
    EXPECT_EQ(callback_args.size(), 2u) << "B alone runs the back item";

    callback_args.clear();
    // The third argument is the function to run after the fade; it is stored now and called by a
    // later update.
    call(menu_leave_screen, Args().arg(0).arg(0).arg(callback));
    image.word(fade_level_word, 100);
    press(DIR_A);
    EXPECT_TRUE(callback_args.empty()) << "the fade-out still runs";
    // A fade level of 1 already counts as finished, so the code must not wait for 0.
    image.word(fade_level_word, 1);
    press(0);
    EXPECT_EQ(callback_args.size(), 1u) << "the next function runs once the fade is done";
    EXPECT_EQ(word(current_menu_screen), 0);
}

// Any C button newly pressed activates the current item as A and Start do
// (the press word need not hold it); another direction newly pressed does
// not.
TEST_F(MenuTest, AnyNewlyPressedCButtonActivatesTheCurrentItem) {
    screen(screen_a, 0, {0});
    image.word(item(0) + menu_item::callback, callback);
    const struct {
        std::uint32_t newly;
        bool activates;
    } cases[] = {{0x10, true}, {0x20, true}, {0x40, true}, {0x80, true}, {DIR_LEFT, false}}; // C-left, -right, -up, -down
    for (const auto& c : cases) {
        // The screen is opened afresh for each case, so every press meets the same current item.
        open(screen_a);
        callback_args.clear();
        // The pressed copy is 0, so an activation can come only from the newly pressed word.
        press(0, c.newly);
        EXPECT_EQ(callback_args, c.activates ? std::vector<std::uint32_t> {values} : std::vector<std::uint32_t> {}) << hex(c.newly);
    }
}

// A screen with nothing to select (an empty chain, or every item skipped)
// still leaves through its fade-out and runs its next function; there is no
// selected item to give the leaving look.
TEST_F(MenuTest, AScreenWithoutACurrentItemLeavesThroughItsFadeOut) {
    for (const bool empty : {true, false}) {
        SCOPED_TRACE(empty ? "empty chain" : "every item skipped");
        // The records are written again for each pass, which also restores the first-item link
        // cleared for the empty chain.
        screen(screen_a, 0, {MENU_ITEM_SKIP, MENU_ITEM_SKIP});
        if (empty) {
            image.word(screen_a + menu_screen::first_item, 0);
        }
        open(screen_a);
        ASSERT_EQ(current_item(), 0u);
        callback_args.clear();
        clear_trace();
        call(menu_leave_screen, Args().arg(0).arg(0).arg(callback));
        // Both names are filtered for but one line is expected, so this also checks that no text
        // object was changed.
        EXPECT_EQ(trace_of({"fade_out", "text_object_modify"}), (Lines {"fade_out(4)"}));
        EXPECT_EQ(word(menu_state::field(menu_state::transition)), 1);
        image.word(fade_level_word, 0);
        press(0);
        EXPECT_EQ(callback_args.size(), 1u) << "the next function ran";
        EXPECT_EQ(word(current_menu_screen), 0);
    }
}

// Opening the previous screen (screen 0) before two screens were opened
// names no screen: the game stops saying so.
TEST_F(MenuTest, OpeningThePreviousScreenWhenThereIsNoneStops) {
    screen(screen_a, 0, {0});
    for (const bool one_opened : {false, true}) {
        SCOPED_TRACE(one_opened ? "one screen opened" : "none opened");
        // The second pass opens a single screen: one opening still leaves nothing to go back to.
        if (one_opened) {
            open(screen_a);
        }
        // The message is searched for inside the report, so other text around it does not matter.
        EXPECT_NE(expect_fatal_stop([&] { open(0); }).find("menu: there is no previous screen to open"), std::string::npos);
    }
}

TEST_F(MenuTest, IdleCallbackAfterTheIdleTimeAndThePadScreensShorterOne) {
    // The idle time has to be exceeded, not just reached. On the pad screen, opened at 1000,
    // nothing happens at 6000, and the callback runs at 6001 in spite of the press. On the other
    // screen the press at 31001 restarts the time, so no callback runs.
    for (const auto& [at, limit] : {std::pair {screen_a, 30000u}, {pad_screen, 5000u}}) {
        screen(at, 0, {0});
        image.word(at + menu_screen::idle_callback, callback).word(clock::now_word, 1000);
        open(at);
        callback_args.clear();
        image.word(clock::now_word, 1000 + limit);
        press(0);
        EXPECT_TRUE(callback_args.empty()) << hex(at);
        image.word(clock::now_word, 1001 + limit);
        press(DIR_RIGHT);
        EXPECT_EQ(callback_args.size(), at == pad_screen ? 1u : 0u) << "a press restarts the idle time except on the pad screen";
    }
}

TEST_F(MenuTest, ALoopingChainAndAValuePointerOutsideMemoryStopNamingTheRecord) {
    screen(screen_a, 0, {0, 0});
    // Links item 1 back to item 0. The check has to happen while opening, since a walk to the end
    // of this chain would never finish.
    image.word(item(1) + menu_item::next, item(0));
    EXPECT_NE(expect_fatal_stop([&] { open(screen_a); }).find("menu screen 0x80140000: its item chain loops"), std::string::npos);
    image.word(current_menu_screen, 0); // the stopped game's screen

    for (const std::uint32_t bad : {0u, 0xC0000000u}) {
        screen(screen_b, 4, {MENU_ITEM_TOGGLE});
        open(screen_b);
        // The pointer is spoilt after the screen has opened normally, so the stop comes from
        // handling the press and not from opening.
        image.word(item(4) + menu_item::value, bad);
        EXPECT_NE(expect_fatal_stop([&] { press(DIR_LEFT); }).find("value pointer"), std::string::npos) << hex(bad);
    }
}

TEST_F(MenuTest, TheTitleIsShownOnceAndTheTopValueAsItsFixedString) {
    screen(screen_a, 0, {MENU_ITEM_CHOICE});
    image.word(screen_a + menu_screen::title, 0x80144000u).string(0x80144000u, "TITLE");
    image.word(item(0) + menu_item::label, 0x80144100u).string(0x80144100u, "BONUS");
    // For this one value the menu must draw a fixed text instead of the number.
    image.word(values, static_cast<std::uint32_t>(top_value));
    open(screen_a);
    call(menu_draw);
    // The 6 is one more than the five letters of "BONUS".
    EXPECT_EQ(trace_of({"text_object_update_substring"}), (Lines {"text_object_update_substring(0, 6, " + hex(top_value_text) + ")"}));
    const Lines shows = trace_of({"text_object_show"});
    // One line belongs to the title and one to the item's label, so a title shown twice would
    // break the count.
    ASSERT_EQ(shows.size(), 2u);
    EXPECT_EQ(shows[0], "text_object_show(" + hex(screen_a + menu_screen::title_handle) + ", 0x80144000, 1500, 11, 0, 0)")
        << "update flag 0";
}

TEST_F(MenuTest, ListsPlaceTheBackItemLastAndRefuseMoreThanSixteen) {
    const std::uint32_t strings = 0x80145000u;
    image.word(strings, 0x80145100u).word(strings + 4, 0x80145200u);
    // Two strings give items 0 and 1, and the back item follows as item 2. The last argument, 210,
    // is expected as the top row, and the 1 after the 7 as the model flag.
    Args args = Args().arg(0x80145300u).arg(strings).arg(2).arg(7).arg(1).arg(0).arg(callback).arg(callback + 4).arg(210);
    call(list_screen_build, args);
    EXPECT_EQ(word(list_items + menu_item::row_step), 20);
    // The last string's step is 30 instead of 20, which sets the back item a little apart from the
    // list.
    EXPECT_EQ(word(list_items + menu_item::size + menu_item::row_step), 30);
    const std::uint32_t back = list_items + 2 * menu_item::size;
    EXPECT_EQ(image.read_word(back + menu_item::flags), 0x28900u);
    EXPECT_EQ(image.read_word(back + menu_item::next), 0u);
    EXPECT_EQ(image.read_word(back + menu_item::label), list_back_label);
    EXPECT_EQ(word(list_screen + menu_screen::top_row), 210);
    EXPECT_EQ(word(list_screen + menu_screen::model_flag), 1);

    // With a count of 0 the back item moves to the first place, so the screen is never without an
    // item to select.
    call(list_screen_build, Args().arg(0x80145300u).arg(strings).arg(0).arg(7).arg(1).arg(0).arg(callback).arg(callback + 4).arg(210));
    EXPECT_EQ(image.read_word(list_screen + menu_screen::first_item), list_items);
    EXPECT_EQ(image.read_word(list_items + menu_item::flags), 0x28900u) << "zero strings: the back item alone";

    image.string(list_too_long_format, "more than %d strings");
    EXPECT_EQ(expect_fatal_stop([&] {
        // 17 is the first count refused; the message gives the limit of 16, not the count asked
        // for.
        call(list_screen_build, Args().arg(0x80145300u).arg(strings).arg(17).arg(7).arg(1).arg(0).arg(callback).arg(callback + 4).arg(210));
    }),
        "more than 16 strings");
}

// Starting a game: the leave fade-out first with the state already 5, then
// (once the fade is done) the game's start, and only after it the menu's
// camera restored and the screen closed.
TEST_F(MenuTest, StartingAGameFadesOutThenStartsTheGameBeforeTheCameraIsRestored) {
    screen(screen_a, 0, {0});
    open(screen_a);
    // The state starts as something else, so finding the front end afterwards shows that the call
    // wrote it. The fade level is already 0, and still the game must not start within the call
    // itself.
    image.word(gs::state, static_cast<std::uint32_t>(state_high_scores)).word(fade_level_word, 0);
    clear_trace();
    call(menu_start_play_one);
    EXPECT_EQ(word(gs::state), state_front_end);
    const harness::Lines leaving = trace();
    EXPECT_NE(std::find(leaving.begin(), leaving.end(), "fade_out(4)"), leaving.end());
    // Gives the position of the first line with the prefix, or the number of lines if there is
    // none. Comparing the result with size() is therefore a test for absence.
    const auto at = [](const harness::Lines& t, std::string_view prefix) {
        return std::find_if(t.begin(), t.end(), [&](const std::string& l) { return l.starts_with(prefix); }) - t.begin();
    };
    EXPECT_EQ(at(leaving, "level_start("), static_cast<std::ptrdiff_t>(leaving.size())) << "no game before the fade";

    image.word(fade_level_word, 100);
    clear_trace();
    press(0);
    EXPECT_EQ(at(trace(), "level_start("), static_cast<std::ptrdiff_t>(trace().size())) << "the fade-out still runs";
    EXPECT_EQ(word(current_menu_screen), static_cast<std::int32_t>(screen_a));

    image.word(fade_level_word, 1);
    clear_trace();
    press(0);
    const harness::Lines done = trace();
    const auto started = at(done, "level_start(1)");
    const auto camera = at(done, "camera_set_target(");
    // Both lines must be known to exist before their positions are compared: a missing camera line
    // would yield the line count and make the order check pass by accident.
    ASSERT_LT(started, static_cast<std::ptrdiff_t>(done.size()));
    ASSERT_LT(camera, static_cast<std::ptrdiff_t>(done.size()));
    EXPECT_LT(started, camera) << "the game starts before the camera is restored";
    EXPECT_EQ(word(gs::state), state_play);
    EXPECT_EQ(word(current_menu_screen), 0);
}

TEST_F(MenuTest, BonusLifeThresholdMovesAlongItsSteps) {
    const std::uint32_t threshold = option_block + 0x10;
    // Does what the menu does: the value is first moved by one, then the routine turns the odd
    // number into the next step. 25001 becomes 50000, and 99999 becomes 50000.
    const auto step = [&](std::int32_t from, std::int32_t delta) {
        image.word(threshold, static_cast<std::uint32_t>(from + delta));
        call(option_bonus_life_cycle);
        return word(threshold);
    };
    std::vector<std::int32_t> up {25000};
    for (int i = 0; i < 4; ++i) {
        up.push_back(step(up.back(), 1));
    }
    // The top step is 105000, only 5000 above the one before; going up from there gives 105001,
    // which is brought back to 105000.
    EXPECT_EQ(up, (std::vector<std::int32_t> {25000, 50000, 100000, 105000, 105000}));
    std::vector<std::int32_t> down {105000};
    for (int i = 0; i < 5; ++i) {
        down.push_back(step(down.back(), -1));
    }
    // At the bottom 9999 is brought back to 10000, so the value stops at both ends and does not
    // wrap.
    EXPECT_EQ(down, (std::vector<std::int32_t> {105000, 100000, 50000, 25000, 10000, 10000}));
}

TEST_F(MenuTest, CancellingTheControlSchemeRestoresBothControlWords) {
    const std::uint32_t p1 = player_record::at(0) + player_record::input;
    const std::uint32_t p2 = player_record::at(1) + player_record::input;
    image.word(p1, 1).word(p2, 0);
    call(controls_screen_open);
    // The preview starts from the first player's word as it was when the screen opened.
    EXPECT_EQ(image.read_word(preview_scheme_word), 1u);
    // Swaps both words while the screen is open, so restoring just one of them would be noticed.
    image.word(p1, 0).word(p2, 1);
    image.word(selection_value_word, values).word(selection_label_word, 0x80146000u);
    call(controls_screen_cancel);
    EXPECT_EQ(image.read_word(p1), 1u);
    EXPECT_EQ(image.read_word(p2), 0u);
}

TEST_F(MenuTest, StartSelectionTakesOneStepAndItsLabelBufferIsChecked) {
    // Entry 9 is the sole non-zero one. A search for the next non-zero entry would run from 5 to
    // 9, while a single step ends at 6.
    fake_neighbour(address_of::selection_table_get).instead([](std::uint8_t*, cpu_context* c) {
        talvex::ret_u32(c, talvex::a0(c) == 9 ? 1u : 0u);
    });
    image.word(selection_label_word, 0x80146000u);
    // The routine takes the direction from this word, so 1 here means a step upward.
    image.word(values, 5).word(last_choice_direction_word, 1);
    call(selection_item_refresh, Args().arg(values));
    EXPECT_EQ(word(values), 6) << "one step only, onto another zero entry";
    image.word(selection_label_word, 0);
    EXPECT_NE(expect_fatal_stop([&] { call(selection_item_refresh, Args().arg(values)); }).find("label buffer"), std::string::npos);
}

TEST_F(MenuTest, TheMusicTrackOptionIsLoweredToTheTrackCount) {
    // Track 9 lies beyond the five available. It is set to 0, not to the count, both in the option
    // and in the item's own value word, so that the two stay equal.
    image.word(korvalis::game::audio::music_track_count, 5).word(option_block + 0x04, 9).word(values, 9);
    call(option_music_track, Args().arg(values));
    EXPECT_EQ(word(option_block + 0x04), 0);
    EXPECT_EQ(word(values), 0);
    EXPECT_EQ(trace_of({"music_start"}), (Lines {"music_start(1, 1, 0)"}));
}

TEST_F(MenuTest, TheMenuModelAlternatesRestAndIdleAnimationsAndPlays5AfterLongIdle) {
    namespace object_record = korvalis::game::objects::object_record;
    const std::uint32_t model = 0x80147000u;
    // None of these is 0 or 5, so the animation number alone tells whether the table, the rest or
    // the long-idle case was taken.
    const std::uint8_t idle[] = {11, 12, 13, 14, 15};
    for (std::uint32_t k = 0; k < 5; ++k) {
        image.byte(model_idle_animations + k, idle[k]);
    }
    image.word(menu_state::field(menu_state::stamp), 1000);
    // r = random >> 3 (arithmetic), its remainder by 5 taken unsigned: -16
    // gives 0xFFFFFFFE, remainder 4; -8 gives 0xFFFFFFFF, remainder 0.
    const struct {
        std::uint32_t now;
        std::int32_t random;
        // With the stamp at 1000, 16000 is exactly 15000 later and still draws from the table: 56
        // >> 3 is 7, and 7 modulo 5 picks entry 2, which is 13. One tick more gives animation 5
        // whatever the random number is.
        std::uint32_t animation;
    } cases[] = {{16000, 8 * 7, 13}, {16000, -16, 15}, {16000, -8, 11}, {16001, 8 * 7, 5}};
    for (const auto& c : cases) {
        image.word(clock::now_word, c.now);
        fake_routine("game_random", address_of::game_random, 0).returns(c.random);
        // Armed with the rest animation's callback: it is called first.
        image.word(model + object_record::flags, objects::flag_frame_callback_armed).word(model + object_record::frame_callback, callback);
        callback_args.clear();
        clear_trace();
        call(menu_model_idle_anim, Args().arg(model));
        EXPECT_EQ(trace_of({"object_set_animation"}), (Lines {harness::line("object_set_animation", {model, c.animation, 1})}))
            << c.now << " " << c.random;
        EXPECT_EQ(callback_args, (std::vector<std::uint32_t> {model}));
        // The old callback has run by now and the field holds the rest animation instead, so the
        // two routines keep handing over to each other.
        EXPECT_EQ(image.read_word(model + object_record::frame_callback), address_of::menu_model_rest_anim);
        EXPECT_NE(image.read_word(model + object_record::flags) & objects::flag_frame_callback_armed, 0u);
        EXPECT_EQ(static_cast<std::int16_t>(image.read_half(model + object_record::callback_frame)), 999);
    }
    // The rest animation is 0 and arms an idle one again.
    image.word(model + object_record::flags, 0);
    clear_trace();
    call(menu_model_rest_anim, Args().arg(model));
    EXPECT_EQ(trace_of({"object_set_animation"}), (Lines {harness::line("object_set_animation", {model, 0, 1})}));
    EXPECT_EQ(image.read_word(model + object_record::frame_callback), address_of::menu_model_idle_anim);
}

TEST_F(MenuTest, ThePreviewModelsTurnTowardTheSchemeAndStopThere) {
    namespace object_record = korvalis::game::objects::object_record;
    namespace object_definition = korvalis::game::objects::object_definition;
    const std::uint32_t objects_at[] = {0x80148000u, 0x80148100u};
    const std::uint32_t definition = 0x80148200u;
    const std::uint32_t animation = 0x80148400u;
    // The table holds 4-byte pointers, and the objects' animation byte is 2, so the third entry is
    // the one looked up.
    image.word(definition + object_definition::animations + 4 * 2, animation);
    for (std::uint32_t i = 0; i < 2; ++i) {
        image.word(preview_entry::at(i) + preview_entry::first_object, objects_at[i]);
        image.word(objects_at[i] + object_record::definition, definition).byte(objects_at[i] + object_record::animation, 2);
        // Instances 40 and 41 differ so that the visibility fake can tell the two models apart.
        image.half(objects_at[i] + object_record::instance, static_cast<std::uint16_t>(40 + i));
    }
    // The second model's instance is not visible: it stays.
    fake_neighbour_indirect(address_of::instance_is_visible).instead([](std::uint8_t*, cpu_context* c) {
        talvex::ret_u32(c, talvex::a0(c) == 40 ? 1u : 0u);
    });
    image.word(clock::frame_time, 25); // 100 a frame
    const struct {
        std::uint32_t scheme;
        std::int32_t from, to;
    } cases[] = {{1, 1700, 1792}, {1, 1792, 1792}, {1, 0, 100}, {0, 1792, 1692}, {0, 50, 0}, {2, 50, 0}};
    for (const auto& c : cases) {
        // The 77 is there to be overwritten: it must be 0 after the step, even in cases where the
        // model does not turn.
        image.word(preview_scheme_word, c.scheme).half(animation + 0x0C, 77);
        for (const std::uint32_t o : objects_at) {
            // Both models start from the same phase, so the second one keeping it shows that being
            // visible is what matters.
            image.word(o + object_record::anim_phase, static_cast<std::uint32_t>(c.from));
        }
        call(controls_preview_step);
        EXPECT_EQ(word(objects_at[0] + object_record::anim_phase), c.to) << c.scheme << " from " << c.from;
        EXPECT_EQ(word(objects_at[1] + object_record::anim_phase), c.from) << "not visible";
        EXPECT_EQ(image.read_half(animation + 0x0C), 0) << "the animation is held still";
    }
}

} // namespace
} // namespace flow_test

namespace flow_test {
namespace {

// Adds pak answers to the menu fixture, because these routines open menu screens and the tests
// read which one is current.
class PakScreensTest : public MenuTest {
protected:
    void probe_gives(std::int32_t r) {
        // The result is captured by value, since the fake is called after this method has
        // returned.
        fake(address_of::pak_probe, [r](std::uint8_t*, cpu_context* c) { talvex::ret_s32(c, r); });
    }
};

TEST_F(PakScreensTest, ARumblePakShowsItsScreenAndSetsEntryWord6) {
    probe_gives(-2);
    // A count from an earlier success, so the -1 below must have been written by this call.
    image.word(note_count_word, 5);
    call(pak_notes_menu_open);
    EXPECT_EQ(word(note_count_word), -1) << "the probe failed";
    EXPECT_EQ(word(current_menu_screen), static_cast<std::int32_t>(load_no_controller_screen));
    call(pak_status_refresh);
    EXPECT_EQ(word(front_end_entry_word), 6);
    EXPECT_EQ(state(), state_front_end);
}

TEST_F(PakScreensTest, WithoutAPakTheTwoScreensAlternate) {
    probe_gives(-1);
    // Collects the screen after each opening. Which one comes next is remembered between calls, so
    // the third opening shows the first screen again.
    std::vector<std::int32_t> shown;
    for (int i = 0; i < 3; ++i) {
        call(pak_notes_menu_open);
        shown.push_back(word(current_menu_screen));
    }
    EXPECT_EQ(shown,
        (std::vector<std::int32_t> {static_cast<std::int32_t>(no_pak_screens[0]), static_cast<std::int32_t>(no_pak_screens[1]),
            static_cast<std::int32_t>(no_pak_screens[0])}));
}

TEST_F(PakScreensTest, StartHeldDuringTheProbeSkipsTheFullPakWarning) {
    probe_gives(1);
    // No note is found, and both three free pages and 16 used notes point to a full pak, so the
    // warning is due unless something overrides it.
    fake(address_of::pak_open_save, [](std::uint8_t*, cpu_context* c) { talvex::ret_u32(c, 0); });
    fake(address_of::pak_free_pages, [](std::uint8_t*, cpu_context* c) { talvex::ret_u32(c, 3); });
    fake(address_of::pak_note_count, [](std::uint8_t*, cpu_context* c) { talvex::ret_u32(c, 16); });
    bool start = false;
    // Writes the held buttons at the moment the code reads the pad. The flag is captured by
    // reference, so setting it later changes what the next refresh sees without a new fake.
    fake(address_of::input_read_buttons, [&start](std::uint8_t* r, cpu_context*) {
        talvex::store_u32(r, game_record::field(players::input_record::held_buttons), start ? DIR_START : 0u);
    });
    call(pak_status_refresh);
    EXPECT_EQ(word(front_end_entry_word), 2) << "no room for the game's note";
    start = true;
    call(pak_status_refresh);
    EXPECT_EQ(word(front_end_entry_word), 1);
}

} // namespace
} // namespace flow_test
