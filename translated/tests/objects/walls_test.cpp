// The arena walls: who is out, each class's reaction, and the clamp, slide
// and bounce reactions on the four walls and the cut corners.
#include "harness/arena.h"
#include "harness/render_instances.h"

#include "talvex/translated.h"
#include "translated/game/clock.h"
#include "translated/game/flow.h"
#include "translated/game/objects.h"
#include "translated/game/players.h"
#include "translated/game/routines.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace korvalis::game;
using namespace korvalis::game::objects;
using harness::Args;
using harness::render_instances;
namespace address_of = korvalis::address_of;

// Fixture for the wall pass. A test places objects, then either runs bounds() over the object list
// or calls one object_wall_* reaction on a single object, and reads the outcome back from the
// object's record in the image. The expected numbers rest on the default radius of 1000: the walls
// stand at 30000, so a centre may reach 29000 on each axis, and with the corners cut |x| + |y| may
// reach 41000.
class ArenaWallsTest : public harness::ObjectsTest {
protected:
    void SetUp() override {
        ObjectsTest::SetUp();
        arena().clock(100000, 10);
        // Both effects are replaced by recording fakes, so a test can check which calls the pass
        // made and with what arguments. The pointers stay null until this runs.
        sfx = &fake_neighbour(address_of::play_sfx);
        wall_hits = &fake_neighbour(address_of::effect_spawn_wall_hit);
    }
    // The radius is written after the harness has placed the object, so it replaces whatever
    // radius the record had. Changing the default of 1000 shifts nearly all the expected positions
    // below.
    std::uint32_t place(std::uint8_t cls, std::uint32_t index, harness::Vec3 p, harness::Vec3 v = {}, std::int16_t radius = 1000) {
        const std::uint32_t o = arena().place(cls, index, p, v);
        image.half(o + object_record::radius, static_cast<std::uint16_t>(radius));
        return o;
    }
    std::int32_t s32(std::uint32_t o, std::uint32_t field) const { return image.read_s32(o + field); }
    std::int16_t heading(std::uint32_t o) const { return static_cast<std::int16_t>(image.read_half(o + object_record::heading)); }
    // Position and velocity in the fixed order x, y, vx, vy, which the expected vectors follow.
    std::vector<std::int32_t> state(std::uint32_t o) const {
        return {s32(o, object_record::pos_x), s32(o, object_record::pos_y), s32(o, object_record::vel_x), s32(o, object_record::vel_y)};
    }
    // Runs the game's own fixed-point routine, so expected headings carry the same rounding. The
    // first argument is the y component: a velocity of (-300, -200) is passed as (-200, -300).
    std::int32_t atan2(std::int32_t a, std::int32_t b) { return call_at(address_of::fixed_atan2, Args().arg(a).arg(b)).v0(); }
    void bounds() { call(objects_arena_bounds); }
    // Marks each listed object for removal and runs one frame of the sweep scenario to take them
    // out. Without it, objects from an earlier case would still be listed and react in the next
    // pass.
    void remove_all() {
        for (const std::uint32_t o : arena().listed()) {
            image.byte(o + object_record::remove, 1);
        }
        arena().run(1, harness::ArenaScenario::sweep);
    }
    void cut_corners() { image.word(arena_corner_cut, 1); }
    harness::Fake* sfx = nullptr;
    harness::Fake* wall_hits = nullptr;
};

TEST_F(ArenaWallsTest, AnObjectPastAWallIsClampedToTouchingIt) {
    // 29500 plus the radius of 1000 reaches 30500, which is 500 past the wall at 30000, so x comes
    // back to 29000.
    const std::uint32_t o = place(2, 0, {29500, 0}, {40, 7});
    bounds();
    EXPECT_EQ(state(o), (std::vector<std::int32_t> {29000, 0, 40, 7})) << "the clamp leaves the velocity";
    EXPECT_EQ(rendered(o).position[0], 29000.0f);

    // Touching exactly is not out, but a reaction called directly still
    // counts it as moved.
    clear_trace();
    // The comparison is strict: 29000 + 1000 equals 30000, so the pass makes no traced call at all
    // for this object.
    bounds();
    EXPECT_TRUE(trace().empty());
    EXPECT_EQ(call(object_wall_clamp, Args().arg(o)).v0(), 1);
    EXPECT_EQ(s32(o, object_record::pos_x), 29000);

    // Well inside the arena the reaction has nothing to move and returns 0.
    image.word(o + object_record::pos_x, 0);
    EXPECT_EQ(call(object_wall_clamp, Args().arg(o)).v0(), 0);
}

