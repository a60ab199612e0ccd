// Player slots: sound instances their owner drives by hand. A slot is
// reserved (the sound started held: its channels taken paused and owned),
// started, re-parameterised, re-timed, rewound or moved to another point of
// its music without playing the notes between (the seek), stopped and
// released; a live player is a slot whose channels play no stored sound,
// only the events injected into them. Every slot operation acts at once on
// the caller's thread under the driver lock; the slot number is the 1-based
// index of the instance record.
#include "audio/driver.h"

#include "translated/game/routines.h"

#include "talvex/overlays.h"
#include "talvex/translated.h"

#include <cstdio>

using namespace talvex;
using namespace korvalis::game::audio;
using korvalis::audio::driver::bank_is_loaded;
using korvalis::audio::driver::call_type_entry;
using korvalis::audio::driver::config;
using korvalis::audio::driver::for_each_listed_channel;
using korvalis::audio::driver::LockScope;
using korvalis::audio::driver::read_quantity;

namespace {

namespace sc = sound_channel;

bool ps_bank(std::uint8_t* rdram) {
    return bank_is_loaded(rdram);
}

std::uint32_t ps_instance(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t slot) {
    return call(rdram, ctx, slot_instance, slot).v0_u32();
}

// The common frame of the slot operations: the bank test, the lock, the
// slot's held instance and each of its channels.
template <class Each>
void ps_each_channel(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t slot, Each&& each) {
    if (!ps_bank(rdram)) {
        return;
    }
    LockScope lock(rdram, ctx);
    const std::uint32_t instance = ps_instance(rdram, ctx, slot);
    if (instance == 0) {
        return;
    }
    for_each_listed_channel(rdram, instance, [&](std::uint32_t c) { each(instance, c); });
}

// The walk of a seek: from the stream position, with `next` the time of the
// event there, until `target`; returns the channel's new position.
std::uint32_t ps_seek_walk(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t c, std::uint32_t target, std::uint32_t next,
    std::uint32_t d, std::uint32_t out, std::uint32_t mark) {
    bool ended = false;
    std::uint32_t events = 0;
    std::uint32_t last_time = next;
    const auto read_delta = [&](std::uint32_t t) {
        const std::uint32_t at = load_u32(rdram, c + sc::stream_pos) + load_u8(rdram, event_length_table + t);
        mark = at;
        store_u32(rdram, c + sc::stream_pos, read_quantity(rdram, at, d));
        next += d;
    };
    while (next < target) {
        // The guard counts the events run since time last moved on, as the
        // tick's counts those of one tick: a long seek walks any number.
        if (next != last_time) {
            last_time = next;
            events = 0;
        }
        if (++events > max_events_per_run) {
            const std::uint32_t instance = load_u32(rdram, driver_state_record + driver_state::instances) +
                sound_instance::size * load_u8(rdram, c + sc::instance_index);
            std::fprintf(stderr, "[korvalis] sound %d: channel %u ran %u events in one seek without time passing; stopped\n",
                load_s16(rdram, instance + sound_instance::sound_id), static_cast<unsigned>(load_u8(rdram, c + sc::index)),
                static_cast<unsigned>(max_events_per_run));
            call_type_entry(rdram, ctx, c, type_slot::stop);
            ended = true;
            break;
        }
        const std::uint32_t t = load_u8(rdram, load_u32(rdram, c + sc::stream_pos));
        if (t == event::end_of_stream) {
            ended = true;
            break;
        }
        if (t == event::note_on || t == event::note_off) {
            read_delta(t);
        } else if (t >= event::first_type_event && t <= event::event_16) {
            call_type_entry(rdram, ctx, c, t);
            read_delta(t);
        } else if (t >= event::first_common && t <= event::last_common) {
            const std::uint32_t handler = load_u32(rdram, common_event_table + 4 * (t - event::first_common));
            call(rdram, ctx, get_function(static_cast<std::int32_t>(handler)), c);
            const std::uint8_t flags = load_u8(rdram, c + sc::flags);
            if ((flags & channel_flag::repositioned) != 0) {
                store_u8(rdram, c + sc::flags, static_cast<std::uint8_t>(flags & ~channel_flag::repositioned));
                mark = load_u32(rdram, c + sc::stream_pos);
                next += d;
            } else {
                read_delta(t);
            }
        } else {
            const std::uint32_t stop = load_u32(rdram, common_event_table + 4 * (event::stop_instance - event::first_common));
            call(rdram, ctx, get_function(static_cast<std::int32_t>(stop)), c);
            next += d;
        }
    }
    if (ended) {
        store_u32(rdram, c + sc::position, next);
        store_u32(rdram, c + sc::delta, 0);
    } else {
        store_u32(rdram, c + sc::position, target);
        store_u32(rdram, c + sc::delta, next - target);
    }
    store_u32(rdram, c + sc::tick_phase, 0);
    store_u32(rdram, out, mark);
    return load_u32(rdram, c + sc::position);
}

// slot_skip / slot_seek: each channel silenced, then moved.
std::uint32_t ps_move(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t slot, std::uint32_t ticks, bool absolute) {
    if (!ps_bank(rdram)) {
        return 0;
    }
    {
        GuestStackFrame frame(rdram, ctx, 4);
        ps_each_channel(rdram, ctx, slot, [&](std::uint32_t, std::uint32_t c) {
            call_type_entry(rdram, ctx, c, type_slot::silence);
            if (absolute) {
                call(rdram, ctx, channel_seek_from_start, c, ticks, frame.data());
            } else {
                call(rdram, ctx, channel_seek_forward, c, load_u32(rdram, c + sc::position) + ticks, frame.data());
            }
        });
    }
    return call(rdram, ctx, slot_position, slot).v0_u32();
}

} // namespace

