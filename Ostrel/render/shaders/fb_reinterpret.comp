#version 460
// fbReinterpret: a framebuffer image read back as the bytes the console
// holds for it and re-read with another pixel size and format, through a
// palette for colour-indexed destinations. Each destination pixel finds the
// source pixels whose bytes it covers, encodes them as the source format
// (dithered as the source framebuffer was), takes its own bits from them
// (the first pixel in the high bits, console order) and decodes those as the
// destination format. The palette is a TMEM image: 16-bit entries at 0x800
// and up, 8 bytes apart.
//
// The bytes are the console's, so the work is done in console pixels: at a
// larger resolution scale (resolutionScale output pixels per console pixel)
// each output pixel finds the console pixel it lies in, takes its bits from
// the source's console pixels as at the native resolution, and reads each of
// them at its own place inside that pixel, so that an image drawn at the
// native resolution and scaled gives the native result scaled. Dithering
// follows console positions. sampleScale (source pixels per destination
// pixel) is for the draws that sample the result.
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
#include "records.glsl"
#include "framebuffer_codec.glsl"

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant, scalar) uniform Constants {
    FbReinterpretCB cb;
};

layout(set = 0, binding = 1) uniform texture2D gInputColor;
layout(set = 0, binding = 2) uniform utexture1D gInputTLUT;
layout(set = 0, binding = 3) writeonly uniform image2D gOutput;

const uint FB_FMT_CI = 2u;

// The console value of source console pixel (sourceX, consoleRow), read at
// `within` output pixels from its left edge on output row `row`.
uint encodeSource(uint sourceX, float within, uint row, uint consoleRow) {
    ivec2 size = textureSize(gInputColor, 0);
    int texelX = int(floor(float(sourceX) * cb.resolutionScale.x + within));
    ivec2 texel = clamp(ivec2(texelX, int(row)), ivec2(0), size - 1);
    uvec2 origin = uvec2(floor(vec2(cb.ditherOffset) / cb.resolutionScale + 0.5));
    int dither = DitherPatternValue(cb.ditherPattern, uvec2(sourceX, consoleRow) + origin, cb.ditherRandomSeed);
    return Float4ToUINT(texelFetch(gInputColor, texel, 0), cb.srcFmt, cb.srcSiz, dither, cb.usesHDR);
}

uint paletteEntry(uint index) {
    uint address = (0x800u + index * 8u) & 0xFF8u;
    return (texelFetch(gInputTLUT, int(address), 0).r << 8) | texelFetch(gInputTLUT, int(address + 1u), 0).r;
}

void main() {
    uvec2 pixel = gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(pixel, cb.resolution))) {
        return;
    }
    // The console pixel this output pixel's centre lies in, and how far into
    // it the centre is.
    vec2 centre = vec2(pixel) + 0.5;
    uvec2 consolePixel = uvec2(floor(centre / cb.resolutionScale));
    float within = centre.x - float(consolePixel.x) * cb.resolutionScale.x;
    uint srcBits = 4u << cb.srcSiz;
    uint dstBits = 4u << cb.dstSiz;
    uint firstBit = consolePixel.x * dstBits;
    uint sourceX = firstBit / srcBits;
    uint value = 0u;
    if (dstBits <= srcBits) {
        uint shift = srcBits - dstBits - (firstBit % srcBits);
        uint source = encodeSource(sourceX, within, pixel.y, consolePixel.y);
        value = dstBits == 32u ? source : (source >> shift) & ((1u << dstBits) - 1u);
    } else {
        for (uint i = 0u; i < dstBits / srcBits; i++) {
            value = (value << srcBits) | (encodeSource(sourceX + i, within, pixel.y, consolePixel.y) & ((1u << srcBits) - 1u));
        }
    }

    vec4 color;
    if (cb.tlutFormat != 0u && cb.dstFmt == FB_FMT_CI && cb.dstSiz <= 1u) {
        uint entry = paletteEntry(value);
        color = cb.tlutFormat == 1u ? RGBA16ToFloat4(entry, cb.usesHDR) : UINT16ToFloat4(entry);
    } else {
        color = UINTToFloat4(value, cb.dstFmt, cb.dstSiz, cb.usesHDR);
    }
    imageStore(gOutput, ivec2(pixel), color);
}
