// Channel type 1, the voice type: it turns a channel's notes into voices of
// the synthesizer. Its set-up entry carves the loaded bank into programs,
// regions, waves, loops and books and fixes the waves up; a note on sounds
// every region of the channel's program whose key range holds the key, each
// on a driver voice taken free or stolen; pitch, volume and pan are worked out
// from the region, the wave, the channel and the mix, and each voice runs its
// attack, decay and release on the driver clock. The controller events
// change the sounding voices, and a pause of everything can capture the
// notes it cuts off for a later resume to start again.
//
// Indices the bank and the streams give are checked against their tables: a
// program outside its table sounds nothing, a region or wave outside its
// table is left out of the note (the other regions play), and a wave whose
// loop lies outside its table plays unlooped.
#include "audio/driver.h"
#include "audio/synth.h"

#include "translated/game/routines.h"

#include "talvex/arith.h"
#include "talvex/translated.h"

#include <algorithm>
#include <bit>

using namespace talvex;
using namespace korvalis::game::audio;
using korvalis::audio::driver::config;

namespace {

namespace sc = sound_channel;
namespace br = bank_region;

// An entry with nothing to do keeps its argument in its slot of the stack.
void vt_keep_argument(std::uint8_t* rdram, cpu_context* ctx) {
    store_u32(rdram, static_cast<std::uint32_t>(ctx->r[r_sp]), a0(ctx));
}

std::uint32_t vt_clock_now(std::uint8_t* rdram) {
    return load_u32(rdram, load_u32(rdram, vt_clock));
}
std::uint32_t vt_synth(std::uint8_t* rdram) {
    return load_u32(rdram, synth_globals_word);
}
// The synth_voice record of a driver voice.
std::uint32_t vt_synth_voice(std::uint8_t* rdram, std::uint32_t v) {
    return load_u32(rdram, synth_voices_word) + synth_voice::size * load_u8(rdram, v + driver_voice::synth_index);
}
std::uint32_t vt_channel_of(std::uint8_t* rdram, std::uint32_t v) {
    return load_u32(rdram, vt_channels) + sc::size * load_u8(rdram, v + dvoice::channel);
}
std::uint32_t vt_voice_total(std::uint8_t* rdram) {
    return load_u32(rdram, vt_voice_count);
}
std::uint32_t vt_voice_at(std::uint8_t* rdram, std::uint32_t i) {
    return load_u32(rdram, vt_voices) + driver_voice::size * i;
}
std::uint8_t vt_voice_flags(std::uint8_t* rdram, std::uint32_t v) {
    return load_u8(rdram, v + dvoice::flags);
}
void vt_add_u8(std::uint8_t* rdram, std::uint32_t address, int delta) {
    store_u8(rdram, address, static_cast<std::uint8_t>(load_u8(rdram, address) + delta));
}
// Whether `index` lies in a table of the s16 count at `count_at`.
bool vt_in_table(std::uint8_t* rdram, std::int32_t index, std::uint32_t count_at) {
    return index >= 0 && index < load_s16(rdram, count_at);
}

// The group volume of the channel's kind.
std::uint32_t vt_group_volume(std::uint8_t* rdram, std::uint32_t c) {
    return load_u8(rdram, load_u8(rdram, c + sc::kind) != 0 ? mix_volume_music : mix_volume_effects);
}
// Region volume x velocity x channel volume x group volume, >> 13.
std::uint32_t vt_voice_level(std::uint8_t* rdram, std::uint32_t v, std::uint32_t c, std::uint32_t channel_volume) {
    const std::uint32_t r = load_u32(rdram, v + dvoice::region);
    return (load_u8(rdram, r + br::volume) * load_u8(rdram, v + dvoice::velocity) * channel_volume * vt_group_volume(rdram, c)) >> 13;
}
// The channel pan moved by the region's offset, within 0-127.
std::uint32_t vt_voice_pan(std::uint8_t* rdram, std::uint32_t channel_pan, std::uint32_t r) {
    return static_cast<std::uint32_t>(std::clamp(static_cast<std::int32_t>(channel_pan) + load_s8(rdram, r + br::pan), 0, 127));
}

// The bend term in hundredths of a key step: the bend times the region's
// range for its sign, times `scale` (an f64 of the game data), truncated.
std::int32_t vt_bend_term(std::uint8_t* rdram, std::int32_t bend, std::uint32_t r, std::uint32_t scale_up, std::uint32_t scale_down) {
    if (bend == 0) {
        return 0;
    }
    const bool up = bend > 0;
    const std::int32_t range = load_s8(rdram, r + (up ? br::bend_up : br::bend_down));
    const double product = static_cast<double>(mul32(bend, range));
    return static_cast<std::int32_t>(product * load_f64(rdram, up ? scale_up : scale_down));
}

// The pitch ratio of the voice with bend term `bend_term`.
float vt_voice_pitch(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t v, std::int32_t bend_term) {
    const std::uint32_t r = load_u32(rdram, v + dvoice::region);
    const std::uint32_t w = load_u32(rdram, v + dvoice::wave);
    const std::int32_t n = 100 * (static_cast<std::int32_t>(load_u8(rdram, v + dvoice::key)) - load_u8(rdram, r + br::root_key)) +
        bend_term + load_s32(rdram, w + bank_wave::tuning) - load_s8(rdram, r + br::fine_tune);
    return call(rdram, ctx, pitch_ratio, static_cast<std::uint32_t>(n)).f0();
}

// Visits the sounding voices of channel c (released ones included), from
// the first record, ending after as many as the channel counted at entry.
template <class Visit>
void vt_for_channel_voices(std::uint8_t* rdram, std::uint32_t c, Visit&& visit) {
    std::uint32_t remaining = load_u8(rdram, c + sc::voices_playing);
    const std::uint8_t own = load_u8(rdram, c + sc::index);
    const std::uint32_t total = vt_voice_total(rdram);
    for (std::uint32_t i = 0; i < total && remaining != 0; ++i) {
        const std::uint32_t v = vt_voice_at(rdram, i);
        if ((vt_voice_flags(rdram, v) & dvoice_flag::sounding) == 0 || load_u8(rdram, v + dvoice::channel) != own) {
            continue;
        }
        visit(v);
        --remaining;
    }
}

// The event at the channel's stream position.
std::uint32_t vt_event(std::uint8_t* rdram, std::uint32_t c) {
    return load_u32(rdram, c + sc::stream_pos);
}

// Release with `ms`: ramp to 0, priority 0, end time on the clock.
void vt_release(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t v, std::uint32_t ms) {
    const std::uint32_t synth = vt_synth(rdram);
    const std::uint32_t sv = vt_synth_voice(rdram, v);
    call(rdram, ctx, voice_set_priority, synth, sv, 0u);
    call(rdram, ctx, voice_set_volume, synth, sv, 0u, 1000u * ms);
    store_u8(
        rdram, v + dvoice::flags, static_cast<std::uint8_t>((vt_voice_flags(rdram, v) | dvoice_flag::released) & ~dvoice_flag::attack));
    store_u32(rdram, v + dvoice::time, vt_clock_now(rdram) + ms);
}

// A loop pointer of the bank for loop index `index` of a wave: the loop's
// record, or the zero record when the index is -1 or outside the table.
std::uint32_t vt_loop_for(
    std::uint8_t* rdram, std::int32_t index, std::uint32_t table, std::uint32_t record_size, std::uint32_t count_at, std::uint32_t none) {
    if (!vt_in_table(rdram, index, count_at)) {
        return none;
    }
    return table + record_size * static_cast<std::uint32_t>(index);
}

std::uint32_t vt_align8(std::uint32_t x) {
    return (x + 7u) & ~7u;
}

} // namespace

