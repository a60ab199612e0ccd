// DDS headers, the format tables and the mip layout of the upload buffer;
// damaged and hostile headers refused before anything is read.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ostrel/image/image_texture.h"
#include "texture_fixtures.h"
#include "vantil/render_enums.h"

namespace Ostrel {
namespace {

using test::ddsFile;
using test::DDSFields;
using vantil::RenderFormat;

// Builds DDS files in memory from field values and checks what the header parser, the format
// tables and the mip layout make of them, with no GPU device involved. Most tests go through this
// helper, which expects the parse to succeed and returns the descriptor. The expectation is not
// fatal, so after a failed parse a test goes on with whatever the descriptor holds. Tests of
// refused headers call parseDDSHeader themselves and look at its result.
DDSDescriptor parsed(const std::vector<std::uint8_t>& file) {
    DDSDescriptor descriptor;
    EXPECT_TRUE(parseDDSHeader(file.data(), file.size(), descriptor));
    return descriptor;
}

TEST(TextureDecodingTest, FourCCsAndBitMasksNameTheirFormats) {
    struct Case {
        const char* name;
        DDSFields fields;
        std::uint32_t dxgi;
    };
    // Changes only the code and keeps the fixture's defaults for the rest, so a case depends on
    // nothing but the FourCC lookup.
    const auto withCode = [](std::uint32_t code) {
        DDSFields f;
        f.fourCC = code;
        return f;
    };
    const auto withMasks = test::maskFields;
    // An expected 0 means that the header still parses but names no format. The 24-bit case
    // carries an odd alpha mask on purpose, since that branch compares only the three colour
    // masks. The case with both 0x40 and 0x20000 would give 61 as luminance; 0 shows that the RGB
    // branch returns without trying the next one.
    const Case cases[] = {
        {"DXT1", withCode(test::fourCC("DXT1")), 71},
        {"DXT3", withCode(test::fourCC("DXT3")), 74},
        {"DXT5", withCode(test::fourCC("DXT5")), 77},
        {"ATI2", withCode(test::fourCC("ATI2")), 83},
        {"BC4S", withCode(test::fourCC("BC4S")), 81},
        {"code 36", withCode(36), 11},
        {"code 116", withCode(116), 2},
        {"unknown FourCC", withCode(test::fourCC("ABCD")), 0},
        {"RGBA8", withMasks(0x40, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000), 28},
        {"BGRA8", withMasks(0x40, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000), 87},
        {"RGB 24", withMasks(0x40, 24, 0xFF0000, 0xFF00, 0xFF, 0x1234), 88},
        {"B5G6R5", withMasks(0x40, 16, 0xF800, 0x7E0, 0x1F, 0), 85},
        {"luminance 8", withMasks(0x20000, 8, 0xFF, 0, 0, 0), 61},
        {"luminance 16 with alpha", withMasks(0x20000, 16, 0xFF, 0, 0, 0xFF00), 49},
        {"alpha", withMasks(0x2, 8, 0, 0, 0, 0xFF), 65},
        {"bump 16", withMasks(0x80000, 16, 0xFF, 0xFF00, 0, 0), 51},
        {"RGB before luminance", withMasks(0x40 | 0x20000, 8, 0xFF, 0, 0, 0), 0},
        {"unknown masks", withMasks(0x40, 32, 1, 2, 3, 4), 0},
    };
    for (const Case& c : cases) {
        const DDSDescriptor descriptor = parsed(ddsFile(c.fields));
        EXPECT_EQ(descriptor.dxgiFormat, c.dxgi) << c.name;
        // None of these files has the DX10 extension, so the texel data must start right after the
        // 128 bytes.
        EXPECT_EQ(descriptor.headerSize, 128u) << c.name;
    }
}

TEST(TextureDecodingTest, HeadersReadTypesSizesAndTheExtension) {
    // The zero width and zero mip count are the point here: both must read as 1, while the height
    // of 60 is kept as it is.
    DDSFields legacy = test::bc1Fields(0, 60, 0);
    DDSDescriptor descriptor = parsed(ddsFile(legacy));
    EXPECT_EQ(descriptor.width, 1u);
    EXPECT_EQ(descriptor.height, 60u);
    EXPECT_EQ(descriptor.mipCount, 1u);
    EXPECT_EQ(descriptor.type, DDSDescriptor::TwoDimensional);
    EXPECT_EQ(descriptor.bitsPerPixelOrBlock, 64u);
    EXPECT_EQ(descriptor.blockWidth, 4u);

    DDSFields volume = legacy;
    volume.caps2 = 0x200000;
    EXPECT_EQ(parsed(ddsFile(volume)).type, DDSDescriptor::Volume);

    DDSFields cube = legacy;
    cube.caps2 = 0x200 | 0xFE00;
    EXPECT_EQ(parsed(ddsFile(cube)).type, DDSDescriptor::CubeMap);
    // The cube bit is set but some face bits are missing, so the masked value is 0x0E00 and not
    // 0xFE00, and the parse itself must fail.
    cube.caps2 = 0x200 | 0x0E00; // three faces only
    const std::vector<std::uint8_t> incomplete = ddsFile(cube);
    EXPECT_FALSE(parseDDSHeader(incomplete.data(), incomplete.size(), descriptor));

    DDSFields extended;
    extended.dx10 = true;
    extended.dxgiFormat = 98;
    extended.arraySize = 4;
    // With the extension present, the format comes from its own field and not from the FourCC
    // table, and the header grows by 20 bytes to 148.
    descriptor = parsed(ddsFile(extended));
    EXPECT_EQ(descriptor.dxgiFormat, 98u);
    EXPECT_EQ(descriptor.arraySize, 4u);
    EXPECT_EQ(descriptor.headerSize, 148u);
    EXPECT_EQ(descriptor.bitsPerPixelOrBlock, 128u);
    extended.miscFlags = 0x4;
    EXPECT_EQ(parsed(ddsFile(extended)).type, DDSDescriptor::CubeMap);
    // The cube flag and the array size of 4 set above stay in place. This shows that the cube flag
    // counts only for dimension 3, and that a volume's array size is forced back to 1.
    extended.resourceDimension = 4;
    extended.depth = 8;
    descriptor = parsed(ddsFile(extended));
    EXPECT_EQ(descriptor.type, DDSDescriptor::Volume);
    EXPECT_EQ(descriptor.depth, 8u);
    EXPECT_EQ(descriptor.arraySize, 1u);
    extended.resourceDimension = 2;
    EXPECT_EQ(parsed(ddsFile(extended)).type, DDSDescriptor::OneDimensional);

    // Too short for the header or its extension, or not a DDS at all.
    std::vector<std::uint8_t> file = ddsFile(extended);
    // The vector itself stays whole and only the size passed in shrinks. 147 is one byte short of
    // the extension, and 100 is already too short for the plain header.
    EXPECT_FALSE(parseDDSHeader(file.data(), 147, descriptor));
    EXPECT_FALSE(parseDDSHeader(file.data(), 100, descriptor));
    file[0] = 'X';
    EXPECT_FALSE(parseDDSHeader(file.data(), file.size(), descriptor));
}

TEST(TextureDecodingTest, MipLevelsStartAt512AndRowsAt256ByteMultiples) {
    // BC1 100 x 60 with seven levels: 25 x 15 blocks at the top, one block
    // from level 5 on (3 x 1 texels, then 1 x 1).
    const DDSDescriptor descriptor = parsed(ddsFile(test::bc1Fields(100, 60, 7)));
    std::vector<DDSMipLevel> levels;
    std::uint64_t bufferSize = 0;
    // ddsMipLayout works on the descriptor and a file size alone and reads no bytes, so the size
    // of a complete file can be passed without building its texel data.
    ASSERT_TRUE(ddsMipLayout(descriptor, 128 + test::bc1ChainSize(100, 60, 7), levels, bufferSize));
    ASSERT_EQ(levels.size(), 7u);
    // Each level halves the height, rounds down, then rounds up to blocks of 4: 60, 30, 15, 7 and
    // 3 texels give 15, 8, 4, 2 and 1 rows. At the seventh level 60 >> 6 is 0 and the minimum of
    // one row applies.
    const std::uint64_t expectedRows[] = {15, 8, 4, 2, 1, 1, 1};
    // The widths 100, 50, 25, 12, 6, 3 and 1 make 25, 13, 7, 3, 2, 1 and 1 blocks of 8 bytes. None
    // exceeds 256 bytes, which is why the loop expects the same pitch for every level.
    const std::uint64_t expectedRowBytes[] = {200, 104, 56, 24, 16, 8, 8};
    std::uint64_t source = 0;
    std::uint64_t end = 0;
    for (std::size_t i = 0; i < levels.size(); i++) {
        EXPECT_EQ(levels[i].offset % 512, 0u) << i;
        // Together with the check above, this shows that a level starts on its boundary without
        // overlapping the one before it.
        EXPECT_GE(levels[i].offset, end) << i;
        EXPECT_EQ(levels[i].pitch, 256u) << i;
        EXPECT_EQ(levels[i].rows, expectedRows[i]) << i;
        EXPECT_EQ(levels[i].rowBytes, expectedRowBytes[i]) << i;
        EXPECT_EQ(levels[i].sourceOffset, source) << i;
        // The file is followed separately from the buffer: its levels are packed by rowBytes, with
        // no alignment, so level 1 starts at 200 * 15 = 3000.
        source += levels[i].rowBytes * levels[i].sourceRows;
        end = levels[i].offset + levels[i].rows * levels[i].pitch;
    }
    // The size ends with the last row of the last level and is not rounded up to 512.
    EXPECT_EQ(bufferSize, end);

    // RGBA8 rows of 64 texels are already 256 bytes: pitch = row bytes.
    DDSFields rgba;
    rgba.formatFlags = 0x40;
    rgba.rgbBits = 32;
    rgba.masks[0] = 0xFF;
    rgba.masks[1] = 0xFF00;
    rgba.masks[2] = 0xFF0000;
    rgba.masks[3] = 0xFF000000;
    rgba.width = 64;
    rgba.height = 2;
    ASSERT_TRUE(ddsMipLayout(parsed(ddsFile(rgba)), 128 + 64 * 2 * 4, levels, bufferSize));
    EXPECT_EQ(levels[0].rowBytes, 256u);
    EXPECT_EQ(levels[0].pitch, 256u);
    // Two rows of 256 bytes: the single level starts at 0, and no padding is added to rows that
    // already fill the pitch.
    EXPECT_EQ(bufferSize, 512u);
}

TEST(TextureDecodingTest, DamagedOrHostileHeadersAreRefused) {
    struct Case {
        const char* name;
        DDSFields fields;
        std::size_t payload;
    };
    // Takes the fields by value, so each case alters its own copy and the shared bc1 stays valid
    // for the accepted file at the end.
    const auto with = [](DDSFields f, auto change) {
        change(f);
        return f;
    };
    const DDSFields bc1 = test::bc1Fields(64, 64, 7);
    // By the layout's arithmetic the seven levels take 2048 + 512 + 128 + 32 + 8 + 8 + 8 = 2744
    // bytes. One byte less must already be refused, at the last level.
    const std::size_t whole = test::bc1ChainSize(64, 64, 7);
    // Most payloads are large enough for the texel data described, so that the named defect causes
    // the refusal and not a short file. An eighth mip gets 64 spare bytes, for instance, but sides
    // of 64 allow only floorLog2(64) + 1 = 7 levels. The 12-byte texels fail because 256 is not a
    // multiple of 12.
    const Case cases[] = {
        {"truncated texel data", bc1, whole - 1},
        {"oversized width", with(bc1, [](DDSFields& f) { f.width = 16385; f.mipCount = 1; }), 1 << 20},
        {"oversized height", with(bc1, [](DDSFields& f) { f.height = 0x40000000; f.mipCount = 1; }), 1 << 20},
        {"more mips than the sides allow", with(bc1, [](DDSFields& f) { f.mipCount = 8; }), whole + 64},
        {"sizes that overflow 32 bits", with(bc1, [](DDSFields& f) { f.width = 16384; f.height = 16384; f.mipCount = 15; }), 64},
        {"legacy cube map", with(bc1, [](DDSFields& f) { f.caps2 = 0x200 | 0xFE00; }), whole * 6},
        {"extension cube map", with(bc1, [](DDSFields& f) { f.dx10 = true; f.dxgiFormat = 71; f.miscFlags = 0x4; }), whole * 6},
        {"format 0", with(bc1, [](DDSFields& f) { f.fourCC = test::fourCC("ABCD"); }), whole},
        {"format without a render format", with(bc1, [](DDSFields& f) { f.dx10 = true; f.dxgiFormat = 29; }), whole * 8},
        {"12-byte texels", with(bc1, [](DDSFields& f) { f.dx10 = true; f.dxgiFormat = 6; f.mipCount = 1; }), 64 * 64 * 12},
        // Laid out as 32-bit texels in the file, 16-byte blocks on the GPU.
        {"typeless BC5", with(bc1, [](DDSFields& f) { f.dx10 = true; f.dxgiFormat = 82; f.mipCount = 1; }), 64 * 64 * 4},
        {"typeless BC6H", with(bc1, [](DDSFields& f) { f.dx10 = true; f.dxgiFormat = 94; f.mipCount = 1; }), 64 * 64 * 4},
        {"typeless BC7", with(bc1, [](DDSFields& f) { f.dx10 = true; f.dxgiFormat = 97; f.mipCount = 1; }), 64 * 64 * 4},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> file = ddsFile(c.fields, std::vector<std::uint8_t>(c.payload, 0x5A));
        DDSDescriptor descriptor;
        std::vector<DDSMipLevel> levels;
        std::uint64_t bufferSize = 0;
        // Chains the two calls as setDDS does, because a refusal may come from either. A format
        // without a render format, for example, parses well and is turned down only by the layout.
        const bool accepted = parseDDSHeader(file.data(), file.size(), descriptor) && ddsMipLayout(descriptor, file.size(), levels, bufferSize);
        EXPECT_FALSE(accepted) << c.name;
        // Holds for both ways of failing: either the layout never ran, or it cleared the levels it
        // had already added.
        EXPECT_TRUE(levels.empty()) << c.name;
    }
    // The untouched file is accepted.
    const std::vector<std::uint8_t> file = ddsFile(bc1, std::vector<std::uint8_t>(whole));
    DDSDescriptor descriptor = parsed(file);
    std::vector<DDSMipLevel> levels;
    std::uint64_t bufferSize = 0;
    // Guards against a layout that refuses everything, which would satisfy all the cases above.
    // The payload is exactly the needed size, so the limit itself is accepted.
    EXPECT_TRUE(ddsMipLayout(descriptor, file.size(), levels, bufferSize));
}

TEST(TextureDecodingTest, FormatTables) {
    struct Case {
        std::uint32_t dxgi;
        RenderFormat format;
        std::uint32_t bits;
        std::uint32_t blockWidth;
    };
    // The numbers sit mostly at the edges of the spans and in the gaps between them: 18 is the
    // last of its span and 19 lies outside, 28 and 29 likewise. 0 gives 32 bits though it has no
    // format, the fallback of ddsBitsPerPixel.
    const Case cases[] = {
        {2, RenderFormat::R32G32B32A32_FLOAT, 128, 1},
        {18, RenderFormat::R32G32_SINT, 64, 1},
        {19, RenderFormat::UNKNOWN, 64, 1},
        {28, RenderFormat::R8G8B8A8_UNORM, 32, 1},
        {29, RenderFormat::UNKNOWN, 32, 1},
        {40, RenderFormat::D32_FLOAT, 32, 1},
        {41, RenderFormat::R32_FLOAT, 32, 1},
        {56, RenderFormat::R16_UNORM, 16, 1},
        {61, RenderFormat::R8_UNORM, 8, 1},
        {65, RenderFormat::UNKNOWN, 8, 1},
        {71, RenderFormat::BC1_UNORM, 64, 4},
        {77, RenderFormat::BC3_UNORM, 128, 4},
        {80, RenderFormat::BC4_UNORM, 64, 4},
        {82, RenderFormat::BC5_TYPELESS, 32, 1},
        {84, RenderFormat::BC5_SNORM, 128, 4},
        {85, RenderFormat::UNKNOWN, 16, 1},
        {87, RenderFormat::B8G8R8A8_UNORM, 32, 1},
        {88, RenderFormat::UNKNOWN, 32, 1},
        {94, RenderFormat::BC6H_TYPELESS, 32, 1},
        {97, RenderFormat::BC7_TYPELESS, 32, 1},
        {99, RenderFormat::BC7_UNORM_SRGB, 128, 4},
        {100, RenderFormat::UNKNOWN, 32, 1},
        {134, RenderFormat::UNKNOWN, 128, 4},
        {138, RenderFormat::UNKNOWN, 128, 5},
        {0, RenderFormat::UNKNOWN, 32, 1},
    };
    for (const Case& c : cases) {
        // Starting from 0, a value no format has, shows that ddsBlockSize writes its outputs for
        // every number, the unknown ones too.
        std::uint32_t blockWidth = 0;
        std::uint32_t blockHeight = 0;
        ddsBlockSize(c.dxgi, blockWidth, blockHeight);
        EXPECT_EQ(ddsToRenderFormat(c.dxgi), c.format) << c.dxgi;
        EXPECT_EQ(ddsBitsPerPixel(c.dxgi), c.bits) << c.dxgi;
        EXPECT_EQ(blockWidth, c.blockWidth) << c.dxgi;
    }
    std::uint32_t blockWidth = 0;
    std::uint32_t blockHeight = 0;
    // 142 is 5 texels wide like 138 above, so only the height can tell the 5x5 blocks from the 5x4
    // ones.
    ddsBlockSize(142, blockWidth, blockHeight);
    EXPECT_EQ(blockHeight, 5u);

    struct SizeCase {
        RenderFormat format;
        std::uint32_t size;
    };
    // setDDS divides the pitch by these sizes to get the row width in texels, so a compressed
    // format must give the bytes of a block: with 8 for BC1, a pitch of 256 is 32 blocks. A size
    // of 12 is the one the layout refuses.
    const SizeCase sizes[] = {{RenderFormat::R32G32B32A32_FLOAT, 16}, {RenderFormat::R32G32B32_FLOAT, 12},
        {RenderFormat::R16G16B16A16_UNORM, 8}, {RenderFormat::R8G8B8A8_UNORM, 4}, {RenderFormat::D32_FLOAT, 4},
        {RenderFormat::R32G8X24_TYPELESS, 8}, {RenderFormat::R32_FLOAT, 4}, {RenderFormat::R16_UNORM, 2}, {RenderFormat::R8_UINT, 1},
        {RenderFormat::BC1_UNORM, 8}, {RenderFormat::BC3_UNORM, 16}, {RenderFormat::BC4_SNORM, 8}, {RenderFormat::BC5_TYPELESS, 1},
        {RenderFormat::BC5_UNORM, 16}, {RenderFormat::BC6H_TYPELESS, 1}, {RenderFormat::BC7_TYPELESS, 1}, {RenderFormat::BC7_UNORM, 16},
        {RenderFormat::UNKNOWN, 1}};
    for (const SizeCase& s : sizes) {
        EXPECT_EQ(vantil::RenderFormatSize(s.format), s.size) << std::uint32_t(s.format);
    }
}

} // namespace
} // namespace Ostrel
