// The arena floor: view-space corners, the round and the square floor's
// quads, the floor switch, the texture loaded from its asset once and
// appended every frame, a refused budget, and the unused grid floor.
#include "harness/display_lists.h"
#include "harness/game_data.h"
#include "rendering/primitive_lists.h"

#include "translated/game/camera.h"
#include "translated/game/flow.h"
#include "translated/game/objects.h"
#include "translated/game/rendering.h"
#include "translated/game/routines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace {

using namespace korvalis::game;
using namespace rendering_tests;
namespace address_of = korvalis::address_of;
using harness::Args;

// Addresses in emulated memory for the corner points and for the texture name. No text is written
// at floor_name: the loader is faked, and the tests compare just the address it receives.
constexpr std::uint32_t floor_points = 0x80200000u;
constexpr std::uint32_t floor_name = 0x80201000u;

// The fixture sets an almost unturned view, a camera away from the origin, a vertex count starting
// at 12000 and a floor texture that is not loaded yet. The tests then look at the vertices and at
// the display list.
class ArenaFloorTest : public PrimitiveListTest {
protected:
    void SetUp() override {
        PrimitiveListTest::SetUp();
        harness::game_data::write_sdk_sine_table(image);
        for (std::uint32_t i = 0; i < 9; ++i) {
            // Elements 0, 4 and 8 are the diagonal. 0x7FFF is just under 1.0 in a 15-bit fraction,
            // so a positive coordinate comes out one lower: 450 becomes 449.
            image.word(camera::view_rotation_matrix + 4 * i, i % 4 == 0 ? 0x7FFFu : 0u);
        }
        image.words(objects::camera_reference_point, {100, 200, 300});
        image.word(rendering::vertex_total, 12000);
        image.word(rendering::render_mode_current, 0xFFFFFFFFu);
        // Texture 2 is wanted and -1 is marked as loaded, so the first draw has to load it. Its
        // name pointer is word 2 of the name table, hence the offset of 8.
        image.word(rendering::floor_texture_wanted, 2).word(rendering::floor_texture_loaded, 0xFFFFFFFFu);
        image.word(rendering::floor_texture_names + 8, floor_name);
        load_ = &fake_routine("load_asset_by_name", address_of::load_asset_by_name, 2);
        trace_print_ = &fake_routine("debug_print", address_of::debug_print, 1);
    }
    std::array<std::int16_t, 3> position(std::int32_t v) const { return {vx(v, 0), vx(v, 1), vx(v, 2)}; }
    std::size_t quads() const {
        const ListCommands c = list();
        // This is the command that loads four vertices of 16 bytes, with the size given as 64 - 1
        // = 0x3F. Each quad loads its own four, so counting the command counts quads.
        return static_cast<std::size_t>(std::count_if(c.begin(), c.end(), [](const ListCommand& x) { return x.first == 0x0400103Fu; }));
    }
    harness::Fake* load_ = nullptr;
    harness::Fake* trace_print_ = nullptr;
};

TEST_F(ArenaFloorTest, CornersAreHalvedCameraRelativeAndRotated) {
    const auto p = points(floor_points, {{1000, 0, 2000}, {0, 0, 0}, {-1000, 0, 300}, {100, 200, 300}});
    // The first corner has x (1000 - 100) / 2 = 450 and z (2000 - 300) / 2 = 850, which the matrix
    // turns into 449 and 849. Rounding goes downwards, so y stays at (0 - 200) / 2 = -100. The
    // last point is the camera itself and gives zero.
    call(floor_disc_quad, Args().arg(p[0]).arg(p[1]).arg(p[2]).arg(p[3]));
    EXPECT_EQ(position(12000), (std::array<std::int16_t, 3> {449, -100, 849}));
    EXPECT_EQ(position(12001), (std::array<std::int16_t, 3> {-50, -100, -150}));
    EXPECT_EQ(position(12003), (std::array<std::int16_t, 3> {0, 0, 0}));
    const std::int16_t disc_uv[4][2] = {{0, 0}, {1984, 0}, {1984, 1984}, {0, 1984}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(vx(12000 + k, 4), disc_uv[k][0]);
        EXPECT_EQ(vx(12000 + k, 5), disc_uv[k][1]);
        EXPECT_EQ(vbyte(12000 + k, 15), 160);
    }

    // The arguments are the tile's centre and its corners are 1660 away on both axes. For z, 3320
    // + 1660 = 4980 gives (4980 - 300) / 2 = 2340, stored as 2339. The tile's far texture
    // coordinate, 3968, is twice the disc's 1984.
    call(floor_grid_tile, Args().arg(0).arg(3320));
    EXPECT_EQ(position(12004), (std::array<std::int16_t, 3> {779, -100, 2339}));
    EXPECT_EQ(position(12005), (std::array<std::int16_t, 3> {779, -100, 679}));
    EXPECT_EQ(position(12006), (std::array<std::int16_t, 3> {-880, -100, 679}));
    EXPECT_EQ(position(12007), (std::array<std::int16_t, 3> {-880, -100, 2339}));
    EXPECT_EQ(vx(12006, 4), 3968);
    EXPECT_EQ(cursor(), 12008);
}