// voice_type_init(state): the record addresses, then the bank's tables
// carved one after another (each from a multiple of 8) and every wave fixed
// up: its sample offset made an address, its loop and book pointers set and
// its tuning moved behind them.
TALVEX_ROUTINE(voice_type_init) {
    const std::uint32_t s = a0(ctx);
    store_u32(rdram, vt_state, s);
    store_u32(rdram, vt_instances, load_u32(rdram, s + driver_state::instances));
    store_u32(rdram, vt_channels, load_u32(rdram, s + driver_state::channels));
    store_u32(rdram, vt_voices, load_u32(rdram, s + driver_state::voices));
    store_u32(rdram, vt_bank_info, load_u32(rdram, s + driver_state::bank_info));
    store_u32(rdram, vt_clock, load_u32(rdram, s + driver_state::clock));
    store_u32(rdram, vt_voice_count, config(rdram, driver_config::voice_count));

    const std::uint32_t b = load_u32(rdram, vt_bank_info);
    const auto count = [&](std::uint32_t field) {
        return static_cast<std::uint32_t>(static_cast<std::int32_t>(load_s16(rdram, b + field)));
    };
    const std::uint32_t programs = load_u32(rdram, b + bank_info::data);
    const std::uint32_t regions = vt_align8(programs + bank_program::size * count(bank_info::program_count));
    const std::uint32_t waves = vt_align8(regions + br::size * count(bank_info::region_count));
    const std::uint32_t words = vt_align8(waves + bank_wave::size * count(bank_info::wave_count));
    const std::uint32_t loop_header = vt_align8(words + 4 * count(bank_info::word_count));
    const std::uint32_t raw_loops = loop_header + bank_loop_header::size;
    const std::uint32_t adpcm_loops = raw_loops +
        bank_raw_loop_size *
            static_cast<std::uint32_t>(static_cast<std::int32_t>(load_s16(rdram, loop_header + bank_loop_header::raw_count)));
    const std::uint32_t books = adpcm_loops +
        bank_adpcm_loop_size *
            static_cast<std::uint32_t>(static_cast<std::int32_t>(load_s16(rdram, loop_header + bank_loop_header::adpcm_count)));
    store_u32(rdram, vt_programs, programs);
    store_u32(rdram, vt_regions, regions);
    store_u32(rdram, vt_waves, waves);
    store_u32(rdram, vt_words, words);
    store_u32(rdram, vt_loop_header, loop_header);
    store_u32(rdram, vt_raw_loops, raw_loops);
    store_u32(rdram, vt_adpcm_loops, adpcm_loops);
    store_u32(rdram, vt_books, books);

    store_u32(rdram, vt_waves_fixed, 0);
    std::int32_t i = 0;
    for (; i < load_s16(rdram, b + bank_info::wave_count); ++i) {
        const std::uint32_t w = waves + bank_wave::size * static_cast<std::uint32_t>(i);
        store_u32(rdram, w + wave_table::base, load_u32(rdram, w + wave_table::base) + load_u32(rdram, sample_base));
        store_u8(rdram, w + wave_table::flags, 1);
        store_u32(rdram, w + bank_wave::tuning, load_u32(rdram, w + bank_wave::stored_tuning));
        const std::int32_t loop = load_s32(rdram, w + bank_wave::stored_loop);
        if (load_u8(rdram, w + wave_table::type) == wave_table::type_raw16) {
            store_u32(rdram, w + wave_table::loop,
                vt_loop_for(rdram, loop, raw_loops, bank_raw_loop_size, loop_header + bank_loop_header::raw_count, no_loop_raw));
        } else {
            store_u32(rdram, w + wave_table::loop,
                vt_loop_for(rdram, loop, adpcm_loops, bank_adpcm_loop_size, loop_header + bank_loop_header::adpcm_count, no_loop_adpcm));
            store_u32(rdram, w + wave_table::codebook, books + bank_book_size * static_cast<std::uint32_t>(i));
        }
    }
    if (i > 0) {
        store_u32(rdram, vt_waves_fixed, static_cast<std::uint32_t>(i));
    }
}

