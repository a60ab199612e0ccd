// The sequence tick and common events, player slots, seek, injection, the
// live player and instance control over channels of a recording type (the
// driver fixture's), and the voice type over a real synthesizer: the edges
// each of them has, and the checks the driver makes where the stream or the
// bank is wrong.
#include "audio/driver_fixture.h"

#include "audio/synth.h"
#include "translated/game/routines.h"

#include "audiotools/driver_data.h"
#include "audiotools/synth_data.h"
#include "talvex/translated.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

namespace driver_test {
namespace {

using harness::Args;
using harness::Lines;
using namespace korvalis::game::audio;
namespace address_of = korvalis::address_of;

class SequenceTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        // The recording type's stop also ends the channel, as a type's must.
        const std::uint32_t stop = type1_handlers + 8 * type_table_entries;
        fake(stop, [this](std::uint8_t* mem, cpu_context* ctx) {
            type_calls.push_back("stop ch" + std::to_string(talvex::load_u8(mem, talvex::a0(ctx) + sound_channel::index)));
            talvex::call(mem, ctx, channel_finish, talvex::a0(ctx));
        });
        image.word(type1_table + 4 * type_slot::stop, stop);
        ASSERT_TRUE(load_bank());
        type_calls.clear();
    }
    // A sound of one channel with this stream, started; its channel.
    std::uint32_t play(const audiotools::SequenceWriter& stream, std::uint32_t id = 5, std::uint32_t held = 0) {
        audiotools::SoundChannel c;
        c.stream = stream;
        place(id, {c});
        EXPECT_NE(start(id, 0, held), 0u);
        return channel_at(0);
    }
    std::uint32_t word(std::uint32_t a) const { return image.read_word(a); }
    std::uint8_t flags(std::uint32_t c) const { return image.read_byte(c + sound_channel::flags); }
};

// A tempo step of 0x8000 (half a stream tick a driver tick): the position
// moves every second tick and the phase keeps only the fraction.
TEST_F(SequenceTest, AHalfStepAdvancesEverySecondTick) {
    const std::uint32_t c = play(audiotools::SequenceWriter().note_on(100, 60, 1).end(0));
    image.word(c + sound_channel::tempo_step, 0x8000);
    const std::uint32_t expected[][2] = {{0, 0x8000}, {1, 0}, {1, 0x8000}, {2, 0}};
    for (const auto& e : expected) {
        tick();
        EXPECT_EQ(word(c + sound_channel::position), e[0]);
        EXPECT_EQ(word(c + sound_channel::tick_phase), e[1]);
    }
}

// Events with delta 0 run in one tick, in stream order; a call (31) resumes
// after the call and its delta time (33), a return-all (28) at the stored
// address itself, where the delta byte 0 reads as an event outside 7-35 and
// stops the instance.
TEST_F(SequenceTest, CallsAndReturnsResumeWhereEachSays) {
    audiotools::SequenceWriter s;
    s.volume(0, 10).call(0, 0).volume(0, 30).end(0);
    s.marker();
    s.volume(0, 20).ret(0);
    play(s);
    tick();
    EXPECT_EQ(type_calls, (Lines {"event12 ch0 10", "event12 ch0 20", "event12 ch0 30", "stop ch0"}));

    type_calls.clear();
    audiotools::SequenceWriter r;
    r.volume(0, 10).call(0, 0).volume(0, 30).end(0);
    r.marker();
    r.volume(0, 20).return_all(0);
    play(r, 6);
    tick();
    EXPECT_EQ(type_calls, (Lines {"event12 ch0 10", "event12 ch0 20", "stop ch0"})) << "28 lands on the delta byte";
}

// A counted loop: counter reset to 255, count 2: the body plays 4 times,
// and the loop falls through; meeting the event again (its counter at 0)
// falls through at once.
TEST_F(SequenceTest, ACountedLoopOfTwoPlaysItsBodyFourTimes) {
    audiotools::SequenceWriter s;
    s.counter_reset(0, 0);
    const std::int16_t body = s.marker();
    s.volume(0, 1).loop_count(0, 0, 2, body).volume(0, 9).loop_count(0, 0, 2, body).end(0);
    play(s);
    tick();
    EXPECT_EQ(type_calls, (Lines {"event12 ch0 1", "event12 ch0 1", "event12 ch0 1", "event12 ch0 1", "event12 ch0 9", "stop ch0"}))
        << "the second meeting falls through at once";
}

