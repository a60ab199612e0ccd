// The game's sound interface over the real driver and stream loader: music
// tracks (their ids, restart and the shared buffer), effects by number, the
// volume setters, the status by id and the decompression callback.
#include "audio/driver_fixture.h"

#include "audiotools/sound_directory.h"
#include "audiotools/synth_data.h"
#include "romtools/rom_builder.h"
#include "talvex/game_registry.h"
#include "translated/game/routines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace driver_test {
namespace {

using harness::Args;
using harness::line;
using harness::Lines;
using namespace korvalis::game::audio;
namespace address_of = korvalis::address_of;
using audiotools::SoundDirectoryBuilder;

// Checks the layer the game calls for sound: starting and restarting music, playing effects,
// reading status, setting volumes, inflating data and starting the whole system up. The first
// fixture builds the bank, the directory and the audio heap by hand, so each routine can be tried
// alone. The second only puts the files in ROM and lets audio_init do that work. Music state lives
// in a few words of memory (current track id, loop flag, restart countdown, shared buffer), which
// the tests read and sometimes overwrite between calls.
constexpr std::uint32_t si_dir_rom = 0x200000u;
constexpr std::uint32_t si_table_block = 0x80500000u;
constexpr std::uint32_t si_effects_block = 0x80510000u;
constexpr std::uint32_t si_game_heap_block = 0x80580000u; // what the fake heap_alloc hands out
// The audio heap runs from 0x80600000 up to 0x80640000, clear of the directory table, the effects
// and the block from the faked game heap.
constexpr std::uint32_t si_heap_area = 0x80600000u;
constexpr std::uint32_t si_heap_bytes = 0x40000u;

// Fixture with the driver loaded and all 147 sounds listed, but none resident until a test loads
// some. The game heap is faked, so its calls appear in the trace.
class SoundInterfaceTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        // 147 sounds: effects 0-135, then the eleven tracks, each track one
        // channel longer than the last up to 3 (sizes differ).
        SoundDirectoryBuilder dir;
        for (std::uint32_t id = 0; id < 147; ++id) {
            // Tracks 136, 137 and 138 get 1, 2 and 3 channels, then the pattern repeats; 146 gets
            // 2. A shared buffer sized for the first track would be too small for later ones.
            std::vector<audiotools::SoundChannel> channels(id < first_music_id ? 1 : 1 + (id - first_music_id) % 3, channel(1));
            dir.sound(channels);
        }
        extra_rom = {{si_dir_rom, dir.file()}};
        ASSERT_TRUE(load_bank());
        const std::uint32_t state = image.read_word(driver_state_ptr);
        ASSERT_GT(call(sound_directory_load, Args().arg(state).arg(si_dir_rom).arg(0).arg(si_table_block)).v0_u32(), 0u);
        call(audio_heap_init, Args().arg(audio_heap_record).arg(si_heap_area).arg(si_heap_bytes));
        // A track of -1 means that no music is current; a zero would read as sound id 0.
        image.word(music_track_count, music_tracks).word(music_track, 0xFFFFFFFFu);
        // The fake is kept in a member so that a test can make the allocation fail by changing
        // what it returns.
        heap_alloc_fake = &fake_routine("heap_alloc", address_of::heap_alloc, 1).returns(si_game_heap_block);
        fake_routine("heap_free", address_of::heap_free, 1);
    }

    std::uint32_t entry(std::uint32_t id) const { return si_table_block + sound_entry::size * id; }
    // The ids of the instances in use, in instance order.
    std::vector<std::int32_t> sounding() const {
        std::vector<std::int32_t> ids;
        for (std::uint32_t i = 0; i < 8; ++i) {
            if ((image.read_byte(instance(i) + sound_instance::flags) & instance_flag::in_use) != 0) {
                ids.push_back(static_cast<std::int16_t>(image.read_half(instance(i) + sound_instance::sound_id)));
            }
        }
        return ids;
    }
    // Marks every instance of `id` paused, as a track the audio thread has
    // stopped running (the driver's tick never runs here).
    void stop_running(std::int32_t id) {
        // Only the running byte is cleared. The in-use flag stays, so a stopped instance still
        // appears in sounding(), which is why later expectations list old and new instances
        // together.
        for (std::uint32_t i = 0; i < 8; ++i) {
            if (static_cast<std::int16_t>(image.read_half(instance(i) + sound_instance::sound_id)) == id) {
                image.byte(instance(i) + sound_instance::running, 0);
            }
        }
    }
    void start_music(std::int32_t track, std::uint32_t loop) { call(music_start, Args().arg(static_cast<std::uint32_t>(track)).arg(loop)); }
    // Effects 0-135 resident; effect 135 plays sound 5, effect 0 sound 1.
    void place_effects_table() {
        // Loads the effects in one block and maps only the two ends of the effect table, to
        // different sounds, so that a result shows which entry was used.
        call(sound_range_stream_load, Args().arg(0).arg(effect_count).arg(si_effects_block));
        image.word(sound_effect_table + 4 * 135, 5).word(sound_effect_table, 1);
    }
    // Results seen in these tests: 0 not resident, 1 resident with nothing in use, 2 in use but
    // not running, 3 running.
    std::uint32_t status(std::int32_t id) { return call(sound_status_by_id, Args().arg(static_cast<std::uint32_t>(id))).v0_u32(); }

    harness::Fake* heap_alloc_fake = nullptr;
};

