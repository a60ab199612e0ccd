// The six explosion shapes: radii and alpha over the age, the spoke factors
// of the jagged and star rings, the starburst's flickering rays, the glow
// band's culling switch, the cylinder's two windings, the budget's refusal,
// and each kind's list at ages 0 and 5 as golden text.
#include "harness/display_lists.h"
#include "rendering/effect_lists.h"

#include <cmath>

namespace {

using namespace korvalis::game;
using namespace rendering_tests;
using harness::Args;

struct Kind {
    const char* name;
    translated_func* routine;
    std::int32_t vertices;
};
const Kind kinds[] = {
    {"shock_ring", draw_effect_shock_ring, 32},
    {"starburst", draw_effect_starburst, 15},
    {"jagged_ring", draw_effect_jagged_ring, 32},
    {"star_ring", draw_effect_star_ring, 32},
    {"glow_band", draw_effect_glow_band, 24},
    {"cylinder", draw_effect_cylinder, 32},
};

class EffectShapesTest : public EffectListTest {
protected:
    std::int32_t draw(translated_func* routine) { return call(routine, Args().arg(owner).arg(instance_record())).v0(); }
    // Distance of vertex k from the axis (x and z).
    double radius(std::int32_t k) const { return std::hypot(vx(frame_base + k, 0), vx(frame_base + k, 2)); }
};

TEST_F(EffectShapesTest, TheShockRingGrowsAndFadesWithAge) {
    const struct {
        std::int32_t age, inner, outer;
        std::uint8_t alpha;
    } rows[] = {{0, 50, 100, 208}, {3, 200, 400, 178}, {19, 1000, 2000, 18}, {20, 1050, 2100, 10}, {40, 2050, 4100, 10}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.age);
        restart_list();
        budget_used(0);
        age(row.age);
        ASSERT_EQ(draw(draw_effect_shock_ring), 0);
        for (std::int32_t spoke = 0; spoke < 16; ++spoke) {
            EXPECT_NEAR(radius(2 * spoke), row.inner, 2.0 + row.inner / 1000.0);
            EXPECT_NEAR(radius(2 * spoke + 1), row.outer, 2.0 + row.outer / 1000.0);
            EXPECT_EQ(vbyte(frame_base + 2 * spoke, 15), 0);
            EXPECT_EQ(vbyte(frame_base + 2 * spoke + 1, 15), row.alpha);
            EXPECT_EQ(vx(frame_base + 2 * spoke + 1, 1), 0) << "flat at y = 0";
            EXPECT_EQ(vbyte(frame_base + 2 * spoke + 1, 12), palette_rgb[0]);
        }
        EXPECT_EQ(budget_total(), frame_base + 32);
        EXPECT_EQ(cursor(), frame_base);
    }
}

TEST_F(EffectShapesTest, TheJaggedAndStarRingsScaleTheirSpokes) {
    // The inner points share the shock ring's radius 50(a+1) and the outer
    // ones the cylinder's 150(a+1), both at the spoke angles: each spoke is
    // theirs scaled by 3/4 (odd spokes), then by 7/8 (bit 1, jagged only),
    // coordinate by coordinate with the truncations.
    age(1);
    const auto coordinates = [&](translated_func* routine, int stride, int offset) {
        restart_list();
        budget_used(0);
        draw(routine);
        std::vector<std::pair<std::int32_t, std::int32_t>> out;
        for (std::int32_t s = 0; s < 16; ++s) {
            out.emplace_back(vx(frame_base + stride * s + offset, 0), vx(frame_base + stride * s + offset, 2));
        }
        return out;
    };
    const auto inner = coordinates(draw_effect_shock_ring, 2, 0);
    const auto outer = coordinates(draw_effect_cylinder, 2, 0);
    for (const bool jagged : {true, false}) {
        SCOPED_TRACE(jagged ? "jagged" : "star");
        const auto ring_inner = coordinates(jagged ? draw_effect_jagged_ring : draw_effect_star_ring, 2, 0);
        const auto ring_outer = coordinates(jagged ? draw_effect_jagged_ring : draw_effect_star_ring, 2, 1);
        for (std::uint32_t s = 0; s < 16; ++s) {
            const auto scaled = [&](std::int32_t c) {
                c = (s & 1) != 0 ? (3 * c) >> 2 : c;
                return jagged && (s & 2) != 0 ? (7 * c) >> 3 : c;
            };
            EXPECT_EQ(ring_inner[s], std::make_pair(scaled(inner[s].first), scaled(inner[s].second))) << "spoke " << s;
            EXPECT_EQ(ring_outer[s], std::make_pair(scaled(outer[s].first), scaled(outer[s].second))) << "spoke " << s;
        }
    }
    // The outer radii of the jagged ring's first four spokes at age 1.
    coordinates(draw_effect_jagged_ring, 2, 1);
    const double expected[] = {300, 225, 262.5, 196.9};
    for (std::int32_t s = 0; s < 4; ++s) {
        EXPECT_NEAR(radius(2 * s + 1), expected[s], 2.5) << "spoke " << s;
    }
}

