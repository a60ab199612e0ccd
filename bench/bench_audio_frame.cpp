// One audio frame of the game at 22050 Hz (368 samples) with the sound
// driver ticking inside it: the frame's two driver ticks each run 64 queued
// requests (56 volume requests, alternately music and effects, and 8 stops
// by id) over 16 sounds of 3 channels, restarted before every frame; then
// the synthesizer's frame build (4 physical voices, effect type 2), the
// audio microcode rendering the list through the runtime's task runner, and
// the shell's conversion of the frame to 48 kHz float stereo.
//
// driver_frame: the whole frame; the counter realtime_factor is the frame's
// 16.69 ms over the time per frame (goal at least 1000, one core; Google
// Benchmark prints it as a rate, "/s"). The parts are measured alone too:
// driver_frame_build (starts, requests, ticks and the frame build),
// driver_frame_aspmain and driver_frame_convert. There is no outside peer: no other implementation
// of this driver is used here.
//
// Measured (Release, one pinned core of a machine under load, CPU time):
// 57 us a frame, 290x real time, below the goal: the requests, ticks and
// frame build 35 us (three quarters of it the 112 volume commands, each
// sending every channel of its kind a volume event through the channel
// type's table), the microcode 7.4 us, the shell's conversion 17 us (SDL's
// resampler; alone above the goal's 16.7 us).
//
// The voice channel type is not part of the build yet: channel type 1 uses
// the silent type's handlers, so the stops end channels through
// channel_finish and the volume events store the channels' volumes.
#include "translated/game.h"
#include "translated/game/audio.h"
#include "translated/routines.h"

#include "audiotools/command_list.h"
#include "audiotools/driver_data.h"
#include "audiotools/microcode_data.h"
#include "audiotools/sequence.h"
#include "audiotools/sound_bank.h"
#include "audiotools/synth_data.h"
#include "rsp/aspmain.h"
#include "shell/audio_output.h"
#include "talvex/guest_memory.h"
#include "talvex/overlays.h"
#include "talvex/rsp.h"
#include "talvex/translated.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

using namespace talvex;
using namespace korvalis::game::audio;
namespace address_of = korvalis::address_of;

constexpr std::int32_t frame_samples = 368;
constexpr double frame_seconds = frame_samples / 22050.0;
constexpr std::uint32_t sounds = 16;
constexpr std::uint32_t channels_per_sound = 3;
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
void sound_count_stand_in(std::uint8_t*, cpu_context* ctx) {
    ret_u32(ctx, sounds);
}
void release_get_stand_in(std::uint8_t* rdram, cpu_context* ctx) {
    ret_u32(ctx, load_u32(rdram, default_release_ms));
}
void release_set_stand_in(std::uint8_t* rdram, cpu_context* ctx) {
    store_u32(rdram, default_release_ms, a0(ctx));
}
void sequence_tick_stand_in(std::uint8_t*, cpu_context*) {
}

// The game threads' requests before a tick: 56 volume requests and 8 stops
// of the sounds not stopped yet this frame.
std::uint32_t g_stop_next = 0;
void queue_requests(std::uint8_t* rdram, cpu_context* ctx) {
    for (std::uint32_t i = 0; i < requests_per_tick - stops_per_tick; ++i) {
        call(rdram, ctx, (i & 1) != 0 ? set_music_volume_request : set_effects_volume_request, 40u + i);
    }
    for (std::uint32_t i = 0; i < stops_per_tick; ++i) {
        call(rdram, ctx, sound_stop_by_id, g_stop_next++ % sounds, i & 1, 30u);
    }
}

// The audio manager's client: the requests the game threads queued since
// the last tick, then the driver tick; every 8333 us.
void client_call(std::uint8_t* rdram, cpu_context* ctx) {
    queue_requests(rdram, ctx);
    call(rdram, ctx, driver_tick);
    ret_s32(ctx, tick_microseconds);
}

struct Frame {
    GuestMemory memory = GuestMemory::reserve();
    std::uint8_t* rdram = memory.rdram();
    cpu_context ctx {};
    const nucleon::OSTask* task = nullptr;
    shell::ChunkConverter converter;
    std::vector<std::int16_t> samples = std::vector<std::int16_t>(2 * frame_samples);
    std::size_t converted = 0;

