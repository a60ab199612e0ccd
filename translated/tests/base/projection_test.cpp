// The frame's projection and look-at on the stage A image: the commands, the
// matrices against the SDK's matrix builders called with the same inputs,
// the double buffering by framebuffer index, the first-person near plane
// through the real hook, the overlay projection and the view point transform.
#include "harness/boot_a.h"
#include "harness/harness.h"
#include "harness/images.h"

#include "translated/game/camera.h"
#include "translated/game/frame.h"
#include "translated/game/projection.h"
#include "translated/game/routines.h"

#include "talvex/translated.h"

#include <gtest/gtest.h>

#include <bit>
#include <vector>

namespace {

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::projection;
using harness::Args;

using Commands = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// Layout of the area, as the checks below use it: perspective matrices at 0x00 and 0x40, look-at
// matrices at 0x80 and 0xC0, one of each per framebuffer. The overlay projection at 0x100, the
// records at 0x1C0 and 0x200, the rotation at 0x260 and the translation at 0x2A0 have a single
// slot.
constexpr std::uint32_t area = frame::matrix_area;
constexpr std::uint32_t list = frame::dl_buffers[1];
// Every comparison reuses this scratch space, so a result has to be checked before the next SDK
// call overwrites it.
constexpr std::uint32_t expected_matrix = 0x80300000u; // the SDK routines' results for comparison
constexpr std::uint32_t expected_norm = 0x80300100u;
constexpr std::int32_t camera_distance = 500;

// Clears the top three address bits, so 0x80300000 becomes 0x00300000, the form most of the
// expected display list commands carry.
constexpr std::uint32_t physical_of(std::uint32_t address) {
    return address & 0x1FFFFFFFu;
}

// Runs the translated projection routines on the loaded image, then feeds the same inputs to the
// translated SDK builders and compares the matrices byte for byte. The expected inputs must
// therefore be rounded in the same places as the game's own.
class ProjectionTest : public harness::TranslatedTest {
protected:
    void SetUp() override {
        TranslatedTest::SetUp();
        // The image goes in first because the tests read the game's float and double constants
        // from it. The words set afterwards replace whatever it holds at those addresses.
        harness::load_image(rdram, harness::boot_a::image().rom);
        image.word(camera::camera_integers::field(camera::camera_integers::distance), camera_distance);
        image.word(highlight_counter, 24);
        start_list();
    }

    // Start and cursor move together, which empties the list. A test that calls a second emitting
    // routine does this first, or commands() would return the earlier commands too.
    void start_list() { image.word(frame::dl_start, list).word(frame::dl_cursor, list); }
    Commands commands() const {
        Commands out;
        // A command is two words, eight bytes, and the cursor points just past the last one. An
        // untouched list gives an empty result.
        for (std::uint32_t a = list; a < image.read_word(frame::dl_cursor); a += 8) {
            out.emplace_back(image.read_word(a), image.read_word(a + 4));
        }
        return out;
    }
    std::vector<std::uint8_t> matrix(std::uint32_t at) const { return image.read_bytes(at, 64); }

