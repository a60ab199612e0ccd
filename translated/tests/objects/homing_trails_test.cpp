// Homing trails: launch, steering on every second update of the last 120,
// the ring of points, the buffer limit, the end of a trail, and the ribbon
// drawing (point counts by frame time, colours, quad corners).
#include "enemy_families_test.h"

#include "harness/display_lists.h"

#include "translated/game/camera.h"
#include "translated/game/rendering.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace enemy_test;

// The same index selects an entry in both the class-0 live counts and the class-5 counters, which
// is why the removal test watches both.
constexpr std::uint32_t trail_index = 7;
constexpr std::int32_t vertex_words = 3;

// One recorded draw_effect_quad call, its corners in the order of the four argument registers.
struct Quad {
    std::array<std::int32_t, 4 * vertex_words> corners; // A, B, previous A, previous B
    std::array<std::int32_t, 3> colour;                 // the colour set last before it
};

// Fixture that launches trails from one source enemy and replaces the bearing routine with a fake,
// so a test picks the steering direction through bearing_ and counts steering steps in bearings_.
// Drawing tests also call prepare_drawing, after which draw leaves the colours, quads and reserved
// vertex bytes of the latest call in the three vectors.
class HomingTrailsTest : public EnemyFamiliesTest {
protected:
    void SetUp() override {
        EnemyFamiliesTest::SetUp();
        image.f32(effect_scale_divisor, 1400.0f); // render coordinate = world x 12
        // With all buffers free the first trail takes buffer 0, and later tests rely on that when
        // they look at the first in-use byte or expect buffers in ascending order.
        for (std::uint32_t k = 0; k < trail_buffer::buffer_count; ++k) {
            image.byte(trail_buffer::in_use_bytes + k, 0);
        }
        definitions.ensure(class_enemy_shot, trail_index);
        source_ = make(class_enemy, 25, {1000, 2000, 300});
        image.half(source_ + object_record::heading, 4000);
        // The bearing goes back through the pointer in the fourth argument, not through the return
        // register, so the fake has to store it in memory.
        fake(address_of::object_bearing_to, [this](std::uint8_t* rdram, cpu_context* ctx) {
            ++bearings_;
            talvex::store_u32(rdram, talvex::a3(ctx), static_cast<std::uint32_t>(bearing_));
        });
    }
    // Returns the address of the new trail, or 0 when no buffer is free. The offset is added to
    // the source's heading of 4000.
    std::uint32_t create(std::int32_t offset = 0) {
        return call(homing_trail_create, Args().arg(source_).arg(static_cast<std::uint32_t>(offset))).v0();
    }
    void update(std::uint32_t trail) { run(address_of::homing_trail_update, trail); }
    std::uint32_t buffer_of(std::uint32_t trail) const { return image.read_word(trail + trail_buffer::buffer); }

