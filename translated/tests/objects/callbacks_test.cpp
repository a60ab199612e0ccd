// Animation-end callbacks on live objects of an arena, with the game's own
// random generator seeded: walking on, landing, holding, the homing-trail
// fans, the broods, laying and revisiting, the segmented creatures.
#include "harness/arena.h"
#include "harness/render_instances.h"

#include "talvex/translated.h"
#include "translated/game/clock.h"
#include "translated/game/definitions.h"
#include "translated/game/flow.h"
#include "translated/game/objects.h"
#include "translated/game/players.h"
#include "translated/game/rendering.h"
#include "translated/game/routines.h"
#include "translated/game/sdk_math.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace korvalis::game;
using namespace korvalis::game::objects;
using harness::Args;
namespace address_of = korvalis::address_of;

// Calls animation-end callbacks directly on creatures placed in an arena, then reads what they
// leave in memory: animation, speed, spawned objects, live counts and the next callback. Callbacks
// often arm one another, so a test plays the animation pass itself by clearing the flags and
// calling the next one in the chain. Definitions must exist before a callback spawns from them.
// Sounds and homing trails are checked through the trace, and the fixed random seed makes the
// draws repeatable.
constexpr std::uint32_t callbacks_now = 20000;

class CallbacksTest : public harness::ObjectsTest {
protected:
    void SetUp() override {
        ObjectsTest::SetUp();
        arena().clock(callbacks_now, 20);
        image.word(sdk_math::random_seed, 12345);
        // High enough to stay out of the way; the tests about limits lower them.
        image.word(trail_limit_word, 100).word(brood_child_limit_word, 100);
        image.word(flow::difficulty_option_word, 1);
        // The trails the volleys fire (reached through the relay's
        // forwarder) are the trail tests' business: here the relay's calls
        // are traced and make none.
        fake_indirect(address_of::homing_trail_fire, [this](std::uint8_t* rdram, cpu_context* ctx) {
            // The trace line carries both arguments, the firing object and the angle offset, and
            // the fan test compares it as text.
            harness::trace_line(harness::line("homing_trail_fire", {talvex::a0(ctx), talvex::a1(ctx)}));
            // The hook is empty in most tests, and calling an empty std::function throws.
            if (on_trail) {
                on_trail(rdram);
            }
            talvex::ret_u32(ctx, 0);
        });
    }
    // Runs inside each trail call, so a test can change memory between two trails of one volley.
    std::function<void(std::uint8_t*)> on_trail;
    // A definition with animations 0-9 and the given walking speed.
    harness::Definition define(std::uint8_t cls, std::uint32_t index, std::int32_t speed = 20) {
        harness::Definition d = definitions.define(cls, index).speed(speed);
        for (std::uint32_t n = 1; n <= 9; ++n) {
            d.animation(n);
        }
        return d;
    }
    // Sets the heading in the object alone. The speed, velocity and rendered rotation that the
    // tests check afterwards are the callback's work.
    std::uint32_t creature(std::uint8_t cls, std::uint32_t index, std::int16_t heading = 0, harness::Vec3 at = {1000, 2000, 0}) {
        definitions.ensure(cls, index);
        const std::uint32_t o = arena().place(cls, index, at);
        image.half(o + object_record::heading, static_cast<std::uint16_t>(heading));
        return o;
    }
    void run(translated_func* callback, std::uint32_t object) { call(callback, Args().arg(object)); }

    // Trace lines of one routine.
    std::vector<std::string> calls_of(const std::string& name) const {
        std::vector<std::string> out;
        for (const std::string& line : trace()) {
            // A match at position 0 is a prefix test, and the bracket keeps a longer routine name
            // with the same beginning from matching.
            if (line.rfind(name + "(", 0) == 0) {
                out.push_back(line);
            }
        }
        return out;
    }
    // The format has to equal the trace's text exactly, with the object as eight hex digits and
    // the value in signed decimal, since the results are compared as strings.
    static std::string line(const char* name, std::uint32_t object, std::int32_t value) {
        char text[80];
        std::snprintf(text, sizeof text, "%s(0x%08X, %d)", name, object, value);
        return text;
    }
    static std::string line(const char* name, std::uint32_t object) {
        char text[80];
        std::snprintf(text, sizeof text, "%s(0x%08X)", name, object);
        return text;
    }
    // Velocity component of `speed` along the angle, as the game computes it.
    std::int32_t along_sin(std::int32_t speed, std::int32_t angle) { return speed * call(fixed_sin, Args().arg(angle)).v0() / 4096; }
    std::int32_t s32(std::uint32_t a) const { return image.read_s32(a); }
    std::int16_t s16(std::uint32_t a) const { return static_cast<std::int16_t>(image.read_half(a)); }
    std::uint8_t byte(std::uint32_t a) const { return image.read_byte(a); }
    std::uint32_t callback(std::uint32_t o) const { return image.read_word(o + object_record::frame_callback); }
    // Being armed is a flag apart from the callback address, so clearing the flags word disarms an
    // object while its address stays readable.
    bool armed(std::uint32_t o) const { return (image.read_word(o + object_record::flags) & flag_frame_callback_armed) != 0; }
    // The newest object of the list.
    std::uint32_t newest() const { return image.read_word(object_list_head); }
};

