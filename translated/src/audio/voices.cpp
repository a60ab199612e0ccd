// Voices and parameter events: the pool of events, the physical voices'
// free, allocated and released lists with allocation by priority and
// stealing, and the voice controls, which queue time-stamped events on the
// physical voice's envelope mixer rather than acting at once.
#include "audio/synth.h"

#include "translated/game/routines.h"

#include "talvex/translated.h"

using namespace talvex;
using namespace korvalis::game::audio;
using namespace korvalis::audio;

namespace {

std::uint32_t take_event(std::uint8_t* rdram, cpu_context* ctx) {
    return call(rdram, ctx, param_alloc).v0_u32();
}

// Hands the event to the physical voice's control filter (its envelope
// mixer's queue).
void queue_event(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t pv, std::uint32_t e) {
    set_filter_param(rdram, ctx, load_u32(rdram, pv + physical_voice::control_filter), parameter_id::add_update, e);
}

// Moves the first physical voice of the list at `from` to the allocated list
// and writes it to *out; false when the list is empty.
bool take_first(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t driver, std::uint32_t from, std::uint32_t out) {
    const std::uint32_t pv = load_u32(rdram, driver + from + audio_link::next);
    if (pv == 0) {
        return false;
    }
    store_u32(rdram, out, pv);
    call(rdram, ctx, audio_list_unlink, pv);
    call(rdram, ctx, audio_list_link, pv, driver + synth_driver::allocated_list);
    return true;
}

// The shared pattern of the queuing controls: an event of `type` at the
// parameter time (plus the steal offset) with the fields `fill` writes,
// queued on the voice's physical voice. Nothing happens for an unbound
// voice or when the pool is empty.
template <class Fill>
void queue_control(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t driver, std::uint32_t voice, std::uint32_t type, Fill fill) {
    const std::uint32_t pv = load_u32(rdram, voice + synth_voice::physical_voice);
    if (pv == 0) {
        return;
    }
    const std::uint32_t e = take_event(rdram, ctx);
    if (e == 0) {
        return;
    }
    const std::uint32_t time = load_u32(rdram, driver + synth_driver::parameter_time) + load_u32(rdram, pv + physical_voice::steal_offset);
    store_u32(rdram, e + param_event::time, time);
    store_u16(rdram, e + param_event::type, static_cast<std::uint16_t>(type));
    fill(e);
    store_u32(rdram, e + param_event::next, 0);
    queue_event(rdram, ctx, pv, e);
}

void no_fields(std::uint32_t) {
}

} // namespace

// param_alloc(): the first event of the installed synthesizer's pool, or 0.
TALVEX_ROUTINE(param_alloc) {
    const std::uint32_t driver = installed_driver(rdram);
    const std::uint32_t e = load_u32(rdram, driver + synth_driver::free_events);
    if (e != 0) {
        store_u32(rdram, driver + synth_driver::free_events, load_u32(rdram, e + param_event::next));
        store_u32(rdram, e + param_event::next, 0);
    }
    ret_u32(ctx, e);
}

// param_free(event): back to the front of the pool.
TALVEX_ROUTINE(param_free) {
    const std::uint32_t driver = installed_driver(rdram);
    const std::uint32_t e = a0(ctx);
    store_u32(rdram, e + param_event::next, load_u32(rdram, driver + synth_driver::free_events));
    store_u32(rdram, driver + synth_driver::free_events, e);
}

// pvoice_allocate(driver, out, priority): a released physical voice, else a
// free one (v0 0); else steals the allocated one of the lowest priority not
// above the request (among equals the one allocated longest ago) that is not
// already fading out for another voice (v0 1); else 0 and *out unchanged.
TALVEX_ROUTINE(pvoice_allocate) {
    const std::uint32_t driver = a0(ctx);
    const std::uint32_t out = a1(ctx);
    std::int16_t p = static_cast<std::int16_t>(a2(ctx));
    if (take_first(rdram, ctx, driver, synth_driver::released_list, out) || take_first(rdram, ctx, driver, synth_driver::free_list, out)) {
        ret_u32(ctx, 0);
        return;
    }
    std::uint32_t stolen = 0;
    for (std::uint32_t pv = load_u32(rdram, driver + synth_driver::allocated_list + audio_link::next); pv != 0;
         pv = load_u32(rdram, pv + audio_link::next)) {
        const std::uint32_t voice = load_u32(rdram, pv + physical_voice::voice);
        const std::int16_t priority = load_s16(rdram, voice + synth_voice::priority);
        if (priority <= p && load_u32(rdram, pv + physical_voice::steal_offset) == 0) {
            store_u32(rdram, out, pv);
            p = priority;
            stolen = 1;
        }
    }
    ret_u32(ctx, stolen);
}

