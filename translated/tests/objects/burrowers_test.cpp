// The burrowers and stalkers: the group's fan-out, the snapped headings, the
// random start frame, the drop from the sky, the burrow cycle with its
// depths, and the turn time of a current speed of 0.
#include "enemy_families_test.h"

#include "translated/game/collisions.h"

#include <set>
#include <vector>

namespace {

using namespace enemy_test;

// Calls the burrower and stalker behaviours on objects placed by hand and checks the heading,
// height, animation and armed callback that each call leaves. The fixture writes the tuning words
// first, so many expected numbers follow from them, and a test changes a word only after SetUp.
// Within a test the steps depend on each other: set the animation phase, clock or turn time, call
// the behaviour again, then read the object.
constexpr std::int32_t burrow_depth = 800;

class BurrowersTest : public EnemyFamiliesTest {
protected:
    void SetUp() override {
        EnemyFamiliesTest::SetUp();
        image.word(burrower_turn_factor_word, 100);
        image.word(burrow_period_word, 0); // no burrowing unless a test asks
        // The depth is taken from this word: the burrow test finds the same 800 in private_4c.
        image.word(collisions::height_threshold_word, burrow_depth);
        image.word(burrow_time_word, 2000);
        image.word(burrow_speed_percent_word, 50);
        image.word(stalk16_turn_time_word, 300);
    }
    // A burrower of the index with walking speed 20 and current speed 30.
    std::uint32_t burrower(std::uint32_t index, harness::Vec3 at = {-10000, 0, 0}) {
        // The speeds go into the definition, which all objects of this index share. A test that
        // wants another current speed must write it after this call, or 30 overwrites it.
        const std::uint32_t o = make(class_enemy, index, at);
        image.word(definitions::class0_record::at(index) + object_definition::walk_speed, 20);
        class0_half(index, object_definition::current_speed, 30);
        return o;
    }
};

TEST_F(BurrowersTest, AGroupFromIndexTwoOnFansOutAroundTheLineToThePlayer) {
    struct Case {
        std::uint32_t index;
        std::vector<std::int16_t> headings;
    };
    // Indices 0 and 1 keep the straight heading. From 2 on, with 4 calls in the previous count,
    // the second call goes straight and its neighbours lean 50 to either side.
    const Case cases[] = {{0, {0, 0, 0}}, {1, {0, 0, 0}}, {2, {-50, 0, 50}}, {4, {-50, 0, 50}}};
    player_at({10000, 0, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // Each behaviour call raises the running count, so it restarts for each case; otherwise
        // the second case would begin at 3 and get other places in the fan.
        image.word(previous_behaviour_call_count, 4).word(behaviour_call_count, 0);
        std::vector<std::int16_t> headings;
        for (int i = 0; i < 3; ++i) {
            const std::uint32_t o = burrower(c.index);
            request_turn(o);
            run(address_of::behaviour_burrower, o);
            headings.push_back(heading(o));
            EXPECT_EQ(s32(o + object_record::cruise_speed), 30) << "the current speed";
        }
        EXPECT_EQ(headings, c.headings);
        EXPECT_EQ(s32(behaviour_call_count), 3);
    }
}

TEST_F(BurrowersTest, StalkersSnapTheirBearingToEightOrSixteenDirections) {
    struct Case {
        std::int32_t bearing;
        std::int16_t stalk16;
        std::int16_t stalk8;
    };
    // Bearings round to the nearest step, 256 for stalk16 and 512 for stalk8. So 639 + 128 = 767
    // still falls to 512 while 640 + 128 = 768 reaches the next step; for stalk8 the change comes
    // at 768. 4095 rounds up to a full turn of 4096, which the mask below turns into 0.
    const Case cases[] = {{512, 512, 512}, {639, 512, 512}, {640, 768, 512}, {767, 768, 512}, {768, 768, 1024}, {4095, 0, 0}};
    player_at({5000, 5000, 0});
    std::int32_t bearing = 0;
    // The lambda holds a reference, so the value set in each case is what the behaviour gets,
    // whatever the positions are.
    fake(address_of::fixed_atan2, [&](std::uint8_t*, cpu_context* ctx) { talvex::ret_s32(ctx, bearing); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bearing);
        bearing = c.bearing;
        const std::uint32_t s16 = make(class_enemy, 33);
        const std::uint32_t s8 = make(class_enemy, 31);
        request_turn(s16);
        request_turn(s8);
        run(address_of::behaviour_stalk16, s16);
        run(address_of::behaviour_stalk8, s8);
        EXPECT_EQ(heading(s16) & 0xFFF, c.stalk16);
        EXPECT_EQ(heading(s8) & 0xFFF, c.stalk8);
        EXPECT_EQ(s32(s16 + object_record::turn_left), 300 - 16) << "the stalk16 turn time word";
        EXPECT_EQ(s32(s8 + object_record::turn_left), 200 - 16);
    }
}

TEST_F(BurrowersTest, AnEightDirectionStalkerStartsAtARandomFrameWithinItsAnimation) {
    std::set<std::int32_t> seen;
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        image.word(sdk_math::random_seed, seed * 7919);
        const std::uint32_t o = make(class_enemy, 31, {3000, 4000, 0});
        frames(o, 5);
        run(address_of::behaviour_stalk8, o, true);
        const std::int32_t phase = s32(o + object_record::anim_phase);
        // The phase counts 1/256 frames: the low byte must be 0 for a start on a whole frame, and
        // five frames allow 0 to 4.
        EXPECT_EQ(phase & 0xFF, 0);
        EXPECT_GE(phase >> 8, 0);
        EXPECT_LE(phase >> 8, 4);
        seen.insert(phase >> 8);
        // The bearing to the origin is about 233 degrees, or 2652 of 4096 units; the nearest
        // multiple of 512 is 5 x 512 = 2560.
        EXPECT_EQ(heading(o), 2560) << "facing the centre from (3000, 4000), snapped to eighths";
    }
    EXPECT_GT(seen.size(), 2u) << "the frame is drawn at random";
}

TEST_F(BurrowersTest, IndexOneDropsFromTwentyThousandUpAndLandsOverItsAnimation) {
    const std::uint32_t o = burrower(1, {-4000, 0, 0});
    frames(o, 4);
    run(address_of::behaviour_burrower, o, true);
    ASSERT_EQ(animation(o), 8);
    const std::int32_t height = s32(o + object_record::pos_z);
    EXPECT_GE(height, 20000);
    EXPECT_LE(height, 29999);
    EXPECT_EQ(s32(o + object_record::private_4c), -height) << "the negated drop height";
    EXPECT_EQ(armed(o), address_of::anim_end_land);
    EXPECT_EQ(armed_frame(o), callback_at_end);
    EXPECT_EQ(heading(o), 0) << "facing the centre from its left";
    EXPECT_EQ(rendered(o).shadow, 1);

    // Frame 2 of 4 leaves half of the drop height, and frame 4 of 4 leaves none.
    image.word(o + object_record::anim_phase, 2 * 256);
    run(address_of::behaviour_burrower, o);
    EXPECT_EQ(s32(o + object_record::pos_z), height / 2);
    image.word(o + object_record::anim_phase, 4 * 256);
    run(address_of::behaviour_burrower, o);
    EXPECT_EQ(s32(o + object_record::pos_z), 0);
    EXPECT_EQ(rendered(o).shadow, 0) << "on the ground";
}

TEST_F(BurrowersTest, IndexOneBurrowsSinksTunnelsTowardThePlayerAndEmerges) {
    player_at({10000, 3000, 0});
    image.word(burrow_period_word, 1); // due on every frame with a frame time
    const std::uint32_t o = burrower(1);
    frames(o, 4);
    int calls = 0;
    // Each call draws again. At one chance in three, 60 misses in a row are practically
    // impossible, so the bound just keeps a failure from looping forever.
    while (animation(o) == 0 && calls < 60) {
        run(address_of::behaviour_burrower, o);
        ++calls;
    }
    ASSERT_EQ(animation(o), 6) << "one draw in three starts the burrow";
    EXPECT_EQ(armed(o), address_of::anim_end_burrow);
    EXPECT_EQ(s32(o + object_record::private_4c), burrow_depth);

    image.word(o + object_record::anim_phase, 2 * 256);
    run(address_of::behaviour_burrower, o);
    EXPECT_EQ(s32(o + object_record::pos_z), -burrow_depth / 2) << "sinking: half way at frame 2 of 4";

    fire_callback(o);
    ASSERT_EQ(animation(o), 7);
    // No turn time left makes the next call steer anew. The player is 3000 off the line, a bearing
    // of roughly 97 units, so an unsnapped heading differs from a multiple of 512.
    image.word(o + object_record::turn_left, 0);
    run(address_of::behaviour_burrower, o);
    EXPECT_EQ(s32(o + object_record::pos_z), -burrow_depth);
    EXPECT_EQ(s32(o + object_record::cruise_speed), 15) << "50 % of the current speed underground";
    EXPECT_NE(heading(o) & 0x1FF, 0) << "the underground heading is not snapped";

    // One unit past the burrow time of 2000, so this call ends the tunnelling.
    clock_at(enemy_now + 2001);
    run(address_of::behaviour_burrower, o);
    ASSERT_EQ(animation(o), 8);
    EXPECT_EQ(armed(o), address_of::anim_end_land);
    image.word(o + object_record::anim_phase, 256);
    run(address_of::behaviour_burrower, o);
    EXPECT_EQ(s32(o + object_record::pos_z), -(burrow_depth * 3) / 4) << "rising from the burrow depth";

    fire_callback(o);
    EXPECT_EQ(animation(o), 0);
    EXPECT_EQ(s32(o + object_record::pos_z), 0);
}

TEST_F(BurrowersTest, TheTurnTimeOfACurrentSpeedOfZeroIsOne) {
    struct Case {
        std::int16_t current_speed;
        std::int32_t turn_time;
    };
    // T = (100 x 20) / current + 1.
    const Case cases[] = {{0, 1}, {10, 201}, {2000, 2}};
    player_at({10000, 0, 0});
    frame_time(0); // the turn keeps all its time
    for (const Case& c : cases) {
        SCOPED_TRACE(c.current_speed);
        const std::uint32_t o = burrower(0);
        // Replaces the 30 that burrower() has just written. The numerator is 100 x 20 = 2000, so
        // 10 gives 200 + 1; a speed of 0 must give 1 without a division.
        class0_half(0, object_definition::current_speed, c.current_speed);
        request_turn(o);
        run(address_of::behaviour_burrower, o);
        EXPECT_EQ(s32(o + object_record::turn_left), c.turn_time);
    }
}

} // namespace
