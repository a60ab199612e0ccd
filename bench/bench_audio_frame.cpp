// One audio frame of the game at 22050 Hz (368 samples) in two settings:
//
// sequence_frame: a sequence of 16 voices: four channels of the sound driver
// each holding a four-note chord of the sequence test's bank (a raw and an
// ADPCM looped sine), dry and sent, panned apart; the frame's two driver
// ticks (the sequence tick over the channels, the voice type's tick over the
// voices), the synthesizer's frame build (16 physical voices, effect type 2),
// the audio microcode rendering the list through the runtime's task runner,
// and the shell's conversion of the frame to 48 kHz float stereo. Goal: at
// least 200x real time on one core.
//
// driver_frame: the driver's requests: before each of the frame's two ticks
// the game threads queue 64 requests (56 volume requests, alternately music
// and effects, and 8 stops by id, with and without release) over 16 sounds
// of 3 channels (silent and voice channels), all started again before every
// frame; then the frame build (4 physical voices, effect type 2), the
// microcode and the conversion. Goal: at least 200x real time on one core.
//
// manager_frame: the sequence setting's 16 voices through the audio
// manager: audio_frame_step whole (the DMA collection and the sample DMAs
// from the ROM through the buffer pool, the two driver ticks as the
// manager's client, the frame build into the frame's task), the task on
// aspMain through the runtime's task runner, and the conversion of the
// frame's output buffer to 48 kHz. The audio interface's queue is held so
// that every frame is 368 samples. Goal: at least 200x real time on one
// core.
//
// For each, the counter realtime_factor is the frame's 16.69 ms over the time
// per frame (Google Benchmark prints it as a rate, "/s"); the parts are
// measured alone too: <setting>_build (starts, requests, ticks and the frame
// build), <setting>_aspmain and <setting>_convert. The whole frames of the
// sequence and the driver settings have budgets in instructions
// (instruction_count.h): at most 800,000 per frame, the 200x at about three
// instructions a cycle. There is no outside peer:
// no other implementation of this driver is used here.
//
// Measured: see docs/measurements-log/benchmarks-2026-12-17.md ("Sound driver").
#include "instruction_count.h"

#include "translated/game.h"
#include "translated/game/audio.h"
#include "translated/game/routines.h"

#include "audiotools/command_list.h"
#include "audiotools/driver_data.h"
#include "audiotools/microcode_data.h"
#include "audiotools/sequence.h"
#include "audiotools/sound_bank.h"
#include "audiotools/synth_data.h"
#include "nucleon/sdk.h"
#include "romtools/rom_builder.h"
#include "rsp/aspmain.h"
#include "shell/audio_output.h"
#include "talvex/game_registry.h"
#include "talvex/guest_memory.h"
#include "talvex/overlays.h"
#include "talvex/rsp_tasks.h"
#include "talvex/translated.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using namespace talvex;
using namespace korvalis::game::audio;
namespace address_of = korvalis::address_of;

constexpr std::int32_t frame_samples = 368;
constexpr double frame_seconds = frame_samples / 22050.0;
// The sequence setting.
constexpr std::uint32_t chord_channels = 4;
constexpr std::uint32_t chord_voices = 16;
// The driver setting.
constexpr std::uint32_t request_sounds = 16;
constexpr std::uint32_t channels_per_sound = 3;
constexpr std::uint32_t request_voices = 4;
constexpr std::uint32_t requests_per_tick = 64;
constexpr std::uint32_t stops_per_tick = 8;

constexpr std::uint32_t stack_top = 0x807F0000u;
constexpr std::uint32_t heap_record = 0x80200000u;
constexpr std::uint32_t heap_block = 0x80200100u;
constexpr std::uint32_t heap_size = 0x40000u;
constexpr std::uint32_t globals = 0x80250000u;
constexpr std::uint32_t config = 0x80250100u;
constexpr std::uint32_t client = 0x80250200u;
constexpr std::uint32_t list_address = 0x80260000u;
constexpr std::uint32_t count_word = 0x80268000u;
constexpr std::uint32_t output = 0x80269000u;
constexpr std::uint32_t ucode_data = 0x80400000u;
constexpr std::uint32_t task_record = 0x80401000u;
constexpr std::uint32_t sound_table = 0x80410000u;
constexpr std::uint32_t sound_area = 0x80440000u;
constexpr std::uint32_t bank_block = 0x80480000u;
constexpr std::uint32_t client_handler = 0x80500000u; // a host routine registered here
constexpr std::uint32_t synth_voice_array = 0x80510000u;
constexpr std::uint32_t sample_area = 0x80520000u;

