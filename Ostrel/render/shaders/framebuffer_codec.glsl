// The console's framebuffer pixels: byte order, decoders and encoders per
// pixel size and format, the 16-bit depth and the RDP's dither patterns.
//
// Framebuffer bytes reach the GPU in the console's byte order (the CPU
// reverses each host word on the way), read through formatted views of one
// element per pixel: R8_UINT for 4- and 8-bit pixels, R16_UINT for 16-bit,
// R32_UINT for 32-bit. Formats: 0 RGBA, 2 CI, 3 IA, 4 I, and 5 for an image
// last written as depth (16-bit depth words). Colour alpha in a 16-bit RGBA
// pixel is one coverage bit: set it reads as full coverage, 7 units of the
// target's precision (7 / 255, or 7 / 65535 with high-precision colour).
#ifndef OSTREL_FRAMEBUFFER_CODEC_GLSL
#define OSTREL_FRAMEBUFFER_CODEC_GLSL

const uint FB_FMT_RGBA = 0u;
const uint FB_FMT_IA = 3u;
const uint FB_FMT_DEPTH = 5u;

// ---- Byte order --------------------------------------------------------------

uint EndianSwapUINT16(uint value) {
    return ((value & 0xFFu) << 8) | ((value >> 8) & 0xFFu);
}

