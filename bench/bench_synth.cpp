// The game's synthesizer on one audio frame of the size the game renders at
// 22050 Hz (368 samples: chunks of 160, 160 and 48) with 24 looping ADPCM
// voices at pitches 0.75-1.9, panned and sent to effect type 2 (a chorused
// and a low-passed section over a 3200-sample delay line).
//
// synth_frame_build: the translated frame builder (clients, voices, the
// filter graph writing the command list), alone; the goal is at most 0.3 ms.
// synth_frame_aspmain: the audio microcode rendering that list through the
// runtime's task runner, alone.
// synth_frame_pair: both, one frame after another; the counter
// realtime_factor is the frame's 16.69 ms over the time per frame (goal at
// least 200; Google Benchmark prints it as a rate, "/s"), its budget at most
// 800,000 instructions per frame (instruction_count.h), the 200x at about
// three instructions a cycle.
// There is no outside peer: no other implementation of this synthesizer is
// used here.
#include "instruction_count.h"

#include "translated/game.h"
#include "translated/game/audio.h"
#include "translated/game/routines.h"

#include "audiotools/adpcm_encoder.h"
#include "audiotools/command_list.h"
#include "audiotools/microcode_data.h"
#include "audiotools/synth_data.h"
#include "rsp/aspmain.h"
#include "talvex/core_state.h"
#include "talvex/guest_memory.h"
#include "talvex/overlays.h"
#include "talvex/rsp_tasks.h"
#include "talvex/translated.h"

#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace {

using namespace talvex;
using namespace korvalis::game::audio;

constexpr int voices = 24;
constexpr std::int32_t frame_samples = 368;
constexpr double frame_seconds = frame_samples / 22050.0;

constexpr std::uint32_t stack_top = 0x807F0000u;
constexpr std::uint32_t heap_record = 0x80200000u;
// The heap ends at 0x80240100, below globals; a larger heap_size must not reach them.
constexpr std::uint32_t heap_block = 0x80200100u;
constexpr std::uint32_t heap_size = 0x40000u;
constexpr std::uint32_t globals = 0x80250000u;
constexpr std::uint32_t config = 0x80250100u;
constexpr std::uint32_t client = 0x80250200u;
constexpr std::uint32_t voice_records = 0x80251000u; // 32 bytes each
constexpr std::uint32_t voice_configs = 0x80252000u; // 8 bytes each
// At 8 bytes a command the list may grow to 0x6000 bytes, ending at 0x80266000, short of
// count_word.
constexpr std::uint32_t list_address = 0x80260000u;  // 3072 commands
constexpr std::uint32_t count_word = 0x80268000u;
constexpr std::uint32_t output = 0x80269000u;
// The 24 voices take 0x30000 bytes, up to 0x80330000, which leaves ucode_data clear.
constexpr std::uint32_t waves = 0x80300000u; // 0x2000 per voice
constexpr std::uint32_t ucode_data = 0x80400000u;
constexpr std::uint32_t task_record = 0x80401000u;
constexpr std::uint32_t client_handler = 0x80500000u; // a host routine registered here

// Chooses the microcode by the task's first word, its type: 2 selects the audio microcode, and
// other types get a null pointer.
nucleon::RspMicrocode* audio_microcode(const nucleon::OSTask* task) {
    std::uint32_t type;
    std::memcpy(&type, task, sizeof type);
    return type == 2 ? rsp::aspMain : nullptr;
}

// The audio manager's DMA routines: the sample data is read in place.
void dma_new(std::uint8_t*, cpu_context* ctx) {
    // The result is itself a guest address: the synthesizer asks here for the routine that it then
    // calls for sample data, which is dma_request below.
    ret_u32(ctx, korvalis::address_of::audio_dma_request);
}
void dma_request(std::uint8_t*, cpu_context* ctx) {
    // Dropping the top three bits turns a guest address into a physical one: 0x80300200 becomes
    // 0x00300200. Nothing is copied.
    ret_u32(ctx, a0(ctx) & 0x1FFFFFFFu);
}

std::uint32_t wave_table_of(int v) {
    return waves + 0x2000u * static_cast<std::uint32_t>(v);
}

