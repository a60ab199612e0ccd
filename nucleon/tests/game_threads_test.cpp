// Scenarios of game threads handing the processor to each other: start
// order, pre-emption, priority changes, blocking and waking on queues,
// destruction, thread names and the fatal ends.
#include "game_thread_harness.h"
#include "platform_testing.h"

#include "platform/platform.h"
#include "talvex/game_registry.h"
#include "talvex/translated.h"

#include <gmock/gmock.h>

#include <stdexcept>

namespace {

using namespace nucleon;
using namespace nucleon::harness;
using ::testing::ElementsAre;

constexpr std::uint32_t scratch = 0x80500000u; // guest word the receivers write into

// Blocking receive on a game thread; returns the message.
std::uint32_t receive(std::uint8_t* rdram, std::uint32_t queue) {
    // Receivers share the single scratch word. Reading it right after take_message returns is
    // sound because one game thread runs at a time and none is handed the processor between the
    // two lines.
    EXPECT_EQ(take_message(rdram, queue, scratch, 1), 0);
    return talvex::load_u32(rdram, scratch);
}

using GameThreads = GameThreadTest;

// The root at 10 outranks both threads, so the two starts only put them on the run queue. A
// newcomer goes in front of its equals there, which makes the queue B, A. Once the root drops to
// 0, B runs to its end, then A, and the root resumes last.
TEST_F(GameThreads, EqualPrioritiesRunTheLaterStartedFirst) {
    std::uint32_t a = define_thread(5, [&](std::uint8_t*) { record("A"); });
    std::uint32_t b = define_thread(5, [&](std::uint8_t*) { record("B"); });
    std::uint32_t root = define_thread(10, [&](std::uint8_t* rdram) {
        create(a);
        create(b);
        start_thread(rdram, a);
        start_thread(rdram, b);
        record("root started both");
        change_thread_priority(rdram, 0, 0); // lets them run
        record("root back");
        // The root parks instead of returning: both other threads have ended by now, and a return
        // with nothing left to run would end the program.
        park(rdram);
    });
    run(root);
    EXPECT_THAT(trace(), ElementsAre("root started both", "B", "A", "root back"));
}

// Equal priority is not enough for a hand-over. The waiter is already blocked on q when the sender
// posts, so the post makes it ready, but the sender keeps the processor until its entry returns.
TEST_F(GameThreads, WakingAnEqualPriorityThreadKeepsTheProcessor) {
    const std::uint32_t q = make_queue(4);
    std::uint32_t waiter = define_thread(5, [&](std::uint8_t* rdram) { record("waiter got " + std::to_string(receive(rdram, q))); });
    std::uint32_t sender = define_thread(5, [&](std::uint8_t* rdram) {
        record("sender sends");
        EXPECT_EQ(post_message(rdram, q, 7, 1), 0);
        record("sender after send");
    });
    std::uint32_t root = define_thread(10, [&](std::uint8_t* rdram) {
        create(waiter);
        create(sender);
        start_thread(rdram, waiter);
        // Thread 0 means the caller. At 1 the root is below both threads at 5, so this call
        // returns only after the waiter has blocked. Without the drop, the sender could post
        // before there was a receiver to wake.
        change_thread_priority(rdram, 0, 1); // the waiter runs and blocks
        start_thread(rdram, sender);         // outranks the root: runs at once
        park(rdram);
    });
    run(root);
    EXPECT_THAT(trace(), ElementsAre("sender sends", "sender after send", "waiter got 7"));
}

// The started thread at 20 outranks the root at 10, so start_thread does not return to the root
// until the new thread has run to its end.
TEST_F(GameThreads, StartingAHigherPriorityThreadPreemptsTheStarter) {
    std::uint32_t high = define_thread(20, [&](std::uint8_t*) { record("high ran"); });
    std::uint32_t root = define_thread(10, [&](std::uint8_t* rdram) {
        create(high);
        record("before start");
        start_thread(rdram, high);
        record("after start");
        park(rdram);
    });
    run(root);
    EXPECT_THAT(trace(), ElementsAre("before start", "high ran", "after start"));
}

TEST_F(GameThreads, SendWakesTheBestReceiverWhichRunsOnlyIfItOutranksTheSender) {
    const std::uint32_t q = make_queue(4);
    // Builds the same body for three threads. The name is copied into the inner lambda because it
    // is a parameter of the outer one, which has returned long before the thread runs; q is a
    // local of the test body and can be held by reference.
    auto receiver = [&](const char* name) {
        return [&, name](std::uint8_t* rdram) { record(std::string(name) + " got " + std::to_string(receive(rdram, q))); };
    };
    std::uint32_t r1 = define_thread(5, receiver("R1"));
    std::uint32_t r2 = define_thread(5, receiver("R2"));
    std::uint32_t r3 = define_thread(8, receiver("R3"));
    std::uint32_t sender = define_thread(6, [&](std::uint8_t* rdram) {
        for (std::uint32_t m = 1; m <= 3; ++m) {
            post_message(rdram, q, m, 1);
            // Peeked after the post returns, so it shows the list as the wake-up left it. For
            // message 1 that is also after R3 (8) has pre-empted the sender (6) and finished. The
            // peek gives 0 for an empty list.
            const std::uint32_t head = thread_queue_peek(rdram, q);
            record("sent " + std::to_string(m) + ", first waiting " + (head == 0 ? std::string("none") : name_of(head)));
        }
    });
    std::uint32_t root = define_thread(10, [&](std::uint8_t* rdram) {
        for (std::uint32_t t : {r1, r2, r3, sender}) {
            create(t);
        }
        // At 10 the root outranks the three receivers, so they pile up on the run queue and none
        // blocks on q before the root lowers itself.
        for (std::uint32_t t : {r1, r2, r3}) {
            start_thread(rdram, t);
        }
        // Run queue R3, R2, R1: they block in that order, so R1 waits in front
        // of R2 (a newcomer goes in front of its equals).
        change_thread_priority(rdram, 0, 0);
        // The sender at 6 outranks the root, now at 0, so it runs at once. The root gets to park
        // only after the sender and the receivers it woke have ended.
        start_thread(rdram, sender);
        park(rdram);
    });
    run(root);
    // Message 1 wakes R3, which outranks the sender and takes it at once.
    // Messages 2 and 3 wake R1, then R2, which only become ready; R2 was made
    // ready last and so runs first, taking the older message.
    EXPECT_THAT(trace(), ElementsAre("R3 got 1", "sent 1, first waiting T1", "sent 2, first waiting T2",
                             "sent 3, first waiting none", "R2 got 2", "R1 got 3"));
}

// The other thread sits ready at 9 throughout while the root moves from 5 to 5, 9 and 8. Only the
// last step yields, because 8 is the first newly set value below 9.
TEST_F(GameThreads, PriorityChangesYieldOnlyToAThreadThatOutranks) {
    std::uint32_t other = define_thread(9, [&](std::uint8_t*) { record("other ran"); });
    std::uint32_t root = define_thread(5, [&](std::uint8_t* rdram) {
        create(other);
        // Ready but not handed over to: made ready without a pre-emption check.
        enqueue_ready_thread(rdram, other);
        change_thread_priority(rdram, 0, 5); // the current value: no check at all
        record("same priority kept the processor");
        change_thread_priority(rdram, 0, 9); // equal to the head: no hand-over
        record("equal priority kept the processor");
        change_thread_priority(rdram, 0, 8); // outranked: yields
        // Reached once the other thread has ended. Reading 8 back shows that the new priority
        // stays in force across the hand-over.
        record("root resumed at " + std::to_string(get_thread_priority(rdram, 0)));
        park(rdram);
    });
    run(root);
    EXPECT_THAT(trace(), ElementsAre("same priority kept the processor", "equal priority kept the processor", "other ran",
                             "root resumed at 8"));
}

// Ids follow the order of definition, so the trace's T1 and T2 are W1 and W2, and T4 is ready2.
// One raise moves a thread within a queue's receiver list, the other within the run queue.
TEST_F(GameThreads, RaisingPrioritiesResortsWaitingAndReadyLists) {
    const std::uint32_t q = make_queue(4);
    auto receiver = [&](const char* name) {
        return [&, name](std::uint8_t* rdram) { record(std::string(name) + " got " + std::to_string(receive(rdram, q))); };
    };
    std::uint32_t w1 = define_thread(5, receiver("W1"));
    std::uint32_t w2 = define_thread(6, receiver("W2"));
    std::uint32_t ready1 = define_thread(3, [&](std::uint8_t*) { record("ready1 ran"); });
    std::uint32_t ready2 = define_thread(4, [&](std::uint8_t*) { record("ready2 ran"); });
    std::uint32_t root = define_thread(10, [&](std::uint8_t* rdram) {
        for (std::uint32_t t : {w1, w2, ready1, ready2}) {
            create(t);
        }
        start_thread(rdram, w1);
        start_thread(rdram, w2);
        change_thread_priority(rdram, 0, 1); // both run and block: receivers W2, W1
        // Back above everyone, so that the next raise and the two starts change only the lists and
        // leave the root running.
        change_thread_priority(rdram, 0, 10);
        record("first waiting " + name_of(thread_queue_peek(rdram, q)));
        // W1 goes from 5 to 7 while blocked and so passes W2 at 6. It stays below the root at 10,
        // so nothing is handed over.
        change_thread_priority(rdram, w1, 7);
        record("first waiting " + name_of(thread_queue_peek(rdram, q)));

        start_thread(rdram, ready1);
        start_thread(rdram, ready2);
        record("first ready " + name_of(thread_queue_peek(rdram, run_queue_id)));
        // Going from 3 to 12 must first move ready1 ahead of ready2 (4) on the run queue. The root
        // is compared with the head of that queue, and with ready2 still in front it would keep
        // the processor.
        change_thread_priority(rdram, ready1, 12); // re-sorted, and it outranks the root
        record("root back");
        post_message(rdram, q, 1, 1); // W1 (7) now first; does not outrank the root
        // Lets the rest run by priority: W1 at 7 with its message, then ready2 at 4. W2 stays
        // blocked, since the one message has gone to W1.
        change_thread_priority(rdram, 0, 0);
        park(rdram);
    });
    run(root);
    EXPECT_THAT(trace(), ElementsAre("first waiting T2", "first waiting T1", "first ready T4", "ready1 ran", "root back",
                             "W1 got 1", "ready2 ran"));
}

// Covers a thread blocked in a receive and one that was created but not started. The first must
// leave its receive by unwinding, so its destructors run; the second must end without running its
// body.
TEST_F(GameThreads, DestroyingAWaitingThreadTakesItOutOfItsListAndUnwindsIt) {
    const std::uint32_t q = make_queue(4);
    struct Unwound {
        GameThreadTest* t;
        const char* name;
        ~Unwound() { t->record(std::string(name) + " unwound"); }
    };
    std::uint32_t victim = define_thread(5, [&](std::uint8_t* rdram) {
        Unwound guard {this, "victim"};
        // The record is not reached: destruction leaves the receive by unwinding, so the trace
        // holds the guard's line and no received message.
        record("victim got " + std::to_string(receive(rdram, q)));
    });
    std::uint32_t unstarted = define_thread(5, [&](std::uint8_t*) { record("unstarted ran"); });
    std::uint32_t root = define_thread(10, [&](std::uint8_t* rdram) {
        create(victim);
        create(unstarted);
        start_thread(rdram, victim);
        change_thread_priority(rdram, 0, 1); // the victim blocks on q
        destroy_thread(rdram, victim);
        destroy_thread(rdram, unstarted);
        destroy_thread(rdram, victim); // already gone: nothing happens
        // Both host threads end on their own; wait until the cleanup thread
        // has joined them (only the root is left).
        nucleon::test_hooks::await_live_thread_contexts(1);
        // The wait above also fixes the order of the trace, since the victim's guard records from
        // its own host thread while that thread is ending.
        record(std::string("receivers empty: ") + (thread_queue_empty(rdram, q) ? "yes" : "no"));
        // With the victim off the receiver list, this post has nobody to wake. The message stays
        // in the queue, which is why one valid message is counted after the run.
        post_message(rdram, q, 9, 1);
        record("root still running");
        park(rdram);
    });
    run(root);
    EXPECT_THAT(trace(), ElementsAre("victim unwound", "receivers empty: yes", "root still running"));
    EXPECT_EQ(valid_count(q), 1);
    EXPECT_EQ(thread_context(rdram_, victim), nullptr);
    EXPECT_EQ(thread_context(rdram_, unstarted), nullptr);
}

// Destroying oneself does not return, whether the thread is named by 0 or by its own address.
// Neither "after" line appears, the guard's destructor still runs, and the root, the next ready
// thread, carries on.
TEST_F(GameThreads, AThreadDestroyingItselfEndsLikeAReturnAndHandsOn) {
    struct Unwound {
        GameThreadTest* t;
        ~Unwound() { t->record("self unwound"); }
    };
    // Captured by reference and read when the second thread runs, so the root must set it before
    // starting that thread.
    std::uint32_t self = 0;
    std::uint32_t by_zero = define_thread(20, [&](std::uint8_t* rdram) {
        Unwound guard {this};
        record("self before");
        destroy_thread(rdram, 0);
        record("self after");
    });
    std::uint32_t by_address = define_thread(20, [&](std::uint8_t* rdram) {
        record("addressed before");
        destroy_thread(rdram, self);
        record("addressed after");
    });
    std::uint32_t root = define_thread(10, [&](std::uint8_t* rdram) {
        create(by_zero);
        start_thread(rdram, by_zero);
        record("root after first");
        self = by_address;
        create(by_address);
        start_thread(rdram, by_address);
        record("root after second");
        park(rdram);
    });
    run(root);
    EXPECT_THAT(trace(), ElementsAre("self before", "self unwound", "root after first", "addressed before", "root after second"));
}

TEST_F(GameThreads, EntryReceivesItsArgumentAndStackAfterTheGamesSetUpCallback) {
    talvex::GameEntry game;
    game.game_id = "test-game";
    game.display_name = "Test Game";
    // Leaves a marker in v0, a register the test does not otherwise set. Finding it in the entry's
    // context shows that the callback worked on that same context before the entry ran.
    game.thread_create_callback = [](std::uint8_t*, cpu_context* ctx) { ctx->r[talvex::r_v0] = 0x5E7; };
    ASSERT_TRUE(talvex::register_game(game));
    std::uint32_t root = define_thread(10, [&](std::uint8_t* rdram) {
        const cpu_context* ctx = entry_context();
        record("a0 " + std::to_string(talvex::a0(ctx)));
        // Registers hold 32-bit addresses sign-extended, so the expected stack top is extended the
        // same way before the comparison.
        record("sp " + std::to_string(ctx->r[talvex::r_sp] == talvex::sext32(stack_tops - 16) ? 1 : 0));
        record("set-up ran " + std::to_string(ctx->r[talvex::r_v0] == 0x5E7 ? 1 : 0));
        park(rdram);
    });
    run(root);
    EXPECT_THAT(trace(), ElementsAre("a0 0", "sp 1", "set-up ran 1"));
}

// ---- Host thread names ------------------------------------------------------------

TEST_F(GameThreads, HostThreadsAreNamedAfterTheirGuestThreads) {
    // Both threads run the same body, which records the full name the platform layer holds beside
    // the name the operating system kept.
    std::vector<std::uint32_t> threads;
    for (int i = 0; i < 2; ++i) {
        threads.push_back(define_thread(5, [&](std::uint8_t*) {
            record(platform::current_thread_name() + " | " + platform_testing::os_thread_name());
        }));
    }
    std::uint32_t root = define_thread(10, [&](std::uint8_t* rdram) {
        // The name is settled at creation: this thread starts after the callback is stored, yet
        // still reports "Game Thread 1".
        create(threads[0]); // no callback: "Game Thread <id>"
        store_thread_callbacks(ThreadCallbacks {[](const OSThread* t) {
            // A label longer than the 15 bytes Linux keeps for a thread name
            // (Windows keeps it whole).
            return std::string("[Game] Scheduler Graphics ") + std::to_string(t->id()) + " p" + std::to_string(t->priority());
        }});
        create(threads[1]);
        // The label can be read before the thread has been started, so it comes first in the
        // trace. Thread 2 then reports before thread 1, being the later started of two equals.
        record(os_thread_display_name(rdram, threads[1]));
        start_thread(rdram, threads[0]);
        start_thread(rdram, threads[1]);
        change_thread_priority(rdram, 0, 0);
        park(rdram);
    });
    run(root);
    const std::string label = "[Game] Scheduler Graphics 2 p5";
    // "Game Thread 1" is 13 characters and fits the 15-byte limit, so both of its halves match.
    // The longer label needs the helper to work out what the system keeps of it.
    EXPECT_THAT(trace(), ElementsAre(label, label + " | " + platform_testing::os_kept_thread_name(label), "Game Thread 1 | Game Thread 1"));
}

// These levels are a separate scale from the guest priorities used above, which go up to 20. No
// game thread is needed, so this test does without the fixture.
TEST(ThreadPriorityLevels, AcceptZeroToFourAndRefuseAbove) {
    for (std::int32_t level = 0; level <= 4; ++level) {
        EXPECT_NO_THROW(validate_thread_priority(level)) << level;
    }
    try {
        validate_thread_priority(5);
        // Reached only if nothing was thrown. An exception of an unrelated type would pass the
        // handler below and fail the test as well.
        ADD_FAILURE() << "level 5 accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Invalid thread priority!");
    }
}

// ---- Fatal ends ------------------------------------------------------------------

using GameThreadsDeathTest = GameThreadTest;

// The "threadsafe" style runs the test afresh in a new process up to the death statement, instead
// of continuing in a forked copy that would hold only the calling thread. That matters here
// because game threads are host threads. Googletest restores its flags after each test, so each
// death test sets the style itself.
TEST_F(GameThreadsDeathTest, AnEntryReturningWithNothingLeftToRunEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::uint32_t root = define_thread(10, [&](std::uint8_t*) {});
    EXPECT_DEATH(run(root), "No threads left to run!");
}

TEST_F(GameThreadsDeathTest, BlockingWithNothingLeftToRunEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::uint32_t q = make_queue(1);
    // The queue is empty and no other thread exists to post to it, so the blocking receive has
    // nobody to hand the processor to. The program ends there, inside the receive, rather than at
    // the entry's return.
    std::uint32_t root = define_thread(10, [&](std::uint8_t* rdram) { receive(rdram, q); });
    EXPECT_DEATH(run(root), "No threads left to run!");
}

} // namespace
