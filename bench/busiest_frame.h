#pragma once
// The game played in this process to its busiest moment, once, for the
// benchmarks of one whole game frame: the stage image (the translated game's
// test image, with the set-up list the stage program gives it) started
// through start_runtime with the program's whole code section, the recording
// render context (no renderer: the game's side alone), the game's audio
// tasks and a console clock counted in game frames, so that every run plays
// the same frames whatever the machine's speed.
//
// A scripted pad starts a one-player game from the front end and then fires
// for the rest of the run, turning its aim every few frames; the chasers
// come three at a time and are topped up as they fall. Each game frame's
// game_frame_step (the game's code for the frame: input, objects, the
// frame's display list, sounds) is timed on the game thread's CPU clock.
// The busiest moment is the play frames with the most live objects (the
// player, chasers, shots, sparks and blasts); the display list of the first
// of them is captured with the guest memory it reads.
//
// start_runtime owns process-wide state for the rest of the process, so the
// game is played at most once per process; every caller gets that run.

#include <cstdint>
#include <string>
#include <vector>

namespace busiest_frame {

struct Run {
    std::string error; // empty when the game reached play and the capture was taken

    std::int32_t busiest_objects = 0;   // live objects at the busiest moment
    std::vector<double> busiest_cpu_ms; // game-thread CPU of each game frame at that count
    std::vector<double> play_cpu_ms;    // of every play frame
    std::int64_t frames = 0;            // game frames stepped in all

    // The busiest frame's graphics task: its list, and the first 8 MiB of
    // guest memory as the list was submitted (the runtime's layout: aligned
    // words in host order).
    std::uint32_t list_start = 0;
    std::uint32_t list_bytes = 0;
    std::vector<std::uint8_t> memory;
};

// Plays the game the first time it is called (some 20 s on a quiet machine);
// the same run afterwards.
const Run& run();

// The CPU time the calling thread has used, in seconds.
double thread_cpu_seconds();

} // namespace busiest_frame
