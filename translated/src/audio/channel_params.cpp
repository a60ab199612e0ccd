// Channel parameter blocks and event injection. A 20-byte block changes or
// reads back several properties of a channel at once (volume, pan,
// program, bend, a mute selector, tempo, a duration and looping); an
// injection sends one event to a channel from outside its stream: the event
// is built in a small buffer, the channel's stream position points at it for
// one call of the channel type's handler, and the position is put back.
#include "audio/driver.h"

#include "translated/game/routines.h"

#include "talvex/overlays.h"
#include "talvex/translated.h"

using namespace talvex;
using namespace korvalis::game::audio;
using korvalis::audio::driver::bank_is_loaded;
using korvalis::audio::driver::call_type_entry;
using korvalis::audio::driver::LockScope;
using korvalis::audio::driver::pop_command_arg;
using korvalis::audio::driver::queue_command;

namespace {

namespace sc = sound_channel;
namespace cp = channel_params;

void cpar_set_flags(std::uint8_t* rdram, std::uint32_t c, std::uint8_t set, std::uint8_t clear = 0) {
    store_u8(rdram, c + sc::flags, static_cast<std::uint8_t>((load_u8(rdram, c + sc::flags) | set) & ~clear));
}

// Delivers event `type` with up to two operand bytes to the channel's type
// from a buffer on the guest stack.
void cpar_deliver(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t c, std::uint8_t type, std::uint8_t b1, std::uint8_t b2 = 0) {
    GuestStackFrame frame(rdram, ctx, 4);
    store_u8(rdram, frame.data(), type);
    store_u8(rdram, frame.data() + 1, b1);
    store_u8(rdram, frame.data() + 2, b2);
    korvalis::audio::driver::deliver_event(rdram, ctx, c, frame.data());
}

// Bit 4: the muted flag from the selected bit of the mute mask; true when
// the channel is now muted.
bool cpar_mute(std::uint8_t* rdram, std::uint32_t c, std::uint32_t block) {
    const std::uint32_t bit = load_u8(rdram, block + cp::mute_selector) & 31u;
    const bool muted = ((std::uint32_t {load_u8(rdram, c + sc::mute_mask)} >> bit) & 1u) != 0;
    cpar_set_flags(rdram, c, muted ? channel_flag::muted : 0, muted ? 0 : channel_flag::muted);
    return muted;
}

void cpar_tempo(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t c, std::uint32_t tempo) {
    store_u16(rdram, c + sc::tempo, static_cast<std::uint16_t>(tempo));
    const std::uint32_t rate = call(rdram, ctx, driver_rate).v0_u32();
    store_u32(rdram, c + sc::tempo_step, call(rdram, ctx, tick_increment, rate, load_u16(rdram, c + sc::division), tempo).v0_u32());
}

void cpar_duration(std::uint8_t* rdram, std::uint32_t c, std::uint32_t block) {
    store_u32(rdram, c + sc::end_position, load_u32(rdram, c + sc::position) + load_u32(rdram, block + cp::duration));
    cpar_set_flags(rdram, c, channel_flag::end_armed);
}

// Writes event `type` and the value's low byte (and, for two-byte events,
// bits 8-15) at the channel's stream position and runs the type's handler.
void cpar_inject(std::uint8_t* rdram, cpu_context* ctx, std::uint8_t type, bool wide) {
    const std::uint32_t c = a0(ctx);
    const std::uint32_t value = a1(ctx);
    const std::uint32_t at = load_u32(rdram, c + sc::stream_pos);
    store_u8(rdram, at, type);
    store_u8(rdram, at + 1, static_cast<std::uint8_t>(value));
    if (wide) {
        store_u8(rdram, at + 2, static_cast<std::uint8_t>(value >> 8));
    }
    call_type_entry(rdram, ctx, c, type);
}

// The programming-interface entries: command 4 for the slot's channel.
void cpar_slot_event(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t value, std::uint32_t injector) {
    call(rdram, ctx, queue_channel_event, a0(ctx), a1(ctx), value, injector);
}

} // namespace

