// The driver's shared utilities (the lock, the tick increment, the
// variable-length quantities, the id checks), the silent channel type with
// channel_finish, and the dispatch rule of one stream event.
#include "audio/driver.h"
#include "audio/driver_fixture.h"

#include "translated/game/routines.h"

#include "talvex/translated.h"

#include <gtest/gtest.h>

namespace driver_test {
namespace {

using harness::Args;
using harness::Lines;
using namespace korvalis::game::audio;
namespace address_of = korvalis::address_of;

constexpr std::uint32_t bytes_at = 0x80408000u;
// Receives the decoded value from read_varlen, whose return value is the address behind the
// quantity.
constexpr std::uint32_t value_word = 0x80408100u;

class DriverUtilsTest : public DriverTest {};

// The expected values follow tempo x division x 65536 / (60 x rate), with the fraction cut off.
// For 120, 96 and 150 that is 14400/7200 = 2, or 0x20000. For a division and tempo of 1 it is
// 65536/7200 = 9.1, stored as 9.
TEST_F(DriverUtilsTest, TheTickIncrementIsStreamTicksPerDriverTickIn16Dot16) {
    struct Case {
        std::uint32_t rate, division, tempo, increment;
    };
    for (const Case& c : {Case {120, 120, 120, 0x20000}, Case {120, 96, 150, 0x20000}, Case {120, 480, 60, 0x40000},
             Case {120, 0x10078, 0xFFFF0078, 0x20000} /* low 16 bits only */, Case {120, 1, 1, 0x9}}) {
        EXPECT_EQ(call(tick_increment, Args().arg(c.rate).arg(c.division).arg(c.tempo)).v0_u32(), c.increment)
            << c.rate << " " << c.division << " " << c.tempo;
    }
    EXPECT_EQ(call(driver_rate).v0_u32(), 120u);
    EXPECT_EQ(call(sound_alloc_stub, Args().arg(100)).v0_u32(), 0u);
}

TEST_F(DriverUtilsTest, ReadVarlenReadsAtMostFiveBytes) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::uint32_t value, length;
    };
    // Each byte gives 7 bits, highest first, and bit 7 says another follows. 0x82 0x80 0x00 is 2 x
    // 16384 = 32768. With five bytes, the first one's low 4 bits land in bits 28-31, which is how
    // 0x8F reaches 0xFFFFFFFF.
    for (const Case& c : {Case {{0x81, 0x00}, 128, 2}, Case {{0x7F}, 127, 1}, Case {{0x82, 0x80, 0x00}, 32768, 3},
             Case {{0x8F, 0xFF, 0xFF, 0xFF, 0x7F}, 0xFFFFFFFFu, 5},
             // A run of bytes with bit 7 set ends after the fifth.
             Case {{0x81, 0x81, 0x81, 0x81, 0x81, 0x81}, 0x10204081u, 5}}) {
        // The bytes behind the quantity have bit 7 set, so a reader that overran the end would
        // carry on and return a larger address.
        image.fill(bytes_at, 8, 0x80).bytes(bytes_at, c.bytes);
        EXPECT_EQ(call(read_varlen, Args().arg(bytes_at).arg(value_word)).v0_u32(), bytes_at + c.length) << c.value;
        EXPECT_EQ(image.read_word(value_word), c.value);
    }
}

