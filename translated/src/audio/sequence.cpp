// The sequence tick and the common events. Every driver tick advances each
// playing channel along its event stream: the tempo step is added to a 16.16
// phase, whole stream ticks are counted, and every event whose delta time has
// elapsed runs in stream order. Events 7-18 go to the channel type's handler
// table; events 19-35 are the common events here, the same for every type:
// hook callbacks, loop switches and counters, tempo, calls, jumps and returns
// on markers, stopping the whole sound and the end of the stream.
//
// The stream's checks the data does not need are made here all the same: a
// call on a full return stack jumps without a return address, a return from
// an empty stack stops the channel, switch and counter ids beyond the
// instance's buffers read 0 and write nothing, and a channel that runs more
// than max_events_per_run events in one tick (a loop that lets no time pass)
// is stopped with one line naming its sound.
#include "audio/driver.h"

#include "translated/game/routines.h"

#include "talvex/overlays.h"
#include "talvex/translated.h"

#include <cstdio>

using namespace talvex;
using namespace korvalis::game::audio;
using korvalis::audio::driver::call_type_entry;
using korvalis::audio::driver::config;
using korvalis::audio::driver::read_quantity;

namespace {

namespace sc = sound_channel;

std::uint8_t seq_flags(std::uint8_t* rdram, std::uint32_t c) {
    return load_u8(rdram, c + sc::flags);
}
void seq_set_flags(std::uint8_t* rdram, std::uint32_t c, std::uint8_t set, std::uint8_t clear = 0) {
    store_u8(rdram, c + sc::flags, static_cast<std::uint8_t>((seq_flags(rdram, c) | set) & ~clear));
}

// The event at the channel's stream position.
std::uint32_t seq_event(std::uint8_t* rdram, std::uint32_t c) {
    return load_u32(rdram, c + sc::stream_pos);
}
// The 16-bit operand at `at` (low byte first).
std::uint32_t seq_operand16(std::uint8_t* rdram, std::uint32_t at) {
    return load_u8(rdram, at + 1) * 256u + load_u8(rdram, at);
}

std::uint32_t seq_instance_of(std::uint8_t* rdram, std::uint32_t c) {
    return load_u32(rdram, silent_instances) + sound_instance::size * load_u8(rdram, c + sc::instance_index);
}

// The common handler of event type t.
void seq_common(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t c, std::uint32_t t) {
    const std::uint32_t handler = load_u32(rdram, common_event_table + 4 * (t - event::first_common));
    call(rdram, ctx, get_function(static_cast<std::int32_t>(handler)), c);
}

// Moves past the event of type t at the stream position and reads the delta
// time after it.
void seq_advance(std::uint8_t* rdram, std::uint32_t c, std::uint32_t t) {
    const std::uint32_t next = seq_event(rdram, c) + load_u8(rdram, event_length_table + t);
    std::uint32_t delta = 0;
    const std::uint32_t after = read_quantity(rdram, next, delta);
    store_u32(rdram, c + sc::delta, delta);
    store_u32(rdram, c + sc::stream_pos, after);
}

// The marker jump: marker m (signed 16-bit) of the channel, unless it is
// negative or not below the channel's marker count.
void seq_marker_jump(std::uint8_t* rdram, std::uint32_t c, std::int32_t m) {
    if (m < 0 || m >= load_s16(rdram, c + sc::marker_count)) {
        return;
    }
    const std::uint32_t offset = load_u32(rdram, load_u32(rdram, c + sc::marker_table) + 4u * static_cast<std::uint32_t>(m));
    store_u32(rdram, c + sc::stream_pos, load_u32(rdram, c + sc::stream_start) + offset);
    store_u32(rdram, c + sc::delta, 0);
    seq_set_flags(rdram, c, channel_flag::repositioned);
}

bool seq_marker_valid(std::uint8_t* rdram, std::uint32_t c, std::int32_t m) {
    return m >= 0 && m < load_s16(rdram, c + sc::marker_count);
}

// Pushes the return address of a call on the channel's stack; false when the
// stack is full (the call then acts as a jump).
bool seq_push_return(std::uint8_t* rdram, std::uint32_t c, std::uint32_t address) {
    const std::uint32_t sp = load_u32(rdram, c + sc::stack_pointer);
    if (sp + 4 > load_u32(rdram, c + sc::stack_end)) {
        return false;
    }
    store_u32(rdram, sp, address);
    store_u32(rdram, c + sc::stack_pointer, sp + 4);
    return true;
}

// Pops a return address; false when the stack is empty.
bool seq_pop_return(std::uint8_t* rdram, std::uint32_t c, std::uint32_t& address) {
    const std::uint32_t sp = load_u32(rdram, c + sc::stack_pointer);
    if (sp < load_u32(rdram, c + sc::stack_base) + 4) {
        return false;
    }
    store_u32(rdram, c + sc::stack_pointer, sp - 4);
    address = load_u32(rdram, sp - 4);
    return true;
}

// The stop entry of the channel's type; a channel a player slot holds also
// keeps its stream where it is (the repositioned flag).
void seq_stop_channel(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t c) {
    call_type_entry(rdram, ctx, c, type_slot::stop);
    if ((seq_flags(rdram, c) & channel_flag::held) != 0) {
        seq_set_flags(rdram, c, channel_flag::repositioned);
    }
}

// A return from an empty stack: the stream has nowhere to go, so the
// channel stops; the event's own channel (`own`) does not move on either.
void seq_return_underflow(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t c, bool own) {
    call_type_entry(rdram, ctx, c, type_slot::stop);
    if (own) {
        seq_set_flags(rdram, c, channel_flag::repositioned);
    }
}

// The instance walk of events 25-29: the channel list of the event's
// instance, for `positions` entries, skipping empty ones and ending after the
// instance's channel total (read at entry) was handled.
template <class Visit>
void seq_instance_walk(std::uint8_t* rdram, std::uint32_t c, bool whole_list, Visit&& visit) {
    const std::uint32_t instance = seq_instance_of(rdram, c);
    const std::uint32_t state = load_u32(rdram, silent_state);
    const std::uint32_t list_len = load_u8(rdram, state + driver_state::channel_list_len);
    std::uint32_t positions = list_len;
    if (!whole_list) {
        // The sound's own channel count, never beyond the list (a live
        // player's instance has no sound).
        const std::int32_t id = load_s16(rdram, instance + sound_instance::sound_id);
        if (id >= 0) {
            const std::uint32_t table = load_u32(rdram, load_u32(rdram, state + driver_state::bank_header) + bank_header::sound_table);
            const std::uint32_t count = load_u16(rdram, table + sound_entry::size * static_cast<std::uint32_t>(id));
            positions = count < list_len ? count : list_len;
        }
    }
    std::uint32_t remaining = load_u8(rdram, instance + sound_instance::channel_total);
    const std::uint32_t list = load_u32(rdram, instance + sound_instance::channel_list);
    const std::uint32_t channels = load_u32(rdram, silent_channels);
    for (std::uint32_t p = 0; p < positions && remaining != 0; ++p) {
        const std::uint32_t k = load_u8(rdram, list + p);
        if (k == 0xFFu) {
            continue;
        }
        visit(channels + sc::size * k);
        --remaining;
    }
}

// The loop switch or counter byte `id` of the event's instance (`buffer`
// its work_a or work_b, `size_field` its configured size): its address, or
// 0 when the id lies beyond the buffer.
std::uint32_t seq_loop_byte(std::uint8_t* rdram, std::uint32_t c, std::uint32_t buffer, std::uint32_t size_field, std::uint32_t id) {
    if (id >= config(rdram, size_field)) {
        return 0;
    }
    return load_u32(rdram, seq_instance_of(rdram, c) + buffer) + id;
}

// Events 20 and 21: the jump to the marker in E+3/E+4, ignored when E+4
// has bit 7 set.
void seq_loop_jump(std::uint8_t* rdram, std::uint32_t c, std::uint32_t e) {
    if ((load_u8(rdram, e + 4) & 0x80u) != 0) {
        return;
    }
    seq_marker_jump(rdram, c, static_cast<std::int32_t>(seq_operand16(rdram, e + 3)));
}

// Events 22 and 23: one byte (or all, id 255) back to 255.
void seq_loop_reset(std::uint8_t* rdram, std::uint32_t c, std::uint32_t buffer, std::uint32_t size_field) {
    const std::uint32_t id = load_u8(rdram, seq_event(rdram, c) + 1);
    if (id == 0xFFu) {
        const std::uint32_t base = load_u32(rdram, seq_instance_of(rdram, c) + buffer);
        const std::uint32_t count = config(rdram, size_field) & 0xFFu;
        for (std::uint32_t i = 0; i < count; ++i) {
            store_u8(rdram, base + i, 0xFF);
        }
        return;
    }
    if (const std::uint32_t at = seq_loop_byte(rdram, c, buffer, size_field, id); at != 0) {
        store_u8(rdram, at, 0xFF);
    }
}

void seq_set_tempo(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t c, std::uint32_t tempo) {
    store_u16(rdram, c + sc::tempo, static_cast<std::uint16_t>(tempo));
    const std::uint32_t rate = call(rdram, ctx, driver_rate).v0_u32();
    store_u32(rdram, c + sc::tempo_step, call(rdram, ctx, tick_increment, rate, load_u16(rdram, c + sc::division), tempo).v0_u32());
}

// A call from channel c' (its own stream position): the return address
// after a call event, then the jump.
void seq_call(std::uint8_t* rdram, std::uint32_t c, std::int32_t m) {
    seq_push_return(rdram, c, seq_event(rdram, c) + load_u8(rdram, event_length_table + event::call_all));
    seq_marker_jump(rdram, c, m);
}

// Runs the channel's due events for this tick.
void seq_run_channel(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t c) {
    std::uint32_t events = 0;
    for (;;) {
        const std::uint8_t flags = seq_flags(rdram, c);
        if ((flags & channel_flag::in_use) == 0 || (flags & channel_flag::paused) != 0) {
            return;
        }
        const std::uint32_t delta = load_u32(rdram, c + sc::delta);
        const std::uint32_t since = load_u32(rdram, c + sc::ticks_since_event);
        if (delta > since) {
            return;
        }
        if (++events > max_events_per_run) {
            const std::int32_t id = load_s16(rdram, seq_instance_of(rdram, c) + sound_instance::sound_id);
            std::fprintf(stderr, "[korvalis] sound %d: channel %u ran %u events in one tick without time passing; stopped\n", id,
                static_cast<unsigned>(load_u8(rdram, c + sc::index)), static_cast<unsigned>(max_events_per_run));
            call_type_entry(rdram, ctx, c, type_slot::stop);
            return;
        }
        store_u32(rdram, c + sc::ticks_since_event, since - delta);
        const std::uint32_t t = load_u8(rdram, seq_event(rdram, c));
        if (t >= event::first_type_event && t <= event::last_type_event) {
            call_type_entry(rdram, ctx, c, t);
            seq_advance(rdram, c, t);
        } else if (t >= event::first_common && t <= event::last_common) {
            seq_common(rdram, ctx, c, t);
            const std::uint8_t after = seq_flags(rdram, c);
            if ((after & channel_flag::in_use) != 0 && (after & channel_flag::repositioned) == 0) {
                seq_advance(rdram, c, t);
            } else {
                seq_set_flags(rdram, c, 0, channel_flag::repositioned);
            }
        } else {
            seq_common(rdram, ctx, c, event::stop_instance);
        }
    }
}

} // namespace