// channel_post_params(channel, block): volume, pan and bend delivered as
// events, program, mute, tempo, duration and looping stored; flags 0x08 and
// 0x04 are only ever set here.
TALVEX_ROUTINE(channel_post_params) {
    const std::uint32_t c = a0(ctx);
    const std::uint32_t block = a1(ctx);
    if (block == 0) {
        return;
    }
    const std::uint32_t mask = load_u32(rdram, block + cp::mask);
    if (mask == 0) {
        return;
    }
    if ((mask & 0x01u) != 0) {
        cpar_deliver(rdram, ctx, c, event::volume, load_u8(rdram, block + cp::volume));
    }
    if ((mask & 0x02u) != 0) {
        cpar_deliver(rdram, ctx, c, event::pan, load_u8(rdram, block + cp::pan));
    }
    if ((mask & 0x04u) != 0) {
        store_u16(rdram, c + sc::program, load_u16(rdram, block + cp::program));
    }
    if ((mask & 0x08u) != 0) {
        const std::uint16_t bend = load_u16(rdram, block + cp::bend);
        cpar_deliver(rdram, ctx, c, event::bend, static_cast<std::uint8_t>(bend), static_cast<std::uint8_t>(bend >> 8));
    }
    if ((mask & 0x10u) != 0) {
        cpar_mute(rdram, c, block);
    }
    if ((mask & 0x20u) != 0) {
        cpar_tempo(rdram, ctx, c, load_u16(rdram, block + cp::tempo));
    }
    if ((mask & 0x40u) != 0) {
        cpar_duration(rdram, c, block);
    }
    if ((mask & 0x80u) != 0) {
        cpar_set_flags(rdram, c, channel_flag::loop_at_end);
    }
}

// channel_apply_params(channel, block): disarms the end position and the
// looping, then applies the block directly, injecting the sounding fields;
// a mute silences the channel.
TALVEX_ROUTINE(channel_apply_params) {
    const std::uint32_t c = a0(ctx);
    const std::uint32_t block = a1(ctx);
    cpar_set_flags(rdram, c, 0, channel_flag::end_armed | channel_flag::loop_at_end);
    if (block == 0) {
        return;
    }
    std::uint32_t mask = load_u32(rdram, block + cp::mask) & 0xFFu;
    const auto take = [&](std::uint32_t bit) {
        const bool set = (mask & bit) != 0;
        mask &= ~bit;
        return set;
    };
    if (take(0x01u)) {
        const std::uint8_t volume = load_u8(rdram, block + cp::volume);
        store_u8(rdram, c + sc::volume, volume);
        call(rdram, ctx, channel_inject, c, std::uint32_t {volume}, korvalis::address_of::inject_event_12);
    }
    if (mask != 0 && take(0x02u)) {
        const std::uint8_t pan = load_u8(rdram, block + cp::pan);
        store_u8(rdram, c + sc::pan, pan);
        call(rdram, ctx, channel_inject, c, std::uint32_t {pan}, korvalis::address_of::inject_event_13);
    }
    if (mask != 0 && take(0x04u)) {
        const std::uint16_t program = load_u16(rdram, block + cp::program);
        store_u16(rdram, c + sc::program, program);
        call(rdram, ctx, channel_inject, c, std::uint32_t {program}, korvalis::address_of::inject_event_7);
    }
    if (mask != 0 && take(0x08u)) {
        const std::uint16_t bend = load_u16(rdram, block + cp::bend);
        store_u16(rdram, c + sc::bend, bend);
        call(rdram, ctx, channel_inject, c, std::uint32_t {bend}, korvalis::address_of::inject_event_9);
    }
    if (mask != 0 && take(0x10u) && cpar_mute(rdram, c, block)) {
        call_type_entry(rdram, ctx, c, type_slot::silence);
    }
    if (mask != 0 && take(0x20u)) {
        cpar_tempo(rdram, ctx, c, load_u16(rdram, block + cp::tempo));
    }
    if (mask != 0 && take(0x40u)) {
        cpar_duration(rdram, c, block);
    }
    if (mask != 0 && take(0x80u)) {
        cpar_set_flags(rdram, c, channel_flag::loop_at_end);
    }
}

