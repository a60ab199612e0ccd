// A replacement texture's DDS file as a texture pack hands it over: the
// renderer's file decoding (ImageTexture::setFile) over a device that keeps
// textures as their descriptions and upload buffers in plain memory of their
// exact size, and a command list that keeps the copies it is asked for. The
// input is the file from its fifth byte on (the first four always read
// "DDS "; PNG files go to the image library, which is not ours).
//
// Invariants beyond the sanitizers' (the file is a heap block of its own
// size, so a read past it is caught, and so is a write past a buffer):
// - a refused file records nothing and has nothing made (this device makes
//   and maps whatever it is asked for, so only the file refuses);
// - a file whose sides pass 16384, or whose mip count passes what its
//   largest side allows, is refused;
// - a texture made agrees with the header: its sides are the header's
//   (0 read as 1) padded to whole blocks, its levels the header's mip count,
//   and the texture asked of the device is the one described;
// - every level is copied once from a footprint of the level's size that
//   lies inside the upload buffer, measured as the GPU reads it (whole 4x4
//   blocks of the format's real size for the block-compressed formats),
//   256-byte row pitches at 512-byte offsets;
// - the first level's rows in the upload buffer are the file's texel data.

#include "fuzz_work_folder.h"
#include "null_render_device.h"

#include "ostrel/image/image_texture.h"
#include "vantil/render_enums.h"
#include "vantil/render_interface.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using vantil::RenderFormat;

[[noreturn]] void fail(const char* what) { fuzz_support::fail("fuzz_dds", what); }

void check(bool holds, const char* what) {
    if (!holds) {
        fail(what);
    }
}

std::uint32_t readU32(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    return std::uint32_t(bytes[offset]) | (std::uint32_t(bytes[offset + 1]) << 8) | (std::uint32_t(bytes[offset + 2]) << 16) |
        (std::uint32_t(bytes[offset + 3]) << 24);
}

// Mip levels a texture whose largest side is `side` can have.
std::uint32_t levelsFor(std::uint64_t side) {
    std::uint32_t levels = 1;
    while ((side >> levels) > 0) {
        levels++;
    }
    return levels;
}