nucleon::RspMicrocode* audio_microcode(const nucleon::OSTask* task) {
    std::uint32_t type;
    std::memcpy(&type, task, sizeof type);
    return type == 2 ? rsp::aspMain : nullptr;
}

void dma_new(std::uint8_t*, cpu_context* ctx) {
    ret_u32(ctx, address_of::audio_dma_request);
}
void dma_request(std::uint8_t*, cpu_context* ctx) {
    ret_u32(ctx, a0(ctx) & 0x1FFFFFFFu);
}

enum class Setting { sequence, requests, manager };
Setting g_setting = Setting::sequence;

void sound_count_stand_in(std::uint8_t*, cpu_context* ctx) {
    ret_u32(ctx, g_setting == Setting::requests ? request_sounds : 1u);
}

// The audio interface as the manager sees it: 160 samples still queued
// (frames of 368 samples), the handed-on buffers dropped.
constexpr std::uint32_t manager_queued_bytes = 4 * 160;
void ai_length_stand_in(std::uint8_t*, cpu_context* ctx) {
    ret_u32(ctx, manager_queued_bytes);
}
void ai_next_buffer_stand_in(std::uint8_t*, cpu_context* ctx) {
    ret_u32(ctx, 0);
}
constexpr std::uint32_t manager_config = 0x80250300u;
constexpr std::uint32_t manager_sample_rom = 0x100000u;

// The game threads' requests before a tick (driver setting): 56 volume
// requests and 8 stops of the sounds in turn.
std::uint32_t g_stop_next = 0;
void queue_requests(std::uint8_t* rdram, cpu_context* ctx) {
    for (std::uint32_t i = 0; i < requests_per_tick - stops_per_tick; ++i) {
        call(rdram, ctx, (i & 1) != 0 ? set_music_volume_request : set_effects_volume_request, 40u + i);
    }
    for (std::uint32_t i = 0; i < stops_per_tick; ++i) {
        call(rdram, ctx, sound_stop_by_id, g_stop_next++ % request_sounds, i & 1, 30u);
    }
}

// The audio manager's client: (in the driver setting the requests queued
// since the last tick, then) the driver tick, every 8333 us.
void client_call(std::uint8_t* rdram, cpu_context* ctx) {
    if (g_setting == Setting::requests) {
        queue_requests(rdram, ctx);
    }
    call(rdram, ctx, driver_tick);
    ret_s32(ctx, tick_microseconds);
}

std::vector<std::int16_t> sine(std::size_t count, double period, double amplitude) {
    std::vector<std::int16_t> s(count);
    for (std::size_t i = 0; i < count; ++i) {
        s[i] = static_cast<std::int16_t>(std::lround(amplitude * std::sin(2.0 * 3.141592653589793 * static_cast<double>(i) / period)));
    }
    return s;
}

struct Frame {
    GuestMemory memory = GuestMemory::reserve();
    std::uint8_t* rdram = memory.rdram();
    cpu_context ctx {};
    const nucleon::OSTask* task = nullptr;
    shell::ChunkConverter converter;
    std::vector<std::int16_t> samples = std::vector<std::int16_t>(2 * frame_samples);
    std::size_t converted = 0;

    Setting setting;

