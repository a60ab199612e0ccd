// The collision table and the collision pass: which pairs meet, in which
// order their routines get them, contact detection through swept boxes and
// the closest approach, and the removal bits of the routines' results.
#include "harness/arena.h"

#include "talvex/translated.h"
#include "translated/game/objects.h"
#include "translated/game/routines.h"

#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace korvalis::game;
using namespace korvalis::game::objects;
using harness::ArenaScenario;
namespace address_of = korvalis::address_of;

// The interacting pairs (lower class first) and their routines.
struct Pair {
    std::uint8_t a, b;
    std::uint32_t routine;
};
const Pair pairs[] = {{0, 0, address_of::collide_class0_class0}, {0, 1, address_of::collide_class0_class1},
    {0, 2, address_of::collide_class0_class2}, {0, 3, address_of::collide_class0_class3}, {0, 4, address_of::collide_class0_class4},
    {0, 5, address_of::collide_class0_class5}, {0, 8, address_of::collide_class0_class8}, {1, 2, address_of::collide_class1_class2},
    {1, 3, address_of::collide_class1_class3}, {1, 4, address_of::collide_class1_class4}, {1, 5, address_of::collide_class1_class5},
    {2, 2, address_of::collide_class2_class2}, {2, 3, address_of::collide_class2_class3}, {2, 5, address_of::collide_class2_class5},
    {2, 7, address_of::collide_class2_class7}, {2, 8, address_of::collide_class2_class8}, {3, 4, address_of::collide_class3_class4},
    {3, 5, address_of::collide_class3_class5}, {4, 5, address_of::collide_class4_class5}, {4, 8, address_of::collide_class4_class8}};

struct Dispatch {
    std::uint32_t routine, first, second;
    std::int32_t first_point[3], second_point[3];
    std::uint8_t first_remove, second_remove; // at the call
};

class CollisionPassTest : public harness::ObjectsTest {
protected:
    void SetUp() override {
        ObjectsTest::SetUp();
        arena().clock(100000, 10);
        call(collision_table_init);
        for (const Pair& p : pairs) {
            fake_indirect(p.routine, [this, routine = p.routine](std::uint8_t* rdram, cpu_context* ctx) {
                Dispatch d {routine, talvex::a0(ctx), talvex::a1(ctx), {}, {}, 0, 0};
                for (std::uint32_t k = 0; k < 3; ++k) {
                    d.first_point[k] = talvex::load_s32(rdram, talvex::a2(ctx) + 4 * k);
                    d.second_point[k] = talvex::load_s32(rdram, talvex::a3(ctx) + 4 * k);
                }
                d.first_remove = talvex::load_u8(rdram, d.first + object_record::remove);
                d.second_remove = talvex::load_u8(rdram, d.second + object_record::remove);
                dispatches.push_back(d);
                talvex::ret_u32(ctx, result ? result(d.first, d.second) : 0);
            });
        }
    }
    // An object with an exact radius.
    std::uint32_t place(std::uint8_t cls, harness::Vec3 p, harness::Vec3 v = {}, std::int16_t radius = 30) {
        const std::uint32_t o = arena().place(cls, 0, p, v);
        image.half(o + object_record::radius, static_cast<std::uint16_t>(radius));
        return o;
    }
    void collide() { arena().run(1, ArenaScenario::collide); }
    std::vector<std::vector<std::uint32_t>> calls() const {
        std::vector<std::vector<std::uint32_t>> out;
        for (const Dispatch& d : dispatches) {
            out.push_back({d.routine, d.first, d.second});
        }
        return out;
    }
    std::vector<Dispatch> dispatches;
    std::function<std::uint32_t(std::uint32_t first, std::uint32_t second)> result;
};

TEST_F(CollisionPassTest, TheTableHoldsEachPairsRoutineAtBothPlaces) {
    image.fill(collision_table, 400, 0xEE);
    call(collision_table_init);
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> expected;
    for (const Pair& p : pairs) {
        expected[{p.a, p.b}] = p.routine;
        expected[{p.b, p.a}] = p.routine;
    }
    for (std::uint32_t a = 0; a < objects::class_count; ++a) {
        for (std::uint32_t b = 0; b < objects::class_count; ++b) {
            const auto it = expected.find({a, b});
            EXPECT_EQ(image.read_word(collision_entry(a, b)), it == expected.end() ? 0u : it->second) << a << ", " << b;
        }
    }
}