TEST_F(ArenaWallsTest, TheFourWallsAndTheCornerEdges) {
    const struct {
        harness::Vec3 from;
        std::int32_t x, y;
    } cases[] = {{{0, -29500}, 0, -29000}, {{0, 31000}, 0, 29000}, {{-30000, 5}, -29000, 5}, {{29001, -29001}, 29000, -29000}};
    // The objects stay in the arena between cases. That does no harm here, because a clamped
    // object only touches its wall and the next pass skips it. The last case is one unit out on
    // both axes and has both corrected in a single pass.
    for (const auto& c : cases) {
        const std::uint32_t o = place(7, 1, c.from);
        bounds();
        EXPECT_EQ(s32(o, object_record::pos_x), c.x);
        EXPECT_EQ(s32(o, object_record::pos_y), c.y);
    }
    // Needed before the corners are cut: the object left at (29000, -29000) has |x| + |y| = 58000
    // and would react as well.
    remove_all();

    // Corners cut: |x| + |y| = 45000 > 41000 puts the object on the edge
    // along its direction from the centre (k = 3276).
    cut_corners();
    // The slope is k = 20000 * 4096 / 25000 = 3276, truncated. Then x = 41000 * 4096 / (4096 +
    // 3276) = 22780, and y is the rest, 41000 - 22780 = 18220, so the sum lands exactly on the
    // edge.
    const std::uint32_t o = place(8, 0, {25000, 20000});
    bounds();
    EXPECT_EQ(state(o), (std::vector<std::int32_t> {22780, 18220, 0, 0}));
    // The same magnitudes with both signs turned give the same result with the signs kept. The
    // first object now sums to exactly 41000, so this pass leaves it alone.
    const std::uint32_t mirrored = place(8, 0, {-25000, -20000});
    bounds();
    EXPECT_EQ(state(mirrored), (std::vector<std::int32_t> {-22780, -18220, 0, 0}));
    const std::uint32_t inside = place(8, 0, {21000, 20000});
    bounds();
    EXPECT_EQ(state(inside), (std::vector<std::int32_t> {21000, 20000, 0, 0})) << "41000 is on the edge";
}

TEST_F(ArenaWallsTest, EachClassGetsItsReaction) {
    // The class alone does not settle the reaction: classes 0, 1, 5 and 9 differ by index. A new
    // index needs its own row here.
    const struct {
        std::uint8_t cls;
        std::uint32_t index;
        const char* reaction; // "bounce", "slide", "clamp" or "none"
    } cases[] = {{0, 5, "bounce"}, {0, 7, "bounce"}, {0, 8, "bounce"}, {0, 21, "bounce"}, {0, 24, "bounce"}, {0, 9, "slide"},
        {0, 4, "slide"}, {0, 25, "slide"}, {1, 10, "none"}, {1, 13, "none"}, {1, 2, "slide"}, {2, 0, "clamp"}, {6, 1, "clamp"},
        {7, 3, "clamp"}, {8, 2, "clamp"}, {3, 4, "bounce"}, {5, 4, "slide"}, {5, 5, "bounce"}, {5, 7, "bounce"}, {5, 8, "bounce"},
        {5, 6, "none"}, {5, 3, "none"}, {5, 9, "none"}, {9, 188, "none"}, {9, 5, "slide"}};
    for (const auto& c : cases) {
        SCOPED_TRACE("class " + std::to_string(c.cls) + " index " + std::to_string(c.index));
        // One start tells the four outcomes apart. The object is past the left wall and moving
        // into it, so vx becomes 50 for a bounce, 0 for a slide and stays -50 for a clamp, while
        // "none" also leaves x at -29800. The y values must not change in any of them.
        const std::uint32_t o = place(c.cls, c.index, {-29800, 100}, {-50, 20});
        bounds();
        const std::string reaction(c.reaction);
        const std::vector<std::int32_t> expected = reaction == "bounce" ? std::vector<std::int32_t> {-29000, 100, 50, 20}
            : reaction == "slide"                                       ? std::vector<std::int32_t> {-29000, 100, 0, 20}
            : reaction == "clamp"                                       ? std::vector<std::int32_t> {-29000, 100, -50, 20}
                                                                        : std::vector<std::int32_t> {-29800, 100, -50, 20};
        EXPECT_EQ(state(o), expected);
        // The slide flag belongs to class 0. Objects of classes 1, 5 and 9 slide too but must
        // leave it clear.
        EXPECT_EQ(image.read_word(o + object_record::flags) & flag_wall_slide, c.cls == 0 && reaction == "slide" ? flag_wall_slide : 0u);
        remove_all();
    }
}

