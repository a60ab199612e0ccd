// The geometry emitters: the frame-region check of every emitter, the
// texture-corner codes, the push-out of the explode emitters, the colour and
// normal setters, and each emitter's commands as golden text.
#include "harness/display_lists.h"
#include "rendering/primitive_lists.h"

#include "translated/game/rendering.h"
#include "translated/game/routines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace korvalis::game;
using namespace rendering_tests;
using harness::Args;

// Calls the geometry emitters and vertex setters with known points and checks the pool vertices,
// the cursor and the command list they leave. Emitters take point addresses, write new vertices at
// the cursor and move it on; setters change a vertex relative to the cursor, which they leave
// alone. Both compare the index with the frame's region before writing, so most tests first choose
// a base and cursor with region. Corner codes, explode progress and alpha come from shared words
// in the image that have to be set before the call.
constexpr std::uint32_t emitter_points = 0x80200000u;
// Distinct texture coordinates for corner codes 0-3.
constexpr std::int16_t corner_s[] = {0x100, 0x200, 0x300, 0x400};
constexpr std::int16_t corner_t[] = {0x111, 0x222, 0x333, 0x444};

class GeometryEmittersTest : public PrimitiveListTest {
protected:
    void SetUp() override {
        PrimitiveListTest::SetUp();
        // A table entry is four bytes, s and then t.
        for (std::uint32_t c = 0; c < 4; ++c) {
            image.half(rendering::uv_corner_table + 4 * c, static_cast<std::uint16_t>(corner_s[c]));
            image.half(rendering::uv_corner_table + 4 * c + 2, static_cast<std::uint16_t>(corner_t[c]));
        }
        // points gives back the addresses it wrote to, and those addresses are what the emitters
        // take as arguments.
        quad_ = points(emitter_points, {{10, 20, -30}, {-40, 50, 60}, {70, -80, 90}, {100, 110, -140}});
    }
    // The first n of the four corners, so triangles and quads share their leading points.
    Args point_args(int n) const {
        Args args;
        for (int k = 0; k < n; ++k) {
            args.arg(quad_[static_cast<std::size_t>(k)]);
        }
        return args;
    }
    std::vector<std::uint32_t> quad_;
};

TEST_F(GeometryEmittersTest, EveryEmitterStopsWhenItsHighestIndexLeavesTheFrameRegion) {
    // The highest relative index k each routine writes; at cursor 21999 - k
    // (r = 9999) it passes, one further (r = 10000) the game stops with the
    // routine's own report and nothing is written or appended.
    const struct {
        const char* name;
        translated_func* routine;
        int points;     // point arguments, or -1: (index k, value) arguments
        std::int32_t k; // highest relative index
        int report;     // row of the report tables
        int line;
    } rows[] = {
        {"emit_tri_uv", emit_tri_uv, 3, 2, 11, 798},
        {"emit_quad_uv", emit_quad_uv, 4, 3, 10, 746},
        {"emit_tri_uv_explode", emit_tri_uv_explode, 3, 2, 8, 594},
        {"emit_quad_uv_explode", emit_quad_uv_explode, 4, 3, 9, 667},
        {"emit_quad_points", emit_quad_points, 4, 3, 12, 846},
        {"emit_quad_translucent", emit_quad_translucent, 4, 3, 13, 909},
        {"stage_tri_points", stage_tri_points, 3, 2, 6, 521},
        {"stage_quad_points", stage_quad_points, 4, 3, 7, 556},
        {"vertex_set_color", vertex_set_color, -1, 5, 2, 159},
        {"vertex_set_color_xbgr", vertex_set_color_xbgr, -1, 5, 1, 139},
        {"vertex_set_color_ptr", vertex_set_color_ptr, -1, 5, 3, 182},
        {"vertex_set_normal", vertex_set_normal, -1, 5, 0, 121},
        {"vertex_set_texcoord", vertex_set_texcoord, -1, 5, 5, 215},
        {"vertex_set_texcoord6", vertex_set_texcoord6, -1, 5, 4, 204},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The second argument serves setters of both kinds: those that take a pointer can read
        // from emitter_points, and the others treat it as a plain number.
        const Args args = row.points > 0 ? point_args(row.points) : Args().arg(row.k).arg(emitter_points).arg(1).arg(2);
        restart_list();
        region(12000, 21999 - row.k);
        call(row.routine, args);
        // Emitters move the cursor past their highest index, to 22000, while setters leave it
        // where region put it.
        EXPECT_EQ(cursor(), row.points > 0 ? 22000 : 21999 - row.k);

        restart_list();
        region(12000, 22000 - row.k);
        // These words sit right behind the pool, where a write to index 22000 would land. They are
        // marked anew for every row because a vertex written too far would replace them.
        image.word(rendering::current_texture_index, 0x5A5A5A5Au).word(rendering::current_texture_index + 4, 0x5A5A5A5Au);
        const std::string report = expect_fatal_stop([&] { call(row.routine, args); });
        EXPECT_EQ(report, "10000 of 10000 in r" + std::to_string(row.report) + ".c:" + std::to_string(row.line));
        EXPECT_TRUE(list().empty());
        EXPECT_EQ(cursor(), 22000 - row.k);
        // Pool index 22000 (the words past the pool) is never written.
        EXPECT_EQ(image.read_word(vertex(22000) + 4), 0x5A5A5A5Au);
    }
}

