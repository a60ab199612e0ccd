// textureDecode on lavapipe against the CPU decoder, for every format, pixel
// size and palette mode over one TMEM image of random bytes, odd rows and
// uneven strides included.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "library_fixture.h"
#include "ostrel/memory/tmem_decode.h"
#include "ostrel/render/descriptor_sets.h"
#include "ostrel/render/shader_constants.h"

namespace Ostrel {
namespace {

using test::LibraryTest;

// Runs the compute shader and decodeTMEM on the same bytes and tile settings and demands equal
// texels. The TMEM image is uploaded once and shared; each case gets its own output texture,
// descriptor set and constants, is dispatched, read back and compared before the next begins. The
// first differing texel stops the test with its settings and position.
TEST_F(LibraryTest, TextureDecodeEqualsTheCpuDecoder) {
    std::vector<std::uint8_t> tmem(4096);
    // A fixed seed gives the same bytes on each run, so a reported texel can be reproduced.
    std::mt19937 random(1234);
    for (std::uint8_t& byte : tmem) {
        byte = std::uint8_t(random());
    }
    vantil::RenderTexture* tmemTexture =
        texture(vantil::RenderTextureDimension::TEXTURE_1D, 4096, 1, vantil::RenderFormat::R8_UINT, 1, tmem.data());

    struct Case {
        std::uint8_t fmt;
        std::uint8_t siz;
        std::uint32_t tlut;
        std::uint16_t line;
        std::uint16_t tmemWords;
        std::uint8_t palette;
    };
    std::vector<Case> cases;
    for (std::uint8_t fmt = 0; fmt <= 5; fmt++) {
        for (std::uint8_t siz = 0; siz <= 3; siz++) {
            // 6 formats x 4 sizes x 4 palette modes give 96 cases; two special tiles follow.
            // Format and size pairs without a defined meaning are included, so the shader has to
            // match the CPU there as well.
            for (std::uint32_t tlut : {0u, 0x8000u, 0xC000u, 0x4000u}) {
                cases.push_back({fmt, siz, tlut, std::uint16_t(2 + siz), std::uint16_t(17 * siz + fmt), std::uint8_t(fmt * 3)});
            }
        }
    }
    // A tile without a row stride, and one whose palette number is above 15.
    cases.push_back({2, 0, 0, 0, 5, 3});
    cases.push_back({2, 0, 0, 3, 0, 20});

    // 13 is odd and no multiple of 8, so rows end inside a thread group.
    constexpr std::uint32_t width = 13;
    constexpr std::uint32_t height = 6;
    for (const Case& c : cases) {
        LoadTile tile;
        tile.fmt = c.fmt;
        tile.siz = c.siz;
        tile.line = c.line;
        tile.tmem = c.tmemWords;
        tile.palette = c.palette;
        std::vector<std::uint32_t> expected;
        decodeTMEM(tmem.data(), tile, width, height, c.tlut, expected);

        vantil::RenderTexture* rgba = blankTexture(width, height, vantil::RenderFormat::R8G8B8A8_UNORM,
            vantil::RenderTextureFlags::STORAGE | vantil::RenderTextureFlags::UNORDERED_ACCESS, vantil::RenderTextureLayout::GENERAL);
        TextureDecodeDescriptorSet set(device.get());
        set.get()->setTexture(set.TMEM, tmemTexture, vantil::RenderTextureLayout::SHADER_READ);
        set.get()->setTexture(set.RGBA32, rgba, vantil::RenderTextureLayout::GENERAL);
        TextureDecodeCB cb;
        cb.Resolution[0] = width;
        cb.Resolution[1] = height;
        cb.fmt = tile.fmt;
        cb.siz = tile.siz;
        // Tiles count in 64-bit words and the shader in bytes: word 17 becomes address 136.
        cb.address = std::uint32_t(tile.tmem) * 8;
        cb.stride = std::uint32_t(tile.line) * 8;
        cb.tlut = c.tlut;
        cb.palette = tile.palette;
        run([&](vantil::RenderCommandList& commands) {
            // Rounds up to whole groups of 8 x 8: 13 x 6 texels take 2 x 1 groups.
            dispatch(commands, library->textureDecode, &cb, {&set}, (width + 7) / 8, (height + 7) / 8);
        });
        const std::vector<std::uint8_t> texels = readTexture(rgba, width, height, vantil::RenderFormat::R8G8B8A8_UNORM, 4);
        for (std::uint32_t i = 0; i < width * height; i++) {
            // Red in the low byte, matching the decoder's words.
            const std::uint32_t got =
                texels[i * 4] | (texels[i * 4 + 1] << 8) | (texels[i * 4 + 2] << 16) | (std::uint32_t(texels[i * 4 + 3]) << 24);
            ASSERT_EQ(got, expected[i]) << "fmt " << int(c.fmt) << " siz " << int(c.siz) << " tlut 0x" << std::hex << c.tlut << std::dec
                                        << " line " << c.line << " texel (" << i % width << ", " << i / width << ")";
        }
    }
}

} // namespace
} // namespace Ostrel
