// The wall bursts: radii and alpha over the age, the plane each heading
// turns the burst into, the star ring's open wedge, the diamond's corners in
// both passes with the sign applied before the shift, the budget's refusal
// at the first and at the second pass, and each burst's list at ages 0 and 5
// as golden text.
#include "harness/display_lists.h"
#include "rendering/effect_lists.h"

#include <cmath>

namespace {

using namespace korvalis::game;
using namespace rendering_tests;
using harness::Args;
namespace burst_owner = objects::object_record;

struct BurstRoutine {
    const char* name;
    translated_func* routine;
    std::int32_t pass_vertices; // the ring: all 64
};
const BurstRoutine bursts[] = {
    {"wall_ring", draw_effect_wall_ring, 64},
    {"wall_diamond", draw_effect_wall_diamond, 6},
    {"wall_star_ring", draw_effect_wall_star_ring, 22},
    {"wall_spikes", draw_effect_wall_spikes, 15},
    {"wall_blades", draw_effect_wall_blades, 20},
    {"wall_kites", draw_effect_wall_kites, 20},
};

class WallBurstsTest : public EffectListTest {
protected:
    void SetUp() override {
        EffectListTest::SetUp();
        // Unit scales: render units are the position words.
        for (const std::uint32_t scale : rendering::wall_burst_scales) {
            image.f32(scale, 1400.0f);
        }
        image.words(owner + burst_owner::pos_x, {30000u, 1000u, 0u});
        heading(0);
        image.word(rendering::render_mode_current, 1); // no mode switch
    }
    void heading(std::int16_t h) { image.half(owner + burst_owner::heading, static_cast<std::uint16_t>(h)); }
    std::int32_t draw(translated_func* routine) { return call(routine, Args().arg(owner).arg(instance_record())).v0(); }
    double radius(std::int32_t k) const { return std::hypot(vx(frame_base + k, 0), vx(frame_base + k, 1)); }
};

TEST_F(WallBurstsTest, TheRingGrowsAndFadesItsSecondHalfAtHalfTheAlpha) {
    const struct {
        std::int32_t age, inner, outer;
        std::uint8_t alpha;
    } rows[] = {{0, 200, 300, 128}, {1, 280, 420, 120}, {15, 1400, 2100, 8}, {30, 2600, 3900, 8}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.age);
        restart_list();
        budget_used(0);
        age(row.age);
        ASSERT_EQ(draw(draw_effect_wall_ring), 0);
        for (std::int32_t segment = 0; segment < 16; ++segment) {
            const std::int32_t v = 4 * segment;
            EXPECT_NEAR(radius(v), row.inner, 2.0 + row.inner / 1000.0);
            EXPECT_NEAR(radius(v + 2), row.outer, 2.0 + row.outer / 1000.0);
            EXPECT_EQ(vbyte(frame_base + v, 15), 0);
            EXPECT_EQ(vbyte(frame_base + v + 2, 15), segment < 8 ? row.alpha : row.alpha >> 1);
            EXPECT_EQ(vx(frame_base + v + 2, 2), 0) << "upright in the x-y plane";
        }
        EXPECT_EQ(cursor(), frame_base + 64);
        EXPECT_EQ(budget_total(), frame_base + 64);
        EXPECT_EQ(count_of(0x04), 16u) << "a vertex load per segment";
    }
}

TEST_F(WallBurstsTest, HeadingZeroStandsAlongTheXWallsAndHeading1024AlongTheYWalls) {
    // The burst's x axis (its width) runs along world z for heading 0 (a
    // plane of constant world x) and along world x for heading 1024.
    for (const std::int16_t h : {0, 1024}) {
        SCOPED_TRACE(h);
        restart_list();
        budget_used(0);
        heading(h);
        draw(draw_effect_wall_ring);
        EXPECT_NEAR(std::abs(matrix_element(0, 0)), h == 0 ? 0.0 : 1.0, 0.001);
        EXPECT_NEAR(std::abs(matrix_element(2, 0)), h == 0 ? 1.0 : 0.0, 0.001);
        EXPECT_NEAR(matrix_element(1, 1), 1.0, 0.001) << "upright: its y axis is the height";
    }
    // Placement: render units x 12, less the camera point, halved; the
    // position's y word is the render z, its height the render y.
    image.words(owner + burst_owner::pos_x, {2000u, 1000u, 50u});
    image.word(camera_point(0), 1200);
    restart_list();
    budget_used(0);
    draw(draw_effect_wall_ring);
    EXPECT_EQ(matrix_translation(0), (2000 * 12 - 1200) / 2);
    EXPECT_EQ(matrix_translation(1), 50 * 12 / 2);
    EXPECT_EQ(matrix_translation(2), 1000 * 12 / 2);
}

