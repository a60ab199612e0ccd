// The behaviour routines of classes 1, 3 and 4 on live objects: spinning,
// pinned and fading props; flashing, wandering and melting creatures and the
// chasers' right-angle turns; shots that ramp up, slow to rest, age in
// stages and go when their lifetime is reached.
#include "harness/players.h"
#include "harness/render_instances.h"

#include "talvex/translated.h"
#include "translated/game/clock.h"
#include "translated/game/definitions.h"
#include "translated/game/objects.h"
#include "translated/game/routines.h"
#include "translated/game/sdk_math.h"

#include <memory>
#include <string>

namespace {

using namespace korvalis::game;
using namespace korvalis::game::objects;
using harness::Args;
using harness::Lines;
namespace address_of = korvalis::address_of;
namespace definition_fields = definitions::record;

// Calls the behaviour routines of props, creatures and player shots on objects placed in a test
// arena, and reads the results back from the object record and the render instance. Nearly all the
// tests follow one path: define the class and index, make an object with a chosen stamp, set the
// few fields that matter, then run the routine with or without its start flag. Age is the game
// clock less the stamp, so tests reach a moment either by backdating the stamp or by moving the
// clock. The last test lets the arena run whole frames instead. This constant is the time at which
// every test begins.
constexpr std::uint32_t behaviour_now = 50000;

class ClassBehavioursTest : public harness::ObjectsTest {
protected:
    void SetUp() override {
        ObjectsTest::SetUp();
        // A frame lasts 16 units. The turn countdown (200 - 16) and the arena test's frame count
        // (13 x 16 = 208) both depend on it.
        arena().clock(behaviour_now, 16);
        // A fixed seed keeps any random choice the same from run to run.
        image.word(sdk_math::random_seed, 4321);
        players_ = std::make_unique<harness::PlayerFixture>(image);
    }
    // An object of the class and index with animations 0-9, made at `stamp`.
    std::uint32_t make(std::uint8_t cls, std::uint32_t index, harness::Vec3 at = {}, std::uint32_t stamp = behaviour_now) {
        // The definition and its animations are set up before the object is placed. A test that
        // needs a particular speed, scale or lifetime sets it in the definition as well, most of
        // them before calling make.
        harness::Definition d = definitions.ensure(cls, index);
        for (std::uint32_t n = 1; n <= 9; ++n) {
            d.animation(n);
        }
        const std::uint32_t o = arena().place(cls, index, at);
        // Written after placing, so that this stamp is the one that counts towards the object's
        // age.
        image.word(o + object_record::stamp, stamp);
        return o;
    }
    void clock_at(std::uint32_t t) { image.word(clock::game_time, t); }
    // The second argument tells the routine whether this is its start call, on which several
    // behaviours set themselves up.
    void run(translated_func* routine, std::uint32_t object, bool start = false) {
        call(routine, Args().arg(object).arg(start ? 1u : 0u));
    }
    std::int32_t s32(std::uint32_t a) const { return image.read_s32(a); }
    std::int16_t heading(std::uint32_t o) const { return static_cast<std::int16_t>(image.read_half(o + object_record::heading)); }