TEST_F(ArenaWallsTest, EnemyShotsThatBounceSoundCueEightyFour) {
    // Index 7 bounces and index 6 has no reaction, so of the two shots outside the wall just one
    // makes a sound. The exact list also proves that the cue is played once.
    place(5, 7, {0, 29500}, {10, 10});
    place(5, 6, {0, 29500}, {10, 10});
    place(5, 5, {0, 0}, {10, 10}); // inside: no reaction, no sound
    bounds();
    EXPECT_EQ(sfx->arguments(), (std::vector<std::vector<std::uint32_t>> {{84, 0, 1, 0}}));
}

TEST_F(ArenaWallsTest, PlayerShotsHittingAWall) {
    // A round clock value, so that the ages set through the stamps below are easy to read.
    image.word(clock::game_time, 5000);
    const std::uint32_t quiet = place(4, 1, {30500, 0}, {300, 0});
    // With this flag the shot is removed at once and spawns no effect. Without it the shot spawns
    // the effect and is left for the sweep.
    image.word(quiet + object_record::flags, flag_no_wall_effect);
    const std::uint32_t loud = place(4, 1, {30500, 0}, {300, 0});
    const std::uint32_t resting = place(4, 1, {30500, 0}, {0, 300}); // out on x, moving along y only
    const std::uint32_t young = place(4, 2, {30500, 0}, {300, 0});
    // Age 200 is still within the grace and age 201 is not, so these two stamps pin the boundary.
    image.word(young + object_record::stamp, 5000 - 200);
    const std::uint32_t old = place(4, 2, {30500, 0}, {300, 0});
    image.word(old + object_record::stamp, 5000 - 201);
    bounds();
    EXPECT_EQ(image.read_byte(quiet + object_record::remove), remove_now);
    EXPECT_EQ(image.read_byte(loud + object_record::remove), remove_at_sweep);
    EXPECT_EQ(image.read_byte(resting + object_record::remove), 0u);
    EXPECT_EQ(image.read_byte(young + object_record::remove), 0u) << "index 2 has 201 units of grace";
    EXPECT_EQ(image.read_byte(old + object_record::remove), remove_at_sweep);
    // The pass meets later placed objects first, so old comes before loud. The quiet, resting and
    // young shots must add no entry.
    EXPECT_EQ(wall_hits->arguments(), (std::vector<std::vector<std::uint32_t>> {{old}, {loud}}));
    EXPECT_EQ(s32(loud, object_record::pos_x), 30500) << "shots are not moved back";

    // Over a cut corner a shot hits whatever its velocity.
    remove_all();
    cut_corners();
    // On a flat wall the velocity matters, as the resting shot showed. At the corner even a shot
    // with no velocity is removed.
    const std::uint32_t corner = place(4, 0, {25000, 20000}, {0, 0});
    bounds();
    EXPECT_EQ(image.read_byte(corner + object_record::remove), remove_at_sweep);
}

TEST_F(ArenaWallsTest, TheLifeTokenHandsAPendingLifeToTheCurrentPlayer) {
    // The life must go to the record of player 1, so the current player is set to match the record
    // filled in below.
    image.word(flow::game_record::field(flow::game_record::current_player), 1);
    const std::uint32_t player = players::player_record::at(1);
    image.byte(player + players::player_record::pending_lives, 2).word(player + players::player_record::lives, 3);
    // y = -29999 is past the bottom limit of -29000. One pass moves a single life: pending goes
    // from 2 to 1 and lives from 3 to 4.
    const std::uint32_t token = place(9, 23, {0, -29999});
    bounds();
    EXPECT_EQ(image.read_byte(token + object_record::remove), remove_now);
    EXPECT_EQ(image.read_byte(player + players::player_record::pending_lives), 1u);
    EXPECT_EQ(image.read_s32(player + players::player_record::lives), 4);
    EXPECT_EQ(s32(token, object_record::pos_y), -29999) << "not moved";
}

