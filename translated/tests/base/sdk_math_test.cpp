// The console SDK's math and matrix utilities, against expectations computed
// here from the formulas (in double where the step is double, in single
// elsewhere) and against the real functions.
#include "harness/game_data.h"
#include "harness/harness.h"

#include "translated/game/routines.h"
#include "translated/game/sdk_math.h"

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

namespace {

using harness::Args;
namespace data = harness::game_data;
namespace sdk_math = korvalis::game::sdk_math;

// Scratch addresses in the emulated memory, 0x100 bytes apart. The largest block is a 64-byte
// matrix, so a routine writing one result leaves the others intact, and a float result and its
// fixed form can be held side by side.
constexpr std::uint32_t mf = 0x80100000u;
constexpr std::uint32_t mf2 = 0x80100100u;
constexpr std::uint32_t mfix = 0x80100200u;
constexpr std::uint32_t mfix2 = 0x80100300u;
constexpr std::uint32_t norm = 0x80100400u;
constexpr std::uint32_t lights = 0x80100500u;
constexpr std::uint32_t hilite = 0x80100600u;

using Mf = std::array<float, 16>;

// The sine polynomial: d + (d s) p in double, one rounding to single.
float polynomial(double d) {
    const auto k = data::sine_constants();
    const double s = d * d;
    // Horner form, with s as the squared argument. The coefficients stay double throughout, so the
    // only rounding to single is the outer cast; the tests compare for exact equality, so an added
    // cast in the middle would change expected bits.
    return static_cast<float>(d + (d * s) * (((k.c[3] * s + k.c[2]) * s + k.c[1]) * s + k.c[0]));
}
// The same with every step in single precision: what the routines must not do.
float polynomial_single(float d) {
    const auto k = data::sine_constants();
    const float s = d * d;
    // Each coefficient is narrowed before use as well, so no double step remains. The result
    // serves only for counting arguments where the two precisions disagree, never as an
    // expectation.
    const float p = ((static_cast<float>(k.c[3]) * s + static_cast<float>(k.c[2])) * s + static_cast<float>(k.c[1])) * s + static_cast<float>(k.c[0]);
    return d + (d * s) * p;
}

float expected_sin(float x) {
    const auto k = data::sine_constants();
    const double ax = std::fabs(static_cast<double>(x));
    // Below 2^-12, about 0.000244, the argument itself is the result, which also keeps the sign of
    // -0.0 and the bits of denormals.
    if (ax < std::ldexp(1.0, -12)) {
        return x;
    }
    if (ax < 1.5) {
        return polynomial(x);
    }
    // n counts the half turns to remove. For x = 4, 4/pi is about 1.27, so n = 1, d is about
    // 0.858, and the odd n turns sin(0.858) = 0.757 into -0.757.
    const double n = std::round(static_cast<double>(x) * k.inv_pi); // half away from zero
    // Pi is subtracted in two parts, the high part first, so that the small remainder keeps digits
    // that a single rounded product would lose.
    const double d = (static_cast<double>(x) - n * k.pi_high) - n * k.pi_low;
    const float r = polynomial(d);
    // Each half turn flips the sign of the sine, so only the parity of n counts. For a negative
    // odd n fmod gives -1.0, which still differs from 0 and selects the negated result.
    return std::fmod(n, 2.0) == 0.0 ? r : -r;
}

float expected_cos(float x) {
    const auto k = data::sine_constants();
    const double ax = std::fabs(static_cast<double>(x));
    // The cosine is taken as a sine about the nearest odd multiple of pi/2. For x = 0, round(0.5)
    // gives n = 1 and m = 0.5, so d is -pi/2, the polynomial gives about -1 and the odd n flips it
    // to 1. Taking the absolute value first makes the result even in x.
    const double n = std::round(ax * k.inv_pi + 0.5);
    const double m = n - 0.5;
    const double d = (ax - m * k.pi_high) - m * k.pi_low;
    const float r = polynomial(d);
    return std::fmod(n, 2.0) == 0.0 ? r : -r;
}

class SdkMathTest : public harness::TranslatedTest {
protected:
    // The data tables and constants go into the image after the base set-up and before each test.
    // Tests that overwrite a constant rely on this to leave the next test unaffected.
    void SetUp() override {
        TranslatedTest::SetUp();
        data::write_all(image);
    }
    float sinf_of(float x) { return call(sdk_sinf, Args().f12(x)).f0(); }
    float cosf_of(float x) { return call(sdk_cosf, Args().f12(x)).f0(); }
    // Element 4 * row + column is read from consecutive words. Comparing two of these arrays uses
    // float equality, so 0.0 matches -0.0 and a NaN matches nothing.
    Mf get(std::uint32_t a) {
        Mf m {};
        for (std::uint32_t i = 0; i < 16; ++i) {
            m[i] = image.read_f32(a + 4 * i);
        }
        return m;
    }
    void put(std::uint32_t a, const Mf& m) {
        for (std::uint32_t i = 0; i < 16; ++i) {
            image.f32(a + 4 * i, m[i]);
        }
    }
};

TEST_F(SdkMathTest, TableSine) {
    // The table holds a quarter wave of 1024 entries. Angle 0x4000 becomes index 0x400, whose low
    // ten bits are 0; mirrored, that reads entry 1023, so the peak is the last entry. At 0xC000
    // the same entry is negated.
    const std::int32_t top = data::sdk_sine_entry(1023);
    const struct {
        std::uint32_t angle;
        std::int32_t value;
    } cases[] = {
        {0, 0}, {0x10000, 0}, {0x4000, top}, {0xC000, -top}, {0x8000, 0}, {0x10, data::sdk_sine_entry(1)},
        {0x4010, data::sdk_sine_entry(1022)}, // mirrored index 0x3FF - 1
        {0x1234F, data::sdk_sine_entry(0x234)}, // only the low 16 bits, then >> 4
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call(table_sin, Args().arg(c.angle)).v0(), c.value) << std::hex << c.angle;
    }
    // The odd step varies the low four bits that the lookup discards, hence a >> 4 in the
    // reference. One table step near zero is 32767 * 2 pi / 4096, about 50.3, and mirroring can be
    // off by one step: index 0x7FF reads entry 0 where the exact sine is about 50. The tolerance
    // of 52 covers that plus rounding.
    for (std::uint32_t a = 0; a < 0x10000; a += 0x123) {
        EXPECT_NEAR(call(table_sin, Args().arg(a)).v0(), 32767.0 * std::sin(2 * std::numbers::pi * (a >> 4) / 4096.0), 52.0) << a;
        // The cosine is the sine a quarter turn further on. For angles from 0xC000 the sum passes
        // 0xFFFF and relies on the sine ignoring the upper bits.
        EXPECT_EQ(call(table_cos, Args().arg(a)).v0(), call(table_sin, Args().arg(a + 0x4000)).v0()) << a;
    }
}

