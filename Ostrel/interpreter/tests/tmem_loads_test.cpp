// The RDP's load commands: what they record and track, the replay that
// writes TMEM, the framebuffer questions of the background commands, and the
// texture manager that hashes and queues what the replay left in TMEM.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ostrel/interpreter/texture_manager.h"
#include "ostrel/memory/tmem_hasher.h"
#include "recording_fixture.h"
#include "xxhash.h"

namespace Ostrel::test {
namespace {

constexpr std::uint32_t textureAddress = 0x100000;

class TMEMLoadTest : public RecordingTest {
protected:
    TMEMLoadTest() { colorImage(0x400000); }

    // Console byte i of the texture is pattern(i).
    static std::uint8_t pattern(std::uint32_t i) { return static_cast<std::uint8_t>(i * 7 + (i >> 8) * 13 + 1); }
    void writeTexture(std::uint32_t bytes, std::uint32_t address = textureAddress) {
        for (std::uint32_t i = 0; i < bytes; i++) {
            memory.writeU8(address + i, pattern(i));
        }
    }

    // Replays the last recorded load into TMEM, as full synchronisation does.
    void replayLast() {
        const std::vector<LoadOperation>& loads = workload().drawData.loadOperations;
        ASSERT_FALSE(loads.empty());
        const LoadOperation& load = loads.back();
        switch (load.type) {
        case LoadOperation::Type::Tile:
            rdp().loadTileOperation(load.tile, load.texImage, false);
            break;
        case LoadOperation::Type::Block:
            rdp().loadBlockOperation(load.tile, load.texImage, false);
            break;
        case LoadOperation::Type::TLUT:
            rdp().loadTLUTOperation(load.tile, load.texImage, false);
            break;
        }
    }

    const std::array<std::uint8_t, 4096>& tmem() { return rdp().tmem; }

    // Texture rows [first, end) of rowBytes each lie in TMEM from byte 0 at
    // that stride, every other row (from the first) with its halves swapped.
    void expectRows(std::uint32_t first, std::uint32_t end, std::uint32_t rowBytes) {
        for (std::uint32_t row = first; row < end; row++) {
            const std::uint32_t kept = row - first;
            for (std::uint32_t k = 0; k < rowBytes; k++) {
                ASSERT_EQ(tmem()[kept * rowBytes + (k ^ (kept % 2 == 1 ? 4 : 0))], pattern(row * rowBytes + k)) << "row " << row << " byte " << k;
            }
        }
    }
};

TEST_F(TMEMLoadTest, ALoadTileSwapsTheHalvesOfOddRows) {
    writeTexture(32 * 64);
    rdp().setTextureImage(0, 2, 32, textureAddress);
    rdp().setTile(7, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0);
    rdp().loadTile(7, 0, 0, 31 * 4, 31 * 4);

    const std::vector<LoadOperation>& loads = workload().drawData.loadOperations;
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].type, LoadOperation::Type::Tile);
    EXPECT_EQ(loads[0].tileIndex, 7u);
    EXPECT_EQ(loads[0].lrs, 31 * 4);
    EXPECT_EQ(loads[0].texImage.address, textureAddress);
    EXPECT_EQ(std::count(tmem().begin(), tmem().end(), 0), 4096) << "the command itself writes no TMEM";
    EXPECT_NE(state.drawAttributes & drawAttributeBit(DrawAttribute::Texture), 0u);

    replayLast();
    expectRows(0, 32, 64);
    EXPECT_EQ(std::count(tmem().begin() + 2048, tmem().end(), 0), 2048);
}

TEST_F(TMEMLoadTest, AnRGBA32LoadSplitsItsTexelsBetweenTheHalves) {
    writeTexture(8);
    rdp().setTextureImage(0, 3, 2, textureAddress);
    rdp().setTile(0, 0, 3, 1, 0, 0, 0, 0, 0, 0, 0, 0);
    rdp().loadTile(0, 0, 0, 1 * 4, 0);
    replayLast();
    // R0 G0 B0 A0 R1 G1 B1 A1 = pattern(0..7).
    EXPECT_EQ((std::vector<std::uint8_t>(tmem().begin(), tmem().begin() + 4)),
        (std::vector<std::uint8_t> {pattern(0), pattern(1), pattern(4), pattern(5)}));
    EXPECT_EQ((std::vector<std::uint8_t>(tmem().begin() + 2048, tmem().begin() + 2052)),
        (std::vector<std::uint8_t> {pattern(2), pattern(3), pattern(6), pattern(7)}));
}