// slot_instance(slot) -> the slot's instance while it is held, else 0.
TALVEX_ROUTINE(slot_instance) {
    const std::int32_t slot = static_cast<std::int32_t>(a0(ctx));
    const std::int32_t count = static_cast<std::int32_t>(config(rdram, driver_config::instance_count));
    if (slot < 1 || slot > count) {
        ret_u32(ctx, 0);
        return;
    }
    const std::uint32_t instance = load_u32(rdram, driver_state_record + driver_state::instances) +
        sound_instance::size * (static_cast<std::uint32_t>(slot - 1) & 0xFFu);
    ret_u32(ctx, (load_u8(rdram, instance + sound_instance::flags) & instance_flag::held) != 0 ? instance : 0u);
}

// slot_channel(slot, list index) -> the channel at that list position while
// the slot owns it, else 0.
TALVEX_ROUTINE(slot_channel) {
    const std::uint32_t index = a1(ctx);
    const std::uint32_t instance = ps_instance(rdram, ctx, a0(ctx));
    if (instance == 0 || index >= load_u8(rdram, driver_state_record + driver_state::channel_list_len)) {
        ret_u32(ctx, 0);
        return;
    }
    const std::uint32_t k = load_u8(rdram, load_u32(rdram, instance + sound_instance::channel_list) + index);
    if (k == 0xFFu) {
        ret_u32(ctx, 0);
        return;
    }
    const std::uint32_t c = load_u32(rdram, driver_state_record + driver_state::channels) + sc::size * k;
    ret_u32(ctx, (load_u8(rdram, c + sc::flags) & channel_flag::held) != 0 ? c : 0u);
}

// slot_reserve(id) -> the slot of the id started held, or 0.
TALVEX_ROUTINE(slot_reserve) {
    const std::uint32_t id = a0(ctx);
    if (call(rdram, ctx, sound_id_valid, id).v0_u32() == 0) {
        ret_u32(ctx, 0);
        return;
    }
    const std::uint32_t entry = load_u32(rdram, bank_header_copy + bank_header::sound_table) + sound_entry::size * id;
    GuestStackFrame frame(rdram, ctx, 0, 1);
    ret_u32(ctx, frame.call(sound_start, entry, id, 0u, 1u, 0u).v0_u32());
}