TEST_F(CallbacksTest, ResumeWalkLandAndRescaleWalkOnAtTheDefinitionsSpeed) {
    define(0, 2, 40).scale(512);
    const struct {
        translated_func* callback;
        std::uint8_t animation;
        bool walks;
        float scale;
    } cases[] = {
        {anim_end_resume_walk, 3, true, -1.0f},
        {anim_end_land, 3, true, -1.0f},
        {anim_end_land, animation_out_of_play, false, -1.0f},
        {anim_end_resume_walk_rescale, 3, true, 512 * 4096 / 40960.0f},
    };
    for (const auto& c : cases) {
        const std::uint32_t o = creature(0, 2, 1024, {0, 0, 900});
        // The odd velocities 5 and 6 show whether the callback wrote any: an object out of play
        // must keep them.
        image.byte(o + object_record::animation, c.animation).word(o + object_record::vel_x, 5).word(o + object_record::vel_y, 6);
        // A scale of -1 that survives means the callback left it alone. The rescaling one computes
        // 512 x 4096 / 40960 = 51.2.
        rendered(o).scale = -1.0f;
        run(c.callback, o);
        SCOPED_TRACE(int {c.animation});
        if (c.walks) {
            EXPECT_EQ(s32(o + object_record::speed), 40);
            // Heading 1024 is a quarter turn, so the whole speed of 40 lies along y.
            EXPECT_EQ(s32(o + object_record::vel_x), 0);
            EXPECT_EQ(s32(o + object_record::vel_y), along_sin(40, 1024));
            EXPECT_EQ(rendered(o).rot_y, 1024);
            EXPECT_EQ(byte(o + object_record::animation), 0);
        } else {
            EXPECT_EQ(s32(o + object_record::vel_x), 5);
            EXPECT_EQ(byte(o + object_record::animation), animation_out_of_play);
        }
        // Landing puts the object on the ground even when it is out of play; the other callbacks
        // keep the height of 900.
        EXPECT_EQ(s32(o + object_record::pos_z), c.callback == anim_end_land ? 0 : 900);
        EXPECT_EQ(rendered(o).scale, c.scale);
    }
}

TEST_F(CallbacksTest, HoldKeepsTheLastFrameAndStaysArmed) {
    define(0, 3);
    const std::uint32_t o = creature(0, 3);
    harness::render_instances().set_frame_count(definitions::class0_record::at(3), 0, 6);
    // The test calls the callback itself, so the address is written by hand to show that holding
    // keeps it.
    image.word(o + object_record::frame_callback, address_of::anim_end_hold);
    run(anim_end_hold, o);
    // The phase is in 1/256 frames, so frame 6 is 1536.
    EXPECT_EQ(s32(o + object_record::anim_phase), 6 << 8);
    EXPECT_TRUE(armed(o));
    EXPECT_EQ(callback(o), address_of::anim_end_hold);
}

TEST_F(CallbacksTest, SwapAnimationTakesTheKeptPartBytesIntoAnimationEight) {
    define(2, 0);
    const std::uint32_t o = creature(2, 0);
    const std::uint32_t entry = definitions.ensure(2, 0).animation_record(8);
    // The words are copied to entry +8 and +12. The low half of the first, 0x002A, lands at +10
    // and is the 42 expected as the rendered resource.
    image.words(definitions::class2_part_copies[0], {0x1122002Au, 0x55667788u}); // the resource halfword is entry +10
    image.byte(o + object_record::animation, 3).word(o + object_record::anim_phase, 999);
    run(anim_end_swap_animation, o);
    EXPECT_EQ(image.read_word(entry + 8), 0x1122002Au);
    EXPECT_EQ(image.read_word(entry + 12), 0x55667788u);
    EXPECT_EQ(byte(o + object_record::animation), 8);
    EXPECT_EQ(s32(o + object_record::anim_phase), 999) << "no restart";
    EXPECT_EQ(rendered(o).resource, 42);
    EXPECT_EQ(s32(o + object_record::stamp), static_cast<std::int32_t>(callbacks_now));
}

