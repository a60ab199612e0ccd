// Shot draw routines: the render-type table, the stars, glow and ring with
// their brightness and the random values they consume, the fans closing on
// vertex 1, the light bar's length and axis, the budget's refusal, the
// placement of linked instances, and each routine's list as golden text.
#include "harness/display_lists.h"
#include "rendering/effect_lists.h"

#include <cmath>

namespace {

using namespace korvalis::game;
using namespace rendering_tests;
using harness::Args;
namespace address_of = korvalis::address_of;
namespace shot_owner = objects::object_record;
namespace ri = rendering::render_instance;

// Calls a shot draw routine by address with one owner and one instance record, then reads back the
// vertices, commands, budget and random count it left. The owner's +0x4C word, set through age(),
// is shared between the routines: the stars and the glow take non-zero as full brightness, the
// ring writes it and the light bar shrinks by it. A test that draws several shapes in turn calls
// fresh() and reloads the random values before each, because a draw uses both up.
class ShotRoutinesTest : public EffectListTest {
protected:
    void SetUp() override {
        EffectListTest::SetUp();
        image.f32(rendering::light_bar_scale, 1400.0f);
        // Radius 120 x 107 / 100 = 128, brightness 200 + 40.
        random_values({7, 40});
    }
    // Returns 0 for a shot that was drawn and 1 for one the budget refused.
    std::int32_t draw_at(std::uint32_t address) { return call_at(address, Args().arg(owner).arg(instance_record())).v0(); }
    // Clears what the last draw left in the list, the budget, the mode and the matrices, so that
    // offsets and totals start from the same place. It does not reload the random values or the
    // owner's +0x4C word.
    void fresh() {
        restart_list();
        budget_used(0);
        image.word(rendering::render_mode_current, 0xFFFFFFFFu).word(rendering::matrix_count, 0);
    }
};

// The types run from 0 to 4: -3 must land on the routine of type 0 and 9 on that of type 4, not
// outside the table.
TEST_F(ShotRoutinesTest, RenderTypesMapToTheirRoutinesClampedAtBothEnds) {
    const struct {
        std::int32_t type;
        std::uint32_t routine;
    } rows[] = {{-3, address_of::draw_shot_type0}, {0, address_of::draw_shot_type0}, {1, address_of::draw_shot_type1},
        {2, address_of::draw_shot_glow}, {3, address_of::draw_shot_type3}, {4, address_of::draw_shot_type4},
        {9, address_of::draw_shot_type4}};
    for (const auto& row : rows) {
        EXPECT_EQ(call(render_type_draw_routine, Args().arg(row.type)).v0_u32(), row.routine) << row.type;
    }
}

// Eight vertices cover the whole glow, its centre and seven rim vertices. The random values must
// be equal for the three draws, as they set the radius and the brightness that the texts compare.
TEST_F(ShotRoutinesTest, TypesTwoToFourDrawTheSameGlow) {
    std::string lists[3];
    for (const std::uint32_t type : {2u, 3u, 4u}) {
        fresh();
        random_values({7, 40});
        draw_at(call(render_type_draw_routine, Args().arg(type)).v0_u32());
        lists[type - 2] = shape_text(frame_base, 8);
    }
    EXPECT_EQ(lists[0], lists[1]);
    EXPECT_EQ(lists[0], lists[2]);
}

TEST_F(ShotRoutinesTest, StarsAndGlowsAtFullBrightnessStillDrawTheirRandomValues) {
    const struct {
        std::uint32_t routine;
        // The load word carries the vertex count: ten rim vertices and the centre make 11, and 11
        // << 10 | (11 x 16 - 1) is 0x2CAF.
        std::uint32_t vertex_load;
        std::int32_t rim;
        // Type 0 has half the red: 240 / 2 = 120 here, and 255 / 2 = 127 at full brightness.
        std::uint8_t centre[4]; // at brightness 240
        std::uint8_t bright[4]; // owner +0x4C non-zero
    } rows[] = {
        {address_of::draw_shot_type0, 0x04002CAFu, 10, {120, 239, 0, 255}, {127, 254, 0, 255}},
        {address_of::draw_shot_type1, 0x0400248Fu, 8, {239, 239, 0, 255}, {254, 254, 0, 255}},
        {address_of::draw_shot_glow, 0x0400207Fu, 7, {240, 240, 0, 255}, {255, 255, 0, 255}},
    };
    for (const auto& row : rows) {
        for (const std::int32_t full : {0, 1}) {
            SCOPED_TRACE(testing::Message() << std::hex << row.routine << (full != 0 ? " at full brightness" : ""));
            fresh();
            random_values({7, 40});
            age(full);
            EXPECT_EQ(draw_at(row.routine), 0);
            // Both values are consumed even when full brightness makes the second one pointless,
            // so the random sequence moves on equally in both cases.
            EXPECT_EQ(randoms_drawn(), 2u);
            const std::uint8_t* c = full != 0 ? row.bright : row.centre;
            for (int b = 0; b < 4; ++b) {
                EXPECT_EQ(vbyte(frame_base, 12 + b), c[b]) << "byte " << b;
            }
            EXPECT_EQ(vbyte(frame_base + 1, 12), c[0]) << "the rim's red";
            EXPECT_EQ(vbyte(frame_base + 1, 15), 0) << "a transparent rim";
            const ListCommands commands = list();
            EXPECT_EQ(count_of(0xBF), static_cast<std::size_t>(row.rim));
            // The fan's triangles end the list, one for each rim vertex, so the vertex load stands
            // just before them: 11 from the end for ten triangles.
            EXPECT_EQ(commands[commands.size() - static_cast<std::size_t>(row.rim) - 1].first, row.vertex_load);
            // Vertex indices are stored doubled. For ten rim vertices the word is 0x00000214, the
            // triangle 0, 1, 10.
            EXPECT_EQ(commands.back(), (ListCommand {0xBF000000u, 0x00000200u | static_cast<std::uint32_t>(2 * row.rim)}))
                << "the fan closes on vertex 1";
            EXPECT_EQ(budget_total(), frame_base + row.rim + 1);
            EXPECT_EQ(cursor(), frame_base);
        }
    }
}

TEST_F(ShotRoutinesTest, TheStarsTipsAreTwiceTheRadius) {
    draw_at(address_of::draw_shot_type1);
    // Rim vertex i at (i - 1) x 512: odd ones at the radius 128, even ones
    // (the tips, at 45, 135, 225 and 315 degrees) doubled after the shift.
    for (std::int32_t i = 1; i <= 8; ++i) {
        const double r = std::hypot(vx(frame_base + i, 0), vx(frame_base + i, 1));
        // The tolerance covers the shift's rounding, which the doubling enlarges: 128 x cos 45 is
        // 90.5, cut to 90 and doubled to 180, a length of 254.6 instead of 256.
        EXPECT_NEAR(r, i % 2 == 0 ? 256 : 128, 3.0) << "rim vertex " << i;
        EXPECT_EQ(vx(frame_base + i, 2), 0) << "in the view plane";
        if (i % 2 == 0) {
            // Doubling after the shift makes an even number; a radius doubled before it could give
            // an odd one.
            EXPECT_EQ(vx(frame_base + i, 0) % 2, 0);
        }
    }
    EXPECT_GT(vx(frame_base + 2, 0), 0);
    EXPECT_GT(vx(frame_base + 2, 1), 0) << "the first tip at 45 degrees";
}

// The ring reverses the fans' fade, with a transparent centre and an opaque rim. It leaves 3 in
// the owner's +0x4C, a value that would put a star at brightness 255, yet its own second draw must
// stay at 240.
TEST_F(ShotRoutinesTest, TheRingMarksItsOwnerAndAlwaysUsesTheDrawnBrightness) {
    age(0);
    EXPECT_EQ(draw_at(address_of::draw_shot_ring), 0);
    EXPECT_EQ(image.read_s32(owner + shot_owner::private_4c), 3);
    EXPECT_EQ(vbyte(frame_base, 15), 0);
    EXPECT_EQ(vbyte(frame_base + 1, 12), 120);
    EXPECT_EQ(vbyte(frame_base + 1, 14), 240);
    EXPECT_EQ(vbyte(frame_base + 1, 15), 255);
    // Marked already, the same brightness again.
    fresh();
    random_values({7, 40});
    draw_at(address_of::draw_shot_ring);
    EXPECT_EQ(vbyte(frame_base + 1, 14), 240);
}

// The budget has to be asked before anything else is touched: a refusal leaves the random sequence
// and the owner's word as they were.
TEST_F(ShotRoutinesTest, ARefusedShotEmitsOnlyTheModeSwitchAndDrawsNoRandomValue) {
    for (const std::uint32_t routine :
        {address_of::draw_shot_type0, address_of::draw_shot_glow, address_of::draw_shot_ring, address_of::draw_light_bar}) {
        SCOPED_TRACE(testing::Message() << std::hex << routine);
        restart_list();
        exhaust_budget();
        // With mode 1 already current no switch is needed, so the list can be expected to be
        // empty.
        image.word(rendering::render_mode_current, 1);
        random_values({7});
        age(0);
        EXPECT_EQ(draw_at(routine), 1);
        EXPECT_TRUE(list().empty());
        EXPECT_EQ(cursor(), -1);
        EXPECT_EQ(randoms_drawn(), 0u);
        EXPECT_EQ(image.read_s32(owner + shot_owner::private_4c), 0) << "the ring is not marked";
    }
}

// The ends follow 255 - shrink and round down. At 128 a half-length between 946 and 947 becomes
// 127 / 255 of itself, about 471.4, which gives -472 and 471.
TEST_F(ShotRoutinesTest, TheLightBarsLengthAndAxis) {
    // +0x4C shrinks it: 0 gives the ends at -947 and 946, 255 a flat bar.
    const struct {
        std::int32_t shrink;
        std::int16_t heading;
        std::int32_t low, high;
    } rows[] = {{0, 0, -947, 946}, {255, 0, 0, 0}, {0, 0x400, -947, 946}, {128, 0x1400, -472, 471}};
    // The first word comes out as the x translation, 1000 x 12 / 2 = 6000, and the second as the z
    // translation, -12000.
    image.words(owner + shot_owner::pos_x, {1000u, -2000u});
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.shrink << ", " << row.heading);
        fresh();
        // The first value is the flicker; the other four are added to 60 for the radii of the
        // middle ring.
        random_values({30, 5, 6, 7, 8});
        age(row.shrink);
        image.half(owner + shot_owner::heading, static_cast<std::uint16_t>(row.heading));
        EXPECT_EQ(draw_at(address_of::draw_light_bar), 0);
        EXPECT_EQ(randoms_drawn(), 5u);
        // Bit 0x400 of the heading turns the bar from z to x. 0x1400 has that bit too, so it also
        // lies along x.
        const int axis = (row.heading & 0x400) != 0 ? 0 : 2;
        // Twelve vertices form three rings of four: the low end, the middle at 0 and the high end.
        for (std::int32_t k = 0; k < 4; ++k) {
            EXPECT_EQ(vx(frame_base + k, axis), row.low);
            EXPECT_EQ(vx(frame_base + 4 + k, axis), 0);
            EXPECT_EQ(vx(frame_base + 8 + k, axis), row.high);
        }
        // The middle ring's radii are 65, 66, 67, 68 (one draw each),
        // its colour the flicker 30.
        EXPECT_EQ(vx(frame_base + 4, 1), -((4095 * 65) >> 12) - 1) << "angle 3072";
        EXPECT_EQ(vbyte(frame_base + 4, 12), 130);
        EXPECT_EQ(vbyte(frame_base + 4, 14), 230);
        EXPECT_EQ(vbyte(frame_base, 14), 100);
    }
    // 700 above the ground position in render units, halved.
    EXPECT_EQ(matrix_translation(0), 1000 * 12 / 2);
    EXPECT_EQ(matrix_translation(1), 350.0);
    EXPECT_EQ(matrix_translation(2), -2000 * 12 / 2);
    const ListCommands commands = list();
    // Eight commands of two triangles follow the load: two bands of four sides, each side two
    // triangles.
    EXPECT_EQ(commands[commands.size() - 9].first, 0x040030BFu);
    // With the indices halved these are 4, 5, 1 and 4, 1, 0, the first side between the low and
    // the middle ring. The last command, 11, 8, 4 and 11, 4, 7, closes the second band back onto
    // its first vertices.
    EXPECT_EQ(commands[commands.size() - 8], (ListCommand {0xB1080A02u, 0x00080200u}));
    EXPECT_EQ(commands.back(), (ListCommand {0xB1161008u, 0x0016080Eu}));
}

