// Fakes of the routines of other issues that the enemy families and the
// class-9 props call: the boss explosions a blast chains into, and the
// class-5 behaviour that the spinners' shots and the broods run. Each does
// what callers rely on and no more.
#include "harness/neighbours.h"

#include "talvex/translated.h"
#include "translated/game/clock.h"
#include "translated/game/definitions.h"
#include "translated/game/objects.h"

namespace {

using namespace talvex;
using namespace korvalis::game;

const harness::NeighbourList enemies_fakes {
    // boss_explosion_spawn(chain count): the second explosion object, or 0
    // when none was made; here none (a test scripts a result).
    HARNESS_NEIGHBOUR(boss_explosion_spawn, 1, [](std::uint8_t*, cpu_context* ctx) { ret_u32(ctx, 0); }),
    // class5_behaviour(object, start): its first step, the removal of an
    // object older than its definition's lifetime.
    HARNESS_NEIGHBOUR(class5_behaviour, 2,
        [](std::uint8_t* rdram, cpu_context* ctx) {
            const std::uint32_t o = a0(ctx);
            const std::uint32_t age = load_u32(rdram, clock::game_time) - load_u32(rdram, o + objects::object_record::stamp);
            const std::uint32_t definition = load_u32(rdram, o + objects::object_record::definition);
            if (age > load_u32(rdram, definition + definitions::record::lifetime)) {
                store_u8(rdram, o + objects::object_record::remove, objects::remove_now);
            }
        }),
};

} // namespace
