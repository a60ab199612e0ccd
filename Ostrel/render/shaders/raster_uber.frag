#version 460
#extension GL_GOOGLE_include_directive : require
// The uber raster pixel stage: the RDP's pixel pipeline with the draw's
// render parameters read at run time. Texturing (tiles with mask, shift,
// clamp and mirror; point, bilinear or three-point filtering of the decoded
// texture; TLUT through the TMEM image), the one- or two-cycle combiner, the
// alpha compare with threshold or dither, the blender and the highlight.
//
// The blender's framebuffer reads are left to the fixed-function dual-source
// blend: the shader carries the colour as x + k × memory through the blender
// cycles and writes x / (1 − k) with 1 − k as the second output's alpha, so
// the pipeline's SRC1_ALPHA / INV_SRC1_ALPHA blend finishes it. Memory alpha
// (coverage) reads as full coverage.
#include "raster_sets.glsl"

layout(push_constant, scalar) uniform RasterParamsBlock { RasterParams raster; };

// On multisampled targets the varyings are read at the covered samples'
// centroid, so edge pixels never sample outside the primitive.
#ifdef MULTISAMPLED
layout(location = 0) centroid in vec2 inTexcoord;
layout(location = 1) centroid in vec4 inSmoothColor;
#else
layout(location = 0) in vec2 inTexcoord;
layout(location = 1) in vec4 inSmoothColor;
#endif
#ifndef NO_FLAT_COLOR
layout(location = 2) flat in vec4 inFlatColor;
#endif

layout(location = 0, index = 0) out vec4 outColor;
layout(location = 0, index = 1) out vec4 outBlend;

// Flag bits the raster programs read.
const uint FLAG_FLAT_SHADE = 1u << 4;      // shade from the provoking vertex
const uint FLAG_THREE_POINT = 1u << 5;     // three-point instead of bilinear filtering
const uint FLAG_TLUT = 1u << 6;            // texels index the palette in TMEM
const uint FLAG_TLUT_IA16 = 1u << 7;       // palette entries are IA16 (else RGBA16)

uint bits(uint word, int lo, int count) { return bitfieldExtract(word, lo, count); }

// ---- Texturing ---------------------------------------------------------------------

// The tile's texel coordinate along one axis after clamp, mirror and mask.
// v counts texels from the tile's upper-left corner.
int wrapCoord(int v, float ul, float lr, uint mask, uint cm, bool clampMode) {
    if (clampMode) {
        v = clamp(v, 0, max(int(floor((lr - ul) / 4.0)), 0));
    }
    if (mask != 0u) {
        const int m = int(mask);
        // Mirrored when the bit above the mask is set (negative indices too).
        if ((cm & 1u) != 0u && ((v >> findLSB(mask)) & 1) != 0) {
            v = ~v;
        }
        v &= m - 1;
    }
    return v;
}

vec4 palette(uint index, RDPTile tile, RenderFlags flags) {
    const uint address = 2048u + ((tile.palette * 16u + index) & 255u) * 8u;
    const uint hi = texelFetch(usampler1D(gTMEM[TEXTURE_INDEX(0)], gNearestClampClampSampler), int(address), 0).r;
    const uint lo = texelFetch(usampler1D(gTMEM[TEXTURE_INDEX(0)], gNearestClampClampSampler), int(address + 1u), 0).r;
    const uint v = (hi << 8) | lo;
    if ((flags & FLAG_TLUT_IA16) != 0u) {
        return vec4(vec3(float(v >> 8) / 255.0), float(v & 255u) / 255.0);
    }
    return vec4(float(v >> 11) / 31.0, float((v >> 6) & 31u) / 31.0, float((v >> 1) & 31u) / 31.0, float(v & 1u));
}

vec4 fetchTexel(uint tileIndex, ivec2 st, RenderFlags flags) {
    const RDPTile tile = RDPTiles[tileIndex];
    const GPUTile gpu = GPUTiles[tileIndex];
    const ivec2 c = ivec2(wrapCoord(st.x, tile.uls, tile.lrs, tile.masks, tile.cms, (tile.cms & 2u) != 0u),
        wrapCoord(st.y, tile.ult, tile.lrt, tile.maskt, tile.cmt, (tile.cmt & 2u) != 0u));
    const ivec2 size = max(ivec2(gpu.textureDimensions.xy), ivec2(1));
    const vec4 texel = texelFetch(sampler2D(gTextures[TEXTURE_INDEX(gpu.textureIndex)], gNearestClampClampSampler), clamp(c, ivec2(0), size - 1), 0);
    if ((flags & FLAG_TLUT) != 0u) {
        return palette(uint(texel.r * 255.0 + 0.5), tile, flags);
    }
    return texel;
}

