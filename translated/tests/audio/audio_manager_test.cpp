// The audio manager over the real synthesizer and driver: creation and its
// frame sizes, the frames' sizing against the audio interface's queue and
// their tasks, the sample DMA pool and the blocking ROM read.
#include "audio/driver_fixture.h"

#include "audiotools/microcode_data.h"
#include "audiotools/synth_data.h"
#include "rsp/aspmain.h"
#include "translated/game/routines.h"
#include "translated/game/scheduler.h"
#include "translated/synth_seams.h"

#include "nucleon/external_messages.h"
#include "talvex/game_registry.h"
#include "talvex/guest_memory.h"
#include "talvex/rsp_tasks.h"
#include "talvex/translated.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

namespace driver_test {
namespace {

using harness::Args;
using harness::line;
using harness::Lines;
using namespace korvalis::game::audio;
namespace address_of = korvalis::address_of;
namespace dc = driver_config;

// The configuration record and message routine sit at fixed console addresses, while the sample
// address below is a ROM offset. SetUp builds a ROM reaching 0x1000 bytes past that offset, so
// test requests must stay under 0x5000.
constexpr std::uint32_t am_mgr_config_record = 0x80408400u;
// The heap covers 0x80600000 up to 0x80680000. Its fixed place and size let a test reset it for
// another creation, or save and restore it as one block.
constexpr std::uint32_t am_heap_area = 0x80600000u;
constexpr std::uint32_t am_heap_bytes = 0x80000u;
constexpr std::uint32_t am_message_routine = 0x80408900u;
constexpr std::uint32_t am_sample_rom = 0x4000u;
// Deliberately small next to the requests: with 64 bytes, a few nearby addresses are enough to
// hit, straddle and miss a buffer.
constexpr std::uint32_t am_buffer_bytes = 0x40;

// Fixture for the manager tests. SetUp prepares the heap, pool settings, ROM and fakes but does
// not create the manager; a test calls create() itself, so the state before creation can be tested
// too. The helpers that read pool or frame records are meaningful only after create().
class AudioManagerTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        audiotools::write_synth_data(rdram);
        image.f64(time_scale_word, 1'000'000.0).f64(client_time_scale_word, 1'000'000.0);
        // These settings must be in place before create(), which builds the pool from them. Three
        // buffers but only two message blocks per DMA frame let the tests run out of either one
        // separately. The 160 extra samples raise the largest frame size.
        image.word(dc::global(dc::dma_buffer_count), 3)
            .word(dc::global(dc::dma_message_count), 2)
            .word(dc::global(dc::dma_buffer_size), am_buffer_bytes)
            .word(dc::global(dc::dma_buffer_age), 2)
            .word(dc::global(dc::extra_samples), 160)
            .word(dc::global(dc::synth_update_count), 64);
        call(audio_heap_init, Args().arg(audio_heap_record).arg(am_heap_area).arg(am_heap_bytes));
        std::vector<std::uint8_t> rom(am_sample_rom + 0x1000);
        // The product alone repeats every 256 bytes; adding the offset's high part shifts each
        // 256-byte page by one, so a read that lands a page off gives different bytes. rom_byte
        // repeats this formula and must change with it.
        for (std::size_t i = 0; i < rom.size(); ++i) {
            rom[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
        }
        talvex::set_rom(rom);
        image.word(message_callback, am_message_routine);
        // Points at the list record_calls keeps, so calls made later in the test show up without
        // fetching it again; the fixture does not own it.
        messages = &record_calls(am_message_routine);
        fake_routine("ai_next_buffer", address_of::guest_ai_set_next_buffer, 2);
        // Reads remaining_bytes when the routine is called, so a test sets the field before step()
        // to choose how much audio still seems queued.
        fake(address_of::guest_ai_get_length, [this](std::uint8_t*, cpu_context* ctx) { talvex::ret_u32(ctx, remaining_bytes); });
    }
    void TearDown() override {
        // Completions of the test's DMAs reach their queue now, not the next
        // test's memory.
        if (image.read_word(audio_ready) != 0) {
            // Receives with no destination for the message and with flag 0, which does not block,
            // so an empty queue cannot hang the teardown. The check above skips tests that never
            // created the manager.
            call_at(address_of::guest_receive_message, Args().arg(audio_dma_queue).arg(0).arg(0));
        }
        // Needed here as well as in the test that installs a getter: a failed ASSERT leaves the
        // test body early, and the getter would otherwise stay for the next test.
        talvex::store_rsp_microcode_getter({});
        DriverTest::TearDown();
    }

