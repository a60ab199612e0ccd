// The records the renderer's shaders read, member for member as the CPU
// declares them (ostrel/interpreter/shader_records.h and ostrel/render/shader_constants.h).
// Every block that holds them uses the scalar block layout: a vec3 takes 12
// bytes, nothing is padded.
#ifndef OSTREL_RECORDS_GLSL
#define OSTREL_RECORDS_GLSL

#extension GL_EXT_scalar_block_layout : require

// One texture tile of a draw call (64 bytes).
struct RDPTile {
    uint fmt;
    uint siz;
    uint stride;
    uint address;
    uint palette;
    uint masks;
    uint maskt;
    float shifts;
    float shiftt;
    float uls;
    float ult;
    float lrs;
    float lrt;
    uint cms;
    uint cmt;
    uint nativeSampler;
};

// Colour and constant state of a draw call's combiner and blender (128 bytes).
struct RDPParams {
    vec4 primColor;
    vec2 primLOD;
    vec2 primDepth;
    vec4 envColor;
    vec4 fogColor;
    vec4 blendColor;
    vec3 keyCenter;
    vec3 keyScale;
    int convertK[6];
};

#define RenderFlags uint

// The combiner and other-mode words and the flag word of a draw (20 bytes).
struct RenderParams {
    uint ccL;
    uint ccH;
    uint omL;
    uint omH;
    RenderFlags flags;
};

struct RSPViewport {
    vec3 scale;
    vec3 translate;
};

struct RSPFog {
    float mul;
    float offset;
};

// kc, kl, kq are 0 for a directional light.
struct RSPLight {
    vec3 posDir;
    vec3 col;
    vec3 colc;
    uint kc;
    uint kl;
    uint kq;
};

struct RSPLookAt {
    vec3 x;
    vec3 y;
};

// Per texture reference of a frame (52 bytes).
struct GPUTile {
    vec2 ulScale;
    vec2 tcScale;
    int texelShift[2];
    uint texelMask[2];
    uint textureIndex;
    vec3 textureDimensions;
    uint flags;
};

// Per draw instruction (20 bytes).
struct RenderIndices {
    uint instanceIndex;
    uint faceIndicesStart;
    uint rdpTileIndex;
    uint rdpTileCount;
    uint highlightColor;
};

// Constant block FrParams (12 bytes).
struct FrameParams {
    uint frameCount;
    uint viewUbershaders;
    float ditherNoiseStrength;
};

// Constant block FbParams (20 bytes).
struct FramebufferParams {
    vec2 resolution;
    vec2 resolutionScale;
    float horizontalMisalignment;
};

// Graphics push constants of a draw (32 bytes).
struct RasterParams {
    uint renderIndex;
    uint padding[3];
    vec2 screenScale;
    vec2 screenOffset;
};

// ---- Push constants of the built-in programs ----------------------------------

struct RSPProcessCB {
    uint vertexStart;
    uint vertexCount;
    float prevFrameWeight;
    float curFrameWeight;
};

struct RSPModifyCB {
    uint modifyCount;
};

struct RSPWorldCB {
    uint vertexStart;
    uint vertexCount;
    float prevFrameWeight;
    float curFrameWeight;
};

struct RSPVertexTestZCB {
    vec2 resolutionScale;
    uint vertexIndex;
    uint srcIndexStart;
    uint dstIndexStart;
    uint indexCount;
};

struct BoxFilterCB {
    ivec2 Resolution;
    ivec2 ResolutionScale;
    ivec2 Misalignment;
};

struct FbCommonCB {
    uvec2 offset;
    uvec2 resolution;
    uint fmt;
    uint siz;
    uint ditherPattern;
    uint ditherRandomSeed;
    uint usesHDR;
};

struct FbReinterpretCB {
    uvec2 resolution;
    float sampleScale;
    uint srcSiz;
    uint srcFmt;
    uint dstSiz;
    uint dstFmt;
    uint tlutFormat;
    uint ditherPattern;
    uint ditherRandomSeed;
    uvec2 ditherOffset;
    uint usesHDR;
    vec2 resolutionScale;
};

struct TextureDecodeCB {
    uvec2 Resolution;
    uint fmt;
    uint siz;
    uint address;
    uint stride;
    uint tlut;
    uint palette;
};

struct FbChangesDrawCommonCB {
    uvec2 Resolution;
};

struct RenderTargetCopyCB {
    uint usesHDR;
};

struct TextureCopyCB {
    vec2 uvScroll;
    vec2 uvScale;
};

struct VideoInterfaceCB {
    vec2 videoResolution;
    vec2 textureResolution;
    float gamma;
};

#endif
