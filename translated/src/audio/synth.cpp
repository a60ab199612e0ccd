// The console SDK's synthesizer as the game links it: installation,
// creation of its filter graph and physical voices, its clients, time
// conversion and the frame builder that calls the clients at their sample
// times and pulls the graph in chunks of at most 160 samples.
#include "audio/synth.h"

#include "translated/game/routines.h"
#include "translated/synth_seams.h"

#include "talvex/overlays.h"
#include "talvex/translated.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <vector>

using namespace talvex;
using namespace korvalis::game::audio;
using namespace korvalis::audio;
namespace by_address = korvalis::by_address;

namespace {

// trunc((float)((double)((float)rate x (float)us) / scale + 0.5)), with the
// scale (microseconds in one second) read from the game's data at
// `scale_word`.
std::int32_t samples_for(std::uint8_t* rdram, std::uint32_t driver, std::int32_t us, std::uint32_t scale_word) {
    const float rate = static_cast<float>(load_s32(rdram, driver + synth_driver::output_rate));
    const double t = static_cast<double>(rate * static_cast<float>(us)) / load_f64(rdram, scale_word) + 0.5;
    return trunc_f32_s32(static_cast<float>(t));
}

std::uint32_t create_alloc(
    std::uint8_t* rdram, cpu_context* ctx, std::uint32_t heap, std::uint32_t count, std::uint32_t size, const char* request) {
    return alloc_for_creation(rdram, ctx, heap, count, size, "synth_create", request);
}

// Calls the client with the smallest distance to its next sample time, as
// long as that time lies within the next n samples; leaves the parameter
// time rounded down to 16.
void run_clients(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t driver, std::int32_t n) {
    for (;;) {
        const std::int32_t now = load_s32(rdram, driver + synth_driver::current_time);
        std::uint32_t soonest = 0;
        std::int32_t soonest_delta = std::numeric_limits<std::int32_t>::max();
        for (std::uint32_t c = load_u32(rdram, driver + synth_driver::clients); c != 0; c = load_u32(rdram, c + synth_client::next)) {
            const std::int32_t delta = sub32(load_s32(rdram, c + synth_client::next_sample_time), now);
            if (delta < soonest_delta) {
                soonest = c;
                soonest_delta = delta;
            }
        }
        if (soonest == 0) {
            break; // every client is the largest distance away: none is due
        }
        const std::int32_t due = load_s32(rdram, soonest + synth_client::next_sample_time);
        store_u32(rdram, driver + synth_driver::parameter_time, static_cast<std::uint32_t>(due));
        if (sub32(due, now) >= n) {
            break;
        }
        store_u32(rdram, driver + synth_driver::parameter_time, static_cast<std::uint32_t>(due) & ~15u);
        translated_func* handler = get_function(static_cast<std::int32_t>(load_u32(rdram, soonest + synth_client::handler)));
        const std::int32_t us = call(rdram, ctx, handler, soonest).v0_s32();
        const std::int32_t later = samples_for(rdram, driver, us, client_time_scale_word);
        store_u32(rdram, soonest + synth_client::next_sample_time,
            static_cast<std::uint32_t>(add32(load_s32(rdram, soonest + synth_client::next_sample_time), later)));
    }
    store_u32(rdram, driver + synth_driver::parameter_time, load_u32(rdram, driver + synth_driver::parameter_time) & ~15u);
}

// Zeroes `count` output samples (16-bit stereo) at the output address
// `out`, which the audio manager passes as a physical address.
void silence_output(std::uint8_t* rdram, std::uint32_t out, std::int32_t count) {
    const std::vector<std::uint8_t> zeros(4 * static_cast<std::size_t>(count), 0);
    copy_to_guest(rdram, 0x80000000u | (out & 0x1FFFFFFFu), zeros.data(), zeros.size());
}

} // namespace

// synth_open(globals, config): installs and creates the synthesizer unless
// one is installed.
TALVEX_ROUTINE(synth_open) {
    const std::uint32_t globals = a0(ctx);
    if (load_u32(rdram, synth_globals_word) != 0) {
        return;
    }
    store_u32(rdram, synth_globals_word, globals);
    call(rdram, ctx, synth_create, globals, a1(ctx));
}

// synth_close(globals): empties the client list and uninstalls.
TALVEX_ROUTINE(synth_close) {
    if (load_u32(rdram, synth_globals_word) == 0) {
        return;
    }
    call(rdram, ctx, synth_delete, a0(ctx));
    store_u32(rdram, synth_globals_word, 0);
}

