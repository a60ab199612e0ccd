/*
 * Gives all scenario threads one shared entry function, which takes an index from a0 and runs the
 * body stored under it in the running fixture. That index also fixes a thread's record address, id
 * and stack. A thread has to be defined before it is created, and created before it is started.
 * The test thread should wait for a park before it reads guest memory or the trace.
 */
#include "game_thread_harness.h"
#include "nucleon/runtime_state.h"
#include "owner_reset.h"
#include "talvex/game_registry.h"

#include "talvex/overlays.h"
#include "talvex/run_state.h"
#include "talvex/translated.h"

#include <chrono>

namespace nucleon::harness {

namespace {
GameThreadTest* g_test = nullptr; // the running fixture; entries find their bodies through it
// Set when a thread enters through the harness entry, and null on a thread that never did, such as
// the test thread.
thread_local cpu_context* t_entry_context = nullptr;
} // namespace

cpu_context* entry_context() {
    return t_entry_context;
}

// The one host function registered as every scenario thread's entry: a0 holds
// the index of the thread's body.
void harness_entry(std::uint8_t* rdram, cpu_context* ctx) {
    t_entry_context = ctx;
    g_test->actors_.at(talvex::a0(ctx)).body(rdram);
}

void GameThreadTest::SetUp() {
    memory_ = talvex::GuestMemory::reserve();
    ASSERT_TRUE(memory_);
    rdram_ = memory_.rdram();
    g_test = this;
    talvex_test::reset_process_owners();
    register_code();
    talvex::overlays::add_loaded_function(static_cast<std::int32_t>(entry_address), harness_entry);
    talvex::set_selected_game("test-game", "");
    launch_cleanup_thread();
}

void GameThreadTest::TearDown() {
    // Every thread still alive waits on its own semaphore now (parked, ready,
    // waiting in a queue, or never started): destroy them all.
    for (const Actor& a : actors_) {
        // A thread that was only defined has no record to look up, and one with no context left
        // has nothing to destroy.
        if (a.created && thread_context(rdram_, a.record) != nullptr) {
            destroy_thread(rdram_, a.record);
        }
    }
    // The fixture pointer and process-wide state stay in place until no thread context is alive,
    // because the threads still use them while unwinding.
    test_hooks::await_live_thread_contexts(0);
    join_cleanup_thread();
    talvex_test::reset_process_owners();
    g_test = nullptr;
}

std::uint32_t GameThreadTest::define_thread(std::int32_t priority, Body body) {
    const auto index = static_cast<std::uint32_t>(actors_.size());
    actors_.push_back(Actor {thread_records + 0x40u * index, priority, std::move(body)});
    return actors_.back().record;
}

void GameThreadTest::create(std::uint32_t thread) {
    const std::uint32_t index = (thread - thread_records) / 0x40u;
    Actor& a = actors_.at(index);
    a.created = true;
    // For index 2 the id is 3, a0 is 2 and the stack top is 0x8077E000.
    spawn_os_thread(rdram_, a.record, static_cast<std::int32_t>(index + 1), entry_address, index, stack_tops - 0x1000u * index, a.priority);
}

void GameThreadTest::start_root(std::uint32_t root) {
    create(root);
    start_thread(rdram_, root);
}

void GameThreadTest::await_park() {
    ASSERT_TRUE(parked_.wait_for(std::chrono::seconds(30))) << "no game thread parked";
}

void GameThreadTest::park(std::uint8_t* rdram) {
    NucleonThreadContext* own = thread_context(rdram, current_os_thread());
    parked_.signal();
    // Waits again after any resume, so another thread waking this one cannot make it return into
    // its body.
    for (;;) {
        block_until_resumed(rdram, own);
    }
}

std::uint32_t GameThreadTest::make_queue(std::int32_t capacity) {
    // Queue 1 lies at 0x80680100. Its slots start 0x20 bytes in, which leaves room for 56 messages
    // before the next record.
    const std::uint32_t q = queue_records + 0x100u * queues_made_++;
    for (std::uint32_t off = 0; off < 0x10; off += 4) {
        talvex::store_u32(rdram_, q + off, 0);
    }
    talvex::store_u32(rdram_, q + guest_message_queue::capacity, static_cast<std::uint32_t>(capacity));
    talvex::store_u32(rdram_, q + guest_message_queue::messages, q + 0x20);
    return q;
}

// Writes the record directly and wakes no waiting thread. The capacity is not consulted, so the
// messages must fit the queue.
void GameThreadTest::fill_queue(std::uint32_t queue, const std::vector<std::uint32_t>& messages) {
    const std::uint32_t slots = talvex::load_u32(rdram_, queue + guest_message_queue::messages);
    for (std::size_t i = 0; i < messages.size(); ++i) {
        talvex::store_u32(rdram_, slots + 4u * static_cast<std::uint32_t>(i), messages[i]);
    }
    talvex::store_u32(rdram_, queue + guest_message_queue::first, 0);
    talvex::store_u32(rdram_, queue + guest_message_queue::valid_count, static_cast<std::uint32_t>(messages.size()));
}

void GameThreadTest::record(const std::string& line) {
    std::lock_guard lock(trace_mutex_);
    trace_.push_back(line);
}

std::vector<std::string> GameThreadTest::trace() {
    // The copy is made under the lock, so the caller can read it while threads go on recording.
    std::lock_guard lock(trace_mutex_);
    return trace_;
}

std::string GameThreadTest::name_of(std::uint32_t thread) const {
    return "T" + std::to_string((thread - thread_records) / 0x40u + 1);
}

} // namespace nucleon::harness
