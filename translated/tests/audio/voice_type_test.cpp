// The voice channel type over a real synthesizer: its entries are called on
// a started channel with an event written by hand, and what they do is read
// from the driver's voice records and from the parameter events the
// synthesizer queued on each voice.
#include "audio/driver_fixture.h"

#include "translated/game/routines.h"

#include "audiotools/synth_data.h"
#include "talvex/translated.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>

namespace driver_test {
namespace {

using harness::Args;
using namespace korvalis::game::audio;
namespace address_of = korvalis::address_of;
namespace dv = dvoice;

// Scratch guest memory of these tests, clear of the driver fixture's.
constexpr std::uint32_t vt_heap_record = 0x80500000u;
constexpr std::uint32_t vt_heap_block = 0x80500100u;
constexpr std::uint32_t vt_heap_size = 0x40000u;
constexpr std::uint32_t vt_synth_globals = 0x80560000u;
constexpr std::uint32_t vt_synth_config = 0x80560100u;
constexpr std::uint32_t vt_synth_voice_array = 0x80560200u; // 28 bytes a driver voice
constexpr std::uint32_t vt_event_bytes = 0x80560400u;

// Region 0 (program 0) and regions 1 and 2 (program 1), over one raw wave
// whose tuning is 30 hundredths and whose loop is the bank's only one.
audiotools::SoundBankBuilder voice_bank() {
    audiotools::SoundBankBuilder bank;
    std::vector<std::int16_t> samples(64, 1000);
    const auto wave = static_cast<std::int16_t>(bank.raw_wave(samples, audiotools::BankLoop {0, 64, -1}, 30));
    const audiotools::BankRegion lead {.priority = 64,
        .volume = 127,
        .root_key = 60,
        .fine_tune = 7,
        .bend_down = 3,
        .bend_up = 2,
        .wave = wave,
        .attack_ms = 10,
        .decay_ms = 20,
        .release_ms = 100,
        .attack_level = 100,
        .decay_level = 50};
    bank.program({lead});
    bank.program({{.wave = wave}, {.wave = wave}});
    return bank;
}

class VoiceTypeTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        audiotools::write_synth_data(rdram);
        image.f64(time_scale_word, 1'000'000.0).f64(client_time_scale_word, 1'000'000.0);
        image.word(channel_type_table + 4, voice_type_table);
        fake_indirect(
            address_of::audio_dma_new, [](std::uint8_t*, cpu_context* ctx) { talvex::ret_u32(ctx, address_of::audio_dma_request); });
        fake_indirect(
            address_of::audio_dma_request, [](std::uint8_t*, cpu_context* ctx) { talvex::ret_u32(ctx, talvex::a0(ctx) & 0x1FFFFFFFu); });
        call(audio_heap_init, Args().arg(vt_heap_record).arg(vt_heap_block).arg(vt_heap_size));
        // 16 physical voices: a freed one comes back only when the mixer
        // runs, which these tests never do; 256 parameter events.
        image.words(vt_synth_config, {4, 16, 256, 1, address_of::audio_dma_new, vt_heap_record, 22050, 0, 0});
        call(synth_open, Args().arg(vt_synth_globals).arg(vt_synth_config));
        image.word(synth_voices_word, vt_synth_voice_array);
        call(pitch_base_init, Args().arg(32000));
        ASSERT_TRUE(load_bank(voice_bank()));
        image.byte(mix_volume_music, 127).byte(mix_volume_effects, 127).byte(mix_stereo, 1);
        image.f64(bend_scale_start_up, 100.0 / 8192).f64(bend_scale_start_down, 50.0 / 8192).f64(bend_scale_event, 25.0 / 8192);
        image.word(default_release_ms, 40).word(clock_ms, 1000);
        place(5, {channel(1)});
        ASSERT_EQ(start(5), 1u);
        c = channel_at(0);
        image.byte(c + sound_channel::flags, static_cast<std::uint8_t>(image.read_byte(c + sound_channel::flags) | channel_flag::pedal_up));
        image.byte(c + sound_channel::volume, 100).byte(c + sound_channel::pan, 64).byte(c + sound_channel::effect_send, 0);
    }

