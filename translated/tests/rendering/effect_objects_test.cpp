// Effect objects: the draw routine each spawned kind gets, the wall the
// wall hit lands on, the lifetime's end, the bounded random number and the
// bearing and distance between two objects.
#include "harness/game_data.h"
#include "harness/harness.h"

#include "translated/game/clock.h"
#include "translated/game/objects.h"
#include "translated/game/rendering.h"
#include "translated/game/routines.h"

#include "talvex/translated.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using namespace korvalis::game;
namespace address_of = korvalis::address_of;
namespace effect_record = objects::object_record;
using harness::Args;

// Guest addresses of the spawning object and of the record the object_create fake hands out. They
// must not overlap: the fake clears the record at created before it reads the position through its
// third argument, which points into the source.
constexpr std::uint32_t source = 0x80300000u;
constexpr std::uint32_t created = 0x80301000u;
constexpr std::int16_t created_instance = 7;

// Replaces object_create with a fake that answers one fixed record, so whatever a spawn routine
// writes can be read back at a known address. Each spawn overwrites the one before, so a test
// checks its results before the next call.
class EffectObjectsTest : public harness::TranslatedTest {
protected:
    void SetUp() override {
        TranslatedTest::SetUp();
        harness::game_data::write_all(image);
        creations_ = fake_routine("object_create", address_of::object_create, 3, [](std::uint8_t* rdram, cpu_context* ctx) {
            // Clearing the whole record on each call keeps a later table row from passing on
            // values left by an earlier one.
            for (std::uint32_t k = 0; k < effect_record::size; k += 4) {
                talvex::store_u32(rdram, created + k, 0);
            }
            // The position is copied unchanged, height included. A height of 0 found after a spawn
            // from a source at 900 or 4000 was therefore written by the spawn routine, not by this
            // fake.
            for (std::uint32_t k = 0; k < 12; k += 4) {
                talvex::store_u32(rdram, created + effect_record::pos_x + k, talvex::load_u32(rdram, talvex::a2(ctx) + k));
            }
            // The wall hit test finds the turned render instance through this index.
            talvex::store_u16(rdram, created + effect_record::instance, static_cast<std::uint16_t>(created_instance));
            talvex::ret_u32(ctx, created);
        });
    }
    // The margin goes into the source's radius halfword, where effect_spawn_wall_hit takes its
    // distance to the walls from.
    void source_at(std::int32_t x, std::int32_t y, std::int32_t z, std::int16_t margin = 0) {
        image.words(
            source + effect_record::pos_x, {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), static_cast<std::uint32_t>(z)});
        image.half(source + effect_record::radius, static_cast<std::uint16_t>(margin));
    }
    // Reads a full signed word of the created record; narrower fields such as heading and remove
    // need read_half or read_byte instead.
    std::int32_t field(std::uint32_t offset) const { return image.read_s32(created + offset); }

    harness::Fake creations_;
};

// Kinds 6 and 7 lie past the table's end and -1 below its start, so both bounds are tried; each
// falls back to the routine of kind 0.
TEST_F(EffectObjectsTest, EachKindGetsItsShapeAndKindsOutsideTheTableTheRing) {
    const struct {
        std::int32_t kind;
        std::uint32_t routine;
    } rows[] = {
        {0, address_of::draw_effect_shock_ring},
        {1, address_of::draw_effect_starburst},
        {2, address_of::draw_effect_jagged_ring},
        {3, address_of::draw_effect_star_ring},
        {4, address_of::draw_effect_glow_band},
        {5, address_of::draw_effect_cylinder},
        {6, address_of::draw_effect_shock_ring},
        {7, address_of::draw_effect_shock_ring},
        {-1, address_of::draw_effect_shock_ring},
    };
    source_at(-500, 700, 900);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        EXPECT_EQ(call(effect_spawn, Args().arg(source).arg(row.kind)).v0_u32(), created);
        EXPECT_EQ(image.read_word(created + effect_record::draw_routine), row.routine);
        EXPECT_EQ(image.read_word(created + effect_record::behaviour), address_of::effect_lifetime);
        EXPECT_EQ(field(effect_record::private_50), 240);
        EXPECT_EQ(field(effect_record::pos_x), -500);
        EXPECT_EQ(field(effect_record::pos_z), 0) << "the effect's own height word is ground level";
        EXPECT_EQ(field(effect_record::private_4c), 0);
        // The fake records its calls across all rows, so the last entry belongs to this row. The
        // third argument is the address of the source's position, not a copy of it.
        EXPECT_EQ(creations_.arguments().back(),
            (std::vector<std::uint32_t> {objects::class_effect, rendering::effect_definition, source + effect_record::pos_x}));
    }
}

