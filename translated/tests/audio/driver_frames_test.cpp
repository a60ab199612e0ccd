// The sound driver ticking inside the synthesizer, end to end: a bank from
// SoundBankBuilder in an image ROM, loaded through the driver's own ROM
// file layer; the real synthesizer with a client that runs the driver tick
// every 8333 us (as the audio manager's does); on game threads (one runs at
// a time), an audio thread builds each frame and renders it with the audio
// microcode through the runtime's task runner, while the main thread starts
// sounds, sets volumes and stops sounds by id with and without release
// between frames.
#include "audio/driver_fixture.h"

#include "harness/game_threads.h"
#include "translated/game/routines.h"
#include "translated/synth_seams.h"

#include "audiotools/command_list.h"
#include "audiotools/driver_data.h"
#include "audiotools/microcode_data.h"
#include "audiotools/synth_data.h"
#include "nucleon/message_queue.h"
#include "nucleon/threads.h"
#include "romtools/rom_builder.h"
#include "rsp/aspmain.h"
#include "talvex/game_registry.h"
#include "talvex/rsp_tasks.h"
#include "talvex/translated.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>

namespace driver_test {
namespace {

using harness::Lines;
using namespace talvex;
using namespace korvalis::game::audio;
namespace address_of = korvalis::address_of;

constexpr std::int32_t frame_samples = 368;
constexpr std::uint32_t frames = 60; // 120 ticks
constexpr std::uint32_t tick_samples = 184;

// Scratch memory of the synthesizer and the audio thread.
constexpr std::uint32_t heap_record = 0x80200000u;
constexpr std::uint32_t heap_block = 0x80200100u;
constexpr std::uint32_t heap_block_size = 0x40000u;
constexpr std::uint32_t globals = 0x80250000u;
constexpr std::uint32_t synth_config_record = 0x80250100u;
constexpr std::uint32_t client = 0x80250200u;
constexpr std::uint32_t client_handler = 0x80250300u;
constexpr std::uint32_t list_address = 0x80260000u;
constexpr std::uint32_t count_word = 0x80268000u;
constexpr std::uint32_t output = 0x80269000u;
constexpr std::uint32_t ucode_data = 0x802F0000u;
constexpr std::uint32_t task_record = 0x802F1000u;
constexpr std::uint32_t message_word = 0x802F2000u;

nucleon::RspMicrocode* frames_microcode(const nucleon::OSTask* task) {
    std::uint32_t type;
    std::memcpy(&type, task, sizeof type);
    return type == 2 ? rsp::aspMain : nullptr;
}

struct TickNote {
    std::int32_t due;            // the client's sample time
    std::uint32_t overflow;      // the queue's overflow flag before the tick
    std::uint8_t music, effects; // the mix bytes after it
};

class DriverFramesTest : public harness::GameThreadsTest {
protected:
    void TearDown() override {
        talvex::store_rsp_microcode_getter({});
        harness::GameThreadsTest::TearDown();
    }

    std::int32_t synth_time(std::uint8_t* rdram) const { return load_s32(rdram, globals + synth_driver::parameter_time); }

    // Channel type 1: each entry notes "<what> ch<n> ... @<sample time>".
    void record_type1() {
        for (std::uint32_t slot = 0; slot < type_table_entries; ++slot) {
            const std::uint32_t handler = type1_handlers + 8 * slot;
            image.word(type1_table + 4 * slot, handler);
            fake(handler, [this, slot](std::uint8_t* mem, cpu_context* ctx) {
                const std::uint32_t c = a0(ctx);
                if (slot == type_slot::tick) {
                    sequence_ticks.push_back(synth_time(mem)); // the sequence tick runs channel 0's type's tick entry
                    return;
                }
                if (slot < type_slot::tick) {
                    return;
                }
                std::string line = "slot" + std::to_string(slot) + " ch" + std::to_string(load_u8(mem, c + sound_channel::index));
                if (slot == type_slot::stop) {
                    line = "stop ch" + std::to_string(load_u8(mem, c + sound_channel::index)) + " release " +
                        std::to_string(load_u32(mem, default_release_ms));
                } else if (slot == event::volume) {
                    const std::uint8_t v = load_u8(mem, load_u32(mem, c + sound_channel::stream_pos) + 1);
                    store_u8(mem, c + sound_channel::volume, v);
                    line = "volume ch" + std::to_string(load_u8(mem, c + sound_channel::index)) + " " + std::to_string(v);
                }
                calls.push_back(line + " @" + std::to_string(synth_time(mem)));
            });
        }
        image.word(channel_type_table + 4, type1_table);
    }