    // The ribbon set-up: reference point (100, 200, 300), a view matrix that
    // halves every axis, palette entry 1 = (200, 100, 48), quads and colours
    // recorded from the effect fakes.
    void prepare_drawing() {
        image.words(camera_reference_point, {100, 200, 300});
        // Entries 0, 4 and 8 are the diagonal of the 3 x 3 matrix; 0x4000 there is the factor of
        // one half, and the zeros elsewhere keep the axes from mixing.
        for (std::uint32_t i = 0; i < 9; ++i) {
            image.word(camera::view_rotation_matrix + 4 * i, i % 4 == 0 ? 0x4000 : 0);
        }
        fake(address_of::palette_get_rgb, [](std::uint8_t* rdram, cpu_context* ctx) {
            const std::uint8_t rgb[3] = {200, 100, 48};
            for (std::uint32_t c = 0; c < 3; ++c) {
                talvex::store_u8(rdram, talvex::a0(ctx) + c, rgb[c]);
            }
        });
        fake(address_of::effect_set_color, [this](std::uint8_t*, cpu_context* ctx) {
            colours_.push_back({static_cast<std::int32_t>(talvex::a0(ctx)), static_cast<std::int32_t>(talvex::a1(ctx)),
                static_cast<std::int32_t>(talvex::a2(ctx))});
        });
        fake(address_of::draw_effect_quad, [this](std::uint8_t* rdram, cpu_context* ctx) {
            Quad q {};
            const std::uint32_t at[4] = {talvex::a0(ctx), talvex::a1(ctx), talvex::a2(ctx), talvex::a3(ctx)};
            for (std::uint32_t v = 0; v < 4; ++v) {
                for (std::uint32_t w = 0; w < 3; ++w) {
                    q.corners[3 * v + w] = talvex::load_s32(rdram, at[v] + 4 * w);
                }
            }
            // Needs a colour call earlier in the same draw, because draw empties colours_ first
            // and back() on an empty vector is undefined.
            q.colour = colours_.back();
            quads_.push_back(q);
        });
        // The check reports 40 and the vertex cursor is fixed at 40 + 48 = 88, so the reservation
        // is expected to be 88 - 40 = 48. The faked quads do not move the cursor, so the figure is
        // the same for any number of quads.
        fake(address_of::dl_budget_check, [](std::uint8_t*, cpu_context* ctx) { talvex::ret_s32(ctx, 40); });
        fake(address_of::dl_budget_reserve, [this](std::uint8_t*, cpu_context* ctx) { reserved_.push_back(talvex::a0(ctx)); });
        image.word(rendering::vertex_cursor, 40 + 4 * 12);
    }
    // A trail that has recorded `count` points, point n at world (n x 100,
    // -n x 50).
    std::uint32_t trail_with_points(std::int32_t count) {
        // One point is recorded per update, provided the frame time is not zero, and one unit of
        // life is spent with it. The position is rewritten before each update, so the trail's own
        // motion does not add up; the newest point is count - 1, not count.
        const std::uint32_t trail = create();
        for (std::int32_t n = 0; n < count; ++n) {
            image.words(trail + object_record::pos_x, {static_cast<std::uint32_t>(n * 100), static_cast<std::uint32_t>(-n * 50)});
            update(trail);
        }
        return trail;
    }
    // Clears the logs first so that a test sees this call alone. The result is 1 when the display
    // list budget refuses the ribbon and 0 when it is drawn or skipped.
    std::uint32_t draw(std::uint32_t trail) {
        colours_.clear();
        quads_.clear();
        reserved_.clear();
        return call(homing_trail_draw, Args().arg(trail)).v0();
    }

    std::uint32_t source_ = 0;
    std::int32_t bearing_ = 0;
    int bearings_ = 0;
    std::vector<std::array<std::int32_t, 3>> colours_;
    std::vector<Quad> quads_;
    std::vector<std::uint32_t> reserved_;
};

TEST_F(HomingTrailsTest, ATrailKeepsItsUnwrappedHeadingUntilItsFirstSteeringStep) {
    // A bearing of 0 turns the same way as a negative one; only a positive bearing adds 300.
    struct Case {
        std::int32_t bearing;
        std::int16_t steered;
    };
    // 4000 + 512 = 4512; (4512 + 300) & 0xFFF = 716, (4512 - 300) & 0xFFF = 116.
    const Case cases[] = {{5, 716}, {0, 116}, {-5, 116}};
    // A player object must exist for steering to happen at all; the direction comes from the faked
    // bearing, not from this position.
    player_at({-5000, 0, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bearing);
        bearing_ = c.bearing;
        bearings_ = 0;
        const std::uint32_t trail = create(512);
        ASSERT_NE(trail, 0u);
        EXPECT_EQ(heading(trail), 4512);
        EXPECT_EQ(s32(trail + object_record::speed), 20);
        EXPECT_EQ(image.read_word(trail + object_record::parent), source_);
        EXPECT_EQ(image.read_word(trail + object_record::draw_routine), address_of::homing_trail_draw);
        EXPECT_EQ(image.read_word(trail + object_record::behaviour), address_of::homing_trail_update);
        EXPECT_EQ(s32(trail + object_record::pos_z), 300);
        // Life falls from 180 to 120 here without a bearing being asked for. The next update is
        // the first to steer and leaves 119.
        for (int n = 0; n < 60; ++n) {
            update(trail);
        }
        EXPECT_EQ(heading(trail), 4512) << "straight flight for 60 updates";
        EXPECT_EQ(bearings_, 0);
        update(trail);
        EXPECT_EQ(s32(trail + trail_buffer::life_left), 119);
        EXPECT_EQ(heading(trail), c.steered);
        EXPECT_EQ(s32(trail + object_record::speed), 30);
        EXPECT_EQ(rendered(trail).rot_y, c.steered);
        update(trail);
        EXPECT_EQ(bearings_, 1) << "no steering on the next update";
        update(trail);
        EXPECT_EQ(bearings_, 2) << "steering again on the one after";
    }
}