// sequence_tick(): advances every playing channel by one driver tick, then
// runs the tick entry of channel 0's type.
TALVEX_ROUTINE(sequence_tick) {
    const std::uint32_t state = load_u32(rdram, silent_state);
    const std::uint32_t channels = load_u32(rdram, silent_channels);
    std::uint32_t n = load_u8(rdram, state + driver_state::channels_in_use);
    const std::uint32_t count = load_u8(rdram, silent_channel_count);
    for (std::uint32_t i = 0; i < count && n != 0; ++i) {
        const std::uint32_t c = channels + sc::size * i;
        if ((seq_flags(rdram, c) & channel_flag::in_use) == 0) {
            continue;
        }
        if ((seq_flags(rdram, c) & channel_flag::paused) == 0) {
            const std::uint32_t phase = load_u32(rdram, c + sc::tick_phase) + load_u32(rdram, c + sc::tempo_step);
            const std::uint32_t whole = phase >> 16;
            store_u32(rdram, c + sc::tick_phase, phase & 0xFFFFu);
            store_u32(rdram, c + sc::position, load_u32(rdram, c + sc::position) + whole);
            store_u32(rdram, c + sc::ticks_since_event, load_u32(rdram, c + sc::ticks_since_event) + whole);
        }
        if ((seq_flags(rdram, c) & channel_flag::end_armed) != 0 &&
            load_u32(rdram, c + sc::end_position) <= load_u32(rdram, c + sc::position)) {
            call_type_entry(rdram, ctx, c, type_slot::stop);
        } else {
            seq_run_channel(rdram, ctx, c);
        }
        --n;
    }
    call_type_entry(rdram, ctx, channels, type_slot::tick);
}

