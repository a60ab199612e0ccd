#include "rsp_vertex_reference.h"

#include <algorithm>
#include <cmath>
#include <random>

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

Vec3 transform3(Vec3 n, const float4x4& m) {
    return {n.x * m[0][0] + n.y * m[1][0] + n.z * m[2][0], n.x * m[0][1] + n.y * m[1][1] + n.z * m[2][1],
        n.x * m[0][2] + n.y * m[1][2] + n.z * m[2][2]};
}

Vec3 lightVertex(const DrawData& in, Vec3 n, Vec3 worldPosition, std::uint32_t first, std::uint32_t count) {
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
            const float attenuation = 8.0f / (float(light.kc) + float(light.kl) * d / 16.0f + float(light.kq) * d * d / 4096.0f);
            color = color + col * (std::max(dot(n, direction), 0.0f) * attenuation);
        }
    }
    return {std::min(color.x, 1.0f), std::min(color.y, 1.0f), std::min(color.z, 1.0f)};
}

// Row-vector matrices of the generated input.
float4x4 identity() {
    float4x4 m;
    for (int i = 0; i < 4; i++) {
        m[i][i] = 1.0f;
    }
    return m;
}

// Row-vector perspective: w = −z.
float4x4 perspective(float f, float a, float b) {
    float4x4 m;
    m[0][0] = f;
    m[1][1] = f;
    m[2][2] = a;
    m[2][3] = -1.0f;
    m[3][2] = b;
    return m;
}

// A rotation about y by `angle`, scaled by `scale`, moved by (tx, ty, tz).
float4x4 rotationY(float angle, float scale, float tx, float ty, float tz) {
    float4x4 m = identity();
    m[0][0] = std::cos(angle) * scale;
    m[0][2] = -std::sin(angle) * scale;
    m[1][1] = scale;
    m[2][0] = std::sin(angle) * scale;
    m[2][2] = std::cos(angle) * scale;
    m[3] = {tx, ty, tz, 1.0f};
    return m;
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
    if (lightCount != 0 || lookAtIndex != 0) {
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
        const RSPFog& fog = in.rspFogs[fogIndex - 1];
        out.color.w = std::clamp(clip.z / clip.w * fog.mul + fog.offset, 0.0f, 255.0f) / 255.0f;
    }

    float2 tc {in.tc[v * 2], in.tc[v * 2 + 1]};
    if ((lookAtIndex & 1) != 0) {
        const RSPLookAt& lookAt = in.rspLookAts[lookAtIndex >> 2];
        const float d[2] = {dot(n, vec3(lookAt.x)), dot(n, vec3(lookAt.y))};
        float unit[2];
        for (int i = 0; i < 2; i++) {
            unit[i] = (lookAtIndex & 2) != 0 ? std::acos(std::clamp(-d[i], -1.0f, 1.0f)) / 3.14159265358979f : d[i] * 0.5f + 0.5f;
        }
        tc = {unit[0] * tc.x / 64.0f, unit[1] * tc.y / 64.0f};
    } else {
        tc = {tc.x - in.tcVel[v * 2] * back, tc.y - in.tcVel[v * 2 + 1] * back};
    }
    out.tc = tc;
    return out;
}

DrawData vertexInput(std::uint32_t count) {
    DrawData in;
    in.rspViewports = {{{160.0f, 120.0f, 0.5f}, {160.0f, 120.0f, 0.5f}}, {{80.0f, 60.0f, 0.25f}, {100.0f, 70.0f, 0.5f}}};
    in.viewProjTransforms = {perspective(1.5f, -1.02f, -0.2f), perspective(0.9f, -1.1f, -0.5f)};
    in.worldTransforms = {identity(), rotationY(0.7f, 1.3f, 0.5f, -0.25f, -6.0f)};
    in.rspFogs = {{12800.0f, -12288.0f}, {640.0f, 100.0f}};
    in.rspLights = {
        // Two directional lights and an ambient one.
        {{60.0f, -20.0f, 90.0f}, {0.5f, 0.25f, 0.125f}, {0.5f, 0.25f, 0.125f}, 0, 0, 0},
        {{-100.0f, 30.0f, 10.0f}, {0.2f, 0.6f, 0.3f}, {0.2f, 0.6f, 0.3f}, 0, 0, 0},
        {{0.0f, 0.0f, 0.0f}, {0.1f, 0.05f, 0.2f}, {0.1f, 0.05f, 0.2f}, 0, 0, 0},
        // A point light and an ambient one.
        {{2.0f, 1.0f, -3.0f}, {0.9f, 0.8f, 0.7f}, {0.9f, 0.8f, 0.7f}, 8, 40, 12},
        {{0.0f, 0.0f, 0.0f}, {0.05f, 0.05f, 0.05f}, {0.05f, 0.05f, 0.05f}, 0, 0, 0},
    };
    in.rspLookAts = {{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}}, {{0.6f, 0.8f, 0.0f}, {0.0f, 0.6f, -0.8f}}};

    std::mt19937 random(99);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (std::uint32_t v = 0; v < count; v++) {
        in.pos.insert(in.pos.end(), {unit(random) * 2.0f, unit(random) * 2.0f, -4.0f + unit(random)});
        in.vel.insert(in.vel.end(), {unit(random) * 0.1f, unit(random) * 0.1f, unit(random) * 0.1f});
        in.tc.insert(in.tc.end(), {unit(random) * 64.0f, unit(random) * 64.0f});
        in.tcVel.insert(in.tcVel.end(), {unit(random), unit(random)});
        for (int i = 0; i < 4; i++) {
            in.normColor.push_back(std::uint8_t(random()));
        }
        // Every mix of the per-vertex switches across the vertices.
        in.viewProjIndices.push_back(std::uint16_t(v % 2));
        in.worldIndices.push_back(std::uint16_t((v / 2) % 2));
        in.fogIndices.push_back(std::uint16_t(v % 3));
        const std::uint32_t lighting = (v / 3) % 3;
        in.lightIndices.push_back(lighting == 2 ? 3 : 0);
        in.lightCounts.push_back(lighting == 0 ? 0 : lighting == 1 ? 3 : 2);
        const std::uint32_t texgen = (v / 9) % 3;
        in.lookAtIndices.push_back(std::uint16_t(texgen == 0 ? 0 : (((v / 27) % 2) << 2) | 1 | (texgen == 2 ? 2 : 0)));
        if (texgen != 0) {
            in.tc[v * 2] = 1984.0f;
            in.tc[v * 2 + 1] = 992.0f;
        }
    }
    return in;
}

} // namespace Ostrel::reference
