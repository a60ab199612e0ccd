// Arena layouts: the phase of the layout's timer, the posts built at the
// start of play, and the barriers raised and lowered between them each
// frame. The object code is real; the render instances are the harness's.
#include "harness/arena.h"
#include "harness/render_instances.h"

#include "talvex/translated.h"
#include "translated/game/arena_layout.h"
#include "translated/game/clock.h"
#include "translated/game/objects.h"
#include "translated/game/routines.h"
#include "translated/game/waves.h"

#include <map>
#include <set>
#include <utility>

namespace {

using namespace korvalis::game;
using namespace korvalis::game::objects;
using harness::Args;
namespace address_of = korvalis::address_of;
namespace layout = arena_layout;
namespace wave_record = waves::wave_record;

constexpr std::uint32_t frames_address = harness::arena_scratch + 0x1000;
using Cell = std::pair<std::int32_t, std::int32_t>; // row, column

// Turns a row or column index into the coordinate of that cell, 7200 units apart: index 0 gives
// -29400, 4 gives -600 and 8, the last one on the grid, gives 28200. Larger indexes keep counting
// outwards, which the tests of objects beyond the grid rely on.
std::int32_t corner(std::int32_t index) {
    return 7200 * index - 29400;
}

class ArenaLayoutTest : public harness::ObjectsTest {
protected:
    // The table and the wave's fields are written before arena_layout_start runs, so the start
    // sees a complete layout: four cycles of 100 + 50 units, or 600 units for the whole round.
    // Each test then fills in its own cells and posts.
    void SetUp() override {
        ObjectsTest::SetUp();
        arena().clock(0, 25);
        for (const std::uint32_t index : {layout::post_index, layout::barrier_index}) {
            definitions.define(1, index).animation(0).animation(1).animation(6);
        }
        image.word(layout::layout_table, frames_address).word(layout::layout_table + 4, 4);
        wave(0, 100, 50);
        image.string(layout::post_off_grid_format, "post off the grid");
        call(arena_layout_start);
    }
    // Id 0 selects the table entry filled in by SetUp, while -1 stands for a wave without a
    // layout. The two times are T1 and T2, whose sum is the length of one cycle.
    void wave(std::int32_t id, std::int32_t t1, std::int32_t t2) {
        image.word(wave_field(wave_record::arena_layout), static_cast<std::uint32_t>(id));
        image.word(wave_field(wave_record::layout_first_time), static_cast<std::uint32_t>(t1));
        image.word(wave_field(wave_record::layout_second_time), static_cast<std::uint32_t>(t2));
    }
    static std::uint32_t wave_field(std::uint32_t offset) { return waves::wave_record_address + offset; }
    // A frame holds nine bytes per row, so cell {1, 2} of frame 1 is the byte at frame_size + 11.
    void cell(std::uint32_t frame, Cell at, std::uint8_t value) {
        image.byte(frames_address + layout::frame_size * frame + static_cast<std::uint32_t>(9 * at.first + at.second), value);
    }
    void clock(std::uint32_t t) { image.word(clock::game_time, t); }
    void populate(std::uint32_t mode) { call(arena_populate, Args().arg(mode)); }
    std::int32_t phase() const { return image.read_s32(layout::phase_word); }

