/*
 * Matrix arithmetic for row vectors, with translation in row 3, and the splitting of transforms
 * into parts that can be blended. decomposeMatrix turns a matrix into scale, skew, rotation,
 * translation and perspective, lerpDecomposed blends two such sets, and composeMatrix multiplies
 * one back together in the matching order. The inverse and the decomposition share one set of
 * double-precision minors. Projection helpers split off a view or read near, far and field of view
 * from the entries. The only state held here is the constant identity matrices; the random
 * generator's state belongs to its caller.
 */
#include "ostrel/interpreter/matrix.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace Ostrel {

namespace {

float length3(const float4& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

float dot3(const float4& a, const float4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

float4 cross3(const float4& a, const float4& b) {
    return float4{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

// Leaves w unscaled; the basis rows that pass through here carry w = 0.
float4 scale3(const float4& v, float s) {
    return float4{v.x * s, v.y * s, v.z * s, v.w};
}

// a − s × b on x, y, z.
float4 subtractScaled3(const float4& a, const float4& b, float s) {
    return float4{a.x - s * b.x, a.y - s * b.y, a.z - s * b.z, a.w};
}

float4 lerp4(const float4& a, const float4& b, float t) {
    return float4{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
}

bool hasNaN(const float4x4& m) {
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            if (std::isnan(m[i][j])) {
                return true;
            }
        }
    }
    return false;
}

// The 2x2 minors of a 4x4 matrix that its cofactor inverse and determinant
// are built from, in double precision.
struct Minors {
    // A copy of the source entries, since the cofactors in inverse() combine the minors with
    // single entries.
    double a[4][4];
    double s0, s1, s2, s3, s4, s5; // of rows 0 and 1
    double c0, c1, c2, c3, c4, c5; // of rows 2 and 3
    double det;
};

Minors minorsOf(const float4x4& m) {
    Minors n;
    double(&a)[4][4] = n.a;
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            // Widened before multiplying: the product of two floats is exact in a double, so
            // rounding starts only at the subtractions below.
            a[i][j] = m[i][j];
        }
    }
    n.s0 = a[0][0] * a[1][1] - a[1][0] * a[0][1];
    n.s1 = a[0][0] * a[1][2] - a[1][0] * a[0][2];
    n.s2 = a[0][0] * a[1][3] - a[1][0] * a[0][3];
    n.s3 = a[0][1] * a[1][2] - a[1][1] * a[0][2];
    n.s4 = a[0][1] * a[1][3] - a[1][1] * a[0][3];
    n.s5 = a[0][2] * a[1][3] - a[1][2] * a[0][3];
    n.c5 = a[2][2] * a[3][3] - a[3][2] * a[2][3];
    n.c4 = a[2][1] * a[3][3] - a[3][1] * a[2][3];
    n.c3 = a[2][1] * a[3][2] - a[3][1] * a[2][2];
    n.c2 = a[2][0] * a[3][3] - a[3][0] * a[2][3];
    n.c1 = a[2][0] * a[3][2] - a[3][0] * a[2][2];
    n.c0 = a[2][0] * a[3][1] - a[3][0] * a[2][1];
    // Laplace expansion over row pairs: each minor of rows 0 and 1 meets the minor of rows 2 and 3
    // that uses the other two columns, hence s0 with c5 and s1 with c4.
    n.det = n.s0 * n.c5 - n.s1 * n.c4 + n.s2 * n.c3 + n.s3 * n.c2 - n.s4 * n.c1 + n.s5 * n.c0;
    return n;
}

// Inverse and determinant of a 4x4 matrix by cofactors, in double precision
// (the inverse is left untouched when the determinant is 0).
double inverse(const Minors& n, double inv[4][4]) {
    const double(&a)[4][4] = n.a;
    const double s0 = n.s0, s1 = n.s1, s2 = n.s2, s3 = n.s3, s4 = n.s4, s5 = n.s5;
    const double c0 = n.c0, c1 = n.c1, c2 = n.c2, c3 = n.c3, c4 = n.c4, c5 = n.c5;
    const double det = n.det;
    // Only an exact 0 is refused, and inv then holds nothing usable. A caller that wants to refuse
    // nearly singular matrices has to test the determinant itself, as decomposeMatrix does.
    if (det == 0.0) {
        return det;
    }
    const double r = 1.0 / det;
    inv[0][0] = (a[1][1] * c5 - a[1][2] * c4 + a[1][3] * c3) * r;
    inv[0][1] = (-a[0][1] * c5 + a[0][2] * c4 - a[0][3] * c3) * r;
    inv[0][2] = (a[3][1] * s5 - a[3][2] * s4 + a[3][3] * s3) * r;
    inv[0][3] = (-a[2][1] * s5 + a[2][2] * s4 - a[2][3] * s3) * r;
    inv[1][0] = (-a[1][0] * c5 + a[1][2] * c2 - a[1][3] * c1) * r;
    inv[1][1] = (a[0][0] * c5 - a[0][2] * c2 + a[0][3] * c1) * r;
    inv[1][2] = (-a[3][0] * s5 + a[3][2] * s2 - a[3][3] * s1) * r;
    inv[1][3] = (a[2][0] * s5 - a[2][2] * s2 + a[2][3] * s1) * r;
    inv[2][0] = (a[1][0] * c4 - a[1][1] * c2 + a[1][3] * c0) * r;
    inv[2][1] = (-a[0][0] * c4 + a[0][1] * c2 - a[0][3] * c0) * r;
    inv[2][2] = (a[3][0] * s4 - a[3][1] * s2 + a[3][3] * s0) * r;
    inv[2][3] = (-a[2][0] * s4 + a[2][1] * s2 - a[2][3] * s0) * r;
    inv[3][0] = (-a[1][0] * c3 + a[1][1] * c1 - a[1][2] * c0) * r;
    inv[3][1] = (a[0][0] * c3 - a[0][1] * c1 + a[0][2] * c0) * r;
    inv[3][2] = (-a[3][0] * s3 + a[3][1] * s1 - a[3][2] * s0) * r;
    inv[3][3] = (a[2][0] * s3 - a[2][1] * s1 + a[2][2] * s0) * r;
    return det;
}

// The quaternion of an orthonormal basis whose rows are the images of the
// axes (row vectors: p' = p × R).
float4 quaternionFromRows(const float4 rows[3]) {
    float4 q;
    const float trace = rows[0].x + rows[1].y + rows[2].z;
    // With a positive trace w is large enough to divide by. The first root equals 2w, so the
    // second is 1 / (4w), and rows[1].z - rows[2].y = 4xw yields x. The identity has trace 3: root
    // 2, w = 1 and x, y, z = 0.
    if (trace > 0.0f) {
        float root = std::sqrt(trace + 1.0f);
        q.w = 0.5f * root;
        root = 0.5f / root;
        q.x = (rows[1].z - rows[2].y) * root;
        q.y = (rows[2].x - rows[0].z) * root;
        q.z = (rows[0].y - rows[1].x) * root;
        return q;
    }
    // Otherwise the largest diagonal entry picks the component to solve first, which keeps the
    // root away from 0. A half turn about x has the diagonal (1, -1, -1): i = 0, root = sqrt(4) =
    // 2, so x = 1 and w = 0.
    int i = 0;
    if (rows[1].y > rows[0].x) {
        i = 1;
    }
    if (rows[2].z > rows[i][i]) {
        i = 2;
    }
    // j and k follow i cyclically; swapping them would negate w and so reverse the rotation.
    const int j = (i + 1) % 3;
    const int k = (i + 2) % 3;
    float root = std::sqrt(rows[i][i] - rows[j][j] - rows[k][k] + 1.0f);
    q[i] = 0.5f * root;
    root = 0.5f / root;
    q.w = (rows[j][k] - rows[k][j]) * root;
    q[j] = (rows[i][j] + rows[j][i]) * root;
    q[k] = (rows[i][k] + rows[k][i]) * root;
    return q;
}

// The rotation rows of a unit quaternion, the inverse of quaternionFromRows.
float4x4 rotationFromQuaternion(const float4& q) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    float4x4 r = identity4x4();
    r[0] = float4{1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + z * w), 2.0f * (x * z - y * w), 0.0f};
    r[1] = float4{2.0f * (x * y - z * w), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + x * w), 0.0f};
    r[2] = float4{2.0f * (x * z + y * w), 2.0f * (y * z - x * w), 1.0f - 2.0f * (x * x + y * y), 0.0f};
    return r;
}

