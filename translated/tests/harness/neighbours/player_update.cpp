// Fakes of the routines the player update calls before they are
// translated, each doing what callers rely on and no more.
#include "harness/neighbours.h"

#include "talvex/translated.h"
#include "translated/game/flow.h"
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
    // player_life_lost(): the play sub-state becomes 4 (life lost).
    HARNESS_NEIGHBOUR(player_life_lost, 0,
        [](std::uint8_t* rdram, cpu_context*) { store_u32(rdram, flow::game_state_words::play_substate, 4); }),
};

} // namespace
