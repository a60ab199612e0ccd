// The nesting wanderers: laying in the middle of a turn, the odds of free
// turns, the hover nesters' companion limit and quiet frames, the pulse of
// index 11, and the zero spread and period.
#include "enemy_families_test.h"

namespace {

using namespace enemy_test;

// Fixture for the two nester behaviours. Their tuning words and the per-index definition values
// are fixed here, so the expected turn times, speeds and lay moments can be worked out by hand.
// Each run steps one object once.
class NestersTest : public EnemyFamiliesTest {
protected:
    void SetUp() override {
        EnemyFamiliesTest::SetUp();
        // A new turn starts at 400, and one run takes 16 off it, hence the 400 - 16 expected
        // below.
        image.word(nester_turn_time_word, 400).word(hover_nester_turn_time_word, 300);
        image.word(nester_lay_delay_word, 5000).word(hover_nester_lay_delay_word, 5000);
        image.word(hover_nester_companion_limit_word, 3);
    }
    // A nester of the index: base speed 40, spread 10, turn period 1000.
    std::uint32_t nester(std::uint32_t index) {
        // The speeds and period go into the definition of the index, shared by every nester of
        // that index. A test that wants another value must write it after this call, which sets
        // them again each time.
        const std::uint32_t o = make(class_enemy, index, {2000, 1000, 0});
        image.word(definitions::class0_record::at(index) + object_definition::walk_speed, 40);
        class0_half(index, object_definition::speed_spread, 10);
        class0_half(index, object_definition::turn_period, 1000);
        return o;
    }
};

TEST_F(NestersTest, ANesterWhoseLayDelayHasPassedLaysEvenInTheMiddleOfATurn) {
    const std::uint32_t o = nester(9);
    image.word(o + object_record::turn_left, 200).word(o + object_record::speed, 40);
    // One unit past the lay delay of 5000, counted from the object's stamp at enemy_now.
    clock_at(enemy_now + 5001);
    run(address_of::behaviour_nester, o);
    EXPECT_EQ(s32(o + object_record::turn_left), 200 - 16) << "the turn was stepped";
    EXPECT_EQ(animation(o), 5);
    EXPECT_EQ(armed(o), address_of::anim_end_spawn_next_type);
    EXPECT_EQ(armed_frame(o), 4);
    EXPECT_EQ(s32(o + object_record::speed), 0);
    EXPECT_EQ(s32(o + object_record::vel_x), 0);
    EXPECT_EQ(s32(o + object_record::vel_y), 0);

    // At exactly the delay, and in animations 1 and 5, nothing is laid.
    for (const std::uint8_t a : {0, 1, 5}) {
        // A fresh nester for each case. Animation 0 is tried at exactly 5000, where the delay
        // hasn't yet passed; 1 and 5 are tried at 5001, so there the animation itself prevents the
        // laying.
        const std::uint32_t quiet = nester(9);
        animate(quiet, a);
        clock_at(a == 0 ? enemy_now + 5000 : enemy_now + 5001);
        run(address_of::behaviour_nester, quiet);
        EXPECT_EQ(animation(quiet), a) << int {a};
        EXPECT_EQ(armed(quiet), 0u) << int {a};
    }
}

TEST_F(NestersTest, TheFreeTurnOddsDecideBetweenAnyAngleAndRightAngles) {
    struct Case {
        std::int32_t odds;
        bool any_angle_seen;
    };
    for (const Case c : {Case {0, true}, Case {1'000'000, false}}) {
        image.word(nester_free_turn_odds_word, static_cast<std::uint32_t>(c.odds));
        int free_turns = 0;
        for (int n = 0; n < 30; ++n) {
            const std::uint32_t o = nester(10);
            request_turn(o);
            run(address_of::behaviour_nester, o);
            EXPECT_EQ(s32(o + object_record::turn_left), 400 - 16);
            const std::int32_t speed = s32(o + object_record::speed);
            // The speed is base + 2 x (r mod spread) - spread, so 40 with a spread of 10 gives 30
            // up to 48.
            EXPECT_GE(speed, 30);
            EXPECT_LT(speed, 50) << "base +- spread";
            // A right angle is 1024 heading units, so any low ten bits left over mean a free
            // angle. A free angle can land on a multiple of 1024 by chance, which is why 21 of 30
            // are enough below.
            free_turns += (heading(o) & 0x3FF) != 0;
        }
        EXPECT_EQ(free_turns > 20, c.any_angle_seen) << c.odds << ": " << free_turns << " of 30";
        EXPECT_EQ(free_turns == 0, !c.any_angle_seen) << c.odds;
    }
}

TEST_F(NestersTest, AHoverNesterLaysOnlyOnQuietFramesBelowTheCompanionLimit) {
    const std::uint32_t o = nester(17);
    clock_at(enemy_now + 6000);
    // Must come after nester(), which writes a period of 1000.
    class0_half(17, object_definition::turn_period, 0); // no random turns
    image.half(class0_live_count(21), 1).half(class0_live_count(24), 2);

    run(address_of::behaviour_hover_nester, o);
    EXPECT_EQ(animation(o), 0) << "1 + 2 companions reach the limit of 3";
    EXPECT_EQ(s32(o + object_record::stamp), static_cast<std::int32_t>(enemy_now)) << "the stamp is not moved";
    EXPECT_EQ(s32(o + object_record::pos_z), 3000);

    // Now 1 + 1 = 2 companions, below the limit, so from here on it is the turn that holds the
    // laying back.
    image.half(class0_live_count(24), 1);
    image.word(o + object_record::turn_left, 100);
    run(address_of::behaviour_hover_nester, o);
    EXPECT_EQ(animation(o), 0) << "not while a turn is in progress";
    request_turn(o);
    image.word(o + object_record::turn_left, 0);
    run(address_of::behaviour_hover_nester, o);
    EXPECT_EQ(animation(o), 0) << "not on a frame that begins a turn";
    EXPECT_EQ(heading(o) % 1024, 512) << "the turns go along the diagonals";
    EXPECT_GE(s32(o + object_record::speed), 15) << "half of base +- spread";
    EXPECT_LE(s32(o + object_record::speed), 24);

    // Ends the turn begun in the run before, which would otherwise still block the laying.
    image.word(o + object_record::turn_left, 0);
    run(address_of::behaviour_hover_nester, o);
    EXPECT_EQ(animation(o), 5) << "the first quiet frame";
    EXPECT_EQ(armed(o), address_of::anim_end_spawn_next_type_grounded);
    EXPECT_EQ(armed_frame(o), 0);
    // Laying moves the stamp to the current clock, so the delay is counted anew from here.
    EXPECT_EQ(s32(o + object_record::stamp), static_cast<std::int32_t>(enemy_now + 6000));
}

TEST_F(NestersTest, IndexElevenPulsesHalfAsMuchAsTheOthers) {
    const std::int32_t sine = call_at(address_of::fixed_sin, Args().arg(1024u)).v0();
    ASSERT_GT(sine, 0);
    for (const std::uint32_t index : {9u, 11u, 12u}) {
        const std::uint32_t o = nester(index);
        animate(o, 1);
        // One run adds 160, which brings the phase to the 1024 whose sine was taken above.
        image.word(o + object_record::private_54, 1024 - 160); // + 10 x 16 = 1024
        run(address_of::behaviour_nester, o);
        const std::int32_t k = index == 11 ? 6 : 3;
        // The sine is divided as an integer before 4096 is added. If it were 4096, the divisors 3
        // and 6 would give swings of 1365 and 682.
        EXPECT_FLOAT_EQ(rendered(o).scale, static_cast<float>((sine / k + 4096) * 256) / 40960.0f) << index;
        EXPECT_EQ(s32(o + object_record::private_54), 1024);
    }
}

TEST_F(NestersTest, ASpreadOfZeroCountsAsOneAndATurnPeriodOfZeroNeverTurns) {
    const std::uint32_t o = nester(12);
    class0_half(12, object_definition::speed_spread, 0);
    request_turn(o);
    run(address_of::behaviour_nester, o);
    // Any random r mod 1 is 0, so the result is 39 whatever the draw. Taking the spread as 1 also
    // keeps the remainder from dividing by zero.
    EXPECT_EQ(s32(o + object_record::speed), 39) << "40 + 2 x (r mod 1) - 1";

    const std::uint32_t still = nester(12);
    class0_half(12, object_definition::turn_period, 0);
    // Read after the nester is made, so that just the 20 runs are measured. An unchanged seed
    // shows that the period is tested for 0 before any number is drawn.
    const std::int32_t seed = s32(sdk_math::random_seed);
    for (int n = 0; n < 20; ++n) {
        run(address_of::behaviour_nester, still);
    }
    EXPECT_EQ(s32(still + object_record::turn_left), 0);
    EXPECT_EQ(s32(sdk_math::random_seed), seed) << "no random draw for a period of 0";
}

} // namespace
