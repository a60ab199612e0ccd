/*
 * Exercises the bookkeeping that ties images in guest memory to the parts of them loaded into
 * TMEM. A framebuffer is requested by address, a load from it becomes a tile region, the load is
 * recorded as a TMEM region, and a later lookup over TMEM words leads back to the tile. Further
 * tests compare RDRAM with stored hashes, snapshot it, recycle transfer buffers and convert byte
 * order. Each test builds its own objects, but within a test the order of calls matters, because
 * heights, timestamps, hashes and copy ids carry over from one call to the next.
 */
#include <gtest/gtest.h>

#include <vector>

#include <xxhash.h>

#include "ostrel/memory/framebuffer_manager.h"
#include "ostrel/memory/rdram_change_store.h"

namespace Ostrel {
namespace {

// Lies well above zero so that cases can start a load a few rows before the image without going
// below address 0.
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
    // The same address gives back the same entry, so the reference taken above stays in use for
    // the whole test. The smaller request of 100 rows neither lowers the height nor drops the rows
    // already loaded.
    EXPECT_EQ(&manager.get(base, pixelSize16, 320, 100), &framebuffer);
    EXPECT_FALSE(framebuffer.widthChanged);
    EXPECT_FALSE(framebuffer.sizChanged);
    EXPECT_EQ(framebuffer.height, 200u);
    EXPECT_EQ(framebuffer.rowsLoaded, 200u);
    EXPECT_EQ(framebuffer.addressEnd, base + 200 * rowBytes16);

    // A new width makes the old height meaningless, so 150 replaces 200 instead of losing to it.
    // The loaded rows go back to 0, and the end follows from 256 pixels × 2 bytes = 512 bytes per
    // row.
    manager.get(base, pixelSize16, 256, 150);
    EXPECT_TRUE(framebuffer.widthChanged);
    EXPECT_EQ(framebuffer.height, 150u);
    EXPECT_EQ(framebuffer.rowsLoaded, 0u);
    EXPECT_EQ(framebuffer.addressEnd, base + 150 * 512);

    framebuffer.rowsLoaded = 150;
    manager.get(base, pixelSize32, 256, 120);
    // The change flags describe the latest request only: the width is 256 again, so the flag set
    // by the previous call is cleared.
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
    // An address inside the image is not enough for find, which matches the start address exactly;
    // the range search below is the one that accepts it.
    EXPECT_EQ(manager.find(base + 64), nullptr);
    EXPECT_EQ(manager.findMostRecentContaining(base + 64, base + 128), &first);
    // The end address is exclusive, so a range that begins there touches nothing.
    EXPECT_EQ(manager.findMostRecentContaining(first.addressEnd, first.addressEnd + 16), nullptr);

    // A second framebuffer over the same bytes: the newer write wins, and on
    // equal stamps the one visited last (the higher address).
    Framebuffer& second = manager.get(base + 32 * rowBytes16, pixelSize16, 320, 16);
    first.writeTimestamp = manager.nextWriteTimestamp();
    second.writeTimestamp = first.writeTimestamp;
    // Rows 40 to 41 lie in both images, since the second covers rows 32 to 48 of the first. Both
    // carry stamp 1 here, which leaves the choice to the visiting order.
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
    // The range is the whole colour image, 320 × 240 × 2 = 0x25800 bytes. The image one row in
    // lies inside it, the one 0x100000 bytes further does not, and the framebuffer passed in is
    // itself exempt.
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
    // base + 4 lies inside the first image but is not its start, so it names no entry and that
    // image survives.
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
        // The counts are added per pattern index, and the highest total wins. With {3, 5, 5, 0},
        // patterns 1 and 2 tie at 5 and the lower index 1 is returned.
        framebuffer.addDitherPatternCounts(c.counts);
        EXPECT_EQ(framebuffer.ditherPattern(), c.pattern);
    }
}

