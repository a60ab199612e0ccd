/*
 * Computes one pixel's colour in floats on the CPU. shadePixel is the main path: it runs the
 * combiner, compares alpha, derives coverage, blends and stores the kept coverage as alpha.
 * Texturing is a separate path whose colours the caller passes in as inputs: levelOfDetail picks
 * the tiles, and sampleTile turns coordinates into fixed point, wraps them, reads texels or TMEM
 * and filters. The functions share no state, so they can be called in any order.
 */
#include "rdp_pixel_reference.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace Ostrel::reference {

namespace {

// Both ends are inclusive, so 23, 20 names a four-bit field. The field must be narrower than 32
// bits, because shifting 1u by 32 is undefined.
std::uint32_t bits(std::uint32_t word, unsigned hi, unsigned lo) {
    return (word >> lo) & ((1u << (hi - lo + 1)) - 1);
}

struct CycleSelectors {
    std::uint32_t a, b, c, d;     // colour
    std::uint32_t aa, ab, ac, ad; // alpha
};

// The two cycles' selectors of the combine words.
CycleSelectors selectors(const RenderParams& p, int cycle) {
    const std::uint32_t w0 = p.ccL;
    const std::uint32_t w1 = p.ccH;
    if (cycle == 0) {
        // These positions mirror encodeCombiner and must change with it. A cycle's fields are
        // split over both words: here colour a comes from w0 and colour b from w1.
        return {bits(w0, 23, 20), bits(w1, 31, 28), bits(w0, 19, 15), bits(w1, 17, 15), bits(w0, 14, 12), bits(w1, 14, 12), bits(w0, 11, 9),
            bits(w1, 11, 9)};
    }
    return {bits(w0, 8, 5), bits(w1, 27, 24), bits(w0, 4, 0), bits(w1, 8, 6), bits(w1, 23, 21), bits(w1, 5, 3), bits(w1, 20, 18),
        bits(w1, 2, 0)};
}

float4 splat(float v) {
    return {v, v, v, v};
}

float convertK(const RDPParams& params, int k) {
    return float(params.convertK[k]) / 255.0f;
}

// Shared sources 0..5: combined, texel 0, texel 1, primitive, shade, environment.
bool common(std::uint32_t s, const float4& combined, const RDPPixelInputs& in, float4& out) {
    // A false return leaves out unwritten and tells the caller to use its own table, since
    // selectors from 6 up differ between the combiner's inputs.
    switch (s) {
    case 0:
        out = combined;
        return true;
    case 1:
        out = in.texel0;
        return true;
    case 2:
        out = in.texel1;
        return true;
    case 3:
        out = in.params.primColor;
        return true;
    case 4:
        out = in.shade;
        return true;
    case 5:
        out = in.params.envColor;
        return true;
    default:
        return false;
    }
}

float4 colorA(std::uint32_t s, const float4& combined, const RDPPixelInputs& in) {
    float4 v;
    if (common(s, combined, in, v)) {
        return v;
    }
    return s == 6 ? splat(1.0f) : s == 7 ? splat(in.noise) : splat(0.0f);
}

float4 colorB(std::uint32_t s, const float4& combined, const RDPPixelInputs& in) {
    float4 v;
    if (common(s, combined, in, v)) {
        return v;
    }
    if (s == 6) {
        return {in.params.keyCenter.x, in.params.keyCenter.y, in.params.keyCenter.z, 0.0f};
    }
    return s == 7 ? splat(convertK(in.params, 4)) : splat(0.0f);
}

float4 colorC(std::uint32_t s, const float4& combined, const RDPPixelInputs& in) {
    float4 v;
    if (common(s, combined, in, v)) {
        return v;
    }
    switch (s) {
    case 6:
        return {in.params.keyScale.x, in.params.keyScale.y, in.params.keyScale.z, 0.0f};
    case 7:
        return splat(combined.w);
    case 8:
        return splat(in.texel0.w);
    case 9:
        return splat(in.texel1.w);
    case 10:
        return splat(in.params.primColor.w);
    case 11:
        return splat(in.shade.w);
    case 12:
        return splat(in.params.envColor.w);
    case 13:
        return splat(in.lodFraction);
    case 14:
        return splat(in.params.primLOD.x);
    case 15:
        return splat(convertK(in.params, 5));
    default:
        return splat(0.0f);
    }
}

float4 colorD(std::uint32_t s, const float4& combined, const RDPPixelInputs& in) {
    float4 v;
    if (common(s, combined, in, v)) {
        return v;
    }
    return s == 6 ? splat(1.0f) : splat(0.0f);
}

float alphaABD(std::uint32_t s, const float4& combined, const RDPPixelInputs& in) {
    float4 v;
    if (common(s, combined, in, v)) {
        return v.w;
    }
    return s == 6 ? 1.0f : 0.0f;
}

// Selector 0 is the LOD fraction here, not the combined value, so this input cannot read the
// previous cycle's alpha. Selectors 1 to 5 still go through common().
float alphaC(std::uint32_t s, const float4& combined, const RDPPixelInputs& in) {
    switch (s) {
    case 0:
        return in.lodFraction;
    case 6:
        return in.params.primLOD.x;
    case 7:
        return 0.0f;
    default: {
        float4 v;
        return common(s, combined, in, v) ? v.w : 0.0f;
    }
    }
}

float4 runCycle(const CycleSelectors& s, const float4& combined, const RDPPixelInputs& in) {
    const float4 a = colorA(s.a, combined, in);
    const float4 b = colorB(s.b, combined, in);
    const float4 c = colorC(s.c, combined, in);
    const float4 d = colorD(s.d, combined, in);
    float4 out;
    for (int i = 0; i < 3; i++) {
        // Only the final sum is clamped, so a - b may be negative on the way: a 0.2, b 0.6, c 0.5
        // and d 0.3 give 0.1.
        out[i] = std::clamp((a[i] - b[i]) * c[i] + d[i], 0.0f, 1.0f);
    }
    out.w = std::clamp(
        (alphaABD(s.aa, combined, in) - alphaABD(s.ab, combined, in)) * alphaC(s.ac, combined, in) + alphaABD(s.ad, combined, in), 0.0f,
        1.0f);
    return out;
}

bool twoCycle(const RenderParams& p) {
    return bits(p.omH, 21, 20) == 1;
}

float4 blendCycle(const RenderParams& p, int cycle, const float4& pixel, const RDPPixelInputs& in) {
    // The two-bit fields lie four bits apart, going up from base as B, M, A, P, so the second
    // cycle's are two bits below the first's.
    const unsigned base = cycle == 0 ? 18 : 16;
    const std::uint32_t bSel = bits(p.omL, base + 1, base);
    const std::uint32_t mSel = bits(p.omL, base + 5, base + 4);
    const std::uint32_t aSel = bits(p.omL, base + 9, base + 8);
    const std::uint32_t pSel = bits(p.omL, base + 13, base + 12);
    auto color = [&](std::uint32_t s) {
        switch (s) {
        case 0:
            return pixel;
        case 1:
            return in.memory;
        case 2:
            return in.params.blendColor;
        default:
            return in.params.fogColor;
        }
    };
    const float a = aSel == 0 ? pixel.w : aSel == 1 ? in.params.fogColor.w : aSel == 2 ? in.shade.w : 0.0f;
    // Selector 0 complements the chosen A, so a must be known first, and the weights then sum to
    // 1. Other pairs need the division below: A 0.5 with B 1 divides by 1.5.
    const float b = bSel == 0 ? 1.0f - a : bSel == 1 ? in.memory.w : bSel == 2 ? 1.0f : 0.0f;
    const float4 pc = color(pSel);
    const float4 mc = color(mSel);
    // Only the colour channels are replaced below. The pixel's alpha passes through, so a second
    // cycle sees the same alpha as the first.
    float4 out = pixel;
    if (a + b > 0.0f) {
        for (int i = 0; i < 3; i++) {
            out[i] = (pc[i] * a + mc[i] * b) / (a + b);
        }
    } else {
        for (int i = 0; i < 3; i++) {
            out[i] = pc[i];
        }
    }
    return out;
}

// A tile axis: the integer texel index after clamp, mirror and mask.
int wrapTexel(int v, std::uint32_t mask, std::uint32_t cm) {
    if (mask != 0) {
        int maskBits = 0;
        // The mask is a size and a power of two. Its exponent is also the index of the bit that
        // tells odd repeats from even ones.
        while ((1u << maskBits) < mask) {
            maskBits++;
        }
        if ((cm & 1) != 0 && ((v >> maskBits) & 1) != 0) {
            // With mask 32, texel 32 mirrors to 31 and 33 to 30: the complement of 33 is -34, and
            // -34 & 31 is 30.
            v = ~v;
        }
        v &= int(mask) - 1;
    }
    return v;
}

// S10.5 relative to the tile, clamped: returns the integer texel and the fraction (0..31).
void tileCoordinate(float c, float shift, float ul, float lr, std::uint32_t cm, int& texel, int& fraction) {
    // The corners are in quarter texels, so multiplying by 8 brings them to the coordinate's 1/32
    // texel units.
    int fixed = int(std::floor(double(c) * 32.0 * double(shift))) - int(std::lround(ul * 8.0f));
    if ((cm & 2) != 0) {
        const int last = (int(std::lround(lr)) - int(std::lround(ul))) * 8;
        if (fixed < 0) {
            fixed = 0;
        } else if (fixed > last) {
            // Dropping the fraction leaves the neighbour past the edge without weight. With ul 0
            // and lr 124, last is 992, so 1000 becomes texel 31 with fraction 0.
            fixed = last & ~31;
        }
    }
    // Below zero the shift rounds down and the fraction stays positive: -1 gives texel -1 and
    // fraction 31.
    texel = fixed >> 5;
    fraction = fixed & 31;
}

float4 lookUp(const RDPTile& tile, const RDPTextureImage& image, int x, int y) {
    if (image.tmem != nullptr) {
        const Texel8 c = tmemTexel(image.tmem, tile, std::uint32_t(x), std::uint32_t(y), image.tlutMode);
        return {float(c.r) / 255.0f, float(c.g) / 255.0f, float(c.b) / 255.0f, float(c.a) / 255.0f};
    }
    // Unmasked coordinates and the filter's + 1 neighbours can fall outside the array, so they are
    // held to its edge. Width and height must be at least 1.
    x = std::clamp(x, 0, int(image.width) - 1);
    y = std::clamp(y, 0, int(image.height) - 1);
    return image.texels[std::size_t(y) * image.width + std::size_t(x)];
}

std::uint32_t expand5(std::uint32_t c) {
    // Repeating the top bits in the low ones reaches the full range: 31 becomes 255 and 16 becomes
    // 132.
    return (c << 3) | (c >> 2);
}

Texel8 rgba5551(std::uint32_t v) {
    return {expand5(v >> 11), expand5((v >> 6) & 31), expand5((v >> 1) & 31), (v & 1) != 0 ? 255u : 0u};
}

float4 lerp4(const float4& a, const float4& b, float f) {
    return {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f, a.w + (b.w - a.w) * f};
}

} // namespace