std::uint64_t alignUp(std::uint64_t value, std::uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// An upload buffer in memory of exactly its size.
class MemoryBuffer final : public vantil::RenderBuffer {
public:
    explicit MemoryBuffer(std::uint64_t size) : bytes(size) {}
    void* map(std::uint32_t, const vantil::RenderRange*) override {
        maps++;
        return bytes.data();
    }
    void unmap(std::uint32_t, const vantil::RenderRange*) override { maps--; }
    std::unique_ptr<vantil::RenderBufferFormattedView> createBufferFormattedView(RenderFormat) override { return nullptr; }
    void setName(const std::string&) override {}
    std::uint64_t getDeviceAddress() const override { return 0; }
    bool isValid() const override { return true; }

    std::vector<std::uint8_t> bytes;
    int maps = 0;
};

class DescribedTexture final : public vantil::RenderTexture {
public:
    explicit DescribedTexture(const vantil::RenderTextureDesc& desc) : desc(desc) {}
    std::unique_ptr<vantil::RenderTextureView> createTextureView(const vantil::RenderTextureViewDesc&) override { return nullptr; }
    void setName(const std::string&) override {}
    bool isValid() const override { return true; }
    vantil::RenderTextureDesc desc;
};

// Makes textures and buffers only; both backends refuse an empty texture.
class MemoryDevice final : public vantil::test::NullRenderDevice {
public:
    std::unique_ptr<vantil::RenderBuffer> createBuffer(const vantil::RenderBufferDesc& desc) override {
        check(desc.heapType == vantil::RenderHeapType::UPLOAD, "an upload buffer is not on the upload heap");
        check(desc.size > 0 && desc.size <= (std::uint64_t(1) << 31), "an upload buffer of no size or of more than 2 GiB");
        buffers++;
        return std::make_unique<MemoryBuffer>(desc.size);
    }
    std::unique_ptr<vantil::RenderTexture> createTexture(const vantil::RenderTextureDesc& desc) override {
        textures.push_back(desc);
        check(desc.width > 0 && desc.height > 0 && desc.depth == 1 && desc.arraySize == 1 && desc.mipLevels > 0,
            "a texture of no size, or of more than one slice or layer");
        check(desc.format != RenderFormat::UNKNOWN, "a texture without a format");
        check(desc.mipLevels <= levelsFor(std::max(desc.width, desc.height)), "a texture with more levels than its largest side has");
        return std::make_unique<DescribedTexture>(desc);
    }

    std::vector<vantil::RenderTextureDesc> textures;
    int buffers = 0;
};

struct Copy {
    const vantil::RenderTexture* texture;
    std::uint32_t level;
    const vantil::RenderBuffer* buffer;
    vantil::RenderTexturePlacedFootprint footprint;
};

// Keeps the buffer-to-texture copies and counts everything else.
class CopyingCommandList final : public vantil::RenderCommandList {
public:
    void copyTextureRegion(const vantil::RenderTextureCopyLocation& destination, const vantil::RenderTextureCopyLocation& source,
        std::uint32_t x, std::uint32_t y, std::uint32_t z, const vantil::RenderBox* box) override {
        check(destination.type == vantil::RenderTextureCopyType::SUBRESOURCE &&
                source.type == vantil::RenderTextureCopyType::PLACED_FOOTPRINT && x == 0 && y == 0 && z == 0 && box == nullptr,
            "a copy that is not a whole level from a buffer");
        copies.push_back({destination.texture, destination.subresource.index, source.buffer, source.placedFootprint});
    }
    void barriers(vantil::RenderBarrierScope, const vantil::RenderBufferBarrier*, std::uint32_t, const vantil::RenderTextureBarrier*,
        std::uint32_t) override {
        others++;
    }

    void begin() override { others++; }
    void end() override { others++; }
    void dispatch(std::uint32_t, std::uint32_t, std::uint32_t) override { others++; }
    void traceRays(
        std::uint32_t, std::uint32_t, std::uint32_t, vantil::RenderBufferLocation, const vantil::RenderShaderTableLayout&) override {
        others++;
    }
    void drawInstanced(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) override { others++; }
    void drawIndexedInstanced(std::uint32_t, std::uint32_t, std::uint32_t, std::int32_t, std::uint32_t) override { others++; }
    void setPipeline(const vantil::RenderPipeline*) override { others++; }
    void setComputePipelineLayout(const vantil::RenderPipelineLayout*) override { others++; }
    void setComputePushConstants(std::uint32_t, const void*, std::uint32_t, std::uint32_t) override { others++; }
    void setComputeDescriptorSet(vantil::RenderDescriptorSet*, std::uint32_t) override { others++; }
    void setGraphicsPipelineLayout(const vantil::RenderPipelineLayout*) override { others++; }
    void setGraphicsPushConstants(std::uint32_t, const void*, std::uint32_t, std::uint32_t) override { others++; }
    void setGraphicsDescriptorSet(vantil::RenderDescriptorSet*, std::uint32_t) override { others++; }
    void setGraphicsRootDescriptor(vantil::RenderBufferLocation, std::uint32_t) override { others++; }
    void setRaytracingPipelineLayout(const vantil::RenderPipelineLayout*) override { others++; }
    void setRaytracingPushConstants(std::uint32_t, const void*, std::uint32_t, std::uint32_t) override { others++; }
    void setRaytracingDescriptorSet(vantil::RenderDescriptorSet*, std::uint32_t) override { others++; }
    void setIndexBuffer(const vantil::RenderIndexBufferView*) override { others++; }
    void setVertexBuffers(std::uint32_t, const vantil::RenderVertexBufferView*, std::uint32_t, const vantil::RenderInputSlot*) override {
        others++;
    }
    void setViewports(const vantil::RenderViewport*, std::uint32_t) override { others++; }
    void setScissors(const vantil::RenderRect*, std::uint32_t) override { others++; }
    void setFramebuffer(const vantil::RenderFramebuffer*) override { others++; }
    void setDepthBias(float, float, float) override { others++; }
    void clearColor(std::uint32_t, vantil::RenderColor, const vantil::RenderRect*, std::uint32_t) override { others++; }
    void clearDepth(bool, bool, float, std::uint32_t, const vantil::RenderRect*, std::uint32_t) override { others++; }
    void copyBufferRegion(vantil::RenderBufferLocation, vantil::RenderBufferLocation, std::uint64_t) override { others++; }
    void copyBuffer(const vantil::RenderBuffer*, const vantil::RenderBuffer*) override { others++; }
    void copyTexture(const vantil::RenderTexture*, const vantil::RenderTexture*) override { others++; }
    void resolveTexture(const vantil::RenderTexture*, const vantil::RenderTexture*) override { others++; }
    void resolveTextureRegion(const vantil::RenderTexture*, std::uint32_t, std::uint32_t, const vantil::RenderTexture*,
        const vantil::RenderRect*, vantil::RenderResolveMode) override {
        others++;
    }
    void buildBottomLevelAS(
        const vantil::RenderAccelerationStructure*, vantil::RenderBufferLocation, const vantil::RenderBottomLevelBuild&) override {
        others++;
    }
    void buildTopLevelAS(const vantil::RenderAccelerationStructure*, vantil::RenderBufferLocation, vantil::RenderBufferLocation,
        const vantil::RenderTopLevelBuild&) override {
        others++;
    }
    void discardTexture(const vantil::RenderTexture*) override { others++; }
    void resetQueryPool(const vantil::RenderQueryPool*, std::uint32_t, std::uint32_t) override { others++; }
    void writeTimestamp(const vantil::RenderQueryPool*, std::uint32_t) override { others++; }
    bool isValid() const override { return true; }

    std::vector<Copy> copies;
    int others = 0;
};

// Bytes of one texel, or of one 4x4 block, as the GPU stores the format: the
// typeless BC5, BC6H and BC7 formats hold 16-byte blocks like their typed
// forms (the interface's size table gives 1 for them).
std::uint64_t gpuElementBytes(RenderFormat format) {
    switch (format) {
    case RenderFormat::BC5_TYPELESS:
    case RenderFormat::BC6H_TYPELESS:
    case RenderFormat::BC7_TYPELESS: return 16;
    default: return vantil::RenderFormatSize(format);
    }
}

// A copy's footprint as the backends turn it into a GPU copy: the row pitch
// in bytes is the row width (in texels, whole blocks for the compressed
// formats) times the interface's element size; the GPU then reads, at that
// pitch, the level's rows (of blocks), each its width in real elements.
void checkFootprint(const Copy& copy, const MemoryBuffer& buffer, RenderFormat format, std::uint32_t width, std::uint32_t height) {
    const vantil::RenderTexturePlacedFootprint& f = copy.footprint;
    check(f.format == format, "a footprint of another format than the texture's");
    check(f.width == width && f.height == height && f.depth == 1, "a footprint of another size than its level");
    const bool blocks = vantil::isBlockCompressed(format);
    const std::uint64_t across = blocks ? (std::uint64_t(f.rowWidth) + 3) / 4 : f.rowWidth;
    const std::uint64_t pitch = across * vantil::RenderFormatSize(format);
    const std::uint64_t used = (blocks ? (std::uint64_t(width) + 3) / 4 : width) * gpuElementBytes(format);
    const std::uint64_t rows = blocks ? (std::uint64_t(height) + 3) / 4 : height;
    check(f.offset % 512 == 0 && pitch % 256 == 0, "a footprint off the 512-byte offsets or 256-byte row pitches");
    check(pitch >= used, "a footprint whose rows are shorter than a row of its level");
    check(f.offset + (rows - 1) * pitch + used <= buffer.bytes.size(), "a footprint that runs past the upload buffer");
}

// The first level's rows in the upload buffer against the file's texel data.
void checkFirstLevel(const std::vector<std::uint8_t>& file, const Ostrel::DDSDescriptor& header, const MemoryBuffer& buffer,
    const vantil::RenderTexturePlacedFootprint& footprint) {
    const std::uint64_t rowBytes =
        ((std::uint64_t(header.width) + header.blockWidth - 1) / header.blockWidth * header.bitsPerPixelOrBlock + 7) / 8;
    const std::uint64_t pitch = alignUp(rowBytes, 256);
    const std::uint64_t rows = (std::uint64_t(header.height) + header.blockHeight - 1) / header.blockHeight;
    check(header.headerSize + rows * rowBytes <= file.size(), "a texture made from a file shorter than its first level");
    for (std::uint64_t row = 0; row < rows; row++) {
        check(std::memcmp(buffer.bytes.data() + footprint.offset + row * pitch, file.data() + header.headerSize + row * rowBytes,
                  rowBytes) == 0,
            "the first level's rows are not the file's");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> file {'D', 'D', 'S', ' '};
    file.insert(file.end(), data, data + size);
    file.shrink_to_fit();

    MemoryDevice device;
    CopyingCommandList commands;
    std::unique_ptr<vantil::RenderBuffer> upload;
    Ostrel::ImageTexture texture;
    const bool made = texture.setFile(&device, &commands, file, upload);

    Ostrel::DDSDescriptor header;
    const bool headerRead = Ostrel::parseDDSHeader(file.data(), file.size(), header);
    if (headerRead) {
        const std::uint32_t fileWidth = readU32(file, 16) == 0 ? 1 : readU32(file, 16);
        const std::uint32_t fileHeight = readU32(file, 12) == 0 ? 1 : readU32(file, 12);
        const std::uint32_t fileLevels = readU32(file, 28) == 0 ? 1 : readU32(file, 28);
        check(header.width == fileWidth && header.height == fileHeight && header.mipCount == fileLevels,
            "the header's sides or mip count read otherwise");
        if (fileWidth > Ostrel::maxTextureSide || fileHeight > Ostrel::maxTextureSide ||
            fileLevels > levelsFor(std::max(fileWidth, fileHeight))) {
            check(!made, "a file with too large sides or too many levels was taken");
        }
    }

    if (!made) {
        check(commands.copies.empty() && commands.others == 0, "a refused file recorded commands");
        // This device makes every texture and buffer asked for and maps
        // every buffer, so a refusal comes before anything is made.
        check(device.textures.empty() && device.buffers == 0 && upload == nullptr, "a refused file made a texture or a buffer");
        return 0;
    }

    check(headerRead, "a texture made from a file whose header does not read");
    check(upload != nullptr && device.textures.size() == 1 && device.buffers == 1, "a texture made without one texture and one buffer");
    const auto& buffer = static_cast<const MemoryBuffer&>(*upload);
    check(buffer.maps == 0, "the upload buffer stays mapped");
    const vantil::RenderTextureDesc& desc = device.textures.front();
    check(texture.texture != nullptr && static_cast<const DescribedTexture&>(*texture.texture).desc.format == desc.format,
        "the texture is not the one made");
    check(texture.width == alignUp(header.width, header.blockWidth) && texture.height == alignUp(header.height, header.blockHeight) &&
            texture.mipmaps == header.mipCount,
        "the texture's size or levels disagree with the header");
    check(desc.width == texture.width && desc.height == texture.height && desc.mipLevels == texture.mipmaps &&
            desc.format == texture.format && texture.format == Ostrel::ddsToRenderFormat(header.dxgiFormat),
        "the texture asked of the device is not the one described");
    check(texture.memorySize == buffer.bytes.size(), "the texture's memory is not its upload buffer's size");
    check(commands.copies.size() == texture.mipmaps && commands.others == 1, "not one barrier and one copy per level");
    for (std::uint32_t level = 0; level < texture.mipmaps; level++) {
        const Copy& copy = commands.copies[level];
        check(copy.texture == texture.texture.get() && copy.level == level && copy.buffer == upload.get(),
            "a copy into another level or from another buffer");
        checkFootprint(copy, buffer, texture.format, std::max(1u, texture.width >> level), std::max(1u, texture.height >> level));
    }
    checkFirstLevel(file, header, buffer, commands.copies.front().footprint);
    return 0;
}
