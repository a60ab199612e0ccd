// Rays, trails, shadows, effect quads and tunnels: the ray length over the
// age, both trail boxes with their height and wrapping alpha, the shadow's
// ring and disc at ground level, the moving tunnel's wrap, the refusals
// (culling switched on again, and a tunnel that would leave its region),
// and the small routines' lists as golden text.
#include "harness/display_lists.h"
#include "rendering/effect_lists.h"

#include <functional>

namespace {

using namespace korvalis::game;
using namespace rendering_tests;
using harness::Args;

class RaysTrailsTunnelsTest : public EffectListTest {
protected:
    // The tunnel's red values start at 0x100, above a byte, so a test can see that just the low
    // byte reaches the vertex: colour 3 is 0x11E and arrives as 30. Offset and angle are cleared
    // because the tunnel routines advance them from call to call.
    void SetUp() override {
        EffectListTest::SetUp();
        image.words(rendering::effect_colour_red, {200, 100});
        image.word(rendering::effect_colour_blue, 50);
        for (std::uint32_t c = 0; c < rendering::tunnel_colour_count; ++c) {
            image.words(rendering::tunnel_colours + 12 * c, {0x100u + 10 * c, 20 * c, 255 - c});
        }
        image.word(rendering::tunnel_offset, 0).word(rendering::tunnel_angle, 0);
    }
    void ray_cross(std::int32_t age_now, std::int32_t duration = 300) {
        call(draw_ray_cross, Args().arg(1200).arg(600).arg(-2400).arg(age_now).arg(duration));
    }
    // Leaves the render mode and the matrix count as they are; tests that compare whole lists
    // reset those themselves.
    void fresh() {
        restart_list();
        budget_used(0);
    }
};

TEST_F(RaysTrailsTunnelsTest, RaysShrinkWithAgeAndPointBackwardsPastTheirEnd) {
    // With duration 300 the length falls by about 4.25 per unit of age: 1500 - 1275 = 225 at 300,
    // and just under zero at 353, which is stored as 0. Age 400 comes to about -200 and is stored
    // as -199, so the rays then point the other way.
    const struct { std::int32_t age, length; } rows[] = {{0, 1500}, {300, 225}, {353, 0}, {400, -199}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.age);
        fresh();
        ray_cross(row.age);
        // Each ray is a quad of four vertices, and the third one lies at the far end, hence the
        // offsets 2, 6, 10 and 14.
        EXPECT_EQ(vx(frame_base + 2, 2), row.length) << "+z ray";
        EXPECT_EQ(vx(frame_base + 6, 2), -row.length) << "-z ray";
        EXPECT_EQ(vx(frame_base + 10, 0), row.length) << "+x ray";
        EXPECT_EQ(vx(frame_base + 14, 0), -row.length) << "-x ray";
        EXPECT_EQ(cursor(), frame_base + 16);
        EXPECT_EQ(budget_total(), frame_base + 16);
    }
    // These checks read what the last row, age 400, left behind. Alpha goes from 143 at the near
    // end to 0 at the far end.
    EXPECT_EQ(vbyte(frame_base, 15), 143);
    EXPECT_EQ(vbyte(frame_base + 2, 15), 0);
    EXPECT_EQ(vbyte(frame_base, 12), 200) << "the effect colour";
    EXPECT_EQ(view_translation(0), 0) << "placed by a local record, not the owner's instance";
    // The position is halved on its way into the matrix: -2400 / 2 = -1200.
    EXPECT_EQ(matrix_translation(2), -1200.0);
}

// Headings 0 and 2048 give a box of 50 by 100, and the two quarters between them swap the sides;
// 3072 + 4096 = 7168 is 3072 again in 12 bits. Height is strength x 23.125 with the fraction
// dropped, so 16 gives 370 and 1 gives 23. Alpha is 4 x strength in one byte.
TEST_F(RaysTrailsTunnelsTest, TrailBoxesByQuarterWithTheirHeightAndAlpha) {
    const struct {
        std::uint32_t heading;
        std::int32_t strength, x0, z0, height;
        std::uint8_t alpha;
    } rows[] = {
        {0, 16, 50, 100, 370, 64},
        {2048, 16, 50, 100, 370, 64},
        {1024, 16, 100, 50, 370, 64},
        {3072 + 4096, 16, 100, 50, 370, 64}, // only the low 12 bits count
        {0, 64, 50, 100, 1480, 0},           // 4 x 64 wraps to 0
        {0, 1, 50, 100, 23, 4},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.heading << ", " << row.strength);
        fresh();
        call(draw_trail_segment, Args().arg(row.heading).arg(row.strength));
        EXPECT_EQ(vx(frame_base, 0), row.x0);
        EXPECT_EQ(vx(frame_base, 2), row.z0);
        EXPECT_EQ(vx(frame_base + 2, 1), row.height);
        EXPECT_EQ(vbyte(frame_base + 5, 15), row.alpha);
        // A 0xB1 command carries two triangles, so five of them are five quads, built on the same
        // eight vertices.
        EXPECT_EQ(count_of(0xB1), 5u) << "two sides, the top and two ends; no bottom";
        EXPECT_EQ(cursor(), frame_base + 8);
        EXPECT_EQ(budget_total(), frame_base + 8);
    }
    // Refused: nothing at all (the caller loaded the matrix).
    restart_list();
    // A refusal shows as an empty list together with a cursor of -1.
    exhaust_budget();
    call(draw_trail_segment, Args().arg(0).arg(16));
    EXPECT_TRUE(list().empty());
    EXPECT_EQ(cursor(), -1);
}

