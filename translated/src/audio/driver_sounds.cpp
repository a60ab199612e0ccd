// The sound driver's programming interface for starting and stopping sounds,
// setting the effects and music volumes and registering event hooks, with
// the command handlers and workers of its stop and volume commands (types
// 0-3, 12 and 13). Game-side operations mark instances and queue a command
// under the driver lock; the worker acts on the marked instances in the next
// driver tick, on the audio thread.
#include "audio/driver.h"

#include "translated/game/routines.h"

#include "talvex/overlays.h"
#include "talvex/translated.h"

using namespace talvex;
using namespace korvalis::game::audio;
using korvalis::audio::driver::bank_is_loaded;
using korvalis::audio::driver::config;
using korvalis::audio::driver::for_each_instance;
using korvalis::audio::driver::for_each_listed_channel;
using korvalis::audio::driver::instance_flags;
using korvalis::audio::driver::LockScope;
using korvalis::audio::driver::pop_command_arg;
using korvalis::audio::driver::queue_command;

namespace {

// The stop mark: stop pending set, a pending pause or resume cancelled.
void mark_stop_pending(std::uint8_t* rdram, std::uint32_t instance) {
    const std::uint8_t flags = instance_flags(rdram, instance);
    store_u8(rdram, instance + sound_instance::flags,
        static_cast<std::uint8_t>((flags | instance_flag::stop_pending) & ~(instance_flag::pause_pending | instance_flag::resume_pending)));
}

bool instance_has_id(std::uint8_t* rdram, std::uint32_t instance, std::uint32_t id) {
    return static_cast<std::int32_t>(load_s16(rdram, instance + sound_instance::sound_id)) == static_cast<std::int32_t>(id);
}

// The common part of do_stop_by_id and do_stop_all: every in-use instance
// that carries the stop mark (and, when `by_id`, has the id) loses the mark
// and each of its channels runs its type's stop entry; with `with_release`
// the voice layer's release time is `release` meanwhile.
void stop_marked(std::uint8_t* rdram, cpu_context* ctx, bool by_id, std::uint32_t id, std::uint32_t with_release, std::uint32_t release) {
    LockScope lock(rdram, ctx);
    if (load_u8(rdram, driver_state_record + driver_state::instances_in_use) == 0) {
        return;
    }
    std::uint32_t kept = 0;
    if (with_release != 0) {
        kept = call(rdram, ctx, release_time_get).v0_u32();
        call(rdram, ctx, release_time_set, release);
    }
    for_each_instance(rdram, [&](std::uint32_t instance, std::uint32_t) {
        const std::uint8_t flags = instance_flags(rdram, instance);
        if ((flags & instance_flag::stop_pending) == 0 || (by_id && !instance_has_id(rdram, instance, id))) {
            return;
        }
        store_u8(rdram, instance + sound_instance::flags, static_cast<std::uint8_t>(flags & ~instance_flag::stop_pending));
        for_each_listed_channel(rdram, instance,
            [&](std::uint32_t channel) { korvalis::audio::driver::call_type_entry(rdram, ctx, channel, type_slot::stop); });
    });
    if (with_release != 0) {
        call(rdram, ctx, release_time_set, kept);
    }
}

// apply_effects_volume / apply_music_volume: stores the mix byte, then
// sends each channel of that kind its own volume again as a volume event
// (from a two-byte event on the worker's stack), so that the channel type
// works its voices' volumes out anew with the new mix.
void apply_mix_volume(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t mix_byte, std::uint8_t kind, std::uint32_t volume) {
    if (!bank_is_loaded(rdram)) {
        return;
    }
    store_u8(rdram, mix_byte, static_cast<std::uint8_t>(volume));
    GuestStackFrame frame(rdram, ctx, 8);
    const std::uint32_t event_bytes = frame.data();
    LockScope lock(rdram, ctx);
    for_each_instance(rdram, [&](std::uint32_t instance, std::uint32_t) {
        for_each_listed_channel(rdram, instance, [&](std::uint32_t channel) {
            if (load_u8(rdram, channel + sound_channel::kind) != kind) {
                return;
            }
            store_u8(rdram, event_bytes, event::volume);
            store_u8(rdram, event_bytes + 1, load_u8(rdram, channel + sound_channel::volume));
            store_u8(rdram, channel + sound_channel::volume, 0);
            korvalis::audio::driver::deliver_event(rdram, ctx, channel, event_bytes);
        });
    });
}

// A parameter block field: the block's when its mask bit is set, else the
// header's.
std::uint32_t param_or_header(std::uint8_t* rdram, std::uint32_t mask, std::uint32_t bit, std::uint32_t block_field,
    std::uint32_t header_field, std::uint32_t bytes) {
    const std::uint32_t at = (mask & bit) != 0 ? block_field : header_field;
    return bytes == 1 ? load_u8(rdram, at) : load_u16(rdram, at);
}

// The locked part of sound_start: the instance index + 1, or 0.
std::uint32_t start_locked(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t entry, std::uint32_t id, std::uint32_t handle,
    std::uint32_t held, std::uint32_t block) {
    LockScope lock(rdram, ctx);
    const std::uint32_t state = driver_state_record;
    const std::uint32_t instances = load_u32(rdram, state + driver_state::instances);
    const std::uint32_t instance_count = config(rdram, driver_config::instance_count) & 0xFFu;
    std::uint32_t index = 0;
    while (index < instance_count &&
        (load_u8(rdram, instances + sound_instance::size * index + sound_instance::flags) & instance_flag::in_use) != 0) {
        ++index;
    }
    if (index == instance_count) {
        return 0;
    }
    const std::uint32_t instance = instances + sound_instance::size * index;
    const std::uint32_t channels = load_u32(rdram, state + driver_state::channels);
    const std::uint32_t channel_count = config(rdram, driver_config::channel_count);
    const std::uint32_t list = load_u32(rdram, instance + sound_instance::channel_list);
    const std::uint32_t definitions = load_u32(rdram, entry + sound_entry::definitions);
    std::int32_t n = load_s16(rdram, entry + sound_entry::channel_count);
    std::uint32_t k = 0;
    for (std::uint32_t c = 0; c < channel_count && n > 0; ++c) {
        const std::uint32_t ch = channels + sound_channel::size * c;
        if ((load_u8(rdram, ch + sound_channel::flags) & channel_flag::in_use) != 0) {
            continue;
        }
        const std::uint32_t def = definitions + channel_definition::size * k;
        store_u8(rdram, ch + sound_channel::instance_index, static_cast<std::uint8_t>(index));
        call(rdram, ctx, channel_setup, ch, def, block);
        call(rdram, ctx, channel_setup_stream, ch, def);
        const std::uint8_t flags = load_u8(rdram, ch + sound_channel::flags);
        if (held == 0) {
            store_u8(rdram, ch + sound_channel::flags, static_cast<std::uint8_t>(flags & ~(channel_flag::held | channel_flag::paused)));
            store_u8(rdram, instance + sound_instance::channels_running,
                static_cast<std::uint8_t>(load_u8(rdram, instance + sound_instance::channels_running) + 1));
        } else {
            store_u8(rdram, ch + sound_channel::flags, static_cast<std::uint8_t>(flags | channel_flag::held | channel_flag::paused));
        }
        store_u8(rdram, instance + sound_instance::channel_total,
            static_cast<std::uint8_t>(load_u8(rdram, instance + sound_instance::channel_total) + 1));
        --n;
        store_u8(rdram, state + driver_state::channels_in_use,
            static_cast<std::uint8_t>(load_u8(rdram, state + driver_state::channels_in_use) + 1));
        store_u8(rdram, list + k, static_cast<std::uint8_t>(c));
        ++k;
    }
    if (k == 0) {
        return 0;
    }
    store_u16(rdram, instance + sound_instance::sound_id, static_cast<std::uint16_t>(id));
    store_u32(rdram, instance + sound_instance::handle, handle);
    std::uint8_t flags = instance_flags(rdram, instance);
    if (held == 0) {
        store_u8(rdram, instance + sound_instance::running, 1);
        flags = static_cast<std::uint8_t>(flags & ~instance_flag::held);
    } else {
        store_u8(rdram, instance + sound_instance::running, 0);
        flags = static_cast<std::uint8_t>(flags | instance_flag::held);
    }
    store_u8(rdram, instance + sound_instance::byte_06, 0x80);
    store_u8(rdram, instance + sound_instance::byte_07, 0x40);
    store_u8(rdram, instance + sound_instance::flags, static_cast<std::uint8_t>(flags | instance_flag::in_use));
    store_u8(rdram, state + driver_state::instances_in_use,
        static_cast<std::uint8_t>(load_u8(rdram, state + driver_state::instances_in_use) + 1));
    return index + 1;
}

} // namespace

