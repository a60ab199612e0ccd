// The player's movement: speed, sticks and directions, standing with its
// fidget, walking with the acceleration ramp, first-person steering and the
// wall look-ahead.
#include "player_test.h"

namespace {

using namespace player_tests;
using harness::PadInput;

// Feeds scripted pad input to the player's update one frame at a time and compares velocity,
// heading, animation and the timing words of the player record. Time stands still unless a test
// calls advance(), which lets the standing and acceleration tests hit their limits to the unit.
// State carries over from frame to frame, so the order of the updates is part of each test. The
// helpers get expected angles and velocities from the program's own fixed-point routines and
// therefore share their rounding.
class PlayerMovementTest : public PlayerTest {
protected:
    std::int32_t atan2(std::int32_t y, std::int32_t x) {
        return static_cast<std::int32_t>(call(fixed_atan2, Args().arg(static_cast<std::uint32_t>(y)).arg(static_cast<std::uint32_t>(x))).v0());
    }
    // The product is taken before the division by 4096, which truncates toward zero. Angles past
    // 4095 are handed on as they are.
    std::int32_t along(std::int32_t speed, translated_func* trig, std::int32_t angle) {
        return speed * static_cast<std::int32_t>(call(trig, Args().arg(static_cast<std::uint32_t>(angle))).v0()) / 4096;
    }
    // The height is left alone, so the look-ahead test can see the update set it to the hover
    // height.
    void place_at(std::int32_t x, std::int32_t y) { image.word(player + object_record::pos_x, x).word(player + object_record::pos_y, y); }
    std::int32_t vel_x() const { return s32(player + object_record::vel_x); }
    std::int32_t vel_y() const { return s32(player + object_record::vel_y); }
};

TEST_F(PlayerMovementTest, SticksAndDirectionsGiveTheVelocity) {
    // With a speed of 100, a stick of 15 gives 4 x 100 / 22 = 18 and a full stick 25 x 100 / 22 =
    // 113. Diagonals are scaled after that: 113 x 215 / 256 = 94 for the stick and 100 x 215 / 256
    // = 83 for the directions, both truncated.
    const struct {
        const char* name;
        PadInput input;
        std::int32_t vx, vy;
    } cases[] = {
        {"stick 14 is dead", {.stick_x = 14, .stick_y = -14}, 0, 0},
        {"stick 15 moves", {.stick_x = 15}, 4 * 100 / 22, 0},
        {"full stick: 25/22 of the speed", {.stick_x = 80}, 113, 0},
        {"stick up moves up (negative y)", {.stick_y = 80}, 0, -113},
        {"analog diagonal", {.stick_x = -80, .stick_y = -80}, -94, 94},
        {"the stick wins over the directions", {.held = controllers::game_left, .stick_x = 80}, 113, 0},
        {"an aiming stick does not move", {.held = controllers::game_down, .stick_x = 80, .stick_aims = true}, 0, player_speed},
        {"right", {.held = controllers::game_right}, player_speed, 0},
        {"left and right cancel", {.held = controllers::game_left | controllers::game_right}, 0, 0},
        {"up and down cancel", {.held = controllers::game_up | controllers::game_down}, 0, 0},
        {"diagonal: 215/256 each", {.held = controllers::game_up | controllers::game_right}, 83, -83},
        {"diagonal, truncated toward zero", {.held = controllers::game_down | controllers::game_left}, -83, 83},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        players->hold(0, k.input);
        update();
        EXPECT_EQ(vel_x(), k.vx);
        EXPECT_EQ(vel_y(), k.vy);
        // A frame without movement keeps the heading and direction of the case before, so these
        // are compared for moving cases alone.
        if (k.vx != 0 || k.vy != 0) {
            EXPECT_EQ(rendered(player).rot_y, atan2(k.vy, k.vx));
            EXPECT_EQ(s16(player + object_record::heading), atan2(k.vy, k.vx));
            // The direction is a cell in a 3 x 3 grid numbered 0 to 8 with the centre at 4: right
            // is 1 + 0 + 4 = 5, and up with right is 1 - 3 + 4 = 2.
            EXPECT_EQ(s32(record + player_record::move_direction), (k.vx > 0) - (k.vx < 0) + 3 * ((k.vy > 0) - (k.vy < 0)) + 4);
            EXPECT_EQ(animation(player), players::animation_moving);
        }
    }
}

// ((L - latched) (bonus + 5) (acceleration x D)) / (L x 1280) + 1, at 8/10
// without the full-speed option: with every latch taken only the +1 is left.
TEST_F(PlayerMovementTest, LatchedEnemiesBonusAndOptionSetTheSpeed) {
    // The results fit a limit of 4 and a D of 99. Two latched give 2 x 99 / 4 = 49, plus 1 is 50;
    // a bonus of 3 gives 8 x 99 / 5 = 158, plus 1 is 159. The cut to 8/10 comes last, so the
    // remaining 1 becomes 0.
    const struct {
        std::int32_t latched, bonus, option;
        std::int32_t speed;
    } cases[] = {
        {0, 0, 1, player_speed}, {0, 0, 0, 80}, {2, 0, 1, 50}, {latch_limit, 0, 1, 1}, {latch_limit, 0, 0, 0}, {0, 3, 1, 159},
    };
    for (const auto& k : cases) {
        image.word(player + players::latch_count, static_cast<std::uint32_t>(k.latched))
            .word(record + player_record::speed_bonus, static_cast<std::uint32_t>(k.bonus))
            .word(flow::difficulty_option_word, static_cast<std::uint32_t>(k.option));
        players->hold(0, {.held = controllers::game_right});
        update();
        EXPECT_EQ(vel_x(), k.speed) << k.latched << " " << k.bonus << " " << k.option;
    }
}

// A latch limit of 0 (the game's data keeps it above 0) divides through the
// runtime's helpers: the quotient of 0 / 0 is -1, the speed 0, and play goes
// on.
TEST_F(PlayerMovementTest, ALatchLimitOf0LeavesThePlayerStillAndPlayGoesOn) {
    image.word(players::latch_limit_word, 0);
    // The second up direction fires, so the three shots show that the update ran on past the speed
    // calculation.
    players->hold(0, {.held = controllers::game_right | controllers::game_second_up});
    update();
    EXPECT_EQ(vel_x(), 0);
    EXPECT_EQ(shots().size(), 3u) << "the weapons still fire";
}

TEST_F(PlayerMovementTest, StandingStartsTheStandingAnimationAndAFidgetAfter2000Units) {
    // Resource ids 0x11 and 0x22 at +0x0A.
    const std::uint32_t tails[2][2] = {{0x00070011u, 0x01020304u}, {0x00090022u, 0x05060708u}};
    // The two tails differ in every byte, so a mix of both cannot pass for either. A tail is
    // copied to +8 of the animation record, which puts the low half of its first word at +0x0A.
    image.words(players::fidget_tails, {tails[0][0], tails[0][1]}).words(players::fidget_tails + players::fidget_tail_stride, {tails[1][0], tails[1][1]});
    const std::uint32_t standing = definitions.ensure(class_player, 0).animation_record(players::animation_standing);

    // A moving frame comes first because standing is timed from the last move, and the change of
    // animation needs a different one to start from.
    players->hold(0, {.held = controllers::game_right});
    update();
    ASSERT_EQ(animation(player), players::animation_moving);
    advance(150);
    update(); // the first still frame
    EXPECT_EQ(animation(player), players::animation_standing);
    EXPECT_NE(flags(player) & players::flag_standing, 0u);
    EXPECT_EQ(image.read_byte(record + player_record::standing_still), 1) << "150 units after the last move";
    EXPECT_EQ(image.read_word(player + object_record::stamp), player_now + 150);
    EXPECT_EQ(flags(player) & flag_frame_callback_armed, 0u);

    // The limit is exclusive and counts from the stamp set when standing began: exactly 2000 units
    // do nothing, and one more would be enough.
    advance(2000);
    update();
    EXPECT_EQ(image.read_word(player + object_record::stamp), player_now + 150) << "2000 units are not enough";
    // From here on the time is long enough, so each blocked frame tests one condition alone: first
    // the power-up flag, then a held direction.
    image.word(player + object_record::flags, image.read_word(player + object_record::flags) | players::flag_power_up);
    advance(1);
    update();
    EXPECT_EQ(image.read_word(player + object_record::stamp), player_now + 150) << "no fidget during the power-up";
    image.word(player + object_record::flags, image.read_word(player + object_record::flags) & ~players::flag_power_up);
    // Left and right cancel, so the player still stands, but a held direction is enough to put the
    // fidget off.
    players->hold(0, {.held = controllers::game_left | controllers::game_right});
    update();
    EXPECT_EQ(image.read_word(player + object_record::stamp), player_now + 150) << "no fidget while left is held";

    // The script has run out, so nothing is held and the fidget starts. The new stamp is 150 +
    // 2000 + 1 = 2151 units after the start.
    update();
    EXPECT_EQ(image.read_word(player + object_record::stamp), player_now + 2151);
    const std::uint32_t tail[2] = {image.read_word(standing + 8), image.read_word(standing + 12)};
    // Either tail may be chosen, but both of its words have to come from the same one, and the
    // resource on screen has to match it.
    const bool first = tail[0] == tails[0][0] && tail[1] == tails[0][1];
    const bool second = tail[0] == tails[1][0] && tail[1] == tails[1][1];
    EXPECT_TRUE(first || second) << std::hex << tail[0] << " " << tail[1];
    EXPECT_EQ(rendered(player).resource, first ? 0x11 : 0x22);
    EXPECT_NE(flags(player) & flag_frame_callback_armed, 0u);
    // The armed callback swaps the animation at the end of the fidget, so the player does not stay
    // in it.
    EXPECT_EQ(image.read_word(player + object_record::frame_callback), address_of::anim_end_swap_animation);
    EXPECT_EQ(s16(player + object_record::callback_frame), callback_at_end);
}

// A player who stood for more than 100 units needs 100 units to reach full
// speed; the factor enters the next frame's speed.
TEST_F(PlayerMovementTest, AfterAStandTheAccelerationRampsOver100Units) {
    // The factor fits 256 x time / 100, truncated: 50 units give 128, 99 give 253 and 100 give the
    // full 256. Without a stand before it the factor is 256 at once, even after 50 units.
    const struct {
        std::uint8_t stood;
        std::uint32_t still_ago;
        std::int32_t acceleration;
    } cases[] = {{1, 50, 128}, {1, 99, 253}, {1, 100, 256}, {0, 50, 256}};
    for (const auto& k : cases) {
        image.byte(record + player_record::standing_still, k.stood).word(record + player_record::last_still_time, player_now - k.still_ago);
        image.word(record + player_record::acceleration, 256);
        players->hold(0, {.held = controllers::game_right});
        update();
        EXPECT_EQ(s32(record + player_record::acceleration), k.acceleration) << k.still_ago;
        EXPECT_EQ(s32(record + player_record::last_move_time), static_cast<std::int32_t>(player_now));
    }
    // The speed is taken from the factor found at the start of the frame. The 128 counts here,
    // although this same frame stores a new value for the next one.
    image.word(record + player_record::acceleration, 128);
    players->hold(0, {.held = controllers::game_right});
    update();
    EXPECT_EQ(vel_x(), 50) << "half the acceleration, half the speed";
}

// In the first-person view left and right turn the heading by 55 per frame
// whatever the frame time, without reducing it to 12 bits; up drives along
// the heading; Z stops and looks aside.
TEST_F(PlayerMovementTest, FirstPersonSteeringTurnsByFrameAndDrivesAlongTheHeading) {
    players->first_person(true);
    // Two turns of 55 from 4090 give 4200, past 4095, so a heading cut to 12 bits would show up as
    // 104.
    image.half(player + object_record::heading, 4090);
    players->hold(0, {.held = controllers::game_right | controllers::game_up}, 2);
    update();
    // The frame time changes between the two frames, so a turn scaled by it would not end at 4200.
    image.word(clock::frame_time, 60);
    update();
    EXPECT_EQ(s16(player + object_record::heading), 4200);
    EXPECT_EQ(vel_x(), along(player_speed, fixed_cos, 4200));
    EXPECT_EQ(vel_y(), along(player_speed, fixed_sin, 4200));
    EXPECT_EQ(rendered(player).rot_y, atan2(vel_y(), vel_x()));
    EXPECT_EQ(s32(players::first_person_facing_word), 4200);

    players->hold(0, {.held = controllers::game_left, .stick_x = 40});
    update();
    // The stick adds 2 and left takes away 55, so 4200 becomes 4147. Without up the player turns
    // on the spot.
    EXPECT_EQ(s16(player + object_record::heading), 4200 + 400 / 200 - 55);
    EXPECT_EQ(vel_x(), 0);

    players->hold(0, {.held = controllers::game_up | controllers::game_left, .stick_x = 10, .z = true});
    update();
    EXPECT_EQ(s16(player + object_record::heading), 4147) << "Z held: no turn";
    EXPECT_EQ(vel_x(), 0);
    EXPECT_EQ(vel_y(), 0);
    // The look adds 160 for a stick of 10 to the facing word alone; the heading keeps its 4147, so
    // releasing Z needs nothing undone.
    EXPECT_EQ(s32(players::first_person_facing_word), 4147 + 160) << "a look to the side";
}

TEST_F(PlayerMovementTest, TheLookAheadSlidesOnWallsAndPutsThePositionBack) {
    // One frame of walking right moves 100 x 20 = 2000 units.
    image.word(objects::arena_corner_cut, 1);
    // The look-ahead tests the position one step on. From 27000 the step ends at 29000, which
    // still counts as inside, and from 27001 it is past the wall. At the corner the inside case
    // ends at 20000, 21000, and one unit more along x crosses the cut.
    const struct {
        const char* name;
        std::int32_t x, y;
        bool wall;
    } cases[] = {
        {"just inside the side wall", 27000, 0, false},
        {"past the side wall", 27001, 0, true},
        {"on the cut corner's edge: inside", 18000, 21000, false},
        {"past the cut corner's edge", 18001, 21000, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        place_at(k.x, k.y);
        players->hold(0, {.held = controllers::game_right});
        update();
        // The update tries the step on the position itself, so it has to put the old one back;
        // otherwise the motion pass would move the player a second time.
        EXPECT_EQ(s32(player + object_record::pos_x), k.x) << "the motion pass moves the player, not the look-ahead";
        EXPECT_EQ(s32(player + object_record::pos_y), k.y);
        EXPECT_EQ(s32(player + object_record::pos_z), players::hover_height);
        if (k.wall) {
            // The exact slide is left open here; what counts is that the full speed into the wall
            // does not survive.
            EXPECT_NE(vel_x(), player_speed) << "the slide cancels the velocity into the wall";
        } else {
            EXPECT_EQ(vel_x(), player_speed);
        }
    }
}

} // namespace