TEST_F(ArenaFloorTest, TheWaveChoosesTheRoundOrTheSquareFloor) {
    image.word(flow::scene_pass_flag_word, 0);
    EXPECT_EQ(call(scene_floor_pass).v0(), 0);
    EXPECT_TRUE(list().empty()) << "floor switch 0: nothing";

    image.word(flow::scene_pass_flag_word, 1);
    // The round floor has 4 rings of 8 segments, which is 32 quads; the square one has 25 tiles.
    // The square row must stay last, because the render mode check after the loop reads what it
    // left.
    const struct {
        std::uint32_t round;
        std::size_t quads;
    } rows[] = {{1, 32}, {0, 25}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.round);
        restart_list();
        // The remembered texture and the vertex count are reset so that the second floor does not
        // start from the first one's state.
        image.word(rendering::last_texture_image, 0);
        image.word(objects::arena_corner_cut, row.round);
        image.word(rendering::vertex_total, 12000);
        EXPECT_EQ(call(scene_floor_pass).v0(), 1);
        EXPECT_EQ(quads(), row.quads);
        EXPECT_EQ(image.read_s32(rendering::vertex_total), 12000 + 4 * static_cast<std::int32_t>(row.quads)) << "booked at once";
        for (std::int32_t v = 12000; v < 12000 + 4 * static_cast<std::int32_t>(row.quads); ++v) {
            ASSERT_EQ(vbyte(v, 15), 160) << v;
        }
        // The closing commands end in the floor list and mode 8's fixed state.
        const ListCommands c = list();
        ASSERT_GE(c.size(), 4u);
        EXPECT_EQ(c[c.size() - 4], (ListCommand {0x06000000u, rendering::floor_end_list}));
        EXPECT_EQ(c.back(), (ListCommand {0xB900031Du, 0x00552078u}));
    }
    EXPECT_EQ(image.read_s32(rendering::render_mode_current), 1) << "the square floor set mode 1; mode 8's state leaves the word";
}

// The round floor's quads, ring by ring (A and B on the inner radius, C and
// D on the outer one), span segments of an eighth of a turn that start
// half a segment (22.5 degrees) round from the x axis. Seen from the origin with the view
// unturned, each corner lies at half its radius and at its angle.
TEST_F(ArenaFloorTest, TheDiscsSegmentsStartASixteenthOfATurnRound) {
    // With the camera at the origin, a vertex's distance from zero is half its radius and its
    // angle is unchanged.
    image.words(objects::camera_reference_point, {0, 0, 0});
    call(draw_floor_disc);
    const struct {
        std::int32_t ring, segment, corner;
        double radius, degrees;
    } cases[] = {
        {0, 0, 3, 2500, 22.5},  // D: outer radius, angle a
        {0, 0, 2, 2500, 67.5},  // C: outer radius, angle b
        {1, 2, 0, 2250, 112.5}, // A: inner radius, angle a
        {2, 5, 1, 4500, 292.5}, // B: inner radius, angle b
        {3, 7, 2, 9250, 22.5},  // the last segment closes the ring
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "ring " << c.ring << " segment " << c.segment << " corner " << c.corner);
        // Vertices are stored ring by ring, eight segments to a ring and four corners to a
        // segment. Ring 2, segment 5, corner 1 is 4 * 21 + 1 = 85, so vertex 12085.
        const std::int32_t v = 12000 + 4 * (8 * c.ring + c.segment) + c.corner;
        const double x = vx(v, 0);
        const double z = vx(v, 2);
        EXPECT_EQ(vx(v, 1), 0);
        EXPECT_NEAR(std::hypot(x, z), c.radius / 2, c.radius / 400); // within half a percent
        const double degrees = std::atan2(z, x) * 180.0 / std::numbers::pi;
        // atan2 returns angles from -180 to 180, so 292.5 degrees arrives as -67.5 and needs 360
        // added.
        EXPECT_NEAR(degrees < 0 ? degrees + 360.0 : degrees, c.degrees, 0.2);
    }
}

