// Prowlers, trail hunters, cycle-out objects and the stun callback: prey or
// player as the target, flight while a wave ends, the kept class-2 target,
// the puffs, the trail volleys, the stun's length and the six loops.
#include "enemy_families_test.h"

#include <algorithm>
#include <set>
#include <string>

namespace {

using namespace enemy_test;

// Byte offset in the object record of the word holding the address of the current target.
constexpr std::uint32_t target_word = 0x40;
// Time at which the wave starts; the trail hunters' quiet period of 4000 units is measured from
// it.
constexpr std::uint32_t prowler_wave_start = 10000;

class ProwlersTest : public EnemyFamiliesTest {
protected:
    // Both turn times are 300, the limit on live trails is 3 and the play substate is 3, one of
    // those in which prowlers chase. Tests that depend on another value override it after this has
    // run.
    void SetUp() override {
        EnemyFamiliesTest::SetUp();
        arena().freeze_stamp(prowler_wave_start);
        image.word(prowler_turn_time_word, 300).word(trail_hunter_turn_time_word, 300);
        image.word(trail_limit_word, 3);
        image.word(flow::game_state_words::play_substate, 3);
    }
    // A hunter of the index: base speed 30, no random turns or attacks.
    std::uint32_t hunter(std::uint32_t index, harness::Vec3 at = {}) {
        const std::uint32_t o = make(class_enemy, index, at);
        // The speed and the two periods live in the definition record, which all hunters of an
        // index share. Each call resets them, so a test that wants attacks must set its own period
        // after calling this helper.
        image.word(definitions::class0_record::at(index) + object_definition::walk_speed, 30);
        class0_half(index, object_definition::turn_period, 0);
        class0_half(index, object_definition::attack_period, 0);
        return o;
    }
    // Any creature in the list serves as prey; it is class 3, where the player is class 2.
    std::uint32_t prey_at(harness::Vec3 at) { return make(class_creature, 1, at); }
    std::uint32_t target(std::uint32_t o) const { return image.read_word(o + target_word); }
};

TEST_F(ProwlersTest, AProwlerWandersWhilePreyIsAboutAndChasesThePlayerOnceItIsGone) {
    const std::uint32_t player = player_at({0, 20000, 0});
    const std::uint32_t prey = prey_at({5000, 0, 0});
    std::set<std::int16_t> headings;
    // The headings are random, so six fresh prowlers are sampled and more than three distinct
    // values are required. A prowler aiming at the player would produce 1024 every time.
    for (int n = 0; n < 6; ++n) {
        const std::uint32_t o = hunter(6);
        request_turn(o);
        run(address_of::behaviour_prowler, o);
        EXPECT_EQ(target(o), prey);
        // The turn starts at 300 and the same call already takes off one frame of 16, leaving 284.
        EXPECT_EQ(s32(o + object_record::turn_left), 300 - 16);
        EXPECT_EQ(s32(o + object_record::speed), 30);
        headings.insert(heading(o));
    }
    EXPECT_GT(headings.size(), 3u) << "random headings, not the aim at the player (1024)";

    // The sweep has to run so that the prey is really out of the list before the next prowler
    // searches it.
    image.byte(prey + object_record::remove, remove_now);
    call(objects_sweep_removed);
    const std::uint32_t o = hunter(6);
    request_turn(o);
    run(address_of::behaviour_prowler, o);
    EXPECT_EQ(target(o), player);
    // A full turn is 4096 units, so 1024 is a quarter turn: straight along +y, where the player
    // stands.
    EXPECT_EQ(heading(o), 1024);
}

TEST_F(ProwlersTest, ProwlersWithoutPreyRunFromThePlayerWhileTheWaveEnds) {
    struct Case {
        std::int32_t substate;
        std::int16_t heading;
    };
    player_at({0, 20000, 0});
    // Fleeing is the aim plus half a turn: 1024 + 2048 = 3072. Substate 5 chases although 4 and 7
    // flee, so the condition picks out single values and cannot be replaced by a range.
    for (const Case c : {Case {3, 1024}, Case {4, 3072}, Case {7, 3072}, Case {5, 1024}}) {
        image.word(flow::game_state_words::play_substate, static_cast<std::uint32_t>(c.substate));
        const std::uint32_t o = hunter(5);
        request_turn(o);
        run(address_of::behaviour_prowler, o);
        EXPECT_EQ(heading(o), c.heading) << c.substate;
    }
}

TEST_F(ProwlersTest, AProwlerPausesAfterADeflectedShotAndStopsInItsStunAnimation) {
    const std::uint32_t o = hunter(7);
    // Writing the whole word sets the pause flag 0x10 together with a turn request, so the checks
    // can show that the request is not served while the pause lasts.
    image.word(o + object_record::flags, 0x10 | flag_turn_request);
    clock_at(enemy_now + 150);
    run(address_of::behaviour_prowler, o);
    EXPECT_EQ(s32(o + object_record::speed), 0) << "still paused at 150";
    EXPECT_EQ(s32(o + object_record::turn_left), 0) << "and no turn";
    // The limit is exclusive: 150 units still pause, 151 end it, and the same call clears the flag
    // and restores the walking speed.
    clock_at(enemy_now + 151);
    run(address_of::behaviour_prowler, o);
    EXPECT_EQ(s32(o + object_record::speed), 30);
    EXPECT_EQ(image.read_word(o + object_record::flags) & 0x10, 0u);

    animate(o, 3);
    run(address_of::behaviour_prowler, o);
    EXPECT_EQ(s32(o + object_record::speed), 0);
    EXPECT_EQ(s32(o + object_record::vel_x), 0);
}

TEST_F(ProwlersTest, AProwlerInAnAnimationWithoutACaseStopsTheGame) {
    image.string(prowler_animation_message, "prowler animation");
    const std::uint32_t o = hunter(8);
    animate(o, 5);
    EXPECT_EQ(expect_fatal_stop([&] { run(address_of::behaviour_prowler, o); }), "prowler animation");
}

TEST_F(ProwlersTest, ATrailHuntersTargetOfClassTwoOrThreeIsKeptAndAReusedSlotIsSearchedAgain) {
    const std::uint32_t player = player_at({0, 20000, 0});
    const std::uint32_t o = hunter(25);
    // The last argument makes this the object's first, initialising call; the later calls without
    // it are ordinary ones.
    run(address_of::behaviour_trail_hunter, o, true);
    EXPECT_EQ(target(o), player) << "no prey: the player";
    EXPECT_EQ(heading(o), 1024);
    const std::uint32_t prey = prey_at({5000, 0, 0});
    // A turn_left of 0 means the turn is complete, the moment at which the hunter would choose
    // again. The nearer prey is in the list by now and still does not replace the player.
    image.word(o + object_record::turn_left, 0);
    run(address_of::behaviour_trail_hunter, o);
    EXPECT_EQ(target(o), player) << "a class-2 target is kept";

    // The target's slot now holds an enemy: the hunter looks again.
    const std::uint32_t enemy = make(class_enemy, 3, {0, -9000, 0});
    // Replaces the target with a class 0 object, as if its slot had been reused. The enemy lies
    // along -y and the prey along +x, so the final heading of 0 shows which of them was chosen.
    image.word(o + target_word, enemy);
    image.word(o + object_record::turn_left, 0);
    run(address_of::behaviour_trail_hunter, o);
    EXPECT_EQ(target(o), prey);
    EXPECT_EQ(heading(o), 0) << "re-aimed at the prey after the completed turn";
}

TEST_F(ProwlersTest, IndexTwentyEightLeavesAPuffEveryHundredAndOneUnits) {
    // Creating a puff needs this effect definition, so it must exist before the behaviour runs.
    definitions.ensure(class_effect, 35);
    const std::uint32_t o = hunter(28);
    const auto puffs = [&] {
        int n = 0;
        for (const std::uint32_t p : arena().listed()) {
            n += image.read_byte(p + object_record::object_class) == class_effect;
        }
        return n;
    };
    clock_at(enemy_now + 100);
    run(address_of::behaviour_trail_hunter, o);
    EXPECT_EQ(puffs(), 0);
    clock_at(enemy_now + 101);
    clear_trace();
    run(address_of::behaviour_trail_hunter, o);
    ASSERT_EQ(puffs(), 1);
    // New objects are linked in at the head, so the puff just made is the first in the list.
    const std::uint32_t puff = arena().listed().front();
    EXPECT_EQ(image.read_word(puff + object_record::draw_routine), address_of::draw_object_sprite);
    EXPECT_EQ(s32(o + object_record::stamp), static_cast<std::int32_t>(enemy_now + 101)) << "the stamp doubles as the puff timer";
    const auto lines = trace();
    const std::string stub =
        "instance_stub_c(" + std::to_string(static_cast<std::int16_t>(image.read_half(puff + object_record::instance))) + ", 4)";
    EXPECT_NE(std::find(lines.begin(), lines.end(), stub), lines.end());
    // The last puff moved the stamp to +101, so the difference here is exactly 100 and not yet
    // above the limit.
    clock_at(enemy_now + 201);
    run(address_of::behaviour_trail_hunter, o);
    EXPECT_EQ(puffs(), 1) << "100 units after the last puff";
}

TEST_F(ProwlersTest, ATrailHunterStopsToFireTrailsAfterTheQuietStartAndBelowTheTrailLimit) {
    struct Case {
        std::uint32_t now;
        std::int32_t live_trails;
        bool fires;
    };
    // The pairs sit on both edges: 4000 units after the start is still quiet and 4001 is not; 2
    // live trails leave room under the limit of 3, while 3 do not.
    const Case cases[] = {{prowler_wave_start + 4000, 0, false}, {prowler_wave_start + 4001, 0, true},
        {prowler_wave_start + 4001, 3, false}, {prowler_wave_start + 9000, 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.now);
        clock_at(c.now);
        // The trails are split over the counters of indexes 7 and 8, 3 becoming 2 + 1. Neither
        // counter reaches the limit alone, so the behaviour has to compare their sum.
        image.word(class5_index_counter(7), static_cast<std::uint32_t>(c.live_trails - c.live_trails / 2));
        image.word(class5_index_counter(8), static_cast<std::uint32_t>(c.live_trails / 2));
        const std::uint32_t o = hunter(27);
        // Must follow the hunter helper, which sets this period to 0 and so switches attacks off.
        class0_half(27, object_definition::attack_period, 1);
        image.word(o + object_record::speed, 30);
        run(address_of::behaviour_trail_hunter, o);
        EXPECT_EQ(animation(o), c.fires ? 2 : 0);
        EXPECT_EQ(armed(o), c.fires ? address_of::anim_end_fire_trails : 0u);
        if (c.fires) {
            EXPECT_EQ(armed_frame(o), 20);
            EXPECT_EQ(s32(o + object_record::speed), 0);
        }
    }
}

TEST_F(ProwlersTest, ATrailHuntersWobbleFallsAndGrowsAgainAndAOneFrameWobbleKeepsTheScale) {
    struct Case {
        std::int32_t frames;
        std::int32_t phase;
        float scale_units; // render scale x 40960 / definition scale
    };
    // h = 2: angle = p x 12288 / 512; size = ((2 - f) x sin / 8 + 4096).
    const Case cases[] = {{4, 0, 4096}, {4, 128, 4096 - 1024}, {4, 64, 4096 + (2 * 2896) / 8}, {1, 128, 100}};
    // At phase 128 the angle is 3072, where the sine is -4096: 2 x -4096 / 8 + 4096 = 3072. At
    // phase 64 the angle is 1536 and the sine 2896, giving 4820, so the size swings to both sides
    // of 4096.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.frames) + " frames, phase " + std::to_string(c.phase));
        const std::uint32_t o = hunter(26);
        frames(o, c.frames);
        set_animation(o, 8);
        image.word(o + object_record::anim_phase, static_cast<std::uint32_t>(c.phase));
        // Presets the scale to 100 units, a value the formula does not give for these phases. The
        // one-frame case passes only if the behaviour leaves it alone.
        rendered(o).scale = 100.0f * 256.0f / 40960.0f;
        run(address_of::behaviour_trail_hunter, o);
        EXPECT_NEAR(rendered(o).scale * 40960.0f / 256.0f, c.scale_units, 2.0f);
    }
}

