// Replacement files decoded into textures on lavapipe and read back: DDS
// sizes padded to blocks, a BC1 mip chain block for block, RGBA32 uploads,
// PNGs of every channel count; damaged files refused without reading past
// their end (the files are exact-size allocations under the address
// sanitizer).

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "library_fixture.h"
#include "ostrel/memory/texture.h"
#include "ostrel/render/gpu_texture_cache.h"
#include "texture_cache_fixture.h"
#include "texture_fixtures.h"

namespace Ostrel {
namespace {

using vantil::RenderFormat;

// Passes file bytes through the loader the texture cache uses and examines the texture that
// results. load records the upload and returns null for a refused file. readBC1Level copies one
// compressed level back without decoding it, so blocks can be compared byte for byte, while
// uncompressed textures go through readTexture. The files are built in memory by the fixture
// helpers, which lets a test spoil one property at a time.
class TextureDecodingTest : public test::LibraryTest {
protected:
    // Loads `file` into a texture (recorded, submitted and waited for).
    std::unique_ptr<Texture> load(const std::vector<std::uint8_t>& file) {
        // Declared outside the recording, since the GPU reads the staging buffer after
        // loadTextureFromBytes has returned.
        std::unique_ptr<vantil::RenderBuffer> upload;
        std::unique_ptr<Texture> texture;
        run([&](vantil::RenderCommandList& commands) {
            texture = GPUTextureCache::loadTextureFromBytes(device.get(), &commands, file, upload);
            // A refused file leaves no texture to put a barrier on; the command list then runs
            // without one.
            if (texture != nullptr) {
                const vantil::RenderTextureBarrier toRead {texture->texture.get(), vantil::RenderTextureLayout::SHADER_READ};
                commands.barriers(vantil::RenderBarrierScope::GRAPHICS | vantil::RenderBarrierScope::COMPUTE, nullptr, 0, &toRead, 1);
            }
        });
        return texture;
    }