// The end of a looping stream before 16 ticks have passed stops the
// channel; from 16 on it starts the stream again.
TEST_F(SequenceTest, EndOfStreamLoopsOnlyFromSixteenTicks) {
    for (const std::uint32_t ticks : {14u, 16u}) {
        type_calls.clear();
        const std::uint32_t id = 5 + ticks;
        const std::uint32_t c = play(audiotools::SequenceWriter().volume(0, 7).end(ticks), id);
        image.bytes(c + sound_channel::flags, {static_cast<std::uint8_t>(flags(c) | channel_flag::loop_at_end)});
        for (std::uint32_t t = 0; t < ticks / 2; ++t) {
            tick();
        }
        if (ticks < 16) {
            EXPECT_EQ(type_calls, (Lines {"event12 ch0 7", "stop ch0"}));
        } else {
            EXPECT_EQ(type_calls, (Lines {"event12 ch0 7", "event12 ch0 7"})) << "looped";
        }
        call(sound_stop_all);
        tick();
        image.bytes(c + sound_channel::flags, {0});
        image.bytes(instance(0) + sound_instance::flags, {0});
        image.bytes(driver_state_record + driver_state::instances_in_use, {0});
        image.bytes(driver_state_record + driver_state::channels_in_use, {0});
    }
}

// Event 29 on a held channel stops it and keeps its stream where it is.
TEST_F(SequenceTest, StopInstanceOnAHeldChannelLeavesItsStream) {
    const std::uint32_t c = play(audiotools::SequenceWriter().stop_instance(0).volume(0, 3).end(0), 5, 1);
    call(slot_start, Args().arg(1));
    const std::uint32_t pos = word(c + sound_channel::stream_pos);
    tick();
    EXPECT_EQ(type_calls, (Lines {"stop ch0"}));
    EXPECT_EQ(word(c + sound_channel::stream_pos), pos);
}

// Streams that break the driver's records: a call on a full stack jumps, a
// return on an empty one stops the channel, switch and counter ids beyond
// the buffers (8 bytes here) read 0 and write nothing.
TEST_F(SequenceTest, BrokenStreamsStayInsideTheirRecords) {
    audiotools::SequenceWriter calls;
    const std::int16_t top = calls.marker();
    calls.volume(0, 1).call(1, top).end(0); // 4 stack words: the 5th call jumps
    const std::uint32_t c = play(calls);
    const std::uint32_t base = word(c + sound_channel::stack_base);
    const std::uint32_t after = word(c + sound_channel::stack_end) + 4; // the next channel's stack
    image.word(after, 0xA5A5A5A5u);
    for (int t = 0; t < 4; ++t) {
        tick();
    }
    EXPECT_EQ(word(c + sound_channel::stack_pointer), base + 16);
    EXPECT_EQ(word(after), 0xA5A5A5A5u);
    image.bytes(c + sound_channel::flags, {static_cast<std::uint8_t>(flags(c) | channel_flag::paused)}); // it loops on

    type_calls.clear();
    play(audiotools::SequenceWriter().ret(0).volume(0, 2).end(0), 6);
    tick();
    EXPECT_EQ(type_calls, (Lines {"stop ch1"})) << "a return from an empty stack";

    type_calls.clear();
    audiotools::SequenceWriter loops;
    const std::int16_t m = loops.marker();
    loops.counter_set(0, 8, 3).switch_reset(0, 8).loop_count(0, 8, 1, m).volume(0, 4).end(0);
    play(loops, 7);
    const std::uint32_t work_b = word(instance(2) + sound_instance::work_b);
    const std::uint32_t work_a = word(instance(2) + sound_instance::work_a);
    image.word(work_b + 8, 0x5A5A5A5Au).word(work_a + 8, 0x5A5A5A5Au);
    tick();
    EXPECT_EQ(type_calls, (Lines {"event12 ch1 4", "stop ch1"})) << "id 8 reads 0: no loop";
    EXPECT_EQ(word(work_b + 8), 0x5A5A5A5Au);
    EXPECT_EQ(word(work_a + 8), 0x5A5A5A5Au);
}