    // Fills the configuration record, then creates the manager from it. The defaults give a
    // 368-sample frame; the list length becomes the command limit.
    void create(float fps = 60.0f, std::uint32_t list_length = 3072) {
        namespace mc = audio_mgr_config;
        image.f32(am_mgr_config_record + mc::frames_per_second, fps)
            .word(am_mgr_config_record + mc::output_rate, 22050)
            .word(am_mgr_config_record + mc::list_length, list_length)
            .word(am_mgr_config_record + mc::heap, audio_heap_record)
            .word(am_mgr_config_record + mc::sample_rom, sample_data_rom)
            .word(am_mgr_config_record + mc::effect_type, 2)
            .word(am_mgr_config_record + mc::custom_effect, 0);
        call(audio_mgr_create, Args().arg(am_mgr_config_record));
    }
    // audio_infos is a table of 32-bit record addresses, so entry i lies 4 * i bytes in. Frames
    // use entries 0, 1, 2 in turn.
    std::uint32_t info(std::uint32_t i) const { return image.read_word(audio_infos + 4 * i); }
    std::uint32_t step() { return call(audio_frame_step).v0_u32(); }
    // Returns the address of the requested byte inside a pool buffer as a physical address, which
    // is why the tests mask data_of() with 0x1FFFFFFF before comparing.
    std::uint32_t request(std::uint32_t address, std::uint32_t length) {
        return call(audio_dma_request, Args().arg(address).arg(length).arg(0)).v0_u32();
    }
    // The records lie one after another from the address held in dma_buffers_word, so list() can
    // turn a record address back into its index by subtraction and division.
    std::uint32_t buffer(std::uint32_t i) const { return image.read_word(dma_buffers_word) + dma_buffer::size * i; }
    std::uint32_t data_of(std::uint32_t b) const { return image.read_word(b + dma_buffer::data); }
    // The buffers of a list, by index.
    std::vector<std::uint32_t> list(std::uint32_t head_field) const {
        std::vector<std::uint32_t> out;
        // Follows the next links until 0, so an empty list gives an empty vector and the indices
        // come out in link order, which the tests compare as well as membership.
        for (std::uint32_t b = image.read_word(dma_state::record + head_field); b != 0; b = image.read_word(b + dma_buffer::next)) {
            out.push_back((b - buffer(0)) / dma_buffer::size);
        }
        return out;
    }
    std::vector<std::uint32_t> message_list() const {
        std::vector<std::uint32_t> out;
        for (const auto& c : *messages) {
            // The first argument of the recorded call is the message code; the others are not
            // kept.
            out.push_back(c.a[0]);
        }
        return out;
    }
    // Takes a plain ROM offset, without the 0xB0000000 segment bits.
    std::uint8_t rom_byte(std::uint32_t offset) const { return static_cast<std::uint8_t>(offset * 7 + (offset >> 8)); }