TEST_F(DriverUtilsTest, VarlenWriteAndSizeMatchTheReader) {
    struct Case {
        std::uint32_t value;
        std::vector<std::uint8_t> bytes;
    };
    // The values sit at length boundaries: 0x80 is the first to need two bytes, 0x3FFF the last to
    // fit in two, and 0x200000 the first to need four.
    for (const Case& c : {Case {0, {0x00}}, Case {0x80, {0x81, 0x00}}, Case {0x3FFF, {0xFF, 0x7F}},
             Case {0x200000, {0x81, 0x80, 0x80, 0x00}}, Case {0xFFFFFFFFu, {0x8F, 0xFF, 0xFF, 0xFF, 0x7F}}}) {
        // The one expected length is checked against all three routines: where the writer ends,
        // what varlen_size reports and where the reader stops.
        const std::uint32_t n = static_cast<std::uint32_t>(c.bytes.size());
        image.fill(bytes_at, 8, 0xEE);
        EXPECT_EQ(call(varlen_write, Args().arg(bytes_at).arg(c.value)).v0_u32(), bytes_at + n) << c.value;
        EXPECT_EQ(image.read_bytes(bytes_at, n + 1).back(), 0xEE) << "nothing past the quantity";
        EXPECT_EQ(image.read_bytes(bytes_at, n), c.bytes) << c.value;
        EXPECT_EQ(call(varlen_size, Args().arg(c.value)).v0_u32(), n) << c.value;
        EXPECT_EQ(call(read_varlen, Args().arg(bytes_at).arg(value_word)).v0_u32(), bytes_at + n);
        EXPECT_EQ(image.read_word(value_word), c.value);
    }
}

// Only the outermost lock disables interrupts, and only the last unlock
// gives the saved bit back.
TEST_F(DriverUtilsTest, NestedLocksRestoreInterruptsOnce) {
    // The 1 returned here is the interrupt state to be saved. It has to come back as the argument
    // of restore, so a lock that lost it would show in the trace.
    fake_routine("disable", address_of::disable_interrupts, 0).returns(1);
    fake_routine("restore", address_of::restore_interrupts, 1);
    call(sound_lock);
    call(sound_lock);
    call(sound_lock);
    EXPECT_EQ(image.read_word(lock_depth), 3u);
    call(sound_unlock);
    call(sound_unlock);
    // Two of three unlocks leave the depth at 1. Restoring here would let interrupts in while the
    // outermost holder still relies on the lock.
    EXPECT_EQ(trace(), (Lines {"disable()"}));
    call(sound_unlock);
    EXPECT_EQ(image.read_word(lock_depth), 0u);
    EXPECT_EQ(trace(), (Lines {"disable()", "restore(1)"}));
}

TEST_F(DriverUtilsTest, IdChecksAskTheDriver) {
    // Asked before load_bank(), so the same arguments give 0 here and 1 once the bank is in place.
    EXPECT_EQ(call(bank_loaded_check, Args().arg(1).arg(2)).v0_u32(), 0u);
    ASSERT_TRUE(load_bank());
    place(3, {channel(0)});
    place(4, {channel(0)});
    EXPECT_EQ(call(bank_loaded_check, Args().arg(1).arg(2)).v0_u32(), 1u);
    EXPECT_EQ(call(sound_id_check, Args().arg(3).arg(9).arg(9)).v0_u32(), 1u);
    // No sound was placed under id 5, which makes it the unknown id in the pair checks too.
    EXPECT_EQ(call(sound_id_check, Args().arg(5)).v0_u32(), 0u);
    EXPECT_EQ(call(sound_id_pair_check, Args().arg(3).arg(4)).v0_u32(), 1u);
    // The pair passes only if both ids do, so the unknown id is tried in each position.
    EXPECT_EQ(call(sound_id_pair_check, Args().arg(3).arg(5)).v0_u32(), 0u);
    EXPECT_EQ(call(sound_id_pair_check, Args().arg(5).arg(4)).v0_u32(), 0u);
    // The sound count itself, used as an id, is rejected although the other id is valid.
    EXPECT_EQ(call(sound_id_pair_check, Args().arg(sound_count).arg(4)).v0_u32(), 0u);
}

// ---- The silent channel type -------------------------------------------------------

class SilentTypeTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        ASSERT_TRUE(load_bank());
        // Channel type 1 is the silent type's table here.
        image.word(channel_type_table + 4, silent_type_table);
        type_calls.clear();
    }
    // Runs the event at the channel's stream position by the dispatch rule.
    void dispatch(std::uint32_t channel) {
        // Calling the dispatcher directly handles one event per call, whatever delta time is
        // pending. A tick would wait for the delta to run out first.
        cpu_context ctx = harness::make_context(rdram, {});
        korvalis::audio::driver::dispatch_event(rdram, &ctx, channel);
    }
};

