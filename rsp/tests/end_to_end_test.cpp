// Whole audio tasks through the runtime's task runner: an ADPCM voice
// decoded, resampled, envelope-mixed, mixed into a bus, interleaved and
// saved; and frames of a synthesizer's list held to a recorded digest.
#include "asp_test_support.h"

#include "audiotools/adpcm_encoder.h"
#include "talvex/rsp_tasks.h"

#include <cstring>
#include <numbers>
#include <span>

namespace asp_test {
namespace {

nucleon::RspMicrocode* audio_microcode(const nucleon::OSTask* task) {
    std::uint32_t type;
    std::memcpy(&type, task, sizeof type);
    return type == 2 ? rsp::aspMain : nullptr;
}

class EndToEndTest : public AspTest {
protected:
    void SetUp() override {
        AspTest::SetUp();
        talvex::store_rsp_microcode_getter({audio_microcode});
    }
    void TearDown() override { talvex::store_rsp_microcode_getter({}); }
};

std::int16_t saturate16(std::int64_t v) {
    return static_cast<std::int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}

TEST_F(EndToEndTest, VoiceToInterleavedOutput) {
    constexpr std::uint32_t segment_base = 0x00400000; // segment 1
    constexpr std::uint32_t frames_at = 0x000000;      // offsets in segment 1
    constexpr std::uint32_t codebook_at = 0x001000;
    constexpr std::uint32_t adpcm_state = 0x002000;
    constexpr std::uint32_t resample_state = 0x002100;
    constexpr std::uint32_t envelope_state = 0x002200;
    constexpr std::uint32_t output_at = 0x003000;
    constexpr std::uint16_t n = 160;       // samples
    constexpr std::uint16_t bytes = 2 * n; // 0x140
    const auto seg = [](std::uint32_t offset) { return 0x01000000u | offset; };
    const auto guest = [&](std::uint32_t offset) { return 0x80000000u + segment_base + offset; };

    data = AudioMicrocodeData(Taps::delta);
    data.place(rdram, data_address);
    std::vector<std::int16_t> voice(n);
    for (std::size_t i = 0; i < voice.size(); ++i) {
        voice[i] = static_cast<std::int16_t>(std::lround(12000.0 * std::sin(2.0 * std::numbers::pi * double(i) / 37.0)));
    }
    const AdpcmEncoding enc = AdpcmEncoder().encode(voice);
    put_bytes(guest(frames_at), enc.frames);
    put_samples(guest(codebook_at), enc.codebook);

    // DMEM layout (buffer offsets): frames 0x000, decoder state 0x060 with
    // its samples from 0x080, resampled 0x1C0, dry left 0x300, dry right
    // 0x440, bus 0x580, interleaved 0x6C0.
    constexpr std::int16_t volume = 0x6000;
    list()
        .cmd_set_segment(1, segment_base)
        .cmd_load_codebook(static_cast<std::uint16_t>(2 * enc.codebook.size()), seg(codebook_at))
        .cmd_set_buffers(0x000, 0, static_cast<std::uint16_t>(enc.frames.size()))
        .cmd_load_buffer(seg(frames_at))
        .cmd_set_buffers(0x000, 0x060, bytes)
        .cmd_adpcm(flag_init, seg(adpcm_state))
        .cmd_set_buffers(0x080, 0x1C0, bytes)
        .cmd_resample(flag_init, 0x8000, seg(resample_state))
        .cmd_clear_buffer(0x300, bytes)
        .cmd_clear_buffer(0x440, bytes)
        .cmd_set_volume(flag_volume | flag_left, volume, 0)
        .cmd_set_volume(flag_volume, volume, 0)
        .cmd_set_volume(flag_left, volume, 0x00010000)
        .cmd_set_volume(0, volume, 0x00010000)
        .cmd_set_volume(flag_aux, 0x7FFF, 0)
        .cmd_set_buffers(0x1C0, 0x300, bytes)
        .cmd_set_aux_buffers(0x440, 0, 0)
        .cmd_envelope_mix(flag_init, seg(envelope_state))
        .cmd_clear_buffer(0x580, bytes)
        .cmd_mix(0x7FFF, 0x300, 0x580)
        .cmd_set_buffers(0, 0x6C0, bytes)
        .cmd_interleave(0x580, 0x440)
        .cmd_set_buffers(0, 0x6C0, 2 * bytes)
        .cmd_save_buffer(seg(output_at));
    const nucleon::OSTask* task = write_audio_task(rdram, task_address,
        {.ucode = 0x80001000u, .ucode_data = data_address, .list = physical(list_address), .list_bytes = list().byte_size()});

    ASSERT_TRUE(talvex::run_rsp_task(rdram, task));

    // What each stage does to the voice: the decoder reproduces the
    // encoder's decoding; the delta table at unit pitch delays it by three
    // samples; the envelope scales by mulf(volume, dry gain) onto silence;
    // the bus takes it at gain 0x7FFF.
    const std::int64_t gain = saturate16((2 * std::int64_t {volume} * 0x7FFF + 0x8000) >> 16);
    const std::vector<std::int16_t> out = samples_at(guest(output_at), 2 * n);
    for (std::size_t m = 0; m < n; ++m) {
        const std::int64_t resampled = m < 3 ? 0 : enc.reconstruction[m - 3];
        const std::int16_t dry = saturate16((0x8000 + 2 * resampled * gain) >> 16);
        const std::int16_t bus = saturate16((0x8000 + 2 * std::int64_t {dry} * 0x7FFF) >> 16);
        ASSERT_EQ(out[2 * m], bus) << "left " << m;
        ASSERT_EQ(out[2 * m + 1], dry) << "right " << m;
    }
    // The voice's state records are in guest memory for the next frame.
    EXPECT_EQ(samples_at(guest(adpcm_state), 16), std::vector<std::int16_t>(enc.reconstruction.end() - 16, enc.reconstruction.end()));
    EXPECT_EQ(samples_at(guest(envelope_state), 1)[0], volume);
}

// Four frames of a list as the synthesizer builds them, every value made from
// integers (no floating point, so the data are the same on every system):
// six ADPCM voices of random frames and codebooks at pitches 0.6-1.9, their
// envelopes in the ramp forms the game gives (rising slowly, falling, at the
// largest rate after reaching the target, doubling, falling to silence,
// rising towards a negative target), dry only or sent, started in the first
// frame and continued after; an effect section (a delay line saved and
// loaded, a pole filter, a resampled tap with realignment); the bus mixes,
// interleave and save. The digest covers every frame's output and every
// state record; it was recorded from the microcode as it was before its
// faster paths, so a change to them that moves a single bit fails here.
TEST_F(EndToEndTest, SynthesizerFramesDigest) {
    constexpr std::uint32_t segment_base = 0x00400000; // segment 1
    constexpr std::uint32_t voice_data = 0x000000;     // + 0x1000 per voice
    constexpr std::uint32_t codebooks = 0x008000;      // + 0x40 per voice
    constexpr std::uint32_t voice_states = 0x009000;   // + 0x100 per voice: ADPCM, resample, envelope
    constexpr std::uint32_t effect_states = 0x00A000;
    constexpr std::uint32_t delay_line = 0x00B000; // 0x1000 bytes
    constexpr std::uint32_t filter_rows = 0x00C000;
    constexpr std::uint32_t output_at = 0x00D000; // + 0x800 per frame
    constexpr int voices = 6;
    constexpr int chunks = 3;
    constexpr int frame_count = 4;
    constexpr std::uint16_t n = 160;
    constexpr std::uint16_t bytes = 2 * n;
    constexpr std::uint16_t dry_left = 0x000, dry_right = 0x140, wet_left = 0x280, wet_right = 0x3C0;
    constexpr std::uint16_t resampled = 0x500, decoded = 0x640, frames = 0x8E0;
    constexpr std::uint16_t fx_a = 0x500, fx_b = 0x640, fx_c = 0x780, interleaved = 0x500;
    const auto seg = [](std::uint32_t offset) { return 0x01000000u | offset; };
    const auto guest = [&](std::uint32_t offset) { return 0x80000000u + segment_base + offset; };

    Random random(7);
    data = AudioMicrocodeData(Taps::delta);
    for (std::uint32_t i = 0; i < 256; ++i) {
        data.set_u16(0x0C0 + 2 * i, static_cast<std::uint16_t>(random.sample(12000)));
    }
    data.place(rdram, data_address);
    for (std::uint32_t at = 0; at < 0x8000; at += 2) {
        talvex::store_u16(rdram, guest(voice_data + at), static_cast<std::uint16_t>(random.next()));
    }
    for (std::uint32_t at = 0; at < 0x40 * voices; at += 2) {
        talvex::store_u16(rdram, guest(codebooks + at), static_cast<std::uint16_t>(random.sample(3000)));
    }
    for (std::uint32_t at = 0; at < 32; at += 2) {
        talvex::store_u16(rdram, guest(filter_rows + at), static_cast<std::uint16_t>(random.sample(9000)));
    }
    // Per voice: pitch (1.15), start volume, target, rate, sent or not.
    struct Voice {
        std::uint16_t pitch;
        std::int16_t volume, target;
        std::uint32_t rate;
        bool sent;
    };
    static constexpr Voice ramps[voices] = {
        {0x4CCD, 0x2000, 0x3000, 0x00010400, true},
        {0x8000, 0x3000, 0x0800, 0x0000F800, true},
        {0x9999, 0x2000, 0x2000, 0x7FFFFFFF, false},
        {0xB333, 0x0400, 0x7FFF, 0x00020000, true},
        {0xD555, 0x1800, 0x0001, 0x00004000, false},
        {0xF333, 0x0100, -0x2000, 0x00011000, true},
    };

    std::uint64_t digest = 0xCBF29CE484222325ull;
    const auto add = [&digest](std::span<const std::uint8_t> more) {
        for (const std::uint8_t byte : more) {
            digest = (digest ^ byte) * 0x100000001B3ull;
        }
    };
    for (int frame = 0; frame < frame_count; ++frame) {
        const std::uint8_t init = frame == 0 ? flag_init : 0;
        new_list();
        list().cmd_set_segment(1, segment_base);
        for (int c = 0; c < chunks; ++c) {
            for (const std::uint16_t bus : {dry_left, dry_right, wet_left, wet_right}) {
                list().cmd_clear_buffer(bus, bytes);
            }
            for (int v = 0; v < voices; ++v) {
                const Voice& voice = ramps[v];
                const auto frames_needed = static_cast<std::uint16_t>((n * voice.pitch / 0x8000 + 4 + 15) / 16);
                const std::uint32_t state = voice_states + 0x100 * static_cast<std::uint32_t>(v);
                const std::uint32_t at =
                    voice_data + 0x1000 * static_cast<std::uint32_t>(v) + 9 * 16 * static_cast<std::uint32_t>(chunks * frame + c);
                list()
                    .cmd_load_codebook(64, seg(codebooks + 0x40 * static_cast<std::uint32_t>(v)))
                    .cmd_set_buffers(frames, 0, static_cast<std::uint16_t>(9 * frames_needed + 8))
                    .cmd_load_buffer(seg(at))
                    .cmd_set_buffers(frames, decoded, static_cast<std::uint16_t>(32 * frames_needed))
                    .cmd_adpcm(init, seg(state))
                    .cmd_set_buffers(decoded + 32, resampled, bytes)
                    .cmd_resample(init, voice.pitch, seg(state + 0x20));
                if (init != 0) {
                    list()
                        .cmd_set_volume(flag_volume | flag_left, static_cast<std::uint16_t>(voice.volume), 0)
                        .cmd_set_volume(flag_volume, static_cast<std::uint16_t>(voice.volume), 0)
                        .cmd_set_volume(flag_left, static_cast<std::uint16_t>(voice.target), voice.rate)
                        .cmd_set_volume(0, static_cast<std::uint16_t>(voice.target), voice.rate)
                        .cmd_set_volume(flag_aux, 0x6000, 0x2000);
                }
                list()
                    .cmd_set_buffers(resampled, dry_left, bytes)
                    .cmd_set_aux_buffers(dry_right, wet_left, wet_right)
                    .cmd_envelope_mix(static_cast<std::uint8_t>(init | (voice.sent ? flag_aux : 0)), seg(state + 0x40));
            }
            const std::uint32_t write = delay_line + (bytes * static_cast<std::uint32_t>(chunks * frame + c)) % 0xC00;
            const std::uint32_t read = delay_line + (bytes * static_cast<std::uint32_t>(chunks * frame + c) + 0x600) % 0xC00;
            list()
                .cmd_set_buffers(fx_a, 0, bytes)
                .cmd_load_buffer(seg(write))
                .cmd_mix(0x5000, wet_left, fx_a)
                .cmd_set_buffers(0, fx_a, bytes)
                .cmd_save_buffer(seg(write))
                .cmd_set_buffers(fx_b, 0, bytes)
                .cmd_load_buffer(seg(read))
                .cmd_load_codebook(32, seg(filter_rows))
                .cmd_set_buffers(fx_b, fx_b, bytes)
                .cmd_pole_filter(init, 0x2800, seg(effect_states))
                .cmd_set_buffers(fx_c, 0, bytes + 16)
                .cmd_load_buffer(seg(read + 0x100))
                .cmd_set_buffers(fx_c, fx_a, bytes)
                .cmd_resample(static_cast<std::uint8_t>(init | (frame % 2 == 1 ? flag_realign : 0)), 0x8123, seg(effect_states + 0x20))
                .cmd_set_buffers(0, 0, bytes)
                .cmd_mix(0x7FFF, wet_left, dry_left)
                .cmd_mix(0x7FFF, wet_right, dry_right)
                .cmd_mix(0x4000, fx_b, dry_left)
                .cmd_mix(0x4000, fx_a, dry_right)
                .cmd_set_buffers(0, interleaved, bytes)
                .cmd_interleave(dry_left, dry_right)
                .cmd_set_buffers(0, interleaved, 2 * bytes)
                .cmd_save_buffer(seg(output_at + 0x800 * static_cast<std::uint32_t>(frame) + 2 * bytes * static_cast<std::uint32_t>(c)));
        }
        const nucleon::OSTask* task = write_audio_task(rdram, task_address,
            {.ucode = 0x80001000u, .ucode_data = data_address, .list = physical(list_address), .list_bytes = list().byte_size()});
        ASSERT_TRUE(talvex::run_rsp_task(rdram, task)) << "frame " << frame;
        add(bytes_at(guest(output_at + 0x800 * static_cast<std::uint32_t>(frame)), 2 * bytes * chunks));
        add(bytes_at(guest(voice_states), 0x100 * voices));
        add(bytes_at(guest(effect_states), 0x40));
    }
    EXPECT_EQ(digest, 0xB51C3AFDA25D82A5ull) << std::hex << digest;
}

} // namespace
} // namespace asp_test