// channel_setup(channel, definition, block): the channel's state from its
// header, with the parameter block's fields (when given) in place of the
// header's.
TALVEX_ROUTINE(channel_setup) {
    const std::uint32_t ch = a0(ctx);
    const std::uint32_t def = a1(ctx);
    const std::uint32_t block = a2(ctx);
    const std::uint32_t h = load_u32(rdram, def + channel_definition::header);
    const std::uint32_t mask = block != 0 ? load_u32(rdram, block + channel_params::mask) : 0;
    namespace sc = sound_channel;
    namespace cp = channel_params;
    namespace chh = channel_header;

    std::uint8_t flags = load_u8(rdram, ch + sc::flags);
    flags = static_cast<std::uint8_t>((flags | channel_flag::in_use | channel_flag::pedal_up) &
        ~(channel_flag::end_armed | channel_flag::loop_at_end | channel_flag::repositioned));
    store_u8(rdram, ch + sc::type, 1);
    store_u8(rdram, ch + sc::voices_playing, 0);
    store_u8(rdram, ch + sc::kind, load_u8(rdram, h + chh::kind));
    store_u32(rdram, ch + sc::tick_phase, 0);
    store_u32(rdram, ch + sc::ticks_since_event, 0);
    store_u32(rdram, ch + sc::position, 0);
    store_u32(rdram, ch + sc::stack_pointer, load_u32(rdram, ch + sc::stack_base));
    store_u16(rdram, ch + sc::division, load_u16(rdram, h + chh::division));
    store_u16(rdram, ch + sc::marker_count, load_u16(rdram, h + chh::marker_count));
    store_u32(rdram, ch + sc::header_word_a, load_u32(rdram, h + chh::stream_length));
    store_u8(rdram, ch + sc::mute_mask, load_u8(rdram, h + chh::mute_mask));

    store_u8(
        rdram, ch + sc::volume, static_cast<std::uint8_t>(param_or_header(rdram, mask, 0x001, block + cp::volume, h + chh::volume, 1)));
    store_u8(rdram, ch + sc::pan, static_cast<std::uint8_t>(param_or_header(rdram, mask, 0x002, block + cp::pan, h + chh::pan, 1)));
    store_u16(
        rdram, ch + sc::program, static_cast<std::uint16_t>(param_or_header(rdram, mask, 0x004, block + cp::program, h + chh::program, 2)));
    store_u16(rdram, ch + sc::bend, static_cast<std::uint16_t>(param_or_header(rdram, mask, 0x008, block + cp::bend, h + chh::bend, 2)));

    flags = static_cast<std::uint8_t>(flags & ~channel_flag::muted);
    if ((mask & 0x010) != 0) {
        const std::uint32_t bit = load_u8(rdram, block + cp::mute_selector) & 31u;
        if (((std::uint32_t {load_u8(rdram, ch + sc::mute_mask)} >> bit) & 1u) != 0) {
            flags = static_cast<std::uint8_t>(flags | channel_flag::muted);
        }
    }

    store_u16(rdram, ch + sc::tempo, static_cast<std::uint16_t>(param_or_header(rdram, mask, 0x020, block + cp::tempo, h + chh::tempo, 2)));
    const std::uint32_t rate = call(rdram, ctx, driver_rate).v0_u32();
    store_u32(rdram, ch + sc::tempo_step,
        call(rdram, ctx, tick_increment, rate, load_u16(rdram, ch + sc::division), load_u16(rdram, ch + sc::tempo)).v0_u32());

    if ((mask & 0x040) != 0) {
        store_u32(rdram, ch + sc::end_position, load_u32(rdram, ch + sc::position) + load_u32(rdram, block + cp::duration));
        flags = static_cast<std::uint8_t>(flags | channel_flag::end_armed);
    }
    if ((mask & 0x080) != 0) {
        flags = static_cast<std::uint8_t>(flags | channel_flag::loop_at_end);
    }
    store_u8(rdram, ch + sc::effect_send,
        static_cast<std::uint8_t>(param_or_header(rdram, mask, 0x100, block + cp::effect_send, h + chh::effect_send, 1)));
    store_u8(rdram, ch + sc::flags, flags);
}

