/*
 * Drives a GPUPresentQueue against a presenter that only records ids, then checks the functions
 * for picture fit, pacing, refresh rate and choice of source with tables of cases. In the queue
 * tests the fixture fills a ring slot and advances the write cursor, the present thread hands the
 * entry to the presenter, and the frame counts come back through the shared present record. Those
 * tests wait first for the present id and then for idle, because they read the presenter's list
 * and the slots without a lock. The other tests need no queue or thread.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

#include "ostrel/render/gpu_present_queue.h"
#include "ostrel/render/gpu_presenter.h"
#include "vi_fixture.h"

namespace Ostrel {
namespace {

class RecordingPresenter : public EntryPresenter {
public:
    bool swapChainEmpty() override { return empty; }
    void presentEntry(PresentEntry& entry, PresentProgress& progress) override {
        {
            std::scoped_lock lock(mutex);
            presented.push_back(entry.presentId);
        }
        progress.firstFrameDone();
    }

    std::mutex mutex;
    std::vector<std::uint64_t> presented;
    // A plain bool read through swapChainEmpty, so a test sets it before setup hands the presenter
    // to the queue.
    bool empty = false;
};

class PresentQueueTest : public testing::Test {
protected:
    // Uses one number for both the present and the workload id; setup gets a null workload queue
    // in these tests, so no real workload stands behind it. The single operation is there so that
    // a test can see whether the queue emptied the slot's list afterwards. The entry must be
    // filled before the cursor advances, since advancing hands the slot over.
    void push(std::uint64_t id) {
        PresentEntry& entry = queue.writeEntry();
        entry.presentId = id;
        entry.workloadId = id;
        entry.operations.assign(1, FramebufferOperation {});
        queue.advanceWriteCursor();
    }
    // Replaces the whole record at the current index, so a count left by an earlier round cannot
    // satisfy the next check of consumed().
    void planRecord(std::uint32_t total) {
        std::scoped_lock lock(shared.presentRecordMutex);
        shared.presentRecords[shared.presentRecordIndex] = PresentRecord {0, total, total, false};
    }
    std::uint32_t consumed() {
        std::scoped_lock lock(shared.presentRecordMutex);
        return shared.presentRecords[shared.presentRecordIndex].consumed;
    }

    // The queue is declared last and so destroyed first, while the shared state and the presenter
    // it was given pointers to still exist.
    QueueSharedState shared;
    RecordingPresenter presenter;
    GPUPresentQueue queue;
};

TEST_F(PresentQueueTest, OfTwoQueuedEntriesOnlyTheLastIsPresented) {
    planRecord(2);
    push(1);
    push(2);
    // Setup comes after both pushes so that the two entries are already waiting together. With
    // setup first, entry 1 could be presented before entry 2 arrived.
    queue.setup({&shared, nullptr, &presenter});
    queue.waitForPresentId(2);
    queue.waitForIdle();
    EXPECT_EQ(presenter.presented, (std::vector<std::uint64_t> {2}));
    EXPECT_EQ(consumed(), 2u); // the dropped entry's frames count as shown
    EXPECT_TRUE(queue.entry(0).operations.empty());
    EXPECT_TRUE(queue.entry(1).operations.empty());
    EXPECT_EQ(queue.writeSlotIndex(), 2u);
}

TEST_F(PresentQueueTest, AnEmptySwapChainCompletesEntries) {
    presenter.empty = true;
    queue.setup({&shared, nullptr, &presenter});
    for (std::uint64_t id = 1; id <= 6; id++) { // more than the ring holds
        planRecord(3);
        push(id);
        // Waiting in each round keeps planRecord from overwriting a record whose entry is still
        // being handled.
        queue.waitForPresentId(id);
        queue.waitForIdle();
        EXPECT_EQ(consumed(), 3u);
    }
    EXPECT_TRUE(presenter.presented.empty());
    // The id advances although presentEntry never ran, so a caller waiting on a present id is not
    // stuck while there is no swap chain.
    EXPECT_EQ(queue.presentedIdValue(), 6u);
}

// A re-run keeps its slot: the free cursor stays, the slot's operations stay
// for the next re-run, and the next entry goes to the slot after it.
TEST_F(PresentQueueTest, CommitPresentsTheLastEntryAgain) {
    queue.setup({&shared, nullptr, &presenter});
    push(1);
    queue.waitForPresentId(1);
    queue.waitForIdle();
    EXPECT_EQ(queue.freeCursorValue(), 1u);
    PresentEntry& last = queue.entry(queue.currentSlot());
    // The slot is edited in place, without writeEntry or advanceWriteCursor, which is only
    // possible because the queue is idle. It needs a new id: a wait for id 1 would already be
    // satisfied.
    last.presentId = 2;
    last.rerun = 1;
    last.operations.assign(1, FramebufferOperation {});
    queue.commit();
    queue.waitForPresentId(2);
    queue.waitForIdle();
    EXPECT_EQ(presenter.presented, (std::vector<std::uint64_t> {1, 2}));
    EXPECT_EQ(last.operations.size(), 1u);
    // (A cursor gone past the write cursor would hold the next push forever.)
    ASSERT_EQ(queue.freeCursorValue(), 1u);
    push(3);
    queue.waitForPresentId(3);
    queue.waitForIdle();
    EXPECT_EQ(presenter.presented, (std::vector<std::uint64_t> {1, 2, 3}));
    EXPECT_EQ(queue.freeCursorValue(), 2u);
}

TEST(VIFitTest, PillarAndLetterBoxes) {
    struct Case {
        const char* name;
        VIResolution resolution;
        std::array<float, 2> scale;
        std::uint32_t downsample;
        bool removeBorders;
        std::uint32_t windowWidth, windowHeight;
        VIFit expected;
    };
    // The expected values run x, y, width, height, then the left, top, right and bottom edges,
    // then the image size. In the first row 720 / 240 = 3 is the smaller ratio, so the width is
    // 320 * 3 = 960 and each bar (1280 - 960) / 2 = 160; the right edge is 160 + 960 = 1120. In
    // the odd row the bar is 321 / 2 = 160.5, and the edges 160.5 and 1120.5 become 161 and 1121.
    const Case cases[] = {
        {"4:3 in 16:9: pillar-box", {320, 240}, {1, 1}, 1, true, 1280, 720, {160, 0, 960, 720, 160, 0, 1120, 720, {320, 240}}},
        {"16:9 content in 4:3: letter-box", {320, 240}, {4.0f / 3.0f * 2, 2}, 1, true, 800, 600,
         {0, 75, 800, 450, 0, 75, 800, 525, {320 * 8.0f / 3.0f, 480}}},
        {"borders kept: the whole 320 x 240 screen", {320, 200}, {2, 2}, 2, false, 640, 480, {0, 0, 640, 480, 0, 0, 640, 480, {320, 200}}},
        {"borders removed", {320, 200}, {1, 1}, 1, true, 640, 480, {0, 40, 640, 400, 0, 40, 640, 440, {320, 200}}},
        {"odd bars round", {320, 240}, {1, 1}, 1, true, 1281, 720, {160.5f, 0, 960, 720, 161, 0, 1121, 720, {320, 240}}},
    };
    for (const Case& c : cases) {
        const VIFit fit = fitVideoInterface(c.resolution, c.scale, c.downsample, c.removeBorders, c.windowWidth, c.windowHeight);
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(fit.x, c.expected.x);
        EXPECT_FLOAT_EQ(fit.y, c.expected.y);
        EXPECT_FLOAT_EQ(fit.width, c.expected.width);
        EXPECT_FLOAT_EQ(fit.height, c.expected.height);
        EXPECT_EQ((std::array {fit.left, fit.top, fit.right, fit.bottom}),
                  (std::array {c.expected.left, c.expected.top, c.expected.right, c.expected.bottom}));
        EXPECT_FLOAT_EQ(fit.imageSize[0], c.expected.imageSize[0]);
        EXPECT_FLOAT_EQ(fit.imageSize[1], c.expected.imageSize[1]);
    }
}

TEST(PresentPacingTest, WaitsOnePeriodOfTheTargetRateOnlyAboveTheGameRate) {
    struct Case {
        const char* name;
        std::uint64_t last;
        std::uint32_t target, game;
        std::optional<std::uint64_t> deadline;
    };
    // Times are in nanoseconds and the period is cut to a whole number: 1,000,000,000 / 60 gives
    // 16,666,666. A last time of 0 means nothing was presented yet, which is why the final row
    // uses 1. A game rate of 0 counts as unknown and does not prevent the wait.
    const Case cases[] = {
        {"first present", 0, 60, 30, std::nullopt},
        {"no target rate", 5'000'000'000, 0, 30, std::nullopt},
        {"target equals the game", 5'000'000'000, 60, 60, std::nullopt},
        {"target below the game", 5'000'000'000, 30, 60, std::nullopt},
        {"60 over 30", 5'000'000'000, 60, 30, 5'000'000'000 + 16'666'666},
        {"144 over an unknown game rate", 1, 144, 0, 1 + 6'944'444},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pacingDeadline(c.last, c.target, c.game), c.deadline) << c.name;
    }
}

// Zero stands for an unknown rate, so a plain minimum would be wrong: 0 and 144 must give 144.
TEST(PresentPacingTest, TheRefreshRateIsTheLowerKnownOne) {
    EXPECT_EQ(combinedRefreshRate(0, 0), 0u);
    EXPECT_EQ(combinedRefreshRate(0, 144), 144u);
    EXPECT_EQ(combinedRefreshRate(60, 0), 60u);
    EXPECT_EQ(combinedRefreshRate(60, 144), 60u);
    EXPECT_EQ(combinedRefreshRate(165, 120), 120u);
}

// A double-buffered game: the VI shows buffer A while the last workload drew
// B, then A. Rows of the walk over the displayed list.
TEST(PresentSourceTest, ChoosesByTheOverrideOrARecentVIConfiguration) {
    constexpr std::uint32_t a = 0x100000;
    constexpr std::uint32_t b = 0x200000;
    constexpr std::uint32_t c = 0x300000;
    const auto viShowing = [](std::uint32_t address, std::uint32_t width) { return test::viShowing(address, 2, width); };
    struct Case {
        const char* name;
        std::vector<std::uint32_t> displayed;
        std::vector<std::uint32_t> history; // addresses pushed into the VI history (width 320)
        bool skipBuffering;
        std::uint32_t preferred;
        std::uint32_t expectedShown;
        bool expectedMarked;
        std::vector<std::uint32_t> markedAfter;
        std::uint32_t bWidth = 320; // B's framebuffer as last drawn
        std::uint8_t bSize = 2;
    };
    // Every buffer starts out marked, so markedAfter shows how far the walk went. In the first row
    // it passes B, clearing it, and stops at A. In the third it stops at B at once, and A keeps
    // its old mark without being visited.
    const Case cases[] = {
        {"console mode: the VI's framebuffer when it was drawn", {b, a}, {a, b}, false, a, a, true, {a}},
        {"console mode: not drawn last workload, shown unmarked", {b}, {a, b}, false, a, a, false, {}},
        // The walk stops at the chosen one: later entries keep their marks.
        {"skip buffering: the latest drawn matching a recent VI", {b, a}, {a, b}, true, a, b, true, {b, a}},
        {"skip buffering: a buffer the VI never showed is passed over", {c, a}, {a, b}, true, a, a, true, {a}},
        // The VI showed B as 320 pixels of 16 bits; B was drawn otherwise since.
        {"skip buffering: a buffer shown at another width is passed over", {b, a}, {a, b}, true, a, a, true, {a}, 640},
        {"skip buffering: a buffer shown at another pixel size is passed over", {b, a}, {a, b}, true, a, a, true, {a}, 320, 3},
        {"nothing listed", {}, {a}, true, a, a, false, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        FramebufferManager manager;
        for (const std::uint32_t address : {a, b, c}) {
            // Stale marks are cleared by the walk.
            manager.get(address, address == b ? test.bSize : std::uint8_t(2), address == b ? test.bWidth : 320, 240).presented = true;
        }
        VIHistory history;
        for (const std::uint32_t address : test.history) {
            history.pushVI(viShowing(address, 320), 320);
        }
        // The last argument is the framebuffer shown when the walk chooses nothing, as in the rows
        // that expect an unmarked source.
        const PresentSource source = choosePresentSource(
            manager, test.displayed, history, viShowing(test.preferred, 320), test.skipBuffering, manager.find(test.preferred));
        EXPECT_EQ(source.shown, manager.find(test.expectedShown));
        EXPECT_EQ(source.marked, test.expectedMarked);
        // Only listed buffers are checked; one outside the list keeps its starting mark, as A does
        // in the second row.
        for (const std::uint32_t address : test.displayed) {
            const bool marked = std::find(test.markedAfter.begin(), test.markedAfter.end(), address) != test.markedAfter.end();
            EXPECT_EQ(manager.find(address)->presented, marked) << std::hex << address;
        }
    }

    // Another VI geometry (a 640-wide picture) matches no record.
    FramebufferManager manager;
    manager.get(b, 2, 320, 240);
    manager.get(a, 2, 320, 240);
    VIHistory history;
    history.pushVI(viShowing(b, 320), 320);
    // B is listed first and has a record, so at width 320 it would be chosen; the 640-wide VI
    // rules that record out and leaves A.
    const PresentSource source =
        choosePresentSource(manager, {b, a}, history, viShowing(a, 640), true, manager.find(a));
    EXPECT_EQ(source.shown, manager.find(a));
}

} // namespace
} // namespace Ostrel