TEST_F(CallbacksTest, BurrowGoesUndergroundUnlessOutOfPlay) {
    define(0, 1);
    const std::uint32_t o = creature(0, 1);
    run(anim_end_burrow, o);
    EXPECT_EQ(byte(o + object_record::animation), 7);
    // The time of going under is kept in private_54. In the second half it stays 0, which shows
    // that an object out of play is left before anything is written.
    EXPECT_EQ(s32(o + object_record::private_54), static_cast<std::int32_t>(callbacks_now));
    const std::uint32_t out = creature(0, 1);
    image.byte(out + object_record::animation, animation_out_of_play);
    run(anim_end_burrow, out);
    EXPECT_EQ(byte(out + object_record::animation), animation_out_of_play);
    EXPECT_EQ(s32(out + object_record::private_54), 0);
}

TEST_F(CallbacksTest, APreparedSpawnDropsAPropAndWalksOnAfterIt) {
    define(0, 14);
    define(1, 11);
    const std::uint32_t o = creature(0, 14, 0, {500, 600, 700});
    run(anim_end_spawn_prepare, o);
    EXPECT_EQ(byte(o + object_record::animation), 7);
    // The chain is prepare, spawn, walk on: each callback arms the next one.
    EXPECT_EQ(callback(o), address_of::anim_end_spawn_child);
    image.word(o + object_record::flags, 0); // the animation pass disarms it
    run(anim_end_spawn_child, o);
    const std::uint32_t prop = newest();
    EXPECT_EQ(image.read_word(prop + object_record::definition), definitions::class1_record::at(11));
    EXPECT_EQ(s32(prop + object_record::pos_x), 500);
    // The prop takes the creature's place but lies on the ground, not at its height of 700.
    EXPECT_EQ(s32(prop + object_record::pos_z), 0);
    EXPECT_EQ(image.read_word(prop + object_record::parent), o);
    EXPECT_EQ(byte(o + object_record::animation), 8);
    EXPECT_EQ(callback(o), address_of::anim_end_resume_walk);
}

TEST_F(CallbacksTest, TrailFansLeanToOneSide) {
    // A fan of n trails starts at -256 x n and goes on in steps of 512, so each one is centred on
    // -256. Four trails give -1024, -512, 0 and 512.
    const struct {
        std::uint32_t index;
        std::vector<std::int32_t> offsets;
    } cases[] = {
        {25, {-256}},
        {26, {-512, 0}},
        {27, {-1024, -512, 0, 512}},
    };
    for (const auto& c : cases) {
        define(0, c.index);
        // The heading of 700 does not appear in the expected values: the trail routine is handed
        // the offset alone.
        const std::uint32_t o = creature(0, c.index, 700);
        clear_trace();
        run(anim_end_fire_trails, o);
        std::vector<std::string> expected;
        for (const std::int32_t offset : c.offsets) {
            expected.push_back(line("homing_trail_fire", o, offset));
        }
        EXPECT_EQ(calls_of("homing_trail_fire"), expected) << c.index;
        EXPECT_EQ(rendered(o).flash[0], 80);
        EXPECT_EQ(callback(o), address_of::anim_end_resume_walk);
    }
}

TEST_F(CallbacksTest, Index28FiresNoTrailAboutThreeTimesInFourAndElseFourToSeven) {
    define(0, 28);
    const std::uint32_t o = creature(0, 28);
    int silent = 0;
    constexpr int runs = 400;
    for (int k = 0; k < runs; ++k) {
        clear_trace();
        // Disarms the creature before each run, so that the last volley's armed callback does not
        // carry over.
        image.word(o + object_record::flags, 0);
        run(anim_end_fire_trails, o);
        const std::size_t n = calls_of("homing_trail_fire").size();
        if (n == 0) {
            ++silent;
        } else {
            EXPECT_GE(n, 4u);
            EXPECT_LE(n, 7u);
        }
    }
    // Three in four of 400 runs is 300, and the bounds are 260 and 340. The spread of such a count
    // is about 9, so the margin is wide.
    EXPECT_GT(silent, runs * 65 / 100);
    EXPECT_LT(silent, runs * 85 / 100);
}

