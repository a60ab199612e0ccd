// The TMEM hash against a reference that lists, byte by byte, what each
// version hashes, and hashes the list in one go.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <algorithm>
#include <vector>

#include "ostrel/memory/tmem_hasher.h"
#include "xxhash.h"

namespace Ostrel::test {
namespace {

using TMEM = std::array<std::uint8_t, 4096>;

// Every byte each version hashes, in order, spelled out from the rules with
// no shortcut: texel bytes (row by row or as one range, wrapping, odd-row
// tails), the palette bytes, then the trailer.
std::vector<std::uint8_t> referenceBytes(
    const TMEM& tmem, const LoadTile& tile, std::uint32_t width, std::uint32_t height, std::uint32_t tlut, std::uint32_t version) {
    // Only the low 16 bits of the sizes count, for the texel range as well as for the trailer.
    const std::uint32_t w = width & 0xFFFF;
    const std::uint32_t h = height & 0xFFFF;
    const bool rgba32 = tile.fmt == 0 && tile.siz == 3;
    // A 32-bit texel keeps two of its bytes in each half of TMEM, so a row takes 2 bytes per texel
    // in each half, as for 16-bit texels.
    const std::uint32_t shift = rgba32 ? 2 : tile.siz;
    // Half bytes round down: 13 texels of 4 bits give 6 bytes. A width of 0 would give none and is
    // raised to 1 below.
    std::uint32_t rowBytes = (w << shift) / 2;
    if (rowBytes == 0) {
        rowBytes = 1;
    }
    // Texels wrap inside the lower half when the upper one holds the other half of RGBA32 or, from
    // version 3, the palette.
    const std::uint32_t limit = rgba32 || (tlut != 0 && version >= 3) ? 2048 : 4096;
    const std::uint32_t stride = tile.line * 8u;
    const std::uint32_t start = (tile.tmem * 8u) % limit;

    std::vector<std::uint8_t> out;
    // Which palette entries the texels refer to, filled by take() and read only for the version 5
    // palette, so the texels must be listed first.
    std::array<bool, 256> used = {};
    const auto take = [&](std::uint32_t address, std::uint32_t high) {
        // The address wraps before the upper-half offset is added, so a wrapped RGBA32 read stays
        // in its half. at() throws if an index ever leaves the 4096 bytes.
        const std::uint8_t byte = tmem.at((address % limit) + high);
        out.push_back(byte);
        if (version >= 5 && tlut != 0) {
            // A 4-bit byte names two colours, so 0x12 marks 1 and 2.
            if (tile.siz == 0) {
                used[byte % 16] = true;
                used[byte / 16] = true;
            } else {
                used[byte] = true;
            }
        }
    };
    const auto range = [&](std::uint32_t address, std::uint32_t high, std::uint32_t length, bool odd) {
        if (address + length > limit) {
            // The start is saved because address is reset to 0 after the part up to the limit.
            const std::uint32_t begin = address;
            for (std::uint32_t a = address; a < limit; a++) {
                take(a, high);
            }
            // What is left continues at 0 but stops at the start address, so no byte is taken
            // twice. From 4000 with 128 bytes, 96 reach the end and 32 follow; a range that starts
            // at 0 gets nothing more.
            length = std::min(length - (limit - begin), begin);
            address = 0;
        }
        // Odd rows are stored with the 4-byte halves of each 8-byte word swapped. That matters
        // only for a last, partial word, since a full one contributes all eight bytes in address
        // order either way.
        if (odd && version >= 4) {
            while (length >= 8) {
                for (std::uint32_t i = 0; i < 8; i++) {
                    take(address + i, high);
                }
                address += 8;
                length -= 8;
            }
            // Of a 6-byte tail the first four bytes of the row lie at 4-7 and the other two at
            // 0-1. They are still listed in address order: 0, 1, 4, 5, 6, 7.
            if (length > 4) {
                for (std::uint32_t i = 0; i < length - 4; i++) {
                    take(address + i, high);
                }
                for (std::uint32_t i = 4; i < 8; i++) {
                    take(address + i, high);
                }
            } else {
                // A tail of up to four bytes lies wholly in the second half of its word, so 2
                // bytes are read at 4 and 5.
                for (std::uint32_t i = 0; i < length; i++) {
                    take(address + 4 + i, high);
                }
            }
            return;
        }
        for (std::uint32_t i = 0; i < length; i++) {
            take(address + i, high);
        }
    };

    // Besides having no rows, height 0 would make the unsigned h - 1 below wrap round.
    if (h > 0) {
        if (version < 2 || stride <= rowBytes) {
            // One run from the first row to the end of the last, gaps between rows included. For
            // 24x8 RGBA16 with a line of 64 bytes that is 48 + 64 × 7 = 496 bytes, where the
            // row-by-row branch takes 8 × 48 = 384.
            range(start, 0, rowBytes + stride * (h - 1), false);
            if (rgba32) {
                range(start, 2048, rowBytes + stride * (h - 1), false);
            }
        } else {
            for (std::uint32_t r = 0; r < h; r++) {
                // Each row start wraps by itself, so a row beyond the limit is read from the
                // beginning of the range.
                range((start + r * stride) % limit, 0, rowBytes, r % 2 == 1);
            }
            if (rgba32) {
                // All rows of the lower half come before the first one of the upper half;
                // interleaving them would change the hash.
                for (std::uint32_t r = 0; r < h; r++) {
                    range((start + r * stride) % limit, 2048, rowBytes, r % 2 == 1);
                }
            }
        }
    }
    if (tlut != 0) {
        // A 4-bit tile sees one palette of 16 entries × 8 bytes; palette 15 starts at 3968 and
        // ends exactly at 4096.
        const std::uint32_t base = tile.siz == 0 ? 2048 + tile.palette * 128u : 2048;
        const auto bytesAt = [&](std::uint32_t address, std::uint32_t count) {
            for (std::uint32_t i = 0; i < count; i++) {
                out.push_back(tmem.at(address + i));
            }
        };
        // Before version 5 the whole palette counts, whether or not the texels use it.
        if (version < 5) {
            bytesAt(base, tile.siz == 0 ? 128 : 2048);
        } else if (tile.siz == 0 && std::count(used.begin(), used.begin() + 16, true) == 16) {
            bytesAt(base, 128);
        } else {
            // Entries go out in ascending colour number, not in the order the texels name them. A
            // block of 64 colours is 512 bytes, and a full block gives the same bytes as its
            // entries one by one. If no texel was read, no entry is listed.
            for (std::uint32_t word = 0; word < (tile.siz == 0 ? 1u : 4u); word++) {
                std::uint32_t inWord = 0;
                for (std::uint32_t e = word * 64; e < word * 64 + 64; e++) {
                    inWord += used[e] ? 1 : 0;
                }
                if (inWord == 64) {
                    bytesAt(base + word * 512, 512);
                    continue;
                }
                for (std::uint32_t e = word * 64; e < word * 64 + 64; e++) {
                    if (used[e]) {
                        bytesAt(base + e * 8, 8);
                    }
                }
            }
        }
    }
    // Twelve bytes, low byte first: width, height, tlut, line, siz and fmt. The tile's start word
    // and palette number are left out, so equal bytes loaded elsewhere hash alike.
    for (std::uint32_t value : std::initializer_list<std::uint32_t> {w & 0xFF, w >> 8, h & 0xFF, h >> 8, tlut & 0xFF, (tlut >> 8) & 0xFF, (tlut >> 16) & 0xFF, tlut >> 24,
             tile.line & 0xFFu, std::uint32_t {tile.line} >> 8, std::uint32_t {tile.siz}, std::uint32_t {tile.fmt}}) {
        out.push_back(static_cast<std::uint8_t>(value));
    }
    return out;
}

// XXH3 gives one value for the same bytes whether they are streamed in pieces or hashed at once,
// so only the list has to be right.
std::uint64_t oneShot(const std::vector<std::uint8_t>& bytes) {
    return XXH3_64bits(bytes.data(), bytes.size());
}

// TMEM on the heap at exactly 4096 bytes, so a read past it is caught.
std::unique_ptr<TMEM> patternTMEM(std::uint32_t seed) {
    auto tmem = std::make_unique<TMEM>();
    std::uint32_t x = seed;
    for (std::uint8_t& byte : *tmem) {
        x = x * 1664525u + 1013904223u;
        // The top byte is used because the low bits of such a generator repeat after a short
        // period.
        byte = static_cast<std::uint8_t>(x >> 24);
    }
    return tmem;
}

// tmemWord counts 8-byte words, so 511 is byte 4088, the last word of TMEM.
LoadTile tileOf(std::uint8_t fmt, std::uint8_t siz, std::uint16_t line, std::uint16_t tmemWord, std::uint8_t palette = 0) {
    LoadTile tile;
    tile.fmt = fmt;
    tile.siz = siz;
    tile.line = line;
    tile.tmem = tmemWord;
    tile.palette = palette;
    return tile;
}

// The name appears only in failure messages. A tlut of 0 means that the load has no palette.
struct HashCase {
    const char* name;
    LoadTile tile;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t tlut;
};

const std::vector<HashCase>& hashCases() {
    // Several cases sit on a boundary. CI8 20x9 starts at byte 1920 with 32 bytes per row, so its
    // fifth row begins at 2048 and wraps to 0 from version 3 on. RGBA32 5x6 starts at 2000 with 16
    // bytes per row and wraps at its fourth.
    static const std::vector<HashCase> cases = {
        {"RGBA16 32x32, rows touching", tileOf(0, 2, 8, 0), 32, 32, 0},
        {"RGBA16 24x8, rows narrower than the line", tileOf(0, 2, 8, 64), 24, 8, 0},
        {"IA8 6x5, 6-byte odd rows", tileOf(3, 1, 1, 3), 6, 5, 0},
        {"CI4 16x16 palette 3", tileOf(2, 0, 2, 0, 3), 16, 16, 0x8000},
        {"CI4 13x7 palette 15, odd tails", tileOf(2, 0, 1, 40, 15), 13, 7, 0xC000},
        {"CI8 32x16", tileOf(2, 1, 4, 0), 32, 16, 0x8000},
        {"CI8 20x9 rows past the lower half", tileOf(2, 1, 4, 240), 20, 9, 0x8000},
        {"RGBA32 8x8", tileOf(0, 3, 4, 0), 8, 8, 0},
        {"RGBA32 5x6 wrapping the half", tileOf(0, 3, 2, 250), 5, 6, 0},
        {"RGBA16 64x1 past the end", tileOf(0, 2, 16, 500), 64, 1, 0},
        {"I4 width 0", tileOf(4, 0, 1, 10), 0, 3, 0},
        {"I8 height 0", tileOf(4, 1, 2, 10), 16, 0, 0},
        {"RGBA16 from the last word", tileOf(0, 2, 3, 511), 11, 40, 0},
    };
    return cases;
}

TEST(TMEMHasherTest, EveryVersionHashesTheBytesItsRulesList) {
    const auto tmem = patternTMEM(7);
    for (const HashCase& c : hashCases()) {
        for (std::uint32_t version = 0; version <= 5; version++) {
            EXPECT_EQ(TMEMHasher::hash(*tmem, c.tile, c.width, c.height, c.tlut, version),
                oneShot(referenceBytes(*tmem, c.tile, c.width, c.height, c.tlut, version)))
                << c.name << " version " << version;
        }
    }
}

// Compares the hasher with itself, so it holds even if the reference is changed.
TEST(TMEMHasherTest, VersionsZeroAndOneAgree) {
    const auto tmem = patternTMEM(11);
    for (const HashCase& c : hashCases()) {
        EXPECT_EQ(TMEMHasher::hash(*tmem, c.tile, c.width, c.height, c.tlut, 0), TMEMHasher::hash(*tmem, c.tile, c.width, c.height, c.tlut, 1))
            << c.name;
    }
}

// The trailer of a load, as the hash appends it.
std::vector<std::uint8_t> trailer(std::uint16_t width, std::uint16_t height, std::uint32_t tlut, const LoadTile& tile) {
    // Written separately from referenceBytes, so that the hand-made lists below do not lean on it.
    return {static_cast<std::uint8_t>(width), static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(height),
        static_cast<std::uint8_t>(height >> 8), static_cast<std::uint8_t>(tlut), static_cast<std::uint8_t>(tlut >> 8),
        static_cast<std::uint8_t>(tlut >> 16), static_cast<std::uint8_t>(tlut >> 24), static_cast<std::uint8_t>(tile.line),
        static_cast<std::uint8_t>(tile.line >> 8), tile.siz, tile.fmt};
}

std::vector<std::uint8_t> concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> out;
    for (const auto& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// The end is exclusive: slice(t, 0, 8) is bytes 0 to 7.
std::vector<std::uint8_t> slice(const TMEM& tmem, std::uint32_t from, std::uint32_t to) {
    return std::vector<std::uint8_t>(tmem.begin() + from, tmem.begin() + to);
}

TEST(TMEMHasherTest, HandWrittenByteLists) {
    const auto tmem = patternTMEM(3);
    const TMEM& t = *tmem;

    // RGBA32: the row at its low-half address, then at the same address
    // in the high half.
    const LoadTile rgba32 = tileOf(0, 3, 2, 0);
    EXPECT_EQ(TMEMHasher::hash(t, rgba32, 4, 1, 0, 5), oneShot(concat({slice(t, 0, 8), slice(t, 2048, 2056), trailer(4, 1, 0, rgba32)})));

    // A range running past the end wraps to 0 and takes no more bytes there
    // than its start address.
    const LoadTile nearEnd = tileOf(0, 2, 16, 500);
    EXPECT_EQ(TMEMHasher::hash(t, nearEnd, 64, 1, 0, 5), oneShot(concat({slice(t, 4000, 4096), slice(t, 0, 32), trailer(64, 1, 0, nearEnd)})));
    const LoadTile wide = tileOf(0, 2, 0, 2);
    // 2048 texels are 4096 bytes. From byte 16, 4080 reach the end and the last 16 stop just
    // before the start, so each byte of TMEM is hashed once.
    EXPECT_EQ(TMEMHasher::hash(t, wide, 2048, 1, 0, 5), oneShot(concat({slice(t, 16, 4096), slice(t, 0, 16), trailer(2048, 1, 0, wide)})));

    // An odd row of 6 bytes: version 4 reads bytes 0-1 and 4-7 of its group,
    // version 3 bytes 0-5.
    const LoadTile ia8 = tileOf(3, 1, 1, 0);
    EXPECT_EQ(TMEMHasher::hash(t, ia8, 6, 2, 0, 4), oneShot(concat({slice(t, 0, 6), slice(t, 8, 10), slice(t, 12, 16), trailer(6, 2, 0, ia8)})));
    EXPECT_EQ(TMEMHasher::hash(t, ia8, 6, 2, 0, 3), oneShot(concat({slice(t, 0, 6), slice(t, 8, 14), trailer(6, 2, 0, ia8)})));

    // Height 0 hashes no texel bytes.
    EXPECT_EQ(TMEMHasher::hash(t, ia8, 6, 0, 0, 5), oneShot(trailer(6, 0, 0, ia8)));
}

TEST(TMEMHasherTest, AFourBitTextureUsingAllSixteenColoursHashesItsWholePalette) {
    auto tmem = patternTMEM(5);
    const LoadTile ci4 = tileOf(2, 0, 1, 0, 2);
    // 8 × 4 texels: bytes 0x01, 0x23, ... use every colour.
    for (std::uint32_t i = 0; i < 16; i++) {
        (*tmem)[i] = static_cast<std::uint8_t>(((2 * i) % 16) << 4 | ((2 * i + 1) % 16));
    }
    // Rows are 4 bytes long and 8 apart. Row 0 reads bytes 0-3 with colours 0 to 7, and the odd
    // row 1 reads bytes 12-15 with colours 8 to 15, so all sixteen are in use and version 5 lists
    // the same bytes as version 4.
    EXPECT_EQ(TMEMHasher::hash(*tmem, ci4, 8, 4, 0x8000, 5), TMEMHasher::hash(*tmem, ci4, 8, 4, 0x8000, 4));

    // With only colours 1 and 2 the version 5 hash covers only their
    // entries: an unused entry's bytes do not matter, a used one's do.
    for (std::uint32_t i = 0; i < 16; i++) {
        (*tmem)[i] = 0x12;
    }
    const std::uint64_t before = TMEMHasher::hash(*tmem, ci4, 8, 4, 0x8000, 5);
    // The start of the tile's palette 2, byte 2304; colour n lies 8 × n bytes further on.
    const std::uint32_t paletteBase = 2048 + 2 * 128;
    (*tmem)[paletteBase + 5 * 8] ^= 0xFF;
    EXPECT_EQ(TMEMHasher::hash(*tmem, ci4, 8, 4, 0x8000, 5), before);
    (*tmem)[paletteBase + 2 * 8] ^= 0xFF;
    EXPECT_NE(TMEMHasher::hash(*tmem, ci4, 8, 4, 0x8000, 5), before);
}

TEST(TMEMHasherTest, WithoutAPaletteNoPaletteByteCounts) {
    auto tmem = patternTMEM(9);
    const LoadTile ci8 = tileOf(2, 1, 4, 0);
    for (std::uint32_t version = 0; version <= 5; version++) {
        // Taken anew for each version, because the changes made to the upper half below stay in
        // place for the next round.
        const std::uint64_t before = TMEMHasher::hash(*tmem, ci8, 32, 16, 0, version);
        for (std::uint32_t i = 2048; i < 4096; i += 64) {
            (*tmem)[i] ^= 0x5A;
        }
        EXPECT_EQ(TMEMHasher::hash(*tmem, ci8, 32, 16, 0, version), before) << "version " << version;
        // 32-byte rows with a 32-byte line touch, so every version reads bytes 0 to 511 as one
        // range.
        EXPECT_EQ(before, oneShot(concat({slice(*tmem, 0, 512), trailer(32, 16, 0, ci8)}))) << "version " << version;
    }
}

TEST(TMEMHasherTest, NoLoadReadsOutsideTheCopy) {
    // Start words, widths, lines and heights around the edges, in every
    // version: the reference reads through checked indices, and the copy is
    // exactly 4096 bytes on the heap for AddressSanitizer.
    const auto tmem = patternTMEM(13);
    for (std::uint16_t word : {0, 256, 511}) {
        for (std::uint8_t siz = 0; siz < 4; siz++) {
            for (std::uint16_t line : {0, 1, 64, 511}) {
                // 0xFFFF makes the row longer than TMEM for every texel size, which exercises the
                // cap on wrapped ranges.
                for (std::uint32_t width : {7u, 300u, 0xFFFFu}) {
                    for (std::uint32_t height : {0u, 3u, 70u}) {
                        for (std::uint32_t version = 0; version <= 5; version++) {
                            // Size 3 is paired with format 0 to get the split RGBA32 layout. The
                            // others are colour-indexed with palette 15, whose last byte is the
                            // last of TMEM.
                            const LoadTile tile = tileOf(siz == 3 ? 0 : 2, siz, line, word, 15);
                            const std::uint32_t tlut = siz == 3 ? 0 : 0x8000;
                            EXPECT_EQ(TMEMHasher::hash(*tmem, tile, width, height, tlut, version),
                                oneShot(referenceBytes(*tmem, tile, width, height, tlut, version)))
                                << "word " << word << " siz " << int {siz} << " line " << line << " width " << width << " height " << height
                                << " version " << version;
                        }
                    }
                }
            }
        }
    }
}

} // namespace
} // namespace Ostrel::test
