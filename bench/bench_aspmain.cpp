// The audio microcode on one audio frame of the size the game renders: 16.67
// ms at 48 kHz stereo (800 samples in five chunks of 160), with 16 ADPCM
// voices at pitches 0.75-1.9, each decoded, resampled and envelope-mixed into
// the dry and wet buses, a two-section effect (delay-line loads and saves, a
// pole filter, a resampled tap), the bus mixes, interleave and save. The task
// runs through the runtime's task runner as the SP Task Thread runs it.
//
// The counter realtime_factor is 16.67 ms divided by the time per frame (the
// goal is at least 200 on one core); Google Benchmark prints it as a rate,
// with "/s". Its budget is in instructions per frame (instruction_count.h):
// at most 800,000, the 200x at about three instructions a cycle. There is no
// outside peer to compare with: no other implementation of this microcode is
// used here.
#include "instruction_count.h"

#include "audiotools/adpcm_encoder.h"
#include "audiotools/command_list.h"
#include "audiotools/microcode_data.h"
#include "rsp/aspmain.h"
#include "talvex/guest_memory.h"
#include "talvex/rsp_tasks.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace {

using namespace audiotools;

constexpr double frame_seconds = 800.0 / 48000.0;
constexpr int voices = 16;
constexpr int chunks = 5;
constexpr std::uint16_t chunk_samples = 160;
constexpr std::uint16_t chunk_bytes = 2 * chunk_samples;

// Guest memory: segment 1 holds everything the list addresses.
constexpr std::uint32_t segment_base = 0x00400000;
constexpr std::uint32_t seg1 = 0x01000000;
constexpr std::uint32_t voice_data = 0x000000;   // + 0x4000 per voice: frames
constexpr std::uint32_t codebooks = 0x080000;    // + 0x40 per voice
constexpr std::uint32_t voice_states = 0x090000; // + 0x100 per voice: ADPCM, resample, envelope
constexpr std::uint32_t effect_states = 0x0A0000;
constexpr std::uint32_t delay_line = 0x0B0000; // 0x4000 bytes
constexpr std::uint32_t filter_rows = 0x0C0000;
constexpr std::uint32_t output = 0x0D0000;
constexpr std::uint32_t list_address = 0x80600000u;
constexpr std::uint32_t data_address = 0x80700000u;
constexpr std::uint32_t task_address = 0x80710000u;

// DMEM buffers (offsets from 0x5C0).
constexpr std::uint16_t dry_left = 0x000, dry_right = 0x140, wet_left = 0x280, wet_right = 0x3C0;
constexpr std::uint16_t resampled = 0x500, decoded = 0x640, frames = 0x8E0;
constexpr std::uint16_t fx_a = 0x500, fx_b = 0x640, fx_c = 0x780, interleaved = 0x500;

std::uint32_t guest(std::uint32_t offset) {
    return 0x80000000u + segment_base + offset;
}

nucleon::RspMicrocode* audio_microcode(const nucleon::OSTask* task) {
    std::uint32_t type;
    std::memcpy(&type, task, sizeof type);
    return type == 2 ? rsp::aspMain : nullptr;
}

struct Frame {
    talvex::GuestMemory memory = talvex::GuestMemory::reserve();
    std::uint8_t* rdram = memory.rdram();

    Frame() {
        AudioMicrocodeData().place(rdram, data_address);
        for (int v = 0; v < voices; ++v) {
            std::vector<std::int16_t> samples(1800);
            for (std::size_t i = 0; i < samples.size(); ++i) {
                const double t = double(i) / 22050.0;
                samples[i] = static_cast<std::int16_t>(std::lround(9000.0 * std::sin(2.0 * std::numbers::pi * (110.0 + 37.0 * v) * t) +
                    2500.0 * std::sin(2.0 * std::numbers::pi * 1750.0 * t)));
            }
            const AdpcmEncoding enc = AdpcmEncoder().encode(samples);
            talvex::copy_to_guest(rdram, guest(voice_data + 0x4000 * v), enc.frames.data(), enc.frames.size());
            const std::vector<std::uint8_t> book = enc.codebook_bytes();
            talvex::copy_to_guest(rdram, guest(codebooks + 0x40 * v), book.data(), book.size());
        }
        std::int16_t a[8], b[8];
        AdpcmEncoder::rows({1.2, -0.45}, 0x4000, a, b);
        for (int i = 0; i < 8; ++i) {
            talvex::store_u16(rdram, guest(filter_rows) + 2 * i, static_cast<std::uint16_t>(a[i]));
            talvex::store_u16(rdram, guest(filter_rows) + 16 + 2 * i, static_cast<std::uint16_t>(b[i]));
        }
        talvex::store_rsp_microcode_getter({audio_microcode});
        // One frame that starts every voice and the effect, then the steady list.
        build(true);
        run();
        build(false);
    }
    ~Frame() { talvex::store_rsp_microcode_getter({}); }

    const nucleon::OSTask* task = nullptr;

