#pragma once
// A fixture for scenarios of game threads: small host functions registered at
// one console address serve as the entries of guest threads, each running a
// test-supplied body and recording what it sees into a shared trace.
//
// A scenario starts one root thread from the test thread (as the game's boot
// starts its first thread). It ends when a game thread parks: it tells the
// test thread and waits on its own semaphore, so no game thread runs while the
// test thread inspects guest memory and the trace. Tear-down destroys every
// thread still alive (each one waits on its own semaphore by then), waits for
// the cleanup thread to join them all, and resets the OS layer's state.

#include "nucleon/external_messages.h"
#include "nucleon/message_queue.h"
#include "nucleon/semaphore.h"
#include "nucleon/threads.h"
#include "nucleon/time_source.h"
#include "talvex/guest_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace nucleon::harness {

using Body = std::function<void(std::uint8_t* rdram)>;

// Console addresses the scenarios use: above the 4 MiB the game itself uses
// (code, data, heap, display lists end below 0x80400000), so the game's own
// code can run in a scenario beside them.
inline constexpr std::uint32_t entry_address = 0x807FF000u;  // no code section holds it
inline constexpr std::uint32_t thread_records = 0x80600000u; // 0x40 bytes each
inline constexpr std::uint32_t queue_records = 0x80680000u;  // 0x100 bytes each, slots inside
inline constexpr std::uint32_t stack_tops = 0x80780000u;     // 0x1000 bytes each, growing down

class GameThreadTest : public ::testing::Test {
public:
    void SetUp() override;
    void TearDown() override;

    // Registers code sections and loaded functions before the harness adds its
    // entry: called by SetUp once the function table is empty and guest memory
    // reserved. Nothing by default; a fixture that runs game code registers it
    // here.
    virtual void register_code() {}

    // Defines a guest thread (id = its index + 1) with the given priority and
    // body; returns its record's console address. Nothing is created yet.
    std::uint32_t define_thread(std::int32_t priority, Body body);
    // Creates a defined thread; called from the running game thread (or from
    // the test thread before the scenario starts).
    void create(std::uint32_t thread);
    // Creates a defined thread and starts it from the test thread, which
    // lets it run at once; then returns.
    void start_root(std::uint32_t root);
    // Waits until a game thread parks (fails the test after 30 s).
    void await_park();
    // start_root, then await_park.
    void run(std::uint32_t root) {
        start_root(root);
        await_park();
    }

    // Called by a body: ends the scenario (see the file comment). Never
    // returns; tear-down unwinds the thread.
    [[noreturn]] void park(std::uint8_t* rdram);

    // A message queue record with `capacity` slots, empty.
    std::uint32_t make_queue(std::int32_t capacity);
    // Fills a queue record directly: `messages` from slot 0, first slot 0.
    void fill_queue(std::uint32_t queue, const std::vector<std::uint32_t>& messages);
    std::int32_t valid_count(std::uint32_t queue) const { return talvex::load_s32(rdram_, queue + guest_message_queue::valid_count); }

    void record(const std::string& line);
    std::vector<std::string> trace();
    // Index (+1) of the thread at a record address, as "T<n>" names in traces.
    std::string name_of(std::uint32_t thread) const;

    talvex::GuestMemory memory_;
    std::uint8_t* rdram_ = nullptr;

private:
    friend void harness_entry(std::uint8_t* rdram, cpu_context* ctx);

    struct Actor {
        std::uint32_t record;
        std::int32_t priority;
        Body body;
        bool created = false;
    };
    std::deque<Actor> actors_; // stable references: bodies run while others are defined
    std::uint32_t queues_made_ = 0;
    LightweightSemaphore parked_;
    std::mutex trace_mutex_;
    std::vector<std::string> trace_;
};

// The register context a thread's entry received (valid inside its body).
cpu_context* entry_context();

} // namespace nucleon::harness