Texel8 tmemTexel(const std::uint8_t* tmem, const RDPTile& tile, std::uint32_t s, std::uint32_t t, std::uint32_t tlutMode) {
    const bool tlut = (tlutMode & 0x8000) != 0;
    const bool rgba32 = tile.fmt == 0 && tile.siz == 3;
    // The shorter wrap keeps texel reads out of the upper half, which holds the palette or the
    // blue and alpha bytes.
    const std::uint32_t wrap = tlut || rgba32 ? 0x7FF : 0xFFF;
    // Byte `offset` of the texel's row (odd rows swap the words' halves).
    auto byteAt = [&](std::uint32_t offset) -> std::uint32_t {
        if ((t & 1) != 0) {
            offset ^= 4;
        }
        return tmem[(tile.address + t * tile.stride + offset) & wrap];
    };
    const std::uint32_t texelBits = rgba32 ? 16 : 4u << tile.siz;
    const std::uint32_t offset = s * texelBits / 8;
    const std::uint32_t b0 = byteAt(offset);
    const std::uint32_t nibble = (s & 1) == 0 ? b0 >> 4 : b0 & 15;
    if (tlut) {
        // The lookup returns before the format switch, so fmt does not choose the decoding here.
        // Palette 2 with nibble 5 gives index 37 and entry 0x928.
        const std::uint32_t index = tile.siz == 0 ? tile.palette * 16 + nibble : b0;
        const std::uint32_t entry = 0x800 + index * 8;
        const std::uint32_t v = std::uint32_t(tmem[entry & 0xFFF]) << 8 | tmem[(entry + 1) & 0xFFF];
        if ((tlutMode & 0x4000) != 0) {
            return {v >> 8, v >> 8, v >> 8, v & 255};
        }
        return rgba5551(v);
    }
    switch (tile.siz * 8 + tile.fmt) {
    case 0 * 8 + 4: // I4
        return {nibble * 17, nibble * 17, nibble * 17, nibble * 17};
    case 0 * 8 + 3: { // IA4: 3-bit intensity, 1-bit alpha
        const std::uint32_t i = nibble >> 1;
        const std::uint32_t v = (i << 5) | (i << 2) | (i >> 1);
        return {v, v, v, (nibble & 1) != 0 ? 255u : 0u};
    }
    case 1 * 8 + 4: // I8
        return {b0, b0, b0, b0};
    case 1 * 8 + 3: { // IA8: 4-bit intensity, 4-bit alpha
        const std::uint32_t i = (b0 >> 4) * 17;
        return {i, i, i, (b0 & 15) * 17};
    }
    case 2 * 8 + 0: // RGBA16
        return rgba5551(b0 << 8 | byteAt(offset + 1));
    case 2 * 8 + 3: // IA16
        return {b0, b0, b0, byteAt(offset + 1)};
    case 3 * 8 + 0: { // RGBA32: red and green low, blue and alpha in the high half
        const std::uint32_t g = byteAt(offset + 1);
        // byteAt would mask the high half away, so the address is rebuilt with the same row swap,
        // and 0x800 is set after the wrap.
        const std::uint32_t b = tmem[((tile.address + t * tile.stride + (offset ^ ((t & 1) * 4))) & wrap) | 0x800];
        const std::uint32_t a = tmem[((tile.address + t * tile.stride + ((offset + 1) ^ ((t & 1) * 4))) & wrap) | 0x800];
        return {b0, g, b, a};
    }
    default:
        return {0, 0, 0, 255};
    }
}