TALVEX_ROUTINE(voice_type_shutdown) {
    vt_keep_argument(rdram, ctx);
}

// voice_type_tick(channel 0): frees the voices whose release has ended and
// moves those whose attack has passed to their decay.
TALVEX_ROUTINE(voice_type_tick) {
    const std::uint32_t state = load_u32(rdram, vt_state);
    std::uint32_t k = load_u8(rdram, state + driver_state::voices_sounding);
    if (k == 0) {
        return;
    }
    const std::uint32_t now = vt_clock_now(rdram);
    const std::uint32_t total = vt_voice_total(rdram);
    for (std::uint32_t i = 0; i < total && k != 0; ++i) {
        const std::uint32_t v = vt_voice_at(rdram, i);
        const std::uint8_t flags = vt_voice_flags(rdram, v);
        if ((flags & dvoice_flag::sounding) == 0) {
            continue;
        }
        const std::uint32_t time = load_u32(rdram, v + dvoice::time);
        if ((flags & dvoice_flag::released) != 0) {
            if (now > time) {
                call(rdram, ctx, dvoice_free, v);
            }
        } else if ((flags & dvoice_flag::attack) != 0 &&
            now > time + load_u16(rdram, load_u32(rdram, v + dvoice::region) + br::attack_ms)) {
            call(rdram, ctx, dvoice_decay, v);
        }
        --k;
    }
}

TALVEX_ROUTINE(voice_type_slot_3) {
    vt_keep_argument(rdram, ctx);
}

TALVEX_ROUTINE(voice_type_slot_4) {
    vt_keep_argument(rdram, ctx);
}

// voice_type_stop(channel): silences the channel; it ends at once when no
// voice is left, else when its last voice is freed (it is marked stopped and
// no longer muted, so that the free finishes it).
TALVEX_ROUTINE(voice_type_stop) {
    const std::uint32_t c = a0(ctx);
    call(rdram, ctx, voice_type_silence, c);
    if (load_u8(rdram, c + sc::voices_playing) == 0) {
        call(rdram, ctx, channel_finish, c);
        return;
    }
    const std::uint8_t flags = load_u8(rdram, c + sc::flags);
    if ((flags & channel_flag::paused) == 0) {
        const std::uint32_t instance = load_u32(rdram, vt_instances) + sound_instance::size * load_u8(rdram, c + sc::instance_index);
        vt_add_u8(rdram, instance + sound_instance::channels_running, -1);
        if (load_u8(rdram, instance + sound_instance::channels_running) == 0) {
            store_u8(rdram, instance + sound_instance::running, 0);
        }
    }
    store_u8(rdram, c + sc::flags, static_cast<std::uint8_t>((flags | channel_flag::paused) & ~channel_flag::muted));
}