TEST(FramebufferManagerTest, ComputeTileRegion) {
    // One load from the 320 × 240 image and the region expected from it. A lineWidth or tileHeight
    // of 0 means that the load does not state it, so the region must follow from the byte range
    // alone; the expected fields default to 0 for loads that are refused.
    struct Case {
        const char* what;
        std::int64_t startOffset; // from the framebuffer's address
        std::int64_t endOffset;
        std::uint32_t lineWidth;
        std::uint32_t tileHeight;
        bool ok;
        std::uint32_t left = 0, top = 0, right = 0, bottom = 0, lineWidthOut = 0;
    };
    // Byte offsets turn into rows and pixels: 3 * 640 + 40 is row 3, pixel 40 / 2 = 20, and a 16 ×
    // 4 tile there ends at (36, 7). Rows are cut at the end of the byte range with a partial row
    // counted whole, so a range from row 5 to row 8 plus 2 bytes ends at row 9. The right edge is
    // cut at 320, yet the line width of 400 is reported as given.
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
    // Pattern 2 has the highest count, which is the value each accepted tile must carry along with
    // the format set above.
    framebuffer.addDitherPatternCounts({0, 0, 4, 1});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FramebufferTile tile;
        // A marker that no case expects, so a refused call that still wrote to the tile would
        // show.
        tile.left = 99;
        // Offsets such as -2 * rowBytes16 are computed unsigned and sit just below 2^32 in the
        // 64-bit field. Adding base and casting back to 32 bits wraps them to the intended address
        // before the image.
        const bool ok = manager.computeTileRegion(framebuffer, static_cast<std::uint32_t>(base + c.startOffset),
            static_cast<std::uint32_t>(base + c.endOffset), c.lineWidth, c.tileHeight, tile);
        // Stops the whole test on a mismatch, because the field checks below make sense only when
        // the outcome is the expected one.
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
    // The range starts before the image on purpose: such a start is moved forward by whole rows,
    // and rows of 0 bytes would never bring it there.
    EXPECT_FALSE(manager.computeTileRegion(noWidth, base - 4096, base + 4096, 0, 0, tile));
    Framebuffer& fourBit = manager.get(base + 0x100000, 0, 320, 240);
    EXPECT_FALSE(manager.computeTileRegion(fourBit, base + 0x100000, base + 0x100000 + 4096, 0, 0, tile));
}

// The parts of a TMEM region that the clearing test compares, with the tile reduced to whether it
// is valid. The defaulted comparison lets whole vectors be checked at once.
struct RegionShape {
    std::uint32_t start, end;
    std::uint64_t tileId;
    bool valid;
    friend bool operator==(const RegionShape&, const RegionShape&) = default;
};

// Keeps the manager's own order, so expected lists must name regions in that order too; a split,
// for example, leaves the new tail at the end of the list.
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
    // Insertion only records the range, and leaves the id at 0 and the tile invalid. Both are
    // filled in afterwards through the returned pointer, as a caller does once it knows the tile.
    manager.insertTMEMRegions(base, start, end - start, 511, false, fromDrawnArea, &inserted);
    inserted[0]->tileId = tileId;
    inserted[0]->tile = FramebufferTile {base, pixelSize16, formatRGBA, {0, 0}, 0, 0, 16, 4, 16, 0};
}

TEST(FramebufferManagerTest, InsertRecordsBothHalvesForUpperHalfLoads) {
    FramebufferManager manager;
    // Starts with a stale entry to show that the output list is emptied before the new regions are
    // added; otherwise the size below would be 3.
    std::vector<TMEMRegion*> inserted {nullptr};
    // An upper-half load occupies the same words again 256 higher: 600 folds to 88, giving [88,
    // 120) and [344, 376).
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
    // The front region is the lower half from the first insertion, which was recorded as coming
    // from the drawn area. The reset clears that flag but keeps the region.
    manager.resetTMEMRegionFlags();
    EXPECT_FALSE(manager.tmemRegions.front().fromDrawnArea);
}