// A jump to itself with delta 0 would run for ever, in a tick or in a seek:
// the channel is stopped after 4096 events with one line naming the sound.
TEST_F(SequenceTest, ALoopWithoutTimeStopsItsChannel) {
    for (const bool seek : {false, true}) {
        SCOPED_TRACE(seek ? "seek" : "tick");
        type_calls.clear();
        audiotools::SequenceWriter s;
        const std::int16_t self = s.marker();
        s.jump(0, self).end(0);
        const std::uint32_t id = seek ? 10 : 9;
        const std::uint32_t c = play(s, id, seek ? 1 : 0);
        ::testing::internal::CaptureStderr();
        if (seek) {
            call(channel_seek_from_start, Args().arg(c).arg(100u).arg(scratch));
        } else {
            tick();
        }
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(type_calls, (Lines {"stop ch" + std::to_string(image.read_byte(c + sound_channel::index))}));
        EXPECT_NE(err.find("[korvalis] sound " + std::to_string(id) + ":"), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    }
}

// An armed end position already reached runs the stop entry instead of the
// channel's events; one not yet reached lets them run.
TEST_F(SequenceTest, AReachedEndPositionStopsTheChannel) {
    const struct {
        std::uint32_t end;
        Lines calls;
    } cases[] = {{0, {"stop ch0"}}, {5, {"event12 ch0 7"}}};
    std::uint32_t id = 5;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.end);
        type_calls.clear();
        const std::uint32_t c = play(audiotools::SequenceWriter().volume(0, 7).volume(quiet_ticks, 8).end(0), id++);
        image.bytes(c + sound_channel::flags, {static_cast<std::uint8_t>(flags(c) | channel_flag::end_armed)});
        image.word(c + sound_channel::end_position, k.end);
        tick();
        EXPECT_EQ(type_calls, k.calls);
        call(sound_stop_all);
        tick();
    }
}

// Seeks: to 0 from the start; past the end (stops at the end event); notes
// skipped while a tempo event among them applies; a jump followed; a skip
// by 0 leaves position and delta.
TEST_F(SequenceTest, SeeksWalkControlEventsAndSkipNotes) {
    audiotools::SequenceWriter s;
    s.note_on(10, 60, 1).tempo(10, 60).note_off(10, 60);
    const std::int16_t m = s.marker();
    s.volume(0, 5).jump(20, m).end(0);
    s.marker();
    const std::uint32_t c = play(s, 5, 1);
    const std::uint32_t out = scratch;
    EXPECT_EQ(call(channel_seek_from_start, Args().arg(c).arg(0u).arg(out)).v0_u32(), 0u);
    EXPECT_EQ(word(c + sound_channel::delta), 10u) << "the first delta time";
    EXPECT_EQ(call(channel_seek_from_start, Args().arg(c).arg(25u).arg(out)).v0_u32(), 25u);
    EXPECT_EQ(word(c + sound_channel::delta), 5u);
    EXPECT_EQ(image.read_half(c + sound_channel::tempo), 60) << "the tempo event applied";
    EXPECT_EQ(word(c + sound_channel::tempo_step), 0x10000u);
    EXPECT_EQ(type_calls, (Lines {})) << "no note reached the type";
    // The jump at 50 goes back to the volume event, adding its own delta
    // time again: the volume runs at 30 and 70, the jump at 90 ends past 100.
    EXPECT_EQ(call(channel_seek_from_start, Args().arg(c).arg(100u).arg(out)).v0_u32(), 100u) << "the target is reached";
    EXPECT_EQ(type_calls, (Lines {"event12 ch0 5", "event12 ch0 5"}));
    image.word(c + sound_channel::tick_phase, 0x8000);
    const std::uint32_t delta = word(c + sound_channel::delta);
    EXPECT_EQ(call(slot_skip, Args().arg(1).arg(0)).v0_u32(), 100u);
    EXPECT_EQ(word(c + sound_channel::delta), delta);
    EXPECT_EQ(word(c + sound_channel::tick_phase), 0u);
}