// slot_status(slot) -> 0 no such slot, 1 paused, 2 running.
TALVEX_ROUTINE(slot_status) {
    const std::uint32_t slot = a0(ctx);
    std::uint32_t status = 0;
    if (ps_bank(rdram)) {
        LockScope lock(rdram, ctx);
        if (const std::uint32_t instance = ps_instance(rdram, ctx, slot); instance != 0) {
            status = load_u8(rdram, instance + sound_instance::running) == 0 ? 1 : 2;
        }
    }
    ret_u32(ctx, status);
}

// slot_release(slot): every channel given up and stopped; the hold ends.
TALVEX_ROUTINE(slot_release) {
    if (!ps_bank(rdram)) {
        return;
    }
    LockScope lock(rdram, ctx);
    const std::uint32_t instance = ps_instance(rdram, ctx, a0(ctx));
    if (instance == 0) {
        return;
    }
    for_each_listed_channel(rdram, instance, [&](std::uint32_t c) {
        store_u8(rdram, c + sc::flags, static_cast<std::uint8_t>(load_u8(rdram, c + sc::flags) & ~channel_flag::held));
        call_type_entry(rdram, ctx, c, type_slot::stop);
    });
    store_u8(rdram, instance + sound_instance::flags,
        static_cast<std::uint8_t>(load_u8(rdram, instance + sound_instance::flags) & ~instance_flag::held));
}

// slot_start_params(slot, block): every channel resumed with the block
// applied; the instance runs.
TALVEX_ROUTINE(slot_start_params) {
    const std::uint32_t slot = a0(ctx);
    const std::uint32_t block = a1(ctx);
    if (!ps_bank(rdram)) {
        return;
    }
    LockScope lock(rdram, ctx);
    const std::uint32_t instance = ps_instance(rdram, ctx, slot);
    if (instance == 0) {
        return;
    }
    for_each_listed_channel(rdram, instance, [&](std::uint32_t c) {
        call(rdram, ctx, channel_resume, c, instance);
        call(rdram, ctx, channel_apply_params, c, block);
    });
    store_u8(rdram, instance + sound_instance::running, 1);
}

TALVEX_ROUTINE(slot_start) {
    call(rdram, ctx, slot_start_params, a0(ctx), 0u);
}

// slot_channel_start_params(slot, list index, block): one channel resumed
// with the block applied.
TALVEX_ROUTINE(slot_channel_start_params) {
    const std::uint32_t slot = a0(ctx);
    const std::uint32_t index = a1(ctx);
    const std::uint32_t block = a2(ctx);
    if (!ps_bank(rdram)) {
        return;
    }
    LockScope lock(rdram, ctx);
    const std::uint32_t instance = ps_instance(rdram, ctx, slot);
    const std::uint32_t c = instance != 0 ? call(rdram, ctx, slot_channel, slot, index).v0_u32() : 0u;
    if (c != 0) {
        call(rdram, ctx, channel_resume, c, instance);
        call(rdram, ctx, channel_apply_params, c, block);
    }
}

TALVEX_ROUTINE(slot_channel_start) {
    call(rdram, ctx, slot_channel_start_params, a0(ctx), a1(ctx), 0u);
}

// slot_get_params(slot, block): every channel read into the block (the last
// one's values stay).
TALVEX_ROUTINE(slot_get_params) {
    const std::uint32_t block = a1(ctx);
    ps_each_channel(rdram, ctx, a0(ctx), [&](std::uint32_t, std::uint32_t c) { call(rdram, ctx, channel_read_params, c, block); });
}

TALVEX_ROUTINE(slot_set_params) {
    const std::uint32_t block = a1(ctx);
    ps_each_channel(rdram, ctx, a0(ctx), [&](std::uint32_t, std::uint32_t c) { call(rdram, ctx, channel_apply_params, c, block); });
}

