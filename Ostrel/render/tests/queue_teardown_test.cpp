#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "ostrel/render/gpu_present_queue.h"
#include "ostrel/render/gpu_workload_queue.h"

namespace Ostrel {
namespace {

// Lists what it presents; holds the present thread inside an entry until
// opened.
class GatedPresenter : public EntryPresenter {
public:
    bool swapChainEmpty() override { return false; }
    void presentEntry(PresentEntry& entry, PresentProgress& progress) override {
        std::unique_lock lock(mutex);
        presented.push_back(entry.presentId);
        condition.notify_all();
        condition.wait(lock, [&] { return open; });
        progress.firstFrameDone();
    }
    void waitUntilPresenting(std::size_t count) {
        std::unique_lock lock(mutex);
        condition.wait(lock, [&] { return presented.size() >= count; });
    }
    void openGate() {
        {
            std::scoped_lock lock(mutex);
            open = true;
        }
        condition.notify_all();
    }

    std::mutex mutex;
    std::condition_variable condition;
    std::vector<std::uint64_t> presented;
    bool open = false;
};

// The queues wait on each other (each entry on its workload, each workload
// on its present) and stop in the application's order, the workload queue
// first. The present thread is inside an entry while the workload queue
// stops and an entry for a workload that never comes waits behind it: its
// wait on the stopped queue ends, and the queue is still there for it.
TEST(QueueTeardownTest, BothStopBeforeEitherIsDestroyed) {
    QueueSharedState shared;
    GatedPresenter presenter;
    auto workloads = std::make_unique<GPUWorkloadQueue>();
    auto presents = std::make_unique<GPUPresentQueue>();
    const auto push = [&](std::uint64_t presentId, std::uint64_t workloadId) {
        PresentEntry& entry = presents->writeEntry();
        entry.presentId = presentId;
        entry.workloadId = workloadId;
        presents->advanceWriteCursor();
    };
    workloads->setup({&shared, presents.get(), nullptr, {}});
    presents->setup({&shared, workloads.get(), &presenter});
    push(1, 0);
    presenter.waitUntilPresenting(1);
    push(2, 1);

    workloads->stop();
    presenter.openGate();
    presents->waitForPresentId(2);
    presents->waitForIdle();
    EXPECT_EQ(presenter.presented, (std::vector<std::uint64_t> {1, 2}));
    presents->stop();
    workloads.reset();
    presents.reset();
}

} // namespace
} // namespace Ostrel