TEST_F(SoundInterfaceTest, TrackNumbersMapToMusicSoundIds) {
    struct Case {
        std::int32_t track;
        std::int32_t id;
    };
    // Tracks count from 1: 1 to 11 give ids 136 to 146. Higher numbers wrap by eleven, so 12 gives
    // 136 and 13 gives 137, while 0 and negative numbers fall to the first track.
    for (const Case& c : {Case {0, 136}, Case {1, 136}, Case {12, 136}, Case {-5, 136}, Case {2, 137}, Case {11, 146}, Case {13, 137}}) {
        // Several cases share id 136. Without forgetting the current track, the later ones would
        // count as already playing and load nothing.
        image.word(music_track, 0xFFFFFFFFu);
        for (std::uint32_t id = first_music_id; id < first_music_id + music_tracks; ++id) {
            // With every track unloaded first, a nonzero definitions word afterwards proves that
            // this case loaded it.
            call(sound_stream_unload, Args().arg(id));
        }
        start_music(c.track, 1);
        EXPECT_EQ(image.read_s32(music_track), c.id) << c.track;
        EXPECT_NE(image.read_word(entry(static_cast<std::uint32_t>(c.id)) + sound_entry::definitions), 0u) << c.track;
        // Takes the track out of the running state before the next case starts another.
        stop_running(c.id);
    }
}

TEST_F(SoundInterfaceTest, AStartLoadsTheTrackIntoOneSharedBufferAndPlaysIt) {
    start_music(3, 1);
    EXPECT_EQ(image.read_s32(music_track), 138);
    EXPECT_EQ(image.read_s32(music_restart_countdown), 20);
    EXPECT_EQ(image.read_word(music_loop), 1u);
    const std::uint32_t buffer = image.read_word(music_buffer);
    EXPECT_NE(buffer, 0u);
    EXPECT_EQ(image.read_word(entry(138) + sound_entry::definitions), buffer);
    EXPECT_EQ(sounding(), (std::vector<std::int32_t> {138}));
    EXPECT_EQ(status(138), 3u);
    EXPECT_EQ(image.read_word(audio_work_buffer), si_game_heap_block);
    EXPECT_EQ(image.read_word(audio_work_size), music_work_bytes);
    // The work block is borrowed for the length of the start: one allocation, then one release.
    EXPECT_EQ(trace(), (Lines {line("heap_alloc", {music_work_bytes}), line("heap_free", {si_game_heap_block})}));

    // The current track only takes the new loop flag.
    image.word(music_restart_countdown, 5);
    start_music(3, 0);
    EXPECT_EQ(image.read_word(music_loop), 0u);
    EXPECT_EQ(image.read_s32(music_restart_countdown), 5);
    EXPECT_EQ(sounding(), (std::vector<std::int32_t> {138}));

    // Another track: the old one is stopped and unloaded, the new one goes
    // into the same buffer (sized for the largest track).
    stop_running(138);
    start_music(1, 1);
    EXPECT_EQ(image.read_s32(music_track), 136);
    EXPECT_EQ(image.read_word(entry(138) + sound_entry::definitions), 0u);
    EXPECT_EQ(image.read_word(entry(136) + sound_entry::definitions), buffer);
    EXPECT_EQ(image.read_word(music_buffer), buffer);
    // 138 is still listed because its in-use flag is set, though it no longer runs and its data is
    // unloaded.
    EXPECT_EQ(sounding(), (std::vector<std::int32_t> {138, 136}));
}

