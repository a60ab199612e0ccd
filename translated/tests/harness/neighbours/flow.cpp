// Fakes of the game-flow routines that the engine base calls, each doing
// what callers rely on and no more.
#include "harness/neighbours.h"

#include "talvex/translated.h"
#include "translated/game/flow.h"

namespace {

using namespace talvex;
using namespace korvalis::game;

// The resource cache's slots.
constexpr std::uint32_t cache_slots = 25;

const harness::NeighbourList flow_fakes {
    HARNESS_NEIGHBOUR(boot_check, 0, {}),
    HARNESS_NEIGHBOUR(game_frame_step, 0, {}),
    HARNESS_NEIGHBOUR(game_init, 1, {}),
    HARNESS_NEIGHBOUR(game_state_transition, 3, {}),
    HARNESS_NEIGHBOUR(level_start, 1, {}),
    HARNESS_NEIGHBOUR(menu_leave_screen, 3, {}),
    // menu_open_screen(screen, 1): that screen is the open one.
    HARNESS_NEIGHBOUR(
        menu_open_screen, 2, [](std::uint8_t* rdram, cpu_context* ctx) { store_u32(rdram, flow::current_menu_screen, a0(ctx)); }),
    // resource_cache_get(definition, name): the s16 handle of its cache slot
    // (this fake: the definition number modulo the 25 slots).
    HARNESS_NEIGHBOUR(
        resource_cache_get, 2, [](std::uint8_t*, cpu_context* ctx) { ret_s32(ctx, static_cast<std::int32_t>(a0(ctx) % cache_slots)); }),
};

} // namespace
