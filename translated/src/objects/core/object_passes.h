#pragma once
// What the object pool and its passes share: walking the live list, the
// fields every pass reads, and the speed factor of the motion formulas.

#include "translated/game/clock.h"
#include "translated/game/flow.h"
#include "translated/game/objects.h"

#include "talvex/arith.h"
#include "talvex/guest_memory.h"

#include <cstdint>

namespace korvalis::objects_core {

namespace object_record = game::objects::object_record;
namespace object_definition = game::objects::object_definition;

inline std::uint32_t first_object(std::uint8_t* rdram) {
    return talvex::load_u32(rdram, game::objects::object_list_head);
}
inline std::uint32_t next_object(std::uint8_t* rdram, std::uint32_t object) {
    return talvex::load_u32(rdram, object + object_record::next);
}
inline std::uint8_t class_of(std::uint8_t* rdram, std::uint32_t object) {
    return talvex::load_u8(rdram, object + object_record::object_class);
}
inline std::uint32_t definition_of(std::uint8_t* rdram, std::uint32_t object) {
    return talvex::load_u32(rdram, object + object_record::definition);
}
// The object's definition's index in its pool.
inline std::uint8_t definition_index(std::uint8_t* rdram, std::uint32_t object) {
    return talvex::load_u8(rdram, definition_of(rdram, object) + object_definition::index);
}
inline std::int32_t instance_of(std::uint8_t* rdram, std::uint32_t object) {
    return talvex::load_s16(rdram, object + object_record::instance);
}
// The animation record of the object's current animation.
inline std::uint32_t current_animation_record(std::uint8_t* rdram, std::uint32_t object) {
    const std::uint32_t animation = talvex::load_u8(rdram, object + object_record::animation);
    return talvex::load_u32(rdram, definition_of(rdram, object) + object_definition::animations + 4 * animation);
}

// A class-0 object stands still while the game clock is no more than the
// freeze time past the freeze stamp (compared unsigned).
inline bool class0_frozen(std::uint8_t* rdram) {
    const std::uint32_t since = talvex::load_u32(rdram, game::clock::game_time) -
        talvex::load_u32(rdram, game::flow::game_record::field(game::flow::game_record::freeze_stamp));
    return since <= game::objects::class0_freeze_time;
}

inline std::uint32_t frame_time(std::uint8_t* rdram) {
    return talvex::load_u32(rdram, game::clock::frame_time);
}

// The speed factor of an object of definition class `definition_class`:
// speed_option x 0.5 / 10 + 0.5 for classes 0 and 5, + the float at
// `base_factor` (K1 in the motion pass, K2 in the collision pass) for classes
// 2 and 4, in single precision. False for the other classes, which move by
// their plain velocity.
inline bool speed_factor(std::uint8_t* rdram, std::uint8_t definition_class, std::uint32_t base_factor, float& factor) {
    float base;
    switch (definition_class) {
    case 0:
    case 5:
        base = 0.5f;
        break;
    case 2:
    case 4:
        base = talvex::load_f32(rdram, base_factor);
        break;
    default:
        return false;
    }
    const float option = static_cast<float>(talvex::load_s32(rdram, game::flow::speed_option_word));
    factor = option * 0.5f / 10.0f + base;
    return true;
}

} // namespace korvalis::objects_core
