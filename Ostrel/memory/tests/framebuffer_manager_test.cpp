#include <gtest/gtest.h>

#include "ostrel/framebuffer_manager.h"

namespace Ostrel {
namespace {

constexpr std::uint32_t base = 0x100000;
constexpr std::uint32_t rowBytes16 = 640; // 320 pixels of 16 bits

// A 320 × 240 RGBA16 framebuffer at `base`.
Framebuffer& colorImage(FramebufferManager& manager) {
    return manager.get(base, pixelSize16, 320, 240);
}

TEST(FramebufferManagerTest, GetKeepsTheTallestHeightUntilWidthOrSizeChanges) {
    FramebufferManager manager;
    Framebuffer& framebuffer = manager.get(base, pixelSize16, 320, 200);
    EXPECT_TRUE(framebuffer.widthChanged); // a new entry has width 0
    EXPECT_EQ(framebuffer.height, 200u);

    framebuffer.rowsLoaded = 200;
    EXPECT_EQ(&manager.get(base, pixelSize16, 320, 100), &framebuffer);
    EXPECT_FALSE(framebuffer.widthChanged);
    EXPECT_FALSE(framebuffer.sizChanged);
    EXPECT_EQ(framebuffer.height, 200u);
    EXPECT_EQ(framebuffer.rowsLoaded, 200u);
    EXPECT_EQ(framebuffer.addressEnd, base + 200 * rowBytes16);

    manager.get(base, pixelSize16, 256, 150);
    EXPECT_TRUE(framebuffer.widthChanged);
    EXPECT_EQ(framebuffer.height, 150u);
    EXPECT_EQ(framebuffer.rowsLoaded, 0u);
    EXPECT_EQ(framebuffer.addressEnd, base + 150 * 512);

    framebuffer.rowsLoaded = 150;
    manager.get(base, pixelSize32, 256, 120);
    EXPECT_FALSE(framebuffer.widthChanged);
    EXPECT_TRUE(framebuffer.sizChanged);
    EXPECT_EQ(framebuffer.height, 120u);
    EXPECT_EQ(framebuffer.rowsLoaded, 0u);

    // resetTracking forgets the tallest height: the next request sets it.
    manager.resetTracking();
    manager.get(base, pixelSize32, 256, 60);
    EXPECT_EQ(framebuffer.height, 60u);
}

TEST(FramebufferManagerTest, FindNeedsTheStartWhileTheMostRecentContainingFramebufferOverlaps) {
    FramebufferManager manager;
    Framebuffer& first = colorImage(manager);
    EXPECT_EQ(manager.find(base), &first);
    EXPECT_EQ(manager.find(base + 64), nullptr);
    EXPECT_EQ(manager.findMostRecentContaining(base + 64, base + 128), &first);
    EXPECT_EQ(manager.findMostRecentContaining(first.addressEnd, first.addressEnd + 16), nullptr);

    // A second framebuffer over the same bytes: the newer write wins, and on
    // equal stamps the one visited last (the higher address).
    Framebuffer& second = manager.get(base + 32 * rowBytes16, pixelSize16, 320, 16);
    first.writeTimestamp = manager.nextWriteTimestamp();
    second.writeTimestamp = first.writeTimestamp;
    EXPECT_EQ(manager.findMostRecentContaining(base + 40 * rowBytes16, base + 41 * rowBytes16), &second);
    first.writeTimestamp = manager.nextWriteTimestamp();
    EXPECT_EQ(first.writeTimestamp, 2u);
    EXPECT_EQ(manager.findMostRecentContaining(base + 40 * rowBytes16, base + 41 * rowBytes16), &first);
}

TEST(FramebufferManagerTest, MarkOverlappingFlagsOnlyTheOthers) {
    FramebufferManager manager;
    Framebuffer& color = colorImage(manager);
    Framebuffer& overlapping = manager.get(base + rowBytes16, pixelSize16, 320, 4);
    Framebuffer& apart = manager.get(base + 0x100000, pixelSize16, 320, 4);
    manager.markOverlapping(color, color.addressStart, color.addressEnd);
    EXPECT_FALSE(color.overlapped);
    EXPECT_TRUE(overlapping.overlapped);
    EXPECT_FALSE(apart.overlapped);
    overlapping.clearChangeFlags();
    EXPECT_FALSE(overlapping.overlapped || overlapping.widthChanged || overlapping.sizChanged);
}

TEST(FramebufferManagerTest, DiscardIgnoresAddressesWithoutFramebuffer) {
    FramebufferManager manager;
    colorImage(manager);
    manager.get(base + 0x100000, pixelSize16, 320, 4);
    manager.discardFramebuffers({base + 4, base + 0x100000});
    EXPECT_NE(manager.find(base), nullptr);
    EXPECT_EQ(manager.find(base + 0x100000), nullptr);
    EXPECT_EQ(manager.framebuffers.size(), 1u);
}

TEST(FramebufferManagerTest, DitherPatternIsTheMostUsedLowestFirst) {
    const struct {
        std::array<std::uint32_t, 4> counts;
        std::uint32_t pattern;
    } cases[] = {
        {{3, 5, 5, 0}, 1},
        {{0, 0, 0, 0}, 0},
        {{1, 2, 3, 4}, 3},
        {{7, 7, 7, 7}, 0},
    };
    for (const auto& c : cases) {
        Framebuffer framebuffer;
        framebuffer.addDitherPatternCounts(c.counts);
        EXPECT_EQ(framebuffer.ditherPattern(), c.pattern);
    }
}

TEST(FramebufferManagerTest, ComputeTileRegion) {
    struct Case {
        const char* what;
        std::int64_t startOffset; // from the framebuffer's address
        std::int64_t endOffset;
        std::uint32_t lineWidth;
        std::uint32_t tileHeight;
        bool ok;
        std::uint32_t left = 0, top = 0, right = 0, bottom = 0, lineWidthOut = 0;
    };
    const Case cases[] = {
        {"ten whole rows", 0, 10 * rowBytes16, 0, 0, true, 0, 0, 320, 10, 320},
        {"a tile inside", 3 * rowBytes16 + 40, 20 * rowBytes16, 16, 4, true, 20, 3, 36, 7, 16},
        {"a load before the image moves by whole rows", -2 * rowBytes16 + 20, 10 * rowBytes16, 16, 4, true, 10, 0, 26, 4, 16},
        {"the middle of a pixel", 41, 10 * rowBytes16, 16, 4, false},
        {"one row from the middle of a row", 200, 200 + 400, 0, 0, true, 100, 0, 320, 1, 220},
        {"two rows from the middle of a row", 200, 200 + 2 * rowBytes16, 0, 0, false},
        {"two rows from the middle of a row with a height", 200, 200 + 2 * rowBytes16, 0, 2, true, 100, 0, 320, 2, 220},
        {"height clamped to the rows loaded", 5 * rowBytes16, 8 * rowBytes16, 16, 100, true, 0, 5, 16, 8, 16},
        {"a partly loaded last row counts", 5 * rowBytes16, 8 * rowBytes16 + 2, 16, 100, true, 0, 5, 16, 9, 16},
        {"width clamped to the image", 0, rowBytes16, 400, 1, true, 0, 0, 320, 1, 400},
        {"height clamped to the image", 230 * rowBytes16, 300 * rowBytes16, 0, 0, true, 0, 230, 320, 240, 320},
        {"past the end", 240 * rowBytes16, 250 * rowBytes16, 0, 0, false},
        {"an empty range", 0, 0, 0, 0, false},
        {"ending before the image", -3 * rowBytes16, -rowBytes16, 0, 0, false},
    };
    FramebufferManager manager;
    Framebuffer& framebuffer = colorImage(manager);
    framebuffer.fmt = 3;
    framebuffer.addDitherPatternCounts({0, 0, 4, 1});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FramebufferTile tile;
        tile.left = 99;
        const bool ok = manager.computeTileRegion(framebuffer, static_cast<std::uint32_t>(base + c.startOffset),
            static_cast<std::uint32_t>(base + c.endOffset), c.lineWidth, c.tileHeight, tile);
        ASSERT_EQ(ok, c.ok);
        if (!ok) {
            EXPECT_EQ(tile.left, 99u); // untouched
            continue;
        }
        EXPECT_EQ(tile.address, base);
        EXPECT_EQ(tile.siz, pixelSize16);
        EXPECT_EQ(tile.fmt, 3);
        EXPECT_EQ(tile.left, c.left);
        EXPECT_EQ(tile.top, c.top);
        EXPECT_EQ(tile.right, c.right);
        EXPECT_EQ(tile.bottom, c.bottom);
        EXPECT_EQ(tile.lineWidth, c.lineWidthOut);
        EXPECT_EQ(tile.ditherPattern, 2u);
    }
}

// A framebuffer without row bytes (width 0) or a 4-bit one cannot hold a
// region: the call fails at once instead of looping or dividing by zero.
TEST(FramebufferManagerTest, ComputeTileRegionRefusesDegenerateFramebuffers) {
    FramebufferManager manager;
    FramebufferTile tile;
    Framebuffer& noWidth = manager.get(base, pixelSize16, 0, 240);
    EXPECT_FALSE(manager.computeTileRegion(noWidth, base - 4096, base + 4096, 0, 0, tile));
    Framebuffer& fourBit = manager.get(base + 0x100000, 0, 320, 240);
    EXPECT_FALSE(manager.computeTileRegion(fourBit, base + 0x100000, base + 0x100000 + 4096, 0, 0, tile));
}

struct RegionShape {
    std::uint32_t start, end;
    std::uint64_t tileId;
    bool valid;
    friend bool operator==(const RegionShape&, const RegionShape&) = default;
};

std::vector<RegionShape> shapes(const FramebufferManager& manager) {
    std::vector<RegionShape> result;
    for (const TMEMRegion& region : manager.tmemRegions) {
        result.push_back({region.start, region.end, region.tileId, region.tile.isValid()});
    }
    return result;
}

// A region [start, end) holding a valid tile with that id.
void addRegion(FramebufferManager& manager, std::uint32_t start, std::uint32_t end, std::uint64_t tileId, bool fromDrawnArea = false) {
    std::vector<TMEMRegion*> inserted;
    manager.insertTMEMRegions(base, start, end - start, 511, false, fromDrawnArea, &inserted);
    inserted[0]->tileId = tileId;
    inserted[0]->tile = FramebufferTile {base, pixelSize16, formatRGBA, {0, 0}, 0, 0, 16, 4, 16, 0};
}

TEST(FramebufferManagerTest, InsertRecordsBothHalvesForUpperHalfLoads) {
    FramebufferManager manager;
    std::vector<TMEMRegion*> inserted {nullptr};
    manager.insertTMEMRegions(base, 600, 32, 511, true, true, &inserted);
    ASSERT_EQ(inserted.size(), 2u);
    EXPECT_EQ(inserted[0]->start, 88u); // 600 & 511
    EXPECT_EQ(inserted[0]->end, 120u);
    EXPECT_EQ(inserted[1]->start, 344u);
    EXPECT_EQ(inserted[1]->end, 376u);
    for (const TMEMRegion* region : inserted) {
        EXPECT_EQ(region->tile.address, base);
        EXPECT_FALSE(region->tile.isValid());
        EXPECT_EQ(region->tileId, 0u);
        EXPECT_TRUE(region->fromDrawnArea);
    }
    // Not wrapped at the end of TMEM.
    manager.insertTMEMRegions(base, 500, 32, 511, false, false, &inserted);
    ASSERT_EQ(inserted.size(), 1u);
    EXPECT_EQ(inserted[0]->end, 532u);
    manager.resetTMEMRegionFlags();
    EXPECT_FALSE(manager.tmemRegions.front().fromDrawnArea);
}

TEST(FramebufferManagerTest, ClearTMEMRegions) {
    struct Case {
        const char* what;
        std::uint32_t start, size, mask;
        std::vector<RegionShape> after;
    };
    // Regions before each clear: [10, 50) id 1 and [505, 512) id 2.
    const Case cases[] = {
        {"the middle splits the region, one id", 20, 10, 511, {{10, 20, 1, false}, {505, 512, 2, true}, {30, 50, 1, false}}},
        {"the start trims it", 0, 20, 511, {{20, 50, 1, false}, {505, 512, 2, true}}},
        {"the end trims it", 40, 20, 511, {{10, 40, 1, false}, {505, 512, 2, true}}},
        {"all of it removes it", 10, 40, 511, {{505, 512, 2, true}}},
        {"elsewhere leaves it", 60, 100, 511, {{10, 50, 1, true}, {505, 512, 2, true}}},
        {"past the end wraps to word 0", 505, 10, 511, {{10, 50, 1, true}}},
        {"past the end wraps into the region", 500, 30, 511, {{18, 50, 1, false}}},
        {"more than all of TMEM clears it all", 20, 600, 511, {}},
        {"the mask folds the start", 512 + 20, 10, 511, {{10, 20, 1, false}, {505, 512, 2, true}, {30, 50, 1, false}}},
        {"the half mask wraps at 256", 250, 20, 255, {{14, 50, 1, false}, {505, 512, 2, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FramebufferManager manager;
        addRegion(manager, 10, 50, 1, true);
        addRegion(manager, 505, 512, 2);
        manager.clearTMEMRegions(c.start, c.size, c.mask);
        EXPECT_EQ(shapes(manager), c.after);
        for (const TMEMRegion& region : manager.tmemRegions) {
            EXPECT_EQ(region.fromDrawnArea, region.tileId == 1); // kept through trims and splits
        }
    }
}

TEST(FramebufferManagerTest, FindTileForTMEMMatchesTheFirstValidRegionHoldingTheRange) {
    FramebufferManager manager;
    addRegion(manager, 0, 64, 1);
    manager.tmemRegions.back().tile = FramebufferTile {}; // cleared: never matches
    addRegion(manager, 0, 64, 2);
    addRegion(manager, 0, 64, 3);

    const TMEMTileMatch match = manager.findTileForTMEM(8, 40, 16, pixelSize16, formatRGBA, false, 0);
    EXPECT_TRUE(match.found);
    EXPECT_EQ(match.tileId, 2u);
    EXPECT_EQ(match.width, 16u);
    EXPECT_EQ(match.height, 4u);
    EXPECT_EQ(match.lineWidth, 16u);
    EXPECT_EQ(match.siz, pixelSize16);
    EXPECT_FALSE(match.reinterpret);
    EXPECT_FALSE(match.drawnAreaOverlap);

    const TMEMTileMatch outside = manager.findTileForTMEM(40, 80, 16, pixelSize16, formatRGBA, false, 0);
    EXPECT_FALSE(outside.found);
    EXPECT_EQ(outside.width, 0u);
}

TEST(FramebufferManagerTest, FindTileForTMEMConvertsPixelSizes) {
    struct Case {
        const char* what;
        std::uint8_t tileSiz, tileFmt;
        std::uint32_t tileLineWidth;
        std::uint8_t siz, fmt;
        std::uint32_t lineWidth;
        bool found;
        std::uint32_t width = 0, lineWidthOut = 0;
        bool reinterpret = false;
    };
    // The tile covers 16 framebuffer pixels per row.
    const Case cases[] = {
        {"same size and format", 2, 0, 16, 2, 0, 16, true, 16, 16, false},
        {"16-bit depth read as RGBA", 2, 5, 16, 2, 0, 16, true, 16, 16, false},
        {"16-bit RGBA read as IA", 2, 0, 16, 2, 3, 16, true, 16, 16, true},
        {"8-bit image", 1, 4, 16, 1, 4, 16, true, 16, 16, true},
        {"32-bit read as 16-bit: twice the texels", 3, 0, 16, 2, 0, 32, true, 32, 32, true},
        {"16-bit read as 8-bit: twice the texels", 2, 0, 16, 1, 4, 32, true, 32, 32, true},
        {"16-bit read as 32-bit: half the texels", 2, 0, 16, 3, 3, 8, true, 8, 4, true},
        {"a row of another length", 3, 0, 16, 2, 0, 24, false},
        {"the same size with another row length", 2, 0, 16, 2, 0, 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FramebufferManager manager;
        addRegion(manager, 0, 64, 9);
        FramebufferTile& tile = manager.tmemRegions.back().tile;
        tile.siz = c.tileSiz;
        tile.fmt = c.tileFmt;
        tile.lineWidth = c.tileLineWidth;
        const TMEMTileMatch match = manager.findTileForTMEM(0, 32, c.lineWidth, c.siz, c.fmt, false, 0);
        ASSERT_EQ(match.found, c.found);
        if (!c.found) {
            continue;
        }
        EXPECT_EQ(match.width, c.width);
        EXPECT_EQ(match.lineWidth, c.lineWidthOut);
        EXPECT_EQ(match.reinterpret, c.reinterpret);
        EXPECT_EQ(match.siz, c.tileSiz);
        EXPECT_EQ(match.fmt, c.tileFmt);
    }
}

TEST(FramebufferManagerTest, FindTileForTMEMNeedsBothHalvesOfAnRGBA32Load) {
    FramebufferManager manager;
    std::vector<TMEMRegion*> inserted;
    manager.insertTMEMRegions(base, 0, 32, 255, true, false, &inserted);
    const FramebufferTile tile {base, pixelSize32, formatRGBA, {0, 0}, 0, 0, 16, 4, 16, 0};
    for (TMEMRegion* region : inserted) {
        region->tile = tile;
        region->tileId = 5;
    }
    EXPECT_TRUE(manager.findTileForTMEM(0, 32, 16, pixelSize32, formatRGBA, false, 0).found);
    manager.tmemRegions.back().tileId = 6; // the upper half now belongs to another copy
    EXPECT_FALSE(manager.findTileForTMEM(0, 32, 16, pixelSize32, formatRGBA, false, 0).found);
}

TEST(FramebufferManagerTest, FindTileForTMEMReportsDrawnDataInTheTileOrItsPalette) {
    struct Case {
        const char* what;
        std::uint32_t drawnStart, drawnEnd; // a region from the drawn area, without tile
        std::uint8_t siz, fmt;
        std::uint32_t paletteIndex;
        bool checkPalette;
        bool overlap;
    };
    // The tile reads TMEM words [0, 32).
    const Case cases[] = {
        {"overlapping the tile", 16, 48, 2, 0, 0, false, true},
        {"beside the tile", 32, 48, 2, 0, 0, false, false},
        {"in the palette of an 8-bit tile", 300, 301, 1, 2, 0, true, true},
        {"in the palette, not checked", 300, 301, 1, 2, 0, false, false},
        {"in the 4-bit palette 2", 288, 304, 0, 2, 2, true, true},
        {"beside the 4-bit palette 2", 304, 320, 0, 2, 2, true, false},
        {"in the upper half of an RGBA32 tile", 256 + 8, 256 + 9, 3, 0, 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FramebufferManager manager;
        manager.insertTMEMRegions(base, c.drawnStart, c.drawnEnd - c.drawnStart, 511, false, true);
        const TMEMTileMatch match = manager.findTileForTMEM(0, 32, 16, c.siz, c.fmt, c.checkPalette, c.paletteIndex);
        EXPECT_FALSE(match.found);
        EXPECT_EQ(match.drawnAreaOverlap, c.overlap);
    }
}

TEST(FramebufferManagerTest, TileCopyIdsAreReusedByLaterWorkloadsOfTheSameRoundedSize) {
    FramebufferManager manager;
    EXPECT_EQ(manager.findTileCopyId(30, 30), 1u);
    EXPECT_EQ(manager.findTileCopyId(30, 30), 2u); // 1 is taken in this workload
    manager.beginWorkload();
    EXPECT_EQ(manager.findTileCopyId(20, 17), 1u); // 32 × 32 again
    EXPECT_EQ(manager.tileCopies.at(1).width, 20u);
    EXPECT_EQ(manager.findTileCopyId(40, 30), 3u); // 64 × 32 is new
    EXPECT_EQ(manager.findTileCopyId(32, 32), 2u);
    EXPECT_EQ(manager.findTileCopyId(32, 32), 4u);
}

TEST(FramebufferManagerTest, BeginWorkloadMovesTheMarkerAndForgetsReinterpretations) {
    FramebufferManager manager;
    manager.reinterpretCache[7] = 8;
    manager.beginWorkload();
    EXPECT_EQ(manager.currentWorkloadMarker(), 1u);
    EXPECT_TRUE(manager.reinterpretCache.empty());
}

TEST(FramebufferManagerTest, OperationsCarryTheirFields) {
    const FramebufferTile tile {base, pixelSize16, formatRGBA, {0, 0}, 1, 2, 3, 4, 2, 1};
    const FramebufferOperation copy = FramebufferManager::makeCreateTileCopy(12, tile);
    EXPECT_EQ(copy.type, FramebufferOperationType::CreateTileCopy);
    EXPECT_EQ(copy.createTileCopy.address, base);
    EXPECT_EQ(copy.createTileCopy.tileId, 12u);
    EXPECT_EQ(copy.createTileCopy.tile, tile);

    FramebufferOperation::ReinterpretTile fields;
    fields.srcTileId = 1;
    fields.dstTileId = 2;
    fields.dstSiz = 1;
    fields.tlutHash = 0xABC;
    const FramebufferOperation reinterpret = FramebufferManager::makeReinterpretTile(fields);
    EXPECT_EQ(reinterpret.type, FramebufferOperationType::ReinterpretTile);
    EXPECT_EQ(reinterpret.reinterpretTile.dstTileId, 2u);
    EXPECT_EQ(reinterpret.reinterpretTile.tlutHash, 0xABCu);
}

} // namespace
} // namespace Ostrel
