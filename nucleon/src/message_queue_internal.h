#pragma once
// Between guest message queues and the delivery of external messages.

#include <cstdint>

namespace nucleon {

// True when the queue record at `queue` holds fewer messages than it has slots.
bool queue_has_room(std::uint8_t* rdram, std::uint32_t queue);
// Stores a message into a queue that has room: in front (jam) or behind.
void place_message(std::uint8_t* rdram, std::uint32_t queue, std::uint32_t message, bool jam);
// Moves the first thread of a waiting list (if any) into the run queue.
void wake_first_waiter(std::uint8_t* rdram, std::uint32_t list);

} // namespace nucleon