// A zero quaternion comes back unchanged instead of being divided by 0.
float4 normalize4(const float4& q) {
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (length == 0.0f) {
        return q;
    }
    return float4{q.x / length, q.y / length, q.z / length, q.w / length};
}

} // namespace

// For row vectors the product applies a first and then b. The result is built in its own matrix,
// so a caller may assign it over either operand.
float4x4 multiply(const float4x4& a, const float4x4& b) {
    float4x4 c{};
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            float sum = 0.0f;
            for (int k = 0; k < 4; k++) {
                sum += a[i][k] * b[k][j];
            }
            c[i][j] = sum;
        }
    }
    return c;
}

float4x4 invertMatrix(const float4x4& m) {
    double inv[4][4];
    // A determinant of exactly 0 yields the identity, so a caller cannot tell a singular matrix
    // from an inverted identity by the result alone.
    if (inverse(minorsOf(m), inv) == 0.0) {
        return identity4x4();
    }
    float4x4 result;
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            result[i][j] = static_cast<float>(inv[i][j]);
        }
    }
    return result;
}

const float4x4& identity4x4() {
    static const float4x4 identity{{float4{1, 0, 0, 0}, float4{0, 1, 0, 0}, float4{0, 0, 1, 0}, float4{0, 0, 0, 1}}};
    return identity;
}

