#pragma once
// The game's message queues: records in guest memory on which game threads
// send, jam (send to the front) and receive, blocking and waking each other
// through the thread lists of threads.h.
//
// Only the running game thread reads or writes queue records and thread
// lists, so nothing here locks. Host threads that are not game threads reach
// the queues only through the external message queue (external_messages.h).

#include <cstdint>

namespace nucleon {

// Guest message queue record (24 bytes). The slots form a ring: the messages
// are at slots first, first + 1, ... (mod capacity).
namespace guest_message_queue {
inline constexpr std::uint32_t receivers = 0x00;   // head of the threads waiting for a message (list id Q)
inline constexpr std::uint32_t senders = 0x04;     // head of the threads waiting for room (list id Q + 4)
inline constexpr std::uint32_t valid_count = 0x08; // s32: messages held
inline constexpr std::uint32_t first = 0x0C;       // s32: slot of the oldest message
inline constexpr std::uint32_t capacity = 0x10;    // s32: number of slots
inline constexpr std::uint32_t messages = 0x14;    // console address of the slot array (32-bit messages)
inline constexpr std::uint32_t size = 0x18;
} // namespace guest_message_queue

// Puts `message` into the queue at console address `queue`: in front of the
// others when `jam`, else behind them. When the queue is full, returns false
// unless `block`, in which case the calling game thread waits in the queue's
// senders list until there is room. Wakes the first waiting receiver into the
// run queue (never hands over).
bool insert_into_queue(std::uint8_t* rdram, std::uint32_t queue, std::uint32_t message, bool jam, bool block);

// Takes the oldest message and writes it to the guest word at `message_out`
// (unless 0). When the queue is empty, returns false unless `block`, in which
// case the calling game thread waits in the receivers list until a message
// arrives. Wakes the first waiting sender into the run queue (never hands
// over).
bool remove_from_queue(std::uint8_t* rdram, std::uint32_t queue, std::uint32_t message_out, bool block);

// Back ends of the game's send, jam and receive. `flags` 1 asks to block, any
// other value not to. On a game thread: delivers pending external messages,
// inserts or removes, then hands over if a woken thread outranks the caller;
// returns 0, or -1 when a non-blocking call found the queue full (send, jam)
// or empty (receive). On another host thread, send and jam post the message
// to the external queue (dropped if the queue is full on delivery) and
// return 0.
std::int32_t post_message(std::uint8_t* rdram, std::uint32_t queue, std::uint32_t message, std::int32_t flags);
std::int32_t post_message_front(std::uint8_t* rdram, std::uint32_t queue, std::uint32_t message, std::int32_t flags);
std::int32_t take_message(std::uint8_t* rdram, std::uint32_t queue, std::uint32_t message_out, std::int32_t flags);

} // namespace nucleon