TEST_F(ProwlersTest, AStunOfFiveHundredUnitsAtFrameTimeSixteenEndsOnTheThirtySecondCall) {
    const std::uint32_t o = hunter(5);
    frames(o, 6);
    set_animation(o, 3);
    // This field holds the stun time still to run; each callback takes off one frame time.
    image.word(o + object_record::private_4c, 500).word(o + object_record::speed, 0);
    image.half(o + object_record::heading, 1024);
    // After 31 calls 500 - 31 x 16 = 4 units are left, so the stun still holds; the next call
    // brings it to -12 and ends it.
    for (int n = 1; n <= 31; ++n) {
        call(anim_end_stun_resume, Args().arg(o));
        ASSERT_EQ(animation(o), 3) << n;
        ASSERT_EQ(armed(o), address_of::anim_end_stun_resume) << n;
        ASSERT_EQ(s32(o + object_record::anim_phase), 5 * 256) << "resting on the last frame";
        // Disarms the callback by hand, so that the next call starts unarmed and has to arm itself
        // again to keep the stun going.
        image.word(o + object_record::flags, image.read_word(o + object_record::flags) & ~flag_frame_callback_armed);
    }
    call(anim_end_stun_resume, Args().arg(o));
    EXPECT_EQ(animation(o), 0);
    EXPECT_EQ(s32(o + object_record::private_4c), 500 - 32 * 16);
    EXPECT_EQ(s32(o + object_record::speed), 30);
    // The expected velocity uses the game's own sine routine, so the check depends on the speed
    // and heading and not on the precision of the table.
    const std::int32_t sine = call_at(address_of::fixed_sin, Args().arg(1024u)).v0();
    EXPECT_EQ(s32(o + object_record::vel_y), 30 * sine / 4096) << "walking on along its heading";
    EXPECT_EQ(armed(o), 0u);
}

