// The sound driver's life and bank loading: start and stop, the
// configuration record, the size a bank needs, the load from the ROM through
// the driver's file layer (stored and DEFLATE data) and the layout of every
// table, refused headers, short reads and unloading.
#include "audio/driver_fixture.h"

#include "translated/game/routines.h"

#include "audiotools/driver_data.h"
#include "romtools/rom_builder.h"
#include "talvex/game_registry.h"

#include <gtest/gtest.h>

namespace driver_test {
namespace {

using harness::Args;
using harness::Lines;
using namespace korvalis::game::audio;
namespace address_of = korvalis::address_of;
namespace dc = driver_config;

// Guest address where the fake error callback is placed.
constexpr std::uint32_t error_callback_vram = 0x80400400u;

// Adds an error callback that records its arguments and the rounding rule that the layout test
// applies to its expected addresses.
class DriverBankTest : public DriverTest {
protected:
    // A recording error callback, installed with the argument 77.
    harness::Fake& record_errors() {
        // Two arguments are recorded per call: the 77 given at installation comes back first,
        // followed by the error number, so a report of error 2 reads {77, 2}.
        harness::Fake& errors = fake_routine("error", error_callback_vram, 2);
        call(driver_set_error_callback, Args().arg(error_callback_vram).arg(77));
        return errors;
    }
    // Rounds x up to a multiple of m, leaving exact multiples alone: 5 with m = 4 gives 8 / 4 * 4
    // = 8, and 8 gives 11 / 4 * 4 = 8. m must not be zero.
    std::uint32_t round_up(std::uint32_t x, std::uint32_t m) { return (x + m - 1) / m * m; }
};

// Start makes the tick source ready but leaves tick_running at 0; the load tests below see it
// become 1 once a bank is in. A second start changes nothing and returns 0.
TEST_F(DriverBankTest, StartOpensTheTickSourceHaltedAndStopClosesIt) {
    EXPECT_EQ(call(driver_start).v0_u32(), 1u);
    EXPECT_EQ(image.read_word(driver_active), 1u);
    EXPECT_EQ(image.read_word(tick_source_ready), 1u);
    EXPECT_EQ(image.read_word(tick_running), 0u);
    EXPECT_EQ(call(driver_start).v0_u32(), 0u) << "already active";
    EXPECT_EQ(call(driver_is_active).v0_u32(), 1u);
    call(driver_stop, Args().arg(0));
    EXPECT_EQ(image.read_word(driver_active), 0u);
    EXPECT_EQ(image.read_word(tick_source_ready), 0u) << "closed because it was open";
    EXPECT_EQ(call(driver_is_active).v0_u32(), 0u);
}

TEST_F(DriverBankTest, TheConfigurationRecordTakesTheFlaggedWordsOnly) {
    constexpr std::uint32_t record = scratch;
    call(driver_get_config, Args().arg(record));
    // Reading the configuration clears the flags, so a record passed back unchanged selects no
    // word.
    EXPECT_EQ(image.read_word(record + dc::flags), 0u);
    EXPECT_EQ(image.read_word(record + dc::channel_count), 12u);
    // configure() does not write this word, so it still has the default from write_driver_data,
    // while the 12 channels above come from the fixture's configuration.
    EXPECT_EQ(image.read_word(record + dc::dma_buffer_count), audiotools::DriverDefaults().dma_buffer_count);
    // Audio start-up's change: flags 0x115F, six words changed, two written back.
    image.word(record + dc::flags, 0x115F)
        .word(record + dc::dma_buffer_count, 32)
        .word(record + dc::dma_message_count, 64)
        .word(record + dc::extra_samples, 160)
        .word(record + dc::synth_update_count, 88)
        .word(record + dc::channel_count, 48)
        .word(record + dc::channel_list_len, 32)
        .word(record + dc::instance_count, 99) // flag 0x0080 is not set
        .word(record + dc::voice_count, 99);   // nor 0x0020
    // 0x115F has eight bits set, 0x1000, 0x0100, 0x0040, 0x0010 and the low four, one for each
    // word to be taken. Bits 0x0080 and 0x0020 are clear, so the two 99s must be ignored.
    call(driver_set_config, Args().arg(record));
    EXPECT_EQ(image.read_word(dc::global(dc::dma_buffer_count)), 32u);
    EXPECT_EQ(image.read_word(dc::global(dc::dma_message_count)), 64u);
    EXPECT_EQ(image.read_word(dc::global(dc::extra_samples)), 160u);
    EXPECT_EQ(image.read_word(dc::global(dc::synth_update_count)), 88u);
    EXPECT_EQ(image.read_word(dc::global(dc::channel_count)), 48u);
    EXPECT_EQ(image.read_word(dc::global(dc::channel_list_len)), 32u);
    // The 8 and 4 are the values configure({}) put there in SetUp; 99 would show that an unflagged
    // word had been copied.
    EXPECT_EQ(image.read_word(dc::global(dc::instance_count)), 8u);
    EXPECT_EQ(image.read_word(dc::global(dc::voice_count)), 4u);
}

// 16 instances, 48 channels, 24 voices, no hooks, lists of 32, no work
// buffers, no stack, 1000 bytes of data: 8 + 1000 + 384 + 3840 + 480 + 16 x 32.
TEST_F(DriverBankTest, TheSizeOfABankFollowsTheConfiguration) {
    // With no hooks, work buffers or stacks, the total depends on the data, the three record
    // tables and the channel lists alone, which keeps the sum easy to follow.
    configure({.instances = 16, .channels = 48, .voices = 24, .hooks = 0, .list_length = 32, .buf_a = 0, .buf_b = 0, .stack_words = 0});
    std::vector<std::uint8_t> file = small_bank().file();
    // The length is a big-endian word, patched byte by byte: 1000 is 0x03E8, so the last two bytes
    // become 0x03 and 0xE8. The bank is not loaded here, so the real data need not be that long.
    file[bank_header::data_length] = 0;
    file[bank_header::data_length + 1] = 0;
    file[bank_header::data_length + 2] = 1000 >> 8;
    file[bank_header::data_length + 3] = 1000 & 0xFF;
    talvex::set_rom(romtools::RomBuilder().rom_bytes(bank_rom, file).size(bank_rom + 0x1000).build().bytes);
    open_rom_reads();
    EXPECT_EQ(call(driver_bank_size, Args().arg(bank_rom)).v0_u32(), 6224u);
    // Sizing stores running sums in the state record: 8 + 1000 = 1008, then 16 instances of 24
    // bytes give 1392, 48 channels of 80 give 5232 and 24 voices of 20 give 5712. The lists add 16
    // x 32 = 512 for the total of 6224.
    EXPECT_EQ(image.read_word(driver_state_record + driver_state::instances), 1008u) << "offsets until a load";
    EXPECT_EQ(image.read_word(driver_state_record + driver_state::channels), 1392u);
    EXPECT_EQ(image.read_word(driver_state_record + driver_state::voices), 5232u);
    EXPECT_EQ(image.read_word(driver_state_record + driver_state::event_hooks), 5712u);
    // A ROM offset of 0 means no bank, and the size is 0.
    EXPECT_EQ(call(driver_bank_size, Args().arg(0)).v0_u32(), 0u);
}

// Every table laid out after the data in order, each start where the layout
// rule puts it (work buffers and lists rounded to 4), in a block that starts
// off a multiple of 8.
TEST_F(DriverBankTest, TheLoadPlacesTheDataAndLaysOutEveryTable) {
    // Buffer and list sizes of 5, 3 and 3 are not multiples of 4, so a missing rounding step would
    // move the addresses that follow.
    const TestConfig config {
        .instances = 3, .channels = 5, .voices = 3, .hooks = 2, .list_length = 3, .buf_a = 5, .buf_b = 3, .stack_words = 2};
    configure(config);
    const audiotools::SoundBankBuilder bank = small_bank();
    const std::vector<std::uint8_t> data = bank.data();
    const std::vector<std::uint8_t> file = bank.file();
    talvex::set_rom(romtools::RomBuilder().rom_bytes(bank_rom, file).size(bank_rom + 0x1000).build().bytes);
    open_rom_reads();
    call(driver_start);
    const std::uint32_t size = call(driver_bank_size, Args().arg(bank_rom)).v0_u32();
    // Starting 3 bytes past an aligned address makes the driver align the data itself.
    const std::uint32_t block = bank_block + 3;
    // The marker byte 0xEE covers the block and 64 bytes beyond it, so both the clearing of the
    // block and a write past its end can be seen.
    image.fill(block, size + 64, 0xEE);
    ASSERT_EQ(call(driver_load_bank, Args().arg(bank_rom).arg(block).arg(size)).v0_u32(), 1u);

    // The first multiple of 8 at or after bank_block + 3. The 5 bytes skipped come out of the 8
    // extra bytes that the size includes.
    const std::uint32_t base = bank_block + 8;
    EXPECT_EQ(image.read_word(bank_info_copy + bank_info::data), base);
    EXPECT_EQ(image.read_bytes(base, static_cast<std::uint32_t>(data.size())), data);
    // This byte lies before the aligned data, so nothing but the clearing could have changed it
    // from 0xEE.
    EXPECT_EQ(image.read_byte(block), 0) << "the block is zeroed first";
    const std::uint32_t s = driver_state_record;
    // From here `at` walks through the block as the driver should have, and each stored pointer is
    // compared with it before it moves on.
    std::uint32_t at = base + static_cast<std::uint32_t>(data.size());
    EXPECT_EQ(image.read_word(s + driver_state::instances), at);
    at += 3 * sound_instance::size;
    EXPECT_EQ(image.read_word(s + driver_state::channels), at);
    const std::uint32_t channels = at;
    at += 5 * sound_channel::size;
    EXPECT_EQ(image.read_word(s + driver_state::voices), at);
    for (std::uint32_t v = 0; v < 3; ++v) {
        EXPECT_EQ(image.read_byte(at + driver_voice::size * v + driver_voice::one), 1);
        EXPECT_EQ(image.read_byte(at + driver_voice::size * v + driver_voice::synth_index), v);
    }
    at += 3 * driver_voice::size;
    EXPECT_EQ(image.read_word(s + driver_state::event_hooks), at);
    at += 2 * event_hook::size;
    // Each instance takes its three areas together before the next one begins. From a multiple of
    // 4, buffers of 5 and 3 bytes and a list of 3 use 8 + 4 + 4 = 16 bytes.
    for (std::uint32_t i = 0; i < 3; ++i) {
        const std::uint32_t inst = instance(i);
        EXPECT_EQ(image.read_word(inst + sound_instance::work_a), at) << i;
        at = round_up(at + 5, 4);
        EXPECT_EQ(image.read_word(inst + sound_instance::work_b), at) << i;
        at = round_up(at + 3, 4);
        EXPECT_EQ(image.read_word(inst + sound_instance::channel_list), at) << i;
        // Three empty list entries of 0xFF, then the padding byte, still 0 from the clearing.
        EXPECT_EQ(image.read_bytes(at, 4), (std::vector<std::uint8_t> {0xFF, 0xFF, 0xFF, 0}));
        at = round_up(at + 3, 4);
    }
    for (std::uint32_t c = 0; c < 5; ++c) {
        const std::uint32_t ch = channels + sound_channel::size * c;
        EXPECT_EQ(image.read_byte(ch + sound_channel::index), c);
        // Two stack words make 8 bytes, so the end of one channel's stack is the base of the next
        // one's.
        EXPECT_EQ(image.read_word(ch + sound_channel::stack_base), at) << c;
        at += 8;
        EXPECT_EQ(image.read_word(ch + sound_channel::stack_end), at) << c;
    }
    // bank_mem_used is the address just after the last table, not a count of bytes.
    EXPECT_EQ(image.read_word(bank_mem_used), at);
    EXPECT_LE(at, block + size) << "within the size driver_bank_size gave";
    EXPECT_EQ(image.read_byte(block + size), 0xEE) << "nothing past the block";

    // The state record keeps these counts as bytes, while the configuration holds them as words.
    EXPECT_EQ(state_byte(driver_state::voice_count), 3);
    EXPECT_EQ(state_byte(driver_state::channel_list_len), 3);
    EXPECT_EQ(state_byte(driver_state::channel_stack_words), 2);
    EXPECT_EQ(image.read_word(s + driver_state::clock), clock_ms);
    EXPECT_EQ(image.read_word(s + driver_state::bank_header), bank_header_copy);
    EXPECT_EQ(image.read_word(s + driver_state::bank_info), bank_info_copy);
    EXPECT_EQ(image.read_word(driver_state_ptr), driver_state_record);
    EXPECT_EQ(image.read_word(bank_loaded), 1u);
    EXPECT_EQ(image.read_word(tick_running), 1u);
    // Set-up of both channel types: the silent type's globals, the recording type's call.
    EXPECT_EQ(image.read_word(silent_state), s);
    EXPECT_EQ(image.read_word(silent_channels), channels);
    EXPECT_EQ(image.read_word(silent_instances), instance(0));
    EXPECT_EQ(image.read_byte(silent_channel_count), 5);
    EXPECT_EQ(type_calls, (Lines {"setup"}));
}

TEST_F(DriverBankTest, ABankLoadsAgainAfterAnUnload) {
    ASSERT_TRUE(load_bank());
    // An end address, so it can be compared after the reload because both loads use bank_block.
    const std::uint32_t used = image.read_word(bank_mem_used);
    call(driver_unload_bank);
    EXPECT_EQ(image.read_word(bank_loaded), 0u);
    EXPECT_EQ(image.read_word(tick_running), 0u);
    EXPECT_EQ(image.read_byte(command_types), command::stop_all) << "every sound stopped";
    EXPECT_EQ(call(driver_bank_loaded).v0_u32(), 0u);
    EXPECT_EQ(image.read_word(bank_mem), bank_block) << "memory the caller gave stays";
    // Drops the calls of the first load and the unload, so what is left belongs to the reload.
    type_calls.clear();
    ASSERT_TRUE(load_bank());
    EXPECT_EQ(image.read_word(bank_mem_used), used);
    EXPECT_EQ(image.read_word(tick_running), 1u);
    EXPECT_EQ(type_calls, (Lines {"setup"}));
    // Loading over a loaded bank unloads it first.
    type_calls.clear();
    ASSERT_TRUE(load_bank());
    // The order matters: the channel types are shut down for the old bank before they are set up
    // for the new one.
    EXPECT_EQ(type_calls, (Lines {"shutdown", "setup"}));
}

// Sizing and loading compare the header with separate magic words, so either can fail while the
// other passes. A wrong version stops both.
TEST_F(DriverBankTest, AWrongMagicOrVersionFailsWithoutAReport) {
    const harness::Fake& errors = record_errors();
    struct Case {
        const char* what;
        std::uint32_t sizing_magic, loading_magic, version;
        bool sized, loaded;
    };
    const std::uint32_t m = audiotools::sound_bank_magic;
    // Changing the driver's expected word to m + 1 makes the file's correct magic the mismatch.
    // Version 2 is the accepted one, so 3 is refused.
    for (const Case& c : {Case {"sizing magic", m + 1, m, 2, false, true}, Case {"loading magic", m, m + 1, 2, true, false},
             Case {"version", m, m, 3, false, false}}) {
        image.word(bank_magic_sizing, c.sizing_magic).word(bank_magic_loading, c.loading_magic);
        std::vector<std::uint8_t> file = small_bank().file();
        // The version is a big-endian word, so offset 3 is its low byte.
        file[bank_header::version + 3] = static_cast<std::uint8_t>(c.version);
        talvex::set_rom(romtools::RomBuilder().rom_bytes(bank_rom, file).size(bank_rom + 0x1000).build().bytes);
        open_rom_reads();
        call(driver_start);
        const std::uint32_t size = call(driver_bank_size, Args().arg(bank_rom)).v0_u32();
        EXPECT_EQ(size != 0, c.sized) << c.what;
        // The whole block is offered instead of the computed size, which is 0 in the cases where
        // sizing fails.
        EXPECT_EQ(call(driver_load_bank, Args().arg(bank_rom).arg(bank_block).arg(bank_block_size)).v0_u32(), c.loaded ? 1u : 0u) << c.what;
        EXPECT_EQ(image.read_word(bank_loaded), c.loaded ? 1u : 0u) << c.what;
        EXPECT_EQ(image.read_word(tick_running), c.loaded ? 1u : 0u) << c.what;
        // Clears the one case that loads, so the next starts with no bank and its bank_loaded
        // check means something.
        call(driver_unload_bank);
    }
    // A refused header is told by the return value alone, unlike a short read, which reaches the
    // callback.
    EXPECT_EQ(errors.calls(), 0u);
}

// load_bank installs the inflate callback before loading. The result is compared with the
// uncompressed data, so it covers the expansion as well as the ROM read.
TEST_F(DriverBankTest, ADeflateBankExpandsThroughTheDecompressionCallback) {
    const audiotools::SoundBankBuilder bank = small_bank();
    ASSERT_TRUE(load_bank(bank, audiotools::SoundBankBuilder::deflate));
    const std::vector<std::uint8_t> data = bank.data();
    EXPECT_EQ(image.read_bytes(image.read_word(bank_info_copy + bank_info::data), static_cast<std::uint32_t>(data.size())), data);
    EXPECT_EQ(image.read_word(bank_loaded), 1u);
}

// The steps of load_bank are written out here because load_bank would install the callback whose
// absence is tested.
TEST_F(DriverBankTest, WithoutADecompressionCallbackTheLoadFailsAndKeepsTheMemory) {
    const std::vector<std::uint8_t> file = small_bank().file(audiotools::SoundBankBuilder::deflate);
    talvex::set_rom(romtools::RomBuilder().rom_bytes(bank_rom, file).size(bank_rom + 0x1000).build().bytes);
    open_rom_reads();
    call(driver_start);
    const std::uint32_t size = call(driver_bank_size, Args().arg(bank_rom)).v0_u32();
    EXPECT_EQ(call(driver_load_bank, Args().arg(bank_rom).arg(bank_block).arg(size)).v0_u32(), 0u);
    // The failed load keeps the caller's block on record, although no bank counts as loaded.
    EXPECT_EQ(image.read_word(bank_mem), bank_block);
    EXPECT_EQ(image.read_word(bank_loaded), 0u);
}

// Before the audio manager exists the ROM read delivers nothing: the file
// layer reports it, and both the size and the load fail with error 2 rather
// than taking stale bytes for a bank.
TEST_F(DriverBankTest, ReadsBeforeTheAudioManagerExistsAreShortAndReported) {
    const harness::Fake& errors = record_errors();
    talvex::set_rom(romtools::RomBuilder().rom_bytes(bank_rom, small_bank().file()).size(bank_rom + 0x1000).build().bytes);
    // open_rom_reads is left out on purpose: without it the completion queue is not made and
    // audio_ready is not set.
    call(driver_start);
    // Stale bytes in the header copy that would pass the checks.
    image.words(bank_header_copy, {audiotools::sound_bank_magic, bank_version});
    EXPECT_EQ(call(driver_bank_size, Args().arg(bank_rom)).v0_u32(), 0u);
    EXPECT_EQ(call(driver_load_bank, Args().arg(bank_rom).arg(bank_block).arg(bank_block_size)).v0_u32(), 0u);
    EXPECT_EQ(image.read_word(bank_loaded), 0u);
    // One report from the sizing call and one from the load, each with the installed argument 77
    // and error 2.
    EXPECT_EQ(errors.arguments(), (std::vector<std::vector<std::uint32_t>> {{77, 2}, {77, 2}}));
}

// A block address of 0 leaves the memory to the driver. It marks the memory as its own, but
// bank_mem stays 0 and the load fails; freeing then clears the mark.
TEST_F(DriverBankTest, WithoutMemoryOfItsOwnTheDriverLoadsNothing) {
    call(driver_start);
    EXPECT_EQ(call(driver_load_bank, Args().arg(bank_rom).arg(0).arg(0x1000)).v0_u32(), 0u);
    EXPECT_EQ(image.read_word(bank_mem_owned), 1u);
    EXPECT_EQ(image.read_word(bank_mem), 0u);
    call(driver_free_bank_memory);
    EXPECT_EQ(image.read_word(bank_mem_owned), 0u);
}

TEST_F(DriverBankTest, StoppingTheDriverUnloadsItsBank) {
    ASSERT_TRUE(load_bank());
    // Forgets the "setup" of the load, so the list shows what the stop alone causes.
    type_calls.clear();
    call(driver_stop, Args().arg(1));
    EXPECT_EQ(image.read_word(bank_loaded), 0u);
    EXPECT_EQ(image.read_word(driver_active), 0u);
    EXPECT_EQ(type_calls, (Lines {"shutdown"}));
}

} // namespace
} // namespace driver_test
