/*
 * Writes the tables and settings the sound driver reads from guest memory: handler addresses for
 * commands, channel types and events, event lengths, default configuration and pitch constants.
 * The handler arrays are indexed by position, so the order of their entries is what ties a number
 * to its handler. write_driver_data() copies them to the driver's addresses and adds the values
 * that callers can choose through DriverDefaults and VoiceDefaults.
 */
#include "audiotools/driver_data.h"

#include "translated/game/audio.h"
#include "translated/game/routines.h"

#include "talvex/guest_memory.h"

#include <cmath>

namespace audiotools {

namespace {

using namespace korvalis::game::audio;
namespace address_of = korvalis::address_of;

// The handler of each command type 0-14.
constexpr std::uint32_t command_handlers[command::count] = {
    address_of::cmd_stop_all,
    address_of::cmd_stop_by_id,
    address_of::cmd_set_effects_volume,
    address_of::cmd_set_music_volume,
    address_of::cmd_channel_event,
    address_of::cmd_note_on,
    address_of::cmd_pause_by_id,
    address_of::cmd_resume_by_id,
    address_of::cmd_pause_all,
    address_of::cmd_resume_all,
    address_of::cmd_stop,
    address_of::cmd_set_params,
    address_of::cmd_stop_all_release,
    address_of::cmd_stop_by_id_release,
    address_of::cmd_stop_release,
};

// Slots 0-6 are the type's own operations. From slot 7 on, the slot number is the event type, so
// event 8 is in slot 8 and event 16 in slot 16; inserting or removing an entry would shift every
// later event to the wrong handler.
constexpr std::uint32_t silent_handlers[type_table_entries] = {
    address_of::silent_type_init,
    address_of::silent_type_shutdown,
    address_of::silent_type_tick,
    address_of::silent_type_slot_3,
    address_of::silent_type_slot_4,
    address_of::channel_finish,
    address_of::silent_type_silence,
    address_of::silent_event_program,
    address_of::silent_event_8,
    address_of::silent_event_bend,
    address_of::silent_event_10,
    address_of::silent_event_11,
    address_of::silent_event_volume,
    address_of::silent_event_pan,
    address_of::silent_event_sustain,
    address_of::silent_event_effect_send,
    address_of::silent_event_16,
    address_of::silent_event_note_on,
    address_of::silent_event_note_off,
};

// Must keep the same slot order as silent_handlers, because a slot means the same operation
// whichever type's table is used. Slot 5, for instance, is the stop operation here and
// channel_finish there.
constexpr std::uint32_t voice_handlers[type_table_entries] = {
    address_of::voice_type_init,
    address_of::voice_type_shutdown,
    address_of::voice_type_tick,
    address_of::voice_type_slot_3,
    address_of::voice_type_slot_4,
    address_of::voice_type_stop,
    address_of::voice_type_silence,
    address_of::voice_event_program,
    address_of::voice_event_8,
    address_of::voice_event_bend,
    address_of::voice_event_10,
    address_of::voice_event_11,
    address_of::voice_event_volume,
    address_of::voice_event_pan,
    address_of::voice_event_sustain,
    address_of::voice_event_effect_send,
    address_of::voice_event_16,
    address_of::voice_event_note_on,
    address_of::voice_event_note_off,
};

// Events 19-35.
constexpr std::uint32_t common_handlers[17] = {
    address_of::event_hook_call,
    address_of::event_loop_switch,
    address_of::event_loop_count,
    address_of::event_switch_reset,
    address_of::event_counter_reset,
    address_of::event_counter_set,
    address_of::event_tempo_all,
    address_of::event_call_all,
    address_of::event_jump_all,
    address_of::event_return_all,
    address_of::event_stop_instance,
    address_of::event_tempo,
    address_of::event_call,
    address_of::event_jump,
    address_of::event_return,
    address_of::event_end_of_stream,
    address_of::event_nop_35,
};

// The caller must pass at least count words; there is no bounds check.
void write_words(std::uint8_t* rdram, std::uint32_t at, const std::uint32_t* words, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        talvex::store_u32(rdram, at + 4 * i, words[i]);
    }
}

} // namespace

