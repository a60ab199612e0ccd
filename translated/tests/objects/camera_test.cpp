// The camera: its set-up, the view button's step through the view list, the
// view name, the angle helpers, and the frame step in its special modes and
// player views with the 20-frame transition. The camera record services,
// the trigonometry and the first-person hooks are the real ones; the render
// instances' positions are the test's.
#include "harness/arena.h"
#include "harness/camera_data.h"
#include "harness/game_data.h"

#include "native_hooks/settings.h"
#include "talvex/arith.h"
#include "talvex/translated.h"
#include "translated/game/camera.h"
#include "translated/game/clock.h"
#include "translated/game/flow.h"
#include "translated/game/objects.h"
#include "translated/game/players.h"
#include "translated/game/rendering.h"
#include "translated/game/routines.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numbers>

namespace {

using namespace korvalis::game;
using harness::Args;
namespace address_of = korvalis::address_of;
namespace record = camera::camera_record;
namespace integers = camera::camera_integers;
namespace player_record = players::player_record;
namespace game_record = flow::game_record;

// Converts committed angles from whole units, 2048 to half a turn, back to radians when a test
// rebuilds what the commit should have written.
constexpr float pi_f = std::numbers::pi_v<float>;

// The expected values are computed from these same constants, so the tests check the arithmetic
// and its precision rather than literal results.
const harness::camera_data::Constants& kc = harness::camera_data::constants;

// The goal as six floats, in the working words' order.
struct Goal {
    // Values 0 to 2 are the point x, y, z and values 3 to 5 the rotation about x, y, z. Height is
    // negative upward, so -1200 is higher than -900.
    float v[6];
};

// place_player puts each player's object 0x80 bytes after the previous one, starting here.
constexpr std::uint32_t player_objects = harness::arena_scratch;
constexpr std::uint32_t view_names = harness::camera_data::view_names;
// The first instance number is not 0, so a position lookup that uses the player number in place of
// the object's instance does not find the position placed for it.
constexpr std::int32_t first_instance = 7;

// Shared ground for the camera tests. SetUp leaves a running frame with one player at the origin,
// place_player and the set_ helpers change the image, update runs one frame step, and the
// _reference functions recompute the expected goal in C++ for an exact comparison.
class CameraTest : public harness::TranslatedTest {
protected:
    void SetUp() override {
        TranslatedTest::SetUp();
        // The first-person mode lives outside the image, so rewriting the image does not undo it.
        // It is reset here and again in TearDown, so a test that turns it on cannot change the
        // next one.
        native_hooks::test_hooks::reset_native_hooks();
        harness::game_data::write_all(image);
        harness::camera_data::write(image);
        // Both fakes look the position up at call time by the instance number in a0, so
        // place_player can move a player between two updates without installing them again.
        fake(address_of::instance_get_pos_x, [this](std::uint8_t*, cpu_context* ctx) { talvex::ret_f32(ctx, position(ctx)[0]); });
        fake(address_of::instance_get_pos_z, [this](std::uint8_t*, cpu_context* ctx) { talvex::ret_f32(ctx, position(ctx)[1]); });
        image.word(game_record::field(game_record::current_player), 0);
        place_player(0, 0.0f, 0.0f);
        // The frame time must not be 0: view 1 computes and commits nothing in a frame without
        // time. A rate ratio of 1 makes the shake lose 1 per frame.
        image.word(clock::frame_time, 25).word(clock::game_time, 40000).f32(clock::rate_ratio, 1.0f);
        // 80 of 100 drawn is a share of 0.8, which leaves the zoom factor where it is. The view 1
        // reference depends on this, since it takes the factor as a fixed 0.5.
        image.word(rendering::instance_size_total, 100).word(rendering::drawn_size_total, 80);
        image.f32(camera::zoom_factor, 0.5f);
        // Mode 1 is the one in which these tests exercise the player views; modes 4 and 5 replace
        // them with the life-lost and orbit cameras.
        set_mode(1);
        set_camera({100.0f, -600.0f, 900.0f, 0.5f, 0.25f, 0.0f});
    }
    void TearDown() override {
        native_hooks::test_hooks::reset_native_hooks();
        TranslatedTest::TearDown();
    }

    // Player n's object with render instance first_instance + n at (x, z).
    void place_player(std::uint32_t n, float x, float z) {
        // The player record points to the object, the object holds the instance number, and the
        // instance number is the key into positions_. The three writes have to agree, or the
        // camera reads another position.
        const std::uint32_t object = player_objects + 0x80 * n;
        image.word(player_record::at(n) + player_record::object, object);
        image.half(object + objects::object_record::instance, static_cast<std::uint16_t>(first_instance + static_cast<std::int32_t>(n)));
        positions_[first_instance + static_cast<std::int32_t>(n)] = {x, z};
    }
    // An instance that was never placed reads as (0, 0), because the map's operator[] inserts a
    // zeroed entry for it.
    std::array<float, 2> position(cpu_context* ctx) { return positions_[static_cast<std::int32_t>(talvex::a0(ctx))]; }
    void set_view(std::uint8_t view, std::uint32_t player = 0) { image.byte(player_record::at(player) + player_record::view_mode, view); }
    std::uint8_t view_of(std::uint32_t player = 0) const { return image.read_byte(player_record::at(player) + player_record::view_mode); }
    void set_mode(std::int32_t mode) { image.word(record::field(record::mode), static_cast<std::uint32_t>(mode)); }
    // The committed camera's point and rotation, written into the record.
    void set_camera(const Goal& g) {
        for (std::uint32_t i = 0; i < 3; ++i) {
            image.f32(record::field(record::point + 4 * i), g.v[i]);
            image.f32(record::field(record::rotation + 4 * i), g.v[3 + i]);
        }
    }
    // Reads the committed camera from the record, which differs from goal(): while the transition
    // counter runs the two are apart, and committed angles are also cut to whole units.
    Goal camera_now() const {
        Goal g {};
        for (std::uint32_t i = 0; i < 3; ++i) {
            g.v[i] = image.read_f32(record::field(record::point + 4 * i));
            g.v[3 + i] = image.read_f32(record::field(record::rotation + 4 * i));
        }
        return g;
    }
    Goal words(std::uint32_t address) const {
        Goal g {};
        for (std::uint32_t i = 0; i < 6; ++i) {
            g.v[i] = image.read_f32(address + 4 * i);
        }
        return g;
    }
    // Writes six consecutive floats, the layout that the goal and the snapshot share, so either
    // address can be passed.
    void set_words(std::uint32_t address, const Goal& g) {
        for (std::uint32_t i = 0; i < 6; ++i) {
            image.f32(address + 4 * i, g.v[i]);
        }
    }
    Goal goal() const { return words(camera::camera_goal); }
    std::int32_t counter() const { return image.read_s32(camera::transition_counter_word); }
    // Runs one frame step. The direction goes in as the second argument, and view 1 with a single
    // tracked player adds 0.01 times it to the pitch.
    void update(std::int32_t move_direction = players::direction_none) {
        call(camera_update, Args().arg(0).arg(static_cast<std::uint32_t>(move_direction)));
    }
    // Runs a translated integer routine and returns its v0. The references get their sines,
    // arctangents and square roots this way, so table rounding is the same on both sides of an
    // exact comparison.
    std::int32_t routine(translated_func* r, std::int32_t a, std::int32_t b = 0) {
        return call(r, Args().arg(static_cast<std::uint32_t>(a)).arg(static_cast<std::uint32_t>(b))).v0();
    }