TEST_F(CollisionPassTest, TheLowerClassComesFirstAndOfTwoEqualOnesTheLaterInTheList) {
    const std::uint32_t shot = place(5, {0, 0});
    const std::uint32_t enemy = place(0, {10, 0}); // newer: ahead of the shot in the list
    const std::uint32_t other_shot = place(5, {0, 10});
    collide();
    EXPECT_EQ(calls(),
        (std::vector<std::vector<std::uint32_t>> {
            {address_of::collide_class0_class5, enemy, other_shot}, {address_of::collide_class0_class5, enemy, shot}}))
        << "two class-5 objects never meet";

    for (const std::uint32_t o : {shot, enemy, other_shot}) {
        image.byte(o + object_record::remove, 1);
    }
    arena().run(1, ArenaScenario::sweep);
    dispatches.clear();
    const std::uint32_t older = place(0, {5000, 5000});
    const std::uint32_t newer = place(0, {5020, 5000});
    collide();
    EXPECT_EQ(calls(), (std::vector<std::vector<std::uint32_t>> {{address_of::collide_class0_class0, older, newer}}));
}

// The boxes must overlap on both axes (strictly), and the squared distance
// must stay below twice the squared sum of the radii (7200 for 30 and 30).
TEST_F(CollisionPassTest, ObjectsAtRestMeetWithinTheSquaredSumOfTheirRadiiTwice) {
    const struct {
        std::int32_t dx, dy;
        bool contact;
    } cases[] = {{50, 0, true}, {90, 0, false}, {59, 0, true}, {60, 0, false}, {50, 50, true}, {59, 59, true}}; // 83 apart diagonally: 6962
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.dx) + ", " + std::to_string(c.dy));
        dispatches.clear();
        const std::uint32_t a = place(1, {-20000, 1000});
        const std::uint32_t b = place(2, {-20000 + c.dx, 1000 + c.dy});
        collide();
        ASSERT_EQ(dispatches.size(), c.contact ? 1u : 0u);
        if (c.contact) {
            EXPECT_EQ(calls()[0], (std::vector<std::uint32_t> {address_of::collide_class1_class2, a, b}));
            const Dispatch& d = dispatches[0];
            EXPECT_EQ(std::vector<std::int32_t>(d.first_point, d.first_point + 3), (std::vector<std::int32_t> {-20000, 1000, 0}));
            EXPECT_EQ(
                std::vector<std::int32_t>(d.second_point, d.second_point + 3), (std::vector<std::int32_t> {-20000 + c.dx, 1000 + c.dy, 0}));
        }
        for (const std::uint32_t o : {a, b}) {
            image.byte(o + object_record::remove, 1);
        }
        arena().run(1, ArenaScenario::sweep);
    }
}

TEST_F(CollisionPassTest, ObjectsPassingThroughEachOtherMeetAtTheirClosestApproach) {
    // Start and end 2000 apart; at t = 9 (40000 / 40001 truncated) they are
    // 200 apart, within 2 x 300^2.
    const std::uint32_t a = place(1, {-1000, 0}, {100, 0}, 150);
    const std::uint32_t b = place(3, {1000, 0}, {-100, 0}, 150);
    arena().clock(100000, 20);
    collide();
    ASSERT_EQ(dispatches.size(), 1u);
    EXPECT_EQ(calls()[0], (std::vector<std::uint32_t> {address_of::collide_class1_class3, a, b}));
    EXPECT_EQ(dispatches[0].first_point[0], -100);
    EXPECT_EQ(dispatches[0].second_point[0], 100);

    // Not within a shorter frame.
    dispatches.clear();
    arena().clock(100000, 5);
    image.word(a + object_record::pos_x, static_cast<std::uint32_t>(-1000)).word(b + object_record::pos_x, 1000);
    collide();
    EXPECT_TRUE(dispatches.empty());
}

// Kept as the game has it: a positive velocity stretches the box by the
// frame time, a negative one by the effective step (here half the frame
// time), so a fast object meets what lies ahead only when moving towards +x.
TEST_F(CollisionPassTest, APositiveVelocitysBoxIsStretchedByTheFrameTimeNotTheStep) {
    arena().speed_option(0); // class 0: factor 0.5, step 5 of 10
    const std::uint32_t ahead = place(5, {650, 0});
    const std::uint32_t enemy = place(0, {0, 0}, {100, 0});
    collide();
    EXPECT_EQ(calls(), (std::vector<std::vector<std::uint32_t>> {{address_of::collide_class0_class5, enemy, ahead}}));

    dispatches.clear();
    image.word(ahead + object_record::pos_x, static_cast<std::uint32_t>(-650))
        .word(enemy + object_record::vel_x, static_cast<std::uint32_t>(-100));
    collide();
    EXPECT_TRUE(dispatches.empty()) << "backwards the box reaches only 500";
}

