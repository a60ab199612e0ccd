// Fakes of the game-objects routines that the animation-end callbacks and
// the spawning code call before they are translated, each doing what
// callers rely on and no more.
#include "harness/neighbours.h"

#include "talvex/translated.h"
#include "translated/game/definitions.h"
#include "translated/game/objects.h"

namespace {

using namespace talvex;
using namespace korvalis::game;

const harness::NeighbourList objects_spawning_fakes {
    // homing_trail_fire(source, heading offset): the new trail, here none.
    HARNESS_NEIGHBOUR(homing_trail_fire, 2, [](std::uint8_t*, cpu_context* ctx) { ret_u32(ctx, 0); }),
};

} // namespace