// The client: its first call starts every voice; then every 8333 us.
void client_call(std::uint8_t* rdram, cpu_context* ctx) {
    // The constructor leaves call_time at 0, which marks the first call; storing 1 takes it off
    // zero so that the voices are not allocated and started again.
    if (load_u32(rdram, client + synth_client::call_time) == 0) {
        store_u32(rdram, client + synth_client::call_time, 1);
        for (int v = 0; v < voices; ++v) {
            const std::uint32_t voice = voice_records + 32u * static_cast<std::uint32_t>(v);
            const std::uint32_t cfg = voice_configs + 8u * static_cast<std::uint32_t>(v);
            store_u16(rdram, cfg + voice_config::priority, 5);
            store_u8(rdram, cfg + voice_config::unity_pitch, 0);
            // A voice has to be allocated before voice_start can use it. Each has its own 32-byte
            // record, while the config only describes the request.
            call(rdram, ctx, voice_alloc, globals, voice, cfg);
            // Spreads the pitches evenly in steps of 0.05: voice 0 gets 0.75, voice 1 gets 0.80
            // and voice 23 gets 1.9.
            const float pitch = static_cast<float>(0.75 + (1.9 - 0.75) * v / (voices - 1));
            // voice_start takes eight arguments. The calling convention passes four in registers,
            // so the frame reserves guest stack space for the other four. The pitch travels as the
            // bit pattern of the float.
            GuestStackFrame frame(rdram, ctx, 0, 4);
            frame.call(voice_start, globals, voice, wave_table_of(v), std::bit_cast<std::uint32_t>(pitch), 0x5000u,
                static_cast<std::uint32_t>(v * 5), 40u, 0u);
        }
    }
    // The wait until the next call, in the microseconds set by the time scales in the constructor.
    // A frame of about 16,689 us spans two such waits.
    ret_s32(ctx, 8333);
}

// build() and render() share the command list in guest memory and the task pointer: build() writes
// both and render() consumes them, so render() needs a build() before it. The synthesizer's state
// advances with every build().
struct Synth {
    GuestMemory memory = GuestMemory::reserve();
    std::uint8_t* rdram = memory.rdram();
    const nucleon::OSTask* task = nullptr;

    Synth() {
        talvex::test_hooks::reset_core_state();
        korvalis::register_game_code(korvalis::translated_functions());
        init_overlays();
        load_overlays(korvalis::code_rom_address, static_cast<std::int32_t>(korvalis::code_link_address), 0x100000);
        overlays::add_loaded_function(static_cast<std::int32_t>(korvalis::address_of::audio_dma_new), dma_new);
        overlays::add_loaded_function(static_cast<std::int32_t>(korvalis::address_of::audio_dma_request), dma_request);
        overlays::add_loaded_function(static_cast<std::int32_t>(client_handler), client_call);
        store_rsp_microcode_getter({audio_microcode});
        audiotools::AudioMicrocodeData().place(rdram, ucode_data);
        audiotools::write_synth_data(rdram);
        store_f64(rdram, time_scale_word, 1'000'000.0);
        store_f64(rdram, client_time_scale_word, 1'000'000.0);

        for (int v = 0; v < voices; ++v) {
            std::vector<std::int16_t> samples(2048);
            // A sine with a period of 64 samples. The loop from 512 to 2048 covers exactly 24
            // periods, so the jump back causes no step in the wave.
            for (std::size_t i = 0; i < samples.size(); ++i) {
                samples[i] = static_cast<std::int16_t>(std::lround(9000.0 * std::sin(2.0 * std::numbers::pi * (i % 64) / 64.0)));
            }
            const audiotools::AdpcmEncoding enc = audiotools::AdpcmEncoder().encode(samples);
            const std::uint32_t table = wave_table_of(v);
            // The loop record, codebook and sample data share the voice's 0x2000-byte area with
            // the wave table, at offsets that must not overlap.
            const std::uint32_t loop = table + 0x20;
            const std::uint32_t book = table + 0x60;
            const std::uint32_t data = table + 0x200;
            copy_to_guest(rdram, data, enc.frames.data(), enc.frames.size());
            store_u32(rdram, book + codebook_record::order, 2);
            // With order 2, a predictor has two rows of 8 coefficients, so 16 entries make one
            // predictor.
            store_u32(rdram, book + codebook_record::predictors, static_cast<std::uint32_t>(enc.codebook.size() / 16));
            for (std::size_t i = 0; i < enc.codebook.size(); ++i) {
                store_u16(rdram, book + codebook_record::coefficients + 2 * static_cast<std::uint32_t>(i),
                    static_cast<std::uint16_t>(enc.codebook[i]));
            }
            store_u32(rdram, loop + loop_record::start, 512);
            store_u32(rdram, loop + loop_record::end, 2048);
            // All ones is -1, the count for a loop without end, so voices keep sounding however
            // many iterations run.
            store_u32(rdram, loop + loop_record::count, 0xFFFFFFFFu);
            // ADPCM predicts from samples already decoded, so a jump to the loop start needs the
            // decoder's history there. It comes from the encoder's reconstruction, since the
            // decoder works from its own output and not from the original sine.
            for (std::uint32_t i = 0; i < adpcm_frame_samples; ++i) {
                store_u16(rdram, loop + loop_record::state + 2 * i, static_cast<std::uint16_t>(enc.reconstruction[512 + i]));
            }
            store_u32(rdram, table + wave_table::base, data);
            store_u32(rdram, table + wave_table::length, static_cast<std::uint32_t>(enc.frames.size()));
            store_u8(rdram, table + wave_table::type, wave_table::type_adpcm);
            store_u32(rdram, table + wave_table::loop, loop);
            store_u32(rdram, table + wave_table::codebook, book);
        }

        // The heap comes first because the config passes heap_record to synth_open.
        run(korvalis::address_of::audio_heap_init, {heap_record, heap_block, heap_size});
        // The config's leading 32-bit fields in record order, so the position of each value
        // matters; among them are the DMA routine, the heap and the output rate of 22050.
        const std::uint32_t words[] = {voices, voices, 256, 1, korvalis::address_of::audio_dma_new, heap_record, 22050, 0, 0};
        for (std::uint32_t i = 0; i < 9; ++i) {
            store_u32(rdram, config + 4 * i, words[i]);
        }
        store_u8(rdram, config + synth_config::effect_type, 2);
        run(korvalis::address_of::synth_open, {globals, config});
        // The client is filled in before it is linked into globals, and linked only after
        // synth_open has set up the driver there.
        store_u32(rdram, client + synth_client::handler, client_handler);
        store_u32(rdram, client + synth_client::call_time, 0);
        store_u32(rdram, client + synth_client::next_sample_time, 0);
        store_u32(rdram, globals + synth_driver::clients, client);
        // Runs outside the timed loops, and leaves task and the command list valid for a first
        // render().
        for (int i = 0; i < 4; ++i) { // every voice sounding and looping
            build();
            render();
        }
    }
    // The getter is stored outside this object, so it is cleared here and does not outlast it.
    ~Synth() { store_rsp_microcode_getter({}); }

