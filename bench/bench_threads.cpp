// Game-thread hand-overs and external messages against the obvious standard
// alternatives:
// - handover: a round trip between two game threads (a send that readies the
//   other thread, a blocking receive that hands the processor to it, and back)
//   against a std::mutex + std::condition_variable ping-pong between two host
//   threads;
// - external: messages posted by a host thread and delivered into a guest
//   message queue by the consumer, against a bare BlockingConcurrentQueue
//   carrying the same records.
#include "nucleon/external_messages.h"
#include "nucleon/message_queue.h"
#include "nucleon/runtime_state.h"
#include "nucleon/semaphore.h"
#include "nucleon/threads.h"
#include "talvex/guest_memory.h"
#include "talvex/overlays.h"
#include "talvex/run_state.h"
#include "talvex/translated.h"

#include <benchmark/benchmark.h>
#include <concurrentqueue/blockingconcurrentqueue.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace nucleon;

// ---- Hand-over round trip ------------------------------------------------------------

constexpr std::uint32_t entry_address = 0x80010000u;
// The three thread structures sit 0x40 bytes apart in guest memory and the two queues below 0x100
// apart, so none of these start addresses overlap.
constexpr std::uint32_t ping_thread = 0x80200000u;
constexpr std::uint32_t pong_thread = 0x80200040u;
constexpr std::uint32_t root_thread = 0x80200080u;
constexpr std::uint32_t to_ping = 0x80300000u;
constexpr std::uint32_t to_pong = 0x80300100u;

// Guest entry functions receive only rdram and ctx, so the timed state and the completion signal
// reach them through the global g_run.
struct HandoverRun {
    benchmark::State* state = nullptr;
    LightweightSemaphore done;
};
HandoverRun* g_run = nullptr;

// The first four words are cleared before the two fields are set, so the clearing can't wipe them.
// The message buffer starts 0x20 bytes after the queue itself: for to_ping at 0x80300000 that is
// 0x80300020.
void make_queue(std::uint8_t* rdram, std::uint32_t q, std::int32_t capacity) {
    for (std::uint32_t off = 0; off < 0x10; off += 4) {
        talvex::store_u32(rdram, q + off, 0);
    }
    talvex::store_u32(rdram, q + guest_message_queue::capacity, static_cast<std::uint32_t>(capacity));
    talvex::store_u32(rdram, q + guest_message_queue::messages, q + 0x20);
}

// The context is looked up before the signal, because the host thread starts tearing the threads
// down once it wakes. The loop blocks again after any resume, so the function never returns and
// the cases in handover_entry that end with it can't fall through.
[[noreturn]] void park(std::uint8_t* rdram) {
    NucleonThreadContext* own = thread_context(rdram, current_os_thread());
    g_run->done.signal();
    for (;;) {
        block_until_resumed(rdram, own);
    }
}

// a0 selects the role: 0 ping (runs the timed loop), 1 pong, 2 root.
void handover_entry(std::uint8_t* rdram, cpu_context* ctx) {
    switch (talvex::a0(ctx)) {
    case 0:
        // The timed loop runs on the ping game thread while the host thread that owns the state
        // waits on done. One iteration posts 1 to to_pong, then blocks on to_ping until pong has
        // answered with 2.
        for (auto _ : *g_run->state) {
            post_message(rdram, to_pong, 1, 1);
            take_message(rdram, to_ping, 0, 1);
        }
        park(rdram);
    case 1:
        // Pong has no exit of its own: after the last round trip it is blocked in take_message,
        // and the host destroys it there.
        for (;;) {
            take_message(rdram, to_pong, 0, 1);
            post_message(rdram, to_ping, 2, 1);
        }
    default:
        // The fifth argument arrives as a0 and picks the role, 1 for pong and 0 for ping. Both get
        // priority 10 against the root's 20, so the root can start the pair before it drops itself
        // to 1, below both.
        spawn_os_thread(rdram, pong_thread, 2, entry_address, 1, 0x80401000u, 10);
        spawn_os_thread(rdram, ping_thread, 1, entry_address, 0, 0x80400000u, 10);
        start_thread(rdram, pong_thread);
        start_thread(rdram, ping_thread);
        change_thread_priority(rdram, 0, 1); // ping runs first (started last)
        park(rdram);                          // reached only if both block for good
    }
}