// The last argument chooses the shape: 0 draws the ring, clear in the centre and coloured at alpha
// 160 on the rim, and 1 draws the disc, black at 160 throughout.
TEST_F(RaysTrailsTunnelsTest, TheShadowIsARingUnderTheMarkedInstanceAndABlackDiscOtherwise) {
    std::string lists[2];
    for (const std::uint32_t y : {0u, 5000u}) {
        fresh();
        // The current mode and the matrix count affect which commands are written, so both must be
        // the same before each draw for the two texts to be comparable.
        image.word(rendering::render_mode_current, 0xFFFFFFFFu).word(rendering::matrix_count, 0);
        call(draw_ground_shadow, Args().arg(1200).arg(y).arg(-2400).arg(0));
        lists[y == 0 ? 0 : 1] = list_text();
    }
    EXPECT_EQ(lists[0], lists[1]) << "the height is never read";
    EXPECT_EQ(vbyte(frame_base, 15), 0);
    EXPECT_EQ(vbyte(frame_base + 3, 12), palette_rgb[0]);
    EXPECT_EQ(vbyte(frame_base + 3, 15), 160);
    EXPECT_EQ(matrix_translation(1), 0.0) << "at ground level";
    EXPECT_EQ(cursor(), frame_base) << "the cursor stays at the start";
    // Indices are stored doubled: 0x00, 0x02 and 0x14 are vertices 0, 1 and 10, the centre with
    // the first and the last of the ten rim vertices.
    EXPECT_EQ(list().back(), (ListCommand {0xBF000000u, 0x00000214u})) << "the fan closes on vertex 1";

    fresh();
    call(draw_ground_shadow, Args().arg(1200).arg(0).arg(-2400).arg(1));
    EXPECT_EQ(vbyte(frame_base, 15), 160);
    EXPECT_EQ(vbyte(frame_base + 3, 12), 0);
    EXPECT_EQ(vbyte(frame_base + 3, 15), 160);
}

// The cursor starts 40 past the frame's base to show that the quad follows the cursor. It moves on
// by 4 while the budget total stays put.
TEST_F(RaysTrailsTunnelsTest, TheEffectQuadIsDrawnAtTheCursorWithoutBooking) {
    const auto corners = points(0x80340000u, {{70000, 5, -6}, {7, 8, 9}, {-10, 11, 12}, {13, -14, 15}});
    region(frame_base, frame_base + 40);
    call(draw_effect_quad, Args().arg(corners[0]).arg(corners[1]).arg(corners[2]).arg(corners[3]));
    EXPECT_EQ(cursor(), frame_base + 44);
    EXPECT_EQ(budget_total(), frame_base);
    // 70000 does not fit a vertex's 16 bits; 70000 - 65536 = 4464 remains.
    EXPECT_EQ(vx(frame_base + 40, 0), static_cast<std::int16_t>(70000 & 0xFFFF)) << "the low 16 bits";
    EXPECT_EQ(vx(frame_base + 43, 1), -14);
    EXPECT_EQ(vbyte(frame_base + 41, 15), 128);
    // Halving the indices gives triangles 1-2-3 and 1-3-0, then 2-1-0 and 2-0-3 wound the other
    // way, so the quad can be seen from both sides. In the load command 0x3F is 64 - 1, the size
    // of four 16-byte vertices less one.
    EXPECT_EQ(list(), (ListCommands {{0x0400103Fu, vertex(frame_base + 40)}, {0xB1020406u, 0x00020600u}, {0xB1040200u, 0x00040006u}}));
}

TEST_F(RaysTrailsTunnelsTest, TheMovingTunnelWrapsAfter32000) {
    // Calls 1 .. 33 draw at 0, 1000, .. 32000; the 33rd stores 0, so the
    // 34th draws at 0 again.
    for (int n = 1; n <= 34; ++n) {
        // Needed on each pass: a tunnel takes 512 vertices, so a region of 10,000 would hold 19 of
        // them and the twentieth call would be refused.
        fresh();
        const std::int32_t result = call(draw_sequence_tunnel, Args().arg(owner).arg(instance_record())).v0();
        const std::int32_t drawn_at = n <= 33 ? 1000 * (n - 1) : 0;
        // The offset is halved in the matrix like other positions, so the 33rd call, at 32000,
        // shows 16000.
        ASSERT_EQ(matrix_translation(2), drawn_at / 2) << "call " << n;
        EXPECT_EQ(image.read_s32(rendering::tunnel_offset), n == 33 ? 0 : n <= 33 ? 1000 * n : 1000) << "call " << n;
        EXPECT_EQ(result, frame_base + 512);
    }
    EXPECT_EQ(cursor(), frame_base + 512);
    // 512 vertices in loads of four make 128 loads, one per quad.
    EXPECT_EQ(count_of(0x04), 128u);
    EXPECT_EQ(list().back(), culling_on_command);
    EXPECT_EQ(image.read_s32(rendering::tunnel_angle), 0) << "the moving tunnel does not turn";
}