// pvoice_free(driver, pv): to the released list.
TALVEX_ROUTINE(pvoice_free) {
    const std::uint32_t driver = a0(ctx);
    const std::uint32_t pv = a1(ctx);
    call(rdram, ctx, audio_list_unlink, pv);
    call(rdram, ctx, audio_list_link, pv, driver + synth_driver::released_list);
}

// pvoice_collect(driver): every released physical voice back to the free
// list.
TALVEX_ROUTINE(pvoice_collect) {
    const std::uint32_t driver = a0(ctx);
    for (std::uint32_t pv = load_u32(rdram, driver + synth_driver::released_list + audio_link::next); pv != 0;
         pv = load_u32(rdram, driver + synth_driver::released_list + audio_link::next)) {
        call(rdram, ctx, audio_list_unlink, pv);
        call(rdram, ctx, audio_list_link, pv, driver + synth_driver::free_list);
    }
}

// voice_alloc(driver, voice, config): resets the voice from the
// configuration and binds it to a physical voice (v0 1), or leaves it
// unbound (v0 0). A stolen physical voice fades its previous voice out over
// 448 samples and stops it at 512; the new voice's events wait 512 samples.
TALVEX_ROUTINE(voice_alloc) {
    const std::uint32_t driver = a0(ctx);
    const std::uint32_t voice = a1(ctx);
    const std::uint32_t config = a2(ctx);
    const std::int16_t priority = load_s16(rdram, config + voice_config::priority);
    store_u16(rdram, voice + synth_voice::priority, static_cast<std::uint16_t>(priority));
    store_u16(rdram, voice + synth_voice::unity_pitch, load_u8(rdram, config + voice_config::unity_pitch));
    store_u32(rdram, voice + synth_voice::wave_table, 0);
    store_u16(rdram, voice + synth_voice::effect_bus, load_u16(rdram, config + voice_config::effect_bus));
    store_u16(rdram, voice + synth_voice::state, 0);
    store_u32(rdram, voice + synth_voice::physical_voice, 0);

    GuestStackFrame frame(rdram, ctx, 4);
    const std::uint32_t found = frame.data();
    store_u32(rdram, found, 0);
    const bool stolen = call(rdram, ctx, pvoice_allocate, driver, found, static_cast<std::int32_t>(priority)).v0_u32() != 0;
    const std::uint32_t pv = load_u32(rdram, found);
    if (pv == 0) {
        ret_u32(ctx, 0);
        return;
    }
    if (stolen) {
        store_u32(rdram, pv + physical_voice::steal_offset, static_cast<std::uint32_t>(steal_delay));
        store_u32(rdram, load_u32(rdram, pv + physical_voice::voice) + synth_voice::physical_voice, 0);
        const std::uint32_t now = load_u32(rdram, driver + synth_driver::parameter_time);
        if (const std::uint32_t fade = take_event(rdram, ctx); fade != 0) {
            store_u32(rdram, fade + param_event::time, now);
            store_u16(rdram, fade + param_event::type, parameter_id::set_volume);
            store_u32(rdram, fade + param_event::value, 0);
            store_u32(rdram, fade + param_event::ramp_length, static_cast<std::uint32_t>(steal_fade));
            queue_event(rdram, ctx, pv, fade);
        }
        if (const std::uint32_t stop = take_event(rdram, ctx); stop != 0) {
            store_u32(rdram, stop + param_event::time, now + static_cast<std::uint32_t>(steal_delay));
            store_u16(rdram, stop + param_event::type, parameter_id::stop_voice);
            store_u32(rdram, stop + param_event::next, 0);
            queue_event(rdram, ctx, pv, stop);
        }
    } else {
        store_u32(rdram, pv + physical_voice::steal_offset, 0);
    }
    store_u32(rdram, pv + physical_voice::voice, voice);
    store_u32(rdram, voice + synth_voice::physical_voice, pv);
    ret_u32(ctx, 1);
}