// channel_setup_stream(channel, definition): the stream, its first delta
// time and the marker table.
TALVEX_ROUTINE(channel_setup_stream) {
    const std::uint32_t ch = a0(ctx);
    const std::uint32_t def = a1(ctx);
    const std::uint32_t h = load_u32(rdram, def + channel_definition::header);
    const std::uint32_t stream = load_u32(rdram, def + channel_definition::stream);
    store_u32(rdram, ch + sound_channel::header_word_b, load_u32(rdram, h + channel_header::stream_length));
    store_u16(rdram, ch + sound_channel::marker_count_b, load_u16(rdram, h + channel_header::marker_count));
    store_u32(rdram, ch + sound_channel::stream_start, stream);
    store_u32(rdram, ch + sound_channel::stream_pos, call(rdram, ctx, read_varlen, stream, ch + sound_channel::delta).v0_u32());
    store_u32(rdram, ch + sound_channel::marker_table, load_u32(rdram, def + channel_definition::markers));
}

// sound_start(entry, id, handle, held; stack: block) -> the instance's index
// + 1, or 0 when the id is not valid or no instance or channel is free. The
// first free instance takes free channels in index order, one per channel of
// the sound while any is left; a held start leaves them paused for a player
// slot.
TALVEX_ROUTINE(sound_start) {
    const std::uint32_t entry = a0(ctx);
    const std::uint32_t id = a1(ctx);
    const std::uint32_t handle = a2(ctx);
    const std::uint32_t held = a3(ctx);
    const std::uint32_t block = arg_u32(rdram, ctx, 4);
    if (call(rdram, ctx, sound_id_valid, id).v0_u32() == 0) {
        ret_u32(ctx, 0);
        return;
    }
    ret_u32(ctx, start_locked(rdram, ctx, entry, id, handle, held, block));
}