// Google Benchmark may call this several times with growing iteration counts, so each call builds
// the whole runtime and takes it down again.
void handover_game_threads(benchmark::State& state) {
    auto memory = talvex::GuestMemory::reserve();
    std::uint8_t* rdram = memory.rdram();
    talvex::overlays::add_loaded_function(static_cast<std::int32_t>(entry_address), handover_entry);
    talvex::set_selected_game("bench", "");
    make_queue(rdram, to_ping, 1);
    make_queue(rdram, to_pong, 1);
    launch_cleanup_thread();

    HandoverRun run;
    run.state = &state;
    // Must be set before the root thread starts, since the game threads read g_run without
    // checking it. run lives on this stack, which is why the function waits for done before going
    // on.
    g_run = &run;
    spawn_os_thread(rdram, root_thread, 3, entry_address, 2, 0x80402000u, 20);
    start_thread(rdram, root_thread);
    run.done.wait();

    // A thread without a context is skipped, so only those still present are destroyed.
    for (std::uint32_t t : {ping_thread, pong_thread, root_thread}) {
        if (thread_context(rdram, t) != nullptr) {
            destroy_thread(rdram, t);
        }
    }
    // The order matters: the thread contexts go first, then the cleanup thread is joined, and only
    // then is the shared runtime state reset for the next call.
    test_hooks::await_live_thread_contexts(0);
    join_cleanup_thread();
    test_hooks::reset_runtime_state();
    g_run = nullptr;
}

// The turn variable carries the hand-over: the timed side sets it to 1 and waits for 0, the
// partner waits for 1 and sets it back to 0. Waiting releases the mutex, which lets the other side
// in.
void handover_mutex_condvar(benchmark::State& state) {
    std::mutex mutex;
    std::condition_variable cv;
    int turn = 0; // 1: the partner's turn
    bool stop = false;
    std::thread partner([&] {
        std::unique_lock lock(mutex);
        for (;;) {
            // The predicate is tested before sleeping, so a turn set before the partner first gets
            // the mutex isn't lost, and a spurious wake-up goes back to sleep.
            cv.wait(lock, [&] { return turn == 1 || stop; });
            if (stop) {
                return;
            }
            turn = 0;
            cv.notify_all();
        }
    });
    for (auto _ : state) {
        std::unique_lock lock(mutex);
        turn = 1;
        cv.notify_all();
        cv.wait(lock, [&] { return turn == 0; });
    }
    {
        // Setting stop under the mutex keeps it from slipping in between the partner's test of the
        // predicate and its sleep, where the notification would be missed and join would hang.
        std::lock_guard lock(mutex);
        stop = true;
    }
    cv.notify_all();
    partner.join();
}

// Real time is used because much of each round trip runs on, or waits for, another thread, which
// the CPU time of the calling thread would not show.
BENCHMARK(handover_game_threads)->Name("handover/game_threads")->UseRealTime();
BENCHMARK(handover_mutex_condvar)->Name("handover/mutex_condvar")->UseRealTime();

// ---- External messages ------------------------------------------------------------------

constexpr int batch = 256;
constexpr std::uint32_t target = 0x80300000u;

// A host thread that posts one batch each time it is told to.
class Producer {
public:
    template <class Post>
    explicit Producer(Post post) : thread_([this, post] {
          for (;;) {
              go_.wait();
              if (stop_.load()) {
                  return;
              }
              for (int i = 0; i < batch; ++i) {
                  post(static_cast<std::uint32_t>(i));
              }
          }
      }) {}
    // stop_ is stored before the signal, so the woken thread sees it and returns instead of
    // posting another batch. Batches signalled but not yet begun are dropped.
    ~Producer() {
        stop_.store(true);
        go_.signal();
        thread_.join();
    }
    void post_batch() { go_.signal(); }

private:
    LightweightSemaphore go_;
    std::atomic<bool> stop_ {false};
    // Declared last so that go_ and stop_ are constructed before the thread starts to use them.
    std::thread thread_;
};

