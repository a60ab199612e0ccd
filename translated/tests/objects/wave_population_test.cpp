// The population save: survivors back into the group table, nesting parents
// with their visit counters in the child-count tables, and the tables' reset.
#include "harness/arena.h"
#include "harness/waves.h"

#include "talvex/translated.h"
#include "translated/game/definitions.h"
#include "translated/game/objects.h"
#include "translated/game/routines.h"
#include "translated/game/waves.h"

#include <vector>

namespace {

using namespace korvalis::game;
using namespace korvalis::game::objects;
using namespace korvalis::game::waves;
using harness::WaveGroupEntry;

// A fill value that none of the counters in these tests equals, so a word still holding it after a
// save was not written by that save.
constexpr std::uint32_t sentinel = 0x5A5A5A5Au;

// Each test places objects in the arena, runs one save, then reads the group table and the
// child-count tables back from game memory. Nothing carries the expected result except that
// memory, so a test has to set up its objects and fill words before calling save().
class WavePopulationTest : public harness::ObjectsTest {
protected:
    void SetUp() override {
        ObjectsTest::SetUp();
        arena().clock(30000, 20);
        harness::WaveBuilder w;
        w.round_index(-1);
        w.write(image);
        // Every class 0 type that the tests place through enemy() is defined here; a test that
        // places another type needs it added to this list.
        for (const std::uint32_t type : {3u, 9u, 10u, 14u, 17u}) {
            definitions.define(0, type);
        }
    }
    std::vector<WaveGroupEntry> groups() const {
        std::vector<WaveGroupEntry> out;
        for (std::int32_t i = 0; i < image.read_s32(wave_record::field(wave_record::group_count)); ++i) {
            const std::uint32_t g = wave_group::at(static_cast<std::uint32_t>(i));
            // The signed casts matter for the comparisons: a stored halfword of 0xFFFF has to read
            // as -1, the x and y that saved() defaults to.
            out.push_back(
                {image.read_byte(g + wave_group::kind), image.read_byte(g + wave_group::state), image.read_byte(g + wave_group::type),
                    image.read_byte(g + wave_group::object_class), static_cast<std::int16_t>(image.read_half(g + wave_group::amount)),
                    static_cast<std::int16_t>(image.read_half(g + wave_group::count)),
                    static_cast<std::int16_t>(image.read_half(g + wave_group::x)),
                    static_cast<std::int16_t>(image.read_half(g + wave_group::y))});
        }
        return out;
    }
    std::uint32_t enemy(std::uint32_t type, std::uint8_t visits = 0, std::uint32_t parent = 0) {
        // The x position grows with the number of listed objects (0, 100, 200 and so on), so
        // enemies placed in a row don't share a spot.
        const std::uint32_t o = arena().place(0, type, {100 * static_cast<std::int32_t>(arena().listed().size()), 0, 0});
        image.byte(o + object_record::repeat_count, visits);
        image.word(o + object_record::parent, parent);
        return o;
    }
    void save() { call(wave_population_step); }
    std::uint32_t table_a(std::uint32_t i) const { return image.read_word(level_summary::child_table_a + 4 * i); }
};

// {kind, state, type, class, amount, count, x, y}: inserted groups are timed and active.
WaveGroupEntry saved(
    std::uint8_t cls, std::uint8_t type, std::int16_t count, std::int16_t amount = 0, std::int16_t x = -1, std::int16_t y = -1) {
    // The entry holds type before class, while the parameters take class first: saved(0, 10, 1) is
    // class 0, type 10, count 1.
    return {1, 1, type, cls, amount, count, x, y};
}

// The parent enters with 3 visits and two type 14 companions point at it, so its table entry is 3
// + 2 = 5. The companions get no group of their own.
TEST_F(WavePopulationTest, AParentIsSavedOnceWithItsCompanionsAddedToItsVisitCounter) {
    const std::uint32_t parent = enemy(10, 3);
    enemy(14, 0, parent);
    enemy(14, 0, parent);
    save();
    EXPECT_EQ(groups(), (std::vector<WaveGroupEntry> {saved(0, 10, 1)}));
    EXPECT_EQ(table_a(0), 5u);
}

TEST_F(WavePopulationTest, CompanionsWhoseParentIsGoneComeBackAsOneParent) {
    // This test places no parent at that slot, so there is no visit counter to start from and the
    // entry is just the two companions.
    const std::uint32_t gone = object_record::at(150);
    enemy(14, 0, gone);
    enemy(14, 0, gone);
    save();
    EXPECT_EQ(groups(), (std::vector<WaveGroupEntry> {saved(0, 10, 1)}));
    EXPECT_EQ(table_a(0), 2u);
}

TEST_F(WavePopulationTest, WhatIsSavedAndWhatIsLost) {
    const std::uint32_t exempt = enemy(3);
    image.word(exempt + object_record::bounds_exempt, 1); // a formation member
    arena().place(class_creature, 5, {});
    arena().place(class_creature, 2, {});
    arena().place(class_pickup, 10, {});
    // The expected 11 and -23 match 3000 and -6000 divided by 256 with the fraction dropped toward
    // zero (11.7 and -23.4); rounding down would give -24.
    arena().place(class_prop, 6, {3000, -6000, 0});
    arena().place(class_prop, 10, {});
    enemy(3);
    save();
    // The prop goes in at once at its place; then class 0, 3, 7 in order, each
    // in front of the earlier inserts of other classes' run.
    EXPECT_EQ(groups(), (std::vector<WaveGroupEntry> {saved(1, 6, 1, 0, 11, -23), saved(0, 3, 1), saved(3, 2, 1, 10), saved(7, 10, 1)}));
}

TEST_F(WavePopulationTest, ALiveBossIsRemovedAndComesBackAsBossGroupZero) {
    const std::uint32_t boss = arena().place(class_boss, 0, {});
    save();
    // The save also changes the live object: besides adding the group, it marks the boss for
    // removal.
    EXPECT_EQ(image.read_byte(boss + object_record::remove), remove_now);
    EXPECT_EQ(groups(), (std::vector<WaveGroupEntry> {saved(8, 0, 1, 20)}));
}

TEST_F(WavePopulationTest, NoSurvivorsLeaveTheTableAsItWas) {
    harness::WaveBuilder w;
    w.round_index(-1).raw_group({1, 2, 3, 0, 5, 2, -1, -1});
    w.write(image);
    // The whole record is compared as bytes, so a changed group count or a rewritten field in the
    // existing group would show as well.
    const std::vector<std::uint8_t> before = image.read_bytes(wave_record_address, wave_record::size);
    save();
    EXPECT_EQ(image.read_bytes(wave_record_address, wave_record::size), before);
}

TEST_F(WavePopulationTest, EachChildCountTableRecordsAtMostFiftyParents) {
    image.word(level_summary::child_table_b, sentinel);
    // Index 50 is the first word past the second table's 50 entries, which run from 0 to 49.
    image.word(level_summary::child_table_b + 4 * 50, sentinel);
    for (int i = 0; i < 51; ++i) {
        enemy(9, 7);
    }
    save();
    EXPECT_EQ(table_a(49), 7u);
    EXPECT_EQ(image.read_word(level_summary::child_table_b), sentinel) << "the first table ran into the second";
    EXPECT_EQ(groups(), (std::vector<WaveGroupEntry> {saved(0, 9, 51)})) << "every parent is still saved";

    // The type 9 parents must be gone before the second half, or the next save would meet them
    // again beside the type 17 ones, whose counters go to the second table.
    for (const std::uint32_t o : arena().listed()) {
        image.byte(o + object_record::remove, remove_now);
    }
    arena().run(1, harness::ArenaScenario::sweep);
    for (int i = 0; i < 51; ++i) {
        enemy(17, 4);
    }
    save();
    EXPECT_EQ(image.read_word(level_summary::child_table_b + 4 * 49), 4u);
    EXPECT_EQ(image.read_word(level_summary::child_table_b + 4 * 50), sentinel);
}

TEST_F(WavePopulationTest, TheChildCountTablesResetToTheirFamiliesStartingCounters) {
    // Two different values show which word feeds which table: 6 belongs in the first and 9 in the
    // second. The argument 123 must appear in neither.
    image.word(nester_visit_tuning_word, 6).word(hover_nester_visit_tuning_word, 9);
    call(child_count_tables_reset, harness::Args().arg(123));
    // The first and last of the 50 entries stand for the whole table.
    for (const std::uint32_t i : {0u, 49u}) {
        EXPECT_EQ(table_a(i), 6u);
        EXPECT_EQ(image.read_word(level_summary::child_table_b + 4 * i), 9u);
    }
}

} // namespace