    // The life-lost camera's goal from the formulas, in their precisions.
    Goal life_lost_reference(const Goal& start, float x, float z, bool sinks) {
        // The lowering goes into g only. The distances to the player and the rotation blend still
        // read `start`, while the pitch below reads the new height.
        Goal g = start;
        if (sinks) {
            g.v[1] -= 30.0f;
        }
        // The offsets are truncated to integers before the square root. From (100, 900) to a
        // player at (1300, 2000) they are 1200 and 1100, so the root is taken of 2650000.
        const std::int32_t ix = talvex::trunc_f32_s32(x - start.v[0]);
        const std::int32_t iz = talvex::trunc_f32_s32(z - start.v[2]);
        const std::int32_t r = routine(int_sqrt, ix * ix + iz * iz);
        // Uses the height after sinking: a camera at -100 that sinks stands at -130, so the first
        // argument is 130 and not 100.
        const std::int32_t p = routine(coarse_atan2, talvex::trunc_f32_s32(0.0f - g.v[1]), r);
        const std::int32_t q = routine(coarse_atan2, ix, iz);
        // The product is formed in double and narrowed once at the end. The heading takes 256 off
        // the angle before scaling, the pitch does not.
        const float pitch = static_cast<float>(static_cast<double>(p) * kc.fd30 / 512.0);
        const float heading = static_cast<float>((static_cast<double>(q) - 256.0) * kc.fd40 / 512.0);
        // Each angle is a float blend of the old rotation and the one facing the player, so the
        // camera turns over several frames. The roll is not blended but set to 0.
        g.v[3] = kc.fd3c * start.v[3] + kc.fd38 * pitch;
        g.v[4] = kc.fd3c * start.v[4] + kc.fd38 * heading;
        g.v[5] = 0.0f;
        return g;
    }
    // The orbit camera's goal from `start` (already lifted and unrolled on
    // a first frame) at orbit angle `angle`.
    Goal orbit_reference(Goal g, float x, float z, float angle) {
        // The point is scaled first, and the distance to the player is then measured from the
        // scaled point. Taking the distance before scaling would give another radius.
        g.v[0] = static_cast<float>(static_cast<double>(g.v[0]) * kc.fd58);
        g.v[1] = static_cast<float>(static_cast<double>(g.v[1]) * kc.fd60);
        g.v[2] = static_cast<float>(static_cast<double>(g.v[2]) * kc.fd58);
        const std::int32_t ix = talvex::trunc_f32_s32(x - g.v[0]);
        const std::int32_t iz = talvex::trunc_f32_s32(z - g.v[2]);
        const float h = -60.0f - g.v[1];
        // The radius never falls below 250, so a player directly under the camera, at distance 0,
        // still gets a real orbit instead of a camera sitting on top of him.
        const std::int32_t r = std::max(routine(int_sqrt, ix * ix + iz * iz), 250);
        // Turns the angle into the whole units that the integer sine and cosine take, dropping the
        // fraction.
        const std::int32_t u = talvex::trunc_f64_s32(static_cast<double>(angle) * 2048.0 / kc.fd68);
        // The integer product is formed before the division by 4096, which truncates toward zero.
        // A sine of 2048 with radius 250 gives 512000 / 4096 = 125; dividing first would give 0.
        g.v[0] = x + static_cast<float>(routine(fixed_sin, u) * r / 4096);
        g.v[2] = z + static_cast<float>(routine(fixed_cos, u) * r / 4096);
        // The pitch comes from the truncated height difference and the limited radius, not from
        // the raw distance. The heading is simply the orbit angle, so it needs no arctangent.
        g.v[3] = static_cast<float>(static_cast<double>(routine(coarse_atan2, talvex::trunc_f32_s32(h), r)) * kc.fd70 / 512.0);
        g.v[4] = angle;
        return g;
    }