const float3x4& identity3x4() {
    static const float3x4 identity{{float4{1, 0, 0, 0}, float4{0, 1, 0, 0}, float4{0, 0, 1, 0}}};
    return identity;
}

DecomposedTransform::DecomposedTransform(const float4x4& m) {
    // On failure decomposeMatrix returns before it writes any part, so only valid tells whether
    // the other fields mean anything.
    valid = decomposeMatrix(m, *this);
}

// Splits m into view × projection, taking the projection to have -1 at [2][3] and 0 at [3][3].
// Clip w is then minus the view depth, which is why column 3 of m, negated, becomes column 2 of
// the view.
void decomposeProjection(const float4x4& m, float4x4& view, float4x4& projection) {
    float4x4 v = identity4x4();
    float4x4 p = identity4x4();
    p[2][3] = -1.0f;
    p[3][3] = 0.0f;
    for (int i = 0; i < 4; i++) {
        v[i][2] = -m[i][3];
    }
    // Row 0 of the view has 0 in its last column, so m[0][2] = v[0][2] × p[2][2] gives the depth
    // scale. Row 3 has 1 there, which leaves the depth offset as the remainder on the next line.
    // Both need column 2 of the view filled in first.
    p[2][2] = m[0][2] / -m[0][3];
    p[3][2] = m[3][2] - p[2][2] * v[3][2];
    // The view's axes are taken as unit length, so the lengths of columns 0 and 1 over the first
    // three rows are the projection's x and y scales. They are never negative; a mirrored axis
    // therefore stays in the view.
    p[0][0] = std::sqrt(m[0][0] * m[0][0] + m[1][0] * m[1][0] + m[2][0] * m[2][0]);
    p[1][1] = std::sqrt(m[0][1] * m[0][1] + m[1][1] * m[1][1] + m[2][1] * m[2][1]);
    for (int i = 0; i < 4; i++) {
        v[i][0] = m[i][0] / p[0][0];
        v[i][1] = m[i][1] / p[1][1];
    }
    // A 0 / 0 above, such as m[0][2] and m[0][3] both being 0, shows up here as NaN. The fallback
    // keeps the product right: identity × m is still m.
    if (hasNaN(v) || hasNaN(p)) {
        view = identity4x4();
        projection = m;
        return;
    }
    view = v;
    projection = p;
}

// An affine matrix has 1 at [3][3] and a bare perspective has 0; another value means a view is
// multiplied in. A view moved by -100 in z before a projection with -1 at [2][3] leaves 100 there.
// A view that only rotates leaves 0 and is not detected.
bool hasViewComponent(const float4x4& m) {
    return std::fabs(m[3][3]) >= 1e-6f && std::fabs(1.0f - m[3][3]) >= 1e-6f;
}

