#pragma once
// The console OS calls of the engine base's threads (controllers, task
// scheduler, graphics client), each through the SDK routine's address as the
// game's own calls go: the runtime's replacement answers, or a mod's hook on
// it. The calling routine has set up its own guest stack frame.
#include "translated/game/routines.h"

#include "talvex/translated.h"

#include <cstdint>

namespace korvalis::os {

// Flags of the message calls.
inline constexpr std::uint32_t no_block = 0;
inline constexpr std::uint32_t block = 1;

inline void create_queue(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t queue, std::uint32_t messages, std::uint32_t capacity) {
    talvex::call(rdram, ctx, by_address::guest_create_message_queue, queue, messages, capacity);
}

// 0, or -1 when a call without blocking found the queue full.
inline std::int32_t send(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t queue, std::uint32_t message, std::uint32_t flags) {
    return talvex::call(rdram, ctx, by_address::guest_send_message, queue, message, flags).v0_s32();
}

// The message goes to the guest word `out` (0: dropped). 0, or -1 when a call
// without blocking found the queue empty.
inline std::int32_t receive(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t queue, std::uint32_t out, std::uint32_t flags) {
    return talvex::call(rdram, ctx, by_address::guest_receive_message, queue, out, flags).v0_s32();
}

// Creates a game thread and starts it (a thread that outranks the caller runs
// at once). Needs two outgoing argument slots: its own frame provides them.
inline void start_thread(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t record, std::uint32_t id, std::uint32_t entry,
    std::uint32_t argument, std::uint32_t stack_top, std::uint32_t priority) {
    talvex::GuestStackFrame frame(rdram, ctx, 0, 2);
    frame.call(by_address::guest_create_thread, record, id, entry, argument, stack_top, priority);
    frame.call(by_address::guest_start_thread, record);
}

} // namespace korvalis::os