    // A player view's goal from the formulas, in their precisions.
    struct ViewCase {
        const char* name;
        std::uint8_t view;
        // Read by views 3 and 9 only: it picks one of two heights in view 3 and one of four
        // distances in view 9.
        std::int32_t sub_index;
        float x, z;
        // Adds the second player's position, x2 and z2, to the tracked point. View 1 also switches
        // to other pitch and x formulas.
        bool simultaneous = false;
        float x2 = 0, z2 = 0;
        std::int32_t fire = players::direction_none;
        std::int32_t move = players::direction_none;
        // Only the view 1 formula depends on it, by leaving out the smoothing. View 3 has no
        // smoothing to leave out.
        bool snap = false;
    };
    // Written into the facing word by the test over the views and used by the view 8 heading: 6144
    // - 2 x 300 = 5544 units before scaling.
    static constexpr std::int32_t facing = 300;
    Goal view_reference(const ViewCase& c, const Goal& s) {
        // This is the first position plus half the second, not the midpoint. For x 800 and -400 it
        // is 800 - 200 = 600, where the midpoint would be 200.
        const float x = c.simultaneous ? c.x + c.x2 / 2.0f : c.x;
        const float z = c.simultaneous ? c.z + c.z2 / 2.0f : c.z;
        const std::int32_t steps = c.sub_index + 1;
        switch (c.view) {
        case 1: {
            const float g = 0.5f; // a drawn share of 0.8 keeps it
            // a, b, cc and d each run linearly from a far value at g = 0 to a near value at g = 1.
            // At 0.5 the height base a is -350 - 115 = -465.
            const float a = -700.0f * (1 - g) - 230.0f * g;
            const float b = 1800.0f * (1 - g) + kc.fc58 * g;
            const float cc = kc.fc60 * (1 - g) + kc.fc5c * g;
            const float d = kc.fc68 * (1 - g) + kc.fc64 * g;
            // e shrinks and kz grows as z rises, and they add up to 1400. At z = -200 they are 900
            // and 500.
            const float e = 700.0f - z;
            const float kz = 700.0f + z;
            // The move direction tilts the pitch only with one tracked player: direction 7 adds
            // 0.07. direction_none gets no separate case here, unlike the fire direction in view
            // 2.
            const float p =
                c.simultaneous ? kc.fc7c + kc.fc78 * e / 1400.0f : kc.fc70 + kc.fc6c * e / 1400.0f + 0.01f * static_cast<float>(c.move);
            // With two players x is scaled by the zoom factor, or by a fixed value once the factor
            // is below its threshold. With one player the scale depends on how far along z the
            // player stands.
            const float tx = c.simultaneous ? x * (g >= kc.fc80 ? g : kc.fc84) : x * (kz / kc.fc74 + 0.5f);
            const float ty = a + cc * e;
            const float tz = b + d * e;
            const float r = (x / -700.0f) * (kc.fca0 * kz) / 1400.0f;
            // A snapped frame takes the target as it is; otherwise the goal depends on the camera
            // the frame started from, so `s` must be that camera.
            if (c.snap) {
                return {tx, ty, tz, p, r, 0.0f};
            }
            // Three different weight pairs are in use: one for x, one shared by y and z, and one
            // for both angles. The roll is again set to 0.
            return {kc.fc94 * s.v[0] + kc.fc90 * tx, kc.fc8c * s.v[1] + kc.fc88 * ty, kc.fc8c * s.v[2] + kc.fc88 * tz,
                kc.fc9c * s.v[3] + kc.fc98 * p, kc.fc9c * s.v[4] + kc.fc98 * r, 0.0f};
        }
        case 2: {
            // Firing in direction 6 aims the heading at -1.2, and not firing aims it at 0. The
            // heading eases toward that value from the old one, while the point follows the player
            // without smoothing.
            const float o = c.fire == players::direction_none ? 0.0f : -0.2f * static_cast<float>(c.fire);
            return {x, -40.0f, z, 0.0f, kc.fcb8 * s.v[4] + kc.fcb4 * o, 0.0f};
        }
        case 3:
            return {static_cast<float>(static_cast<double>(x) * kc.fcd8), c.sub_index == 0 ? -900.0f : -1200.0f,
                static_cast<float>(static_cast<double>(z) * kc.fce0), kc.fce8, 0.0f, 0.0f};
        case 8:
            return {x, -50.0f, z, 0.0f, static_cast<float>(static_cast<double>(6144 - 2 * facing) * kc.fca8 / 4096.0), 0.0f};
        case 9: {
            // Entry 0 is not read: sub-index 0 takes the float product below, while 1 and 2 go
            // through double. The split keeps the rounding of each case exact. From sub-index 3
            // on, the camera keeps its x.
            const double scale[] = {0.75, kc.fcc0, kc.fcc8};
            const float gx = c.sub_index == 0 ? x * 0.75f
                : c.sub_index <= 2            ? static_cast<float>(static_cast<double>(x) * scale[c.sub_index])
                                              : s.v[0];
            // Each step adds 100 of height and 500 of distance, so the slope is the same at every
            // sub-index and the pitch does not depend on it.
            const float pitch = static_cast<float>(static_cast<double>(routine(fixed_atan2, 100, 500)) * kc.fcd0 / 2048.0);
            // Sub-index 0 gives height -100 and z + 500; sub-index 3 gives -400 and z + 2000.
            return {gx, static_cast<float>(-100 * steps), z + static_cast<float>(500 * steps), pitch, 0.0f, 0.0f};
        }
        case 10: {
            // The heading is worked out first as an angle and then turned into units. The
            // truncated copies iry and irx feed the integer sine and cosine, but the returned
            // angles use the untruncated floats.
            float ry = (x / -700.0f) * ((z + 700.0f) * kc.fcec) / 1400.0f;
            ry = static_cast<float>(2048.0 * static_cast<double>(ry) / kc.fcf0);
            const float rx = z * -516.0f / 1384.0f + kc.fcf8;
            const std::int32_t irx = talvex::trunc_f32_s32(rx);
            const std::int32_t iry = talvex::trunc_f32_s32(ry);
            // The camera sits on a sphere of radius 1700 around the origin: the player's position
            // sets the two angles, not the centre.
            const float gy = static_cast<float>(-1700 * routine(fixed_sin, irx) / 4096);
            // Evaluated left to right with two truncating divisions by 4096. Multiplying
            // everything first would change the result and could pass the 32-bit range.
            const float gx = static_cast<float>(routine(fixed_sin, iry) * 1700 / 4096 * routine(fixed_cos, irx) / 4096);
            float gz = static_cast<float>(routine(fixed_cos, iry) * 1700 / 4096 * routine(fixed_cos, irx) / 4096);
            const float f = (z + 700.0f) / 1400.0f;
            // The shift along z is 0 for a player at z = 0, where f is 0.5, and changes sign on
            // either side of it. It is computed in double and narrowed at the end.
            gz = static_cast<float>(static_cast<double>(gz) - kc.fd00 * ((1.0 - static_cast<double>(f)) - 0.5) / 4.0);
            return {gx, gy, gz, static_cast<float>(static_cast<double>(rx) * kc.fd08 / 2048.0),
                static_cast<float>(static_cast<double>(ry) * kc.fd10 / 2048.0), 0.0f};
        }
        default: {
            const float rx = z * -516.0f / 1384.0f + kc.fd18;
            // Only x follows the player. The camera's z stays as it was, and the player's z acts
            // through the two angles.
            return {x, -1000.0f, s.v[2], static_cast<float>(static_cast<double>(rx) * kc.fd20 / 2048.0),
                (-x / 700.0f) * ((z + 700.0f) * kc.fd1c) / 1400.0f, 0.0f};
        }
        }
    }

