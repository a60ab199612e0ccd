/*
 * Computes a single vertex in plain scalar code, reading the workload's streams and records
 * without changing them. processVertex carries the position to the screen, builds a shared normal
 * if lighting or texture generation needs one, and then fills the colour, the fog alpha and the
 * texture coordinate. The order matters: world position feeds the lights, clip depth feeds the
 * fog, and later stages overwrite only their own colour channels. Indices from the streams are
 * used unchecked.
 */
#include "rsp_vertex_reference.h"

#include <algorithm>
#include <cmath>

namespace Ostrel::reference {

namespace {

struct Vec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

Vec3 operator+(Vec3 a, Vec3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec3 operator-(Vec3 a, Vec3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec3 operator*(Vec3 a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
float dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
float length(Vec3 a) {
    return std::sqrt(dot(a, a));
}
// A zero vector stays zero instead of being divided by its length. Its dot products are then 0, so
// such a normal or light direction adds no light.
Vec3 normalizeOrZero(Vec3 a) {
    const float len = length(a);
    return len > 0.0f ? a * (1.0f / len) : Vec3 {};
}
Vec3 vec3(const float3& v) {
    return {v.x, v.y, v.z};
}

// p × M for the row vector (p, w).
float4 transform(const float4& p, const float4x4& m) {
    float4 r;
    for (int j = 0; j < 4; j++) {
        r[j] = p.x * m[0][j] + p.y * m[1][j] + p.z * m[2][j] + p.w * m[3][j];
    }
    return r;
}

// Only the upper 3 x 3 part is used, because a direction must not pick up the translation in row
// 3.
Vec3 transform3(Vec3 n, const float4x4& m) {
    return {n.x * m[0][0] + n.y * m[1][0] + n.z * m[2][0], n.x * m[0][1] + n.y * m[1][1] + n.z * m[2][1],
        n.x * m[0][2] + n.y * m[1][2] + n.z * m[2][2]};
}

Vec3 lightVertex(const DrawData& in, Vec3 n, Vec3 worldPosition, std::uint32_t first, std::uint32_t count) {
    // The last record of the range is the ambient light, so count must be at least 1. With a count
    // of 1 the loop below does not run and the ambient colour is the result.
    Vec3 color = vec3(in.rspLights[first + count - 1].col);
    for (std::uint32_t k = 0; k + 1 < count; k++) {
        const RSPLight& light = in.rspLights[first + k];
        const Vec3 col = vec3(light.col);
        if (light.kc == 0) {
            color = color + col * std::max(dot(n, normalizeOrZero(vec3(light.posDir))), 0.0f);
        } else {
            const Vec3 delta = vec3(light.posDir) - worldPosition;
            const float d = length(delta);
            const Vec3 direction = d > 0.0f ? delta * (1.0f / d) : Vec3 {};
            // With kc 8, kl 2, kq 0 and d 64 the divisor is 8 + 8 = 16, which halves the light. At
            // distance 0 only kc remains, and this branch has it non-zero.
            const float attenuation = 8.0f / (float(light.kc) + float(light.kl) * d / 16.0f + float(light.kq) * d * d / 4096.0f);
            color = color + col * (std::max(dot(n, direction), 0.0f) * attenuation);
        }
    }
    return {std::min(color.x, 1.0f), std::min(color.y, 1.0f), std::min(color.z, 1.0f)};
}

} // namespace

RSPVertexOutput processVertex(const DrawData& in, std::uint32_t v, float curFrameWeight) {
    RSPVertexOutput out;
    const std::uint32_t viewProjIndex = in.viewProjIndices[v];
    const std::uint32_t worldIndex = in.worldIndices[v];
    const std::uint32_t fogIndex = in.fogIndices[v];
    const std::uint32_t lightIndex = in.lightIndices[v];
    const std::uint32_t lightCount = in.lightCounts[v];
    const std::uint32_t lookAtIndex = in.lookAtIndices[v];
    const float4x4& world = in.worldTransforms[worldIndex];

    // The fraction of the motion to undo: at weight 0.25 it is 0.75, so a position of 10 with
    // velocity 4 becomes 7. At weight 1 the recorded position is used as is.
    const float back = 1.0f - curFrameWeight;
    const float4 position {in.pos[v * 3] - in.vel[v * 3] * back, in.pos[v * 3 + 1] - in.vel[v * 3 + 1] * back,
        in.pos[v * 3 + 2] - in.vel[v * 3 + 2] * back, 1.0f};
    const float4 worldPosition = transform(position, world);
    const float4 clip = transform(worldPosition, in.viewProjTransforms[viewProjIndex]);
    const RSPViewport& viewport = in.rspViewports[viewProjIndex];
    out.position = {clip.x / clip.w * viewport.scale.x + viewport.translate.x, -clip.y / clip.w * viewport.scale.y + viewport.translate.y,
        clip.z / clip.w * viewport.scale.z + viewport.translate.z, clip.w};

    const std::uint8_t* bytes = &in.normColor[v * 4];
    out.color = {bytes[0] / 255.0f, bytes[1] / 255.0f, bytes[2] / 255.0f, bytes[3] / 255.0f};
    Vec3 n;
    // Without lights or a lookAt the normal stays zero and nothing below reads it.
    if (lightCount != 0 || lookAtIndex != 0) {
        // The same bytes serve as colour and normal: 0xFF is 1.0 as a colour but -1 as a normal
        // component.
        const Vec3 normal {float(std::int8_t(bytes[0])), float(std::int8_t(bytes[1])), float(std::int8_t(bytes[2]))};
        n = normalizeOrZero(transform3(normal, world));
    }
    if (lightCount != 0) {
        const Vec3 lit = lightVertex(in, n, {worldPosition.x, worldPosition.y, worldPosition.z}, lightIndex, lightCount);
        out.color.x = lit.x;
        out.color.y = lit.y;
        out.color.z = lit.z;
    }
    if (fogIndex != 0) {
        // The stream's index is one higher than the record's, which leaves 0 free to mean no fog.
        const RSPFog& fog = in.rspFogs[fogIndex - 1];
        out.color.w = std::clamp(clip.z / clip.w * fog.mul + fog.offset, 0.0f, 255.0f) / 255.0f;
    }

    float2 tc {in.tc[v * 2], in.tc[v * 2 + 1]};
    if ((lookAtIndex & 1) != 0) {
        // The index packs two flags under the record number: 7 means generated, linear, record 1.
        const RSPLookAt& lookAt = in.rspLookAts[lookAtIndex >> 2];
        const float d[2] = {dot(n, vec3(lookAt.x)), dot(n, vec3(lookAt.y))};
        float unit[2];
        for (int i = 0; i < 2; i++) {
            // Rounding can push the dot product of unit vectors just past 1, where acos would
            // return NaN, hence the clamp. Both forms give 0, 0.5 and 1 for d of -1, 0 and 1 and
            // differ in between.
            unit[i] = (lookAtIndex & 2) != 0 ? std::acos(std::clamp(-d[i], -1.0f, 1.0f)) / 3.14159265358979f : d[i] * 0.5f + 0.5f;
        }
        tc = {unit[0] * tc.x / 64.0f, unit[1] * tc.y / 64.0f};
    } else {
        tc = {tc.x - in.tcVel[v * 2] * back, tc.y - in.tcVel[v * 2 + 1] * back};
    }
    out.tc = tc;
    return out;
}

} // namespace Ostrel::reference
