#version 460
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
// The uber raster pixel stage: the RDP's pixel pipeline with the draw's
// render parameters read at run time. Texturing (tiles with mask, shift,
// clamp and mirror; texels from the decoded texture or read straight from
// the raw TMEM image by the tile's format, size, line and address, with the
// TLUT; point, bilinear or three-point filtering; LOD and mip tile
// selection), the one- or two-cycle combiner, the alpha compare with
// threshold or dither, the blender with its coverage and the highlight.
//
// The blender's framebuffer reads are left to the fixed-function dual-source
// blend: the shader carries the colour as x + k × memory through the blender
// cycles and writes x / (1 − k) with 1 − k as the second output's alpha, so
// the pipeline's SRC1_ALPHA / INV_SRC1_ALPHA blend finishes it. The output
// alpha is the coverage the framebuffer keeps; the pipelines whose
// coverageWrap is set add the memory's coverage to it.
//
// Coverage: the GPU draws whole pixels, so every pixel drawn is fully
// covered, unless coverage times alpha leaves it none. Memory coverage
// (alpha) reads as full coverage in the blender.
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

// The draw-call builder's flag bits the pixel stage reads.
const uint FLAG_NO_DEPTH_CLIP = 1u << 1;      // else the geometry is clipped at the near and far planes
const uint FLAG_CULL_FRONT = 1u << 2;         // the geometry culls: front (clockwise) faces are dropped
const uint FLAG_SMOOTH_SHADE = 1u << 3;       // else shade from the provoking vertex
const uint FLAG_STANDARD_BILINEAR = 1u << 4;  // else filtered tiles use three-point filtering
const uint FLAG_SCALE_LOD = 1u << 28;         // LOD at the target's resolution, not the console's

// GPUTile flag: the texture is the raw TMEM image (bit 3, set only without a
// replacement), read texel by texel by the tile's format and addresses.
const uint GPU_TILE_RAW_TMEM = 1u << 3;

// The TMEM image the decoder reads (tmem.glsl), chosen per texel fetch.
uint tmemTextureIndex = 0u;
#define TMEM gTMEM[TEXTURE_INDEX(tmemTextureIndex)]
#include "tmem.glsl"

// A bit field of the render parameters (count < 32), with shifts and a mask:
// the raster shader specialiser evaluates those on the key's constants.
uint bits(uint word, int lo, int count) { return (word >> lo) & ((1u << count) - 1u); }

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

// One texel of a tile at wrapped coordinates: read from the raw TMEM image
// (with the TLUT of omH bits 14-15) or from the decoded texture, whose
// palette was applied when it was decoded.
vec4 fetchTexel(uint tileIndex, ivec2 st, RenderParams rp) {
    const RDPTile tile = RDPTiles[tileIndex];
    const GPUTile gpu = GPUTiles[tileIndex];
    const ivec2 c = ivec2(wrapCoord(st.x, tile.uls, tile.lrs, tile.masks, tile.cms, (tile.cms & 2u) != 0u),
        wrapCoord(st.y, tile.ult, tile.lrt, tile.maskt, tile.cmt, (tile.cmt & 2u) != 0u));
    if ((gpu.flags & GPU_TILE_RAW_TMEM) != 0u) {
        tmemTextureIndex = gpu.textureIndex;
        const uint tlut = (rp.omH & 0x8000u) != 0u ? (rp.omH & 0xC000u) : 0u;
        return vec4(decodeTMEMTexel(uint(c.x), uint(c.y), tile.fmt, tile.siz, tile.address, tile.stride, tlut, tile.palette)) / 255.0;
    }
    const ivec2 size = max(ivec2(gpu.textureDimensions.xy), ivec2(1));
    return texelFetch(sampler2D(gTextures[TEXTURE_INDEX(gpu.textureIndex)], gNearestClampClampSampler), clamp(c, ivec2(0), size - 1), 0);
}