// synth_delete(driver): only the client list goes; no memory is returned.
TALVEX_ROUTINE(synth_delete) {
    store_u32(rdram, a0(ctx) + synth_driver::clients, 0);
}

// synth_create(driver, config): the output filter, the two buses (and the
// effect unit when one is configured), the physical voices with their filter
// chains on the auxiliary bus, and the pool of parameter events, all from
// the configuration's heap. A request the heap cannot meet stops the game.
TALVEX_ROUTINE(synth_create) {
    const std::uint32_t driver = a0(ctx);
    const std::uint32_t config = a1(ctx);
    const std::uint32_t heap = load_u32(rdram, config + synth_config::heap);
    const std::uint32_t voices = load_u32(rdram, config + synth_config::max_physical_voices);
    const std::uint32_t dma_new = load_u32(rdram, config + synth_config::dma_new);

    store_u32(rdram, driver + synth_driver::clients, 0);
    store_u32(rdram, driver + synth_driver::voice_count, voices);
    store_u32(rdram, driver + synth_driver::current_time, 0);
    store_u32(rdram, driver + synth_driver::parameter_time, 0);
    store_u32(rdram, driver + synth_driver::output_rate, load_u32(rdram, config + synth_config::output_rate));
    store_u32(rdram, driver + synth_driver::max_chunk, static_cast<std::uint32_t>(max_chunk_samples));
    store_u32(rdram, driver + synth_driver::dma_new, dma_new);

    const std::uint32_t output = create_alloc(rdram, ctx, heap, 1, save_filter::size, "the output filter");
    call(rdram, ctx, save_filter_init, output);
    store_u32(rdram, driver + synth_driver::output_filter, output);

    const std::uint32_t aux = create_alloc(rdram, ctx, heap, 1, bus::aux_size, "the auxiliary bus");
    store_u32(rdram, driver + synth_driver::aux_buses, aux);
    store_u32(rdram, driver + synth_driver::aux_bus_count, 1);
    const std::uint32_t aux_sources = create_alloc(rdram, ctx, heap, voices, 4, "the auxiliary bus's sources");
    call(rdram, ctx, aux_bus_init, aux, aux_sources, voices);

    const std::uint32_t main = create_alloc(rdram, ctx, heap, 1, bus::main_size, "the main bus");
    store_u32(rdram, driver + synth_driver::main_bus, main);
    const std::uint32_t main_sources = create_alloc(rdram, ctx, heap, voices, 4, "the main bus's sources");
    call(rdram, ctx, main_bus_init, main, main_sources, voices);

    if (load_u8(rdram, config + synth_config::effect_type) != 0) {
        call(rdram, ctx, synth_alloc_fx, driver, 0u, config, heap);
    } else {
        set_filter_param(rdram, ctx, main, parameter_id::add_source, aux);
    }

    for (const std::uint32_t list : {synth_driver::free_list, synth_driver::allocated_list, synth_driver::released_list}) {
        store_u32(rdram, driver + list + audio_link::next, 0);
        store_u32(rdram, driver + list + audio_link::prev, 0);
    }

    const std::uint32_t pvs = create_alloc(rdram, ctx, heap, voices, physical_voice::size, "the physical voices");
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(voices); ++i) {
        const std::uint32_t pv = pvs + physical_voice::size * static_cast<std::uint32_t>(i);
        const std::uint32_t loader = pv + physical_voice::loader;
        const std::uint32_t resampler = pv + physical_voice::resampler;
        const std::uint32_t mixer = pv + physical_voice::envelope_mixer;
        call(rdram, ctx, audio_list_link, pv, driver + synth_driver::free_list);
        store_u32(rdram, pv + physical_voice::voice, 0);
        call(rdram, ctx, loader_init, loader, dma_new, heap);
        set_filter_param(rdram, ctx, loader, parameter_id::set_source, 0);
        call(rdram, ctx, resampler_init, resampler, heap);
        call(rdram, ctx, alResampleParam, resampler, parameter_id::set_source, loader);
        call(rdram, ctx, envmixer_init, mixer, heap);
        set_filter_param(rdram, ctx, mixer, parameter_id::set_source, resampler);
        set_filter_param(rdram, ctx, aux, parameter_id::add_source, mixer);
        store_u32(rdram, pv + physical_voice::control_filter, mixer);
    }

    set_filter_param(rdram, ctx, output, parameter_id::set_source, main);

    const std::uint32_t updates = load_u32(rdram, config + synth_config::max_updates);
    const std::uint32_t events = create_alloc(rdram, ctx, heap, updates, param_event::size, "the parameter events");
    store_u32(rdram, driver + synth_driver::free_events, 0);
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(updates); ++i) {
        const std::uint32_t e = events + param_event::size * static_cast<std::uint32_t>(i);
        store_u32(rdram, e + param_event::next, load_u32(rdram, driver + synth_driver::free_events));
        store_u32(rdram, driver + synth_driver::free_events, e);
    }
    store_u32(rdram, driver + synth_driver::heap, heap);
}

