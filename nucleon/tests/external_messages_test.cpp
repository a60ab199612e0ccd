// External messages: delivery by the idle loop, held and dropped messages for
// full queues, the idle loop's back-off while a message is held, and the
// order in which held messages are tried again.
#include "game_thread_harness.h"
#include "test_time.h"

#include <gmock/gmock.h>

namespace {

using namespace nucleon;
using namespace nucleon::harness;
using talvex::ExternalEvent;
using ::testing::ElementsAre;

constexpr std::uint32_t external_out = 0x80500000u;
using nucleon::harness::ms;
// The requeue flags this program's shell hands over: timer, SP, SI and DP
// messages are held, AI, VI and PI messages dropped.
constexpr std::array<std::uint8_t, talvex::external_event_count> program_flags {1, 1, 1, 0, 0, 0, 1};

std::string received(std::uint8_t* rdram, std::uint32_t queue, std::int32_t flags) {
    if (take_message(rdram, queue, external_out, flags) != 0) {
        return "none";
    }
    return std::to_string(talvex::load_u32(rdram, external_out));
}

struct FullQueueCase {
    const char* name;
    ExternalEvent event;
    bool held;
};

class MessageForAFullQueue : public GameThreadTest, public ::testing::WithParamInterface<FullQueueCase> {
protected:
    // Outlives TearDown, which joins the thread-cleanup thread that waits on
    // it.
    ManualTimeSource clock {5'000 * ms};
};

TEST_P(MessageForAFullQueue, IsHeldUntilAReceiveMakesRoomOrDropped) {
    nucleon::test_hooks::set_time_source(&clock);
    set_message_requeue_flags(program_flags);

    const std::uint32_t full = make_queue(1);
    fill_queue(full, {100});
    const std::uint32_t wake = make_queue(4);
    std::uint32_t receiver = define_thread(20, [&](std::uint8_t* rdram) {
        record("woken by " + received(rdram, wake, 1));
        record("first " + received(rdram, full, 1));
        record("second " + received(rdram, full, 0));
        park(rdram);
    });
    // The root plays the game's idle thread: priority 0, then the idle loop.
    std::uint32_t idle = define_thread(10, [&](std::uint8_t* rdram) {
        create(receiver);
        start_thread(rdram, receiver); // runs and blocks on `wake`
        change_thread_priority(rdram, 0, 0);
        run_idle_loop(rdram);
    });
    start_root(idle);

    post_external_message(full, 200, false, GetParam().event);
    if (GetParam().held) {
        // The idle loop does not spin on the held message: it waits for a new
        // message for a back-off time that doubles up to 16 ms, trying the
        // held one again after each.
        // (The thread-cleanup thread polls on the same clock: only the idle
        // thread's waits count here. It is the second thread defined, id 2.)
        const std::string idle_name = "Game Thread 2";
        std::uint64_t deadline = clock.now_ns();
        for (const std::uint64_t backoff : {1 * ms, 2 * ms, 4 * ms, 8 * ms, 16 * ms, 16 * ms}) {
            deadline += backoff;
            ASSERT_EQ(clock.next_wait_of(idle_name), deadline);
            clock.advance_to(deadline);
        }
        ASSERT_EQ(clock.next_wait_of(idle_name), deadline + 16 * ms);
    }
    // A message that fits wakes the receiver through the idle loop.
    post_external_message(wake, 7, false, ExternalEvent::Vi);
    await_park();

    EXPECT_THAT(trace(), ElementsAre("woken by 7", "first 100", GetParam().held ? "second 200" : "second none"));
    EXPECT_EQ(clock.pending_waits_of("Game Thread 2"), 0u);
    EXPECT_EQ(nucleon::test_hooks::held_message_count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(EventKinds, MessageForAFullQueue,
    ::testing::Values(FullQueueCase {"Timer", ExternalEvent::Timer, true}, FullQueueCase {"Dp", ExternalEvent::Dp, true},
        FullQueueCase {"Vi", ExternalEvent::Vi, false}, FullQueueCase {"Pi", ExternalEvent::Pi, false}),
    [](const auto& info) { return std::string(info.param.name); });

using ExternalMessages = GameThreadTest;

TEST_F(ExternalMessages, HeldMessagesAreTriedBeforeNewerOnes) {
    set_message_requeue_flags(program_flags);
    const std::uint32_t q = make_queue(1);
    fill_queue(q, {1});
    post_external_message(q, 2, false, ExternalEvent::Timer);
    deliver_external_messages(rdram_);
    EXPECT_EQ(nucleon::test_hooks::held_message_count(), 1u);

    ASSERT_TRUE(remove_from_queue(rdram_, q, external_out, false));
    post_external_message(q, 3, false, ExternalEvent::Sp);
    deliver_external_messages(rdram_);
    ASSERT_TRUE(remove_from_queue(rdram_, q, external_out, false));
    EXPECT_EQ(talvex::load_u32(rdram_, external_out), 2u);
    EXPECT_EQ(nucleon::test_hooks::held_message_count(), 1u);

    deliver_external_messages(rdram_);
    ASSERT_TRUE(remove_from_queue(rdram_, q, external_out, false));
    EXPECT_EQ(talvex::load_u32(rdram_, external_out), 3u);
    EXPECT_EQ(nucleon::test_hooks::held_message_count(), 0u);
}

TEST_F(ExternalMessages, AnExternalJamGoesInFrontAndWakesTheFirstReceiver) {
    const std::uint32_t q = make_queue(4);
    fill_queue(q, {1, 2});
    std::uint32_t receiver = define_thread(20, [&](std::uint8_t* rdram) {
        // Drain, then wait for more.
        for (int i = 0; i < 4; ++i) {
            record(received(rdram, q, 1));
        }
        park(rdram);
    });
    std::uint32_t idle = define_thread(10, [&](std::uint8_t* rdram) {
        create(receiver);
        start_thread(rdram, receiver);
        change_thread_priority(rdram, 0, 0);
        run_idle_loop(rdram);
    });
    post_external_message(q, 3, true, ExternalEvent::Sp); // pending before anything runs
    start_root(idle);
    post_external_message(q, 4, false, ExternalEvent::Si); // arrives while the receiver waits
    await_park();
    EXPECT_THAT(trace(), ElementsAre("3", "1", "2", "4"));
}

} // namespace
