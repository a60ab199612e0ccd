// A sequence heard in tune and on time, end to end: a sound bank of two
// programs (a raw and an ADPCM looped sine, each with a tuning and a fine
// tune) and a three-channel sound (a melody, a chord, a tempo change, a
// counted loop, a call, pan and effect-send events, the end of each stream)
// built by the audiotools builders; the translated sound driver ticking in
// the real synthesizer (effect type 2) through a test client, on game
// threads: the main thread starts the sound with sound_play, the audio
// thread builds each frame, renders it with the audio microcode through the
// runtime's task runner and hands it through the audio-interface
// replacement to the shell's callbacks. Their AudioOutput queues on a device
// of the test's own (audio_measure::LockStepDevice) that plays a buffer only
// while two frames or more are queued, as a device that never runs dry: what
// it plays is the same on a fast machine and on a loaded one. What it played
// is measured: every dry note's pitch, every onset against the driver's tick
// grid, the smoothness of held notes (chunk joins included), the effect's
// echo and the silence at the end. The sound is also written as a WAV file
// beside the test program.
#include "shell/audio_output.h"
#include "shell/game_code.h"

#include "audio_measure.h"
#include "game_thread_harness.h"
#include "lock_step_device.h"

#include "audiotools/command_list.h"
#include "audiotools/driver_data.h"
#include "audiotools/microcode_data.h"
#include "audiotools/sequence.h"
#include "audiotools/sound_bank.h"
#include "audiotools/synth_data.h"
#include "nucleon/message_queue.h"
#include "nucleon/runtime_callbacks.h"
#include "nucleon/threads.h"
#include "romtools/rom_builder.h"
#include "rsp/aspmain.h"
#include "talvex/game_registry.h"
#include "talvex/overlays.h"
#include "talvex/pi.h"
#include "talvex/rsp_tasks.h"
#include "talvex/translated.h"
#include "test_output.h"
#include "translated/game.h"
#include "translated/game/audio.h"
#include "translated/game/code_section.h"
#include "translated/game/routines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