    Frame() {
        overlays::test_hooks::reset_overlays();
        korvalis::register_game_code(korvalis::translated_functions());
        init_overlays();
        load_overlays(korvalis::code_rom_address, static_cast<std::int32_t>(korvalis::code_link_address), 0x100000);
        const std::pair<std::uint32_t, translated_func*> stand_ins[] = {{address_of::audio_dma_new, dma_new},
            {address_of::audio_dma_request, dma_request}, {client_handler, client_call}, {address_of::sound_count, sound_count_stand_in},
            {address_of::release_time_get, release_get_stand_in}, {address_of::release_time_set, release_set_stand_in},
            {address_of::sequence_tick, sequence_tick_stand_in}};
        for (const auto& [address, routine] : stand_ins) {
            overlays::add_loaded_function(static_cast<std::int32_t>(address), routine);
        }
        store_rsp_microcode_getter({audio_microcode});
        audiotools::AudioMicrocodeData().place(rdram, ucode_data);
        audiotools::write_synth_data(rdram);
        audiotools::write_driver_data(rdram);
        store_f64(rdram, time_scale_word, 1'000'000.0);
        store_f64(rdram, client_time_scale_word, 1'000'000.0);
        namespace dc = driver_config;
        store_u32(rdram, dc::global(dc::instance_count), sounds);
        store_u32(rdram, dc::global(dc::channel_count), sounds * channels_per_sound);
        store_u32(rdram, dc::global(dc::voice_count), 4);
        store_u32(rdram, dc::global(dc::channel_list_len), 4);
        // Channel type 1 is the silent type until the voice type is built.
        store_u32(rdram, channel_type_table + 4, silent_type_table);

        run(address_of::audio_heap_init, {heap_record, heap_block, heap_size});
        const std::uint32_t words[] = {4, 4, 64, 1, address_of::audio_dma_new, heap_record, 22050, 0, 0};
        for (std::uint32_t i = 0; i < 9; ++i) {
            store_u32(rdram, config + 4 * i, words[i]);
        }
        store_u8(rdram, config + synth_config::effect_type, 2);
        run(address_of::synth_open, {globals, config});
        // The client, linked as synth_add_client links it (without the
        // console SDK's interrupt mask, which this program does not load).
        store_u32(rdram, client + synth_client::handler, client_handler);
        store_u32(rdram, globals + synth_driver::clients, client);

        // The bank, loaded by the driver through its file layer.
        const audiotools::SoundBankBuilder bank = small_bank();
        const std::vector<std::uint8_t> file = bank.file();
        run(address_of::driver_start, {});
        load_bank(file);

        store_u32(rdram, bank_header_copy + bank_header::sound_table, sound_table);
        std::uint32_t at = sound_area;
        for (std::uint32_t id = 0; id < sounds; ++id) {
            std::vector<audiotools::SoundChannel> channels;
            for (std::uint32_t c = 0; c < channels_per_sound; ++c) {
                audiotools::SoundChannel ch;
                ch.header.kind = static_cast<std::uint8_t>(c & 1);
                ch.stream.note_on(0, 60, 100).note_off(480, 60).end(0);
                channels.push_back(ch);
            }
            at = (at + audiotools::place_sound(rdram, sound_table, id, channels, at).bytes + 7u) & ~7u;
        }
        converter.set_rates(22050, 48000);
        for (int i = 0; i < 4; ++i) {
            whole_frame();
        }
    }
    ~Frame() { store_rsp_microcode_getter({}); }

    static audiotools::SoundBankBuilder small_bank() {
        audiotools::SoundBankBuilder bank;
        const std::vector<std::int16_t> samples(64, 0);
        bank.program({{.wave = static_cast<std::int16_t>(bank.raw_wave(samples, audiotools::BankLoop {0, 64, -1}))}});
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

    // The frame's sounds, started as the game threads would before it.
    void start_sounds() {
        for (std::uint32_t id = 0; id < sounds; ++id) {
            ctx = {};
            ctx.r[r_sp] = sext32(stack_top);
            GuestStackFrame frame(rdram, &ctx, 0, 1);
            frame.call(sound_start, sound_table + sound_entry::size * id, id, 0u, 0u, 0u);
        }
    }

    void build() {
        start_sounds();
        run(address_of::audio_frame_build, {list_address, count_word, output & 0x1FFFFFFFu, static_cast<std::uint32_t>(frame_samples)});
        task = audiotools::write_audio_task(rdram, task_record,
            {.ucode = 0, .ucode_data = ucode_data, .list = list_address & 0x1FFFFFFFu, .list_bytes = 8 * load_u32(rdram, count_word)});
    }
    bool render() { return run_rsp_task(rdram, task); }
    void convert() {
        for (std::uint32_t i = 0; i < samples.size(); ++i) {
            samples[i] = static_cast<std::int16_t>(load_u16(rdram, output + 2 * i));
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

void driver_frame(benchmark::State& state) {
    Frame f;
    for (auto _ : state) {
        if (!f.whole_frame()) {
            state.SkipWithError("the task failed");
            break;
        }
        benchmark::ClobberMemory();
    }
    state.counters["realtime_factor"] = benchmark::Counter(frame_seconds * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["instances_left"] = double(load_u8(f.rdram, driver_state_record + driver_state::instances_in_use));
    state.counters["bytes_48k"] = double(f.converted);
}
BENCHMARK(driver_frame)->Unit(benchmark::kMicrosecond);

void driver_frame_build(benchmark::State& state) {
    Frame f;
    for (auto _ : state) {
        f.build();
        benchmark::ClobberMemory();
    }
    state.counters["commands"] = double(load_u32(f.rdram, count_word));
}
BENCHMARK(driver_frame_build)->Unit(benchmark::kMicrosecond);

void driver_frame_aspmain(benchmark::State& state) {
    Frame f;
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
BENCHMARK(driver_frame_aspmain)->Unit(benchmark::kMicrosecond);

void driver_frame_convert(benchmark::State& state) {
    Frame f;
    for (auto _ : state) {
        f.convert();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(driver_frame_convert)->Unit(benchmark::kMicrosecond);

} // namespace
