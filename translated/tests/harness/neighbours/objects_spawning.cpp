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
    // spawn_class3(definition, position): a class-3 object of the definition
    // at the position (through object_create), counted in the class-3 tally
    // of its type; 0 when none is created.
    HARNESS_NEIGHBOUR(spawn_class3, 2,
        [](std::uint8_t* rdram, cpu_context* ctx) {
            const std::uint32_t definition = a0(ctx);
            const std::uint32_t position = a1(ctx);
            GuestStackFrame frame(rdram, ctx, 0);
            const std::uint32_t o = call(rdram, ctx, get_function(static_cast<std::int32_t>(korvalis::address_of::object_create)),
                objects::class_creature, definition, position)
                                        .v0_u32();
            if (o != 0) {
                const std::uint32_t tally = objects::class3_live_count(load_u8(rdram, definition + definitions::record::index));
                store_u16(rdram, tally, static_cast<std::int16_t>(load_s16(rdram, tally) + 1));
            }
            ret_u32(ctx, o);
        }),
    // homing_trail_fire(source, heading offset): the new trail, here none.
    HARNESS_NEIGHBOUR(homing_trail_fire, 2, [](std::uint8_t*, cpu_context* ctx) { ret_u32(ctx, 0); }),
    // segment_history_attach(object), segment_history_release(object): give
    // the object a segment history or take it back.
    HARNESS_NEIGHBOUR(segment_history_attach, 1, {}),
    HARNESS_NEIGHBOUR(segment_history_release, 1, {}),
};

} // namespace
