#pragma once
// Shared set-up of the synthesizer's tests: scratch guest memory, the game's
// time constants and the synthesizer's read-only data (audiotools), the
// audio manager's DMA routines as stand-ins, a synthesizer made by
// synth_open, wave tables
// (raw 16-bit and ADPCM, with loop and codebook records) and command lists
// run through the real audio microcode.
//
//   create(2, 8);                               // two physical voices, 8 events
//   const WaveTables::Adpcm w = waves.adpcm(signal, Loop {16, 80, -1});
//   ... build a list ...
//   render(list_address, bytes);                // aspMain over the list
//   EXPECT_EQ(dmem_samples_at(offset, n), expected);

#include "harness/harness.h"

#include "audiotools/adpcm_encoder.h"
#include "translated/game/audio.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace audio_test {

// Scratch guest memory.
inline constexpr std::uint32_t heap_record = 0x80200000u;
inline constexpr std::uint32_t heap_block = 0x80200100u;
inline constexpr std::uint32_t heap_block_size = 0x20000u;
inline constexpr std::uint32_t globals = 0x80230000u;
inline constexpr std::uint32_t config = 0x80230100u;
inline constexpr std::uint32_t list_address = 0x80240000u; // room for 4096 commands
inline constexpr std::uint32_t count_word = 0x80250000u;
inline constexpr std::uint32_t output_buffer = 0x80251000u;
inline constexpr std::uint32_t staging = 0x80260000u; // where the DMA stand-in puts the bytes it serves
inline constexpr std::uint32_t wave_area = 0x802A0000u;
inline constexpr std::uint32_t ucode_data = 0x802F0000u;
inline constexpr std::uint32_t task_record = 0x802F1000u;

// The game's constants as the tests give them: microseconds in one second.
inline constexpr double us_per_second = 1'000'000.0;

inline constexpr std::uint32_t physical(std::uint32_t address) {
    return address & 0x1FFFFFFFu;
}

// One command as text, "w0 w1" in hex, for readable list comparisons.
std::string command(std::uint32_t w0, std::uint32_t w1);

struct Loop {
    std::uint32_t start;
    std::uint32_t end;
    std::int32_t count;
};

// Wave tables in guest memory, one after another from `at`: the sample data,
// the 20-byte table, its loop record (ADPCM: with the decoder state at the
// loop start) and, for ADPCM, its codebook record (order 2).
class WaveTables {
public:
    explicit WaveTables(harness::GuestImage& image, std::uint32_t at = wave_area) : image_(image), next_(at) {}

    std::uint32_t raw16(std::span<const std::int16_t> samples, std::optional<Loop> loop = {});

    struct Adpcm {
        std::uint32_t table;
        audiotools::AdpcmEncoding encoding;
    };
    Adpcm adpcm(std::span<const std::int16_t> samples, std::optional<Loop> loop = {},
        const audiotools::AdpcmEncoder& encoder = audiotools::AdpcmEncoder());

private:
    std::uint32_t take(std::uint32_t bytes);

    harness::GuestImage& image_;
    std::uint32_t next_;
};

// What a sample loader plays of `data` (raw samples or the ADPCM decoding):
// from the start to the loop end, back to the loop start while passes are
// left (a count of -1 for ever), then on to the end and zeros after it.
std::vector<std::int16_t> played(std::span<const std::int16_t> data, std::optional<Loop> loop, std::size_t count);

// A signal whose neighbouring samples differ: a sweep with some noise.
std::vector<std::int16_t> test_signal(std::size_t count, unsigned seed = 1);

class SynthTest : public harness::TranslatedTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The audio manager's DMA-new callback and DMA routine: the routine
    // copies the bytes asked for into a fresh place of the staging area
    // whose address has `dma_low_bits` as its low three bits, and returns
    // its physical address.
    void fake_dma();
    std::uint32_t dma_low_bits = 0;
    struct DmaRequest {
        std::uint32_t address;
        std::int32_t length;
    };
    std::vector<DmaRequest> dma_requests;

    // The events queued on a physical voice's envelope mixer, in order.
    std::vector<std::uint32_t> queued_events(std::uint32_t pv) const;

    // The heap over the scratch block, a configuration and synth_open with
    // the scratch globals (the driver record); fakes DMA.
    std::uint32_t create(std::uint32_t voices, std::uint32_t updates, std::uint32_t rate = 22050, std::uint8_t effect_type = 0,
        std::uint32_t heap_size = heap_block_size);
    // The configuration's table for effect type 6.
    std::uint32_t custom_effect_table = 0;
    std::uint32_t physical_voice_at(std::uint32_t driver, std::uint32_t i) const;

    // The commands in [from, to) as text.
    std::vector<std::string> commands(std::uint32_t from, std::uint32_t to) const;

    // Runs the list through aspMain as the task runner does (the fixture
    // microcode data with garbage in the sample area, the list's physical
    // address); asserts it ran to its end.
    void render(std::uint32_t list, std::uint32_t bytes);
    // Samples of the data memory at a buffer offset after render.
    std::vector<std::int16_t> dmem_samples_at(std::uint32_t offset, std::size_t count) const;
};

} // namespace audio_test
