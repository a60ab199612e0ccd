// The vertex budget's soft and hard limits, the prebuilt arena and its
// vertices, and the frame-start reset of the counters.
#include "harness/game_data.h"
#include "harness/harness.h"

#include "translated/game/objects.h"
#include "translated/game/rendering.h"
#include "translated/game/routines.h"

#include <gtest/gtest.h>

namespace {

using namespace korvalis::game;
namespace address_of = korvalis::address_of;
namespace arena = korvalis::game::rendering::prebuilt_dl_arena;
using harness::Args;
using harness::Lines;

// Drives the counters that keep a frame inside its vertex pool and display-list memory, checking
// the last accepted value and the first refused one. Two kinds of limit are covered: a soft check
// that answers -1 and lets the caller skip drawing, and hard reservations that advance a counter
// and stop the game with a report. Vertex totals are absolute pool indices, so frame_vertices sets
// the region's base along with them. The final test covers the handover between frames, where
// usage is recorded before the counters are cleared and the other region is selected.
class FrameBudgetsTest : public harness::TranslatedTest {
protected:
    void SetUp() override {
        TranslatedTest::SetUp();
        harness::game_data::write_digit_table(image);
        // The formats start with different words and name different sources, so a report shows
        // which check fired and whether its arguments came in the right order: value, limit,
        // source, line. The arena format has no limit.
        image.string(rendering::vertex_overflow_format, "vertices %d > %d %s:%d");
        image.string(rendering::vertex_overflow_source, "dl.c");
        image.string(rendering::arena_overflow_format, "arena top %x %s:%d");
        image.string(rendering::arena_overflow_source, "arena.c");
        image.string(rendering::prebuilt_vertex_overflow_format, "prebuilt %d > %d %s:%d");
        image.string(rendering::prebuilt_vertex_overflow_source, "pre.c");
    }