// synth_add_client(driver, client): the client is due at once and goes to
// the front of the list, between the interrupt-mask calls.
TALVEX_ROUTINE(synth_add_client) {
    constexpr std::uint32_t mask_none = 1;
    const std::uint32_t driver = a0(ctx);
    const std::uint32_t client = a1(ctx);
    const std::uint32_t old_mask = call(rdram, ctx, by_address::guest_set_interrupt_mask, mask_none).v0_u32();
    store_u32(rdram, client + synth_client::next_sample_time, load_u32(rdram, driver + synth_driver::current_time));
    store_u32(rdram, client + synth_client::next, load_u32(rdram, driver + synth_driver::clients));
    store_u32(rdram, driver + synth_driver::clients, client);
    call(rdram, ctx, by_address::guest_set_interrupt_mask, old_mask);
}

// synth_time_to_samples(driver, us): samples in `us` microseconds at the
// output rate, rounded to the nearest and then down to a multiple of 16.
TALVEX_ROUTINE(synth_time_to_samples) {
    const std::int32_t samples = samples_for(rdram, a0(ctx), static_cast<std::int32_t>(a1(ctx)), time_scale_word);
    ret_u32(ctx, static_cast<std::uint32_t>(samples) & ~15u);
}

// audio_frame_build(list, count pointer, out, n): calls the clients due in
// the next n samples, then per chunk of at most 160 samples a set-segment
// command and the output filter's pull, whose stereo samples are saved at
// `out` onward. Stores the number of commands and returns the list end.
//
// The list holds command_list_capacity() commands and nothing is written
// past it: a chunk that does not fit is taken back, and it and the rest of
// the frame are silence (the graph is still pulled, and its commands
// dropped, so that the voices keep time); one report per such frame.
TALVEX_ROUTINE(audio_frame_build) {
    const std::uint32_t list = a0(ctx);
    const std::uint32_t count_word = a1(ctx);
    std::uint32_t out = a2(ctx);
    std::int32_t n = static_cast<std::int32_t>(a3(ctx));
    const std::uint32_t driver = installed_driver(rdram);

    if (load_u32(rdram, driver + synth_driver::clients) == 0) {
        store_u32(rdram, count_word, 0);
        ret_u32(ctx, list);
        return;
    }
    run_clients(rdram, ctx, driver, n);

    GuestStackFrame frame(rdram, ctx, 2);
    const std::uint32_t position = frame.data();
    store_u16(rdram, position, 0);
    const std::uint32_t output = load_u32(rdram, driver + synth_driver::output_filter);
    const std::uint32_t capacity = command_list_capacity();
    ListBound bound(list, capacity);
    std::uint32_t end = list;
    std::int32_t silent_samples = 0;
    while (n > 0) {
        const std::int32_t k = std::min(load_s32(rdram, driver + synth_driver::max_chunk), n);
        const std::uint32_t chunk_start = end;
        std::uint32_t e = emit(rdram, end, op::set_segment, 0);
        set_filter_param(rdram, ctx, output, parameter_id::set_output_address, out);
        e = pull_filter(rdram, ctx, output, position, k, load_s32(rdram, driver + synth_driver::current_time), e);
        if (silent_samples > 0 || bound.overflowed()) {
            end = chunk_start;
            bound.clear_overflow();
            silence_output(rdram, out, k);
            silent_samples += k;
        } else {
            end = e;
        }
        n -= k;
        out += 4 * static_cast<std::uint32_t>(k);
        store_u32(rdram, driver + synth_driver::current_time,
            static_cast<std::uint32_t>(add32(load_s32(rdram, driver + synth_driver::current_time), k)));
    }
    if (silent_samples > 0) {
        std::fprintf(stderr,
            "[WARN] audio_frame_build: the command list at 0x%08X holds %u commands, too few for this frame; its last %d samples "
            "are silent\n",
            list, capacity, silent_samples);
    }

    store_u32(rdram, count_word, static_cast<std::uint32_t>(div_s32(static_cast<std::int32_t>(end - list), 8).quotient));
    call(rdram, ctx, pvoice_collect, driver);
    ret_u32(ctx, end);
}
