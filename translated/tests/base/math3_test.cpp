// Sign, random numbers, float wrappers and the 3x3 matrices in 1.15 fixed
// point.
#include "harness/game_data.h"
#include "harness/harness.h"

#include "translated/game/sdk_math.h"
#include "translated/routines.h"

#include <array>
#include <cmath>
#include <limits>

namespace {

using harness::Args;
namespace data = harness::game_data;

constexpr std::uint32_t ma = 0x80100000u;
constexpr std::uint32_t mb = 0x80100100u;
constexpr std::uint32_t mo = 0x80100200u;
constexpr std::uint32_t vin = 0x80100300u;
constexpr std::uint32_t vout = 0x80100400u;
constexpr std::int32_t one = 0x7FFF;

using Mat = std::array<std::int32_t, 9>;
constexpr Mat identity {one, 0, 0, 0, one, 0, 0, 0, one};

// (a * b) >> 15 on the low 32 bits of the product, computed in 64 bits here.
std::int32_t q15(std::int64_t a, std::int64_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(a * b))) >> 15;
}

class Math3Test : public harness::TranslatedTest {
protected:
    void SetUp() override {
        TranslatedTest::SetUp();
        data::write_all(image);
    }
    void put(std::uint32_t a, const Mat& m) {
        for (std::uint32_t i = 0; i < 9; ++i) {
            image.word(a + 4 * i, static_cast<std::uint32_t>(m[i]));
        }
    }
    Mat get(std::uint32_t a) {
        Mat m {};
        for (std::uint32_t i = 0; i < 9; ++i) {
            m[i] = image.read_s32(a + 4 * i);
        }
        return m;
    }
    std::array<std::int32_t, 3> vec(std::uint32_t a) { return {image.read_s32(a), image.read_s32(a + 4), image.read_s32(a + 8)}; }
};

TEST_F(Math3Test, Sign) {
    const struct {
        std::int32_t in, out;
    } cases[] = {{-5, -1}, {0, 0}, {7, 1}, {std::numeric_limits<std::int32_t>::min(), -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(call(game_sign, Args().arg(c.in)).v0(), c.out);
    }
}

TEST_F(Math3Test, RandomFollowsTheSdkGenerator) {
    image.word(korvalis::game::sdk_math::random_seed, 0);
    EXPECT_EQ(call(game_random).v0_u32(), 1u);
    EXPECT_EQ(image.read_word(korvalis::game::sdk_math::random_seed), 1u);
    std::uint32_t seed = 1;
    for (int i = 0; i < 5; ++i) {
        const std::uint64_t x = static_cast<std::uint64_t>(seed) * 4;
        seed = static_cast<std::uint32_t>(((x + 2) * (x + 3)) & 0xFFFFFFFFu) >> 2;
        EXPECT_EQ(call(game_random).v0_u32(), seed);
    }
}

TEST_F(Math3Test, IdentityTimesVectorRoundsDown) {
    call(mtx3_identity, Args().arg(ma));
    EXPECT_EQ(get(ma), identity);
    image.words(vin, {1000, static_cast<std::uint32_t>(-2000), 3000});
    call(mtx3_mul_vec, Args().arg(vout).arg(ma).arg(vin));
    EXPECT_EQ(vec(vout), (std::array<std::int32_t, 3> {999, -2000, 2999}));
}

TEST_F(Math3Test, MulVecInPlaceSeesItsOwnResults) {
    // Row 1 reads x, which row 0 has already replaced.
    put(ma, {0, one, 0, one, 0, 0, 0, 0, one});
    image.words(vin, {100, 200, 300});
    call(mtx3_mul_vec, Args().arg(vin).arg(ma).arg(vin));
    const std::int32_t x = q15(one, 200);
    EXPECT_EQ(vec(vin), (std::array<std::int32_t, 3> {x, q15(one, x), q15(one, 300)}));
}

TEST_F(Math3Test, MulVecArray) {
    put(ma, {one, 0, 0, 0, 0, one, 0, one, 0}); // swaps y and z
    image.words(vin, {10, 20, 30, 40, 50, 60});
    image.fill(vout, 36, 0xEE);
    call(mtx3_mul_vec_array, Args().arg(vout).arg(ma).arg(vin).arg(2));
    EXPECT_EQ(vec(vout), (std::array<std::int32_t, 3> {q15(one, 10), q15(one, 30), q15(one, 20)}));
    EXPECT_EQ(vec(vout + 12), (std::array<std::int32_t, 3> {q15(one, 40), q15(one, 60), q15(one, 50)}));
    EXPECT_EQ(image.read_word(vout + 24), 0xEEEEEEEEu);
    call(mtx3_mul_vec_array, Args().arg(vout + 24).arg(ma).arg(vin).arg(0));
    EXPECT_EQ(image.read_word(vout + 24), 0xEEEEEEEEu);
}

TEST_F(Math3Test, MultiplySumsBeforeShifting) {
    put(ma, identity);
    call(mtx3_mul, Args().arg(mo).arg(ma).arg(ma));
    EXPECT_EQ(get(mo), (Mat {0x7FFE, 0, 0, 0, 0x7FFE, 0, 0, 0, 0x7FFE}));

    // Products that only wrap-around keeps meaningful: the sum of three is
    // taken before the single shift.
    const Mat a {0x40000, 0x30000, -0x40000, 1, 1, 1, 0, 0, 1};
    const Mat b {0x4000, 0x30000, 2, 0x4000, 0x50000, 4, 0x4000, 5, 6};
    put(ma, a);
    put(mb, b);
    call(mtx3_mul, Args().arg(mo).arg(ma).arg(mb));
    Mat expect {};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            std::uint32_t sum = 0;
            for (int k = 0; k < 3; ++k) {
                sum += static_cast<std::uint32_t>(a[3 * r + k]) * static_cast<std::uint32_t>(b[3 * k + c]);
            }
            expect[3 * r + c] = static_cast<std::int32_t>(sum) >> 15;
        }
    }
    EXPECT_EQ(get(mo), expect);
    EXPECT_EQ(get(mo)[3], 1) << "3 x 0x4000 shifted once; each product alone would shift to 0";
}