TEST_F(SdkMathTest, SineOfSmallAndHugeArguments) {
    // A distinctive large-argument result.
    image.f32(sdk_math::sin_constants + sdk_math::sine_constants::large_result, 123.0f);
    // A payload of its own tells this constant apart from the default quiet NaN passed in below,
    // so the result must have been loaded from the image.
    const float nan_result = std::bit_cast<float>(0x7FC12345u);
    image.f32(sdk_math::nan_result, nan_result);
    // All of these lie below 2^-12 in magnitude. Bits are compared because float equality would
    // accept 0.0 for -0.0.
    for (float x : {1e-4f, -2.4e-4f, 0.0f, -0.0f, 1e-40f}) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(sinf_of(x)), std::bit_cast<std::uint32_t>(x)) << x;
    }
    // 2^28 itself already counts as large, and a negative argument gives the same constant without
    // a change of sign.
    for (float x : {std::ldexp(1.0f, 28), -3e9f, std::numeric_limits<float>::infinity()}) {
        EXPECT_EQ(sinf_of(x), 123.0f) << x;
    }
    EXPECT_EQ(std::bit_cast<std::uint32_t>(sinf_of(std::numeric_limits<float>::quiet_NaN())), 0x7FC12345u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(cosf_of(std::numeric_limits<float>::quiet_NaN())), 0x7FC12345u);
    // The sine's constant still holds 123, so a cosine reading the wrong block would return that
    // instead of 456.
    image.f32(sdk_math::cos_constants + sdk_math::sine_constants::large_result, 456.0f);
    EXPECT_EQ(cosf_of(-std::numeric_limits<float>::infinity()), 456.0f) << "the cosine's own constant";
}