// uv is the texture coordinate at the pixel's centre, corner the one at its
// top-left corner, where the RDP samples. Point sampling reads at the centre,
// which lies in the same texel unless the texture is minified, and keeps
// rounding at texel edges out of the way; filtering reads at the corner with
// the RDP's 5-bit fractions.
vec4 sampleTile(uint tileIndex, vec2 uv, vec2 corner, RenderFlags flags, uint filterMode) {
    const RDPTile tile = RDPTiles[tileIndex];
    // The upper-left corner is in 10.2, so it may hold a fraction of a texel.
    const vec2 upperLeft = vec2(tile.uls, tile.ult) / 4.0;
    if (filterMode == 0u) {
        return fetchTexel(tileIndex, ivec2(floor(uv * vec2(tile.shifts, tile.shiftt) - upperLeft)), flags);
    }
    const vec2 base = floor(corner * vec2(tile.shifts, tile.shiftt) * 32.0) / 32.0 - upperLeft;
    const ivec2 i = ivec2(floor(base));
    const vec2 f = base - vec2(i);
    const vec4 t00 = fetchTexel(tileIndex, i, flags);
    const vec4 t10 = fetchTexel(tileIndex, i + ivec2(1, 0), flags);
    const vec4 t01 = fetchTexel(tileIndex, i + ivec2(0, 1), flags);
    const vec4 t11 = fetchTexel(tileIndex, i + ivec2(1, 1), flags);
    if ((flags & FLAG_THREE_POINT) != 0u) {
        // The RDP's triangle filter: the lower-left or upper-right triangle.
        if (f.x + f.y < 1.0) {
            return t00 + f.x * (t10 - t00) + f.y * (t01 - t00);
        }
        return t11 + (1.0 - f.x) * (t01 - t11) + (1.0 - f.y) * (t10 - t11);
    }
    return mix(mix(t00, t10, f.x), mix(t01, t11, f.x), f.y);
}

// ---- Combiner ---------------------------------------------------------------------

struct Inputs {
    vec4 texel0;
    vec4 texel1;
    vec4 shade;
    float lodFraction;
    float noise;
    RDPParams params;
};

bool commonSource(uint s, vec4 combined, Inputs inp, out vec4 v) {
    switch (s) {
    case 0u: v = combined; return true;
    case 1u: v = inp.texel0; return true;
    case 2u: v = inp.texel1; return true;
    case 3u: v = inp.params.primColor; return true;
    case 4u: v = inp.shade; return true;
    case 5u: v = inp.params.envColor; return true;
    }
    v = vec4(0.0);
    return false;
}

float convertK(Inputs inp, int k) { return float(inp.params.convertK[k]) / 255.0; }

vec3 colorA(uint s, vec4 combined, Inputs inp) {
    vec4 v;
    if (commonSource(s, combined, inp, v)) return v.rgb;
    return s == 6u ? vec3(1.0) : s == 7u ? vec3(inp.noise) : vec3(0.0);
}

vec3 colorB(uint s, vec4 combined, Inputs inp) {
    vec4 v;
    if (commonSource(s, combined, inp, v)) return v.rgb;
    return s == 6u ? inp.params.keyCenter : s == 7u ? vec3(convertK(inp, 4)) : vec3(0.0);
}

vec3 colorC(uint s, vec4 combined, Inputs inp) {
    vec4 v;
    if (commonSource(s, combined, inp, v)) return v.rgb;
    switch (s) {
    case 6u: return inp.params.keyScale;
    case 7u: return vec3(combined.a);
    case 8u: return vec3(inp.texel0.a);
    case 9u: return vec3(inp.texel1.a);
    case 10u: return vec3(inp.params.primColor.a);
    case 11u: return vec3(inp.shade.a);
    case 12u: return vec3(inp.params.envColor.a);
    case 13u: return vec3(inp.lodFraction);
    case 14u: return vec3(inp.params.primLOD.x);
    case 15u: return vec3(convertK(inp, 5));
    }
    return vec3(0.0);
}

vec3 colorD(uint s, vec4 combined, Inputs inp) {
    vec4 v;
    if (commonSource(s, combined, inp, v)) return v.rgb;
    return s == 6u ? vec3(1.0) : vec3(0.0);
}

float alphaABD(uint s, vec4 combined, Inputs inp) {
    vec4 v;
    if (commonSource(s, combined, inp, v)) return v.a;
    return s == 6u ? 1.0 : 0.0;
}

float alphaC(uint s, vec4 combined, Inputs inp) {
    if (s == 0u) return inp.lodFraction;
    if (s == 6u) return inp.params.primLOD.x;
    vec4 v;
    return commonSource(s, combined, inp, v) && s != 7u ? v.a : 0.0;
}

vec4 runCycle(RenderParams rp, int cycle, vec4 combined, Inputs inp) {
    const uint w0 = rp.ccH;
    const uint w1 = rp.ccL;
    uvec4 c, a;
    if (cycle == 0) {
        c = uvec4(bits(w0, 20, 4), bits(w1, 28, 4), bits(w0, 15, 5), bits(w1, 15, 3));
        a = uvec4(bits(w0, 12, 3), bits(w1, 12, 3), bits(w0, 9, 3), bits(w1, 9, 3));
    } else {
        c = uvec4(bits(w0, 5, 4), bits(w1, 24, 4), bits(w0, 0, 5), bits(w1, 6, 3));
        a = uvec4(bits(w1, 21, 3), bits(w1, 3, 3), bits(w1, 18, 3), bits(w1, 0, 3));
    }
    const vec3 rgb = (colorA(c.x, combined, inp) - colorB(c.y, combined, inp)) * colorC(c.z, combined, inp) + colorD(c.w, combined, inp);
    const float alpha = (alphaABD(a.x, combined, inp) - alphaABD(a.y, combined, inp)) * alphaC(a.z, combined, inp) + alphaABD(a.w, combined, inp);
    return clamp(vec4(rgb, alpha), 0.0, 1.0);
}