TEST_F(CallbacksTest, TrailsStopAtTheLimitOfLiveTrails) {
    define(0, 27);
    const std::uint32_t o = creature(0, 27);
    // The trails of definitions 7 and 8 count together. One is live already, so the sums before
    // each trail are 1, 2 and 3, and the third is refused although index 27 would fire four.
    image.word(trail_limit_word, 3).word(class5_index_counter(8), 1);
    on_trail = [](std::uint8_t* rdram) {
        // The faked relay makes no trail, so the hook raises the live count in its place; without
        // it the limit would never be reached.
        talvex::store_u32(rdram, class5_index_counter(7), talvex::load_u32(rdram, class5_index_counter(7)) + 1);
    };
    run(anim_end_fire_trails, o);
    EXPECT_EQ(calls_of("homing_trail_fire").size(), 2u) << "the limit is read again before each trail";
}

TEST_F(CallbacksTest, BroodTwentyTwoReleasesTwoChildrenAQuarterTurnOnGoingOppositeWays) {
    define(0, 22);
    define(5, 5, 100);
    const struct {
        std::int32_t option;
        std::int32_t speed;
    } cases[] = {{0, 40}, {1, 100}};
    // Option 0 holds the children to 40, while option 1 lets them have the 100 of their
    // definition.
    for (const auto& c : cases) {
        image.word(flow::difficulty_option_word, static_cast<std::uint32_t>(c.option));
        const std::uint32_t o = creature(0, 22, 0);
        run(anim_end_release_brood, o);
        const std::vector<std::uint32_t> live = arena().listed();
        // The list has the newest object first, so the child released first is the second entry.
        const std::uint32_t second = live[0], first = live[1];
        EXPECT_EQ(s16(first + object_record::heading), 1024);
        EXPECT_EQ(s16(second + object_record::heading), 3072);
        for (const std::uint32_t child : {first, second}) {
            EXPECT_EQ(byte(child + object_record::object_class), class_enemy_shot);
            EXPECT_EQ(s32(child + object_record::speed), c.speed);
            EXPECT_EQ(s32(child + object_record::vel_x), 0);
            EXPECT_EQ(byte(child + object_record::animation), 6);
            EXPECT_EQ(callback(child), address_of::anim_end_resume_walk);
            EXPECT_EQ(image.read_word(child + object_record::draw_routine), address_of::draw_shot_ring);
            EXPECT_EQ(image.read_word(child + object_record::parent), o);
        }
        EXPECT_EQ(s32(first + object_record::vel_y), along_sin(c.speed, 1024));
        EXPECT_EQ(s32(second + object_record::vel_y), along_sin(c.speed, 3072));
        // Checks the direction without the game's sine: at speed 100 the value must be below -90,
        // at 40 below -36, so a sine of 0 could not pass.
        EXPECT_LT(s32(second + object_record::vel_y), -c.speed * 9 / 10);
        EXPECT_EQ(callback(o), address_of::anim_end_resume_walk);
    }
}

TEST_F(CallbacksTest, BroodTwentyThreeReleasesOneChildAlongItsHeadingAndTheLimitHolds) {
    define(0, 23);
    define(0, 22);
    define(5, 6, 50);
    define(5, 5, 50);
    const std::uint32_t o = creature(0, 23, 512);
    run(anim_end_release_brood, o);
    const std::uint32_t child = newest();
    EXPECT_EQ(image.read_word(child + object_record::definition), definitions::class45_record::at(6));
    EXPECT_EQ(s16(child + object_record::heading), 512);
    // The single child has no draw routine of its own, unlike the pair, which gets the shot ring.
    EXPECT_EQ(image.read_word(child + object_record::draw_routine), 0u);

    // The child of definition 6 already alive does not use up this limit. The pair's first child
    // raises the count of definition 5 to 1 and the second is refused.
    image.word(brood_child_limit_word, 1); // one class-5 child of definition 5 may live
    const std::uint32_t pair = creature(0, 22);
    run(anim_end_release_brood, pair);
    EXPECT_EQ(image.read_s32(class5_index_counter(5)), 1);
}

