#version 460
// rspProcess: a workload's recorded vertices transformed, lit, fogged and
// texture-mapped into the three vertex streams the raster pipelines draw.
// dstPos holds screen pixels (x, y down, z) and the clip w; dstTc texels;
// dstCol the shade colour. Positions and texture coordinates move back along
// their velocities to the frame's moment (curFrameWeight); the transforms
// arrive already interpolated.
#extension GL_GOOGLE_include_directive : require
#include "records.glsl"

layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

layout(push_constant, scalar) uniform Constants {
    RSPProcessCB cb;
};

layout(set = 0, binding = 1) uniform samplerBuffer srcPos;
layout(set = 0, binding = 2) uniform samplerBuffer srcVel;
layout(set = 0, binding = 3) uniform samplerBuffer srcTc;
layout(set = 0, binding = 4) uniform samplerBuffer srcTcVel;
layout(set = 0, binding = 5) uniform usamplerBuffer srcCol;
layout(set = 0, binding = 6) uniform isamplerBuffer srcNorm;
layout(set = 0, binding = 7) uniform usamplerBuffer srcViewProjIndices;
layout(set = 0, binding = 8) uniform usamplerBuffer srcWorldIndices;
layout(set = 0, binding = 9) uniform usamplerBuffer srcFogIndices;
layout(set = 0, binding = 10) uniform usamplerBuffer srcLightIndices;
layout(set = 0, binding = 11) uniform usamplerBuffer srcLightCounts;
layout(set = 0, binding = 12) uniform usamplerBuffer srcLookAtIndices;
layout(set = 0, binding = 13, scalar) readonly buffer Viewports { RSPViewport rspViewportVector[]; };
layout(set = 0, binding = 14, scalar) readonly buffer Fogs { RSPFog rspFogVector[]; };
layout(set = 0, binding = 15, scalar) readonly buffer Lights { RSPLight rspLightVector[]; };
layout(set = 0, binding = 16, scalar) readonly buffer LookAts { RSPLookAt rspLookAtVector[]; };
layout(set = 0, binding = 17, scalar) readonly buffer ViewProjTransforms { mat4 viewProjTransforms[]; };
layout(set = 0, binding = 18, scalar) readonly buffer WorldTransforms { mat4 worldTransforms[]; };
layout(set = 0, binding = 19, scalar) writeonly buffer DstPos { vec4 dstPos[]; };
layout(set = 0, binding = 20, scalar) writeonly buffer DstTc { vec2 dstTc[]; };
layout(set = 0, binding = 21, scalar) writeonly buffer DstCol { vec4 dstCol[]; };

#include "rsp_vertex.glsl"

vec3 fetch3(samplerBuffer source, uint v) {
    int i = int(v * 3u);
    return vec3(texelFetch(source, i).r, texelFetch(source, i + 1).r, texelFetch(source, i + 2).r);
}

vec2 fetch2(samplerBuffer source, uint v) {
    int i = int(v * 2u);
    return vec2(texelFetch(source, i).r, texelFetch(source, i + 1).r);
}

void main() {
    if (gl_GlobalInvocationID.x >= cb.vertexCount) {
        return;
    }
    uint v = cb.vertexStart + gl_GlobalInvocationID.x;
    uint viewProjIndex = texelFetch(srcViewProjIndices, int(v)).r;
    uint worldIndex = texelFetch(srcWorldIndices, int(v)).r;
    uint fogIndex = texelFetch(srcFogIndices, int(v)).r;
    uint lightIndex = texelFetch(srcLightIndices, int(v)).r;
    uint lightCount = texelFetch(srcLightCounts, int(v)).r;
    uint lookAtIndex = texelFetch(srcLookAtIndices, int(v)).r;

    mat4 world = worldTransforms[worldIndex];
    vec3 position = interpolatePosition(fetch3(srcPos, v), fetch3(srcVel, v), cb.curFrameWeight);
    vec4 worldPosition = world * vec4(position, 1.0);
    vec4 clip = viewProjTransforms[viewProjIndex] * worldPosition;
    dstPos[v] = clipToScreen(clip, rspViewportVector[viewProjIndex]);

    int c = int(v * 4u);
    vec4 color = vec4(texelFetch(srcCol, c).r, texelFetch(srcCol, c + 1).r, texelFetch(srcCol, c + 2).r, texelFetch(srcCol, c + 3).r) / 255.0;
    vec3 n = vec3(0.0);
    if (lightCount != 0u || lookAtIndex != 0u) {
        n = worldNormal(ivec3(texelFetch(srcNorm, c).r, texelFetch(srcNorm, c + 1).r, texelFetch(srcNorm, c + 2).r), world);
    }
    if (lightCount != 0u) {
        color.rgb = lightVertex(n, worldPosition.xyz, lightIndex, lightCount);
    }
    if (fogIndex != 0u) {
        color.a = fogAlpha(clip, rspFogVector[fogIndex - 1u]);
    }
    dstCol[v] = color;

    vec2 tc = fetch2(srcTc, v);
    if ((lookAtIndex & 1u) != 0u) {
        tc = generateTexcoord(n, rspLookAtVector[lookAtIndex >> 2], (lookAtIndex & 2u) != 0u, tc);
    } else {
        tc -= fetch2(srcTcVel, v) * (1.0 - cb.curFrameWeight);
    }
    dstTc[v] = tc;
}
