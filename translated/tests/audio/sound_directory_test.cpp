// The sound directory and the stream loader over directory files from
// SoundDirectoryBuilder in the ROM, read through the driver's ROM file and
// the audio manager's real ROM reads (compressed parts through the
// decompression callback and the game's inflate).
#include "audio/driver_fixture.h"

#include "audiotools/sound_directory.h"
#include "translated/game/routines.h"

#include <gtest/gtest.h>

#include <vector>

namespace driver_test {
namespace {

using harness::Args;
using namespace korvalis::game::audio;
using audiotools::SoundDirectoryBuilder;

// Loads directory files built by SoundDirectoryBuilder from ROM and checks the table, the sizes,
// the placement in memory, the unloading and the failure paths. A test calls load() first, which
// brings in the bank and usually the table; the stream routines then read each sound's data and
// put its channel definitions in front of it. Two pieces of state are followed throughout. The
// definitions word of a table entry is zero while the sound is not resident and otherwise holds
// its address, and directory_file_uses shows whether a routine has given the ROM file back.
constexpr std::uint32_t sd_dir_rom = 0x200000u;
constexpr std::uint32_t sd_table_block = 0x80500000u;
constexpr std::uint32_t sd_load_block = 0x80510000u; // 8-aligned
// Only an address at which record_calls() captures the loader's error callbacks.
constexpr std::uint32_t sd_error_handler = 0x80408800u;

// One channel block of `total` bytes (at least 20): a header without markers
// and a stream of the rest.
std::vector<std::uint8_t> sd_raw_channel(std::uint32_t total) {
    std::vector<std::uint8_t> bytes(total, 0x5A);
    // The zeroed header gives a marker count of 0, so the stream follows the header directly. The
    // 0x5A filling remains only in the stream.
    std::fill(bytes.begin(), bytes.begin() + channel_header::size, 0);
    const std::uint32_t stream = total - channel_header::size;
    // The length is a big-endian word of which only the low two bytes are written. A total of 21
    // leaves a stream of 1 byte, stored as 0, 0, 0, 1; the stream must stay below 65536 bytes.
    bytes[channel_header::stream_length + 2] = static_cast<std::uint8_t>(stream >> 8);
    bytes[channel_header::stream_length + 3] = static_cast<std::uint8_t>(stream);
    return bytes;
}

// Fixture for the directory tests. load() has to run before the other helpers, since state() and
// the table entries mean nothing until the bank and the directory are in memory.
class SoundDirectoryTest : public DriverTest {
protected:
    // Loads the bank and puts `dir` in the ROM; loads the directory unless
    // told not to.
    void load(const SoundDirectoryBuilder& dir, std::uint8_t table_compression = 0, bool load_directory = true) {
        extra_rom = {{sd_dir_rom, dir.file(table_compression)}};
        ASSERT_TRUE(load_bank());
        // The decompression callback inflates with this block, so compressed tables and sounds
        // depend on it. One test clears the pointer to force a failure.
        image.word(audio_work_buffer, work_block).word(audio_work_size, work_block_size);
        if (load_directory) {
            // The loader returns the table's size in bytes, so a table of the wrong length stops
            // the test here.
            ASSERT_EQ(directory_load(), sound_entry::size * dir.sound_count());
        }
    }
    std::uint32_t state() const { return image.read_word(driver_state_ptr); }
    // A nonzero `keep` leaves the ROM file open after the load, until sound_directory_close.
    std::uint32_t directory_load(std::uint32_t keep = 0) {
        return call(sound_directory_load, Args().arg(state()).arg(sd_dir_rom).arg(keep).arg(sd_table_block)).v0_u32();
    }
    std::uint32_t entry(std::uint32_t id) const { return sd_table_block + sound_entry::size * id; }
    // Zero means not resident; otherwise this is the address the sound was loaded to.
    std::uint32_t resident(std::uint32_t id) const { return image.read_word(entry(id) + sound_entry::definitions); }
    std::int32_t uses() const { return image.read_s32(directory_file_uses); }
    std::uint32_t run(translated_func* routine, std::initializer_list<std::uint32_t> args) {
        Args a;
        for (const std::uint32_t v : args) {
            a.arg(v);
        }
        return call(routine, a).v0_u32();
    }
    // The codes the error callback received since watch_errors.
    std::vector<std::uint32_t> error_codes() {
        std::vector<std::uint32_t> codes;
        // recorded_ is null until watch_errors() has run, so that call must come first.
        for (const auto& c : *recorded_) {
            EXPECT_EQ(c.a[0], 77u) << "the callback's argument";
            codes.push_back(c.a[1]);
        }
        return codes;
    }
    void watch_errors() {
        // The pointer refers to the live record, so failures that happen later are seen by
        // error_codes(). The 77 is handed back as the callback's first argument, ahead of the
        // error code.
        recorded_ = &record_calls(sd_error_handler);
        call(sound_loader_set_error_callback, Args().arg(sd_error_handler).arg(77));
    }

private:
    std::vector<RecordedCall>* recorded_ = nullptr;
};

TEST_F(SoundDirectoryTest, TheTableLoadsAndIdsAreCheckedAgainstItsCount) {
    SoundDirectoryBuilder dir;
    for (int i = 0; i < 137; ++i) {
        dir.raw_sound(0, {});
    }
    // The table is left out at first so that sound_directory_size is checked on its own: it reads
    // the size from ROM and gives the file back.
    load(dir, SoundDirectoryBuilder::stored, false);
    EXPECT_EQ(run(sound_directory_size, {state(), sd_dir_rom}), 137u * sound_entry::size);
    EXPECT_EQ(uses(), 0);
    EXPECT_EQ(directory_load(), 137u * sound_entry::size);
    EXPECT_EQ(uses(), 0) << "not kept open";
    EXPECT_EQ(image.read_word(bank_header_copy + bank_header::sound_table), sd_table_block);
    EXPECT_EQ(run(::sound_count, {}), 137u);
    // 136 is the last id of 137. 0xFFFFFFFF must fail as well, which a signed comparison against
    // the count alone would let through.
    for (const auto& [id, in] : {std::pair {136u, 1u}, {137u, 0u}, {0xFFFFFFFFu, 0u}, {0u, 1u}}) {
        EXPECT_EQ(run(sound_id_in_directory, {id}), in) << static_cast<std::int32_t>(id);
    }
    EXPECT_EQ(directory_load(1), 137u * sound_entry::size);
    EXPECT_EQ(uses(), 1) << "kept open";
    call(sound_directory_close);
    EXPECT_EQ(uses(), 0);
    EXPECT_EQ(run(sound_stream_size, {0}), 0u) << "closed: not ready";
    EXPECT_EQ(run(sound_directory_size, {0, sd_dir_rom}), 0u) << "no driver state";
}

TEST_F(SoundDirectoryTest, ACompressedTableAndCompressedSoundsLoad) {
    SoundDirectoryBuilder dir;
    // Sound 0 is compressed and sound 1 stored, so a single range load goes through both ways of
    // reading.
    dir.sound({channel(0)}, SoundDirectoryBuilder::deflate).sound({channel(1), channel(0)});
    load(dir, SoundDirectoryBuilder::deflate);
    EXPECT_EQ(run(::sound_count, {}), 2u);
    EXPECT_EQ(image.read_half(entry(1) + sound_entry::channel_count), 2u);
    EXPECT_EQ(image.read_word(entry(1) + sound_entry::length), dir.data_length(1));
    const std::uint32_t total = run(sound_range_stream_size, {0, 2});
    EXPECT_EQ(run(sound_range_stream_load, {0, 2, sd_load_block}), total);
    const std::vector<audiotools::SoundChannel> first {channel(0)}, second {channel(1), channel(0)};
    // One definition takes 12 bytes, rounded up to 16 to keep the data 8-aligned. The comparison
    // is with the uncompressed stream, so it covers the inflate as well.
    EXPECT_EQ(image.read_bytes(sd_load_block + 16, dir.data_length(0)), audiotools::sound_stream_data(first));
    const std::uint32_t at = resident(1);
    // Sound 1 starts wherever sound 0 ended, possibly unaligned. The data address is therefore
    // worked out from its real start: 24 bytes for two definitions, then up to a multiple of 8.
    EXPECT_EQ(image.read_bytes(((at + 24 + 7) & ~7u), dir.data_length(1)), audiotools::sound_stream_data(second));
}

TEST_F(SoundDirectoryTest, ASoundBecomesResidentWithItsChannelDefinitionsOnce) {
    audiotools::SoundChannel a = channel(0);
    // The marker puts a word between the header and the stream, so the loader cannot pass by
    // assuming that the stream starts right after the header.
    a.stream.marker();
    audiotools::SoundChannel b = channel(1);
    SoundDirectoryBuilder dir;
    // Sound 2 holds the same channels in the other order and compressed; the checks in the loop
    // apply to both arrangements.
    dir.sound({a}).sound({a, b}).sound({b, a}, SoundDirectoryBuilder::deflate);
    load(dir);
    const std::vector<audiotools::SoundChannel> two {a, b};
    const std::vector<std::uint8_t> data = audiotools::sound_stream_data(two);
    for (const std::uint32_t id : {1u, 2u}) {
        const std::uint32_t d = sd_load_block + 0x1000 * id;
        const std::uint32_t used = 24 + dir.data_length(id); // two definitions, already a multiple of 8
        EXPECT_EQ(run(sound_stream_size, {id}), used);
        EXPECT_EQ(run(sound_stream_load, {id, d}), used) << id;
        EXPECT_EQ(resident(id), d);
        EXPECT_EQ(run(sound_stream_size, {id}), 0u) << "resident";
        // A second load to another address returns 0 and keeps the first address, so definitions
        // already in use do not move.
        EXPECT_EQ(run(sound_stream_load, {id, d + 0x800}), 0u) << "resident";
        EXPECT_EQ(resident(id), d);
        // Definitions: header, its markers, its stream; the next header after
        // the stream.
        const std::uint32_t h0 = d + 24;
        EXPECT_EQ(image.read_word(d + channel_definition::header), h0);
        const std::uint32_t k0 = static_cast<std::int16_t>(image.read_half(h0 + channel_header::marker_count));
        EXPECT_EQ(image.read_word(d + channel_definition::markers), h0 + 20);
        // Each marker takes 4 bytes, and the stream begins after the last of them.
        EXPECT_EQ(image.read_word(d + channel_definition::stream), h0 + 20 + 4 * k0);
        // Channels are packed without padding. The second header is found only by adding up the
        // first one's markers and stream length, so a wrong length would shift every later
        // channel.
        const std::uint32_t h1 = h0 + 20 + 4 * k0 + image.read_word(h0 + channel_header::stream_length);
        EXPECT_EQ(image.read_word(d + channel_definition::size + channel_definition::header), h1);
    }
    EXPECT_EQ(image.read_bytes(sd_load_block + 0x1000 + 24, static_cast<std::uint32_t>(data.size())), data);
    EXPECT_EQ(uses(), 0);

    // An unload clears the definitions word and returns 1. With nothing resident it returns 0,
    // whether the sound was unloaded before or never loaded.
    EXPECT_EQ(run(sound_stream_unload, {1}), 1u);
    EXPECT_EQ(resident(1), 0u);
    EXPECT_EQ(run(sound_stream_unload, {1}), 0u) << "not resident";
    EXPECT_EQ(run(sound_stream_unload, {0}), 0u) << "never loaded";
}

TEST_F(SoundDirectoryTest, SoundsOfNoChannelsAndSoundsOfTooManyChannels) {
    SoundDirectoryBuilder dir;
    // With no channels there are no definitions and no rounding: the size is the 13 data bytes
    // alone.
    dir.raw_sound(0, std::vector<std::uint8_t>(13, 7));
    // Five channels exceed the list, so both the size and the load return 0 and the entry stays
    // not resident.
    std::vector<audiotools::SoundChannel> five(5, channel(0)); // the list length is 4
    dir.sound(five);
    load(dir);
    EXPECT_EQ(run(sound_stream_size, {0}), 13u);
    EXPECT_EQ(run(sound_stream_load, {0, sd_load_block}), 13u);
    EXPECT_EQ(resident(0), sd_load_block);
    EXPECT_EQ(image.read_bytes(sd_load_block, 13), std::vector<std::uint8_t>(13, 7)) << "the data at the destination itself";
    EXPECT_EQ(run(sound_stream_size, {1}), 0u);
    EXPECT_EQ(run(sound_stream_load, {1, sd_load_block + 0x100}), 0u);
    EXPECT_EQ(resident(1), 0u);
}

// Sizes summed from the placements: with data lengths that are not
// multiples of 8, the sounds after the first start unaligned and their
// definitions need more room than sound_stream_size says for an aligned
// destination; the range's size still covers the load exactly.
TEST_F(SoundDirectoryTest, ARangeLoadPlacesEachSoundAfterThePreviousAndItsSizeCoversIt) {
    SoundDirectoryBuilder dir;
    // From an aligned block the five sounds end at offsets 37, 77, 136, 181 and 224. The second,
    // for example, starts at 37, its data goes to 37 + 12 rounded up to 56, and it ends at 77. The
    // last sound's 5 bytes bring the total to 229.
    for (const std::uint32_t total : {21u, 21u, 40u, 29u, 24u}) {
        dir.raw_sound(1, sd_raw_channel(total));
    }
    dir.raw_sound(0, std::vector<std::uint8_t>(5, 1));
    load(dir);
    const std::uint32_t count = dir.sound_count();
    const std::uint32_t size = run(sound_range_stream_size, {0, count});
    std::uint32_t naive = 0;
    for (std::uint32_t id = 0; id < count; ++id) {
        // These sizes assume an aligned destination: 37 + 37 + 56 + 45 + 40 + 5 = 220, which is 9
        // less than the range needs.
        naive += run(sound_stream_size, {id});
    }
    EXPECT_GT(size, naive) << "unaligned placements need more than the aligned sizes";
    // The guard starts right at the reported size, so a load that needs even one byte more is
    // caught.
    image.fill(sd_load_block + size, 64, 0xC3);
    EXPECT_EQ(run(sound_range_stream_load, {0, count, sd_load_block}), size);
    EXPECT_EQ(image.read_bytes(sd_load_block + size, 64), std::vector<std::uint8_t>(64, 0xC3)) << "nothing written past the size";
    EXPECT_EQ(uses(), 0);
    std::uint32_t at = sd_load_block;
    for (std::uint32_t id = 0; id < count; ++id) {
        EXPECT_EQ(resident(id), at) << id;
        const std::uint32_t n = dir.channel_count(id);
        // Recomputes the placement independently of the loader. For the last sound, which has no
        // channels, the rounding changes nothing because its offset of 224 is already a multiple
        // of 8.
        const std::uint32_t data = (at + 12 * n + 7) & ~7u;
        if (n != 0) {
            EXPECT_EQ(image.read_word(at + channel_definition::header), data) << id;
        }
        at = data + dir.data_length(id);
    }
    EXPECT_EQ(at, sd_load_block + size);
    EXPECT_EQ(run(sound_range_stream_unload, {0, count}), 1u);
    EXPECT_EQ(resident(3), 0u);
    EXPECT_EQ(run(sound_range_stream_unload, {0, 0}), 0u);
}

TEST_F(SoundDirectoryTest, EmptyRangesAndListsLoadNothingAndGiveTheFileBack) {
    SoundDirectoryBuilder dir;
    dir.raw_sound(1, sd_raw_channel(21)).raw_sound(1, sd_raw_channel(33)).raw_sound(0, std::vector<std::uint8_t>(8, 2));
    load(dir);
    EXPECT_EQ(run(sound_range_stream_load, {0, 0, sd_load_block}), 0u);
    EXPECT_EQ(uses(), 0);
    const std::uint32_t list = scratch;
    // 0xFFFF ends a list, so this one is empty.
    image.halves(list, std::vector<std::uint16_t> {0xFFFF});
    EXPECT_EQ(run(sound_list_stream_load, {list, sd_load_block}), 0u);
    EXPECT_EQ(run(sound_list_stream_unload, {list}), 0u);
    EXPECT_EQ(uses(), 0);

    // Sound 2 (8 bytes, no channels), sound 0 (one channel, 21 bytes) after
    // it, sound 1 (33 bytes) unaligned after that: 45 + 12 rounds up to 64.
    image.halves(list, std::vector<std::uint16_t> {2, 0, 1, 0xFFFF});
    // Order in the list decides placement, not the ids. Sound 2 fills offsets 0 to 8, and sound 0
    // has its definition at 8 and its data from 24 to 45, which is where sound 1 starts.
    const std::uint32_t size = run(sound_list_stream_size, {list});
    EXPECT_EQ(size, 64u + 33);
    EXPECT_EQ(run(sound_list_stream_load, {list, sd_load_block}), size);
    EXPECT_EQ(resident(2), sd_load_block);
    EXPECT_EQ(resident(0), sd_load_block + 8);
    EXPECT_EQ(resident(1), sd_load_block + 45);
    EXPECT_EQ(image.read_word(sd_load_block + 45 + channel_definition::header), sd_load_block + 64);
    EXPECT_EQ(run(sound_list_stream_unload, {list}), 1u);
    EXPECT_EQ(resident(0), 0u);
}

// A failed read or decompression leaves the sound not resident (a start
// would otherwise follow its unfinished definitions), reports a failed read
// and gives the ROM file back.
TEST_F(SoundDirectoryTest, AFailedLoadLeavesTheSoundNotResidentAndTheFileClosed) {
    SoundDirectoryBuilder dir;
    dir.sound({channel(0)}).sound({channel(1)}, SoundDirectoryBuilder::deflate);
    load(dir);
    watch_errors();
    // Nonzero filling, so a load that delivers nothing does not find a conveniently zeroed
    // destination.
    image.fill(sd_load_block, 64, 0xEE);

    image.word(audio_ready, 0); // the ROM reads deliver nothing: a short read
    EXPECT_EQ(run(sound_stream_load, {0, sd_load_block}), 0u);
    EXPECT_EQ(resident(0), 0u);
    // Exactly one report is expected for the one failed read.
    EXPECT_EQ(error_codes(), (std::vector<std::uint32_t> {loader_error::short_read}));
    EXPECT_EQ(uses(), 0) << "the file is given back";
    // The size query fails in the same way with no data arriving, and it too has to return the
    // file.
    EXPECT_EQ(run(sound_directory_size, {state(), sd_dir_rom}), 0u);
    EXPECT_EQ(uses(), 0);
    // Restored before the next case so that the missing work block is the only cause of its
    // failure.
    image.word(audio_ready, 1);

    // Without the work block the decompression callback fails instead of
    // inflating through address 0.
    image.word(audio_work_buffer, 0);
    EXPECT_EQ(run(sound_stream_load, {1, sd_load_block}), 0u);
    EXPECT_EQ(resident(1), 0u);
    image.word(audio_work_buffer, work_block);
    // The same sound and destination succeed once the block is back: the failed attempt left
    // nothing behind that blocks a retry.
    EXPECT_GT(run(sound_stream_load, {1, sd_load_block}), 0u);
    EXPECT_EQ(resident(1), sd_load_block);

    // The file reopens at the directory after the bank loader moved it.
    EXPECT_GT(run(sound_stream_load, {0, sd_load_block + 0x400}), 0u);
    EXPECT_EQ(resident(0), sd_load_block + 0x400);
    const std::vector<audiotools::SoundChannel> one {channel(0)};
    const std::vector<std::uint8_t> data = audiotools::sound_stream_data(one);
    EXPECT_EQ(image.read_bytes(sd_load_block + 0x400 + 16, static_cast<std::uint32_t>(data.size())), data);
}

} // namespace
} // namespace driver_test
