// The wave director: the trigger rules of the group kinds, spawning by
// class, retiring and waking groups, and the result the frame loop reads.
#include "harness/arena.h"
#include "harness/waves.h"

#include "talvex/translated.h"
#include "translated/game/clock.h"
#include "translated/game/definitions.h"
#include "translated/game/flow.h"
#include "translated/game/objects.h"
#include "translated/game/players.h"
#include "translated/game/rendering.h"
#include "translated/game/routines.h"
#include "translated/game/waves.h"

#include <vector>

namespace {

using namespace korvalis::game;
using namespace korvalis::game::objects;
using namespace korvalis::game::waves;
using harness::WaveGroupEntry;
namespace address_of = korvalis::address_of;
namespace game_record = flow::game_record;

// The wave's start on the game clock. Times in the tests are offsets from it, set through
// elapsed().
constexpr std::uint32_t start = 40000;
constexpr std::uint32_t started_routine = 0x80400600u; // the definitions' routine word

// Fixture for the director. A test writes a group table, sets the time since the wave's start,
// calls direct() once per frame, and then reads the groups back and counts the live objects.
// Objects outlive a new table, so a second table in the same test meets the arena the first one
// left.
class WaveDirectorTest : public harness::ObjectsTest {
protected:
    void SetUp() override {
        ObjectsTest::SetUp();
        // The class 0 types that the tables spawn or the tests place by hand. Each gets animations
        // 1 to 9. A table naming another type needs a definition here first.
        for (const std::uint32_t type : {1u, 2u, 3u, 9u, 26u}) {
            harness::Definition d = definitions.define(0, type, started_routine);
            for (std::uint32_t n = 1; n <= 9; ++n) {
                d.animation(n);
            }
        }
        definitions.define(7, 2, started_routine);
        definitions.define(1, 4, started_routine);
        // Stands in for the routine that all the definitions share and records its first argument,
        // the object, in call order.
        fake_indirect(started_routine, [this](std::uint8_t*, cpu_context* ctx) { started.push_back(talvex::a0(ctx)); });
        image.word(wave_record::field(wave_record::round_index), static_cast<std::uint32_t>(-1));
        // With a largest arrival time of 0 the warm-up is 0 + 1000 units, which is why the tests
        // probe 1000 and 1001.
        image.word(definitions::largest_arrival_time_word, 0);
        image.word(rendering::instance_slot_count, 0);
        image.word(class7_spawn_tuning_word, 0);
        // The fatal stops report text read from the image, so the messages have to be there for
        // the tests to tell one stop from another.
        image.string(director_state_message, "bad group state");
        image.string(director_class_message, "bad group class");
        image.string(director_condition_message, "bad condition");
        // Past the start but well inside the warm-up. Tests of top-up, trickle or conditional
        // groups move the clock on themselves.
        elapsed(100);
    }
    // The clock `e` units after the wave's start.
    void elapsed(std::uint32_t e) {
        arena().clock(start + e, 20);
        image.word(game_record::field(game_record::freeze_stamp), start);
    }
    // Replaces the whole table, states and counts included. Entries go in as given, so a test can
    // store a state or class that the director rejects.
    void table(const std::vector<WaveGroupEntry>& entries) {
        harness::WaveBuilder w;
        w.round_index(-1);
        for (const WaveGroupEntry& e : entries) {
            w.raw_group(e);
        }
        w.write(image);
    }
    // Reads the entry back as the director left it. The last four fields are signed halves, so an
    // unset position reads as -1 and not 65535.
    WaveGroupEntry group(std::uint32_t i) const {
        const std::uint32_t g = wave_group::at(i);
        return {image.read_byte(g + wave_group::kind), image.read_byte(g + wave_group::state), image.read_byte(g + wave_group::type),
            image.read_byte(g + wave_group::object_class), static_cast<std::int16_t>(image.read_half(g + wave_group::amount)),
            static_cast<std::int16_t>(image.read_half(g + wave_group::count)),
            static_cast<std::int16_t>(image.read_half(g + wave_group::x)), static_cast<std::int16_t>(image.read_half(g + wave_group::y))};
    }
    // One frame of the director. The result is the number of enemies alive and still to come.
    std::int32_t direct() { return static_cast<std::int32_t>(call(wave_director).v0_u32()); }
    // Live objects of the class and the definition's index.
    int live(std::uint8_t cls, std::uint32_t type) {
        int n = 0;
        for (const std::uint32_t o : arena().listed()) {
            const std::uint32_t d = image.read_word(o + object_record::definition);
            n += image.read_byte(o + object_record::object_class) == cls && image.read_byte(d + object_definition::index) == type;
        }
        return n;
    }

