#version 460
// Reads every record the renderer's shaders see through the raster
// pipelines' sets (and the vertex-pass records and push-constant blocks
// through set 0's spare buffers) and writes each field's 32-bit pattern, in
// declaration order, into set 0's first read-write formatted buffer. The test
// fills every record so that each word holds its own byte offset, so the
// output lists the offset at which GLSL finds each field. It then reads one
// texel of every entry of both texture arrays.
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
#include "raster_sets.glsl"

layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;

layout(push_constant, scalar) uniform Constants {
    RasterParams rasterParams;
};

layout(set = 0, binding = 27, scalar) readonly buffer ViewportBlock { RSPViewport viewport; };
layout(set = 0, binding = 28, scalar) readonly buffer FogBlock { RSPFog fog; };
layout(set = 0, binding = 29, scalar) readonly buffer LightBlock { RSPLight light; };
layout(set = 0, binding = 30, scalar) readonly buffer LookAtBlock { RSPLookAt lookAt; };
layout(set = 0, binding = 31, scalar) readonly buffer ProcessBlock { RSPProcessCB processCB; };
layout(set = 0, binding = 32, scalar) readonly buffer ModifyBlock { RSPModifyCB modifyCB; };
layout(set = 0, binding = 33, scalar) readonly buffer TestZBlock { RSPVertexTestZCB testZCB; };
layout(set = 0, binding = 34, scalar) readonly buffer BoxFilterBlock { BoxFilterCB boxFilterCB; };
layout(set = 0, binding = 35, scalar) readonly buffer FbCommonBlock { FbCommonCB fbCommonCB; };
layout(set = 0, binding = 36, scalar) readonly buffer FbReinterpretBlock { FbReinterpretCB fbReinterpretCB; };
layout(set = 0, binding = 37, scalar) readonly buffer TextureDecodeBlock { TextureDecodeCB textureDecodeCB; };
layout(set = 0, binding = 38, scalar) readonly buffer SmallBlock {
    FbChangesDrawCommonCB fbChangesDrawCB;
    RenderTargetCopyCB renderTargetCopyCB;
    TextureCopyCB textureCopyCB;
    RSPWorldCB worldCB;
};
layout(set = 0, binding = 39, scalar) readonly buffer VideoInterfaceBlock { VideoInterfaceCB videoInterfaceCB; };
layout(set = 0, binding = 41) writeonly uniform uimageBuffer probeOutput;

uint cursor = 0u;

void put(uint value) {
    imageStore(probeOutput, int(cursor), uvec4(value));
    cursor++;
}
void put(int value) { put(uint(value)); }
void put(float value) { put(floatBitsToUint(value)); }
void put(vec2 v) { put(v.x); put(v.y); }
void put(vec3 v) { put(v.x); put(v.y); put(v.z); }
void put(vec4 v) { put(v.x); put(v.y); put(v.z); put(v.w); }
void put(uvec2 v) { put(v.x); put(v.y); }
void put(ivec2 v) { put(v.x); put(v.y); }

