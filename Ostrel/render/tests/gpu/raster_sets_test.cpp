// The raster pipelines' sets on lavapipe: a compute probe with the raster
// layout (the bounded texture window, sets of another capacity than the
// layout's) reads every record the shaders see and every entry of both
// texture arrays. Each record is filled so that each 32-bit word holds its own
// byte offset (tagged to stay a normal float), so the probe's output is the
// offset at which the GLSL declarations find each field, compared with the
// C++ records' offsets. Creating the layout under validation also holds the
// window to the device's per-stage descriptor limits.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "library_fixture.h"
#include "ostrel/interpreter/shader_records.h"
#include "ostrel/render/descriptor_sets.h"
#include "ostrel/render/shader_constants.h"
#include "ostrel_render_test_shaders/raster_probe_bounded_cs.h"
#include "ostrel_render_test_shaders/raster_probe_specialized_cs.h"
#include "vantil/render_builders.h"

namespace Ostrel {
namespace {

using test::LibraryTest;
using vantil::RenderBufferFlags;

// 0x40000000 is 2.0 as a float, and an offset OR'd into its low bits leaves the exponent alone, so
// the word survives being read through a float field. A bare offset such as 4 would be a denormal,
// which float operations may flush to zero.
constexpr std::uint32_t tag = 0x40000000u;

// `count` records of `size` bytes whose words hold tag | (offset in record).
std::vector<std::uint32_t> pattern(std::size_t size, std::size_t count = 1) {
    // `size` must be a multiple of 4, or the words would not divide evenly among the records.
    std::vector<std::uint32_t> words(size * count / 4);
    for (std::size_t i = 0; i < words.size(); i++) {
        // The remainder restarts the count at each record: with size 16, word 5 is byte 20 and
        // holds tag | 4. All records are thus alike, and a later record read with a wrong stride
        // shows shifted offsets.
        words[i] = tag | std::uint32_t((i * 4) % size);
    }
    return words;
}

// The offsets the probe must report, in its order.
class Expected {
public:
    // `components` 32-bit words from byte `offset` on.
    Expected& field(std::size_t offset, std::uint32_t components = 1) {
        // A vector or array gives one entry per word: field(16, 3) appends 16, 20 and 24, so a
        // component that the shader finds elsewhere fails on its own.
        for (std::uint32_t i = 0; i < components; i++) {
            offsets.push_back(std::uint32_t(offset + 4 * i));
        }
        // Calls can be chained, and the order of the chain is the order of the list.
        return *this;
    }
    std::vector<std::uint32_t> offsets;
};

#define F(type, member) offsetof(type, member)

// Builds the list that runProbe compares with the probe's output index by index. The order here
// must therefore follow the order in which the probe writes: a field added, dropped or moved on
// one side alone shifts every later comparison.
std::vector<std::uint32_t> expectedOffsets() {
    Expected e;
    e.field(F(FrameParams, frameCount)).field(F(FrameParams, viewUbershaders)).field(F(FrameParams, ditherNoiseStrength));
    e.field(F(RDPParams, primColor), 4).field(F(RDPParams, primLOD), 2).field(F(RDPParams, primDepth), 2).field(F(RDPParams, envColor), 4);
    e.field(F(RDPParams, fogColor), 4)
        .field(F(RDPParams, blendColor), 4)
        .field(F(RDPParams, keyCenter), 3)
        .field(F(RDPParams, keyScale), 3);
    // Six consecutive words: an array whose elements were padded to 16 bytes, as std140 does,
    // would fail from the second element on.
    e.field(F(RDPParams, convertK), 6);
    e.field(F(RDPTile, fmt)).field(F(RDPTile, siz)).field(F(RDPTile, stride)).field(F(RDPTile, address)).field(F(RDPTile, palette));
    e.field(F(RDPTile, masks)).field(F(RDPTile, maskt)).field(F(RDPTile, shifts)).field(F(RDPTile, shiftt)).field(F(RDPTile, uls));
    e.field(F(RDPTile, ult)).field(F(RDPTile, lrs)).field(F(RDPTile, lrt)).field(F(RDPTile, cms)).field(F(RDPTile, cmt));
    e.field(F(RDPTile, nativeSampler));
    e.field(F(GPUTile, ulScale), 2).field(F(GPUTile, tcScale), 2).field(F(GPUTile, texelShift), 2).field(F(GPUTile, texelMask), 2);
    // The scalar after the three-component vector is listed too, which shows whether both sides
    // place it at the same offset.
    e.field(F(GPUTile, textureIndex)).field(F(GPUTile, textureDimensions), 3).field(F(GPUTile, flags));
    e.field(F(RenderIndices, instanceIndex)).field(F(RenderIndices, faceIndicesStart)).field(F(RenderIndices, rdpTileIndex));
    e.field(F(RenderIndices, rdpTileCount)).field(F(RenderIndices, highlightColor));
    e.field(F(RenderParams, ccL))
        .field(F(RenderParams, ccH))
        .field(F(RenderParams, omL))
        .field(F(RenderParams, omH))
        .field(F(RenderParams, flags));
    e.field(F(FramebufferParams, resolution), 2)
        .field(F(FramebufferParams, resolutionScale), 2)
        .field(F(FramebufferParams, horizontalMisalignment));
    // The padding is compared like real data, so the words between renderIndex and screenScale are
    // covered as well.
    e.field(F(RasterParams, renderIndex)).field(F(RasterParams, padding), 3).field(F(RasterParams, screenScale), 2);
    e.field(F(RasterParams, screenOffset), 2);
    e.field(F(RSPViewport, scale), 3).field(F(RSPViewport, translate), 3);
    e.field(F(RSPFog, mul)).field(F(RSPFog, offset));
    // GLSL's std140 and std430 layouts align a three-component vector to 16 bytes, while the C++
    // record is free to pack them tighter. Runs of such vectors are where the two sides can drift
    // apart.
    e.field(F(RSPLight, posDir), 3).field(F(RSPLight, col), 3).field(F(RSPLight, colc), 3).field(F(RSPLight, kc)).field(F(RSPLight, kl));
    e.field(F(RSPLight, kq));
    e.field(F(RSPLookAt, x), 3).field(F(RSPLookAt, y), 3);
    e.field(F(RSPProcessCB, vertexStart)).field(F(RSPProcessCB, vertexCount)).field(F(RSPProcessCB, prevFrameWeight));
    e.field(F(RSPProcessCB, curFrameWeight));
    e.field(F(RSPModifyCB, modifyCount));
    e.field(F(RSPVertexTestZCB, resolutionScale), 2).field(F(RSPVertexTestZCB, vertexIndex)).field(F(RSPVertexTestZCB, srcIndexStart));
    e.field(F(RSPVertexTestZCB, dstIndexStart)).field(F(RSPVertexTestZCB, indexCount));
    e.field(F(BoxFilterCB, Resolution), 2).field(F(BoxFilterCB, ResolutionScale), 2).field(F(BoxFilterCB, Misalignment), 2);
    e.field(F(FbCommonCB, offset), 2).field(F(FbCommonCB, resolution), 2).field(F(FbCommonCB, fmt)).field(F(FbCommonCB, siz));
    e.field(F(FbCommonCB, ditherPattern)).field(F(FbCommonCB, ditherRandomSeed)).field(F(FbCommonCB, usesHDR));
    e.field(F(FbReinterpretCB, resolution), 2).field(F(FbReinterpretCB, sampleScale)).field(F(FbReinterpretCB, srcSiz));
    e.field(F(FbReinterpretCB, srcFmt))
        .field(F(FbReinterpretCB, dstSiz))
        .field(F(FbReinterpretCB, dstFmt))
        .field(F(FbReinterpretCB, tlutFormat));
    e.field(F(FbReinterpretCB, ditherPattern)).field(F(FbReinterpretCB, ditherRandomSeed)).field(F(FbReinterpretCB, ditherOffset), 2);
    e.field(F(FbReinterpretCB, usesHDR));
    e.field(F(TextureDecodeCB, Resolution), 2)
        .field(F(TextureDecodeCB, fmt))
        .field(F(TextureDecodeCB, siz))
        .field(F(TextureDecodeCB, address));
    e.field(F(TextureDecodeCB, stride)).field(F(TextureDecodeCB, tlut)).field(F(TextureDecodeCB, palette));
    // One buffer of four small blocks, each checked from its own start.
    constexpr std::size_t drawAt = 0;
    // Each start is the sum of the sizes before it, with no gap. The order draw, copy, texture
    // copy, world must stay that of the loop in runProbe that fills this buffer.
    constexpr std::size_t copyAt = sizeof(FbChangesDrawCommonCB);
    constexpr std::size_t textureCopyAt = copyAt + sizeof(RenderTargetCopyCB);
    constexpr std::size_t worldAt = textureCopyAt + sizeof(TextureCopyCB);
    // The block's start is added to the field's offset, so the expected values count from the
    // beginning of the shared buffer.
    e.field(drawAt + F(FbChangesDrawCommonCB, Resolution), 2).field(copyAt + F(RenderTargetCopyCB, usesHDR));
    e.field(textureCopyAt + F(TextureCopyCB, uvScroll), 2).field(textureCopyAt + F(TextureCopyCB, uvScale), 2);
    e.field(worldAt + F(RSPWorldCB, vertexStart))
        .field(worldAt + F(RSPWorldCB, vertexCount))
        .field(worldAt + F(RSPWorldCB, prevFrameWeight));
    e.field(worldAt + F(RSPWorldCB, curFrameWeight));
    e.field(F(VideoInterfaceCB, videoResolution), 2).field(F(VideoInterfaceCB, textureResolution), 2).field(F(VideoInterfaceCB, gamma));
    return e.offsets;
}

#undef F

// Adds to the library fixture one routine that both tests share; they differ in the shader words
// and the specialisation constants they pass, while layout, buffers and expected output are the
// same.
class RasterProbeTest : public LibraryTest {
protected:
    // Runs the probe (its words, specialised with `constants`) with the
    // raster layout and checks the record offsets and texture windows it
    // reports.
    void runProbe(
        const std::uint32_t* words, std::size_t size, const vantil::RenderSpecializationConstant* constants, std::uint32_t constantCount);
};

// Builds layout and pipeline, fills four descriptor sets with patterns and textures, dispatches
// the probe once and compares what it wrote. It returns void because the ASSERT macros leave the
// function with a plain return; after such a failure the caller still goes on.
void RasterProbeTest::runProbe(
    const std::uint32_t* words, std::size_t size, const vantil::RenderSpecializationConstant* constants, std::uint32_t constantCount) {
    // The layout from descriptions of capacity 0; the sets hold 7.
    const RasterCommonDescriptorSet commonDescription(library.get(), false);
    const RasterTextureArrayDescriptorSet arrayDescription(0, false);
    const RasterFramebufferDescriptorSet framebufferDescription;
    vantil::RenderPipelineLayoutBuilder layoutBuilder;
    layoutBuilder.begin();
    layoutBuilder.addPushConstant(0, 0, sizeof(RasterParams), vantil::RenderShaderStageFlags::COMPUTE);
    // The order of these calls gives the set numbers: common is 0, the 2D textures 1, TMEM 2 and
    // the framebuffer 3. The binding calls in the command list use the same numbers. One array
    // description serves both texture sets.
    layoutBuilder.addDescriptorSet(commonDescription.getDesc());
    layoutBuilder.addDescriptorSet(arrayDescription.getDesc());
    layoutBuilder.addDescriptorSet(arrayDescription.getDesc());
    layoutBuilder.addDescriptorSet(framebufferDescription.getDesc());
    layoutBuilder.end();
    const auto layout = layoutBuilder.create(device.get());
    ASSERT_TRUE(layout->isValid());
    const auto shader = device->createShader(words, size, "CSMain", vantil::RenderShaderFormat::SPIRV);
    vantil::RenderComputePipelineDesc pipelineDesc;
    pipelineDesc.pipelineLayout = layout.get();
    pipelineDesc.computeShader = shader.get();
    pipelineDesc.specConstants = constants;
    pipelineDesc.specConstantsCount = constantCount;
    const auto pipeline = device->createComputePipeline(pipelineDesc);
    ASSERT_TRUE(pipeline->isValid());

    RasterCommonDescriptorSet common(library.get(), false, device.get());
    RasterTextureArrayDescriptorSet textures2D(7, false, device.get());
    RasterTextureArrayDescriptorSet texturesTMEM(7, false, device.get());
    RasterFramebufferDescriptorSet framebuffer(device.get());
    // Seven entries were asked for, yet the size must be the fixed window's.
    EXPECT_EQ(textures2D.size(), RasterTextureArrayDescriptorSet::boundedCapacity);

    const RenderBufferFlags storage = RenderBufferFlags::STORAGE;
    // Binds a storage buffer of `count` patterned records at `index` of the common set.
    auto setStructured = [&](std::uint32_t index, std::size_t recordSize, std::size_t count) {
        vantil::RenderBuffer* buffer = upload(pattern(recordSize, count), storage);
        common.get()->setBuffer(index, buffer);
    };
    // The probe reports three words of this block; the buffer is filled to 16 bytes, the step in
    // which uniform blocks are sized.
    common.get()->setBuffer(common.FrParams, upload(pattern(16), RenderBufferFlags::CONSTANT));
    // Two records where the shader indexes an array, so the buffer is longer than one stride.
    setStructured(common.instanceRDPParams, sizeof(RDPParams), 2);
    setStructured(common.RDPTiles, sizeof(RDPTile), 2);
    setStructured(common.GPUTiles, sizeof(GPUTile), 2);
    setStructured(common.instanceRenderIndices, sizeof(RenderIndices), 2);
    setStructured(common.DynamicRenderParams, sizeof(RenderParams), 2);
    // The position in this list is the distance from byteAddressBuffers, so the order decides
    // which record lands at which binding. The zero at position 11 keeps the later entry in place;
    // that binding gets its own buffer below.
    const std::size_t spareSizes[] = {sizeof(RSPViewport), sizeof(RSPFog), sizeof(RSPLight), sizeof(RSPLookAt), sizeof(RSPProcessCB),
        sizeof(RSPModifyCB), sizeof(RSPVertexTestZCB), sizeof(BoxFilterCB), sizeof(FbCommonCB), sizeof(FbReinterpretCB),
        sizeof(TextureDecodeCB), 0, sizeof(VideoInterfaceCB)};
    for (std::uint32_t i = 0; i < std::size(spareSizes); i++) {
        if (spareSizes[i] != 0) {
            setStructured(common.byteAddressBuffers + i, spareSizes[i], 1);
        }
    }
    // Binding 38: four blocks back to back, each word holding its offset in
    // its own block.
    std::vector<std::uint32_t> small;
    for (std::size_t size : {sizeof(FbChangesDrawCommonCB), sizeof(RenderTargetCopyCB), sizeof(TextureCopyCB), sizeof(RSPWorldCB)}) {
        // Bytes written so far, which is where this block begins.
        const std::size_t start = small.size() * 4;
        for (std::size_t offset = 0; offset < size; offset += 4) {
            // The word holds the offset from the start of the whole buffer, start plus offset, and
            // this matches the block starts that expectedOffsets adds.
            small.push_back(tag | std::uint32_t(start + offset));
        }
    }
    common.get()->setBuffer(common.byteAddressBuffers + 11, upload(small, storage));
    // The extra 12 bytes extend the pattern past the record, so those words go on counting instead
    // of restarting at zero.
    framebuffer.get()->setBuffer(framebuffer.FbParams, upload(pattern(sizeof(FramebufferParams) + 12), RenderBufferFlags::CONSTANT));

    // Every entry of both windows holds a stand-in; three get their own.
    const std::uint32_t standIn = 0x80402010u;
    vantil::RenderTexture* standIn2D =
        texture(vantil::RenderTextureDimension::TEXTURE_2D, 1, 1, vantil::RenderFormat::R8G8B8A8_UNORM, 4, &standIn);
    const std::uint8_t standInByte = 7;
    vantil::RenderTexture* standInTMEM =
        texture(vantil::RenderTextureDimension::TEXTURE_1D, 1, 1, vantil::RenderFormat::R8_UINT, 1, &standInByte);
    // The probe reads every entry, so none may stay unset. The fill has to come before the single
    // entries below, which it would otherwise overwrite.
    textures2D.fill(standIn2D, vantil::RenderTextureLayout::SHADER_READ);
    texturesTMEM.fill(standInTMEM, vantil::RenderTextureLayout::SHADER_READ);
    // Slot 31 lies beyond the seven entries the sets were created for. The check at the end of the
    // method names the same three slots and must change with this list.
    const std::uint32_t own[] = {0, 5, 31};
    for (std::uint32_t slot : own) {
        // Slot 5 gives 6 * 0x010203 = 0x060C12, with full alpha 0xFF060C12. Even for slot 31 no
        // byte carries into the next.
        const std::uint32_t color = 0xFF000000u | (slot + 1) * 0x010203u;
        textures2D.get()->setTexture(textures2D.gTextures + slot,
            texture(vantil::RenderTextureDimension::TEXTURE_2D, 1, 1, vantil::RenderFormat::R8G8B8A8_UNORM, 4, &color),
            vantil::RenderTextureLayout::SHADER_READ);
        const std::uint8_t value = std::uint8_t(100 + slot);
        texturesTMEM.get()->setTexture(texturesTMEM.gTextures + slot,
            texture(vantil::RenderTextureDimension::TEXTURE_1D, 1, 1, vantil::RenderFormat::R8_UINT, 1, &value),
            vantil::RenderTextureLayout::SHADER_READ);
    }

    const std::vector<std::uint32_t> expected = expectedOffsets();
    // One word per field, then two per slot: the texture's colour followed by the TMEM value.
    const std::size_t outputWords = expected.size() + 2 * RasterTextureArrayDescriptorSet::boundedCapacity;
    // FORMATTED is needed because the buffer is bound through an R32_UINT view.
    vantil::RenderBuffer* probeOutput = output(outputWords * 4, RenderBufferFlags::FORMATTED | storage);
    common.get()->setBuffer(common.readWriteFormattedBuffers, probeOutput, 0, nullptr, view(probeOutput, vantil::RenderFormat::R32_UINT));

    // The push constants carry the same kind of pattern as the buffers, so RasterParams is checked
    // in the same way.
    const std::vector<std::uint32_t> pushed = pattern(sizeof(RasterParams));
    run([&](vantil::RenderCommandList& commands) {
        commands.setPipeline(pipeline.get());
        commands.setComputePipelineLayout(layout.get());
        commands.setComputePushConstants(0, pushed.data());
        commands.setComputeDescriptorSet(common.get(), 0);
        commands.setComputeDescriptorSet(textures2D.get(), 1);
        commands.setComputeDescriptorSet(texturesTMEM.get(), 2);
        commands.setComputeDescriptorSet(framebuffer.get(), 3);
        commands.dispatch(1, 1, 1);
        // Makes the shader's writes available to the read that follows.
        const vantil::RenderBufferBarrier toHost {probeOutput, vantil::RenderBufferAccess::READ};
        commands.barriers(vantil::RenderBarrierScope::COPY, &toHost, 1, nullptr, 0);
    });

    const std::vector<std::uint32_t> results = read<std::uint32_t>(probeOutput, outputWords);
    // On a failure, the result without the tag is the offset at which the shader looked.
    for (std::size_t i = 0; i < expected.size(); i++) {
        EXPECT_EQ(results[i], tag | expected[i]) << "field " << i << " of the probe's order";
    }
    for (std::uint32_t slot = 0; slot < RasterTextureArrayDescriptorSet::boundedCapacity; slot++) {
        const bool hasOwn = slot == 0 || slot == 5 || slot == 31;
        const std::uint32_t color = hasOwn ? 0xFF000000u | (slot + 1) * 0x010203u : standIn;
        EXPECT_EQ(results[expected.size() + 2 * slot], color) << "texture slot " << slot;
        EXPECT_EQ(results[expected.size() + 2 * slot + 1], hasOwn ? 100 + slot : 7u) << "TMEM slot " << slot;
    }
}

TEST_F(RasterProbeTest, RasterSetsMatchTheRecordsAndServeTheBoundedTextureWindow) {
    runProbe(raster_probe_bounded_cs, sizeof(raster_probe_bounded_cs), nullptr, 0);
}

TEST_F(RasterProbeTest, SpecialisedRenderParametersComeFromSpecIdsZeroToFour) {
    // The same words the per-draw buffer would give: each its own offset.
    const vantil::RenderSpecializationConstant constants[] = {{0, tag | std::uint32_t(offsetof(RenderParams, omL))},
        {1, tag | std::uint32_t(offsetof(RenderParams, omH))}, {2, tag | std::uint32_t(offsetof(RenderParams, ccL))},
        {3, tag | std::uint32_t(offsetof(RenderParams, ccH))}, {4, tag | std::uint32_t(offsetof(RenderParams, flags))}};
    // The ids run omL, omH, ccL, ccH, flags, while the probe reports ccL and ccH first. Since each
    // value is its field's own offset, two exchanged ids would fail.
    runProbe(raster_probe_specialized_cs, sizeof(raster_probe_specialized_cs), constants, 5);
}

} // namespace
} // namespace Ostrel
