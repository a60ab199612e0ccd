// The game palette: 8-bit RGB entries and their RGBA5551 twins.
#include "harness/harness.h"

#include "translated/game/palette.h"
#include "translated/game/routines.h"

#include <vector>

namespace {

using harness::Args;

// Entry i takes four bytes at rgb_palette + 4 * i, and its packed twin takes two bytes at
// packed_palette + 2 * i.
constexpr std::uint32_t rgb_palette = korvalis::game::palette::game_palette;
constexpr std::uint32_t packed_palette = korvalis::game::palette::packed_palette;
constexpr std::uint32_t src = 0x80100000u;

class PaletteTest : public harness::TranslatedTest {};

TEST_F(PaletteTest, PackKeepsTheTopFiveBitsAndSetsAlpha) {
    // Red lands in bits 11 to 15, green in 6 to 10, blue in 1 to 5, and bit 0 is the alpha. In the
    // last case 0x1F8 keeps 0xF8, 0x100 keeps nothing and 0x2FF keeps 0xF8, so the result is
    // 0xF800 + 0x3E + 1 = 0xF83F.
    const struct {
        std::uint32_t r, g, b, packed;
    } cases[] = {
        {255, 255, 255, 0xFFFF}, {0, 0, 0, 0x0001}, {8, 0, 0, 0x0801}, {7, 7, 7, 0x0001},
        {0, 8, 0, 0x0041}, {0, 0, 8, 0x0003}, {0x1F8, 0x100, 0x2FF, 0xF83F}, // only bits 3..7 of each
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call(pack_rgba5551, Args().arg(c.r).arg(c.g).arg(c.b)).v0_u32(), c.packed) << c.r << " " << c.g << " " << c.b;
    }
}

TEST_F(PaletteTest, SetRangeUpdatesBothTablesAndKeepsTheFourthByte) {
    image.fill(rgb_palette, 256 * 4, 0x77).fill(packed_palette, 512, 0x66);
    image.bytes(src, {255, 0, 8, 0xAA, 16, 32, 64, 0xBB});
    call(palette_set_range, Args().arg(src).arg(254).arg(0));
    EXPECT_EQ(image.read_bytes(rgb_palette + 4 * 254, 8), std::vector<std::uint8_t>(8, 0x77)) << "count 0 changes nothing";

    // Two entries from 254 end exactly on the last one, 255. The source also advances four bytes
    // per entry, but its fourth bytes 0xAA and 0xBB must not reach the table.
    call(palette_set_range, Args().arg(src).arg(254).arg(2));
    EXPECT_EQ(image.read_bytes(rgb_palette + 4 * 254, 8), (std::vector<std::uint8_t> {255, 0, 8, 0x77, 16, 32, 64, 0x77}));
    EXPECT_EQ(image.read_half(packed_palette + 2 * 254), 0xF803);
    EXPECT_EQ(image.read_half(packed_palette + 2 * 255), 0x1111);
    EXPECT_EQ(image.read_bytes(rgb_palette + 4 * 253, 4), std::vector<std::uint8_t>(4, 0x77));
    EXPECT_EQ(image.read_half(packed_palette + 2 * 253), 0x6666);
}

TEST_F(PaletteTest, GetReturnsTheBytesSetNotThePackedOnes) {
    image.bytes(src, {13, 250, 3});
    call(palette_set_entry, Args().arg(src).arg(17));
    // 13, 250 and 3 shrink to 1, 31 and 0. Unpacking this value could give only 8, 248 and 0, so
    // the exact bytes read back below must come from the RGB table.
    EXPECT_EQ(image.read_half(packed_palette + 2 * 17), 0x0FC1);
    image.fill(src + 8, 4, 0xEE);
    call(palette_get_rgb, Args().arg(src + 8).arg(17));
    EXPECT_EQ(image.read_bytes(src + 8, 4), (std::vector<std::uint8_t> {13, 250, 3, 0xEE}));
}

} // namespace
