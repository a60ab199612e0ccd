// Render start-up and level setup: the resource pool, the prebuilt
// display-list arena and the light records once at start-up; at every level
// change the pool and the arena are reset and every render record gets its
// render flags, chosen for a fixed list of object definitions by their
// render type (the scene pass interprets the bits).
#include "base/file_helpers.h"

#include "translated/game/definitions.h"
#include "translated/game/models.h"
#include "translated/game/rendering.h"
#include "translated/game/routines.h"

#include "talvex/translated.h"

using namespace talvex;
using namespace korvalis::game;
namespace by_address = korvalis::by_address;
namespace arena = korvalis::game::rendering::prebuilt_dl_arena;
namespace class0_record = korvalis::game::definitions::class0_record;
namespace class1_record = korvalis::game::definitions::class1_record;
namespace class3_record = korvalis::game::definitions::class3_record;
namespace class45_record = korvalis::game::definitions::class45_record;
namespace class6_record = korvalis::game::definitions::class6_record;
namespace class9_record = korvalis::game::definitions::class9_record;
namespace render_record = korvalis::game::models::render_record;

namespace {

// A definition whose render type gets `flags`, stored or OR-ed in.
struct FlagEntry {
    std::uint32_t definition;
    std::uint32_t flags;
    bool or_in = false;
};

constexpr std::uint32_t d(std::uint32_t k) {
    return class9_record::at(k);
}

// In this order: a later entry on the same render type wins, an OR keeps the
// bits before it.
// clang-format off
constexpr FlagEntry flag_entries[] = {
    {d(33), 0x4000}, {d(10), 0x4000}, {d(11), 0x4000}, {d(12), 0x4000}, {d(13), 0x4000}, {d(14), 0x4000},
    {class1_record::at(0), 0x2000}, {class1_record::at(1), 0x2000}, {class1_record::at(2), 0x2000}, {class1_record::at(3), 0x2000},
    {class1_record::at(4), 0x2000}, {class1_record::at(5), 0x2000}, {class1_record::at(6), 0x2000}, {class1_record::at(7), 0x2000},
    {class1_record::at(9), 0x4000}, {class1_record::at(11), 0x0800}, {class1_record::at(12), 0x0044}, {class1_record::at(13), 0x2000},
    {class1_record::at(14), 0x2000}, {class1_record::at(15), 0x2000},
    {class0_record::at(2), 0x0044}, {class0_record::at(3), 0x4000}, {class0_record::at(4), 0x4000},
    {d(5), 0x0044}, {d(9), 0x0800}, {d(18), 0x0840}, {d(31), 0x0042}, {d(36), 0x4040}, {d(131), 0x2000}, {d(28), 0x0040},
    {d(132), 0x0800}, {d(137), 0x4040}, {d(134), 0x0800}, {d(32), 0x4040}, {d(193), 0x0800}, {d(194), 0x0840}, {d(198), 0x0840},
    {d(199), 0x0840}, {d(200), 0x0840}, {d(201), 0x0840}, {d(226), 0x0044}, {d(227), 0x0042}, {d(228), 0x4000}, {d(229), 0x0042},
    {d(211), 0x0042}, {d(210), 0x2000}, {d(230), 0x4000}, {d(231), 0x4000}, {d(232), 0x4000}, {d(233), 0x4000}, {d(234), 0x4000},
    {d(235), 0x4000},
    {d(22), 0x1000, true}, {d(181), 0x1000, true}, {d(182), 0x1000, true}, {d(183), 0x1000, true}, {d(184), 0x1000, true},
    {class45_record::at(0), 0x2000}, {class45_record::at(3), 0x2000},
    {class6_record::at(0), 0x2000}, {class6_record::at(1), 0x2000}, {class6_record::at(2), 0x2000}, {class6_record::at(3), 0x2000},
    {class3_record::at(5), 0x10, true}, {class3_record::at(4), 0x10, true}, {class3_record::at(6), 0x10, true},
    {class3_record::at(7), 0x10, true},
    {d(150), 0x0800},
};
// clang-format on

} // namespace

// render_init(): the resource pool, the prebuilt arena from a heap block of
// 102,400 bytes (start rounded down to 8, 102,392 usable), the level setup
// and the 256 light records. A heap without room for the arena stops with a
// message: every prebuilt list would be written at address 0.
TALVEX_ROUTINE(render_init) {
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, by_address::resource_pool_create);
    const std::uint32_t block = call(rdram, ctx, by_address::heap_alloc, arena::block_size).v0_u32();
    if (block == 0) {
        korvalis::files::stop_with_message(rdram, ctx,
            korvalis::files::message(
                "render_init: no room in the game heap for the prebuilt display-list arena of %u bytes", arena::block_size));
    }
    const std::uint32_t start = block & ~7u;
    store_u32(rdram, arena::start, start);
    store_u32(rdram, arena::top, start);
    store_u32(rdram, arena::end, start + arena::usable_size);
    call(rdram, ctx, render_level_setup);
    for (std::uint32_t n = 0; n < rendering::light_count; ++n) {
        call(rdram, ctx, light_refresh, n);
    }
}

// render_level_setup(): forgets the tracked instance and object, empties the
// resource pool and the prebuilt arena, and gives every render record its
// render flags. The arena's lists are gone, so every record's list and
// vertex base are cleared too: a cached model drawn before it is built again
// calls nothing.
TALVEX_ROUTINE(render_level_setup) {
    store_u32(rdram, rendering::tracked_instance, 0);
    store_u32(rdram, rendering::tracked_object, 0);
    {
        GuestStackFrame frame(rdram, ctx, 0);
        call(rdram, ctx, by_address::resource_pool_reset);
    }
    store_u32(rdram, arena::top, load_u32(rdram, arena::start));
    store_u32(rdram, rendering::prebuilt_vertex_total, 0);
    for (std::uint32_t n = 0; n < models::render_record_count; ++n) {
        const std::uint32_t r = render_record::at(n);
        store_u32(rdram, r + render_record::flags, models::default_render_flags);
        store_u32(rdram, r + render_record::display_list, 0);
        store_u32(rdram, r + render_record::vertex_base, 0);
    }
    for (const FlagEntry& e : flag_entries) {
        const std::uint32_t word = render_record::at(load_u8(rdram, e.definition + definitions::record::kind)) + render_record::flags;
        store_u32(rdram, word, e.or_in ? load_u32(rdram, word) | e.flags : e.flags);
    }
}
