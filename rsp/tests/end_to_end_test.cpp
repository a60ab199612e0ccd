// A whole audio task through the runtime's task runner: ADPCM voice decoded,
// resampled, envelope-mixed, mixed into a bus, interleaved and saved.
#include "asp_test_support.h"

#include "audiotools/adpcm_encoder.h"
#include "talvex/rsp_tasks.h"

#include <cstring>
#include <numbers>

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

} // namespace
} // namespace asp_test