// corner is the texture coordinate at the pixel's top-left corner, where
// the RDP samples. It becomes S10.5 after the tile's shift, less the tile's
// upper-left corner (10.2); the RDP's coordinates lie on that grid, so a
// float within 1/64 of a step below a grid point is taken as the point
// (interpolation error must not move a coordinate into the texel before).
// Point sampling reads the texel of the integer part, filtering the four
// around it with the 5-bit fraction.
vec4 sampleTile(uint tileIndex, vec2 corner, RenderParams rp, uint filterMode) {
    const RDPTile tile = RDPTiles[tileIndex];
    const vec2 fixedPoint = floor(corner * vec2(tile.shifts, tile.shiftt) * 32.0 + 1.0 / 64.0) - vec2(tile.uls, tile.ult) * 8.0;
    const ivec2 i = ivec2(floor(fixedPoint / 32.0));
    const vec2 f = (fixedPoint - vec2(i) * 32.0) / 32.0;
    if (filterMode == 0u) {
        return fetchTexel(tileIndex, i, rp);
    }
    const vec4 t00 = fetchTexel(tileIndex, i, rp);
    const vec4 t10 = fetchTexel(tileIndex, i + ivec2(1, 0), rp);
    const vec4 t01 = fetchTexel(tileIndex, i + ivec2(0, 1), rp);
    const vec4 t11 = fetchTexel(tileIndex, i + ivec2(1, 1), rp);
    if ((rp.flags & FLAG_STANDARD_BILINEAR) == 0u) {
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
    const uint w0 = rp.ccL;
    const uint w1 = rp.ccH;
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

// The blender's first colour input (P) of a cycle.
Linear blendP(RenderParams rp, int cycle, Linear pixel, Inputs inp) {
    const uint pSel = bits(rp.omL, cycle == 0 ? 30 : 28, 2);
    return pSel == 0u ? pixel : pSel == 1u ? Linear(vec3(0.0), 1.0) : Linear(pSel == 2u ? inp.params.blendColor.rgb : inp.params.fogColor.rgb, 0.0);
}

// (P × A + M × B) / (A + B); memory alpha (B = 1) reads as full coverage.
Linear blendCycle(RenderParams rp, int cycle, Linear pixel, float pixelAlpha, Inputs inp) {
    const int base = cycle == 0 ? 18 : 16;
    const uint bSel = bits(rp.omL, base, 2);
    const uint mSel = bits(rp.omL, base + 4, 2);
    const uint aSel = bits(rp.omL, base + 8, 2);
    const float a = aSel == 0u ? pixelAlpha : aSel == 1u ? inp.params.fogColor.a : aSel == 2u ? inp.shade.a : 0.0;
    const float b = bSel == 0u ? 1.0 - a : bSel == 1u ? 1.0 : bSel == 2u ? 1.0 : 0.0;
    const Linear p = blendP(rp, cycle, pixel, inp);
    const Linear m = mSel == 0u ? pixel : mSel == 1u ? Linear(vec3(0.0), 1.0) : Linear(mSel == 2u ? inp.params.blendColor.rgb : inp.params.fogColor.rgb, 0.0);
    if (a + b <= 0.0) {
        return p;
    }
    return Linear((p.x * a + m.x * b) / (a + b), (p.k * a + m.k * b) / (a + b));
}

// ---- LOD ----------------------------------------------------------------------------

struct Lod {
    uint tile0;      // the tile texel 0 reads
    uint tile1;      // the tile texel 1 reads
    float fraction;  // LOD_FRACTION, 8 bits over 256
};

// The RDP's level of detail: the largest texel step between neighbouring
// pixels in S10.5, raised to the primitive's minimum level; the level is the
// position of its highest whole bit and the fraction the next 8 bits (0 when
// magnified). With texture LOD (omH bit 16) the draw's tiles are the levels:
// texel 0 reads the level's tile, texel 1 the next one; a level at or past
// the last tile is distant (both read the last tile, fraction 255).
Lod levelOfDetail(vec2 dx, vec2 dy, RenderParams rp, RenderIndices indices, RDPParams params) {
    const float scale = (rp.flags & FLAG_SCALE_LOD) != 0u ? 1.0 : max(FbParams.resolutionScale.x, FbParams.resolutionScale.y);
    const float step = max(max(abs(dx.x), abs(dx.y)), max(abs(dy.x), abs(dy.y))) * scale;
    const uint d = max(uint(min(floor(step * 32.0), 32767.0)), uint(params.primLOD.y * 32.0 + 0.5));
    const bool magnify = d < 32u;
    uint level = magnify ? 0u : uint(findMSB(d >> 5));
    uint fraction = magnify ? 0u : ((d << 3) >> level) & 255u;
    Lod lod;
    lod.tile0 = indices.rdpTileIndex;
    lod.tile1 = indices.rdpTileIndex + (indices.rdpTileCount > 1u ? 1u : 0u);
    if ((rp.omH & (1u << 16)) != 0u && indices.rdpTileCount > 0u) {
        const uint last = indices.rdpTileCount - 1u;
        if (level >= last) {
            level = last;
            fraction = 255u;
        }
        lod.tile0 = indices.rdpTileIndex + level;
        lod.tile1 = indices.rdpTileIndex + min(level + 1u, last);
    }
    lod.fraction = float(fraction) / 256.0;
    return lod;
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
#ifdef NO_FLAT_COLOR
    inp.shade = inSmoothColor;
#else
    inp.shade = (rp.flags & FLAG_SMOOTH_SHADE) != 0u ? inSmoothColor : inFlatColor;
#endif
    const uint cycleType = bits(rp.omH, 20, 2);
    const bool twoCycle = cycleType == 1u;
    const bool copyMode = cycleType == 2u;
    // A specialised pipeline culls these faces; the uber pipelines cull
    // nothing, so their draws drop them here and both draw the same.
    if (!copyMode && (rp.flags & FLAG_CULL_FRONT) != 0u && gl_FrontFacing) {
        discard;
    }
    // Likewise depth clipping: a specialised pipeline clips a key's geometry
    // at the near and far planes (a microcode that clips nearer than its
    // near plane), the uber pipelines clip no depth, so their draws drop the
    // pixels whose depth lies outside the depth range, which is what
    // clipping would have removed.
    if ((rp.flags & FLAG_NO_DEPTH_CLIP) == 0u && (gl_FragCoord.z < 0.0 || gl_FragCoord.z > 1.0)) {
        discard;
    }
    // omH bits 12-13: the texture filter (0 point, 2 bilinear, 3 average).
    const uint filterMode = copyMode ? 0u : (bits(rp.omH, 12, 2) == 0u ? 0u : 1u);
    const vec2 dx = dFdx(inTexcoord);
    const vec2 dy = dFdy(inTexcoord);
    const vec2 corner = inTexcoord - 0.5 * (dx + dy);
    const Lod lod = levelOfDetail(dx, dy, rp, indices, inp.params);
    inp.lodFraction = lod.fraction;
    inp.texel0 = vec4(0.0);
    inp.texel1 = vec4(0.0);
    if (indices.rdpTileCount > 0u) {
        inp.texel0 = sampleTile(lod.tile0, corner, rp, filterMode);
        inp.texel1 = lod.tile1 != lod.tile0 ? sampleTile(lod.tile1, corner, rp, filterMode) : inp.texel0;
    }

    vec4 combined;
    if (copyMode) {
        combined = inp.texel0;
    } else {
        combined = runCycle(rp, 0, vec4(0.0), inp);
        if (twoCycle) {
            // The second cycle sees the texels the other way round.
            Inputs second = inp;
            second.texel0 = inp.texel1;
            second.texel1 = inp.texel0;
            combined = runCycle(rp, 1, combined, second);
        }
    }

    // Alpha compare: 1 against the blend colour's alpha, 3 against noise.
    const uint compare = bits(rp.omL, 0, 2);
    if ((compare == 1u && combined.a < inp.params.blendColor.a) || (compare == 3u && combined.a < inp.noise)) {
        discard;
    }

    // Coverage (omL), in eighths: CVG_X_ALPHA (bit 12) scales it by alpha,
    // ALPHA_CVG_SEL (bit 13) makes it the blender's pixel alpha.
    const float coverage = (rp.omL & (1u << 12)) != 0u ? floor(combined.a * 8.0) / 8.0 : 1.0;
    const float pixelAlpha = (rp.omL & (1u << 13)) != 0u ? coverage : combined.a;
    // With anti-aliasing (AA_EN, bit 3) a pixel left with no coverage is not
    // written: a cut-out texture's clear texels leave the framebuffer as it was.
    if (cycleType < 2u && (rp.omL & (1u << 3)) != 0u && coverage == 0.0) {
        discard;
    }

    // The first blender cycle of two always blends; the last one blends with
    // FORCE_BL and otherwise passes P, as on a fully covered pixel.
    Linear color = Linear(combined.rgb, 0.0);
    if (!copyMode) {
        if (twoCycle) {
            color = blendCycle(rp, 0, color, pixelAlpha, inp);
        }
        const int last = twoCycle ? 1 : 0;
        color = (rp.omL & 0x4000u) != 0u ? blendCycle(rp, last, color, pixelAlpha, inp) : blendP(rp, last, color, inp);
    }

    if (indices.highlightColor != 0u) {
        const vec4 h = unpackUnorm4x8(indices.highlightColor).abgr;
        color.x = mix(color.x, h.rgb, h.a);
        color.k *= 1.0 - h.a;
    }

    // The coverage kept (omL bits 8-9): clamp (memory + pixel, at most full)
    // and full write full coverage, as a whole pixel always fills it; wrap
    // and save add nothing to the memory's coverage (a whole pixel wraps
    // around to it) through the coverageWrap pipelines. Scaled by alpha,
    // clamp and wrap write the scaled coverage: the memory's is not added
    // for clamp, and wrap saturates instead of wrapping.
    const uint coverageDest = bits(rp.omL, 8, 2);
    const bool partial = (rp.omL & (1u << 12)) != 0u && coverageDest < 2u;
    const float outAlpha = copyMode ? combined.a : partial ? coverage : (coverageDest & 1u) != 0u ? 0.0 : 1.0;
    const float keep = 1.0 - color.k;
    outColor = vec4(keep > 0.0 ? color.x / keep : vec3(0.0), outAlpha);
    outBlend = vec4(0.0, 0.0, 0.0, keep);
}
