// The companions: growing in, the wave's quiet start, the spinner's chase
// and shots, the brooder's reversals, broods and drops.
#include "enemy_families_test.h"

#include <algorithm>
#include <string>

namespace {

using namespace enemy_test;

// Clock readings below are given relative to this stamp: 4000 units after it the companions still
// hold back, 4001 units after it they attack.
constexpr std::uint32_t companion_wave_start = 10000;
constexpr std::uint32_t shot_index = 4;

class CompanionsTest : public EnemyFamiliesTest {
protected:
    void SetUp() override {
        EnemyFamiliesTest::SetUp();
        arena().freeze_stamp(companion_wave_start);
        // Both turn times are 500, so a turn begun and counted down by one frame of 16 leaves 484
        // in the record.
        image.word(spinner_turn_time_word, 500).word(brooder_turn_time_word, 500);
        // The two brood counters are summed against this limit: 1 + 1 reaches it, 1 + 0 stays
        // below.
        image.word(brood_child_limit_word, 2);
        definitions.ensure(class_enemy_shot, shot_index);
        image.word(definitions::class45_record::at(shot_index) + object_definition::walk_speed, 600);
    }
    // A companion of the index: base speed 40, spread 10, no random turns,
    // an attack period of 1 (due on every frame with a frame time).
    std::uint32_t companion(std::uint32_t index, harness::Vec3 at = {}, std::uint32_t stamp = enemy_now) {
        // The fields written next belong to the definition of the index, not to this one object.
        // Every companion of the same index shares them, and each call puts them back, so a test
        // that wants another value has to write it after this call.
        const std::uint32_t o = make(class_enemy, index, at, stamp);
        image.word(definitions::class0_record::at(index) + object_definition::walk_speed, 40);
        class0_half(index, object_definition::speed_spread, 10);
        class0_half(index, object_definition::turn_period, 0);
        class0_half(index, object_definition::attack_period, 1);
        return o;
    }
    // Keeps the arena's list order, in which a newly made object comes first.
    std::vector<std::uint32_t> shots() {
        std::vector<std::uint32_t> found;
        for (const std::uint32_t o : arena().listed()) {
            if (image.read_byte(o + object_record::object_class) == class_enemy_shot) {
                found.push_back(o);
            }
        }
        return found;
    }
    // Counts calls recorded since the last clear_trace(). A prefix that ends in the opening
    // parenthesis matches whatever the arguments are.
    std::int32_t trace_count(const std::string& prefix) const {
        const auto lines = trace();
        return static_cast<std::int32_t>(
            std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); }));
    }
};

TEST_F(CompanionsTest, LaidCompanionsGrowInOverTheirOwnTimes) {
    struct Case {
        std::uint32_t routine;
        std::uint32_t index;
        std::uint32_t age;
        float scale_units; // render scale x 40960 / definition scale
        std::uint8_t animation;
    };
    // The units are age x 4096 / growing time, cut to a whole number. Index 13 takes 1000, so age
    // 100 gives 409; index 22 takes 200, so age 199 gives 4075. The ends differ too: the spinner
    // still plays animation 5 at exactly 1000, while the brooder has left it at exactly 200.
    const Case cases[] = {
        {address_of::behaviour_spinner, 13, 100, 409, 5},
        {address_of::behaviour_spinner, 13, 1000, 4096, 5},
        {address_of::behaviour_spinner, 13, 1001, 4096, 0},
        {address_of::behaviour_brooder, 22, 100, 2048, 5},
        {address_of::behaviour_brooder, 22, 199, 4075, 5},
        {address_of::behaviour_brooder, 22, 200, 4096, 0},
    };
    player_at({20000, 0, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + " at " + std::to_string(c.age));
        // The age comes from an earlier creation stamp, so the clock itself need not move.
        const std::uint32_t o = companion(c.index, {}, enemy_now - c.age);
        animate(o, 5);
        run(c.routine, o);
        EXPECT_FLOAT_EQ(rendered(o).scale, c.scale_units * 256.0f / 40960.0f);
        EXPECT_EQ(animation(o), c.animation);
    }
}