// voice_type_silence(channel): every voice of the channel released with the
// default release time; while capturing, the notes still held are captured
// first.
TALVEX_ROUTINE(voice_type_silence) {
    const std::uint32_t c = a0(ctx);
    if (load_u8(rdram, c + sc::voices_playing) == 0) {
        return;
    }
    const std::uint32_t instance = load_u32(rdram, vt_instances) + sound_instance::size * load_u8(rdram, c + sc::instance_index);
    vt_for_channel_voices(rdram, c, [&](std::uint32_t v) {
        if (load_u32(rdram, capture_active) != 0 && (vt_voice_flags(rdram, v) & dvoice_flag::released) == 0 &&
            load_u8(rdram, v + dvoice::held) == 0) {
            GuestStackFrame frame(rdram, ctx, 0, 3);
            frame.call(note_capture_add, c,
                static_cast<std::uint32_t>(static_cast<std::int32_t>(load_s16(rdram, instance + sound_instance::sound_id))),
                std::uint32_t {load_u8(rdram, c + sc::index)}, std::uint32_t {load_u8(rdram, v + dvoice::key)},
                std::uint32_t {load_u8(rdram, v + dvoice::velocity)}, load_u32(rdram, v + dvoice::region),
                load_u32(rdram, v + dvoice::wave));
        }
        call(rdram, ctx, dvoice_release_for, v, load_u32(rdram, default_release_ms));
    });
}

// Event 7: the program (voices already sounding keep their region).
TALVEX_ROUTINE(voice_event_program) {
    const std::uint32_t c = a0(ctx);
    const std::uint32_t e = vt_event(rdram, c);
    const std::uint32_t value = load_u8(rdram, e + 2) * 256u + load_u8(rdram, e + 1);
    store_u16(rdram, c + sc::program, static_cast<std::uint16_t>(value));
    store_u32(rdram, vt_last_program, value);
}

TALVEX_ROUTINE(voice_event_8) {
    vt_keep_argument(rdram, ctx);
}

// Event 9: the pitch bend, applied to every voice of the channel with the
// bend events' scale.
TALVEX_ROUTINE(voice_event_bend) {
    const std::uint32_t c = a0(ctx);
    const std::uint32_t e = vt_event(rdram, c);
    const std::int16_t bend = static_cast<std::int16_t>(load_u8(rdram, e + 2) * 256u + load_u8(rdram, e + 1));
    if (load_s16(rdram, c + sc::bend) == bend) {
        return;
    }
    store_u16(rdram, c + sc::bend, static_cast<std::uint16_t>(bend));
    vt_for_channel_voices(rdram, c, [&](std::uint32_t v) {
        const std::int32_t term = vt_bend_term(rdram, bend, load_u32(rdram, v + dvoice::region), bend_scale_event, bend_scale_event);
        const float pitch = vt_voice_pitch(rdram, ctx, v, term);
        call(rdram, ctx, voice_set_pitch, vt_synth(rdram), vt_synth_voice(rdram, v), std::bit_cast<std::uint32_t>(pitch));
    });
}

TALVEX_ROUTINE(voice_event_10) {
    vt_keep_argument(rdram, ctx);
}

TALVEX_ROUTINE(voice_event_11) {
    vt_keep_argument(rdram, ctx);
}

namespace {

// The channel volume given to the channel's sounding voices over 1 ms.
[[gnu::noinline]] void vt_set_voice_volumes(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t c, std::uint8_t volume) {
    vt_for_channel_voices(rdram, c, [&](std::uint32_t v) {
        call(rdram, ctx, voice_set_volume, vt_synth(rdram), vt_synth_voice(rdram, v), vt_voice_level(rdram, v, c, volume), 1000u);
    });
}

} // namespace

// Event 12: the channel volume; the voices take it over 1 ms, without the
// region's attack or decay level. (The mix-volume commands send it to every
// channel of a kind, most of them without a sounding voice: that case
// returns before the voice walk.)
TALVEX_ROUTINE(voice_event_volume) {
    const std::uint32_t c = a0(ctx);
    const std::uint8_t volume = load_u8(rdram, vt_event(rdram, c) + 1);
    if (load_u8(rdram, c + sc::volume) == volume) {
        return;
    }
    store_u8(rdram, c + sc::volume, volume);
    if (load_u8(rdram, c + sc::voices_playing) != 0) {
        vt_set_voice_volumes(rdram, ctx, c, volume);
    }
}

