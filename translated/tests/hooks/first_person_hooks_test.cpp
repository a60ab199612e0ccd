// First-person hooks on the game's own records: entering the view, its
// camera value, the per-pass update and the "Modern" analog aim.
#include "harness/game_data.h"
#include "hooks/hooks_test.h"

#include "translated/game/camera.h"
#include "translated/game/clock.h"
#include "translated/game/controllers.h"

namespace {

using namespace korvalis::game;
using namespace hooks_test;

// Makes player 1 the current player, which matches view(): that returns the address of player 1's
// view byte, not the view itself.
class FirstPersonHooksTest : public HooksTest {
protected:
    void SetUp() override {
        HooksTest::SetUp();
        image.word(current_player, 1);
    }
    std::uint32_t view() const { return player_record::at(1) + player_record::view_mode; }
};

// The first row meets every condition and the second shows that the other mode works too. Each
// later row breaks exactly one condition, so a failure names the check that went wrong.
TEST_F(FirstPersonHooksTest, TheViewCycleEntersTheFirstPersonViewFromOverheadInSinglePlayerOnly) {
    const struct {
        const char* name;
        std::int32_t position;
        std::uint8_t view;
        std::uint32_t option;
        std::int32_t mode;
        bool simultaneous;
        bool enters;
    } cases[] = {
        {"overhead, single player, option on", 0, 3, native_hooks::first_person_classic, 0, false, true},
        {"modern too", 0, 3, native_hooks::first_person_modern, 0, false, true},
        {"cycle already requested", 1, 3, native_hooks::first_person_classic, 0, false, false},
        {"another view", 0, 2, native_hooks::first_person_classic, 0, false, false},
        {"option off", 0, 3, native_hooks::first_person_off, 0, false, false},
        {"two players", 0, 3, native_hooks::first_person_classic, 1, false, false},
        {"simultaneous play", 0, 3, native_hooks::first_person_classic, 0, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every input is written again in each round, so no row depends on what the hook changed
        // in the one before.
        image.word(camera::view_list_position_word, static_cast<std::uint32_t>(c.position)).byte(view(), c.view);
        image.word(play_mode, static_cast<std::uint32_t>(c.mode));
        native_hooks::set_first_person_mode(c.option);
        two_player_mode_set(c.simultaneous ? 3 : 0);
        cpu_context ctx = harness::make_context(rdram, {});
        talvex::ret_u32(&ctx, 4); // the view the cycle is about to store
        first_person_enter_check(rdram, &ctx);
        // The register starts at 4, the view the cycle had chosen. Entering replaces it with 8 and
        // moves the list position to 3; a refusal must leave both as they were.
        EXPECT_EQ(ctx.r[talvex::r_v0], c.enters ? 8u : 4u);
        EXPECT_EQ(image.read_s32(camera::view_list_position_word), c.enters ? 3 : c.position);
    }
}

TEST_F(FirstPersonHooksTest, TheCameraValueIsTheViewNameOnlyInTheFirstPersonView) {
    // The name word is set before both checks, so the 0 in view 3 comes from the view and not from
    // a missing name.
    image.word(camera::first_person_name_word, 0x80095000u).byte(view(), 3);
    EXPECT_EQ(first_person_camera_value(rdram), 0);
    image.byte(view(), 8);
    EXPECT_EQ(static_cast<std::uint32_t>(first_person_camera_value(rdram)), 0x80095000u);
}

// Walks one object through a chain of states, calling first_person_update after each change, since
// that call is what picks up the new option or word.
TEST_F(FirstPersonHooksTest, EachScenePassLeavesAForbiddenViewAndPicksTheHiddenObjectAndAimMode) {
    const std::uint32_t o = object_record::at(5);
    // The hidden object is recognised by its instance number, here 33, and not by its record index
    // 5.
    image.word(player_record::at(1) + player_record::object, o).half(o + object_record::instance, 33);

    image.byte(view(), 8).word(camera::first_person_active_word, 1);
    native_hooks::set_first_person_mode(native_hooks::first_person_modern);
    first_person_update(rdram);
    EXPECT_EQ(image.read_byte(view()), 8);
    EXPECT_TRUE(first_person_is_hidden_object(33));
    EXPECT_FALSE(first_person_is_hidden_object(32));
    EXPECT_TRUE(analog_aim_active());

    native_hooks::set_first_person_mode(native_hooks::first_person_classic);
    first_person_update(rdram);
    EXPECT_FALSE(analog_aim_active()) << "classic steering";

    // The option returns to modern, so the aim can only be off because the active word is 0. The
    // hidden object goes with it, although the view byte is still 8.
    image.word(camera::first_person_active_word, 0);
    native_hooks::set_first_person_mode(native_hooks::first_person_modern);
    first_person_update(rdram);
    EXPECT_FALSE(first_person_is_hidden_object(33));
    EXPECT_FALSE(analog_aim_active()) << "the view is not shown";

    // The unary plus turns each lambda into a plain function pointer. Without it the two would
    // have different types and could not share one braced list.
    for (auto forbid : {+[] { native_hooks::set_first_person_mode(native_hooks::first_person_off); }, +[] { two_player_mode_set(3); }}) {
        native_hooks::test_hooks::reset_native_hooks();
        // The first round leaves the view at 1. Without setting 8 again, the second round would
        // pass even if the update did nothing.
        image.byte(view(), 8).word(play_mode, 0);
        forbid();
        first_person_update(rdram);
        EXPECT_EQ(image.read_byte(view()), 1);
    }
    image.byte(view(), 8).word(play_mode, 1);
    native_hooks::test_hooks::reset_native_hooks();
    first_person_update(rdram);
    EXPECT_EQ(image.read_byte(view()), 1) << "a two-player play mode";
}

// Starts each test with the analog aim already active. The update comes last in the set-up because
// it chooses the aim mode from the view, the active word and the option written before it.
class AnalogAimTest : public FirstPersonHooksTest {
protected:
    void SetUp() override {
        FirstPersonHooksTest::SetUp();
        // The expected velocities rest on table values, such as 4095 for cos 0, so the table has
        // to be in guest memory before the hook runs.
        harness::game_data::write_sdk_sine_table(image);
        fake_neighbour(korvalis::address_of::instance_set_rot_y);
        image.word(player_record::at(1) + player_record::object, object).half(object + object_record::instance, 21);
        image.byte(view(), 8).word(camera::first_person_active_word, 1);
        native_hooks::set_first_person_mode(native_hooks::first_person_modern);
        first_person_update(rdram);
    }
    // Runs the hook for the object with `speed` and the input record.
    std::int32_t aim(std::int32_t speed) {
        cpu_context ctx = harness::make_context(rdram, harness::Args().arg(object).arg(speed).arg(input));
        const std::int32_t r = first_person_analog_aim(rdram, &ctx);
        // Every call through this helper also checks that the hook leaves the stack pointer where
        // it was.
        EXPECT_EQ(ctx.r[talvex::r_sp], talvex::sext32(harness::stack_top));
        return r;
    }
    std::int32_t vel_x() const { return image.read_s32(object + object_record::vel_x); }
    std::int32_t vel_y() const { return image.read_s32(object + object_record::vel_y); }
    // Writes both axes each time, so no deflection remains from an earlier call. The casts store a
    // negative deflection as its two's complement word.
    void stick(std::int32_t x, std::int32_t y) {
        image.word(controllers::stick_x_words, static_cast<std::uint32_t>(x))
            .word(controllers::stick_y_words, static_cast<std::uint32_t>(y));
    }

    const std::uint32_t object = object_record::at(2);
    const std::uint32_t input = 0x80200000u;
};

TEST_F(AnalogAimTest, TheRightStickTurnsByTheFrameTimeAndTheLeftStickMovesAlongTheNewHeading) {
    analog_aim_set_value(0.5f);
    // A frame time of 750 cancels the divisor, which leaves the turn at 2048 × 0.5. The old
    // heading 3072 points along negative y, so a speed on the x axis shows that the turn was
    // applied before the movement.
    image.word(clock::frame_time, 750).half(object + object_record::heading, 3072);
    stick(4, 80); // x inside the dead zone, y full forward
    EXPECT_EQ(aim(1000), 1);
    // 2048 × 0.5 × 750 / 750 = 1024: heading 3072 + 1024 wraps to 0.
    EXPECT_EQ(image.read_half(object + object_record::heading), 0);
    EXPECT_EQ(image.read_s32(players::first_person_facing_word), 0);
    EXPECT_EQ(vel_x(), 999) << "1000 × cos 0 (4095) / 4096";
    EXPECT_EQ(vel_y(), 0);
    EXPECT_EQ(trace(), (Lines {"instance_set_rot_y(21, 0)"}));
}

// At heading 0, forward is positive x and strafing right is positive y. Each axis is limited by
// itself, so a diagonal has full speed on both. Half stick is -40 of 80: -500 × 4095 / 4096 =
// -499.9, cut to -499.
TEST_F(AnalogAimTest, ButtonsAddToTheStickAndBothAreClamped) {
    const struct {
        const char* name;
        std::int32_t sx, sy;
        std::uint32_t buttons;
        std::int32_t vx, vy;
    } cases[] = {
        {"strafe right: along heading + 1024", 0, 0, 0x2, 0, 999},
        {"left and up", 0, 0, 0x1 | 0x4, 999, -999},
        {"stick and button beyond full: clamped", 80, 160, 0x2 | 0x4, 999, 999},
        {"down", 0, 0, 0x8, -999, 0},
        {"half stick", -40, 0, 0, 0, -499},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An aim value of 0 keeps the heading at 0, so the velocities depend on the stick and
        // buttons alone.
        analog_aim_set_value(0.0f);
        image.half(object + object_record::heading, 0).word(input + players::input_record::held_buttons, c.buttons);
        stick(c.sx, c.sy);
        EXPECT_EQ(aim(1000), 1);
        EXPECT_EQ(vel_x(), c.vx);
        EXPECT_EQ(vel_y(), c.vy);
    }
}

// The numbers separate rounding from truncation: cutting -6.83 to -6 would end at 4093. The
// negative heading wraps by adding 4096.
TEST_F(AnalogAimTest, TurnsRoundToTheNearestUnitAndNothingHappensWhileInactive) {
    analog_aim_set_value(-0.25f);
    image.word(clock::frame_time, 10).half(object + object_record::heading, 3);
    stick(0, 0);
    EXPECT_EQ(aim(100), 1);
    // 2048 × -0.25 × 10 / 750 = -6.83 → -7; 3 - 7 wraps to 4092.
    EXPECT_EQ(image.read_half(object + object_record::heading), 4092);

    image.word(camera::first_person_active_word, 0);
    // 55 is a marker that must survive: an inactive hook returns 0 and leaves the velocity alone.
    // No update runs before this call, so clearing the active word is enough to stop it.
    image.word(object + object_record::vel_x, 55);
    EXPECT_EQ(aim(100), 0);
    EXPECT_EQ(vel_x(), 55);
    // The view is shown again, so only the classic option can explain the 0 that follows.
    image.word(camera::first_person_active_word, 1);
    native_hooks::set_first_person_mode(native_hooks::first_person_classic);
    first_person_update(rdram);
    EXPECT_EQ(aim(100), 0) << "classic steering keeps the game's own";
}

} // namespace