    // The frame's field of view, as the formula gives it.
    float fovy(std::uint32_t constants_base, std::int32_t distance) {
        // The product is formed in double and rounded to float once at the end. Rounding after
        // each factor could change the last bit and with it the matrix bytes.
        const float a = call(float_atan2, Args().f12(480.0f).f14(static_cast<float>(distance))).f0();
        return static_cast<float>(static_cast<double>(a) * image_f64(constants_base) * (1.0 / 4096.0));
    }
    double image_f64(std::uint32_t a) const {
        // A double lies in the image with its high word at the lower address.
        return std::bit_cast<double>((std::uint64_t {image.read_word(a)} << 32) | image.read_word(a + 4));
    }
    // mtx_perspective_fixed with the given inputs into the comparison area.
    void expected_perspective(float fov, float near, float far) {
        // The bit pattern 0x3FAAAAAB is the float nearest 4/3, the aspect ratio. Besides the
        // matrix, the call stores the perspective norm at expected_norm.
        call(mtx_perspective_fixed,
            Args()
                .arg(expected_matrix)
                .arg(expected_norm)
                .float_arg(fov)
                .float_arg(std::bit_cast<float>(0x3FAAAAABu))
                .float_arg(near)
                .float_arg(far)
                .float_arg(1.0f));
    }
};

TEST_F(ProjectionTest, SevenCommandsAndTheSdkMatricesAlternatingByFramebuffer) {
    for (std::uint32_t i : {0u, 1u}) {
        SCOPED_TRACE(i);
        image.word(frame::framebuffer_index_word, i);
        start_list();
        // Read before the call, because the highlight angles use the counter's value from before
        // the step of 8: 24 in the first pass and 32 in the second.
        const std::int32_t n = image.read_s32(highlight_counter);
        call(setup_projection, Args().arg(area));
        EXPECT_EQ(image.read_s32(highlight_counter), n + 8);

        const std::uint32_t perspective = area + 64 * i;
        const std::uint32_t look_at = area + 0x80 + 64 * i;
        // The norm is read back from the game's own word here, so this comparison fixes only the
        // command's place and form. The value itself is checked against the SDK's further down.
        EXPECT_EQ(commands(),
            (Commands {
                {0x03840010u, physical_of(area + 0x1C0)},
                {0x03820010u, physical_of(area + 0x1D0)},
                {0xBC00000Eu, image.read_half(perspective_norm)},
                {0x01030040u, physical_of(perspective)},
                {0x01010040u, physical_of(look_at)},
                {0x01020040u, physical_of(area + 0x2A0)},
                {0x01000040u, physical_of(area + 0x260)},
            }));

        // The highlight: x = sin(rate x n) x scale, y = cos(rate x n) x scale.
        const float y_angle = image.read_f32(frame_constants + constants::y_rate) * static_cast<float>(n);
        const float x_angle = image.read_f32(frame_constants + constants::x_rate) * static_cast<float>(n);
        // The sine and cosine are widened to double for the scale and rounded once, since the
        // words are compared for exact equality.
        const float y = static_cast<float>(
            static_cast<double>(call(sdk_cosf, Args().f12(y_angle)).f0()) * image_f64(frame_constants + constants::y_scale));
        const float x = static_cast<float>(
            static_cast<double>(call(sdk_sinf, Args().f12(x_angle)).f0()) * image_f64(frame_constants + constants::x_scale));
        EXPECT_EQ(image.read_f32(highlight_y_word), y);
        EXPECT_EQ(image.read_f32(highlight_x_word), x);

        expected_perspective(fovy(frame_constants, camera_distance), 100.0f, image.read_f32(frame_constants + constants::far_plane));
        EXPECT_EQ(matrix(perspective), matrix(expected_matrix));
        EXPECT_EQ(image.read_half(perspective_norm), image.read_half(expected_norm));

        Args look;
        look.arg(expected_matrix).arg(expected_matrix + 0x40).arg(expected_matrix + 0x60);
        // In order: the eye at the origin, the target 400 along z, the up vector along y, then two
        // light directions, the first of which swings with the highlight. The two 32s after them
        // are the highlight's texture size.
        for (float v : {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 400.0f, 0.0f, 1.0f, 0.0f, x, y, -70.0f, 100.0f, 0.0f, 0.0f}) {
            look.float_arg(v);
        }
        call(mtx_lookat_hilite_fixed, look.arg(32).arg(32));
        EXPECT_EQ(matrix(look_at), matrix(expected_matrix));
        // Both framebuffers share these records, so they are compared inside the loop, before the
        // next pass writes them with a new highlight.
        EXPECT_EQ(image.read_bytes(area + 0x1C0, 32), image.read_bytes(expected_matrix + 0x40, 32)) << "the look-at record";
        EXPECT_EQ(image.read_bytes(area + 0x200, 16), image.read_bytes(expected_matrix + 0x60, 16)) << "the highlight record";
    }
    // Zero offsets and zero angles make both of these identity matrices. They do not depend on the
    // framebuffer index, so one check after the loop is enough.
    call(mtx_translate_fixed, Args().arg(expected_matrix).float_arg(0.0f).float_arg(0.0f).float_arg(0.0f));
    EXPECT_EQ(matrix(area + 0x2A0), matrix(expected_matrix));
    call(mtx_rotate_rpy_fixed, Args().arg(expected_matrix).float_arg(0.0f).float_arg(0.0f).float_arg(0.0f));
    EXPECT_EQ(matrix(area + 0x260), matrix(expected_matrix));
}

TEST_F(ProjectionTest, TheFirstPersonViewMovesTheNearPlaneThroughTheHook) {
    const struct {
        std::uint32_t first_person;
        float near;
    } cases[] = {{0, 100.0f}, {1, 25.0f}};
    const float far = image.read_f32(frame_constants + constants::far_plane);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first_person);
        image.word(camera::first_person_active_word, c.first_person);
        start_list();
        call(setup_projection, Args().arg(area));
        // Only the near plane differs between the two cases. The field of view and the far plane
        // stay the same, so a mismatch points at the hook.
        expected_perspective(fovy(frame_constants, camera_distance), c.near, far);
        EXPECT_EQ(matrix(area), matrix(expected_matrix));
    }
}

