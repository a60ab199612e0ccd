// The class-9 props by definition index and age, the blast's explosion
// chain, trail segments and their parents, the fly-away prop and the hop of
// thrown debris.
#include "enemy_families_test.h"

#include "translated/game/collisions.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace enemy_test;

// Runs the class-9 behaviour routine on effect objects of a chosen definition index and age, then
// checks what it wrote to the object record and the render instance. The fixture's prop backdates
// an object's stamp, step makes one call with or without the start flag, and seen turns one of the
// Seen kinds into a number so that one table can compare unlike fields. The later tests move the
// clock between calls, or first set up a player, a parent object or a faked spawner. The expected
// numbers rest on the timing words written in SetUp.
enum class Seen { z, scale, progress, removal, rot_x, rot_y, phase };

class Class9PropsTest : public EnemyFamiliesTest {
protected:
    void SetUp() override {
        EnemyFamiliesTest::SetUp();
        // These words are divisors in the expected values: with a fade time of 1000, index 19 at
        // age 500 shows 500 x 256 / 1000 = 128. Changing one means working the table out again.
        image.word(prop_fade_time_word, 1000).word(prop_spin_period_word, 2048).word(smoke_growth_period_word, 4096);
        image.word(collisions::bonus_popup_offset_word, 1000); // the smoke's lifetime
        // Index 151 spins by this clock and not by its age, which is why its row expects 5000 &
        // 0xFFF = 904 at age 10.
        image.word(clock::now_word, 5000);
    }
    // The age counts back from the constant enemy_now, not from the current clock. After clock_at
    // has moved on, the object is older than the number given here.
    std::uint32_t prop(std::uint32_t index, std::uint32_t age, harness::Vec3 at = {}) {
        return make(class_effect, index, at, enemy_now - age);
    }
    void step(std::uint32_t o, bool start = false) { run(address_of::class9_behaviour, o, start); }
    double seen(std::uint32_t o, Seen what) {
        switch (what) {
        case Seen::z:
            return s32(o + object_record::pos_z);
        case Seen::scale:
            // Undoes the conversion to a render scale, taking a definition scale of 256: a factor
            // of 1000 is held as 1000 x 256 / 40960 = 6.25 and reads back as 1000.
            return rendered(o).scale * 40960.0 / 256.0; // in units of the definition scale
        case Seen::progress:
            return s32(o + object_record::private_4c);
        case Seen::removal:
            return removal(o);
        case Seen::rot_x:
            return rendered(o).rot_x;
        case Seen::rot_y:
            return rendered(o).rot_y;
        case Seen::phase:
            return s32(o + object_record::anim_phase);
        }
        return 0;
    }
};

