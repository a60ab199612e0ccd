// Starting sounds and the stop and volume commands: what a start takes and
// sets, the parameter block, the bytes each producer queues, and the workers
// that act in the next tick on the instances their producers marked, in
// queue order.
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

// Adds a loaded sound bank to the shared driver fixture, so a test starts where sounds can be
// placed and started. The two helpers look at the command queue between ticks, while the queued
// bytes are still there to compare.
class DriverSoundsTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        // A failed load ends the setup here, since a start needs the bank. Clearing type_calls
        // last leaves in it just the channel type calls a test causes itself.
        ASSERT_TRUE(load_bank());
        type_calls.clear();
    }
    // Reads from the fixed start of the argument area, not from a read position, and does not
    // check that count bytes were queued. A test that cares about the length compares
    // command_write too.
    std::vector<std::uint8_t> queued_args(std::uint32_t count) const { return image.read_bytes(command_args, count); }
    std::uint32_t queued_count() const { return image.read_word(command_count); }
};

// Four starts use up the channels one after another: 4 + 4 + 2 leaves two for a sound that wants
// three, and the fifth start finds none.
TEST_F(DriverSoundsTest, AStartTakesTheFreeChannelsItFinds) {
    place(1, {channel(0), channel(0), channel(0), channel(0)});
    place(2, {channel(0), channel(0)});
    place(3, {channel(0), channel(1), channel(0)});
    // A start returns the instance's index plus one, which keeps 0 for "nothing taken". That is
    // why the start that returns 4 below is looked up as instance(3).
    EXPECT_EQ(start(1), 1u) << "the first start after loading";
    EXPECT_EQ(start(1), 2u);
    EXPECT_EQ(start(2), 3u);
    // The expectations below name channels 10 and 11, so they hold only if exactly ten are taken
    // at this point.
    ASSERT_EQ(state_byte(driver_state::channels_in_use), 10);

    // Three channels wanted, two free: the instance gets two.
    EXPECT_EQ(start(3, 0x1234), 4u);
    const std::uint32_t inst = instance(3);
    // The total counts the channels the instance got, not the three its sound defines. The channel
    // list agrees: two indices, then 0xFF in the unused places.
    EXPECT_EQ(image.read_byte(inst + sound_instance::channel_total), 2);
    EXPECT_EQ(image.read_byte(inst + sound_instance::channels_running), 2);
    EXPECT_EQ(image.read_bytes(image.read_word(inst + sound_instance::channel_list), 4), (std::vector<std::uint8_t> {10, 11, 0xFF, 0xFF}));
    EXPECT_EQ(image.read_byte(inst + sound_instance::flags), instance_flag::in_use);
    EXPECT_EQ(image.read_byte(inst + sound_instance::running), 1);
    EXPECT_EQ(static_cast<std::int16_t>(image.read_half(inst + sound_instance::sound_id)), 3);
    EXPECT_EQ(image.read_word(inst + sound_instance::handle), 0x1234u);
    EXPECT_EQ(image.read_byte(inst + sound_instance::byte_06), 0x80);
    EXPECT_EQ(image.read_byte(inst + sound_instance::byte_07), 0x40);
    EXPECT_EQ(image.read_byte(channel_at(11) + sound_channel::instance_index), 3);
    // Sound 3 defines kinds 0, 1, 0. Channel 11 having kind 1 shows that definitions are handed
    // out in order, so the one left out is the last.
    EXPECT_EQ(image.read_byte(channel_at(11) + sound_channel::kind), 1) << "the second channel's header";
    EXPECT_EQ(state_byte(driver_state::instances_in_use), 4);
    EXPECT_EQ(state_byte(driver_state::channels_in_use), 12);

    // No channel free: no instance is taken.
    EXPECT_EQ(start(2), 0u);
    // The count and the untouched flags of instance 4, the next index, show that a failed start
    // leaves no half-taken instance behind.
    EXPECT_EQ(state_byte(driver_state::instances_in_use), 4);
    EXPECT_EQ(image.read_byte(instance(4) + sound_instance::flags), 0);
}