// Long seeks over 3000 notes two ticks apart (6000 events, the end event at
// 12002): walking past more than 4096 events with time passing reaches the
// target; past the end the seek stops at the end event with delta 0 (the
// tick meets it at once), from the start and from where the channel is.
TEST_F(SequenceTest, LongSeeksReachTheTargetOrTheEndOfTheStream) {
    audiotools::SequenceWriter s;
    for (int i = 0; i < 3000; ++i) {
        s.note_on(2, 60, 100).note_off(2, 60);
    }
    s.end(2);
    const std::uint32_t c = play(s, 5, 1);
    const struct {
        const char* what;
        translated_func* routine;
        std::uint32_t target, position, delta;
    } cases[] = {
        {"from the start, 4500 events in", channel_seek_from_start, 9001, 9001, 1},
        {"forward past the end", channel_seek_forward, 20000, 12002, 0},
        {"from the start, a tick before the end", channel_seek_from_start, 12001, 12001, 1},
        {"from the start past the end", channel_seek_from_start, 20000, 12002, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(call(k.routine, Args().arg(c).arg(k.target).arg(scratch)).v0_u32(), k.position);
        EXPECT_EQ(word(c + sound_channel::position), k.position);
        EXPECT_EQ(word(c + sound_channel::delta), k.delta);
        EXPECT_EQ(type_calls, (Lines {})) << "neither a note nor a stop";
    }
}

// Parameter blocks: a mask of 0 changes nothing posted but disarms the end
// and the looping applied; posted, volume, pan and bend go to the type as
// events and the program is only stored, applied the program is an event
// too; a mute selector beyond the mask's 8 bits clears the muted flag, one
// on a set bit mutes (applied: and silences); the stream position is the
// channel's own again afterwards.
TEST_F(SequenceTest, ParameterBlocksPostedOrApplied) {
    const std::uint32_t c = play(audiotools::SequenceWriter().volume(quiet_ticks, 1).end(0), 5, 1);
    const std::uint8_t base = flags(c) & ~(channel_flag::end_armed | channel_flag::loop_at_end | channel_flag::muted);
    constexpr std::uint8_t armed = channel_flag::end_armed | channel_flag::loop_at_end;
    const struct {
        const char* what;
        translated_func* routine;
        std::uint32_t mask;
        std::uint8_t selector, flags_before, flags_after;
        Lines calls;
        std::int16_t program;
        std::int32_t end;
    } cases[] = {
        {"post, mask 0", channel_post_params, 0, 0, armed, armed, {}, 0, 0},
        {"apply, mask 0", channel_apply_params, 0, 0, armed, 0, {}, 0, 0},
        {"post, sounding fields", channel_post_params, 0x0F, 0, 0, 0, {"event12 ch0 90", "event13 ch0 30", "event9 ch0 52"}, 0x0102, 0},
        {"apply, sounding fields", channel_apply_params, 0x0F, 0, 0, 0,
            {"event12 ch0 90", "event13 ch0 30", "event7 ch0 2", "event9 ch0 52"}, 0x0102, 0},
        {"post, selector 9", channel_post_params, 0x10, 9, channel_flag::muted, 0, {}, 0, 0},
        {"apply, selector 9", channel_apply_params, 0x10, 9, channel_flag::muted, 0, {}, 0, 0},
        {"post, selector 35 (bit 3)", channel_post_params, 0x10, 35, 0, channel_flag::muted, {}, 0, 0},
        {"apply, selector 3", channel_apply_params, 0x10, 3, 0, channel_flag::muted, {"silence ch0"}, 0, 0},
        {"post, duration and loop", channel_post_params, 0xC0, 0, 0, armed, {}, 0, 40 + 50},
    };
    const std::uint32_t block = scratch;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        type_calls.clear();
        image.bytes(c + sound_channel::flags, {static_cast<std::uint8_t>(base | k.flags_before)});
        image.byte(c + sound_channel::mute_mask, 0x08).half(c + sound_channel::program, 0);
        image.word(c + sound_channel::position, 40).word(c + sound_channel::end_position, 0);
        image.word(block + channel_params::mask, k.mask)
            .byte(block + channel_params::volume, 90)
            .byte(block + channel_params::pan, 30)
            .half(block + channel_params::program, 0x0102)
            .half(block + channel_params::bend, 0x1234)
            .byte(block + channel_params::mute_selector, k.selector)
            .word(block + channel_params::duration, 50);
        const std::uint32_t pos = word(c + sound_channel::stream_pos);
        call(k.routine, Args().arg(c).arg(block));
        EXPECT_EQ(type_calls, k.calls);
        EXPECT_EQ(flags(c), base | k.flags_after);
        EXPECT_EQ(static_cast<std::int16_t>(image.read_half(c + sound_channel::program)), k.program);
        EXPECT_EQ(image.read_s32(c + sound_channel::end_position), k.end);
        EXPECT_EQ(word(c + sound_channel::stream_pos), pos);
    }
}

