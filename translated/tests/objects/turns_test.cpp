// Timed turns, the steps the behaviours share (arming a callback, random
// angles) and the behaviour routine table against what the object-definition
// command installs.
#include "harness/arena.h"
#include "harness/definitions.h"
#include "harness/render_instances.h"

#include "objects/behaviours/behaviour_steps.h"

#include "talvex/translated.h"
#include "translated/game/clock.h"
#include "translated/game/definitions.h"
#include "translated/game/objects.h"
#include "translated/game/routines.h"

#include <string>
#include <vector>

namespace {

using namespace korvalis::game;
using namespace korvalis::game::objects;
using harness::Args;
namespace address_of = korvalis::address_of;

class TurnsTest : public harness::ObjectsTest {
protected:
    void SetUp() override {
        ObjectsTest::SetUp();
        arena().clock(10000, 0);
        object = arena().place(0, 0, {});
    }
    // A turn begun from heading `from` at speed `old_speed` to heading `to`
    // at `new_speed`, as a behaviour does it.
    void begin(std::int16_t from, std::int16_t to, std::int32_t old_speed, std::int32_t new_speed, std::int32_t turn_time) {
        image.half(object + object_record::heading, static_cast<std::uint16_t>(from));
        image.word(object + object_record::speed, static_cast<std::uint32_t>(old_speed));
        image.word(object + object_record::flags, flag_turn_request);
        call(object_turn_begin, Args().arg(object).arg(turn_time).arg(new_speed));
        // The new heading has to be written after the call, because object_turn_begin saves the
        // heading it finds as the old one. Set earlier, the turn would start and end at the same
        // angle.
        image.half(object + object_record::heading, static_cast<std::uint16_t>(to));
    }
    // Advances a turn by one frame of the given length. The turn time must be the one the turn
    // began with, as it is the divisor of the blend.
    void step(std::int32_t turn_time, std::uint32_t frame_time) {
        arena().clock(10000, frame_time);
        call(object_turn_step, Args().arg(object).arg(turn_time));
    }
    // The expected velocities use the game's own sine and cosine, with 4096 for 1, so they carry
    // the same rounding as the routine under test.
    std::int32_t cos(std::int32_t a) { return call(fixed_cos, Args().arg(a)).v0(); }
    std::int32_t sin(std::int32_t a) { return call(fixed_sin, Args().arg(a)).v0(); }
    std::int32_t s32(std::uint32_t a) const { return image.read_s32(a); }