TEST_F(DriverSoundsTest, AStartOfAnIdThatIsNotResidentOrOutsideTheTableTakesNothing) {
    place(1, {channel(0)});
    // With a count of 2 the table covers ids 0 and 1. Id 0 is inside it but has no sound placed, 2
    // is the first id past the end, and 0xFFFFFFFF would slip under a signed upper bound as -1.
    image.word(sound_directory_count, 2);
    for (const std::uint32_t id : {0u, 2u, 0xFFFFFFFFu}) {
        EXPECT_EQ(start(id), 0u) << static_cast<std::int32_t>(id);
    }
    EXPECT_EQ(state_byte(driver_state::instances_in_use), 0);
    // The counterpart to the refusals: id 1 still passes with the shortened table, so the zeros
    // above come from the ids themselves.
    EXPECT_EQ(call(sound_id_valid, Args().arg(1)).v0_u32(), 1u);
}

TEST_F(DriverSoundsTest, AHeldStartLeavesItsChannelsPausedForAPlayerSlot) {
    place(4, {channel(0), channel(0)});
    // The nonzero third argument asks for the held start. The instance still takes its channels,
    // so its total is 2, but none of them counts as running.
    EXPECT_EQ(start(4, 0, 1), 1u);
    const std::uint32_t inst = instance(0);
    EXPECT_EQ(image.read_byte(inst + sound_instance::running), 0);
    EXPECT_EQ(image.read_byte(inst + sound_instance::flags), instance_flag::in_use | instance_flag::held);
    EXPECT_EQ(image.read_byte(inst + sound_instance::channels_running), 0);
    EXPECT_EQ(image.read_byte(inst + sound_instance::channel_total), 2);
    // An ordinary start also sets in_use and pedal_up; held and paused are what this kind of start
    // adds on each channel.
    for (const std::uint32_t c : {0u, 1u}) {
        EXPECT_EQ(image.read_byte(channel_at(c) + sound_channel::flags),
            channel_flag::in_use | channel_flag::held | channel_flag::paused | channel_flag::pedal_up)
            << c;
    }
}