TEST_F(Math3Test, MultiplyIntoAnOperandSeesElementsAlreadyWritten) {
    const Mat a {one, one, 0, 0, one, 0, 0, 0, one};
    put(ma, a);
    call(mtx3_mul, Args().arg(ma).arg(ma).arg(ma));
    // Element by element, reading the partly written matrix each time.
    Mat m = a;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            std::uint32_t sum = 0;
            for (int k = 0; k < 3; ++k) {
                sum += static_cast<std::uint32_t>(m[3 * r + k]) * static_cast<std::uint32_t>(m[3 * k + c]);
            }
            m[3 * r + c] = static_cast<std::int32_t>(sum) >> 15;
        }
    }
    EXPECT_EQ(get(ma), m);
    EXPECT_NE(m[1], q15(one, one) + q15(one, one)) << "the case must tell the two readings apart";
}

TEST_F(Math3Test, RotationsMultiplyOnTheRight) {
    const std::int32_t c0 = data::sdk_sine_entry(1023); // cos_q15(0)
    put(ma, identity);
    call(mtx3_rotate_z, Args().arg(mo).arg(ma).arg(0));
    EXPECT_EQ(get(mo), (Mat {q15(one, c0), 0, 0, 0, q15(one, c0), 0, 0, 0, 0x7FFE}));

    // A quarter turn: cos 0, sin the table's last entry.
    const std::int32_t s = data::sdk_sine_entry(1023);
    const struct {
        translated_func* routine;
        Mat r;
    } cases[] = {
        {mtx3_rotate_x, {one, 0, 0, 0, 0, -s, 0, s, 0}},
        {mtx3_rotate_y, {0, 0, s, 0, one, 0, -s, 0, 0}},
        {mtx3_rotate_z, {0, -s, 0, s, 0, 0, 0, 0, one}},
    };
    const Mat in {one, 0, 0, 0, one / 2, 0, 0, 0, -one};
    put(ma, in);
    for (const auto& c : cases) {
        call(c.routine, Args().arg(mo).arg(ma).arg(1024));
        Mat expect {};
        for (int r = 0; r < 3; ++r) {
            for (int col = 0; col < 3; ++col) {
                std::uint32_t sum = 0;
                for (int k = 0; k < 3; ++k) {
                    sum += static_cast<std::uint32_t>(in[3 * r + k]) * static_cast<std::uint32_t>(c.r[3 * k + col]);
                }
                expect[3 * r + col] = static_cast<std::int32_t>(sum) >> 15;
            }
        }
        EXPECT_EQ(get(mo), expect);
    }
}

TEST_F(Math3Test, TransformPoints) {
    put(ma, {one, 0, 0, 0, 0, one, 0, -one, 0});
    image.words(mb, {100, 200, 300}); // translation
    // Two short points; the first has a non-zero fourth halfword.
    image.words(vin, {(10u << 16) | 0xFFECu, (30u << 16) | 0x7777u, (static_cast<std::uint32_t>(-5 & 0xFFFF) << 16) | 6u, 7u << 16});
    image.fill(vout, 40, 0xEE);
    Args args = Args().arg(vout).arg(ma).arg(vin).arg(2).arg(mb);
    call(mtx3_transform_points, args);
    EXPECT_EQ(vec(vout), (std::array<std::int32_t, 3> {q15(one, 10) + 100, q15(one, 30) + 200, q15(-one, -20) + 300}));
    EXPECT_EQ(vec(vout + 12), (std::array<std::int32_t, 3> {q15(one, -5) + 100, q15(one, 7) + 200, q15(-one, 6) + 300}));
    EXPECT_EQ(image.read_word(vout + 24), 0xEEEEEEEEu);

    call(mtx3_rotate_points, Args().arg(vout).arg(ma).arg(vin).arg(1));
    EXPECT_EQ(vec(vout), (std::array<std::int32_t, 3> {q15(one, 10), q15(one, 30), q15(-one, -20)}));

    image.fill(vout, 40, 0xEE);
    call(mtx3_transform_points, Args().arg(vout).arg(ma).arg(vin).arg(0).arg(mb));
    call(mtx3_rotate_points, Args().arg(vout).arg(ma).arg(vin).arg(-1));
    EXPECT_EQ(image.read_word(vout), 0xEEEEEEEEu) << "no points, nothing written";
}

