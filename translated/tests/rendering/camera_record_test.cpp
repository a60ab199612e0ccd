// The camera record's setters keep the floats and the integer block in step;
// the getters read them back.
#include "harness/harness.h"

#include "translated/game/camera.h"
#include "translated/game/routines.h"

#include <gtest/gtest.h>

#include <bit>

namespace {

using namespace korvalis::game;
namespace camera_fields = korvalis::game::camera::camera_record;
namespace integers = korvalis::game::camera::camera_integers;
using harness::Args;

// Guest address the getters write to. The three-value getters fill the words at +0, +4 and +8, and
// the single-axis ones are pointed at +16, so the two kinds of result do not overlap.
constexpr std::uint32_t camera_out = 0x80300000u;

class CameraRecordTest : public harness::TranslatedTest {
protected:
    void SetUp() override {
        // The base set-up comes before the factors are written, so that nothing it does to the
        // image can undo them.
        TranslatedTest::SetUp();
        // Fixture radians factors, distinct so that the two setters show which they use.
        image.f32(camera::angle_to_radians, 0.5f).f32(camera::script_angle_to_radians, 0.25f);
    }
    float field(std::uint32_t offset) const { return image.read_f32(camera_fields::field(offset)); }
    std::int32_t integer(std::uint32_t offset) const { return image.read_s32(integers::field(offset)); }
};

// With 12 as the multiplier, 1.05 gives 12.6 and is stored as 12, while -3.3 gives -39.6 and is
// stored as -39: the fraction is dropped toward zero, where rounding down would give -40. The
// setters differ in the sign of the integer y, 2.5 x 12 being 30. The floats keep the sign they
// came with.
TEST_F(CameraRecordTest, TargetKeepsTheFloatsAndTwelveTimesThemTruncated) {
    const struct {
        translated_func* setter;
        std::int32_t y;
    } cases[] = {{camera_set_target, -30}, {camera_set_target_script, 30}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.y);
        // The first two floats travel in f12 and f14. The two zeros fill the argument slots those
        // registers stand for, so that z lands in the third slot.
        call(c.setter, Args().f12(1.05f).f14(2.5f).arg(0).arg(0).float_arg(-3.3f));
        EXPECT_EQ(integer(integers::point), 12);
        EXPECT_EQ(integer(integers::point + 4), c.y);
        EXPECT_EQ(integer(integers::point + 8), -39);
        const float expected[3] = {1.05f, 2.5f, -3.3f};
        for (std::uint32_t k = 0; k < 3; ++k) {
            EXPECT_EQ(field(camera_fields::point + 4 * k), expected[k]);
            EXPECT_EQ(field(camera_fields::point_copy + 4 * k), expected[k]);
        }
        call(camera_get_target, Args().arg(camera_out).arg(camera_out + 4).arg(camera_out + 8));
        for (std::uint32_t k = 0; k < 3; ++k) {
            EXPECT_EQ(image.read_f32(camera_out + 4 * k), expected[k]);
        }
    }
}