bool isAffine(const float4x4& m) {
    return m[0][3] == 0.0f && m[1][3] == 0.0f && m[2][3] == 0.0f && m[3][3] == 1.0f;
}

bool isIdentity(const float4x4& m) {
    return m == identity4x4();
}

float4x4 makeTranslation(const float3& t) {
    float4x4 m = identity4x4();
    m[3] = float4{t.x, t.y, t.z, 1.0f};
    return m;
}

// The angle is in radians. As a row vector, (1, 0, 0) turned by half of pi becomes (0, 0, 1).
float3x4 makeRotationY(float angle) {
    float3x4 m = identity3x4();
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    m[0][0] = c;
    m[0][2] = s;
    m[2][0] = -s;
    m[2][2] = c;
    return m;
}

// The angle is in radians. As a row vector, (0, 1, 0) turned by half of pi becomes (0, 0, -1).
float3x4 makeRotationX(float angle) {
    float3x4 m = identity3x4();
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    m[1][1] = c;
    m[1][2] = -s;
    m[2][1] = s;
    m[2][2] = c;
    return m;
}

float3x4 extract3x3(const float4x4& m) {
    float3x4 r;
    for (int i = 0; i < 3; i++) {
        r[i] = float4{m[i].x, m[i].y, m[i].z, 0.0f};
    }
    return r;
}

float3x4 normalizeRows3(const float3x4& r) {
    float3x4 out;
    for (int i = 0; i < 3; i++) {
        // The length covers x, y and z only, yet w is divided by it too. Rows must not be zero,
        // since the length is the divisor.
        const float length = length3(r[i]);
        out[i] = float4{r[i].x / length, r[i].y / length, r[i].z / length, r[i].w / length};
    }
    return out;
}

float trace3(const float4x4& m) {
    return m[0][0] + m[1][1] + m[2][2];
}

// The sum of absolute differences over all 16 entries, not an average, so a threshold must allow
// for large translations outweighing the rotation entries.
float matrixDifference(const float4x4& a, const float4x4& b) {
    float sum = 0.0f;
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            sum += std::fabs(a[i][j] - b[i][j]);
        }
    }
    return sum;
}

float4x4 lerpMatrix(const float4x4& a, const float4x4& b, float t) {
    float4x4 m;
    for (int i = 0; i < 4; i++) {
        m[i] = lerp4(a[i], b[i], t);
    }
    return m;
}

float4x4 lerpMatrixParts(const float4x4& a, const float4x4& b, bool translation, bool rows, bool perspective, float t) {
    // Starting from b means that whatever the flags leave out keeps b's value.
    float4x4 m = b;
    for (int i = 0; i < 4; i++) {
        const bool blendRow = i < 3 ? rows : translation;
        if (blendRow) {
            const float4 blended = lerp4(a[i], b[i], t);
            // The w column is held at b's value here because it has its own flag below.
            m[i] = float4{blended.x, blended.y, blended.z, b[i].w};
        }
        if (perspective) {
            m[i].w = a[i].w + t * (b[i].w - a[i].w);
        }
    }
    return m;
}

// The view distance at which clip z = -w. With [2][2] = -2, [2][3] = -1, [3][2] = -3 and [3][3] =
// 0 this is -3 / -3 = 1, and projectionFar gives -3 / -1 = 3.
float projectionNear(const float4x4& m) {
    return std::max(1e-5f, (m[3][2] + m[3][3]) / (m[2][2] + m[2][3]));
}

float projectionFar(const float4x4& m) {
    return std::max(1e-4f, (m[3][2] - m[3][3]) / (m[2][2] - m[2][3]));
}

float projectionFov(const float4x4& m) {
    // The full vertical angle in radians: [2][3] = -1 with [1][1] = 1 gives 2 × atan(1), a right
    // angle.
    return std::max(0.01f, 2.0f * std::atan(-m[2][3] / m[1][1]));
}

float nextRandom(std::uint32_t& state) {
    // Unsigned overflow wraps, which is the generator's modulus of 2^32. From state 0 the next
    // state is 1013904223, whose low 24 bits are 7271263, and the result is about 0.433.
    state = state * 1664525u + 1013904223u;
    // 24 bits fit a float exactly, so the result stays below 1 and cannot round up to it.
    return static_cast<float>(state & 0xFFFFFFu) * (1.0f / 16777216.0f);
}

