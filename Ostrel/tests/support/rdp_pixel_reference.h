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
//   is cycle 0's result. Sources past a selector's table read as 0.
// - Alpha compare (omL bits 0-1): 1 threshold, the pixel is kept when its
//   alpha ≥ the blend colour's alpha; 3 dither, kept when alpha ≥ the noise
//   value given; any other value keeps every pixel.
// - The blender runs when FORCE_BL (omL 0x4000) is set: with P, M from
//   {pixel, memory, blend colour, fog colour}, A from {pixel alpha, fog
//   alpha, shade alpha, 0} and B from {1 − A, memory alpha, 1, 0}, the
//   colour is (P × A + M × B) / (A + B) (P when A + B is 0). Cycle 0 takes
//   the selectors at bits 30, 26, 22, 18 of omL; cycle 1 (two-cycle mode)
//   those at 28, 24, 20, 16 and sees cycle 0's result as the pixel. Without
//   FORCE_BL the colour is the combiner's.

#include <cstdint>

#include "ostrel/shader_records.h"
#include "ostrel/vector_types.h"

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
    bool kept = true; // passed the alpha compare
};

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

struct RDPTextureImage {
    std::uint32_t width = 0, height = 0;
    const float4* texels = nullptr;          // row-major
    const std::uint16_t* palette = nullptr;  // 256 entries, RGBA5551 or IA88; none without a TLUT
    bool paletteIA16 = false;
};

float4 sampleTile(const RDPTile& tile, const RDPTextureImage& image, float s, float t, TextureFilter filter);
RDPPixelResult shadePixel(const RenderParams& renderParams, const RDPPixelInputs& inputs);

} // namespace Ostrel::reference