TEST_F(SdkMathTest, SineAndCosineFollowTheDoublePrecisionFormula) {
    int single_would_differ = 0;
    // Exact equality checks the rounding of every step against the model above, while the loose
    // comparison with the host library catches an error that model and routine might share.
    for (float x = -20.0f; x < 20.0f; x += 0.0137f) {
        EXPECT_EQ(sinf_of(x), expected_sin(x)) << x;
        EXPECT_EQ(cosf_of(x), expected_cos(x)) << x;
        EXPECT_NEAR(sinf_of(x), std::sin(x), 5e-6) << x;
        EXPECT_NEAR(cosf_of(x), std::cos(x), 5e-6) << x;
        // Only magnitudes from 2^-12 up to 1.5 are counted: there the sine is the polynomial of x
        // itself, with no reduction, so the two precisions can be compared directly.
        if (std::fabs(x) < 1.5f && std::fabs(x) >= std::ldexp(1.0f, -12) && polynomial_single(x) != polynomial(x)) {
            ++single_would_differ;
        }
    }
    EXPECT_GT(single_would_differ, 0) << "the sweep must contain arguments where single precision would differ";
    EXPECT_EQ(cosf_of(-0.7f), cosf_of(0.7f));
}

TEST_F(SdkMathTest, SquareRootRandomAndRemainder) {
    EXPECT_EQ(call(sdk_sqrtf, Args().f12(2.0f)).f0(), std::sqrt(2.0f));
    EXPECT_TRUE(std::isnan(call(sdk_sqrtf, Args().f12(-1.0f)).f0()));

    // The seed is set so that the outcome is known, and the returned value must also be what is
    // stored as the next seed.
    image.word(sdk_math::random_seed, 0);
    EXPECT_EQ(call(sdk_random).v0_u32(), 1u);
    EXPECT_EQ(image.read_word(sdk_math::random_seed), 1u);

    // The first case needs the high word: 0x100000005 is divisible by 3, whereas the low word 5
    // alone would leave 2. The second has a divisor whose low word is zero, and the third a
    // divisor above the dividend with its top bit set.
    const struct {
        std::uint64_t a, b, r;
    } cases[] = {
        {0x100000005ull, 3, 0x100000005ull % 3},
        {0xFFFFFFFFFFFFFFFFull, 0x100000000ull, 0xFFFFFFFFull},
        {7, 0x8000000000000000ull, 7},
        {12345, 0, 12345}, // by zero: the dividend, no fault
    };
    for (const auto& c : cases) {
        // Each 64-bit operand is passed as two words, high word first, and the remainder comes
        // back the same way, high in v0 and low in v1.
        const auto r = call(u64_remainder, Args()
                                               .arg(static_cast<std::uint32_t>(c.a >> 32))
                                               .arg(static_cast<std::uint32_t>(c.a))
                                               .arg(static_cast<std::uint32_t>(c.b >> 32))
                                               .arg(static_cast<std::uint32_t>(c.b)));
        EXPECT_EQ((static_cast<std::uint64_t>(r.v0_u32()) << 32) | r.v1_u32(), c.r);
    }
}

