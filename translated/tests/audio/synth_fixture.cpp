/*
 * Builds a small audio system in guest memory and runs it, so that tests can compare command lists
 * and rendered samples with values worked out on the host. A test calls create first, which fakes
 * the DMA routines, sets up the heap and opens the synthesizer; the driver then lives at the
 * scratch globals. Wave tables give the loaders data to fetch through the faked DMA. A command
 * list is read back as text or rendered with the microcode getter that SetUp installs, and its
 * samples are then read from data memory.
 */
#include "audio/synth_fixture.h"

#include "translated/game/routines.h"

#include "audiotools/command_list.h"
#include "audiotools/dmem.h"
#include "audiotools/microcode_data.h"
#include "audiotools/synth_data.h"
#include "rsp/aspmain.h"
#include "talvex/overlays.h"
#include "talvex/rsp_tasks.h"
#include "talvex/translated.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

namespace audio_test {

using namespace talvex;
using namespace korvalis::game::audio;
namespace address_of = korvalis::address_of;

std::string command(std::uint32_t w0, std::uint32_t w1) {
    char text[24];
    std::snprintf(text, sizeof text, "%08X %08X", w0, w1);
    return text;
}

// ---- Wave tables ----------------------------------------------------------------

std::uint32_t WaveTables::take(std::uint32_t bytes) {
    // The start is handed out as it is and the next one is rounded up to 16, so blocks are aligned
    // as long as the constructor's address is. A 20-byte table therefore moves next_ on by 32.
    const std::uint32_t at = next_;
    next_ = (next_ + bytes + 15u) & ~15u;
    return at;
}

std::uint32_t WaveTables::raw16(std::span<const std::int16_t> samples, std::optional<Loop> loop) {
    const std::uint32_t data = take(2 * static_cast<std::uint32_t>(samples.size()));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        image_.half(data + 2 * static_cast<std::uint32_t>(i), static_cast<std::uint16_t>(samples[i]));
    }
    const std::uint32_t table = take(wave_table::size);
    std::uint32_t loop_at = 0;
    if (loop) {
        loop_at = take(loop_record::raw_size);
        image_.words(loop_at, {loop->start, loop->end, static_cast<std::uint32_t>(loop->count)});
    }
    // The length is in bytes, twice the sample count: 100 samples give 200. Without a loop the
    // loop address stays 0.
    image_.word(table + wave_table::base, data)
        .word(table + wave_table::length, 2 * static_cast<std::uint32_t>(samples.size()))
        .byte(table + wave_table::type, wave_table::type_raw16)
        .byte(table + wave_table::flags, 0)
        .word(table + wave_table::loop, loop_at)
        .word(table + wave_table::codebook, 0);
    return table;
}

WaveTables::Adpcm WaveTables::adpcm(
    std::span<const std::int16_t> samples, std::optional<Loop> loop, const audiotools::AdpcmEncoder& encoder) {
    Adpcm w {0, encoder.encode(samples)};
    const std::uint32_t data = take(static_cast<std::uint32_t>(w.encoding.frames.size()));
    image_.bytes(data, w.encoding.frames);
    const std::uint32_t codebook = take(codebook_record::coefficients + 2 * static_cast<std::uint32_t>(w.encoding.codebook.size()));
    // With order 2 a predictor has two rows of eight coefficients, so 32 values in the codebook
    // mean 2 predictors.
    image_.word(codebook + codebook_record::order, 2)
        .word(codebook + codebook_record::predictors, static_cast<std::uint32_t>(w.encoding.codebook.size() / 16));
    for (std::size_t i = 0; i < w.encoding.codebook.size(); ++i) {
        image_.half(codebook + codebook_record::coefficients + 2 * static_cast<std::uint32_t>(i),
            static_cast<std::uint16_t>(w.encoding.codebook[i]));
    }
    w.table = take(wave_table::size);
    std::uint32_t loop_at = 0;
    if (loop) {
        // The decoder's state at the loop start: the decoded frame that holds
        // the loop's first sample.
        loop_at = take(loop_record::adpcm_size);
        image_.words(loop_at, {loop->start, loop->end, static_cast<std::uint32_t>(loop->count)});
        // Rounds the start down to a whole frame: with 16-sample frames a loop from 20 takes
        // samples 16 to 31. The start must lie within the encoded samples, as the reconstruction
        // is read without a bounds check.
        const std::size_t frame = loop->start / adpcm_frame_samples * adpcm_frame_samples;
        for (std::uint32_t i = 0; i < adpcm_frame_samples; ++i) {
            image_.half(loop_at + loop_record::state + 2 * i, static_cast<std::uint16_t>(w.encoding.reconstruction[frame + i]));
        }
    }
    image_.word(w.table + wave_table::base, data)
        .word(w.table + wave_table::length, static_cast<std::uint32_t>(w.encoding.frames.size()))
        .byte(w.table + wave_table::type, wave_table::type_adpcm)
        .byte(w.table + wave_table::flags, 0)
        .word(w.table + wave_table::loop, loop_at)
        .word(w.table + wave_table::codebook, codebook);
    return w;
}

std::vector<std::int16_t> played(std::span<const std::int16_t> data, std::optional<Loop> loop, std::size_t count) {
    std::vector<std::int16_t> out;
    std::size_t at = 0;
    std::int32_t passes = loop ? loop->count : 0;
    // A loop that ends at or before its start is ignored, and the data play straight through.
    const bool loops = loop && loop->end > loop->start;
    while (out.size() < count) {
        // The end is tested before a sample is output, so the sample at the end is not part of the
        // loop. With a loop from 1 to 3 and a count of 1, four samples play as 0 1 2 1 2 3, then
        // zeros. A negative count is never used up.
        if (loops && at == loop->end && passes != 0) {
            at = loop->start;
            if (passes > 0) {
                --passes;
            }
        }
        out.push_back(at < data.size() ? data[at] : std::int16_t {0});
        ++at;
    }
    return out;
}

