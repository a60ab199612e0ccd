// The end of a frame: the shader keys of the calls, texture resolution by
// replaying the loads, rendering to RAM, publication, Present Early and the
// next slot.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ostrel/memory/tmem_hasher.h"
#include "recording_fixture.h"

namespace Ostrel::test {
namespace {

// The combine word whose one-cycle colour A reads TEXEL0.
constexpr std::uint64_t texel0Combine = std::uint64_t {1u << 5} << 32;


// Records draws directly through the RDP, without a display list, then calls fullSync and inspects
// the published Workload, the uploads or the order of lines in the shared log. published() refers
// to the slot of the latest sync, so it has to be read before the next one moves on, whereas
// workload() is the slot being recorded.
class FullSyncTest : public RecordingTest {
protected:
    // The Workload the last full sync published.
    Workload& published() { return services.workloadQueue.slot(state.workloadSlot); }

    // A textured triangle into the colour image at `colorAddress`, its
    // 16 × 16 16-bit texture loaded from `textureAddress` filled with `seed`.
    void texturedPair(std::uint32_t colorAddress, std::uint32_t textureAddress, std::uint8_t seed) {
        // 16 × 16 texels of two bytes make 512 bytes. The bytes count up from the seed and wrap at
        // 256, so another seed gives another texture and therefore another hash.
        for (std::uint32_t i = 0; i < 512; i++) {
            memory.writeU8(textureAddress + i, static_cast<std::uint8_t>(seed + i));
        }
        colorImage(colorAddress);
        rdp().setCombine(texel0Combine);
        rdp().setOtherMode(oneCycle, 0);
        rdp().setTextureImage(0, 2, 16, textureAddress);
        // Tile 7 serves only for loading. A row of 16 texels is 32 bytes, or 4 TMEM words.
        rdp().setTile(7, 0, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0);
        // The corners are inclusive and in quarter texels, so 15 * 4 covers 16 texels.
        rdp().loadTile(7, 0, 0, 15 * 4, 15 * 4);
        // Tile 0 describes the same place in TMEM for drawing; its size must match the loaded
        // area.
        rdp().setTile(0, 0, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0);
        rdp().setTileSize(0, 0, 0, 15 * 4, 15 * 4);
        triangles(1);
    }

    // Gives the position of the line's first occurrence, which is why tests clear the log before
    // the sync they examine.
    std::size_t logIndex(const std::string& line) {
        const auto& lines = services.log.lines;
        const auto it = std::find(lines.begin(), lines.end(), line);
        // ASSERT_NE cannot be used in a function that returns a value. A missing line is reported
        // here, and the number of lines is returned.
        EXPECT_NE(it, lines.end()) << line;
        return static_cast<std::size_t>(it - lines.begin());
    }