// The channel's fields from its header, or from the parameter block where
// its mask says so; the stream after its first delta time.
TEST_F(DriverSoundsTest, AChannelStartsFromItsHeaderAndTheParameterBlock) {
    // Each header value differs from its counterpart in the parameter block below, so a field read
    // from the wrong source shows up as a wrong number.
    audiotools::SoundChannel c;
    c.header = {
        .kind = 1, .effect_send = 9, .program = 5, .bend = -3, .volume = 90, .pan = 20, .mute_mask = 0x08, .division = 96, .tempo = 150};
    c.stream.marker();
    // A delta of 300 is too large for one byte, which makes the stream position after the start a
    // real check. The marker before it raises the marker count but puts no bytes ahead of the
    // delta.
    c.stream.note_on(300, 60, 100).end(0);
    const audiotools::PlacedSound placed = place(6, {c});
    const std::uint32_t block = scratch;
    struct Case {
        std::uint32_t mask;
        std::uint8_t volume, pan;
        std::int16_t program, bend;
        std::uint16_t tempo;
        std::uint8_t send;
        std::uint8_t flags;
        // Sequence ticks per driver tick, in 16.16 fixed point. At 150 beats of 96 ticks there are
        // 240 ticks a second; over 120 driver ticks a second that is 2.0, or 0x20000. At 60 beats
        // it is 96 / 120 = 0.8, and 0.8 x 65536 cut to a whole number is 0xCCCC.
        std::uint32_t step;
    };
    const std::uint8_t base_flags = channel_flag::in_use | channel_flag::pedal_up;
    // The masks select nothing, all nine bits, and the mute selector alone. The first case matters
    // because the block is filled in all the same: its values must be ignored when their bits are
    // clear.
    for (const Case& k : {
             Case {0x000, 90, 20, 5, -3, 150, 9, base_flags, 0x20000},
             Case {0x1FF, 30, 100, 7, 200, 60, 44, base_flags | channel_flag::muted | channel_flag::end_armed | channel_flag::loop_at_end,
                 0xCCCC}, // 60 beats a minute of 96 ticks
             Case {0x010, 90, 20, 5, -3, 150, 9, base_flags | channel_flag::muted, 0x20000},
         }) {
        image.word(block + channel_params::mask, k.mask)
            .byte(block + channel_params::volume, 30)
            .byte(block + channel_params::pan, 100)
            .half(block + channel_params::program, 7)
            .half(block + channel_params::bend, 200)
            .byte(block + channel_params::mute_selector, 35) // bit 35 -> bit 3 of the mask
            .byte(block + channel_params::effect_send, 44)
            .half(block + channel_params::tempo, 60)
            .word(block + channel_params::duration, 1000);
        // Each pass gets instance 1 and channel 0 again because channel_finish at the end of the
        // loop body released them. Without that call the second case would return 2 and the checks
        // would read an old channel.
        ASSERT_EQ(start(6, 0, 0, block), 1u);
        const std::uint32_t ch = channel_at(0);
        EXPECT_EQ(image.read_byte(ch + sound_channel::volume), k.volume) << k.mask;
        EXPECT_EQ(image.read_byte(ch + sound_channel::pan), k.pan) << k.mask;
        EXPECT_EQ(static_cast<std::int16_t>(image.read_half(ch + sound_channel::program)), k.program) << k.mask;
        EXPECT_EQ(static_cast<std::int16_t>(image.read_half(ch + sound_channel::bend)), k.bend) << k.mask;
        EXPECT_EQ(image.read_half(ch + sound_channel::tempo), k.tempo) << k.mask;
        EXPECT_EQ(image.read_byte(ch + sound_channel::effect_send), k.send) << k.mask;
        EXPECT_EQ(image.read_byte(ch + sound_channel::flags), k.flags) << k.mask;
        EXPECT_EQ(image.read_word(ch + sound_channel::tempo_step), k.step) << k.mask;
        EXPECT_EQ(image.read_byte(ch + sound_channel::kind), 1);
        EXPECT_EQ(image.read_byte(ch + sound_channel::type), 1);
        // Division and mute mask come from the header whatever the parameter mask says; the block
        // only chooses which bit of the mute mask is tested.
        EXPECT_EQ(image.read_half(ch + sound_channel::division), 96);
        EXPECT_EQ(image.read_byte(ch + sound_channel::mute_mask), 0x08);
        EXPECT_EQ(image.read_half(ch + sound_channel::marker_count), 1);
        EXPECT_EQ(image.read_word(ch + sound_channel::stream_start), placed.streams[0]);
        EXPECT_EQ(image.read_word(ch + sound_channel::delta), 300u);
        EXPECT_EQ(image.read_word(ch + sound_channel::stream_pos), placed.streams[0] + 2) << "after the two-byte delta";
        EXPECT_EQ(image.read_word(ch + sound_channel::marker_table), image.read_word(placed.definitions + channel_definition::markers));
        // The two being equal means the channel's stack is empty, also when the channel was used
        // by an earlier case.
        EXPECT_EQ(image.read_word(ch + sound_channel::stack_pointer), image.read_word(ch + sound_channel::stack_base));
        // The end position is compared only where the block supplies a duration; the other cases
        // do not arm the end.
        if ((k.mask & 0x040) != 0) {
            EXPECT_EQ(image.read_word(ch + sound_channel::end_position), 1000u);
        }
        // End the instance for the next case.
        call(channel_finish, Args().arg(ch));
    }
    // Bit 35 with a mask whose bit 3 is clear: not muted.
    image.byte(image.read_word(placed.definitions) + channel_header::mute_mask, 0x04).word(block + channel_params::mask, 0x010);
    // The selector 35 wraps to 3, so the bit tested is 0x08. The header's mask was 0x08 in the
    // loop, which muted the channel, and is now 0x04, which has no bit in common with it.
    ASSERT_EQ(start(6, 0, 0, block), 1u);
    EXPECT_EQ(image.read_byte(channel_at(0) + sound_channel::flags) & channel_flag::muted, 0);
}

TEST_F(DriverSoundsTest, StopByIdQueuesTheIdOrTheReleaseAndTheId) {
    place(5, {channel(0)});
    place(6, {channel(0)});
    ASSERT_EQ(start(5), 1u);
    ASSERT_EQ(start(6), 2u);
    // Both pending marks are set by hand to show that a stop replaces them: afterwards
    // stop_pending is the only mark left beside in_use.
    image.byte(instance(0) + sound_instance::flags, instance_flag::in_use | instance_flag::pause_pending | instance_flag::resume_pending);
    call(sound_stop_by_id, Args().arg(5).arg(0).arg(0));
    EXPECT_EQ(image.read_byte(instance(0) + sound_instance::flags), instance_flag::in_use | instance_flag::stop_pending);
    EXPECT_EQ(image.read_byte(instance(1) + sound_instance::flags), instance_flag::in_use) << "another id";
    EXPECT_EQ(queued_count(), 1u);
    EXPECT_EQ(image.read_byte(command_types), command::stop_by_id);
    // Arguments are queued as whole big-endian words, so id 5 takes four bytes. The zero second
    // argument of the stop chose the command without a release time.
    EXPECT_EQ(queued_args(4), (std::vector<std::uint8_t> {0, 0, 0, 5}));
    EXPECT_EQ(image.read_word(command_write), command_args + 4);

    // The release time goes in ahead of the id, and a worker has to take them off in that order.
    // The eight bytes follow the first command's four, which gives the twelve compared below.
    call(sound_stop_by_id_release, Args().arg(6).arg(0x1234));
    EXPECT_EQ(queued_count(), 2u);
    EXPECT_EQ(image.read_byte(command_types + 1), command::stop_by_id_release);
    EXPECT_EQ(queued_args(12), (std::vector<std::uint8_t> {0, 0, 0, 5, 0, 0, 0x12, 0x34, 0, 0, 0, 6}));

    call(sound_stop_all_release, Args().arg(40));
    EXPECT_EQ(image.read_byte(command_types + 2), command::stop_all_release);
    call(sound_stop_all);
    EXPECT_EQ(image.read_byte(command_types + 3), command::stop_all);
    // The arguments add up to 4 + 8 + 4 + 0 bytes: stop_all_release queues its time alone and
    // stop_all queues nothing but its type.
    EXPECT_EQ(image.read_word(command_write), command_args + 16);
}