TEST_F(ProjectionTest, TheOverlayProjectionMultipliesByTheFirstLookAt) {
    // hud_projection_setup receives only a distance and finds the area through matrix_area_word.
    // Index 1 is chosen to show that the overlay still uses the look-at at 0x80, the one of
    // framebuffer 0.
    image.word(frame::matrix_area_word, area).word(frame::framebuffer_index_word, 1);
    call(hud_projection_setup, Args().arg(400));
    expected_perspective(fovy(overlay_fov_scale, 400), 100.0f, image.read_f32(overlay_far_plane));
    EXPECT_EQ(matrix(area + 0x100), matrix(expected_matrix));
    EXPECT_EQ(commands(),
        (Commands {
            {0xBC00000Eu, image.read_half(expected_norm)},
            {0x01030040u, physical_of(area + 0x100)},
            {0x01010040u, physical_of(area + 0x80)},
        }));

    // Back to the frame's projection of framebuffer 1.
    image.half(perspective_norm, 0x1234);
    // Drops the three overlay commands. The made-up norm 0x1234 then shows that
    // emit_frame_projection sends the stored word and does not compute it again.
    start_list();
    call(emit_frame_projection);
    EXPECT_EQ(commands(),
        (Commands {
            {0xBC00000Eu, 0x1234u},
            {0x01030040u, physical_of(area + 0x40)},
            {0x01010040u, physical_of(area + 0xC0)},
        }));
}

TEST_F(ProjectionTest, TheVariantMultipliesByTheViewRotation) {
    // A quarter turn about z in 1.15.
    image.words(camera::view_rotation_matrix, {0, 0xFFFF8001u, 0, 0x7FFF, 0, 0, 0, 0, 0x7FFF});
    // The variant emits five commands, without the translation and rotation, and puts the view
    // rotation where the look-at was. Its two record addresses are expected unmasked, unlike those
    // of setup_projection.
    call(setup_projection_alt, Args().arg(area));
    EXPECT_EQ(commands(),
        (Commands {
            {0x03840010u, area + 0x1C0},
            {0x03820010u, area + 0x1D0},
            {0xBC00000Eu, image.read_half(perspective_norm)},
            {0x01030040u, physical_of(area)},
            {0x01010040u, physical_of(alt_rotation_matrix)},
        }));
    // Element (0, 1) is -0x7FFF / 32768 in s15.16: integer half 0xFFFF,
    // fraction half 0x0002; element (1, 0) 0x7FFF / 32768: 0x0000 and 0xFFFE.
    EXPECT_EQ(image.read_word(alt_rotation_matrix), 0x0000FFFFu);
    // The 16 integer halves fill the first 32 bytes and the fraction halves the next 32, two
    // elements to a word. Element (1, 0) is the fifth, so its fraction is the upper half of the
    // word at 32 + 8 = 40.
    EXPECT_EQ(image.read_word(alt_rotation_matrix + 32), 0x00000002u);
    EXPECT_EQ(image.read_word(alt_rotation_matrix + 40), 0xFFFE0000u);
}

TEST_F(ProjectionTest, ViewPointTransformRotatesTheHalvedOffsetFromTheTarget) {
    constexpr std::uint32_t point = 0x80200000u;
    image.words(camera::camera_integers::field(camera::camera_integers::point), {100, 200, static_cast<std::uint32_t>(-300)});
    image.words(camera::view_rotation_matrix, {0, 0xFFFF8001u, 0, 0x7FFF, 0, 0, 0, 0, 0x7FFF});
    image.words(point, {300, 600, static_cast<std::uint32_t>(-303)});
    // Halved offsets (100, 200, -2) (the shift rounds -3 down), then the
    // rotation, each product shifted right by 15.
    call(view_point_transform, Args().arg(point));
    // The result replaces the point in place, and the target is not added back. The shift rounds
    // down, so the three values are -200, 99 and -2: 0x7FFF is just short of one, which costs the
    // positive product a unit.
    EXPECT_EQ(image.read_s32(point), (-0x7FFF * 200) >> 15);
    EXPECT_EQ(image.read_s32(point + 4), (0x7FFF * 100) >> 15);
    EXPECT_EQ(image.read_s32(point + 8), (0x7FFF * -2) >> 15);
}

} // namespace
