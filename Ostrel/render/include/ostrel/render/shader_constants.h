#pragma once
// The push-constant blocks of the shader library's programs that only the
// render layer fills (the vertex passes' blocks are in ostrel/interpreter/shader_records.h
// beside the records they index). Laid out as the shaders declare them, in
// scalar block layout; the static_asserts pin sizes and offsets.

#include <cstddef>
#include <cstdint>

#include "ostrel/interpreter/shader_records.h"

namespace Ostrel {

// rspWorld: the same four words as RSPProcessCB.
struct RSPWorldCB {
    std::uint32_t vertexStart = 0;
    std::uint32_t vertexCount = 0;
    float prevFrameWeight = 0.0f;
    float curFrameWeight = 0.0f;
};
static_assert(sizeof(RSPWorldCB) == 16);

// boxFilter: the output size, the block size and the horizontal shift of the
// blocks in source pixels.
struct BoxFilterCB {
    std::int32_t Resolution[2] = {};
    std::int32_t ResolutionScale[2] = {};
    std::int32_t Misalignment[2] = {};
};
static_assert(sizeof(BoxFilterCB) == 24);

// The framebuffer codecs: pixels [offset, offset + resolution) of an image of
// `fmt`/`siz` whose rows are resolution.x pixels long. ditherPattern follows
// the RDP's RGB dither field (0 magic square, 1 Bayer, 2 noise, 3 none).
struct FbCommonCB {
    std::uint32_t offset[2] = {};
    std::uint32_t resolution[2] = {};
    std::uint32_t fmt = 0;
    std::uint32_t siz = 0;
    std::uint32_t ditherPattern = 0;
    std::uint32_t ditherRandomSeed = 0;
    std::uint32_t usesHDR = 0;
};
static_assert(sizeof(FbCommonCB) == 36);

struct FbReinterpretCB {
    std::uint32_t resolution[2] = {};
    float sampleScale = 1.0f;
    std::uint32_t srcSiz = 0;
    std::uint32_t srcFmt = 0;
    std::uint32_t dstSiz = 0;
    std::uint32_t dstFmt = 0;
    std::uint32_t tlutFormat = 0; // 0 none, else TLUTType (1 RGBA16, 2 IA16)
    std::uint32_t ditherPattern = 0;
    std::uint32_t ditherRandomSeed = 0;
    std::uint32_t ditherOffset[2] = {};
    std::uint32_t usesHDR = 0;
    // Output pixels per console pixel of the copies, per axis.
    float resolutionScale[2] = {1.0f, 1.0f};
};
static_assert(
    sizeof(FbReinterpretCB) == 60 && offsetof(FbReinterpretCB, ditherOffset) == 40 && offsetof(FbReinterpretCB, resolutionScale) == 52);

// textureDecode: address and stride in bytes (tile tmem × 8, line × 8); tlut
// is the other-mode TLUT bits (0, 0x8000 RGBA16, 0xC000 IA16).
struct TextureDecodeCB {
    std::uint32_t Resolution[2] = {};
    std::uint32_t fmt = 0;
    std::uint32_t siz = 0;
    std::uint32_t address = 0;
    std::uint32_t stride = 0;
    std::uint32_t tlut = 0;
    std::uint32_t palette = 0;
};
static_assert(sizeof(TextureDecodeCB) == 32);

struct FbChangesDrawCommonCB {
    std::uint32_t Resolution[2] = {};
};
static_assert(sizeof(FbChangesDrawCommonCB) == 8);

struct RenderTargetCopyCB {
    std::uint32_t usesHDR = 0;
};
static_assert(sizeof(RenderTargetCopyCB) == 4);

// textureCopy and textureResolve: the drawn area maps onto source texels
// [uvScroll, uvScroll + uvScale).
struct TextureCopyCB {
    float2 uvScroll;
    float2 uvScale;
};
static_assert(sizeof(TextureCopyCB) == 16);

// The video-interface passes: the shown part of the texture
// (videoResolution texels from the origin) and the texture's whole size;
// the colour is raised to `gamma`.
struct VideoInterfaceCB {
    float2 videoResolution;
    float2 textureResolution;
    float gamma = 1.0f;
};
static_assert(sizeof(VideoInterfaceCB) == 20);

} // namespace Ostrel