TEST_F(SoundInterfaceTest, WithoutTheGameHeapBlockNothingChangesButTheLoopFlag) {
    // A zero from the game heap makes the start give up after the loop flag is stored but before
    // the track changes, so the word holds 7 while the track stays -1.
    heap_alloc_fake->returns(0);
    start_music(2, 7);
    EXPECT_EQ(image.read_s32(music_track), -1);
    EXPECT_EQ(image.read_word(music_loop), 7u);
    EXPECT_TRUE(sounding().empty());
    EXPECT_EQ(trace(), (Lines {line("heap_alloc", {music_work_bytes})})) << "nothing to free";
}

TEST_F(SoundInterfaceTest, AnEndedLoopingTrackRestartsOnTheTwentySecondUpdateAndOthersAreForgotten) {
    start_music(2, 1);
    ASSERT_EQ(sounding(), (std::vector<std::int32_t> {137}));
    call(music_update);
    EXPECT_EQ(image.read_s32(music_restart_countdown), 20) << "running: nothing";
    stop_running(137);
    // Each update with the track stopped lowers the countdown by one: 19 after the first, 0 after
    // the twentieth, -1 after the twenty-first. No new instance may appear during this time.
    for (int n = 1; n <= 21; ++n) {
        call(music_update);
        ASSERT_EQ(image.read_s32(music_restart_countdown), 20 - n) << n;
        ASSERT_EQ(sounding().size(), 1u) << n;
    }
    call(music_update); // the 22nd: the countdown was -1
    EXPECT_EQ(image.read_s32(music_track), 137);
    EXPECT_EQ(image.read_s32(music_restart_countdown), 20);
    // The stopped instance and its replacement carry the same id, so a restart shows as a second
    // 137.
    EXPECT_EQ(sounding(), (std::vector<std::int32_t> {137, 137}));

    // Without the loop flag an ended track is forgotten at once.
    stop_running(137);
    image.word(music_loop, 0);
    call(music_update);
    EXPECT_EQ(image.read_s32(music_track), -1);
    // With no current track an update does nothing, so the count stays at the two old instances.
    call(music_update);
    EXPECT_EQ(sounding().size(), 2u);
}

TEST_F(SoundInterfaceTest, StatusByIdAndEffectsByNumber) {
    place_effects_table();
    EXPECT_EQ(status(5), 1u) << "resident, nothing in use";
    EXPECT_EQ(status(140), 0u) << "not resident";
    // 147 is one past the last directory id, and the query has to answer 0 rather than read an
    // entry beyond the table.
    EXPECT_EQ(status(147), 0u) << "outside the table";
    // 136 and 0xFFFFFFFF are outside the effect table and must start nothing. Effect 0 comes last
    // to show that refused numbers do not upset a valid one after them.
    for (const std::uint32_t n : {135u, 136u, 0xFFFFFFFFu, 0u}) {
        call(sound_play_effect, Args().arg(n).arg(0));
    }
    EXPECT_EQ(sounding(), (std::vector<std::int32_t> {5, 1})) << "effects 135 and 0 only";
    EXPECT_EQ(status(5), 3u);
    stop_running(5);
    EXPECT_EQ(status(5), 2u) << "held or paused";
}