TEST_F(TMEMLoadTest, RowsOverwrittenAfterWrappingAreNotCopied) {
    // 64 rows of 128 bytes at a line of 128 bytes: only rows 32-63 survive,
    // row 32 where the 33rd row lands after wrapping (byte 0), unswapped.
    writeTexture(64 * 128);
    rdp().setTextureImage(0, 2, 64, textureAddress);
    rdp().setTile(0, 0, 2, 16, 0, 0, 0, 0, 0, 0, 0, 0);
    rdp().loadTile(0, 0, 0, 63 * 4, 63 * 4);
    replayLast();
    expectRows(32, 64, 128);
}

TEST_F(TMEMLoadTest, ALoadBlockSwapsWordsAsItsDxtCounts) {
    writeTexture(128);
    rdp().setTextureImage(0, 2, 64, textureAddress);
    rdp().setTile(0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    for (std::uint16_t dxt : {0, 2048}) {
        rdp().tmem.fill(0);
        rdp().loadBlock(0, 0, 0, 63, dxt);
        replayLast();
        for (std::uint32_t word = 0; word < 16; word++) {
            const std::uint32_t odd = dxt == 2048 && word % 2 == 1 ? 4 : 0;
            for (std::uint32_t k = 0; k < 8; k++) {
                ASSERT_EQ(tmem()[word * 8 + (k ^ odd)], pattern(word * 8 + k)) << "dxt " << dxt << " word " << word;
            }
        }
    }
}

// The replay copies runs of words at once; these loads put the edges of
// those runs (unaligned sources, odd image widths, row tails, RGBA32 rows
// starting between two 8-byte groups, wrapping, the end of usable RDRAM) to
// the byte rule of the load algorithms.
class TMEMReplayRuleTest : public TMEMLoadTest {
protected:
    struct Load {
        std::uint8_t fmt, siz;
        std::uint16_t width;     // of the texture image
        std::uint32_t offset;    // of the image from textureAddress
        std::uint16_t line, tmem;
        std::uint16_t uls, ult, lrs, lrt; // for a block: sl, tl, sh, dxt
        std::uint32_t usable;    // bytes of RDRAM from textureAddress, 0: all
    };

    // What both load algorithms derive from the tile and the image: the
    // format, the TMEM step and wrap mask, the image's row bytes and the
    // first TMEM address.
    struct Geometry {
        bool rgba32;
        std::uint32_t step, mask, rowBytes, t;
    };
    static Geometry geometry(const Load& load) {
        const bool rgba32 = load.fmt == 0 && load.siz == 3;
        return {rgba32, rgba32 ? 4u : 8u, rgba32 ? 0x7FFu : 0xFFFu, (std::uint32_t {load.width} << load.siz) >> 1,
            (std::uint32_t {load.tmem} * 8) & (rgba32 ? 0x7F8u : 0xFF8u)};
    }

    std::uint8_t consoleByte(std::uint64_t a) const { return a < state.rdramSize ? memory.data()[a ^ 3] : 0; }

    // One word's console bytes from `source` to TMEM at t.
    void putBytes(std::array<std::uint8_t, 4096>& out, std::uint64_t source, std::uint32_t t, std::uint32_t odd, bool rgba32) const {
        for (std::uint32_t k = 0; k < 8; k++) {
            if (!rgba32) {
                out[((t + k) ^ odd) & 0xFFF] = consoleByte(source + k);
            } else {
                out[(((t + (k / 4) * 2 + k % 2) ^ odd) & 0x7FF) | ((k % 4) >= 2 ? 2048 : 0)] = consoleByte(source + k);
            }
        }
    }

    // Sets up the image and tile 0 and returns what TMEM holds before.
    std::array<std::uint8_t, 4096> prepare(const Load& load) {
        writeTexture(0x4000);
        state.rdramSize = load.usable != 0 ? textureAddress + load.usable : RDRAMFixture::size;
        rdp().tmem.fill(0xA5);
        rdp().setTextureImage(load.fmt, load.siz, load.width, textureAddress + load.offset);
        rdp().setTile(0, load.fmt, load.siz, load.line, load.tmem, 0, 0, 0, 0, 0, 0, 0);
        return rdp().tmem;
    }
};

TEST_F(TMEMReplayRuleTest, LoadTilesFollowTheByteRule) {
    const Load loads[] = {
        {0, 2, 33, 0, 9, 500, 4, 0, 32 * 4, 7 * 4, 0},       // 16-bit, 2 bytes in, odd width, rows wrap at 4096
        {0, 2, 32, 2, 8, 0, 0, 0, 31 * 4, 5 * 4, 0},         // an unaligned image
        {2, 1, 45, 0, 3, 0, 3 * 4, 1 * 4, 26 * 4, 5 * 4, 0}, // 8-bit, 3 bytes in
        {2, 0, 50, 0, 1, 8, 2 * 4, 0, 17 * 4, 9 * 4, 0},     // 4-bit, 1 byte in
        {0, 3, 7, 0, 2, 250, 1 * 4, 0, 5 * 4, 5 * 4, 0},     // RGBA32, 3 words a row, wraps at 2048
        {0, 3, 16, 0, 8, 0, 0, 0, 15 * 4, 7 * 4, 0},         // RGBA32, whole vector steps
        {0, 2, 32, 0, 2, 0, 0, 0, 31 * 4, 3 * 4, 0},         // rows longer than the line overlap
        {0, 2, 21, 1, 6, 0, 0, 0, 20 * 4, 5 * 4, 150},       // the last rows past usable RDRAM
        {0, 2, 64, 0, 16, 0, 0, 0, 63 * 4, 32 * 4, 0},       // 33 rows of all TMEM's stride: row 0 is overwritten, the first kept is odd
        {0, 2, 48, 0, 12, 0, 0, 0, 47 * 4, 49 * 4, 0},       // 50 rows at a stride 4096 is no multiple of: row 7 keeps its tail
    };
    for (const Load& load : loads) {
        std::array<std::uint8_t, 4096> expected = prepare(load);
        rdp().loadTile(0, load.uls, load.ult, load.lrs, load.lrt);
        replayLast();

        const Geometry g = geometry(load);
        std::uint64_t source = ((std::uint64_t {load.uls} >> 2) << load.siz >> 1) + textureAddress + load.offset + (load.ult >> 2) * g.rowBytes;
        const std::uint32_t words = (((load.lrs >> 2) - (load.uls >> 2)) >> (4 - load.siz)) + 1;
        std::uint32_t t = g.t;
        std::uint32_t odd = 0;
        const auto rows = static_cast<std::uint32_t>((load.lrt >> 2) - (load.ult >> 2));
        for (std::uint32_t row = 0; row <= rows; row++) {
            for (std::uint32_t w = 0; w < words; w++) {
                putBytes(expected, source + 8 * w, (t + w * g.step) & g.mask, odd, g.rgba32);
            }
            source += g.rowBytes;
            t = (t + std::uint32_t {load.line} * 8) & g.mask;
            odd ^= 4;
        }
        EXPECT_EQ(rdp().tmem, expected) << "siz " << int {load.siz} << " width " << load.width << " tmem " << load.tmem;
    }
}

TEST_F(TMEMReplayRuleTest, LoadBlocksFollowTheByteRule) {
    const Load loads[] = {
        {0, 2, 64, 0, 1, 0, 0, 0, 63, 683, 0},      // 16-bit, rows of 3 words
        {0, 3, 64, 0, 2, 500, 0, 0, 39, 683, 0},    // RGBA32 rows of 3 words: every other row starts at t + 4; wraps
        {0, 2, 64, 0, 0, 100, 0, 0, 2047, 0, 0},    // all of TMEM in one run, wrapping once
        {2, 1, 64, 0, 1, 0, 1, 0, 100, 4095, 0},    // 8-bit, 1 byte in, several rows per word
        {0, 3, 64, 4, 1, 0, 0, 0, 31, 1024, 0},     // RGBA32, rows of 2 words, image 4 bytes in
        {0, 2, 64, 0, 1, 0, 0, 0, 127, 512, 40},    // the last words past usable RDRAM
    };
    for (const Load& load : loads) {
        std::array<std::uint8_t, 4096> expected = prepare(load);
        rdp().loadBlock(0, load.uls, load.ult, load.lrs, load.lrt);
        replayLast();

        const Geometry g = geometry(load);
        const std::uint64_t start = (std::uint64_t {load.uls} << load.siz >> 1) + textureAddress + load.offset + std::uint64_t {g.rowBytes} * load.ult;
        const std::uint32_t words = ((load.lrs - load.uls) >> (4 - load.siz)) + 1;
        std::uint32_t t = g.t;
        std::uint32_t odd = 0;
        std::uint32_t counter = 0;
        for (std::uint32_t w = 0; w < words; w++) {
            putBytes(expected, start + 8 * w, t, odd, g.rgba32);
            counter += load.lrt;
            while (counter >= 2048) {
                t += std::uint32_t {load.line} * 8;
                odd ^= 4;
                counter -= 2048;
            }
            t = (t + g.step) & g.mask;
        }
        EXPECT_EQ(rdp().tmem, expected) << "siz " << int {load.siz} << " dxt " << load.lrt << " tmem " << load.tmem;
    }
}

TEST_F(TMEMLoadTest, APaletteEntryFillsAWholeWord) {
    writeTexture(32);
    rdp().setTextureImage(0, 2, 16, textureAddress);
    rdp().setTile(0, 0, 0, 0, 256, 0, 0, 0, 0, 0, 0, 0);
    rdp().loadTLUT(0, 0, 0, 15 * 4, 0);
    replayLast();
    for (std::uint32_t entry = 0; entry < 16; entry++) {
        for (std::uint32_t k = 0; k < 8; k++) {
            ASSERT_EQ(tmem()[2048 + entry * 8 + k], pattern(entry * 2 + k % 2)) << "entry " << entry;
        }
    }
    EXPECT_EQ(tmem()[2048 + 128], 0);
}

TEST_F(TMEMLoadTest, EmptyAreasRecordNothingButKeepTheirCoordinates) {
    rdp().setTextureImage(0, 2, 32, textureAddress);
    rdp().setTile(0, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0);
    const struct {
        std::uint16_t uls, ult, lrs, lrt;
    } cases[] = {{8, 0, 4, 16}, {0, 16, 8, 4}};
    for (const auto& c : cases) {
        rdp().loadTile(0, c.uls, c.ult, c.lrs, c.lrt);
        EXPECT_TRUE(workload().drawData.loadOperations.empty());
        EXPECT_EQ(rdp().tiles[0].lrs, c.lrs);
        EXPECT_EQ(rdp().tiles[0].lrt, c.lrt);
    }
    rdp().loadBlock(0, 0, 0, 2048, 0);
    EXPECT_TRUE(workload().drawData.loadOperations.empty());
    EXPECT_EQ(rdp().tiles[0].lrs, 2048);
}

TEST_F(TMEMLoadTest, SizeMismatchesAreWarnedAboutInDeveloperModeOnly) {
    rdp().setTextureImage(0, 1, 32, textureAddress);
    rdp().setTile(0, 0, 0, 0, 256, 0, 0, 0, 0, 0, 0, 0);
    rdp().setTile(1, 0, 1, 0, 256, 0, 0, 0, 0, 0, 0, 0);
    rdp().loadTLUT(0, 0, 0, 15 * 4, 0);
    EXPECT_TRUE(workload().warnings.empty());

    services.userConfig.developerMode = true;
    rdp().loadTLUT(0, 0, 0, 15 * 4, 0); // 8-bit image, 4-bit tile: one warning
    rdp().loadTLUT(1, 0, 0, 15 * 4, 0); // 8-bit image, 8-bit tile: two
    rdp().setTile(2, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0);
    rdp().loadTile(2, 0, 0, 4, 4); // 8-bit image, 16-bit tile
    const std::vector<Warning>& warnings = workload().warnings;
    ASSERT_EQ(warnings.size(), 4u);
    EXPECT_EQ(warnings[0].message,
        "Load Operation #1: RDP::loadTLUT called with incorrect texture image siz 1. Loading TLUTs that don't use 16-bit formats might not "
        "work correctly.");
    EXPECT_EQ(warnings[1].index, 2u);
    EXPECT_EQ(warnings[2].message,
        "Load Operation #2: RDP::loadTLUT called with incorrect tile descriptor #1 with siz 1. Loading TLUTs that don't use 4-bit formats as "
        "their tile size might not work correctly.");
    EXPECT_EQ(warnings[3].message,
        "Load Operation #3: RDP::loadTile called with texture image siz 1 and tile descriptor #2 with siz 2. Pixel size mismatch might not "
        "work correctly.");
    EXPECT_EQ(warnings[3].kind, Warning::LoadOperation);
    EXPECT_EQ(workload().drawData.loadOperations.size(), 4u);
}

// ---- Loads from framebuffers -----------------------------------------------------------------

class FramebufferLoadTest : public TMEMLoadTest {
protected:
    // A 64-pixel-wide 16-bit framebuffer at 0x200000 with 16 rows drawn,
    // closed into the tracking; then a new pair elsewhere.
    FramebufferLoadTest() {
        colorImage(0x200000, 64);
        triangles(1, 0.0f, 0.0f, 64.0f, 16.0f);
        state.flush();
        state.flushFramebufferPair(FlushReason::ColorChanged);
        colorImage(0x400000);
        rdp().setTextureImage(0, 2, 64, 0x200000);
        rdp().setTile(0, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0);
    }

    std::vector<FramebufferOperation> tileCopies() const {
        std::vector<FramebufferOperation> result;
        std::copy_if(state.pendingOperations.begin(), state.pendingOperations.end(), std::back_inserter(result),
            [](const FramebufferOperation& o) { return o.type == FramebufferOperationType::CreateTileCopy; });
        return result;
    }
};

TEST_F(FramebufferLoadTest, TwoLoadsOfOneAreaShareATileCopy) {
    ASSERT_NE(state.framebufferManager.find(0x200000), nullptr);
    rdp().loadTile(0, 0, 0, 31 * 4, 7 * 4);
    rdp().setTile(1, 0, 2, 8, 128, 0, 0, 0, 0, 0, 0, 0);
    rdp().loadTile(1, 0, 0, 31 * 4, 7 * 4);

    const auto copies = tileCopies();
    ASSERT_EQ(copies.size(), 1u);
    const FramebufferTile& region = copies[0].createTileCopy.tile;
    EXPECT_EQ(region.address, 0x200000u);
    EXPECT_EQ(region.right - region.left, 32u);
    EXPECT_EQ(region.bottom - region.top, 8u);
    std::vector<std::uint64_t> ids;
    for (const TMEMRegion& entry : state.framebufferManager.tmemRegions) {
        ids.push_back(entry.tileId);
    }
    EXPECT_EQ(ids, (std::vector<std::uint64_t> {copies[0].createTileCopy.tileId, copies[0].createTileCopy.tileId}));

    // Another area is another copy.
    rdp().loadTile(0, 0, 8 * 4, 31 * 4, 15 * 4);
    EXPECT_EQ(tileCopies().size(), 2u);
}

TEST_F(FramebufferLoadTest, AnAreaLoadedAgainAfterTheFramebufferWasDrawnAgainIsANewCopy) {
    rdp().loadTile(0, 0, 0, 31 * 4, 7 * 4);
    const auto first = tileCopies();
    ASSERT_EQ(first.size(), 1u);
    // Drawn again in the same frame (the pair takes the pending copy along).
    colorImage(0x200000, 64);
    triangles(1, 0.0f, 0.0f, 64.0f, 16.0f);
    state.flush();
    state.flushFramebufferPair(FlushReason::ColorChanged);
    colorImage(0x400000);
    rdp().setTextureImage(0, 2, 64, 0x200000);
    rdp().loadTile(0, 0, 0, 31 * 4, 7 * 4);

    const auto second = tileCopies();
    ASSERT_EQ(second.size(), 1u) << "the first copy holds the framebuffer as it was before it was drawn again";
    EXPECT_NE(second[0].createTileCopy.tileId, first[0].createTileCopy.tileId);
    EXPECT_EQ(state.framebufferManager.tmemRegions.back().tileId, second[0].createTileCopy.tileId);
}

TEST_F(FramebufferLoadTest, WithoutCopyWithGPUNothingIsTracked) {
    services.emulatorConfig.copyWithGPU = false;
    rdp().loadTile(0, 0, 0, 31 * 4, 7 * 4);
    EXPECT_TRUE(state.pendingOperations.empty());
    EXPECT_TRUE(state.framebufferManager.tmemRegions.empty());
    EXPECT_FALSE(rdp().checkFramebufferTile(0, 0, 0, 31 * 4, 7 * 4));
}

TEST_F(FramebufferLoadTest, CheckFramebufferTileAsksWhetherTheAreaIsARegion) {
    EXPECT_TRUE(rdp().checkFramebufferTile(0, 0, 0, 31 * 4, 7 * 4));
    EXPECT_FALSE(rdp().checkFramebufferTile(0, 8, 0, 4, 7 * 4));
    rdp().setTextureImage(0, 2, 64, 0x600000);
    EXPECT_FALSE(rdp().checkFramebufferTile(0, 0, 0, 31 * 4, 7 * 4));
}

TEST_F(TMEMLoadTest, HashRDRAMTileHashesTheHostBytesAndTheKeys) {
    writeTexture(16 * 32);
    rdp().setTextureImage(0, 2, 16, textureAddress);
    rdp().setTile(0, 0, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0);
    std::uint64_t hash = 0;
    const bool known = rdp().hashRDRAMTile(0, 0, 0, 15 * 4, 3 * 4, 0xAB, 0xCD, 0x1234, 0x5678, hash);
    EXPECT_FALSE(known);
    std::vector<std::uint8_t> expected(memory.data() + textureAddress, memory.data() + textureAddress + 4 * 32);
    expected.insert(expected.end(), {0xAB, 0xCD, 0x34, 0x12, 0x78, 0x56});
    EXPECT_EQ(hash, XXH3_64bits(expected.data(), expected.size()));

    services.textureCache.held.push_back(hash);
    std::uint64_t again = 0;
    EXPECT_TRUE(rdp().hashRDRAMTile(0, 0, 0, 15 * 4, 3 * 4, 0xAB, 0xCD, 0x1234, 0x5678, again));
    EXPECT_EQ(again, hash);

    // An empty area, along either axis, leaves the hash alone.
    std::uint64_t untouched = 42;
    EXPECT_FALSE(rdp().hashRDRAMTile(0, 8, 0, 4, 3 * 4, 0, 0, 0, 0, untouched));
    EXPECT_FALSE(rdp().hashRDRAMTile(0, 0, 8, 15 * 4, 4, 0, 0, 0, 0, untouched));
    EXPECT_EQ(untouched, 42u);
}

TEST_F(TMEMLoadTest, BytesBeyondUsableRDRAMReadAsZero) {
    state.rdramSize = textureAddress + 16;
    writeTexture(16);
    rdp().tmem.fill(0xEE);
    rdp().setTextureImage(0, 2, 16, textureAddress);
    rdp().setTile(0, 0, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0);
    rdp().loadTile(0, 0, 0, 15 * 4, 0);
    replayLast();
    for (std::uint32_t k = 0; k < 32; k++) {
        EXPECT_EQ(tmem()[k], k < 16 ? pattern(k) : 0) << k;
    }
}

// ---- The texture manager ------------------------------------------------------------------------

class TextureManagerTest : public RecordingTest {
protected:
    TextureManager& manager() { return state.textureManager; }
    const std::vector<FakeTextureCache::QueuedUpload>& uploads() { return services.textureCache.uploads; }
};

TEST_F(TextureManagerTest, ATileIsQueuedOncePerHash) {
    for (std::uint32_t i = 0; i < 4096; i++) {
        rdp().tmem[i] = static_cast<std::uint8_t>(i * 3);
    }
    LoadTile tile;
    tile.siz = 2;
    tile.line = 8;
    const std::uint64_t first = manager().uploadTile(state, tile, &services.textureCache, 7, 32, 32, 0);
    const std::uint64_t second = manager().uploadTile(state, tile, &services.textureCache, 8, 32, 32, 0);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, TMEMHasher::hash(rdp().tmem, tile, 32, 32, 0, 5));
    ASSERT_EQ(uploads().size(), 1u);
    EXPECT_EQ(uploads()[0].hash, first);
    EXPECT_EQ(uploads()[0].creationFrame, 7u);
    EXPECT_EQ(uploads()[0].byteCount, 4096u);
    EXPECT_TRUE(uploads()[0].decodeTMEM);
    EXPECT_EQ(uploads()[0].loadTile, tile);

    EXPECT_EQ(manager().removeHash(first), 1u);
    EXPECT_EQ(manager().removeHash(first), 0u);
    EXPECT_EQ(manager().uploadTile(state, tile, &services.textureCache, 9, 32, 32, 0), first);
    ASSERT_EQ(uploads().size(), 2u);
    EXPECT_EQ(uploads()[1].hash, first);
}