// Event 19 (id, value): the callback of the first in-use hook with the id,
// given the id and the value (sign-extended); the value is kept in the hook.
TALVEX_ROUTINE(event_hook_call) {
    const std::uint32_t c = a0(ctx);
    const std::uint32_t state = load_u32(rdram, silent_state);
    std::uint32_t remaining = load_u8(rdram, state + driver_state::event_hooks_used);
    const std::uint32_t e = seq_event(rdram, c);
    const std::uint8_t id = load_u8(rdram, e + 1);
    const std::uint32_t hooks = load_u32(rdram, state + driver_state::event_hooks);
    const std::uint32_t count = config(rdram, driver_config::event_hook_count) & 0xFFu;
    for (std::uint32_t i = 0; i < count && remaining != 0; ++i) {
        const std::uint32_t hook = hooks + event_hook::size * i;
        if (load_u8(rdram, hook + event_hook::in_use) == 0) {
            continue;
        }
        if (load_u8(rdram, hook + event_hook::id) == id) {
            const std::uint32_t value = seq_operand16(rdram, e + 2);
            store_u16(rdram, hook + event_hook::value, static_cast<std::uint16_t>(value));
            const std::uint32_t callback = load_u32(rdram, hook + event_hook::callback);
            call(rdram, ctx, get_function(static_cast<std::int32_t>(callback)), std::uint32_t {id},
                static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(value))));
            return;
        }
        --remaining;
    }
}