TEST_F(DriverSoundsTest, VolumeRequestsQueueTheLowByteEvenWithoutABank) {
    call(set_music_volume_request, Args().arg(0x178));
    call(set_effects_volume_request, Args().arg(0x2FF));
    // Unloading queues a stop_all of its own, which is the third type below, and leaves the
    // commands already waiting in place.
    call(driver_unload_bank);
    call(set_music_volume_request, Args().arg(0x10));
    EXPECT_EQ(image.read_bytes(command_types, 4),
        (std::vector<std::uint8_t> {command::set_music_volume, command::set_effects_volume, command::stop_all, command::set_music_volume}));
    // Four commands but three bytes: a volume takes a single byte, so 0x178 becomes 0x78 and 0x2FF
    // becomes 0xFF, and stop_all has no argument.
    EXPECT_EQ(queued_args(3), (std::vector<std::uint8_t> {0x78, 0xFF, 0x10}));
}

// The stop worker runs the stop entry of each channel of the marked
// instances of the id, under the release time it was given, and clears the
// mark; a start of the same id after the call is not stopped.
TEST_F(DriverSoundsTest, TheStopRunsAtTheNextTickOnTheInstancesMarkedBeforeIt) {
    place(5, {channel(0), channel(1)});
    place(7, {channel(0)});
    // A default unlike the 40 of the request, so the handler's reading tells which of the two was
    // in force while it ran.
    image.word(default_release_ms, 250);
    ASSERT_EQ(start(5), 1u);
    ASSERT_EQ(start(7), 2u);
    call(sound_stop_by_id, Args().arg(5).arg(1).arg(40));
    // This instance has the same id but was started after the marks were set. A worker that went
    // by id alone would stop it as well.
    ASSERT_EQ(start(5), 3u) << "after the call";
    // The release time has to be read inside the stop entry, because the worker puts the default
    // back before the tick returns.
    fake_routine("stop_entry", type1_handlers + 8 * type_slot::stop, 1).then([this](std::uint8_t* mem, cpu_context*) {
        type_calls.push_back("release " + std::to_string(talvex::load_u32(mem, default_release_ms)));
    });
    clear_trace();
    tick();
    EXPECT_EQ(type_calls, (Lines {"release 40", "release 40"}));
    const auto stop_line = [&](std::uint32_t c) { return harness::format_call("stop_entry", std::vector<std::uint32_t> {channel_at(c)}); };
    // Channels 0 and 1 belong to the first instance. Channel 2 of sound 7 and channels 3 and 4 of
    // the later start must not appear.
    EXPECT_EQ(trace(), (Lines {stop_line(0), stop_line(1)}));
    EXPECT_EQ(image.read_word(default_release_ms), 250u);
    // The recording entry does not finish its channels, so the instance stays in use and the
    // missing mark is the worker's own doing.
    EXPECT_EQ(image.read_byte(instance(0) + sound_instance::flags), instance_flag::in_use) << "mark cleared";
    EXPECT_EQ(image.read_byte(instance(2) + sound_instance::flags), instance_flag::in_use);
    EXPECT_EQ(queued_count(), 0u);
}

