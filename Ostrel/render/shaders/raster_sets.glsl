// The descriptor sets of the raster pipelines (sets 0 to 3), as the raster
// pipeline layout declares them. TEXTURE_ARRAY_SIZE set to N gives the
// bounded texture window of devices without descriptor indexing; left
// undefined the two texture arrays are unbounded and indexed non-uniformly.
#ifndef OSTREL_RASTER_SETS_GLSL
#define OSTREL_RASTER_SETS_GLSL

#include "records.glsl"

// ---- Set 0: frame, draws and samplers ------------------------------------------------

layout(set = 0, binding = 1, scalar) uniform FrParamsBlock { FrameParams FrParams; };
layout(set = 0, binding = 2, scalar) readonly buffer InstanceRDPParamsBlock { RDPParams instanceRDPParams[]; };
layout(set = 0, binding = 3, scalar) readonly buffer RDPTilesBlock { RDPTile RDPTiles[]; };
layout(set = 0, binding = 4, scalar) readonly buffer GPUTilesBlock { GPUTile GPUTiles[]; };
layout(set = 0, binding = 5, scalar) readonly buffer InstanceRenderIndicesBlock { RenderIndices instanceRenderIndices[]; };
layout(set = 0, binding = 6, scalar) readonly buffer DynamicRenderParamsBlock { RenderParams DynamicRenderParams[]; };

layout(set = 0, binding = 7) uniform sampler gLinearWrapWrapSampler;
layout(set = 0, binding = 8) uniform sampler gLinearWrapMirrorSampler;
layout(set = 0, binding = 9) uniform sampler gLinearWrapClampSampler;
layout(set = 0, binding = 10) uniform sampler gLinearMirrorWrapSampler;
layout(set = 0, binding = 11) uniform sampler gLinearMirrorMirrorSampler;
layout(set = 0, binding = 12) uniform sampler gLinearMirrorClampSampler;
layout(set = 0, binding = 13) uniform sampler gLinearClampWrapSampler;
layout(set = 0, binding = 14) uniform sampler gLinearClampMirrorSampler;
layout(set = 0, binding = 15) uniform sampler gLinearClampClampSampler;
layout(set = 0, binding = 16) uniform sampler gNearestWrapWrapSampler;
layout(set = 0, binding = 17) uniform sampler gNearestWrapMirrorSampler;
layout(set = 0, binding = 18) uniform sampler gNearestWrapClampSampler;
layout(set = 0, binding = 19) uniform sampler gNearestMirrorWrapSampler;
layout(set = 0, binding = 20) uniform sampler gNearestMirrorMirrorSampler;
layout(set = 0, binding = 21) uniform sampler gNearestMirrorClampSampler;
layout(set = 0, binding = 22) uniform sampler gNearestClampWrapSampler;
layout(set = 0, binding = 23) uniform sampler gNearestClampMirrorSampler;
layout(set = 0, binding = 24) uniform sampler gNearestClampClampSampler;

// A draw's render parameters, through one switch: read per draw from
// DynamicRenderParams, or, with RENDER_PARAMS_SPECIALIZED, the five
// specialisation constants of a specialised shader (SpecId 0 omL, 1 omH,
// 2 ccL, 3 ccH, 4 flags).
#ifdef RENDER_PARAMS_SPECIALIZED
layout(constant_id = 0) const uint specOmL = 0u;
layout(constant_id = 1) const uint specOmH = 0u;
layout(constant_id = 2) const uint specCcL = 0u;
layout(constant_id = 3) const uint specCcH = 0u;
layout(constant_id = 4) const uint specFlags = 0u;
RenderParams getRenderParams(uint renderIndex) {
    RenderParams rp;
    rp.ccL = specCcL;
    rp.ccH = specCcH;
    rp.omL = specOmL;
    rp.omH = specOmH;
    rp.flags = specFlags;
    return rp;
}
#else
RenderParams getRenderParams(uint renderIndex) {
    return DynamicRenderParams[renderIndex];
}
#endif

// ---- Sets 1 and 2: the frame's textures and TMEM images ------------------------------

#ifdef TEXTURE_ARRAY_SIZE
layout(set = 1, binding = 0) uniform texture2D gTextures[TEXTURE_ARRAY_SIZE];
layout(set = 2, binding = 0) uniform utexture1D gTMEM[TEXTURE_ARRAY_SIZE];
#define TEXTURE_INDEX(i) (i)
#else
#extension GL_EXT_nonuniform_qualifier : require
layout(set = 1, binding = 0) uniform texture2D gTextures[];
layout(set = 2, binding = 0) uniform utexture1D gTMEM[];
#define TEXTURE_INDEX(i) nonuniformEXT(i)
#endif

// ---- Set 3: the framebuffer pair ----------------------------------------------------

layout(set = 3, binding = 0, scalar) uniform FbParamsBlock { FramebufferParams FbParams; };
layout(set = 3, binding = 1) uniform texture2D gColor;
layout(set = 3, binding = 2) uniform texture2D gBackgroundDepth;

#endif