TEST_F(SdkMathTest, FloatToFixedLayout) {
    Mf m {};
    // All elements are multiples of 0.25, so they are exact in both float and s15.16 and the round
    // trip at the end can demand equality.
    for (std::size_t i = 0; i < 16; ++i) {
        m[i] = static_cast<float>(i) * 1.25f - 7.5f;
    }
    m[0] = 1.5f;
    m[1] = -1.5f;
    put(mf, m);
    call(mtx_float_to_fixed, Args().arg(mf).arg(mfix));
    // 1.5 is 0x00018000 and -1.5 is 0xFFFE8000. The integer halves 0x0001 and 0xFFFE share the
    // first word, and the two fraction halves 0x8000 share the word 32 bytes later.
    EXPECT_EQ(image.read_word(mfix) , 0x0001FFFEu) << "integer halves of 1.5 and -1.5";
    EXPECT_EQ(image.read_word(mfix + 32), 0x80008000u) << "fraction halves";
    for (std::uint32_t r = 0; r < 4; ++r) {
        for (std::uint32_t p = 0; p < 2; ++p) {
            // Elements are packed in pairs, the first of a pair in the upper half of each word.
            // The product is formed in double and the cast truncates toward zero.
            const auto e1 = static_cast<std::uint32_t>(static_cast<std::int32_t>(m[4 * r + 2 * p] * 65536.0));
            const auto e2 = static_cast<std::uint32_t>(static_cast<std::int32_t>(m[4 * r + 2 * p + 1] * 65536.0));
            EXPECT_EQ(image.read_word(mfix + 8 * r + 4 * p), (e1 & 0xFFFF0000u) | (e2 >> 16));
            EXPECT_EQ(image.read_word(mfix + 32 + 8 * r + 4 * p), (e1 << 16) | (e2 & 0xFFFFu));
        }
    }
    call(mtx_fixed_to_float, Args().arg(mfix).arg(mf2));
    EXPECT_EQ(get(mf2), m) << "values exact in s15.16 come back unchanged";
}

TEST_F(SdkMathTest, UnrepresentableElementsTakeTheDefinedConversion) {
    // Beyond s15.16, or not a number: the conversion's defined result, the
    // most negative integer (0x8000.0000), never a host trap.
    Mf m {};
    m[0] = 1e10f;
    m[1] = std::numeric_limits<float>::quiet_NaN();
    m[2] = -std::numeric_limits<float>::infinity();
    m[3] = 0.5f;
    put(mf, m);
    call(mtx_float_to_fixed, Args().arg(mf).arg(mfix));
    EXPECT_EQ(image.read_word(mfix), 0x80008000u);
    EXPECT_EQ(image.read_word(mfix + 32), 0x00000000u);
    // This pair mixes a failed and a normal conversion: negative infinity gives integer half
    // 0x8000 and fraction 0, while 0.5, being 0x00008000, gives integer half 0 and fraction
    // 0x8000.
    EXPECT_EQ(image.read_word(mfix + 4), 0x80000000u);
    EXPECT_EQ(image.read_word(mfix + 36), 0x00008000u);

    // A normalisation value from a sum that is not a number.
    image.half(norm, 0x1234);
    // Near is the NaN here, so near + far is one too. The value planted in norm beforehand shows
    // that 1 was really written.
    call(mtx_perspective_f, Args().arg(mf).arg(norm).float_arg(60.0f).float_arg(1.0f)
                                .float_arg(std::numeric_limits<float>::quiet_NaN()).float_arg(10.0f).float_arg(1.0f));
    EXPECT_EQ(image.read_half(norm), 1);
}

TEST_F(SdkMathTest, FixedToFloatRoundsWideValues) {
    Mf m {};
    m[5] = 12345.678f; // needs more than 24 significant bits in s15.16
    m[6] = 0.25f;
    put(mf, m);
    call(mtx_float_to_fixed, Args().arg(mf).arg(mfix));
    call(mtx_fixed_to_float, Args().arg(mfix).arg(mf2));
    const auto e = static_cast<std::int32_t>(std::trunc(static_cast<double>(12345.678f * 65536.0f)));
    EXPECT_EQ(get(mf2)[5], static_cast<float>(e) / 65536.0f);
    EXPECT_EQ(get(mf2)[6], 0.25f);
}

