#pragma once
// The console clock of the runs that drive the whole game from a script: one
// video frame per frame the game has stepped, so that what the game does at
// each frame, and the frame it does it, never depends on how fast the machine
// runs it. (The game waits once per frame, for the retrace its frame step
// follows.)

#include "talvex/guest_memory.h"
#include "translated/game/frame.h"

#include <cstdint>

namespace harness {

// The console's time after `frames` game frames, in its clock's ticks.
inline std::uint64_t frame_counted_time(std::uint8_t* rdram, std::uint64_t frames) {
    constexpr std::uint64_t video_frames_per_second = 60;
    return frames * talvex::load_u64(rdram, korvalis::game::frame::console_clock_rate) / video_frames_per_second;
}

} // namespace harness