std::vector<std::int16_t> test_signal(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(-600, 600);
    std::vector<std::int16_t> s(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double phase = 0.002 * static_cast<double>(i * i) + 0.05 * static_cast<double>(i);
        s[i] = static_cast<std::int16_t>(std::lround(9000.0 * std::sin(phase)) + noise(random));
    }
    return s;
}

// ---- The fixture ----------------------------------------------------------------------

namespace {

nucleon::RspMicrocode* audio_microcode(const nucleon::OSTask* task) {
    std::uint32_t type;
    std::memcpy(&type, task, sizeof type);
    return type == 2 ? rsp::aspMain : nullptr;
}

} // namespace

void SynthTest::SetUp() {
    TranslatedTest::SetUp();
    image.f64(time_scale_word, us_per_second).f64(client_time_scale_word, us_per_second);
    audiotools::write_synth_data(rdram);
    talvex::store_rsp_microcode_getter({audio_microcode});
}

void SynthTest::TearDown() {
    // The getter is held outside the fixture, so it is taken away before the base class tears
    // down.
    talvex::store_rsp_microcode_getter({});
    TranslatedTest::TearDown();
}

void SynthTest::fake_dma() {
    fake_indirect(address_of::audio_dma_new, [](std::uint8_t*, cpu_context* ctx) { ret_u32(ctx, address_of::audio_dma_request); });
    // Shared, so that copies of the lambda advance the same cursor.
    auto cursor = std::make_shared<std::uint32_t>(staging);
    fake_indirect(address_of::audio_dma_request, [this, cursor](std::uint8_t* rdram, cpu_context* ctx) {
        const std::uint32_t from = a0(ctx);
        const std::int32_t length = static_cast<std::int32_t>(a1(ctx));
        dma_requests.push_back({from, length});
        // The low bits are read when the request comes, so a test can change them between two
        // requests. With low bits 3 and 10 bytes asked for, the first block starts at staging + 3
        // and the next at staging + 19.
        const std::uint32_t to = ((*cursor + 15u) & ~15u) + (dma_low_bits & 7u);
        for (std::int32_t i = 0; i < length; ++i) {
            store_u8(rdram, to + static_cast<std::uint32_t>(i), load_u8(rdram, from + static_cast<std::uint32_t>(i)));
        }
        *cursor = to + static_cast<std::uint32_t>(std::max(length, 0));
        ret_u32(ctx, physical(to));
    });
}

std::vector<std::uint32_t> SynthTest::queued_events(std::uint32_t pv) const {
    std::vector<std::uint32_t> out;
    for (std::uint32_t e = image.read_word(pv + physical_voice::envelope_mixer + envelope_mixer::event_list); e != 0;
         e = image.read_word(e + param_event::next)) {
        out.push_back(e);
    }
    return out;
}

std::uint32_t SynthTest::create(
    std::uint32_t voices, std::uint32_t updates, std::uint32_t rate, std::uint8_t effect_type, std::uint32_t heap_size) {
    // synth_open works with the heap and the DMA callback named in the configuration, so both must
    // be ready before it. Another call starts the staging area over.
    fake_dma();
    call(audio_heap_init, harness::Args().arg(heap_record).arg(heap_block).arg(heap_size));
    image.words(config, {voices, voices, updates, 1, address_of::audio_dma_new, heap_record, rate, 0, custom_effect_table})
        .byte(config + synth_config::effect_type, effect_type);
    call(synth_open, harness::Args().arg(globals).arg(config));
    return globals;
}

std::uint32_t SynthTest::physical_voice_at(std::uint32_t driver, std::uint32_t i) const {
    // The auxiliary bus's sources are the voices' envelope mixers in order.
    const std::uint32_t aux = image.read_word(driver + synth_driver::aux_buses);
    // The array holds addresses inside the voices, so the mixer's offset is taken off to reach the
    // voice. The index is not checked against the voice count.
    return image.read_word(image.read_word(aux + bus::sources) + 4 * i) - physical_voice::envelope_mixer;
}

std::vector<std::string> SynthTest::commands(std::uint32_t from, std::uint32_t to) const {
    std::vector<std::string> out;
    for (std::uint32_t a = from; a < to; a += 8) {
        out.push_back(command(image.read_word(a), image.read_word(a + 4)));
    }
    return out;
}

void SynthTest::render(std::uint32_t list, std::uint32_t bytes) {
    // Garbage in the sample area (the task runner copies the data there),
    // so that every sample a test reads was written by the list.
    audiotools::AudioMicrocodeData data;
    for (std::uint32_t a = audiotools::dmem_sample_area; a < audiotools::AudioMicrocodeData::size; a += 2) {
        data.set_u16(a, 0x5A5A);
    }
    data.place(rdram, ucode_data);
    // The address of the microcode itself can be 0, as the getter chooses by the task's type.
    const nucleon::OSTask* task = audiotools::write_audio_task(
        rdram, task_record, {.ucode = 0, .ucode_data = ucode_data, .list = physical(list), .list_bytes = bytes});
    // A failed assertion leaves render but not the test that called it.
    ASSERT_TRUE(talvex::run_rsp_task(rdram, task));
}

std::vector<std::int16_t> SynthTest::dmem_samples_at(std::uint32_t offset, std::size_t count) const {
    return audiotools::dmem_samples(audiotools::dmem_sample_area + offset, count);
}

} // namespace audio_test
