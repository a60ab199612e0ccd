// The sample loader: the commands of its pulls, and their result in the
// data memory when the real audio microcode runs them, across loop points
// and pull boundaries.
#include "audio/synth_fixture.h"

#include "translated/game/routines.h"

#include <algorithm>
#include <numeric>
#include <span>

namespace audio_test {
namespace {

using harness::Args;
using namespace korvalis::game::audio;
namespace sl = sample_loader;
namespace address_of = korvalis::address_of;

// These tests run the translated loader on a record in emulated memory and check what it leaves
// there: the record's fields, the command list, the recorded DMA requests and the samples in data
// memory. Each one builds a wave table, hands it to the loader with set_table, and may overwrite
// fields to begin in mid-stream. A pull then writes commands to the scratch list, and render runs
// them through the microcode. Only after that render do the samples exist to compare. SetUp must
// come first, as it gives the loader its state blocks and its DMA routine.
class LoaderTest : public SynthTest {
protected:
    static constexpr std::uint32_t loader = 0x80233000u;
    static constexpr std::uint32_t pos_word = 0x80233100u;

    void SetUp() override {
        SynthTest::SetUp();
        fake_dma();
        call(audio_heap_init, Args().arg(heap_record).arg(heap_block).arg(heap_block_size));
        // The heap has to be ready by now because loader_init takes its two state blocks from it.
        // The routine passed here is the one that hands out the DMA callback; what the record
        // keeps is the callback, audio_dma_request.
        call(loader_init, Args().arg(loader).arg(address_of::audio_dma_new).arg(heap_record));
    }

    void set_table(std::uint32_t table) { call(loader_param, Args().arg(loader).arg(parameter_id::set_wave_table).arg(table)); }
    std::uint32_t field(std::uint32_t offset) { return image.read_word(loader + offset); }
    void set_field(std::uint32_t offset, std::uint32_t value) { image.word(loader + offset, value); }