// Read back: the selected fields and the mute mask itself; the ticks left
// while an end is armed, else bit 6 cleared and the duration untouched;
// bit 7 kept only while the channel loops at its end.
TEST_F(SequenceTest, ParameterBlocksReadBack) {
    const std::uint32_t c = play(audiotools::SequenceWriter().volume(quiet_ticks, 1).end(0), 5, 1);
    image.byte(c + sound_channel::volume, 77).byte(c + sound_channel::pan, 12).byte(c + sound_channel::mute_mask, 0xA5);
    image.half(c + sound_channel::program, 3).half(c + sound_channel::bend, 0xFF00).half(c + sound_channel::tempo, 140);
    image.word(c + sound_channel::position, 40).word(c + sound_channel::end_position, 100);
    const std::uint8_t base = flags(c) & ~(channel_flag::end_armed | channel_flag::loop_at_end);
    const struct {
        std::uint8_t flags;
        std::uint32_t mask_after;
        std::int32_t duration;
    } cases[] = {{0, 0x3F, 777}, {channel_flag::end_armed, 0x7F, 60}, {channel_flag::loop_at_end, 0xBF, 777},
        {channel_flag::end_armed | channel_flag::loop_at_end, 0xFF, 60}};
    const std::uint32_t block = scratch;
    for (const auto& k : cases) {
        SCOPED_TRACE(static_cast<int>(k.flags));
        image.bytes(c + sound_channel::flags, {static_cast<std::uint8_t>(base | k.flags)});
        image.fill(block, channel_params::size, 0);
        image.word(block + channel_params::mask, 0xFF).word(block + channel_params::duration, 777);
        call(channel_read_params, Args().arg(c).arg(block));
        EXPECT_EQ(word(block + channel_params::mask), k.mask_after);
        EXPECT_EQ(image.read_s32(block + channel_params::duration), k.duration);
        EXPECT_EQ(image.read_byte(block + channel_params::volume), 77);
        EXPECT_EQ(image.read_byte(block + channel_params::pan), 12);
        EXPECT_EQ(image.read_half(block + channel_params::program), 3);
        EXPECT_EQ(image.read_half(block + channel_params::bend), 0xFF00);
        EXPECT_EQ(image.read_byte(block + channel_params::mute_selector), 0xA5) << "the mask itself";
        EXPECT_EQ(image.read_half(block + channel_params::tempo), 140);
    }
}

