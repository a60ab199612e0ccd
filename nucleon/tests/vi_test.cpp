// The video state, the VI register computation and the VI Thread on a
// hand-driven clock: each test moves the time to the deadline the VI Thread
// sleeps until, then looks at what the tick posted to the graphics queue and
// to the game's message queues.
#include "nucleon/events.h"
#include "nucleon/external_messages.h"
#include "nucleon/message_queue.h"
#include "nucleon/runtime_state.h"
#include "nucleon/tasks.h"
#include "nucleon/time_source.h"
#include "nucleon/timers.h"
#include "nucleon/vi.h"
#include "talvex/core_state.h"
#include "talvex/guest_memory.h"
#include "talvex/run_state.h"
#include "test_time.h"
#include "translated/game/frame.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <variant>
#include <thread>
#include <vector>

namespace {

using namespace nucleon;
using korvalis::game::frame::framebuffers; // the game's two frame buffers
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using nucleon::harness::ms;
constexpr std::uint64_t us = 1'000;

// A guest mode record like the console's NTSC 320 x 240 modes, with field 0
// and field 1 told apart so that a test notices the wrong field.
constexpr std::uint32_t mode_address = 0x80310000u;
constexpr std::array<std::uint32_t, 20> mode_words = {
    0x02000000u, 0x0000311Eu | 0x300u, 320, 0x03E52239u, 0x20D, 0x0C15, 0x0C150C15u, 0x006C02ECu, 0x200, 0,
    0x500, 0x400, 0x002501FFu, 0x000E0204u, 2,  // field 0
    0x999, 0x123, 0x00000001u, 0x00000002u, 77, // field 1 (never used)
};

void write_mode(std::uint8_t* rdram) {
    for (std::uint32_t i = 0; i < mode_words.size(); ++i) {
        talvex::store_u32(rdram, mode_address + 4 * i, mode_words[i]);
    }
}

void make_guest_queue(std::uint8_t* rdram, std::uint32_t queue, std::uint32_t capacity) {
    for (std::uint32_t off = 0; off < guest_message_queue::size; off += 4) {
        talvex::store_u32(rdram, queue + off, 0);
    }
    talvex::store_u32(rdram, queue + guest_message_queue::capacity, capacity);
    talvex::store_u32(rdram, queue + guest_message_queue::messages, queue + 0x20);
}

// ---- Pure functions ---------------------------------------------------------------------

TEST(ViAddresses, KsegAddressesLoseTheirTopThreeBits) {
    const struct {
        std::uint32_t in, out;
    } cases[] = {
        {0x80000000u, 0x00000000u},
        {framebuffers[0], 0x001B5000u},
        {0xA0400000u, 0x00400000u},
        {0xBFFFFFFFu, 0x1FFFFFFFu},
        {0xC0000000u, 0xC0000000u},
        {0x7FFFFFFFu, 0x7FFFFFFFu},
        {0x00123456u, 0x00123456u},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(virtual_to_physical(c.in), c.out) << std::hex << c.in;
    }
}

TEST(ViRegisterComputation, FollowsTheModeAndFieldZero) {
    ViState s;
    s.mode = reinterpret_cast<const std::uint8_t*>(mode_words.data());
    s.framebuffer = framebuffers[1];
    s.control = 0x1234u;
    const ViRegisters r = compute_vi_registers(s);
    ViRegisters expected;
    expected.status = 0x1234u;
    expected.origin = 0x001DA800u + 0x500;
    expected.width = 320;
    expected.intr = 2;
    expected.current = 0;
    expected.burst = 0x03E52239u;
    expected.v_sync = 0x20D;
    expected.h_sync = 0x0C15;
    expected.leap = 0x0C150C15u;
    expected.h_start = 0x006C02ECu;
    expected.v_start = 0x002501FFu;
    expected.v_burst = 0x000E0204u;
    expected.x_scale = 0x200;
    expected.y_scale = 0x400;
    EXPECT_EQ(r, expected);
}

TEST(ViRegisterComputation, StateFlagsBlankAndDropTheOffset) {
    const struct {
        const char* name;
        std::uint32_t flags;
        std::uint32_t origin, h_start, y_scale;
    } cases[] = {
        {"plain", 0, 0x001B5500u, 0x006C02ECu, 0x400},
        {"black", vi_flag_black, 0x001B5500u, 0, 0x400},
        {"no offset", vi_flag_no_offset, 0x001B5000u, 0x006C02ECu, 0},
        {"both", vi_flag_black | vi_flag_no_offset, 0x001B5000u, 0, 0},
    };
    for (const auto& c : cases) {
        ViState s;
        s.mode = reinterpret_cast<const std::uint8_t*>(mode_words.data());
        s.framebuffer = framebuffers[0];
        s.state_flags = c.flags;
        const ViRegisters r = compute_vi_registers(s);
        EXPECT_EQ(r.origin, c.origin) << c.name;
        EXPECT_EQ(r.h_start, c.h_start) << c.name;
        EXPECT_EQ(r.y_scale, c.y_scale) << c.name;
        EXPECT_EQ(r.width, 320u) << c.name; // everything else follows the mode
    }
}

// ---- Setters ------------------------------------------------------------------------------

class ViSetters : public ::testing::Test {
protected:
    void SetUp() override {
        memory_ = talvex::GuestMemory::reserve();
        ASSERT_TRUE(memory_);
        rdram_ = memory_.rdram();
        nucleon::test_hooks::reset_runtime_state();
        write_mode(rdram_);
    }
    void TearDown() override { nucleon::test_hooks::reset_runtime_state(); }

