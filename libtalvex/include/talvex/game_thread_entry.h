#pragma once
#include "talvex/cpu_context.h"

#include <cstdint>

namespace talvex {

// Runs a game thread's entry function on the calling host thread: a fresh
// register context with sp = `stack_pointer` and a0 = `argument`; the selected
// game's thread-start hook (when its entry has one) first, then the function
// at console address `entry`. A game must be selected (else
// std::bad_optional_access).
void run_game_thread_entry(std::uint8_t* rdram, std::uint32_t entry, std::uint64_t stack_pointer, std::uint64_t argument);

} // namespace talvex
