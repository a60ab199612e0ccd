#pragma once
// Textures made from image files and pixels: DDS files with their mip chain,
// PNG files through stb_image, and RGBA32 pixel rows.
//
// The set functions create the GPU texture and record its upload into an
// open command list; the caller submits the list and keeps the upload buffer
// alive until the GPU has executed it. They use only their arguments: any
// thread, each with its own command list. Knows nothing of the console: the
// renderer's texture cache and the UI's image uploader both decode through
// here.
//
// Files come from texture packs and mods, so every size a header gives is
// checked before anything is read or created: a DDS is refused unless both
// sides are at most maxTextureSide, the mip count is at most log2(largest
// side) + 1, its format has a render format whose texels or blocks the
// file's layout matches (not the typeless BC5, BC6H and BC7), it is not a
// cube map and the texel data it describes lies inside the file; a PNG's
// size is read before it is decoded.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "vantil/render_interface.h"

namespace Ostrel {

// The largest side a decoded texture may have.
constexpr std::uint32_t maxTextureSide = 16384;

// A GPU texture made from an image, and what its upload took.
struct ImageTexture {
    ImageTexture() = default;
    ImageTexture(const ImageTexture&) = delete;
    ImageTexture& operator=(const ImageTexture&) = delete;

    // Creates an R8G8B8A8_UNORM texture of width x height (one mip) and
    // records a barrier to the copy-destination layout and the copy of the
    // pixel rows (`rowPitch` bytes apart) from a new upload buffer, whose rows
    // lie 256-byte aligned. False, with nothing recorded, for an empty size, a
    // side above maxTextureSide, a row pitch below width x 4, or a texture or
    // buffer that cannot be made or mapped.
    bool setRGBA32(vantil::RenderDevice* device, vantil::RenderCommandList* commandList, const std::uint8_t* pixels, std::uint32_t width,
        std::uint32_t height, std::uint32_t rowPitch, std::unique_ptr<vantil::RenderBuffer>& uploadBuffer);
    // Creates the texture a DDS file image describes (sides padded to whole
    // blocks, every mip level) and records the copies of its levels. False,
    // with nothing recorded, for a file refused as above.
    bool setDDS(vantil::RenderDevice* device, vantil::RenderCommandList* commandList, const std::uint8_t* fileBytes, std::size_t fileSize,
        std::unique_ptr<vantil::RenderBuffer>& uploadBuffer);
    // A DDS file (first bytes "DDS ") through setDDS, or a PNG file decoded
    // to 8-bit RGBA through setRGBA32. False for any other data, a refused
    // file or a failed decode.
    bool setFile(vantil::RenderDevice* device, vantil::RenderCommandList* commandList, const std::vector<std::uint8_t>& fileBytes,
        std::unique_ptr<vantil::RenderBuffer>& uploadBuffer);

    std::unique_ptr<vantil::RenderTexture> texture; // sole owner
    vantil::RenderFormat format = vantil::RenderFormat::UNKNOWN;
    std::uint32_t width = 0; // texels (DDS: padded to whole blocks)
    std::uint32_t height = 0;
    std::uint32_t mipmaps = 0;
    std::uint64_t memorySize = 0; // bytes its upload needed
};

// A parsed DDS header.
struct DDSDescriptor {
    enum Type : std::uint32_t { OneDimensional = 0, TwoDimensional = 1, Volume = 2, CubeMap = 3 };

    std::uint32_t dxgiFormat = 0; // 0: no format of the tables
    std::uint32_t type = TwoDimensional;
    std::uint32_t width = 1;      // 0 in the file reads as 1
    std::uint32_t height = 1;
    std::uint32_t depth = 1;
    std::uint32_t mipCount = 1;
    std::uint32_t arraySize = 1;
    std::uint32_t bitsPerPixelOrBlock = 0;
    std::uint32_t blockWidth = 1;
    std::uint32_t blockHeight = 1;
    std::uint32_t headerSize = 128; // 148 with the DX10 extension; texel data starts here
};

// Where one mip level of a DDS lies in the file and in the upload buffer.
struct DDSMipLevel {
    std::uint64_t offset = 0;       // in the upload buffer, a multiple of 512
    std::uint64_t rowBytes = 0;     // bytes of one row of blocks
    std::uint64_t pitch = 0;        // rowBytes rounded up to 256
    std::uint64_t rows = 0;         // rows of blocks, at least 1
    std::uint64_t sourceOffset = 0; // in the file, from the start of the texel data
    std::uint64_t sourceRows = 0;   // rows of blocks the file holds for it (unpadded height)
};

// The magic, the header and the DX10 extension; false when the file is too
// short for them or the magic is not "DDS ", or for an incomplete cube map.
// Formats outside the tables give dxgiFormat 0 (the header still reads).
bool parseDDSHeader(const std::uint8_t* fileBytes, std::size_t fileSize, DDSDescriptor& descriptor);
// The upload layout of every mip level and the buffer size (the end of the
// last level, not aligned). False when the descriptor is refused (sides,
// mip count, format) or the texel data runs past `fileSize`.
bool ddsMipLayout(const DDSDescriptor& descriptor, std::uint64_t fileSize, std::vector<DDSMipLevel>& levels, std::uint64_t& bufferSize);

// The DXGI format tables of DDS files.
void ddsBlockSize(std::uint32_t dxgiFormat, std::uint32_t& blockWidth, std::uint32_t& blockHeight);
std::uint32_t ddsBitsPerPixel(std::uint32_t dxgiFormat);
vantil::RenderFormat ddsToRenderFormat(std::uint32_t dxgiFormat);

} // namespace Ostrel