    talvex::GuestMemory memory_;
    std::uint8_t* rdram_ = nullptr;
};

TEST_F(ViSetters, WriteTheNextStateOnly) {
    set_vi_mode(rdram_, mode_address);
    register_vi_event(0x80300000u, 0x29, 2);
    set_next_framebuffer(framebuffers[0]);
    set_vi_black(0x101);

    const ViState next = nucleon::test_hooks::next_vi_state();
    EXPECT_EQ(next.mode, talvex::host_ptr(rdram_, mode_address));
    EXPECT_EQ(next.control, 0x331Eu); // the record's own control word
    EXPECT_EQ(next.vi_queue, 0x80300000u);
    EXPECT_EQ(next.vi_message, 0x29u);
    EXPECT_EQ(next.retrace_count, 2u);
    EXPECT_EQ(next.framebuffer, framebuffers[0]);
    EXPECT_EQ(next.state_flags, vi_flag_black);

    const ViState current = nucleon::test_hooks::current_vi_state();
    EXPECT_EQ(current.mode, nullptr);
    EXPECT_EQ(current.retrace_count, 1u);
    EXPECT_EQ(current.framebuffer, 0u);
    EXPECT_EQ(get_current_framebuffer(), 0u);

    set_vi_black(0x100); // only the low byte counts
    EXPECT_EQ(nucleon::test_hooks::next_vi_state().state_flags, 0u);
}

// The VI Thread reads the whole mode record at every tick: a record that does
// not lie wholly in usable guest memory ends the program with its address
// named when it is set.
TEST_F(ViSetters, AModeRecordOutsideGuestMemoryEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const std::uint32_t mode : {0x9FFFFFE0u, 0xA0000000u, 0x7FFFFFC0u}) {
        char expected[96];
        std::snprintf(expected, sizeof expected, "VI mode record 0x%08X lies outside guest memory\n", mode);
        EXPECT_EXIT(set_vi_mode(rdram_, mode), ::testing::ExitedWithCode(1), expected) << std::hex << mode;
    }
}

TEST_F(ViSetters, SpecialFeaturesChangeTheControlWordInBitOrder) {
    // With a mode the control word starts as the record's own, 0x331E:
    // anti-alias 0x300, divot 0x10, gamma 0x08, gamma dither 0x04.
    const struct {
        const char* name;
        bool with_mode;
        std::vector<std::uint32_t> calls;
        std::uint32_t expected;
    } cases[] = {
        {"the game's calls", true, {0x02, 0x40}, 0x00013016},
        {"gamma off, on", true, {0x02, 0x01}, 0x331E},
        {"gamma on and off in one call: off is tested last", true, {0x03}, 0x3316},
        {"gamma dither and divot off", true, {0x08 | 0x20}, 0x330A},
        {"gamma dither and divot back on", true, {0x08 | 0x20, 0x04 | 0x10}, 0x331E},
        {"dither filter on drops anti-alias", true, {0x40}, 0x1301E},
        {"dither filter off restores the mode's anti-alias", true, {0x40, 0x80}, 0x331E},
        {"both in one call: 0x40 before 0x80", true, {0xC0}, 0x331E},
        {"without a mode there is no anti-alias to restore", false, {0x40, 0x80}, 0x0000},
        {"without a mode the other bits still apply", false, {0x01 | 0x04 | 0x10}, 0x001C},
    };
    for (const auto& c : cases) {
        nucleon::test_hooks::reset_runtime_state();
        if (c.with_mode) {
            set_vi_mode(rdram_, mode_address);
        }
        for (const std::uint32_t bits : c.calls) {
            set_vi_special_features(bits);
        }
        EXPECT_EQ(nucleon::test_hooks::next_vi_state().control, c.expected) << c.name;
    }
}