LevelOfDetail levelOfDetail(float maxTexelStep, float minimumLevel, bool textureLOD, std::uint32_t tileCount) {
    std::uint32_t d = std::uint32_t(std::min(std::floor(double(maxTexelStep) * 32.0), 32767.0));
    d = std::max(d, std::uint32_t(std::lround(minimumLevel * 32.0f)));
    LevelOfDetail lod;
    std::uint32_t level = 0;
    if (d >= 32) {
        // Finds the highest set bit of d >> 5. A step of 3.125 gives d 100, so d >> 5 is 3, the
        // level is 1 and the fraction is (800 >> 1) & 255 = 144.
        while ((d >> 5) >> (level + 1) != 0) {
            level++;
        }
        lod.fraction = ((d << 3) >> level) & 255;
    }
    lod.tile1 = tileCount > 1 ? 1 : 0;
    if (textureLOD && tileCount > 0) {
        const std::uint32_t last = tileCount - 1;
        // With a single tile last is 0, so even a magnified pixel lands here, with both texels on
        // tile 0 and the fraction 255.
        if (level >= last) {
            level = last;
            lod.fraction = 255;
        }
        lod.tile0 = level;
        lod.tile1 = std::min(level + 1, last);
    }
    return lod;
}

float4 sampleTile(const RDPTile& tile, const RDPTextureImage& image, float s, float t, TextureFilter filter) {
    int si, sf, ti, tf;
    tileCoordinate(s, tile.shifts, tile.uls, tile.lrs, tile.cms, si, sf);
    tileCoordinate(t, tile.shiftt, tile.ult, tile.lrt, tile.cmt, ti, tf);
    auto texel = [&](int ds, int dt) {
        // The offsets are added after the tile clamp, so each neighbour is mirrored and masked by
        // itself and may wrap to the tile's other side.
        return lookUp(tile, image, wrapTexel(si + ds, tile.masks, tile.cms), wrapTexel(ti + dt, tile.maskt, tile.cmt));
    };
    if (filter == TextureFilter::point) {
        return texel(0, 0);
    }
    const float fs = float(sf) / 32.0f, ft = float(tf) / 32.0f;
    const float4 t00 = texel(0, 0), t10 = texel(1, 0), t01 = texel(0, 1), t11 = texel(1, 1);
    if (filter == TextureFilter::bilinear) {
        return lerp4(lerp4(t00, t10, fs), lerp4(t01, t11, fs), ft);
    }
    float4 out;
    auto channel = [&](float c00, float c10, float c01, float c11) {
        // Comparing whole 1/32 steps avoids float rounding on the diagonal. With sf 24 and tf 16
        // the second triangle applies, weighting c10 by 0.5 and c01 and c11 by 0.25 each.
        if (sf + tf < 32) {
            return c00 + fs * (c10 - c00) + ft * (c01 - c00);
        }
        return c11 + (1.0f - fs) * (c01 - c11) + (1.0f - ft) * (c10 - c11);
    };
    out.x = channel(t00.x, t10.x, t01.x, t11.x);
    out.y = channel(t00.y, t10.y, t01.y, t11.y);
    out.z = channel(t00.z, t10.z, t01.z, t11.z);
    out.w = channel(t00.w, t10.w, t01.w, t11.w);
    return out;
}