    explicit Frame(Setting which) : setting(which) {
        g_setting = which;
        g_stop_next = 0;
        const bool requests = which == Setting::requests;
        const bool manager = which == Setting::manager;
        const std::uint32_t voices = requests ? request_voices : chord_voices;
        overlays::test_hooks::reset_overlays();
        korvalis::register_game_code(korvalis::translated_functions());
        init_overlays();
        load_overlays(korvalis::code_rom_address, static_cast<std::int32_t>(korvalis::code_link_address), 0x100000);
        if (manager) {
            for (const nucleon::SdkReplacement& r : nucleon::sdk_replacements()) {
                overlays::add_loaded_function(static_cast<std::int32_t>(r.address), r.func);
            }
            overlays::add_loaded_function(static_cast<std::int32_t>(address_of::guest_ai_get_length), ai_length_stand_in);
            overlays::add_loaded_function(static_cast<std::int32_t>(address_of::guest_ai_set_next_buffer), ai_next_buffer_stand_in);
            overlays::add_loaded_function(static_cast<std::int32_t>(address_of::sound_count), sound_count_stand_in);
        } else {
            const std::pair<std::uint32_t, translated_func*> stand_ins[] = {{address_of::audio_dma_new, dma_new},
                {address_of::audio_dma_request, dma_request}, {client_handler, client_call},
                {address_of::sound_count, sound_count_stand_in}};
            for (const auto& [address, routine] : stand_ins) {
                overlays::add_loaded_function(static_cast<std::int32_t>(address), routine);
            }
        }
        store_rsp_microcode_getter({audio_microcode});
        audiotools::AudioMicrocodeData().place(rdram, manager ? audio_microcode_data : ucode_data);
        audiotools::write_synth_data(rdram);
        audiotools::write_driver_data(rdram);
        store_f64(rdram, time_scale_word, 1'000'000.0);
        store_f64(rdram, client_time_scale_word, 1'000'000.0);
        namespace dc = driver_config;
        store_u32(rdram, dc::global(dc::instance_count), requests ? request_sounds : 4);
        store_u32(rdram, dc::global(dc::channel_count), requests ? request_sounds * channels_per_sound : 8);
        store_u32(rdram, dc::global(dc::voice_count), voices);
        store_u32(rdram, dc::global(dc::channel_list_len), requests ? 4 : 8);
        store_u8(rdram, mix_volume_music, 127);
        store_u8(rdram, mix_stereo, 1);

        const audiotools::SoundBankBuilder bank = sequence_bank();
        const std::vector<std::uint8_t> file = bank.file();
        run(address_of::audio_heap_init, {heap_record, heap_block, heap_size});
        if (manager) {
            // The bank and the samples in the ROM; the manager created as
            // audio_init creates it, then the bank loaded through the
            // driver's file layer and the manager's ROM reads.
            store_u32(rdram, dc::global(dc::extra_samples), 160);
            set_rom(romtools::RomBuilder()
                        .rom_bytes(sound_bank_rom, file)
                        .rom_bytes(manager_sample_rom, bank.samples())
                        .size(sound_bank_rom + static_cast<std::uint32_t>(file.size()) + 0x1000u)
                        .build()
                        .bytes);
            namespace mc = audio_mgr_config;
            store_f32(rdram, manager_config + mc::frames_per_second, 60.0f);
            store_u32(rdram, manager_config + mc::output_rate, 22050);
            store_u32(rdram, manager_config + mc::list_length, 3072);
            store_u32(rdram, manager_config + mc::heap, heap_record);
            store_u32(rdram, manager_config + mc::sample_rom, manager_sample_rom);
            store_u32(rdram, manager_config + mc::effect_type, 2);
            store_u32(rdram, manager_config + mc::custom_effect, 0);
            run(address_of::audio_mgr_create, {manager_config});
            const std::uint32_t size = run(address_of::driver_bank_size, {sound_bank_rom});
            run(address_of::driver_load_bank, {sound_bank_rom, bank_block, size});
        } else {
            store_u32(rdram, synth_voices_word, synth_voice_array);
            const std::uint32_t words[] = {voices, voices, requests ? 64u : 256u, 1, address_of::audio_dma_new, heap_record, 22050, 0, 0};
            for (std::uint32_t i = 0; i < 9; ++i) {
                store_u32(rdram, config + 4 * i, words[i]);
            }
            store_u8(rdram, config + synth_config::effect_type, 2);
            run(address_of::synth_open, {globals, config});
            // The client, linked as synth_add_client links it (without the
            // console SDK's interrupt mask, which this program does not load).
            store_u32(rdram, client + synth_client::handler, client_handler);
            store_u32(rdram, globals + synth_driver::clients, client);

            // The bank, loaded by the driver through its file layer; the waves'
            // samples in guest memory, where the DMA stand-in finds them.
            for (std::size_t i = 0; i < bank.samples().size(); ++i) {
                store_u8(rdram, sample_area + static_cast<std::uint32_t>(i), bank.samples()[i]);
            }
            run(address_of::pitch_base_init, {22050});
            run(address_of::sample_base_set, {sample_area});
            run(address_of::driver_start, {});
            load_bank(file);
        }

        store_u32(rdram, bank_header_copy + bank_header::sound_table, sound_table);
        if (requests) {
            place_short_notes();
        } else {
            place_chords();
            start_sound(0);
        }
        converter.set_rates(22050, 48000);
        for (int i = 0; i < 4; ++i) {
            whole_frame();
        }
    }
    ~Frame() { store_rsp_microcode_getter({}); }