    std::vector<std::uint32_t> started;
};

// {kind, state, type, class, amount, count, x, y}
TEST_F(WaveDirectorTest, AnEmptyArenaFiresOneTimedGroupAndTheNextWaits) {
    // Both groups are due at 50 x 100 = 5000 units. At 100 neither delay has passed, so the first
    // fires only because the arena is empty. The result of 2 is 0 alive plus the two counts, taken
    // before the spawn.
    table({{1, 1, 1, 0, 50, 1, -1, -1}, {1, 1, 2, 0, 50, 1, -1, -1}});
    EXPECT_EQ(direct(), 2) << "no enemies yet: the counts of both groups";
    EXPECT_EQ(live(0, 1), 1);
    EXPECT_EQ(live(0, 2), 0) << "the first spawn made the arena count as occupied";
    EXPECT_EQ(group(0).state, group_free);
    EXPECT_EQ(group(1).state, group_active);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0], arena().listed().front()) << "the new object's definition routine is started";

    elapsed(5001);
    EXPECT_EQ(direct(), 2) << "one live enemy and one pending";
    EXPECT_EQ(live(0, 2), 1) << "past amount x 100";
}

TEST_F(WaveDirectorTest, ATopUpGroupFillsToItsAmountAfterTheWarmUp) {
    // Amount 3 is the number wanted alive. One enemy is placed by hand, so both objects of the
    // count are needed and the group is used up.
    table({{0, 1, 1, 0, 3, 2, -1, -1}});
    arena().place(0, 1, {5000, 5000, 0});
    elapsed(1000);
    direct();
    EXPECT_EQ(live(0, 1), 1) << "the warm-up is the largest arrival time + 1000";
    elapsed(1001);
    direct();
    EXPECT_EQ(live(0, 1), 3);
    EXPECT_EQ(group(0).state, group_free);

    table({{0, 1, 1, 0, 3, 2, -1, -1}});
    direct();
    EXPECT_EQ(live(0, 1), 3) << "three alive: it does not fire";
    EXPECT_EQ(group(0).count, 2);
}

TEST_F(WaveDirectorTest, ATrickleGroupSpawnsOneAtATimeAndIsFreedWithOneLeft) {
    // Each call spawns one object and lowers the count. When the count reaches 1 the group is
    // freed, so the third call finds nothing to do.
    table({{2, 1, 1, 0, 5, 3, -1, -1}});
    elapsed(2000);
    direct();
    EXPECT_EQ(group(0).count, 2);
    EXPECT_EQ(group(0).state, group_active);
    direct();
    EXPECT_EQ(group(0).count, 1);
    EXPECT_EQ(group(0).state, group_free);
    direct();
    EXPECT_EQ(live(0, 1), 2) << "only two of its three objects appear";
}

TEST_F(WaveDirectorTest, AnImmediateGroupFiresThenWaitsAndWakesAClassMateWhoseDelayCountsFromNow) {
    // The second entry has the same class and starts in state 2, waiting, until the first one
    // fires.
    table({{5, 1, 1, 0, 0, 1, -1, -1}, {1, 2, 2, 0, 10, 1, -1, -1}});
    arena().place(0, 3, {5000, 5000, 0}); // not an empty arena: the woken timed group waits
    elapsed(2345);
    direct();
    EXPECT_EQ(live(0, 1), 1);
    EXPECT_EQ(group(0).state, group_waiting);
    EXPECT_EQ(group(0).count, 1) << "an immediate group keeps its count";
    EXPECT_EQ(group(1).state, group_active);
    // The delay is in hundreds of units: 2345 / 100 = 23 is added to 10, so the woken group is due
    // after 3300 and not at once.
    EXPECT_EQ(group(1).amount, 10 + 23);
    direct();
    EXPECT_EQ(live(0, 1), 1) << "waiting: it does not fire again until re-armed";
}