TEST_F(ProwlersTest, ACycleOutObjectPlaysSixLoopsThenItsLastAnimationAndGoes) {
    const std::uint32_t o = make(class_enemy, 35);
    run(address_of::behaviour_cycle_out, o);
    EXPECT_EQ(armed(o), 0u) << "ordinary calls do nothing";
    run(address_of::behaviour_cycle_out, o, true);
    // The number of loops is loaded by the initialising call and counted down by the callback.
    EXPECT_EQ(s32(o + object_record::private_54), 6);
    fire_callback(o); // the appearance ends
    EXPECT_EQ(animation(o), 6);
    // Five callbacks start the loop again and re-arm; together with the first play that makes six,
    // and the next callback moves on to animation 7.
    for (int loop = 1; loop <= 5; ++loop) {
        fire_callback(o);
        EXPECT_EQ(animation(o), 6) << loop;
        EXPECT_EQ(armed(o), address_of::anim_end_loop_count) << loop;
    }
    fire_callback(o);
    EXPECT_EQ(animation(o), 7);
    EXPECT_EQ(armed(o), address_of::object_remove_at_end);
    // The object must stay unmarked until its last animation has played through. The final
    // callback then only marks it, and freeing is left to the sweep.
    EXPECT_EQ(removal(o), 0);
    fire_callback(o);
    EXPECT_EQ(removal(o), remove_now);
}

} // namespace
