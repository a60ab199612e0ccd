#version 460
#extension GL_GOOGLE_include_directive : require
// The post-blend noise passes: a second draw of the geometry that adds
// (NOISE_PASS 1) or takes away (2 and 3, the negative half) a small per-pixel
// noise, whose strength the frame parameters give.
#define TEXTURE_ARRAY_SIZE 32
#include "raster_sets.glsl"

layout(push_constant, scalar) uniform RasterParamsBlock { RasterParams raster; };
layout(location = 0) out vec4 outColor;

float noise(uvec2 pixel, uint frame) {
    uint h = pixel.x * 0x8da6b343u ^ pixel.y * 0xd8163841u ^ frame * 0xcb1ab31fu;
    h ^= h >> 15; h *= 0x2c1b3c6du; h ^= h >> 12;
    return float(h & 0xffu) / 255.0;
}

void main() {
    const float n = noise(uvec2(gl_FragCoord.xy), FrParams.frameCount) * FrParams.ditherNoiseStrength / 32.0;
#if NOISE_PASS == 1
    outColor = vec4(n, n, n, 0.0);
#elif NOISE_PASS == 2
    outColor = vec4(n * 0.5, n * 0.5, n * 0.5, 0.0);
#else
    outColor = vec4(1.0 / 64.0 - n * 0.5, 1.0 / 64.0 - n * 0.5, 1.0 / 64.0 - n * 0.5, 0.0);
#endif
}
