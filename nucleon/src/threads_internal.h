#pragma once
// Between the parts of the game-thread machinery inside the OS layer.

#include "nucleon/threads.h"
#include "talvex/guest_memory.h"

#include <cstdint>
#include <cstring>

namespace nucleon {

// ---- Thread record fields ------------------------------------------------------

inline std::uint32_t record_next(std::uint8_t* rdram, std::uint32_t t) { return talvex::load_u32(rdram, t + guest_thread::next); }
inline void set_record_next(std::uint8_t* rdram, std::uint32_t t, std::uint32_t v) { talvex::store_u32(rdram, t + guest_thread::next, v); }
inline std::int32_t record_priority(std::uint8_t* rdram, std::uint32_t t) { return talvex::load_s32(rdram, t + guest_thread::priority); }
inline void set_record_priority(std::uint8_t* rdram, std::uint32_t t, std::int32_t v) {
    talvex::store_u32(rdram, t + guest_thread::priority, static_cast<std::uint32_t>(v));
}
inline std::uint32_t record_queue(std::uint8_t* rdram, std::uint32_t t) { return talvex::load_u32(rdram, t + guest_thread::queue); }
inline void set_record_queue(std::uint8_t* rdram, std::uint32_t t, std::uint32_t v) { talvex::store_u32(rdram, t + guest_thread::queue, v); }
inline std::uint16_t record_flags(std::uint8_t* rdram, std::uint32_t t) { return talvex::load_u16(rdram, t + guest_thread::flags); }
inline void set_record_flags(std::uint8_t* rdram, std::uint32_t t, std::uint16_t v) { talvex::store_u16(rdram, t + guest_thread::flags, v); }

// The context pointer is the runtime's own 8 bytes: stored in host order, as
// one host value, at the two words from offset 0x20.
inline void set_record_context(std::uint8_t* rdram, std::uint32_t t, NucleonThreadContext* context) {
    std::memcpy(talvex::host_ptr(rdram, t + guest_thread::context), &context, sizeof context);
}

// ---- Cleanup --------------------------------------------------------------------

// Counts a new context (for the test hooks' view of live contexts).
void count_new_context();
// Hands an ended thread's context to the cleanup thread. Any thread.
void queue_for_cleanup(NucleonThreadContext* context);

} // namespace nucleon