float4 combine(const RenderParams& p, const RDPPixelInputs& in) {
    float4 combined = runCycle(selectors(p, 0), float4 {}, in);
    if (twoCycle(p)) {
        RDPPixelInputs second = in;
        std::swap(second.texel0, second.texel1);
        combined = runCycle(selectors(p, 1), combined, second);
    }
    return combined;
}

RDPPixelResult shadePixel(const RenderParams& p, const RDPPixelInputs& in) {
    RDPPixelResult result;
    result.combined = combine(p, in);
    const std::uint32_t compare = bits(p.omL, 1, 0);
    // The alpha compared is the combiner's, before coverage can replace it. Failing only clears
    // kept; the colour is still computed. Copy mode is tested too, since it returns later.
    if (compare == 1) {
        result.kept = result.combined.w >= in.params.blendColor.w;
    } else if (compare == 3) {
        result.kept = result.combined.w >= in.noise;
    }
    result.color = result.combined;
    if (bits(p.omH, 21, 20) == 2) { // copy: the texel as it is
        return result;
    }
    // The combiner has clamped alpha to 0..1, so coverage is 0 to 8. Alpha 0.5 gives 4, while 0.1
    // truncates to 0 and drops an anti-aliased pixel.
    const std::uint32_t coverage = (p.omL & (1u << 12)) != 0 ? std::uint32_t(8.0f * result.combined.w) : 8;
    if (bits(p.omH, 21, 20) < 2 && (p.omL & (1u << 3)) != 0 && coverage == 0) {
        result.kept = false;
    }
    float4 pixel = result.combined;
    if ((p.omL & (1u << 13)) != 0) {
        pixel.w = float(coverage) / 8.0f;
    }
    if (twoCycle(p)) {
        result.color = blendCycle(p, 0, pixel, in);
    } else {
        result.color = pixel;
    }
    const int last = twoCycle(p) ? 1 : 0;
    // By now result.color is the first cycle's blend or, in the other modes, the pixel itself.
    // Both branches use it as selector 0.
    if ((p.omL & 0x4000) != 0) {
        result.color = blendCycle(p, last, result.color, in);
    } else {
        const std::uint32_t pSel = bits(p.omL, last == 0 ? 31 : 29, last == 0 ? 30 : 28);
        const float4 choices[4] = {result.color, in.memory, in.params.blendColor, in.params.fogColor};
        for (int i = 0; i < 3; i++) {
            result.color[i] = choices[pSel][i];
        }
    }
    // Memory coverage is 0 to 7, but the pixel's reaches 8. With 8 and 3, clamping keeps 7 and
    // wrapping keeps 11 & 7 = 3.
    const std::uint32_t memory = std::uint32_t(std::lround(in.memory.w * 7.0f));
    std::uint32_t kept = 0;
    switch (bits(p.omL, 9, 8)) {
    case 0:
        kept = std::min(coverage + memory, 7u);
        break;
    case 1:
        kept = (coverage + memory) & 7;
        break;
    case 2:
        kept = 7;
        break;
    default:
        kept = memory;
        break;
    }
    // This replaces the alpha the blender read, so it has to follow the last cycle.
    result.color.w = float(kept) / 7.0f;
    return result;
}

} // namespace Ostrel::reference