TEST_F(EffectObjectsTest, AFullPoolSpawnsNothing) {
    // Zero is object_create's answer when no record is free, and both spawn routines must pass it
    // on to their caller.
    creations_.instead([](std::uint8_t*, cpu_context* ctx) { talvex::ret_u32(ctx, 0); });
    source_at(0, 0, 0);
    EXPECT_EQ(call(effect_spawn, Args().arg(source).arg(1)).v0_u32(), 0u);
    EXPECT_EQ(call(effect_spawn_wall_hit, Args().arg(source)).v0_u32(), 0u);
}

// A hit moves the effect onto the wall and leaves the other coordinate alone: y = -29950 with
// margin 50 meets 50 - 30000, so y becomes -30000 and the heading 1024.
TEST_F(EffectObjectsTest, TheWallHitLandsOnTheFirstWallWithinTheMargin) {
    // Walls in the order x low, x high, y low, y high, each test inclusive;
    // away from the walls the heading is 512 for a positive x * y, else 1536.
    const struct {
        std::int32_t x, y;
        std::int16_t margin;
        std::int32_t heading, x_after, y_after;
    } rows[] = {
        {-29900, 500, 100, 0, -30000, 500},    // exactly at m - 30000
        {-29899, 500, 100, 1536, -29899, 500}, // one unit inside: no wall
        {29900, -20, 100, 0, 30000, -20},
        {800, -29950, 50, 1024, 800, -30000},
        {-800, 29950, 50, 1024, -800, 30000},
        {-29990, 29990, 20, 0, -30000, 29990}, // a corner takes the x wall
        {100, 200, 0, 512, 100, 200},
        {-100, 200, 0, 1536, -100, 200},
        {0, 200, 0, 1536, 0, 200},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.x << ", " << row.y);
        source_at(row.x, row.y, 4000, row.margin);
        EXPECT_EQ(call(effect_spawn_wall_hit, Args().arg(source)).v0_u32(), created);
        const std::int32_t heading = row.heading;
        EXPECT_EQ(static_cast<std::int16_t>(image.read_half(created + effect_record::heading)), heading);
        EXPECT_EQ(field(effect_record::pos_x), row.x_after);
        EXPECT_EQ(field(effect_record::pos_y), row.y_after);
        EXPECT_EQ(field(effect_record::pos_z), 0);
        EXPECT_EQ(image.read_word(created + effect_record::draw_routine), address_of::draw_effect_wall_ring);
        EXPECT_EQ(image.read_word(created + effect_record::behaviour), address_of::effect_lifetime);
        EXPECT_EQ(field(effect_record::private_50), 240);
        // The instance is turned by the same heading (stored as 1024 - heading).
        const std::uint32_t instance = rendering::render_instance::at(created_instance);
        // The mask wraps a negative angle into one turn of 4096: heading 1536 gives -512, stored
        // as 3584. It also drops bit 1, which is clear in the headings used here.
        EXPECT_EQ(image.read_s32(instance + rendering::render_instance::integer_angle + 4), (1024 - heading) & 0xFFD);
    }
}