uint EndianSwapUINT32(uint value) {
    return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

// An element of a formatted view of pixel size `siz` in the console's order,
// or the other way round (the swap is its own inverse).
uint EndianSwapUINT(uint value, uint siz) {
    if (siz == 2u) {
        return EndianSwapUINT16(value);
    } else if (siz == 3u) {
        return EndianSwapUINT32(value);
    }
    return value;
}

// ---- Decoders ------------------------------------------------------------------

float coverageUnit(uint usesHDR) {
    return usesHDR != 0u ? 1.0 / 65535.0 : 1.0 / 255.0;
}

vec4 I4ToFloat4(uint value) {
    return vec4(float(value & 0xFu) * 17.0 / 255.0);
}

vec4 I8ToFloat4(uint value) {
    return vec4(float(value & 0xFFu) / 255.0);
}

// Intensity in the high byte, alpha in the low one.
vec4 UINT16ToFloat4(uint value) {
    float i = float((value >> 8) & 0xFFu) / 255.0;
    return vec4(i, i, i, float(value & 0xFFu) / 255.0);
}

vec4 RGBA32ToFloat4(uint value) {
    return vec4(float(value >> 24), float((value >> 16) & 0xFFu), float((value >> 8) & 0xFFu), float(value & 0xFFu)) / 255.0;
}

vec4 UINT32ToFloat4(uint value) {
    return RGBA32ToFloat4(value);
}

float expand5(uint c) {
    return float((c << 3) | (c >> 2)) / 255.0;
}

vec4 RGBA16ToFloat4(uint value, uint usesHDR) {
    return vec4(expand5(value >> 11), expand5((value >> 6) & 31u), expand5((value >> 1) & 31u),
                (value & 1u) != 0u ? 7.0 * coverageUnit(usesHDR) : 0.0);
}

// A pixel value of the console (already in console order) as a colour.
vec4 UINTToFloat4(uint value, uint fmt, uint siz, uint usesHDR) {
    if (siz == 0u) {
        return I4ToFloat4(value);
    } else if (siz == 1u) {
        return I8ToFloat4(value);
    } else if (siz == 2u) {
        return fmt == FB_FMT_RGBA ? RGBA16ToFloat4(value, usesHDR) : UINT16ToFloat4(value);
    }
    return fmt == FB_FMT_RGBA ? RGBA32ToFloat4(value) : UINT32ToFloat4(value);
}

// The console's 16-bit depth: a 3-bit exponent above an 11-bit mantissa (the
// two low bits are dz), decoded to the 18-bit depth and scaled to 0..1.
float Depth16ToFloat(uint value) {
    uint e = (value >> 13) & 7u;
    uint m = (value >> 2) & 0x7FFu;
    uint z = (m << uint(max(6 - int(e), 0))) - (0x40000u >> e) + 0x40000u;
    return float(z) / 262143.0;
}

// ---- Encoders ------------------------------------------------------------------

uint FloatToUINT8(float value) {
    return uint(clamp(value, 0.0, 1.0) * 255.0 + 0.5);
}

// The red channel.
uint Float4ToUINT8(vec4 color) {
    return FloatToUINT8(color.r);
}

uint Float4ToUINT16(vec4 color) {
    return (FloatToUINT8(color.r) << 8) | FloatToUINT8(color.a);
}

uint Float4ToRGBA32(vec4 color) {
    return (FloatToUINT8(color.r) << 24) | (FloatToUINT8(color.g) << 16) | (FloatToUINT8(color.b) << 8) | FloatToUINT8(color.a);
}

uint Float4ToUINT32(vec4 color) {
    return Float4ToRGBA32(color);
}

// 8 bits to 5 as the RDP does it: with a dither value d (0..7) the channel
// goes up one step when its three low bits exceed d; d < 0 truncates.
uint ditherTo5(uint c8, int d) {
    if (d >= 0 && int(c8 & 7u) > d) {
        c8 = min(c8 + 8u, 255u);
    }
    return c8 >> 3;
}

uint Float4ToRGBA16(vec4 color, int dither, uint usesHDR) {
    uint r = ditherTo5(FloatToUINT8(color.r), dither);
    uint g = ditherTo5(FloatToUINT8(color.g), dither);
    uint b = ditherTo5(FloatToUINT8(color.b), dither);
    // Coverage of four units or more keeps the bit.
    float units = clamp(color.a, 0.0, 1.0) / coverageUnit(usesHDR);
    uint a = units >= 3.5 ? 1u : 0u;
    return (r << 11) | (g << 6) | (b << 1) | a;
}

uint Float4ToUINT(vec4 color, uint fmt, uint siz, int dither, uint usesHDR) {
    if (siz == 0u) {
        return FloatToUINT8(color.r) >> 4;
    } else if (siz == 1u) {
        return Float4ToUINT8(color);
    } else if (siz == 2u) {
        return fmt == FB_FMT_RGBA ? Float4ToRGBA16(color, dither, usesHDR) : Float4ToUINT16(color);
    }
    return fmt == FB_FMT_RGBA ? Float4ToRGBA32(color) : Float4ToUINT32(color);
}

// 0..1 depth to the console's 16-bit depth (dz 0): the 18-bit depth's
// leading ones give the exponent, the next 11 bits the mantissa.
uint FloatToDepth16(float depth) {
    uint z = uint(clamp(depth, 0.0, 1.0) * 262143.0 + 0.5);
    uint e = 0u;
    while (e < 7u && (z & (0x20000u >> e)) != 0u) {
        e++;
    }
    uint m = e < 7u ? (z >> (6u - min(e, 6u))) & 0x7FFu : z & 0x7FFu;
    return (e << 13) | (m << 2);
}

// ---- Dithering ------------------------------------------------------------------

const int DitherPatternMagicSquare[16] = int[16](0, 6, 1, 7, 4, 2, 5, 3, 3, 5, 2, 4, 7, 1, 6, 0);
const int DitherPatternBayer[16] = int[16](0, 4, 1, 5, 6, 2, 7, 3, 1, 5, 0, 4, 7, 3, 6, 2);

const uint DITHER_MAGIC_SQUARE = 0u;
const uint DITHER_BAYER = 1u;
const uint DITHER_NOISE = 2u;

// A well-mixed 32-bit value of a pixel and a seed.
uint initRand(uvec2 pixel, uint seed) {
    uint h = seed * 0x9E3779B9u ^ (pixel.x * 0x85EBCA6Bu) ^ (pixel.y * 0xC2B2AE35u);
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

int DitherPatternIndex(uvec2 pixel) {
    return int((pixel.y & 3u) * 4u + (pixel.x & 3u));
}

// The dither value 0..7 of a pixel, or -1 for no dithering (pattern 3).
int DitherPatternValue(uint pattern, uvec2 pixel, uint seed) {
    if (pattern == DITHER_MAGIC_SQUARE) {
        return DitherPatternMagicSquare[DitherPatternIndex(pixel)];
    } else if (pattern == DITHER_BAYER) {
        return DitherPatternBayer[DitherPatternIndex(pixel)];
    } else if (pattern == DITHER_NOISE) {
        return int(initRand(pixel, seed) & 7u);
    }
    return -1;
}

#endif
