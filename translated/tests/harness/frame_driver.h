#pragma once
// The game step's play, frame by frame, for tests and benchmarks: each frame
// runs the game's own play code (the play frame of the game-state machine)
// with the frame step's work around it, every routine it calls met at its
// address (the real one, a test's fake or a benchmark's stand-in).
// Free of the test framework: benchmarks build it too.
//
//   harness::FrameDriver driver(rdram);
//   driver.frame_time(25);
//   call_at(address_of::level_start, Args().arg(1));  // the wave begins
//   while (driver.substate() != 7) driver.frame();
//
// Each frame, as the frame step runs play: backdrop_update; the clock
// advances by the frame time (frame time word and game clock) in place of
// the clock step; the play frame (pause check, the sub-state's work, the
// object passes and the draw tail: draw_scene_entry and hud_player_status);
// then draw_status_notice and fade_step. Out of play (states other than 9
// and 6) a frame only advances the clock. Input is the test's: nothing reads
// the pads.
//
// With drawing(true) (off by default) each frame also ends in
// frame_end_entry, which submits the frame's list. The scheduler's threads
// do not run: the driver puts stand-ins at gfx_wait_frame (returns at once)
// and gfx_build_task (records the task's list), so last_display_list() is
// the list the last frame end submitted.

#include "talvex/cpu_context.h"

#include <cstdint>

namespace harness {

class FrameDriver {
public:
    // The driver's calls use the guest stack below `stack`.
    explicit FrameDriver(std::uint8_t* rdram, std::uint32_t stack = 0x807F0000u);

    FrameDriver& frame_time(std::uint32_t units);
    // Ends every frame in play with the frame end (see above). Installs the
    // two scheduler stand-ins, which record for this driver until it is
    // destroyed.
    FrameDriver& drawing(bool on);
    ~FrameDriver();
    FrameDriver(const FrameDriver&) = delete;
    FrameDriver& operator=(const FrameDriver&) = delete;

    // The display list of the last submitted graphics task: console
    // addresses of its first command and of the end of its last; {0, 0}
    // before the first.
    struct SubmittedList {
        std::uint32_t start = 0;
        std::uint32_t end = 0;
    };
    SubmittedList last_display_list() const { return submitted_; }

    // One frame of the game step while the game is in play.
    void frame();

    std::int32_t substate() const;
    int frames() const { return frames_; }

private:
    static void record_task(std::uint8_t* rdram, cpu_context* ctx);
    static void skip_wait(std::uint8_t* rdram, cpu_context* ctx);
    void run(std::uint32_t address);

    std::uint8_t* rdram_;
    cpu_context ctx_ {};
    std::uint32_t stack_;
    std::uint32_t frame_time_ = 25;
    int frames_ = 0;
    bool drawing_ = false;
    SubmittedList submitted_;
};

} // namespace harness
