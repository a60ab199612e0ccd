#pragma once
// The seam between the game-state machine and the play code: what the frame
// step does while the game is played (states 9 and 6), the high-score
// insertion that sets up state 12 and the ends of the game-quit, ending,
// name-entry and credits sequences (states 10 to 13). The play, turns and
// game-over code completes these functions; until it does they do nothing
// (no score qualifies, an ended sequence of those states leaves the state as
// it is).

#include "talvex/cpu_context.h"

#include <cstdint>

namespace korvalis::flow::play_seam {

// The play code of one frame (after the demo's own checks in state 6).
void play_frame(std::uint8_t* rdram, cpu_context* ctx);

// State 12's set-up: inserts the checked player's score into the high-score
// table; true when it qualifies (name entry follows).
bool high_score_insert(std::uint8_t* rdram, cpu_context* ctx);

// The end of the sequence of `state` (10 to 13): the game-over check, the
// ending pages, the next player after game over, the credits pages. Also run
// at once by state 12's set-up when the score does not qualify.
void sequence_end(std::uint8_t* rdram, cpu_context* ctx, std::int32_t state);

} // namespace korvalis::flow::play_seam
