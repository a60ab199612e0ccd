// Queries over the live list: spawn placement away from objects and
// players, the nearest object of a class, and two instances turned to face
// each other.
#include "harness/arena.h"
#include "harness/render_instances.h"

#include "talvex/translated.h"
#include "translated/game/objects.h"
#include "translated/game/routines.h"
#include "translated/game/sdk_math.h"

#include <cstdlib>
#include <vector>

namespace {

using namespace korvalis::game;
using namespace korvalis::game::objects;
using harness::Args;
using harness::render_instances;
namespace address_of = korvalis::address_of;

constexpr std::uint32_t out = 0x80200000u;
constexpr std::uint32_t point = 0x80200100u;

// The game's generator: x becomes ((4x + 2)(4x + 3)) >> 2, 32-bit.
std::uint32_t next_random(std::uint32_t& x) {
    // The product wraps modulo 2^32 before the shift, so a result is always below 2^30. From 0 the
    // sequence starts 1, 10: (2 * 3) >> 2 = 1, then (6 * 7) >> 2 = 10.
    x = ((4 * x + 2) * (4 * x + 3)) >> 2;
    return x;
}
struct Spot {
    std::int32_t x, y;
};
// Predicts the spot the routine will try next. The seed is taken by reference and left two draws
// further on, so repeated calls give the successive candidates.
Spot next_spot(std::uint32_t& seed) {
    // Coordinates lie on a grid of 18 from -27000 to 26982: a remainder of 0 gives -27000, 2999
    // gives 53982 - 27000.
    const auto coordinate = [&] { return static_cast<std::int32_t>((next_random(seed) >> 3) % 3000) * 18 - 27000; };
    // x must take the first draw and y the second; swapped, the predicted spots would no longer
    // match.
    const std::int32_t x = coordinate();
    return {x, coordinate()};
}

class ObjectQueriesTest : public harness::ObjectsTest {
protected:
    void SetUp() override {
        ObjectsTest::SetUp();
        // The game's generator starts from the same value as each test's local copy, which is what
        // makes the picked spots predictable.
        image.word(sdk_math::random_seed, seed);
        // A marker pattern over the three result words, so that a call that writes nothing can be
        // told from one that writes zeros.
        image.fill(out, 12, 0xEE);
    }
    std::int32_t pick(std::int32_t f) { return call(spawn_pick_position, Args().arg(out).arg(0).arg(f)).v0(); }
    std::vector<std::int32_t> picked() const { return {image.read_s32(out), image.read_s32(out + 4), image.read_s32(out + 8)}; }
    // The default animation, 0xDEAD, stands for no filter: searches that leave it out find objects
    // whatever their animation.
    std::uint32_t nearest(
        std::int32_t x, std::int32_t y, std::uint8_t cls, std::uint32_t first, std::uint32_t limit, std::uint32_t animation = 0xDEAD) {
        image.words(point, {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)});
        return call(object_find_nearest, Args().arg(point).arg(cls).arg(first).arg(limit).arg(animation)).v0_u32();
    }

    static constexpr std::uint32_t seed = 12345;
};

TEST_F(ObjectQueriesTest, FactorZeroTakesTheFirstSpotWhateverStandsThere) {
    std::uint32_t s = seed;
    const Spot first = next_spot(s);
    // The object stands at distance 0 from the candidate, the strongest conflict there could be,
    // yet factor 0 accepts the spot.
    arena().place(2, 0, {first.x, first.y});
    EXPECT_EQ(pick(0), 1);
    EXPECT_EQ(picked(), (std::vector<std::int32_t> {first.x, first.y, 0}));
    EXPECT_EQ(image.read_word(sdk_math::random_seed), s) << "two draws";
}

TEST_F(ObjectQueriesTest, PlayersKeepSpawnsThreeTimesFurtherAwayWithFactorOne) {
    std::uint32_t s = seed;
    const Spot first = next_spot(s);
    const Spot second = next_spot(s);
    // 5000 from the first spot: inside a player's 9000, outside the 3000 of
    // anything else; the second spot must be free of it.
    const harness::Vec3 near_first {first.x + (second.x > first.x ? -5000 : 5000), first.y};
    // A conflict needs both axes inside the half-width, so one axis at 9000 or more is enough to
    // clear the second spot. A different seed may fail here, before the real checks.
    ASSERT_TRUE(std::abs(second.x - near_first.x) >= 9000 || std::abs(second.y - near_first.y) >= 9000);

    const std::uint32_t prop = arena().place(1, 0, near_first);
    EXPECT_EQ(pick(1), 1);
    EXPECT_EQ(picked(), (std::vector<std::int32_t> {first.x, first.y, 0}));

    // Reseeding replays the same candidates, so the class alone changes the outcome: 5000 is now
    // inside 3 x 3000 and the first spot is refused.
    image.word(sdk_math::random_seed, seed).byte(prop + object_record::object_class, class_player);
    EXPECT_EQ(pick(1), 1);
    EXPECT_EQ(picked(), (std::vector<std::int32_t> {second.x, second.y, 0}));

    // Factor 2: 3000 x 6; exactly on the half-width is no conflict.
    image.word(sdk_math::random_seed, seed).word(prop + object_record::pos_x, static_cast<std::uint32_t>(first.x + 18000));
    // With no gap in y, the x gap of 18000 alone decides.
    image.word(prop + object_record::pos_y, static_cast<std::uint32_t>(first.y));
    EXPECT_EQ(pick(2), 1);
    EXPECT_EQ(picked(), (std::vector<std::int32_t> {first.x, first.y, 0}));
}

