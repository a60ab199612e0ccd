// Sound cues and timed sounds: play_sfx against the cue table and the real
// effect path (the effect's sound starts in the driver), the cue command,
// and the timed sounds on the game clock.
#include "audio/driver_fixture.h"

#include "translated/game/clock.h"
#include "translated/game/definitions.h"
#include "translated/game/routines.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace driver_test {
namespace {

using harness::Args;
using harness::line;
using harness::Lines;
using namespace korvalis::game;
using namespace korvalis::game::audio;
namespace address_of = korvalis::address_of;

// Runs the cue player, the cue script command and the timed sounds as translated routines over the
// test's memory image. The outcome is read from three places: the return value, the driver
// instances in use, and the trace left by the faked routines. An untimed cue takes the real path
// from cue to effect number to sound id, so effect_sound() has to fill the effect table before
// play(). Timed sounds are scheduled as positional by default and show up as sfx_positional_nop
// lines in the trace, with no sound data needed. Their timing comes only from the game_time word,
// which a test sets before schedule() and again before update().
class SoundCuesTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        ASSERT_TRUE(load_bank());
        // The last argument is how many arguments of each call go into the trace, so the expected
        // lines below list exactly that many values.
        fake_routine("debug_report", address_of::debug_report, 2);
        fake_routine("sfx_hook_nop", address_of::sfx_hook_nop, 4);
        fake_routine("sfx_positional_nop", address_of::sfx_positional_nop, 1);
    }

    // Effect number n plays sound `id` (resident).
    void effect_sound(std::uint32_t n, std::uint32_t id) {
        // insert() reports true only for a new id, so two effect numbers may share one sound
        // without placing its data twice.
        if (placed_.insert(id).second) {
            place(id, {channel(0)});
        }
        image.word(sound_effect_table + 4 * n, id);
    }
    // The sound ids of the instances in use, in instance order.
    std::vector<std::int32_t> sounding() const {
        std::vector<std::int32_t> ids;
        for (std::uint32_t i = 0; i < 8; ++i) {
            if ((image.read_byte(instance(i) + sound_instance::flags) & instance_flag::in_use) != 0) {
                // The id is a signed halfword, widened with its sign so that it compares with the
                // plain integers in the tests.
                ids.push_back(static_cast<std::int16_t>(image.read_half(instance(i) + sound_instance::sound_id)));
            }
        }
        return ids;
    }
    std::uint32_t play(std::int32_t cue, std::uint32_t positional = 0) {
        // A zero `positional` takes the path into the driver; a nonzero one ends in
        // sfx_positional_nop instead.
        return call(play_sfx, Args().arg(static_cast<std::uint32_t>(cue)).arg(positional).arg(1).arg(0)).v0_u32();
    }
    void set_clock(std::uint32_t t) { image.word(clock::game_time, t); }
    std::uint32_t update() { return call(timed_sfx_update).v0_u32(); }
    std::uint32_t schedule(std::uint32_t cue, std::uint32_t delay, std::uint32_t positional = 1) {
        return call(timed_sfx_schedule, Args().arg(cue).arg(positional).arg(1).arg(0).arg(delay)).v0_u32();
    }

private:
    std::set<std::uint32_t> placed_;
};

TEST_F(SoundCuesTest, ACueOfTheTablePlaysItsEffectAndOthersReportAndReturnZero) {
    effect_sound(116, 3);
    effect_sound(0, 4);
    // `sounding` accumulates over the cases: nothing stops an instance here, so sound 3 from the
    // first case is still listed in the last, where cue 0 adds sound 4.
    struct Case {
        std::int32_t cue;
        std::uint32_t result;
        std::vector<std::int32_t> sounding;
        Lines trace;
    };
    // 116 is the last valid cue and 117 the first beyond the table. -1 is refused too and reaches
    // the report as 0xFFFFFFFF.
    const Case cases[] = {
        {116, 1, {3}, {}},
        {117, 0, {3}, {line("debug_report", {message_bad_cue, 117})}},
        {-1, 0, {3}, {line("debug_report", {message_bad_cue, 0xFFFFFFFFu})}},
        {0, 1, {3, 4}, {}},
    };
    for (const Case& c : cases) {
        clear_trace();
        EXPECT_EQ(play(c.cue), c.result) << c.cue;
        EXPECT_EQ(sounding(), c.sounding) << c.cue;
        EXPECT_EQ(trace(), c.trace) << c.cue;
    }
}

TEST_F(SoundCuesTest, APositionalCueIsNotPlayedAndTheHookFlagCallsTheHookFirst) {
    effect_sound(7, 3);
    image.word(sound_cue::at(7) + sound_cue::hook, 1);
    // The call returns 1 although no sound starts. The hook's fourth argument is 7, not the 0
    // passed here.
    EXPECT_EQ(call(play_sfx, Args().arg(7).arg(5).arg(9).arg(0)).v0_u32(), 1u);
    EXPECT_EQ(trace(), (Lines {line("sfx_hook_nop", {7, 5, 9, 7}), line("sfx_positional_nop", {7})}));
    EXPECT_TRUE(sounding().empty());
    clear_trace();
    // With the hook word cleared and no position, the same cue leaves no trace and reaches the
    // driver.
    image.word(sound_cue::at(7) + sound_cue::hook, 0);
    EXPECT_EQ(play(7), 1u);
    EXPECT_TRUE(trace().empty());
    EXPECT_EQ(sounding(), (std::vector<std::int32_t> {3}));
}