TEST_F(CollisionPassTest, AnimationOneTakesAnObjectOutExceptTheBoss) {
    const std::uint32_t enemy = place(0, {0, 0});
    const std::uint32_t boss = place(8, {0, 10});
    const std::uint32_t shot = place(4, {10, 0});
    image.byte(enemy + object_record::animation, animation_out_of_play).byte(boss + object_record::animation, animation_out_of_play);
    collide();
    EXPECT_EQ(calls(), (std::vector<std::vector<std::uint32_t>> {{address_of::collide_class4_class8, shot, boss}}));
}

TEST_F(CollisionPassTest, ResultBitsMarkBothObjectsAndTwoTakesAnObjectOut) {
    const std::uint32_t e1 = place(0, {0, 0});
    const std::uint32_t e2 = place(0, {20, 0});
    const std::uint32_t shot = place(4, {10, 0});
    // List: shot, e2, e1. The shot's contacts: e2, then e1.
    result = [&](std::uint32_t first, std::uint32_t second) -> std::uint32_t { return first == e2 && second == shot ? 0x20 : 0; };
    collide();
    EXPECT_EQ(calls(),
        (std::vector<std::vector<std::uint32_t>> {
            {address_of::collide_class0_class4, e2, shot}, {address_of::collide_class0_class0, e1, e2}}))
        << "once marked 2 the shot's other contact is dropped";
    EXPECT_EQ(image.read_byte(shot + object_record::remove), 2u);

    // 0x01 marks the first object; it goes on colliding.
    dispatches.clear();
    image.byte(shot + object_record::remove, 0);
    result = [&](std::uint32_t first, std::uint32_t) -> std::uint32_t { return first == e2 ? 0x41 : 0; };
    collide();
    EXPECT_EQ(calls(),
        (std::vector<std::vector<std::uint32_t>> {{address_of::collide_class0_class4, e2, shot},
            {address_of::collide_class0_class4, e1, shot}, {address_of::collide_class0_class0, e1, e2}}));
    EXPECT_EQ(image.read_byte(e2 + object_record::remove), 1u);
    EXPECT_EQ(image.read_byte(shot + object_record::remove), 4u) << "the high nibble goes to the second object";
    EXPECT_EQ(dispatches[2].second_remove, 1u);

    // Marked 2 before the pass: out of it altogether.
    dispatches.clear();
    image.byte(e1 + object_record::remove, 2);
    collide();
    EXPECT_EQ(calls(), (std::vector<std::vector<std::uint32_t>> {{address_of::collide_class0_class4, e2, shot}}));
}

// Kept: the 30th and later contacts of one object in a frame are dropped.
TEST_F(CollisionPassTest, AtMostTwentyNineContactsPerObjectAndFrame) {
    for (int i = 0; i < 31; ++i) {
        place(2, {i, 0}); // players meet players
    }
    const std::uint32_t head = image.read_word(object_list_head);
    collide();
    // Of two players the later in the list comes first, so the head is
    // always the second object.
    std::size_t with_head = 0;
    for (const Dispatch& d : dispatches) {
        with_head += d.second == head ? 1 : 0;
    }
    EXPECT_EQ(with_head, 29u) << "30 others lie behind the head";
    // Every other object has at most 29 successors: all its contacts count.
    EXPECT_EQ(dispatches.size(), 29u + 29u * 30u / 2u);
}

