// Fakes of the boss routines that the wave director and the level start call
// before they are translated, each doing what callers rely on and no more.
#include "harness/neighbours.h"

#include "talvex/translated.h"

namespace {

using namespace talvex;

const harness::NeighbourList waves_fakes {
    // boss_start(boss group, position, carried health): 1 when the fight
    // began (here always).
    HARNESS_NEIGHBOUR(boss_start, 3, [](std::uint8_t*, cpu_context* ctx) { ret_u32(ctx, 1); }),
    // boss_reset(fresh start): ends any boss fight when the argument is set.
    HARNESS_NEIGHBOUR(boss_reset, 1, {}),
};

} // namespace