// 4095 comes back as 4093, so the bit worth 2 is cleared in the integers, and camera_set_rotation
// also adds 2048 to y: 512 + 2048 = 2560. The floats come from the arguments before either change.
// Both factors and the divisor are powers of two, so the expected floats are exact and can be
// compared with EXPECT_EQ.
TEST_F(CameraRecordTest, RotationMasksTheIntegersAndOffsetsYForTheCameraLogic) {
    const struct {
        translated_func* setter;
        float factor;
        std::int32_t y;
    } cases[] = {{camera_set_rotation, 0.5f, 2560}, {camera_set_rotation_script, 0.25f, 512}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.y);
        call(c.setter, Args().arg(1024).arg(512).arg(4095));
        EXPECT_EQ(integer(integers::angles), 1024);
        EXPECT_EQ(integer(integers::angles + 4), c.y);
        EXPECT_EQ(integer(integers::angles + 8), 4093);
        const float expected[3] = {1024.0f * c.factor / 2048.0f, 512.0f * c.factor / 2048.0f, 4095.0f * c.factor / 2048.0f};
        for (std::uint32_t k = 0; k < 3; ++k) {
            EXPECT_EQ(field(camera_fields::rotation + 4 * k), expected[k]) << k;
            EXPECT_EQ(field(camera_fields::rotation_copy + 4 * k), expected[k]) << k;
        }
        call(camera_get_rotation, Args().arg(camera_out).arg(camera_out + 4).arg(camera_out + 8));
        translated_func* const single[] = {camera_get_rot_x, camera_get_rot_y, camera_get_rot_z};
        for (std::uint32_t k = 0; k < 3; ++k) {
            EXPECT_EQ(image.read_f32(camera_out + 4 * k), expected[k]);
            call(single[k], Args().arg(camera_out + 16));
            EXPECT_EQ(image.read_f32(camera_out + 16), expected[k]);
        }
    }
}

// An enable byte holds the mask's bit in its own place, so 7 gives 1, 2 and 4 and not three ones.
// The second call shows that bytes whose bit is absent go back to 0.
TEST_F(CameraRecordTest, ShakeStoresEachAxisBitOfTheMask) {
    call(camera_shake, Args().arg(-12).arg(7));
    EXPECT_EQ(field(camera_fields::shake_amplitude), -12.0f);
    EXPECT_EQ(image.read_byte(camera_fields::field(camera_fields::shake_enables)), 1u);
    EXPECT_EQ(image.read_byte(camera_fields::field(camera_fields::shake_enables + 1)), 2u);
    EXPECT_EQ(image.read_byte(camera_fields::field(camera_fields::shake_enables + 2)), 4u);
    call(camera_shake, Args().arg(3).arg(2));
    EXPECT_EQ(image.read_byte(camera_fields::field(camera_fields::shake_enables)), 0u);
    EXPECT_EQ(image.read_byte(camera_fields::field(camera_fields::shake_enables + 1)), 2u);
    EXPECT_EQ(image.read_byte(camera_fields::field(camera_fields::shake_enables + 2)), 0u);
}

TEST_F(CameraRecordTest, DistanceLensAndScale) {
    call(camera_set_distance, Args().f12(2400.9f));
    EXPECT_EQ(field(camera_fields::distance), 2400.9f);
    EXPECT_EQ(integer(integers::distance), 2400);
    // The distance comes back twice, in f0 and through the pointer, and the two must agree.
    const harness::Result got = call(camera_get_distance, Args().arg(camera_out));
    EXPECT_EQ(got.f0(), 2400.9f);
    EXPECT_EQ(image.read_f32(camera_out), 2400.9f);

    call(camera_set_lens, Args().f12(1.5f));
    call(camera_scale_lens, Args().f12(3.0f));
    EXPECT_EQ(call(camera_get_lens).f0(), 4.5f);

    // A known 9 in the point's y would expose a scale setter that stored one of its other
    // arguments there.
    image.f32(camera_fields::field(camera_fields::point + 4), 9.0f);
    call(camera_set_scale, Args().f12(0.75f).f14(8.0f).arg(0).arg(0).float_arg(16.0f));
    EXPECT_EQ(field(camera_fields::scale), 0.75f);
    EXPECT_EQ(field(camera_fields::point + 4), 9.0f) << "the other two arguments are not kept";
}

TEST_F(CameraRecordTest, ViewModeAndAuxWords) {
    EXPECT_EQ(call(camera_set_view_mode, Args().arg(3).arg(-1)).v0(), 3);
    EXPECT_EQ(call(camera_get_view_mode).v0(), 3);
    EXPECT_EQ(image.read_s32(camera_fields::field(camera_fields::mode_companion)), -1);
    call(camera_set_aux, Args().arg(99));
    EXPECT_EQ(call(camera_get_aux).v0(), 99);
}

} // namespace
