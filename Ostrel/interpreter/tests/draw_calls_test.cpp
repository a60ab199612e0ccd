// Committing draw calls, setting up their tiles, closing framebuffer pairs,
// command ranges and the RDRAM check before a frame.
#include <gtest/gtest.h>

#include "recording_fixture.h"

namespace Ostrel {
namespace {

using test::copyCycle;
using test::fillCycle;
using test::oneCycle;
using test::twoCycle;

class DrawCallTest : public test::RecordingTest {
protected:
    void SetUp() override {
        colorImage(0x100000);
        rdp().setOtherMode(oneCycle, 0);
    }

    // As full synchronisation closes the last pair: the pending call first.
    void closePair(FlushReason reason) {
        state.flush();
        state.flushFramebufferPair(reason);
    }
};

TEST_F(DrawCallTest, ChangesBetweenPrimitivesCommitOneCall) {
    triangles(1);
    rdp().setPrimColor(0, 0, 0xFF0000FF);
    rdp().setEnvColor(0x00FF00FF);
    EXPECT_EQ(workload().gameCallCount, 0u);
    triangles(2);
    EXPECT_EQ(workload().gameCallCount, 1u); // the first batch, committed once
    EXPECT_EQ(call(0, 0, 0).triangleCount, 1u);
    EXPECT_EQ(call(0, 0, 0).changedAttributes, drawAttributeBit(DrawAttribute::PrimColor) | drawAttributeBit(DrawAttribute::EnvColor));

    // The second call carries both changes.
    state.flush();
    const DrawCall& second = call(0, 0, 1);
    EXPECT_EQ(second.triangleCount, 2u);
    EXPECT_EQ(second.rdpParams.primColor, (float4 {1.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(second.rdpParams.envColor, (float4 {0.0f, 1.0f, 0.0f, 1.0f}));
    EXPECT_EQ(second.changedAttributes, 0u); // set up before its triangles; nothing pending at its commit
    EXPECT_EQ(second.callIndex, 1u);
}

TEST_F(DrawCallTest, AChangeWithNoTriangleCommitsNothing) {
    triangles(1);
    state.flush();
    rdp().setPrimColor(0, 0, 0x12345678);
    EXPECT_TRUE(state.flushIfChanged());
    state.flush();
    EXPECT_EQ(workload().gameCallCount, 1u);
    EXPECT_EQ(pair(0).drawCallCount, 1u);
}

TEST_F(DrawCallTest, LoadsBetweenTwoCommitsBelongToTheLaterCall) {
    const auto load = [&] {
        workload().drawData.loadOperations.emplace_back();
        state.markAttributeChanged(DrawAttribute::Texture);
    };
    load();
    triangles(1);
    state.flush(); // call 0 owns the first load
    load();
    triangles(0); // a set-up run without triangles
    load();
    triangles(0);
    triangles(1);
    state.flush();
    EXPECT_EQ(call(0, 0, 0).loadIndex, 0u);
    EXPECT_EQ(call(0, 0, 0).loadCount, 1u);
    EXPECT_EQ(call(0, 0, 1).loadIndex, 1u);
    EXPECT_EQ(call(0, 0, 1).loadCount, 2u);
}

TEST_F(DrawCallTest, AColourChangeOverAnEmptyPairReusesIt) {
    triangles(0); // opens pair 0, draws nothing
    EXPECT_EQ(workload().fbPairCount, 1u);
    colorImage(0x180000);
    triangles(1);
    EXPECT_EQ(workload().fbPairCount, 1u);
    EXPECT_EQ(pair(0).colorAddress, 0x180000u);

    // The reused pair is open again: closing it records its framebuffer.
    closePair(FlushReason::FullSync);
    EXPECT_EQ(workload().fbPairsFlushed, 1u);
    EXPECT_EQ(pair(0).flushReason, FlushReason::FullSync);
    EXPECT_EQ(pair(0).drawCallCount, 1u);
    EXPECT_NE(state.framebufferManager.find(0x180000), nullptr);
}

TEST_F(DrawCallTest, ProjectionsFollowThePrimitiveKind) {
    triangles(1);
    rdp().fillRect(0, 0, 8, 8);
    triangles(1);
    state.flush();
    ASSERT_EQ(pair(0).projectionCount, 3u);
    EXPECT_EQ(pair(0).projections[0].type, Projection::Type::Triangle);
    EXPECT_EQ(pair(0).projections[1].type, Projection::Type::Rectangle);
    EXPECT_EQ(pair(0).projections[2].type, Projection::Type::Triangle);
    EXPECT_EQ(pair(0).drawCallCount, 3u);
    EXPECT_FALSE(pair(0).fillOnly);
}

TEST_F(DrawCallTest, LightSlotsStopAtTheEighthWhateverTheCount) {
    for (std::uint32_t i = 0; i < 8; i++) {
        RawRecord16& light = state.rsp->lights[i];
        light.words[0] = (0x10u * (i + 1)) << 24; // red
        light.words[2] = (i + 1) << 24;           // direction x: one entry per light
    }
    state.rsp->setLightCount(12); // more than there are slots
    state.markAttributeChanged(DrawAttribute::Lights);
    triangles(1);
    state.flush();
    const LightAccumulator& lights = pair(0).projections[0].lightAccumulator;
    EXPECT_EQ(lights.directional.size(), 7u);
    EXPECT_EQ(lights.ambientCount, 1u);
    EXPECT_FLOAT_EQ(lights.ambientSum.x, 0x80 / 255.0f); // slot 7
}

TEST_F(DrawCallTest, CommandRangesCountTheCallsCommittedUnderTheirKey) {
    triangles(1);
    state.beginCommandRange(0xABCDEF0123ull); // commits the call before it
    rdp().fillRect(0, 0, 8, 8);
    rdp().fillRect(0, 0, 16, 16);
    state.endCommandRange();
    state.endCommandRange(); // no key: nothing
    state.beginCommandRange(7);
    state.endCommandRange(); // no call: no range
    ASSERT_EQ(workload().commandRanges.size(), 1u);
    const CommandRange& range = workload().commandRanges[0];
    EXPECT_EQ(range.key, 0xABCDEF0123ull);
    EXPECT_EQ(range.pairIndex, 0u);
    EXPECT_EQ(range.projectionIndex, 1u);
    EXPECT_EQ(range.callIndex, 0u);
    EXPECT_EQ(range.callCount, 2u);
}

// ---- Tile set-up ----------------------------------------------------------------------

// Combine words whose second set (the one-cycle one) reads TEXEL1 in colour
// input A and nothing else.
constexpr std::uint32_t secondSetColorA(std::uint32_t code) {
    return code << 5;
}

class TileSetupTest : public DrawCallTest {
protected:
    // A 16-bit tile with a TMEM line of 8 words at word 0.
    void tile(std::uint8_t index, std::uint16_t line = 8) { rdp().setTile(index, 0, 2, line, 0, 0, 0, 0, 0, 0, 0, 0); }

    // The tiles of the call a fill rectangle starts with these modes.
    std::vector<CallTile> tilesOf(std::uint32_t combineL, std::uint32_t otherModeH) {
        rdp().setCombine(std::uint64_t {combineL} << 32);
        rdp().setOtherMode(otherModeH, 0);
        rdp().fillRect(0, 0, 8, 8);
        const DrawCall& pending = state.drawCall;
        const auto& callTiles = workload().drawData.callTiles;
        EXPECT_EQ(workload().drawData.rdpTiles.size(), callTiles.size());
        return std::vector<CallTile>(callTiles.begin() + pending.tileIndex, callTiles.begin() + pending.tileIndex + pending.tileCount);
    }
};

TEST_F(TileSetupTest, TheTileCountComesFromTheLODOrTheCombiner) {
    tile(3);
    tile(4);
    tile(5);
    state.drawCall.textureTile = 3;
    state.drawCall.textureLevels = 0;
    EXPECT_EQ(tilesOf(0, oneCycle | OtherMode::G_TL_LOD).size(), 0u); // LOD on, no levels
    state.drawCall.textureLevels = 3;
    const auto lodTiles = tilesOf(1, oneCycle | OtherMode::G_TL_LOD);
    ASSERT_EQ(lodTiles.size(), 3u);
    EXPECT_TRUE(lodTiles[2].valid);

    EXPECT_EQ(tilesOf(secondSetColorA(2), oneCycle).size(), 1u); // TEXEL1 alone still means tile 0
    EXPECT_EQ(tilesOf(0x00200000 /* first set colour A = TEXEL1 */, twoCycle).size(), 2u);
    EXPECT_EQ(tilesOf(0, copyCycle).size(), 1u);
    EXPECT_EQ(tilesOf(secondSetColorA(1), fillCycle).size(), 0u);
}

TEST_F(TileSetupTest, ATileWithoutALineIsNotValid) {
    tile(0, 0);
    const auto tiles = tilesOf(0, copyCycle);
    ASSERT_EQ(tiles.size(), 1u);
    EXPECT_FALSE(tiles[0].valid);
    EXPECT_EQ(workload().drawData.rdpTiles[state.drawCall.tileIndex].stride, 0u);
}

TEST_F(TileSetupTest, SampleSizesComeFromClampRegionsAndMasks) {
    const struct {
        std::uint16_t ul, lr;
        std::uint8_t cm, mask;
        std::uint16_t expected;
    } cases[] = {
        {0, 31 * 4, 2, 0, 32},   // clamped: the region
        {0, 31 * 4, 0, 0, 32},   // no mask counts as clamped
        {0, 31 * 4, 0, 4, 16},   // wrapped: the mask period
        {0, 31 * 4, 2, 3, 8},    // clamped and masked: the smaller
        {8, 31 * 4, 2, 0, 30},   // region from texel 2
        {40, 0, 2, 0, 1},        // lower-right before upper-left: one texel
        {0, 3, 2, 0, 1},         // less than a texel
        {0, 31 * 4, 1, 5, 32},   // mirrored
        {0, 4095, 0, 15, 32768}, // wrapped: the period, however large
    };
    for (const auto& c : cases) {
        rdp().setTile(0, 0, 2, 8, 0, 0, c.cm, c.cm, c.mask, c.mask, 0, 0);
        rdp().setTileSize(0, c.ul, c.ul, c.lr, c.lr);
        const auto tiles = tilesOf(0, copyCycle);
        ASSERT_EQ(tiles.size(), 1u);
        EXPECT_EQ(tiles[0].sampleWidth, c.expected) << c.ul << "-" << c.lr << " cm " << int(c.cm) << " mask " << int(c.mask);
        EXPECT_EQ(tiles[0].sampleHeight, c.expected);
    }
}

TEST_F(TileSetupTest, TheShaderTileCarriesTheDescriptorInItsUnits) {
    rdp().setTile(2, 2, 1, 4, 256, 5, 0, 1, 0, 3, 12, 2); // CI 8-bit, mirrored S with mask 8
    rdp().setTileSize(2, 8, 12, 60, 64);
    state.drawCall.textureTile = 2;
    state.drawCall.textureOn = 1;
    rdp().setTileHash(2, 0x1234);
    const auto tiles = tilesOf(0, copyCycle | OtherMode::tlutEnabled);
    ASSERT_EQ(tiles.size(), 1u);
    EXPECT_EQ(tiles[0].lineTexels, 32u); // 4 words of 8-bit texels
    EXPECT_EQ(tiles[0].tlutMode, OtherMode::tlutEnabled);
    EXPECT_EQ(tiles[0].texture, 0x1234u);
    const RDPTile& shaderTile = workload().drawData.rdpTiles[state.drawCall.tileIndex];
    EXPECT_EQ(shaderTile.fmt, 2u);
    EXPECT_EQ(shaderTile.siz, 1u);
    EXPECT_EQ(shaderTile.stride, 32u);
    EXPECT_EQ(shaderTile.address, 2048u);
    EXPECT_EQ(shaderTile.palette, 5u);
    EXPECT_EQ(shaderTile.masks, 8u);
    EXPECT_EQ(shaderTile.maskt, 0u);
    EXPECT_EQ(shaderTile.shifts, 0.25f);
    EXPECT_EQ(shaderTile.shiftt, 16.0f); // a shift of 12 scales up by 2^4
    EXPECT_EQ(shaderTile.uls, 8.0f);
    EXPECT_EQ(shaderTile.lrt, 64.0f);
    EXPECT_EQ(shaderTile.cms, 1u);
    EXPECT_EQ(shaderTile.cmt, 2u); // unmasked: clamped
    EXPECT_EQ(shaderTile.nativeSampler, 1 + 3 * 1 + 2u);

    // Without texturing only the first texel is sampled, clamped.
    state.drawCall.textureOn = 0;
    state.markAttributeChanged(DrawAttribute::Texture);
    tilesOf(0, copyCycle | OtherMode::tlutEnabled);
    const RDPTile& untextured = workload().drawData.rdpTiles[state.drawCall.tileIndex];
    EXPECT_EQ(untextured.lrs, 8.0f);
    EXPECT_EQ(untextured.lrt, 12.0f);
    EXPECT_EQ(untextured.cms, 3u);
}

TEST(TileRulesTest, ExceedsTMEMAtItsBoundary) {
    TileDescriptor tile;
    tile.siz = 2;
    tile.line = 16; // 128 bytes a row
    // 64 texels of 16 bits per row: 128 × rows bytes.
    EXPECT_FALSE(tileExceedsTMEM(tile, 64, 32, false));
    EXPECT_TRUE(tileExceedsTMEM(tile, 64, 33, false));
    EXPECT_FALSE(tileExceedsTMEM(tile, 64, 16, true)); // a palette leaves half
    EXPECT_TRUE(tileExceedsTMEM(tile, 64, 17, true));
    tile.siz = 3; // 32-bit RGBA texels take both halves: counted as 16-bit in half of TMEM
    EXPECT_FALSE(tileExceedsTMEM(tile, 64, 16, false));
    EXPECT_TRUE(tileExceedsTMEM(tile, 64, 17, false));
    tile.fmt = 3; // 32-bit but not RGBA: the whole of TMEM
    EXPECT_FALSE(tileExceedsTMEM(tile, 64, 32, false));
    tile.line = 0xFFFF;
    EXPECT_TRUE(tileExceedsTMEM(tile, 0xFFFF, 0xFFFF, false)); // no overflow
}

TEST(TileRulesTest, NativeSamplersForEveryAddressingPair) {
    // Per axis: wrap (masked), mirror (masked), clamp (region = one period).
    struct Axis {
        std::uint8_t cm, mask;
    };
    const Axis axes[] = {{0, 4}, {1, 4}, {2, 4}};
    for (std::uint32_t s = 0; s < 3; s++) {
        for (std::uint32_t t = 0; t < 3; t++) {
            TileDescriptor tile;
            tile.cms = axes[s].cm;
            tile.masks = axes[s].mask;
            tile.cmt = axes[t].cm;
            tile.maskt = axes[t].mask;
            tile.lrs = tile.lrt = 15 * 4; // texels 0-15: one period of mask 4
            EXPECT_EQ(nativeSampler(tile), 1 + 3 * s + t) << s << "," << t;
        }
    }
    TileDescriptor unmasked; // no mask: clamped on both axes whatever the region
    unmasked.lrs = 40;
    EXPECT_EQ(nativeSampler(unmasked), 9u);
    TileDescriptor mismatch;
    mismatch.cms = 2;
    mismatch.masks = 4;
    mismatch.lrs = 16 * 4; // 17 texels clamped under a 16-texel mask
    EXPECT_EQ(nativeSampler(mismatch), 0u);
    mismatch.cms = 0; // wrapping: the region does not matter
    EXPECT_EQ(nativeSampler(mismatch), 1 + 0 + 2u);
}

TEST(TileRulesTest, CombinerTexelsPerCycleType) {
    // Inputs by position (combineL = first word, combineH = second word).
    const std::uint32_t firstColorA1 = 2u << 20;         // TEXEL1 in the first set
    const std::uint32_t firstColorC0Alpha = 8u << 15;    // TEXEL0_ALPHA in the first set's colour C
    const std::uint32_t secondColorA0 = 1u << 5;         // TEXEL0 in the second set
    const std::uint32_t secondColorC1Alpha = 9u;         // TEXEL1_ALPHA in the second set's colour C
    const std::uint32_t secondAlphaD1 = 2u;              // (combineH) TEXEL1 in the second set's alpha D
    const std::uint32_t firstAlphaB0 = 1u << 12;         // (combineH) TEXEL0 in the first set's alpha B
    const std::uint32_t secondColorAPrimitive = 3u << 5; // not a texel
    const struct {
        std::uint32_t combineL, combineH, otherModeH;
        bool single;
        bool tile0, tile1;
    } cases[] = {
        {firstColorA1, 0, oneCycle, false, false, false}, // one cycle runs the second set only
        {secondColorA0, 0, oneCycle, false, true, false},
        {secondColorC1Alpha, 0, oneCycle, false, true, false},
        {0, secondAlphaD1, oneCycle, false, true, false},
        {secondColorAPrimitive, 0, oneCycle, false, false, false},
        {secondColorC1Alpha, 0, oneCycle, true, false, true}, // single: each texel for its own tile
        {secondColorA0, 0, oneCycle, true, true, false},
        {firstColorA1, 0, twoCycle, false, false, true},
        {firstColorC0Alpha, 0, twoCycle, false, true, false},
        {0, firstAlphaB0, twoCycle, false, true, false},
        {secondColorA0, 0, twoCycle, false, false, true}, // the second cycle reads the texels swapped
        {secondColorC1Alpha, 0, twoCycle, false, true, false},
        {0, 0, copyCycle, false, true, false},
        {secondColorA0, 0, fillCycle, false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(usesTextureTile(c.combineL, c.combineH, c.otherModeH, 0, c.single), c.tile0)
            << std::hex << c.combineL << " " << c.combineH << " mode " << c.otherModeH << " single " << c.single;
        EXPECT_EQ(usesTextureTile(c.combineL, c.combineH, c.otherModeH, 1, c.single), c.tile1)
            << std::hex << c.combineL << " " << c.combineH << " mode " << c.otherModeH << " single " << c.single;
    }
}

TEST_F(TileSetupTest, ATileReadingFramebufferPixelsSamplesItsTileCopy) {
    // TMEM words 0-63 hold 8 rows of 32 texels from the framebuffer at
    // 0x300000, copied as tile copy 9.
    TMEMRegion region;
    region.start = 0;
    region.end = 64;
    region.tile.address = 0x300000;
    region.tile.siz = 2;
    region.tile.right = 32;
    region.tile.bottom = 8;
    region.tile.lineWidth = 32;
    region.tileId = 9;
    state.framebufferManager.tmemRegions.push_back(region);
    rdp().setTile(0, 0, 2, 8, 0, 0, 2, 2, 0, 0, 0, 0);
    rdp().setTileSize(0, 0, 0, 31 * 4, 7 * 4);
    rdp().setTileHash(0, 0x5555);

    auto tiles = tilesOf(0, copyCycle);
    ASSERT_EQ(tiles.size(), 1u);
    EXPECT_TRUE(tiles[0].fromTileCopy);
    EXPECT_EQ(tiles[0].texture, 9u);
    EXPECT_EQ(tiles[0].tileCopyWidth, 32u);
    EXPECT_EQ(tiles[0].tileCopyHeight, 8u);
    EXPECT_EQ(workload().drawData.rdpTiles[state.drawCall.tileIndex].nativeSampler, 0u);

    // Without "Copy with GPU" the tile samples TMEM; data drawn in this
    // workload under it makes the pair sync.
    services.emulatorConfig.copyWithGPU = false;
    state.framebufferManager.tmemRegions.front().fromDrawnArea = true;
    state.markAttributeChanged(DrawAttribute::Texture);
    tiles = tilesOf(0, copyCycle);
    EXPECT_FALSE(tiles[0].fromTileCopy);
    EXPECT_EQ(tiles[0].texture, 0x5555u);
    EXPECT_TRUE(tiles[0].partialFramebufferData);
    EXPECT_TRUE(pair(0).syncRequired);
}

// ---- Closing pairs ------------------------------------------------------------------------

TEST_F(DrawCallTest, AOneRowDrawRecordsOnlyTheDrawnWidth) {
    rdp().setOtherMode(fillCycle, 0);
    rdp().fillRect(0, 0, 99 * 4, 0); // row 0, pixels 0-99
    closePair(FlushReason::FullSync);
    const Framebuffer* framebuffer = state.framebufferManager.find(0x100000);
    ASSERT_NE(framebuffer, nullptr);
    EXPECT_EQ(framebuffer->height, 1u);
    EXPECT_EQ(framebuffer->width, 320u);
    EXPECT_EQ(framebuffer->ramSize, 200u); // 100 16-bit pixels, not the image's 320
    EXPECT_EQ(framebuffer->writeTimestamp, 1u);

    // Two rows: the whole width.
    colorImage(0x140000);
    rdp().fillRect(0, 0, 99 * 4, 4);
    closePair(FlushReason::FullSync);
    EXPECT_EQ(state.framebufferManager.find(0x140000)->ramSize, 2u * 640);
}

TEST_F(DrawCallTest, AFilledImageUsedAsTheNextDepthBufferIsADepthClear) {
    colorImage(0x200000);
    rdp().setOtherMode(fillCycle, 0);
    rdp().fillRect(0, 0, 319 * 4, 239 * 4); // pair 0 fills the future depth buffer
    colorImage(0x100000);
    rdp().setDepthImage(0x200000);
    rdp().setOtherMode(oneCycle, OtherMode::Z_CMP | OtherMode::Z_UPD);
    triangles(1);
    closePair(FlushReason::FullSync);

    EXPECT_EQ(workload().fbPairCount, 2u);
    EXPECT_EQ(pair(0).flags & 1, 1u);
    EXPECT_EQ(pair(1).flags & 1, 0u);
    EXPECT_TRUE(pair(1).depthRead);
    EXPECT_TRUE(pair(1).depthWrite);
    const Framebuffer* depth = state.framebufferManager.find(0x200000);
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(depth->fmt, formatDepth);
}

TEST_F(DrawCallTest, ANonFillPairBeforeIsNoDepthClear) {
    colorImage(0x200000);
    triangles(1); // one-cycle triangles, not a fill
    colorImage(0x100000);
    rdp().setDepthImage(0x200000);
    rdp().setOtherMode(oneCycle, OtherMode::Z_UPD);
    triangles(1);
    closePair(FlushReason::FullSync);
    EXPECT_EQ(pair(0).flags & 1, 0u);
}

TEST_F(DrawCallTest, AnEmptyAreaTouchesNoFramebufferButFlagsTheImages) {
    rdp().setScissor(0, 0, 0, 40, 40);
    rdp().fillRect(400, 400, 480, 480); // wholly outside the scissor
    rdp().colorImageChanged = false;
    rdp().depthImageChanged = false;
    state.displayListAddress = 0x80123450;
    state.displayListCounter = 17;
    state.flush();
    state.flushFramebufferPair(FlushReason::ColorChanged);

    EXPECT_EQ(pair(0).drawCallCount, 1u);
    EXPECT_TRUE(pair(0).drawColorArea.isEmpty());
    EXPECT_TRUE(state.framebufferManager.framebuffers.empty());
    EXPECT_EQ(pair(0).flushReason, FlushReason::ColorChanged);
    EXPECT_EQ(pair(0).displayListAddress, 0x80123450u);
    EXPECT_EQ(pair(0).displayListCounter, 17u);
    EXPECT_TRUE(rdp().colorImageChanged);
    EXPECT_TRUE(rdp().depthImageChanged);

    // Closed pairs stay closed.
    state.flushFramebufferPair(FlushReason::FullSync);
    EXPECT_EQ(workload().fbPairsFlushed, 1u);
    EXPECT_EQ(pair(0).flushReason, FlushReason::ColorChanged);
}

TEST_F(DrawCallTest, AnAreaAboveTheImageRecordsNoRows) {
    AlignRecord align;
    align.offsetUly = -400; // a scissor reaching 100 rows above the image
    rdp().setScissorAligned(0, 0, 0, 1280, 960, align);
    triangles(1, 0.0f, -50.0f, 8.0f, -10.0f);
    closePair(FlushReason::FullSync);
    ASSERT_FALSE(pair(0).drawColorArea.isEmpty());
    const Framebuffer* framebuffer = state.framebufferManager.find(0x100000);
    ASSERT_NE(framebuffer, nullptr);
    EXPECT_EQ(framebuffer->height, 0u);
    EXPECT_EQ(framebuffer->addressEnd, 0x100000u);
    EXPECT_EQ(framebuffer->ramSize, 0u);
}

TEST_F(DrawCallTest, AFramebufferOverwrittenElsewhereMakesThePairSync) {
    triangles(1);
    closePair(FlushReason::ColorChanged);
    EXPECT_TRUE(pair(0).syncRequired); // a new framebuffer
    triangles(1);                      // the same image again
    closePair(FlushReason::ColorChanged);
    EXPECT_EQ(pair(1).colorAddress, 0x100000u);
    EXPECT_FALSE(pair(1).syncRequired);

    // Another image drawn over its rows.
    colorImage(0x100000 + 640 * 2);
    triangles(1);
    closePair(FlushReason::ColorChanged);
    colorImage(0x100000);
    triangles(1);
    closePair(FlushReason::FullSync);
    EXPECT_EQ(pair(3).colorNeedsSync, 1u);
    EXPECT_TRUE(pair(3).syncRequired);
}

TEST_F(DrawCallTest, PendingOperationsAndDiscardsGoToTheClosingPair) {
    FramebufferOperation operation;
    operation.type = FramebufferOperationType::CreateTileCopy;
    state.pendingOperations.push_back(operation);
    state.pendingDiscards.push_back(0x280000);
    triangles(1);
    closePair(FlushReason::FullSync);
    EXPECT_EQ(pair(0).startOperations.size(), 1u);
    EXPECT_EQ(pair(0).discardAddresses, std::vector<std::uint32_t> {0x280000});
    EXPECT_TRUE(state.pendingOperations.empty());
    EXPECT_TRUE(state.pendingDiscards.empty());
}

// ---- The RDRAM check ----------------------------------------------------------------------------

TEST_F(DrawCallTest, ChangedFramebuffersAreUploadedOrDiscardedBeforeTheNextPair) {
    state.framebufferManager.get(0x100000, 2, 320, 240);
    state.framebufferManager.get(0x140000, 2, 320, 240);
    services.changedAddresses = {0x100000, 0x140000};
    services.tooChangedAddresses = {0x140000};
    services.log.clear();
    state.checkRAMChanges();

    EXPECT_EQ(services.log.lines,
        (std::vector<std::string> {"framebufferManager.recordRAMSnapshots 0", "framebufferManager.findChangedInRAM", "worker.begin",
            "framebufferManager.uploadRAM 2", "worker.execute", "worker.wait"}));
    ASSERT_EQ(state.pendingOperations.size(), 1u);
    EXPECT_EQ(state.pendingOperations[0].writeChanges.address, 0x100000u);
    EXPECT_EQ(state.framebufferManager.find(0x140000), nullptr); // discarded
    EXPECT_NE(state.framebufferManager.find(0x100000), nullptr);
    EXPECT_FALSE(state.ramCheckPending);

    triangles(1);
    closePair(FlushReason::FullSync);
    EXPECT_EQ(pair(0).startOperations.size(), 1u);
    EXPECT_EQ(pair(0).discardAddresses, std::vector<std::uint32_t> {0x140000});

    // Once per frame written to RDRAM.
    services.log.clear();
    state.checkRAMChanges();
    EXPECT_TRUE(services.log.lines.empty());
}

TEST_F(DrawCallTest, NoChangedFramebufferMeansNoGPUWork) {
    state.checkRAMChanges();
    EXPECT_TRUE(services.log.matching("worker.").empty());
    EXPECT_TRUE(services.log.matching("framebufferManager.uploadRAM").empty());
}

} // namespace
} // namespace Ostrel