TEST_F(CallbacksTest, BroodTwentyFourDropsACreatureWithCue99WhileAnInstanceIsFree) {
    define(0, 24);
    // The type is drawn at random, so both must be defined, and with the same speed for the check
    // below.
    define(0, 33, 30);
    define(0, 34, 30);
    const std::uint32_t o = creature(0, 24);
    run(anim_end_release_brood, o);
    const std::uint32_t child = newest();
    ASSERT_NE(child, o);
    const std::uint8_t type = image.read_byte(image.read_word(child + object_record::definition) + object_definition::index);
    EXPECT_TRUE(type == 33 || type == 34);
    const std::int16_t heading = s16(child + object_record::heading);
    EXPECT_GE(heading, 0);
    EXPECT_LE(heading, 4095);
    // The random heading has to reach the rendered rotation too, or the creature would be drawn
    // facing another way than it goes.
    EXPECT_EQ(rendered(child).rot_y, heading);
    EXPECT_EQ(s32(child + object_record::speed), 30);
    EXPECT_EQ(calls_of("play_sfx"), (std::vector<std::string> {"play_sfx(99, 0, 1, 0)"}));
    EXPECT_EQ(callback(o), address_of::anim_end_resume_walk);

    clear_trace();
    const std::size_t before = arena().listed().size();
    // The count is written directly, without making instances; the refusal depends on this word.
    image.word(rendering::instance_slot_count, 49);
    run(anim_end_release_brood, o);
    EXPECT_EQ(arena().listed().size(), before) << "49 instances in use leave no room";
    EXPECT_TRUE(calls_of("play_sfx").empty());
}

TEST_F(CallbacksTest, LayingWaitsForAFreeInstance) {
    define(0, 9);
    define(0, 13);
    const struct {
        std::int32_t slots;
        bool lays;
    } cases[] = {{48, true}, {49, false}};
    // 48 used slots still allow a lay, 49 do not. A refused nester goes back to animation 0, while
    // one that has laid goes to 5 and waits for its revisit.
    for (const auto& c : cases) {
        const std::uint32_t nester = creature(0, 9);
        image.byte(nester + object_record::animation, 4);
        image.word(rendering::instance_slot_count, static_cast<std::uint32_t>(c.slots));
        run(anim_end_spawn_next_type, nester);
        const std::uint32_t top = newest();
        EXPECT_EQ(top != nester, c.lays) << c.slots;
        EXPECT_EQ(byte(nester + object_record::animation), c.lays ? 5 : 0) << c.slots;
        if (c.lays) {
            EXPECT_EQ(image.read_word(top + object_record::parent), nester);
            EXPECT_EQ(callback(nester), address_of::anim_end_revisit_random);
        }
    }
}

TEST_F(CallbacksTest, ANesterWithThreeLaysLeavesAfterTheThirdAndLeavesTheTallyOnce) {
    define(0, 9);
    define(0, 13);
    image.word(nester_lay_delay_word, 400);
    const std::uint32_t nester = creature(0, 9);
    // The live count is set by hand so that its fall to 0 at the last lay can be seen.
    image.byte(nester + object_record::repeat_count, 3).half(class0_live_count(9), 1);
    for (int lay = 1; lay <= 3; ++lay) {
        SCOPED_TRACE(lay);
        run(anim_end_spawn_next_type, nester);
        ASSERT_EQ(callback(nester), address_of::anim_end_revisit_random);
        image.word(nester + object_record::flags, 0);
        run(anim_end_revisit_random, nester);
        EXPECT_EQ(byte(nester + object_record::animation), 0);
        if (lay < 3) {
            EXPECT_EQ(byte(nester + object_record::repeat_count), 3 - lay);
            EXPECT_EQ(byte(nester + object_record::remove), 0);
            // A lay is due once the delay of 400 has passed since the stamp, so the callback sets
            // the stamp ahead of the clock. A wait above 1500 and up to 3000 means that r is 0 to
            // 1499.
            const std::int32_t wait = s32(nester + object_record::stamp) + 400 - static_cast<std::int32_t>(callbacks_now);
            EXPECT_GT(wait, 1500) << "the next lay comes 3000 - r units later";
            EXPECT_LE(wait, 3000);
        }
    }
    EXPECT_EQ(byte(nester + object_record::remove), remove_now);
    EXPECT_EQ(s16(class0_live_count(9)), 0);
    // The nester is already marked for removal, so a further call must not take the live count to
    // -1.
    run(anim_end_revisit_random, nester);
    EXPECT_EQ(s16(class0_live_count(9)), 0) << "lowered only once";

    const std::uint32_t marked = creature(0, 9);
    // One lay is left, so this call would remove the nester if it were not already marked. The
    // earlier mark wins: neither the mark nor the live count changes.
    image.byte(marked + object_record::repeat_count, 1).byte(marked + object_record::remove, remove_at_sweep).half(class0_live_count(9), 1);
    run(anim_end_revisit_random, marked);
    EXPECT_EQ(byte(marked + object_record::remove), remove_at_sweep);
    EXPECT_EQ(s16(class0_live_count(9)), 1) << "another removal came first";
}