    // Counted in bytes, 4 per stereo sample. Left at 0, the queue looks empty and a frame gets the
    // largest size.
    std::uint32_t remaining_bytes = 0;
    std::vector<RecordedCall>* messages = nullptr;
};

TEST_F(AudioManagerTest, CreationSizesTheFrameFromTheRateAndBoundsTheCommandList) {
    struct Case {
        float fps;
        std::int32_t size, min, max;
    };
    // At 60 frames, 22050 / 60 = 367.5 goes up to 368, a multiple of 16. The minimum is 16 less,
    // 352, and the maximum is 368 + 160 extra + 16 = 544. At 30 frames, 735 becomes 736, giving
    // 720 and 912.
    for (const Case& c : {Case {60.0f, 368, 352, 544}, Case {30.0f, 736, 720, 912}}) {
        SCOPED_TRACE(c.fps);
        // Clears what the previous pass left marked as ready, active or initialised, so that the
        // second creation starts from nothing. The heap is reset next, since both passes allocate
        // from the same area.
        image.word(audio_ready, 0).word(synth_globals_word, 0).word(driver_active, 0).byte(dma_state::record + dma_state::initialised, 0);
        call(audio_heap_init, Args().arg(audio_heap_record).arg(am_heap_area).arg(am_heap_bytes));
        create(c.fps, 100);
        EXPECT_EQ(image.read_s32(frame_size), c.size);
        EXPECT_EQ(image.read_s32(min_frame_size), c.min);
        EXPECT_EQ(image.read_s32(max_frame_size), c.max);
        EXPECT_EQ(image.read_word(audio_ready), 1u);
        EXPECT_EQ(image.read_s32(max_commands), 100);
        EXPECT_EQ(korvalis::audio::command_list_capacity(), 100u) << "the frame builder's bound is the list length";
        // Each frame record is followed by its output buffer of the maximum
        // frame in 16-bit stereo.
        for (std::uint32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(image.read_word(info(i) + audio_info::output), info(i) + 80);
        }
        // The record takes 80 bytes and a stereo sample 4, so at 60 frames the spacing is 80 + 4 *
        // 544 = 2256 bytes.
        EXPECT_EQ(info(1) - info(0), 80u + 4u * static_cast<std::uint32_t>(c.max));
        EXPECT_EQ(image.read_word(audio_client + synth_client::handler), address_of::audio_client_handler);
        EXPECT_EQ(image.read_word(sample_base), sample_data_rom);
        EXPECT_EQ(list(dma_state::free_list), (std::vector<std::uint32_t> {0, 1, 2})) << "the synthesizer's creation set up the pool";
        EXPECT_TRUE(list(dma_state::in_use).empty());
    }
}

TEST_F(AudioManagerTest, BeforeCreationFramesMakeNoTaskAndReadsDeliverNothing) {
    EXPECT_EQ(step(), 0u);
    // Eight marked bytes for a four-byte read: they show both that nothing is delivered before
    // creation and, later, that the read stops at its length.
    image.fill(scratch, 8, 0xEE);
    EXPECT_EQ(call(rom_dma_read, Args().arg(am_sample_rom).arg(scratch).arg(4)).v0_u32(), 0u);
    EXPECT_EQ(image.read_bytes(scratch, 8), std::vector<std::uint8_t>(8, 0xEE));
    create();
    EXPECT_EQ(call(rom_dma_read, Args().arg(am_sample_rom).arg(scratch).arg(0)).v0_u32(), 0u);
    // The same ROM place given with its segment bits: the address must be reduced to the offset,
    // and the result is the byte count delivered.
    EXPECT_EQ(call(rom_dma_read, Args().arg(0xB0000000u | am_sample_rom).arg(scratch).arg(4)).v0_u32(), 4u);
    EXPECT_EQ(image.read_bytes(scratch, 5),
        (std::vector<std::uint8_t> {
            rom_byte(am_sample_rom), rom_byte(am_sample_rom + 1), rom_byte(am_sample_rom + 2), rom_byte(am_sample_rom + 3), 0xEE}));
}

TEST_F(AudioManagerTest, EachFrameIsSizedToTheQueueAndHandsOnThePreviousFramesSamples) {
    create();
    struct Case {
        std::uint32_t remaining_samples;
        std::int16_t samples;
    };
    // The expected counts follow (368 - remaining + 160) rounded down to a multiple of 16, plus
    // 16, but not below 352. For 100 remaining: 428 becomes 416, plus 16 is 432. For 15: 513
    // becomes 512, giving 528. For 368: 176 is raised to 352.
    const Case cases[] = {
        {0, 544},
        {100, 432},
        {368, 352},
        {528, 352},
        {1000, 352}, // above 528 counts as 528
        {15, 528},
    };
    std::uint32_t previous = 0;
    std::int16_t previous_samples = 0;
    std::uint32_t list_index = 0;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        // Without this the trace would still hold the earlier frames' hand-overs, and the
        // comparison below expects just one.
        clear_trace();
        remaining_bytes = 4 * cases[i].remaining_samples;
        const std::uint32_t expected_info = info(static_cast<std::uint32_t>(i % 3));
        // Must be read before step(), which switches command_list_index to the other list.
        const std::uint32_t list_address = image.read_word(command_lists + 4 * list_index);
        const std::uint32_t task = step();
        ASSERT_EQ(task, expected_info + audio_info::task);
        EXPECT_EQ(static_cast<std::int16_t>(image.read_half(expected_info + audio_info::samples)), cases[i].samples);
        EXPECT_EQ(image.read_word(last_info), expected_info);
        if (previous == 0) {
            EXPECT_TRUE(trace().empty()) << "the first frame hands nothing";
        } else {
            // The length handed over is the earlier frame's own, 4 bytes per sample, not this
            // frame's: the second step passes 4 * 544 = 2176 bytes although it builds 432 samples.
            EXPECT_EQ(trace(),
                (Lines {line("ai_next_buffer",
                    {image.read_word(previous + audio_info::output), 4u * static_cast<std::uint32_t>(previous_samples)})}));
        }
        // The task.
        EXPECT_EQ(image.read_word(task + 0x00), task_type_audio);
        EXPECT_EQ(image.read_word(task + 0x08), korvalis::game::scheduler::boot_microcode);
        EXPECT_EQ(image.read_word(task + 0x0C), 0xD0u);
        EXPECT_EQ(image.read_word(task + 0x10), audio_microcode);
        EXPECT_EQ(image.read_word(task + 0x14), 0u) << "the microcode's size is left 0";
        EXPECT_EQ(image.read_word(task + 0x18), audio_microcode_data);
        EXPECT_EQ(image.read_word(task + 0x1C), 0x800u);
        // Offsets 0x30 and 0x34 hold the command list's address and byte length. A command is 8
        // bytes, hence the multiple of 8 checked below.
        EXPECT_EQ(image.read_word(task + 0x30), list_address);
        const std::uint32_t bytes = image.read_word(task + 0x34);
        EXPECT_GT(bytes, 0u);
        EXPECT_EQ(bytes % 8, 0u);
        previous = expected_info;
        previous_samples = cases[i].samples;
        list_index ^= 1;
        EXPECT_EQ(image.read_word(command_list_index), list_index) << "the lists alternate";
    }
}