TEST_F(CompanionsTest, SpinnersAndBroodersAttackOnlyAfterTheWavesFirstFourThousandUnits) {
    player_at({9000, 0, 0});
    // An attack period of 1 makes both attacks due on every frame, so the age of the wave alone
    // decides between the two passes.
    for (const auto& [now, attacks] : {std::pair {companion_wave_start + 4000, false}, std::pair {companion_wave_start + 4001, true}}) {
        clock_at(now);
        const std::size_t before = shots().size();
        const std::uint32_t spinner = companion(13);
        run(address_of::behaviour_spinner, spinner);
        EXPECT_EQ(shots().size(), before + (attacks ? 1 : 0)) << now;
        // The spinner was laid at height 0; its routine lifts it to 2000 whether or not it may
        // shoot.
        EXPECT_EQ(s32(spinner + object_record::pos_z), 2000);
        const std::uint32_t brooder = companion(21);
        run(address_of::behaviour_brooder, brooder);
        EXPECT_EQ(animation(brooder), attacks ? 2 : 0) << now;
        // The brooder releases nothing in this call. It starts animation 2 and leaves the release
        // to the callback at event frame 9.
        EXPECT_EQ(armed(brooder), attacks ? address_of::anim_end_release_brood : 0u) << now;
        if (attacks) {
            EXPECT_EQ(armed_frame(brooder), 9);
        }
    }
}

TEST_F(CompanionsTest, AShotsSpeedGrowsWithTheDistanceAndTheOptionSpeedsOnlyItsFlight) {
    clock_at(companion_wave_start + 5000);
    player_at({9000, 0, 0});
    for (const std::int32_t option : {0, 1}) {
        SCOPED_TRACE(option);
        image.word(flow::difficulty_option_word, static_cast<std::uint32_t>(option));
        // Cleared on each pass, so that the counts of 1 below belong to this spinner alone.
        clear_trace();
        const std::uint32_t spinner = companion(16);
        run(address_of::behaviour_spinner, spinner);
        const auto made = shots();
        ASSERT_FALSE(made.empty());
        const std::uint32_t shot = made.front();
        EXPECT_EQ(s32(shot + object_record::speed), 40) << "(9000 / 3000 + 1) x 600 / 60";
        EXPECT_EQ(heading(shot), 0) << "the heading word stays 0";
        EXPECT_EQ(image.read_word(shot + object_record::parent), spinner);
        // Angles run from 0 to 4095, so an eighth of a turn either side of aim 0 is 3584 to 4095
        // or 0 to 511. The spread is random, hence a range and not one value.
        const std::int32_t angle = rendered(shot).rot_y;
        EXPECT_TRUE(angle >= 3584 || angle < 512) << angle << ": within an eighth of a turn of the aim (0)";
        // The option leaves the stored speed at 40 and raises only the velocity, by a fifth: 40
        // becomes 48.
        const std::int32_t flight = option != 0 ? 48 : 40;
        // The expected velocity uses the game's own sine and cosine, where 4096 stands for 1, so
        // table rounding cannot cause a difference.
        const std::int32_t c = call_at(address_of::fixed_cos, Args().arg(static_cast<std::uint32_t>(angle))).v0();
        const std::int32_t s = call_at(address_of::fixed_sin, Args().arg(static_cast<std::uint32_t>(angle))).v0();
        EXPECT_EQ(s32(shot + object_record::vel_x), flight * c / 4096);
        EXPECT_EQ(s32(shot + object_record::vel_y), flight * s / 4096);
        EXPECT_EQ(trace_count("render_type_draw_routine(3)"), 1) << "one look per spinner type";
        EXPECT_EQ(trace_count("instance_stub_a("), 1);
        // The shot has to leave the list before the next pass, which takes the front shot as its
        // own.
        image.byte(shot + object_record::remove, remove_now);
        call(objects_sweep_removed);
    }
}

TEST_F(CompanionsTest, ASpinnerChasesFasterTheFurtherThePlayerIs) {
    struct Case {
        std::int32_t distance;
        std::int32_t speed;
    };
    // 2 x (40 + d x 3 x 10 / 60000 - 10), at least 0.
    const Case cases[] = {{0, 60}, {20000, 80}, {60000, 120}};
    // At the wave's very start the quiet time holds back the shots, leaving only the chase.
    clock_at(companion_wave_start);
    player_at({0, 0, 0});
    for (const Case& c : cases) {
        // Laid below the player on the y axis, so the aim is a quarter turn, 1024. At distance 0
        // there is no direction to check.
        const std::uint32_t o = companion(15, {0, -c.distance, 0});
        request_turn(o);
        run(address_of::behaviour_spinner, o);
        EXPECT_EQ(s32(o + object_record::speed), c.speed) << c.distance;
        EXPECT_EQ(s32(o + object_record::turn_left), 500 - 16);
        if (c.distance != 0) {
            EXPECT_EQ(heading(o), 1024) << "aimed at the player";
        }
    }
    const std::uint32_t slow = companion(15, {0, -1000, 0});
    // Written after companion(), which sets 40. At 1000 units the distance adds 1000 x 30 / 60000
    // = 0, so the sum is 2 x (5 + 0 - 10) = -10.
    image.word(definitions::class0_record::at(15) + object_definition::walk_speed, 5);
    request_turn(slow);
    run(address_of::behaviour_spinner, slow);
    EXPECT_EQ(s32(slow + object_record::speed), 0) << "a negative speed becomes 0";
}