// Event 13: the channel pan; the voices follow only in stereo.
TALVEX_ROUTINE(voice_event_pan) {
    const std::uint32_t c = a0(ctx);
    const std::uint8_t pan = load_u8(rdram, vt_event(rdram, c) + 1);
    if (load_u8(rdram, c + sc::pan) == pan) {
        return;
    }
    store_u8(rdram, c + sc::pan, pan);
    if (load_u8(rdram, mix_stereo) == 0) {
        return;
    }
    vt_for_channel_voices(rdram, c, [&](std::uint32_t v) {
        call(rdram, ctx, voice_set_pan, vt_synth(rdram), vt_synth_voice(rdram, v),
            vt_voice_pan(rdram, pan, load_u32(rdram, v + dvoice::region)));
    });
}

// Event 14: the sustain pedal. Down keeps note-offs from releasing; up
// releases the voices whose note-off came meanwhile.
TALVEX_ROUTINE(voice_event_sustain) {
    const std::uint32_t c = a0(ctx);
    const std::uint8_t value = load_u8(rdram, vt_event(rdram, c) + 1);
    const std::uint8_t flags = load_u8(rdram, c + sc::flags);
    if (value != 0) {
        store_u8(rdram, c + sc::flags, static_cast<std::uint8_t>(flags & ~channel_flag::pedal_up));
        return;
    }
    store_u8(rdram, c + sc::flags, static_cast<std::uint8_t>(flags | channel_flag::pedal_up));
    std::uint32_t remaining = load_u8(rdram, c + sc::voices_playing);
    if (remaining == 0) {
        return;
    }
    const std::uint8_t own = load_u8(rdram, c + sc::index);
    const std::uint32_t records = vt_voice_total(rdram) & 0xFFu;
    for (std::uint32_t i = 0; i < records && remaining != 0; ++i) {
        const std::uint32_t v = vt_voice_at(rdram, i);
        const std::uint8_t vf = vt_voice_flags(rdram, v);
        if ((vf & dvoice_flag::sounding) == 0 || (vf & dvoice_flag::released) != 0 || load_u8(rdram, v + dvoice::channel) != own ||
            load_u8(rdram, v + dvoice::held) == 0) {
            continue;
        }
        store_u8(rdram, v + dvoice::held, 0);
        call(rdram, ctx, dvoice_release, v);
        --remaining;
    }
}

// Event 15: the channel's effect send, to every voice of the channel.
TALVEX_ROUTINE(voice_event_effect_send) {
    const std::uint32_t c = a0(ctx);
    const std::uint8_t send = load_u8(rdram, vt_event(rdram, c) + 1);
    if (load_u8(rdram, c + sc::effect_send) == send) {
        return;
    }
    store_u8(rdram, c + sc::effect_send, send);
    vt_for_channel_voices(
        rdram, c, [&](std::uint32_t v) { korvalis::audio::voice_set_fx_mix(rdram, ctx, vt_synth(rdram), vt_synth_voice(rdram, v), send); });
}

TALVEX_ROUTINE(voice_event_16) {
    vt_keep_argument(rdram, ctx);
}

// Event 17 (key, velocity): every region of the channel's program whose key
// range holds the key, in region order.
TALVEX_ROUTINE(voice_event_note_on) {
    const std::uint32_t c = a0(ctx);
    const std::uint32_t e = vt_event(rdram, c);
    const std::uint32_t key = load_u8(rdram, e + 1);
    const std::uint32_t velocity = load_u8(rdram, e + 2);
    const std::uint32_t b = load_u32(rdram, vt_bank_info);
    const std::int32_t program = load_s16(rdram, c + sc::program);
    if (!vt_in_table(rdram, program, b + bank_info::program_count)) {
        return;
    }
    const std::uint32_t p = load_u32(rdram, vt_programs) + bank_program::size * static_cast<std::uint32_t>(program);
    const std::uint32_t count = load_u8(rdram, p + bank_program::region_count);
    for (std::uint32_t r = 0; r < count; ++r) {
        const std::int32_t region_index = load_s16(rdram, p + bank_program::first_region) + static_cast<std::int32_t>(r);
        if (!vt_in_table(rdram, region_index, b + bank_info::region_count)) {
            continue;
        }
        const std::uint32_t region = load_u32(rdram, vt_regions) + br::size * static_cast<std::uint32_t>(region_index);
        const std::int32_t wave_index = load_s16(rdram, region + br::wave);
        if (!vt_in_table(rdram, wave_index, b + bank_info::wave_count)) {
            continue;
        }
        const std::uint32_t wave = load_u32(rdram, vt_waves) + bank_wave::size * static_cast<std::uint32_t>(wave_index);
        if (load_u8(rdram, region + br::low_key) <= key && key <= load_u8(rdram, region + br::high_key)) {
            GuestStackFrame frame(rdram, ctx, 0, 1);
            frame.call(dvoice_allocate, c, region, wave, key, velocity);
        }
    }
}