    // Pulls n samples through the loader's installed pull with the position
    // starting at `start`; the commands go to the scratch list.
    std::uint32_t pull(std::int32_t n, std::uint16_t start) {
        // This halfword goes both ways: the pull reads it as the data memory address to fill and
        // writes back where the samples really start.
        image.half(pos_word, start);
        // The call goes through the record's own pull field, so one helper serves raw and ADPCM
        // tables. The result is the address after the last command, so subtracting list_address
        // gives the list's length in bytes.
        return call_at(field(synth_filter::pull), Args().arg(loader).arg(pos_word).arg(n).arg(0u).arg(list_address)).v0_u32();
    }
    std::uint32_t position() { return image.read_half(pos_word); }
};

TEST_F(LoaderTest, InitTakesTheStateBlocksAndTheDmaRoutine) {
    EXPECT_EQ(field(synth_filter::pull), address_of::adpcm_pull);
    EXPECT_EQ(field(synth_filter::param), address_of::loader_param);
    EXPECT_EQ(field(synth_filter::type), filter_type::loader);
    EXPECT_EQ(field(sl::decoder_state), heap_block);
    // The second block follows the first directly, which makes each state block 32 bytes.
    EXPECT_EQ(field(sl::loop_state), heap_block + 32);
    EXPECT_EQ(field(sl::dma), address_of::audio_dma_request);
    EXPECT_EQ(field(sl::first), 1u);
    EXPECT_EQ(field(sl::wave_table), 0u);
}

TEST_F(LoaderTest, RawPullWith100BytesLeftLoadsThemAndClearsTheRest) {
    WaveTables waves(image);
    const std::vector<std::int16_t> data = test_signal(100);
    const std::uint32_t table = waves.raw16(data);
    set_table(table);
    const std::uint32_t base = image.read_word(table + wave_table::base);
    // Sample 50 of 16-bit data lies 100 bytes in, so the two fields must be set together to agree.
    // Of the table's 200 bytes, 100 remain.
    set_field(sl::sample, 50);
    set_field(sl::read_address, base + 100);

    const std::uint32_t end = pull(160, 0);
    // The load is rounded up from 100 to 104 bytes, a multiple of 8. The clear starts at byte 100
    // (0x64) and covers 320 - 100 = 220 bytes, so it must follow the load to wipe the 4 excess
    // bytes as well.
    EXPECT_EQ(commands(list_address, end),
        (std::vector<std::string> {command(0x08000000, 104), command(0x04000000, physical(staging)), command(0x02000064, 220)}));
    ASSERT_EQ(dma_requests.size(), 1u);
    EXPECT_EQ(dma_requests[0].address, base + 100);
    EXPECT_EQ(dma_requests[0].length, 100);
    // Both fields advance by the whole pull, not by what was loaded: 50 + 160 = 210 samples and
    // 100 + 320 = 420 bytes, beyond the table's end.
    EXPECT_EQ(field(sl::sample), 210u);
    EXPECT_EQ(field(sl::read_address), base + 420);

    render(list_address, end - list_address);
    std::vector<std::int16_t> expected(data.begin() + 50, data.end());
    expected.resize(160, 0);
    EXPECT_EQ(dmem_samples_at(0, 160), expected);
}

TEST_F(LoaderTest, ATenSampleLoopPulledFor160IsOneRunAndFifteenMore) {
    WaveTables waves(image);
    const std::vector<std::int16_t> data = test_signal(40);
    const std::uint32_t table = waves.raw16(data, Loop {10, 20, -1});
    set_table(table);
    set_field(sl::sample, 10);
    set_field(sl::read_address, image.read_word(table + wave_table::base) + 20);

    const std::uint32_t end = pull(160, 0);
    // Each run of the loop is 10 samples, or 20 bytes, and has its own request: 160 / 10 = 16.
    EXPECT_EQ(dma_requests.size(), 16u);
    for (const DmaRequest& r : dma_requests) {
        EXPECT_EQ(r.length, 20);
    }
    // The pull ends exactly on the loop end and stays there; the jump back to 10 is left to the
    // next pull.
    EXPECT_EQ(field(sl::sample), 20u) << "loop start + 10";
    EXPECT_EQ(static_cast<std::int32_t>(field(sl::loop_count)), -1);

    render(list_address, end - list_address);
    std::vector<std::int16_t> expected;
    for (int run = 0; run < 16; ++run) {
        expected.insert(expected.end(), data.begin() + 10, data.begin() + 20);
    }
    EXPECT_EQ(dmem_samples_at(position(), 160), expected);
}

TEST_F(LoaderTest, DmaLowBitsLengthenTheLoadAndMoveThePosition) {
    WaveTables waves(image);
    const std::vector<std::int16_t> data = test_signal(10);
    const std::uint32_t table = waves.raw16(data);
    for (const std::uint32_t low_bits : {0u, 6u}) {
        SCOPED_TRACE(low_bits);
        dma_low_bits = low_bits;
        // Setting the table again returns the loader to its first sample, so both rounds expect
        // the same ten samples.
        set_table(table);
        const std::uint32_t end = pull(10, 0x40);
        const std::uint32_t expected_count = low_bits == 0 ? 24 : 32; // 20 bytes, or 26 from the unit below
        // Two commands of 8 bytes each: the words at 0 and 4 hold the buffer address and count,
        // the word at 12 the memory address.
        ASSERT_EQ(end - list_address, 16u);
        EXPECT_EQ(image.read_word(list_address), 0x08000040u);
        EXPECT_EQ(image.read_word(list_address + 4), expected_count);
        EXPECT_EQ(image.read_word(list_address + 12) & 7u, 0u) << "loaded from the 8-byte unit below the data";
        // With low bits 6 the wanted data starts 6 bytes into the loaded unit, so the position
        // becomes 0x46.
        EXPECT_EQ(position(), 0x40 + low_bits);
        render(list_address, end - list_address);
        EXPECT_EQ(dmem_samples_at(position(), 10), data);
    }
}

TEST_F(LoaderTest, AdpcmPullFinishingAFrameLoadsNothingAndStillDecodes) {
    WaveTables waves(image);
    const WaveTables::Adpcm w = waves.adpcm(test_signal(64));
    set_table(w.table);
    const std::uint32_t base = image.read_word(w.table + wave_table::base);
    // The state of a loader 5 samples into its first frame: that frame's 9 bytes are already read,
    // hence base + 9, and its 11 remaining samples are exactly the pull.
    set_field(sl::last_sample, 5);
    set_field(sl::sample, 5);
    set_field(sl::first, 0);
    set_field(sl::read_address, base + 9);

    const std::uint32_t end = pull(11, 0x140);
    const std::uint32_t codebook = image.read_word(w.table + wave_table::codebook);
    EXPECT_EQ(commands(list_address, end),
        (std::vector<std::string> {command(0x0B000000 | static_cast<std::uint32_t>(2 * w.encoding.codebook.size()), physical(codebook + 8)),
            command(0x08000000, 0x01400000), command(0x01000000, physical(field(sl::decoder_state)))}))
        << "no load; a decode of 0 samples";
    EXPECT_TRUE(dma_requests.empty());
    // The samples wanted start 5 into the frame, which is 10 bytes after the buffer's start.
    EXPECT_EQ(position(), 0x140u + 10);
    // 5 + 11 = 16 completes the frame, so the offset within a frame wraps to 0.
    EXPECT_EQ(field(sl::last_sample), 0u);
    EXPECT_EQ(field(sl::sample), 16u);
}

TEST_F(LoaderTest, SettingAnAdpcmTableCutsItsLengthToWholeFrames) {
    WaveTables waves(image);
    const WaveTables::Adpcm w = waves.adpcm(test_signal(200), Loop {20, 100, 3});
    // The length is changed before the table is set because the cut happens then: 100 bytes hold
    // 11 frames of 9, so 99 remain.
    image.word(w.table + wave_table::length, 100);
    set_table(w.table);
    EXPECT_EQ(image.read_word(w.table + wave_table::length), 99u);
    EXPECT_EQ(field(sl::codebook_size), static_cast<std::uint32_t>(2 * w.encoding.codebook.size()));
    EXPECT_EQ(field(sl::loop_start), 20u);
    EXPECT_EQ(field(sl::loop_end), 100u);
    EXPECT_EQ(field(sl::loop_count), 3u);
    const std::uint32_t loop = image.read_word(w.table + wave_table::loop);
    // The loop's decoder state is copied into the loader's own block.
    EXPECT_EQ(image.read_bytes(field(sl::loop_state), 32), image.read_bytes(loop + loop_record::state, 32));
}

TEST_F(LoaderTest, ResetGoesBackToTheStartAndRestoresTheLoopCount) {
    WaveTables waves(image);
    const std::uint32_t table = waves.raw16(test_signal(40), Loop {10, 20, 2});
    set_table(table);
    // A pull much longer than the loop uses up both passes, so the reset has a count to restore.
    pull(100, 0);
    ASSERT_EQ(field(sl::loop_count), 0u);
    // These two are set by hand to values the reset must undo; otherwise their checks could pass
    // without it doing anything.
    set_field(sl::first, 0);
    set_field(sl::last_sample, 3);
    call(loader_param, Args().arg(loader).arg(parameter_id::reset).arg(0u));
    EXPECT_EQ(field(sl::sample), 0u);
    EXPECT_EQ(field(sl::read_address), image.read_word(table + wave_table::base));
    EXPECT_EQ(field(sl::loop_count), 2u);
    EXPECT_EQ(field(sl::first), 1u);
    EXPECT_EQ(field(sl::last_sample), 0u);
}

// Pull after pull through the microcode: the samples in the data memory are
// the table's (raw) or the encoder's decoding (ADPCM), looped as the loop
// record says. A loop whose end is not after its start plays as no loop.
// Loops shorter than a pull jump back several times in one pull; with short
// ADPCM loops a run's decode once overwrote the previous run's last samples.
// (Whether a pull loops is decided at its start: a pull longer than a loop
// with passes left jumps back as often as it needs. The finite loops here
// are longer than any pull.)
TEST_F(LoaderTest, PulledSamplesFollowTheTableAcrossLoopsAndPulls) {
    const struct Case {
        const char* name;
        bool adpcm;
        std::optional<Loop> loop;
        std::uint32_t low_bits;
        // The count expected after all the pulls: finite loops are used up, while -1 stays, even
        // where the loop is ignored.
        std::int32_t final_count;
    } cases[] = {
        {"raw, no loop", false, std::nullopt, 0, 0},
        {"raw, loop for ever", false, Loop {50, 130, -1}, 6, -1},
        {"raw, two passes", false, Loop {50, 130, 2}, 2, 0},
        {"raw, one-sample loop", false, Loop {0, 1, -1}, 4, -1},
        {"raw, loop end at its start", false, Loop {100, 100, -1}, 0, -1},
        {"raw, loop end before its start", false, Loop {120, 60, -1}, 2, -1},
        {"adpcm, no loop", true, std::nullopt, 1, 0},
        {"adpcm, loop for ever", true, Loop {20, 100, -1}, 3, -1},
        {"adpcm, two passes from a frame start", true, Loop {32, 208, 2}, 0, 0},
        {"adpcm, two-sample loop", true, Loop {7, 9, -1}, 5, -1},
        {"adpcm, loop end at its start", true, Loop {64, 64, -1}, 0, -1},
    };
    const std::int32_t pulls[] = {37, 160, 64, 11, 160, 5, 96, 160};
    // The pulls add up to 693 samples, more than twice the signal, so cases without a loop also
    // run past the end of their data.
    const std::size_t total = std::accumulate(std::begin(pulls), std::end(pulls), std::size_t {0});
    const std::vector<std::int16_t> signal = test_signal(300);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WaveTables waves(image);
        dma_low_bits = c.low_bits;
        std::vector<std::int16_t> data = signal;
        if (c.adpcm) {
            const WaveTables::Adpcm w = waves.adpcm(signal, c.loop);
            set_table(w.table);
            // ADPCM loses detail, so the decoded samples are compared with the encoder's
            // reconstruction and not with the signal.
            data = w.encoding.reconstruction;
        } else {
            set_table(waves.raw16(signal, c.loop));
        }
        call(loader_param, Args().arg(loader).arg(parameter_id::reset).arg(0u));
        const std::vector<std::int16_t> expected = played(data, c.loop, total);
        std::size_t at = 0;
        for (const std::int32_t n : pulls) {
            SCOPED_TRACE(at);
            const std::uint32_t end = pull(n, 0x140);
            // Each list is run before the next pull, which writes over the same scratch list.
            // ADPCM decoding also continues from the state the previous run left in memory.
            render(list_address, end - list_address);
            const std::vector<std::int16_t> got = dmem_samples_at(position(), static_cast<std::size_t>(n));
            const auto want = std::span(expected).subspan(at, static_cast<std::size_t>(n));
            // Looking for the first difference lets a failure name one sample, counted from the
            // start of playback.
            const auto differ = std::mismatch(got.begin(), got.end(), want.begin());
            ASSERT_TRUE(differ.first == got.end()) << "sample " << at + static_cast<std::size_t>(differ.first - got.begin()) << " is "
                                                   << *differ.first << ", not " << *differ.second;
            at += static_cast<std::size_t>(n);
        }
        EXPECT_EQ(static_cast<std::int32_t>(field(sl::loop_count)), c.final_count);
    }
}

} // namespace
} // namespace audio_test