    // Calls the entry with the channel's current event (type, b1, b2).
    void event(translated_func* entry, std::uint8_t b1, std::uint8_t b2 = 0) {
        image.bytes(vt_event_bytes, {0, b1, b2});
        image.word(c + sound_channel::stream_pos, vt_event_bytes);
        call(entry, Args().arg(c));
    }
    void note_on(std::uint8_t key, std::uint8_t velocity = 100) { event(voice_event_note_on, key, velocity); }

    std::uint32_t voice(std::uint32_t i) const {
        return image.read_word(driver_state_record + driver_state::voices) + driver_voice::size * i;
    }
    std::uint8_t vflags(std::uint32_t i) const { return image.read_byte(voice(i) + dv::flags); }
    bool sounding(std::uint32_t i) const { return (vflags(i) & dvoice_flag::sounding) != 0; }
    bool released(std::uint32_t i) const { return (vflags(i) & dvoice_flag::released) != 0; }
    std::uint32_t region(std::uint32_t i) const { return image.read_word(vt_regions) + bank_region::size * i; }
    std::uint32_t synth_voice_of(std::uint32_t i) const {
        return vt_synth_voice_array + synth_voice::size * image.read_byte(voice(i) + driver_voice::synth_index);
    }
    std::uint32_t sounding_count() const {
        std::uint32_t n = 0;
        for (std::uint32_t i = 0; i < 4; ++i) {
            n += sounding(i) ? 1 : 0;
        }
        return n;
    }
    // Frees every sounding voice (the channel is not stopping: it stays).
    void free_all() {
        for (std::uint32_t i = 0; i < 4; ++i) {
            if (sounding(i)) {
                call(dvoice_free, Args().arg(voice(i)));
            }
        }
    }

    // The parameter events of `type` queued on voice i's physical voice.
    std::vector<std::uint32_t> events_of(std::uint32_t i, std::uint32_t type) const {
        const std::uint32_t pv = image.read_word(synth_voice_of(i) + synth_voice::physical_voice);
        std::vector<std::uint32_t> out;
        if (pv == 0) {
            return out;
        }
        for (std::uint32_t e = image.read_word(pv + physical_voice::envelope_mixer + envelope_mixer::event_list); e != 0;
             e = image.read_word(e + param_event::next)) {
            if (image.read_half(e + param_event::type) == type) {
                out.push_back(e);
            }
        }
        return out;
    }
    std::size_t all_events(std::uint32_t i) const {
        std::size_t n = 0;
        for (std::uint32_t type = 0; type <= parameter_id::set_effect_amount; ++type) {
            n += events_of(i, type).size();
        }
        return n;
    }
    float ratio(std::int32_t n) { return call(pitch_ratio, Args().arg(static_cast<std::uint32_t>(n))).f0(); }

    std::uint32_t c = 0;
};

// n = 0 is the pitch base itself; +-1200 the step ratio squared up in
// single precision (an octave, within the float's rounding).
TEST_F(VoiceTypeTest, PitchRatioSquaresTheStepInSinglePrecision) {
    const float base = image.read_f32(pitch_base);
    EXPECT_EQ(ratio(0), base);
    for (const std::int32_t n : {1200, -1200, 1}) {
        float step = image.read_f32(n > 0 ? pitch_step_up : pitch_step_down);
        float r = 1.0f;
        for (std::uint32_t k = static_cast<std::uint32_t>(n > 0 ? n : -n); k != 0; k >>= 1) {
            if ((k & 1u) != 0) {
                r *= step;
            }
            step *= step;
        }
        EXPECT_EQ(ratio(n), base * r) << n;
    }
    // The squarings' rounding: within 0.2 of a hundredth (1.2e-4 relative).
    EXPECT_NEAR(ratio(1200) / base, 2.0, 2.4e-4);
    EXPECT_NEAR(ratio(-1200) / base, 0.5, 0.6e-4);
}

