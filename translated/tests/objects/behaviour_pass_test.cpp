// The behaviour pass: who is driven, the appearance and disappearance
// transitions with their looks, the two-player targeting around each call,
// and the attachment pairs.
#include "harness/arena.h"
#include "harness/render_instances.h"

#include "native_hooks/hooks.h"
#include "native_hooks/settings.h"
#include "talvex/translated.h"
#include "translated/game/clock.h"
#include "translated/game/flow.h"
#include "translated/game/objects.h"
#include "translated/game/players.h"
#include "translated/game/routines.h"

#include <bit>
#include <vector>

namespace {

using namespace korvalis::game;
using namespace korvalis::game::objects;
using harness::ArenaScenario;
using harness::Args;
using harness::render_instances;
namespace address_of = korvalis::address_of;

constexpr std::uint32_t behaviour_routine = 0x80400300u; // a stand-in routine address

class BehaviourPassTest : public harness::ObjectsTest {
protected:
    void SetUp() override {
        ObjectsTest::SetUp();
        // Frames run at 10000, 10100, 10200 and so on. A freeze stamp of 0 lies 10000 units back,
        // so class 0 is driven unless a test moves the stamp.
        arena().clock(10000, 100).freeze_stamp(0);
        // Records the object and a second argument, which in these tests is 1 on the call that
        // starts a behaviour after an appearance and 0 otherwise.
        behaviour = &fake_routine("behaviour", behaviour_routine, 2);
    }
    void TearDown() override {
        native_hooks::test_hooks::reset_native_hooks();
        ObjectsTest::TearDown();
    }
    // Gives the definition the recording fake as its behaviour. ensure() keeps what an existing
    // definition already holds, so the scale a test sets on (1, 5) is still there for objects
    // placed later.
    std::uint32_t place(std::uint8_t cls, std::uint32_t index, harness::Vec3 p = {}) {
        definitions.ensure(cls, index).behaviour(behaviour_routine);
        return arena().place(cls, index, p);
    }
    // Puts the object into a transition that begins now: its progress is counted from the stamp,
    // so t is 0 on the next frame if the clock is not moved. Disappearing replaces the whole flags
    // word; otherwise the flags stay as they are.
    void transition(std::uint32_t o, std::uint8_t mode, bool disappear = false) {
        image.byte(o + object_record::animation, animation_transition).byte(o + object_record::transition_mode, mode);
        image.word(o + object_record::stamp, image.read_word(clock::game_time));
        if (disappear) {
            image.word(o + object_record::flags, flag_disappearing);
        }
    }
    void run(int frames = 1) { arena().run(frames, ArenaScenario::behaviours); }
    harness::Fake* behaviour = nullptr;
};

TEST_F(BehaviourPassTest, EveryObjectIsDrivenOnceAFrameInListOrder) {
    const std::uint32_t a = place(1, 0);
    const std::uint32_t b = place(3, 0);
    // The old count of 77 must not carry over: two calls adding 5 each give 10, where a kept count
    // would give 87.
    image.word(behaviour_call_count, 77);
    behaviour->then([](std::uint8_t* rdram, cpu_context*) {
        talvex::store_u32(rdram, behaviour_call_count, talvex::load_u32(rdram, behaviour_call_count) + 5);
    });
    run();
    // New objects go to the front of the list, so b, placed last, is driven first.
    EXPECT_EQ(behaviour->arguments(), (std::vector<std::vector<std::uint32_t>> {{b, 0}, {a, 0}}));
    EXPECT_EQ(image.read_word(previous_behaviour_call_count), 10u) << "counted from 0 in each pass";
}

TEST_F(BehaviourPassTest, ClassZeroIsFrozenAfterTheFreezeStamp) {
    // The two frames lie 1300 and 1400 units after this stamp, so the first falls inside the
    // freeze and the second outside it. The prop, being of class 1, is driven in both.
    arena().freeze_stamp(10000 - 1300);
    const std::uint32_t enemy = place(0, 3);
    const std::uint32_t prop = place(1, 3);
    run(); // 1300 units after the stamp
    EXPECT_EQ(behaviour->arguments(), (std::vector<std::vector<std::uint32_t>> {{prop, 0}}));
    run(); // 1400
    EXPECT_EQ(behaviour->arguments().back(), (std::vector<std::uint32_t> {enemy, 0}));
}

TEST_F(BehaviourPassTest, AnAppearanceShowsItsLookForThreeHundredUnitsThenStartsTheBehaviour) {
    const std::uint32_t o = place(1, 2);
    transition(o, 1);
    rendered(o).visible = 0;
    run(3); // t = 0, 100, 200
    EXPECT_EQ(behaviour->calls(), 0u);
    EXPECT_EQ(rendered(o).render_kind, render_kind_transition);
    EXPECT_EQ(rendered(o).visible, 1);
    EXPECT_EQ(image.read_byte(o + object_record::animation), animation_transition);

    run(); // t = 300
    EXPECT_EQ(image.read_byte(o + object_record::animation), 0u);
    EXPECT_EQ(image.read_word(o + object_record::stamp), 10300u) << "the clock of that frame";
    EXPECT_EQ(rendered(o).render_kind, 0) << "animation 0's kind";
    EXPECT_EQ(behaviour->arguments(), (std::vector<std::vector<std::uint32_t>> {{o, 1}}));
    run();
    EXPECT_EQ(behaviour->arguments().back(), (std::vector<std::uint32_t> {o, 0}));
}

TEST_F(BehaviourPassTest, ScaledAppearanceEndsHiddenAndStartsOnTheNextFrame) {
    const std::uint32_t o = place(7, 1);
    // In mode 2 the frame at t = 300 hides the object and clears the mode instead of starting it;
    // the behaviour begins on the frame after, at t = 400.
    transition(o, 2);
    run(3);
    run(); // t = 300: hidden, mode 0
    EXPECT_EQ(rendered(o).visible, 0);
    EXPECT_EQ(image.read_byte(o + object_record::transition_mode), 0u);
    EXPECT_EQ(image.read_byte(o + object_record::animation), animation_transition);
    EXPECT_EQ(behaviour->calls(), 0u);
    run();
    EXPECT_EQ(image.read_byte(o + object_record::animation), 0u);
    EXPECT_EQ(rendered(o).visible, 0) << "still hidden";
    EXPECT_EQ(behaviour->arguments(), (std::vector<std::vector<std::uint32_t>> {{o, 1}}));
}

TEST_F(BehaviourPassTest, ClassZeroDefinitionOneEndsItsAppearanceInAnimationEight) {
    // Animation 8 is defined here because this object's appearance ends in it, not in animation 0.
    // The fourth frame below is t = 300, and it brings neither a behaviour call nor a new stamp.
    definitions.define(0, 1, behaviour_routine).animation(8, {.render_kind = 44});
    const std::uint32_t o = arena().place(0, 1, {});
    transition(o, 1);
    run(4);
    EXPECT_EQ(image.read_byte(o + object_record::animation), 8u);
    EXPECT_EQ(image.read_word(o + object_record::stamp), 10000u) << "no new stamp";
    EXPECT_EQ(behaviour->calls(), 0u);
}

TEST_F(BehaviourPassTest, ADisappearanceEndsHiddenAndStaysInTransition) {
    const std::uint32_t o = place(3, 1);
    transition(o, 3, true);
    image.word(o + object_record::anim_phase, 0x999);
    std::vector<float> scales;
    for (int f = 0; f < 3; ++f) {
        // Reset before each frame, so a frame that did not set the scale would show as -1. The
        // expected 25.6 is (256 << 12) / 40960.
        rendered(o).scale = -1.0f;
        run();
        scales.push_back(rendered(o).scale);
    }
    EXPECT_EQ(scales, (std::vector<float> {25.6f, 25.6f, 25.6f})) << "mode 3: the definition's own scale";
    run(2);
    EXPECT_EQ(rendered(o).visible, 0);
    EXPECT_EQ(image.read_s32(o + object_record::anim_phase), 256);
    EXPECT_EQ(image.read_byte(o + object_record::animation), animation_transition);
    EXPECT_EQ(behaviour->calls(), 0u);
}

TEST_F(BehaviourPassTest, TransitionLooksAndTheirProgress) {
    const std::uint32_t o = place(1, 5);
    definitions.ensure(1, 5).scale(300);
    // Mode 2 at each progress: 4096 - (sin(1024 - p) / 4) x 4 x S, over 40960.
    for (const std::int32_t progress : {0, 1, 512, 1000, 1024}) {
        SCOPED_TRACE(progress);
        rendered(o).visible = 0;
        EXPECT_EQ(call(object_set_transition_look, Args().arg(o).arg(0x102).arg(progress)).v0(), 2) << "the mode as a byte";
        // The sine is divided by 4 and multiplied back, which drops its remainder: 1023 would
        // become 255 and then 1020. Cancelling the two would change the scale. At progress 1024
        // the sine is 0 and the scale 0.1.
        const std::int32_t s4 = call_at(address_of::fixed_sin, Args().arg(1024 - progress)).v0() / 4;
        EXPECT_EQ(rendered(o).scale, static_cast<float>(4096 - s4 * 4 * 300) / 40960.0f);
        EXPECT_EQ(rendered(o).visible, 1);
        EXPECT_EQ(image.read_byte(o + object_record::transition_mode), 2u);
    }
    EXPECT_EQ(call(object_set_transition_look, Args().arg(o).arg(0).arg(5)).v0(), 0);
    EXPECT_EQ(rendered(o).visible, 0);
    EXPECT_EQ(call(object_set_transition_look, Args().arg(o).arg(9).arg(5)).v0(), 9);
    EXPECT_EQ(rendered(o).scale, static_cast<float>(300 << 12) / 40960.0f);

    // The pass's progress: ((300 - t) x 1024) / 300 appearing, (t x 1024) /
    // 300 disappearing.
    const std::uint32_t appearing = place(1, 5);
    // Both objects are stamped at 10000, before the clock moves to 10037, which makes t 37 for
    // each. Moving the clock first would leave t at 0.
    transition(appearing, 2);
    const std::uint32_t leaving = place(1, 5);
    transition(leaving, 2, true);
    // From here on this fake records the calls in place of the instance model, so the checks of
    // rendered(o).scale have to come before it. The scale arrives as raw float bits, hence the
    // bit_cast.
    auto& looks = fake_routine("instance_set_scale", address_of::instance_set_scale, 2);
    arena().clock(10000 + 37, 100);
    run();
    const auto expect_scale = [&](std::size_t call, std::int32_t progress) {
        const std::int32_t s4 = call_at(address_of::fixed_sin, Args().arg(1024 - progress)).v0() / 4;
        EXPECT_EQ(looks.arguments()[call][1], std::bit_cast<std::uint32_t>(static_cast<float>(4096 - s4 * 4 * 300) / 40960.0f));
    };
    ASSERT_EQ(looks.calls(), 2u);
    // Integer division gives 37888 / 300 = 126 for the leaving object and 269312 / 300 = 897 for
    // the appearing one.
    expect_scale(0, 37 * 1024 / 300);         // leaving (newest first)
    expect_scale(1, (300 - 37) * 1024 / 300); // appearing
}

TEST_F(BehaviourPassTest, WithBothPlayersAtOnceEachBehaviourSeesTheNearerPlayer) {
    const std::uint32_t current = flow::game_record::field(flow::game_record::current_player);
    image.word(flow::game_record::field(flow::game_record::play_mode), 3).word(current, 0);
    for (std::uint32_t n = 0; n < 2; ++n) {
        const std::uint32_t p = place(2, 0, {n == 0 ? -10000 : 10000, 0});
        image.word(players::player_record::at(n) + players::player_record::object, p)
            .word(players::player_record::at(n) + players::player_record::lives, 3);
    }
    // This prop is 1000 units from the second player and 19000 from the first. Placed last, it is
    // the first one driven; the two players follow, giving three calls.
    const std::uint32_t near_second = place(1, 0, {9000, 0});
    std::vector<std::pair<std::uint32_t, std::int32_t>> seen;
    behaviour->then([&](std::uint8_t* rdram, cpu_context* ctx) { seen.emplace_back(talvex::a0(ctx), talvex::load_s32(rdram, current)); });
    run();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], std::make_pair(near_second, 1));
    EXPECT_EQ(image.read_s32(current), 0) << "restored after each call";
}