TEST_F(SoundInterfaceTest, VolumeSettersSendTheLowByteOfTwelveTimesTheOption) {
    struct Case {
        std::uint32_t option;
        std::uint8_t volume;
    };
    // Twelve times the option is cut to a byte: 22 gives 264, which becomes 8, while 21 gives 252
    // and still fits.
    for (const Case& c : {Case {10, 120}, Case {22, 8}, Case {0, 0}, Case {21, 252}}) {
        call(set_music_volume, Args().arg(c.option));
        // The effects volume gets a different option, so mixing up the two settings would show.
        call(set_sfx_volume, Args().arg(c.option + 1));
        // The setters only send the volumes; the mix bytes are read after the driver has run a
        // tick.
        tick();
        EXPECT_EQ(image.read_byte(mix_volume_music), c.volume) << c.option;
        EXPECT_EQ(image.read_byte(mix_volume_effects), static_cast<std::uint8_t>((c.option + 1) * 12)) << c.option;
    }
}

TEST_F(SoundInterfaceTest, TheDecompressionCallbackInflatesWithTheWorkBlockAndFailsWithoutOne) {
    harness::Fake& inflate = fake_routine("inflate_from_rom", address_of::inflate_from_rom, 4).returns(0);
    const auto decompress = [&] {
        // The second and third arguments are added to give the ROM address, 0x1000 + 0x20 =
        // 0x1020, and the fourth is the destination. The 1 and the 99 do not reach the inflate
        // call.
        return static_cast<std::int32_t>(call(sound_inflate_callback, Args().arg(1).arg(0x1000).arg(0x20).arg(scratch).arg(99)).v0_u32());
    };
    image.word(audio_work_buffer, si_game_heap_block).word(audio_work_size, 1234);
    clear_trace();
    EXPECT_EQ(decompress(), 0);
    EXPECT_EQ(trace(), (Lines {line("inflate_from_rom", {0x1020, scratch, si_game_heap_block, 1234})}));
    // A nonzero inflate result is turned into -1, the same failure value as for a missing work
    // block.
    inflate.returns(3);
    EXPECT_EQ(decompress(), -1);
    image.word(audio_work_buffer, 0);
    clear_trace();
    EXPECT_EQ(decompress(), -1) << "no work block: no inflate through address 0";
    EXPECT_TRUE(trace().empty());
}

// audio_init against a ROM with the bank and the directory at the game's
// offsets; the audio thread's creation is faked.
class AudioInitTest : public DriverTest {
protected:
    // Prepares what audio_init expects to find, without loading a bank or directory. Both thread
    // routines are faked, so the audio thread is recorded in the trace but does not run.
    void SetUp() override {
        DriverTest::SetUp();
        audiotools::write_synth_data(rdram);
        image.f64(time_scale_word, 1'000'000.0).f64(client_time_scale_word, 1'000'000.0);
        fake_routine("heap_alloc", address_of::heap_alloc, 1).returns(si_game_heap_block);
        fake_routine("heap_free", address_of::heap_free, 1);
        fake_routine("guest_create_thread", address_of::guest_create_thread, 6);
        fake_routine("guest_start_thread", address_of::guest_start_thread, 1);
    }
    // Installs a ROM with both files where audio_init looks for them, leaving 0x1000 bytes after
    // the directory. It must be called before audio_init.
    void rom(std::vector<std::uint8_t> directory) {
        const std::vector<std::uint8_t> bank = small_bank().file();
        talvex::set_rom(romtools::RomBuilder()
                            .rom_bytes(sound_bank_rom, bank)
                            .rom_bytes(sound_directory_rom, directory)
                            .size(sound_directory_rom + static_cast<std::uint32_t>(directory.size()) + 0x1000u)
                            .build()
                            .bytes);
    }
    static SoundDirectoryBuilder directory() {
        SoundDirectoryBuilder dir;
        for (std::uint32_t id = 0; id < 147; ++id) {
            // Effects and tracks each have one channel; only the split at first_music_id matters
            // to these tests.
            dir.sound({channel(id < first_music_id ? 0 : 1)});
        }
        return dir;
    }
};

