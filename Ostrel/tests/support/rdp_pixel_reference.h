#pragma once
// The CPU reference of the RDP's per-pixel stages as the raster shaders
// emulate them in floats: the colour combiner, the alpha compare and the
// blender, driven by a draw's RenderParams words. Shader tests draw a pixel
// with known inputs and compare with this.
//
// Conventions:
// - ccH is the combine command's first word (the 24-bit mux), ccL its second;
//   each cycle computes (a − b) × c + d for colour and for alpha, clamped to
//   0..1 at the end of the cycle. One-cycle mode (and copy and fill) runs
//   cycle 0; two-cycle mode runs cycle 0 then cycle 1, whose COMBINED input
//   is cycle 0's result and which sees the texels swapped (TEXEL0 is texel
//   1, TEXEL1 texel 0). Sources past a selector's table read as 0.
// - Alpha compare (omL bits 0-1): 1 threshold, the pixel is kept when its
//   alpha ≥ the blend colour's alpha; 3 dither, kept when alpha ≥ the noise
//   value given; any other value keeps every pixel.
// - The blender: with P, M from {pixel, memory, blend colour, fog colour},
//   A from {pixel alpha, fog alpha, shade alpha, 0} and B from {1 − A,
//   memory alpha, 1, 0}, a cycle's colour is (P × A + M × B) / (A + B) (P
//   when A + B is 0). Cycle 0 takes the selectors at bits 30, 26, 22, 18 of
//   omL; cycle 1 (two-cycle mode) those at 28, 24, 20, 16 and sees cycle 0's
//   result as the pixel. The first of two cycles always blends; the last
//   cycle blends with FORCE_BL (omL 0x4000) and otherwise gives P, as on a
//   fully covered pixel.
// - Coverage, in the RDP's 3 bits: a drawn pixel is fully covered (8);
//   CVG_X_ALPHA (omL bit 12) scales it by the alpha (8 × alpha, truncated);
//   ALPHA_CVG_SEL (bit 13) makes coverage / 8 the blender's pixel alpha.
//   With anti-aliasing (AA_EN, bit 3) a pixel left with no coverage is not
//   written (the alpha-0 texels around a cut-out texture's shapes).
//   Memory coverage is the memory's alpha × 7. The coverage kept (omL bits
//   8-9): clamp min(pixel + memory, 7), wrap (pixel + memory) & 7, full 7,
//   save the memory's; it is written as the colour's alpha, / 7. Copy mode
//   writes the texel's alpha.

#include <cstdint>

#include "ostrel/interpreter/shader_records.h"
#include "ostrel/settings/vector_types.h"