TEST_F(SoundCuesTest, TheCueCommandFillsItsEntryAndIgnoresAnIdOutsideTheTable) {
    const std::uint32_t command = scratch;
    // Word 1 is the cue id and the five words after it are the entry's values. The last two are
    // stored in swapped order: 0x55, 0x44 in the command become 0x44, 0x55 in the entry.
    image.words(command, {0, 5, 0x11, 0x22, 0x33, 0x55, 0x44});
    call(sfxscript_cue, Args().arg(command));
    std::vector<std::uint32_t> entry;
    for (std::uint32_t i = 0; i < sound_cue::size; i += 4) {
        entry.push_back(image.read_word(sound_cue::at(5) + i));
    }
    EXPECT_EQ(entry, (std::vector<std::uint32_t> {0x11, 0x22, 0x33, 0x44, 0x55}));

    // Id 117 would write over what follows the table.
    const std::uint32_t after = sound_cue::at(sound_cue::count);
    // Entry 117 would start at the first of these guard bytes, so a write for that id changes the
    // pattern.
    image.fill(after, 4 * sound_cue::size, 0xA5);
    for (const std::uint32_t id : {117u, 0xFFFFFFFFu, 1000u}) {
        image.words(command, {0, id, 1, 2, 3, 4, 5});
        call(sfxscript_cue, Args().arg(command));
    }
    EXPECT_EQ(image.read_bytes(after, 4 * sound_cue::size), std::vector<std::uint8_t>(4 * sound_cue::size, 0xA5));

    call(sfxscript_end, Args().arg(command));
    EXPECT_EQ(image.read_word(definitions::stop_flag), 1u);
}

TEST_F(SoundCuesTest, ATimedSoundPlaysOnceItsDelayIsStrictlyBelowTheClocksAdvance) {
    // Larger than any update index in the cases, so the loop below expects 0 from every update.
    constexpr std::size_t never = 99;
    struct Case {
        std::uint32_t start, delay;
        std::vector<std::uint32_t> clocks; // updates at these clock values
        std::size_t plays_at;              // index of the update that plays it
    };
    // First case: at 110 the advance is 10, not above the delay of 10; at 111 it is 11 and the
    // sound plays. In the wrapping case the advances from 0xFFFFFFF0 are 15, 20 and 21 against a
    // delay of 20. Read as signed, the last delay would be -16 and due at once.
    const Case cases[] = {
        {100, 10, {100, 110, 111, 200}, 2}, {500, 0, {500, 500, 501}, 2}, // a still clock keeps it pending
        {0xFFFFFFF0u, 20, {0xFFFFFFFFu, 4u, 5u}, 2},                      // the advance is taken across the wrap
        {0, 0xFFFFFFF0u, {1, 1000, 0x7FFFFFFFu}, never},                  // an unsigned delay: never due here
    };
    for (const Case& c : cases) {
        call(timed_sfx_init);
        clear_trace();
        set_clock(c.start);
        ASSERT_EQ(schedule(9, c.delay), 1u);
        for (std::size_t i = 0; i < c.clocks.size(); ++i) {
            set_clock(c.clocks[i]);
            // Updates after the playing one expect 0 again, as at clock 200 in the first case: a
            // played entry is no longer pending.
            const std::uint32_t expected = i == c.plays_at ? 1u : 0u;
            EXPECT_EQ(update(), expected) << "start " << c.start << " update " << i;
        }
        EXPECT_EQ(trace(), c.plays_at == never ? Lines {} : Lines {line("sfx_positional_nop", {9})}) << "start " << c.start;
    }
}

TEST_F(SoundCuesTest, DueSoundsPlayInTableOrderAndASixteenthIsRefused) {
    call(timed_sfx_init);
    set_clock(1000);
    for (std::uint32_t i = 0; i < timed_sound::count; ++i) {
        // The delays fall from 100 to 86, so the entry scheduled last is due first. Playing in
        // order of due time would therefore give the reverse of the order expected below.
        ASSERT_EQ(schedule(20 + i, 100 - i), 1u) << i;
    }
    EXPECT_EQ(schedule(99, 0), 0u) << "all 15 are pending";
    EXPECT_EQ(trace(), (Lines {line("debug_report", {message_timed_full, 1})}));
    clear_trace();
    set_clock(1000 + 101); // every delay 86-100 is below 101
    // The result is 1 for the whole batch of 15, not a count of the sounds played.
    EXPECT_EQ(update(), 1u);
    Lines expected;
    for (std::uint32_t i = 0; i < timed_sound::count; ++i) {
        expected.push_back(line("sfx_positional_nop", {20 + i}));
    }
    EXPECT_EQ(trace(), expected);
    EXPECT_EQ(update(), 0u);
    EXPECT_EQ(schedule(30, 0), 1u) << "the played ones are free again";
}

TEST_F(SoundCuesTest, InitClearsOnlyTheActiveBit) {
    call(timed_sfx_init);
    set_clock(0);
    ASSERT_EQ(schedule(1, 0), 1u);
    // Bit 31 marks the entry active. The lower bits are an arbitrary pattern that has to survive
    // the init.
    image.word(timed_sound::at(0), 0x80000000u | 0x00123456u);
    EXPECT_EQ(call(timed_sfx_init).v0_u32(), 1u);
    EXPECT_EQ(image.read_word(timed_sound::at(0)), 0x00123456u);
    // An advance of 50 is past the delay of 0, so an entry still active would play here.
    set_clock(50);
    EXPECT_EQ(update(), 0u);
    EXPECT_TRUE(trace().empty());
}

} // namespace
} // namespace driver_test
