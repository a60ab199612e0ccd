// The draw-routine protocol (draw_protocol.h).
#include "rendering/draw_protocol.h"

#include "translated/game/objects.h"
#include "translated/game/rendering.h"

#include "talvex/overlays.h"
#include "talvex/translated.h"

namespace korvalis::rendering {

using namespace talvex;
using namespace korvalis::game;
namespace instance_field = korvalis::game::rendering::render_instance;

namespace {

// Owner words 0 and 1 mean "no owner object".
constexpr std::uint32_t first_owner_object = 2;

} // namespace

std::uint32_t choose_draw_routine(std::uint8_t* rdram, std::uint32_t instance, std::uint32_t model_callback) {
    const std::uint32_t owner = load_u32(rdram, instance + instance_field::owner);
    // The range test has to come before the load: 0 and 1 are markers, not addresses, so a draw
    // word must not be read through them.
    if (owner >= first_owner_object) {
        if (const std::uint32_t routine = load_u32(rdram, owner + objects::object_record::draw_routine); routine != 0) {
            return routine;
        }
    }
    return model_callback;
}

std::uint32_t call_draw_routine(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t routine, std::uint32_t instance) {
    // The owner word is passed on unfiltered, so a model callback chosen for an ownerless instance
    // receives 0 or 1 in a0 and must not use it as an object.
    const std::uint32_t owner = load_u32(rdram, instance + instance_field::owner);
    const std::uint32_t result = call(rdram, ctx, get_function(static_cast<std::int32_t>(routine)), owner, instance).v0_u32();
    // Mode and size are read after the call, so changes the routine makes to the instance count
    // here. The effect shapes return 0 once drawn and so add nothing.
    if (result != 0 && load_u8(rdram, instance + instance_field::sequence_mode) == 0) {
        const std::int32_t size = load_u16(rdram, instance + instance_field::instance_size);
        store_u32(rdram, game::rendering::drawn_size_total,
            static_cast<std::uint32_t>(add32(load_s32(rdram, game::rendering::drawn_size_total), size)));
    }
    return result;
}

} // namespace korvalis::rendering