TEST_F(WaveDirectorTest, PickupGroupsSpawnOnlyWhileTheTuningWordIsSetYetCountDown) {
    // With amount 0 the delay has already passed, and both objects of the count are handled in one
    // call. With the word at 0 nothing is created, yet the count still reaches 0.
    table({{1, 1, 2, 7, 0, 2, -1, -1}});
    direct();
    EXPECT_EQ(live(7, 2), 0);
    EXPECT_EQ(group(0).state, group_free) << "the count ran down";
    EXPECT_TRUE(started.empty());

    image.word(class7_spawn_tuning_word, 1);
    table({{1, 1, 2, 7, 0, 2, -1, -1}});
    direct();
    EXPECT_EQ(live(7, 2), 2);
    EXPECT_EQ(started.size(), 2u);
}

TEST_F(WaveDirectorTest, TheResultCountsWaitingEnemyGroupsButNotConditionalOnes) {
    table({{1, 2, 1, 0, 50, 4, -1, -1}, {3, 1, 2, 0, 1, 6, -1, -1}, {1, 2, 4, 1, 50, 7, -1, -1}});
    arena().place(0, 3, {5000, 5000, 0});
    // One live enemy plus the waiting class 0 group of 4. The conditional group's 6 and the class
    // 1 group's 7 are left out.
    EXPECT_EQ(direct(), 1 + 4);
    // Waiting boss groups count too, unless they top up.
    table({{1, 2, 1, 0, 50, 4, -1, -1}, {0, 2, 3, 8, 0, 5, -1, -1}, {1, 2, 3, 8, 0, 3, -1, -1}});
    EXPECT_EQ(direct(), 1 + 4 + 3);
}

TEST_F(WaveDirectorTest, AConditionalGroupWaitsForItsConditionAfterTheWarmUp) {
    // For kind 3 the amount field holds a condition code and not a delay or a number of objects.
    table({{3, 1, 1, 0, 1, 1, -1, -1}});
    elapsed(1000);
    direct();
    EXPECT_EQ(live(0, 1), 0) << "never before 1001";
    elapsed(1001);
    direct();
    EXPECT_EQ(live(0, 1), 1) << "code 1: no enemies";
}

TEST_F(WaveDirectorTest, ConditionFourWaitsUntilNoEnemyOfTypesZeroToFourLives) {
    elapsed(1001);
    // The two ends of the range, 0 and 4. The live counts are written directly, with no objects
    // placed, so the condition is seen to read these counters.
    for (const std::uint32_t type : {0u, 4u}) {
        table({{3, 1, 1, 0, 4, 1, -1, -1}});
        image.half(class0_live_count(type), 1);
        direct();
        EXPECT_EQ(live(0, 1), 0) << "a live enemy of type " << type;
        EXPECT_EQ(group(0).state, group_active);
        image.half(class0_live_count(type), 0);
    }
    // The table from the last round is still in place with its group active, so this call changes
    // nothing but the type that is alive.
    image.half(class0_live_count(5), 1);
    direct();
    EXPECT_EQ(live(0, 1), 1) << "type 5 does not count";
}

TEST_F(WaveDirectorTest, ARandomGroupOfAmountZeroDividesThroughTheRuntimeAndPlayGoesOn) {
    // The remainder of a division by 0 is the dividend: a draw of 5 (>> 3)
    // is 500 against the frame time of 20, a draw of 0 fires.
    std::uint32_t draw = 8 * 5;
    // The fake reads draw by reference, so assigning draw below changes the next result without
    // installing a new fake.
    fake(address_of::game_random, [&](std::uint8_t*, cpu_context* ctx) { talvex::ret_u32(ctx, draw); });
    table({{4, 1, 1, 0, 0, 1, -1, -1}});
    direct();
    EXPECT_EQ(live(0, 1), 0);
    EXPECT_EQ(group(0).state, group_active);
    draw = 0;
    direct();
    EXPECT_EQ(live(0, 1), 1);
    EXPECT_EQ(group(0).state, group_free);
}

