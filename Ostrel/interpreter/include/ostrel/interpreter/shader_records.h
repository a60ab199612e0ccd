#pragma once
// Every record the renderer's shaders read, with its byte layout. The CPU
// side fills arrays of these and uploads them unchanged; the GLSL
// declarations mirror them member for member in scalar block layout (a
// float3 takes 12 bytes and no padding is added). The static_asserts pin each
// size and the offsets the shaders rely on: a change here is a change of the
// shaders' interface.

#include <cstddef>
#include <cstdint>
#include <string>

#include "ostrel/settings/vector_types.h"

namespace Ostrel {

// ---- Per-call RDP state ------------------------------------------------------

// One texture tile of a draw call, as the raster shaders sample it (64 bytes).
struct RDPTile {
    std::uint32_t fmt = 0;
    std::uint32_t siz = 0;
    std::uint32_t stride = 0;  // TMEM line in bytes
    std::uint32_t address = 0; // TMEM address in bytes
    std::uint32_t palette = 0;
    std::uint32_t masks = 0;   // 1 << mask S, 0 when not masked
    std::uint32_t maskt = 0;
    float shifts = 0.0f;       // scale of the S shift: 1, 2^-n for 1-10, 2^(16-n) for 11-15
    float shiftt = 0.0f;
    float uls = 0.0f;          // 10.2 units
    float ult = 0.0f;
    float lrs = 0.0f;
    float lrt = 0.0f;
    std::uint32_t cms = 0;     // clamp/mirror S, bit 1 also set when not masked
    std::uint32_t cmt = 0;
    std::uint32_t nativeSampler = 0; // 0, or 1 + 3 × S mode + T mode
};
static_assert(sizeof(RDPTile) == 64);
static_assert(offsetof(RDPTile, shifts) == 28 && offsetof(RDPTile, cms) == 52 && offsetof(RDPTile, nativeSampler) == 60);

// The colour and constant state of a draw call's combiner and blender (128
// bytes). Colours are floats of byte / 255.
struct RDPParams {
    float4 primColor;
    float2 primLOD;     // LOD fraction, minimum level
    float2 primDepth;   // z, dz
    float4 envColor;
    float4 fogColor;
    float4 blendColor;
    float3 keyCenter;
    float3 keyScale;
    std::int32_t convertK[6] = {}; // k0 to k5 as received
};
static_assert(sizeof(RDPParams) == 128);
static_assert(offsetof(RDPParams, primLOD) == 16 && offsetof(RDPParams, primDepth) == 24 && offsetof(RDPParams, envColor) == 32 &&
              offsetof(RDPParams, fogColor) == 48 && offsetof(RDPParams, blendColor) == 64 && offsetof(RDPParams, keyCenter) == 80 &&
              offsetof(RDPParams, keyScale) == 92 && offsetof(RDPParams, convertK) == 104);

// A draw call's combiner and other-mode words and its flag word (20 bytes); also
// the key of its specialised raster shader (ShaderKey).
struct RenderParams {
    std::uint32_t ccL = 0;
    std::uint32_t ccH = 0;
    std::uint32_t omL = 0;
    std::uint32_t omH = 0;
    std::uint32_t flags = 0;
    friend bool operator==(const RenderParams&, const RenderParams&) = default;