void main() {
    // Raster set 0 records (element 1 of each array, to check the stride too).
    put(FrParams.frameCount); put(FrParams.viewUbershaders); put(FrParams.ditherNoiseStrength);
    RDPParams p = instanceRDPParams[1];
    put(p.primColor); put(p.primLOD); put(p.primDepth); put(p.envColor); put(p.fogColor); put(p.blendColor);
    put(p.keyCenter); put(p.keyScale);
    for (int i = 0; i < 6; i++) { put(p.convertK[i]); }
    RDPTile t = RDPTiles[1];
    put(t.fmt); put(t.siz); put(t.stride); put(t.address); put(t.palette); put(t.masks); put(t.maskt); put(t.shifts);
    put(t.shiftt); put(t.uls); put(t.ult); put(t.lrs); put(t.lrt); put(t.cms); put(t.cmt); put(t.nativeSampler);
    GPUTile g = GPUTiles[1];
    put(g.ulScale); put(g.tcScale); put(g.texelShift[0]); put(g.texelShift[1]); put(g.texelMask[0]); put(g.texelMask[1]);
    put(g.textureIndex); put(g.textureDimensions); put(g.flags);
    RenderIndices r = instanceRenderIndices[1];
    put(r.instanceIndex); put(r.faceIndicesStart); put(r.rdpTileIndex); put(r.rdpTileCount); put(r.highlightColor);
    RenderParams rp = getRenderParams(1u);
    put(rp.ccL); put(rp.ccH); put(rp.omL); put(rp.omH); put(rp.flags);
    put(FbParams.resolution); put(FbParams.resolutionScale); put(FbParams.horizontalMisalignment);
    put(rasterParams.renderIndex); put(rasterParams.padding[0]); put(rasterParams.padding[1]); put(rasterParams.padding[2]);
    put(rasterParams.screenScale); put(rasterParams.screenOffset);

    // Vertex-pass records.
    put(viewport.scale); put(viewport.translate);
    put(fog.mul); put(fog.offset);
    put(light.posDir); put(light.col); put(light.colc); put(light.kc); put(light.kl); put(light.kq);
    put(lookAt.x); put(lookAt.y);

    // Push-constant blocks.
    put(processCB.vertexStart); put(processCB.vertexCount); put(processCB.prevFrameWeight); put(processCB.curFrameWeight);
    put(modifyCB.modifyCount);
    put(testZCB.resolutionScale); put(testZCB.vertexIndex); put(testZCB.srcIndexStart); put(testZCB.dstIndexStart); put(testZCB.indexCount);
    put(boxFilterCB.Resolution); put(boxFilterCB.ResolutionScale); put(boxFilterCB.Misalignment);
    put(fbCommonCB.offset); put(fbCommonCB.resolution); put(fbCommonCB.fmt); put(fbCommonCB.siz); put(fbCommonCB.ditherPattern);
    put(fbCommonCB.ditherRandomSeed); put(fbCommonCB.usesHDR);
    put(fbReinterpretCB.resolution); put(fbReinterpretCB.sampleScale); put(fbReinterpretCB.srcSiz); put(fbReinterpretCB.srcFmt);
    put(fbReinterpretCB.dstSiz); put(fbReinterpretCB.dstFmt); put(fbReinterpretCB.tlutFormat); put(fbReinterpretCB.ditherPattern);
    put(fbReinterpretCB.ditherRandomSeed); put(fbReinterpretCB.ditherOffset); put(fbReinterpretCB.usesHDR);
    put(textureDecodeCB.Resolution); put(textureDecodeCB.fmt); put(textureDecodeCB.siz); put(textureDecodeCB.address);
    put(textureDecodeCB.stride); put(textureDecodeCB.tlut); put(textureDecodeCB.palette);
    put(fbChangesDrawCB.Resolution); put(renderTargetCopyCB.usesHDR); put(textureCopyCB.uvScroll); put(textureCopyCB.uvScale);
    put(worldCB.vertexStart); put(worldCB.vertexCount); put(worldCB.prevFrameWeight); put(worldCB.curFrameWeight);
    put(videoInterfaceCB.videoResolution); put(videoInterfaceCB.textureResolution); put(videoInterfaceCB.gamma);

    // Every entry of both texture arrays.
#ifdef TEXTURE_ARRAY_SIZE
    for (int i = 0; i < TEXTURE_ARRAY_SIZE; i++) {
        put(packUnorm4x8(texelFetch(gTextures[i], ivec2(0), 0)));
        put(texelFetch(gTMEM[i], 0, 0).r);
    }
#else
    for (int i = 0; i < 2; i++) {
        put(packUnorm4x8(texelFetch(gTextures[TEXTURE_INDEX(i)], ivec2(0), 0)));
        put(texelFetch(gTMEM[TEXTURE_INDEX(i)], 0, 0).r);
    }
#endif
}