TEST_F(ViSetters, EventRegistrationsByEventNumber) {
    register_event_message(os_event_sp, 0x80300000u, 1);
    register_event_message(os_event_si, 0x80300020u, 2);
    register_event_message(os_event_ai, 0x80300040u, 3);
    register_event_message(os_event_dp, 0x80300060u, 4);
    // Numbers the host never raises are ignored, whatever they would overwrite.
    for (const std::uint32_t other : {0u, 1u, 3u, 7u, 8u, 10u, 14u}) {
        register_event_message(other, 0x80399999u, 99);
    }
    const nucleon::test_hooks::EventRegistrations r = nucleon::test_hooks::event_registrations();
    EXPECT_EQ(r.sp, (EventRegistration {0x80300000u, 1}));
    EXPECT_EQ(r.si, (EventRegistration {0x80300020u, 2}));
    EXPECT_EQ(r.ai, (EventRegistration {0x80300040u, 3}));
    EXPECT_EQ(r.dp, (EventRegistration {0x80300060u, 4}));
}

// ---- The VI Thread -----------------------------------------------------------------------

constexpr std::uint32_t retrace_queue = 0x80300000u;
constexpr std::uint32_t audio_queue = 0x80300100u;
constexpr std::uint32_t out_word = 0x80300F00u;

// What one tick put into the graphics queue.
struct TickActions {
    std::vector<std::uint32_t> dummy_framebuffers;
    std::vector<ViRegisters> screen_updates;
    std::size_t others = 0;
};