TEST_F(SilentTypeTest, ControllerEventsSetTheChannelsValues) {
    audiotools::SoundChannel c = channel(0);
    // Drops the stream that channel(0) comes with, so the events appended below are the only ones.
    // The first argument of each is the delta time before it.
    c.stream = {};
    c.stream.program(0, 0x0201).bend(0, -2).volume(0, 33).pan(0, 99).end(0);
    place(2, {c});
    ASSERT_EQ(start(2), 1u);
    const std::uint32_t ch = channel_at(0);
    // One call per controller event. The end event is left unrun, so the channel is still there to
    // be inspected.
    for (int i = 0; i < 4; ++i) {
        dispatch(ch);
    }
    EXPECT_EQ(image.read_half(ch + sound_channel::program), 0x0201);
    // The half word is read back unsigned, as 0xFFFE, so it needs the cast to compare with -2.
    EXPECT_EQ(static_cast<std::int16_t>(image.read_half(ch + sound_channel::bend)), -2);
    EXPECT_EQ(image.read_byte(ch + sound_channel::volume), 33);
    EXPECT_EQ(image.read_byte(ch + sound_channel::pan), 99);
}

// Notes, sustain, effect send and the events without effect change nothing
// of the channel but its stream position and next delta time.
TEST_F(SilentTypeTest, NoteEventsChangeNothingButTheStreamKeepsItsTiming) {
    audiotools::SoundChannel c = channel(0);
    c.stream = {};
    c.stream.note_on(0, 60, 100)
        .note_off(300, 60)
        .sustain(7, 1)
        .effect_send(0, 9)
        .event_8(1)
        .event_10(2, 3)
        .event_11(0, 4)
        .event_16(5, 6)
        .end(0);
    const audiotools::PlacedSound placed = place(2, {c});
    ASSERT_EQ(start(2), 1u);
    const std::uint32_t ch = channel_at(0);
    // Taken after the start, so the values that starting a sound sets are part of the baseline.
    std::vector<std::uint8_t> record = image.read_bytes(ch, sound_channel::size);
    const std::uint32_t voices = image.read_word(driver_state_record + driver_state::voices);
    const std::vector<std::uint8_t> voice_records = image.read_bytes(voices, 4 * driver_voice::size);
    // Dispatching an event also reads the delta time of the one after it, so the list is shifted
    // by one: note_on leaves note_off's 300, and event_16 leaves the end event's 0.
    const std::uint32_t expected_deltas[] = {300, 7, 0, 1, 2, 0, 5, 0};
    for (std::size_t i = 0; i < 8; ++i) {
        dispatch(ch);
        EXPECT_EQ(image.read_word(ch + sound_channel::delta), expected_deltas[i]) << i;
        EXPECT_EQ(image.read_word(ch + sound_channel::stream_pos), placed.streams[0] + c.stream.event_offset(i + 1)) << i;
    }
    std::vector<std::uint8_t> after = image.read_bytes(ch, sound_channel::size);
    // Puts the old bytes of the two fields that may change back into the copy. The comparison
    // below then covers every other byte of the record.
    for (const std::uint32_t field : {sound_channel::delta, sound_channel::stream_pos}) {
        for (std::uint32_t b = 0; b < 4; ++b) {
            after[field + b] = record[field + b];
        }
    }
    EXPECT_EQ(after, record);
    EXPECT_EQ(image.read_bytes(voices, 4 * driver_voice::size), voice_records) << "no voice";
    EXPECT_EQ(state_byte(driver_state::voices_sounding), 0);
}