TEST(FramebufferManagerTest, ClearTMEMRegions) {
    // One clear of size words from start, with start folded by mask, and the regions left
    // afterwards in list order.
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
            // Only id 1 was added with the drawn-area flag, so each remaining piece of it must
            // still have the flag and id 2 must not.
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

    // The range [8, 40) fits in all three regions. The first has no valid tile and is passed over,
    // and id 2 is taken before id 3 because it was inserted earlier.
    const TMEMTileMatch match = manager.findTileForTMEM(8, 40, 16, pixelSize16, formatRGBA, false, 0);
    EXPECT_TRUE(match.found);
    EXPECT_EQ(match.tileId, 2u);
    EXPECT_EQ(match.width, 16u);
    EXPECT_EQ(match.height, 4u);
    EXPECT_EQ(match.lineWidth, 16u);
    EXPECT_EQ(match.siz, pixelSize16);
    EXPECT_FALSE(match.reinterpret);
    EXPECT_FALSE(match.drawnAreaOverlap);

    // Words 64 to 80 lie beyond the regions, and partial cover is not a match.
    const TMEMTileMatch outside = manager.findTileForTMEM(40, 80, 16, pixelSize16, formatRGBA, false, 0);
    EXPECT_FALSE(outside.found);
    EXPECT_EQ(outside.width, 0u);
}

TEST(FramebufferManagerTest, FindTileForTMEMConvertsPixelSizes) {
    // A stored tile, the size, format and row length it is read with, and the expected match. The
    // size codes 0 to 3 stand for 4, 8, 16 and 32 bits per pixel.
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
        // addRegion stores a 16-bit RGBA tile, so the case's own size, format and row length
        // replace it in place.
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
        // The match reports how the tile is stored, not how it is being read, since a
        // reinterpretation needs the source's layout.
        EXPECT_EQ(match.siz, c.tileSiz);
        EXPECT_EQ(match.fmt, c.tileFmt);
    }
}

TEST(FramebufferManagerTest, FindTileForTMEMNeedsBothHalvesOfAnRGBA32Load) {
    FramebufferManager manager;
    std::vector<TMEMRegion*> inserted;
    // Records [0, 32) and, 256 words higher, [256, 288), the two halves that hold a 32-bit load.
    manager.insertTMEMRegions(base, 0, 32, 255, true, false, &inserted);
    const FramebufferTile tile {base, pixelSize32, formatRGBA, {0, 0}, 0, 0, 16, 4, 16, 0};
    for (TMEMRegion* region : inserted) {
        region->tile = tile;
        region->tileId = 5;
    }
    // Both halves carry id 5 here, which is what makes the copy usable as a whole.
    EXPECT_TRUE(manager.findTileForTMEM(0, 32, 16, pixelSize32, formatRGBA, false, 0).found);
    manager.tmemRegions.back().tileId = 6; // the upper half now belongs to another copy
    EXPECT_FALSE(manager.findTileForTMEM(0, 32, 16, pixelSize32, formatRGBA, false, 0).found);
}

TEST(FramebufferManagerTest, FindTileForTMEMReportsDrawnDataInTheTileOrItsPalette) {
    // One region of drawn data without a tile, and the texture read that may or may not touch it.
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
        // The region has no valid tile, so nothing can match; the overlap is reported regardless,
        // independent of the search result.
        EXPECT_FALSE(match.found);
        EXPECT_EQ(match.drawnAreaOverlap, c.overlap);
    }
}

TEST(FramebufferManagerTest, TileCopyIdsAreReusedByLaterWorkloadsOfTheSameRoundedSize) {
    FramebufferManager manager;
    // Sizes are rounded up before comparison, so 30 × 30 counts as 32 × 32. Each id is handed out
    // at most once per workload.
    EXPECT_EQ(manager.findTileCopyId(30, 30), 1u);
    EXPECT_EQ(manager.findTileCopyId(30, 30), 2u); // 1 is taken in this workload
    manager.beginWorkload();
    EXPECT_EQ(manager.findTileCopyId(20, 17), 1u); // 32 × 32 again
    // A reused entry takes on the exact size of the new request, while its rounded size stays the
    // same.
    EXPECT_EQ(manager.tileCopies.at(1).width, 20u);
    EXPECT_EQ(manager.findTileCopyId(40, 30), 3u); // 64 × 32 is new
    EXPECT_EQ(manager.findTileCopyId(32, 32), 2u);
    // Ids 1 and 2 are both taken in this workload by now, and 3 has the wrong size, so a new id is
    // needed.
    EXPECT_EQ(manager.findTileCopyId(32, 32), 4u);
}