    // Rebuilds the log line of each upload, in upload order, so that logIndex can place the
    // uploads among the drawing steps.
    std::vector<std::string> queuedHashes() {
        std::vector<std::string> result;
        for (const auto& upload : services.textureCache.uploads) {
            // "0x", up to 16 hex digits and the terminator need 19 characters.
            char text[24];
            std::snprintf(text, sizeof(text), "0x%llX", static_cast<unsigned long long>(upload.hash));
            result.push_back(std::string("textureCache.queueGPUUploadTMEM ") + text);
        }
        return result;
    }
};

TEST_F(FullSyncTest, RectanglesAndRawTrianglesClipNothingAndShadeSmoothlyButNeverCull) {
    colorImage(0x100000);
    rdp().setOtherMode(fillCycle, 0);
    rdp().fillRect(0, 0, 32, 32);
    rdp().setOtherMode(oneCycle, 0);
    rdp().texRect(0, 0, 32, 32, 0, 0, 0, 1024, 1024, false);
    triangles(1);
    state.fullSync();

    const std::vector<RenderParams>& keys = published().drawData.dynamicRenderParams;
    ASSERT_EQ(keys.size(), 3u);
    for (const RenderParams& key : keys) {
        // Of these three bits, 1 and 3 must be set and 2 clear, the same for the fill rectangle,
        // the texture rectangle and the raw triangle.
        EXPECT_EQ(key.flags & 0xE, 0xAu) << std::hex << key.flags;
    }
    EXPECT_EQ(keys[0].flags & 1, 1u) << "rectangle";
    EXPECT_EQ(keys[2].flags & 1, 0u) << "raw triangle";
    EXPECT_EQ(keys[0].omH, fillCycle);
    // Only the 1:1 texture rectangle keeps its native pixels.
    EXPECT_NE(keys[0].flags & (1u << 27), 0u);
    // Steps of 1024 are one texel per pixel, which makes this rectangle 1:1. The bit is clear for
    // calls that keep native pixels and set for the others.
    EXPECT_EQ(keys[1].flags & (1u << 27), 0u);
    EXPECT_NE(keys[2].flags & (1u << 27), 0u);
    // The fill rectangle submits no key.
    EXPECT_EQ(services.rasterShaderCache.submitted.size(), 2u);
    // Although the fill rectangle asks for no shader, it keeps its entry in the per-call arrays,
    // which stay parallel.
    EXPECT_EQ(published().drawData.rdpParams.size(), 3u);
    EXPECT_EQ(published().drawData.callMaterials.size(), 3u);
}

TEST_F(FullSyncTest, AFillOnlyFrameSubmitsNoKey) {
    colorImage(0x100000);
    rdp().setOtherMode(fillCycle, 0);
    rdp().fillRect(0, 0, 64, 64);
    rdp().fillRect(64, 0, 128, 64);
    state.fullSync();
    EXPECT_TRUE(services.rasterShaderCache.submitted.empty());
    // Both rectangles still have render parameters; only the shader submission is skipped.
    EXPECT_EQ(published().drawData.dynamicRenderParams.size(), 2u);
}

TEST_F(FullSyncTest, AnEmptyFrameWithPendingOperationsStillHasAPairAndIsPublished) {
    FramebufferOperation operation;
    operation.type = FramebufferOperationType::CreateTileCopy;
    operation.createTileCopy.tileId = 3;
    // The operation is queued before any pair exists, so it waits in the state until a pair can
    // take it as a start operation.
    state.pendingOperations.push_back(operation);
    colorImage(0x100000);
    state.setRefreshRate(30);
    state.setTexcoordWrapPeriod(16, 40);
    state.fullSync();

    Workload& frame = published();
    // Nothing was drawn, yet one pair is made from the current colour image, because the pending
    // operation needs a pair to hang on.
    ASSERT_EQ(frame.fbPairCount, 1u);
    EXPECT_EQ(frame.fbPairs[0].colorAddress, 0x100000u);
    ASSERT_EQ(frame.fbPairs[0].startOperations.size(), 1u);
    EXPECT_EQ(frame.fbPairs[0].startOperations[0].createTileCopy.tileId, 3u);
    EXPECT_EQ(frame.workloadId, 1u);
    EXPECT_EQ(frame.gameRate, 30u);
    // The periods are given in quarters: 16 / 4 = 4 and 40 / 4 = 10.
    EXPECT_EQ(frame.texcoordWrap, (std::array<float, 2> {4.0f, 10.0f}));
    EXPECT_EQ(services.workloadQueue.processedIds, (std::vector<std::uint64_t> {1}));
    EXPECT_TRUE(state.pendingOperations.empty());

    // The next slot is empty and the per-frame state back to its defaults.
    EXPECT_NE(&workload(), &frame);
    EXPECT_EQ(workload().fbPairCount, 0u);
    // 0xFFFF stands for no override. The 30 set above applied to the published frame alone.
    EXPECT_EQ(state.refreshRateOverride, 0xFFFF);
    EXPECT_EQ(state.texcoordWrap, (std::array<float, 2> {8092.0f, 8092.0f}));
    EXPECT_EQ(state.workloadCounter, 1u);

    // An empty frame without operations is published too.
    state.fullSync();
    EXPECT_EQ(services.workloadQueue.processedIds, (std::vector<std::uint64_t> {1, 2}));
}

TEST_F(FullSyncTest, TexturesAreHashedFromTheReplayedLoads) {
    texturedPair(0x100000, 0x300000, 1);
    texturedPair(0x100000, 0x300000, 1); // the same texture: one upload
    state.fullSync();

    const std::vector<CallTile>& tiles = published().drawData.callTiles;
    ASSERT_GE(tiles.size(), 1u);
    ASSERT_EQ(services.textureCache.uploads.size(), 1u);
    EXPECT_EQ(tiles[0].texture, services.textureCache.uploads[0].hash);
    // The expected hash is computed from TMEM as the replayed loads left it, so it matches only if
    // the replay has put the texture back in place.
    EXPECT_EQ(tiles[0].texture, TMEMHasher::hash(rdp().tmem, tiles[0].tile, tiles[0].sampleWidth, tiles[0].sampleHeight, 0, 5));
    EXPECT_EQ(rdp().tmem[1], 2) << "the byte at console address 0x300001";
    EXPECT_EQ(rdp().tmemLoads[0].texImage.address, 0x300000u);
}

TEST_F(FullSyncTest, WithoutCopyWithGPUEveryEarlierPairIsDrawnBeforeTheNextPairsTextures) {
    services.renderToRAM = true;
    services.emulatorConfig.copyWithGPU = false;
    // Setup runs again after the services' settings have changed, so that the state works with the
    // new ones.
    state.setup(services.externals());
    texturedPair(0x100000, 0x300000, 1);
    // Each texture starts 0x200 bytes, one whole texture, after the last, so filling one leaves
    // the others alone.
    texturedPair(0x140000, 0x300200, 2);
    texturedPair(0x180000, 0x300400, 3);
    services.log.clear();
    state.fullSync();

    const std::vector<std::string> queued = queuedHashes();
    ASSERT_EQ(queued.size(), 3u);
    // The chain of comparisons proves strict alternation: upload 0, pair 0, upload 1, pair 1,
    // upload 2, pair 2. A later pair may sample what an earlier one drew, so its textures have to
    // wait for that drawing.
    EXPECT_LT(logIndex(queued[0]), logIndex("framebufferRenderer.recordFramebufferPair 0"));
    EXPECT_LT(logIndex("framebufferRenderer.recordFramebufferPair 0"), logIndex(queued[1]));
    EXPECT_LT(logIndex(queued[1]), logIndex("framebufferRenderer.recordFramebufferPair 1"));
    EXPECT_LT(logIndex("framebufferRenderer.recordFramebufferPair 1"), logIndex(queued[2]));
    EXPECT_LT(logIndex(queued[2]), logIndex("framebufferRenderer.recordFramebufferPair 2"));
    // One submission and one readback for each of the three pairs.
    EXPECT_EQ(services.log.matching("worker.execute").size(), 3u);
    EXPECT_EQ(services.log.matching("framebuffer.copyReadbackToRAM").size(), 3u);
    EXPECT_EQ(services.log.matching("framebufferManager.storeRAMHashes"), (std::vector<std::string> {"framebufferManager.storeRAMHashes"}));
    EXPECT_EQ(services.log.matching("vertexProcessor.bind").size(), 1u);
    // Every lock of the texture cache has been released again, also when the sync draws in several
    // steps.
    EXPECT_EQ(services.textureCache.lockCount, 0);
    EXPECT_TRUE(state.ramCheckPending);
}

TEST_F(FullSyncTest, WithCopyWithGPUAllTexturesComeFirstAndThePairsAreDrawnTogether) {
    services.renderToRAM = true;
    state.setup(services.externals());
    // The first frame meets new framebuffers, which sync.
    texturedPair(0x100000, 0x300000, 1);
    texturedPair(0x140000, 0x300200, 2);
    state.fullSync();
    // Drops the first frame's uploads, so that queuedHashes lists only the second frame's.
    services.textureCache.uploads.clear();
    // New seeds are needed: textures already seen in the first frame would not be uploaded again.
    texturedPair(0x100000, 0x300000, 3);
    texturedPair(0x140000, 0x300200, 4);
    services.log.clear();
    state.fullSync();

    const std::vector<std::string> queued = queuedHashes();
    ASSERT_EQ(queued.size(), 2u);
    // The last upload comes before the first pair is even added, so no texture depends on a pair
    // of this frame.
    EXPECT_LT(logIndex(queued[1]), logIndex("framebufferRenderer.addFramebufferPair 0"));
    EXPECT_LT(logIndex("framebufferRenderer.recordFramebufferPair 0"), logIndex("framebufferRenderer.recordFramebufferPair 1"));
    // Both pairs go out in a single submission, unlike the split sync above.
    EXPECT_EQ(services.log.matching("worker.execute").size(), 1u);
    EXPECT_EQ(services.log.matching("framebufferRenderer.recordSetup 3 vertices").size(), 1u);
}

TEST_F(FullSyncTest, EveryPairThatDrawsWithATilePartlyLoadedFromADrawnFramebufferSyncs) {
    services.renderToRAM = true;
    state.setup(services.externals());
    // The first frame meets the three framebuffers.
    texturedPair(0x100000, 0x300000, 1);
    texturedPair(0x140000, 0x300200, 2);
    texturedPair(0x180000, 0x300400, 3);
    state.fullSync();

    texturedPair(0x100000, 0x300000, 4);
    // A tile loaded from a byte into the first framebuffer's image: no tile
    // copy holds it, TMEM is partly framebuffer data.
    colorImage(0x140000);
    // The 8-bit image starts at an odd address inside the first pair's colour image, so its loads
    // read what that pair drew.
    rdp().setTextureImage(0, 1, 16, 0x100001);
    rdp().setTile(7, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0);
    rdp().loadTile(7, 0, 0, 15 * 4, 15 * 4);
    rdp().setTile(0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0);
    rdp().setTileSize(0, 0, 0, 15 * 4, 15 * 4);
    triangles(1);
    // The third pair draws with the same tile.
    colorImage(0x180000);
    // Nothing is loaded for this pair; the tile from the pair before is still in TMEM, so the need
    // to sync has to carry over to each pair that uses it.
    triangles(1);
    services.log.clear();
    state.fullSync();

    const Workload& workload = published();
    ASSERT_EQ(workload.fbPairCount, 3u);
    EXPECT_FALSE(workload.fbPairs[0].syncRequired);
    EXPECT_TRUE(workload.fbPairs[1].syncRequired);
    EXPECT_TRUE(workload.fbPairs[2].syncRequired);
    // Each of them is drawn after the pairs before it.
    EXPECT_EQ(services.log.matching("worker.execute").size(), 3u);
}

TEST_F(FullSyncTest, WithoutRenderToRAMTheUploadsAreRecordedAndWaitedFor) {
    texturedPair(0x100000, 0x300000, 1);
    services.log.clear();
    state.fullSync();
    // Barriers enclose the copies, then both uploaders are waited for, and the worker runs and is
    // awaited last but one. The order is part of what is tested.
    const std::vector<std::string> expected = {"drawDataUploader.recordBarriersBefore", "transformsUploader.recordBarriersBefore",
        "drawDataUploader.recordCopies", "transformsUploader.recordCopies", "drawDataUploader.recordBarriersAfter",
        "transformsUploader.recordBarriersAfter", "drawDataUploader.waitForUploads", "transformsUploader.waitForUploads", "worker.execute",
        "worker.wait", "textureCache.waitForGPUUploads"};
    std::vector<std::string> recorded;
    for (const std::string& line : services.log.lines) {
        // Keeps only the lines under test, in log order. Comparing the whole list then also
        // catches a step that happens twice.
        if (std::find(expected.begin(), expected.end(), line) != expected.end()) {
            recorded.push_back(line);
        }
    }
    EXPECT_EQ(recorded, expected);
    EXPECT_TRUE(services.log.matching("framebufferRenderer.").empty());
    // Without rendering to RAM, the hashes are stored once and for colour only.
    EXPECT_EQ(services.log.matching("framebufferManager.storeRAMHashes"),
        (std::vector<std::string> {"framebufferManager.storeRAMHashes colour"}));
}

class PresentEarlyTest : public FullSyncTest {
protected:
    PresentEarlyTest() {
        services.enhancementConfig.presentationMode = EnhancementConfiguration::PresentationMode::PresentEarly;
        // Tells the state which framebuffer is on screen; the later syncs compare their pairs with
        // it. The mode has to be set first, or this update could itself present.
        state.updateScreen(viShowing(0x100000), false);
        EXPECT_TRUE(services.presentQueue.presentedIds.empty()) << "VI updates only track the VI in this mode";
    }