// A channel a player slot holds is only marked stopped, once.
TEST_F(SilentTypeTest, FinishingAStoppedChannelCountsItsInstanceDownOnce) {
    place(2, {channel(0), channel(0)});
    ASSERT_EQ(start(2), 1u);
    const std::uint32_t ch = channel_at(0);
    // Adds to the flags the start has set. The held flag is what keeps the channel from being
    // released, and end_armed is there to show that finishing clears it.
    image.byte(ch + sound_channel::flags, image.read_byte(ch + sound_channel::flags) | channel_flag::held | channel_flag::end_armed);
    call(channel_finish, Args().arg(ch));
    // The second call finds the channel already stopped and must not count it again. Otherwise the
    // instance would drop to 0 running channels while its other channel still plays.
    call(channel_finish, Args().arg(ch));
    EXPECT_EQ(image.read_byte(instance(0) + sound_instance::channels_running), 1);
    EXPECT_EQ(image.read_byte(instance(0) + sound_instance::running), 1);
    EXPECT_EQ(image.read_byte(ch + sound_channel::flags),
        channel_flag::in_use | channel_flag::held | channel_flag::paused | channel_flag::pedal_up);
    EXPECT_EQ(image.read_byte(instance(0) + sound_instance::channel_total), 2) << "held: still listed";
    EXPECT_EQ(state_byte(driver_state::channels_in_use), 2);
}

TEST_F(SilentTypeTest, TheLastChannelToFinishFreesItsInstance) {
    place(2, {channel(0), channel(1)});
    // A second sound stays active throughout, so the final counts of 1 show that only the first
    // sound's instance and channel were released.
    place(3, {channel(0)});
    ASSERT_EQ(start(2), 1u);
    ASSERT_EQ(start(3), 2u);
    // Read while the instance is still in use, because the list is checked again after the
    // instance has been freed.
    const std::uint32_t list = image.read_word(instance(0) + sound_instance::channel_list);
    call(channel_finish, Args().arg(channel_at(1)));
    // Each list byte is a channel index and 0xFF marks an empty entry. Finishing channel 1 empties
    // its own entry and leaves channel 0 in place.
    EXPECT_EQ(image.read_bytes(list, 2), (std::vector<std::uint8_t> {0, 0xFF}));
    EXPECT_EQ(image.read_byte(channel_at(1) + sound_channel::flags) & channel_flag::in_use, 0);
    // One channel is left, so the instance must stay in use. Freeing it now would leave channel 0
    // belonging to a free record.
    EXPECT_EQ(image.read_byte(instance(0) + sound_instance::flags), instance_flag::in_use);
    EXPECT_EQ(image.read_byte(instance(0) + sound_instance::running), 1);
    call(channel_finish, Args().arg(channel_at(0)));
    EXPECT_EQ(image.read_bytes(list, 2), (std::vector<std::uint8_t> {0xFF, 0xFF}));
    EXPECT_EQ(image.read_byte(instance(0) + sound_instance::flags), 0);
    EXPECT_EQ(image.read_byte(instance(0) + sound_instance::running), 0);
    EXPECT_EQ(state_byte(driver_state::instances_in_use), 1);
    EXPECT_EQ(state_byte(driver_state::channels_in_use), 1);
}

// The driver's stop commands end silent channels through channel_finish.
TEST_F(SilentTypeTest, AStopCommandFinishesSilentChannelsAndFreesTheInstance) {
    place(2, {channel(0), channel(1)});
    ASSERT_EQ(start(2), 1u);
    // The call alone does not end the channels. The tick that follows dispatches the stop, so the
    // state is checked only after it.
    call(sound_stop_by_id, Args().arg(2).arg(0).arg(0));
    tick();
    EXPECT_EQ(image.read_byte(instance(0) + sound_instance::flags), 0);
    EXPECT_EQ(state_byte(driver_state::instances_in_use), 0);
    EXPECT_EQ(state_byte(driver_state::channels_in_use), 0);
}

// ---- The dispatch rule --------------------------------------------------------------------