    std::uint32_t object = 0;
};

TEST_F(TurnsTest, BeginKeepsTheOldHeadingAndSpeedAndConsumesTheRequest) {
    begin(300, 900, 70, 120, 400);
    EXPECT_EQ(static_cast<std::int16_t>(image.read_half(object + object_record::prev_heading)), 300);
    EXPECT_EQ(s32(object + object_record::prev_speed), 70);
    EXPECT_EQ(s32(object + object_record::speed), 120);
    EXPECT_EQ(s32(object + object_record::turn_left), 400);
    EXPECT_EQ(image.read_word(object + object_record::flags) & flag_turn_request, 0u);
}

TEST_F(TurnsTest, ABlendFrom4000To100RunsForwardThrough4096) {
    // The headings lie 3900 apart, more than half of the 4096 in a circle, so the shorter way
    // leads over the top and 100 is blended as 4196.
    begin(4000, 100, 100, 100, 1000);
    step(1000, 500);
    EXPECT_EQ(s32(object + object_record::turn_left), 500);
    EXPECT_EQ(rendered(object).rot_y, 4098) << "(4000 x 500 + 4196 x 500) / 1000, not backwards through 2048";
    // The two directions are weighted with the time left and the time done. Dividing by 1000 << 12
    // removes both the turn time and the 4096 scale of the cosines.
    EXPECT_EQ(s32(object + object_record::vel_x), 100 * (500 * cos(4000) + 500 * cos(4196)) / (1000 << 12));
    EXPECT_EQ(s32(object + object_record::vel_y), 100 * (500 * sin(4000) + 500 * sin(4196)) / (1000 << 12));
    // A check that does not repeat the formula: both headings point almost along x, so a turn the
    // short way keeps nearly all of the speed of 100.
    EXPECT_GT(s32(object + object_record::vel_x), 90);
}

TEST_F(TurnsTest, XScalesByTheOldSpeedAndYByTheNew) {
    // A quarter turn with different speeds separates the axes. After 100 of 400, x is about 600 x
    // 300 / 400 = 450 and y about 1000 x 100 / 400 = 250.
    begin(0, 1024, 600, 1000, 400);
    step(400, 100); // a quarter done
    EXPECT_EQ(s32(object + object_record::vel_x), 600 * (300 * cos(0) + 100 * cos(1024)) / (400 << 12));
    EXPECT_EQ(s32(object + object_record::vel_y), 1000 * (300 * sin(0) + 100 * sin(1024)) / (400 << 12));
    EXPECT_EQ(rendered(object).rot_y, 256);
}

TEST_F(TurnsTest, AFrameLongerThanTheTurnLeftEndsItOnTheNewHeading) {
    begin(0, 512, 600, 1000, 200);
    step(200, 150);
    // The time left must stop at 0 and not go to -50, since a negative weight would carry the
    // blend beyond the new heading.
    step(200, 100); // 50 were left
    EXPECT_EQ(s32(object + object_record::turn_left), 0);
    EXPECT_EQ(s32(object + object_record::vel_x), 600 * cos(512) / 4096);
    EXPECT_EQ(s32(object + object_record::vel_y), 1000 * sin(512) / 4096);
    EXPECT_EQ(rendered(object).rot_y, 512);
    EXPECT_EQ(static_cast<std::int16_t>(image.read_half(object + object_record::heading)), 512) << "the heading is the new one throughout";
}

TEST_F(TurnsTest, TheVelocityHelperLeavesTheInstanceAlone) {
    begin(0, 1024, 500, 500, 100);
    // A rotation that the turn could not produce by itself, so any write to the instance would
    // show.
    rendered(object).rot_y = 77;
    arena().clock(10000, 50);
    call(object_turn_velocity, Args().arg(object).arg(100));
    EXPECT_EQ(s32(object + object_record::turn_left), 50);
    EXPECT_EQ(s32(object + object_record::vel_y), 500 * (50 * sin(0) + 50 * sin(1024)) / (100 << 12));
    EXPECT_EQ(rendered(object).rot_y, 77);
}

TEST_F(TurnsTest, ATurnTimeOfZeroEndsTheTurnAtOnceInsteadOfDividingByZero) {
    // A burrower underground halves a turn time of 1.
    begin(1000, 2000, 300, 400, 0);
    // Both the turn time and the frame time are 0. The routine must go straight to the final
    // heading and speeds, since the blend would divide by 0.
    step(0, 0);
    EXPECT_EQ(s32(object + object_record::turn_left), 0);
    EXPECT_EQ(s32(object + object_record::vel_x), 300 * cos(2000) / 4096);
    EXPECT_EQ(s32(object + object_record::vel_y), 400 * sin(2000) / 4096);
    EXPECT_EQ(rendered(object).rot_y, 2000);
    // The velocity helper is called with the same zero divisor and has to give the same result.
    call(object_turn_velocity, Args().arg(object).arg(0));
    EXPECT_EQ(s32(object + object_record::vel_y), 400 * sin(2000) / 4096);
}

TEST_F(TurnsTest, ArmingRunsTheArmedCallbackFirst) {
    constexpr std::uint32_t pending = 0x80400400u; // a stand-in callback
    std::vector<std::string> order;
    fake_indirect(pending, [&](std::uint8_t* rdram, cpu_context* ctx) {
        order.push_back("pending");
        EXPECT_EQ(talvex::a0(ctx), object);
        // The flag must be down by now. Arming runs whatever is still armed, so a callback that
        // armed another one would otherwise start itself again.
        EXPECT_EQ(talvex::load_u32(rdram, object + object_record::flags) & flag_frame_callback_armed, 0u) << "disarmed before it runs";
    });
    image.word(object + object_record::flags, flag_frame_callback_armed).word(object + object_record::frame_callback, pending);
    // Once the pending callback has returned, its place is taken by the new one and the flag is up
    // again.
    call(anim_end_spawn_prepare, Args().arg(object)); // arms anim_end_spawn_child
    EXPECT_EQ(order, std::vector<std::string> {"pending"});
    EXPECT_EQ(image.read_word(object + object_record::frame_callback), address_of::anim_end_spawn_child);
    EXPECT_EQ(static_cast<std::int16_t>(image.read_half(object + object_record::callback_frame)), callback_at_end);
    EXPECT_NE(image.read_word(object + object_record::flags) & flag_frame_callback_armed, 0u);
}

TEST_F(TurnsTest, RandomAnglesLieIn0To4095) {
    // The low three bits are dropped before the remainder is taken: 7 gives 0, 0x7FF8 gives the
    // highest angle, 4095, and 0x8000 gives 4096, which wraps to 0.
    for (const std::uint32_t drawn : {0u, 7u, 0x7FFFFFFFu, 0x00007FF8u, 0x00008000u}) {
        fake(address_of::game_random, [drawn](std::uint8_t*, cpu_context* ctx) { talvex::ret_u32(ctx, drawn); });
        // random_angle is called directly as a C++ function, not through call(), so it needs a
        // context made by hand.
        cpu_context ctx = harness::make_context(rdram, Args());
        const std::int32_t angle = korvalis::behaviours::random_angle(rdram, &ctx);
        EXPECT_EQ(angle, static_cast<std::int32_t>((drawn >> 3) % 4096)) << drawn;
        EXPECT_GE(angle, 0);
        EXPECT_LE(angle, 4095);
    }
}

TEST_F(TurnsTest, TheRandomEventIsNeverDueWhileTimeStands) {
    // Shifted right by three this is 1050, and the remainder by 1000 is 50. The event is due when
    // that is below the frame time: at 51 but not at 50. At a frame time of 0 no remainder can be
    // lower.
    fake(address_of::game_random, [](std::uint8_t*, cpu_context* ctx) { talvex::ret_u32(ctx, 8 * 1000 + 8 * 50); });
    cpu_context ctx = harness::make_context(rdram, Args());
    arena().clock(10000, 51);
    EXPECT_TRUE(korvalis::behaviours::random_event_due(rdram, &ctx, 1000));
    arena().clock(10000, 50);
    EXPECT_FALSE(korvalis::behaviours::random_event_due(rdram, &ctx, 1000));
    arena().clock(10000, 0);
    EXPECT_FALSE(korvalis::behaviours::random_event_due(rdram, &ctx, 1000));
}

TEST_F(TurnsTest, TheSpareBehaviourDoesNothing) {
    const std::vector<std::uint8_t> before = image.read_bytes(object, object_record::size);
    // Drops the calls traced during set-up, so an empty trace afterwards speaks for this one call.
    clear_trace();
    call(behaviour_idle_spare, Args().arg(object).arg(1));
    EXPECT_EQ(image.read_bytes(object, object_record::size), before);
    EXPECT_TRUE(trace().empty());
}

// The table the behaviours are written against is the one the definition
// command installs.
class BehaviourTableTest : public harness::defs::DefinitionTest {
protected:
    void SetUp() override {
        DefinitionTest::SetUp();
        harness::defs::DefinitionImage().load(rdram);
        image.word(boss_group_index_word, static_cast<std::uint32_t>(-1));
    }
};

TEST_F(BehaviourTableTest, EveryClassAndBehaviourIdGetsTheTablesRoutine) {
    for (std::uint32_t cls = 0; cls < definitions::class_count; ++cls) {
        // The number of indexes tried depends on the class: all of class 0, one for classes 2 and
        // 8, and four for the others.
        const std::uint32_t indexes = cls == 0 ? definitions::class0_record::count : (cls == 2 || cls == 8 ? 1 : 4);
        for (std::uint32_t index = 0; index < indexes; ++index) {
            // The command makes the record it sets up the current one. The routine it installed is
            // then read from there and compared with the table's answer for the same pair.
            command(defscript_begin_object, {cls, index});
            const std::uint32_t record = image.read_word(definitions::current_record_word);
            EXPECT_EQ(image.read_word(record + definitions::record::behaviour), korvalis::behaviours::behaviour_routine(cls, index))
                << "class " << cls << " index " << index;
        }
    }
    // A class 0 index without a routine is answered with 0, not with whatever follows in the
    // table.
    EXPECT_EQ(korvalis::behaviours::behaviour_routine(0, 36), 0u);
}

} // namespace