TEST_F(ObjectQueriesTest, ACrowdedArenaGivesUpAfterAHundredConflicts) {
    std::uint32_t s = seed;
    const Spot first = next_spot(s);
    for (int i = 0; i < 100; ++i) {
        arena().place(9, 0, {first.x, first.y});
    }
    EXPECT_EQ(pick(1), 0) << "the hundredth conflict within the first walk";
    EXPECT_EQ(image.read_word(out), 0xEEEEEEEEu) << "nothing written";
    EXPECT_EQ(image.read_word(sdk_math::random_seed), s) << "one spot drawn";

    // 99 conflicts on the first spot leave one for the second.
    image.byte(arena().listed().front() + object_record::remove, 1);
    // The sweep takes the marked object off the list, leaving 99 on the spot.
    arena().run(1, harness::ArenaScenario::sweep);
    image.word(sdk_math::random_seed, seed);
    // The local seed already stands past the first spot, so this yields the second candidate
    // although the game's seed was just reset.
    const Spot second = next_spot(s);
    const bool second_free = std::abs(second.x - first.x) >= 3000 || std::abs(second.y - first.y) >= 3000;
    // The conflict count carries over from spot to spot: 99 plus one near the second spot makes a
    // hundred, and the pick fails.
    EXPECT_EQ(pick(1), second_free ? 1 : 0);
}

TEST_F(ObjectQueriesTest, TheNearestObjectOfAClass) {
    const std::uint32_t far = arena().place(0, 2, {5000, 5000});
    const std::uint32_t tie_old = arena().place(0, 3, {1000, -1000});
    const std::uint32_t tie_new = arena().place(0, 1, {-1000, 1000});
    const std::uint32_t high_index = arena().place(0, 5, {10, 10});
    // Nearest of all to the origin, but of class 1, so it must not win a search for class 0.
    const std::uint32_t other_class = arena().place(1, 0, {0, 0});
    image.byte(far + object_record::animation, 4);

    // A limit of 0 means no limit, so index 5 takes part.
    EXPECT_EQ(nearest(0, 0, 0, 0, 0), high_index);
    EXPECT_EQ(nearest(0, 0, 0, 0, 5), tie_new) << "limit 5: index 5 is out; of two at 2000 the earlier in the list";
    EXPECT_EQ(nearest(0, 0, 0, 1, 0), high_index) << "first match: the newest";
    // Index 5 is again skipped, which leaves the next newest, with index 1, as the first match.
    EXPECT_EQ(nearest(0, 0, 0, 1, 3), tie_new);
    EXPECT_EQ(nearest(0, 0, 0, 0, 0, 4), far) << "animation filter";
    EXPECT_EQ(nearest(0, 0, 1, 0, 0), other_class);
    EXPECT_EQ(nearest(0, 0, 7, 0, 0), 0u) << "none of the class";
    EXPECT_EQ(nearest(0, 0, 0, 0, 0, 6), 0u);
    // The point now lies on the older of the two, so distance decides and list order no longer
    // matters.
    EXPECT_EQ(nearest(1000, -1000, 0, 0, 5), tie_old);
}

TEST_F(ObjectQueriesTest, FacingEachOtherTurnsTheInstancesOnly) {
    const std::uint32_t a = arena().place(1, 0, {0, 0});
    const std::uint32_t b = arena().place(1, 0, {0, 1000}); // at 1024 from a
    // An arbitrary heading that must survive both calls, showing that the object records are left
    // alone.
    image.half(a + object_record::heading, 77);
    const auto rot = [&](std::uint32_t o) { return rendered(o).rot_y; };
    call(objects_face_each_other, Args().arg(a).arg(100).arg(b).arg(0));
    EXPECT_EQ(rot(a), 1124);
    EXPECT_EQ(rot(b), 3072);
    // The turn is computed afresh from the positions, not added to the last one: 1024 - 2000 =
    // -976 for a, 3072 + 1024 = 4096 for b.
    call(objects_face_each_other, Args().arg(a).arg(-2000).arg(b).arg(1024));
    EXPECT_EQ(rot(a), -976) << "the remainder keeps the sign of the sum";
    EXPECT_EQ(rot(b), 0) << "4096 rem 4096";
    EXPECT_EQ(static_cast<std::int16_t>(image.read_half(a + object_record::heading)), 77);
}

} // namespace
