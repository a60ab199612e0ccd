#version 460
// fbChangesDiff (COMPARE) and fbChangesFull: framebuffer bytes uploaded from
// RDRAM into a change image (colour, or depth for format 5) and a byte image
// that marks the pixels to draw. With COMPARE only pixels that differ from the
// previous upload are marked, and counted; without it every pixel is.
#extension GL_GOOGLE_include_directive : require
#include "records.glsl"
#include "framebuffer_codec.glsl"

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant, scalar) uniform Constants {
    FbCommonCB cb;
};

layout(set = 0, binding = 1) uniform usamplerBuffer gNewInput;
layout(set = 0, binding = 2) uniform usamplerBuffer gCurInput;
layout(set = 0, binding = 3, scalar) buffer OutputCount {
    uint gOutputCount;
};

layout(set = 1, binding = 0) writeonly uniform image2D gOutputChangeColor;
layout(set = 1, binding = 1) writeonly uniform image2D gOutputChangeDepth;
layout(set = 1, binding = 2) writeonly uniform uimage2D gOutputChangeBoolean;

// The pixel's value in console order; a 4-bit pixel is one nibble of its
// byte, the high one first.
uint readPixel(usamplerBuffer source, uint pixelIndex) {
    if (cb.siz == 0u) {
        uint byteValue = texelFetch(source, int(pixelIndex >> 1)).r;
        return (pixelIndex & 1u) == 0u ? byteValue >> 4 : byteValue & 0xFu;
    }
    return EndianSwapUINT(texelFetch(source, int(pixelIndex)).r, cb.siz);
}

void main() {
    uvec2 pixel = gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(pixel, cb.resolution))) {
        return;
    }
    uvec2 position = pixel + cb.offset;
    uint pixelIndex = position.y * cb.resolution.x + position.x;
    uint value = readPixel(gNewInput, pixelIndex);
    bool changed = true;
#ifdef COMPARE
    changed = value != readPixel(gCurInput, pixelIndex);
    if (changed) {
        atomicAdd(gOutputCount, 1u);
    }
#endif
    if (cb.fmt == FB_FMT_DEPTH) {
        imageStore(gOutputChangeDepth, ivec2(pixel), vec4(Depth16ToFloat(value), 0.0, 0.0, 0.0));
    } else {
        imageStore(gOutputChangeColor, ivec2(pixel), UINTToFloat4(value, cb.fmt, cb.siz, cb.usesHDR));
    }
    imageStore(gOutputChangeBoolean, ivec2(pixel), uvec4(changed ? 1u : 0u));
}
