// The stepped test clock (FrameStepClock) with the real VI and Timer Threads:
// a stand-in for the game, on a thread of its own, waits for external
// messages as the idle loop does, and after every retrace notes what came
// since the one before (retraces, audio-interface messages, timer expiries)
// and the remaining audio length it would size its next audio frame by,
// then queues one frame of samples. The same steps give the same notes
// whether each of the game's frames takes no time or stalls 50 ms: the
// clock waits for the game instead of running on.
#include "nucleon/events.h"
#include "nucleon/external_messages.h"
#include "nucleon/message_queue.h"
#include "nucleon/runtime_callbacks.h"
#include "nucleon/runtime_state.h"
#include "nucleon/tasks.h"
#include "nucleon/time_source.h"
#include "nucleon/timers.h"
#include "nucleon/vi.h"
#include "talvex/core_state.h"
#include "talvex/guest_memory.h"
#include "talvex/run_state.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace frame_step_clock_test {

using namespace nucleon;

constexpr std::uint32_t retrace_queue = 0x80300000u;
constexpr std::uint32_t audio_queue = 0x80300100u;
constexpr std::uint32_t timer_queue = 0x80300200u;
constexpr std::uint32_t timer_record = 0x80300400u;
constexpr std::uint32_t out_word = 0x80300F00u;
constexpr std::uint32_t mode_address = 0x80310000u;
constexpr std::uint32_t samples = 0x80320000u;
constexpr std::uint32_t retrace_message = 0x11;
constexpr std::uint32_t audio_message = 0x22;
constexpr std::uint32_t timer_message = 0x33;
// 40 ms in console counts (46,875 a millisecond): an expiry every 2.4 video
// frames, so frames with none, one and (by the timer running on from when
// it fired) a drift in the pattern all occur.
constexpr std::uint64_t timer_interval = 40 * 46'875;
// What the game queues each video frame: two video frames of samples at
// 32 kHz (534 stereo frames of 4 bytes each, rounded up), so the queue grows
// by one video frame's worth every frame.
constexpr std::uint32_t audio_frame_bytes = 2 * 534 * 4;
constexpr int frames = 40;

void make_guest_queue(std::uint8_t* rdram, std::uint32_t queue, std::uint32_t capacity) {
    for (std::uint32_t off = 0; off < guest_message_queue::size; off += 4) {
        talvex::store_u32(rdram, queue + off, 0);
    }
    talvex::store_u32(rdram, queue + guest_message_queue::capacity, capacity);
    talvex::store_u32(rdram, queue + guest_message_queue::messages, queue + 0x20);
}

// The placeholder's 320 x 240 mode is enough for the VI Thread's registers.
void write_mode(std::uint8_t* rdram) {
    const std::uint8_t* mode = placeholder_mode();
    for (std::uint32_t off = 0; off < vi_mode::size; ++off) {
        talvex::store_u8(rdram, mode_address + off, mode[off]);
    }
}

std::size_t take_all(std::uint8_t* rdram, std::uint32_t queue) {
    std::size_t count = 0;
    while (remove_from_queue(rdram, queue, out_word, false)) {
        ++count;
    }
    return count;
}

// What the game saw in one of its frames.
struct FrameNote {
    std::size_t retraces = 0;
    std::size_t audio = 0;
    std::size_t expiries = 0;
    std::uint32_t audio_bytes_left = 0;
    bool operator==(const FrameNote&) const = default;
};

std::string describe(const std::vector<FrameNote>& notes) {
    std::string out;
    for (const FrameNote& n : notes) {
        out += std::to_string(n.retraces) + "r" + std::to_string(n.audio) + "a" + std::to_string(n.expiries) + "t" +
            std::to_string(n.audio_bytes_left) + " ";
    }
    return out;
}

struct StepRun {
    std::vector<FrameNote> notes;
    std::uint64_t ticks = 0;
};