TALVEX_ROUTINE(slot_stop) {
    ps_each_channel(rdram, ctx, a0(ctx), [&](std::uint32_t, std::uint32_t c) { call_type_entry(rdram, ctx, c, type_slot::stop); });
}

// slot_set_tempo(slot, tempo): every channel takes the tempo and the first
// channel's increment (worked out again with the next channel's division
// only while it comes out 0), so the channels stay together.
TALVEX_ROUTINE(slot_set_tempo) {
    const std::uint32_t tempo = a1(ctx) & 0xFFFFu;
    std::uint32_t step = 0;
    ps_each_channel(rdram, ctx, a0(ctx), [&](std::uint32_t, std::uint32_t c) {
        store_u16(rdram, c + sc::tempo, static_cast<std::uint16_t>(tempo));
        if (step == 0) {
            const std::uint32_t rate = call(rdram, ctx, driver_rate).v0_u32();
            step = call(rdram, ctx, tick_increment, rate, load_u16(rdram, c + sc::division), tempo).v0_u32();
        }
        store_u32(rdram, c + sc::tempo_step, step);
    });
}

TALVEX_ROUTINE(slot_nop) {
    call(rdram, ctx, driver_bank_loaded);
}

// slot_rewind(slot) -> 0: every channel silenced and back at its stream's
// start; paused channels stay paused.
TALVEX_ROUTINE(slot_rewind) {
    ps_each_channel(rdram, ctx, a0(ctx), [&](std::uint32_t, std::uint32_t c) {
        call_type_entry(rdram, ctx, c, type_slot::silence);
        store_u32(rdram, c + sc::tick_phase, 0);
        store_u32(rdram, c + sc::position, 0);
        store_u32(rdram, c + sc::stream_pos, call(rdram, ctx, read_varlen, load_u32(rdram, c + sc::stream_start), c + sc::delta).v0_u32());
    });
    ret_u32(ctx, 0);
}

// channel_seek_forward(channel, target, out) -> the new position: the
// stream walked from where it is to the target, control and common events
// run, notes skipped.
TALVEX_ROUTINE(channel_seek_forward) {
    const std::uint32_t c = a0(ctx);
    const std::uint32_t d = load_u32(rdram, c + sc::delta);
    const std::uint32_t next = load_u32(rdram, c + sc::position) + (load_u32(rdram, c + sc::tick_phase) >> 16) + d;
    ret_u32(ctx, ps_seek_walk(rdram, ctx, c, a1(ctx), next, d, a2(ctx), load_u32(rdram, c + sc::stream_pos)));
}

// channel_seek_from_start(channel, target, out) -> the new position: the
// stream restarted, then walked to the target.
TALVEX_ROUTINE(channel_seek_from_start) {
    const std::uint32_t c = a0(ctx);
    const std::uint32_t start = load_u32(rdram, c + sc::stream_start);
    std::uint32_t d = 0;
    store_u32(rdram, c + sc::stream_pos, read_quantity(rdram, start, d));
    ret_u32(ctx, ps_seek_walk(rdram, ctx, c, a1(ctx), d, d, a2(ctx), start));
}

TALVEX_ROUTINE(slot_skip) {
    ret_u32(ctx, ps_move(rdram, ctx, a0(ctx), a1(ctx), false));
}

TALVEX_ROUTINE(slot_seek) {
    ret_u32(ctx, ps_move(rdram, ctx, a0(ctx), a1(ctx), true));
}

// slot_position(slot) -> the largest position among its channels.
TALVEX_ROUTINE(slot_position) {
    std::uint32_t largest = 0;
    ps_each_channel(rdram, ctx, a0(ctx), [&](std::uint32_t, std::uint32_t c) {
        const std::uint32_t p = load_u32(rdram, c + sc::position);
        largest = p > largest ? p : largest;
    });
    ret_u32(ctx, largest);
}