TEST_F(GeometryEmittersTest, RegionsBelowTheFrameAndTheOtherParityPass) {
    // Prebuilt vertices (below the frame's region) always pass; in parity 1
    // the region is 2,000-11,999.
    region(12000, 100);
    call(emit_quad_points, point_args(4));
    EXPECT_EQ(cursor(), 104);
    region(2000, 11996);
    call(emit_quad_points, point_args(4));
    EXPECT_EQ(cursor(), 12000);
    // The highest index would be 12000, which is 10000 past the base. It is still inside the pool,
    // but it belongs to the other region.
    region(2000, 11997);
    EXPECT_FALSE(expect_fatal_stop([&] { call(emit_quad_points, point_args(4)); }).empty());
}

TEST_F(GeometryEmittersTest, StageMeshPointsChecksCountAndLeavesTheCursor) {
    const std::uint32_t model = 0x80210000u;
    // The word at offset 4 is the model's vertex count.
    image.word(model + 4, 3);
    // This check uses the index after the last vertex, so 10000 is allowed here, while the
    // emitters, which test their highest index, stop at 10000. Both let the last vertex be 21999.
    region(12000, 21997); // 21997 + 3 - 12000 = 10000: allowed
    call(stage_mesh_points, Args().arg(model).arg(emitter_points));
    // The points are stored but the cursor stays, so a later write at the cursor would replace
    // them unless it is moved first.
    EXPECT_EQ(cursor(), 21997);
    EXPECT_EQ(vx(21997, 0), 10);
    EXPECT_EQ(vx(21999, 2), 90);
    region(12000, 21998);
    EXPECT_EQ(expect_fatal_stop([&] { call(stage_mesh_points, Args().arg(model).arg(emitter_points)); }), "10001 of 10000 in r15.c:1070");
}

TEST_F(GeometryEmittersTest, CornerCodesAreConsumedTwoBitsPerVertex) {
    // In binary 0x27 is 00 10 01 11. Read from the low end this gives 3, 1, 2, and the unread top
    // pair is 0.
    image.byte(rendering::uv_corner_pattern, 0x27);
    call(emit_tri_uv, point_args(3));
    const int corners[] = {3, 1, 2};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(vx(12000 + k, 4), corner_s[corners[k]]);
        EXPECT_EQ(vx(12000 + k, 5), corner_t[corners[k]]);
    }
    EXPECT_EQ(image.read_byte(rendering::uv_corner_pattern), 0);

    // 0x1B gives a quad 3, 2, 1, 0; a triangle leaves the top two bits.
    image.byte(rendering::uv_corner_pattern, 0x1B);
    call(emit_quad_uv, point_args(4));
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(vx(12003 + k, 4), corner_s[3 - k]);
    }
    EXPECT_EQ(image.read_byte(rendering::uv_corner_pattern), 0);
    // The triangle takes three codes of 0 and the top pair moves down to the bottom as 3. A
    // leftover like this would become the first code of the next textured face if the pattern were
    // not set again.
    image.byte(rendering::uv_corner_pattern, 0xC0);
    call(emit_tri_uv, point_args(3));
    EXPECT_EQ(image.read_byte(rendering::uv_corner_pattern), 3);
}

TEST_F(GeometryEmittersTest, ExplodePushesFacesOutByTheirCentroidWhileTheFadeStateIsZero) {
    // The centroid is x = (8 + 4 + 4 + 0) / 4 = 4 and z = -5. The heights 1 to 4 average above
    // zero, so a push along y would be noticed.
    const std::vector<std::uint32_t> q = points(emitter_points + 0x100, {{8, 1, -5}, {4, 2, -5}, {4, 3, -5}, {0, 4, -5}});
    const Args args = Args().arg(q[0]).arg(q[1]).arg(q[2]).arg(q[3]);
    const struct {
        std::int32_t progress;
        std::int32_t fade_state;
        std::int32_t dx;
        std::int32_t dz;
    } rows[] = {{64, 0, 4, -5}, {0, 0, 0, 0}, {64, -1, 0, 0}, {32, 0, 2, -2}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.progress);
        region(12000, 12000);
        image.word(rendering::draw_progress, static_cast<std::uint32_t>(row.progress));
        image.word(rendering::draw_fade_state, static_cast<std::uint32_t>(row.fade_state));
        call(emit_quad_uv_explode, args);
        const std::int32_t xs[] = {8, 4, 4, 0};
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(vx(12000 + k, 0), xs[k] + row.dx);
            EXPECT_EQ(vx(12000 + k, 1), k + 1) << "y is never moved";
            EXPECT_EQ(vx(12000 + k, 2), -5 + row.dz);
        }
    }
}