// Without a turn to make, a spinner of index 14 whose draw falls below the
// frame time stops and starts its child sequence: animation 6, speed and
// velocity 0, its instance unturned, the prepare callback armed for the end
// of the animation (event frame 999); a spinner of another index does not.
TEST_F(CompanionsTest, AnIndex14SpinnerStopsToStartItsChildSequence) {
    clock_at(companion_wave_start + 1000); // the wave's quiet start: no shots
    frame_time(2000);                      // the draw below 700 is always below it
    player_at({9000, 0, 0});
    const struct {
        std::uint32_t index;
        std::uint8_t animation;
        std::uint32_t callback;
        std::int32_t speed;
    } cases[] = {{14, 6, address_of::anim_end_spawn_prepare, 0}, {13, 0, 0, 40}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        const std::uint32_t o = companion(c.index);
        // The object starts in motion, so that a stop can be told from values that were 0 all
        // along.
        image.word(o + object_record::speed, 40).word(o + object_record::vel_x, 30).word(o + object_record::vel_y, -30);
        run(address_of::behaviour_spinner, o);
        EXPECT_EQ(animation(o), c.animation);
        EXPECT_EQ(armed(o), c.callback);
        EXPECT_EQ(s32(o + object_record::speed), c.speed);
        EXPECT_EQ(s32(o + object_record::vel_x), c.speed == 0 ? 0 : 30);
        EXPECT_EQ(s32(o + object_record::vel_y), c.speed == 0 ? 0 : -30);
        if (c.callback != 0) {
            EXPECT_EQ(armed_frame(o), 999) << "at the end of the animation";
            EXPECT_EQ(rendered(o).rot_y, 0);
        }
    }
}

TEST_F(CompanionsTest, ABrooderReversesOncePerWallRequest) {
    const std::uint32_t o = companion(23);
    // With period 0 no attack is due, so only the turn request acts on the brooder.
    class0_half(23, object_definition::attack_period, 0);
    image.half(o + object_record::heading, 3584);
    request_turn(o);
    run(address_of::behaviour_brooder, o);
    // The sum is 5632; reduced to 12 bits it would read 1536.
    EXPECT_EQ(heading(o), 3584 + 2048) << "reversed, not reduced to 12 bits";
    EXPECT_EQ(s32(o + object_record::speed), 40);
    // The first run uses up the request flag. Were it still set, the second run would turn the
    // brooder round again.
    EXPECT_EQ(image.read_word(o + object_record::flags) & flag_turn_request, 0u);
    run(address_of::behaviour_brooder, o);
    EXPECT_EQ(heading(o), 3584 + 2048) << "a frame without a request keeps the reversed heading";
}

TEST_F(CompanionsTest, TheBroodLimitBlocksTheBroodAndTheDropAlike) {
    clock_at(companion_wave_start + 5000);
    frame_time(2000); // the drop test's draw below 1000 is always below it
    definitions.ensure(class_prop, 11);
    image.word(class5_index_counter(5), 1).word(class5_index_counter(6), 1);
    const std::uint32_t o = companion(24);
    const std::size_t objects = arena().listed().size();
    clear_trace();
    run(address_of::behaviour_brooder, o);
    EXPECT_EQ(animation(o), 0) << "no brood at the limit";
    EXPECT_EQ(arena().listed().size(), objects) << "and no drop either";
    EXPECT_EQ(trace_count("play_sfx("), 0);

    // The counters still stand at the limit here. What held the drop back before was the attack
    // being due: a due attack stopped by the limit ends the matter, and the drop test is reached
    // only when none is due.
    class0_half(24, object_definition::attack_period, 0);
    run(address_of::behaviour_brooder, o);
    ASSERT_EQ(arena().listed().size(), objects + 1) << "without an attack the drop test runs";
    const std::uint32_t dropped = arena().listed().front();
    EXPECT_EQ(image.read_byte(dropped + object_record::object_class), class_prop);
    EXPECT_EQ(s32(dropped + object_record::pos_z), 0);
    EXPECT_EQ(trace_count("play_sfx(63, 0, 1, 0)"), 1);

    class0_half(24, object_definition::attack_period, 1);
    // The sum falls to 1, below the limit of 2, and the same due attack now starts animation 2.
    image.word(class5_index_counter(6), 0);
    run(address_of::behaviour_brooder, o);
    EXPECT_EQ(animation(o), 2) << "below the limit the brood starts";
}

} // namespace