// The volume workers store the mix byte and send each channel of their kind
// its own volume again as a volume event; the stream position is put back.
TEST_F(DriverSoundsTest, AVolumeCommandSetsTheMixAndResendsTheVolumeOfItsKind) {
    // Channel 1 is the only one of kind 1, which follows the music volume; channels 0 and 2 are of
    // kind 0 and follow the effects volume.
    place(5, {channel(0, 90), channel(1, 70), channel(0, 50)});
    ASSERT_EQ(start(5), 1u);
    // A volume event finds its value through the channel's stream position, so the worker has to
    // redirect that for the call. If it were not restored, the channel would go on reading its
    // sequence from the wrong place.
    const std::uint32_t pos = image.read_word(channel_at(1) + sound_channel::stream_pos);
    call(set_music_volume_request, Args().arg(0x178));
    tick();
    EXPECT_EQ(image.read_byte(mix_volume_music), 0x78);
    EXPECT_EQ(type_calls, (Lines {"event12 ch1 70"}));
    // The channel keeps its own 70; the new mix value of 0x78 is stored apart from it and is not
    // written into the channel.
    EXPECT_EQ(image.read_byte(channel_at(1) + sound_channel::volume), 70);
    EXPECT_EQ(image.read_word(channel_at(1) + sound_channel::stream_pos), pos);
    type_calls.clear();
    call(set_effects_volume_request, Args().arg(33));
    tick();
    EXPECT_EQ(image.read_byte(mix_volume_effects), 33);
    EXPECT_EQ(type_calls, (Lines {"event12 ch0 90", "event12 ch2 50"}));
    EXPECT_EQ(call(get_effects_volume).v0_u32(), 33u);
    EXPECT_EQ(call(get_music_volume).v0_u32(), 0x78u);
}

// Commands queued between two ticks run at the next one in queue order.
TEST_F(DriverSoundsTest, CommandsRunInQueueOrder) {
    place(5, {channel(0, 90), channel(1, 70)});
    place(6, {channel(1, 60)});
    ASSERT_EQ(start(5), 1u);
    ASSERT_EQ(start(6), 2u);
    // Volumes and stops alternate so that a worker order grouped by type would give a different
    // list from the queue order.
    call(set_music_volume_request, Args().arg(20));
    call(sound_stop_by_id, Args().arg(6).arg(0).arg(0));
    call(set_effects_volume_request, Args().arg(30));
    call(sound_stop_by_id, Args().arg(5).arg(0).arg(0));
    EXPECT_EQ(type_calls, Lines {}) << "nothing before the tick";
    tick();
    // Music reaches channels 1 and 2, the stop of sound 6 reaches channel 2, effects reach channel
    // 0, and the stop of sound 5 reaches channels 0 and 1.
    EXPECT_EQ(type_calls, (Lines {"event12 ch1 70", "event12 ch2 60", "stop ch2", "event12 ch0 90", "stop ch0", "stop ch1"}));
}

// A queue that overflowed drops the command that did not fit and everything
// after it; the tick runs what came before, and the queue takes commands
// again afterwards. The dropped stop's mark stays on its instance.
TEST_F(DriverSoundsTest, AnOverflowDropsTheRestUntilTheNextTick) {
    place(5, {channel(0, 90)});
    ASSERT_EQ(start(5), 1u);
    // These 511 requests leave one place in a queue of 512 commands.
    for (int i = 0; i < 511; ++i) {
        call(set_effects_volume_request, Args().arg(i & 0x7F));
    }
    call(set_music_volume_request, Args().arg(99));      // the 512th
    call(sound_stop_by_id, Args().arg(5).arg(0).arg(0)); // does not fit
    // A different value from the 99 that fitted: reading 99 after the tick shows that this later
    // request was dropped too.
    call(set_music_volume_request, Args().arg(98));
    EXPECT_EQ(image.read_word(command_overflow), 1u);
    EXPECT_EQ(queued_count(), 512u);
    tick();
    EXPECT_EQ(image.read_byte(mix_volume_music), 99);
    // The music request also ran, but the only channel is of kind 0, so it sends no event and the
    // count is 511 rather than 512.
    EXPECT_EQ(type_calls.size(), 511u) << "one volume event a request for the effects channel";
    EXPECT_EQ(image.read_byte(instance(0) + sound_instance::flags), instance_flag::in_use | instance_flag::stop_pending);
    EXPECT_EQ(image.read_word(command_overflow), 0u);
    type_calls.clear();
    // The mark left by the dropped stop does not get in the way: the instance is marked again, and
    // this time a queued command brings the worker to it, once.
    call(sound_stop_by_id, Args().arg(5).arg(0).arg(0));
    tick();
    EXPECT_EQ(type_calls, (Lines {"stop ch0"}));
}