    // One sound of four channels, each a held chord of four notes.
    void place_chords() {
        std::vector<audiotools::SoundChannel> chords;
        for (std::uint32_t c = 0; c < chord_channels; ++c) {
            audiotools::SoundChannel ch;
            ch.header.kind = 1;
            ch.header.program = static_cast<std::int16_t>(c & 1);
            ch.header.pan = static_cast<std::uint8_t>(c * 40);
            ch.header.effect_send = static_cast<std::uint8_t>(c * 30);
            ch.stream.note_on(0, 60, 100).note_on(0, 64, 100).note_on(0, 67, 100).note_on(0, 71, 100).note_off(0x7FFFFF, 60).end(0);
            chords.push_back(ch);
        }
        audiotools::place_sound(rdram, sound_table, 0, chords, sound_area);
    }

    // Sixteen sounds of three channels (silent, voice, silent), each a short
    // note.
    void place_short_notes() {
        std::uint32_t at = sound_area;
        for (std::uint32_t id = 0; id < request_sounds; ++id) {
            std::vector<audiotools::SoundChannel> notes;
            for (std::uint32_t c = 0; c < channels_per_sound; ++c) {
                audiotools::SoundChannel ch;
                ch.header.kind = static_cast<std::uint8_t>(c & 1);
                ch.stream.note_on(0, 60, 100).note_off(480, 60).end(0);
                notes.push_back(ch);
            }
            at = (at + audiotools::place_sound(rdram, sound_table, id, notes, at).bytes + 7u) & ~7u;
        }
    }

    void start_sound(std::uint32_t id) {
        ctx = {};
        ctx.r[r_sp] = sext32(stack_top);
        GuestStackFrame frame(rdram, &ctx, 0, 1);
        frame.call(sound_start, sound_table + sound_entry::size * id, id, 0u, 0u, 0u);
    }

    // The sequence test's bank: a raw and an ADPCM looped sine.
    static audiotools::SoundBankBuilder sequence_bank() {
        audiotools::SoundBankBuilder bank;
        const int raw = bank.raw_wave(sine(500, 50.0, 12000), audiotools::BankLoop {0, 500, -1}, 37);
        const int adpcm = bank.adpcm_wave(sine(1024, 64.0, 8000), audiotools::BankLoop {256, 1024, -1}, -25);
        bank.program({{.fine_tune = 12, .wave = static_cast<std::int16_t>(raw)}});
        bank.program({{.fine_tune = -8, .wave = static_cast<std::int16_t>(adpcm)}});
        return bank;
    }

    // The driver's size and load of the bank; the file layer's ROM read (the
    // audio manager's) is a stand-in serving the file's bytes.
    void load_bank(const std::vector<std::uint8_t>& file) {
        static const std::vector<std::uint8_t>* s_file = nullptr;
        s_file = &file;
        overlays::add_loaded_function(static_cast<std::int32_t>(address_of::rom_dma_read), [](std::uint8_t* mem, cpu_context* c) {
            const std::uint32_t from = a0(c) - korvalis::game::audio::sound_bank_rom;
            copy_to_guest(mem, a1(c), s_file->data() + from, a2(c));
            ret_u32(c, a2(c));
        });
        const std::uint32_t size = run(address_of::driver_bank_size, {sound_bank_rom});
        run(address_of::driver_load_bank, {sound_bank_rom, bank_block, size});
    }

    std::uint32_t run(std::uint32_t address, std::initializer_list<std::uint32_t> args) {
        ctx = {};
        ctx.r[r_sp] = sext32(stack_top);
        int n = 0;
        for (const std::uint32_t a : args) {
            set_arg(&ctx, n++, a);
        }
        get_function(static_cast<std::int32_t>(address))(rdram, &ctx);
        return static_cast<std::uint32_t>(ctx.r[r_v0]);
    }