TEST_F(ArenaWallsTest, ExemptObjectsAreLeftAloneAndAnUnknownClassStops) {
    const std::uint32_t exempt = place(2, 0, {40000, 0});
    image.word(exempt + object_record::bounds_exempt, 1);
    bounds();
    EXPECT_EQ(s32(exempt, object_record::pos_x), 40000);

    image.string(wall_class_message, "object of a class the walls do not know");
    // Placed as class 2 and then given class 10, so the class byte is the one thing that differs
    // from an ordinary object. The exempt object is still listed and is passed over again.
    const std::uint32_t odd = place(2, 0, {40000, 0});
    image.byte(odd + object_record::object_class, 10);
    EXPECT_EQ(expect_fatal_stop([&] { bounds(); }), "object of a class the walls do not know");
}

TEST_F(ArenaWallsTest, SlidingAlongTheBottomWallKeepsTheAlongComponentAndHeading) {
    const std::uint32_t o = place(1, 0, {500, -29900}, {300, -200});
    // A heading unrelated to the velocity, to show that the slide replaces it. What remains of the
    // velocity is (300, 0), whose angle is 0, and the rendered instance is turned to match.
    image.half(o + object_record::heading, 0x555);
    EXPECT_EQ(call(object_wall_slide, Args().arg(o)).v0(), 1);
    EXPECT_EQ(state(o), (std::vector<std::int32_t> {500, -29000, 300, 0}));
    EXPECT_EQ(heading(o), 0);
    EXPECT_EQ(rendered(o).rot_y, 0);

    // Against the left wall moving only into it: stopped, no turn.
    const std::uint32_t stopped = place(1, 0, {-29900, 0}, {-300, 0});
    // Drops the turn logged by the first slide, which would otherwise fail the check below. With
    // no velocity left there is no direction to take a heading from.
    clear_trace();
    EXPECT_EQ(call(object_wall_slide, Args().arg(stopped)).v0(), 1);
    EXPECT_EQ(state(stopped), (std::vector<std::int32_t> {-29000, 0, 0, 0}));
    for (const std::string& line : trace()) {
        EXPECT_EQ(line.rfind("instance_set_rot_y", 0), std::string::npos) << line;
    }
}

TEST_F(ArenaWallsTest, BouncingReflectsTheVelocityIntoTheWall) {
    // Out on both axes and moving into both walls, so each component is reversed on its own.
    const std::uint32_t o = place(3, 0, {29900, 29900}, {300, 200});
    EXPECT_EQ(call(object_wall_bounce, Args().arg(o)).v0(), 1);
    EXPECT_EQ(state(o), (std::vector<std::int32_t> {29000, 29000, -300, -200}));
    EXPECT_EQ(heading(o), atan2(-200, -300));
    // The position is still corrected, but vx keeps its sign. Reversing it would send the object
    // back into the wall.
    const std::uint32_t away = place(3, 0, {-29900, 0}, {300, 0}); // already moving away
    call(object_wall_bounce, Args().arg(away));
    EXPECT_EQ(state(away), (std::vector<std::int32_t> {-29000, 0, 300, 0}));
}

