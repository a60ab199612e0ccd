// The fakes other renderer tests build on: their rings must keep the queues'
// protocol, or those tests would pass against a ring the real threads never
// show.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "fake_services.h"

namespace Ostrel {
namespace {

using test::CallLog;
using test::FakeWorkloadQueue;

void publish(FakeWorkloadQueue& queue, std::uint64_t id) {
    queue.writeSlot().workloadId = id;
    queue.advanceWriteCursor();
}

TEST(FakeServicesTest, TheWorkloadRingHoldsTheLastProcessedSlot) {
    CallLog log;
    FakeWorkloadQueue queue(log);
    EXPECT_EQ(queue.writeSlotIndex(), 0u);
    EXPECT_EQ(queue.currentSlot(), 3u);
    for (std::uint64_t id = 1; id <= 6; id++) {
        publish(queue, id);
    }
    EXPECT_EQ(queue.processedIds, (std::vector<std::uint64_t> {1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(queue.writeSlotIndex(), 2u);
    EXPECT_EQ(queue.freeCursor, queue.currentSlot()); // slot 1 (id 6) is held

    // A re-run processes the held slot again and keeps holding it.
    queue.slot(queue.currentSlot()).rerun = 1;
    queue.commit();
    EXPECT_EQ(queue.processedIds.back(), 6u);
    EXPECT_EQ(queue.freeCursor, 1u);
}

TEST(FakeServicesTest, WithoutAConsumerTheRingFillsUp) {
    CallLog log;
    FakeWorkloadQueue queue(log);
    queue.consumeImmediately = false;
    publish(queue, 1);
    publish(queue, 2);
    EXPECT_NONFATAL_FAILURE(publish(queue, 3), "ring is full");
    EXPECT_EQ(queue.writeSlotIndex(), 2u);
    EXPECT_NONFATAL_FAILURE(queue.waitForWorkloadId(1), "never processed");
}

} // namespace
} // namespace Ostrel