TEST_F(HomingTrailsTest, ATrailSteersSixtyTimesThenRemovesItselfWithoutTouchingAnyTally) {
    player_at({-5000, 0, 0});
    const std::uint32_t trail = create();
    // An arbitrary non-zero tally at the trail's own index: if removal treated the trail as a
    // class-0 object, it would drop to 2.
    image.half(class0_live_count(trail_index), 3);
    // Read after the launch, so this trail is already counted in it.
    const std::int32_t live_trails = s32(class5_index_counter(trail_index));
    // Steering falls on updates 61, 63 and so on up to 179, which is (179 - 61) / 2 + 1 = 60
    // times, and 180 - 179 leaves one update of life.
    for (int n = 0; n < 179; ++n) {
        update(trail);
    }
    EXPECT_EQ(bearings_, 60);
    EXPECT_EQ(s32(trail + trail_buffer::life_left), 1);
    EXPECT_EQ(removal(trail), 0);
    // The last update only marks the object for removal and clears its draw routine. The class-5
    // count stays as it was until the sweep releases the trail.
    update(trail);
    EXPECT_EQ(removal(trail), remove_now);
    EXPECT_EQ(image.read_word(trail + object_record::draw_routine), 0u);
    EXPECT_EQ(s32(trail + trail_buffer::life_left), 0);
    EXPECT_EQ(static_cast<std::int16_t>(image.read_half(class0_live_count(trail_index))), 3) << "no class-0 tally lowered";
    EXPECT_EQ(s32(class5_index_counter(trail_index)), live_trails) << "the sweep's release lowers the class-5 count";
    call(objects_sweep_removed);
    EXPECT_EQ(s32(class5_index_counter(trail_index)), live_trails - 1);
    EXPECT_EQ(image.read_byte(trail_buffer::in_use_bytes), 0u) << "the buffer is free again";
}

TEST_F(HomingTrailsTest, PointsRingAroundSixteenSlotsAndNothingIsRecordedWhileTheFrameTimeIsZero) {
    const std::uint32_t trail = trail_with_points(20);
    const std::uint32_t buffer = buffer_of(trail);
    EXPECT_EQ(s32(trail + trail_buffer::point_count), 20);
    struct Slot {
        std::uint32_t slot;
        std::int32_t newest_point;
    };
    // Point n goes to slot n mod 16, so points 16 to 19 have overwritten slots 0 to 3 while slot 4
    // still holds point 4. The count itself runs on to 20 and is not wrapped.
    for (const Slot s : {Slot {0, 16}, Slot {3, 19}, Slot {4, 4}, Slot {15, 15}}) {
        // A slot is three words, 12 bytes. World y lands in the third word and the second is a
        // fixed height: the trail's world z of 300 would have given 3600, not 400.
        const std::uint32_t at = buffer + 12 * s.slot;
        EXPECT_EQ(s32(at), s.newest_point * 100 * 12) << s.slot;
        EXPECT_EQ(s32(at + 4), 400) << "the ribbon height";
        EXPECT_EQ(s32(at + 8), -s.newest_point * 50 * 12) << s.slot;
    }
    // A zero frame time freezes the life as well as the points: it stays at 180 - 20 = 160.
    frame_time(0);
    update(trail);
    EXPECT_EQ(s32(trail + trail_buffer::point_count), 20);
    EXPECT_EQ(s32(trail + trail_buffer::life_left), 160);
}

TEST_F(HomingTrailsTest, TheTwentyFifthTrailIsRefusedAndAReleasedBufferIsTakenAgain) {
    std::vector<std::uint32_t> trails;
    for (int n = 0; n < 24; ++n) {
        trails.push_back(create());
        ASSERT_NE(trails.back(), 0u) << n;
        // A buffer is 16 points of 12 bytes, hence the step of 192.
        EXPECT_EQ(buffer_of(trails.back()), trail_buffer::buffers + 192u * static_cast<std::uint32_t>(n));
    }
    // Counted before the refused launch, so an object created and then left behind would show up.
    const std::size_t listed = arena().listed().size();
    EXPECT_EQ(create(), 0u);
    EXPECT_EQ(arena().listed().size(), listed) << "no object made for a refused trail";
    call(homing_trail_release, Args().arg(trails[5]));
    EXPECT_EQ(image.read_byte(trail_buffer::in_use_bytes + 5), 0u);
    const std::uint32_t again = create();
    ASSERT_NE(again, 0u);
    EXPECT_EQ(buffer_of(again), trail_buffer::buffers + 192u * 5);
}