// live_buffer_release(): a buffer the driver was asked for goes back.
TALVEX_ROUTINE(live_buffer_release) {
    if (load_u32(rdram, live_buffer_owned) != 0 && load_u32(rdram, live_buffer) != 0) {
        call(rdram, ctx, driver_mem_release_nop, load_u32(rdram, live_buffer));
        store_u32(rdram, live_buffer, 0);
    }
    store_u32(rdram, live_buffer_owned, 0);
}

TALVEX_ROUTINE(live_get_buffer) {
    ret_u32(ctx, load_u32(rdram, live_buffer));
}

TALVEX_ROUTINE(live_get_buffer_size) {
    ret_u32(ctx, load_u32(rdram, live_buffer_size));
}

TALVEX_ROUTINE(live_set_limits) {
    store_u32(rdram, live_marker_words, a0(ctx));
    store_u32(rdram, live_limit_kind0, a1(ctx));
    store_u32(rdram, live_limit_kind1, a2(ctx));
    store_u32(rdram, live_limit_kind2, a3(ctx));
}

// live_open(buffer, bytes per channel, buffer size) -> slot, or 0: every
// free channel up to the per-kind limits, each with an empty marker table
// and an empty stream in its area of the caller's buffer, held paused under
// one new instance. Limits the buffer or the channel list cannot hold are
// refused with 0, taking nothing.
TALVEX_ROUTINE(live_open) {
    const std::uint32_t buffer = a0(ctx);
    const std::uint32_t per_channel = a1(ctx);
    const std::uint32_t size = a2(ctx);
    if (call(rdram, ctx, driver_bank_loaded).v0_u32() == 0) {
        ret_u32(ctx, 0);
        return;
    }
    if (buffer == 0) {
        store_u32(rdram, live_buffer_owned, 1);
        store_u32(rdram, live_buffer, call(rdram, ctx, sound_alloc_stub, size).v0_u32());
        ret_u32(ctx, 0);
        return;
    }
    const std::uint32_t words = load_u32(rdram, live_marker_words);
    const std::uint64_t limits[3] = {
        load_u32(rdram, live_limit_kind0), load_u32(rdram, live_limit_kind1), load_u32(rdram, live_limit_kind2)};
    const std::uint64_t positions = limits[0] + limits[1] + limits[2];
    const std::uint32_t list_len = load_u8(rdram, driver_state_record + driver_state::channel_list_len);
    if (std::uint64_t {per_channel} < 4ull * words + 2 || positions * per_channel > size || positions > list_len) {
        ret_u32(ctx, 0);
        return;
    }
    store_u32(rdram, live_buffer_owned, 0);
    store_u32(rdram, live_buffer, buffer);
    store_u32(rdram, live_buffer_size, size);

    LockScope lock(rdram, ctx);
    const std::uint32_t state = driver_state_record;
    const std::uint32_t instances = load_u32(rdram, state + driver_state::instances);
    const std::uint32_t instance_count = config(rdram, driver_config::instance_count);
    std::uint32_t index = 0;
    while (index < instance_count &&
        (load_u8(rdram, instances + sound_instance::size * index + sound_instance::flags) & instance_flag::in_use) != 0) {
        ++index;
    }
    if (index == instance_count) {
        ret_u32(ctx, 0);
        return;
    }
    const std::uint32_t instance = instances + sound_instance::size * index;
    const std::uint32_t list = load_u32(rdram, instance + sound_instance::channel_list);
    const std::uint32_t channels = load_u32(rdram, state + driver_state::channels);
    const std::uint32_t channel_count = config(rdram, driver_config::channel_count) & 0xFFu;
    const std::uint32_t rate = call(rdram, ctx, driver_rate).v0_u32();
    std::uint64_t taken[3] = {0, 0, 0};
    std::uint32_t total = 0;
    for (std::uint32_t k = 0; k < channel_count; ++k) {
        const std::uint32_t c = channels + sc::size * k;
        if ((load_u8(rdram, c + sc::flags) & channel_flag::in_use) != 0) {
            continue;
        }
        std::uint32_t kind = 0;
        while (kind < 3 && taken[kind] >= limits[kind]) {
            ++kind;
        }
        if (kind == 3) {
            break;
        }
        std::uint64_t position = taken[kind];
        for (std::uint32_t before = 0; before < kind; ++before) {
            position += limits[before];
        }
        ++taken[kind];
        const std::uint32_t area = buffer + static_cast<std::uint32_t>(position) * per_channel;
        store_u8(rdram, list + static_cast<std::uint32_t>(position), static_cast<std::uint8_t>(k));
        store_u8(rdram, c + sc::instance_index, static_cast<std::uint8_t>(index));
        store_u8(rdram, c + sc::kind, static_cast<std::uint8_t>(kind));
        store_u8(rdram, c + sc::type, 1);
        store_u16(rdram, c + sc::program, 0);
        store_u16(rdram, c + sc::bend, 0);
        store_u8(rdram, c + sc::volume, 127);
        store_u8(rdram, c + sc::pan, 64);
        store_u8(rdram, c + sc::voices_playing, 0);
        store_u8(rdram, c + sc::mute_mask, 0);
        store_u16(rdram, c + sc::division, 120);
        store_u16(rdram, c + sc::tempo, 120);
        store_u32(rdram, c + sc::tempo_step, call(rdram, ctx, tick_increment, rate, 120u, 120u).v0_u32());
        store_u32(rdram, c + sc::tick_phase, 0);
        store_u32(rdram, c + sc::position, 0);
        store_u16(rdram, c + sc::marker_count, 0);
        store_u32(rdram, c + sc::header_word_a, 2);
        store_u32(rdram, c + sc::stack_pointer, load_u32(rdram, c + sc::stack_base));
        store_u32(rdram, c + sc::marker_table, area);
        store_u16(rdram, c + sc::marker_count_b, static_cast<std::uint16_t>(words));
        korvalis::audio::driver::clear_guest_bytes(rdram, area, 4 * words);
        const std::uint32_t stream = area + 4 * words;
        store_u32(rdram, c + sc::stream_start, stream);
        store_u8(rdram, stream, 0);
        store_u8(rdram, stream + 1, event::end_of_stream);
        store_u32(rdram, c + sc::stream_pos, call(rdram, ctx, read_varlen, stream, c + sc::delta).v0_u32());
        store_u8(rdram, c + sc::flags, channel_flag::in_use | channel_flag::held | channel_flag::paused | channel_flag::pedal_up);
        store_u8(rdram, instance + sound_instance::channel_total,
            static_cast<std::uint8_t>(load_u8(rdram, instance + sound_instance::channel_total) + 1));
        store_u8(rdram, state + driver_state::channels_in_use,
            static_cast<std::uint8_t>(load_u8(rdram, state + driver_state::channels_in_use) + 1));
        ++total;
    }
    if (total == 0) {
        ret_u32(ctx, 0);
        return;
    }
    store_u8(rdram, instance + sound_instance::flags,
        static_cast<std::uint8_t>(load_u8(rdram, instance + sound_instance::flags) | instance_flag::in_use | instance_flag::held));
    store_u16(rdram, instance + sound_instance::sound_id, 0xFFFF);
    store_u32(rdram, instance + sound_instance::handle, 0);
    store_u8(rdram, instance + sound_instance::running, 0);
    store_u8(rdram, instance + sound_instance::byte_06, 0x80);
    store_u8(rdram, instance + sound_instance::byte_07, 0x40);
    store_u8(rdram, state + driver_state::instances_in_use,
        static_cast<std::uint8_t>(load_u8(rdram, state + driver_state::instances_in_use) + 1));
    ret_u32(ctx, index + 1);
}