// Player slots: invalid slots, status after release, one increment for
// mixed divisions, rewind keeps paused channels paused.
TEST_F(SequenceTest, SlotsActOnHeldInstancesOnly) {
    for (const std::uint32_t slot : {0u, 0xFFFFFFFFu, 9u}) {
        EXPECT_EQ(call(slot_instance, Args().arg(slot)).v0_u32(), 0u) << slot;
        EXPECT_EQ(call(slot_status, Args().arg(slot)).v0_u32(), 0u) << slot;
    }
    audiotools::SoundChannel a, b;
    a.header.division = 120;
    b.header.division = 96;
    a.stream.volume(50, 1).end(0);
    b.stream.volume(50, 1).end(0);
    place(5, {a, b});
    const std::uint32_t slot = call(slot_reserve, Args().arg(5)).v0_u32();
    ASSERT_EQ(slot, 1u);
    EXPECT_EQ(call(slot_status, Args().arg(slot)).v0_u32(), 1u);
    call(slot_set_tempo, Args().arg(slot).arg(150));
    EXPECT_EQ(word(channel_at(0) + sound_channel::tempo_step), 0x28000u);
    EXPECT_EQ(word(channel_at(1) + sound_channel::tempo_step), 0x28000u) << "the first channel's increment";
    EXPECT_EQ(call(slot_rewind, Args().arg(slot)).v0_u32(), 0u);
    EXPECT_NE(flags(channel_at(0)) & channel_flag::paused, 0);
    call(slot_start, Args().arg(slot));
    EXPECT_EQ(call(slot_status, Args().arg(slot)).v0_u32(), 2u);
    call(slot_release, Args().arg(slot));
    EXPECT_EQ(call(slot_status, Args().arg(slot)).v0_u32(), 0u);
}

// Injection: events for a released slot are dropped; the bytes injected.
TEST_F(SequenceTest, InjectedEventsCarryTheirValueBytes) {
    const std::uint32_t c = play(audiotools::SequenceWriter().volume(100, 1).end(0), 5, 1);
    const std::uint32_t pos = word(c + sound_channel::stream_pos);
    call(slot_event_9, Args().arg(1).arg(0).arg(0xFFFF8000u));
    call(slot_event_7, Args().arg(1).arg(0).arg(0x12345u));
    call(slot_event_12, Args().arg(1).arg(5).arg(9)); // beyond the list: dropped
    tick();
    EXPECT_EQ(type_calls, (Lines {"event9 ch0 0", "event7 ch0 69"}));
    EXPECT_EQ(image.read_bytes(injection_buffer, 3), (std::vector<std::uint8_t> {7, 0x45, 0x23}));
    EXPECT_EQ(word(c + sound_channel::stream_pos), pos);
    call(slot_release, Args().arg(1));
    type_calls.clear();
    call(slot_note_on, Args().arg(1).arg(0).arg(60).arg(100));
    tick();
    EXPECT_EQ(type_calls, (Lines {})) << "released";
}

// The live player: limits (2, 1, 1) over six free channels take the first
// four at positions 0-3 with kinds 0, 0, 1, 2; a second open gets another
// instance; limits the buffer cannot hold are refused.
TEST_F(SequenceTest, LivePlayersTakeChannelsByKind) {
    call(live_set_limits, Args().arg(2).arg(2).arg(1).arg(1));
    const std::uint32_t buffer = scratch;
    EXPECT_EQ(call(live_open, Args().arg(buffer).arg(9).arg(4 * 10)).v0_u32(), 0u) << "P below 4W + 2";
    EXPECT_EQ(call(live_open, Args().arg(buffer).arg(10).arg(39)).v0_u32(), 0u) << "no room for four areas";
    EXPECT_EQ(state_byte(driver_state::instances_in_use), 0);
    call(live_set_limits, Args().arg(2).arg(3).arg(1).arg(1));
    EXPECT_EQ(call(live_open, Args().arg(buffer).arg(10).arg(50)).v0_u32(), 0u) << "limits beyond the list of 4";
    call(live_set_limits, Args().arg(2).arg(2).arg(1).arg(1));
    EXPECT_EQ(call(live_open, Args().arg(buffer).arg(10).arg(40)).v0_u32(), 1u);
    const std::uint32_t list = word(instance(0) + sound_instance::channel_list);
    EXPECT_EQ(image.read_bytes(list, 4), (std::vector<std::uint8_t> {0, 1, 2, 3}));
    const std::uint8_t kinds[] = {0, 0, 1, 2};
    for (std::uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(image.read_byte(channel_at(k) + sound_channel::kind), kinds[k]);
        EXPECT_EQ(flags(channel_at(k)), 0xB1);
        EXPECT_EQ(word(channel_at(k) + sound_channel::tempo_step), 0x20000u);
    }
    EXPECT_EQ(call(live_open, Args().arg(buffer + 0x100).arg(10).arg(40)).v0_u32(), 2u);
    EXPECT_EQ(image.read_byte(word(instance(1) + sound_instance::channel_list)), 4) << "the next free channel at position 0";
}