// The order is part of the data: the words are written one after another from
// driver_config::globals, so swapping two here would give each setting the other's value.
std::array<std::uint32_t, 14> DriverDefaults::words() const {
    return {dma_buffer_count, dma_message_count, dma_buffer_size, extra_samples, dma_buffer_age, voice_count, synth_update_count,
        instance_count, channel_count, instance_buf_a_size, instance_buf_b_size, event_hook_count, channel_list_len, channel_stack_words};
}

// Bytes in an event, counting the type byte but not the delta time before it. A note-on is type,
// key and velocity, so 3; a hook is type, id and a 16-bit value, so 4; a loop is type, id, one
// byte and a 16-bit marker, so 5.
std::uint32_t event_length(std::uint32_t type) {
    switch (type) {
    case event::program:
    case event::bend:
    case event::note_on:
    case event::counter_set:
    case event::tempo_all:
    case event::call_all:
    case event::jump_all:
    case event::tempo:
    case event::call:
    case event::jump:
        return 3;
    case event::event_10:
    case event::event_11:
    case event::volume:
    case event::pan:
    case event::sustain:
    case event::effect_send:
    case event::event_16:
    case event::note_off:
    case event::switch_reset:
    case event::counter_reset:
        return 2;
    case event::hook:
        return 4;
    case event::loop_switch:
    case event::loop_count:
        return 5;
    case event::event_8:
    case event::return_all:
    case event::stop_instance:
    case event::ret:
    case event::end_of_stream:
    case event::event_35:
        return 1;
    default:
        // Numbers that are not stream events, such as 0-6, get length 0.
        return 0;
    }
}

float pitch_step_up_ratio() {
    // One hundredth of a key step, about 1.000578; 1200 of them multiply to an octave. It is
    // worked out in double and rounded to float once.
    return static_cast<float>(std::exp2(1.0 / 1200.0));
}

float pitch_step_down_ratio() {
    // The reciprocal step, about 0.999423, so a step up and a step down cancel except for float
    // rounding.
    return static_cast<float>(std::exp2(-1.0 / 1200.0));
}

void write_driver_data(std::uint8_t* rdram, const DriverDefaults& defaults, const VoiceDefaults& voice) {
    using namespace talvex;
    write_words(rdram, command_table, command_handlers, command::count);
    // The channel type number picks the table: type 0 is silent and type 1 is voice. These two
    // words hold the addresses of the handler tables written just below.
    store_u32(rdram, channel_type_table, silent_type_table);
    store_u32(rdram, channel_type_table + 4, voice_type_table);
    write_words(rdram, silent_type_table, silent_handlers, type_table_entries);
    write_words(rdram, voice_type_table, voice_handlers, type_table_entries);
    // One byte for each type, including the unused low numbers, so the table can be indexed by the
    // event type directly.
    for (std::uint32_t type = 0; type < event_types; ++type) {
        store_u8(rdram, event_length_table + type, static_cast<std::uint8_t>(event_length(type)));
    }
    // Entry 0 belongs to event 19, so event 22 is the fourth word, at offset 12.
    write_words(rdram, common_event_table, common_handlers, 17);
    const std::array<std::uint32_t, 14> words = defaults.words();
    // driver_config::words must not exceed the 14 words built above, or the copy would read past
    // the array.
    write_words(rdram, driver_config::globals, words.data(), driver_config::words);
    // This word holds an address, not a count: it starts out pointing at command_args.
    store_u32(rdram, command_write, command_args);
    // The bank magic is kept in two places, and both copies must hold the same value for a bank to
    // match at each.
    store_u32(rdram, bank_magic_sizing, sound_bank_magic);
    store_u32(rdram, bank_magic_loading, sound_bank_magic);
    store_f32(rdram, pitch_numerator, voice.pitch_numerator);
    store_f32(rdram, pitch_step_up, pitch_step_up_ratio());
    store_f32(rdram, pitch_step_down, pitch_step_down_ratio());
    // The bend scales are 8-byte doubles, unlike the 4-byte pitch values above. The one setting
    // goes to three addresses, so a change to it must reach all of them or bends would differ with
    // where they are computed.
    store_f64(rdram, bend_scale_start_up, voice.bend_scale);
    store_f64(rdram, bend_scale_start_down, voice.bend_scale);
    store_f64(rdram, bend_scale_event, voice.bend_scale);
    store_u32(rdram, decay_switch, voice.decay_switch);
    store_u32(rdram, default_release_ms, voice.release_ms);
}

} // namespace audiotools