// A note's start: the bend term by the sign's range and scale, the pan from
// the channel and region (centred without stereo), the priority byte 200
// kept for stealing and given as 127 to the synthesizer.
TEST_F(VoiceTypeTest, ANoteStartsWithItsBendPanAndPriority) {
    const struct {
        std::int16_t bend;
        std::uint8_t stereo, channel_pan;
        std::int8_t region_pan;
        std::uint8_t priority;
        std::int32_t bend_term;
        std::uint32_t pan;
        std::uint16_t synth_priority;
    } cases[] = {
        {0, 1, 64, 0, 64, 0, 64, 64},
        {0x2000, 1, 64, 0, 64, 200, 64, 64},   // x up range 2 x 100/8192
        {-0x2000, 1, 64, 0, 64, -150, 64, 64}, // x down range 3 x 50/8192
        {-1, 1, 64, 0, 64, 0, 64, 64},         // -3 x 50/8192 truncates to 0
        {0, 0, 0, -10, 64, 0, 64, 64},
        {0, 1, 0, -10, 64, 0, 0, 64},
        {0, 1, 120, 20, 64, 0, 127, 64},
        {0, 1, 50, 5, 64, 0, 55, 64},
        {0, 1, 64, 0, 200, 0, 64, 127},
    };
    const std::int32_t n0 = 100 * (62 - 60) + 30 - 7; // key 62, root 60, tuning 30, fine tune 7
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.bend) + " pan " + std::to_string(k.channel_pan) + " priority " + std::to_string(k.priority));
        image.half(c + sound_channel::bend, static_cast<std::uint16_t>(k.bend)).byte(c + sound_channel::pan, k.channel_pan);
        image.byte(mix_stereo, k.stereo).byte(region(0) + bank_region::pan, static_cast<std::uint8_t>(k.region_pan));
        image.byte(region(0) + bank_region::priority, k.priority);
        note_on(62);
        ASSERT_TRUE(sounding(0));
        EXPECT_EQ(image.read_byte(voice(0) + dv::priority), k.priority);
        EXPECT_EQ(image.read_half(synth_voice_of(0) + synth_voice::priority), k.synth_priority);
        const std::vector<std::uint32_t> starts = events_of(0, parameter_id::start_voice_with_parameters);
        ASSERT_FALSE(starts.empty());
        const std::uint32_t e = starts.back(); // earlier cases' events wait on the physical voice: the mixer does not run
        EXPECT_EQ(image.read_f32(e + param_event::value), ratio(n0 + k.bend_term));
        EXPECT_EQ(image.read_byte(e + param_event::pan), k.pan);
        // (127 x 100 x 100 x 127 >> 13) x attack level 100 >> 7
        EXPECT_EQ(image.read_half(e + param_event::volume), ((127u * 100 * 100 * 127) >> 13) * 100 >> 7);
        free_all();
    }
}