class ViThread : public ::testing::Test {
protected:
    void SetUp() override {
        memory_ = talvex::GuestMemory::reserve();
        ASSERT_TRUE(memory_);
        rdram_ = memory_.rdram();
        talvex::test_hooks::reset_core_state();
        nucleon::test_hooks::reset_runtime_state();
        nucleon::test_hooks::set_time_source(&clock_);
        start_ = clock_.now_ns();
        // The program's flags: retrace and audio messages for a full queue
        // are dropped.
        set_message_requeue_flags({1, 1, 1, 0, 0, 0, 1});
        make_guest_queue(rdram_, retrace_queue, 16);
        make_guest_queue(rdram_, audio_queue, 16);
        write_mode(rdram_);
        g_ticks = 0;
        store_event_callbacks(EventCallbacks {[] { ++g_ticks; }, nullptr});
    }
    void TearDown() override {
        if (vi_.joinable()) {
            talvex::quit_program();
            clock_.advance_by(1'000 * ms); // wakes the sleeping thread, which sees the flag
            vi_.join();
        }
        nucleon::test_hooks::reset_runtime_state();
        talvex::test_hooks::reset_core_state();
    }

    // Starts the VI Thread and waits until its first tick (which runs at
    // once) is done and it sleeps; returns that sleep's deadline relative to
    // the start time.
    std::uint64_t start() {
        vi_ = std::thread(run_vi_thread);
        deadline_ = clock_.next_wait();
        return deadline_ - start_;
    }
    // Moves the clock to `since_start` (default: the pending deadline), waits
    // until the tick has run and the thread sleeps again, and returns the
    // new deadline relative to the start time.
    std::uint64_t tick(std::uint64_t since_start = 0) {
        clock_.advance_to(since_start != 0 ? start_ + since_start : deadline_);
        deadline_ = clock_.next_wait();
        return deadline_ - start_;
    }
    TickActions actions() {
        TickActions a;
        GraphicsAction action;
        while (nucleon::test_hooks::take_graphics_action(action)) {
            if (const auto* d = std::get_if<DummyWorkloadAction>(&action)) {
                a.dummy_framebuffers.push_back(d->framebuffer);
            } else if (const auto* u = std::get_if<ScreenUpdateAction>(&action)) {
                a.screen_updates.push_back(u->registers);
            } else {
                ++a.others;
            }
        }
        return a;
    }
    std::vector<std::uint32_t> messages(std::uint32_t queue) {
        deliver_external_messages(rdram_);
        std::vector<std::uint32_t> got;
        while (remove_from_queue(rdram_, queue, out_word, false)) {
            got.push_back(talvex::load_u32(rdram_, out_word));
        }
        return got;
    }

    static inline std::atomic<int> g_ticks {0};
    ManualTimeSource clock_ {3'000'000 * ms};
    std::uint64_t start_ = 0;
    std::uint64_t deadline_ = 0;
    std::thread vi_;
    talvex::GuestMemory memory_;
    std::uint8_t* rdram_ = nullptr;
};

TEST_F(ViThread, FirstTickRunsAtOnceAndCountsTheWholeSixtiethsSinceStart) {
    clock_.advance_to(start_ + 100 * ms + 1);
    // 100 ms are 6 whole sixtieths: the counter becomes 7 and the next tick
    // is due at 7/60 s.
    EXPECT_EQ(start(), 116'667 * us);
    EXPECT_EQ(g_ticks, 1);
    EXPECT_EQ(tick(), 133'334 * us);
    EXPECT_EQ(g_ticks, 2);
}

TEST_F(ViThread, ALateWakeUpSkipsTheMissedTicks) {
    EXPECT_EQ(start(), 16'667 * us);
    // Wakes 3.5 ticks late: one tick runs, due next at the next whole
    // sixtieth after the wake-up (the 5th), not the missed ones.
    EXPECT_EQ(tick(75 * ms), 83'334 * us);
    EXPECT_EQ(g_ticks, 2);
    EXPECT_EQ(tick(), 100'000 * us);
    EXPECT_EQ(g_ticks, 3);
}

TEST_F(ViThread, TicksDoNotDriftOverTenSeconds) {
    EXPECT_EQ(start(), 16'667 * us);
    for (std::uint64_t k = 2; k <= 601; ++k) {
        // Every deadline is start + k/60 s to the microsecond (rounded up),
        // computed from the start time, never from the previous wake-up.
        const std::uint64_t expected_us = (k * 1'000'000 + 59) / 60;
        ASSERT_EQ(tick(), expected_us * us) << "tick " << k;
    }
    // One tick per deadline: none ran twice, none was skipped.
    EXPECT_EQ(g_ticks, 601);
    EXPECT_EQ(deadline_ - start_, 10'016'667 * us);
}

TEST_F(ViThread, PlaceholderFramesAlternateBeforeTheGameStarts) {
    // Registered but never posted to before the game starts.
    register_vi_event(retrace_queue, 0x11, 1);
    register_event_message(os_event_ai, audio_queue, 0x22);

    start();
    std::vector<std::uint32_t> framebuffers;
    std::vector<std::uint32_t> origins;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            tick();
        }
        const TickActions a = actions();
        ASSERT_EQ(a.dummy_framebuffers.size(), 1u);
        ASSERT_EQ(a.screen_updates.size(), 1u);
        EXPECT_EQ(a.others, 0u);
        framebuffers.push_back(a.dummy_framebuffers[0]);
        origins.push_back(a.screen_updates[0].origin);
        EXPECT_EQ(get_current_framebuffer(), a.dummy_framebuffers[0]);
    }
    EXPECT_THAT(framebuffers, ElementsAre(0x80700000u, 0x80725800u, 0x80700000u, 0x80725800u));
    // Each screen update carries the previous tick's registers: nothing on
    // the first, then the framebuffer's physical address + 640.
    EXPECT_THAT(origins, ElementsAre(0u, 0x00700280u, 0x00725A80u, 0x00700280u));
    EXPECT_THAT(messages(retrace_queue), IsEmpty());
    EXPECT_THAT(messages(audio_queue), IsEmpty());

    tick();
    ViRegisters expected;
    expected.status = 0x311E;
    expected.origin = 0x00725A80u;
    expected.width = 320;
    expected.intr = 2;
    expected.burst = 0x03E52239u;
    expected.v_sync = 0x20D;
    expected.h_sync = 0x0C15;
    expected.leap = 0x0C150C15u;
    expected.h_start = 0x006C02ECu;
    expected.v_start = 0x002501FFu;
    expected.v_burst = 0x000E0204u;
    expected.x_scale = 0x200;
    expected.y_scale = 0x400;
    EXPECT_EQ(actions().screen_updates.at(0), expected);
}

TEST_F(ViThread, RetraceEveryCountTicksAudioEveryTickAndSwapsOneTickLate) {
    set_vi_mode(rdram_, mode_address);
    set_next_framebuffer(framebuffers[0]);
    register_vi_event(retrace_queue, 0x11, 2);
    register_event_message(os_event_ai, audio_queue, 0x22);
    talvex::game_status().store(talvex::game_status_starting);

    std::vector<std::uint32_t> origins;
    std::vector<std::size_t> retraces;
    std::vector<std::size_t> audio;
    auto record_tick = [&] {
        const TickActions a = actions();
        EXPECT_THAT(a.dummy_framebuffers, IsEmpty()); // no placeholders once started
        ASSERT_EQ(a.screen_updates.size(), 1u);
        origins.push_back(a.screen_updates[0].origin);
        retraces.push_back(messages(retrace_queue).size());
        audio.push_back(messages(audio_queue).size());
    };
    start();
    record_tick();
    tick();
    record_tick();
    // The game swaps between two ticks.
    set_next_framebuffer(framebuffers[1]);
    EXPECT_EQ(get_current_framebuffer(), framebuffers[0]);
    for (int i = 0; i < 3; ++i) {
        tick();
        record_tick();
    }
    EXPECT_EQ(get_current_framebuffer(), framebuffers[1]);
    // The swap reaches the screen update one tick after the tick that made it
    // current.
    EXPECT_THAT(origins, ElementsAre(0u, 0x001B5500u, 0x001B5500u, 0x001DAD00u, 0x001DAD00u));
    // The countdown starts at 1: the first tick posts, then every second one.
    EXPECT_THAT(retraces, ElementsAre(1u, 0u, 1u, 0u, 1u));
    EXPECT_THAT(audio, ElementsAre(1u, 1u, 1u, 1u, 1u));
}

// The next framebuffer is the swap the game asked for until the tick that
// makes it current; before any mode is set no tick flips the states, so the
// swap stays pending.
TEST_F(ViThread, TheNextFramebufferIsThePendingSwap) {
    talvex::game_status().store(talvex::game_status_starting);
    set_next_framebuffer(framebuffers[0]);
    start();
    EXPECT_EQ(get_next_framebuffer(), framebuffers[0]);
    EXPECT_EQ(get_current_framebuffer(), 0u);

    set_vi_mode(rdram_, mode_address);
    tick();
    EXPECT_EQ(get_current_framebuffer(), framebuffers[0]);
    EXPECT_EQ(get_next_framebuffer(), framebuffers[0]); // nothing pending

    set_next_framebuffer(framebuffers[1]);
    EXPECT_EQ(get_next_framebuffer(), framebuffers[1]);
    EXPECT_EQ(get_current_framebuffer(), framebuffers[0]);
    tick();
    EXPECT_EQ(get_current_framebuffer(), framebuffers[1]);
    EXPECT_EQ(get_next_framebuffer(), framebuffers[1]);
}

TEST_F(ViThread, RetraceCountZeroStopsTheRetraces) {
    set_vi_mode(rdram_, mode_address);
    register_vi_event(retrace_queue, 0x11, 0);
    talvex::game_status().store(talvex::game_status_starting);
    start();
    EXPECT_THAT(messages(retrace_queue), ElementsAre(0x11u));
    for (int i = 0; i < 4; ++i) {
        tick();
    }
    EXPECT_THAT(messages(retrace_queue), IsEmpty());
    // A new count starts the retraces again, counted from the tick that
    // makes it current.
    register_vi_event(retrace_queue, 0x12, 2);
    tick();
    EXPECT_THAT(messages(retrace_queue), IsEmpty());
    tick();
    EXPECT_THAT(messages(retrace_queue), ElementsAre(0x12u));
    tick();
    tick();
    EXPECT_THAT(messages(retrace_queue), ElementsAre(0x12u));
}

// A time source whose reading a test can move backwards, over a hand-driven
// clock: the VI Thread must not sleep toward a deadline that the clock's jump
// has put far ahead.
class SteppedBackClock final : public TimeSource {
public:
    explicit SteppedBackClock(ManualTimeSource& base) : base_(base) {}
    std::uint64_t now_ns() override { return base_.now_ns() - back_.load(); }
    void sleep_until_ns(std::uint64_t deadline_ns) override { base_.sleep_until_ns(deadline_ns + back_.load()); }
    bool wait_until(LightweightSemaphore& sem, std::uint64_t deadline_ns) override {
        return base_.wait_until(sem, deadline_ns == forever_ns ? forever_ns : deadline_ns + back_.load());
    }
    void step_back(std::uint64_t d_ns) { back_ += d_ns; }

private:
    ManualTimeSource& base_;
    std::atomic<std::uint64_t> back_ {0};
};

TEST_F(ViThread, ADeadlineTwoSecondsAheadRunsTheTickAtOnce) {
    static SteppedBackClock* stepped = nullptr;
    static int step_on_tick = 0;
    SteppedBackClock clock(clock_);
    stepped = &clock;
    step_on_tick = 0;
    nucleon::test_hooks::set_time_source(&clock);
    start_ = clock_.now_ns();
    // The clock jumps back 5 s while a tick runs, after the thread has
    // counted its next deadline: that deadline then lies about 5 s ahead.
    store_event_callbacks(EventCallbacks {[] {
        if (++g_ticks == step_on_tick) {
            stepped->step_back(5'000 * ms);
        }
    }, nullptr});
    start();
    for (int i = 0; i < 600; ++i) {
        tick();
    }
    step_on_tick = g_ticks + 1;
    clock_.advance_to(deadline_);
    // Instead of sleeping 5 s the thread runs the next tick at once, and the
    // pacing restarts from the clock's new reading.
    EXPECT_LT(clock_.next_wait() - clock_.now_ns(), 17 * ms) << "slept toward a deadline the jump put far ahead";
    EXPECT_EQ(g_ticks, step_on_tick + 1) << "the tick after the jump did not run at once";

    talvex::quit_program();
    clock_.advance_by(6'000 * ms);
    vi_.join();
    nucleon::test_hooks::set_time_source(&clock_);
}

TEST_F(ViThread, WithoutAModeNothingIsComputedAndNoRetraceIsPosted) {
    register_vi_event(retrace_queue, 0x11, 1);
    set_next_framebuffer(framebuffers[0]);
    register_event_message(os_event_ai, audio_queue, 0x22);
    talvex::game_status().store(talvex::game_status_starting);
    start();
    tick();
    tick();
    const TickActions a = actions();
    ASSERT_EQ(a.screen_updates.size(), 3u);
    for (const ViRegisters& r : a.screen_updates) {
        EXPECT_EQ(r, ViRegisters {});
    }
    EXPECT_THAT(messages(retrace_queue), IsEmpty());
    EXPECT_EQ(messages(audio_queue).size(), 3u); // the audio registration needs no mode
    EXPECT_EQ(get_current_framebuffer(), 0u);

    // The game's first mode setting brings its earlier settings with it.
    set_vi_mode(rdram_, mode_address);
    tick();
    EXPECT_THAT(messages(retrace_queue), ElementsAre(0x11u));
    tick();
    EXPECT_EQ(actions().screen_updates.back().origin, 0x001B5500u);
}

TEST_F(ViThread, BlackScreenZeroesTheHorizontalStart) {
    set_vi_mode(rdram_, mode_address);
    set_next_framebuffer(framebuffers[0]);
    talvex::game_status().store(talvex::game_status_starting);
    start();
    set_vi_black(1);
    tick();
    tick();
    const TickActions a = actions();
    ASSERT_EQ(a.screen_updates.size(), 3u);
    EXPECT_EQ(a.screen_updates[1].h_start, 0x006C02ECu);
    EXPECT_EQ(a.screen_updates[2].h_start, 0u);
    EXPECT_EQ(a.screen_updates[2].origin, 0x001B5500u);
}

} // namespace