TEST_F(TextureManagerTest, TheRawHashCoversTheBytesThenStartAndSize) {
    for (std::uint32_t i = 0; i < 4096; i++) {
        rdp().tmem[i] = static_cast<std::uint8_t>(i ^ (i >> 5));
    }
    std::vector<std::uint8_t> whole(rdp().tmem.begin(), rdp().tmem.end());
    whole.insert(whole.end(), {0x00, 0x00, 0x00, 0x10});
    const std::uint64_t hash = manager().uploadRawTMEM(state, LoadTile {}, &services.textureCache, 1, 0, 4096, 64, 32, 0);
    EXPECT_EQ(hash, XXH3_64bits(whole.data(), whole.size()));
    ASSERT_EQ(uploads().size(), 1u);
    EXPECT_FALSE(uploads()[0].decodeTMEM);
    EXPECT_EQ(uploads()[0].tlut, 0u);
    EXPECT_NE(manager().uploadRawTMEM(state, LoadTile {}, &services.textureCache, 1, 0, 2048, 64, 32, 0), hash);
    EXPECT_NE(manager().uploadRawTMEM(state, LoadTile {}, &services.textureCache, 1, 8, 4088, 64, 32, 0), hash);

    // Palette 15 of a 4-bit texture asks for 256 bytes from 3968: clipped at
    // the end of TMEM.
    std::vector<std::uint8_t> tail(rdp().tmem.begin() + 3968, rdp().tmem.end());
    tail.insert(tail.end(), {0x80, 0x0F, 0x80, 0x00});
    EXPECT_EQ(manager().uploadRawTMEM(state, LoadTile {}, &services.textureCache, 1, 3968, 256, 0, 0, 0), XXH3_64bits(tail.data(), tail.size()));
}

TEST_F(TextureManagerTest, AKnownHashIsQueuedWithoutBytesOnce) {
    manager().uploadHash(state, &services.textureCache, 3, 16, 8, 0xABCDEF);
    manager().uploadHash(state, &services.textureCache, 4, 16, 8, 0xABCDEF);
    ASSERT_EQ(uploads().size(), 1u);
    EXPECT_EQ(uploads()[0].byteCount, 0u);
    EXPECT_EQ(uploads()[0].width, 16u);
    EXPECT_FALSE(uploads()[0].decodeTMEM);
    manager().removeHashes({0xABCDEF, 0x1234});
    manager().uploadHash(state, &services.textureCache, 5, 16, 8, 0xABCDEF);
    EXPECT_EQ(uploads().size(), 2u);
}

} // namespace
} // namespace Ostrel::test