TEST_F(WaveDirectorTest, AnEntryWithOnlyXUnsetSpawnsAtMinusOneAndTheYFieldUnscaled) {
    // Only a pair of -1 means that no position is given, as in the other tables. With y set to 7
    // both fields are taken as they are, without the scaling by 256.
    table({{1, 1, 1, 0, 0, 1, -1, 7}});
    direct();
    ASSERT_EQ(live(0, 1), 1);
    const std::uint32_t o = arena().listed().front();
    EXPECT_EQ(image.read_s32(o + object_record::pos_x), -1);
    EXPECT_EQ(image.read_s32(o + object_record::pos_y), 7);
}

TEST_F(WaveDirectorTest, AGroupAtACellSpawnsThere) {
    // Cells are 256 units wide: 10 x 256 = 2560 and -20 x 256 = -5120.
    table({{1, 1, 4, 1, 0, 1, 10, -20}});
    direct();
    ASSERT_EQ(live(1, 4), 1);
    const std::uint32_t o = arena().listed().front();
    EXPECT_EQ(image.read_s32(o + object_record::pos_x), 2560);
    EXPECT_EQ(image.read_s32(o + object_record::pos_y), -5120);
}

TEST_F(WaveDirectorTest, TheBossGroupStartsTheBossWithTheCarriedHealth) {
    // A return of 0 is a refusal. The group then stays active with its full count, and although
    // the count is 2 the start is tried just once in this frame.
    harness::Fake& boss = fake_neighbour_indirect(address_of::boss_start).returns(0);
    image.word(players::player_record::at(0) + players::player_record::boss_health, 777);
    table({{1, 1, 3, 8, 0, 2, -1, -1}});
    EXPECT_EQ(direct(), 2);
    ASSERT_EQ(boss.calls(), 1);
    EXPECT_EQ(boss.arguments()[0][0], 3u);
    // The third argument is the health kept in player 0's record.
    EXPECT_EQ(boss.arguments()[0][2], 777u);
    EXPECT_EQ(group(0).count, 2) << "refused: the count stays";
    EXPECT_EQ(group(0).state, group_active);
}

TEST_F(WaveDirectorTest, BadTablesAreTheGamesFatalReports) {
    table({{1, 3, 1, 0, 0, 1, -1, -1}});
    EXPECT_EQ(expect_fatal_stop([&] { direct(); }), "bad group state");
    table({{1, 1, 1, 4, 0, 1, -1, -1}});
    EXPECT_EQ(expect_fatal_stop([&] { direct(); }), "bad group class");
    table({{3, 1, 1, 0, 7, 1, -1, -1}});
    // Conditions are looked at after the warm-up, so the unknown code 7 is not reached at 100
    // units. The bad state and the bad class stop the director without waiting.
    elapsed(2000);
    EXPECT_EQ(expect_fatal_stop([&] { direct(); }), "bad condition");
}

TEST_F(WaveDirectorTest, TheLevelSoundOfTypes25To28PlaysOncePerLevel) {
    harness::Fake& sfx = fake_neighbour(address_of::play_sfx);
    // The flag is what limits the sound to one play, so it has to start clear. Both groups have a
    // delay of 0, and the second frame must add no further sound.
    image.word(level_sound_flag_word, 0);
    table({{1, 1, 26, 0, 0, 1, -1, -1}, {1, 1, 26, 0, 0, 1, -1, -1}});
    direct();
    elapsed(200);
    direct();
    EXPECT_EQ(sfx.calls(), 1u);
    EXPECT_EQ(image.read_word(level_sound_flag_word), 1u);
}

} // namespace
