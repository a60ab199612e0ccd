// Fakes of the game-objects routines that the engine base and the shell's
// hooks call, each doing what callers rely on and no more.
#include "harness/neighbours.h"

#include "talvex/translated.h"
#include "translated/game/definitions.h"
#include "translated/game/objects.h"

namespace {

using namespace talvex;
using namespace korvalis::game;
namespace object_record = objects::object_record;

bool on_live_list(std::uint8_t* rdram, std::uint32_t object) {
    for (std::uint32_t o = load_u32(rdram, objects::object_list_head); o != 0; o = load_u32(rdram, o + object_record::next)) {
        if (o == object) {
            return true;
        }
    }
    return false;
}

// Where a fake picks a free arena position.
constexpr std::int32_t picked_position[3] = {20000, -20000, 0};

const harness::NeighbourList objects_fakes {
    // boss_group_begin(record): word 1 = block b; the block's entry count
    // becomes 5, its ten thresholds the record's words 3..12, and b the
    // selected block.
    HARNESS_NEIGHBOUR(boss_group_begin, 1,
        [](std::uint8_t* rdram, cpu_context* ctx) {
            const std::uint32_t record = a0(ctx);
            const std::uint32_t b = load_u32(rdram, record + 4);
            const std::uint32_t block = objects::boss_group::at(b);
            store_u32(rdram, block + objects::boss_group::entry_count, 5);
            for (std::uint32_t k = 0; k < objects::boss_group::threshold_count; ++k) {
                store_u32(rdram, block + objects::boss_group::thresholds + 4 * k, load_u32(rdram, record + 12 + 4 * k));
            }
            store_u32(rdram, objects::boss_group_index_word, b);
        }),
    // definitions_prepare_fixed(): instantiates class-9 records 187, 188,
    // 190 and 189, in that order, without resources.
    HARNESS_NEIGHBOUR(definitions_prepare_fixed, 0,
        [](std::uint8_t* rdram, cpu_context* ctx) {
            GuestStackFrame frame(rdram, ctx, 0);
            for (std::uint32_t n : {187u, 188u, 190u, 189u}) {
                call(rdram, ctx, korvalis::by_address::definition_instantiate, definitions::class9_record::at(n), 0);
            }
        }),
    // object_create(class, definition, position): a new live object at the
    // front of the list with the class, definition and position; 0 when 200
    // are alive.
    HARNESS_NEIGHBOUR(object_create, 3,
        [](std::uint8_t* rdram, cpu_context* ctx) {
            std::uint32_t slot = 0;
            while (slot < objects::object_pool_slots && on_live_list(rdram, object_record::at(slot))) {
                ++slot;
            }
            if (slot == objects::object_pool_slots) {
                ret_u32(ctx, 0);
                return;
            }
            const std::uint32_t o = object_record::at(slot);
            for (std::uint32_t off = 0; off < object_record::size; off += 4) {
                store_u32(rdram, o + off, 0);
            }
            store_u8(rdram, o + object_record::object_class, static_cast<std::uint8_t>(a0(ctx)));
            store_u32(rdram, o + object_record::definition, a1(ctx));
            for (std::uint32_t k = 0; k < 3; ++k) {
                store_u32(rdram, o + object_record::pos_x + 4 * k, load_u32(rdram, a2(ctx) + 4 * k));
            }
            store_u32(rdram, o + object_record::next, load_u32(rdram, objects::object_list_head));
            store_u32(rdram, objects::object_list_head, o);
            ret_u32(ctx, o);
        }),
    // object_set_animation(object, animation, flag): the animation number in
    // the object's byte +0x1F.
    HARNESS_NEIGHBOUR(object_set_animation, 3,
        [](std::uint8_t* rdram, cpu_context* ctx) {
            store_u8(rdram, a0(ctx) + object_record::animation, static_cast<std::uint8_t>(a1(ctx)));
        }),
    // object_set_position(instance, position): places the instance.
    HARNESS_NEIGHBOUR(object_set_position, 2, {}),
    // spawn_pick_position(position, mode, flag): writes a free arena position.
    HARNESS_NEIGHBOUR(spawn_pick_position, 3,
        [](std::uint8_t* rdram, cpu_context* ctx) {
            for (std::uint32_t k = 0; k < 3; ++k) {
                store_u32(rdram, a0(ctx) + 4 * k, static_cast<std::uint32_t>(picked_position[k]));
            }
        }),
};

} // namespace
