// Thread lists on bare records in guest memory: no host threads involved.
#include "nucleon/runtime_state.h"
#include "nucleon/threads.h"
#include "talvex/guest_memory.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace nucleon;
using talvex::load_u32;
using talvex::store_u32;

constexpr std::uint32_t list = 0x80100000u; // a head word in guest memory
// Thread n's record lies at records + 0x40 * n, so thread 2 is at 0x80100180, clear of the head
// word at `list`.
constexpr std::uint32_t records = 0x80100100u;

class ThreadLists : public ::testing::Test {
protected:
    void SetUp() override {
        memory_ = talvex::GuestMemory::reserve();
        ASSERT_TRUE(memory_);
        rdram_ = memory_.rdram();
        nucleon::test_hooks::reset_runtime_state();
    }
    void TearDown() override { nucleon::test_hooks::reset_runtime_state(); }

    // Writes only the priority and leaves the links alone, so a test can call it again with the
    // same arguments just to get the address of a record that is already queued.
    std::uint32_t thread(int n, std::int32_t priority) {
        const std::uint32_t t = records + 0x40u * static_cast<std::uint32_t>(n);
        store_u32(rdram_, t + guest_thread::priority, static_cast<std::uint32_t>(priority));
        return t;
    }
    std::vector<int> order(std::uint32_t id) {
        std::vector<int> out;
        // Follows the next links from the head until a 0 and turns each address back into its
        // index: 0x80100180 is 0x80 past `records`, which gives 2.
        for (std::uint32_t t = thread_queue_peek(rdram_, id); t != 0; t = load_u32(rdram_, t + guest_thread::next)) {
            out.push_back(static_cast<int>((t - records) / 0x40u));
        }
        return out;
    }

    talvex::GuestMemory memory_;
    std::uint8_t* rdram_ = nullptr;
};

// Traced for {9, 4, 4, 1, 4}: threads 0 and 1 give 0 1, thread 2 goes before its equal (0 2 1),
// thread 3 goes last (0 2 1 3), and thread 4 goes before both equals (0 4 2 1 3).
TEST_F(ThreadLists, InsertionKeepsDescendingPriorityWithNewcomersBeforeTheirEquals) {
    struct Case {
        const char* what;
        std::vector<std::int32_t> priorities; // thread n has priorities[n], inserted in that order
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"one thread", {5}, {0}},
        {"ascending", {1, 2, 3}, {2, 1, 0}},
        {"descending", {3, 2, 1}, {0, 1, 2}},
        {"equals: last inserted first", {4, 4, 4}, {2, 1, 0}},
        {"equal goes before its equals, after higher", {9, 4, 4, 1, 4}, {0, 4, 2, 1, 3}},
        {"negative priorities", {-1, 0, -5}, {1, 0, 2}},
    };
    for (const std::uint32_t id : {list, run_queue_id}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            // Two kinds of head need clearing: the guest word for `list`, and the run queue's
            // head, which is runtime state. The records keep the links of the previous case, so
            // insertion has to overwrite them.
            store_u32(rdram_, list, 0);
            nucleon::test_hooks::reset_runtime_state();
            for (std::size_t n = 0; n < c.priorities.size(); ++n) {
                thread_queue_insert(rdram_, id, thread(static_cast<int>(n), c.priorities[n]));
            }
            EXPECT_EQ(order(id), c.expected);
            for (std::size_t n = 0; n < c.priorities.size(); ++n) {
                EXPECT_EQ(load_u32(rdram_, thread(static_cast<int>(n), c.priorities[n]) + guest_thread::queue), id);
            }
        }
    }
}

TEST_F(ThreadLists, RunQueueHeadIsNotInGuestMemory) {
    thread_queue_insert(rdram_, run_queue_id, thread(0, 1));
    EXPECT_EQ(thread_queue_peek(rdram_, run_queue_id), thread(0, 1));
    // A run queue insertion must leave the guest list's head word untouched.
    EXPECT_EQ(load_u32(rdram_, list), 0u);
    EXPECT_TRUE(thread_queue_empty(rdram_, list));
}

TEST_F(ThreadLists, PopClearsTheQueueFieldButKeepsNext) {
    const std::uint32_t a = thread(0, 2);
    const std::uint32_t b = thread(1, 1);
    thread_queue_insert(rdram_, list, a);
    thread_queue_insert(rdram_, list, b);
    EXPECT_EQ(thread_queue_pop(rdram_, list), a);
    EXPECT_EQ(load_u32(rdram_, a + guest_thread::queue), 0u);
    // A popped record still points at its old neighbour, so a next link that is not 0 does not
    // show that a thread is queued.
    EXPECT_EQ(load_u32(rdram_, a + guest_thread::next), b);
    EXPECT_EQ(thread_queue_peek(rdram_, list), b);
    EXPECT_EQ(thread_queue_pop(rdram_, list), b);
    EXPECT_TRUE(thread_queue_empty(rdram_, list));
}

TEST_F(ThreadLists, RemoveUnlinksFromAnyPositionAndRefusesStrangers) {
    const std::uint32_t t[] = {thread(0, 3), thread(1, 2), thread(2, 1)};
    // The victims are the head, the middle and the tail in turn. Each round clears only the head
    // word and links the three records anew.
    for (int victim = 0; victim < 3; ++victim) {
        SCOPED_TRACE(victim);
        store_u32(rdram_, list, 0);
        for (std::uint32_t x : t) {
            thread_queue_insert(rdram_, list, x);
        }
        EXPECT_TRUE(thread_queue_remove(rdram_, list, t[victim]));
        std::vector<int> rest;
        for (int i = 0; i < 3; ++i) {
            if (i != victim) {
                rest.push_back(i);
            }
        }
        EXPECT_EQ(order(list), rest);
        // Its own fields stay as they were.
        EXPECT_EQ(load_u32(rdram_, t[victim] + guest_thread::queue), list);
        // The queue field still names `list`, yet the second removal fails: that field alone does
        // not decide membership.
        EXPECT_FALSE(thread_queue_remove(rdram_, list, t[victim]));
    }
    // After the last round t[0] is still linked in `list`, but id 0 names no list, so nothing is
    // removed.
    EXPECT_FALSE(thread_queue_remove(rdram_, 0, t[0]));
}

TEST_F(ThreadLists, EnqueueReadySetsTheFlags) {
    const std::uint32_t a = thread(0, 1);
    EXPECT_EQ(talvex::load_u16(rdram_, a + guest_thread::flags), 0u);
    // Takes no list id: the thread goes to the run queue, as its queue field shows below.
    enqueue_ready_thread(rdram_, a);
    EXPECT_EQ(talvex::load_u16(rdram_, a + guest_thread::flags), 1u);
    EXPECT_EQ(load_u32(rdram_, a + guest_thread::queue), run_queue_id);
}

} // namespace