// Event 18 (key): releases the channel's voices of the key, or marks them
// held while the pedal is down.
TALVEX_ROUTINE(voice_event_note_off) {
    const std::uint32_t c = a0(ctx);
    const std::uint8_t key = load_u8(rdram, vt_event(rdram, c) + 1);
    const std::uint8_t own = load_u8(rdram, c + sc::index);
    const std::uint32_t total = vt_voice_total(rdram);
    for (std::uint32_t i = 0; i < total; ++i) {
        const std::uint32_t v = vt_voice_at(rdram, i);
        const std::uint8_t vf = vt_voice_flags(rdram, v);
        if ((vf & dvoice_flag::sounding) == 0 || (vf & dvoice_flag::released) != 0 || load_u8(rdram, v + dvoice::key) != key ||
            load_u8(rdram, v + dvoice::channel) != own) {
            continue;
        }
        if ((load_u8(rdram, c + sc::flags) & channel_flag::pedal_up) != 0) {
            call(rdram, ctx, dvoice_release, v);
        } else {
            store_u8(rdram, v + dvoice::held, 1);
        }
    }
}

// pitch_base_init(output rate): the pitch of a wave played at its own rate.
TALVEX_ROUTINE(pitch_base_init) {
    const float rate = static_cast<float>(a0(ctx));
    store_f32(rdram, pitch_base, load_f32(rdram, pitch_numerator) / rate);
}

TALVEX_ROUTINE(sample_base_set) {
    store_u32(rdram, sample_base, a0(ctx));
}

// note_capture_begin(kind mask): bit 0 captures music channels, bit 1
// effects channels.
TALVEX_ROUTINE(note_capture_begin) {
    store_u32(rdram, capture_list + capture_entry::list_count, 0);
    store_u32(rdram, capture_list + capture_entry::list_mask, a0(ctx));
    store_u32(rdram, capture_active, capture_list);
}

TALVEX_ROUTINE(note_capture_end) {
    (void)ctx;
    store_u32(rdram, capture_active, 0);
}

// note_capture_replay(sound id, channel index, channel): starts again, once
// each, the captured notes of that sound and channel on the channel.
TALVEX_ROUTINE(note_capture_replay) {
    const std::int16_t id = static_cast<std::int16_t>(a0(ctx));
    const std::uint32_t index = a1(ctx) & 0xFFu;
    const std::uint32_t c = a2(ctx);
    for (std::uint32_t i = 0; i < load_u32(rdram, capture_list + capture_entry::list_count); ++i) {
        const std::uint32_t entry = capture_list + capture_entry::list_entries + capture_entry::size * i;
        const std::uint32_t region = load_u32(rdram, entry + capture_entry::region);
        if (load_u16(rdram, entry + capture_entry::channel) != index || load_s16(rdram, entry + capture_entry::sound_id) != id ||
            region == 0) {
            continue;
        }
        GuestStackFrame frame(rdram, ctx, 0, 1);
        frame.call(dvoice_allocate, c, region, load_u32(rdram, entry + capture_entry::wave),
            std::uint32_t {load_u8(rdram, entry + capture_entry::key)}, std::uint32_t {load_u8(rdram, entry + capture_entry::velocity)});
        store_u32(rdram, entry + capture_entry::region, 0);
    }
}

// note_capture_add(channel, sound id, channel index, key; stack: velocity,
// region, wave): one entry while capturing the channel's kind and the list
// has room.
TALVEX_ROUTINE(note_capture_add) {
    const std::uint32_t c = a0(ctx);
    if (load_u32(rdram, capture_active) == 0) {
        return;
    }
    const std::uint32_t mask = load_u32(rdram, capture_list + capture_entry::list_mask);
    const std::uint8_t kind = load_u8(rdram, c + sc::kind);
    const bool wanted = (kind == 0 && (mask & 2u) != 0) || (kind == 1 && (mask & 1u) != 0);
    const std::uint32_t count = load_u32(rdram, capture_list + capture_entry::list_count);
    if (!wanted || count >= capture_capacity) {
        return;
    }
    const std::uint32_t entry = capture_list + capture_entry::list_entries + capture_entry::size * count;
    store_u16(rdram, entry + capture_entry::sound_id, static_cast<std::uint16_t>(a1(ctx)));
    store_u16(rdram, entry + capture_entry::channel, static_cast<std::uint16_t>(a2(ctx)));
    store_u8(rdram, entry + capture_entry::key, static_cast<std::uint8_t>(a3(ctx)));
    store_u8(rdram, entry + capture_entry::velocity, static_cast<std::uint8_t>(arg_u32(rdram, ctx, 4)));
    store_u32(rdram, entry + capture_entry::region, arg_u32(rdram, ctx, 5));
    store_u32(rdram, entry + capture_entry::wave, arg_u32(rdram, ctx, 6));
    store_u32(rdram, capture_list + capture_entry::list_count, count + 1);
}