TEST_F(EffectShapesTest, TheStarburstsRaysFlickerWithTransparentCentresAndOpaqueTips) {
    age(2); // 450 + 100 + the random 0..49
    random_values({0, 49, 10, 20, 30, 5, 5, 5, 5, 5});
    draw(draw_effect_starburst);
    const std::int32_t first[] = {550, 599, 560, 570, 580};
    for (std::int32_t ray = 0; ray < 5; ++ray) {
        EXPECT_EQ(vbyte(frame_base + 3 * ray, 15), 0);
        EXPECT_EQ(radius(3 * ray), 0.0);
        for (const std::int32_t tip : {1, 2}) {
            EXPECT_EQ(vbyte(frame_base + 3 * ray + tip, 15), 255);
            EXPECT_NEAR(radius(3 * ray + tip), first[ray], 2.0) << "ray " << ray;
        }
    }
    EXPECT_EQ(randoms_drawn(), 5u);
    // The next frame draws new lengths.
    restart_list();
    budget_used(0);
    draw(draw_effect_starburst);
    EXPECT_NEAR(radius(4), 555, 2.0);
    EXPECT_EQ(randoms_drawn(), 10u);
    const ListCommands commands = list();
    EXPECT_EQ(count_of(0xBF), 5u);
    EXPECT_EQ(commands[commands.size() - 5], (ListCommand {0xBF000000u, 0x00000204u}));
    EXPECT_EQ(commands[commands.size() - 4], (ListCommand {0xBF000000u, 0x000A0608u}));
}

TEST_F(EffectShapesTest, TheGlowBandDrawsTwentyCommandsWithCullingOffBetween) {
    image.word(rendering::render_mode_current, 1); // no mode switch
    age(0);
    draw(draw_effect_glow_band);
    const ListCommands commands = list();
    ASSERT_EQ(commands.size(), 20u);
    EXPECT_EQ(commands.front(), culling_off_command);
    EXPECT_EQ(commands[1].first >> 24, 0x01u);
    EXPECT_EQ(commands[2], (ListCommand {0x0400617Fu, vertex(frame_base)}));
    EXPECT_EQ(count_of(0xB1), 16u);
    EXPECT_EQ(commands[17], (ListCommand {0xB12C0200u, 0x002C002Au}));
    EXPECT_EQ(commands[18], (ListCommand {0xB12E0402u, 0x002E022Cu}));
    EXPECT_EQ(commands.back(), culling_on_command);
    // Opaque only at mid height.
    EXPECT_EQ(vx(frame_base + 1, 1), 200);
    EXPECT_EQ(vbyte(frame_base + 1, 15), 208);
    EXPECT_EQ(vbyte(frame_base, 15), 0);
    EXPECT_EQ(vbyte(frame_base + 2, 15), 0);
}

TEST_F(EffectShapesTest, TheCylinderDrawsEveryQuadInBothWindings) {
    draw(draw_effect_cylinder);
    const ListCommands commands = list();
    EXPECT_EQ(count_of(0xB1), 32u);
    // The last quad closes the tube: (0, 1, 31) (0, 31, 30), then (31, 1, 0) (31, 0, 30).
    EXPECT_EQ(commands[commands.size() - 2], (ListCommand {0xB100023Eu, 0x00003E3Cu}));
    EXPECT_EQ(commands.back(), (ListCommand {0xB13E0200u, 0x003E003Cu}));
    EXPECT_EQ(vx(frame_base, 1), 100);
    EXPECT_EQ(vx(frame_base + 1, 1), 300);
}

TEST_F(EffectShapesTest, ARefusedBudgetLeavesOnlyTheModeSwitchAndCullingOn) {
    // With more than 9,800 vertices in use each kind returns 1 and appends
    // its mode switch (none when mode 1 is current); the glow band's culling
    // switch-off is followed by the switch-on.
    for (const bool mode_current : {false, true}) {
        for (const Kind& kind : kinds) {
            SCOPED_TRACE(testing::Message() << kind.name << (mode_current ? " in mode 1" : ""));
            restart_list();
            exhaust_budget();
            image.word(rendering::render_mode_current, mode_current ? 1u : 0xFFFFFFFFu);
            EXPECT_EQ(draw(kind.routine), 1);
            EXPECT_EQ(cursor(), -1);
            ListCommands expected;
            const bool band = kind.routine == draw_effect_glow_band;
            if (band) {
                expected = {culling_off_command, culling_on_command};
            }
            const ListCommands commands = list();
            ASSERT_GE(commands.size(), expected.size());
            EXPECT_EQ(ListCommands(commands.end() - static_cast<std::ptrdiff_t>(expected.size()), commands.end()), expected);
            EXPECT_EQ(mode_current, commands.size() == expected.size());
            EXPECT_EQ(count_of(0x01) + count_of(0x04), 0u) << "no matrix, no vertices";
        }
    }
}

TEST_F(EffectShapesTest, EachKindsListAtAgesZeroAndFive) {
    std::string all;
    for (const Kind& kind : kinds) {
        for (const std::int32_t a : {0, 5}) {
            restart_list();
            budget_used(0);
            image.word(rendering::render_mode_current, 0xFFFFFFFFu).word(rendering::matrix_count, 0);
            random_values({17, 3, 48, 0, 25});
            age(a);
            draw(kind.routine);
            all += std::string(kind.name) + " at age " + std::to_string(a) + "\n" + shape_text(frame_base, kind.vertices);
        }
    }
    harness::expect_golden("effect_shapes", all);
}

} // namespace