namespace {

using namespace talvex;
using namespace korvalis::game::audio;
namespace address_of = korvalis::address_of;
using namespace audio_measure;

constexpr double game_rate = 22050.0;
constexpr double device_per_game = device_rate / game_rate;
constexpr std::uint32_t frame_samples = 368;
constexpr std::uint32_t tick_samples = 184;
constexpr std::uint32_t device_frame_bytes = 8; // two floats

// Guest memory of the test, above the game's own.
constexpr std::uint32_t heap_record = 0x80200000u;
constexpr std::uint32_t heap_block = 0x80200100u;
constexpr std::uint32_t heap_block_size = 0x60000u;
constexpr std::uint32_t globals = 0x80260000u;
constexpr std::uint32_t synth_config_record = 0x80260100u;
constexpr std::uint32_t client = 0x80260200u;
constexpr std::uint32_t client_handler = 0x80260300u;
constexpr std::uint32_t synth_voice_array = 0x80261000u;
constexpr std::uint32_t list_address = 0x80270000u;
constexpr std::uint32_t count_word = 0x80278000u;
constexpr std::uint32_t output = 0x80279000u;
constexpr std::uint32_t sound_table = 0x80280000u;
constexpr std::uint32_t sound_area = 0x80281000u;
constexpr std::uint32_t bank_block = 0x80290000u;
constexpr std::uint32_t bank_block_size = 0x20000u;
constexpr std::uint32_t sample_area = 0x802C0000u;
constexpr std::uint32_t ucode_data = 0x802F0000u;
constexpr std::uint32_t task_record = 0x802F1000u;
constexpr std::uint32_t message_word = 0x802F2000u;
constexpr std::uint32_t bank_rom = 0x100000u;
constexpr std::uint32_t sound_id = 3;
constexpr std::uint32_t voices = 16;

// ---- The sound ---------------------------------------------------------------------

// The two waves: a raw sine of period 50 (441 Hz at 22050) and an ADPCM one
// of period 64 (344.53 Hz), each looping whole periods.
constexpr double raw_period = 50.0;
constexpr double adpcm_period = 64.0;
constexpr std::int32_t raw_tuning = 37, raw_fine_tune = 12;
constexpr std::int32_t adpcm_tuning = -25, adpcm_fine_tune = -8;
constexpr std::int16_t bend_up = 2048; // x range 2 x 100 / 8192 = 50 hundredths
constexpr std::int32_t bend_range = 2;

std::vector<std::int16_t> sine(std::size_t count, double period, double amplitude) {
    std::vector<std::int16_t> s(count);
    for (std::size_t i = 0; i < count; ++i) {
        s[i] = static_cast<std::int16_t>(std::lround(amplitude * std::sin(2.0 * std::numbers::pi * static_cast<double>(i) / period)));
    }
    return s;
}

audiotools::SoundBankBuilder make_bank() {
    audiotools::SoundBankBuilder bank;
    const int raw = bank.raw_wave(sine(500, raw_period, 12000), audiotools::BankLoop {0, 500, -1}, raw_tuning);
    const int adpcm = bank.adpcm_wave(sine(1024, adpcm_period, 8000), audiotools::BankLoop {256, 1024, -1}, adpcm_tuning);
    const auto region = [](int wave, std::int32_t fine) {
        return audiotools::BankRegion {.priority = 64,
            .root_key = 60,
            .fine_tune = static_cast<std::int8_t>(fine),
            .bend_down = bend_range,
            .bend_up = bend_range,
            .wave = static_cast<std::int16_t>(wave),
            .release_ms = 5};
    };
    bank.program({region(raw, raw_fine_tune)});
    bank.program({region(adpcm, adpcm_fine_tune)});
    return bank;
}

// A note the test expects: its channel, the stream time of its note-on as
// played (loops unrolled), its key, its length in stream ticks, its program
// and bend, and whether it goes to the effect only.
struct Note {
    int channel;
    std::uint32_t start, length;
    int key;
    int program;
    std::int32_t bend_term;
    bool sent;
};

// Stream ticks: 120 a beat, 120 beats a minute (two a driver tick) until
// the tempo change to 150 (two and a half).
constexpr std::uint32_t tempo_change_at = 372;
constexpr std::uint16_t new_tempo = 150;
constexpr std::uint32_t loop_start = tempo_change_at + 12;
constexpr std::uint32_t loop_pass = 90;

struct Sound {
    std::vector<audiotools::SoundChannel> channels;
    std::vector<Note> notes;
    std::uint32_t end; // the stream time of the last event
};

Sound make_sound() {
    Sound s;
    // Channel 0, the melody, hard left, dry: four notes one after another,
    // then the tempo change for the whole sound.
    audiotools::SoundChannel melody {.header = {.kind = 1, .program = 0}, .stream = {}};
    melody.stream.pan(0, 0);
    std::uint32_t t = 0;
    for (const int key : {57, 62, 65, 69}) {
        const std::uint32_t gap = t == 0 ? 0 : 12;
        melody.stream.note_on(gap, static_cast<std::uint8_t>(key), 100).note_off(80, static_cast<std::uint8_t>(key));
        s.notes.push_back({0, t + gap, 80, key, 0, 0, false});
        t += gap + 80;
    }
    melody.stream.tempo_all(tempo_change_at - t, new_tempo).end(0);
    // Channel 1, the chord, hard right, dry, on the ADPCM program.
    audiotools::SoundChannel chord {.header = {.kind = 1, .program = 1}, .stream = {}};
    chord.stream.pan(0, 127).note_on(0, 60, 100).note_on(0, 64, 100).note_on(0, 67, 100);
    chord.stream.note_off(300, 60).note_off(0, 64).note_off(0, 67).end(0);
    for (const int key : {60, 64, 67}) {
        s.notes.push_back({1, 0, 300, key, 1, 0, false});
    }
    // Channel 2, hard left after the melody: a bent note in a counted loop
    // of four passes (the counter reset to 255, then a count of 2), then a
    // call of a sent note (marker 1, after the end of the stream), whose
    // return leads to the end.
    audiotools::SoundChannel loop {.header = {.kind = 1, .program = 0}, .stream = {}};
    audiotools::SequenceWriter& w = loop.stream;
    w.pan(0, 0).bend(loop_start, bend_up).counter_reset(0, 0);
    const std::int16_t body = w.marker();
    w.note_on(0, 60, 100).note_off(80, 60).loop_count(loop_pass - 80, 0, 2, body);
    for (std::uint32_t pass = 0; pass < 4; ++pass) {
        s.notes.push_back({2, loop_start + loop_pass * pass, 80, 60, 0, 50, false});
    }
    const std::uint32_t call_at = loop_start + 4 * loop_pass + 10;
    w.bend(10, 0).call(0, 1).end(0);
    const std::int16_t sub = w.marker();
    w.effect_send(0, 127).note_on(0, 67, 100).note_off(40, 67).ret(40);
    EXPECT_EQ(body, 0);
    EXPECT_EQ(sub, 1);
    s.notes.push_back({2, call_at, 40, 67, 0, 0, true});
    s.end = call_at + 80;
    s.channels = {melody, chord, loop};
    return s;
}

// The driver tick (counted from the first after sound_play) at which each
// stream time is reached on a channel: 16.16 phase steps of 2 ticks, and 2.5
// from the tempo change on (which the melody's own channel takes one tick
// later than the channels after it, as it changes them within the tick).
std::uint32_t tick_of(std::uint32_t stream_time, int channel, std::uint32_t change_tick) {
    std::uint32_t phase = 0, position = 0;
    for (std::uint32_t j = 0;; ++j) {
        const bool changed = channel == 0 ? j > change_tick : j >= change_tick;
        phase += changed ? 0x28000u : 0x20000u;
        position += phase >> 16;
        phase &= 0xFFFFu;
        if (position >= stream_time) {
            return j;
        }
    }
}

// ---- Stand-ins of the neighbours that are not translated --------------------------

// rom_dma_read(cartridge address, destination, size) -> size.
void stand_in_rom_read(std::uint8_t* rdram, cpu_context* ctx) {
    read_rom_to_ram(rdram, a1(ctx), (a0(ctx) & 0x0FFFFFFFu) | pi_rom_start, a2(ctx));
    ret_u32(ctx, a2(ctx));
}
// sound_count() -> the sounds of the table.
void stand_in_sound_count(std::uint8_t*, cpu_context* ctx) {
    ret_u32(ctx, 8);
}
// The audio manager's DMA routines: the samples lie in guest memory already.
void stand_in_dma_new(std::uint8_t*, cpu_context* ctx) {
    ret_u32(ctx, address_of::audio_dma_request);
}
void stand_in_dma_request(std::uint8_t*, cpu_context* ctx) {
    ret_u32(ctx, a0(ctx) & 0x1FFFFFFFu);
}
// The audio manager's client: the driver tick every 8333 us.
void test_client(std::uint8_t* rdram, cpu_context* ctx) {
    call(rdram, ctx, get_function(static_cast<std::int32_t>(address_of::driver_tick)));
    ret_s32(ctx, tick_microseconds);
}

nucleon::RspMicrocode* audio_microcode(const nucleon::OSTask* task) {
    std::uint32_t type;
    std::memcpy(&type, task, sizeof type);
    return type == 2 ? rsp::aspMain : nullptr;
}

// The earliest delay, in game samples, at which effect type 2 gives out its
// input: per section the input tap when it feeds forward, else the output tap.
double first_echo_tap() {
    const std::vector<std::int32_t> fx = audiotools::synth_effect_table(2);
    double earliest = fx[1];
    for (std::int32_t section = 0; section < fx[0]; ++section) {
        const std::int32_t* f = &fx[2 + 8 * static_cast<std::size_t>(section)];
        earliest = std::min<double>(earliest, f[3] != 0 ? f[0] : f[1]);
    }
    return earliest;
}

// ---- The test ------------------------------------------------------------------------

class SequenceAudioTest : public nucleon::harness::GameThreadTest {
protected:
    void register_code() override {
        shell::register_game_code();
        init_overlays();
        load_overlays(korvalis::code_rom_address, static_cast<std::int32_t>(korvalis::code_link_address), 0x100000);
        overlays::add_loaded_function(static_cast<std::int32_t>(address_of::rom_dma_read), stand_in_rom_read);
        overlays::add_loaded_function(static_cast<std::int32_t>(address_of::sound_count), stand_in_sound_count);
        overlays::add_loaded_function(static_cast<std::int32_t>(address_of::audio_dma_new), stand_in_dma_new);
        overlays::add_loaded_function(static_cast<std::int32_t>(address_of::audio_dma_request), stand_in_dma_request);
        overlays::add_loaded_function(static_cast<std::int32_t>(client_handler), test_client);
    }
    void TearDown() override {
        store_rsp_microcode_getter({});
        nucleon::store_audio_callbacks({});
        nucleon::harness::GameThreadTest::TearDown();
    }
};

TEST_F(SequenceAudioTest, ASequenceIsHeardInTuneAndOnTime) {
    const std::string folder = shell_tests_output_folder();
    LockStepDevice device;
    shell::test_hooks::use_device_queue(&device, static_cast<std::uint32_t>(device_rate));
    nucleon::store_audio_callbacks(shell::audio_callbacks());
    store_rsp_microcode_getter({audio_microcode});

    // The game data, the ROM with the bank, the sound resident.
    std::uint8_t* rdram = rdram_;
    audiotools::write_synth_data(rdram);
    audiotools::DriverDefaults defaults;
    defaults.voice_count = voices;
    defaults.instance_count = 4;
    defaults.channel_count = 8;
    audiotools::write_driver_data(rdram, defaults);
    store_f64(rdram, time_scale_word, 1'000'000.0);
    store_f64(rdram, client_time_scale_word, 1'000'000.0);
    store_u8(rdram, mix_volume_music, 127);
    store_u8(rdram, mix_volume_effects, 127);
    store_u8(rdram, mix_stereo, 1);
    const audiotools::SoundBankBuilder bank = make_bank();
    const std::vector<std::uint8_t> file = bank.file();
    set_rom(romtools::RomBuilder().rom_bytes(bank_rom, file).size(bank_rom + 0x20000u).build().bytes);
    for (std::size_t i = 0; i < bank.samples().size(); ++i) {
        store_u8(rdram, sample_area + static_cast<std::uint32_t>(i), bank.samples()[i]);
    }
    store_u32(rdram, dma_ready_word, 1);
    store_u32(rdram, bank_header_copy + bank_header::sound_table, sound_table);
    const Sound sound = make_sound();
    audiotools::place_sound(rdram, sound_table, sound_id, sound.channels, sound_area);
    audiotools::AudioMicrocodeData().place(rdram, ucode_data);
    store_u32(rdram, synth_voices_word, synth_voice_array);

    constexpr std::uint32_t frames = 240;  // four seconds: the sound, its releases and the effect's tail
    std::vector<std::uint32_t> chunk_ends; // device frames queued after each chunk
    const std::uint32_t frame_queue = make_queue(4);
    const std::uint32_t audio = define_thread(20, [&](std::uint8_t* mem) {
        cpu_context* ctx = nucleon::harness::entry_context();
        translated_func* const set_next_buffer = get_function(static_cast<std::int32_t>(address_of::guest_ai_set_next_buffer));
        std::uint32_t queued = 0;
        for (;;) {
            ASSERT_EQ(nucleon::take_message(mem, frame_queue, message_word, 1), 0);
            const std::uint32_t end = call(mem, ctx, get_function(static_cast<std::int32_t>(address_of::audio_frame_build)), list_address,
                count_word, output & 0x1FFFFFFFu, frame_samples)
                                          .v0_u32();
            const nucleon::OSTask* task = audiotools::write_audio_task(mem, task_record,
                {.ucode = 0, .ucode_data = ucode_data, .list = list_address & 0x1FFFFFFFu, .list_bytes = end - list_address});
            ASSERT_TRUE(talvex::run_rsp_task(mem, task));
            // Hand the frame over once the device holds less than two: the
            // device plays while it holds two or more.
            const std::uint32_t one_frame = static_cast<std::uint32_t>(frame_samples * device_per_game) * device_frame_bytes;
            while (device.queued_bytes() >= 2 * one_frame) {
                device.play_buffer();
            }
            call(mem, ctx, set_next_buffer, output, frame_samples * 4);
            queued += device.queued_bytes() / device_frame_bytes;
            chunk_ends.push_back(queued);
        }
    });
    std::uint32_t loaded = 0, played = 0;
    const std::uint32_t main = define_thread(10, [&](std::uint8_t* mem) {
        cpu_context* ctx = nucleon::harness::entry_context();
        const auto routine = [](std::uint32_t a) { return get_function(static_cast<std::int32_t>(a)); };
        call(mem, ctx, routine(address_of::guest_ai_set_frequency), 22050u);
        call(mem, ctx, routine(address_of::audio_heap_init), heap_record, heap_block, heap_block_size);
        const std::uint32_t config_words[] = {voices, voices, 256, 1, address_of::audio_dma_new, heap_record, 22050, 0, 0};
        for (std::uint32_t i = 0; i < 9; ++i) {
            store_u32(mem, synth_config_record + 4 * i, config_words[i]);
        }
        store_u8(mem, synth_config_record + synth_config::effect_type, 2);
        call(mem, ctx, routine(address_of::synth_open), globals, synth_config_record);
        store_u32(mem, client + synth_client::handler, client_handler);
        call(mem, ctx, routine(address_of::synth_add_client), globals, client);
        call(mem, ctx, routine(address_of::pitch_base_init), 22050u);
        call(mem, ctx, routine(address_of::sample_base_set), sample_area);
        call(mem, ctx, routine(address_of::driver_start));
        const std::uint32_t size = call(mem, ctx, routine(address_of::driver_bank_size), bank_rom).v0_u32();
        loaded = size <= bank_block_size ? call(mem, ctx, routine(address_of::driver_load_bank), bank_rom, bank_block, size).v0_u32() : 0;
        played = call(mem, ctx, routine(address_of::sound_play), sound_id, 0u).v0_u32();
        create(audio);
        nucleon::start_thread(mem, audio);
        for (std::uint32_t f = 0; f < frames; ++f) {
            nucleon::post_message(mem, frame_queue, f + 1, 1); // the audio thread outranks this one
        }
        park(mem);
    });
    run(main);
    device.play_out();
    shell::test_hooks::use_device_queue(nullptr, shell::default_audio_rate);
    ASSERT_EQ(loaded, 1u);
    ASSERT_EQ(played, 1u);
    ASSERT_EQ(chunk_ends.size(), frames);

    // What the device played: float stereo at 48000, left first.
    std::vector<float> left, right, interleaved;
    split_stereo_floats(device.played(), left, right, interleaved);
    write_float_wav(folder + "/sequence_audio.wav", interleaved);
    ASSERT_GT(left.size(), static_cast<std::size_t>(3.5 * device_rate));

    // Where each note starts: its driver tick, on the synthesizer's grid of
    // 184 game samples (an event applies at its client call's time, kept to
    // a multiple of 16), from the first note's onset in the file.
    const std::uint32_t change_tick = tick_of(tempo_change_at, 0, ~0u);
    const auto game_sample_of = [&](std::uint32_t stream_time, int channel) {
        return static_cast<double>(tick_samples * tick_of(stream_time, channel, change_tick));
    };
    const float threshold = 0.01f;
    const std::size_t origin = onset(left, 0, threshold);
    ASSERT_LT(origin, left.size());
    const auto device_at = [&](double game_sample) { return static_cast<double>(origin) + game_sample * device_per_game; };
    const double ms = device_rate / 1000.0;
    const double sample_step = 0.5 / 32768.0; // one 16-bit step

    double first = 0, last = 0;
    for (const Note& note : sound.notes) {
        const double start = game_sample_of(note.start, note.channel);
        const double stop = game_sample_of(note.start + note.length, note.channel);
        const std::string what = "note " + std::to_string(note.key) + " of channel " + std::to_string(note.channel) + " at stream tick " +
            std::to_string(note.start);
        const std::vector<float>& side = note.channel == 1 ? right : left;
        // The onset: on the grid, within 1 ms. The sent note sounds only
        // from the effect: first at the earliest tap that gives its input
        // out (a section's input tap where it feeds forward, else its output
        // tap), at a fraction of the dry level.
        const double echo = note.sent ? first_echo_tap() : 0.0;
        const double expected = device_at(start + echo);
        const std::size_t found =
            onset(side, static_cast<std::size_t>(std::max(0.0, expected - 5 * ms)), note.sent ? threshold / 20.0f : threshold);
        EXPECT_NEAR(static_cast<double>(found), expected, 1.0 * ms) << what << (note.sent ? ": its echo" : "");
        if (note.channel == 2 && !note.sent) {
            last = static_cast<double>(found) - expected + device_at(start);
        }
        if (note.start == 0 && note.channel == 0) {
            first = static_cast<double>(found);
        }
        if (note.sent) {
            EXPECT_LT(
                peak(left, static_cast<std::size_t>(device_at(start)), static_cast<std::size_t>(expected - 0.5 * ms)), sample_step * 2)
                << "nothing of the sent note before its echo";
            continue;
        }
        // The pitch: the wave's own frequency raised by n hundredths of a
        // key step, within 1 cent; measured on the held part of the note.
        const bool raw = note.program == 0;
        const double own = game_rate / (raw ? raw_period : adpcm_period);
        const std::int32_t n = 100 * (note.key - 60) + note.bend_term + (raw ? raw_tuning - raw_fine_tune : adpcm_tuning - adpcm_fine_tune);
        const double want = own * std::exp2(n / 1200.0);
        const std::size_t from = static_cast<std::size_t>(device_at(start) + 20 * ms);
        const std::size_t to = static_cast<std::size_t>(device_at(stop) - 10 * ms);
        ASSERT_GE((to - from) * want / device_rate, 100.0) << what << ": at least 100 periods";
        const double got = note.channel == 1 ? demodulated_frequency(side, from, to, want) : zero_crossing_frequency(side, from, to);
        EXPECT_NEAR(cents(got, want), 0.0, 1.0) << what << ": " << got << " Hz for " << want << " Hz (n = " << n << ")";
        // Smoothness: no step between neighbours steeper than the tone
        // allows (the loop points and the chunk joins make none).
        if (note.channel != 1) {
            const float amplitude = peak(side, from, to);
            const double limit = 1.25 * amplitude * 2.0 * std::numbers::pi * want / device_rate;
            for (std::size_t i = from; i + 1 < to; ++i) {
                if (std::abs(side[i + 1] - side[i]) > limit) {
                    const double chunk = static_cast<double>(frame_samples) * device_per_game;
                    const long join = std::lround((static_cast<double>(i) - device_at(0)) / chunk);
                    ADD_FAILURE() << what << ": a step of " << std::abs(side[i + 1] - side[i]) << " (limit " << limit << ") at sample " << i
                                  << ", nearest chunk join " << join << " at sample " << std::lround(device_at(0) + join * chunk);
                    break;
                }
            }
        }
    }
    // The whole span, first note to the last loop pass, within 1 ms too.
    const Note& last_pass = sound.notes[sound.notes.size() - 2];
    EXPECT_NEAR(last - first, device_at(game_sample_of(last_pass.start, 2)) - device_at(0), 1.0 * ms) << "the span";

    // After the end, the last release and the effect's tail, nothing beyond
    // one 16-bit step.
    const double tail = effect_tail(audiotools::synth_effect_table(2));
    const std::size_t quiet = static_cast<std::size_t>(device_at(game_sample_of(sound.end, 2) + tail) + 10 * ms);
    ASSERT_LT(quiet, left.size()) << "the file holds the tail";
    EXPECT_LE(peak(left, quiet, left.size()), sample_step) << "after sample " << quiet;
    EXPECT_LE(peak(right, quiet, right.size()), sample_step);
    EXPECT_GT(peak(left, static_cast<std::size_t>(device_at(game_sample_of(sound.end, 2))), quiet), 0.0f) << "the echo's tail";
}

} // namespace