// Returns the weights of q and r; p has the rest, 1 minus both. For p (0, 0), q (4, 0), r (0, 2)
// and x (1, 1) the area term is 8 and the weights are 2/8 and 4/8. Either winding works, as the
// sign cancels, but the corners must not lie on one line.
float2 barycentric2D(const float2& x, const float2& p, const float2& q, const float2& r) {
    const auto det = [](float ax, float ay, float bx, float by) { return ax * by - ay * bx; };
    const float qx = q.x - p.x, qy = q.y - p.y;
    const float rx = r.x - p.x, ry = r.y - p.y;
    const float xx = x.x - p.x, xy = x.y - p.y;
    const float area = det(qx, qy, rx, ry);
    return float2{det(xx, xy, rx, ry) / area, det(qx, qy, xx, xy) / area};
}

bool decomposeMatrix(const float4x4& input, DecomposedTransform& parts) {
    if (std::fabs(input[3][3]) < FLT_EPSILON) {
        return false;
    }
    float4x4 m;
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            // Makes [3][3] equal to 1, so the parts describe input / input[3][3]. composeMatrix
            // returns that scaled matrix, which maps points alike after the division by w.
            m[i][j] = input[i][j] / input[3][3];
        }
    }

    // Perspective: the fourth column against the affine part.
    float4x4 affine = m;
    for (int i = 0; i < 3; i++) {
        affine[i][3] = 0.0f;
    }
    affine[3][3] = 1.0f;
    // The inverse itself only serves a perspective part.
    const Minors minors = minorsOf(affine);
    // Also turns away very small scales: a uniform 0.004 has determinant 6.4e-8, below
    // FLT_EPSILON. Since the determinant's magnitude is the product of the three scales found
    // below, this test also protects their divisions.
    if (std::fabs(minors.det) < FLT_EPSILON) {
        return false;
    }
    if (std::fabs(m[0][3]) < FLT_EPSILON && std::fabs(m[1][3]) < FLT_EPSILON && std::fabs(m[2][3]) < FLT_EPSILON) {
        parts.perspective = float4{0.0f, 0.0f, 0.0f, 1.0f};
    } else {
        double inv[4][4];
        inverse(minors, inv);
        // The right-hand side times the transposed inverse: inverse × column.
        const double rhs[4] = {m[0][3], m[1][3], m[2][3], m[3][3]};
        for (int i = 0; i < 4; i++) {
            double sum = 0.0;
            for (int k = 0; k < 4; k++) {
                sum += inv[i][k] * rhs[k];
            }
            parts.perspective[i] = static_cast<float>(sum);
        }
    }

    parts.translation = float4{m[3].x, m[3].y, m[3].z, 0.0f};

    // Scale and shear by Gram-Schmidt on the three basis rows.
    float4 rows[3] = {float4{m[0].x, m[0].y, m[0].z, 0.0f}, float4{m[1].x, m[1].y, m[1].z, 0.0f}, float4{m[2].x, m[2].y, m[2].z, 0.0f}};
    float4 scale;
    float4 skew;
    scale.x = length3(rows[0]);
    rows[0] = scale3(rows[0], 1.0f / scale.x);
    skew.x = dot3(rows[0], rows[1]);
    rows[1] = subtractScaled3(rows[1], rows[0], skew.x);
    scale.y = length3(rows[1]);
    rows[1] = scale3(rows[1], 1.0f / scale.y);
    // Skew is stored relative to the scale because composeMatrix scales last. Rows (2, 0, 0) and
    // (3, 4, 0) give a dot product of 3 and scale.y = 4, so skew.x = 0.75; rebuilding gives 4 ×
    // (0.75, 1, 0) = (3, 4, 0).
    skew.x /= scale.y;
    skew.y = dot3(rows[0], rows[2]);
    rows[2] = subtractScaled3(rows[2], rows[0], skew.y);
    skew.z = dot3(rows[1], rows[2]);
    rows[2] = subtractScaled3(rows[2], rows[1], skew.z);
    scale.z = length3(rows[2]);
    rows[2] = scale3(rows[2], 1.0f / scale.z);
    skew.y /= scale.z;
    skew.z /= scale.z;

    // A left-handed basis: flip the axes so that the rotation is proper.
    parts.flipped = false;
    // A quaternion cannot hold a mirroring. Negating three rows changes the sign of the
    // determinant, and negating the scales cancels it in the product, so skew stays as it is. A
    // mirror in x ends as scale (-1, -1, -1) with a half turn about x.
    if (dot3(rows[0], cross3(rows[1], rows[2])) < 0.0f) {
        parts.flipped = true;
        scale = float4{-scale.x, -scale.y, -scale.z, scale.w};
        for (float4& row : rows) {
            row = scale3(row, -1.0f);
        }
    }
    parts.scale = scale;
    parts.skew = skew;
    parts.rotation = quaternionFromRows(rows);
    return true;
}