TEST_F(CallbacksTest, AHoverNesterLaysOnTheGroundAndComesBack1200UnitsLater) {
    define(0, 18);
    define(0, 22);
    image.word(hover_nester_lay_delay_word, 100);
    const std::uint32_t nester = creature(0, 18, 0, {300, 400, 5000});
    image.byte(nester + object_record::repeat_count, 2);
    run(anim_end_spawn_next_type_grounded, nester);
    const std::uint32_t child = newest();
    EXPECT_EQ(s32(child + object_record::pos_z), 0) << "laid on the ground";
    EXPECT_EQ(s32(nester + object_record::pos_z), 5000);
    EXPECT_EQ(byte(nester + object_record::animation), 0);
    EXPECT_EQ(callback(nester), address_of::anim_end_revisit_fixed);
    image.word(nester + object_record::flags, 0);
    run(anim_end_revisit_fixed, nester);
    EXPECT_EQ(byte(nester + object_record::repeat_count), 1);
    // The stamp becomes 20000 + 1200 - 100 = 21100. With the delay of 100 the next lay is due at
    // 21200, which is 1200 after now.
    EXPECT_EQ(s32(nester + object_record::stamp), static_cast<std::int32_t>(callbacks_now) + 1200 - 100);
}

TEST_F(CallbacksTest, ASegmentedCreatureSplitsIntoTheChaserFourDefinitionsOn) {
    define(3, 1);
    define(3, 5, 200);
    const std::uint32_t o = creature(3, 1);
    image.half(class3_live_count(1), 1);
    // The chaser starts by turning toward the current player.
    constexpr std::uint32_t player_stand_in = harness::arena_scratch + 0x400;
    // A zeroed record puts the player at the origin, a valid point for the chaser to turn toward.
    image.fill(player_stand_in, object_record::size, 0);
    image.word(players::player_record::at(0) + players::player_record::object, player_stand_in);
    run(anim_end_segmented_split, o);
    const std::uint32_t chaser = newest();
    EXPECT_EQ(image.read_word(chaser + object_record::definition), definitions::class3_record::at(5));
    // The chaser starts at 20, not at the 200 of its own definition.
    EXPECT_EQ(s32(chaser + object_record::speed), 20);
    EXPECT_LE(std::abs(s32(chaser + object_record::vel_x)), 20);
    EXPECT_LE(std::abs(s32(chaser + object_record::vel_y)), 20);
    const std::uint32_t owned = image.read_word(chaser + segment_history::owned_buffer);
    ASSERT_NE(owned, 0u) << "the chaser gets a segment history";
    // The buffer number counts from 1 and 0 means none, so buffer n is marked in use at byte n -
    // 1.
    EXPECT_EQ(byte(segment_history::in_use_bytes + owned - 1), 1u);
    EXPECT_EQ(byte(o + object_record::remove), remove_now) << "index 1 dies at once";
    EXPECT_EQ(s16(class3_live_count(1)), 0);
}

TEST_F(CallbacksTest, AChaserDiesThroughItsDeathAnimation) {
    define(3, 5);
    const std::uint32_t o = creature(3, 5);
    image.half(class3_live_count(5), 1);
    image.byte(segment_history::in_use_bytes + 3, 1);
    // Buffer 4 belongs to the in-use byte at index 3, set just above.
    image.word(o + segment_history::owned_buffer, 4);
    run(segmented_object_die, o);
    EXPECT_EQ(byte(o + object_record::animation), animation_out_of_play);
    EXPECT_EQ(callback(o), address_of::anim_end_segmented_remove);
    // Dying only starts the death animation. The removal and the release of the history wait for
    // the callback armed here.
    EXPECT_EQ(byte(o + object_record::remove), 0);
    run(anim_end_segmented_remove, o);
    EXPECT_EQ(byte(o + object_record::remove), remove_now);
    EXPECT_EQ(byte(segment_history::in_use_bytes + 3), 0u) << "its segment history is released";
    EXPECT_EQ(s16(class3_live_count(5)), 1) << "chasers are not in the class-3 tally's care here";
}

} // namespace
