// Channel type 0, the silent type: its channels follow their event streams
// and keep their controller values, but never sound. Its 19 handler-table
// entries are reached only through the ROM's table. Its set-up entry sets
// the globals of the common events, and its stop entry, channel_finish, is
// the common end of every channel.
#include "audio/driver.h"

#include "translated/game/routines.h"

#include "talvex/translated.h"

using namespace talvex;
using namespace korvalis::game::audio;

namespace {

// An entry with nothing to do keeps its argument in its slot of the stack.
void silent_keep_argument(std::uint8_t* rdram, cpu_context* ctx) {
    store_u32(rdram, static_cast<std::uint32_t>(ctx->r[r_sp]), a0(ctx));
}

// The event at the channel's stream position.
std::uint32_t silent_event(std::uint8_t* rdram, std::uint32_t channel) {
    return load_u32(rdram, channel + sound_channel::stream_pos);
}

// The 16-bit operand (low byte first) after the event's type byte.
std::uint16_t silent_operand16(std::uint8_t* rdram, std::uint32_t event) {
    return static_cast<std::uint16_t>(load_u8(rdram, event + 2) * 256u + load_u8(rdram, event + 1));
}

void silent_sub_u8(std::uint8_t* rdram, std::uint32_t address) {
    store_u8(rdram, address, static_cast<std::uint8_t>(load_u8(rdram, address) - 1));
}

} // namespace

// silent_type_init(state): the common events' globals.
TALVEX_ROUTINE(silent_type_init) {
    const std::uint32_t state = a0(ctx);
    store_u32(rdram, silent_state, state);
    store_u32(rdram, silent_channels, load_u32(rdram, state + driver_state::channels));
    store_u32(rdram, silent_instances, load_u32(rdram, state + driver_state::instances));
    store_u8(rdram, silent_channel_count, static_cast<std::uint8_t>(korvalis::audio::driver::config(rdram, driver_config::channel_count)));
}

TALVEX_ROUTINE(silent_type_shutdown) {
    silent_keep_argument(rdram, ctx);
}

TALVEX_ROUTINE(silent_type_tick) {
    silent_keep_argument(rdram, ctx);
}

TALVEX_ROUTINE(silent_type_slot_3) {
    silent_keep_argument(rdram, ctx);
}

TALVEX_ROUTINE(silent_type_slot_4) {
    silent_keep_argument(rdram, ctx);
}

// channel_finish(channel): ends the channel. It is marked stopped (counting
// its instance's running channels down once); unless a player slot holds it,
// it leaves its instance's list and is free, and the instance is free with
// its last channel.
TALVEX_ROUTINE(channel_finish) {
    const std::uint32_t channel = a0(ctx);
    const std::uint32_t state = load_u32(rdram, silent_state);
    const std::uint32_t instance =
        load_u32(rdram, silent_instances) + sound_instance::size * load_u8(rdram, channel + sound_channel::instance_index);
    std::uint8_t flags = load_u8(rdram, channel + sound_channel::flags);
    if ((flags & channel_flag::paused) == 0) {
        flags = static_cast<std::uint8_t>(flags | channel_flag::paused);
        silent_sub_u8(rdram, instance + sound_instance::channels_running);
        if (load_u8(rdram, instance + sound_instance::channels_running) == 0) {
            store_u8(rdram, instance + sound_instance::running, 0);
        }
    }
    if ((flags & channel_flag::held) == 0) {
        const std::uint32_t list = load_u32(rdram, instance + sound_instance::channel_list);
        const std::uint32_t length = load_u8(rdram, state + driver_state::channel_list_len);
        const std::uint8_t own = load_u8(rdram, channel + sound_channel::index);
        for (std::uint32_t p = 0; p < length; ++p) {
            if (load_u8(rdram, list + p) == own) {
                store_u8(rdram, list + p, 0xFF);
                break;
            }
        }
        flags = static_cast<std::uint8_t>(flags & ~channel_flag::in_use);
        silent_sub_u8(rdram, state + driver_state::channels_in_use);
        silent_sub_u8(rdram, instance + sound_instance::channel_total);
        if (load_u8(rdram, instance + sound_instance::channel_total) == 0) {
            store_u8(rdram, instance + sound_instance::flags,
                static_cast<std::uint8_t>(load_u8(rdram, instance + sound_instance::flags) & ~instance_flag::in_use));
            silent_sub_u8(rdram, state + driver_state::instances_in_use);
        }
    }
    store_u8(rdram, channel + sound_channel::flags, static_cast<std::uint8_t>(flags & ~channel_flag::end_armed));
}

// Silence: a silent channel has nothing sounding.
TALVEX_ROUTINE(silent_type_silence) {
    silent_keep_argument(rdram, ctx);
}

// Event 7: the program.
TALVEX_ROUTINE(silent_event_program) {
    const std::uint32_t channel = a0(ctx);
    store_u16(rdram, channel + sound_channel::program, silent_operand16(rdram, silent_event(rdram, channel)));
}

TALVEX_ROUTINE(silent_event_8) {
    silent_keep_argument(rdram, ctx);
}

// Event 9: the pitch bend.
TALVEX_ROUTINE(silent_event_bend) {
    const std::uint32_t channel = a0(ctx);
    store_u16(rdram, channel + sound_channel::bend, silent_operand16(rdram, silent_event(rdram, channel)));
}

TALVEX_ROUTINE(silent_event_10) {
    silent_keep_argument(rdram, ctx);
}

TALVEX_ROUTINE(silent_event_11) {
    silent_keep_argument(rdram, ctx);
}

// Event 12: the channel volume.
TALVEX_ROUTINE(silent_event_volume) {
    const std::uint32_t channel = a0(ctx);
    store_u8(rdram, channel + sound_channel::volume, load_u8(rdram, silent_event(rdram, channel) + 1));
}

// Event 13: the channel pan.
TALVEX_ROUTINE(silent_event_pan) {
    const std::uint32_t channel = a0(ctx);
    store_u8(rdram, channel + sound_channel::pan, load_u8(rdram, silent_event(rdram, channel) + 1));
}

// Sustain, effect send, event 16, note on and off: nothing sounds.
TALVEX_ROUTINE(silent_event_sustain) {
    silent_keep_argument(rdram, ctx);
}

TALVEX_ROUTINE(silent_event_effect_send) {
    silent_keep_argument(rdram, ctx);
}

TALVEX_ROUTINE(silent_event_16) {
    silent_keep_argument(rdram, ctx);
}

TALVEX_ROUTINE(silent_event_note_on) {
    silent_keep_argument(rdram, ctx);
}

TALVEX_ROUTINE(silent_event_note_off) {
    silent_keep_argument(rdram, ctx);
}