    // The column gives x and the row gives y, the reverse of a Cell's order: {0, 2} lands at x
    // -15000, y -29400.
    std::uint32_t post(Cell at) { return arena().place(1, layout::post_index, {corner(at.second), corner(at.first), 0}); }
    std::uint8_t animation(std::uint32_t o) const { return image.read_byte(o + object_record::animation); }
    // The barriers on the list by cell, and whether each is still up.
    std::map<Cell, std::uint32_t> barriers() {
        std::map<Cell, std::uint32_t> out;
        for (const std::uint32_t o : arena().listed()) {
            if (image.read_byte(o + object_record::object_class) == class_prop &&
                image.read_byte(image.read_word(o + object_record::definition) + object_definition::index) == layout::barrier_index) {
                // Undoes corner(): a y of 42600 gives 72000 / 7200 = row 10, so objects beyond the
                // grid are found as well.
                const Cell at {
                    (image.read_s32(o + object_record::pos_y) + 29400) / 7200, (image.read_s32(o + object_record::pos_x) + 29400) / 7200};
                EXPECT_EQ(out.count(at), 0u) << "one barrier per cell";
                out[at] = o;
            }
        }
        return out;
    }
    std::set<Cell> standing() {
        std::set<Cell> out;
        for (const auto& [at, o] : barriers()) {
            if (animation(o) != animation_out_of_play) {
                out.insert(at);
            }
        }
        return out;
    }
};

TEST_F(ArenaLayoutTest, ThePhaseRisesEachCycleT1IntoItAndPicksTheFrame) {
    // Permanent barriers, one per frame, between posts that stand throughout.
    for (const Cell& p : {Cell {0, 0}, Cell {2, 0}, Cell {0, 2}, Cell {2, 2}, Cell {0, 4}, Cell {2, 4}}) {
        post(p);
    }
    cell(0, {1, 0}, layout::cell_vertical);
    cell(1, {1, 2}, layout::cell_vertical);
    cell(2, {1, 4}, layout::cell_vertical);
    // The expected Q is the number of whole 150-unit cycles, plus one once more than 100 units of
    // the current cycle have passed: 250 is 1 cycle and 100 units, so 1, and 251 gives 2. The
    // frame in use is Q / 2. At 600 the four cycles are over and Q starts again from 0.
    const struct {
        std::uint32_t clock;
        std::int32_t q;
        std::set<Cell> standing;
    } steps[] = {
        {0, 0, {{1, 0}}}, // the start leaves Q 1 behind: the pass runs once
        {100, 0, {{1, 0}}}, {101, 1, {{1, 0}}}, {250, 1, {{1, 0}}}, {251, 2, {{1, 2}}}, {400, 2, {{1, 2}}}, {401, 3, {{1, 2}}},
        {550, 3, {{1, 2}}}, {551, 4, {{1, 4}}}, {599, 4, {{1, 4}}}, {600, 0, {{1, 4}}}, // Q 0 after an even phase: nothing is done
    };
    // The steps share one arena and must stay in order, since each starts from the phase and
    // barriers the step before it left.
    for (const auto& s : steps) {
        SCOPED_TRACE(s.clock);
        clock(s.clock);
        populate(0);
        EXPECT_EQ(phase(), s.q);
        EXPECT_EQ(standing(), s.standing);
    }
}

TEST_F(ArenaLayoutTest, APhasedBarrierRisesInOddPhasesAndFallsAtTheFirstEvenFrame) {
    const std::uint32_t left = post({0, 0});
    const std::uint32_t right = post({0, 2});
    cell(0, {0, 1}, layout::cell_horizontal_phased);
    // Frame 1 has the same cell set, so when phase 2 selects that frame at clock 260 it is the
    // even phase, not an empty cell, that lowers the barrier.
    cell(1, {0, 1}, layout::cell_horizontal_phased);
    clock(50);
    populate(0); // Q 0, after the start's odd phase: runs, but the phase is even
    EXPECT_TRUE(standing().empty());
    clock(120);
    populate(0);
    ASSERT_EQ(standing(), (std::set<Cell> {{0, 1}}));
    const std::uint32_t b = barriers().at({0, 1});
    EXPECT_EQ(image.read_word(b + object_record::draw_routine), address_of::draw_light_bar);
    EXPECT_EQ(image.read_s32(b + object_record::pos_z), 2800);
    EXPECT_EQ(static_cast<std::int16_t>(image.read_half(b + object_record::heading)), 1024);
    EXPECT_EQ(rendered(b).rot_y, 1024);
    EXPECT_EQ(animation(left), 6);
    EXPECT_EQ(animation(right), 6);
    // Clock 200 is 50 units into the second cycle, so Q is still 1; 260 is 110 units into it, so Q
    // becomes 2.
    clock(200);
    populate(0);
    EXPECT_EQ(standing().size(), 1u) << "still odd: it stays";
    clock(260);
    populate(0);
    EXPECT_EQ(animation(b), animation_out_of_play);
    EXPECT_EQ(image.read_s32(b + object_record::stamp), 260);
    EXPECT_EQ(barriers().size(), 1u) << "a lowered barrier stays on its cell until it fades";
}

TEST_F(ArenaLayoutTest, AFallingPostDropsItsBarriersTheSameFrame) {
    post({0, 0});
    const std::uint32_t lower = post({2, 0});
    post({2, 2});
    cell(0, {1, 0}, layout::cell_vertical);   // leans on the falling post
    cell(0, {2, 1}, layout::cell_horizontal); // so does this one
    clock(120);
    populate(0);
    ASSERT_EQ(standing(), (std::set<Cell> {{1, 0}, {2, 1}}));
    EXPECT_EQ(static_cast<std::int16_t>(image.read_half(barriers().at({1, 0}) + object_record::heading)), 0);
    // Clock 140 is in the same phase and frame as 120, and both cells hold permanent barriers, so
    // losing this shared post is the one reason for them to fall.
    image.byte(lower + object_record::animation, animation_out_of_play);
    clock(140);
    populate(0);
    EXPECT_TRUE(standing().empty());
}

TEST_F(ArenaLayoutTest, PhaseZeroAfterAnEvenPhaseDoesNothing) {
    post({0, 0});
    post({2, 0});
    cell(0, {1, 0}, layout::cell_vertical);
    // The even case must come first: once the pass has run for phase 1 the barrier stands, and a
    // skipped pass could no longer be told from one that did its work.
    for (const std::int32_t before : {2, 1}) {
        SCOPED_TRACE(before);
        image.word(layout::phase_word, static_cast<std::uint32_t>(before));
        clock(600); // Q 0
        populate(0);
        EXPECT_EQ(standing().size(), before == 2 ? 0u : 1u);
    }
}

TEST_F(ArenaLayoutTest, PostsAreBuiltOnlyOnEvenCellsOfTheFirstFrame) {
    cell(0, {0, 0}, layout::cell_post);
    cell(0, {2, 4}, layout::cell_post);
    cell(0, {8, 8}, layout::cell_post);
    cell(0, {1, 1}, layout::cell_post); // odd row and column: ignored
    cell(0, {0, 3}, layout::cell_post); // odd column: ignored
    cell(1, {4, 4}, layout::cell_post); // a later frame: ignored
    // A stale 9 shows that building the posts also writes the phase: clock 120 gives 1.
    image.word(layout::phase_word, 9);
    clock(120);
    populate(1);
    EXPECT_EQ(phase(), 1) << "the phase is kept up to date";
    std::set<Cell> posts;
    for (const std::uint32_t o : arena().listed()) {
        EXPECT_EQ(image.read_s32(o + object_record::pos_z), 0);
        EXPECT_EQ(animation(o), 6);
        posts.insert(
            {(image.read_s32(o + object_record::pos_y) + 29400) / 7200, (image.read_s32(o + object_record::pos_x) + 29400) / 7200});
    }
    EXPECT_EQ(posts, (std::set<Cell> {{0, 0}, {2, 4}, {8, 8}}));
}

TEST_F(ArenaLayoutTest, ObjectsBeyondTheNineByNineGridAndPostsBeyondItsEdgeCountAsMissing) {
    // A post in row 9 and a barrier in row 10 (cells the census lets through)
    // are ignored: the tables hold rows 0..8 only.
    arena().place(1, layout::post_index, {corner(4), corner(9), 0});
    arena().place(1, layout::barrier_index, {corner(4), corner(10), 0});
    post({8, 3});
    post({7, 4});
    // Row 8's barrier needs the post below it, in row 9: missing.
    cell(0, {8, 4}, layout::cell_vertical);
    // The edge barrier needs a post right of column 8: missing.
    post({6, 7});
    cell(0, {6, 8}, layout::cell_horizontal);
    clock(120);
    populate(0);
    EXPECT_EQ(standing(), (std::set<Cell> {{10, 4}})) << "no barrier rises; only the one placed beyond the grid stands";
    // Two objects beyond the grid and three posts on it make five, so the pass created nothing.
    EXPECT_EQ(arena().listed().size(), 5u);
}

TEST_F(ArenaLayoutTest, AnObjectBeyondTheCensusRangeStopsTheGame) {
    // Column 11 puts the post at x 49800. Rows 9 and 10 in the test before are ignored quietly,
    // but this one ends in the game's fatal stop, with the message SetUp stored.
    arena().place(1, layout::post_index, {corner(11), corner(0), 0});
    clock(120);
    EXPECT_EQ(expect_fatal_stop([&] { populate(0); }), "post off the grid");
}

TEST_F(ArenaLayoutTest, AZeroCycleOrPeriodActsAsNoLayout) {
    post({0, 0});
    post({2, 0});
    cell(0, {1, 0}, layout::cell_vertical);
    // In each case the whole round, (T1 + T2) times the number of cycles, is 0, which cannot be
    // used as a divisor to find the phase.
    const struct {
        const char* name;
        std::int32_t t1, t2, n;
    } cases[] = {{"T1 + T2 = 0", 0, 0, 4}, {"no cycles", 100, 50, 0}, {"T1 + T2 = 0, negative T2", 50, -50, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wave(0, c.t1, c.t2);
        // Phase 7 has to survive both calls; a working layout would make it 1 at clock 120.
        image.word(layout::layout_table + 4, static_cast<std::uint32_t>(c.n)).word(layout::phase_word, 7);
        clock(120);
        populate(0);
        populate(1);
        EXPECT_TRUE(standing().empty());
        EXPECT_EQ(phase(), 7);
        EXPECT_EQ(arena().listed().size(), 2u);
    }
    // The times and the cycle count are valid again here, so the id of -1 alone accounts for the
    // phase staying at 7.
    wave(-1, 100, 50);
    image.word(layout::layout_table + 4, 4);
    populate(0);
    EXPECT_EQ(phase(), 7) << "no layout: nothing at all";
}

} // namespace