// Instance control: pause modes, a stop cancelling a pending pause, the
// status decided by the last match, one id listed once.
TEST_F(SequenceTest, PausesStopsAndQueries) {
    place(5, {channel(0)});
    ASSERT_EQ(start(5, 7), 1u);
    ASSERT_EQ(start(5, 7), 2u);
    call(sound_pause_by_id, Args().arg(5).arg(1));
    tick();
    EXPECT_EQ(type_calls, (Lines {"silence ch0", "silence ch1"})) << "mode 1: silence after each pause";
    EXPECT_EQ(call(sound_status, Args().arg(7)).v0_u32(), 2u);
    image.bytes(instance(1) + sound_instance::running, {1});
    EXPECT_EQ(call(sound_status, Args().arg(7)).v0_u32(), 3u) << "the last match decides";
    image.bytes(instance(1) + sound_instance::running, {0});
    EXPECT_EQ(call(sound_list_ids, Args().arg(scratch)).v0_u32(), 1u);
    call(sound_resume_by_id, Args().arg(5));
    call(sound_stop, Args().arg(7));
    EXPECT_EQ(image.read_byte(instance(0) + sound_instance::flags) & instance_flag::resume_pending, 0) << "the stop cancels it";
    type_calls.clear();
    tick();
    EXPECT_EQ(type_calls, (Lines {"stop ch0", "stop ch1"}));
}

// A pause of everything in mode 1 silences each channel inside one note
// capture of the mask given (begun afresh, ended after the walk); mode 0
// only pauses.
TEST_F(SequenceTest, PauseAllSilencesInsideOneCapture) {
    const std::uint32_t silence = type1_handlers + 8 * (type_table_entries + 1);
    fake(silence, [this](std::uint8_t* mem, cpu_context* ctx) {
        type_calls.push_back("silence ch" + std::to_string(talvex::load_u8(mem, talvex::a0(ctx) + sound_channel::index)) + " capturing " +
            std::to_string(talvex::load_u32(mem, capture_active) == capture_list));
    });
    image.word(type1_table + 4 * type_slot::silence, silence);
    place(5, {channel(0), channel(1)});
    place(6, {channel(1)});
    ASSERT_NE(start(5), 0u);
    ASSERT_NE(start(6), 0u);
    const struct {
        std::uint32_t mode;
        Lines calls;
        std::uint32_t count;
    } cases[] = {
        {1, {"silence ch0 capturing 1", "silence ch1 capturing 1", "silence ch2 capturing 1"}, 0},
        {0, {}, 7},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.mode);
        type_calls.clear();
        image.word(capture_list + capture_entry::list_count, 7).word(capture_list + capture_entry::list_mask, 0);
        call(sound_pause_all, Args().arg(k.mode).arg(3));
        tick();
        EXPECT_EQ(type_calls, k.calls);
        EXPECT_EQ(word(capture_active), 0u) << "the capture ended";
        EXPECT_EQ(word(capture_list + capture_entry::list_count), k.count);
        EXPECT_EQ(word(capture_list + capture_entry::list_mask), k.mode == 1 ? 3u : 0u);
        for (std::uint32_t ch = 0; ch < 3; ++ch) {
            EXPECT_NE(flags(channel_at(ch)) & channel_flag::paused, 0) << ch;
        }
        call(sound_resume_all, Args().arg(0));
        tick();
    }
}

// sound_play with no bank loaded: 0, nothing read or started.
TEST_F(DriverTest, SoundPlayWithoutABankStartsNothing) {
    EXPECT_EQ(call(sound_play, Args().arg(5).arg(0)).v0_u32(), 0u);
    EXPECT_EQ(state_byte(driver_state::instances_in_use), 0);
}

} // namespace
} // namespace driver_test