TEST(FramebufferManagerTest, BeginWorkloadMovesTheMarkerAndForgetsReinterpretations) {
    FramebufferManager manager;
    // Any entry will do; it only has to be gone after the next call.
    manager.reinterpretCache[7] = 8;
    manager.beginWorkload();
    EXPECT_EQ(manager.currentWorkloadMarker(), 1u);
    EXPECT_TRUE(manager.reinterpretCache.empty());
}

TEST(FramebufferManagerTest, OperationsCarryTheirFields) {
    // The edges 1, 2, 3 and 4 differ from each other, so swapped fields would make the comparison
    // below fail.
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
    // The type tells which member holds the operation's fields, so it is checked before reading
    // them.
    EXPECT_EQ(reinterpret.reinterpretTile.dstTileId, 2u);
    EXPECT_EQ(reinterpret.reinterpretTile.tlutHash, 0xABCu);
}

// A small guest memory for the RDRAM checks: 4 KiB, the framebuffers 16 × 4
// pixels of 16 bits (128 bytes) placed by the cases.
struct SmallRAM {
    // Also passed as the usable memory size, so the end of the vector and the limit given to the
    // manager coincide.
    static constexpr std::uint64_t size = 4096;
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(size, 0);

    // Sets ramSize by hand, as it decides how many bytes are hashed. The default 128 is 16 × 4
    // pixels × 2 bytes; 0 leaves the framebuffer out of the hashing.
    Framebuffer& track(FramebufferManager& manager, std::uint32_t address, std::uint32_t ramSize = 128) {
        Framebuffer& framebuffer = manager.get(address, pixelSize16, 16, 4);
        framebuffer.ramSize = ramSize;
        return framebuffer;
    }
};

TEST(FramebufferRAMCheckTest, OnlyFramebuffersWhoseBytesChangedAreListed) {
    SmallRAM ram;
    FramebufferManager manager;
    Framebuffer& still = ram.track(manager, 0x000);
    Framebuffer& written = ram.track(manager, 0x200);
    // The hashes stored here are the reference for the later checks, so this has to come before
    // memory is changed.
    manager.storeRAMHashes(ram.bytes.data(), ram.size);
    std::vector<Framebuffer*> changed = {&still}; // emptied first
    manager.findChangedInRAM(ram.bytes.data(), ram.size, changed, true);
    EXPECT_TRUE(changed.empty());

    // Offset 17 is inside the second framebuffer's 128 bytes and outside the first's, so only one
    // may be listed.
    ram.bytes[0x200 + 17] = 0x5A;
    manager.findChangedInRAM(ram.bytes.data(), ram.size, changed, false);
    ASSERT_EQ(changed, std::vector<Framebuffer*> {&written});
    // Without storing, the same change is listed again; with it, once.
    manager.findChangedInRAM(ram.bytes.data(), ram.size, changed, true);
    EXPECT_EQ(changed.size(), 1u);
    manager.findChangedInRAM(ram.bytes.data(), ram.size, changed, true);
    EXPECT_TRUE(changed.empty());
    // A byte past ramSize is not tracked.
    ram.bytes[0x200 + 128] = 1;
    manager.findChangedInRAM(ram.bytes.data(), ram.size, changed, true);
    EXPECT_TRUE(changed.empty());
}