void external_post_and_deliver(benchmark::State& state) {
    auto memory = talvex::GuestMemory::reserve();
    std::uint8_t* rdram = memory.rdram();
    make_queue(rdram, target, batch);
    test_hooks::reset_runtime_state();
    Producer producer([](std::uint32_t m) { post_external_message(target, m, false, talvex::ExternalEvent::Vi); });
    // Each iteration releases the producer once and then makes one await call per message, 256 in
    // all, so posting and delivery overlap on two threads.
    for (auto _ : state) {
        producer.post_batch();
        for (int i = 0; i < batch; ++i) {
            await_external_message(rdram);
        }
        // Nothing takes the messages out of the guest queue, so its count is set back to 0 by
        // hand. Otherwise the next batch would meet a queue with 256 of 256 places filled.
        talvex::store_u32(rdram, target + guest_message_queue::valid_count, 0);
    }
    state.SetItemsProcessed(state.iterations() * batch);
}

void external_blocking_concurrent_queue(benchmark::State& state) {
    moodycamel::BlockingConcurrentQueue<QueuedMessage> queue;
    std::uint32_t slots[batch];
    // The lambda refers to queue, so the producer is declared after it: it is destroyed first,
    // joining its thread while the queue still exists.
    Producer producer([&](std::uint32_t m) { queue.enqueue(QueuedMessage {target, m, 0, 0}); });
    for (auto _ : state) {
        producer.post_batch();
        for (int i = 0; i < batch; ++i) {
            QueuedMessage m;
            queue.wait_dequeue(m);
            slots[i] = m.message;
        }
        // Makes the stored messages count as used, so the compiler can't drop the copies into
        // slots.
        benchmark::DoNotOptimize(slots);
    }
    state.SetItemsProcessed(state.iterations() * batch);
}

BENCHMARK(external_post_and_deliver)->Name("external/post_and_deliver")->UseRealTime();
BENCHMARK(external_blocking_concurrent_queue)->Name("external/blocking_concurrent_queue")->UseRealTime();

// The same on one thread: a batch posted, then delivered; the cost of the
// queue operations alone, without the hand-off between cores.
void external_one_thread_post_and_deliver(benchmark::State& state) {
    auto memory = talvex::GuestMemory::reserve();
    std::uint8_t* rdram = memory.rdram();
    make_queue(rdram, target, batch);
    test_hooks::reset_runtime_state();
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i) {
            post_external_message(target, static_cast<std::uint32_t>(i), false, talvex::ExternalEvent::Vi);
        }
        deliver_external_messages(rdram);
        // Empties the queue for the next batch, as in external_post_and_deliver.
        talvex::store_u32(rdram, target + guest_message_queue::valid_count, 0);
    }
    state.SetItemsProcessed(state.iterations() * batch);
}

void external_one_thread_blocking_concurrent_queue(benchmark::State& state) {
    moodycamel::BlockingConcurrentQueue<QueuedMessage> queue;
    std::uint32_t slots[batch];
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i) {
            queue.enqueue(QueuedMessage {target, static_cast<std::uint32_t>(i), 0, 0});
        }
        for (int i = 0; i < batch; ++i) {
            QueuedMessage m;
            // The whole batch was enqueued on this same thread beforehand, so the call always
            // finds a record and never has to sleep.
            queue.wait_dequeue(m);
            slots[i] = m.message;
        }
        benchmark::DoNotOptimize(slots);
    }
    state.SetItemsProcessed(state.iterations() * batch);
}

// These two keep the default CPU time, as all the posting and receiving happens on the calling
// thread.
BENCHMARK(external_one_thread_post_and_deliver)->Name("external_one_thread/post_and_deliver");
BENCHMARK(external_one_thread_blocking_concurrent_queue)->Name("external_one_thread/blocking_concurrent_queue");

} // namespace
