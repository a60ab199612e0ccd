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
RDPPixelResult shadePixel(const RenderParams& renderParams, const RDPPixelInputs& inputs);

} // namespace Ostrel::reference