TEST(FramebufferRAMCheckTest, StoreSkipsFramebuffersWithoutHeightOrSize) {
    SmallRAM ram;
    FramebufferManager manager;
    Framebuffer& sized = ram.track(manager, 0x000);
    Framebuffer& unsized = ram.track(manager, 0x200, 0);
    Framebuffer& untracked = ram.track(manager, 0x400);
    // A largest height of 0 marks an entry whose tracking is not in force, even though its ramSize
    // is still 128.
    untracked.maxHeight = 0;
    manager.storeRAMHashes(ram.bytes.data(), ram.size);
    EXPECT_EQ(sized.ramHash, XXH3_64bits(ram.bytes.data(), 128));
    EXPECT_EQ(unsized.ramHash, 0u);
    EXPECT_EQ(untracked.ramHash, 0u);
}

// Without render to RAM a depth buffer's RDRAM holds nothing the GPU drew:
// only the colour images' hashes are stored then.
TEST(FramebufferRAMCheckTest, DepthBuffersAreHashedOnlyWhenAskedFor) {
    SmallRAM ram;
    FramebufferManager manager;
    Framebuffer& colour = ram.track(manager, 0x000);
    Framebuffer& depth = ram.track(manager, 0x200);
    depth.fmt = formatDepth;
    ram.bytes[0x200] = 7;
    // The last argument decides whether depth framebuffers take part; the first call leaves the
    // depth hash at its initial 0, the second fills it in.
    manager.storeRAMHashes(ram.bytes.data(), ram.size, false);
    EXPECT_EQ(colour.ramHash, XXH3_64bits(ram.bytes.data(), 128));
    EXPECT_EQ(depth.ramHash, 0u);
    manager.storeRAMHashes(ram.bytes.data(), ram.size, true);
    EXPECT_EQ(depth.ramHash, XXH3_64bits(ram.bytes.data() + 0x200, 128));
}

// Display lists choose framebuffer addresses: nothing reads or writes past
// usable RDRAM (the buffer here ends exactly there, so ASan sees any slip).
TEST(FramebufferRAMCheckTest, ChecksStayInsideUsableRAM) {
    SmallRAM ram;
    FramebufferManager manager;
    Framebuffer& outside = ram.track(manager, SmallRAM::size + 0x100);
    // Starts at 4096 - 64 = 4032, so only 64 of its 128 bytes exist in memory and only those may
    // be hashed.
    Framebuffer& straddling = ram.track(manager, SmallRAM::size - 64);
    manager.storeRAMHashes(ram.bytes.data(), ram.size);
    EXPECT_EQ(outside.ramHash, 0u) << "starts outside: skipped";
    EXPECT_EQ(straddling.ramHash, XXH3_64bits(ram.bytes.data() + SmallRAM::size - 64, 64)) << "cut at the end";

    std::vector<Framebuffer*> changed;
    manager.findChangedInRAM(ram.bytes.data(), ram.size, changed, true);
    EXPECT_TRUE(changed.empty());
    // The last usable byte, 4095, is the 64th byte of the cut range, so the change must still be
    // noticed.
    ram.bytes[SmallRAM::size - 1] = 9;
    manager.findChangedInRAM(ram.bytes.data(), ram.size, changed, true);
    EXPECT_EQ(changed, std::vector<Framebuffer*> {&straddling});

    RDRAMChangeStore snapshots;
    manager.recordRAMSnapshots(snapshots, ram.bytes.data(), ram.size, 3);
    // A framebuffer that starts past the end gets no snapshot at all, instead of an empty one.
    EXPECT_EQ(snapshots.find(3, outside.addressStart), nullptr);
    const RDRAMChange* cut = snapshots.find(3, straddling.addressStart);
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->size, 64u);
    EXPECT_EQ(snapshots.data(*cut)[63], 9);
}