TEST_F(ArenaFloorTest, TheTextureIsLoadedOnceAndAppendedEveryFrame) {
    for (int frame = 0; frame < 2; ++frame) {
        restart_list();
        // The loaded texture's number is deliberately not reset here, because the second frame
        // must find it and skip the load.
        image.word(rendering::last_texture_image, 0);
        image.word(rendering::vertex_total, 12000);
        call(draw_floor_disc);
        const ListCommands c = list();
        EXPECT_EQ(std::count(c.begin(), c.end(), ListCommand {0xFD100000u, rendering::floor_texture_image}), 1) << frame;
    }
    // Comparing the whole argument list also proves that there was a single call over both frames.
    EXPECT_EQ(load_->arguments(), (std::vector<std::vector<std::uint32_t>> {{floor_name, rendering::floor_texture_image}}));
    EXPECT_EQ(image.read_s32(rendering::floor_texture_loaded), 2);
}

TEST_F(ArenaFloorTest, ARefusedBudgetKeepsOnlyTheOpeningState) {
    // The count is already far past the frame's start when the floor asks for its vertices, so the
    // request is refused. The cursor is then -1 and one message is printed.
    image.word(rendering::vertex_total, 12000 + 9801);
    call(draw_floor_disc);
    const ListCommands c = list();
    ASSERT_EQ(c.size(), 16u) << list_text();
    EXPECT_EQ(c.front(), (ListCommand {0xE7000000u, 0}));
    EXPECT_EQ(c[7], (ListCommand {0xBB000001u, 0x80008000u}));
    EXPECT_EQ(c.back(), (ListCommand {0xF2000000u, 0x0007C07Cu})) << "the texture load ends it";
    EXPECT_EQ(cursor(), -1);
    EXPECT_EQ(trace_print_->calls(), 1u);
}

TEST_F(ArenaFloorTest, SquareFloorAsText) {
    // The golden text depends on the values set in SetUp, so a change there changes the expected
    // file too.
    call(draw_floor_grid);
    harness::expect_golden("floor_grid", list_text());
}

TEST_F(ArenaFloorTest, UnusedGridFloorIsDoubleSidedUnderAModelMatrix) {
    image.word(rendering::matrix_count, 0);
    call(draw_floor_mesh);
    const ListCommands c = list();
    EXPECT_EQ(std::count_if(c.begin(), c.end(), [](const ListCommand& x) { return x.first == 0x01020040u; }), 1);
    // The two commands name the same corners in opposite order, so the floor is drawn from both
    // sides, with equal counts of each.
    EXPECT_EQ(std::count(c.begin(), c.end(), ListCommand {0xB1020604u, 0x00020400u}), 42);
    EXPECT_EQ(std::count(c.begin(), c.end(), ListCommand {0xB1040602u, 0x00040200u}), 42);
    EXPECT_EQ(image.read_s32(rendering::vertex_total), 12049);
    // Row q, column c at 7 (q + 3) + (c + 3): the corner (-3, -3) and (3, 2).
    EXPECT_EQ(position(12000), (std::array<std::int16_t, 3> {-4149, 0, -4149}));
    // Index 7 * 5 + 6 is row 2, column 3. Grid steps are 1383 units, so x is 3 * 1383 = 4149 and z
    // is 2 * 1383 = 2766. Unlike the quads above, these vertices do not have the camera position
    // subtracted.
    EXPECT_EQ(position(12000 + 7 * 5 + 6), (std::array<std::int16_t, 3> {4149, 0, 2766}));
    EXPECT_EQ(vx(12000 + 7 * 5 + 6, 5), 4096);
    EXPECT_EQ(vbyte(12000, 12), 64);
}

} // namespace