TEST_F(AudioInitTest, StartUpConfiguresTheDriverLoadsTheEffectsAndStartsTheAudioThread) {
    namespace dc = driver_config;
    rom(directory().file());
    // audio_init raises some settings relative to their current values, so these are saved first,
    // one word per field from dma_buffer_count on.
    std::vector<std::uint32_t> before;
    for (std::uint32_t field = dc::dma_buffer_count; field < dc::size; field += 4) {
        before.push_back(image.read_word(dc::global(field)));
    }
    call(audio_init, Args().arg(110).arg(1));

    const auto config = [&](std::uint32_t field) { return image.read_word(dc::global(field)); };
    // Turns a field's byte offset into its index in `before`: the first saved field is index 0 and
    // the next word index 1.
    const auto was = [&](std::uint32_t field) { return before[(field - dc::dma_buffer_count) / 4]; };
    EXPECT_EQ(config(dc::dma_buffer_count), was(dc::dma_buffer_count) + 8);
    EXPECT_EQ(config(dc::dma_message_count), was(dc::dma_message_count) + 32);
    EXPECT_EQ(config(dc::synth_update_count), was(dc::synth_update_count) + 24);
    EXPECT_EQ(config(dc::extra_samples), 160u);
    EXPECT_EQ(config(dc::channel_count), 48u);
    EXPECT_EQ(config(dc::channel_list_len), 32u);
    // Fields that start-up has to leave at their earlier values.
    for (const std::uint32_t field : {dc::dma_buffer_size, dc::dma_buffer_age, dc::voice_count, dc::instance_count, dc::event_hook_count}) {
        EXPECT_EQ(config(field), was(field)) << field;
    }
    EXPECT_EQ(image.read_word(music_track_count), 11u);
    EXPECT_EQ(image.read_word(message_callback), address_of::sound_message_nop);
    EXPECT_EQ(image.read_word(decompress_callback), address_of::sound_inflate_callback);
    EXPECT_EQ(image.read_word(audio_ready), 1u);
    EXPECT_EQ(image.read_s32(frame_size), 368);
    EXPECT_EQ(image.read_word(bank_loaded), 1u);
    EXPECT_EQ(call(::sound_count).v0_u32(), 147u);
    const std::uint32_t table = image.read_word(bank_header_copy + bank_header::sound_table);
    for (std::uint32_t id = 0; id < 147; ++id) {
        // Only the effects, ids 0 to 135, are resident after start-up; the eleven tracks stay out
        // of memory.
        EXPECT_EQ(image.read_word(table + sound_entry::size * id + sound_entry::definitions) != 0, id < effect_count) << id;
    }
    // The order matters: the work block is held while everything loads and is freed only after the
    // thread has been started. The 110 given to audio_init appears twice in the thread's creation.
    EXPECT_EQ(trace(),
        (Lines {line("heap_alloc", {load_work_bytes}),
            line("guest_create_thread", {audio_thread_record, 110, address_of::audio_thread, 0, audio_thread_stack_top, 110}),
            line("guest_start_thread", {audio_thread_record}), line("heap_free", {si_game_heap_block})}));
    EXPECT_EQ(image.read_word(audio_work_size), load_work_bytes);
}

TEST_F(AudioInitTest, TwoRetracesAFrameMakeFramesOfTwiceTheSamples) {
    rom(directory().file());
    call(audio_init, Args().arg(110).arg(2));
    // Twice the 368 samples expected with one retrace a frame.
    EXPECT_EQ(image.read_s32(frame_size), 736);
}

// A block the audio heap cannot give stops the game naming it (the game
// would go on and load the directory through address 0).
TEST_F(AudioInitTest, AnAudioHeapWithoutRoomStopsTheGameNamingTheRequest) {
    std::vector<std::uint8_t> file = directory().file();
    // The table size is a big-endian word, so 0x10 in its second byte stands for 0x100000, or
    // 1048576 bytes.
    file[directory_header::table_size + 1] = 0x10; // a table of over 1 MB
    rom(file);
    // The start-up is expected not to return normally; the report text is checked for both the
    // routine and the block it could not get.
    const std::string report = expect_fatal_stop([&] { call(audio_init, Args().arg(110).arg(1)); });
    EXPECT_NE(report.find("audio_init"), std::string::npos) << report;
    EXPECT_NE(report.find("the sound directory"), std::string::npos) << report;
}

} // namespace
} // namespace driver_test