TEST_F(GeometryEmittersTest, ColourAndNormalSetters) {
    // The three setters get the same colour in different forms: red is the lowest byte of the
    // first argument and the highest byte of the other two. The low byte 0x44 is dropped and alpha
    // becomes 255.
    call(vertex_set_color_xbgr, Args().arg(0).arg(0x00332211u));
    call(vertex_set_color, Args().arg(1).arg(0x11223344u));
    image.word(emitter_points + 0x200, 0x11223344u);
    call(vertex_set_color_ptr, Args().arg(2).arg(emitter_points + 0x200));
    for (int v = 0; v < 3; ++v) {
        EXPECT_EQ(vbyte(12000 + v, 12), 0x11);
        EXPECT_EQ(vbyte(12000 + v, 13), 0x22);
        EXPECT_EQ(vbyte(12000 + v, 14), 0x33);
        EXPECT_EQ(vbyte(12000 + v, 15), 255);
    }
    image.byte(vertex(12003) + 15, 77);
    image.half(emitter_points + 0x300, 0x1234)
        .half(emitter_points + 0x302, static_cast<std::uint16_t>(-0x1234))
        .half(emitter_points + 0x304, 0x7F00);
    call(vertex_set_normal, Args().arg(3).arg(emitter_points + 0x300));
    EXPECT_EQ(vbyte(12003, 12), 0x12);
    EXPECT_EQ(vbyte(12003, 13), 0xED);
    EXPECT_EQ(vbyte(12003, 14), 0x7F);
    EXPECT_EQ(vbyte(12003, 15), 77) << "alpha untouched";
    // Coordinates are shifted left by 5, giving 96 and -64; the last argument, 37, does not show
    // in either. The other setter shifts by 6, giving 192 and 320.
    call(vertex_set_texcoord, Args().arg(0).arg(3).arg(-2).arg(37));
    EXPECT_EQ(vx(12000, 4), 3 << 5);
    EXPECT_EQ(vx(12000, 5), -2 << 5);
    call(vertex_set_texcoord6, Args().arg(1).arg(3).arg(5));
    EXPECT_EQ(vx(12001, 4), 3 << 6);
    EXPECT_EQ(vx(12001, 5), 5 << 6);
    EXPECT_EQ(cursor(), 12000) << "setters leave the cursor";
}

TEST_F(GeometryEmittersTest, EachEmitterAppendsItsCommands) {
    image.word(rendering::alpha_level, 0x1C8); // the low byte, 0xC8, is the textured emitters' alpha
    std::string all;
    const struct {
        const char* name;
        translated_func* routine;
        Args args;
    } rows[] = {
        {"emit_tri_uv", emit_tri_uv, point_args(3)},
        {"emit_quad_uv", emit_quad_uv, point_args(4)},
        {"emit_tri_uv_explode", emit_tri_uv_explode, point_args(3)},
        {"emit_quad_uv_explode", emit_quad_uv_explode, point_args(4)},
        {"emit_quad_points", emit_quad_points, point_args(4)},
        {"emit_quad_translucent", emit_quad_translucent, point_args(4)},
        {"backdrop_emit_tris", backdrop_emit_tris, Args().arg(vertex(300)).arg(vertex(301)).arg(vertex(302)).arg(vertex(303))},
        {"emit_line", emit_line, Args().arg(-5).arg(6).arg(70).arg(-80)},
    };
    for (const auto& row : rows) {
        restart_list();
        // Read after the restart, so that the printed difference is the cursor movement of this
        // one routine.
        const std::int32_t before = cursor();
        call(row.routine, row.args);
        all += std::string(row.name) + " (cursor +" + std::to_string(cursor() - before) + ")\n" + list_text();
        char alpha[64];
        std::snprintf(alpha, sizeof alpha, "  alpha of vertex 0: %u\n", vbyte(before, 15));
        all += alpha;
    }
    harness::expect_golden("geometry_emitters", all);
    // The line's two vertices: yellow, at depth 10.
    const std::int32_t line = cursor() - 2;
    EXPECT_EQ(vx(line, 0), -5);
    EXPECT_EQ(vx(line + 1, 1), -80);
    EXPECT_EQ(vx(line + 1, 2), 10);
    EXPECT_EQ(vbyte(line, 12), 255);
    EXPECT_EQ(vbyte(line, 14), 0);
}

TEST_F(GeometryEmittersTest, EmitterStubOnlyKeepsItsArgument) {
    region(12000, 12345);
    call(emitter_stub, Args().arg(0x1234));
    EXPECT_TRUE(list().empty());
    EXPECT_EQ(cursor(), 12345);
}

} // namespace