// channel_read_params(channel, block): the selected fields of the channel
// into the block; bits 6 and 7 of the block's mask are cleared when the
// channel has no armed end position or no looping.
TALVEX_ROUTINE(channel_read_params) {
    const std::uint32_t c = a0(ctx);
    const std::uint32_t block = a1(ctx);
    const std::uint32_t mask = load_u32(rdram, block + cp::mask);
    const std::uint8_t flags = load_u8(rdram, c + sc::flags);
    if ((mask & 0x01u) != 0) {
        store_u8(rdram, block + cp::volume, load_u8(rdram, c + sc::volume));
    }
    if ((mask & 0x02u) != 0) {
        store_u8(rdram, block + cp::pan, load_u8(rdram, c + sc::pan));
    }
    if ((mask & 0x04u) != 0) {
        store_u16(rdram, block + cp::program, load_u16(rdram, c + sc::program));
    }
    if ((mask & 0x08u) != 0) {
        store_u16(rdram, block + cp::bend, load_u16(rdram, c + sc::bend));
    }
    if ((mask & 0x10u) != 0) {
        store_u8(rdram, block + cp::mute_selector, load_u8(rdram, c + sc::mute_mask));
    }
    if ((mask & 0x20u) != 0) {
        store_u16(rdram, block + cp::tempo, load_u16(rdram, c + sc::tempo));
    }
    if ((mask & 0x40u) != 0) {
        if ((flags & channel_flag::end_armed) != 0) {
            store_u32(rdram, block + cp::duration, load_u32(rdram, c + sc::end_position) - load_u32(rdram, c + sc::position));
        } else {
            store_u32(rdram, block + cp::mask, load_u32(rdram, block + cp::mask) & ~0x40u);
        }
    }
    if ((mask & 0x80u) != 0 && (flags & channel_flag::loop_at_end) == 0) {
        store_u32(rdram, block + cp::mask, load_u32(rdram, block + cp::mask) & ~0x80u);
    }
}

// The injectors: (channel, value) -> the event at the stream position.
TALVEX_ROUTINE(inject_event_7) {
    cpar_inject(rdram, ctx, event::program, true);
}
TALVEX_ROUTINE(inject_event_9) {
    cpar_inject(rdram, ctx, event::bend, true);
}
TALVEX_ROUTINE(inject_event_10) {
    cpar_inject(rdram, ctx, event::event_10, false);
}
TALVEX_ROUTINE(inject_event_11) {
    cpar_inject(rdram, ctx, event::event_11, false);
}
TALVEX_ROUTINE(inject_event_12) {
    cpar_inject(rdram, ctx, event::volume, false);
}
TALVEX_ROUTINE(inject_event_13) {
    cpar_inject(rdram, ctx, event::pan, false);
}
TALVEX_ROUTINE(inject_event_14) {
    cpar_inject(rdram, ctx, event::sustain, false);
}
TALVEX_ROUTINE(inject_event_15) {
    cpar_inject(rdram, ctx, event::effect_send, false);
}
TALVEX_ROUTINE(inject_event_16) {
    cpar_inject(rdram, ctx, event::event_16, false);
}
TALVEX_ROUTINE(inject_event_18) {
    cpar_inject(rdram, ctx, event::note_off, false);
}

// channel_inject(channel, value, injector): the injector run against the
// injection buffer; the stream position is the channel's own afterwards.
TALVEX_ROUTINE(channel_inject) {
    const std::uint32_t c = a0(ctx);
    const std::uint32_t value = a1(ctx);
    const std::uint32_t injector = a2(ctx);
    const std::uint32_t saved = load_u32(rdram, c + sc::stream_pos);
    store_u32(rdram, c + sc::stream_pos, injection_buffer);
    call(rdram, ctx, get_function(static_cast<std::int32_t>(injector)), c, value);
    store_u32(rdram, c + sc::stream_pos, saved);
}

// queue_channel_event(slot, list index, value, injector): command 4.
TALVEX_ROUTINE(queue_channel_event) {
    const std::uint32_t slot = a0(ctx);
    const std::uint32_t index = a1(ctx);
    const std::uint32_t value = a2(ctx);
    const std::uint32_t injector = a3(ctx);
    LockScope lock(rdram, ctx);
    queue_command(rdram, ctx, command::channel_event, {{slot, 4}, {index, 4}, {value, 4}, {injector, 4}});
}

TALVEX_ROUTINE(cmd_channel_event) {
    const std::uint32_t slot = pop_command_arg(rdram, ctx, 4);
    const std::uint32_t index = pop_command_arg(rdram, ctx, 4);
    const std::uint32_t value = pop_command_arg(rdram, ctx, 4);
    const std::uint32_t injector = pop_command_arg(rdram, ctx, 4);
    call(rdram, ctx, do_channel_event, slot, index, value, injector);
}

