// The collision routines' shared helpers: the health exchange, the two
// pushes, the lane test, the effects at a contact and the stand-in routines.
#include "collision_routines_test.h"

namespace {

using namespace collision_tests;

class CollisionHelpersTest : public CollisionTest {
protected:
    std::uint32_t with_radius(std::uint32_t o, std::int16_t r) {
        image.half(o + object_record::radius, static_cast<std::uint16_t>(r));
        return o;
    }
    void push(std::uint32_t a, std::uint32_t b, std::int32_t sa, std::int32_t sb) {
        call(objects_push_apart, Args().arg(a).arg(b).arg(sa).arg(sb).arg(contact_a).arg(contact_b));
    }
    std::int32_t x(std::uint32_t o) const { return s32(o + object_record::pos_x); }
    std::int32_t y(std::uint32_t o) const { return s32(o + object_record::pos_y); }
};

TEST_F(CollisionHelpersTest, StrengthExchangeTakesEachOthersHealthWithNegativeAsZero) {
    struct Case {
        std::int16_t a, b, a_after, b_after;
    };
    for (const Case c : {Case {30, 10, 20, -20}, Case {-5, 10, -10, 10}, Case {10, -5, 10, -10}}) {
        const std::uint32_t a = enemy(0, c.a);
        const std::uint32_t b = shot(0, c.b);
        call(strength_exchange, Args().arg(a).arg(b));
        EXPECT_EQ(health(a), c.a_after) << c.a << " vs " << c.b;
        EXPECT_EQ(health(b), c.b_after) << c.a << " vs " << c.b;
    }
}

TEST_F(CollisionHelpersTest, PushApartOnlyBelowTheRadiusSumAndByTheShares) {
    const std::uint32_t a = with_radius(enemy(0, 10), 300);
    const std::uint32_t b = with_radius(enemy(1, 10), 200);
    // At exactly the radius sum nothing moves and no motion step is held.
    points(1500, 2000, 1000, 2000);
    push(a, b, 100, 0);
    EXPECT_EQ(x(a), 1000);
    EXPECT_EQ(x(b), 1000);
    EXPECT_EQ(image.read_word(a + object_record::flags) & flag_hold_motion, 0u);
    // One closer: a takes the whole push of 401 away from b's contact
    // point (scaled by the game's unit cosine, 4095 / 4096); b is put on its
    // own contact point.
    const std::int32_t unit = call(fixed_cos, Args().arg(0)).v0();
    points(1499, 2000, 1000, 2000);
    push(a, b, 100, 0);
    EXPECT_EQ(x(a), 1499 + 401 * unit / 4096);
    EXPECT_EQ(y(a), 2000);
    EXPECT_EQ(x(b), 1000);
    EXPECT_NE(image.read_word(a + object_record::flags) & flag_hold_motion, 0u);
    EXPECT_NE(image.read_word(b + object_record::flags) & flag_hold_motion, 0u);
    // Shares of 0 and 0 count as 1 and 1: half each; along y this time.
    points(0, 300, 0, 0);
    push(a, b, 0, 0);
    EXPECT_EQ(y(a), 300 + (200 + 400) * unit / (2 * 4096));
    EXPECT_EQ(y(b), -((200 + 400) * unit / (2 * 4096)));
}

// The push times the unit cosine (4095) times a share of 100 passes 2^31
// from a push of 5245 on: two objects of radius 3000 closer than 1156 (share
// 100 is what player vs boss, player vs solid blocks and enemy vs boss use).
// Each still goes the whole of its share of the push away from the other,
// on its own side.
TEST_F(CollisionHelpersTest, PushApartHoldsBeyondWhereA32BitProductWouldWrap) {
    const std::uint32_t a = with_radius(enemy(0, 10), 3000);
    const std::uint32_t b = with_radius(enemy(1, 10), 3000);
    struct Case {
        std::int32_t ax, ay; // A's contact point; B's is at the origin
        std::int32_t share_a, share_b;
        std::int32_t a_x, a_y, b_x, b_y;
    };
    const Case cases[] = {
        {1156, 0, 100, 0, 1156 + 5242, 0, 0, 0},     // push 5244: the last one that fits 32 bits
        {1155, 0, 100, 0, 1155 + 5243, 0, 0, 0},     // push 5245: the first one that would wrap
        {1000, 0, 100, 0, 1000 + 5398, 0, 0, 0},     // push 5400
        {1000, 0, 100, 1, 1000 + 5345, 0, -53, 0},   // 100/101 and 1/101
        {1000, 0, 10, 10, 1000 + 2699, 0, -2699, 0}, // halves never came near the wrap
        {-1000, 0, 100, 0, -1000 - 5398, 0, 0, 0},   // A on the other side: a negative cosine
        {0, 1000, 100, 1, 0, 1000 + 5345, 0, -53},   // along y
        {0, -1000, 100, 1, 0, -1000 - 5345, 0, 53},
    };
    for (const Case& c : cases) {
        points(c.ax, c.ay, 0, 0);
        push(a, b, c.share_a, c.share_b);
        EXPECT_EQ(x(a), c.a_x) << c.ax << ", " << c.ay << " shares " << c.share_a << "/" << c.share_b;
        EXPECT_EQ(y(a), c.a_y) << c.ax << ", " << c.ay << " shares " << c.share_a << "/" << c.share_b;
        EXPECT_EQ(x(b), c.b_x) << c.ax << ", " << c.ay << " shares " << c.share_a << "/" << c.share_b;
        EXPECT_EQ(y(b), c.b_y) << c.ax << ", " << c.ay << " shares " << c.share_a << "/" << c.share_b;
    }
}

TEST_F(CollisionHelpersTest, PushOutOfSquareTreatsEachAxisAndLeavesALevelAxis) {
    const std::uint32_t f = with_radius(enemy(1, 10), 100);
    // Radius sum 400: half side 600.
    const std::uint32_t m = with_radius(object(class_enemy, 0, 10, {1000, 2100, 0}), 300);
    call(object_push_out_of_square, Args().arg(m).arg(f));
    EXPECT_EQ(x(m), 1000); // dx = 0
    EXPECT_EQ(y(m), 2600);
    image.word(m + object_record::pos_x, 900).word(m + object_record::pos_y, 1950);
    call(object_push_out_of_square, Args().arg(m).arg(f));
    EXPECT_EQ(x(m), 400); // deep inside: to the corner
    EXPECT_EQ(y(m), 1400);
    image.word(m + object_record::pos_x, 1600).word(m + object_record::pos_y, 2700);
    call(object_push_out_of_square, Args().arg(m).arg(f));
    EXPECT_EQ(x(m), 1600); // outside on both axes
    EXPECT_EQ(y(m), 2700);
}

// The render instance is moved once for each axis that moved, and not at
// all when nothing moved (it keeps the position it was last shown at).
TEST_F(CollisionHelpersTest, PushOutOfSquareShowsOnlyAMovedAxis) {
    const std::uint32_t f = with_radius(enemy(1, 10), 100);
    const std::uint32_t m = with_radius(object(class_enemy, 0, 10, {1000, 2000, 0}), 300);
    struct Case {
        std::int32_t x, y;
        std::size_t shown;
    };
    for (const Case c : {Case {1600, 2700, 0}, Case {1000, 2100, 1}, Case {900, 1950, 2}}) {
        image.word(m + object_record::pos_x, static_cast<std::uint32_t>(c.x))
            .word(m + object_record::pos_y, static_cast<std::uint32_t>(c.y));
        rendered(m).position[0] = 7.0f;
        clear_trace();
        call(object_push_out_of_square, Args().arg(m).arg(f));
        EXPECT_EQ(calls_of("instance_set_position").size(), c.shown) << c.x << ", " << c.y;
        if (c.shown == 0) {
            EXPECT_EQ(rendered(m).position[0], 7.0f) << "an object outside the square is not shown again";
        }
    }
}

TEST_F(CollisionHelpersTest, LaneAxisFollowsTheHeading) {
    const std::uint32_t a = enemy(0, 10); // at (1000, 2000)
    const std::uint32_t b = enemy(1, 10);
    struct Case {
        std::int16_t heading;
        std::int32_t bx, by, in_lane;
    };
    for (const Case c : {Case {0, 1499, 9000, 1}, Case {0, 1500, 2000, 0}, Case {0, 501, 2000, 1}, Case {2048, 9000, 1501, 1},
             Case {2048, 1000, 2500, 0}, Case {1, 1000, 2499, 1}}) {
        image.half(a + object_record::heading, static_cast<std::uint16_t>(c.heading));
        image.word(b + object_record::pos_x, static_cast<std::uint32_t>(c.bx)).word(b + object_record::pos_y, static_cast<std::uint32_t>(c.by));
        EXPECT_EQ(call(object_in_lane, Args().arg(a).arg(b)).v0(), c.in_lane) << c.heading << " " << c.bx << "," << c.by;
    }
}

TEST_F(CollisionHelpersTest, EffectsAreStartedAndPlacedForTheShotDraw) {
    points(300, -400);
    call(effect_spawn_at_point, Args().arg(19).arg(contact_a));
    const std::uint32_t spark = arena().listed().front();
    EXPECT_EQ(started, std::vector<std::uint32_t>({spark}));
    EXPECT_EQ(s32(spark + object_record::pos_x), 300);
    EXPECT_EQ(s32(spark + object_record::pos_y), -400);
    EXPECT_EQ(s32(spark + object_record::pos_z), collisions::contact_effect_height);
    EXPECT_EQ(image.read_word(spark + object_record::draw_routine), address_of::draw_object_sprite);

    const std::uint32_t s = shot(0, 10);
    image.half(s + object_record::heading, static_cast<std::uint16_t>(-100));
    call(effect_spawn_oriented, Args().arg(s));
    const std::uint32_t oriented = arena().listed().front();
    EXPECT_EQ(effects(), std::vector<std::uint32_t>({19, 133}));
    EXPECT_EQ(s16(oriented + object_record::heading), -100);
    EXPECT_EQ(s32(oriented + object_record::pos_x), 1100);
    EXPECT_EQ(image.read_word(oriented + object_record::draw_routine), address_of::draw_object_sprite);
    EXPECT_EQ(started.size(), 2u);
}

TEST_F(CollisionHelpersTest, TeleportArrivalTakesThePadsPositionAndArmsTheWalk) {
    const std::uint32_t pad = object(class_prop, 8, 10, {-7000, 8000, 0});
    const std::uint32_t o = enemy(0, 10);
    image.word(o + object_record::parent, player).word(player + collisions::player_teleport_pad, pad);
    call(anim_end_teleport_arrive, Args().arg(o));
    EXPECT_EQ(byte(o + object_record::animation), 6);
    EXPECT_EQ(s32(o + object_record::pos_x), -7000);
    EXPECT_EQ(s32(o + object_record::pos_y), 8000);
    EXPECT_EQ(s32(o + object_record::stamp), static_cast<std::int32_t>(collision_now));
    EXPECT_EQ(image.read_word(o + object_record::frame_callback), address_of::anim_end_resume_walk);
    EXPECT_EQ(s16(o + object_record::callback_frame), callback_at_end);
}

TEST_F(CollisionHelpersTest, UninstalledStandInsFreeTheFirstObjectAtTheSweep) {
    const std::uint32_t a = enemy(0, 10);
    const std::uint32_t b = enemy(1, 10);
    EXPECT_EQ(collide(collide_stub_one, a, b), 1u);
    EXPECT_EQ(collide(collide_stub_one_b, a, b), 1u);
    EXPECT_EQ(byte(a + object_record::remove), 0); // the pass applies the result
}

} // namespace

namespace {

using namespace collision_tests;

class OverlapReportTest : public CollisionTest {};

TEST_F(OverlapReportTest, WritesTheScaledDistanceAndReturnsItPerRadiusSource) {
    definitions.ensure(class_enemy, 0).radius_source(30);
    definitions.ensure(class_enemy, 1).radius_source(20);
    const std::uint32_t a = enemy(0, 10);
    const std::uint32_t b = enemy(1, 10);
    constexpr std::uint32_t out = contact_b + 0x20;
    points(300, 400, 0, 0);
    const std::int32_t q = call(collision_overlap_report, Args().arg(a).arg(b).arg(contact_a).arg(contact_b).arg(out)).v0();
    EXPECT_EQ(s32(out), 100 * 500);
    EXPECT_EQ(q, 100 * 500 / 50);
}

} // namespace