TEST_F(AudioManagerTest, TheDmaPoolServesHeldBytesAndFetchesOthersFromTheEvenAddress) {
    create();
    const std::uint32_t base = am_sample_rom;
    // An odd address reads from the even one below.
    const std::uint32_t first = request(base + 0x11, 6);
    EXPECT_EQ(list(dma_state::in_use), (std::vector<std::uint32_t> {0}));
    EXPECT_EQ(image.read_word(buffer(0) + dma_buffer::rom), base + 0x10);
    // The buffer starts at the even address 0x10, so the result is moved on by one to point at the
    // byte for 0x11.
    EXPECT_EQ(first, (data_of(buffer(0)) & 0x1FFFFFFFu) + 1);
    EXPECT_EQ(image.read_byte(data_of(buffer(0)) + 1), rom_byte(base + 0x11));
    EXPECT_EQ(image.read_word(dmas_issued), 1u);
    // Inside it: no new DMA.
    EXPECT_EQ(request(base + 0x20, am_buffer_bytes - 0x10), (data_of(buffer(0)) & 0x1FFFFFFFu) + 0x10);
    EXPECT_EQ(image.read_word(dmas_issued), 1u);
    // Straddling its end: a new buffer from the request's address, after it.
    call(audio_dma_collect);
    // Bytes 0x48 to 0x58 pass the end at 0x50. The collection before this frees the message
    // blocks: this request and the next each start a DMA, and with the first one still counted the
    // third would be refused.
    const std::uint32_t straddle = request(base + 0x48, 16);
    EXPECT_EQ(list(dma_state::in_use), (std::vector<std::uint32_t> {0, 1}));
    EXPECT_EQ(image.read_word(buffer(1) + dma_buffer::rom), base + 0x48);
    EXPECT_EQ(straddle, data_of(buffer(1)) & 0x1FFFFFFFu);
    // A lower address goes to the head: the list stays in ROM order.
    request(base, 8);
    // The new buffer overlaps buffer 0, but buffer 0 starts at 0x10 and so cannot serve a request
    // from offset 0.
    EXPECT_EQ(list(dma_state::in_use), (std::vector<std::uint32_t> {2, 0, 1}));
    EXPECT_TRUE(message_list().empty());
}

