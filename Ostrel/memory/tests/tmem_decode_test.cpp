// The CPU TMEM decoder on small TMEM images built for each rule.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ostrel/memory/tmem_decode.h"

namespace Ostrel {
namespace {

// Places bytes by hand in a 4096-byte TMEM image, decodes a small tile from it and compares the
// 32-bit pixels, which hold red in the lowest byte and alpha in the highest. Each test pins one
// addressing or colour rule. The decoder sizes the pixel vector itself, so the tests pass an empty
// or stale one.
constexpr std::uint32_t rgba(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
    return r | (g << 8) | (b << 16) | (a << 24);
}

LoadTile tile(std::uint8_t fmt, std::uint8_t siz, std::uint16_t line, std::uint16_t tmem = 0, std::uint8_t palette = 0) {
    LoadTile t;
    t.fmt = fmt;
    t.siz = siz;
    t.line = line;
    t.tmem = tmem;
    t.palette = palette;
    return t;
}

TEST(TmemDecodeTest, FourBitTexelsTakeTheHighNibbleOnEvenColumns) {
    std::vector<std::uint8_t> tmem(4096);
    // A nibble widens to a byte by multiplying by 17: 3 gives 51 and 12 gives 204. Intensity fills
    // alpha too.
    tmem[0] = 0x3C; // columns 0 and 1
    std::vector<std::uint32_t> pixels;
    decodeTMEM(tmem.data(), tile(4, 0, 1), 2, 1, 0, pixels);
    EXPECT_EQ(pixels, (std::vector<std::uint32_t> {rgba(51, 51, 51, 51), rgba(204, 204, 204, 204)}));
}

TEST(TmemDecodeTest, OddRowsSwapTheHalvesOfEachWord) {
    std::vector<std::uint8_t> tmem(4096);
    for (std::uint32_t i = 0; i < 16; i++) {
        tmem[i] = std::uint8_t(i + 1);
    }
    std::vector<std::uint32_t> pixels;
    // 8-bit intensity, one 64-bit word per row.
    decodeTMEM(tmem.data(), tile(4, 1, 1), 8, 2, 0, pixels);
    for (std::uint32_t x = 0; x < 8; x++) {
        EXPECT_EQ(pixels[x], rgba(x + 1, x + 1, x + 1, x + 1)) << "row 0 column " << x;
        // Row 1 starts at byte 8 and flips bit 2 of the column: column 0 reads byte 12, which
        // holds 13.
        const std::uint32_t swapped = 8 + (x ^ 4) + 1;
        EXPECT_EQ(pixels[8 + x], rgba(swapped, swapped, swapped, swapped)) << "row 1 column " << x;
    }
}

TEST(TmemDecodeTest, ATileWithoutARowStrideReadsOddRowsUnswapped) {
    std::vector<std::uint8_t> tmem(4096);
    for (std::uint32_t i = 0; i < 8; i++) {
        tmem[i] = std::uint8_t(10 * (i + 1));
    }
    std::vector<std::uint32_t> pixels;
    decodeTMEM(tmem.data(), tile(4, 1, 0), 8, 2, 0, pixels);
    for (std::uint32_t x = 0; x < 8; x++) {
        EXPECT_EQ(pixels[8 + x], pixels[x]) << "column " << x;
    }
}

// A 32-bit texel is split in two: red and green at its address, blue and alpha 0x800 bytes further
// on.
TEST(TmemDecodeTest, Rgba32TakesBlueAndAlphaFromTheUpperHalf) {
    std::vector<std::uint8_t> tmem(4096);
    tmem[0] = 0x11;
    tmem[1] = 0x22;
    tmem[0x800] = 0x33;
    tmem[0x801] = 0x44;
    std::vector<std::uint32_t> pixels;
    decodeTMEM(tmem.data(), tile(0, 3, 1), 1, 1, 0, pixels);
    EXPECT_EQ(pixels[0], rgba(0x11, 0x22, 0x33, 0x44));
}

// Palette entries lie 8 bytes apart from 0x800, and 16 of them make one 4-bit palette of 128
// bytes. Without a palette mode a 4-bit texel becomes palette × 16 + index: 3 × 16 + 1 = 49, while
// 20 × 16 + 1 = 321 is held at 255.
TEST(TmemDecodeTest, PaletteModes) {
    std::vector<std::uint8_t> tmem(4096);
    tmem[0] = 0x12; // 4-bit indices 1 and 2; 8-bit index 0x12
    // Palette 3, entry 1 at 0x800 + 3 × 128 + 8; entry 0x12 at 0x800 + 0x90.
    tmem[0x800 + 3 * 128 + 8] = 0xF8;
    tmem[0x800 + 3 * 128 + 9] = 0x01; // RGBA 5551: red 31, alpha set
    tmem[0x890] = 0x80;
    tmem[0x891] = 0x40; // IA 88: intensity 0x80, alpha 0x40
    struct Case {
        const char* name;
        LoadTile tile;
        std::uint32_t tlut;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"CI4 RGBA16", tile(2, 0, 1, 0, 3), 0x8000, rgba(255, 0, 0, 255)},
        {"CI8 IA16", tile(2, 1, 1), 0xC000, rgba(0x80, 0x80, 0x80, 0x40)},
        {"CI4 without a palette mode is a grey index", tile(2, 0, 1, 0, 3), 0, rgba(49, 49, 49, 49)},
        {"palette mode 0x4000 is opaque black", tile(2, 1, 1), 0x4000, rgba(0, 0, 0, 255)},
        {"a palette above 15 saturates", tile(2, 0, 1, 0, 20), 0, rgba(255, 255, 255, 255)},
    };
    for (const Case& c : cases) {
        std::vector<std::uint32_t> pixels;
        decodeTMEM(tmem.data(), c.tile, 1, 1, c.tlut, pixels);
        EXPECT_EQ(pixels[0], c.expected) << c.name;
    }
}

TEST(TmemDecodeTest, ZeroWidthOrHeightGivesNoPixels) {
    std::vector<std::uint8_t> tmem(4096);
    // Starts with five pixels, so an empty result proves that the old content was cleared.
    std::vector<std::uint32_t> pixels(5, 1);
    decodeTMEM(tmem.data(), tile(0, 2, 1), 0, 4, 0, pixels);
    EXPECT_TRUE(pixels.empty());
    decodeTMEM(tmem.data(), tile(0, 2, 1), 4, 0, 0, pixels);
    EXPECT_TRUE(pixels.empty());
}

} // namespace
} // namespace Ostrel
