#pragma once
// The game step's play, frame by frame, for tests and benchmarks: what the
// frame step does in play sub-states 0 (wave set-up), 3 (play running), 4
// (life lost) and 7 (wave cleared), with every routine called at its
// address (the real one, a test's fake or a benchmark's stand-in is met).
// Free of the test framework: benchmarks build it too.
//
//   harness::FrameDriver driver(rdram);
//   driver.frame_time(25);
//   call_at(address_of::level_start, Args().arg(1));  // the wave begins
//   while (driver.substate() != 7) driver.frame();
//
// Each frame: the clock advances by the frame time (frame time word and game
// clock); an intro (sub-state 1) ends at once when `sequence_timer` says the
// sequence is over (sequence_stop, then sub-state 0); then the sub-state's
// own work, the object passes and the per-frame tail:
// - 0: camera_setup(0); the level's camera mode word (6 when the level
//   summary's bit 30 is set, else 1) and camera_set_view_mode(mode, 1);
//   camera_shake(30, 2); round_begin when the wave has a round;
//   definition_types_tune(1) then (0); wave_apply_colours;
//   backdrop_set(wave +0xCE8, +0xD04, 0, 1, +0xD08); player_objects_reset(0);
//   arena_populate(1) when the wave has a layout; then sub-state 3;
// - the passes: definition_types_tune(2), objects_run_behaviours,
//   arena_populate(0) with a layout, objects_collide (frame time not 0),
//   objects_update, objects_arena_bounds (frame time not 0); in sub-state 3
//   then boss_frame_step, round_timer_step with a round and wave_director,
//   whose 0 ends the wave (sub-state 7, phase 0) when no boss fight holds it
//   open and the wave's round (if any) is done; then
//   attached_objects_follow and objects_sweep_removed;
// - 4: waits 1300 units from the death stamp (a last life waits 3900 with
//   the world standing still), then takes the pending lives into the stock
//   and, outside simultaneous play, calls wave_population_step, takes one
//   life, saves the wave record into the player's record and passes the turn
//   to the next player with lives (its saved wave restored and level_start(0),
//   or level_start(1) at its start level); a player without lives, and any
//   death in simultaneous play, ends in the game-over check (state 12);
// - 7: phase 0 sends the enemies off, selects camera mode 5 with the
//   auxiliary word 0 and poses the player; phase 1 feeds the auxiliary word
//   with the progress counter / 4 and ends in sub-state 5 (a wave with a
//   round) or 8 once the counter reaches 110 and no fade is on;
// - 5: round_reset and the sound cue 23 (play_sfx(23, 0, 1, 0)), then
//   sub-state 6 in the same frame;
// - 6: round_end_screen each frame until it gives 1, then sub-state 8 and
//   phase 0;
// - every frame: hud_player_status, backdrop_update and
//   camera_update(current player +0x84, +0x88).
// Other sub-states run only the passes and the tail; out of play (states
// other than 9 and 6) a frame only advances the clock.
//
// With drawing(true) (off by default) each frame in play also draws, in the
// game's order: draw_scene_entry after the passes and before the tail's
// hud_player_status, then draw_status_notice, fade_step and frame_end_entry
// after it. The scheduler's threads do not run: the driver puts stand-ins at
// gfx_wait_frame (returns at once) and gfx_build_task (records the task's
// list), so last_display_list() is the list the last frame end submitted.
// Drawing draws game randoms, so it changes a wave's course.

#include "talvex/cpu_context.h"

#include <cstdint>

namespace harness {

class FrameDriver {
public:
    // The driver's calls use the guest stack below `stack`.
    explicit FrameDriver(std::uint8_t* rdram, std::uint32_t stack = 0x807F0000u);

    FrameDriver& frame_time(std::uint32_t units);
    // Draws every frame in play (see above). Installs the two scheduler
    // stand-ins, which record for this driver until it is destroyed.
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
    // wave_director's result in the last frame that ran it; -1 before.
    std::int32_t director_result() const { return director_result_; }

private:
    void wave_setup();
    void passes(bool playing);
    void life_lost();
    void pass_turn();
    void game_over_check(std::uint32_t record);
    void wave_cleared();
    void round_results();
    void tail();
    void draw_tail();
    static void record_task(std::uint8_t* rdram, cpu_context* ctx);
    static void skip_wait(std::uint8_t* rdram, cpu_context* ctx);
    void run(std::uint32_t address);
    std::int32_t s32(std::uint32_t address) const;
    void set(std::uint32_t address, std::int32_t value);

    std::uint8_t* rdram_;
    cpu_context ctx_ {};
    std::uint32_t stack_;
    std::uint32_t frame_time_ = 25;
    int frames_ = 0;
    std::int32_t director_result_ = -1;
    bool drawing_ = false;
    SubmittedList submitted_;
};

} // namespace harness