    std::unique_ptr<harness::PlayerFixture> players_;
};

// ---- Class 1 ------------------------------------------------------------------------

TEST_F(ClassBehavioursTest, ExpiringSpinnerKeepsSpinningThroughItsLastAnimation) {
    // Exactly 10000 units old, the last age at which the spinner still lives. One more unit on the
    // clock sends it into animation 1.
    const std::uint32_t prop = make(class_prop, 9, {}, behaviour_now - 10000);
    image.word(prop + object_record::private_54, 77);
    run(class1_behaviour, prop, true);
    EXPECT_EQ(s32(prop + object_record::private_54), 0) << "the start call clears +0x54";
    EXPECT_EQ(rendered(prop).rot_y, 0) << "and does nothing else";

    run(class1_behaviour, prop);
    EXPECT_EQ(image.read_byte(prop + object_record::animation), 0u) << "10000 units is not past its life";
    // The angle follows the game clock and not the age: 50000 x 4 = 200000, stored without being
    // wrapped to a turn. From the age it would have been 40000.
    EXPECT_EQ(rendered(prop).rot_y, static_cast<std::int32_t>(behaviour_now * 4));

    clock_at(behaviour_now + 1);
    run(class1_behaviour, prop);
    EXPECT_EQ(image.read_byte(prop + object_record::animation), 1u);
    // Reaching the end of its life does not remove the prop at once. Removal is left to a frame
    // callback at the end of animation 1, so the routine goes on being called until then.
    EXPECT_EQ(image.read_word(prop + object_record::frame_callback), address_of::object_remove_at_end);
    EXPECT_EQ(static_cast<std::int16_t>(image.read_half(prop + object_record::callback_frame)), callback_at_end);

    clock_at(behaviour_now + 40);
    // A marker. Starting animation 1 again on each call would reset the phase, and the prop would
    // never reach the end that removes it.
    image.word(prop + object_record::anim_phase, 700);
    run(class1_behaviour, prop);
    EXPECT_EQ(rendered(prop).rot_y, static_cast<std::int32_t>((behaviour_now + 40) * 4)) << "still spinning in animation 1";
    EXPECT_EQ(s32(prop + object_record::anim_phase), 700) << "animation 1 is not restarted";
}

TEST_F(ClassBehavioursTest, GroundedPropStaysOnTheGround) {
    // Placed 900 units up, so that the zero height is the routine's doing. In the render instance
    // the height is position[1], while x stays at position[0].
    const std::uint32_t prop = make(class_prop, 11, {300, 400, 900});
    run(class1_behaviour, prop);
    EXPECT_EQ(s32(prop + object_record::pos_z), 0);
    EXPECT_FLOAT_EQ(rendered(prop).position[1], 0.0f);
    EXPECT_FLOAT_EQ(rendered(prop).position[0], 300.0f);
}

TEST_F(ClassBehavioursTest, FadingPropFadesOnlyInAnimationOne) {
    // Aged 300 of a 600-unit fade. In animation 0 the age is ignored; in animation 1 the same age
    // gives 300 x 255 / 600 = 127.
    const std::uint32_t prop = make(class_prop, 13, {}, behaviour_now - 300);
    run(class1_behaviour, prop);
    EXPECT_EQ(s32(prop + object_record::private_4c), 0) << "not in animation 1";
    image.byte(prop + object_record::animation, 1);
    run(class1_behaviour, prop);
    EXPECT_EQ(s32(prop + object_record::private_4c), 300 * 255 / 600);
    EXPECT_EQ(image.read_byte(prop + object_record::remove), 0u);
    // The age is now 600, and the fade ends on that very unit, not one later.
    clock_at(behaviour_now + 300);
    run(class1_behaviour, prop);
    EXPECT_EQ(image.read_byte(prop + object_record::remove), remove_now);
}

// ---- Class 3 ------------------------------------------------------------------------

TEST_F(ClassBehavioursTest, ChasersTurnAtRightAnglesTowardThePlayer) {
    struct Case {
        std::int16_t heading;
        harness::Vec3 player, chaser;
        std::int16_t expected;
    };
    // Headings run 0 for +x, 1024 for +y, 2048 for -x and 3072 for -y. A chaser moving along x
    // turns towards the player's y, and one moving along y towards his x. Both coordinates are
    // halved first, so 1001 and 1000 both become 500 and count as level. The two level cases
    // differ: heading 0 becomes 2048, but 1024 stays 1024.
    const Case cases[] = {
        {0, {0, 1001}, {0, 1000}, 2048},      // level after halving: reverses
        {2048, {0, 5000}, {0, 1000}, 1024},   // the player on +y
        {0, {0, -5000}, {0, 1000}, 3072},     // on -y
        {1024, {1001, 0}, {1000, 0}, 1024},   // directly above: halved x equal
        {3072, {5000, 0}, {1000, 0}, 0},
        {1024, {-5000, 0}, {1000, 0}, 2048},
        {512, {-5000, 0}, {1000, 0}, 2048},   // any other heading counts as moving along y
    };
    definitions.define(class_creature, 5).speed(40);
    players_->define_player(definitions);
    // One player serves every case and is moved by writing his position, while each case gets a
    // new chaser.
    const std::uint32_t player = players_->place(arena(), 0, {});
    for (const Case& c : cases) {
        SCOPED_TRACE("heading " + std::to_string(c.heading) + " player " + std::to_string(c.player.x) + "," + std::to_string(c.player.y));
        image.word(player + object_record::pos_x, static_cast<std::uint32_t>(c.player.x))
            .word(player + object_record::pos_y, static_cast<std::uint32_t>(c.player.y));
        const std::uint32_t chaser = make(class_creature, 5, c.chaser);
        image.half(chaser + object_record::heading, static_cast<std::uint16_t>(c.heading));
        // The start call makes the turn and also loads the speed of 40 from the definition.
        run(class3_behaviour, chaser, true);
        EXPECT_EQ(heading(chaser), c.expected);
        EXPECT_EQ(s32(chaser + object_record::speed), 40);
        // Taken from the game's own tables, so the velocities match to the unit: at heading 1024
        // the sine is 4096 and the y velocity 40 x 4096 / 4096 = 40.
        const std::int32_t cosine = call(fixed_cos, Args().arg(c.expected)).v0();
        const std::int32_t sine = call(fixed_sin, Args().arg(c.expected)).v0();
        EXPECT_EQ(s32(chaser + object_record::vel_x), 40 * cosine / 4096);
        EXPECT_EQ(s32(chaser + object_record::vel_y), 40 * sine / 4096);
        EXPECT_EQ(rendered(chaser).rot_y, c.expected);
    }
}

TEST_F(ClassBehavioursTest, ChasersRecordTheirTrailAndStopWhenDying) {
    players_->define_player(definitions);
    players_->place(arena(), 0, {});
    const std::uint32_t chaser = make(class_creature, 4, {100, 100});
    // Marks every history buffer as free, so that the attach below has one to give the chaser.
    image.fill(segment_history::in_use_bytes, segment_history::buffer_count, 0);
    call(segment_history_attach, Args().arg(chaser));
    image.half(chaser + object_record::heading, 1024).word(chaser + object_record::vel_x, 9).word(chaser + object_record::vel_y, 9);
    // With no time passing, the trail entry is still recorded but heading and velocity stay as
    // they were. That separates the recording from the turning.
    image.word(clock::frame_time, 0);
    clear_trace();
    run(class3_behaviour, chaser);
    EXPECT_EQ(s32(chaser + segment_history::entry_count), 1) << "with no frame time: the trail's entry and no turn";
    EXPECT_EQ(heading(chaser), 1024);
    EXPECT_EQ(s32(chaser + object_record::vel_x), 9);

    // Animation 1 is the dying state. The vertical velocity gets a value too, so that all three
    // zeros below show the routine stopping the chaser.
    image.byte(chaser + object_record::animation, 1).word(chaser + object_record::vel_z, 3);
    clear_trace();
    run(class3_behaviour, chaser);
    EXPECT_EQ(s32(chaser + segment_history::entry_count), 1) << "a dying chaser records nothing";
    EXPECT_EQ(s32(chaser + object_record::vel_x), 0);
    EXPECT_EQ(s32(chaser + object_record::vel_y), 0);
    EXPECT_EQ(s32(chaser + object_record::vel_z), 0);
}

TEST_F(ClassBehavioursTest, WanderersFlashInTheirColour) {
    // fixed_sin(2 x 512) = 4096 at a quarter turn: level 4096 / 80 + 64 = 115.
    const std::int32_t level = call(fixed_sin, Args().arg(1024)).v0() / 80 + 64;
    // One row for each index. At level 115 a sixth is 19 and a half is 57, so index 0 expects 19,
    // 19, 115 and index 3 expects 57, 57, 19.
    const std::int32_t expected[4][3] = {
        {level / 6, level / 6, level},
        {level / 2, level / 6, level / 2},
        {level, level / 6, level / 6},
        {level / 2, level / 2, level / 6},
    };
    for (std::uint32_t index = 0; index < 4; ++index) {
        SCOPED_TRACE("index " + std::to_string(index));
        // An age of 512 puts the doubled angle at 1024, the peak of the sine, where the flash is
        // brightest.
        const std::uint32_t wanderer = make(class_creature, index, {}, behaviour_now - 512);
        image.byte(wanderer + object_record::animation, 3); // nothing else happens in animation 3
        run(class3_behaviour, wanderer);
        const harness::RenderInstance& shown = rendered(wanderer);
        EXPECT_EQ(shown.flash[0], expected[index][0]);
        EXPECT_EQ(shown.flash[1], expected[index][1]);
        EXPECT_EQ(shown.flash[2], expected[index][2]);
    }
}

TEST_F(ClassBehavioursTest, WandererStartsATurnOnItsStartCall) {
    image.word(creature_turn_time_word, 200);
    definitions.define(class_creature, 1).speed(30);
    // The old stamp of 7 shows that the start call writes the current time over it.
    const std::uint32_t wanderer = make(class_creature, 1, {}, 7);
    run(class3_behaviour, wanderer, true);
    EXPECT_EQ(s32(wanderer + object_record::stamp), static_cast<std::int32_t>(behaviour_now));
    EXPECT_EQ(s32(wanderer + object_record::turn_left), 200 - 16) << "the turn began and took one frame";
    // The new heading is read back instead of being expected as a number. What matters is that the
    // second call leaves it alone and only takes another 16 off the time left: 184, then 168.
    const std::int16_t turned_to = heading(wanderer);
    run(class3_behaviour, wanderer);
    EXPECT_EQ(heading(wanderer), turned_to) << "a turn in progress only steps";
    EXPECT_EQ(s32(wanderer + object_record::turn_left), 200 - 32);
}

TEST_F(ClassBehavioursTest, MeltingWandererSinksFlattensAndDies) {
    image.word(creature_melt_time_word, 5000);
    definitions.define(class_creature, 2).scale(256);
    // Only 100 units old against a melt time of 5000, so the first removal below can come only
    // from the phase.
    const std::uint32_t wanderer = make(class_creature, 2, {}, behaviour_now - 100);
    image.byte(wanderer + object_record::animation, 1);
    constexpr std::int32_t count = 6;
    rendered(wanderer).render_kind = render_kind_melt;
    rendered(wanderer).animation = 1;
    // The frame count sets both the rate of flattening and the phase limit. With 6 frames the
    // limit is 6 x 200 = 1200.
    harness::render_instances().set_frame_count(definitions::class3_record::at(2), 1, count);
    image.word(wanderer + object_record::anim_phase, 600);
    run(class3_behaviour, wanderer);
    // At phase 600 the vertical scale is 4096 - 9600 / 6 = 2496, which times 256 / 40960 gives
    // 15.6. The phase is also written out as the z position.
    EXPECT_FLOAT_EQ(rendered(wanderer).scale_y, static_cast<float>((4096 - (600 << 4) / count) * 256) / 40960.0f);
    EXPECT_EQ(s32(wanderer + object_record::pos_z), 600);
    EXPECT_EQ(image.read_byte(wanderer + object_record::remove), 0u);

    image.word(wanderer + object_record::anim_phase, count * 200 + 1);
    run(class3_behaviour, wanderer);
    EXPECT_EQ(image.read_byte(wanderer + object_record::remove), remove_now) << "past frame count x 200";

    // No melting render kind is set here, and the age of 5001 is one past the melt time. The time
    // limit therefore works without the phase limit.
    const std::uint32_t other = make(class_creature, 2, {}, behaviour_now - 5001);
    image.byte(other + object_record::animation, 1);
    run(class3_behaviour, other);
    EXPECT_EQ(image.read_byte(other + object_record::remove), remove_now) << "any render kind: the melt took too long";
}

// A token drawn as melting (as a beam's capture leaves it) that is past both
// the phase limit and the melt time leaves its type's tally once.
TEST_F(ClassBehavioursTest, WandererMeltedThroughAndTooOldLeavesTheTallyOnce) {
    image.word(creature_melt_time_word, 2000);
    definitions.define(class_creature, 1).scale(256);
    // Both reasons to die hold in the same call: an age of 7000 against 2000, and a phase of 1201
    // against 1200.
    const std::uint32_t wanderer = make(class_creature, 1, {}, behaviour_now - 7000);
    image.byte(wanderer + object_record::animation, 1);
    // Starts at 2 so that the two outcomes can be told apart: one death leaves 1, while counting
    // both reasons would leave 0.
    image.half(class3_live_count(1), 2);
    constexpr std::int32_t count = 6;
    rendered(wanderer).render_kind = render_kind_melt;
    rendered(wanderer).animation = 1;
    harness::render_instances().set_frame_count(definitions::class3_record::at(1), 1, count);
    image.word(wanderer + object_record::anim_phase, count * 200 + 1);
    run(class3_behaviour, wanderer);
    EXPECT_EQ(image.read_byte(wanderer + object_record::remove), remove_now);
    EXPECT_EQ(static_cast<std::int16_t>(image.read_half(class3_live_count(1))), 1) << "one death";
    // The removal does not cut the melt step short, as the height is still set from the phase on
    // that frame.
    EXPECT_EQ(s32(wanderer + object_record::pos_z), count * 200 + 1);
}

TEST_F(ClassBehavioursTest, WandererInAnUnknownAnimationIsTheGamesFatalReport) {
    // The report takes its text from this address in the image, so a known string shows which
    // fatal stop was reached.
    image.string(creature_animation_message, "bad creature animation");
    const std::uint32_t wanderer = make(class_creature, 0);
    // make has defined animations 1 to 9, so number 5 exists in the definition. It is the routine
    // that does not accept it.
    image.byte(wanderer + object_record::animation, 5);
    EXPECT_EQ(expect_fatal_stop([&] { run(class3_behaviour, wanderer); }), "bad creature animation");
}

// ---- Class 4 ------------------------------------------------------------------------

TEST_F(ClassBehavioursTest, AcceleratingShotRampsToItsTargetSpeed) {
    struct Step {
        std::uint32_t age;
        std::int32_t speed;
    };
    const std::uint32_t shot = make(class_player_shot, 0);
    // The target speed. The shot gains it evenly over 100 units, so age 50 gives 250 and age 99
    // gives 495; from 100 on the speed holds at 500.
    image.word(shot + object_record::private_54, 500);
    for (const Step s : {Step {0, 0}, Step {50, 250}, Step {99, 495}, Step {100, 500}, Step {3000, 500}}) {
        SCOPED_TRACE("age " + std::to_string(s.age));
        clock_at(behaviour_now + s.age);
        // Only age 0 is a start call, and the speed there is already worked out from the age,
        // giving 0.
        run(class4_behaviour, shot, s.age == 0);
        EXPECT_EQ(s32(shot + object_record::speed), s.speed);
        EXPECT_EQ(s32(shot + object_record::vel_x), s.speed * call(fixed_cos, Args().arg(0)).v0() / 4096) << "heading 0";
        EXPECT_EQ(s32(shot + object_record::vel_y), 0);
    }
}

TEST_F(ClassBehavioursTest, SlowingShotIsRemovedWhenItsAgeReachesItsLife) {
    definitions.define(class_player_shot, 2);
    image.word(definitions::class45_record::at(2) + definition_fields::lifetime, 1000);
    const std::uint32_t shot = make(class_player_shot, 2);
    // The target is larger than the lifetime so that the last unit of life still shows: (1000 -
    // 999) x 7000 / 1000 = 7. A target below 1000 would already have rounded to 0.
    image.word(shot + object_record::private_54, 7000).half(shot + object_record::heading, 1024);
    clock_at(behaviour_now + 999);
    run(class4_behaviour, shot);
    EXPECT_EQ(s32(shot + object_record::speed), 7) << "(life - age) x target / life, not yet 0";
    EXPECT_EQ(s32(shot + object_record::vel_y), 7 * call(fixed_sin, Args().arg(1024)).v0() / 4096);
    // The fraction of life used, out of 256: 255744 / 1000 = 255, just short of full.
    EXPECT_EQ(s32(shot + object_record::private_4c), (999 << 8) / 1000);
    EXPECT_EQ(image.read_byte(shot + object_record::remove), 0u);
    clock_at(behaviour_now + 1000);
    run(class4_behaviour, shot);
    EXPECT_EQ(image.read_byte(shot + object_record::remove), remove_now);
    // Running the formula at age 1000 would have given 0. The 7 left from the frame before shows
    // that the lifetime is tested first and ends the step.
    EXPECT_EQ(s32(shot + object_record::speed), 7) << "nothing else on the last frame";
}

// Age 0 has already reached a lifetime of 0. All four indices must therefore test the lifetime on
// the start call as well, before any other work.
TEST_F(ClassBehavioursTest, ALifetimeOfZeroRemovesOnTheFirstFrame) {
    for (std::uint32_t index = 0; index < 4; ++index) {
        SCOPED_TRACE("index " + std::to_string(index));
        definitions.define(class_player_shot, index);
        image.word(definitions::class45_record::at(index) + definition_fields::lifetime, 0);
        const std::uint32_t shot = make(class_player_shot, index);
        run(class4_behaviour, shot, true);
        EXPECT_EQ(image.read_byte(shot + object_record::remove), remove_now);
    }
}

TEST_F(ClassBehavioursTest, StagedShotPassesItsStageAndFadingShotItsFraction) {
    definitions.define(class_player_shot, 3);
    definitions.define(class_player_shot, 1);
    image.word(definitions::class45_record::at(3) + definition_fields::lifetime, 1000);
    image.word(definitions::class45_record::at(1) + definition_fields::lifetime, 1000);
    const std::uint32_t staged = make(class_player_shot, 3);
    harness::Fake& stage = fake_neighbour(address_of::instance_stub_b);
    // The life of 1000 falls into five stages of 200 units, so 199 is still stage 0, 200 begins
    // stage 1 and 999 is in stage 4.
    for (const std::uint32_t age : {0u, 199u, 200u, 999u}) {
        clock_at(behaviour_now + age);
        run(class4_behaviour, staged);
    }
    const std::int32_t instance = static_cast<std::int16_t>(image.read_half(staged + object_record::instance));
    // Every call passes the stage on, even when it has not changed, which is why stage 0 appears
    // twice.
    EXPECT_EQ(stage.arguments(), (std::vector<std::vector<std::uint32_t>> {{static_cast<std::uint32_t>(instance), 0},
                                     {static_cast<std::uint32_t>(instance), 0}, {static_cast<std::uint32_t>(instance), 1},
                                     {static_cast<std::uint32_t>(instance), 4}}));

    // Winds the clock back from 999, so that the fading shot, stamped with behaviour_now, starts
    // at age 0.
    clock_at(behaviour_now);
    const std::uint32_t fading = make(class_player_shot, 1);
    harness::Fake& start = fake_neighbour(address_of::instance_stub_a);
    run(class4_behaviour, fading, true);
    EXPECT_EQ(start.calls(), 1u);
    EXPECT_EQ(start.arguments().front().back(), 3u);
    clock_at(behaviour_now + 500);
    run(class4_behaviour, fading);
    EXPECT_EQ(start.calls(), 1u) << "only on the start call";
    // Half of its life is gone: 500 x 256 / 1000 = 128.
    EXPECT_EQ(s32(fading + object_record::private_4c), 128);
}

TEST_F(ClassBehavioursTest, ShotsInTheArenaRampUpMoveAndExpire) {
    // The routine's address goes into the definition because here the arena calls the behaviour
    // itself, once a frame, in place of the run helper.
    definitions.define(class_player_shot, 0, address_of::class4_behaviour).definition_class(4);
    image.word(definitions::class45_record::at(0) + definition_fields::lifetime, 200);
    const std::uint32_t shot = make(class_player_shot, 0, {0, 0, 0});
    image.word(shot + object_record::private_54, 300);
    std::int32_t last_x = 0;
    int frames = 0;
    // The class byte tells when the sweep has emptied the slot. The limit of 20 frames ends the
    // loop if the shot is never removed, and the frame count below then fails.
    while (image.read_byte(shot + object_record::object_class) == class_player_shot && frames < 20) {
        arena().run(1);
        ++frames;
        // Checked again because the frame just run may have removed the shot. last_x then keeps
        // the last position of the live shot.
        if (image.read_byte(shot + object_record::object_class) == class_player_shot) {
            const std::int32_t x = s32(shot + object_record::pos_x);
            // The first frame runs at age 0 with no speed, so x may stay equal but must not go
            // back.
            EXPECT_GE(x, last_x) << "frame " << frames;
            EXPECT_LE(s32(shot + object_record::speed), 300);
            last_x = x;
        }
    }
    EXPECT_GT(last_x, 0) << "it moved";
    EXPECT_EQ(frames, 14) << "frame 14 runs at age 13 x 16 = 208, the first past the lifetime: removed and swept";
    EXPECT_TRUE(arena().listed().empty());
}

} // namespace
