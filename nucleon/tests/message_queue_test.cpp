// Message queues: the ring, jam and send order, non-blocking results, and the
// send of a host thread that is not a game thread.
#include "game_thread_harness.h"

#include <gmock/gmock.h>

#include <vector>

namespace {

using namespace nucleon;
using namespace nucleon::harness;
using ::testing::ElementsAre;

constexpr std::uint32_t queue_out = 0x80500000u;

class MessageQueues : public GameThreadTest {
protected:
    std::int32_t first(std::uint32_t q) const { return talvex::load_s32(rdram_, q + guest_message_queue::first); }
    // Removes every message without blocking; returns them oldest first.
    std::vector<std::uint32_t> drain(std::uint32_t q) {
        std::vector<std::uint32_t> got;
        while (remove_from_queue(rdram_, q, queue_out, false)) {
            got.push_back(talvex::load_u32(rdram_, queue_out));
        }
        return got;
    }
};

TEST_F(MessageQueues, JamIntoAnEmptyQueueTakesTheLastSlot) {
    const std::uint32_t q = make_queue(8);
    ASSERT_TRUE(insert_into_queue(rdram_, q, 0xAB, true, false));
    EXPECT_EQ(first(q), 7);
    EXPECT_EQ(talvex::load_u32(rdram_, q + 0x20 + 7 * 4), 0xABu);
    EXPECT_THAT(drain(q), ElementsAre(0xABu));
    EXPECT_EQ(first(q), 0);
}

TEST_F(MessageQueues, SendsKeepTheirOrderAndJamsGoInFront) {
    const std::uint32_t q = make_queue(4);
    // Around the ring more than once.
    for (std::uint32_t round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(insert_into_queue(rdram_, q, 1, false, false));
        ASSERT_TRUE(insert_into_queue(rdram_, q, 2, false, false));
        ASSERT_TRUE(insert_into_queue(rdram_, q, 3, true, false));
        ASSERT_TRUE(insert_into_queue(rdram_, q, 4, true, false));
        EXPECT_FALSE(insert_into_queue(rdram_, q, 5, false, false));
        EXPECT_FALSE(insert_into_queue(rdram_, q, 6, true, false));
        EXPECT_THAT(drain(q), ElementsAre(4u, 3u, 1u, 2u));
    }
}

TEST_F(MessageQueues, ReceivingWithoutAnAddressDropsTheOldest) {
    const std::uint32_t q = make_queue(4);
    fill_queue(q, {10, 20});
    talvex::store_u32(rdram_, queue_out, 0xFFFFFFFF);
    ASSERT_TRUE(remove_from_queue(rdram_, q, 0, false));
    EXPECT_EQ(talvex::load_u32(rdram_, queue_out), 0xFFFFFFFFu);
    EXPECT_THAT(drain(q), ElementsAre(20u));
}

// A damaged record: no slots, but a count that says otherwise. Send and receive
// take the ring position as it stands (a remainder by 0 is the dividend, as on
// the processor) instead of dividing by zero on the host.
TEST_F(MessageQueues, ARecordWithoutSlotsButACountDoesNotDivideByZero) {
    const std::uint32_t q = make_queue(0);
    const std::uint32_t slots = talvex::load_u32(rdram_, q + guest_message_queue::messages);
    talvex::store_u32(rdram_, slots + 4 * 2, 0x77);
    talvex::store_u32(rdram_, q + guest_message_queue::first, 2);
    talvex::store_u32(rdram_, q + guest_message_queue::valid_count, 1);
    ASSERT_TRUE(remove_from_queue(rdram_, q, queue_out, false));
    EXPECT_EQ(talvex::load_u32(rdram_, queue_out), 0x77u);
    EXPECT_EQ(first(q), 3);
    EXPECT_EQ(valid_count(q), 0);

    talvex::store_u32(rdram_, q + guest_message_queue::valid_count, 0xFFFFFFFFu); // -1: "room" for one
    ASSERT_TRUE(insert_into_queue(rdram_, q, 0x88, false, false));
    EXPECT_EQ(talvex::load_u32(rdram_, slots + 4 * 2), 0x88u); // first + count
    EXPECT_EQ(valid_count(q), 0);
}

TEST_F(MessageQueues, NonBlockingCallsOnAGameThreadReportFullAndEmpty) {
    const std::uint32_t full = make_queue(2);
    const std::uint32_t empty = make_queue(2);
    fill_queue(full, {1, 2});
    std::uint32_t root = define_thread(10, [&](std::uint8_t* rdram) {
        record("send " + std::to_string(post_message(rdram, full, 3, 0)));
        record("jam " + std::to_string(post_message_front(rdram, full, 3, 0)));
        record("blocking flag only when 1: " + std::to_string(post_message(rdram, full, 3, 2)));
        record("receive " + std::to_string(take_message(rdram, empty, queue_out, 0)));
        const std::int32_t result = take_message(rdram, full, queue_out, 0);
        record("receive " + std::to_string(result) + " got " + std::to_string(talvex::load_u32(rdram, queue_out)));
        park(rdram);
    });
    run(root);
    EXPECT_THAT(trace(), ElementsAre("send -1", "jam -1", "blocking flag only when 1: -1", "receive -1", "receive 0 got 1"));
    EXPECT_THAT(drain(full), ElementsAre(2u));
}

TEST_F(MessageQueues, ABlockedSenderWaitsForRoomAndIsWokenByAReceive) {
    const std::uint32_t q = make_queue(1);
    std::uint32_t sender = define_thread(5, [&](std::uint8_t* rdram) {
        post_message(rdram, q, 1, 1);
        record("sent 1");
        post_message(rdram, q, 2, 1); // full: waits
        record("sent 2");
    });
    std::uint32_t root = define_thread(10, [&](std::uint8_t* rdram) {
        create(sender);
        start_thread(rdram, sender);
        change_thread_priority(rdram, 0, 1);
        record(std::string("sender waiting: ") + (thread_queue_peek(rdram, q + guest_message_queue::senders) == sender ? "yes" : "no"));
        // Makes room and readies the sender, which outranks the root and runs
        // before the receive returns.
        take_message(rdram, q, queue_out, 1);
        record("got " + std::to_string(talvex::load_u32(rdram, queue_out)));
        take_message(rdram, q, queue_out, 1);
        record("got " + std::to_string(talvex::load_u32(rdram, queue_out)));
        park(rdram);
    });
    run(root);
    EXPECT_THAT(trace(), ElementsAre("sent 1", "sender waiting: yes", "sent 2", "got 1", "got 2"));
}

TEST_F(MessageQueues, SendsFromAHostThreadArriveAtTheNextDeliveryOrAreDroppedWhenFull) {
    set_message_requeue_flags({1, 1, 1, 1, 1, 1, 1}); // a host thread's send is never held
    const std::uint32_t q = make_queue(2);
    EXPECT_EQ(post_message(rdram_, q, 1, 1), 0);
    EXPECT_EQ(post_message_front(rdram_, q, 2, 0), 0);
    EXPECT_EQ(post_message(rdram_, q, 3, 1), 0);
    EXPECT_EQ(valid_count(q), 0); // nothing until a delivery
    deliver_external_messages(rdram_);
    EXPECT_EQ(nucleon::test_hooks::held_message_count(), 0u);
    EXPECT_THAT(drain(q), ElementsAre(2u, 1u));
}

} // namespace