// The voice stolen when all four sound: the lowest priority not above the
// region's (64); among equals a released one before a held one, then the
// earlier time (start, or end of release); none when all are above.
TEST_F(VoiceTypeTest, TheStolenVoiceIsChosenByPriorityReleaseAndTime) {
    const struct {
        const char* what;
        std::uint8_t priority[4];
        bool released[4];
        std::uint32_t time[4];
        int stolen; // -1: the note is dropped
    } cases[] = {
        {"a released one first", {64, 64, 64, 64}, {false, true, false, false}, {5, 9, 1, 2}, 1},
        {"the earliest held one", {64, 64, 64, 64}, {}, {40, 10, 30, 20}, 1},
        {"the released one ending first", {64, 64, 64, 64}, {true, false, true, false}, {50, 1, 30, 2}, 2},
        {"priority before release", {64, 10, 64, 20}, {true, false, true, true}, {1, 9, 1, 1}, 1},
        {"none at or below", {65, 65, 90, 200}, {true, true, true, true}, {1, 1, 1, 1}, -1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        for (std::uint8_t key = 60; key < 64; ++key) {
            note_on(key);
        }
        for (std::uint32_t i = 0; i < 4; ++i) {
            ASSERT_TRUE(sounding(i));
            const std::uint8_t flags = k.released[i] ? (vflags(i) | dvoice_flag::released) : vflags(i);
            image.byte(voice(i) + dv::flags, flags).byte(voice(i) + dv::priority, k.priority[i]).word(voice(i) + dv::time, k.time[i]);
        }
        note_on(70);
        for (std::uint32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(image.read_byte(voice(i) + dv::key), static_cast<int>(i) == k.stolen ? 70 : 60 + i) << i;
        }
        free_all();
    }
}

// The pedal: a note-off under it only marks the voice held (a second one
// changes nothing); lifting it releases exactly the held voices.
TEST_F(VoiceTypeTest, ThePedalHoldsNoteOffsUntilItIsLifted) {
    event(voice_event_sustain, 1);
    EXPECT_EQ(image.read_byte(c + sound_channel::flags) & channel_flag::pedal_up, 0);
    note_on(60);
    note_on(64);
    note_on(67);
    for (int pass = 0; pass < 2; ++pass) {
        event(voice_event_note_off, 60);
        EXPECT_EQ(image.read_byte(voice(0) + dv::held), 1);
        EXPECT_FALSE(released(0));
        EXPECT_TRUE(events_of(0, parameter_id::set_volume).empty());
    }
    event(voice_event_sustain, 0);
    EXPECT_TRUE(released(0));
    EXPECT_EQ(image.read_byte(voice(0) + dv::held), 0);
    EXPECT_EQ(image.read_word(voice(0) + dv::time), 1000u + 100u) << "the region's release";
    EXPECT_FALSE(released(1));
    EXPECT_FALSE(released(2));
    event(voice_event_note_off, 64);
    EXPECT_TRUE(released(1)) << "the pedal is up";
    EXPECT_FALSE(released(2));
}

// Controller events: the value already stored makes no synthesizer call; a
// new one one event per voice: the volume without the attack level over 1
// ms, the bend with the events' one scale, the pan, the effect send.
TEST_F(VoiceTypeTest, ControllerEventsChangeTheVoicesOnlyForNewValues) {
    const std::int32_t n0 = 100 * (62 - 60) + 30 - 7;
    const struct {
        const char* what;
        translated_func* entry;
        std::uint32_t field;
        std::uint8_t b1, b2;
        std::uint32_t type;
        std::uint32_t value;
    } cases[] = {
        {"volume", voice_event_volume, sound_channel::volume, 90, 0, parameter_id::set_volume, (127u * 100 * 90 * 127) >> 13},
        {"pan", voice_event_pan, sound_channel::pan, 20, 0, parameter_id::set_pan, 20},
        {"effect send", voice_event_effect_send, sound_channel::effect_send, 200, 0, parameter_id::set_effect_amount, 200},
        {"bend up", voice_event_bend, sound_channel::bend, 0x00, 0x20, parameter_id::set_pitch,
            std::bit_cast<std::uint32_t>(ratio(n0 + 50))}, // 0x2000 x 2 x 25/8192
        {"bend down", voice_event_bend, sound_channel::bend, 0x00, 0xF0, parameter_id::set_pitch,
            std::bit_cast<std::uint32_t>(ratio(n0 - 37))}, // -0x1000 x 3 x 25/8192, truncated
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        note_on(62);
        const std::size_t before = all_events(0);
        const bool is_bend = k.field == sound_channel::bend;
        const std::uint8_t stored = image.read_byte(c + k.field + (is_bend ? 1 : 0));
        event(k.entry, stored, 0);
        EXPECT_EQ(all_events(0), before) << "the stored value";
        event(k.entry, k.b1, k.b2);
        const std::vector<std::uint32_t> made = events_of(0, k.type);
        ASSERT_EQ(all_events(0), before + 1);
        ASSERT_FALSE(made.empty());
        EXPECT_EQ(image.read_word(made.back() + param_event::value), k.value);
        if (k.type == parameter_id::set_volume) {
            EXPECT_EQ(image.read_word(made.back() + param_event::ramp_length),
                call(synth_time_to_samples, Args().arg(vt_synth_globals).arg(1000u)).v0_u32());
        }
        free_all();
        image.half(c + sound_channel::bend, 0).byte(c + sound_channel::pan, 64).byte(c + sound_channel::effect_send, 0);
        image.byte(c + sound_channel::volume, 100);
    }
}

// The end of the attack: with the decay switch on, the decay level over the
// decay time; off, the attack volume stays. The attack phase ends either way.
TEST_F(VoiceTypeTest, TheDecaySwitchDecidesWhetherTheAttackVolumeChanges) {
    for (const std::uint32_t on : {1u, 0u}) {
        SCOPED_TRACE(on);
        image.word(decay_switch, on).word(clock_ms, 1000);
        note_on(62);
        image.word(clock_ms, 1010);
        call(voice_type_tick, Args().arg(c));
        EXPECT_NE(vflags(0) & dvoice_flag::attack, 0) << "not past the attack time";
        const std::size_t before = events_of(0, parameter_id::set_volume).size();
        image.word(clock_ms, 1011);
        call(voice_type_tick, Args().arg(c));
        EXPECT_EQ(vflags(0) & dvoice_flag::attack, 0);
        const std::vector<std::uint32_t> volumes = events_of(0, parameter_id::set_volume);
        ASSERT_EQ(volumes.size(), before + on);
        if (on != 0) {
            EXPECT_EQ(image.read_word(volumes.back() + param_event::value), ((127u * 100 * 100 * 127) >> 13) * 50 >> 7);
            EXPECT_EQ(image.read_word(volumes.back() + param_event::ramp_length),
                call(synth_time_to_samples, Args().arg(vt_synth_globals).arg(20000u)).v0_u32());
        }
        free_all();
    }
}

// A stop of a channel with 3 voices releases them with the default release
// time and finishes the channel when the third is freed: also a muted
// channel, and a channel already stopped keeps its instance's running count
// (it was counted down when it stopped).
TEST_F(VoiceTypeTest, AStoppedChannelEndsWithItsLastVoice) {
    const struct {
        const char* what;
        std::uint8_t extra_flags;
        std::uint8_t running_before, running_after;
    } cases[] = {
        {"playing", 0, 1, 0},
        {"muted", channel_flag::muted, 1, 0},
        {"already stopped", channel_flag::paused, 0, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        place(6, {channel(1)});
        ASSERT_NE(start(6), 0u);
        c = channel_at(1);
        image.byte(c + sound_channel::flags, static_cast<std::uint8_t>(image.read_byte(c + sound_channel::flags) | k.extra_flags));
        const std::uint32_t inst = instance(1);
        image.byte(inst + sound_instance::channels_running, k.running_before).byte(inst + sound_instance::running, k.running_before);
        note_on(60);
        note_on(62);
        note_on(64);
        const std::uint8_t in_use = state_byte(driver_state::channels_in_use);
        call(voice_type_stop, Args().arg(c));
        for (std::uint32_t i = 0; i < 3; ++i) {
            EXPECT_TRUE(released(i)) << i;
            EXPECT_EQ(image.read_word(voice(i) + dv::time), 1000u + 40u) << "the default release";
        }
        EXPECT_NE(image.read_byte(c + sound_channel::flags) & channel_flag::paused, 0);
        EXPECT_EQ(image.read_byte(inst + sound_instance::channels_running), k.running_after);
        for (std::uint32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(state_byte(driver_state::channels_in_use), in_use) << "before voice " << i << " is freed";
            call(dvoice_free, Args().arg(voice(i)));
        }
        EXPECT_EQ(state_byte(driver_state::channels_in_use), in_use - 1) << "finished with its last voice";
        EXPECT_EQ(image.read_byte(inst + sound_instance::channels_running), k.running_after) << "no wrap";
        EXPECT_EQ(image.read_byte(c + sound_channel::flags) & channel_flag::in_use, 0);
    }
}

// A pause of everything captures the notes still held of the kinds asked
// for (not one whose note-off came under the pedal); a replay starts each
// once on the channel given.
TEST_F(VoiceTypeTest, CapturedNotesAreStartedAgainOnce) {
    event(voice_event_sustain, 1);
    for (const std::uint32_t mask : {2u, 1u}) {
        note_on(60, 90);
        note_on(64, 80);
        event(voice_event_note_off, 64); // held by the pedal: not captured
        call(note_capture_begin, Args().arg(mask));
        call(voice_type_silence, Args().arg(c));
        call(note_capture_end);
        EXPECT_TRUE(released(0) && released(1));
        const std::uint32_t expected = mask == 1u ? 1u : 0u; // the channel is of kind 1 (music)
        EXPECT_EQ(image.read_word(capture_list + capture_entry::list_count), expected) << mask;
        free_all();
    }
    const std::uint32_t entry = capture_list + capture_entry::list_entries;
    EXPECT_EQ(image.read_half(entry + capture_entry::sound_id), 5);
    EXPECT_EQ(image.read_byte(entry + capture_entry::key), 60);
    EXPECT_EQ(image.read_byte(entry + capture_entry::velocity), 90);
    EXPECT_EQ(image.read_word(entry + capture_entry::region), region(0));

    const std::uint32_t own = image.read_byte(c + sound_channel::index);
    call(note_capture_replay, Args().arg(6).arg(own).arg(c));
    EXPECT_EQ(sounding_count(), 0u) << "another sound's";
    call(note_capture_replay, Args().arg(5).arg(own).arg(c));
    ASSERT_EQ(sounding_count(), 1u);
    EXPECT_EQ(image.read_byte(voice(0) + dv::key), 60);
    EXPECT_EQ(image.read_byte(voice(0) + dv::velocity), 90);
    EXPECT_EQ(image.read_word(entry + capture_entry::region), 0u);
    call(note_capture_replay, Args().arg(5).arg(own).arg(c));
    EXPECT_EQ(sounding_count(), 1u) << "replayed once";
}

// Indices outside their tables: a program sounds nothing, a region or wave
// is left out of the note while the others play, and a loop index makes the
// wave unlooped.
TEST_F(VoiceTypeTest, IndicesOutsideTheirTablesAreLeftOut) {
    const std::uint32_t program1 = image.read_word(vt_programs) + bank_program::size;
    const struct {
        const char* what;
        std::int16_t program;
        std::uint8_t region_count;
        std::int16_t first_region;
        std::int16_t wave_of_region2;
        std::uint32_t voices;
    } cases[] = {
        {"in the tables", 1, 2, 1, 0, 2},
        {"program 2 of 2", 2, 2, 1, 0, 0},
        {"program -1", -1, 2, 1, 0, 0},
        {"region 3 of 3", 1, 3, 1, 0, 2},
        {"regions 2 and 3", 1, 2, 2, 0, 1},
        {"region -1", 1, 2, -1, 0, 1},
        {"wave 9 of 1", 1, 2, 1, 9, 1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        image.half(c + sound_channel::program, static_cast<std::uint16_t>(k.program));
        image.byte(program1 + bank_program::region_count, k.region_count)
            .half(program1 + bank_program::first_region, static_cast<std::uint16_t>(k.first_region));
        image.half(region(2) + bank_region::wave, static_cast<std::uint16_t>(k.wave_of_region2));
        note_on(60);
        EXPECT_EQ(sounding_count(), k.voices);
        free_all();
    }

    // The set-up again over the wave with its stored loop index.
    const std::uint32_t wave = image.read_word(vt_waves);
    for (const auto& [index, loop] : {std::pair {0, image.read_word(vt_raw_loops)}, std::pair {1, no_loop_raw}, std::pair {-1, no_loop_raw},
             std::pair {-5, no_loop_raw}}) {
        SCOPED_TRACE(index);
        image.word(wave + bank_wave::stored_tuning, 30).word(wave + bank_wave::stored_loop, static_cast<std::uint32_t>(index));
        call(voice_type_init, Args().arg(driver_state_record));
        EXPECT_EQ(image.read_word(wave + wave_table::loop), loop);
        EXPECT_EQ(image.read_s32(wave + bank_wave::tuning), 30);
    }
}

} // namespace
} // namespace driver_test
