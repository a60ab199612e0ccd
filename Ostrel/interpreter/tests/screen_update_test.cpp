// Screen updates: a present entry only when something visible changed, the
// raw VI bytes, the CPU's writes into a tracked framebuffer, and the paused
// debugger's re-runs.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "recording_fixture.h"

namespace Ostrel::test {
namespace {

constexpr std::uint32_t frameAddress = 0x100000;


class ScreenUpdateTest : public RecordingTest {
protected:
    const std::vector<std::uint64_t>& presented() { return services.presentQueue.presentedIds; }
    const PresentEntry& lastEntry() { return services.presentQueue.entries[services.presentQueue.currentSlot()]; }
};

TEST_F(ScreenUpdateTest, OnlyVisibleChangesMakeAnEntry) {
    const VI vi = viShowing(frameAddress);
    state.updateScreen(vi, false);
    ASSERT_EQ(presented(), (std::vector<std::uint64_t> {1}));
    const VIResolution resolution = vi.resolution();
    EXPECT_EQ(lastEntry().rdramCopy.size(), std::size_t {resolution.width} * resolution.height * 2);
    EXPECT_EQ(lastEntry().vi, vi);
    EXPECT_EQ(lastEntry().rerun, 0);

    // Same registers, same bytes: the picture stays.
    state.updateScreen(vi, false);
    state.updateScreen(vi, false);
    EXPECT_EQ(presented().size(), 1u);
    EXPECT_EQ(state.unchangedCount, 2u);

    // The CPU drew into the picture: an entry with the new bytes, and the
    // updates since the last change go into the VI history.
    memory.writeU8(frameAddress + 100, 0x5A);
    state.updateScreen(vi, false);
    ASSERT_EQ(presented(), (std::vector<std::uint64_t> {1, 2}));
    EXPECT_EQ(lastEntry().rdramCopy[100 ^ 3], 0x5A);
    EXPECT_EQ(lastEntry().workloadId, state.workloadId);
    EXPECT_EQ(state.unchangedCount, 0u);
    EXPECT_EQ(state.viHistory.counts[state.viHistory.countIndex], 3u);
}

TEST_F(ScreenUpdateTest, BlankAndEightBitPicturesCopyNothing) {
    for (std::uint32_t type : {0u, 1u}) {
        state.updateScreen(viShowing(frameAddress, type), false);
        EXPECT_TRUE(services.presentQueue.entries[services.presentQueue.currentSlot()].rdramCopy.empty()) << "type " << type;
    }
}

TEST_F(ScreenUpdateTest, TheCopyStopsAtTheEndOfRDRAMAndMasksTheOrigin) {
    state.rdramSize = frameAddress + 4096;
    VI vi = viShowing(frameAddress);
    vi.origin |= 0x7F000000;
    state.updateScreen(vi, false);
    EXPECT_EQ(lastEntry().rdramCopy.size(), 4096u);

    state.rdramSize = frameAddress;
    state.updateScreen(viShowing(frameAddress, 3), false);
    EXPECT_TRUE(lastEntry().rdramCopy.empty());
}

TEST_F(ScreenUpdateTest, CPUWritesIntoATrackedFramebufferAreUploadedOnce) {
    Framebuffer& framebuffer = state.framebufferManager.get(frameAddress, 2, 320, 240);
    framebuffer.ramSize = 320 * 240 * 2;
    const VI vi = viShowing(frameAddress);
    // The pool is the present thread's too: another thread finds it locked
    // while the upload runs.
    bool poolLockedDuringUpload = false;
    const auto upload = state.ext.services.uploadRAM;
    state.ext.services.uploadRAM = [&](auto&&... arguments) {
        std::thread other([&] {
            poolLockedDuringUpload = !services.presentQueue.operationsMutex.try_lock();
            if (!poolLockedDuringUpload) {
                services.presentQueue.operationsMutex.unlock();
            }
        });
        other.join();
        upload(arguments...);
    };
    state.updateScreen(vi, false);
    EXPECT_TRUE(poolLockedDuringUpload);
    ASSERT_EQ(services.log.matching("framebufferManager.uploadRAM 1").size(), 1u);
    ASSERT_EQ(lastEntry().operations.size(), 1u);
    EXPECT_EQ(lastEntry().operations[0].type, FramebufferOperationType::WriteChanges);
    EXPECT_NE(framebuffer.ramHash, 0u);

    // Unchanged bytes: no upload, no entry.
    state.updateScreen(vi, false);
    EXPECT_EQ(services.log.matching("framebufferManager.uploadRAM").size(), 1u);
    EXPECT_EQ(presented().size(), 1u);
}

// The framebuffer's bytes and the shown bytes are one hash where they are
// the same bytes; where the GPU drew fewer rows than the VI shows, each is
// checked over its own. Either way the hash stored is the one the RDRAM
// check computes, and a write is an upload only inside what the GPU drew.
TEST_F(ScreenUpdateTest, TheFramebufferIsCheckedOverItsOwnBytesAndTheShownOnesOverTheirs) {
    struct Case {
        const char* what;
        std::uint32_t address;
        std::uint32_t drawnRows;
        bool rowUploaded; // a write into row 150
    };
    const Case cases[] = {
        {"drawn over the whole picture", frameAddress, 240, true},
        {"drawn over its top 100 rows", frameAddress + 0x40000, 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Framebuffer& framebuffer = state.framebufferManager.get(c.address, 2, 320, 240);
        framebuffer.ramSize = 320 * c.drawnRows * 2;
        const VI vi = viShowing(c.address);
        services.log.clear();
        state.updateScreen(vi, false);
        EXPECT_EQ(services.log.matching("framebufferManager.uploadRAM").size(), 1u) << "no hash stored yet";
        std::vector<Framebuffer*> changed;
        state.framebufferManager.findChangedInRAM(memory.data(), state.rdramSize, changed, false);
        EXPECT_TRUE(changed.empty()) << "the stored hash is not the RDRAM check's";

        const std::size_t entries = presented().size();
        memory.writeU8(c.address + 150 * 640 + 8, 0x77);
        state.updateScreen(vi, false);
        EXPECT_EQ(services.log.matching("framebufferManager.uploadRAM").size(), c.rowUploaded ? 2u : 1u);
        ASSERT_EQ(presented().size(), entries + 1) << "the shown bytes changed";
        EXPECT_EQ(lastEntry().rdramCopy[(150 * 640 + 8) ^ 3], 0x77);

        state.updateScreen(vi, false);
        EXPECT_EQ(presented().size(), entries + 1);
        EXPECT_EQ(services.log.matching("framebufferManager.uploadRAM").size(), c.rowUploaded ? 2u : 1u);
    }
}

TEST_F(ScreenUpdateTest, APausedDebuggerRepublishesTheLastWorkloadWithNewIds) {
    colorImage(frameAddress);
    rdp().setOtherMode(fillCycle, 0);
    rdp().fillRect(0, 0, 64, 64);
    state.fullSync();
    const VI vi = viShowing(frameAddress);
    state.updateScreen(vi, false);
    ASSERT_EQ(presented(), (std::vector<std::uint64_t> {1}));
    ASSERT_EQ(services.workloadQueue.processedIds, (std::vector<std::uint64_t> {1}));

    state.debuggerInspector.paused = true;
    state.debuggerInspector.camera.enabled = true;
    for (std::uint64_t run = 1; run <= 2; run++) {
        state.updateScreen(vi, false);
        const Workload& rerun = services.workloadQueue.slot(services.workloadQueue.currentSlot());
        EXPECT_EQ(rerun.workloadId, 1 + run);
        EXPECT_EQ(rerun.rerun, 1);
        EXPECT_TRUE(rerun.debuggerView.camera.enabled);
        EXPECT_EQ(lastEntry().presentId, 1 + run);
        EXPECT_EQ(lastEntry().workloadId, 1 + run);
        EXPECT_EQ(lastEntry().rerun, 1);
    }
    EXPECT_EQ(services.workloadQueue.processedIds, (std::vector<std::uint64_t> {1, 2, 3}));
    EXPECT_EQ(presented(), (std::vector<std::uint64_t> {1, 2, 3}));
    EXPECT_EQ(services.log.matching("workloadQueue.commit").size(), 2u);

    // Resumed: updates are screen updates again.
    state.debuggerInspector.paused = false;
    state.updateScreen(vi, false);
    EXPECT_EQ(presented().size(), 3u);
}

TEST_F(ScreenUpdateTest, UpdateMultisamplingRebuildsTheTargets) {
    services.userConfig.antialiasing = UserConfiguration::Antialiasing::MSAA4X;
    services.log.clear();
    state.updateMultisampling();
    EXPECT_EQ(services.log.lines, (std::vector<std::string> {"services.makeRenderMultisampling 4", "framebufferCache.clear",
                                      "renderTargetManager.destroyAll", "renderTargetManager.setMultisampling 4",
                                      "framebufferRenderer.resetMultisamplingPipelines"}));
    EXPECT_EQ(state.sampleCountLog2, 2u);
}

} // namespace
} // namespace Ostrel::test