TALVEX_ROUTINE(release_time_set) {
    store_u32(rdram, default_release_ms, a0(ctx));
}

TALVEX_ROUTINE(release_time_get) {
    ret_u32(ctx, load_u32(rdram, default_release_ms));
}

// pitch_ratio(n hundredths of a key step) -> f0: the pitch base times the
// step ratio to the n-th power, by squaring, in single precision.
TALVEX_ROUTINE(pitch_ratio) {
    std::int32_t n = static_cast<std::int32_t>(a0(ctx));
    float step = load_f32(rdram, pitch_step_up);
    std::uint32_t k = static_cast<std::uint32_t>(n);
    if (n < 0) {
        step = load_f32(rdram, pitch_step_down);
        k = 0u - k;
    }
    float r = 1.0f;
    while (k != 0) {
        if ((k & 1u) != 0) {
            r *= step;
        }
        step *= step;
        k >>= 1;
    }
    ret_f32(ctx, load_f32(rdram, pitch_base) * r);
}

// dvoice_synth_start(voice): pan, volume and pitch, then the voice is
// allocated and started in the synthesizer.
TALVEX_ROUTINE(dvoice_synth_start) {
    const std::uint32_t v = a0(ctx);
    const std::uint32_t c = vt_channel_of(rdram, v);
    const std::uint32_t r = load_u32(rdram, v + dvoice::region);
    const std::uint32_t pan = load_u8(rdram, mix_stereo) != 0 ? vt_voice_pan(rdram, load_u8(rdram, c + sc::pan), r) : 64u;
    const std::uint32_t h = vt_voice_level(rdram, v, c, load_u8(rdram, c + sc::volume));
    const std::uint32_t volume = (h * load_u8(rdram, r + br::attack_level)) >> 7;
    const std::int32_t term = vt_bend_term(rdram, load_s16(rdram, c + sc::bend), r, bend_scale_start_up, bend_scale_start_down);
    const std::uint32_t priority = load_u8(rdram, v + dvoice::priority);
    store_u16(rdram, vt_voice_config + voice_config::priority, static_cast<std::uint16_t>(priority >= 128 ? 127 : priority));
    store_u16(rdram, vt_voice_config + voice_config::effect_bus, 0);
    store_u8(rdram, vt_voice_config + voice_config::unity_pitch, 0);
    const std::uint32_t synth = vt_synth(rdram);
    const std::uint32_t sv = vt_synth_voice(rdram, v);
    call(rdram, ctx, voice_alloc, synth, sv, vt_voice_config);
    const float pitch = vt_voice_pitch(rdram, ctx, v, term);
    GuestStackFrame frame(rdram, ctx, 0, 4);
    frame.call(voice_start, synth, sv, load_u32(rdram, v + dvoice::wave), std::bit_cast<std::uint32_t>(pitch), volume, pan,
        std::uint32_t {load_u8(rdram, c + sc::effect_send)}, 1000u * load_u16(rdram, r + br::attack_ms));
}

// dvoice_start(voice, channel, region, wave; stack: key, velocity): the
// voice record in attack, counted on its channel and the state.
TALVEX_ROUTINE(dvoice_start) {
    const std::uint32_t v = a0(ctx);
    const std::uint32_t c = a1(ctx);
    const std::uint32_t r = a2(ctx);
    store_u8(rdram, v + dvoice::flags,
        static_cast<std::uint8_t>((vt_voice_flags(rdram, v) & dvoice_flag::untouched) | dvoice_flag::sounding | dvoice_flag::attack));
    store_u8(rdram, v + dvoice::channel, load_u8(rdram, c + sc::index));
    store_u8(rdram, v + dvoice::priority, load_u8(rdram, r + br::priority));
    store_u8(rdram, v + dvoice::key, static_cast<std::uint8_t>(arg_u32(rdram, ctx, 4)));
    store_u8(rdram, v + dvoice::velocity, static_cast<std::uint8_t>(arg_u32(rdram, ctx, 5)));
    store_u8(rdram, v + dvoice::held, 0);
    store_u32(rdram, v + dvoice::region, r);
    store_u32(rdram, v + dvoice::wave, a3(ctx));
    store_u32(rdram, v + dvoice::time, vt_clock_now(rdram));
    vt_add_u8(rdram, c + sc::voices_playing, 1);
    vt_add_u8(rdram, load_u32(rdram, vt_state) + driver_state::voices_sounding, 1);
    call(rdram, ctx, dvoice_synth_start, v);
}

