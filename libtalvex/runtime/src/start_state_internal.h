#pragma once
// The runtime start's process-wide state, in one record.
//
// Owner: start_state() (start_state.cpp). Created on first use and never
// destroyed: game threads, which are never stopped, may still run when the
// process ends.
//
// - game_code_started: set by the Game Start Thread just before the game's
//   entry runs, read by the shut-down on the main thread (atomic).
// - kept_guest_memory: guest memory kept past start_runtime because game code
//   ran (written once by the shut-down); reachable from here so that it is not
//   taken for a leak.
//
// Tests put game_code_started back with test_hooks::reset_game_start()
// (talvex/runtime/runtime.h); the kept reservation stays, as it does in the
// program, until the process ends.

#include "talvex/guest_memory.h"

#include <atomic>

namespace talvex {

struct StartState {
    std::atomic<bool> game_code_started {false};
    GuestMemory* kept_guest_memory = nullptr;
};

StartState& start_state();

} // namespace talvex