// Over random populations: each unordered pair is dispatched at most once,
// to the table's routine, lower class first (the later of two equals), and
// no routine is handed an object already marked 2.
TEST_F(CollisionPassTest, PropertiesOverRandomPopulations) {
    std::mt19937 random(20260105);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        for (const std::uint32_t o : arena().listed()) {
            image.byte(o + object_record::remove, 1);
        }
        arena().run(1, ArenaScenario::sweep);
        dispatches.clear();
        std::uniform_int_distribution<int> cls(0, 9), coord(-3000, 3000), vel(-150, 150), radius(0, 400), rare(0, 9);
        const int n = std::uniform_int_distribution<int>(2, 120)(random);
        for (int i = 0; i < n; ++i) {
            const std::uint32_t o = place(static_cast<std::uint8_t>(cls(random)), {coord(random), coord(random)},
                {vel(random), vel(random)}, static_cast<std::int16_t>(radius(random)));
            if (rare(random) == 0) {
                image.byte(o + object_record::animation, animation_out_of_play);
            }
        }
        result = [&](std::uint32_t, std::uint32_t) -> std::uint32_t {
            const std::uint32_t bits[] = {0, 0, 0, 0x1, 0x2, 0x10, 0x20, 0x22};
            return bits[std::uniform_int_distribution<int>(0, 7)(random)];
        };
        const std::vector<std::uint32_t> order = arena().listed();
        arena().clock(100000, static_cast<std::uint32_t>(std::uniform_int_distribution<int>(1, 100)(random)));
        collide();

        std::map<std::uint32_t, std::size_t> position;
        for (std::size_t i = 0; i < order.size(); ++i) {
            position[order[i]] = i;
        }
        std::set<std::pair<std::uint32_t, std::uint32_t>> seen;
        for (const Dispatch& d : dispatches) {
            const std::uint8_t c1 = image.read_byte(d.first + object_record::object_class);
            const std::uint8_t c2 = image.read_byte(d.second + object_record::object_class);
            EXPECT_EQ(image.read_word(collision_entry(c1, c2)), d.routine);
            EXPECT_EQ(image.read_word(collision_entry(c2, c1)), d.routine) << "symmetric";
            EXPECT_LE(c1, c2);
            if (c1 == c2) {
                EXPECT_GT(position[d.first], position[d.second]) << "the later object first";
            }
            EXPECT_TRUE(seen.insert(std::minmax(d.first, d.second)).second) << "a pair dispatched twice";
            EXPECT_NE(d.first_remove, 2u);
            EXPECT_NE(d.second_remove, 2u);
            for (const std::uint32_t o : {d.first, d.second}) {
                if (image.read_byte(o + object_record::animation) == animation_out_of_play) {
                    EXPECT_EQ(image.read_byte(o + object_record::object_class), class_boss);
                }
            }
        }
    }
}

// Two piled populations of every class (reaching the contact limit) and a
// spread one, the routines answering removal bits: the sequence of
// dispatches (routine, objects, contact points, removal bytes) is held to a
// digest recorded before the pass's faster walk.
TEST_F(CollisionPassTest, DispatchSequenceDigest) {
    std::uint32_t state = 12345;
    const auto next = [&state](std::uint32_t range) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % range;
    };
    std::uint64_t digest = 0xCBF29CE484222325ull;
    const auto add = [&digest](std::uint32_t word) {
        for (int i = 0; i < 4; ++i) {
            digest = (digest ^ ((word >> (8 * i)) & 0xFF)) * 0x100000001B3ull;
        }
    };
    result = [&](std::uint32_t, std::uint32_t) -> std::uint32_t {
        const std::uint32_t bits[] = {0, 0, 0, 0, 0x1, 0x2, 0x10, 0x20};
        return bits[next(8)];
    };
    for (int round = 0; round < 3; ++round) {
        for (const std::uint32_t o : arena().listed()) {
            image.byte(o + object_record::remove, 1);
        }
        arena().run(1, ArenaScenario::sweep);
        dispatches.clear();
        const bool piled = round != 1;
        for (int i = 0; i < 90; ++i) {
            const int spread = piled ? 400 : 4000;
            // Drawn one by one: the order of a call's arguments is the compiler's.
            const auto cls = static_cast<std::uint8_t>(next(10));
            const int x = static_cast<int>(next(2 * spread)) - spread;
            const int y = static_cast<int>(next(2 * spread)) - spread;
            const int vx = static_cast<int>(next(200)) - 100;
            const int vy = static_cast<int>(next(200)) - 100;
            const auto radius = static_cast<std::int16_t>(50 + next(300));
            const std::uint32_t o = place(cls, {x, y}, {vx, vy}, radius);
            if (next(12) == 0) {
                image.byte(o + object_record::animation, animation_out_of_play);
            }
        }
        arena().clock(100000, 1 + next(40));
        collide();
        add(static_cast<std::uint32_t>(dispatches.size()));
        for (const Dispatch& d : dispatches) {
            for (const std::uint32_t word : {d.routine, d.first, d.second}) {
                add(word);
            }
            for (int k = 0; k < 3; ++k) {
                add(static_cast<std::uint32_t>(d.first_point[k]));
                add(static_cast<std::uint32_t>(d.second_point[k]));
            }
            add(d.first_remove | (std::uint32_t {d.second_remove} << 8));
        }
    }
    EXPECT_EQ(digest, 0xD957AA993F9CD055ull) << std::hex << digest;
}

} // namespace