    // The blocks of one BC1 mip level, rows of blocks packed.
    std::vector<std::uint8_t> readBC1Level(vantil::RenderTexture* texture, std::uint32_t level, std::uint32_t width, std::uint32_t height) {
        // Rounds up to whole blocks: a width of 6 takes 2 blocks, a width of 1 takes 1.
        const std::uint32_t blocksWide = (width + 3) / 4;
        const std::uint32_t blocksHigh = (height + 3) / 4;
        // A BC1 block is 8 bytes, so 256 bytes hold 32 blocks or 128 texels. Levels wider than
        // that don't fit this readback.
        const std::uint32_t rowWidth = 32 * 4; // texels of a 256-byte row of blocks
        vantil::RenderBuffer* readback = output(std::size_t(256) * blocksHigh, vantil::RenderBufferFlags::NONE);
        run([&](vantil::RenderCommandList& commands) {
            const vantil::RenderTextureBarrier toSource {texture, vantil::RenderTextureLayout::COPY_SOURCE};
            commands.barriers(vantil::RenderBarrierScope::COPY, nullptr, 0, &toSource, 1);
            commands.copyTextureRegion(
                vantil::RenderTextureCopyLocation::PlacedFootprint(readback, RenderFormat::BC1_UNORM, width, height, 1, rowWidth),
                vantil::RenderTextureCopyLocation::Subresource(texture, level));
            // Makes the copied bytes visible to the CPU before the buffer is read.
            const vantil::RenderBufferBarrier toHost {readback, vantil::RenderBufferAccess::READ};
            commands.barriers(vantil::RenderBarrierScope::COPY, &toHost, 1, nullptr, 0);
        });
        const std::vector<std::uint8_t> rows = read<std::uint8_t>(readback, std::size_t(256) * blocksHigh);
        std::vector<std::uint8_t> blocks;
        for (std::uint32_t row = 0; row < blocksHigh; row++) {
            // Drops the padding of each row: with 10 blocks, 80 of the 256 bytes are kept.
            blocks.insert(blocks.end(), rows.begin() + row * 256, rows.begin() + row * 256 + blocksWide * 8);
        }
        return blocks;
    }
};

TEST_F(TextureDecodingTest, BC1TexturesArePaddedToWholeBlocks) {
    struct Case {
        std::uint32_t width;
        std::uint32_t height;
        std::uint32_t paddedWidth;
        std::uint32_t paddedHeight;
    };
    // The first size is already a multiple of 4 and must stay as it is; the other two round up, 6
    // to 8 and 1 x 2 to 4 x 4.
    for (const Case& c : {Case {100, 60, 100, 60}, Case {6, 6, 8, 8}, Case {1, 2, 4, 4}}) {
        const std::vector<std::uint8_t> file =
            test::ddsFile(test::bc1Fields(c.width, c.height, 1), std::vector<std::uint8_t>(test::bc1ChainSize(c.width, c.height, 1), 0x33));
        std::unique_ptr<Texture> texture = load(file);
        ASSERT_NE(texture, nullptr) << c.width;
        EXPECT_EQ(texture->width, c.paddedWidth);
        EXPECT_EQ(texture->height, c.paddedHeight);
        EXPECT_EQ(texture->format, RenderFormat::BC1_UNORM);
        EXPECT_EQ(texture->mipmaps, 1u);
        // Rows are stored at a pitch of 256 bytes, so the total is a multiple of it.
        EXPECT_EQ(texture->memorySize % 256, 0u);
    }
    expectNoValidationErrors();
}

TEST_F(TextureDecodingTest, ABC1MipChainReadsBackBlockForBlock) {
    // 40 x 24 with six levels: the last three are smaller than a block.
    constexpr std::uint32_t width = 40;
    constexpr std::uint32_t height = 24;
    constexpr std::uint32_t levels = 6;
    std::vector<std::uint8_t> chain(test::bc1ChainSize(width, height, levels));
    for (std::size_t i = 0; i < chain.size(); i++) {
        // The first byte of block b is 57 * b modulo 256, which differs between all 85 blocks of
        // the chain, so swapped blocks or levels are noticed.
        chain[i] = std::uint8_t(i * 7 + i / 8);
    }
    std::unique_ptr<Texture> texture = load(test::ddsFile(test::bc1Fields(width, height, levels), chain));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->mipmaps, levels);
    std::size_t offset = 0;
    for (std::uint32_t level = 0; level < levels; level++) {
        // The shift reaches 0 before the last level (24 >> 5), hence the lower bound of 1.
        const std::uint32_t w = std::max(1u, width >> level);
        const std::uint32_t h = std::max(1u, height >> level);
        const std::size_t size = test::bc1ChainSize(w, h, 1);
        const std::vector<std::uint8_t> expected(chain.begin() + std::ptrdiff_t(offset), chain.begin() + std::ptrdiff_t(offset + size));
        EXPECT_EQ(readBC1Level(texture->texture.get(), level, std::max(1u, texture->width >> level), std::max(1u, texture->height >> level)),
            expected)
            << "level " << level;
        // Levels follow each other without gaps: 60 blocks (480 bytes) for 40 x 24, then 15 blocks
        // for 20 x 12.
        offset += size;
    }
    expectNoValidationErrors();
}

TEST_F(TextureDecodingTest, RGBA32UploadsKeepEveryRow) {
    // Rows 24 bytes apart (5 texels and 4 bytes of padding).
    constexpr std::uint32_t width = 5;
    constexpr std::uint32_t height = 7;
    std::vector<std::uint8_t> pixels(24 * height);
    std::vector<std::uint8_t> expected;
    for (std::uint32_t row = 0; row < height; row++) {
        for (std::uint32_t byte = 0; byte < 24; byte++) {
            pixels[row * 24 + byte] = std::uint8_t(row * 31 + byte * 3 + 1);
            // Padding bytes get values too but are left out of the expectation, so a copy that
            // ignores the pitch of 24 shifts the second row by 4 bytes and fails.
            if (byte < width * 4) {
                expected.push_back(pixels[row * 24 + byte]);
            }
        }
    }
    Texture texture;
    std::unique_ptr<vantil::RenderBuffer> upload;
    bool made = false;
    run([&](vantil::RenderCommandList& commands) {
        made = texture.setRGBA32(device.get(), &commands, pixels.data(), width, height, 24, upload);
        if (made) {
            const vantil::RenderTextureBarrier toRead {texture.texture.get(), vantil::RenderTextureLayout::SHADER_READ};
            commands.barriers(vantil::RenderBarrierScope::GRAPHICS, nullptr, 0, &toRead, 1);
        }
    });
    // Asserted out here because a fatal assertion inside the lambda would leave just the lambda.
    ASSERT_TRUE(made);
    // Each row of 20 bytes is rounded up to 256, which makes 1792 bytes for 7 rows.
    EXPECT_EQ(texture.memorySize, 256u * height);
    EXPECT_EQ(texture.mipmaps, 1u);
    EXPECT_EQ(readTexture(texture.texture.get(), width, height, RenderFormat::R8G8B8A8_UNORM, 4), expected);
    // Nothing is made of an empty image or a pitch shorter than a row.
    Texture refused;
    run([&](vantil::RenderCommandList& commands) {
        EXPECT_FALSE(refused.setRGBA32(device.get(), &commands, pixels.data(), 0, height, 24, upload));
        // A row needs 5 * 4 = 20 bytes, more than the pitch of 16.
        EXPECT_FALSE(refused.setRGBA32(device.get(), &commands, pixels.data(), width, height, 16, upload));
    });
    EXPECT_EQ(refused.texture, nullptr);
    expectNoValidationErrors();
}

TEST_F(TextureDecodingTest, PNGsOfEveryChannelCountBecomeRGBA8) {
    constexpr int width = 3;
    constexpr int height = 2;
    for (int channels = 1; channels <= 4; channels++) {
        std::vector<std::uint8_t> pixels(std::size_t(width * height * channels));
        for (std::size_t i = 0; i < pixels.size(); i++) {
            pixels[i] = std::uint8_t(17 + i * 23);
        }
        std::vector<std::uint8_t> expected;
        for (int p = 0; p < width * height; p++) {
            const std::uint8_t* source = &pixels[std::size_t(p * channels)];
            // One or two channels mean gray, which is copied to red, green and blue. Alpha is
            // taken from the second or fourth channel and is 255 where the file has none: with two
            // channels, the bytes 17 and 40 become 17, 17, 17, 40.
            const bool gray = channels <= 2;
            expected.push_back(source[0]);
            expected.push_back(gray ? source[0] : source[1]);
            expected.push_back(gray ? source[0] : source[2]);
            expected.push_back(channels == 2 ? source[1] : channels == 4 ? source[3] : 255);
        }
        std::unique_ptr<Texture> texture = load(test::pngFile(pixels, width, height, channels));
        ASSERT_NE(texture, nullptr) << channels;
        EXPECT_EQ(texture->format, RenderFormat::R8G8B8A8_UNORM);
        EXPECT_EQ(readTexture(texture->texture.get(), width, height, RenderFormat::R8G8B8A8_UNORM, 4), expected) << channels;
    }
    expectNoValidationErrors();
}

TEST_F(TextureDecodingTest, DamagedFilesAreRefused) {
    const std::vector<std::uint8_t> chain(test::bc1ChainSize(16, 16, 5), 0x11);
    const std::vector<std::uint8_t> good = test::ddsFile(test::bc1Fields(16, 16, 5), chain);
    // The undamaged file must load; otherwise the refusals below could have a cause other than the
    // damage.
    ASSERT_NE(load(good), nullptr);

    std::vector<std::vector<std::uint8_t>> files;
    files.emplace_back(good.begin(), good.end() - 1); // truncated texel data
    // A DDS file starts with 4 bytes of magic and a 124-byte header, so 100 bytes end inside the
    // header.
    files.emplace_back(good.begin(), good.begin() + 100); // truncated header
    // One texel wider than 16384, with complete texel data, so that the width is the sole reason
    // to refuse it.
    test::DDSFields oversized = test::bc1Fields(16385, 4, 1);
    files.push_back(test::ddsFile(oversized, std::vector<std::uint8_t>(test::bc1ChainSize(16385, 4, 1))));
    test::DDSFields cube = test::bc1Fields(16, 16, 1);
    // Marks a cube map with its six faces present. The data for six faces is supplied, so the file
    // isn't refused for being short.
    cube.caps2 = 0x200 | 0xFE00;
    files.push_back(test::ddsFile(cube, std::vector<std::uint8_t>(6 * test::bc1ChainSize(16, 16, 1))));
    test::DDSFields formatZero = test::bc1Fields(16, 16, 1);
    // A format code the loader has no format for, with more data than a 16 x 16 BC1 image would
    // need.
    formatZero.fourCC = test::fourCC("NONE");
    files.push_back(test::ddsFile(formatZero, std::vector<std::uint8_t>(1024)));
    const std::vector<std::uint8_t> png = test::pngFile(test::randomTexels(16, 4), 4, 4, 4);
    files.emplace_back(png.begin(), png.begin() + std::ptrdiff_t(png.size() / 2)); // truncated PNG
    const std::vector<std::uint8_t> wide = test::pngFile(std::vector<std::uint8_t>(16400), 16400, 1, 1);
    files.push_back(wide); // wider than any texture
    // Shorter than the 4-byte magic, so even the type check must look at the length first.
    files.push_back({'D', 'D', 'S'});
    // The signature of an image type that is not supported, with nothing after it.
    files.push_back({'G', 'I', 'F', '8', '9', 'a'});
    for (std::size_t i = 0; i < files.size(); i++) {
        // An exact-size copy, so a read past its end is caught.
        const std::vector<std::uint8_t> exact(files[i]);
        EXPECT_EQ(load(exact), nullptr) << "file " << i;
    }
    expectNoValidationErrors();
}

} // namespace
} // namespace Ostrel
