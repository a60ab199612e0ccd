#pragma once
// Free functions on 4x4 float matrices for the RSP emulation's projection
// split, frame interpolation, draw-call matching and the debugger camera; a
// small random-number generator; and a matrix decomposition into
// perspective, translation, rotation, skew and scale.
//
// Matrices are row-major (see vector_types.h) and multiply row vectors. All
// functions are pure and may be called from any thread; the shared identity
// constants are built once, safely under concurrent first use.

#include <cstdint>

#include "ostrel/settings/vector_types.h"

namespace Ostrel {

const float4x4& identity4x4();
const float3x4& identity3x4();

// The parts of a matrix as decomposeMatrix takes them apart.
struct DecomposedTransform {
    float4 rotation;     // quaternion x, y, z, w
    float4 scale;        // x, y, z used
    float4 skew;         // shear factors xy, xz, yz
    float4 translation;  // x, y, z used
    float4 perspective;  // the matrix's fourth column
    bool flipped = false; // the axes were negated (negative determinant)
    bool valid = false;   // false when the decomposition failed

    DecomposedTransform() = default;
    // Zeroes every part, then decomposes `m` into them.
    explicit DecomposedTransform(const float4x4& m);
};

// a × b: applying a, then b, to row vectors.
float4x4 multiply(const float4x4& a, const float4x4& b);
// The general inverse of m (cofactors, in double precision); the identity
// when m is singular, so a caller never multiplies by infinities.
float4x4 invertMatrix(const float4x4& m);

// Splits a perspective matrix built as view × projection into a rigid view
// and a projection. When any element of either is a NaN the result is
// view = identity and projection = m.
void decomposeProjection(const float4x4& m, float4x4& view, float4x4& projection);

// |m[3][3]| >= 1e-6 and |1 − m[3][3]| >= 1e-6.
bool hasViewComponent(const float4x4& m);
// m[0][3], m[1][3], m[2][3] exactly 0 and m[3][3] exactly 1.
bool isAffine(const float4x4& m);
// Every element equals the identity's exactly.
bool isIdentity(const float4x4& m);

float4x4 makeTranslation(const float3& t);
// 3x4 rotations about the Y and X axes.
float3x4 makeRotationY(float angle);
float3x4 makeRotationX(float angle);
// Rows 0..2 of m with their fourth component set to 0.
float3x4 extract3x3(const float4x4& m);
// Each row divided (all four components) by the length of its x, y, z.
float3x4 normalizeRows3(const float3x4& r);
float trace3(const float4x4& m);
// The sum over the 16 elements of |a − b|.
float matrixDifference(const float4x4& a, const float4x4& b);
// a + (b − a) × t, element by element.
float4x4 lerpMatrix(const float4x4& a, const float4x4& b, float t);
// Starts from b: with `rows`, rows 0..2 take x, y, z from the element-wise
// interpolation and keep b's fourth component; with `translation`, row 3
// does the same; with `perspective`, every row's fourth component is
// interpolated.
float4x4 lerpMatrixParts(const float4x4& a, const float4x4& b, bool translation, bool rows, bool perspective, float t);

// Near and far planes and vertical field of view of a projection matrix.
float projectionNear(const float4x4& m);
float projectionFar(const float4x4& m);
float projectionFov(const float4x4& m);

// A linear congruential generator over the caller's state: state × 1664525 +
// 1013904223 (mod 2^32); returns the low 24 bits as a float in [0, 1).
float nextRandom(std::uint32_t& state);

// (u, v) with x = p + u (q − p) + v (r − p), using x and y only.
float2 barycentric2D(const float2& x, const float2& p, const float2& q, const float2& r);

// Takes an affine matrix with a perspective part apart; false (and the parts
// undefined) when m[3][3] or the determinant of its affine part is too small.
bool decomposeMatrix(const float4x4& m, DecomposedTransform& parts);
// The matrix that decomposeMatrix took apart.
float4x4 composeMatrix(const DecomposedTransform& parts);

struct LerpDecomposedFlags {
    bool translation = false;
    bool rotation = false;
    bool scale = false;
    bool skew = false;
    bool perspective = false;
    bool spherical = false; // rotation along the great circle instead of a normalised linear blend
};

// Each part is b's, or interpolated from a to b by t where its flag is set;
// the rotation takes the shorter way round. The result is valid.
DecomposedTransform lerpDecomposed(const DecomposedTransform& a, const DecomposedTransform& b, float t, const LerpDecomposedFlags& flags);

} // namespace Ostrel