TEST_F(HomingTrailsTest, TheRibbonReachesBackFewerPointsAtLongerFrames) {
    struct Case {
        std::uint32_t frame_time;
        std::int32_t recorded;
        std::size_t points;
    };
    // The expected counts fit 400 / frame time, rounded down, less one, and held between 4 and 13:
    // 50 gives 8 - 1 = 7, 81 gives 3 and is raised to 4, 26 gives 14 and is cut to 13. Fewer
    // recorded points lower the count further, and a single point draws nothing, since a quad
    // needs two.
    const Case cases[] = {{40, 20, 9}, {100, 20, 4}, {81, 20, 4}, {80, 20, 4}, {20, 20, 13}, {26, 20, 13}, {27, 20, 13}, {50, 20, 7},
        {40, 3, 3}, {40, 2, 2}, {40, 1, 0}};
    prepare_drawing();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.frame_time) + " " + std::to_string(c.recorded));
        // Recording needs a non-zero frame time, and the value under test is set only afterwards,
        // so it affects the drawing alone.
        frame_time(16);
        const std::uint32_t trail = trail_with_points(c.recorded);
        frame_time(c.frame_time);
        EXPECT_EQ(draw(trail), 0u);
        EXPECT_EQ(colours_.size(), c.points);
        EXPECT_EQ(quads_.size(), c.points == 0 ? 0 : c.points - 1);
        EXPECT_EQ(reserved_, c.points == 0 ? std::vector<std::uint32_t> {} : std::vector<std::uint32_t> {48})
            << "the vertices since the check";
        call(homing_trail_release, Args().arg(trail));
    }
}

TEST_F(HomingTrailsTest, TheRibbonIsNotDrawnWithoutAFrameTimeABufferOrAVisibleInstanceAndGivesUpOnAFullBudget) {
    prepare_drawing();
    const std::uint32_t trail = trail_with_points(5);
    frame_time(0);
    EXPECT_EQ(draw(trail), 0u);
    // Each condition is restored before the next is broken, so that one cause at a time explains
    // the result.
    frame_time(16);
    rendered(trail).visible = 0;
    EXPECT_EQ(draw(trail), 0u);
    rendered(trail).visible = 1;
    fake(address_of::dl_budget_check, [](std::uint8_t*, cpu_context* ctx) { talvex::ret_s32(ctx, -1); });
    EXPECT_EQ(draw(trail), 1u);
    EXPECT_TRUE(quads_.empty());
    // The budget check still fails here, yet the result is 0 and not 1: the buffer test comes
    // before the budget is asked for.
    image.byte(trail_buffer::in_use_bytes, 0);
    EXPECT_EQ(draw(trail), 0u);
    EXPECT_TRUE(colours_.empty());
}

TEST_F(HomingTrailsTest, TheRibbonTurnsRedForTheLastTwentyUpdates) {
    prepare_drawing();
    const std::uint32_t trail = trail_with_points(4);
    frame_time(40);
    // Life is written directly, since four recorded points leave it at 176. The limit is
    // inclusive: 21 still has the palette colour and 20 is already red.
    for (const auto& [life, first] : {std::pair {21, std::array {200, 100, 48}}, std::pair {20, std::array {255, 0, 0}}}) {
        image.word(trail + trail_buffer::life_left, static_cast<std::uint32_t>(life));
        draw(trail);
        ASSERT_FALSE(colours_.empty());
        EXPECT_EQ(colours_.front(), first) << life;
        // The second point has 15/16 of the first colour, rounded down: (187, 93, 45) from the
        // palette and (239, 0, 0) from red.
        EXPECT_EQ(colours_[1], (std::array {first[0] * 15 / 16, first[1] * 15 / 16, first[2] * 15 / 16})) << life;
    }
}

