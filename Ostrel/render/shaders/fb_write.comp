#version 460
// fbWriteColor, fbWriteDepth and fbWriteDepthMS (DEPTH, MULTISAMPLED): a
// render target encoded into framebuffer pixels in console order, one
// element of the output view per pixel (two 4-bit pixels share a byte, written
// by the thread of the even one). Colour pixels of 16-bit RGBA are dithered
// with the framebuffer's pattern; depth pixels take the first sample.
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
#include "records.glsl"
#include "framebuffer_codec.glsl"

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant, scalar) uniform Constants {
    FbCommonCB cb;
};

layout(set = 0, binding = 1) writeonly uniform uimageBuffer gOutput;
#ifdef MULTISAMPLED
layout(set = 1, binding = 0) uniform texture2DMS gInput;
#else
layout(set = 1, binding = 0) uniform texture2D gInput;
#endif

// Level 0, or sample 0 of a multisampled target.
vec4 readInput(uvec2 position) {
    return texelFetch(gInput, ivec2(position), 0);
}

uint encode(uvec2 position) {
#ifdef DEPTH
    return FloatToDepth16(readInput(position).r);
#else
    int dither = DitherPatternValue(cb.ditherPattern, position, cb.ditherRandomSeed);
    return Float4ToUINT(readInput(position), cb.fmt, cb.siz, dither, cb.usesHDR);
#endif
}

void main() {
    uvec2 pixel = gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(pixel, cb.resolution))) {
        return;
    }
    uvec2 position = pixel + cb.offset;
    uint pixelIndex = position.y * cb.resolution.x + position.x;
    if (cb.siz == 0u) {
        if ((position.x & 1u) != 0u) {
            return;
        }
        uint high = encode(position) & 0xFu;
        uint low = position.x + 1u < cb.offset.x + cb.resolution.x ? encode(position + uvec2(1u, 0u)) & 0xFu : 0u;
        imageStore(gOutput, int(pixelIndex >> 1), uvec4((high << 4) | low));
        return;
    }
    imageStore(gOutput, int(pixelIndex), uvec4(EndianSwapUINT(encode(position), cb.siz)));
}