    // The 64-bit XXH3 digest (seed 0) of the 20 bytes in memory order: the
    // shader's identity in the raster shader cache.
    std::uint64_t hash() const;
    // The body of a specialised shader's getRenderParams: the five words as
    // unsigned decimal assignments, other mode first, then combiner, then flags.
    std::string specializationText() const;
};
static_assert(sizeof(RenderParams) == 20);
using ShaderKey = RenderParams;

// ---- RSP records read by the vertex processing pass ----------------------------

struct RSPViewport {
    float3 scale;
    float3 translate;
};
static_assert(sizeof(RSPViewport) == 24);

struct RSPFog {
    float mul = 0.0f;
    float offset = 0.0f;
};
static_assert(sizeof(RSPFog) == 8);

// A light as recorded: a direction (not normalised) or a point light's
// position, the colour and its copy, and the point light's attenuation bytes
// (0 for directional lights).
struct RSPLight {
    float3 posDir;
    float3 col;
    float3 colc;
    std::uint32_t kc = 0;
    std::uint32_t kl = 0;
    std::uint32_t kq = 0;
};
static_assert(sizeof(RSPLight) == 48);
static_assert(offsetof(RSPLight, col) == 12 && offsetof(RSPLight, colc) == 24 && offsetof(RSPLight, kc) == 36);

// The two directions of texture generation.
struct RSPLookAt {
    float3 x;
    float3 y;
};
static_assert(sizeof(RSPLookAt) == 24);

// ---- Vertices --------------------------------------------------------------------

// The vertex streams (one array per field, one entry per recorded vertex)
// that the vertex processing pass reads through formatted buffers:
//   pos, vel        float3   (R32G32B32_FLOAT)
//   tc, tcVel       float2   (R32G32_FLOAT)
//   normColor       4 bytes  (colour, or s8 normal, as loaded)
//   viewProjIndices, worldIndices, fogIndices, lightIndices, lookAtIndices  u16
//   lightCounts     u8
// and the streams the raster pipelines draw from, three input slots of which
// a vertex takes one element each: processed vertices (dstPos, dstTc, dstCol)
// and rectangle or screen-triangle vertices (triPos, triTc, triCol) alike.
struct RasterVertex {
    using Position = float4; // clip space x, y, z, w
    using Texcoord = float2;
    using Color = float4;
};
static_assert(sizeof(RasterVertex::Position) == 16 && sizeof(RasterVertex::Texcoord) == 8 && sizeof(RasterVertex::Color) == 16);

// ---- Compute push constants ---------------------------------------------------------

struct RSPProcessCB {
    std::uint32_t vertexStart = 0;
    std::uint32_t vertexCount = 0;
    float prevFrameWeight = 0.0f;
    float curFrameWeight = 0.0f;
};
static_assert(sizeof(RSPProcessCB) == 16);

struct RSPModifyCB {
    std::uint32_t modifyCount = 0;
};
static_assert(sizeof(RSPModifyCB) == 4);

struct RSPVertexTestZCB {
    float2 resolutionScale;
    std::uint32_t vertexIndex = 0;
    std::uint32_t srcIndexStart = 0;
    std::uint32_t dstIndexStart = 0;
    std::uint32_t indexCount = 0;
};
static_assert(sizeof(RSPVertexTestZCB) == 24);

// ---- Raster pass parameters -----------------------------------------------------------

// Per texture reference of a frame (52 bytes).
struct GPUTile {
    float2 ulScale;
    float2 tcScale;
    std::int32_t texelShift[2] = {};
    std::uint32_t texelMask[2] = {};
    std::uint32_t textureIndex = 0;
    float3 textureDimensions;
    std::uint32_t flags = 0;
};
static_assert(sizeof(GPUTile) == 52);
static_assert(offsetof(GPUTile, texelShift) == 16 && offsetof(GPUTile, texelMask) == 24 && offsetof(GPUTile, textureIndex) == 32 &&
              offsetof(GPUTile, textureDimensions) == 36 && offsetof(GPUTile, flags) == 48);

// Per draw instruction (20 bytes). highlightColor is RGBA8 with red in the top
// byte, 0 when the draw is not highlighted.
struct RenderIndices {
    std::uint32_t instanceIndex = 0;
    std::uint32_t faceIndicesStart = 0;
    std::uint32_t rdpTileIndex = 0;
    std::uint32_t rdpTileCount = 0;
    std::uint32_t highlightColor = 0;
};
static_assert(sizeof(RenderIndices) == 20);

// Constant block FrParams (12 bytes).
struct FrameParams {
    std::uint32_t frameCount = 0;
    std::uint32_t viewUbershaders = 0;
    float ditherNoiseStrength = 1.0f;
};
static_assert(sizeof(FrameParams) == 12);

// Constant block FbParams at the start of a framebuffer pair's parameter
// buffer (20 bytes).
struct FramebufferParams {
    float2 resolution;
    float2 resolutionScale;
    float horizontalMisalignment = 0.0f;
};
static_assert(sizeof(FramebufferParams) == 20);

// Graphics push constants of a draw (32 bytes).
struct RasterParams {
    std::uint32_t renderIndex = 0;
    std::uint32_t padding[3] = {};
    float2 screenScale;
    float2 screenOffset;
};
static_assert(sizeof(RasterParams) == 32 && offsetof(RasterParams, screenScale) == 16 && offsetof(RasterParams, screenOffset) == 24);

} // namespace Ostrel
