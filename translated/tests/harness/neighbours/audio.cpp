// Fakes of the game-audio routines that the other subsystems call (audio
// start-up, sound cues), each doing what callers rely on and no more.
#include "harness/neighbours.h"

#include "talvex/translated.h"

namespace harness {

std::int32_t fake_aspMain(std::uint8_t*, std::uint32_t ucode_address) {
    const std::uint32_t args[] = {ucode_address};
    trace_line(format_call("aspMain", args));
    return 1;
}

} // namespace harness

namespace {

using namespace talvex;

const harness::NeighbourList audio_fakes {
    HARNESS_NEIGHBOUR(audio_init, 2, {}),
    // play_sfx(cue, a, b, c): plays the cue; 1.
    HARNESS_NEIGHBOUR(play_sfx, 4, [](std::uint8_t*, cpu_context* ctx) { ret_u32(ctx, 1); }),
};

} // namespace