// The corners worked out from the drawing rules: points newest first, each
// (ring point - reference) >> 1 through a matrix that halves, so view point
// = ((p - r) >> 1) >> 1; the ends repeat their neighbours; the cross-section
// (dx, dy) = (point k-1 - point k+1) >> 1 gives A = (x - dy, y + dx, z) and
// B = (x + dy, y - dx, z).
TEST_F(HomingTrailsTest, TheRibbonQuadsJoinTheCrossSectionsOfConsecutivePoints) {
    prepare_drawing();
    const std::int32_t recorded = 6;
    const std::uint32_t trail = trail_with_points(recorded);
    frame_time(80); // m = 5: four points
    ASSERT_EQ(draw(trail), 0u);

    std::vector<std::array<std::int32_t, 3>> view;
    const std::int32_t reference[3] = {100, 200, 300};
    // Takes points 5, 4, 3 and 2, newest first; points 1 and 0 are recorded but lie beyond the
    // four that this frame time allows.
    for (std::int32_t n = recorded - 1; n > recorded - 5; --n) {
        const std::int32_t ring[3] = {n * 100 * 12, 400, -n * 50 * 12};
        std::array<std::int32_t, 3> v {};
        for (int a = 0; a < 3; ++a) {
            // For point 5 the ring holds (6000, 400, -3000); less the reference that is (5900,
            // 200, -3300), and the two shifts give (1475, 50, -825). The shifts stay separate to
            // round in the same two steps as the rule above.
            v[a] = ((ring[a] - reference[a]) >> 1) >> 1;
        }
        view.push_back(v);
    }
    // k counts from 1; 0 and 5 are clamped to 1 and 4, so the end points can be asked for a
    // neighbour they do not have.
    const auto point = [&](int k) { return view[static_cast<std::size_t>(std::clamp(k, 1, 4) - 1)]; };
    std::vector<Quad> expected;
    std::array<std::int32_t, 6> previous {};
    for (int k = 1; k <= 4; ++k) {
        // At k = 1 the neighbours are 1475 and 1175, so dx is 150; at k = 2 they are 1475 and 875,
        // so dx is 300. Repeating the end point thus makes the ribbon half as wide at its tips.
        // The height is constant, so dy is 0 and A and B differ only in y.
        const std::int32_t dx = (point(k - 1)[0] - point(k + 1)[0]) >> 1;
        const std::int32_t dy = (point(k - 1)[1] - point(k + 1)[1]) >> 1;
        const auto p = point(k);
        const std::array<std::int32_t, 6> ab {p[0] - dy, p[1] + dx, p[2], p[0] + dy, p[1] - dx, p[2]};
        const std::int32_t fade = 16 - (k - 1);
        // The first point has no predecessor and only fills previous, so four points give three
        // quads.
        if (k >= 2) {
            Quad q {};
            std::copy(ab.begin(), ab.end(), q.corners.begin());
            std::copy(previous.begin(), previous.end(), q.corners.begin() + 6);
            // A quad takes the colour of its older point k: fade is 15 at k = 2 and 13 at k = 4,
            // where 200 becomes 2600 >> 4 = 162.
            q.colour = {(fade * 200) >> 4, (fade * 100) >> 4, (fade * 48) >> 4};
            expected.push_back(q);
        }
        previous = ab;
    }
    // Must stop the test on a mismatch, because the loop below indexes expected by the size of
    // quads_.
    ASSERT_EQ(quads_.size(), expected.size());
    std::string text;
    for (std::size_t i = 0; i < quads_.size(); ++i) {
        EXPECT_EQ(quads_[i].corners, expected[i].corners) << i;
        EXPECT_EQ(quads_[i].colour, expected[i].colour) << i;
        char line[200];
        const auto& c = quads_[i].corners;
        std::snprintf(line, sizeof line,
            "quad %zu colour (%d, %d, %d): A (%d, %d, %d) B (%d, %d, %d) previous A (%d, %d, %d) B (%d, %d, %d)\n", i, quads_[i].colour[0],
            quads_[i].colour[1], quads_[i].colour[2], c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9], c[10], c[11]);
        text += line;
    }
    // Compares the text of the recorded quads with the stored reference, in addition to the
    // computed corners, so a deliberate change to the ribbon's geometry or colours has to update
    // both.
    harness::expect_golden("homing_trail_ribbon", text);
}

} // namespace