    // Calls a guest routine by address with a zeroed context, so only guest memory carries over
    // from one call to the next. Arguments are set in list order.
    void run(std::uint32_t address, std::initializer_list<std::uint32_t> args) {
        cpu_context ctx {};
        ctx.r[r_sp] = sext32(stack_top);
        int n = 0;
        for (const std::uint32_t a : args) {
            set_arg(&ctx, n++, a);
        }
        get_function(static_cast<std::int32_t>(address))(rdram, &ctx);
    }

    void build() {
        cpu_context ctx {};
        ctx.r[r_sp] = sext32(stack_top);
        set_arg(&ctx, 0, list_address);
        set_arg(&ctx, 1, count_word);
        set_arg(&ctx, 2, output & 0x1FFFFFFFu);
        set_arg(&ctx, 3, static_cast<std::uint32_t>(frame_samples));
        audio_frame_build(rdram, &ctx);
        // The count is read after the builder has written it. At 8 bytes a command, 500 commands
        // make a list of 4000 bytes. The task takes the list's physical address.
        task = audiotools::write_audio_task(rdram, task_record,
            {.ucode = 0, .ucode_data = ucode_data, .list = list_address & 0x1FFFFFFFu, .list_bytes = 8 * load_u32(rdram, count_word)});
    }
    bool render() { return run_rsp_task(rdram, task); }
};

// Each iteration builds the next audio frame over the previous list, which is never rendered here.
void synth_frame_build(benchmark::State& state) {
    Synth synth;
    for (auto _ : state) {
        synth.build();
        benchmark::ClobberMemory();
    }
    // Read once after the loop, so it is the length of the last frame's list, not an average.
    state.counters["commands"] = double(load_u32(synth.rdram, count_word));
}
BENCHMARK(synth_frame_build)->Unit(benchmark::kMicrosecond);

void synth_frame_aspmain(benchmark::State& state) {
    Synth synth;
    for (auto _ : state) {
        // Every render gets a freshly built list, as in play, but the build stays out of the
        // measured time.
        state.PauseTiming();
        synth.build();
        state.ResumeTiming();
        if (!synth.render()) {
            state.SkipWithError("the task failed");
            // After SkipWithError the loop has to be left by hand.
            break;
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(synth_frame_aspmain)->Unit(benchmark::kMicrosecond);

void synth_frame_pair(benchmark::State& state) {
    Synth synth;
    // Created after synth, so the set-up and its warm-up frames are not counted.
    bench_instructions::Count count("synth_frame_pair");
    for (auto _ : state) {
        synth.build();
        if (!synth.render()) {
            state.SkipWithError("the task failed");
            break;
        }
        benchmark::ClobberMemory();
    }
    // The budget is checked only when a count is available; otherwise the timing stands alone.
    if (const auto instructions = count.end(state.iterations())) {
        bench_instructions::budget(state, "synth_frame_pair", *instructions, "per frame", 800'000);
    }
    // Seconds of sound made per second spent: at 83.4 us a frame, 16.69 ms of sound gives a factor
    // of about 200.
    state.counters["realtime_factor"] = benchmark::Counter(frame_seconds * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(synth_frame_pair)->Unit(benchmark::kMicrosecond)->Apply([](benchmark::internal::Benchmark* b) {
    bench_instructions::counted_iterations(b, 20);
});

} // namespace
