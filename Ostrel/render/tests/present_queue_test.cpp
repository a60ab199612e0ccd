#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "ostrel/gpu_present_queue.h"

namespace Ostrel {
namespace {

class RecordingPresenter : public EntryPresenter {
public:
    bool swapChainEmpty() override { return empty; }
    void presentEntry(PresentEntry& entry) override {
        std::scoped_lock lock(mutex);
        presented.push_back(entry.presentId);
    }

    std::mutex mutex;
    std::vector<std::uint64_t> presented;
    bool empty = false;
};

class PresentQueueTest : public testing::Test {
protected:
    void push(std::uint64_t id) {
        PresentEntry& entry = queue.writeEntry();
        entry.presentId = id;
        entry.workloadId = id;
        entry.operations.assign(1, FramebufferOperation {});
        queue.advanceWriteCursor();
    }
    void planRecord(std::uint32_t total) {
        std::scoped_lock lock(shared.presentRecordMutex);
        shared.presentRecords[shared.presentRecordIndex] = PresentRecord {0, total, total, false};
    }
    std::uint32_t consumed() {
        std::scoped_lock lock(shared.presentRecordMutex);
        return shared.presentRecords[shared.presentRecordIndex].consumed;
    }

    QueueSharedState shared;
    RecordingPresenter presenter;
    GPUPresentQueue queue;
};

TEST_F(PresentQueueTest, OfTwoQueuedEntriesOnlyTheLastIsPresented) {
    planRecord(2);
    push(1);
    push(2);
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
        queue.waitForPresentId(id);
        queue.waitForIdle();
        EXPECT_EQ(consumed(), 3u);
    }
    EXPECT_TRUE(presenter.presented.empty());
    EXPECT_EQ(queue.presentedIdValue(), 6u);
}

TEST_F(PresentQueueTest, CommitPresentsTheLastEntryAgain) {
    queue.setup({&shared, nullptr, &presenter});
    push(1);
    queue.waitForPresentId(1);
    queue.waitForIdle();
    PresentEntry& last = queue.entry(queue.currentSlot());
    last.presentId = 2;
    last.rerun = 1;
    queue.commit();
    queue.waitForPresentId(2);
    queue.waitForIdle();
    EXPECT_EQ(presenter.presented, (std::vector<std::uint64_t> {1, 2}));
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

} // namespace
} // namespace Ostrel