TEST_F(AudioManagerTest, AnUnusedBufferReturnsOnceTheFrameExceedsItsLastUsePlusItsAge) {
    create();
    request(am_sample_rom, 8); // used in DMA frame 0, age 2
    EXPECT_EQ(image.read_word(dma_frame), 0u);
    // A collection compares the age before it advances dma_frame. These three run with the counter
    // at 0, 1 and 2, none above 0 + 2, so the buffer stays.
    for (std::uint32_t collection = 1; collection <= 3; ++collection) {
        call(audio_dma_collect);
        EXPECT_EQ(list(dma_state::in_use), (std::vector<std::uint32_t> {0})) << collection;
    }
    EXPECT_EQ(image.read_word(dma_frame), 3u);
    call(audio_dma_collect); // frame 3 > 0 + 2
    EXPECT_TRUE(list(dma_state::in_use).empty());
    // Taking buffer 0 left {1, 2} free; the returned one is linked behind the head, giving {1, 0,
    // 2}.
    EXPECT_EQ(list(dma_state::free_list), (std::vector<std::uint32_t> {1, 0, 2})) << "after the free list's first";
    EXPECT_TRUE(message_list().empty()) << "every completion was there";
    // A collection that misses a completion tells the message callback.
    image.word(dmas_issued, 1);
    // The count claims one DMA but none was started, so the collection finds no completion waiting
    // for it.
    call(audio_dma_collect);
    EXPECT_EQ(message_list(), (std::vector<std::uint32_t> {message_dma_missing}));
}

// With no free buffer, and with every DMA message block of the frame in use
// (more DMAs would write past the blocks), a request is served from the
// first buffer in use and the message callback hears of it.
TEST_F(AudioManagerTest, WithoutAFreeBufferOrMessageBlockTheFirstBufferInUseServes) {
    create();
    request(am_sample_rom + 0x100, 8);
    request(am_sample_rom + 0x200, 8);
    EXPECT_EQ(image.read_word(dmas_issued), 2u);
    // One buffer is still free here, so it is the two used message blocks that stop the DMA. The
    // caller gets a valid address, but the bytes there belong to offset 0x100.
    EXPECT_EQ(request(am_sample_rom + 0x300, 8), data_of(buffer(0)) & 0x1FFFFFFFu) << "two message blocks: no third DMA this frame";
    EXPECT_EQ(message_list(), (std::vector<std::uint32_t> {message_no_dma_buffer}));
    EXPECT_EQ(image.read_word(dmas_issued), 2u);
    // The completions fit the frame's queue (a third would wait for room).
    call_at(address_of::guest_receive_message, Args().arg(rom_read_queue).arg(0).arg(0));
    // The receive above uses a different queue, so it takes no completion away from the collection
    // that follows; a missing one would add a message to the list checked later.
    EXPECT_EQ(nucleon::test_hooks::held_message_count(), 0u);
    EXPECT_EQ(list(dma_state::in_use), (std::vector<std::uint32_t> {0, 1}));

    // Collecting sets the count of issued DMAs back, so the request that failed above now gets the
    // third buffer.
    call(audio_dma_collect);
    request(am_sample_rom + 0x300, 8);
    EXPECT_EQ(list(dma_state::in_use), (std::vector<std::uint32_t> {0, 1, 2}));
    // The opposite shortage: a message block is left but all three buffers are in use. The buffer
    // for 0x300 ends at 0x340, so it does not hold 0x380.
    EXPECT_EQ(request(am_sample_rom + 0x380, 8), data_of(buffer(0)) & 0x1FFFFFFFu) << "no free buffer";
    EXPECT_EQ(message_list(), (std::vector<std::uint32_t> {message_no_dma_buffer, message_no_dma_buffer}));
    call(audio_dma_collect);
}

TEST_F(AudioManagerTest, MillisecondsBecomeSamplesInMultiplesOfEight) {
    struct Case {
        std::int32_t ms;
        float rate;
        std::int32_t samples;
    };
    // 100 ms at 22050 is 2205 samples, rounded down to 2200. Clearing the low three bits rounds
    // negative counts away from zero: -22 becomes -24. At 32000, 7 ms is exactly 224 and stays.
    const Case cases[] = {{100, 22050.0f, 2200}, {1, 22050.0f, 16}, {0, 22050.0f, 0}, {-1, 22050.0f, -24}, {7, 32000.0f, 224}};
    for (const Case& c : cases) {
        EXPECT_EQ(
            static_cast<std::int32_t>(
                call(audio_ms_to_samples, Args().arg(static_cast<std::uint32_t>(c.ms)).arg(std::bit_cast<std::uint32_t>(c.rate))).v0_u32()),
            c.samples)
            << c.ms << " ms at " << c.rate;
    }
}