// A pause producer marks the instances of its id and queues command 6; a
// start of the same id before the tick is not marked, so the worker (here a
// recording handler of command 6, acting on the marked instances of the id)
// touches only the earlier instance.
TEST_F(DriverSoundsTest, APauseQueuedBeforeANewStartOfTheIdTouchesOnlyTheEarlierInstance) {
    place(5, {channel(0)});
    ASSERT_EQ(start(5), 1u);
    std::vector<std::uint32_t> paused;
    fake_indirect(address_of::cmd_pause_by_id, [&](std::uint8_t* mem, cpu_context* ctx) {
        talvex::GuestStackFrame frame(mem, ctx, 8);
        // Arguments come off in the order they were pushed, the id and then the mode. Both have to
        // be taken, or the next command would read the leftover word as its own.
        talvex::call(mem, ctx, command_pop_args, frame.data(), 4u);
        const std::uint32_t id = talvex::load_u32(mem, frame.data());
        talvex::call(mem, ctx, command_pop_args, frame.data(), 4u);
        EXPECT_EQ(talvex::load_u32(mem, frame.data()), 1u) << "mode";
        for (std::uint32_t i = 0; i < 8; ++i) {
            const std::uint32_t inst = instance(i);
            const std::uint8_t flags = talvex::load_u8(mem, inst + sound_instance::flags);
            // Mark and id must both match. The id alone would also pick the later instance, and
            // the mark alone could belong to a pause of another sound.
            if ((flags & instance_flag::pause_pending) != 0 && talvex::load_u16(mem, inst + sound_instance::sound_id) == id) {
                // Clearing the mark keeps a later pause command for the same id from acting on
                // this instance a second time.
                talvex::store_u8(mem, inst + sound_instance::flags, static_cast<std::uint8_t>(flags & ~instance_flag::pause_pending));
                paused.push_back(i);
            }
        }
    });
    // The producer's steps under the lock: mark, then queue type, id, mode.
    call(sound_lock);
    image.byte(instance(0) + sound_instance::flags, instance_flag::in_use | instance_flag::pause_pending);
    call(command_push, Args().arg(command::pause_by_id));
    // The push copies bytes from guest memory, so the id and the mode are laid out in scratch
    // first and then pushed one word at a time.
    image.words(scratch, {5, 1});
    call(command_push_args, Args().arg(scratch).arg(4));
    call(command_push_args, Args().arg(scratch + 4).arg(4));
    call(sound_unlock);
    // Started after the lock is released but before the tick: the command is already waiting, yet
    // this instance carries no mark.
    ASSERT_EQ(start(5), 2u);
    tick();
    EXPECT_EQ(paused, (std::vector<std::uint32_t> {0}));
    EXPECT_EQ(image.read_byte(instance(1) + sound_instance::flags), instance_flag::in_use);
}

TEST_F(DriverSoundsTest, EventHooksTakeTheFirstFreeEntryAndAreRemovedById) {
    const std::uint32_t hooks = image.read_word(driver_state_record + driver_state::event_hooks);
    // The id is kept as one byte, so 0x107 is stored as 7, and 7 is what removes it later.
    call(event_hook_add, Args().arg(0x107).arg(0x80400800u));
    call(event_hook_add, Args().arg(9).arg(0x80400900u));
    // With both entries taken this add changes nothing: the count stays at 2 and the second entry
    // keeps its callback.
    call(event_hook_add, Args().arg(11).arg(0x80400A00u)); // two entries only
    EXPECT_EQ(state_byte(driver_state::event_hooks_used), 2);
    EXPECT_EQ(image.read_byte(hooks + event_hook::id), 7);
    EXPECT_EQ(image.read_word(hooks + event_hook::size + event_hook::callback), 0x80400900u);
    call(event_hook_remove, Args().arg(7));
    EXPECT_EQ(state_byte(driver_state::event_hooks_used), 1);
    EXPECT_EQ(image.read_byte(hooks + event_hook::in_use), 0);
    call(event_hook_add, Args().arg(11).arg(0x80400A00u));
    EXPECT_EQ(image.read_byte(hooks + event_hook::id), 11) << "the freed entry is taken again";
    // The entry's value is zero when it is taken again.
    EXPECT_EQ(image.read_half(hooks + event_hook::value), 0);
    // An id that matches no entry leaves the count at 2, which is the one hook that remained plus
    // the one added since.
    call(event_hook_remove, Args().arg(5)); // no such id
    EXPECT_EQ(state_byte(driver_state::event_hooks_used), 2);
}

} // namespace
} // namespace driver_test