float4x4 composeMatrix(const DecomposedTransform& parts) {
    // M = scale × skew × rotation × translation × perspective, built from the
    // right.
    float4x4 m = identity4x4();
    for (int i = 0; i < 4; i++) {
        m[i][3] = parts.perspective[i];
    }
    const float t[3] = {parts.translation.x, parts.translation.y, parts.translation.z};
    for (int j = 0; j < 4; j++) {
        for (int k = 0; k < 3; k++) {
            // Multiplies by the translation in place: only row 3 changes, and it reads rows 0 to 2
            // before the rotation alters them.
            m[3][j] += t[k] * m[k][j];
        }
    }
    m = multiply(rotationFromQuaternion(parts.rotation), m);
    // The shears go in the order z, y, x. Row 2 must take its share of row 1 before skew.x changes
    // row 1, because decomposeMatrix measured skew.z against the orthonormal row. A zero skew
    // would only multiply by the identity.
    if (parts.skew.z != 0.0f) {
        float4x4 shear = identity4x4();
        shear[2][1] = parts.skew.z;
        m = multiply(shear, m);
    }
    if (parts.skew.y != 0.0f) {
        float4x4 shear = identity4x4();
        shear[2][0] = parts.skew.y;
        m = multiply(shear, m);
    }
    if (parts.skew.x != 0.0f) {
        float4x4 shear = identity4x4();
        shear[1][0] = parts.skew.x;
        m = multiply(shear, m);
    }
    // The flipped field is not read, since the negated scales already carry the mirroring.
    const float s[3] = {parts.scale.x, parts.scale.y, parts.scale.z};
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 4; j++) {
            m[i][j] *= s[i];
        }
    }
    return m;
}

DecomposedTransform lerpDecomposed(const DecomposedTransform& a, const DecomposedTransform& b, float t, const LerpDecomposedFlags& flags) {
    // Parts whose flag is off, and flipped, come from b.
    DecomposedTransform result = b;
    if (flags.translation) {
        result.translation = lerp4(a.translation, b.translation, t);
    }
    if (flags.scale) {
        // If just one input is flipped the scales have opposite signs and the blend passes through
        // 0.
        result.scale = lerp4(a.scale, b.scale, t);
    }
    if (flags.skew) {
        result.skew = lerp4(a.skew, b.skew, t);
    }
    if (flags.perspective) {
        result.perspective = lerp4(a.perspective, b.perspective, t);
    }
    if (flags.rotation) {
        const float4& qa = a.rotation;
        float4 qb = b.rotation;
        float cosine = qa.x * qb.x + qa.y * qb.y + qa.z * qb.z + qa.w * qb.w;
        // q and -q are the same rotation; negating one takes the shorter way round and keeps
        // opposite quaternions from cancelling to zero at t = 0.5.
        if (cosine <= 0.0f) {
            qb = float4{-qb.x, -qb.y, -qb.z, -qb.w};
            cosine = -cosine;
        }
        float weight = t;
        if (flags.spherical) {
            // Rounding can push the cosine slightly above 1, where acos would return NaN.
            const float theta = std::acos(std::clamp(cosine, -1.0f, 1.0f));
            const float sine = std::sin(theta);
            if (sine != 0.0f) {
                weight = std::sin(t * theta) / sine;
            }
        }
        result.rotation = normalize4(lerp4(qa, qb, weight));
    }
    // Set without reading the inputs' own valid fields, so the caller has to test those first.
    result.valid = true;
    return result;
}

} // namespace Ostrel
