// Fakes of the routines the player update calls before they are
// translated, each doing what callers rely on and no more.
#include "harness/neighbours.h"

#include "talvex/translated.h"
#include "translated/game/objects.h"

namespace {

using namespace talvex;
using namespace korvalis::game;

const harness::NeighbourList player_update_fakes {
    // player_demo_pilot(record, object, &vx, &vy, speed): chooses no
    // direction (vx and vy stay as they are) and returns the first enemy
    // (class 0) of the live list, or 0.
    HARNESS_NEIGHBOUR(player_demo_pilot, 5,
        [](std::uint8_t* rdram, cpu_context* ctx) {
            std::uint32_t o = load_u32(rdram, objects::object_list_head);
            while (o != 0 && load_u8(rdram, o + objects::object_record::object_class) != objects::class_enemy) {
                o = load_u32(rdram, o + objects::object_record::next);
            }
            ret_u32(ctx, o);
        }),
};

} // namespace