// Event 20 (id, initial, marker): while the instance's switch is non-zero,
// jump to the marker; a switch at 255 takes the initial value first.
TALVEX_ROUTINE(event_loop_switch) {
    const std::uint32_t c = a0(ctx);
    const std::uint32_t e = seq_event(rdram, c);
    const std::uint32_t at = seq_loop_byte(rdram, c, sound_instance::work_a, driver_config::instance_buf_a_size, load_u8(rdram, e + 1));
    const std::uint8_t b = at != 0 ? load_u8(rdram, at) : 0;
    if (b == 0) {
        return;
    }
    if (b == 0xFF) {
        store_u8(rdram, at, load_u8(rdram, e + 2));
    }
    seq_loop_jump(rdram, c, e);
}

// Event 21 (id, count, marker): a counted loop on the instance's counter: 255
// takes the count, any other non-zero value counts down; both jump. 0 falls
// through.
TALVEX_ROUTINE(event_loop_count) {
    const std::uint32_t c = a0(ctx);
    const std::uint32_t e = seq_event(rdram, c);
    const std::uint32_t at = seq_loop_byte(rdram, c, sound_instance::work_b, driver_config::instance_buf_b_size, load_u8(rdram, e + 1));
    const std::uint8_t b = at != 0 ? load_u8(rdram, at) : 0;
    if (b == 0) {
        return;
    }
    store_u8(rdram, at, b == 0xFF ? load_u8(rdram, e + 2) : static_cast<std::uint8_t>(b - 1));
    seq_loop_jump(rdram, c, e);
}

TALVEX_ROUTINE(event_switch_reset) {
    seq_loop_reset(rdram, a0(ctx), sound_instance::work_a, driver_config::instance_buf_a_size);
}

TALVEX_ROUTINE(event_counter_reset) {
    seq_loop_reset(rdram, a0(ctx), sound_instance::work_b, driver_config::instance_buf_b_size);
}

// Event 24 (id, value): the counter of the id.
TALVEX_ROUTINE(event_counter_set) {
    const std::uint32_t c = a0(ctx);
    const std::uint32_t e = seq_event(rdram, c);
    if (const std::uint32_t at = seq_loop_byte(rdram, c, sound_instance::work_b, driver_config::instance_buf_b_size, load_u8(rdram, e + 1));
        at != 0) {
        store_u8(rdram, at, load_u8(rdram, e + 2));
    }
}

// Event 25 (tempo): every channel of the instance.
TALVEX_ROUTINE(event_tempo_all) {
    const std::uint32_t c = a0(ctx);
    const std::uint32_t tempo = seq_operand16(rdram, seq_event(rdram, c) + 1);
    seq_instance_walk(rdram, c, false, [&](std::uint32_t other) { seq_set_tempo(rdram, ctx, other, tempo); });
}