// Each row is one call on a fresh object. Rows come in pairs around a limit where the exact frame
// matters, as with index 24, which stays at age 499 and goes at 500. The divisions drop the
// remainder: index 25 at 501 gives 3 x 501 x 1024 / 10 = 153907, and index 35 at 1499 gives 1499 x
// 256 / 1500 = 255.
TEST_F(Class9PropsTest, EachIndexRunsItsSubBehaviourByAge) {
    struct Case {
        std::uint32_t index;
        std::uint32_t age;
        bool start;
        Seen what;
        double expected;
        const char* why;
    };
    const Case cases[] = {
        {4, 900, false, Seen::z, 8100, "tumbling debris at its peak"},
        {138, 900, false, Seen::rot_x, 3600, "tumbling: 4e"},
        {4, 1799, false, Seen::removal, 0, "still tumbling"},
        {218, 1800, false, Seen::removal, remove_now, "landed"},
        {10, 100, false, Seen::z, 2000, "smoke rises 20e"},
        {11, 100, false, Seen::rot_y, 66, "smoke turns ((100 x 4096 / 2048) / 3)"},
        {12, 100, false, Seen::scale, 1000, "smoke grows 5e x 8192 / 4096"},
        {33, 100, true, Seen::z, 77, "no smoke step on a start call"},
        {14, 1001, false, Seen::removal, remove_now, "smoke past its lifetime"},
        {19, 500, false, Seen::progress, 128, "half faded"},
        {143, 1000, false, Seen::removal, remove_now, "fade over"},
        {24, 499, false, Seen::removal, 0, "500-unit prop"},
        {24, 500, false, Seen::removal, remove_now, "500-unit prop"},
        {25, 100, false, Seen::scale, 30720, "blast grows 3e x 1024 / 10"},
        {25, 501, false, Seen::scale, 153907, "a removed blast still grows this frame"},
        {137, 501, false, Seen::removal, remove_now, "blast over"},
        {32, 250, false, Seen::progress, 128, "blast progress e x 256 / 500"},
        {32, 250, false, Seen::rot_y, 250, "blast heading e"},
        {35, 1499, false, Seen::progress, 255, "puff"},
        {35, 1500, false, Seen::removal, remove_now, "puff over"},
        {36, 1666, false, Seen::scale, 1666 * 3000, "flash, L = 1000 x 5 / 3"},
        {36, 1667, false, Seen::removal, remove_now, "flash over"},
        {36, 1667, true, Seen::removal, 0, "no flash step on a start call"},
        {151, 10, false, Seen::rot_y, 5000 & 0xFFF, "real-time clock spin"},
        {232, 1000, false, Seen::rot_y, 625, "age spin 5e >> 3"},
        {48, 5000, false, Seen::removal, 0, "index 48 never changes"},
        {48, 5000, false, Seen::z, 77, "index 48 never changes"},
        {187, 375, false, Seen::progress, 128, "expanding debris"},
        {187, 375, false, Seen::phase, 128, "expanding debris"},
        {187, 375, false, Seen::scale, 10000, "expanding: e x 20000 / 750"},
        {187, 750, false, Seen::removal, remove_now, "expanded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + " at " + std::to_string(c.age) + ": " + c.why);
        // The height of 77 marks an untouched object. Smoke at age 100 reads 2000 and not 2077, so
        // its rise replaces the starting height, while rows expecting 77 show that nothing was
        // written.
        const std::uint32_t o = prop(c.index, c.age, {0, 0, 77});
        // Cleared so that a scale row can pass only if this step wrote the scale.
        rendered(o).scale = 0.0f;
        step(o, c.start);
        // The tolerance is relative, so a row expecting 0 must match exactly, and the largest
        // value, 4998000, may be off by about 5.
        EXPECT_NEAR(seen(o, c.what), c.expected, c.expected * 1e-6) << "the scale passes through a float";
    }
}

// The three words are divisors, so zero needs its own answer: the turn and the growth become 0,
// and the fade counts as finished at age 0. The rise does not use them and still gives 20 x 100 =
// 2000.
TEST_F(Class9PropsTest, ZeroFadeSpinAndGrowthWordsGiveStepsOfZero) {
    image.word(prop_fade_time_word, 0).word(prop_spin_period_word, 0).word(smoke_growth_period_word, 0);
    const std::uint32_t smoke = prop(13, 100, {0, 0, 5});
    // A value other than 0, so that the 0 below proves the step wrote the heading.
    rendered(smoke).rot_y = 99;
    step(smoke);
    EXPECT_EQ(rendered(smoke).rot_y, 0);
    EXPECT_FLOAT_EQ(rendered(smoke).scale, 0.0f);
    EXPECT_EQ(s32(smoke + object_record::pos_z), 2000);
    const std::uint32_t prop23 = prop(23, 0);
    step(prop23, true);
    clock_at(enemy_now + 500);
    step(prop23);
    EXPECT_EQ(rendered(prop23).rot_y, 0);
    const std::uint32_t fade = prop(19, 0);
    step(fade);
    EXPECT_EQ(removal(fade), remove_now) << "a fade of no length is over";
}

// A full turn is 4096. The player at the origin lies on the -x side of a prop at x = 1000, which
// is half a turn, 2048. The call without a player comes first, while 123 is still there to be
// kept.
TEST_F(Class9PropsTest, APropFacingThePlayerTurnsToHimAndKeepsItsHeadingWithoutOne) {
    const std::uint32_t o = prop(42, 0, {1000, 0, 0});
    rendered(o).rot_y = 123;
    set_player_object(0);
    step(o);
    EXPECT_EQ(rendered(o).rot_y, 123);
    player_at({0, 0, 0});
    step(o);
    EXPECT_EQ(rendered(o).rot_y, 2048);
}

// The count in +0x54 is the state here: 3 makes the blast ask for an explosion with 2, one less.
// It is cleared only when the spawner returns an object, so a refusal leaves it at 3 for the next
// frame and a success ends the chain.
TEST_F(Class9PropsTest, ABlastChainsOneExplosionAtTwoHundredFiftyTwoRetriedWhileRefused) {
    std::vector<std::uint32_t> chains;
    std::uint32_t answer = 0;
    fake_indirect(address_of::boss_explosion_spawn, [&](std::uint8_t*, cpu_context* ctx) {
        chains.push_back(talvex::a0(ctx));
        talvex::ret_u32(ctx, answer);
    });
    // 3 x 251 x 1024 is 0xBC400 itself: the chain waits for the first age
    // past it.
    const std::uint32_t o = prop(32, 251);
    image.word(o + object_record::private_54, 3);
    step(o);
    EXPECT_TRUE(chains.empty());
    // The age is now 252, and 3 x 252 x 1024 = 774144 is past the threshold of 771072.
    clock_at(enemy_now + 1);
    step(o);
    EXPECT_EQ(chains, (std::vector<std::uint32_t> {2}));
    EXPECT_EQ(s32(o + object_record::private_54), 3) << "refused: tried again";
    clock_at(enemy_now + 2);
    answer = 0x80100000u;
    step(o);
    EXPECT_EQ(chains, (std::vector<std::uint32_t> {2, 2}));
    EXPECT_EQ(s32(o + object_record::private_54), 0);
    clock_at(enemy_now + 3);
    step(o);
    EXPECT_EQ(chains.size(), 2u) << "once";

    // Aged 303 by now, because the clock stands at enemy_now + 3. That is well past 252, so only
    // the index can be holding the chain back.
    const std::uint32_t plain = prop(25, 300);
    image.word(plain + object_record::private_54, 3);
    step(plain);
    EXPECT_EQ(chains.size(), 2u) << "index 25 never chains";
}

// The segment sits behind its parent, half a turn from the parent's heading: 1024 + 2048 = 3072
// points along -y, so it lands near (5000, 4600). Its phase goes through 0, 85 and 170 by age
// modulo 3.
TEST_F(Class9PropsTest, ATrailSegmentFollowsItsParentAndGoesWhenTheParentSlotHoldsSomethingElse) {
    definitions.ensure(class_enemy_shot, 6);
    image.word(definitions::class45_record::at(6) + definitions::record::lifetime, 3000);
    const std::uint32_t parent = arena().place(class_enemy_shot, 6, {5000, 6000, 0});
    image.half(parent + object_record::heading, 1024);
    const std::uint32_t segment = prop(188, 100);
    image.word(segment + object_record::parent, parent).word(segment + object_record::private_54, 2);
    step(segment);
    EXPECT_EQ(removal(segment), 0);
    const std::int32_t behind = call_at(address_of::fixed_sin, Args().arg(1024u + 2048u)).v0();
    EXPECT_EQ(s32(segment + object_record::pos_x), 5000 + call_at(address_of::fixed_cos, Args().arg(3072u)).v0() * 1400 / 4096);
    EXPECT_EQ(s32(segment + object_record::pos_y), 6000 + behind * 1400 / 4096) << "2 x 2 x 350 units behind";
    EXPECT_EQ(s32(segment + object_record::anim_phase), (100 % 3) * 85);

    // The parent goes; its slot is taken by an object of another class.
    image.byte(parent + object_record::remove, remove_now);
    // The sweep has to run before the new object is made, since it frees the parent's slot. The
    // segment's stored address then points at a live object of the wrong class.
    call(objects_sweep_removed);
    const std::uint32_t reused = make(class_enemy, 2, {});
    ASSERT_EQ(reused, parent) << "the freed slot is the one taken";
    step(segment);
    EXPECT_EQ(removal(segment), remove_now);

    // Its parent is live and of the right class, so age alone can remove it: 3001 against a
    // lifetime of 3000.
    const std::uint32_t late = prop(188, 3001);
    image.word(late + object_record::parent, arena().place(class_enemy_shot, 6, {}));
    step(late);
    EXPECT_EQ(removal(late), remove_now) << "past the parent definition's lifetime";
}

// The start call aims the prop and keeps its position, then it turns on the spot until age 1000.
// At 999 the turn is 1998 / 3 = 666. Speed is set only from age 1000 on.
TEST_F(Class9PropsTest, AFlyAwayPropTurnsForAThousandUnitsThenLeavesTowardTheLowerWall) {
    const std::uint32_t o = prop(23, 0, {3000, 100, 0});
    step(o, true);
    EXPECT_EQ(heading(o), 3072) << "straight down to (3000, -30900)";
    EXPECT_EQ(s32(o + object_record::private_54), 3000);
    EXPECT_EQ(s32(o + object_record::private_54 + 4), 100);
    clock_at(enemy_now + 999);
    step(o);
    EXPECT_EQ(s32(o + object_record::speed), 0);
    EXPECT_EQ(rendered(o).rot_y, ((999 * 4096 / 2048) & 0xFFF) / 3);
    clock_at(enemy_now + 1000);
    // The flag delays the departure without cancelling it. Once it is cleared, the next call at
    // the same age sets the speed, so the launch does not depend on meeting age 1000 exactly.
    image.word(o + object_record::flags, 0x200);
    step(o);
    EXPECT_EQ(s32(o + object_record::speed), 0) << "held by flag 0x200";
    image.word(o + object_record::flags, 0);
    step(o);
    EXPECT_EQ(s32(o + object_record::speed), 60);
    EXPECT_EQ(s32(o + object_record::vel_x), 0);
    // A speed of 60 along heading 3072 gives nearly -60 on y; the bound leaves room for rounding
    // in the sine.
    EXPECT_LT(s32(o + object_record::vel_y), -55);
}

// Height is compared at matching ages on either side of the middle, 500 and 1500, so the test asks
// for a symmetric hop without fixing its formula. Age 2000 is still part of the hop; 2001 is the
// first age that removes.
TEST_F(Class9PropsTest, ThrownDebrisHopsOnceOverTwoThousandUnitsThenGoes) {
    for (const std::uint32_t index : {189u, 190u}) {
        SCOPED_TRACE(index);
        const std::uint32_t o = prop(index, 0);
        std::vector<std::int32_t> heights;
        for (const std::uint32_t age : {0u, 500u, 1000u, 1500u, 2000u}) {
            // Also winds the clock back to enemy_now for the second index, whose prop is stamped
            // with that time.
            clock_at(enemy_now + age);
            step(o);
            ASSERT_EQ(removal(o), 0) << age;
            heights.push_back(s32(o + object_record::pos_z));
        }
        EXPECT_EQ(heights.front(), 0);
        EXPECT_GT(heights[2], 4990) << "5000 units high half way";
        EXPECT_GT(heights[1], 3000);
        EXPECT_NEAR(heights[1], heights[3], 10) << "rises and falls alike";
        EXPECT_LE(heights.back(), 5) << "back down at 2000";
        clock_at(enemy_now + 2001);
        step(o);
        EXPECT_EQ(removal(o), remove_now);
    }
}

} // namespace