// sound_start_params(id, block): starts the id with a parameter block.
TALVEX_ROUTINE(sound_start_params) {
    const std::uint32_t id = a0(ctx);
    const std::uint32_t block = a1(ctx);
    const std::uint32_t table = load_u32(rdram, bank_header_copy + bank_header::sound_table);
    GuestStackFrame frame(rdram, ctx, 0, 1);
    frame.call(sound_start, table + sound_entry::size * id, id, 0u, 0u, block);
}

// sound_stop_by_id(id, with release, release): marks the id's instances for
// stopping and queues command 1 (id) or 13 (release, id).
TALVEX_ROUTINE(sound_stop_by_id) {
    const std::uint32_t id = a0(ctx);
    const std::uint32_t with_release = a1(ctx);
    const std::uint32_t release = a2(ctx);
    if (call(rdram, ctx, sound_id_valid, id).v0_u32() == 0) {
        return;
    }
    LockScope lock(rdram, ctx);
    for_each_instance(rdram, [&](std::uint32_t instance, std::uint32_t) {
        if (instance_has_id(rdram, instance, id)) {
            mark_stop_pending(rdram, instance);
        }
    });
    if (with_release == 0) {
        queue_command(rdram, ctx, command::stop_by_id, {{id, 4}});
    } else {
        queue_command(rdram, ctx, command::stop_by_id_release, {{release, 4}, {id, 4}});
    }
}

