/*
 * Checks the matrix helpers against matrices built from known parts, mostly by taking a matrix
 * apart, putting it together again and comparing within a tolerance. Exact comparisons cover
 * results that must come through unchanged, such as fallbacks and parts a blend leaves alone.
 * Vectors are rows, so the left factor of a product applies first and translation sits in row 3.
 * Random matrices come from fixed seeds, so a reported matrix number can be found again with the
 * same standard library.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "ostrel/interpreter/matrix.h"

namespace Ostrel {
namespace {

// Uses EXPECT rather than ASSERT, so one call reports each differing element with its indices;
// `what` tells which matrix or loop pass it came from.
void expectNear(const float4x4& actual, const float4x4& expected, float tolerance, const std::string& what) {
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            EXPECT_NEAR(actual[i][j], expected[i][j], tolerance) << what << " [" << i << "][" << j << "]";
        }
    }
}

// A rigid view (rotation about Y then X, then a translation) and a perspective
// projection with near 1, far 100 and a vertical field of view of 1 radian,
// for row vectors.
float4x4 testView() {
    float4x4 view = identity4x4();
    const float3x4 ry = makeRotationY(0.7f);
    const float3x4 rx = makeRotationX(-0.3f);
    float4x4 a = identity4x4(), b = identity4x4();
    for (int i = 0; i < 3; i++) {
        a[i] = ry[i];
        b[i] = rx[i];
    }
    // The Y rotation is the left factor and so applies first, then X, then the translation.
    // Another order would give a different view than the one the decomposition is compared with.
    view = multiply(multiply(a, b), makeTranslation(float3{3.0f, -2.0f, -10.0f}));
    return view;
}

// Maps view depth -n to -1 and -f to 1 after the divide by w = -z. With n = 1 and f = 100, p[2][2]
// is about -1.0202 and p[3][2] about -2.0202: z = -1 gives 1.0202 - 2.0202 = -1 with w = 1, and z
// = -100 gives about 100 with w = 100.
float4x4 testProjection(float n, float f, float fov) {
    float4x4 p{};
    const float cot = 1.0f / std::tan(fov / 2.0f);
    p[0][0] = cot * 0.75f;
    p[1][1] = cot;
    p[2][2] = (f + n) / (n - f);
    p[2][3] = -1.0f;
    p[3][2] = 2.0f * f * n / (n - f);
    return p;
}

TEST(MatrixTest, ViewComponentAndAffinity) {
    const struct {
        float m33;
        bool view;
    } cases[] = {{0.0f, false}, {1.0f, false}, {0.5f, true}, {1e-7f, false}, {-1.0f, true}};
    // Both 0 and 1 in m[3][3] mean no view part, and 1e-7 still counts as 0, so the comparison has
    // a small tolerance. A value of -1 does count as a view.
    for (const auto& c : cases) {
        float4x4 m = identity4x4();
        m[3][3] = c.m33;
        EXPECT_EQ(hasViewComponent(m), c.view) << c.m33;
    }
    float4x4 m = identity4x4();
    EXPECT_TRUE(isAffine(m));
    EXPECT_TRUE(isIdentity(m));
    // The literal rounds to the next float above 1, so this pins the affine and identity tests to
    // exact comparison, without the tolerance hasViewComponent has.
    m[3][3] = 1.0000001f;
    EXPECT_FALSE(isAffine(m));
    EXPECT_FALSE(isIdentity(m));
    m = makeTranslation(float3{1, 2, 3});
    EXPECT_TRUE(isAffine(m));
    EXPECT_FALSE(isIdentity(m));
    m[1][3] = 1e-30f;
    EXPECT_FALSE(isAffine(m));
}

TEST(MatrixTest, DecomposeProjectionSplitsViewAndProjection) {
    const float4x4 view = testView();
    const float4x4 projection = testProjection(1.0f, 100.0f, 1.0f);
    const float4x4 m = multiply(view, projection);
    float4x4 v, p;
    decomposeProjection(m, v, p);
    expectNear(v, view, 1e-4f, "view");
    expectNear(p, projection, 1e-3f, "projection");
    expectNear(multiply(v, p), m, 1e-3f, "product");
    EXPECT_NEAR(projectionNear(p), 1.0f, 1e-3f);
    // For this projection, far equals p[3][2] / (p[2][2] + 1), about -2.02 / -0.0202. The small
    // divisor magnifies rounding: an error of 1e-5 in p[2][2] moves far by about 0.05, hence the
    // wider tolerance.
    EXPECT_NEAR(projectionFar(p), 100.0f, 0.05f);
    EXPECT_NEAR(projectionFov(p), 1.0f, 1e-5f);
}

TEST(MatrixTest, DecomposeProjectionFallsBackOnNaN) {
    float4x4 withNaN = multiply(testView(), testProjection(1.0f, 100.0f, 1.0f));
    withNaN[1][1] = std::numeric_limits<float>::quiet_NaN();
    float4x4 v, p;
    decomposeProjection(withNaN, v, p);
    // On failure the view becomes the identity and the input is handed over whole as the
    // projection, so v times p still stands for the input. The NaN element needs isnan because NaN
    // never equals itself.
    EXPECT_TRUE(isIdentity(v));
    EXPECT_TRUE(std::isnan(p[1][1]));
    EXPECT_EQ(p[0][0], withNaN[0][0]);

    // M[0][2] = M[0][3] = 0 makes the depth scale 0 / 0.
    float4x4 zeroDepth = multiply(testView(), testProjection(1.0f, 100.0f, 1.0f));
    zeroDepth[0][2] = 0.0f;
    zeroDepth[0][3] = 0.0f;
    decomposeProjection(zeroDepth, v, p);
    EXPECT_TRUE(isIdentity(v));
    // The NaN arises during the split here and is not in the input, so the whole matrix can be
    // compared exactly.
    EXPECT_EQ(p, zeroDepth);
}

TEST(MatrixTest, InverseUndoesAMatrixAndASingularOneGivesTheIdentity) {
    const float4x4 m = multiply(testView(), testProjection(1.0f, 100.0f, 1.0f));
    expectNear(multiply(m, invertMatrix(m)), identity4x4(), 1e-5f, "m × m⁻¹");
    float4x4 singular = testView();
    // Two equal rows make the determinant zero. The identity is then returned exactly, so callers
    // get finite values instead of a division by zero.
    singular[2] = singular[1];
    EXPECT_EQ(invertMatrix(singular), identity4x4());
    EXPECT_EQ(invertMatrix(float4x4 {}), identity4x4());
}

TEST(MatrixTest, ProjectionPlanesClampDegenerateMatrices) {
    const float4x4 zero{};
    // The zero matrix offers no usable planes, so each result is its lower bound. The far bound is
    // above the near one, which keeps the depth range from being empty.
    EXPECT_EQ(projectionNear(zero), 1e-5f);
    EXPECT_EQ(projectionFar(zero), 1e-4f);
    EXPECT_EQ(projectionFov(zero), 0.01f);
}

TEST(MatrixTest, RotationsAndRowHelpers) {
    const float3x4 ry = makeRotationY(0.5f);
    EXPECT_FLOAT_EQ(ry[0][0], std::cos(0.5f));
    EXPECT_FLOAT_EQ(ry[0][2], std::sin(0.5f));
    EXPECT_FLOAT_EQ(ry[2][0], -std::sin(0.5f));
    EXPECT_FLOAT_EQ(ry[1][1], 1.0f);
    const float3x4 rx = makeRotationX(0.5f);
    EXPECT_FLOAT_EQ(rx[1][2], -std::sin(0.5f));
    EXPECT_FLOAT_EQ(rx[2][1], std::sin(0.5f));
    EXPECT_FLOAT_EQ(rx[0][0], 1.0f);

    float4x4 m = identity4x4();
    // The first three elements have length 5, giving 0.6, 0 and 0.8. The 7 in the fourth column
    // must not enter the length, and extract3x3 drops it.
    m[0] = float4{3, 0, 4, 7};
    m[1] = float4{0, 2, 0, 1};
    const float3x4 rows = normalizeRows3(extract3x3(m));
    EXPECT_EQ(rows[0], (float4{0.6f, 0.0f, 0.8f, 0.0f}));
    EXPECT_EQ(rows[1], (float4{0.0f, 1.0f, 0.0f, 0.0f}));
    EXPECT_FLOAT_EQ(trace3(m), 6.0f);
    // The difference is the sum of absolute element differences: 3 - 1, 4 and 7 from row 0, then 2
    // - 1 and 1 from row 1, 15 in total.
    EXPECT_FLOAT_EQ(matrixDifference(m, identity4x4()), 2 + 4 + 7 + 1 + 1);
}

TEST(MatrixTest, LerpMatrixParts) {
    float4x4 a{}, b{};
    for (int i = 0; i < 4; i++) {
        a[i] = float4{0, 0, 0, 0};
        b[i] = float4{4, 8, 12, 16};
    }
    // The three flags select translation, the upper 3x3 and the perspective column, in that order.
    // Whatever is not selected is taken from b, not a, so with no flag set t has no effect.
    const float4x4 none = lerpMatrixParts(a, b, false, false, false, 0.25f);
    EXPECT_EQ(none, b);
    const float4x4 rows = lerpMatrixParts(a, b, false, true, false, 0.25f);
    // A quarter of the way from 0 to 4, 8, 12 is 1, 2, 3; the fourth column stays at b's 16
    // because its flag is off.
    EXPECT_EQ(rows[0], (float4{1, 2, 3, 16}));
    EXPECT_EQ(rows[2], (float4{1, 2, 3, 16}));
    EXPECT_EQ(rows[3], b[3]);
    const float4x4 translation = lerpMatrixParts(a, b, true, false, false, 0.25f);
    EXPECT_EQ(translation[0], b[0]);
    EXPECT_EQ(translation[3], (float4{1, 2, 3, 16}));
    const float4x4 perspective = lerpMatrixParts(a, b, false, false, true, 0.25f);
    for (int i = 0; i < 4; i++) {
        // The perspective flag covers the fourth column of all four rows, row 3 included: 16 *
        // 0.25 = 4.
        EXPECT_EQ(perspective[i], (float4{4, 8, 12, 4})) << i;
    }
    EXPECT_EQ(lerpMatrix(a, b, 0.5f)[1], (float4{2, 4, 6, 8}));
}

TEST(MatrixTest, NextRandomIsTheLinearCongruentialSequence) {
    std::uint32_t state = 0;
    // From state 0 the multiplier contributes nothing and the new state is the increment alone.
    // The result takes the low 24 bits over 2^24, which a float holds exactly and which stays
    // below 1.
    EXPECT_EQ(nextRandom(state), float(1013904223u & 0xFFFFFF) / 16777216.0f);
    EXPECT_EQ(state, 1013904223u);
    // Unsigned arithmetic wraps modulo 2^32, which is the modulus the sequence relies on.
    const std::uint32_t expected = 1013904223u * 1664525u + 1013904223u;
    const float second = nextRandom(state);
    EXPECT_EQ(state, expected);
    EXPECT_EQ(second, float(expected & 0xFFFFFF) / 16777216.0f);
    for (int i = 0; i < 1000; i++) {
        const float value = nextRandom(state);
        ASSERT_GE(value, 0.0f);
        ASSERT_LT(value, 1.0f);
    }
}

TEST(MatrixTest, Barycentric2D) {
    const float2 p{1, 1}, q{5, 2}, r{2, 6};
    // Builds x as p + 0.25 (q - p) + 0.5 (r - p), which is (2.5, 3.75). The two results are
    // therefore the weights of q and r, and p has the remainder.
    const float2 x{p.x + 0.25f * (q.x - p.x) + 0.5f * (r.x - p.x), p.y + 0.25f * (q.y - p.y) + 0.5f * (r.y - p.y)};
    const float2 uv = barycentric2D(x, p, q, r);
    EXPECT_NEAR(uv.x, 0.25f, 1e-6f);
    EXPECT_NEAR(uv.y, 0.5f, 1e-6f);
    EXPECT_EQ(barycentric2D(q, p, q, r), (float2{1, 0}));
}

// Random affine matrices with a perspective part, from a fixed seed.
float4x4 randomMatrix(std::mt19937& rng) {
    std::uniform_real_distribution<float> element(-2.0f, 2.0f);
    std::uniform_real_distribution<float> small(-0.2f, 0.2f);
    float4x4 m{};
    for (int i = 0; i < 3; i++) {
        // Braced initialisers are evaluated left to right, which fixes the order of the draws from
        // rng; plain function arguments would not promise that.
        m[i] = float4{element(rng), element(rng), element(rng), small(rng)};
    }
    // m[3][3] stays around 0.8 to 1.2, well away from the zero that makes decomposition fail.
    m[3] = float4{element(rng) * 10, element(rng) * 10, element(rng) * 10, 1.0f + small(rng)};
    return m;
}

TEST(MatrixTest, DecomposeComposeRoundTrip) {
    std::mt19937 rng(20240614);
    int flipped = 0;
    int tested = 0;
    for (int n = 0; n < 500; n++) {
        const float4x4 m = randomMatrix(rng);
        const DecomposedTransform parts(m);
        // Validity is demanded before the near-singular skip below, so it holds for those matrices
        // too.
        ASSERT_TRUE(parts.valid) << "matrix " << n;
        // Single precision cannot give back a nearly singular basis exactly.
        const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
        if (std::fabs(det) < 0.1) {
            continue;
        }
        tested++;
        flipped += parts.flipped ? 1 : 0;
        float4x4 expected;
        for (int i = 0; i < 4; i++) {
            for (int j = 0; j < 4; j++) {
                // The decomposition divides out the homogeneous scale, so composing gives m /
                // m[3][3], not m: an element of 2 with m[3][3] = 0.8 comes back as 2.5.
                expected[i][j] = m[i][j] / m[3][3];
            }
        }
        const float q = std::sqrt(parts.rotation.x * parts.rotation.x + parts.rotation.y * parts.rotation.y +
                                  parts.rotation.z * parts.rotation.z + parts.rotation.w * parts.rotation.w);
        EXPECT_NEAR(q, 1.0f, 1e-4f) << "matrix " << n;
        expectNear(composeMatrix(parts), expected, 2e-3f, "matrix " + std::to_string(n));
        // Stops after the first bad matrix, which may already have printed up to 16 element
        // failures.
        if (HasFailure()) {
            return;
        }
    }
    // Guards the test itself: if the determinant filter dropped too many matrices, the round trip
    // would prove little.
    EXPECT_GT(tested, 450);
    // Both handednesses occurred.
    EXPECT_GT(flipped, 0);
    EXPECT_LT(flipped, tested);
}

TEST(MatrixTest, DecomposeFailsWithoutAHomogeneousScale) {
    float4x4 m = identity4x4();
    m[3][3] = 0.0f;
    const DecomposedTransform parts(m);
    EXPECT_FALSE(parts.valid);
    DecomposedTransform out;
    EXPECT_FALSE(decomposeMatrix(m, out));

    float4x4 singular = identity4x4();
    // A zero row leaves a basis with determinant 0, which is refused although m[3][3] is a valid
    // 1.
    singular[2] = float4{};
    EXPECT_FALSE(DecomposedTransform(singular).valid);
}

TEST(MatrixTest, LerpDecomposedEndpointsAndShortestRotation) {
    std::mt19937 rng(7);
    const DecomposedTransform a(randomMatrix(rng));
    const DecomposedTransform b(randomMatrix(rng));
    ASSERT_TRUE(a.valid && b.valid);
    for (bool spherical : {false, true}) {
        const LerpDecomposedFlags all{true, true, true, true, true, spherical};
        for (float t : {0.0f, 1.0f}) {
            const DecomposedTransform& end = t == 0.0f ? a : b;
            const DecomposedTransform lerped = lerpDecomposed(a, b, t, all);
            EXPECT_TRUE(lerped.valid);
            // The handedness is b's at both ends, even at t = 0 where the blended parts are a's.
            EXPECT_EQ(lerped.flipped, b.flipped);
            expectNear(composeMatrix(lerped), composeMatrix(end), 2e-3f, std::string(spherical ? "spherical" : "linear") + " t=" + std::to_string(t));
        }
    }
    // Parts without their flag are b's.
    const DecomposedTransform onlyTranslation = lerpDecomposed(a, b, 0.0f, LerpDecomposedFlags{true, false, false, false, false, false});
    EXPECT_EQ(onlyTranslation.translation, a.translation);
    EXPECT_EQ(onlyTranslation.scale, b.scale);
    EXPECT_EQ(onlyTranslation.rotation, b.rotation);

    // A quaternion and its negation are the same rotation: halfway between
    // them is that rotation, not a degenerate blend through zero.
    DecomposedTransform q1, q2;
    q1.rotation = float4{0, std::sin(0.2f), 0, std::cos(0.2f)};
    q2.rotation = float4{0, -std::sin(0.4f), 0, -std::cos(0.4f)};
    // q1 turns 0.4 rad about Y and q2 is the negated form of a 0.8 rad turn, so their dot product
    // is negative, about -0.98. Taking the shorter way flips one sign, and the midpoint has
    // half-angle (0.2 + 0.4) / 2 = 0.3.
    const DecomposedTransform half = lerpDecomposed(q1, q2, 0.5f, LerpDecomposedFlags{false, true, false, false, false, true});
    EXPECT_NEAR(half.rotation.y, std::sin(0.3f), 1e-3f);
    EXPECT_NEAR(half.rotation.w, std::cos(0.3f), 1e-3f);
}

} // namespace
} // namespace Ostrel