namespace Ostrel::reference {

struct RDPPixelInputs {
    float4 texel0;
    float4 texel1;
    float4 shade;
    float4 memory; // the framebuffer's colour and alpha (coverage)
    float lodFraction = 0.0f;
    float noise = 0.0f; // the noise value of this pixel (0..1)
    RDPParams params;   // primitive, environment, fog and blend colours, key, K4/K5
};

struct RDPPixelResult {
    float4 combined;  // the combiner's output
    float4 color;     // after the blender
    bool kept = true; // written: passed the alpha compare and, anti-aliased, has coverage
};

// Mode words as the display lists encode them, for tests: the selectors of
// one combiner cycle (colour a, b, c, d, then alpha a, b, c, d), the
// combine words of two cycles (`ccL` holds the command's first word,
// `ccH` its second, as the interpreter stores them) and the blender fields of
// cycle 1 and 2 in the other-mode low word.
struct CombinerCycle {
    std::uint32_t a, b, c, d;
    std::uint32_t aa, ab, ac, ad;
};
inline void encodeCombiner(RenderParams& p, const CombinerCycle& c0, const CombinerCycle& c1) {
    p.ccL = (c0.a << 20) | (c0.c << 15) | (c0.aa << 12) | (c0.ac << 9) | (c1.a << 5) | c1.c;
    p.ccH = (c0.b << 28) | (c1.b << 24) | (c1.aa << 21) | (c1.ac << 18) | (c0.d << 15) | (c0.ab << 12) | (c0.ad << 9) | (c1.d << 6) |
        (c1.ab << 3) | c1.ad;
}
constexpr std::uint32_t blender1(std::uint32_t p, std::uint32_t a, std::uint32_t m, std::uint32_t b) {
    return (p << 30) | (a << 26) | (m << 22) | (b << 18);
}
constexpr std::uint32_t blender2(std::uint32_t p, std::uint32_t a, std::uint32_t m, std::uint32_t b) {
    return (p << 28) | (a << 24) | (m << 20) | (b << 16);
}

float4 combine(const RenderParams& renderParams, const RDPPixelInputs& inputs);

// Texturing, in the RDP's fixed point. The texture coordinate is the one at
// the pixel's sample point (its top-left corner), in texels before the tile's
// shift; it becomes S10.5, is shifted, and loses the tile's upper-left corner
// (10.2). Each axis then clamps (cm bit 1: below 0 to 0, past lr − ul to
// lr − ul with no fraction), mirrors (cm bit 0: the texel index inverted when
// the bit above the mask is set) and masks (mask, the tile's 1 << bits, 0 for
// none). Point sampling reads the texel under the coordinate; bilinear
// interpolates the four around it by the 5-bit fractions; three-point
// interpolates the three of the triangle the fractions fall in (the lower
// one when fs + ft < 1). With a palette the texel's red byte indexes it and
// filtering works on the looked-up colours.
enum class TextureFilter { point, bilinear, threePoint };

// A decoded texture, or with `tmem` the raw TMEM image the tile reads.
struct RDPTextureImage {
    std::uint32_t width = 0, height = 0;
    const float4* texels = nullptr;     // row-major
    const std::uint8_t* tmem = nullptr; // 4096 bytes in console order; replaces the texels
    std::uint32_t tlutMode = 0;         // omH & 0xC000: 0x8000 RGBA16 palette, 0xC000 IA16
};

// The texel at wrapped tile coordinates (s, t) read from TMEM as the RDP
// addresses it: the tile's address plus t rows of `stride` bytes plus s
// texels of its size; odd rows swap the 32-bit halves of each 64-bit word;
// addresses wrap in 4 KiB, or in the low 2 KiB for RGBA32 (red and green
// there, blue and alpha at the same place of the high half) and with a
// TLUT, whose entries are 16-bit words at 0x800 + index × 8 (a 4-bit index
// is palette × 16 + the texel, a wider one the texel's first byte). Channels are 8-bit values (0..255).
struct Texel8 {
    std::uint32_t r = 0, g = 0, b = 0, a = 0;
};
Texel8 tmemTexel(const std::uint8_t* tmem, const RDPTile& tile, std::uint32_t s, std::uint32_t t, std::uint32_t tlutMode);

float4 sampleTile(const RDPTile& tile, const RDPTextureImage& image, float s, float t, TextureFilter filter);

// The RDP's level of detail in fixed point: d = the largest texel step
// between neighbouring pixels in S10.5 (truncated, at most 0x7FFF), raised
// to the minimum level (primitive minimum × 32); magnified (d < 32) the
// level is 0 and the fraction 0, otherwise the level is the highest set bit
// of d >> 5 and the fraction the 8 bits below it. With texture LOD and
// `tileCount` tiles, a level at or past the last tile is distant: both
// texels read the last tile and the fraction is 255; otherwise texel 0
// reads the level's tile and texel 1 the next. Without texture LOD texel 0
// reads tile 0 and texel 1 tile 1 (when there are two).
struct LevelOfDetail {
    std::uint32_t tile0 = 0, tile1 = 0; // relative to the draw's first tile
    std::uint32_t fraction = 0;         // 0..255, LOD_FRACTION = fraction / 256
};
LevelOfDetail levelOfDetail(float maxTexelStep, float minimumLevel, bool textureLOD, std::uint32_t tileCount);
RDPPixelResult shadePixel(const RenderParams& renderParams, const RDPPixelInputs& inputs);

} // namespace Ostrel::reference