// Getter for the task runner: it reads the type from the task's first word and returns null for a
// task that is not audio.
nucleon::RspMicrocode* am_audio_microcode(const nucleon::OSTask* task) {
    std::uint32_t type;
    std::memcpy(&type, task, sizeof type);
    return type == task_type_audio ? rsp::aspMain : nullptr;
}

// The task copies 3968 bytes from its microcode data address into DMEM, but
// the microcode's data is the first 0x2C0 of them; the game's
// zero-initialised globals follow. Whatever they hold, a frame renders the
// same samples.
TEST_F(AudioManagerTest, WhatFollowsTheMicrocodeDataDoesNotChangeAFramesSamples) {
    create();
    const audiotools::SoundBankBuilder bank = small_bank();
    extra_rom = {{sample_data_rom, bank.samples()}};
    image.word(channel_type_table + 4, voice_type_table); // the voice type sets itself up at the bank's load
    ASSERT_TRUE(load_bank(bank));
    image.byte(mix_volume_effects, 127);
    audiotools::SoundChannel note;
    // The note is held for 4000 ticks so that it is still sounding while the six frames render.
    note.stream.note_on(0, 60, 100).note_off(4000, 60).end(0);
    place(1, {note});
    ASSERT_EQ(start(1), 1u);
    audiotools::AudioMicrocodeData().place(rdram, audio_microcode_data);
    talvex::store_rsp_microcode_getter({am_audio_microcode});
    const std::uint32_t after_data = audio_microcode_data + audio_microcode_data_bytes;
    const std::uint32_t after_bytes = audiotools::AudioMicrocodeData::size - audio_microcode_data_bytes;
    std::int64_t sounding = 0;
    for (int frame = 0; frame < 6; ++frame) {
        const std::uint32_t task = step();
        ASSERT_NE(task, 0u);
        const std::uint32_t out = image.read_word(info(static_cast<std::uint32_t>(frame % 3)) + audio_info::output);
        const std::uint32_t bytes = 4u * image.read_half(info(static_cast<std::uint32_t>(frame % 3)) + audio_info::samples);
        // The frame rendered twice from the same state: over the globals as
        // they are, then over a pattern.
        const std::vector<std::uint8_t> heap = image.read_bytes(am_heap_area, am_heap_bytes);
        const std::vector<std::uint8_t> globals = image.read_bytes(after_data, after_bytes);
        ASSERT_TRUE(talvex::run_rsp_task(rdram, reinterpret_cast<const nucleon::OSTask*>(talvex::host_ptr(rdram, task))));
        const std::vector<std::uint8_t> plain = image.read_bytes(out, bytes);
        image.bytes(am_heap_area, heap);
        for (std::uint32_t i = 0; i < after_bytes; ++i) {
            // Fills the area with changing values, since a constant fill could hide a dependence
            // on position.
            image.byte(after_data + i, static_cast<std::uint8_t>(0xA5 ^ (i * 29)));
        }
        ASSERT_TRUE(talvex::run_rsp_task(rdram, reinterpret_cast<const nucleon::OSTask*>(talvex::host_ptr(rdram, task))));
        EXPECT_EQ(image.read_bytes(out, bytes), plain) << "frame " << frame;
        // Puts the globals back before the next step(), which must not work from the pattern.
        image.bytes(after_data, globals);
        // Counts non-zero 16-bit values, two per stereo sample, because two silent renders would
        // also compare equal. With an empty queue, six frames of 544 samples give 6528 values, of
        // which more than 1000 must sound.
        for (std::size_t i = 0; i < plain.size(); i += 2) {
            sounding += (plain[i] | plain[i + 1]) != 0 ? 1 : 0;
        }
    }
    talvex::store_rsp_microcode_getter({});
    EXPECT_GT(sounding, 1000) << "the note sounds";
}

} // namespace
} // namespace driver_test