    // Ground positions as {x, z}, keyed by render instance number. The position fakes read it
    // during an update.
    std::map<std::int32_t, std::array<float, 2>> positions_;
};

void expect_goal(const Goal& actual, const Goal& expected, const char* what) {
    for (int i = 0; i < 6; ++i) {
        // An exact comparison with no tolerance, which is why the references copy each float or
        // double step of the formulas. Only the sign of a zero goes unnoticed.
        EXPECT_EQ(actual.v[i], expected.v[i]) << what << ": value " << i;
    }
}

// ---- Set-up, view selection, view name, angles ----------------------------------

TEST_F(CameraTest, SetupPutsTheCameraIntoItsStartingState) {
    image.word(camera::level_camera_mode_word, 6).f32(camera::setup_height, -650.0f).f32(camera::setup_lens_constant, 90.0f);
    // The shake values start out non-zero, so the zeros checked after the call must have been
    // written by the set-up.
    image.f32(record::field(record::shake_amplitude), 12.0f).bytes(record::field(record::shake_enables), {1, 1, 1});
    image.word(record::field(record::aux), 33);
    call(camera_setup, Args().arg(1)); // the argument some callers pass is not read
    EXPECT_EQ(image.read_s32(record::field(record::mode)), 6);
    EXPECT_EQ(image.read_s32(record::field(record::mode_companion)), 1);
    EXPECT_EQ(image.read_s32(record::field(record::aux)), 33) << "left alone";
    expect_goal(camera_now(), {0.0f, -650.0f, 0.0f, 0.0f, 0.0f, 0.0f}, "record");
    EXPECT_EQ(image.read_f32(record::field(record::scale)), 1.0f);
    EXPECT_EQ(image.read_f32(record::field(record::distance)), 500.0f);
    EXPECT_EQ(image.read_f32(record::field(record::lens)), 9.0f) << "the truncated square root of 90";
    EXPECT_EQ(image.read_f32(record::field(record::shake_amplitude)), 0.0f);
    EXPECT_EQ(image.read_bytes(record::field(record::shake_enables), 3), (std::vector<std::uint8_t> {0, 0, 0}));
    EXPECT_EQ(image.read_s32(integers::field(integers::distance)), 500);
    EXPECT_EQ(image.read_s32(integers::field(integers::angles)), 0);
    EXPECT_EQ(image.read_s32(integers::field(integers::angles + 4)), 0x800) << "the y angle offset by half a turn";
    EXPECT_EQ(image.read_s32(integers::field(integers::point)), 0);
    EXPECT_EQ(image.read_s32(integers::field(integers::point + 4)), 7800) << "-y x 12";
    EXPECT_EQ(image.read_s32(integers::field(integers::point + 8)), 0);
}

TEST_F(CameraTest, AViewPressWhilePausedChangesNothing) {
    image.word(flow::game_state_words::pause, 1).word(camera::transition_counter_word, 7).word(camera::view_change_time_word, 5);
    // The goal is filled so that a wrongly taken snapshot would show: the snapshot words must
    // still read 0 afterwards.
    set_words(camera::camera_goal, {1, 2, 3, 4, 5, 6});
    set_view(2);
    call(view_mode_cycle, Args().arg(1));
    EXPECT_EQ(counter(), 7);
    EXPECT_EQ(view_of(), 2);
    EXPECT_EQ(image.read_s32(camera::view_change_time_word), 5);
    expect_goal(words(camera::camera_snapshot), {}, "snapshot");
}

TEST_F(CameraTest, PressesStepThroughTheListAndTheFirstPersonHookSplicesInAfterOverhead) {
    const struct {
        const char* name;
        bool first_person;
        // With the hook on, the third press gives view 8 at position 3, one past the last list
        // view, and the fourth press returns to view 1 at position 0. Without it the third press
        // already wraps.
        std::uint8_t views[4];
        std::int32_t positions[4];
    } cases[] = {
        {"list only", false, {2, 3, 1, 2}, {1, 2, 0, 1}},
        {"with the first-person view", true, {2, 3, 8, 1}, {1, 2, 3, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        native_hooks::set_first_person_mode(c.first_person ? native_hooks::first_person_classic : native_hooks::first_person_off);
        image.word(camera::view_list_position_word, 0);
        set_view(1);
        for (int press = 0; press < 4; ++press) {
            image.word(clock::game_time, 1000u + static_cast<std::uint32_t>(press));
            // These words are put back to values a press must change. Without that, the second
            // press would pass on what the first one left behind.
            image.word(camera::snap_flag_word, 0).word(camera::view_sub_index_word, 2).word(camera::transition_counter_word, 3);
            // The first value differs for each press, so a snapshot left over from the press
            // before fails the comparison.
            const Goal g {static_cast<float>(press), 1, 2, 3, 4, 5};
            set_words(camera::camera_goal, g);
            call(view_mode_cycle, Args().arg(1));
            EXPECT_EQ(view_of(), c.views[press]) << "press " << press;
            EXPECT_EQ(image.read_s32(camera::view_list_position_word), c.positions[press]) << "press " << press;
            EXPECT_EQ(image.read_s32(camera::snap_flag_word), 1);
            EXPECT_EQ(image.read_s32(camera::view_sub_index_word), 0);
            EXPECT_EQ(counter(), 20);
            EXPECT_EQ(image.read_s32(camera::view_change_time_word), 1000 + press);
            expect_goal(words(camera::camera_snapshot), g, "snapshot");
        }
    }
}

TEST_F(CameraTest, APressWithoutAdvanceStartsATransitionWithoutAViewChange) {
    set_view(2);
    // The snap flag starts at 0 and must stay 0: a transition without a view change has to blend,
    // and a set flag would make the view drop its smoothing.
    image.word(camera::snap_flag_word, 0).word(camera::view_list_position_word, 1);
    set_words(camera::camera_goal, {9, 8, 7, 6, 5, 4});
    call(view_mode_cycle, Args().arg(0));
    EXPECT_EQ(counter(), 20);
    expect_goal(words(camera::camera_snapshot), {9, 8, 7, 6, 5, 4}, "snapshot");
    EXPECT_EQ(view_of(), 2);
    EXPECT_EQ(image.read_s32(camera::view_list_position_word), 1);
    EXPECT_EQ(image.read_s32(camera::snap_flag_word), 0);
}

TEST_F(CameraTest, TheViewNameComesFromTheListPositionOrTheFirstPersonHook) {
    const struct {
        const char* name;
        std::vector<std::uint32_t> list;
        std::uint8_t view;
        std::uint32_t expected;
    } cases[] = {
        {"first entry", {1, 2, 3, 0}, 1, view_names},
        {"third entry", {1, 2, 3, 0}, 3, view_names + 0x20},
        {"empty list", {0, 2, 3, 0}, 2, 0},
        {"a view the list does not hold: its terminating zero", {1, 2, 3, 0}, 11, camera::view_list + 12},
        {"first person: the hook's name", {1, 2, 3, 0}, 8, view_names + 0x40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty list is one whose first word is 0; the entries behind it do not count. For the
        // absent view the search ends on the fourth word, at byte 12, and that address is returned
        // as the name.
        image.words(camera::view_list, std::span<const std::uint32_t>(c.list));
        set_view(c.view);
        const std::uint32_t name = call(view_mode_hud_item).v0_u32();
        EXPECT_EQ(name, c.expected);
        if (name != 0) {
            // A returned address of 0 means no name at all, and reading through it is avoided. The
            // terminating zero is different: a valid address whose text is empty.
            EXPECT_EQ(image.read_word(name) == 0, c.view == 11) << "only the absent view reads as an empty name";
        }
    }
}

TEST_F(CameraTest, AngleHelpers) {
    const struct {
        std::int32_t a;
        std::int32_t signed_angle;
    } signed_cases[] = {{2048, -2048}, {2047, 2047}, {-1, -1}, {4096 + 5, 5}, {-2049, 2047}};
    for (const auto& c : signed_cases) {
        EXPECT_EQ(routine(angle_to_signed, c.a), c.signed_angle) << c.a;
    }
    const struct {
        // The step goes the short way round. From 4000 to 100 the raw difference is -3900, which
        // wraps to +196; that is more than 50, so the result is 4000 + 50.
        std::int32_t target, current, step, result;
    } step_cases[] = {
        {100, 4000, 50, 4050},  // forward across zero, not reduced to 12 bits
        {4000, 100, 50, 50},    // backward across zero
        {110, 100, 50, 110},    // a short way: the whole difference
        {5, 5, 9, 5},           // no difference
        {-100, 100, 1000, -100} // the signed difference -200
    };
    for (const auto& c : step_cases) {
        EXPECT_EQ(call(angle_step_toward,
                      Args()
                          .arg(static_cast<std::uint32_t>(c.target))
                          .arg(static_cast<std::uint32_t>(c.current))
                          .arg(static_cast<std::uint32_t>(c.step)))
                      .v0(),
            c.result)
            << c.target << " from " << c.current;
    }
}

// ---- The frame step -------------------------------------------------------------

TEST_F(CameraTest, ModesThatComputeNothingCommitNothing) {
    // View 3 is set along with each mode, so a step that wrongly fell through to the player views
    // would produce a visible goal.
    for (const std::int32_t mode : {0, 2, 3, 7, 8}) {
        SCOPED_TRACE(mode);
        set_mode(mode);
        set_view(3);
        image.word(camera::transition_counter_word, 5).word(camera::first_person_active_word, 1);
        const Goal before = camera_now();
        update();
        expect_goal(camera_now(), before, "record");
        // The counter counts committing frames only, so a mode that commits nothing leaves a
        // transition waiting where it was.
        EXPECT_EQ(counter(), 5);
        EXPECT_EQ(image.read_s32(camera::first_person_active_word), 0) << "cleared by every step";
        expect_goal(goal(), before, "the goal is the committed camera");
    }
}

TEST_F(CameraTest, AnEmptyInstanceTotalBecomesOne) {
    image.word(rendering::instance_size_total, 0);
    set_mode(0);
    update();
    EXPECT_EQ(image.read_s32(rendering::instance_size_total), 1);
}

TEST_F(CameraTest, WithoutAPlayerObjectTheFrameComputesAndCommitsNothing) {
    // An object pointer of 0 is what the step has to notice before it reads an instance or a
    // position.
    image.word(player_record::at(0) + player_record::object, 0);
    image.word(record::field(record::aux), 0);
    for (const std::int32_t mode : {1, 4, 5}) {
        for (const std::uint8_t view : {1, 2, 3, 8, 9, 10, 11}) {
            set_mode(mode);
            set_view(view);
            image.word(camera::transition_counter_word, 5).f32(record::field(record::distance), 500.0f);
            const Goal before = camera_now();
            update();
            expect_goal(camera_now(), before, "record");
            EXPECT_EQ(counter(), 5) << "mode " << mode << " view " << int(view);
            // The distance is checked as well because views 2 and 8 set it and mode 4 adds to it
            // early on; without an object none of them may do so.
            EXPECT_EQ(image.read_f32(record::field(record::distance)), 500.0f) << "mode " << mode << " view " << int(view);
        }
    }
}

TEST_F(CameraTest, TheLifeLostCameraSinksTurnsToThePlayerAndBacksOffEarly) {
    set_mode(4);
    const Goal start {100, -100, 900, 0.5f, 0.25f, 0.3f};
    const struct {
        const char* name;
        float y;
        float x, z;
        std::int32_t aux;
        bool sinks;
        // The distance grows by 5 in a frame with aux 10 and stays at 500 with aux 86. Sinking is
        // decided separately, so the second and fourth rows back off without sinking.
        float distance_after;
    } cases[] = {
        {"in front, above -400, early", -100, 1300, 2000, 10, true, 505.0f},
        {"well behind the camera (dz -100)", -100, 1300, 800, 10, false, 505.0f},
        {"dz -99 still sinks", -100, -200, 801, 10, true, 505.0f},
        {"at -400 it stays", -400, -200, 1800, 10, false, 505.0f},
        {"aux 86: no more backing off", -100, 500, 1900, 86, true, 500.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Goal s = start;
        s.v[1] = c.y;
        set_camera(s);
        place_player(0, c.x, c.z);
        image.word(record::field(record::aux), static_cast<std::uint32_t>(c.aux)).f32(record::field(record::distance), 500.0f);
        image.word(camera::transition_counter_word, 0);
        update();
        expect_goal(goal(), life_lost_reference(s, c.x, c.z, c.sinks), "goal");
        EXPECT_EQ(image.read_f32(record::field(record::distance)), c.distance_after);
        // Only the height is compared: the committed angles are cut to whole units, so they need
        // not equal the goal's.
        EXPECT_EQ(camera_now().v[1], goal().v[1]) << "committed";
    }
}

TEST_F(CameraTest, TheOrbitStartsOnceAndAccelerates) {
    set_mode(5);
    // aux 0 marks the frame on which the orbit starts; any start values left in the angle and
    // speed words are replaced then.
    image.word(camera::transition_counter_word, 0).word(record::field(record::aux), 0);
    set_camera({300, -500, 1200, 0.4f, 1.0f, 0.7f});
    place_player(0, 250, 1100);
    update();
    // First frame: the orbit starts at the camera's heading with speed 0,
    // height at most -700 and no roll; the speed then grows by one step.
    expect_goal(goal(), orbit_reference({300, -700, 1200, 0.4f, 1.0f, 0.0f}, 250, 1100, 1.0f), "first frame");
    EXPECT_EQ(image.read_f32(camera::orbit_angle_word), 1.0f);
    const float speed1 = static_cast<float>(0.0 + kc.fd50);
    EXPECT_EQ(image.read_f32(camera::orbit_speed_word), speed1);

    // Later frames (aux not 0) do not start it again: the angle advances by
    // the growing speed.
    image.word(record::field(record::aux), 4);
    // The second frame works from the committed camera. Its point is scaled again before the
    // radius is measured, so starting from the first frame's initial point would give a wrong
    // reference.
    const Goal committed = camera_now();
    update();
    // The angle moves by the speed as it was before this frame's growth, so the second frame is at
    // 1 + speed1 and not at 1 + 2 x speed1.
    expect_goal(goal(), orbit_reference(committed, 250, 1100, 1.0f + speed1), "second frame");
    EXPECT_EQ(image.read_f32(camera::orbit_speed_word), static_cast<float>(static_cast<double>(speed1) + kc.fd50));
}

TEST_F(CameraTest, AnOrbitAroundAPlayerUnderTheCameraStillHasARadiusOf250) {
    set_mode(5);
    image.word(camera::transition_counter_word, 0).word(record::field(record::aux), 0);
    set_camera({0, -800, 0, 0.0f, 0.0f, 0.0f});
    place_player(0, 0, 0);
    update();
    // Both offsets are 0, so the square root is 0 and the lower limit sets the radius. At angle 0
    // the whole radius lies along z.
    EXPECT_EQ(goal().v[2], static_cast<float>(routine(fixed_cos, 0) * 250 / 4096));
    EXPECT_EQ(goal().v[0], 0.0f);
}

TEST_F(CameraTest, TheOrbitAngleWrapsToOneTurn) {
    set_mode(5);
    // aux is not 0, so the step keeps the angle and speed written next instead of starting a new
    // orbit.
    image.word(camera::transition_counter_word, 0).word(record::field(record::aux), 3);
    image.f32(camera::orbit_angle_word, 6.5f).f32(camera::orbit_speed_word, 0.2f);
    update();
    EXPECT_EQ(image.read_f32(camera::orbit_angle_word), static_cast<float>(static_cast<double>(6.5f + 0.2f) - kc.fd48));
}

TEST_F(CameraTest, AnOrbitTurnThatIsNotPositiveOrTooSmallLeavesTheAngleUnwrapped) {
    set_mode(5);
    image.word(camera::transition_counter_word, 0).word(record::field(record::aux), 3);
    // A turn of 1e-9 is below the spacing of floats near 6.75, so subtracting it makes no progress
    // and the angle would never come down to one turn. All three rows therefore expect 6.75.
    for (const double turn : {0.0, -1.0, 1e-9}) {
        SCOPED_TRACE(turn);
        image.f64(camera::constants::c_fd48, turn).f32(camera::orbit_angle_word, 6.5f).f32(camera::orbit_speed_word, 0.25f);
        update(); // returns: the wrap does not loop for ever
        EXPECT_EQ(image.read_f32(camera::orbit_angle_word), turn > 0.0 ? static_cast<float>(6.75 - turn) : 6.75f);
    }
}

// The commit: (snapshot x n + goal x (20 - n)) / 20, then n - 1; the goal
// itself at n = 0. View 3 gives a goal without smoothing.
TEST_F(CameraTest, CommitsBlendFromTheSnapshotOverTwentyCommittingFrames) {
    set_view(3);
    image.word(camera::view_sub_index_word, 1);
    place_player(0, 1000, -400);
    const Goal snapshot {-2000, -300, 1500, 0.25f, -0.5f, 0.125f};
    // Written once for the three frames: an update only reads the snapshot, and it is a button
    // press that takes a new one.
    set_words(camera::camera_snapshot, snapshot);
    const Goal target {static_cast<float>(1000.0 * kc.fcd8), -1200.0f, static_cast<float>(-400.0 * kc.fce0), kc.fce8, 0.0f, 0.0f};
    // For the height, from -300 to -1200: n = 20 gives -300, n = 1 gives (-300 - 22800) / 20 =
    // -1155, and n = 0 gives -1200 without blending.
    for (const std::int32_t n : {20, 1, 0}) {
        SCOPED_TRACE(n);
        image.word(camera::transition_counter_word, static_cast<std::uint32_t>(n));
        update();
        expect_goal(goal(), target, "goal");
        const Goal now = camera_now();
        const float from = static_cast<float>(n);
        const float to = static_cast<float>(20 - n);
        for (int i = 0; i < 3; ++i) {
            const float blended = static_cast<float>(static_cast<double>(snapshot.v[i] * from + target.v[i] * to) / 20.0);
            EXPECT_EQ(now.v[i], n == 0 ? target.v[i] : blended) << "point " << i;
            // Committed angles are cut to whole units and turned back into radians. The two paths
            // use different divisors and precisions, so each needs its own expression.
            const std::int32_t units = n == 0
                ? talvex::trunc_f32_s32(target.v[3 + i] * 2048.0f / kc.fd80)
                : talvex::trunc_f64_s32(static_cast<double>(snapshot.v[3 + i] * from + target.v[3 + i] * to) / 20.0 * 2048.0 / kc.fd78);
            EXPECT_EQ(now.v[3 + i], static_cast<float>(units) * pi_f / 2048.0f) << "angle " << i;
        }
        if (n == 20) {
            // The point matches the snapshot exactly on the first frame, so a view change starts
            // without a jump. The angles are left out because of their truncation.
            EXPECT_EQ(now.v[0], snapshot.v[0]);
            EXPECT_EQ(now.v[2], snapshot.v[2]);
        }
        EXPECT_EQ(counter(), n == 0 ? 0 : n - 1);
    }
}

TEST_F(CameraTest, EachViewComputesItsGoalAsTheFormulasGiveIt) {
    const ViewCase cases[] = {
        {"view 1", 1, 0, 3000, -200, false, 0, 0, 4, 7},
        {"view 1, snapped", 1, 0, -2500, 450, false, 0, 0, 4, 2, true},
        {"view 1, simultaneous", 1, 0, 800, -300, true, -400, 500},
        {"view 2, firing", 2, 0, 1500, 600, false, 0, 0, 6},
        {"view 2, not firing", 2, 0, 1500, 600},
        {"view 3, sub-index 0", 3, 0, -1234, 567},
        {"view 3, sub-index 1, snapped", 3, 1, 2222, -111, false, 0, 0, 4, 4, true},
        {"view 8", 8, 0, 640, -320},
        {"view 9, sub-index 0", 9, 0, 1000, 200},
        {"view 9, sub-index 1", 9, 1, 1000, 200},
        {"view 9, sub-index 2", 9, 2, 1000, 200},
        {"view 9, sub-index 3 keeps x", 9, 3, 1000, 200},
        {"view 10", 10, 0, 1800, -900},
        {"view 10, other side", 10, 0, -600, 650},
        {"view 11", 11, 0, -2100, 350},
        {"view 11, simultaneous", 11, 0, 300, 100, true, 200, -60},
    };
    // The roll is not 0, so the 0 expected from each view shows that it is cleared. The camera is
    // set back to this for each case, because the smoothed views build on the committed camera.
    const Goal start {100.0f, -600.0f, 900.0f, 0.5f, 0.25f, 0.125f};
    image.word(players::first_person_facing_word, facing);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set_camera(start);
        set_view(c.view);
        image.word(flow::game_record::field(flow::game_record::play_mode), c.simultaneous ? 3 : 0);
        image.words(game_record::field(game_record::turn_players), {0, 1});
        place_player(0, c.x, c.z);
        place_player(1, c.x2, c.z2);
        image.word(player_record::at(0) + player_record::fire_direction, static_cast<std::uint32_t>(c.fire));
        image.word(camera::view_sub_index_word, static_cast<std::uint32_t>(c.sub_index));
        // A counter of 0 makes the commit take the goal itself, which allows the comparison of the
        // committed point below.
        image.word(camera::snap_flag_word, c.snap ? 1 : 0).word(camera::transition_counter_word, 0);
        image.f32(camera::zoom_factor, 0.5f).f32(record::field(record::distance), 500.0f);
        update(c.move);
        const Goal expected = view_reference(c, start);
        expect_goal(goal(), expected, "goal");
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(camera_now().v[i], expected.v[i]) << "committed point " << i;
        }
        EXPECT_EQ(image.read_s32(camera::first_person_active_word), c.view == 8 ? 1 : 0);
        const float distance = c.view == 2 ? kc.fcb0 : c.view == 8 ? kc.fca4 : 500.0f;
        EXPECT_EQ(image.read_f32(record::field(record::distance)), distance);
        if (c.view == 2) {
            // The case firing in direction 6 runs before the one that does not fire, and the word
            // must still hold 6 then. Swapping the two cases would break this check.
            EXPECT_EQ(image.read_s32(camera::last_fire_direction_word), c.fire == 4 ? 6 : c.fire) << "kept while not firing";
        }
    }
}

TEST_F(CameraTest, TheTrackedXOfTwoPlayersIsTheFirstPlusHalfTheSecond) {
    // Player 1 comes first in the turn order. Both stand at (100, 40), so the sum is 100 + 50 and
    // 40 + 20, where a midpoint would give 100 and 40.
    image.word(game_record::field(game_record::play_mode), 3).words(game_record::field(game_record::turn_players), {1, 0});
    place_player(0, 100, 40);
    place_player(1, 100, 40);
    set_view(8);
    image.word(camera::transition_counter_word, 0);
    update();
    EXPECT_EQ(goal().v[0], 150.0f);
    EXPECT_EQ(goal().v[2], 60.0f);
}

TEST_F(CameraTest, TheSnapFlagIsTakenOnlyByViewsOneAndThree) {
    for (const std::uint8_t view : {1, 2, 3, 8, 9, 10, 11}) {
        set_view(view);
        image.word(camera::snap_flag_word, 1);
        update();
        EXPECT_EQ(image.read_s32(camera::snap_flag_word), view == 1 || view == 3 ? 0 : 1) << int(view);
    }
}

TEST_F(CameraTest, ViewOneWithoutFrameTimeCommitsNothing) {
    set_view(1);
    // The counter, zoom factor and shake amplitude are all values a normal view 1 frame could
    // change, so each one shows separately that the frame was skipped.
    image.word(clock::frame_time, 0).word(camera::transition_counter_word, 6).f32(record::field(record::shake_amplitude), 5.0f);
    const Goal before = camera_now();
    update();
    expect_goal(camera_now(), before, "record");
    EXPECT_EQ(counter(), 6);
    EXPECT_EQ(image.read_f32(camera::zoom_factor), 0.5f);
    EXPECT_EQ(image.read_f32(record::field(record::shake_amplitude)), 5.0f) << "no decay while paused";
}

TEST_F(CameraTest, ViewOneZoomsByTheDrawnShareOrTowardItsBandInANearEmptyScene) {
    const struct {
        const char* name;
        std::int32_t total, drawn;
        float g, expected;
    } cases[] = {
        {"too little drawn: out", 100, 50, 0.5f, 0.5f - kc.fc3c},
        {"nearly all drawn: in", 100, 95, 0.5f, 0.5f + kc.fc44},
        {"in between: kept", 100, 80, 0.5f, 0.5f},
        {"empty scene, below the band", 10, 0, 0.3f, 0.3f + kc.fc50},
        {"empty scene, above the band", 10, 10, 0.9f, 0.9f - kc.fc54},
        {"empty scene, in the band", 4, 0, 0.6f, 0.6f},
        {"never below 0", 100, 0, 0.01f, 0.0f},
        {"never above 1", 100, 100, 0.995f, 1.0f},
    };
    set_view(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        image.word(rendering::instance_size_total, static_cast<std::uint32_t>(c.total));
        image.word(rendering::drawn_size_total, static_cast<std::uint32_t>(c.drawn)).f32(camera::zoom_factor, c.g);
        update();
        EXPECT_EQ(image.read_f32(camera::zoom_factor), c.expected);
    }
    // At g = 0 the far parameters hold: the snapped height is A + C e with
    // A = -700, C = C_FC60.
    image.word(rendering::instance_size_total, 100).word(rendering::drawn_size_total, 0).f32(camera::zoom_factor, 0.0f);
    // Snapping removes the smoothing; otherwise the goal would include the camera left by the
    // cases above. With z = 100, e is 600, and a factor already at 0 cannot fall further.
    image.word(camera::snap_flag_word, 1).word(camera::transition_counter_word, 0);
    place_player(0, 0.0f, 100.0f);
    update();
    EXPECT_EQ(goal().v[1], -700.0f + kc.fc60 * 600.0f);
    EXPECT_EQ(goal().v[2], 1800.0f + kc.fc68 * 600.0f);
}

TEST_F(CameraTest, AShakeFromThirtyStartsAtIndex29AndStopsBelowZero) {
    set_view(1);
    image.f32(record::field(record::shake_amplitude), 30.0f).bytes(record::field(record::shake_enables), {1, 0, 1});
    image.f32(clock::rate_ratio, 1.5f).word(camera::transition_counter_word, 0);
    const ViewCase still {"still", 1, 0, 500, 300};
    place_player(0, still.x, still.z);
    set_camera({100.0f, -600.0f, 900.0f, 0.5f, 0.25f, 0.125f});
    update();
    // The shake is added after the smoothing, at full size, so it goes onto the finished reference
    // and not into the target.
    Goal expected = view_reference(still, {100.0f, -600.0f, 900.0f, 0.5f, 0.25f, 0.125f});
    expected.v[0] += 30.0f;  // x table[29]
    expected.v[2] += 129.0f; // z table[29]; y not enabled
    expect_goal(goal(), expected, "shaken goal");
    EXPECT_EQ(image.read_s32(camera::last_shake_index_word), 29);
    EXPECT_EQ(image.read_f32(record::field(record::shake_amplitude)), 27.5f) << "cut to 29, less the frame scale";

    // The amplitude of 1 still shakes this frame at index 1, then loses 1.5 and falls to -0.5.
    // That is set to 0 and the three enables are cleared.
    image.f32(record::field(record::shake_amplitude), 1.0f);
    update();
    EXPECT_EQ(image.read_s32(camera::last_shake_index_word), 1);
    EXPECT_EQ(image.read_f32(record::field(record::shake_amplitude)), 0.0f);
    EXPECT_EQ(image.read_bytes(record::field(record::shake_enables), 3), (std::vector<std::uint8_t> {0, 0, 0}));

    image.bytes(record::field(record::shake_enables), {1, 1, 1});
    set_view(2);
    image.f32(record::field(record::shake_amplitude), 4.0f);
    update();
    EXPECT_EQ(image.read_f32(record::field(record::shake_amplitude)), 4.0f) << "only view 1 shakes";
}

} // namespace
