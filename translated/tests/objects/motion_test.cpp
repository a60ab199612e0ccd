// The motion and animation pass: integration by definition class, the
// class-0 freeze, cached animations and sequences, frame advance with its
// sound, callback and wrap, and the frame shown.
#include "harness/arena.h"
#include "harness/render_instances.h"

#include "talvex/translated.h"
#include "translated/game/clock.h"
#include "translated/game/objects.h"
#include "translated/game/routines.h"

#include <vector>

namespace {

using namespace korvalis::game;
using namespace korvalis::game::objects;
using harness::ArenaScenario;
using harness::Lines;
using harness::render_instances;
namespace address_of = korvalis::address_of;

constexpr std::uint32_t callback = 0x80400200u; // a stand-in routine address

// Fixture for one object pass at a time: a test defines an animation, places objects, pokes their
// records, calls run() and compares both the record and the render instance. The two are kept
// apart in the checks because the pass may change one without the other.
class MotionPassTest : public harness::ObjectsTest {
protected:
    void SetUp() override {
        ObjectsTest::SetUp();
        // With the stamp at 0 the clock is 100000 units past it, well beyond the freeze, so class
        // 0 moves unless a test sets a nearer stamp. The frame time of 12 is the multiplier in the
        // expected distances.
        arena().clock(100000, 12).freeze_stamp(0);
    }
    std::int32_t s32(std::uint32_t o, std::uint32_t field) const { return image.read_s32(o + field); }
    std::int32_t instance(std::uint32_t o) const { return static_cast<std::int16_t>(image.read_half(o + object_record::instance)); }
    void run() { arena().run(1, ArenaScenario::update); }
    // The flag is added to those already set, so arming doesn't disturb a hold or a freeze. The
    // frame is either a frame number or callback_at_end, stored as the same 16 bits.
    void arm(std::uint32_t o, std::int16_t frame) {
        image.half(o + object_record::callback_frame, static_cast<std::uint16_t>(frame))
            .word(o + object_record::frame_callback, callback)
            .word(o + object_record::flags, image.read_word(o + object_record::flags) | flag_frame_callback_armed);
    }
};

TEST_F(MotionPassTest, PositionsMoveByDefinitionClass) {
    const struct {
        const char* what;
        std::uint8_t cls;
        std::uint8_t definition_class;
        std::int32_t speed_option;
        float k1;
        std::int32_t velocity;
        std::int32_t moved;
    } cases[] = {
        {"class 1: integer motion, no factor", 1, 1, 0, 0.5f, 5, 60},
        {"class 0, speed option 10: factor 1", 0, 0, 10, 0.5f, 5, 60},
        {"class 0, speed option 0: factor 0.5", 0, 0, 0, 0.5f, 5, 30},
        {"class 5 as class 0", 5, 5, 4, 0.5f, 5, 42}, // 0.7 x 60 = 42.000004
        {"class 4: K1 as base", 4, 4, 0, 0.25f, 5, 15},
        {"class 2: truncation toward zero", 2, 2, 0, 0.79f, -1, -9}, // -9.48 and 9.48
        {"class 9: integer motion", 9, 9, 10, 0.5f, -7, -84},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        arena().speed_option(c.speed_option).constants(1400.0f, c.k1, 0.5f);
        definitions.define(c.cls, 3).definition_class(c.definition_class);
        // The z velocity is the negative of x, so each case also checks that both signs truncate
        // alike: 9.48 gives 9 and -9.48 gives -9, where rounding down would give -10.
        const std::uint32_t o = arena().place(c.cls, 3, {0, 0, 0}, {c.velocity, 2 * c.velocity, -c.velocity});
        run();
        EXPECT_EQ(s32(o, object_record::pos_x), c.moved);
        EXPECT_EQ(s32(o, object_record::pos_z), -c.moved);
        EXPECT_EQ(rendered(o).position[0], static_cast<float>(c.moved)) << "pushed to the instance";
        // Sweeps the object away so that the next case starts without it.
        image.byte(o + object_record::remove, 1);
        arena().run(1, ArenaScenario::sweep);
    }
}

TEST_F(MotionPassTest, NegativeMotionTruncatesTowardZero) {
    // Frame time 10 with a factor of 0.79 makes a step of 7.9 for a velocity of 1.
    arena().speed_option(0).constants(1400.0f, 0.79f, 0.5f).clock(100000, 10);
    definitions.define(4, 1).definition_class(2);
    const std::uint32_t o = arena().place(4, 1, {0, 0}, {-1, 1});
    run();
    EXPECT_EQ(s32(o, object_record::pos_x), -7) << "-7.9";
    EXPECT_EQ(s32(o, object_record::pos_y), 7);

    // The sum is truncated, not the step: from 1000 the same step is a move
    // of 8.
    image.word(o + object_record::pos_x, 1000);
    run();
    // Truncating the step first would give 1000 - 7 = 993.
    EXPECT_EQ(s32(o, object_record::pos_x), 992) << "1000 - 7.9 = 992.1";
}

TEST_F(MotionPassTest, AtFrameTimeZeroNothingAdvancesButTheInstanceIsRefreshed) {
    arena().clock(100000, 0);
    const std::uint32_t moving = arena().place(1, 2, {500, 600}, {9, 0});
    const std::uint32_t resting = arena().place(1, 2, {700, 800});
    const std::uint32_t enemy = arena().place(0, 2, {900, 1000});
    for (const std::uint32_t o : {moving, resting, enemy}) {
        image.word(o + object_record::pos_x, image.read_word(o + object_record::pos_x) + 1); // behind the instance's back
        // Phase 0x310 is frame 3 plus a fraction of 0x10 in the low byte. The instance's frame is
        // zeroed next, so the 3 expected later must come from this pass.
        image.word(o + object_record::anim_phase, 0x310);
        rendered(o).frame = 0;
    }
    // Five frames keep frame 3 inside the animation.
    render_instances().set_frame_count(definitions.ensure(1, 2).address(), 0, 5);
    render_instances().set_frame_count(definitions.ensure(0, 2).address(), 0, 5);
    run();
    EXPECT_EQ(s32(moving, object_record::pos_x), 501);
    EXPECT_EQ(s32(moving, object_record::anim_phase), 0x310);
    EXPECT_EQ(rendered(moving).position[0], 501.0f) << "a moving object's instance is refreshed";
    // The record says 701 by now, but the instance still shows the 700 it was placed with: a
    // resting object of this class isn't pushed again.
    EXPECT_EQ(rendered(resting).position[0], 700.0f) << "a resting object of class 1 is not";
    EXPECT_EQ(rendered(enemy).position[0], 901.0f) << "class 0 always is";
    for (const std::uint32_t o : {moving, resting, enemy}) {
        EXPECT_EQ(rendered(o).frame, 3) << "the shown frame is set";
    }
    EXPECT_EQ(image.read_word(object_update_count), 3u);
}

TEST_F(MotionPassTest, ClassZeroStandsStillAfterTheFreezeStampUnlessInAnimationOneOrNine) {
    // The clock is 1000 units past the stamp, inside the freeze; the end of the test uses 1301
    // units, where class 0 moves again.
    arena().clock(5000, 10).freeze_stamp(4000);
    const auto def = definitions.define(0, 4).animation(1).animation(9);
    render_instances().set_frame_count(def.address(), 0, 20);
    const std::uint32_t still = arena().place(0, 4, {0, 0}, {3, 0});
    const std::uint32_t out = arena().place(0, 4, {0, 0}, {3, 0});
    const std::uint32_t appearing = arena().place(0, 4, {0, 0}, {3, 0});
    const std::uint32_t prop = arena().place(1, 4, {0, 0}, {3, 0});
    // Animations 1 and 9 are exempt from the freeze. These two objects differ from the still one
    // in nothing else.
    image.byte(out + object_record::animation, 1).byte(appearing + object_record::animation, 9);
    run(); // 1000 units after the stamp
    EXPECT_EQ(s32(still, object_record::pos_x), 0);
    EXPECT_EQ(s32(still, object_record::anim_phase), 256) << "no animation either";
    for (const std::uint32_t o : {out, appearing}) {
        EXPECT_EQ(s32(o, object_record::pos_x), 15);
        // Ten units at 256 each add ten frames to the starting phase of 256, giving frame 11 of
        // 20, so no wrap interferes.
        EXPECT_EQ(s32(o, object_record::anim_phase), 256 + 2560);
    }
    // Class 1 moves the full 3 x 10 = 30, while the exempt class-0 objects move half of that.
    EXPECT_EQ(s32(prop, object_record::pos_x), 30) << "other classes move";
    EXPECT_EQ(image.read_word(object_update_count), 4u) << "counted all the same";

    arena().clock(4000 + 1301, 10);
    run();
    EXPECT_EQ(s32(still, object_record::pos_x), 15) << "1301 units on it moves";
}

TEST_F(MotionPassTest, HoldsCachedAnimationsAndSequencesReplaceMotion) {
    const auto def = definitions.define(1, 5).animation(2, {.cached_slot = 6});
    render_instances().set_frame_count(def.address(), 0, 20);
    auto& cached = fake_neighbour(address_of::apply_cached_animation);
    const std::uint32_t held = arena().place(1, 5, {0, 0}, {4, 0});
    const std::uint32_t posed = arena().place(1, 5, {0, 0}, {4, 0});
    const std::uint32_t driven = arena().place(1, 5, {0, 0}, {4, 0});
    // The extra bit 0x4 shows that the pass clears just the hold and leaves the other flags.
    image.word(held + object_record::flags, flag_hold_motion | 0x4);
    image.byte(posed + object_record::animation, 2).word(posed + object_record::anim_phase, 0x512);
    // A running sequence owns the position, so the velocity of 4 must have no effect, though the
    // phase goes on.
    rendered(driven).sequence_mode = 1;
    run();
    EXPECT_EQ(s32(held, object_record::pos_x), 0);
    EXPECT_EQ(image.read_word(held + object_record::flags), 0x4u) << "the hold lasts one frame";
    EXPECT_EQ(s32(posed, object_record::pos_x), 0);
    EXPECT_EQ(cached.arguments(), (std::vector<std::vector<std::uint32_t>> {{5, 6, posed}}));
    EXPECT_EQ(s32(driven, object_record::pos_x), 0);
    EXPECT_EQ(s32(driven, object_record::anim_phase), 256 + 12 * 256) << "the animation still advances";
    run();
    // With the hold gone the object moves by 4 x 12 = 48.
    EXPECT_EQ(s32(held, object_record::pos_x), 48);
}

TEST_F(MotionPassTest, TheSoundOfAFramePlaysOnceWhenTheFrameIsReached) {
    arena().clock(100000, 4);
    // Rate 64 over a frame time of 4 adds 256, exactly one frame per pass. The fast definition
    // keeps the default rate, which adds 1024, four frames per pass.
    const auto slow = definitions.define(3, 0).animation(0, {.rate = 64, .sound_cue = 40, .sound_frame = 3});
    const auto fast = definitions.define(3, 1).animation(0, {.sound_cue = 41, .sound_frame = 3});
    // A hundred frames keep both animations from wrapping, which would bring frame 3 round again.
    render_instances().set_frame_count(slow.address(), 0, 100);
    render_instances().set_frame_count(fast.address(), 0, 100);
    auto& sfx = fake_neighbour(address_of::play_sfx);
    const std::uint32_t o = arena().place(3, 0, {0, 0});
    // A placed object starts at phase 256, frame 1; starting from 0 leaves two silent passes
    // before frame 3.
    image.word(o + object_record::anim_phase, 0);
    std::vector<std::size_t> calls;
    for (int f = 0; f < 4; ++f) {
        run(); // one frame per pass: 0 -> 1 -> 2 -> 3 -> 4
        calls.push_back(sfx.calls());
    }
    EXPECT_EQ(calls, (std::vector<std::size_t> {0, 0, 1, 1})) << "crossed from frame 2 to 3";

    // Rate 256: four frames a pass, from frame 1 to 5 at once.
    image.byte(o + object_record::remove, 1);
    arena().run(1, ArenaScenario::sweep);
    arena().place(3, 1, {0, 0});
    // Frame 3 is jumped over in the first pass, from 1 to 5, and the cue still sounds. The other
    // four passes lie beyond it and add no call.
    arena().run(5, ArenaScenario::update);
    EXPECT_EQ(sfx.arguments(), (std::vector<std::vector<std::uint32_t>> {{40, 0, 1, 0}, {41, 0, 1, 0}}));
}

TEST_F(MotionPassTest, AnAnimationWrapsToFrameOnePlusTheOverrun) {
    arena().clock(100000, 2);
    const auto def = definitions.define(7, 0);
    render_instances().set_frame_count(def.address(), 0, 4);
    const std::uint32_t o = arena().place(7, 0, {0, 0});
    // The fraction 0x17 is there to show that a wrap changes the frame number and keeps the low
    // byte.
    image.word(o + object_record::anim_phase, 3 * 256 + 0x17);
    run(); // frame 3 + 2 = 5 -> (5 mod 4) + 1 = 2
    EXPECT_EQ(s32(o, object_record::anim_phase), 2 * 256 + 0x17);
    EXPECT_EQ(rendered(o).frame, 2);

    image.word(o + object_record::flags, flag_animation_frozen).word(o + object_record::anim_phase, 3 * 256);
    // Different from the record's frame 3, so the check below proves that a frozen animation still
    // has its frame written to the instance.
    rendered(o).frame = 1;
    run();
    EXPECT_EQ(s32(o, object_record::anim_phase), 3 * 256) << "frozen";
    EXPECT_EQ(rendered(o).frame, 3) << "still shown";
}

TEST_F(MotionPassTest, ACallbackAtTheEndRunsExactlyOnceAndTheFlashEnds) {
    arena().clock(100000, 1);
    const auto def = definitions.define(1, 8).animation(0, {.render_kind = 12});
    render_instances().set_frame_count(def.address(), 0, 3);
    auto& cb = fake_routine("callback", callback, 1);
    const std::uint32_t o = arena().place(1, 8, {0, 0});
    arm(o, callback_at_end);
    // Set by hand; when the animation ends, the pass must put back the kind 12 named in its
    // definition.
    rendered(o).render_kind = render_kind_flash;
    std::vector<std::size_t> calls;
    // The animation goes 1 -> 2 -> 3, ends in the second pass and restarts at frame 1. It ends
    // again in the fourth pass, where a callback left armed would run a second time.
    for (int f = 0; f < 5; ++f) {
        run();
        calls.push_back(cb.calls());
    }
    EXPECT_EQ(calls, (std::vector<std::size_t> {0, 1, 1, 1, 1})) << "frame 3 reaches the count of 3";
    EXPECT_EQ(cb.arguments()[0], std::vector<std::uint32_t> {o});
    EXPECT_EQ(rendered(o).render_kind, 12) << "the flash gave way to the animation's kind";
    EXPECT_EQ(image.read_word(o + object_record::flags) & flag_frame_callback_armed, 0u);
}

TEST_F(MotionPassTest, ACallbackAtAFrameFiresThereAndMayArmItselfForTheEnd) {
    arena().clock(100000, 1);
    const auto def = definitions.define(1, 9);
    render_instances().set_frame_count(def.address(), 0, 4);
    std::vector<std::int32_t> phases;
    fake_routine("callback", callback, 1, [&](std::uint8_t* rdram, cpu_context* ctx) {
        const std::uint32_t o = talvex::a0(ctx);
        phases.push_back(talvex::load_s32(rdram, o + object_record::anim_phase));
        // Arming again from inside the callback works because the pass doesn't clear the armed
        // flag after the callback returns. Doing it on the first call alone limits the test to two
        // firings.
        if (phases.size() == 1) {
            arm(o, callback_at_end); // again, for the end
        }
    });
    const std::uint32_t o = arena().place(1, 9, {0, 0});
    arm(o, 2);
    // The passes reach frames 2, 3 and 4, the last wrapping to frame 1, so the second recorded
    // phase is 256. The fourth pass reaches frame 2 with nothing armed.
    arena().run(4, ArenaScenario::update);
    // Frame 2 fires it (phase 2 x 256); at frame 4 the animation ends and the
    // re-armed callback fires after the wrap.
    EXPECT_EQ(phases, (std::vector<std::int32_t> {2 * 256, 256}));
}

TEST_F(MotionPassTest, ACallbackThatChangesTheAnimationIsWrappedByTheNewFrameCount) {
    arena().clock(100000, 3);
    // Rate 0 for the new animation. It has 2 frames against the 10 of animation 0, in which frame
    // 4 would not wrap.
    const auto def = definitions.define(1, 10).animation(1, {.rate = 0});
    render_instances().set_frame_count(def.address(), 0, 10);
    render_instances().set_frame_count(def.address(), 1, 2);
    // Calls the translated object_set_animation on the object passed to the callback, so the
    // animation changes in the middle of the pass, between the frame advance and the wrap.
    fake_routine("callback", callback, 1,
        [&](std::uint8_t*, cpu_context* ctx) { talvex::call(rdram, ctx, object_set_animation, talvex::a0(ctx), 1, 0); });
    const std::uint32_t o = arena().place(1, 10, {0, 0});
    arm(o, 3);
    run(); // frame 1 -> 4: the callback selects animation 1 (2 frames), so frame 4 wraps
    EXPECT_EQ(image.read_byte(o + object_record::animation), 1u);
    // 4 mod 2 is 0, plus one is frame 1: phase 256.
    EXPECT_EQ(s32(o, object_record::anim_phase), (4 % 2) * 256 + 256);
}

} // namespace