    Lines calls;
    std::vector<std::int32_t> sequence_ticks;
    std::vector<TickNote> ticks;
    std::vector<std::uint8_t> sound3_flags; // instance 2's flags after each frame
    std::vector<std::uint32_t> list_commands;
    std::int64_t nonzero_samples = 0;
    std::int64_t samples_seen = 0;
};

TEST_F(DriverFramesTest, TheDriverTicksInsideTheSynthesizersFrames) {
    // The game data and the ROM.
    audiotools::write_synth_data(rdram_);
    audiotools::write_driver_data(rdram_);
    image.f64(time_scale_word, 1'000'000.0).f64(client_time_scale_word, 1'000'000.0);
    namespace dc = driver_config;
    image.word(dc::global(dc::instance_count), 8).word(dc::global(dc::channel_count), 12).word(dc::global(dc::voice_count), 4);
    image.word(dc::global(dc::channel_list_len), 4).word(dc::global(dc::event_hook_count), 2);
    const audiotools::SoundBankBuilder bank = small_bank();
    const std::vector<std::uint8_t> file = bank.file();
    talvex::set_rom(romtools::RomBuilder().rom_bytes(sound_bank_rom, file).size(sound_bank_rom + 0x10000u).build().bytes);
    image.word(dma_ready_word, 1);
    image.word(bank_header_copy + bank_header::sound_table, sound_table).word(sound_directory_count, sound_count);
    image.word(default_release_ms, 250);
    std::vector<audiotools::SoundChannel> sound1 {channel(0, 100), channel(0, 80)};
    std::vector<audiotools::SoundChannel> sound2 {channel(1, 70)};
    std::vector<audiotools::SoundChannel> sound3 {channel(0, 60), channel(1, 50)};
    const std::uint32_t next = audiotools::place_sound(rdram_, sound_table, 1, sound1, sound_area).bytes;
    const std::uint32_t next2 = audiotools::place_sound(rdram_, sound_table, 2, sound2, sound_area + ((next + 7) & ~7u)).bytes;
    audiotools::place_sound(rdram_, sound_table, 3, sound3, sound_area + ((next + 7) & ~7u) + ((next2 + 7) & ~7u));

    // The audio manager's DMA routines stand in (no voice plays); its ROM
    // reads are real.
    fake_indirect(address_of::audio_dma_new, [](std::uint8_t*, cpu_context* ctx) { ret_u32(ctx, address_of::audio_dma_request); });
    fake_indirect(address_of::audio_dma_request, [](std::uint8_t*, cpu_context* ctx) { ret_u32(ctx, a0(ctx) & 0x1FFFFFFFu); });
    record_type1();
    // The audio manager's client: the driver tick, every 8333 us.
    fake(client_handler, [this](std::uint8_t* mem, cpu_context* ctx) {
        TickNote note {load_s32(mem, client + synth_client::next_sample_time), load_u32(mem, command_overflow), 0, 0};
        talvex::call(mem, ctx, driver_tick);
        note.music = load_u8(mem, mix_volume_music);
        note.effects = load_u8(mem, mix_volume_effects);
        ticks.push_back(note);
        ret_s32(ctx, tick_microseconds);
    });
    talvex::store_rsp_microcode_getter({frames_microcode});
    audiotools::AudioMicrocodeData().place(rdram_, ucode_data);

    const std::uint32_t frame_queue = make_queue(4);
    const std::uint32_t audio = define_thread(20, [&](std::uint8_t* rdram) {
        cpu_context* ctx = harness::entry_context();
        for (;;) {
            ASSERT_EQ(nucleon::take_message(rdram, frame_queue, message_word, 1), 0);
            image.fill(output, 4 * frame_samples, 0x55);
            const std::uint32_t end =
                talvex::call(rdram, ctx, audio_frame_build, list_address, count_word, output & 0x1FFFFFFFu, frame_samples).v0_u32();
            list_commands.push_back(load_u32(rdram, count_word));
            const nucleon::OSTask* task = audiotools::write_audio_task(rdram, task_record,
                {.ucode = 0, .ucode_data = ucode_data, .list = list_address & 0x1FFFFFFFu, .list_bytes = end - list_address});
            ASSERT_TRUE(talvex::run_rsp_task(rdram, task));
            for (std::uint32_t i = 0; i < 2 * frame_samples; ++i) {
                nonzero_samples += load_u16(rdram, output + 2 * i) != 0 ? 1 : 0;
                ++samples_seen;
            }
            const std::uint32_t instances = load_u32(rdram, driver_state_record + driver_state::instances);
            sound3_flags.push_back(load_u8(rdram, instances + 2 * sound_instance::size));
        }
    });

    // The main thread: sets everything up as the game's start does, then
    // before each frame makes that frame's calls and lets the audio thread
    // build it.
    using Step = std::function<void(std::uint8_t*, cpu_context*)>;
    const auto start_sound = [](std::uint8_t* rdram, cpu_context* ctx, std::uint32_t id) {
        GuestStackFrame frame(rdram, ctx, 0, 1);
        return frame.call(sound_start, sound_table + sound_entry::size * id, id, 0u, 0u, 0u).v0_u32();
    };
    std::map<std::uint32_t, Step> script;
    std::vector<std::uint32_t> started;
    script[0] = [&](std::uint8_t* rdram, cpu_context* ctx) {
        started.push_back(start_sound(rdram, ctx, 1));
        started.push_back(start_sound(rdram, ctx, 2));
    };
    script[2] = [&](std::uint8_t* rdram, cpu_context* ctx) {
        started.push_back(start_sound(rdram, ctx, 3));
        // Sound 3's channels are of the silent type: a stop finishes them.
        const std::uint32_t channels = load_u32(rdram, driver_state_record + driver_state::channels);
        for (const std::uint32_t c : {3u, 4u}) {
            store_u8(rdram, channels + sound_channel::size * c + sound_channel::type, 0);
        }
    };
    script[5] = [](std::uint8_t* rdram, cpu_context* ctx) {
        talvex::call(rdram, ctx, set_music_volume_request, 40u);
        talvex::call(rdram, ctx, set_effects_volume_request, 90u);
    };
    script[8] = [](std::uint8_t* rdram, cpu_context* ctx) { talvex::call(rdram, ctx, sound_stop_by_id, 3u, 0u, 0u); };
    script[10] = [](std::uint8_t* rdram, cpu_context* ctx) { talvex::call(rdram, ctx, sound_stop_by_id, 1u, 1u, 30u); };
    script[12] = [](std::uint8_t* rdram, cpu_context* ctx) { talvex::call(rdram, ctx, set_music_volume_request, 0x1FFu); };

    std::uint32_t loaded = 0;
    const std::uint32_t main = define_thread(10, [&](std::uint8_t* rdram) {
        cpu_context* ctx = harness::entry_context();
        talvex::call(rdram, ctx, korvalis::by_address::guest_create_message_queue, rom_read_queue, rom_read_messages, rom_read_slots);
        talvex::call(rdram, ctx, audio_heap_init, heap_record, heap_block, heap_block_size);
        const std::uint32_t config_words[] = {4, 4, 64, 1, address_of::audio_dma_new, heap_record, 22050, 0, 0};
        for (std::uint32_t i = 0; i < 9; ++i) {
            store_u32(rdram, synth_config_record + 4 * i, config_words[i]);
        }
        store_u8(rdram, synth_config_record + synth_config::effect_type, 2);
        talvex::call(rdram, ctx, synth_open, globals, synth_config_record);
        store_u32(rdram, client + synth_client::handler, client_handler);
        talvex::call(rdram, ctx, synth_add_client, globals, client);
        talvex::call(rdram, ctx, driver_start);
        const std::uint32_t size = talvex::call(rdram, ctx, driver_bank_size, sound_bank_rom).v0_u32();
        loaded = talvex::call(rdram, ctx, driver_load_bank, sound_bank_rom, bank_block, size).v0_u32();
        create(audio);
        nucleon::start_thread(rdram, audio); // runs until it waits for its first frame
        for (std::uint32_t f = 0; f < frames; ++f) {
            if (const auto step = script.find(f); step != script.end()) {
                step->second(rdram, ctx);
            }
            nucleon::post_message(rdram, frame_queue, f + 1, 1); // the audio thread outranks this one
        }
        park(rdram);
    });
    run(main);

    ASSERT_EQ(loaded, 1u);
    EXPECT_EQ(started, (std::vector<std::uint32_t> {1, 2, 3}));
    ASSERT_EQ(list_commands.size(), frames);

    // A tick every 184 output samples: two a frame, 120 in all.
    ASSERT_EQ(ticks.size(), 2 * frames);
    for (std::uint32_t k = 0; k < ticks.size(); ++k) {
        EXPECT_EQ(ticks[k].due, static_cast<std::int32_t>(tick_samples * k)) << k;
        EXPECT_EQ(ticks[k].overflow, 0u) << k;
    }
    ASSERT_EQ(sequence_ticks.size(), ticks.size());
    for (std::uint32_t k = 0; k < sequence_ticks.size(); ++k) {
        EXPECT_EQ(sequence_ticks[k], static_cast<std::int32_t>(tick_samples * k) & ~15) << k;
    }
    // The clock after 120 ticks.
    EXPECT_EQ(image.read_word(clock_ms), 999u);
    EXPECT_EQ(image.read_word(clock_frac), 65496u);
    EXPECT_EQ(image.read_word(tick_count), 120u);

    // Every command at the first tick after its call (the first tick of the
    // frame it was called before: 368 x frame), in queue order.
    EXPECT_EQ(calls,
        (Lines {"volume ch2 70 @1840", "volume ch0 100 @1840", "volume ch1 80 @1840", "stop ch0 release 30 @3680",
            "stop ch1 release 30 @3680", "volume ch2 70 @4416"}));
    EXPECT_EQ(image.read_word(default_release_ms), 250u) << "the release time is given back";
    // The mix bytes follow the volume commands.
    for (std::uint32_t k = 0; k < ticks.size(); ++k) {
        const std::uint8_t music = k < 10 ? 0 : k < 24 ? 40 : 0xFF;
        const std::uint8_t effects = k < 10 ? 0 : 90;
        EXPECT_EQ(ticks[k].music, music) << k;
        EXPECT_EQ(ticks[k].effects, effects) << k;
    }
    // Sound 3 (silent channels) ends at the stop's tick, in frame 8, through
    // channel_finish, which frees its instance.
    for (std::uint32_t f = 0; f < frames; ++f) {
        const std::uint8_t expected = f < 2 ? 0 : f < 8 ? instance_flag::in_use : 0;
        EXPECT_EQ(sound3_flags[f], expected) << f;
    }
    EXPECT_EQ(image.read_byte(driver_state_record + driver_state::instances_in_use), 2);
    EXPECT_EQ(image.read_byte(driver_state_record + driver_state::channels_in_use), 3);

    // No voice plays: the output is silent; no list overflowed.
    EXPECT_EQ(samples_seen, 2 * frame_samples * static_cast<std::int64_t>(frames));
    EXPECT_EQ(nonzero_samples, 0);
    for (const std::uint32_t n : list_commands) {
        EXPECT_LT(n, korvalis::audio::command_list_capacity());
    }
    EXPECT_EQ(image.read_word(command_overflow), 0u);
}

} // namespace
} // namespace driver_test