// The slide ends on one of four diagonals, 0x200, 0x600, 0xA00 or 0xE00, with 0x1000 to a full
// turn. A heading exactly on an axis is settled by the corner: heading 0 becomes 0xE00 where y is
// positive and 0x200 where y is negative. A heading of -5 gives 0x200, unlike 0xD00, which gives
// 0xE00.
TEST_F(ArenaWallsTest, ACornerSlideKeepsTheSpeedAlongTheEdgesDiagonal) {
    cut_corners();
    const struct {
        harness::Vec3 at;
        std::int16_t heading;
        std::int32_t diagonal;
    } cases[] = {{{25000, 20000}, 0x100, 0x200}, {{25000, -20000}, 0, 0x200}, {{25000, 20000}, 0, 0xE00}, {{-25000, 20000}, 0x400, 0x200},
        {{25000, 20000}, 0x400, 0x600}, {{25000, 20000}, 0x700, 0x600}, {{-25000, -20000}, 0x800, 0x600}, {{-25000, 20000}, 0x800, 0xA00},
        {{25000, -20000}, 0xB00, 0xA00}, {{-25000, -20000}, 0xC00, 0xE00}, {{25000, -20000}, 0xC00, 0xA00}, {{25000, 20000}, 0xD00, 0xE00},
        {{25000, 20000}, -5, 0x200}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.at.x) + ", " + std::to_string(c.at.y) + " heading " + std::to_string(c.heading));
        // The velocity is the same in all the cases while the diagonal changes, so the diagonal
        // comes from the heading field and not from the velocity. Its length is 500, since 300
        // squared plus 400 squared is 250000.
        const std::uint32_t o = place(1, 0, c.at, {300, 400});
        image.half(o + object_record::heading, static_cast<std::uint16_t>(c.heading));
        EXPECT_EQ(call(object_wall_slide, Args().arg(o)).v0(), 1);
        EXPECT_EQ(heading(o), c.diagonal);
        EXPECT_EQ(s32(o, object_record::speed), 500) << "int_sqrt(250000 / 16) x 4";
        // Sine and cosine come from the game's routines, scaled by 4096. Multiplying before
        // dividing, and truncating toward zero, must match the routine to the unit.
        const std::int32_t cos = call_at(address_of::fixed_cos, Args().arg(c.diagonal)).v0();
        const std::int32_t sin = call_at(address_of::fixed_sin, Args().arg(c.diagonal)).v0();
        EXPECT_EQ(s32(o, object_record::vel_x), cos * 500 / 4096);
        EXPECT_EQ(s32(o, object_record::vel_y), sin * 500 / 4096);
        // All the cases share the magnitudes 25000 and 20000, so |x| is the 22780 worked out for
        // the clamp, whichever the corner.
        EXPECT_EQ(std::abs(s32(o, object_record::pos_x)), 22780);
        remove_all();
    }
}

TEST_F(ArenaWallsTest, ACornerBounceExchangesTheVelocityByTheCornersAngle) {
    cut_corners();
    // From the real angle of each corner (L = 42000 - 2r: one radius further in).
    const struct {
        harness::Vec3 at;
        std::vector<std::int32_t> after;
    } corners[] = {{{25000, 20000}, {22224, 17776, -5, -3}}, {{-25000, 20000}, {-22224, 17776, -5, 3}},
        {{-25000, -20000}, {-22224, -17776, -5, -3}}, {{25000, -20000}, {22224, -17776, 5, -3}}};
    for (const auto& c : corners) {
        SCOPED_TRACE(std::to_string(c.at.x) + ", " + std::to_string(c.at.y));
        // With radius 1000, L is 40000: x = 40000 * 4096 / 7372 = 22224 and y = 40000 - 22224 =
        // 17776. The unequal velocity (3, 5) makes the exchange visible, as the 5 moves to x and
        // the 3 to y, with signs chosen by the row.
        const std::uint32_t o = place(3, 0, c.at, {3, 5});
        EXPECT_EQ(call(object_wall_bounce, Args().arg(o)).v0(), 1);
        EXPECT_EQ(state(o), c.after);
        EXPECT_EQ(heading(o), atan2(c.after[3], c.after[2]));
        remove_all();
    }

    // The table's edges, with the corner's angle scripted: 0x400, 0x800 and
    // 0xC18 (not 0xC00) start a new row.
    const struct {
        std::int32_t angle;
        std::int32_t vx, vy;
    } edges[] = {{0x3FF, -5, -3}, {0x400, -5, 3}, {0x7FF, -5, 3}, {0x800, -5, -3}, {0xC00, -5, -3}, {0xC17, -5, -3}, {0xC18, 5, -3},
        {0x1FFF, 5, -3}};
    for (const auto& e : edges) {
        SCOPED_TRACE(e.angle);
        const std::uint32_t o = place(3, 0, {25000, 20000}, {3, 5});
        // The scripted angle picks the row while the position stays the same. The heading is not
        // checked here, because it too is an fixed_atan2 result in the cases above.
        fake_routine("fixed_atan2", address_of::fixed_atan2, 2).returns(e.angle);
        call(object_wall_bounce, Args().arg(o));
        EXPECT_EQ(s32(o, object_record::vel_x), e.vx);
        EXPECT_EQ(s32(o, object_record::vel_y), e.vy);
        remove_all();
    }
}

} // namespace
