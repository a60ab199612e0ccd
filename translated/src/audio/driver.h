#pragma once
// Host-side helpers the sound driver's routines share: the driver lock as a
// scope, the walks over the sound instances and over an instance's channel
// list, calls into a channel type's handler table, the variable-length
// quantity reader and the dispatch rule of one event of a channel's stream.
// All of it works on the driver's records in guest memory
// (translated/game/audio.h).

#include "translated/game/audio.h"

#include "talvex/cpu_context.h"
#include "talvex/guest_memory.h"
#include "talvex/overlays.h"
#include "talvex/translated.h"

#include <cstdint>
#include <initializer_list>

namespace korvalis::audio::driver {

namespace ga = korvalis::game::audio;

// sound_lock for the life of the scope, sound_unlock at its end.
class LockScope {
public:
    LockScope(std::uint8_t* rdram, cpu_context* ctx);
    ~LockScope();
    LockScope(const LockScope&) = delete;
    LockScope& operator=(const LockScope&) = delete;

private:
    std::uint8_t* rdram_;
    cpu_context* ctx_;
};

// A configuration word (its record offset, driver_config::...).
inline std::uint32_t config(std::uint8_t* rdram, std::uint32_t field) {
    return talvex::load_u32(rdram, ga::driver_config::global(field));
}

inline bool bank_is_loaded(std::uint8_t* rdram) {
    return talvex::load_u32(rdram, ga::bank_loaded) != 0;
}

// A sound instance's flag byte (instance_flag::...).
inline std::uint8_t instance_flags(std::uint8_t* rdram, std::uint32_t instance) {
    return talvex::load_u8(rdram, instance + ga::sound_instance::flags);
}

// The instance walk: visits the instance records in index order up to the
// low byte of the instance count, calling visit(instance, index) for each
// one in use, and stops once as many in-use records were met as the state
// counted before the walk (at once when it counted none).
template <class Visit>
void for_each_instance(std::uint8_t* rdram, Visit&& visit) {
    using namespace ga;
    std::uint32_t remaining = talvex::load_u8(rdram, driver_state_record + driver_state::instances_in_use);
    if (remaining == 0) {
        return;
    }
    const std::uint32_t base = talvex::load_u32(rdram, driver_state_record + driver_state::instances);
    const std::uint32_t count = config(rdram, driver_config::instance_count) & 0xFFu;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t instance = base + sound_instance::size * i;
        if ((talvex::load_u8(rdram, instance + sound_instance::flags) & instance_flag::in_use) == 0) {
            continue;
        }
        visit(instance, i);
        if (--remaining == 0) {
            return;
        }
    }
}

// The channel-list walk of one instance: its list positions in order,
// skipping empty ones (0xFF), calling visit(channel) for each listed
// channel and stopping after as many as the instance's channel total said
// before the walk.
template <class Visit>
void for_each_listed_channel(std::uint8_t* rdram, std::uint32_t instance, Visit&& visit) {
    using namespace ga;
    std::uint32_t remaining = talvex::load_u8(rdram, instance + sound_instance::channel_total);
    if (remaining == 0) {
        return;
    }
    const std::uint32_t list = talvex::load_u32(rdram, instance + sound_instance::channel_list);
    const std::uint32_t length = talvex::load_u8(rdram, driver_state_record + driver_state::channel_list_len);
    const std::uint32_t channels = talvex::load_u32(rdram, driver_state_record + driver_state::channels);
    for (std::uint32_t p = 0; p < length; ++p) {
        const std::uint32_t index = talvex::load_u8(rdram, list + p);
        if (index == 0xFFu) {
            continue;
        }
        visit(channels + sound_channel::size * index);
        if (--remaining == 0) {
            return;
        }
    }
}

// The console address of entry `slot` of the handler table of the
// channel's type.
inline std::uint32_t type_entry(std::uint8_t* rdram, std::uint32_t channel, std::uint32_t slot) {
    const std::uint32_t type = talvex::load_u8(rdram, channel + ga::sound_channel::type);
    const std::uint32_t table = talvex::load_u32(rdram, ga::channel_type_table + 4 * type);
    return talvex::load_u32(rdram, table + 4 * slot);
}

// Runs entry `slot` of the channel type's handler table with the channel.
// (Inline, as deliver_event: the volume commands run them once for every
// channel of the kind, thousands of times a frame.)
inline void call_type_entry(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t channel, std::uint32_t slot) {
    talvex::call(rdram, ctx, get_function(static_cast<std::int32_t>(type_entry(rdram, channel, slot))), channel);
}

// Runs `event` (a console address holding the event's bytes) on the channel
// through the handler of its type, as if it stood at the channel's stream
// position; the stream position is put back afterwards.
inline void deliver_event(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t channel, std::uint32_t event) {
    const std::uint32_t saved = talvex::load_u32(rdram, channel + ga::sound_channel::stream_pos);
    talvex::store_u32(rdram, channel + ga::sound_channel::stream_pos, event);
    call_type_entry(rdram, ctx, channel, talvex::load_u8(rdram, event));
    talvex::store_u32(rdram, channel + ga::sound_channel::stream_pos, saved);
}

// The variable-length quantity at `address` (7 bits a byte, most
// significant group first, bit 7 set on every byte but the last), at most 5
// bytes: a run of bytes with bit 7 set ends after the fifth, as 32 bits need
// no more. Stores the value (truncated to 32 bits) in `value` and returns
// the address after the bytes read.
std::uint32_t read_quantity(std::uint8_t* rdram, std::uint32_t address, std::uint32_t& value);
inline constexpr std::uint32_t max_quantity_bytes = 5;

// Runs the event at the channel's stream position by the driver's dispatch
// rule, which the tick, the seek and the injections follow:
// - types 7-18: the channel type's entry for the type, then the stream moves
//   past the event (its length from event_length_table) and the following
//   delta time is read into the channel's delta;
// - types 19-35: the common event handler; when it set the channel's
//   repositioned flag the flag is cleared and the stream stays where the
//   handler put it, otherwise the stream advances as above;
// - any other type: the common handler of event 29 (stop the instance),
//   without advancing.
void dispatch_event(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t channel);

// tick_increment: stream ticks per driver tick in 16.16 for a tempo in beats
// a minute and a division in stream ticks a beat; each argument taken as its
// low 16 bits, sign-extended.
std::uint32_t stream_increment(std::uint32_t rate, std::uint32_t division, std::uint32_t tempo);

// Queues a command under the caller's lock: its type, then each argument
// (a word as the caller's 32-bit value, a byte as its low byte) with its own
// push, from a buffer on the guest stack.
struct QueuedArg {
    std::uint32_t value;
    std::uint32_t bytes; // 1 or 4
};
void queue_command(std::uint8_t* rdram, cpu_context* ctx, std::uint8_t type, std::initializer_list<QueuedArg> args);

// Reads the next queued argument of `bytes` (1 or 4) bytes of the command
// being run.
std::uint32_t pop_command_arg(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t bytes);

// Zeroes `count` guest bytes from `address`.
void clear_guest_bytes(std::uint8_t* rdram, std::uint32_t address, std::uint32_t count);

} // namespace korvalis::audio::driver
