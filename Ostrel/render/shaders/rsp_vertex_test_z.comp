#version 460
// rspVertexTestZ and rspVertexTestZMS (MULTISAMPLED): whether the test vertex
// lies in front of the background depth at its screen position decides
// whether the triangles of its group are drawn: their face indices are copied
// into the drawn index list, or replaced by index 0 (degenerate triangles
// that cover nothing) so that no stale index is drawn.
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
#include "records.glsl"

layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;

layout(push_constant, scalar) uniform Constants {
    RSPVertexTestZCB cb;
};

layout(set = 0, binding = 1, scalar) readonly buffer ScreenPos { vec4 screenPos[]; };
layout(set = 0, binding = 2, scalar) readonly buffer SrcFaceIndices { uint srcFaceIndices[]; };
layout(set = 0, binding = 3, scalar) writeonly buffer DstFaceIndices { uint dstFaceIndices[]; };

layout(set = 1, binding = 0, scalar) uniform FbParamsBlock { FramebufferParams FbParams; };
layout(set = 1, binding = 1) uniform texture2D gColor;
#ifdef MULTISAMPLED
layout(set = 1, binding = 2) uniform texture2DMS gBackgroundDepth;
#else
layout(set = 1, binding = 2) uniform texture2D gBackgroundDepth;
#endif

void main() {
    vec4 position = screenPos[cb.vertexIndex];
#ifdef MULTISAMPLED
    ivec2 size = textureSize(gBackgroundDepth);
#else
    ivec2 size = textureSize(gBackgroundDepth, 0);
#endif
    ivec2 pixel = clamp(ivec2(floor(position.xy * cb.resolutionScale)), ivec2(0), size - 1);
    // Level 0, or the first sample.
    float depth = texelFetch(gBackgroundDepth, pixel, 0).r;
    bool visible = position.z <= depth;
    for (uint i = 0u; i < cb.indexCount; i++) {
        dstFaceIndices[cb.dstIndexStart + i] = visible ? srcFaceIndices[cb.srcIndexStart + i] : 0u;
    }
}