    void build(bool start) {
        const std::uint8_t init = start ? flag_init : 0;
        AudioCommandList list(rdram, list_address);
        list.cmd_set_segment(1, segment_base);
        for (int c = 0; c < chunks; ++c) {
            for (const std::uint16_t bus : {dry_left, dry_right, wet_left, wet_right}) {
                list.cmd_clear_buffer(bus, chunk_bytes);
            }
            for (int v = 0; v < voices; ++v) {
                const double ratio = 0.75 + (1.9 - 0.75) * v / (voices - 1);
                const auto pitch = static_cast<std::uint16_t>(std::lround(ratio * 32768.0));
                const auto frame_count = static_cast<std::uint16_t>((chunk_samples * ratio + 4 + 15) / 16);
                const std::uint32_t state = voice_states + 0x100 * v;
                list.cmd_load_codebook(64, seg1 | (codebooks + 0x40 * v))
                    .cmd_set_buffers(frames, 0, static_cast<std::uint16_t>(9 * frame_count + 8))
                    .cmd_load_buffer(seg1 | (voice_data + 0x4000 * v + 9 * 16 * c))
                    .cmd_set_buffers(frames, decoded, static_cast<std::uint16_t>(32 * frame_count))
                    .cmd_adpcm(init, seg1 | state)
                    .cmd_set_buffers(decoded + 32, resampled, chunk_bytes)
                    .cmd_resample(init, pitch, seg1 | (state + 0x20));
                if (start) {
                    list.cmd_set_volume(flag_volume | flag_left, 0x2000, 0)
                        .cmd_set_volume(flag_volume, 0x1000, 0)
                        .cmd_set_volume(flag_left, 0x3000, 0x00010400)
                        .cmd_set_volume(0, 0x0800, 0x0000F800)
                        .cmd_set_volume(flag_aux, 0x6000, 0x2000);
                }
                list.cmd_set_buffers(resampled, dry_left, chunk_bytes)
                    .cmd_set_aux_buffers(dry_right, wet_left, wet_right)
                    .cmd_envelope_mix(init | flag_aux, seg1 | (state + 0x40));
            }
            // Effect section 1: feed the wet bus into the delay line, read a
            // tap back and low-pass it.
            const std::uint32_t write = delay_line + (chunk_bytes * c) % 0x3000;
            const std::uint32_t read = delay_line + (chunk_bytes * c + 0x1800) % 0x3000;
            list.cmd_set_buffers(fx_a, 0, chunk_bytes)
                .cmd_load_buffer(seg1 | write)
                .cmd_mix(0x5000, wet_left, fx_a)
                .cmd_set_buffers(0, fx_a, chunk_bytes)
                .cmd_save_buffer(seg1 | write)
                .cmd_set_buffers(fx_b, 0, chunk_bytes)
                .cmd_load_buffer(seg1 | read)
                .cmd_load_codebook(32, seg1 | filter_rows)
                .cmd_set_buffers(fx_b, fx_b, chunk_bytes)
                .cmd_pole_filter(init, 0x2800, seg1 | effect_states);
            // Section 2: a modulated tap through the resampler.
            list.cmd_set_buffers(fx_c, 0, chunk_bytes + 16)
                .cmd_load_buffer(seg1 | (read + 0x400))
                .cmd_set_buffers(fx_c, fx_a, chunk_bytes)
                .cmd_resample(init, 0x8123, seg1 | (effect_states + 0x20));
            // Buses: the effect returns into the dry buses, then the output.
            list.cmd_set_buffers(0, 0, chunk_bytes)
                .cmd_mix(0x7FFF, wet_left, dry_left)
                .cmd_mix(0x7FFF, wet_right, dry_right)
                .cmd_mix(0x4000, fx_b, dry_left)
                .cmd_mix(0x4000, fx_a, dry_right)
                .cmd_set_buffers(0, interleaved, chunk_bytes)
                .cmd_interleave(dry_left, dry_right)
                .cmd_set_buffers(0, interleaved, 2 * chunk_bytes)
                .cmd_save_buffer(seg1 | (output + 2 * chunk_bytes * c));
        }
        task = write_audio_task(rdram, task_address, {.ucode_data = data_address, .list = list_address, .list_bytes = list.byte_size()});
    }

    bool run() { return talvex::run_rsp_task(rdram, task); }
};

void aspmain_frame(benchmark::State& state) {
    Frame frame;
    bench_instructions::Count count("aspmain_frame");
    for (auto _ : state) {
        if (!frame.run()) {
            state.SkipWithError("the task failed");
            break;
        }
        benchmark::ClobberMemory();
    }
    if (const auto instructions = count.end(state.iterations())) {
        bench_instructions::budget(state, "aspmain_frame", *instructions, "per frame", 800'000);
    }
    state.counters["realtime_factor"] = benchmark::Counter(frame_seconds * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(aspmain_frame)->Unit(benchmark::kMicrosecond)->Apply([](benchmark::internal::Benchmark* b) {
    bench_instructions::counted_iterations(b, 20);
});

} // namespace