TALVEX_ROUTINE(sound_stop_by_id_release) {
    call(rdram, ctx, sound_stop_by_id, a0(ctx), 1u, a1(ctx));
}

// sound_stop_all_common(with release, release): marks every instance for
// stopping and queues command 0, or 12 (release).
TALVEX_ROUTINE(sound_stop_all_common) {
    const std::uint32_t with_release = a0(ctx);
    const std::uint32_t release = a1(ctx);
    if (!bank_is_loaded(rdram)) {
        return;
    }
    LockScope lock(rdram, ctx);
    for_each_instance(rdram, [&](std::uint32_t instance, std::uint32_t) { mark_stop_pending(rdram, instance); });
    if (with_release == 0) {
        queue_command(rdram, ctx, command::stop_all, {});
    } else {
        queue_command(rdram, ctx, command::stop_all_release, {{release, 4}});
    }
}

TALVEX_ROUTINE(sound_stop_all) {
    call(rdram, ctx, sound_stop_all_common, 0u, 0u);
}

TALVEX_ROUTINE(sound_stop_all_release) {
    call(rdram, ctx, sound_stop_all_common, 1u, a0(ctx));
}

// Command 0: stop every stop-pending instance.
TALVEX_ROUTINE(cmd_stop_all) {
    call(rdram, ctx, do_stop_all, 0u, 0u);
}

// Command 12 (release): as 0 under a temporary release time.
TALVEX_ROUTINE(cmd_stop_all_release) {
    const std::uint32_t release = pop_command_arg(rdram, ctx, 4);
    call(rdram, ctx, do_stop_all, 1u, release);
}

// Command 1 (id): stop the id's stop-pending instances.
TALVEX_ROUTINE(cmd_stop_by_id) {
    const std::uint32_t id = pop_command_arg(rdram, ctx, 4);
    call(rdram, ctx, do_stop_by_id, id, 0u, 0u);
}

// Command 13 (release, id).
TALVEX_ROUTINE(cmd_stop_by_id_release) {
    const std::uint32_t release = pop_command_arg(rdram, ctx, 4);
    const std::uint32_t id = pop_command_arg(rdram, ctx, 4);
    call(rdram, ctx, do_stop_by_id, id, 1u, release);
}

// do_stop_all(with release, release)
TALVEX_ROUTINE(do_stop_all) {
    const std::uint32_t with_release = a0(ctx);
    const std::uint32_t release = a1(ctx);
    if (!bank_is_loaded(rdram)) {
        return;
    }
    stop_marked(rdram, ctx, false, 0, with_release, release);
}

// do_stop_by_id(id, with release, release)
TALVEX_ROUTINE(do_stop_by_id) {
    const std::uint32_t id = a0(ctx);
    const std::uint32_t with_release = a1(ctx);
    const std::uint32_t release = a2(ctx);
    if (call(rdram, ctx, sound_id_valid, id).v0_u32() == 0) {
        return;
    }
    stop_marked(rdram, ctx, true, id, with_release, release);
}

// set_effects_volume_request(volume): queues command 2 with the low byte.
TALVEX_ROUTINE(set_effects_volume_request) {
    const std::uint32_t volume = a0(ctx);
    LockScope lock(rdram, ctx);
    queue_command(rdram, ctx, command::set_effects_volume, {{volume, 1}});
}

// set_music_volume_request(volume): queues command 3 with the low byte.
TALVEX_ROUTINE(set_music_volume_request) {
    const std::uint32_t volume = a0(ctx);
    LockScope lock(rdram, ctx);
    queue_command(rdram, ctx, command::set_music_volume, {{volume, 1}});
}

