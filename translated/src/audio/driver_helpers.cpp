// The sound driver's shared host-side helpers (audio/driver.h).
#include "audio/driver.h"

#include "translated/game/routines.h"

#include "talvex/arith.h"
#include "talvex/overlays.h"
#include "talvex/translated.h"

using namespace talvex;
using namespace korvalis::game::audio;

namespace korvalis::audio::driver {

// Holds the sound lock for the object's lifetime, so code that returns early from a locked block
// still unlocks through the destructor.
LockScope::LockScope(std::uint8_t* rdram, cpu_context* ctx) : rdram_(rdram), ctx_(ctx) {
    call(rdram_, ctx_, sound_lock);
}

LockScope::~LockScope() {
    call(rdram_, ctx_, sound_unlock);
}

// Gathers seven bits per byte, highest group first, until a byte below 0x80 ends the number: 0x81
// 0x48 gives (1 << 7) | 0x48 = 200. Returns the address just past the last byte read.
std::uint32_t read_quantity(std::uint8_t* rdram, std::uint32_t address, std::uint32_t& value) {
    std::uint32_t v = 0;
    for (std::uint32_t n = 0; n < max_quantity_bytes; ++n) {
        const std::uint32_t b = load_u8(rdram, address + n);
        v = (v << 7) | (b & 0x7Fu);
        if (b < 0x80u) {
            value = v;
            return address + n + 1;
        }
    }
    // With the top bit set in every byte up to the limit, reading stops here and the value
    // gathered so far stands.
    value = v;
    return address + max_quantity_bytes;
}

namespace {

// Moves the channel's stream past the event of type `type` at its stream
// position and reads the delta time that follows it.
void advance_stream(std::uint8_t* rdram, std::uint32_t channel, std::uint32_t type) {
    // The stream position must still be at the event's type byte, since the table's length is
    // counted from there.
    const std::uint32_t next = load_u32(rdram, channel + sound_channel::stream_pos) + load_u8(rdram, event_length_table + type);
    std::uint32_t delta = 0;
    const std::uint32_t after = read_quantity(rdram, next, delta);
    store_u32(rdram, channel + sound_channel::delta, delta);
    store_u32(rdram, channel + sound_channel::stream_pos, after);
}

} // namespace

void dispatch_event(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t channel) {
    const std::uint32_t type = load_u8(rdram, load_u32(rdram, channel + sound_channel::stream_pos));
    if (type >= event::first_type_event && type <= event::last_type_event) {
        // The handler runs before the stream moves, so it finds the position still at its own
        // event.
        call_type_entry(rdram, ctx, channel, type);
        advance_stream(rdram, channel, type);
        return;
    }
    if (type >= event::first_common && type <= event::last_common) {
        const std::uint32_t handler = load_u32(rdram, common_event_table + 4 * (type - event::first_common));
        call(rdram, ctx, get_function(static_cast<std::int32_t>(handler)), channel);
        const std::uint8_t flags = load_u8(rdram, channel + sound_channel::flags);
        // A handler that moved the stream itself sets this flag. Advancing as well would skip data
        // at the new position, and leaving the flag set would keep the next common event from
        // advancing.
        if ((flags & channel_flag::repositioned) != 0) {
            store_u8(rdram, channel + sound_channel::flags, static_cast<std::uint8_t>(flags & ~channel_flag::repositioned));
            return;
        }
        advance_stream(rdram, channel, type);
        return;
    }
    // A type outside both ranges is treated as a stop event, and the stream stays where it is.
    const std::uint32_t stop = load_u32(rdram, common_event_table + 4 * (event::stop_instance - event::first_common));
    call(rdram, ctx, get_function(static_cast<std::int32_t>(stop)), channel);
}

// Computes tempo * division / 60 / rate in 16.16 fixed point, dropping the fraction at each
// division. Tempo 120, division 480 and rate 60 give 1048576, which is 16.0.
std::uint32_t stream_increment(std::uint32_t rate, std::uint32_t division, std::uint32_t tempo) {
    // Only the low 16 bits count, and they are sign-extended: 0x8000 and above become huge
    // unsigned factors.
    const auto wide = [](std::uint32_t v) { return static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int16_t>(v))); };
    std::uint64_t x = wide(tempo) * 65536u;
    x *= wide(division);
    x = div_u64(x, 60).quotient;
    x = div_u64(x, wide(rate)).quotient;
    return static_cast<std::uint32_t>(x);
}

// Pushes the type first, then the arguments in list order; the command's handler must pop them in
// that same order and with the same sizes.
void queue_command(std::uint8_t* rdram, cpu_context* ctx, std::uint8_t type, std::initializer_list<QueuedArg> args) {
    GuestStackFrame frame(rdram, ctx, 8);
    call(rdram, ctx, command_push, std::uint32_t {type});
    for (const QueuedArg& arg : args) {
        if (arg.bytes == 1) {
            store_u8(rdram, frame.data(), static_cast<std::uint8_t>(arg.value));
        } else {
            store_u32(rdram, frame.data(), arg.value);
        }
        call(rdram, ctx, command_push_args, frame.data(), arg.bytes);
    }
}

std::uint32_t pop_command_arg(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t bytes) {
    GuestStackFrame frame(rdram, ctx, 8);
    // Cleared first so that a byte the pop leaves unwritten reads as 0 instead of old stack
    // contents.
    store_u32(rdram, frame.data(), 0);
    call(rdram, ctx, command_pop_args, frame.data(), bytes);
    return bytes == 1 ? load_u8(rdram, frame.data()) : load_u32(rdram, frame.data());
}

// Works bytewise, so address and count need no alignment. Loading a bank clears its block this way
// before laying out the tables, which leaves the in-use flags at 0.
void clear_guest_bytes(std::uint8_t* rdram, std::uint32_t address, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        store_u8(rdram, address + i, 0);
    }
}

} // namespace korvalis::audio::driver
