// Destroying enemies by type and knocking out arena props: the dying
// animation, the armed removal, the type's effects and the tallies.
#include "collision_routines_test.h"

#include <cstdio>

namespace {

using namespace collision_tests;

// Each test sets up objects in the game's memory image, runs the real destroy or knock-out routine
// on them, then reads the object fields, tallies and recorded calls back. The removal callback is
// only checked as armed and is never run here, so a destroyed object still has readable fields
// afterwards. The call log builds up over a whole test, so a check on it also covers the objects
// destroyed earlier in that test.
constexpr std::uint32_t pending_callback = 0x80400300u;

class DestructionTest : public CollisionTest {
protected:
    // A killer of 0 means that no object caused the destruction.
    void destroy(std::uint32_t o, std::uint32_t killer) { call(enemy_destroy, Args().arg(o).arg(killer)); }
    std::uint32_t callback(std::uint32_t o) const { return image.read_word(o + object_record::frame_callback); }
    std::int16_t callback_frame(std::uint32_t o) const { return s16(o + object_record::callback_frame); }
    // Matches how the call log prints addresses, so expected lines can be built from run-time
    // objects: ten characters and the terminator fit in the 16 bytes.
    static std::string hex(std::uint32_t v) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%08X", v);
        return text;
    }
};

TEST_F(DestructionTest, RoundTallyCountsOnlyWhileARoundRuns) {
    const std::uint32_t a = enemy(3, 10);
    destroy(a, 0);
    EXPECT_EQ(s16(collisions::round_destroyed_count(3)), 0);
    // The first enemy went before this index was set and left the tally at 0, so the later 1 comes
    // from the second enemy alone.
    image.word(waves::wave_record::field(waves::wave_record::round_index), 2);
    const std::uint32_t b = enemy(3, 10);
    destroy(b, 0);
    EXPECT_EQ(s16(collisions::round_destroyed_count(3)), 1);
    EXPECT_EQ(health(b), 0);
}

TEST_F(DestructionTest, DyingStepByType) {
    // Type 5 keeps its animation and velocity and is removed when it ends.
    const std::uint32_t armoured = enemy(5, 10);
    call(object_set_animation, Args().arg(armoured).arg(3).arg(1));
    // Non-zero motion makes a stop visible: 40 must still be there after the destruction.
    image.word(armoured + object_record::vel_x, 40).word(armoured + object_record::speed, 40);
    destroy(armoured, 0);
    EXPECT_EQ(byte(armoured + object_record::animation), 3);
    EXPECT_EQ(s32(armoured + object_record::vel_x), 40);
    EXPECT_EQ(callback(armoured), address_of::object_remove_at_end);
    EXPECT_EQ(callback_frame(armoured), callback_at_end);

    // Type 6 is stopped in the dying animation, out of collisions.
    const std::uint32_t prowler = enemy(6, 10);
    // All three start non-zero, one of them negative, so the zeros below can only come from the
    // destruction.
    image.word(prowler + object_record::vel_x, 40).word(prowler + object_record::vel_y, -7).word(prowler + object_record::speed, 40);
    destroy(prowler, 0);
    EXPECT_EQ(byte(prowler + object_record::animation), animation_out_of_play);
    EXPECT_EQ(s32(prowler + object_record::speed), 0);
    EXPECT_EQ(s32(prowler + object_record::vel_x), 0);
    EXPECT_EQ(s32(prowler + object_record::vel_y), 0);
    EXPECT_EQ(s32(prowler + object_record::cruise_speed), -1);
    EXPECT_EQ(callback(prowler), address_of::object_remove_at_end);
    EXPECT_TRUE(calls_of("effect_spawn").empty());

    // Type 17 vanishes from frame 1 of its dying animation instead.
    const std::uint32_t hover = enemy(17, 10);
    destroy(hover, 0);
    EXPECT_EQ(callback(hover), address_of::object_begin_vanish);
    EXPECT_EQ(callback_frame(hover), 1);
    EXPECT_EQ(byte(hover + object_record::animation), animation_out_of_play);
    // One exact entry also shows that types 5 and 6, destroyed earlier in this test, shook
    // nothing.
    EXPECT_EQ(calls_of("camera_shake"), harness::Lines({"camera_shake(10, 5)"}));
    EXPECT_EQ(calls_of("debris_scatter"), harness::Lines({"debris_scatter(" + hex(hover) + ")"}));
    EXPECT_EQ(effects(), std::vector<std::uint32_t>({32})) << "the blast";
}