// ---- Blender ----------------------------------------------------------------------

// A colour as x + k × memory.
struct Linear {
    vec3 x;
    float k;
};

Linear blendCycle(RenderParams rp, int cycle, Linear pixel, float pixelAlpha, Inputs inp) {
    const int base = cycle == 0 ? 18 : 16;
    const uint bSel = bits(rp.omL, base, 2);
    const uint mSel = bits(rp.omL, base + 4, 2);
    const uint aSel = bits(rp.omL, base + 8, 2);
    const uint pSel = bits(rp.omL, base + 12, 2);
    const float a = aSel == 0u ? pixelAlpha : aSel == 1u ? inp.params.fogColor.a : aSel == 2u ? inp.shade.a : 0.0;
    const float b = bSel == 0u ? 1.0 - a : bSel == 1u ? 1.0 : bSel == 2u ? 1.0 : 0.0;
    Linear sel[4];
    sel[0] = pixel;
    sel[1] = Linear(vec3(0.0), 1.0);
    sel[2] = Linear(inp.params.blendColor.rgb, 0.0);
    sel[3] = Linear(inp.params.fogColor.rgb, 0.0);
    const Linear p = sel[pSel];
    const Linear m = sel[mSel];
    if (a + b <= 0.0) {
        return p;
    }
    return Linear((p.x * a + m.x * b) / (a + b), (p.k * a + m.k * b) / (a + b));
}

float noiseAt(uvec2 pixel, uint frame) {
    uint h = pixel.x * 0x8da6b343u ^ pixel.y * 0xd8163841u ^ frame * 0xcb1ab31fu;
    h ^= h >> 15; h *= 0x2c1b3c6du; h ^= h >> 12;
    return float(h & 0xffu) / 255.0;
}

void main() {
    const RenderIndices indices = instanceRenderIndices[raster.renderIndex];
    const RenderParams rp = getRenderParams(raster.renderIndex);
    Inputs inp;
    inp.params = instanceRDPParams[indices.instanceIndex];
    inp.noise = noiseAt(uvec2(gl_FragCoord.xy), FrParams.frameCount);
    inp.lodFraction = inp.params.primLOD.x;
#ifdef NO_FLAT_COLOR
    inp.shade = inSmoothColor;
#else
    inp.shade = (rp.flags & FLAG_FLAT_SHADE) != 0u ? inFlatColor : inSmoothColor;
#endif
    const uint cycleType = bits(rp.omH, 20, 2);
    const bool twoCycle = cycleType == 1u;
    const bool copyMode = cycleType == 2u;
    // omH bits 12-13: the texture filter (0 point, 2 bilinear, 3 average).
    const uint filterMode = copyMode ? 0u : (bits(rp.omH, 12, 2) == 0u ? 0u : 1u);
    inp.texel0 = vec4(0.0);
    inp.texel1 = vec4(0.0);
    const vec2 corner = inTexcoord - 0.5 * (dFdx(inTexcoord) + dFdy(inTexcoord));
    if (indices.rdpTileCount > 0u) {
        inp.texel0 = sampleTile(indices.rdpTileIndex, inTexcoord, corner, rp.flags, filterMode);
        inp.texel1 = indices.rdpTileCount > 1u ? sampleTile(indices.rdpTileIndex + 1u, inTexcoord, corner, rp.flags, filterMode) : inp.texel0;
    }

    vec4 combined;
    if (copyMode) {
        combined = inp.texel0;
    } else {
        combined = runCycle(rp, 0, vec4(0.0), inp);
        if (twoCycle) {
            combined = runCycle(rp, 1, combined, inp);
        }
    }

    // Alpha compare: 1 against the blend colour's alpha, 3 against noise.
    const uint compare = bits(rp.omL, 0, 2);
    if ((compare == 1u && combined.a < inp.params.blendColor.a) || (compare == 3u && combined.a < inp.noise)) {
        discard;
    }

    Linear color = Linear(combined.rgb, 0.0);
    if ((rp.omL & 0x4000u) != 0u && !copyMode) {
        color = blendCycle(rp, 0, color, combined.a, inp);
        if (twoCycle) {
            color = blendCycle(rp, 1, color, combined.a, inp);
        }
    }

    if (indices.highlightColor != 0u) {
        const vec4 h = unpackUnorm4x8(indices.highlightColor).abgr;
        color.x = mix(color.x, h.rgb, h.a);
        color.k *= 1.0 - h.a;
    }

    const float keep = 1.0 - color.k;
    outColor = vec4(keep > 0.0 ? color.x / keep : vec3(0.0), combined.a);
    outBlend = vec4(0.0, 0.0, 0.0, keep);
}