// dvoice_free(voice): stopped and freed in the synthesizer, uncounted; a
// stopping channel whose last voice this was is finished.
TALVEX_ROUTINE(dvoice_free) {
    const std::uint32_t v = a0(ctx);
    const std::uint32_t synth = vt_synth(rdram);
    const std::uint32_t sv = vt_synth_voice(rdram, v);
    call(rdram, ctx, voice_stop, synth, sv);
    call(rdram, ctx, voice_free, synth, sv);
    vt_add_u8(rdram, load_u32(rdram, vt_state) + driver_state::voices_sounding, -1);
    const std::uint32_t c = vt_channel_of(rdram, v);
    vt_add_u8(rdram, c + sc::voices_playing, -1);
    const std::uint8_t flags = load_u8(rdram, c + sc::flags);
    if (load_u8(rdram, c + sc::voices_playing) == 0 && (flags & channel_flag::paused) != 0 && (flags & channel_flag::muted) == 0) {
        call(rdram, ctx, channel_finish, c);
    }
    store_u8(rdram, v + dvoice::flags, static_cast<std::uint8_t>(vt_voice_flags(rdram, v) & dvoice_flag::untouched));
}

TALVEX_ROUTINE(dvoice_release_for) {
    vt_release(rdram, ctx, a0(ctx), a1(ctx));
}

TALVEX_ROUTINE(dvoice_release) {
    const std::uint32_t v = a0(ctx);
    vt_release(rdram, ctx, v, load_u16(rdram, load_u32(rdram, v + dvoice::region) + br::release_ms));
}

// dvoice_decay(voice): the end of the attack: the decay level over the
// decay time when the decay switch is on.
TALVEX_ROUTINE(dvoice_decay) {
    const std::uint32_t v = a0(ctx);
    const std::uint32_t c = vt_channel_of(rdram, v);
    const std::uint32_t r = load_u32(rdram, v + dvoice::region);
    if (load_u32(rdram, decay_switch) != 0) {
        const std::uint32_t h = vt_voice_level(rdram, v, c, load_u8(rdram, c + sc::volume));
        call(rdram, ctx, voice_set_volume, vt_synth(rdram), vt_synth_voice(rdram, v), (h * load_u8(rdram, r + br::decay_level)) >> 7,
            1000u * load_u16(rdram, r + br::decay_ms));
    }
    store_u8(rdram, v + dvoice::flags, static_cast<std::uint8_t>(vt_voice_flags(rdram, v) & ~dvoice_flag::attack));
}

// dvoice_allocate(channel, region, wave, key; stack: velocity): the first
// free voice, else the sounding voice of the lowest priority not above the
// region's (among equals a released one before a held one, then the one that
// started, or ends its release, first), stolen; else the note is dropped.
TALVEX_ROUTINE(dvoice_allocate) {
    const std::uint32_t c = a0(ctx);
    const std::uint32_t r = a1(ctx);
    const std::uint32_t w = a2(ctx);
    const std::uint32_t key = a3(ctx);
    const std::uint32_t velocity = arg_u32(rdram, ctx, 4);
    const std::uint32_t total = vt_voice_total(rdram);
    if (total == 0) {
        return;
    }
    const std::uint32_t limit = load_u8(rdram, r + br::priority);
    std::uint32_t chosen = 0;
    std::uint32_t free_voice = 0;
    for (std::uint32_t i = 0; i < total; ++i) {
        const std::uint32_t v = vt_voice_at(rdram, i);
        const std::uint8_t flags = vt_voice_flags(rdram, v);
        if ((flags & dvoice_flag::sounding) == 0) {
            free_voice = v;
            break;
        }
        const std::uint32_t priority = load_u8(rdram, v + dvoice::priority);
        if (priority > limit) {
            continue;
        }
        bool better = chosen == 0;
        if (!better) {
            const std::uint32_t chosen_priority = load_u8(rdram, chosen + dvoice::priority);
            const bool released = (flags & dvoice_flag::released) != 0;
            const bool chosen_released = (vt_voice_flags(rdram, chosen) & dvoice_flag::released) != 0;
            better = priority < chosen_priority ||
                (priority == chosen_priority &&
                    ((released && !chosen_released) ||
                        (released == chosen_released && load_u32(rdram, v + dvoice::time) < load_u32(rdram, chosen + dvoice::time))));
        }
        if (better) {
            chosen = v;
        }
    }
    std::uint32_t v = free_voice;
    if (v == 0) {
        if (chosen == 0) {
            return;
        }
        call(rdram, ctx, dvoice_free, chosen);
        v = chosen;
    }
    GuestStackFrame frame(rdram, ctx, 0, 2);
    frame.call(dvoice_start, v, c, r, w, key, velocity);
}