TALVEX_ROUTINE(cmd_set_effects_volume) {
    call(rdram, ctx, apply_effects_volume, pop_command_arg(rdram, ctx, 1));
}

TALVEX_ROUTINE(cmd_set_music_volume) {
    call(rdram, ctx, apply_music_volume, pop_command_arg(rdram, ctx, 1));
}

TALVEX_ROUTINE(apply_effects_volume) {
    apply_mix_volume(rdram, ctx, mix_volume_effects, 0, a0(ctx));
}

TALVEX_ROUTINE(apply_music_volume) {
    apply_mix_volume(rdram, ctx, mix_volume_music, 1, a0(ctx));
}

TALVEX_ROUTINE(get_effects_volume) {
    ret_u32(ctx, bank_is_loaded(rdram) ? load_u8(rdram, mix_volume_effects) : 0u);
}

TALVEX_ROUTINE(get_music_volume) {
    ret_u32(ctx, bank_is_loaded(rdram) ? load_u8(rdram, mix_volume_music) : 0u);
}

TALVEX_ROUTINE(get_stereo) {
    ret_u32(ctx, load_u8(rdram, mix_stereo));
}

TALVEX_ROUTINE(set_stereo) {
    store_u8(rdram, mix_stereo, static_cast<std::uint8_t>(a0(ctx)));
}

// event_hook_add(id, callback): takes the first free hook entry while the
// table is not full.
TALVEX_ROUTINE(event_hook_add) {
    const std::uint8_t id = static_cast<std::uint8_t>(a0(ctx));
    const std::uint32_t callback = a1(ctx);
    if (!bank_is_loaded(rdram)) {
        return;
    }
    LockScope lock(rdram, ctx);
    const std::uint32_t state = driver_state_record;
    const std::uint32_t count = config(rdram, driver_config::event_hook_count) & 0xFFu;
    const std::uint32_t used = load_u8(rdram, state + driver_state::event_hooks_used);
    if (used == count) {
        return;
    }
    const std::uint32_t hooks = load_u32(rdram, state + driver_state::event_hooks);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t hook = hooks + event_hook::size * i;
        if (load_u8(rdram, hook + event_hook::in_use) != 0) {
            continue;
        }
        store_u16(rdram, hook + event_hook::value, 0);
        store_u8(rdram, hook + event_hook::id, id);
        store_u32(rdram, hook + event_hook::callback, callback);
        store_u8(rdram, hook + event_hook::in_use, 1);
        store_u8(rdram, state + driver_state::event_hooks_used, static_cast<std::uint8_t>(used + 1));
        return;
    }
}

// event_hook_remove(id): frees the first in-use entry with the id.
TALVEX_ROUTINE(event_hook_remove) {
    const std::uint8_t id = static_cast<std::uint8_t>(a0(ctx));
    if (!bank_is_loaded(rdram)) {
        return;
    }
    LockScope lock(rdram, ctx);
    const std::uint32_t state = driver_state_record;
    std::uint32_t remaining = load_u8(rdram, state + driver_state::event_hooks_used);
    const std::uint32_t count = config(rdram, driver_config::event_hook_count) & 0xFFu;
    const std::uint32_t hooks = load_u32(rdram, state + driver_state::event_hooks);
    for (std::uint32_t i = 0; i < count && remaining != 0; ++i) {
        const std::uint32_t hook = hooks + event_hook::size * i;
        if (load_u8(rdram, hook + event_hook::in_use) == 0) {
            continue;
        }
        if (load_u8(rdram, hook + event_hook::id) == id) {
            store_u8(rdram, hook + event_hook::in_use, 0);
            store_u8(rdram, state + driver_state::event_hooks_used,
                static_cast<std::uint8_t>(load_u8(rdram, state + driver_state::event_hooks_used) - 1));
            return;
        }
        --remaining;
    }
}