// `frames` steps of the clock with a game whose every frame takes `stall`.
StepRun run_frames(std::chrono::milliseconds stall) {
    talvex::GuestMemory memory = talvex::GuestMemory::reserve();
    EXPECT_TRUE(memory);
    std::uint8_t* rdram = memory.rdram();
    talvex::test_hooks::reset_core_state();
    nucleon::test_hooks::reset_runtime_state();
    FrameStepClock clock;
    clock.install();
    set_message_requeue_flags({1, 1, 1, 0, 0, 0, 1});
    make_guest_queue(rdram, retrace_queue, 8);
    make_guest_queue(rdram, audio_queue, 8);
    make_guest_queue(rdram, timer_queue, 8);
    write_mode(rdram);
    set_vi_mode(rdram, mode_address);
    register_vi_event(retrace_queue, retrace_message, 1);
    register_event_message(os_event_ai, audio_queue, audio_message);
    change_audio_rate(32'000);
    talvex::game_status().store(talvex::game_status_starting);
    launch_timer_thread(rdram);
    arm_timer(rdram, timer_record, timer_interval, timer_interval, timer_queue, timer_message);
    std::thread vi(run_vi_thread);

    StepRun run;
    std::atomic<bool> stop {false};
    std::thread game([&] {
        FrameNote note;
        while (!stop.load()) {
            await_external_message(rdram);
            // The VI Thread's screen updates, as the Gfx Thread takes them.
            GraphicsAction action;
            while (nucleon::test_hooks::take_graphics_action(action)) {
            }
            note.audio += take_all(rdram, audio_queue);
            note.expiries += take_all(rdram, timer_queue);
            if (const std::size_t retraces = take_all(rdram, retrace_queue); retraces != 0) {
                note.retraces = retraces;
                note.audio_bytes_left = audio_bytes_left();
                run.notes.push_back(note);
                note = FrameNote {};
                submit_audio_buffer(rdram, samples, audio_frame_bytes);
                std::this_thread::sleep_for(stall); // the frame's work
            }
        }
    });
    for (int f = 0; f < frames; ++f) {
        EXPECT_TRUE(clock.step());
    }
    run.ticks = clock.ticks();

    // The game's wait ends with one more message; the threads stop.
    stop.store(true);
    post_external_message(out_word, 0, false, talvex::ExternalEvent::Timer);
    game.join();
    stop_timer_thread();
    talvex::quit_program();
    std::thread run_out([&] { clock.run_out(); });
    vi.join(); // it sees the request once the time moves on
    clock.stop_running_out();
    run_out.join();
    clock.uninstall();
    nucleon::test_hooks::reset_runtime_state();
    talvex::test_hooks::reset_core_state();
    return run;
}

} // namespace frame_step_clock_test

namespace {

using namespace frame_step_clock_test;

TEST(FrameStepClock, AStallOfFiftyMsAFrameChangesNothingTheGameSees) {
    const StepRun quick = run_frames(std::chrono::milliseconds(0));
    const StepRun stalled = run_frames(std::chrono::milliseconds(50));

    // One tick and one game frame a step, each with one retrace and one
    // audio-interface message.
    EXPECT_EQ(quick.ticks, static_cast<std::uint64_t>(frames));
    ASSERT_EQ(quick.notes.size(), static_cast<std::size_t>(frames)) << describe(quick.notes);
    // (A tick posts its audio-interface message after its retrace: the
    // game takes it in its next frame.)
    std::size_t expiries = 0;
    for (std::size_t f = 0; f < quick.notes.size(); ++f) {
        EXPECT_EQ(quick.notes[f].retraces, 1u) << describe(quick.notes);
        EXPECT_EQ(quick.notes[f].audio, f == 0 ? 0u : 1u) << describe(quick.notes);
        expiries += quick.notes[f].expiries;
    }
    // A 40 ms timer over 40 frames (666.7 ms) that runs on from each expiry,
    // which comes at the first tick past its deadline: every third frame.
    EXPECT_EQ(expiries, static_cast<std::size_t>(frames / 3)) << describe(quick.notes);
    // The device plays a sixtieth of a second of samples per step of the
    // clock: half of what the game queues each frame, so the remaining
    // length grows by about 534 stereo frames a frame.
    EXPECT_EQ(quick.notes[0].audio_bytes_left, 0u);
    for (std::size_t f = 2; f < quick.notes.size(); ++f) {
        const std::uint32_t growth = quick.notes[f].audio_bytes_left - quick.notes[f - 1].audio_bytes_left;
        EXPECT_GE(growth, 532u * 4) << describe(quick.notes);
        EXPECT_LE(growth, 535u * 4) << describe(quick.notes);
    }

    EXPECT_EQ(stalled.ticks, quick.ticks);
    EXPECT_EQ(describe(stalled.notes), describe(quick.notes));
}

} // namespace