TEST_F(ShotRoutinesTest, PlacingAnInstanceRelativeToAnother) {
    constexpr std::uint32_t anchor = ri::at(10);
    constexpr std::uint32_t target = ri::at(11);
    image.words(anchor + ri::integer_position, {1000, 2000, 3000});
    image.word(anchor + ri::integer_angle + 4, 512);
    // The expected offsets come from the game's own scaling routines, so their rounding matches.
    // The shift by 4 turns the instance's angle unit into the one they take.
    const std::int32_t fs = call(scale_by_sin, Args().arg(400).arg(512 << 4)).v0();
    const std::int32_t fc = call(scale_by_cos, Args().arg(400).arg(512 << 4)).v0();
    const std::int32_t ss = call(scale_by_sin, Args().arg(-300).arg(512 << 4)).v0();
    const std::int32_t sc = call(scale_by_cos, Args().arg(-300).arg(512 << 4)).v0();
    for (const std::int32_t mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        // The call overwrites the target, so each mode starts from the same values; 77 and 99 show
        // whether the height and the angle were left alone.
        image.words(target + ri::integer_position, {0, 77, 0});
        image.word(target + ri::integer_angle + 4, 99);
        call(instance_place_relative, Args().arg(anchor).arg(target).arg(-300).arg(400).arg(50).arg(mode));
        EXPECT_EQ(image.read_s32(target + ri::integer_position), 1000 + fs - sc);
        EXPECT_EQ(image.read_s32(target + ri::integer_position + 4), mode == 2 ? 77 : 2050);
        EXPECT_EQ(image.read_s32(target + ri::integer_position + 8), 3000 + ss + fc);
        EXPECT_EQ(image.read_s32(target + ri::integer_angle + 4), mode == 1 ? 512 : 99);
    }
    // Zero terms would let the position checks pass with a wrong sign.
    EXPECT_NE(fs, 0);
    EXPECT_NE(sc, 0);
}

TEST_F(ShotRoutinesTest, EachRoutinesList) {
    std::string all;
    image.words(owner + shot_owner::pos_x, {1000u, -2000u});
    const struct {
        const char* name;
        std::uint32_t routine;
        std::int32_t vertices;
    } rows[] = {{"shot type 0", address_of::draw_shot_type0, 11}, {"shot type 1", address_of::draw_shot_type1, 9},
        {"shot glow", address_of::draw_shot_glow, 8}, {"shot ring", address_of::draw_shot_ring, 8},
        {"light bar", address_of::draw_light_bar, 12}};
    for (const auto& row : rows) {
        fresh();
        random_values({7, 40, 9, 11, 13});
        // The ring leaves 3 in this word, which would shorten the light bar drawn after it.
        age(0);
        draw_at(row.routine);
        all += std::string(row.name) + "\n" + shape_text(frame_base, row.vertices);
    }
    harness::expect_golden("shot_routines", all);
}

} // namespace
