/*
 * Describes the resource bindings of the compute and raster passes and, given a device, creates
 * the matching descriptor sets. Every constructor opens its description, adds ranges under
 * explicit binding numbers and closes it through finish; a null device leaves just the
 * description. The indices that come back are kept in members, and code that later writes a
 * resource into the set passes those indices, not the binding numbers. Range types and binding
 * numbers have to agree with the shader that uses the set.
 */
#include "ostrel/render/descriptor_sets.h"

#include "ostrel/render/shader_library.h"

namespace Ostrel {

using Type = vantil::RenderDescriptorRangeType;

namespace {

// Ends the description and, with a device, creates the set from it.
void finish(
    vantil::RenderDescriptorSetBuilder& builder, vantil::RenderDevice* device, bool boundless = false, std::uint32_t boundlessSize = 0) {
    // Closes the description before the set is created from it, so a constructor has to add all
    // its ranges before it calls finish.
    builder.end(boundless, boundlessSize);
    if (device != nullptr) {
        builder.create(device);
    }
}

} // namespace

BoxFilterDescriptorSet::BoxFilterDescriptorSet(vantil::RenderDevice* device) {
    begin();
    // Bindings are stated outright, so leaving out 0 does not shift the others.
    gInput = addRange(Type::TEXTURE, 1);
    gOutput = addRange(Type::READ_WRITE_TEXTURE, 2);
    finish(*this, device);
}

FramebufferClearChangesDescriptorSet::FramebufferClearChangesDescriptorSet(vantil::RenderDevice* device) {
    begin();
    // The member of the same name in FramebufferChangesBufferDescriptorSet sits at binding 3, so
    // an index from one set must not be used with the other.
    gOutputCount = addRange(Type::READ_WRITE_STRUCTURED_BUFFER, 0);
    finish(*this, device);
}

FramebufferChangesBufferDescriptorSet::FramebufferChangesBufferDescriptorSet(vantil::RenderDevice* device) {
    begin();
    gNewInput = addRange(Type::FORMATTED_BUFFER, 1);
    gCurInput = addRange(Type::FORMATTED_BUFFER, 2);
    gOutputCount = addRange(Type::READ_WRITE_STRUCTURED_BUFFER, 3);
    finish(*this, device);
}

FramebufferChangesTextureDescriptorSet::FramebufferChangesTextureDescriptorSet(vantil::RenderDevice* device) {
    begin();
    gOutputChangeColor = addRange(Type::READ_WRITE_TEXTURE, 0);
    gOutputChangeDepth = addRange(Type::READ_WRITE_TEXTURE, 1);
    gOutputChangeBoolean = addRange(Type::READ_WRITE_TEXTURE, 2);
    finish(*this, device);
}

FramebufferReinterpretDescriptorSet::FramebufferReinterpretDescriptorSet(vantil::RenderDevice* device) {
    begin();
    gInputColor = addRange(Type::TEXTURE, 1);
    // This slot needs a texture even when the tile has no palette; recordReinterpretTile then puts
    // a small placeholder here.
    gInputTLUT = addRange(Type::TEXTURE, 2);
    gOutput = addRange(Type::READ_WRITE_TEXTURE, 3);
    finish(*this, device);
}

FramebufferWriteBufferDescriptorSet::FramebufferWriteBufferDescriptorSet(vantil::RenderDevice* device) {
    begin();
    gOutput = addRange(Type::READ_WRITE_FORMATTED_BUFFER, 1);
    finish(*this, device);
}

FramebufferWriteTextureDescriptorSet::FramebufferWriteTextureDescriptorSet(vantil::RenderDevice* device) {
    begin();
    gInput = addRange(Type::TEXTURE, 0);
    finish(*this, device);
}

FramebufferDrawChangesDescriptorSet::FramebufferDrawChangesDescriptorSet(vantil::RenderDevice* device) {
    begin();
    // Read-only, and one binding higher than the colour, depth and boolean outputs of
    // FramebufferChangesTextureDescriptorSet.
    gColor = addRange(Type::TEXTURE, 1);
    gDepth = addRange(Type::TEXTURE, 2);
    gBoolean = addRange(Type::TEXTURE, 3);
    finish(*this, device);
}

RenderTargetCopyDescriptorSet::RenderTargetCopyDescriptorSet(vantil::RenderDevice* device) {
    begin();
    gInput = addRange(Type::TEXTURE, 1);
    finish(*this, device);
}

SingleTextureDescriptorSet::SingleTextureDescriptorSet(vantil::RenderDevice* device) {
    begin();
    // recordTileCopy writes this slot once per colour target and keeps the set on the target for
    // later copies.
    gInput = addRange(Type::TEXTURE, 1);
    finish(*this, device);
}

VideoInterfaceDescriptorSet::VideoInterfaceDescriptorSet(const vantil::RenderSampler* sampler, vantil::RenderDevice* device) {
    begin();
    gInput = addRange(Type::TEXTURE, 1);
    // The address is that of the constructor's own parameter, which is still alive when finish
    // ends the description and creates the set.
    gSampler = addImmutableSampler(2, &sampler);
    finish(*this, device);
}

RSPModifyDescriptorSet::RSPModifyDescriptorSet(vantil::RenderDevice* device) {
    begin();
    srcModifyPos = addRange(Type::FORMATTED_BUFFER, 1);
    // Writable here but read-only in RSPVertexTestZDescriptorSet: the range type follows the
    // access each pass needs, not the buffer's name.
    screenPos = addRange(Type::READ_WRITE_STRUCTURED_BUFFER, 2);
    finish(*this, device);
}

RSPProcessDescriptorSet::RSPProcessDescriptorSet(vantil::RenderDevice* device) {
    begin();
    // Inputs fill bindings 1 to 18, formatted buffers first and structured ones from 13 on; only
    // the three dst ranges after them are writable.
    srcPos = addRange(Type::FORMATTED_BUFFER, 1);
    srcVel = addRange(Type::FORMATTED_BUFFER, 2);
    srcTc = addRange(Type::FORMATTED_BUFFER, 3);
    srcTcVel = addRange(Type::FORMATTED_BUFFER, 4);
    srcCol = addRange(Type::FORMATTED_BUFFER, 5);
    srcNorm = addRange(Type::FORMATTED_BUFFER, 6);
    srcViewProjIndices = addRange(Type::FORMATTED_BUFFER, 7);
    srcWorldIndices = addRange(Type::FORMATTED_BUFFER, 8);
    srcFogIndices = addRange(Type::FORMATTED_BUFFER, 9);
    srcLightIndices = addRange(Type::FORMATTED_BUFFER, 10);
    srcLightCounts = addRange(Type::FORMATTED_BUFFER, 11);
    srcLookAtIndices = addRange(Type::FORMATTED_BUFFER, 12);
    rspViewportVector = addRange(Type::STRUCTURED_BUFFER, 13);
    rspFogVector = addRange(Type::STRUCTURED_BUFFER, 14);
    rspLightVector = addRange(Type::STRUCTURED_BUFFER, 15);
    rspLookAtVector = addRange(Type::STRUCTURED_BUFFER, 16);
    viewProjTransforms = addRange(Type::STRUCTURED_BUFFER, 17);
    worldTransforms = addRange(Type::STRUCTURED_BUFFER, 18);
    dstPos = addRange(Type::READ_WRITE_STRUCTURED_BUFFER, 19);
    dstTc = addRange(Type::READ_WRITE_STRUCTURED_BUFFER, 20);
    dstCol = addRange(Type::READ_WRITE_STRUCTURED_BUFFER, 21);
    finish(*this, device);
}

RSPWorldDescriptorSet::RSPWorldDescriptorSet(vantil::RenderDevice* device) {
    begin();
    srcPos = addRange(Type::FORMATTED_BUFFER, 1);
    srcVel = addRange(Type::FORMATTED_BUFFER, 2);
    // Names shared with RSPProcessDescriptorSet do not share bindings: srcNorm is 3 here and 6
    // there, so the two sets' index members are not interchangeable.
    srcNorm = addRange(Type::FORMATTED_BUFFER, 3);
    srcIndices = addRange(Type::FORMATTED_BUFFER, 4);
    worldMats = addRange(Type::STRUCTURED_BUFFER, 5);
    invTWorldMats = addRange(Type::STRUCTURED_BUFFER, 6);
    prevWorldMats = addRange(Type::STRUCTURED_BUFFER, 7);
    dstPos = addRange(Type::READ_WRITE_STRUCTURED_BUFFER, 8);
    dstNorm = addRange(Type::READ_WRITE_STRUCTURED_BUFFER, 9);
    dstVel = addRange(Type::READ_WRITE_STRUCTURED_BUFFER, 10);
    finish(*this, device);
}

RSPVertexTestZDescriptorSet::RSPVertexTestZDescriptorSet(vantil::RenderDevice* device) {
    begin();
    screenPos = addRange(Type::STRUCTURED_BUFFER, 1);
    srcFaceIndices = addRange(Type::STRUCTURED_BUFFER, 2);
    dstFaceIndices = addRange(Type::READ_WRITE_STRUCTURED_BUFFER, 3);
    finish(*this, device);
}

TextureDecodeDescriptorSet::TextureDecodeDescriptorSet(vantil::RenderDevice* device) {
    begin();
    TMEM = addRange(Type::TEXTURE, 1);
    RGBA32 = addRange(Type::READ_WRITE_TEXTURE, 2);
    finish(*this, device);
}

// Lays the bindings out in fixed blocks, so a growing count must not run into the next block:
// there is room for 9 samplers of each kind (7 to 15 and 16 to 24), 14 byte address buffers (27 to
// 40), 4 formatted buffers (41 to 44) and 22 writable textures (45 to 66).
RasterCommonDescriptorSet::RasterCommonDescriptorSet(const ShaderLibrary* shaderLibrary, bool raytracing, vantil::RenderDevice* device) {
    begin();
    FrParams = addRange(Type::CONSTANT_BUFFER, 1);
    instanceRDPParams = addRange(Type::STRUCTURED_BUFFER, 2);
    RDPTiles = addRange(Type::STRUCTURED_BUFFER, 3);
    GPUTiles = addRange(Type::STRUCTURED_BUFFER, 4);
    instanceRenderIndices = addRange(Type::STRUCTURED_BUFFER, 5);
    DynamicRenderParams = addRange(Type::STRUCTURED_BUFFER, 6);
    // Without a shader library the entries stay null. The arrays live to the end of the
    // constructor, so the addresses handed out below still hold when finish creates the set.
    const vantil::RenderSampler* linearSamplers[SamplerSet::rasterCount] = {};
    const vantil::RenderSampler* nearestSamplers[SamplerSet::rasterCount] = {};
    if (shaderLibrary != nullptr) {
        shaderLibrary->linear.rasterSamplers(linearSamplers);
        shaderLibrary->nearest.rasterSamplers(nearestSamplers);
    }
    // One binding per sampler: the raster shaders name each one.
    for (std::uint32_t i = 0; i < SamplerSet::rasterCount; i++) {
        const std::uint32_t index = addImmutableSampler(7 + i, &linearSamplers[i]);
        // Only the first index of a run is kept; reaching the others by an offset from it relies
        // on the builder numbering ranges in the order they are added.
        if (i == 0) {
            gLinearSamplers = index;
        }
    }
    for (std::uint32_t i = 0; i < SamplerSet::rasterCount; i++) {
        const std::uint32_t index = addImmutableSampler(16 + i, &nearestSamplers[i]);
        if (i == 0) {
            gNearestSamplers = index;
        }
    }
    constants = addRange(Type::CONSTANT_BUFFER, 25);
    // Without ray tracing binding 26 is simply absent and the later bindings keep their numbers.
    // The indices behind them may differ, so use the members rather than fixed indices.
    if (raytracing) {
        accelerationStructure = addRange(Type::ACCELERATION_STRUCTURE, 26);
    }
    for (std::uint32_t i = 0; i < byteAddressBufferCount; i++) {
        const std::uint32_t index = addRange(Type::BYTE_ADDRESS_BUFFER, 27 + i);
        if (i == 0) {
            byteAddressBuffers = index;
        }
    }
    for (std::uint32_t i = 0; i < readWriteFormattedBufferCount; i++) {
        const std::uint32_t index = addRange(Type::READ_WRITE_FORMATTED_BUFFER, 41 + i);
        if (i == 0) {
            readWriteFormattedBuffers = index;
        }
    }
    for (std::uint32_t i = 0; i < readWriteTextureCount; i++) {
        const std::uint32_t index = addRange(Type::READ_WRITE_TEXTURE, 45 + i);
        if (i == 0) {
            readWriteTextures = index;
        }
    }
    texture = addRange(Type::TEXTURE, 67);
    finish(*this, device);
}

RasterTextureArrayDescriptorSet::RasterTextureArrayDescriptorSet(
    std::uint32_t capacity, bool descriptorIndexing, vantil::RenderDevice* device)
    : capacity(capacity), descriptorIndexing(descriptorIndexing) {
    begin();
    if (descriptorIndexing) {
        // The range is declared with boundlessCount, while the size asked for goes to finish as
        // the boundless size. Vulkan allows a variable-count binding only as the last of its set,
        // so no range may be added after this one.
        gTextures = addRange(Type::TEXTURE, 0, boundlessCount);
        finish(*this, device, true, capacity);
    } else {
        // No update-after-bind, partially-bound or variable-count bindings:
        // a plain array whose every entry is written before use.
        gTextures = addRange(Type::TEXTURE, 0, boundedCapacity);
        finish(*this, device);
    }
}

// Points every entry at the same texture, which gives the plain array variant the written entries
// it needs before use. Real textures are to be set after this call, since it overwrites them all.
void RasterTextureArrayDescriptorSet::fill(const vantil::RenderTexture* texture, vantil::RenderTextureLayout layout) {
    // A description built without a device has no set to write to.
    if (get() == nullptr) {
        return;
    }
    for (std::uint32_t i = 0; i < size(); i++) {
        get()->setTexture(gTextures + i, texture, layout);
    }
}

RasterFramebufferDescriptorSet::RasterFramebufferDescriptorSet(vantil::RenderDevice* device) {
    begin();
    FbParams = addRange(Type::CONSTANT_BUFFER, 0);
    gColor = addRange(Type::TEXTURE, 1);
    gBackgroundDepth = addRange(Type::TEXTURE, 2);
    finish(*this, device);
}

} // namespace Ostrel