TEST_F(RaysTrailsTunnelsTest, TheBackdropTunnelTurnsBy16AndColoursItsQuadsInTurn) {
    call(backdrop_draw_tunnel);
    EXPECT_EQ(image.read_s32(rendering::tunnel_angle), 16);
    EXPECT_EQ(budget_total(), frame_base + 1024);
    // Ring 1, segment 2: colours 3, 4, 5, 4 from the table's low bytes.
    const std::int32_t quad = frame_base + 4 * (16 + 2);
    EXPECT_EQ(vbyte(quad, 12), static_cast<std::uint8_t>(0x100 + 30));
    EXPECT_EQ(vbyte(quad + 1, 13), 80);
    EXPECT_EQ(vbyte(quad + 2, 14), 250);
    EXPECT_EQ(vbyte(quad + 3, 13), 80);
    // The quad spans 2000 along z, from 2100 to 4100.
    EXPECT_EQ(vx(quad, 2), 2100);
    EXPECT_EQ(vx(quad + 2, 2), 4100);
    EXPECT_EQ(vbyte(quad, 15), 128);
}

// Culling is switched off before the space is claimed, so the refusal path has to switch it on
// again or later drawing would inherit the change.
TEST_F(RaysTrailsTunnelsTest, ARefusedTunnelSwitchesCullingBackOnAndWritesNothing) {
    // Refused by the budget, or because its vertices would run past the
    // frame's region of 10,000 (9,600 + 512 would): -1, no vertex written.
    for (const std::int32_t used : {rendering::frame_vertex_budget + 1, 9600}) {
        SCOPED_TRACE(used);
        restart_list();
        budget_used(used);
        image.word(rendering::render_mode_current, 1);
        // A marker in the first vertex the tunnel would have written; finding it intact afterwards
        // shows that nothing was stored there.
        image.word(vertex(frame_base + used) + 4, 0x5A5A5A5Au);
        EXPECT_EQ(call(draw_sequence_tunnel, Args().arg(owner).arg(instance_record())).v0(), -1);
        EXPECT_EQ(cursor(), -1);
        const ListCommands commands = list();
        ASSERT_EQ(commands.size(), 3u);
        EXPECT_EQ(commands[1], culling_off_command);
        EXPECT_EQ(commands[2], culling_on_command);
        EXPECT_EQ(image.read_word(vertex(frame_base + used) + 4), 0x5A5A5A5Au);
        EXPECT_EQ(budget_total(), frame_base + used);
    }
    // One that just fits its region is drawn.
    restart_list();
    // 8976 + 1024 is exactly 10000, so the limit itself still counts as fitting.
    budget_used(10000 - 1024);
    call(backdrop_draw_tunnel);
    EXPECT_EQ(cursor(), frame_base + 10000);
}

TEST_F(RaysTrailsTunnelsTest, TheSmallRoutinesLists) {
    std::string all;
    // Each piece starts from the same list, budget, mode and matrix count, so its text does not
    // depend on the pieces before it. The vertex count is passed in because the shadow leaves the
    // cursor at the start and its 11 vertices could not be counted from there.
    const auto run = [&](const std::string& name, std::int32_t vertices, const std::function<void()>& body) {
        restart_list();
        budget_used(0);
        image.word(rendering::render_mode_current, 0xFFFFFFFFu).word(rendering::matrix_count, 0);
        body();
        all += name + "\n" + shape_text(frame_base, vertices);
    };
    run("ray cross at age 100", 16, [&] { ray_cross(100); });
    run("trail segment heading 0", 8, [&] { call(draw_trail_segment, Args().arg(0).arg(10)); });
    run("trail segment heading 1024", 8, [&] { call(draw_trail_segment, Args().arg(1024).arg(10)); });
    run("ground shadow ring", 11, [&] { call(draw_ground_shadow, Args().arg(1200).arg(0).arg(-2400).arg(0)); });
    run("ground shadow disc", 11, [&] { call(draw_ground_shadow, Args().arg(1200).arg(0).arg(-2400).arg(1)); });
    // The pieces are compared as one text, so adding, renaming or reordering a run changes the
    // golden file.
    harness::expect_golden("rays_trails_shadows", all);
}

} // namespace