    void fill(std::uint32_t address) {
        colorImage(address);
        rdp().setOtherMode(fillCycle, 0);
        rdp().fillRect(0, 0, 64, 64);
    }
    // A rectangle whose blender reads memory: it needs the frame's earlier
    // pixels, so its pair cannot be presented early.
    void blendedRect(std::uint32_t address) {
        colorImage(address);
        rdp().setOtherMode(oneCycle, 0x0C840000 | OtherMode::FORCE_BL);
        rdp().texRect(0, 0, 64, 64, 0, 0, 0, 1024, 1024, false);
    }
};

TEST_F(PresentEarlyTest, TheLastPairShowingAVIFramebufferIsPresented) {
    fill(0x100000);
    fill(0x200000);
    state.fullSync();
    // The first pair draws to the address the VI shows. That it is not the frame's last pair does
    // not matter, as it is the last one for its own address.
    ASSERT_EQ(services.presentQueue.presentedIds, (std::vector<std::uint64_t> {1}));
    const PresentEntry& entry = services.presentQueue.entries[0];
    EXPECT_EQ(entry.vi, viShowing(0x100000));
    EXPECT_EQ(entry.workloadId, 1u);
}

TEST_F(PresentEarlyTest, AnAddressIsConsideredOnceAtItsLastPair) {
    fill(0x100000);
    fill(0x200000);
    // This makes the blended pair the last one for the shown address. The plain fill before it
    // must not be presented in its place.
    blendedRect(0x100000);
    state.fullSync();
    EXPECT_TRUE(services.presentQueue.presentedIds.empty());

    // The frame after this is one that would otherwise be presented, so only the inspector can
    // hold it back.
    services.presentQueue.inspectorShown = true;
    fill(0x100000);
    state.fullSync();
    EXPECT_TRUE(services.presentQueue.presentedIds.empty()) << "not while the inspector is shown";
}

// The flag word's bits 5 and 6: the two two-cycle blender patterns (the
// cycle fields P, A, M, B; P and M 1 memory colour, B 0 one minus A).
TEST_F(FullSyncTest, TwoCycleBlenderPatterns) {
    // The four fields of the first cycle sit at bits 30, 26, 22 and 18, and those of the second
    // two bits below each. The first row thus gives (1 << 22) | (1 << 20) = 0x00500000.
    const auto first = [](std::uint32_t p, std::uint32_t a, std::uint32_t m, std::uint32_t b) {
        return (p << 30) | (a << 26) | (m << 22) | (b << 18);
    };
    const auto second = [](std::uint32_t p, std::uint32_t a, std::uint32_t m, std::uint32_t b) {
        return (p << 28) | (a << 24) | (m << 20) | (b << 16);
    };
    constexpr std::uint32_t pattern1 = 1u << 5, pattern2 = 1u << 6;
    struct Case {
        const char* name;
        std::uint32_t blender;
        std::uint32_t bits;
    };
    // The rows expecting 0 each differ from a matching pattern in one decisive field, so that
    // loosening any of these conditions is noticed.
    const Case cases[] = {
        {"memory under the input in both cycles, A = input alpha", first(0, 0, 1, 0) | second(0, 0, 1, 0), pattern1},
        {"the input over memory with fog alpha", first(0, 1, 1, 0) | second(0, 0, 1, 0), pattern2},
        {"the blend colour over memory", first(2, 0, 1, 0) | second(0, 0, 1, 0), pattern2},
        {"the fog colour over memory", first(3, 2, 1, 0) | second(0, 0, 1, 0), pattern2},
        {"memory over memory passes through", first(1, 0, 1, 0) | second(0, 0, 1, 0), 0},
        {"the second cycle's P is memory", first(0, 1, 1, 0) | second(1, 0, 1, 0), 0},
        {"the first cycle's B is not one minus A", first(0, 1, 1, 3) | second(0, 0, 1, 0), 0},
    };
    for (const Case& c : cases) {
        colorImage(0x100000);
        rdp().setOtherMode(twoCycle, c.blender | OtherMode::FORCE_BL);
        triangles(1);
        // A sync after each case publishes a frame with a single call, so index 0 below is the
        // case's own.
        state.fullSync();
        ASSERT_EQ(published().drawData.dynamicRenderParams.size(), 1u);
        EXPECT_EQ(published().drawData.dynamicRenderParams[0].flags & (pattern1 | pattern2), c.bits) << c.name;
    }
}

// Bit 28: the LOD is taken at the target's resolution for a call with
// texture LOD, when the configuration asks for it or the call's extended
// flag does.
TEST_F(FullSyncTest, TheScaleLODBitNeedsTextureLODAndTheConfigurationOrTheExtendedFlag) {
    constexpr std::uint32_t scaleLOD = 1u << 28;
    // Of the eight combinations, three set the bit: those with texture LOD and at least one of the
    // two requests. Without texture LOD neither request has an effect.
    for (const bool lod : {false, true}) {
        for (const bool configured : {false, true}) {
            for (const bool flagged : {false, true}) {
                services.enhancementConfig.scaleLOD = configured;
                colorImage(0x100000);
                rdp().setOtherMode(oneCycle | (lod ? OtherMode::G_TL_LOD : 0), 0);
                // Set explicitly to 0 or 1 in each round, as the RDP keeps the flag between
                // frames.
                rdp().setExtendedFlagBit3(flagged ? 1 : 0);
                triangles(1);
                state.fullSync();
                ASSERT_EQ(published().drawData.dynamicRenderParams.size(), 1u);
                EXPECT_EQ((published().drawData.dynamicRenderParams[0].flags & scaleLOD) != 0, lod && (configured || flagged))
                    << "LOD " << lod << ", configured " << configured << ", extended flag " << flagged;
            }
        }
    }
}

TEST_F(FullSyncTest, DeveloperModeWarnsAboutTilesAndBlenders) {
    colorImage(0x100000);
    rdp().setCombine(texel0Combine);
    // Memory colour weighted by memory alpha in one cycle.
    rdp().setOtherMode(oneCycle, 0x00440000 | OtherMode::FORCE_BL);
    rdp().setTile(0, 0, 2, 4, 0, 0, 2, 2, 0, 0, 0, 0); // clamped both ways
    // The lower corner lies before the upper one, 4 against 8 texels, in both directions. Together
    // with the clamping this is expected to give one tile warning for each axis.
    rdp().setTileSize(0, 8 * 4, 8 * 4, 4 * 4, 4 * 4);
    triangles(1);
    state.fullSync();
    // The same faulty draw is made first without developer mode, to show that the checks are
    // skipped and not merely silent about this tile.
    EXPECT_TRUE(published().warnings.empty());

    services.userConfig.developerMode = true;
    colorImage(0x100000);
    // Combine, mode and tile are still set from the first frame, so drawing again is enough to
    // repeat the call.
    triangles(1);
    state.fullSync();
    std::vector<std::uint32_t> kinds;
    for (const Warning& warning : published().warnings) {
        kinds.push_back(warning.kind);
    }
    // Tile warnings come before the draw call's, and the horizontal one comes first.
    EXPECT_EQ(kinds, (std::vector<std::uint32_t> {Warning::Tile, Warning::Tile, Warning::DrawCall}));
    EXPECT_EQ(published().warnings[0].message.substr(0, 48), "Texture tile #0: The tile uses horizontal clamp,");
}

} // namespace
} // namespace Ostrel::test