// voice_start(driver, voice, wave table, pitch bits, volume, pan, effect
// mix, fade time in microseconds): queues a start with parameters.
TALVEX_ROUTINE(voice_start) {
    const std::uint32_t driver = a0(ctx);
    const std::uint32_t voice = a1(ctx);
    const std::uint32_t wave = a2(ctx);
    const std::uint32_t pitch = a3(ctx);
    const std::uint16_t volume = static_cast<std::uint16_t>(arg_u32(rdram, ctx, 4));
    const std::uint8_t pan = static_cast<std::uint8_t>(arg_u32(rdram, ctx, 5));
    const std::uint8_t mix = static_cast<std::uint8_t>(arg_u32(rdram, ctx, 6));
    const std::uint32_t fade_time = arg_u32(rdram, ctx, 7);
    queue_control(rdram, ctx, driver, voice, parameter_id::start_voice_with_parameters, [&](std::uint32_t e) {
        store_u16(rdram, e + param_event::unity, load_u16(rdram, voice + synth_voice::unity_pitch));
        store_u32(rdram, e + param_event::value, pitch);
        store_u16(rdram, e + param_event::volume, volume);
        store_u8(rdram, e + param_event::pan, pan);
        store_u8(rdram, e + param_event::effect_mix, mix);
        store_u32(rdram, e + param_event::fade_length, call(rdram, ctx, synth_time_to_samples, driver, fade_time).v0_u32());
        store_u32(rdram, e + param_event::wave_table, wave);
    });
}

// voice_set_pitch(driver, voice, pitch bits).
TALVEX_ROUTINE(voice_set_pitch) {
    const std::uint32_t pitch = a2(ctx);
    queue_control(
        rdram, ctx, a0(ctx), a1(ctx), parameter_id::set_pitch, [&](std::uint32_t e) { store_u32(rdram, e + param_event::value, pitch); });
}

// voice_set_volume(driver, voice, volume, ramp time in microseconds).
TALVEX_ROUTINE(voice_set_volume) {
    const std::uint32_t driver = a0(ctx);
    const std::int16_t volume = static_cast<std::int16_t>(a2(ctx));
    const std::uint32_t ramp_time = a3(ctx);
    queue_control(rdram, ctx, driver, a1(ctx), parameter_id::set_volume, [&](std::uint32_t e) {
        store_u32(rdram, e + param_event::value, static_cast<std::uint32_t>(static_cast<std::int32_t>(volume)));
        store_u32(rdram, e + param_event::ramp_length, call(rdram, ctx, synth_time_to_samples, driver, ramp_time).v0_u32());
    });
}

// voice_set_pan(driver, voice, pan): the low byte.
TALVEX_ROUTINE(voice_set_pan) {
    const std::uint32_t pan = a2(ctx) & 0xFFu;
    queue_control(
        rdram, ctx, a0(ctx), a1(ctx), parameter_id::set_pan, [&](std::uint32_t e) { store_u32(rdram, e + param_event::value, pan); });
}

namespace korvalis::audio {

void voice_set_fx_mix(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t driver, std::uint32_t voice, std::uint32_t mix) {
    const std::uint32_t value = mix & 0xFFu;
    queue_control(rdram, ctx, driver, voice, parameter_id::set_effect_amount,
        [&](std::uint32_t e) { store_u32(rdram, e + param_event::value, value); });
}

} // namespace korvalis::audio

// voice_stop(driver, voice).
TALVEX_ROUTINE(voice_stop) {
    queue_control(rdram, ctx, a0(ctx), a1(ctx), parameter_id::stop_voice, no_fields);
}

// voice_free(driver, voice): unbinds the voice. A physical voice still
// fading out for a previous voice is released by a free-voice event at the
// end of the delay (no event free: the voice stays bound); any other goes to
// the released list at once.
TALVEX_ROUTINE(voice_free) {
    const std::uint32_t driver = a0(ctx);
    const std::uint32_t voice = a1(ctx);
    const std::uint32_t pv = load_u32(rdram, voice + synth_voice::physical_voice);
    if (pv == 0) {
        return;
    }
    const std::uint32_t offset = load_u32(rdram, pv + physical_voice::steal_offset);
    if (offset != 0) {
        const std::uint32_t e = take_event(rdram, ctx);
        if (e == 0) {
            return;
        }
        store_u32(rdram, e + param_event::time, load_u32(rdram, driver + synth_driver::parameter_time) + offset);
        store_u16(rdram, e + param_event::type, parameter_id::free_voice);
        store_u32(rdram, e + param_event::value, pv);
        queue_event(rdram, ctx, pv, e);
    } else {
        call(rdram, ctx, pvoice_free, driver, pv);
    }
    store_u32(rdram, voice + synth_voice::physical_voice, 0);
}

// voice_set_priority(driver, voice, priority).
TALVEX_ROUTINE(voice_set_priority) {
    store_u16(rdram, a1(ctx) + synth_voice::priority, static_cast<std::uint16_t>(a2(ctx)));
}