    void build() {
        if (setting == Setting::manager) {
            task = reinterpret_cast<const nucleon::OSTask*>(host_ptr(rdram, run(address_of::audio_frame_step, {})));
            return;
        }
        if (setting == Setting::requests) {
            // The frame's sounds, started as the game threads would before it.
            for (std::uint32_t id = 0; id < request_sounds; ++id) {
                start_sound(id);
            }
        }
        run(address_of::audio_frame_build, {list_address, count_word, output & 0x1FFFFFFFu, static_cast<std::uint32_t>(frame_samples)});
        task = audiotools::write_audio_task(rdram, task_record,
            {.ucode = 0, .ucode_data = ucode_data, .list = list_address & 0x1FFFFFFFu, .list_bytes = 8 * load_u32(rdram, count_word)});
    }
    bool render() { return run_rsp_task(rdram, task); }
    void convert() {
        // The manager's frame: the output buffer of the frame just built.
        const std::uint32_t from = setting == Setting::manager ? load_u32(rdram, load_u32(rdram, last_info) + audio_info::output) : output;
        for (std::uint32_t i = 0; i < samples.size(); ++i) {
            samples[i] = static_cast<std::int16_t>(load_u16(rdram, from + 2 * i));
        }
        converted = converter.convert(samples.data(), samples.size(), 100.0f, 0).size();
    }
    bool whole_frame() {
        build();
        if (!render()) {
            return false;
        }
        convert();
        return true;
    }
};

void whole_frame(benchmark::State& state, Setting setting) {
    Frame f(setting);
    const char* const figure = setting == Setting::sequence ? "sequence_frame" : setting == Setting::requests ? "driver_frame" : nullptr;
    bench_instructions::Count count(figure != nullptr ? figure : "manager_frame");
    for (auto _ : state) {
        if (!f.whole_frame()) {
            state.SkipWithError("the task failed");
            break;
        }
        benchmark::ClobberMemory();
    }
    const auto instructions = count.end(state.iterations());
    if (instructions && figure != nullptr) {
        bench_instructions::budget(state, figure, *instructions, "per frame", 800'000);
    }
    state.counters["realtime_factor"] = benchmark::Counter(frame_seconds * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["voices"] = double(load_u8(f.rdram, driver_state_record + driver_state::voices_sounding));
    state.counters["bytes_48k"] = double(f.converted);
}

void frame_build(benchmark::State& state, Setting setting) {
    Frame f(setting);
    for (auto _ : state) {
        f.build();
        benchmark::ClobberMemory();
    }
    // The manager's list length is its task's data size.
    const std::uint32_t commands = setting == Setting::manager
        ? load_u32(f.rdram, load_u32(f.rdram, last_info) + audio_info::task + 0x34) / 8
        : load_u32(f.rdram, count_word);
    state.counters["commands"] = double(commands);
}

void frame_aspmain(benchmark::State& state, Setting setting) {
    Frame f(setting);
    for (auto _ : state) {
        state.PauseTiming();
        f.build();
        state.ResumeTiming();
        if (!f.render()) {
            state.SkipWithError("the task failed");
            break;
        }
        benchmark::ClobberMemory();
    }
}

void frame_convert(benchmark::State& state, Setting setting) {
    Frame f(setting);
    for (auto _ : state) {
        f.convert();
        benchmark::ClobberMemory();
    }
}

// Under counting the whole frames run a fixed count.
void counted(benchmark::internal::Benchmark* b) {
    bench_instructions::counted_iterations(b, 20);
}

BENCHMARK_CAPTURE(whole_frame, sequence_frame, Setting::sequence)->Unit(benchmark::kMicrosecond)->Apply(counted);
BENCHMARK_CAPTURE(frame_build, sequence_frame_build, Setting::sequence)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(frame_aspmain, sequence_frame_aspmain, Setting::sequence)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(frame_convert, sequence_frame_convert, Setting::sequence)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(whole_frame, manager_frame, Setting::manager)->Unit(benchmark::kMicrosecond)->Apply(counted);
BENCHMARK_CAPTURE(frame_build, manager_frame_build, Setting::manager)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(whole_frame, driver_frame, Setting::requests)->Unit(benchmark::kMicrosecond)->Apply(counted);
BENCHMARK_CAPTURE(frame_build, driver_frame_build, Setting::requests)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(frame_aspmain, driver_frame_aspmain, Setting::requests)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(frame_convert, driver_frame_convert, Setting::requests)->Unit(benchmark::kMicrosecond);

} // namespace
