// Image files into textures: DDS headers and mip chains, PNG through
// stb_image, and the RGBA32 upload the PNG path uses.

#include <algorithm>
#include <climits>
#include <cstring>

#include "ostrel/image/image_texture.h"
#include "vantil/render_enums.h"

// A private copy of the decoder: its functions stay inside this file.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb/stb_image.h>

namespace Ostrel {

namespace {

using vantil::RenderFormat;

// Turns the bytes of a DDS or PNG file into a GPU texture and the recorded copies that fill it.
// setFile picks the path by the first four bytes. For a DDS, parseDDSHeader fills a descriptor,
// ddsMipLayout checks it against the file size and lays out one entry per mip level, and setDDS
// relies on those entries both for the bounds of its memcpy calls and for the copy footprints. A
// PNG is decoded to RGBA and handed to setRGBA32. Both upload functions do the steps that can fail
// first, and only then change the members and record commands.
constexpr std::uint32_t ddsMagic = 0x20534444;  // "DDS "
constexpr std::uint32_t pngMagic = 0x474E5089;  // 0x89 "PNG"
// These two match what Direct3D 12 asks of a buffer-to-texture copy: each subresource starts at a
// multiple of 512 bytes and its rows lie a multiple of 256 bytes apart.
constexpr std::uint64_t mipOffsetAlignment = 512;
constexpr std::uint64_t rowPitchAlignment = 256;

// Rounds up to the next multiple by division, so the alignment need not be a power of two, only
// non-zero: align(3840, 512) is 4096, and a block side of 5 works as well, align(7, 5) being 10.
std::uint64_t align(std::uint64_t value, std::uint64_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

std::uint64_t ceilDivide(std::uint64_t value, std::uint64_t divisor) {
    return (value + divisor - 1) / divisor;
}

// Assembles the value byte by byte in little-endian order, so the offset need not be aligned and
// the host's byte order does not matter. There is no bounds check: the caller must have made sure
// that offset + 4 bytes exist.
std::uint32_t readU32(const std::uint8_t* bytes, std::size_t offset) {
    return std::uint32_t(bytes[offset]) | (std::uint32_t(bytes[offset + 1]) << 8) | (std::uint32_t(bytes[offset + 2]) << 16) |
        (std::uint32_t(bytes[offset + 3]) << 24);
}

// Packs the first letter into the lowest byte, the order readU32 gives, so the result compares
// directly with a code read from the file. The inner cast to uint8_t keeps a negative char from
// spreading its sign into the higher bytes.
constexpr std::uint32_t fourCC(char a, char b, char c, char d) {
    return std::uint32_t(std::uint8_t(a)) | (std::uint32_t(std::uint8_t(b)) << 8) | (std::uint32_t(std::uint8_t(c)) << 16) |
        (std::uint32_t(std::uint8_t(d)) << 24);
}

std::uint32_t formatFromFourCC(std::uint32_t code) {
    struct Entry {
        std::uint32_t code;
        std::uint32_t dxgi;
    };
    // The key is either a small plain number or four packed letters. Several codes may share one
    // format: DXT2 and DXT3 both give 74, DXT4 and DXT5 both give 77.
    static constexpr Entry table[] = {{23, 85}, {25, 86}, {26, 115}, {28, 61}, {31, 24}, {36, 11}, {110, 13}, {111, 54}, {112, 34},
        {113, 10}, {114, 41}, {115, 16}, {116, 2}, {fourCC('D', 'X', 'T', '1'), 71}, {fourCC('D', 'X', 'T', '2'), 74},
        {fourCC('D', 'X', 'T', '3'), 74}, {fourCC('D', 'X', 'T', '4'), 77}, {fourCC('D', 'X', 'T', '5'), 77}, {fourCC('A', 'T', 'I', '1'), 80},
        {fourCC('B', 'C', '4', 'U'), 80}, {fourCC('B', 'C', '4', 'S'), 81}, {fourCC('A', 'T', 'I', '2'), 83}, {fourCC('B', 'C', '5', 'U'), 83},
        {fourCC('B', 'C', '5', 'S'), 84}, {fourCC('R', 'G', 'B', 'G'), 68}, {fourCC('G', 'R', 'G', 'B'), 69}, {fourCC('Y', 'U', 'Y', '2'), 107}};
    for (const Entry& entry : table) {
        if (entry.code == code) {
            return entry.dxgi;
        }
    }
    // 0 lies in no span of ddsToRenderFormat, so an unknown code still parses but is refused later
    // by ddsMipLayout.
    return 0;
}

// The pixel-format bit masks of a header without a FourCC.
std::uint32_t formatFromMasks(std::uint32_t flags, std::uint32_t bits, std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
    // All four masks must match exactly, alpha included. That is what tells 87 from 88 among the
    // 32-bit cases, whose colour masks are the same.
    const auto masks = [&](std::uint32_t mr, std::uint32_t mg, std::uint32_t mb, std::uint32_t ma) {
        return r == mr && g == mg && b == mb && a == ma;
    };
    // The flag groups are tried in a fixed order and each of the first three returns even when
    // nothing matches. A header with both 0x40 and 0x20000 set is therefore judged by the 0x40
    // cases alone and never falls through to the next group.
    if ((flags & 0x40) != 0) {
        if (bits == 16) {
            if (masks(0x7C00, 0x3E0, 0x1F, 0x8000)) return 86;
            if (masks(0xF800, 0x7E0, 0x1F, 0)) return 85;
            if (masks(0xF00, 0xF0, 0xF, 0xF000)) return 115;
        } else if (bits == 24) {
            if (r == 0xFF0000 && g == 0xFF00 && b == 0xFF) return 88;
        } else if (bits == 32) {
            if (masks(0xFF, 0xFF00, 0xFF0000, 0xFF000000)) return 28;
            if (masks(0xFF0000, 0xFF00, 0xFF, 0xFF000000)) return 87;
            if (masks(0xFF0000, 0xFF00, 0xFF, 0)) return 88;
            if (masks(0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000)) return 24;
            if (masks(0xFFFFFFFF, 0, 0, 0)) return 41;
            if (masks(0xFFFF, 0xFFFF0000, 0, 0)) return 35;
        }
        return 0;
    }
    if ((flags & 0x20000) != 0) {
        if (bits == 8) {
            if (masks(0xFF, 0, 0, 0)) return 61;
            if (masks(0xFF, 0, 0, 0xFF00)) return 49;
        } else if (bits == 16) {
            if (masks(0xFFFF, 0, 0, 0)) return 56;
            if (masks(0xFF, 0, 0, 0xFF00)) return 49;
        }
        return 0;
    }
    if ((flags & 0x2) != 0) {
        // Only the bit count decides here; the masks are not looked at.
        return bits == 8 ? 65 : 0;
    }
    if ((flags & 0x80000) != 0) {
        if (bits == 16 && masks(0xFF, 0xFF00, 0, 0)) return 51;
        if (bits == 32 && masks(0xFF, 0xFF00, 0xFF0000, 0xFF000000)) return 31;
        if (bits == 32 && masks(0xFFFF, 0xFFFF0000, 0, 0)) return 37;
    }
    return 0;
}

// Counts the shifts needed to bring the value down to 1: 100 takes 6, 64 also takes 6. For 0 the
// loop does not run and the result is 0.
std::uint32_t floorLog2(std::uint32_t value) {
    std::uint32_t result = 0;
    while (value > 1) {
        value >>= 1;
        result++;
    }
    return result;
}

// Creates a texture of `desc` into `texture`; false when it is not valid.
bool createTexture(vantil::RenderDevice* device, const vantil::RenderTextureDesc& desc, std::unique_ptr<vantil::RenderTexture>& texture) {
    // The assignment drops whatever the pointer held before, even if creation then fails. The set
    // functions pass a local pointer, so an ImageTexture keeps its old texture until the new one
    // is ready.
    texture = device->createTexture(desc);
    if (texture == nullptr || !texture->isValid()) {
        texture.reset();
        return false;
    }
    return true;
}

// Replaces the caller's buffer, which frees the one held before; the GPU must be done with that
// one by then. The buffer is left null when it could not be made, and the UPLOAD heap is what lets
// the set functions map it and write from the CPU.
bool createUploadBuffer(vantil::RenderDevice* device, std::uint64_t size, std::unique_ptr<vantil::RenderBuffer>& buffer) {
    vantil::RenderBufferDesc desc;
    desc.size = size;
    desc.heapType = vantil::RenderHeapType::UPLOAD;
    buffer = device->createBuffer(desc);
    if (buffer == nullptr || !buffer->isValid()) {
        buffer.reset();
        return false;
    }
    return true;
}

} // namespace

void ddsBlockSize(std::uint32_t dxgiFormat, std::uint32_t& blockWidth, std::uint32_t& blockHeight) {
    const std::uint32_t f = dxgiFormat;
    // 82, 94 and 97 are left out of this range and fall to 1x1, in step with the 32 bits
    // ddsBitsPerPixel gives them. ddsMipLayout tells them apart by that 1x1 size, so the two
    // tables must change together.
    if ((f >= 70 && f <= 81) || f == 83 || f == 84 || f == 95 || f == 96 || f == 98 || f == 99 || (f >= 133 && f <= 135)) {
        blockWidth = 4;
        blockHeight = 4;
    } else if (f >= 137 && f <= 139) {
        blockWidth = 5;
        blockHeight = 4;
    } else if (f >= 141 && f <= 143) {
        blockWidth = 5;
        blockHeight = 5;
    } else {
        blockWidth = 1;
        blockHeight = 1;
    }
}

// For block formats the number is the size of a whole block, not of a texel: 71 gives 64 bits, or
// 8 bytes for 4x4 texels. It must agree with ddsBlockSize, since ddsMipLayout multiplies it by a
// count of blocks.
std::uint32_t ddsBitsPerPixel(std::uint32_t dxgiFormat) {
    const std::uint32_t f = dxgiFormat;
    if (f >= 1 && f <= 4) return 128;
    if (f >= 5 && f <= 8) return 96;
    if (f >= 9 && f <= 22) return 64;
    if (f >= 23 && f <= 47) return 32;
    if (f >= 48 && f <= 59) return 16;
    if (f >= 60 && f <= 65) return 8;
    if (f == 66) return 1;
    if (f >= 67 && f <= 69) return 32;
    if ((f >= 70 && f <= 72) || (f >= 79 && f <= 81)) return 64;
    if (f >= 73 && f <= 78) return 128;
    if (f == 82 || f == 94 || f == 97) return 32;
    if (f == 83 || f == 84 || f == 95 || f == 96 || f == 98 || f == 99) return 128;
    if (f == 85 || f == 86) return 16;
    if (f >= 87 && f <= 93) return 32;
    if (f == 100 || f == 101) return 32;
    if (f == 102) return 64;
    if (f == 103 || f == 106 || f == 110) return 12;
    if (f == 104 || f == 105) return 24;
    if (f == 107) return 32;
    if (f == 108 || f == 109) return 64;
    if (f >= 111 && f <= 113) return 8;
    if (f == 114 || f == 115) return 16;
    if (f >= 133 && f <= 187) return 128;
    // Numbers no line above names, 0 included, also give 32. The result is therefore no sign that
    // a format is known; ddsToRenderFormat decides that.
    return 32;
}

vantil::RenderFormat ddsToRenderFormat(std::uint32_t dxgiFormat) {
    // DXGI numbers of the formats the render interface names alike.
    struct Span {
        std::uint32_t first;
        std::uint32_t last;
        RenderFormat firstFormat;
    };
    // Each span holds only if the RenderFormat enumerators from firstFormat on run in the same
    // order and without gaps as the DXGI numbers. For 71 the span starting at 70 gives
    // BC1_TYPELESS + 1, which is BC1_UNORM. Numbers between spans, such as 29 or 85, have no
    // render format here, and reordering the enum would silently change the results.
    static constexpr Span spans[] = {{1, 18, RenderFormat::R32G32B32A32_TYPELESS}, {27, 28, RenderFormat::R8G8B8A8_TYPELESS},
        {30, 32, RenderFormat::R8G8B8A8_UINT}, {33, 38, RenderFormat::R16G16_TYPELESS}, {39, 40, RenderFormat::R32_TYPELESS}, {41, 43, RenderFormat::R32_FLOAT},
        {48, 52, RenderFormat::R8G8_TYPELESS}, {53, 59, RenderFormat::R16_TYPELESS}, {60, 64, RenderFormat::R8_TYPELESS},
        {70, 84, RenderFormat::BC1_TYPELESS}, {87, 87, RenderFormat::B8G8R8A8_UNORM}, {94, 99, RenderFormat::BC6H_TYPELESS}};
    for (const Span& span : spans) {
        if (dxgiFormat >= span.first && dxgiFormat <= span.last) {
            return RenderFormat(std::uint32_t(span.firstFormat) + (dxgiFormat - span.first));
        }
    }
    return RenderFormat::UNKNOWN;
}

bool parseDDSHeader(const std::uint8_t* fileBytes, std::size_t fileSize, DDSDescriptor& descriptor) {
    // Starts from the defaults, so a descriptor used for an earlier file leaves nothing behind.
    // After a failure it may be partly filled and must not be used.
    descriptor = DDSDescriptor {};
    // The 128 bytes are the magic and the 124-byte header, so every fixed offset read below, up to
    // 112, lies inside the file once this passes.
    if (fileBytes == nullptr || fileSize < 128 || readU32(fileBytes, 0) != ddsMagic) {
        return false;
    }
    const auto atLeastOne = [](std::uint32_t value) { return value == 0 ? 1u : value; };
    descriptor.height = atLeastOne(readU32(fileBytes, 12));
    descriptor.width = atLeastOne(readU32(fileBytes, 16));
    descriptor.depth = atLeastOne(readU32(fileBytes, 24));
    descriptor.mipCount = atLeastOne(readU32(fileBytes, 28));
    const std::uint32_t headerFlags = readU32(fileBytes, 8);
    const std::uint32_t formatFlags = readU32(fileBytes, 80);
    const std::uint32_t code = readU32(fileBytes, 84);
    const std::uint32_t caps2 = readU32(fileBytes, 112);
    // The DX10 code announces 20 more bytes after the header. They need their own size check,
    // because the one above covers only the first 128.
    if ((formatFlags & 0x4) != 0 && code == fourCC('D', 'X', '1', '0')) {
        if (fileSize < 148) {
            return false;
        }
        descriptor.dxgiFormat = readU32(fileBytes, 128);
        const std::uint32_t dimension = readU32(fileBytes, 132);
        const std::uint32_t miscFlags = readU32(fileBytes, 136);
        descriptor.arraySize = atLeastOne(readU32(fileBytes, 140));
        // A volume has no array, so the count from the file is dropped. Any dimension other than
        // 2, 3 or 4 leaves the type at its default, TwoDimensional.
        if (dimension == 4) {
            descriptor.type = DDSDescriptor::Volume;
            descriptor.arraySize = 1;
        } else if (dimension == 3) {
            descriptor.depth = 1;
            // The published format marks cube maps with 0x4 in the misc flags.
            descriptor.type = (miscFlags & 0x4) != 0 ? DDSDescriptor::CubeMap : DDSDescriptor::TwoDimensional;
        } else if (dimension == 2) {
            descriptor.type = DDSDescriptor::OneDimensional;
            descriptor.depth = 1;
        }
        descriptor.headerSize = 148;
    } else {
        if ((formatFlags & 0x4) != 0) {
            descriptor.dxgiFormat = formatFromFourCC(code);
        } else {
            descriptor.dxgiFormat = formatFromMasks(formatFlags, readU32(fileBytes, 88), readU32(fileBytes, 92), readU32(fileBytes, 96),
                readU32(fileBytes, 100), readU32(fileBytes, 104));
        }
        // Either the caps bit or the depth flag of the header makes a volume, and this is tested
        // before the cube bit, so a file with both is read as a volume.
        if ((caps2 & 0x200000) != 0 || (headerFlags & 0x800000) != 0) {
            descriptor.type = DDSDescriptor::Volume;
        } else if ((caps2 & 0x200) != 0) {
            descriptor.type = DDSDescriptor::CubeMap;
            descriptor.depth = 1;
            descriptor.arraySize = 1;
            // 0xFE00 is the cube bit 0x200 together with the six face bits. If a single one of
            // them is missing, the whole header is refused.
            if ((caps2 & 0xFE00) != 0xFE00) {
                return false;
            }
        }
        descriptor.headerSize = 128;
    }
    descriptor.bitsPerPixelOrBlock = ddsBitsPerPixel(descriptor.dxgiFormat);
    ddsBlockSize(descriptor.dxgiFormat, descriptor.blockWidth, descriptor.blockHeight);
    return true;
}

bool ddsMipLayout(const DDSDescriptor& descriptor, std::uint64_t fileSize, std::vector<DDSMipLevel>& levels, std::uint64_t& bufferSize) {
    levels.clear();
    bufferSize = 0;
    const RenderFormat format = ddsToRenderFormat(descriptor.dxgiFormat);
    // Later steps lean on these checks. The header must fit in the file or the subtraction that
    // gives dataSize would wrap, and the mip limit keeps the shifts by i small: sides of at most
    // 16384 allow at most 15 levels. For 100 x 60 the limit is floorLog2(100) + 1 = 7.
    if (format == RenderFormat::UNKNOWN || descriptor.type == DDSDescriptor::CubeMap || descriptor.width > maxTextureSide ||
        descriptor.height > maxTextureSide || descriptor.headerSize > fileSize ||
        descriptor.mipCount > floorLog2(std::max(descriptor.width, descriptor.height)) + 1) {
        return false;
    }
    const std::uint64_t bw = descriptor.blockWidth;
    const std::uint64_t bh = descriptor.blockHeight;
    const std::uint64_t bits = descriptor.bitsPerPixelOrBlock;
    const std::uint64_t paddedHeight = align(descriptor.height, bh);
    // A one-dimensional texture must be one row high after padding, which also refuses
    // block-compressed ones: with 4-row blocks a height of 1 pads to 4.
    if (descriptor.type == DDSDescriptor::OneDimensional && paddedHeight != 1) {
        return false;
    }
    // Rows the copy reads lie a whole number of texels (or blocks) apart.
    const std::uint64_t elementSize = vantil::RenderFormatSize(format);
    // Rows 256 bytes apart hold a whole number of 4, 8 or 16-byte texels but not of 12-byte ones,
    // since 256 % 12 is 4. setDDS could not express such a pitch as a row width in texels.
    if (!vantil::isBlockCompressed(format) && rowPitchAlignment % elementSize != 0) {
        return false;
    }
    // The typeless BC5, BC6H and BC7 files are laid out as 32-bit texels,
    // but their textures hold 16-byte 4x4 blocks: no copy of those rows
    // fills such a texture (its footprint's rows would be shorter than a
    // row of blocks).
    if (vantil::isBlockCompressed(format) && (bw != 4 || bh != 4)) {
        return false;
    }
    const std::uint64_t dataSize = fileSize - descriptor.headerSize;
    std::uint64_t source = 0;
    // BC1 at 100 x 60 shows the steps. Level 0 is 25 blocks wide, so rowBytes is 25 * 64 / 8 =
    // 200, the pitch 256, the rows 15 and the end 3840. Level 1 starts at 4096 in the buffer, the
    // next multiple of 512, but at 15 * 200 = 3000 in the file, where levels are packed without
    // gaps.
    for (std::uint32_t i = 0; i < descriptor.mipCount; i++) {
        DDSMipLevel level;
        const std::uint64_t blocksWide = ceilDivide(std::max<std::uint64_t>(1, descriptor.width >> i), bw);
        level.offset = align(bufferSize, mipOffsetAlignment);
        level.rowBytes = (blocksWide * bits + 7) / 8;
        level.pitch = align(level.rowBytes, rowPitchAlignment);
        // Rows come from the padded height and sourceRows below from the unpadded one, so they can
        // differ: a BC1 height of 57 pads to 60, and level 1 then has 30 texels or 8 rows in the
        // buffer, but 28 texels or 7 rows in the file.
        level.rows = std::max<std::uint64_t>(1, ceilDivide(paddedHeight >> i, bh));
        level.sourceOffset = source;
        level.sourceRows = ceilDivide(std::max<std::uint64_t>(1, descriptor.height >> i), bh);
        bufferSize = level.offset + level.rows * level.pitch;
        // A volume's levels hold every depth slice; only the first is used.
        const std::uint64_t slices = descriptor.type == DDSDescriptor::Volume ? std::max<std::uint64_t>(1, descriptor.depth >> i) : 1;
        source += bits * blocksWide * level.sourceRows * slices / 8;
        // Tests exactly the bytes setDDS will read, the smaller of the two row counts. For a
        // volume that is the first slice alone; the remaining slices matter through the offset of
        // the next level.
        if (level.sourceOffset + std::min(level.rows, level.sourceRows) * level.rowBytes > dataSize) {
            levels.clear();
            bufferSize = 0;
            return false;
        }
        levels.push_back(level);
    }
    return true;
}

bool ImageTexture::setRGBA32(vantil::RenderDevice* device, vantil::RenderCommandList* commandList, const std::uint8_t* pixels,
    std::uint32_t textureWidth, std::uint32_t textureHeight, std::uint32_t rowPitch, std::unique_ptr<vantil::RenderBuffer>& uploadBuffer) {
    // The side limit comes before the pitch test in this condition, so textureWidth * 4 is at most
    // 65536 and cannot overflow 32 bits. The pixels must hold rowPitch * textureHeight bytes,
    // because the last row is copied at its full pitch too.
    if (pixels == nullptr || textureWidth == 0 || textureHeight == 0 || textureWidth > maxTextureSide || textureHeight > maxTextureSide ||
        rowPitch < textureWidth * 4) {
        return false;
    }
    vantil::RenderTextureDesc desc;
    desc.dimension = vantil::RenderTextureDimension::TEXTURE_2D;
    desc.width = textureWidth;
    desc.height = textureHeight;
    desc.format = RenderFormat::R8G8B8A8_UNORM;
    std::unique_ptr<vantil::RenderTexture> created;
    const std::uint64_t alignedPitch = align(rowPitch, rowPitchAlignment);
    // If the texture cannot be made, the caller's upload buffer is not touched. If only a later
    // step fails, the caller may be left with a new or null buffer, although the members are
    // unchanged.
    if (!createTexture(device, desc, created) || !createUploadBuffer(device, alignedPitch * textureHeight, uploadBuffer)) {
        return false;
    }
    auto* mapped = static_cast<std::uint8_t*>(uploadBuffer->map());
    if (mapped == nullptr) {
        return false;
    }
    // When the pitch is already a multiple of 256, source and buffer rows line up and one copy
    // will do. Otherwise each row goes to its own aligned start: 100 texels make 400 bytes, placed
    // 512 apart.
    if (rowPitch % rowPitchAlignment == 0) {
        std::memcpy(mapped, pixels, std::size_t(rowPitch) * textureHeight);
    } else {
        for (std::uint32_t row = 0; row < textureHeight; row++) {
            std::memcpy(mapped + row * alignedPitch, pixels + std::size_t(row) * rowPitch, rowPitch);
        }
    }
    uploadBuffer->unmap();
    // From here nothing can return false. The previous texture is destroyed by this assignment, so
    // no pending GPU work may still use it.
    texture = std::move(created);
    format = RenderFormat::R8G8B8A8_UNORM;
    width = textureWidth;
    height = textureHeight;
    mipmaps = 1;
    memorySize = alignedPitch * textureHeight;
    const vantil::RenderTextureBarrier toCopy {texture.get(), vantil::RenderTextureLayout::COPY_DEST};
    commandList->barriers(vantil::RenderBarrierScope::COPY, nullptr, 0, &toCopy, 1);
    // The footprint wants its row width in texels, hence the division by the 4 bytes of a texel: a
    // pitch of 512 gives 128. The texture stays in the copy-destination layout afterwards, and the
    // caller has to change that before sampling it.
    commandList->copyTextureRegion(vantil::RenderTextureCopyLocation::Subresource(texture.get()),
        vantil::RenderTextureCopyLocation::PlacedFootprint(
            uploadBuffer.get(), RenderFormat::R8G8B8A8_UNORM, textureWidth, textureHeight, 1, std::uint32_t(alignedPitch / 4)));
    return true;
}

bool ImageTexture::setDDS(vantil::RenderDevice* device, vantil::RenderCommandList* commandList, const std::uint8_t* fileBytes,
    std::size_t fileSize, std::unique_ptr<vantil::RenderBuffer>& uploadBuffer) {
    DDSDescriptor descriptor;
    std::vector<DDSMipLevel> levels;
    std::uint64_t bufferSize = 0;
    if (!parseDDSHeader(fileBytes, fileSize, descriptor) || !ddsMipLayout(descriptor, fileSize, levels, bufferSize)) {
        return false;
    }
    const RenderFormat renderFormat = ddsToRenderFormat(descriptor.dxgiFormat);
    vantil::RenderTextureDesc desc;
    desc.dimension = descriptor.type == DDSDescriptor::OneDimensional ? vantil::RenderTextureDimension::TEXTURE_1D
        : descriptor.type == DDSDescriptor::Volume                    ? vantil::RenderTextureDimension::TEXTURE_3D
                                                                      : vantil::RenderTextureDimension::TEXTURE_2D;
    // Padding to whole blocks makes a 57-texel side 60 for a format with 4x4 blocks. The members
    // take these padded sizes, not those of the file.
    desc.width = std::uint32_t(align(descriptor.width, descriptor.blockWidth));
    desc.height = std::uint32_t(align(descriptor.height, descriptor.blockHeight));
    desc.mipLevels = descriptor.mipCount;
    desc.format = renderFormat;
    std::unique_ptr<vantil::RenderTexture> created;
    if (!createTexture(device, desc, created) || !createUploadBuffer(device, bufferSize, uploadBuffer)) {
        return false;
    }
    auto* mapped = static_cast<std::uint8_t*>(uploadBuffer->map());
    if (mapped == nullptr) {
        return false;
    }
    // Clears the gaps as well as the rows that the file does not hold, so that the GPU copies
    // zeros there and not whatever the new buffer contained.
    std::memset(mapped, 0, bufferSize);
    const std::uint8_t* data = fileBytes + descriptor.headerSize;
    for (const DDSMipLevel& level : levels) {
        // Rows past what the file holds for the level (block padding) stay zero.
        const std::uint64_t rows = std::min(level.rows, level.sourceRows);
        // A row that is a multiple of 256 bytes has a pitch equal to rowBytes, so rows * pitch
        // reads no more of the file than ddsMipLayout checked.
        if (level.rowBytes % rowPitchAlignment == 0) {
            std::memcpy(mapped + level.offset, data + level.sourceOffset, rows * level.pitch);
        } else {
            for (std::uint64_t row = 0; row < rows; row++) {
                std::memcpy(mapped + level.offset + row * level.pitch, data + level.sourceOffset + row * level.rowBytes, level.rowBytes);
            }
        }
    }
    uploadBuffer->unmap();
    texture = std::move(created);
    format = renderFormat;
    width = desc.width;
    height = desc.height;
    mipmaps = descriptor.mipCount;
    memorySize = bufferSize;
    const vantil::RenderTextureBarrier toCopy {texture.get(), vantil::RenderTextureLayout::COPY_DEST};
    commandList->barriers(vantil::RenderBarrierScope::COPY, nullptr, 0, &toCopy, 1);
    const std::uint32_t elementSize = vantil::RenderFormatSize(renderFormat);
    for (std::uint32_t i = 0; i < descriptor.mipCount; i++) {
        const DDSMipLevel& level = levels[i];
        // Converts the pitch from bytes to texels by way of blocks: for BC1, 256 bytes are 32
        // blocks of 8 bytes, or 128 texels. This needs RenderFormatSize to give the size of a
        // block for compressed formats.
        const std::uint32_t rowWidth = std::uint32_t(ceilDivide(level.pitch, elementSize) * descriptor.blockWidth);
        commandList->copyTextureRegion(vantil::RenderTextureCopyLocation::Subresource(texture.get(), i),
            vantil::RenderTextureCopyLocation::PlacedFootprint(uploadBuffer.get(), renderFormat, std::max(1u, width >> i),
                std::max(1u, height >> i), 1, rowWidth, level.offset));
    }
    return true;
}

bool ImageTexture::setFile(vantil::RenderDevice* device, vantil::RenderCommandList* commandList, const std::vector<std::uint8_t>& fileBytes,
    std::unique_ptr<vantil::RenderBuffer>& uploadBuffer) {
    if (fileBytes.size() < 4) {
        return false;
    }
    const std::uint32_t magic = readU32(fileBytes.data(), 0);
    if (magic == ddsMagic) {
        return setDDS(device, commandList, fileBytes.data(), fileBytes.size(), uploadBuffer);
    }
    // stb_image takes the length as an int, so a larger file is refused before the cast below
    // could change its value.
    if (magic != pngMagic || fileBytes.size() > std::size_t(INT_MAX)) {
        return false;
    }
    // The size is read first, so an oversized image is never decoded.
    int pngWidth = 0;
    int pngHeight = 0;
    int channels = 0;
    const int size = int(fileBytes.size());
    if (stbi_info_from_memory(fileBytes.data(), size, &pngWidth, &pngHeight, &channels) == 0 || pngWidth <= 0 || pngHeight <= 0 ||
        std::uint32_t(pngWidth) > maxTextureSide || std::uint32_t(pngHeight) > maxTextureSide) {
        return false;
    }
    // Asking for 4 channels makes stb_image expand grey, palette and RGB images as well, so the
    // rows are always width * 4 bytes, whatever it reports in channels.
    stbi_uc* pixels = stbi_load_from_memory(fileBytes.data(), size, &pngWidth, &pngHeight, &channels, 4);
    if (pixels == nullptr) {
        return false;
    }
    const bool made = setRGBA32(
        device, commandList, pixels, std::uint32_t(pngWidth), std::uint32_t(pngHeight), std::uint32_t(pngWidth) * 4, uploadBuffer);
    // The pixels can go at once, whether or not the call worked, since setRGBA32 has already
    // copied them into the upload buffer and the recorded commands refer only to that.
    stbi_image_free(pixels);
    return made;
}

} // namespace Ostrel
