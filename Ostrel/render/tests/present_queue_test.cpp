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

} // namespace
} // namespace Ostrel