TEST_F(SilentTypeTest, EventsDispatchByTypeAndAdvanceByTheirRule) {
    image.word(channel_type_table + 4, type1_table); // the recording type again
    place(2, {channel(0)});
    ASSERT_EQ(start(2), 1u);
    const std::uint32_t ch = channel_at(0);
    const std::uint32_t stream = 0x80409000u;
    // Writes one event at a fixed place, points the channel at it and dispatches it. The result is
    // how far the position moved and the new delta time. The 0xDEAD put into the delta first makes
    // a delta that was not written visible.
    const auto run = [&](std::initializer_list<std::uint8_t> bytes) {
        image.fill(stream, 16, 0).bytes(stream, bytes);
        image.word(ch + sound_channel::stream_pos, stream).word(ch + sound_channel::delta, 0xDEAD);
        dispatch(ch);
        return std::pair {image.read_word(ch + sound_channel::stream_pos) - stream, image.read_word(ch + sound_channel::delta)};
    };
    // 7-18: the type's entry, then past the event and its delta time.
    EXPECT_EQ(run({event::volume, 90, 0x81, 0x00}), (std::pair {4u, 128u}));
    EXPECT_EQ(run({event::note_on, 60, 100, 0x05}), (std::pair {4u, 5u}));
    EXPECT_EQ(type_calls, (Lines {"event12 ch0 90", "event17 ch0 60"}));

    // 19-35: the common handler; advance unless it repositioned the stream.
    // The common table's entries point at recording stand-ins here.
    const std::uint32_t tempo_handler = type1_handlers + 8 * type_table_entries;
    const std::uint32_t stop_handler = tempo_handler + 8;
    // The common table starts at type first_common, so that value is subtracted before scaling by
    // the 4-byte entry size.
    image.word(common_event_table + 4 * (event::tempo - event::first_common), tempo_handler);
    image.word(common_event_table + 4 * (event::stop_instance - event::first_common), stop_handler);
    fake_routine("event_tempo", tempo_handler, 1);
    EXPECT_EQ(run({event::tempo, 0x78, 0, 0x03}), (std::pair {4u, 3u}));
    // Acts like a real jump: it sets its own position and delta and raises the repositioned flag,
    // which tells the dispatcher not to move past the event.
    fake_indirect(address_of::event_jump, [&](std::uint8_t* mem, cpu_context* ctx) {
        const std::uint32_t c = talvex::a0(ctx);
        talvex::store_u32(mem, c + sound_channel::stream_pos, stream + 8);
        talvex::store_u32(mem, c + sound_channel::delta, 0);
        talvex::store_u8(mem, c + sound_channel::flags, talvex::load_u8(mem, c + sound_channel::flags) | channel_flag::repositioned);
    });
    // The position is exactly the 8 set by the handler and the delta its 0. If the dispatcher had
    // advanced as usual, the delta would have been replaced and the position would differ.
    EXPECT_EQ(run({event::jump, 0, 0, 0x03}), (std::pair {8u, 0u}));
    EXPECT_EQ(image.read_byte(ch + sound_channel::flags) & channel_flag::repositioned, 0) << "cleared by the dispatcher";

    // Other types: the stop-instance handler, no advance.
    fake_routine("event_stop_instance", stop_handler, 1);
    clear_trace();
    // 6 and 36 lie directly outside the handled range of 7 to 35, so they test both edges. The
    // delta keeps its 0xDEAD because nothing after the type byte is read as timing.
    EXPECT_EQ(run({6, 1, 2}), (std::pair {0u, 0xDEADu}));
    EXPECT_EQ(run({36, 1, 2}), (std::pair {0u, 0xDEADu}));
    const std::string stop = harness::format_call("event_stop_instance", std::vector<std::uint32_t> {ch});
    // Both unknown types reach the same entry with the channel as the argument, once each.
    EXPECT_EQ(trace(), (Lines {stop, stop}));
}

} // namespace
} // namespace driver_test