// Event 26 (marker): every channel of the instance calls the marker.
TALVEX_ROUTINE(event_call_all) {
    const std::uint32_t c = a0(ctx);
    const std::int32_t m = static_cast<std::int16_t>(seq_operand16(rdram, seq_event(rdram, c) + 1));
    if (!seq_marker_valid(rdram, c, m)) {
        return;
    }
    seq_instance_walk(rdram, c, false, [&](std::uint32_t other) { seq_call(rdram, other, m); });
}

// Event 27 (marker): every channel of the instance jumps to the marker.
TALVEX_ROUTINE(event_jump_all) {
    const std::uint32_t c = a0(ctx);
    const std::int32_t m = static_cast<std::int16_t>(seq_operand16(rdram, seq_event(rdram, c) + 1));
    if (!seq_marker_valid(rdram, c, m)) {
        return;
    }
    seq_instance_walk(rdram, c, false, [&](std::uint32_t other) { seq_marker_jump(rdram, other, m); });
}

// Event 28: every channel of the instance returns to the address on its
// stack, exactly (the delta time stored there is not skipped).
TALVEX_ROUTINE(event_return_all) {
    const std::uint32_t c = a0(ctx);
    seq_instance_walk(rdram, c, false, [&](std::uint32_t other) {
        std::uint32_t address = 0;
        if (!seq_pop_return(rdram, other, address)) {
            seq_return_underflow(rdram, ctx, other, other == c);
            return;
        }
        store_u32(rdram, other + sc::stream_pos, address);
        store_u32(rdram, other + sc::delta, 0);
        seq_set_flags(rdram, other, channel_flag::repositioned);
    });
}

// Event 29 (and every type outside 7-35): stops every channel of the
// instance; the event's channel keeps its stream where it is when a player
// slot holds it.
TALVEX_ROUTINE(event_stop_instance) {
    const std::uint32_t c = a0(ctx);
    seq_instance_walk(rdram, c, true, [&](std::uint32_t other) { call_type_entry(rdram, ctx, other, type_slot::stop); });
    if ((seq_flags(rdram, c) & channel_flag::held) != 0) {
        seq_set_flags(rdram, c, channel_flag::repositioned);
    }
}

// Event 30 (tempo): this channel.
TALVEX_ROUTINE(event_tempo) {
    const std::uint32_t c = a0(ctx);
    seq_set_tempo(rdram, ctx, c, seq_operand16(rdram, seq_event(rdram, c) + 1));
}

// Event 31 (marker): this channel calls the marker (the return address is
// kept even when the marker is not valid and the stream goes on).
TALVEX_ROUTINE(event_call) {
    const std::uint32_t c = a0(ctx);
    seq_call(rdram, c, static_cast<std::int16_t>(seq_operand16(rdram, seq_event(rdram, c) + 1)));
}

// Event 32 (marker): this channel jumps to the marker.
TALVEX_ROUTINE(event_jump) {
    const std::uint32_t c = a0(ctx);
    seq_marker_jump(rdram, c, static_cast<std::int16_t>(seq_operand16(rdram, seq_event(rdram, c) + 1)));
}

// Event 33: this channel returns past the call event and the delta time
// after it.
TALVEX_ROUTINE(event_return) {
    const std::uint32_t c = a0(ctx);
    std::uint32_t address = 0;
    if (!seq_pop_return(rdram, c, address)) {
        seq_return_underflow(rdram, ctx, c, true);
        return;
    }
    store_u32(rdram, c + sc::stream_pos, call(rdram, ctx, read_varlen, address, c + sc::delta).v0_u32());
    store_u32(rdram, c + sc::delta, 0);
    seq_set_flags(rdram, c, channel_flag::repositioned);
}

// Event 34: a looping channel that has played 16 ticks or more starts its
// stream again after the first delta time (which becomes the next delta);
// any other channel stops.
TALVEX_ROUTINE(event_end_of_stream) {
    const std::uint32_t c = a0(ctx);
    if ((seq_flags(rdram, c) & channel_flag::loop_at_end) != 0 && load_u32(rdram, c + sc::position) >= 16) {
        seq_set_flags(rdram, c, channel_flag::repositioned);
        store_u32(rdram, c + sc::stream_pos, call(rdram, ctx, read_varlen, load_u32(rdram, c + sc::stream_start), c + sc::delta).v0_u32());
        return;
    }
    seq_stop_channel(rdram, ctx, c);
}

TALVEX_ROUTINE(event_nop_35) {
    store_u32(rdram, static_cast<std::uint32_t>(ctx->r[r_sp]), a0(ctx));
}