TEST(FramebufferRAMCheckTest, SnapshotsAreFoundByIdAndAddress) {
    SmallRAM ram;
    FramebufferManager manager;
    ram.track(manager, 0x100);
    RDRAMChangeStore snapshots;
    ram.bytes[0x100] = 1;
    manager.recordRAMSnapshots(snapshots, ram.bytes.data(), ram.size, 0);
    // Overwriting memory must not disturb the first snapshot, because the store keeps its own copy
    // of the bytes; id 0 still reads 1 below.
    ram.bytes[0x100] = 2;
    manager.recordRAMSnapshots(snapshots, ram.bytes.data(), ram.size, 2);
    struct Case {
        std::uint32_t id;
        int value;
    };
    // A lookup gives the latest snapshot whose id is not above the one asked for: id 1 falls back
    // to the one from 0, and id 7 to the one from 2.
    for (const Case& c : {Case {0, 1}, Case {1, 1}, Case {2, 2}, Case {7, 2}}) {
        const RDRAMChange* found = snapshots.find(c.id, 0x100);
        ASSERT_NE(found, nullptr) << "id " << c.id;
        EXPECT_EQ(snapshots.data(*found)[0], c.value) << "id " << c.id;
    }
}

TEST(FramebufferRAMTransferTest, RecycleMovesTheLastUsedBufferFirst) {
    struct Case {
        std::uint32_t used;
        std::uint32_t expectedUsed;
        std::uint32_t expectedFirstSize; // sizes tag the records
    };
    // The last used buffer, at index used - 1, goes to the front and remains the only one in use.
    // With 3 used, the buffer tagged 12 moves from index 2 to index 0. With 0 used there is
    // nothing to move.
    for (const Case& c : {Case {0, 0, 10}, Case {1, 1, 10}, Case {2, 1, 11}, Case {3, 1, 12}}) {
        FramebufferRAMTransfer transfer;
        for (std::uint32_t size : {10u, 11u, 12u, 13u}) {
            transfer.transferBuffers.emplace_back().size = size;
        }
        transfer.usedBuffers = c.used;
        // Two different nonzero counts, so that the reset of each one is visible.
        transfer.recordedReadbacks = 2;
        transfer.consumedReadbacks = 1;
        transfer.recycleBuffers();
        EXPECT_EQ(transfer.usedBuffers, c.expectedUsed) << c.used;
        EXPECT_EQ(transfer.transferBuffers[0].size, c.expectedFirstSize) << c.used;
        EXPECT_EQ(transfer.transferBuffers.size(), 4u) << "nothing released";
        EXPECT_EQ(transfer.recordedReadbacks, 0u);
        EXPECT_EQ(transfer.consumedReadbacks, 0u);
    }
}

TEST(FramebufferRAMTransferTest, ConsoleBytesLandInHostOrderWords) {
    struct Case {
        const char* name;
        std::uint64_t offset;
        std::uint64_t size;
        std::uint64_t ramSize;
        std::vector<std::uint8_t> expected;
    };
    const std::vector<std::uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // Differs from all source bytes 1 to 10, so a byte that was written by mistake stands out.
    const std::uint8_t o = 0xEE; // untouched
    // Each byte lands at its offset XOR 3. In the partial word, bytes 9 and 10 belong at offsets
    // 12 and 13, so they go to 15 and 14, and 12 and 13 keep their old values. In the cut case
    // only 12 - 8 = 4 of the 10 bytes fit.
    const std::vector<Case> cases = {
        {"whole words", 0, 8, 16, {4, 3, 2, 1, 8, 7, 6, 5, o, o, o, o, o, o, o, o}},
        // An odd-width 16-bit row set ends in half a word: its two bytes go
        // to their XOR-3 places, the word's other two keep their values.
        {"partial word", 4, 10, 16, {o, o, o, o, 4, 3, 2, 1, 8, 7, 6, 5, o, o, 10, 9}},
        {"cut at the end of RAM", 8, 10, 12, {o, o, o, o, o, o, o, o, 4, 3, 2, 1}},
        {"starts past the end", 12, 4, 12, {o, o, o, o, o, o, o, o, o, o, o, o}},
    };
    for (const Case& c : cases) {
        // Sized exactly to the case's memory, so the comparison also covers every byte that should
        // stay as it was.
        std::vector<std::uint8_t> ram(c.ramSize, o);
        copyConsoleBytesToRDRAM(ram.data(), ram.size(), c.offset, bytes.data(), c.size);
        EXPECT_EQ(ram, c.expected) << c.name;
    }
}

} // namespace
} // namespace Ostrel