TEST_F(EffectObjectsTest, AnEffectIsMarkedForRemovalInTheRunItsLifetimeGoesNegative) {
    image.word(clock::frame_time, 10);
    image.word(created + effect_record::private_50, 240)
        .word(created + effect_record::private_4c, 0)
        .byte(created + effect_record::remove, 0);
    // Each run takes frame_time from private_50 but adds just 1 to private_4c, so after 25 runs of
    // 10 the first holds -10 and the second 25.
    for (int run = 1; run <= 24; ++run) {
        call(::effect_lifetime, Args().arg(created));
    }
    EXPECT_EQ(image.read_byte(created + effect_record::remove), 0) << "240 - 24 x 10 = 0 is not below zero";
    call(::effect_lifetime, Args().arg(created));
    EXPECT_EQ(image.read_byte(created + effect_record::remove), 2);
    EXPECT_EQ(field(effect_record::private_4c), 25);
    EXPECT_EQ(field(effect_record::private_50), -10);
}

// The result is the lower bound plus the draw modulo the span, so the upper bound is never
// reached: for -10 and 10, a draw of 25 gives -10 + 25 mod 20 = -5.
TEST_F(EffectObjectsTest, RandomInRangeTakesEitherOrderOfBoundsAndAnswersAnEqualBound) {
    const struct {
        std::int32_t p, q;
        std::uint32_t r;
        std::int32_t expected;
    } rows[] = {
        {0, 50, 0, 0}, {0, 50, 49, 49}, {0, 50, 0x3FFFFFFF, 0x3FFFFFFF % 50}, {5, 2, 0, 2}, {5, 2, 7, 3}, // 2 + 7 mod 3
        {-10, 10, 25, -5}, {7, 7, 12345, 7}, // no room: the bound, and the draw still taken
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.p << ", " << row.q);
        // A new fake for each row starts the call count at zero, so the check below sees this
        // row's single draw.
        harness::Fake random = fake_routine("game_random", address_of::game_random, 0).returns(row.r);
        EXPECT_EQ(call(random_in_range, Args().arg(row.p).arg(row.q)).v0(), row.expected);
        EXPECT_EQ(random.calls(), 1u);
    }
}

// The bearing is the direction from the second object to the first, less the second's heading,
// with 4096 units to a turn: straight along y is 1024, which a heading of 1024 brings to 0. The
// distance stops at 32768, the root of 2^30: 30000 squared is still below that, 40000 squared is
// above.
TEST_F(EffectObjectsTest, BearingAndDistanceFromTheSecondObjectsHeading) {
    constexpr std::uint32_t other = 0x80302000u;
    constexpr std::uint32_t out = 0x80303000u;
    const struct {
        std::int32_t dx, dy;
        std::int16_t heading;
        std::int32_t bearing, distance;
    } rows[] = {
        {500, 0, 0, 0, 500},
        {-500, 0, 0, -2048, 500}, // 2048 wraps to the negative end
        {0, 500, 1024, 0, 500},
        {30000, 0, 0, 0, 30000},
        {40000, 0, 0, 0, 32768}, // from 2^30 up the square root's top
        {50000, 0, 0, 0, 32768}, // the sum of squares past 2^31 too
        {60000, 60000, 0, 512, 32768},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.dx << ", " << row.dy);
        // The second object stands away from the origin, so a routine that used absolute positions
        // instead of differences would fail.
        image.words(other + effect_record::pos_x, {1000, 2000});
        image.half(other + effect_record::heading, static_cast<std::uint16_t>(row.heading));
        image.words(source + effect_record::pos_x, {static_cast<std::uint32_t>(1000 + row.dx), static_cast<std::uint32_t>(2000 + row.dy)});
        // The first output word receives the distance and the second the bearing.
        call(object_bearing_to, Args().arg(source).arg(other).arg(out).arg(out + 4));
        EXPECT_EQ(image.read_s32(out + 4), row.bearing);
        EXPECT_EQ(image.read_s32(out), row.distance);
    }
}

TEST_F(EffectObjectsTest, TheEffectColourIsStoredRedGreenBlue) {
    // Three different values, so that swapped channels would show.
    call(effect_set_color, Args().arg(11).arg(22).arg(33));
    EXPECT_EQ(image.read_word(rendering::effect_colour_red), 11u);
    EXPECT_EQ(image.read_word(rendering::effect_colour_green), 22u);
    EXPECT_EQ(image.read_word(rendering::effect_colour_blue), 33u);
}

} // namespace