// Records written over the matrix change the words later elements read, as
// in the game, which reads the matrix again for every element.
TEST_F(Math3Test, TransformPointsOverItsOwnMatrix) {
    const std::vector<std::int32_t> m0 = {one, 3000, -2000, 1000, one, 500, -700, 250, one};
    const std::int32_t pts[2][3] = {{10, -20, 30}, {-40, 50, 60}};
    std::vector<std::int32_t> words = m0; // the matrix, then the records that run past it
    words.resize(24, 0);
    for (int i = 0; i < 2; ++i) {
        for (int r = 0; r < 3; ++r) {
            const std::int32_t* row = &words[static_cast<std::size_t>(3 * r)];
            words[static_cast<std::size_t>(3 * i + r)] = q15(row[0], pts[i][0]) + q15(row[1], pts[i][1]) + q15(row[2], pts[i][2]);
        }
    }
    put(ma, {m0[0], m0[1], m0[2], m0[3], m0[4], m0[5], m0[6], m0[7], m0[8]});
    image.words(vin, {(static_cast<std::uint32_t>(10) << 16) | static_cast<std::uint16_t>(-20), static_cast<std::uint32_t>(30) << 16,
                         (static_cast<std::uint32_t>(static_cast<std::uint16_t>(-40)) << 16) | 50u, static_cast<std::uint32_t>(60) << 16});
    call(mtx3_rotate_points, Args().arg(ma).arg(ma).arg(vin).arg(2));
    for (std::uint32_t w = 0; w < 6; ++w) {
        EXPECT_EQ(static_cast<std::int32_t>(image.read_word(ma + 4 * w)), words[w]) << "word " << w;
    }
}

TEST_F(Math3Test, TableAnglesAndScaling) {
    const std::int32_t top = data::sdk_sine_entry(1023);
    EXPECT_EQ(call(sin_q15, Args().arg(1024)).v0(), top);
    EXPECT_EQ(call(cos_q15, Args().arg(0)).v0(), top);
    EXPECT_EQ(call(cos_q15, Args().arg(2048)).v0(), -top);
    EXPECT_EQ(call(sin_q15, Args().arg(256)).v0(), data::sdk_sine_entry(256));
    EXPECT_EQ(call(sin_q15, Args().arg(256 + 4096)).v0(), data::sdk_sine_entry(256)) << "low 16 bits of the SDK angle";
    EXPECT_EQ(call(scale_by_sin, Args().arg(1000).arg(0x4000)).v0(), q15(1000, top));
    EXPECT_EQ(call(scale_by_cos, Args().arg(-1000).arg(0x14000)).v0(), q15(-1000, 0)) << "angle masked to 16 bits";
    EXPECT_EQ(call(scale_by_cos, Args().arg(1000).arg(0)).v0(), q15(1000, top));
}

TEST_F(Math3Test, FloatWrappers) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float x, y, angle;
    } atan_cases[] = {{-0.9f, 5.0f, 0.0f}, {5.0f, 0.0f, 1024.0f}, {0.0f, -2.5f, 2048.0f}, {-7.9f, 0.2f, 3072.0f}};
    for (const auto& c : atan_cases) {
        EXPECT_EQ(call(float_atan2, Args().f12(c.x).f14(c.y)).f0(), c.angle) << c.x << "," << c.y;
    }
    // A component with no 32-bit integer form takes the defined conversion
    // result; the routine still answers with an angle.
    const float odd = call(float_atan2, Args().f12(nan).f14(1.0f)).f0();
    EXPECT_TRUE(odd >= 0.0f && odd <= 4096.0f);

    const struct {
        float x, result;
    } sqrt_cases[] = {{10.0f, 3.0f}, {16.0f, 4.0f}, {0.5f, 0.0f}, {-1.0f, -2147483648.0f}, {1e20f, -2147483648.0f}};
    for (const auto& c : sqrt_cases) {
        EXPECT_EQ(call(sqrt_truncated, Args().f12(c.x)).f0(), c.result) << c.x;
    }

    for (float x : {0.3f, -1.2f, 2.5f, 10.0f}) {
        const float s = call(sdk_sinf, Args().f12(x)).f0();
        const float c = call(sdk_cosf, Args().f12(x)).f0();
        EXPECT_EQ(call(game_sinf, Args().f12(x)).f0(), s) << x;
        EXPECT_EQ(call(game_cosf, Args().f12(x)).f0(), c) << x;
        EXPECT_EQ(call(game_tanf, Args().f12(x)).f0(), s / c) << x;
    }
}

} // namespace