    void frame_vertices(std::int32_t base, std::int32_t used) {
        image.word(rendering::vertex_frame_base, static_cast<std::uint32_t>(base))
            .word(rendering::vertex_total, static_cast<std::uint32_t>(base + used));
    }
};

TEST_F(FrameBudgetsTest, SoftLimitRefusesAfter9800VerticesWithTheSilentTrace) {
    auto& trace_print = fake_routine("debug_print", address_of::debug_print, 1);
    // The limit counts vertices from the region's base: the last accepted totals are 11800 for
    // base 2000 and 21800 for base 12000.
    for (const std::int32_t base : {2000, 12000}) {
        SCOPED_TRACE(base);
        frame_vertices(base, 9800);
        EXPECT_EQ(call(dl_budget_check).v0(), base + 9800);
        frame_vertices(base, 9801);
        EXPECT_EQ(call(dl_budget_check).v0(), -1);
    }
    // One message for each of the two refusals; the accepted calls print nothing.
    EXPECT_EQ(trace_print.calls(), 2u);
    EXPECT_EQ(trace_print.arguments().back().front(), rendering::vertex_budget_message);
}

TEST_F(FrameBudgetsTest, HardLimitIsThePoolEndWhateverTheFrameRegion) {
    // Parity 0 starts at 12,000: the pool ends 10,000 later; parity 1 at 2,000: 20,000 later.
    for (const std::int32_t base : {2000, 12000}) {
        SCOPED_TRACE(base);
        frame_vertices(base, 0);
        // The reservation is whatever is left to index 22000, so 20000 vertices pass from base
        // 2000 although a region holds 10000. The result is the total after the reservation.
        EXPECT_EQ(call(dl_budget_reserve, Args().arg(22000 - base)).v0(), 22000);
        EXPECT_EQ(image.read_s32(rendering::vertex_total), 22000);
    }
    // The loop has left the total at exactly 22000, so a single vertex is enough to go over.
    const std::string report = expect_fatal_stop([&] { call(dl_budget_reserve, Args().arg(1)); });
    EXPECT_EQ(report, "vertices 22001 > 22000 dl.c:452");
    EXPECT_EQ(image.read_s32(rendering::vertex_total), 22001) << "stored before the report";
}

TEST_F(FrameBudgetsTest, ArenaEndItselfIsAcceptedOneBytePastIsReported) {
    const std::uint32_t start = 0x80300000u;
    // start and top begin equal, which makes the used size 0. The end lies usable_size bytes
    // further, and top may reach it but not pass it.
    image.word(arena::start, start).word(arena::top, start).word(arena::end, start + arena::usable_size);
    EXPECT_EQ(call(prebuilt_dl_top).v0_u32(), start);
    // Advancing returns the new top, not the old one, so a caller that needs the start of its
    // block must read it before this call.
    EXPECT_EQ(call(prebuilt_dl_advance, Args().arg(arena::usable_size - 8)).v0_u32(), start + arena::usable_size - 8);
    EXPECT_EQ(call(prebuilt_dl_used).v0_u32(), arena::usable_size - 8);
    EXPECT_EQ(call(prebuilt_dl_advance, Args().arg(8)).v0_u32(), start + arena::usable_size);
    const std::string report = expect_fatal_stop([&] { call(prebuilt_dl_advance, Args().arg(1)); });
    // The reported address is the end plus one byte, which puts the end at 0x80318FF8.
    EXPECT_EQ(report, "arena top 80318FF9 arena.c:415");
}

TEST_F(FrameBudgetsTest, PrebuiltVerticesStopPast2000) {
    // The count begins at 0 here. The limit of 2000 is also where the lower frame region starts,
    // so prebuilt vertices cannot run into it.
    EXPECT_EQ(call(prebuilt_vertex_reserve, Args().arg(1999)).v0(), 1999);
    EXPECT_EQ(call(prebuilt_vertex_reserve, Args().arg(1)).v0(), 2000);
    EXPECT_EQ(call(prebuilt_vertex_get).v0(), 2000);
    EXPECT_EQ(expect_fatal_stop([&] { call(prebuilt_vertex_reserve, Args().arg(1)); }), "prebuilt 2001 > 2000 pre.c:431");
}

TEST_F(FrameBudgetsTest, FrameStartRecordsTheEndedFrameAndResets) {
    // The seeds differ from one another and from the reset values, so a swapped statistic or a
    // missed reset shows.
    image.word(rendering::matrix_count, 17)
        .word(objects::object_update_count, 33)
        .word(rendering::instances_drawn, 44)
        .words(rendering::primitive_counters, {5, 6, 7})
        .word(rendering::prebuilt_vertex_total, 321);
    frame_vertices(12000, 1234);
    image.word(rendering::render_mode_current, 6)
        .word(rendering::alpha_level, 64)
        .word(rendering::env_alpha_cache, 3)
        .word(rendering::last_texture_image, 0x80300000u)
        .word(rendering::current_tlut_image, 0x80300100u)
        .word(rendering::tracked_instance, rendering::render_instance::at(4))
        .word(rendering::tracked_object, 0x80300200u);

    call(render_frame_buffers, Args().arg(1));
    // The seventh word is the vertices used, 13234 - 12000 = 1234, not the absolute total. It has
    // to be taken before base and total move to the next region.
    const std::uint32_t expected_stats[] = {17, 33, 44, 5, 6, 7, 1234, 321};
    for (std::uint32_t k = 0; k < rendering::frame_stats_words; ++k) {
        EXPECT_EQ(image.read_word(rendering::frame_stats + 4 * k), expected_stats[k]) << "word " << k;
    }
    const struct {
        std::uint32_t word;
        std::uint32_t value;
    } resets[] = {{rendering::render_mode_current, 0xFFFFFFFFu}, {rendering::matrix_count, 0}, {rendering::vertex_total, 2000},
        {rendering::vertex_frame_base, 2000}, {rendering::primitive_counters, 0}, {rendering::primitive_counters + 8, 0},
        {rendering::alpha_level, 255}, {rendering::instances_drawn, 0}, {objects::object_update_count, 0},
        {rendering::env_alpha_cache, 255}, {rendering::last_texture_image, 0}, {rendering::current_tlut_image, 0},
        {rendering::tracked_instance, 0}, {rendering::tracked_object, 0}, {rendering::prebuilt_vertex_total, 321}};
    // The prebuilt vertex total is in the table with its old value, 321: it outlives the frame,
    // while the frame's own counters do not.
    for (const auto& r : resets) {
        EXPECT_EQ(image.read_word(r.word), r.value) << std::hex << r.word;
    }

    // The second call goes the other way: argument 0 selects base 12000 and argument 1 selected
    // 2000, so the two regions, of 10000 vertices apiece, never overlap.
    frame_vertices(2000, 9);
    call(render_frame_buffers, Args().arg(0));
    EXPECT_EQ(image.read_word(rendering::frame_stats + rendering::frame_stats_field::vertices), 9u);
    EXPECT_EQ(image.read_s32(rendering::vertex_total), 12000);
    EXPECT_EQ(image.read_s32(rendering::vertex_frame_base), 12000);
}

} // namespace
