#pragma once
// Messages from host threads into the game's message queues.
//
// The OS layer's own host threads (video interface, graphics, RSP tasks,
// timers, cartridge DMA completion) produce the console's interrupt messages,
// but they may not touch guest memory while a game thread runs. They post
// into one lock-free external message queue instead; the running game thread
// delivers the pending messages into their guest queues at the start of each
// send, jam and receive, and the idle loop delivers them while every other
// game thread waits.
//
// For each event kind a flag of the runtime start record says what happens to
// a message that finds its queue full: held and tried again at later
// deliveries (1), or dropped (0).

#include "talvex/startup.h"

#include <array>
#include <cstdint>

namespace nucleon {

// One message on its way from a host thread to a guest queue.
struct QueuedMessage {
    std::uint32_t queue;   // console address of the target message queue record
    std::uint32_t message;
    std::uint8_t jam;      // 1: goes in front of the queue's messages
    std::uint8_t requeue;  // 1: held and tried again when the queue is full
};

// Sets, per event kind, whether a message for a full queue is held (1) or
// dropped (0). Called once at runtime start, before any event is posted.
void set_message_requeue_flags(const std::array<std::uint8_t, talvex::external_event_count>& flags);

// Posts `message` for the guest queue at console address `queue`. Any thread;
// never waits, never touches guest memory. `queue` must be a message queue
// record the game registered for the event.
void post_external_message(std::uint32_t queue, std::uint32_t message, bool jam, talvex::ExternalEvent event);
// Posts a message as it stands (the send and jam of a host thread that is not
// a game thread post with requeue 0). Any thread.
void post_queued_message(const QueuedMessage& message);

// Delivers every pending external message into its guest queue; never blocks.
// Messages held for a full queue are tried first, in the order they were
// held, then the newly posted ones. Game threads only (or a host thread while
// no game thread runs).
void deliver_external_messages(std::uint8_t* rdram);

// Waits for an external message and delivers it. While messages are held for
// full queues, each call first tries them again; if none fits, it waits for a
// new message only for a back-off time that doubles from 1 ms up to 16 ms, so
// that a loop calling it does not spin a core while a held message waits for
// room. Game threads only (the idle loop and the idle step).
void await_external_message(std::uint8_t* rdram);

// Back-off of await_external_message while every pending message is held.
inline constexpr std::uint64_t held_retry_first_ns = 1'000'000;
inline constexpr std::uint64_t held_retry_longest_ns = 16'000'000;

namespace test_hooks {
// Number of messages held for full queues.
std::size_t held_message_count();
} // namespace test_hooks

} // namespace nucleon