TEST_F(DestructionTest, TrailHuntersDropTheirPendingCallbackAndBurstWithTheKillersVelocity) {
    const std::uint32_t hunter = enemy(25, 10);
    int pending_runs = 0;
    // Counting the runs tells a dropped callback from one run early: replacing the field alone
    // would not show the difference.
    fake_indirect(pending_callback, [&](std::uint8_t*, cpu_context*) { ++pending_runs; });
    image.word(hunter + object_record::frame_callback, pending_callback);
    // The address counts as armed only with this flag set; the OR keeps the object's other flags.
    image.word(hunter + object_record::flags, image.read_word(hunter + object_record::flags) | flag_frame_callback_armed);
    const std::uint32_t killer = shot(0, 10);
    destroy(hunter, killer);
    EXPECT_EQ(pending_runs, 0);
    EXPECT_EQ(callback(hunter), address_of::object_remove_at_end);
    // Killer 0: no velocity for the debris.
    const std::uint32_t other = enemy(26, 10);
    destroy(other, 0);
    // The last argument is the address of the killer's velocity, not its value, and 0 when there
    // is no killer.
    EXPECT_EQ(calls_of("debris_burst"),
        harness::Lines({"debris_burst(189, " + hex(hunter) + ", " + hex(killer + object_record::vel_x) + ")", "debris_burst(189, " + hex(other) + ", 0)"}));
    EXPECT_EQ(calls_of("effect_spawn").size(), 2u);
}

TEST_F(DestructionTest, EnemyTypeAboveThePoolStopsTheGame) {
    const std::uint32_t o = enemy(0, 10);
    const std::uint32_t fake_definition = harness::arena_scratch + 0x8000;
    // Copying the header first keeps every other field valid, so the index written afterwards is
    // the only difference.
    for (std::uint32_t i = 0; i < definitions::record::header_size; i += 4) {
        image.word(fake_definition + i, image.read_word(image.read_word(o + object_record::definition) + i));
    }
    // Types run from 0 to 35, so 36 is the first one out of range.
    image.byte(fake_definition + definitions::record::index, 36);
    image.word(o + object_record::definition, fake_definition);
    image.string(collisions::enemy_type_message, "enemy type out of range");
    EXPECT_EQ(expect_fatal_stop([&] { destroy(o, 0); }), "enemy type out of range");
}

TEST_F(DestructionTest, KnockedOutPropsLeaveTheTallyAndFaceAwayFromTheHitter) {
    image.half(class1_live_count(11), 3).half(class1_live_count(4), 2);
    const std::uint32_t hitter = shot(0, 10);
    image.half(hitter + object_record::heading, 100);
    const std::uint32_t vanishing = object(class_prop, 11, 10);
    call(arena_prop_knock_out, Args().arg(vanishing).arg(hitter));
    // Index 11 is removed at once, while index 4 below stays with its remove byte at 0 until its
    // animation ends.
    EXPECT_EQ(byte(vanishing + object_record::remove), remove_now);
    EXPECT_EQ(s16(class1_live_count(11)), 2);

    const std::uint32_t post = object(class_prop, 4, 10);
    image.word(post + object_record::vel_x, 9).word(post + object_record::speed, 9);
    call(arena_prop_knock_out, Args().arg(post).arg(hitter));
    EXPECT_EQ(byte(post + object_record::remove), 0);
    // A full turn is 4096 units, so facing away is the hitter's 100 plus half a turn, 2048.
    EXPECT_EQ(s16(post + object_record::heading), 2148);
    // The mask brings the drawn angle into one turn before comparing.
    EXPECT_EQ(rendered(post).rot_y & 0xFFF, 2148);
    EXPECT_EQ(byte(post + object_record::animation), animation_out_of_play);
    EXPECT_EQ(s32(post + object_record::vel_x), 0);
    EXPECT_EQ(s32(post + object_record::cruise_speed), -1);
    EXPECT_EQ(callback(post), address_of::object_remove_at_end);
    EXPECT_EQ(s16(class1_live_count(4)), 1);
    EXPECT_EQ(calls_of("effect_spawn").size(), 2u);
}

} // namespace