// do_channel_event(slot, list index, value, injector): dropped when the slot
// or its channel at the index is gone.
TALVEX_ROUTINE(do_channel_event) {
    const std::uint32_t slot = a0(ctx);
    const std::uint32_t index = a1(ctx);
    const std::uint32_t value = a2(ctx);
    const std::uint32_t injector = a3(ctx);
    if (!bank_is_loaded(rdram)) {
        return;
    }
    LockScope lock(rdram, ctx);
    if (const std::uint32_t c = call(rdram, ctx, slot_channel, slot, index).v0_u32(); c != 0) {
        call(rdram, ctx, channel_inject, c, value, injector);
    }
}

// slot_note_on(slot, list index, key, velocity): command 5.
TALVEX_ROUTINE(slot_note_on) {
    const std::uint32_t slot = a0(ctx);
    const std::uint32_t index = a1(ctx);
    const std::uint32_t key = a2(ctx);
    const std::uint32_t velocity = a3(ctx);
    LockScope lock(rdram, ctx);
    queue_command(rdram, ctx, command::note_on, {{slot, 4}, {index, 4}, {key, 1}, {velocity, 1}});
}

TALVEX_ROUTINE(cmd_note_on) {
    const std::uint32_t slot = pop_command_arg(rdram, ctx, 4);
    const std::uint32_t index = pop_command_arg(rdram, ctx, 4);
    const std::uint32_t key = pop_command_arg(rdram, ctx, 1);
    const std::uint32_t velocity = pop_command_arg(rdram, ctx, 1);
    call(rdram, ctx, do_note_on, slot, index, key, velocity);
}

// do_note_on(slot, list index, key, velocity): a note on injected into the
// slot's channel.
TALVEX_ROUTINE(do_note_on) {
    const std::uint32_t slot = a0(ctx);
    const std::uint32_t index = a1(ctx);
    const std::uint32_t key = a2(ctx);
    const std::uint32_t velocity = a3(ctx);
    if (!bank_is_loaded(rdram)) {
        return;
    }
    LockScope lock(rdram, ctx);
    const std::uint32_t c = call(rdram, ctx, slot_channel, slot, index).v0_u32();
    if (c == 0) {
        return;
    }
    const std::uint32_t saved = load_u32(rdram, c + sc::stream_pos);
    store_u32(rdram, c + sc::stream_pos, injection_buffer);
    store_u8(rdram, injection_buffer, event::note_on);
    store_u8(rdram, injection_buffer + 1, static_cast<std::uint8_t>(key));
    store_u8(rdram, injection_buffer + 2, static_cast<std::uint8_t>(velocity));
    call_type_entry(rdram, ctx, c, event::note_on);
    store_u32(rdram, c + sc::stream_pos, saved);
}

TALVEX_ROUTINE(slot_event_7) {
    cpar_slot_event(rdram, ctx, a2(ctx) & 0xFFFFu, korvalis::address_of::inject_event_7);
}
TALVEX_ROUTINE(slot_event_9) {
    cpar_slot_event(rdram, ctx, static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(a2(ctx)))),
        korvalis::address_of::inject_event_9);
}
TALVEX_ROUTINE(slot_event_10) {
    cpar_slot_event(rdram, ctx, a2(ctx) & 0xFFu, korvalis::address_of::inject_event_10);
}
TALVEX_ROUTINE(slot_event_11) {
    cpar_slot_event(rdram, ctx, a2(ctx) & 0xFFu, korvalis::address_of::inject_event_11);
}
TALVEX_ROUTINE(slot_event_12) {
    cpar_slot_event(rdram, ctx, a2(ctx) & 0xFFu, korvalis::address_of::inject_event_12);
}
TALVEX_ROUTINE(slot_event_13) {
    cpar_slot_event(rdram, ctx, a2(ctx) & 0xFFu, korvalis::address_of::inject_event_13);
}
TALVEX_ROUTINE(slot_event_14) {
    cpar_slot_event(rdram, ctx, a2(ctx) & 0xFFu, korvalis::address_of::inject_event_14);
}
TALVEX_ROUTINE(slot_event_15) {
    cpar_slot_event(rdram, ctx, a2(ctx) & 0xFFu, korvalis::address_of::inject_event_15);
}
TALVEX_ROUTINE(slot_event_16) {
    cpar_slot_event(rdram, ctx, a2(ctx) & 0xFFu, korvalis::address_of::inject_event_16);
}
TALVEX_ROUTINE(slot_note_off) {
    cpar_slot_event(rdram, ctx, a2(ctx) & 0xFFu, korvalis::address_of::inject_event_18);
}