TEST_F(WallBurstsTest, TheStarRingLeavesAWedgeOpenAroundTheNegativeXAxis) {
    draw(draw_effect_wall_star_ring);
    // The last step of each pass sits at angle 2040: its points still lie
    // above the axis in the first pass, below it in the mirrored one.
    for (const std::int32_t pass : {0, 1}) {
        const std::int32_t last_outer = 22 * pass + 21;
        EXPECT_LT(vx(frame_base + last_outer, 0), -290);
        EXPECT_EQ(vx(frame_base + last_outer, 1), pass == 0 ? 3 : -4);
    }
    // Odd steps are drawn at 3/4.
    EXPECT_NEAR(radius(3), 225, 2.0);
    EXPECT_NEAR(radius(5), 300, 2.0);
}

TEST_F(WallBurstsTest, TheDiamondsCornersAndTheSignBeforeTheShift) {
    draw(draw_effect_wall_diamond);
    // Pass one at 0, 1024, 2048; pass two mirrored. The negated product is
    // shifted, so the mirrored y is the floor of -4095 x r / 4096.
    const struct {
        std::int32_t vertex, x, y;
    } corners[] = {
        {1, 299, 0},
        {3, 0, 299},
        {5, -300, 0}, // outer, pass one
        {0, 199, 0},
        {2, 0, 199},
        {4, -200, 0}, // inner, pass one
        {7, 299, 0},
        {9, 0, -300},
        {11, -300, 0}, // outer, pass two
        {8, 0, -200},
    };
    for (const auto& c : corners) {
        EXPECT_EQ(vx(frame_base + c.vertex, 0), c.x) << "vertex " << c.vertex;
        EXPECT_EQ(vx(frame_base + c.vertex, 1), c.y) << "vertex " << c.vertex;
    }
    EXPECT_EQ(vbyte(frame_base + 1, 15), 128);
    EXPECT_EQ(vbyte(frame_base + 7, 15), 64) << "the second pass at half the alpha";
}

TEST_F(WallBurstsTest, RefusalsAtTheFirstAndTheSecondPassSwitchCullingBackOn) {
    const std::uint32_t matrix_load = 0x01;
    // The ring checks once, before its matrix.
    exhaust_budget();
    EXPECT_EQ(draw(draw_effect_wall_ring), 1);
    EXPECT_EQ(list(), (ListCommands {culling_off_command, culling_on_command}));
    EXPECT_EQ(cursor(), -1);
    for (const BurstRoutine& b : bursts) {
        if (b.routine == draw_effect_wall_ring) {
            continue;
        }
        SCOPED_TRACE(b.name);
        // Refused at the first pass: after the matrix, nothing drawn.
        restart_list();
        exhaust_budget();
        EXPECT_EQ(draw(b.routine), 1);
        ListCommands commands = list();
        ASSERT_EQ(commands.size(), 3u);
        EXPECT_EQ(commands[0], culling_off_command);
        EXPECT_EQ(commands[1].first >> 24, matrix_load);
        EXPECT_EQ(commands[2], culling_on_command);
        EXPECT_EQ(cursor(), -1);
        // Refused at the second: the first pass stays, culling on after it.
        restart_list();
        budget_used(rendering::frame_vertex_budget + 1 - b.pass_vertices);
        EXPECT_EQ(draw(b.routine), 1);
        commands = list();
        EXPECT_EQ(count_of(0x04), 1u);
        EXPECT_EQ(commands.back(), culling_on_command);
        EXPECT_EQ(cursor(), -1);
        EXPECT_EQ(budget_total(), frame_base + rendering::frame_vertex_budget + 1);
    }
}

TEST_F(WallBurstsTest, EachBurstsListAtAgesZeroAndFive) {
    std::string all;
    image.word(rendering::render_mode_current, 0xFFFFFFFFu);
    for (const BurstRoutine& b : bursts) {
        for (const std::int32_t a : {0, 5}) {
            restart_list();
            budget_used(0);
            image.word(rendering::render_mode_current, 0xFFFFFFFFu).word(rendering::matrix_count, 0);
            heading(b.routine == draw_effect_wall_ring ? 1024 : 0);
            age(a);
            draw(b.routine);
            const std::int32_t written = b.routine == draw_effect_wall_ring ? 64 : 2 * b.pass_vertices;
            all += std::string(b.name) + " at age " + std::to_string(a) + "\n" + shape_text(frame_base, written);
        }
    }
    harness::expect_golden("wall_bursts", all);
}

} // namespace
