// The play code's side of the seam (play_seam.h), empty until the play,
// turns and game-over code is translated.
#include "play_seam.h"

namespace korvalis::flow::play_seam {

void play_frame(std::uint8_t*, cpu_context*) {}

bool high_score_insert(std::uint8_t*, cpu_context*) {
    return false;
}

void sequence_end(std::uint8_t*, cpu_context*, std::int32_t) {}

} // namespace korvalis::flow::play_seam