TEST_F(BehaviourPassTest, AttachmentsHoldForOneFrameAndFollowAfterTheWalls) {
    const std::uint32_t leader = place(1, 0, {29900, 100});
    std::vector<std::uint32_t> followers;
    for (int i = 0; i < 21; ++i) {
        followers.push_back(place(9, 0, {0, 0}));
    }
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(call(object_attach, Args().arg(followers[static_cast<std::size_t>(i)]).arg(leader)).v0(), 1);
    }
    EXPECT_EQ(call(object_attach, Args().arg(followers[20]).arg(leader)).v0(), 0) << "the 21st";
    // The behaviour pass empties the pairs, so there is room again and the follower refused before
    // is accepted.
    run();
    EXPECT_EQ(image.read_word(attachment_pair::at(19) + attachment_pair::follower), 0u) << "emptied by the pass";
    EXPECT_EQ(call(object_attach, Args().arg(followers[20]).arg(leader)).v0(), 1);

    // In the frame: walls clamp the leader (radius 1000) first; the follower
    // then takes the clamped position, and is not clamped itself even when
    // its own radius would put it past the wall.
    const std::uint32_t follower = followers[20];
    // The wall is at 30000: the leader stops at 30000 - 1000 = 29000, and a follower clamped by
    // its own radius would stop at 28000.
    image.half(leader + object_record::radius, 1000).half(follower + object_record::radius, 2000);
    image.word(leader + object_record::pos_x, 29900);
    // The behaviour pass is left out because it would empty the pair made just above.
    arena().run(1, ArenaScenario::walls | ArenaScenario::follow);
    EXPECT_EQ(image.read_s32(follower + object_record::pos_x), 29000);
    EXPECT_EQ(image.read_s32(follower + object_record::pos_y), 100);
    EXPECT_EQ(rendered(follower).position[0], 29000.0f);

    // A follower attached twice follows the later pair.
    const std::uint32_t other = place(1, 0, {-500, -600});
    // The earlier pair would put the follower at 29000, so -500 shows that the later one wins.
    call(object_attach, Args().arg(follower).arg(other));
    call(attached_objects_follow);
    EXPECT_EQ(image.read_s32(follower + object_record::pos_x), -500);
}

} // namespace
