#version 460
// rspWorld: recorded vertices in world space for the frame's moment: the
// position, the normal (through the inverse-transposed world transform,
// normalised) and the motion since the previous frame's moment.
#extension GL_GOOGLE_include_directive : require
#include "records.glsl"

layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

layout(push_constant, scalar) uniform Constants {
    RSPWorldCB cb;
};

layout(set = 0, binding = 1) uniform samplerBuffer srcPos;
layout(set = 0, binding = 2) uniform samplerBuffer srcVel;
layout(set = 0, binding = 3) uniform isamplerBuffer srcNorm;
layout(set = 0, binding = 4) uniform usamplerBuffer srcIndices;
layout(set = 0, binding = 5, scalar) readonly buffer WorldMats { mat4 worldMats[]; };
layout(set = 0, binding = 6, scalar) readonly buffer InvTWorldMats { mat4 invTWorldMats[]; };
layout(set = 0, binding = 7, scalar) readonly buffer PrevWorldMats { mat4 prevWorldMats[]; };
layout(set = 0, binding = 8, scalar) writeonly buffer DstPos { vec4 dstPos[]; };
layout(set = 0, binding = 9, scalar) writeonly buffer DstNorm { vec4 dstNorm[]; };
layout(set = 0, binding = 10, scalar) writeonly buffer DstVel { vec4 dstVel[]; };

vec3 fetch3(samplerBuffer source, uint v) {
    int i = int(v * 3u);
    return vec3(texelFetch(source, i).r, texelFetch(source, i + 1).r, texelFetch(source, i + 2).r);
}

void main() {
    if (gl_GlobalInvocationID.x >= cb.vertexCount) {
        return;
    }
    uint v = cb.vertexStart + gl_GlobalInvocationID.x;
    uint index = texelFetch(srcIndices, int(v)).r;
    vec3 position = fetch3(srcPos, v);
    vec3 velocity = fetch3(srcVel, v);
    vec4 current = worldMats[index] * vec4(position - velocity * (1.0 - cb.curFrameWeight), 1.0);
    vec4 previous = prevWorldMats[index] * vec4(position - velocity * (1.0 - cb.prevFrameWeight), 1.0);
    int c = int(v * 4u);
    vec3 n = mat3(invTWorldMats[index]) * vec3(texelFetch(srcNorm, c).r, texelFetch(srcNorm, c + 1).r, texelFetch(srcNorm, c + 2).r);
    float len = length(n);
    dstPos[v] = current;
    dstNorm[v] = vec4(len > 0.0 ? n / len : vec3(0.0), 0.0);
    dstVel[v] = vec4(current.xyz - previous.xyz, 0.0);
}