TEST_F(SdkMathTest, IdentityTranslateAndTheirFixedForms) {
    // Filling with 0xEE first makes any element the routine leaves unwritten show up in the
    // comparison.
    image.fill(mf, 64, 0xEE);
    call(mtx_identity_f, Args().arg(mf));
    const Mf identity {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(get(mf), identity);

    call(mtx_translate_f, Args().arg(mf).float_arg(1.5f).float_arg(-2.0f).float_arg(300.25f));
    Mf t = identity;
    // Translation sits in the fourth row, elements 12 to 14, as used with row vectors multiplied
    // from the left.
    t[12] = 1.5f;
    t[13] = -2.0f;
    t[14] = 300.25f;
    EXPECT_EQ(get(mf), t);

    // Each fixed routine is paired with its float counterpart and the arguments they share. The
    // output address is left out because it differs between the two and has to come first.
    const struct {
        translated_func* fixed;
        translated_func* floating;
        Args args;
    } cases[] = {
        {mtx_identity_fixed, mtx_identity_f, Args()},
        {mtx_translate_fixed, mtx_translate_f, Args().float_arg(1.5f).float_arg(-2.0f).float_arg(300.25f)},
        {mtx_rotate_rpy_fixed, mtx_rotate_rpy_f, Args().float_arg(10.0f).float_arg(-20.0f).float_arg(30.0f)},
    };
    for (const auto& c : cases) {
        Args fixed = Args().arg(mfix);
        Args floating = Args().arg(mf);
        // The shared arguments are appended as raw words, so both routines receive identical float
        // bits.
        for (std::uint32_t v : c.args.slots()) {
            fixed.arg(v);
            floating.arg(v);
        }
        call(c.fixed, fixed);
        call(c.floating, floating);
        call(mtx_float_to_fixed, Args().arg(mf).arg(mfix2));
        EXPECT_EQ(image.read_bytes(mfix, 64), image.read_bytes(mfix2, 64));
    }
}

TEST_F(SdkMathTest, RollPitchHeading) {
    const float deg = static_cast<float>(std::numbers::pi / 180.0);
    // Clearing the word first proves that the call itself stores the factor.
    image.word(sdk_math::rpy_factor_copy, 0);
    call(mtx_rotate_rpy_f, Args().arg(mf).float_arg(10.0f).float_arg(-20.0f).float_arg(30.0f));
    EXPECT_EQ(image.read_f32(sdk_math::rpy_factor_copy), deg) << "the factor is kept where the game kept it";
    // Sines and cosines come from the translated routines rather than the host, since the matrix
    // is compared for exact equality.
    const float sr = sinf_of(10.0f * deg), cr = cosf_of(10.0f * deg);
    const float sp = sinf_of(-20.0f * deg), cp = cosf_of(-20.0f * deg);
    const float sh = sinf_of(30.0f * deg), ch = cosf_of(30.0f * deg);
    // With row vectors this is roll about x, then pitch about y, then heading about z. The
    // products are evaluated in single precision, so regrouping them could change the last bit and
    // fail the test.
    const Mf expect {
        cp * ch, cp * sh, -sp, 0,
        sr * sp * ch - cr * sh, sr * sp * sh + cr * ch, sr * cp, 0,
        cr * sp * ch + sr * sh, cr * sp * sh - sr * ch, cr * cp, 0,
        0, 0, 0, 1,
    };
    EXPECT_EQ(get(mf), expect);
}

TEST_F(SdkMathTest, Perspective) {
    const auto perspective = [&](std::uint32_t norm_ptr, float fovy, float aspect, float near, float far, float scale) {
        call(mtx_perspective_f, Args().arg(mf).arg(norm_ptr).float_arg(fovy).float_arg(aspect).float_arg(near).float_arg(far).float_arg(scale));
    };
    // The field of view becomes radians in double and is rounded once.
    int double_matters = 0;
    for (float fovy = 10.0f; fovy < 170.0f; fovy += 7.0f) {
        perspective(norm, fovy, 4.0f / 3.0f, 10.0f, 1000.0f, 2.0f);
        const float rad = static_cast<float>(static_cast<double>(fovy) * (std::numbers::pi / 180.0));
        // Counts the angles for which converting in single precision would give other bits; at
        // least one is needed for the sweep to tell the two methods apart.
        if (rad != fovy * static_cast<float>(std::numbers::pi / 180.0)) {
            ++double_matters;
        }
        const float half = rad * 0.5f;
        const float cot = cosf_of(half) / sinf_of(half);
        const float near = 10.0f, far = 1000.0f, scale = 2.0f;
        // The scale multiplies every nonzero element, including the -1. Without it, z = -10 gives
        // about 10.2 - 20.2 = -10 over w = 10, which is -1 at the near plane, and z = -1000 gives
        // 1 at the far plane.
        const Mf expect {
            cot / (4.0f / 3.0f) * scale, 0, 0, 0,
            0, cot * scale, 0, 0,
            0, 0, (near + far) / (near - far) * scale, -1.0f * scale,
            0, 0, ((2.0f * near) * far) / (near - far) * scale, 0,
        };
        EXPECT_EQ(get(mf), expect) << fovy;
        EXPECT_NEAR(cot, 1.0 / std::tan(fovy * std::numbers::pi / 360.0), 1e-4 * cot) << fovy;
    }
    EXPECT_GT(double_matters, 0);

    // The expected value is 131072 / (near + far), truncated. A sum of 1010 gives 129 and a sum of
    // 4 gives 32768. A sum of 2 would give 65536, too large for 16 bits, so sums of 2 or less give
    // 0xFFFF; a sum of 300000 gives 0.44, raised to 1.
    const struct {
        float near, far;
        std::uint16_t value;
    } norms[] = {{10.0f, 1000.0f, 129}, {0.5f, 1.5f, 0xFFFF}, {-50.0f, 20.0f, 0xFFFF}, {100000.0f, 200000.0f, 1}, {1.0f, 3.0f, 32768}};
    for (const auto& c : norms) {
        image.half(norm, 0x1234);
        perspective(norm, 60.0f, 1.0f, c.near, c.far, 1.0f);
        EXPECT_EQ(image.read_half(norm), c.value) << c.near << " " << c.far;
    }
    perspective(0, 60.0f, 1.0f, 10.0f, 1000.0f, 1.0f); // a null pointer: nothing written, no fault

    // The fixed form is the float form converted.
    call(mtx_perspective_fixed, Args().arg(mfix).arg(norm).float_arg(45.0f).float_arg(1.5f).float_arg(1.0f).float_arg(500.0f).float_arg(1.0f));
    perspective(norm, 45.0f, 1.5f, 1.0f, 500.0f, 1.0f);
    call(mtx_float_to_fixed, Args().arg(mf).arg(mfix2));
    EXPECT_EQ(image.read_bytes(mfix, 64), image.read_bytes(mfix2, 64));
}

struct V3 {
    float x, y, z;
};

class LookAtTest : public SdkMathTest {
protected:
    // Builds the 20 argument words in the order the routine takes them: three output addresses,
    // fifteen floats for the five vectors, then width and height as integers.
    Args lookat_args(std::uint32_t out, V3 eye, V3 at, V3 up, V3 l1, V3 l2, std::int32_t w, std::int32_t h) {
        Args a = Args().arg(out).arg(lights).arg(hilite);
        for (const V3& v : {eye, at, up, l1, l2}) {
            a.float_arg(v.x).float_arg(v.y).float_arg(v.z);
        }
        return a.arg(w).arg(h);
    }
};

TEST_F(LookAtTest, AxisAlignedView) {
    image.fill(lights, 32, 0xEE).fill(hilite, 16, 0xEE);
    // Looking down -z from (1, 2, 3): the view's right is +x, its up +y.
    // Light 1 lies along the view direction, light 2 exactly opposite.
    call(mtx_lookat_hilite_f, lookat_args(mf, {1, 2, 3}, {1, 2, 2}, {0, 1, 0}, {0, 0, 5}, {0, 0, -5}, 32, 16));
    // The axes are those of the world, so the rotation part is the identity and the last row is
    // simply the negated eye position.
    const Mf expect {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, -2, -3, 1};
    EXPECT_EQ(get(mf), expect);
    // Highlight 1 centred at 4 w, 4 h; highlight 2 has no half vector (length
    // 0 is not above the threshold) and sits at 2 w, 2 h.
    EXPECT_EQ(image.read_s32(hilite + 0), 128);
    // Light 1 normalises to (0, 0, 1), the same as the reversed view direction. Their sum has no x
    // or y part, so both offsets vanish and 4 * 32 = 128 and 4 * 16 = 64 remain.
    EXPECT_EQ(image.read_s32(hilite + 4), 64);
    EXPECT_EQ(image.read_s32(hilite + 8), 64);
    EXPECT_EQ(image.read_s32(hilite + 12), 32);
    // Light 0: black, direction = right; light 1: green 0x80, direction = up.
    // Exactly 1.0 gives the direction limit (127); pad bytes after the
    // directions are not written.
    EXPECT_EQ(image.read_bytes(lights, 16), (std::vector<std::uint8_t> {0, 0, 0, 0, 0, 0, 0, 0, 127, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
    EXPECT_EQ(image.read_bytes(lights + 16, 16),
        (std::vector<std::uint8_t> {0, 0x80, 0, 0, 0, 0x80, 0, 0, 0, 127, 0, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));

    // With up along -y the right vector is -x: a component of -1.0 is -128.
    call(mtx_lookat_hilite_f, lookat_args(mf, {0, 0, 0}, {0, 0, -1}, {0, -1, 0}, {1, 0, 0}, {0, 1, 0}, 8, 8));
    // -1.0 * 128 is -128, which fits a signed byte as 0x80, so only the positive end needs a
    // limit.
    EXPECT_EQ(image.read_byte(lights + 8), 0x80);
}

TEST_F(LookAtTest, EachHighlightHasItsOwnThreshold) {
    // Looking down -z: light 1 along +x, light 2 along -x; both half vectors
    // are about 1.41 long. A threshold of 10 refuses its highlight, which then
    // sits at 2 w, 2 h; a computed one lies right or left of 4 w, at 4 h.
    // Swapping the thresholds swaps which highlight is refused.
    const struct {
        // The normalised half vector has an x part of 0.707 or -0.707. With w = 32 the offset is
        // 0.707 * 32 * 2 = 45.25, so 128 + 45.25 truncates to 173 and 128 - 45.25 to 82.
        double threshold_1, threshold_2;
        std::int32_t h1x, h1y, h2x, h2y;
    } cases[] = {{0.1, 10.0, 173, 64, 64, 32}, {10.0, 0.1, 64, 32, 82, 64}};
    for (const auto& c : cases) {
        // Both thresholds are written in each round, so neither case depends on what the other
        // left behind.
        image.f64(korvalis::game::sdk_math::hilite_threshold_1, c.threshold_1)
            .f64(korvalis::game::sdk_math::hilite_threshold_2, c.threshold_2);
        call(mtx_lookat_hilite_f, lookat_args(mf, {0, 0, 0}, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {-1, 0, 0}, 32, 16));
        EXPECT_EQ(image.read_s32(hilite + 0), c.h1x) << c.threshold_1;
        EXPECT_EQ(image.read_s32(hilite + 4), c.h1y) << c.threshold_1;
        EXPECT_EQ(image.read_s32(hilite + 8), c.h2x) << c.threshold_1;
        EXPECT_EQ(image.read_s32(hilite + 12), c.h2y) << c.threshold_1;
    }
}

TEST_F(LookAtTest, GeneralViewMatchesTheFormula) {
    const V3 eye {3, -4, 12}, at {-1, 2, 0.5f}, up {0.2f, 1, -0.1f}, l1 {1, 2, 3}, l2 {-2, 0.5f, 1};
    const std::int32_t w = 64, h = 32;
    call(mtx_lookat_hilite_f, lookat_args(mf, eye, at, up, l1, l2, w, h));

    auto dot = [](V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    auto scale = [](V3 v, float f) { return V3 {v.x * f, v.y * f, v.z * f}; };
    // Normalising: the reciprocal length divided in double, rounded to single.
    auto norm_by = [&](V3 v, double num) {
        // Only the quotient is rounded to single before scaling. Dividing each component by the
        // length instead would round differently and break the exact comparison.
        return scale(v, static_cast<float>(num / static_cast<double>(std::sqrt(dot(v, v)))));
    };
    // The numerator of -1 reverses the vector, so look points from the target back to the eye.
    const V3 look = norm_by({at.x - eye.x, at.y - eye.y, at.z - eye.z}, -1.0);
    const V3 right = norm_by({up.y * look.z - up.z * look.y, up.z * look.x - up.x * look.z, up.x * look.y - up.y * look.x}, 1.0);
    // The up vector passed in need not be perpendicular to the view; crossing look with right
    // yields one that is.
    const V3 up2 = norm_by({look.y * right.z - look.z * right.y, look.z * right.x - look.x * right.z, look.x * right.y - look.y * right.x}, 1.0);
    // The three axes form the columns, and the last row moves the eye to the origin by projecting
    // it on each axis.
    const Mf expect {
        right.x, up2.x, look.x, 0,
        right.y, up2.y, look.y, 0,
        right.z, up2.z, look.z, 0,
        -dot(eye, right), -dot(eye, up2), -dot(eye, look), 1,
    };
    EXPECT_EQ(get(mf), expect);

    const V3 ls[2] = {l1, l2};
    for (std::uint32_t i = 0; i < 2; ++i) {
        const V3 l = norm_by(ls[i], 1.0);
        V3 hl {l.x + look.x, l.y + look.y, l.z + look.z};
        const float len = std::sqrt(dot(hl, hl));
        // The formula below holds only for a computed highlight; a refused one would sit at 2 w, 2
        // h, so the test stops here rather than compare against the wrong rule.
        ASSERT_GT(len, data::hilite_threshold);
        hl = scale(hl, static_cast<float>(1.0 / static_cast<double>(len)));
        const float fw = static_cast<float>(w), fh = static_cast<float>(h);
        // A unit half vector projects to between -1 and 1, so the centre 4 w moves by at most 2 w
        // either way: for w = 64, between 128 and 384. The cast drops the fraction.
        EXPECT_EQ(image.read_s32(hilite + 8 * i), static_cast<std::int32_t>(fw * 4.0f + (dot(hl, right) * fw) * 2.0f)) << i;
        EXPECT_EQ(image.read_s32(hilite + 8 * i + 4), static_cast<std::int32_t>(fh * 4.0f + (dot(hl, up2) * fh) * 2.0f)) << i;
    }
    const V3 dirs[2] = {right, up2};
    for (std::uint32_t i = 0; i < 2; ++i) {
        const float comps[3] = {dirs[i].x, dirs[i].y, dirs[i].z};
        for (std::uint32_t c = 0; c < 3; ++c) {
            // The limit acts in double before truncation, turning 128 into 127. Going through a
            // signed integer keeps negative components well defined as bytes: -0.5 gives -64,
            // stored as 0xC0.
            const double v = std::min(static_cast<double>(comps[c]) * 128.0, data::direction_limit);
            EXPECT_EQ(image.read_byte(lights + 16 * i + 8 + c), static_cast<std::uint8_t>(static_cast<std::int32_t>(v))) << i << c;
        }
    }

    // The fixed form is the float form converted, with every argument passed on.
    call(mtx_lookat_hilite_fixed, lookat_args(mfix, eye, at, up, l1, l2, w, h));
    // mf still holds the float result of the first call, since the fixed form was given mfix as
    // its output.
    call(mtx_float_to_fixed, Args().arg(mf).arg(mfix2));
    EXPECT_EQ(image.read_bytes(mfix, 64), image.read_bytes(mfix2, 64));
}

} // namespace
