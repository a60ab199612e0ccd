#pragma once
// What the collision routines share beyond their named helpers: the
// object's type, flag tests, a character's player record, the active-round
// and same-height tests, an enemy's bearing to another object, stopping,
// placing and showing an object, the midpoint of a contact, starting an
// effect or a bonus popup, and sound cues.

#include "../behaviours/behaviour_steps.h"

#include "translated/game/collisions.h"
#include "translated/game/waves.h"

namespace korvalis::collisions {

using namespace korvalis::behaviours;

// The type of an object: its definition's index in its pool.
inline std::uint32_t type_of(std::uint8_t* rdram, std::uint32_t object) {
    return definition_index(rdram, object);
}
inline bool type_in(std::uint32_t type, std::uint32_t first, std::uint32_t last) {
    return type >= first && type <= last;
}
inline bool has_flag(std::uint8_t* rdram, std::uint32_t object, std::uint32_t flag) {
    return (talvex::load_u32(rdram, object + object_record::flags) & flag) != 0;
}
inline void set_flag(std::uint8_t* rdram, std::uint32_t object, std::uint32_t flag) {
    talvex::store_u32(rdram, object + object_record::flags, talvex::load_u32(rdram, object + object_record::flags) | flag);
}
inline std::int32_t health_of(std::uint8_t* rdram, std::uint32_t object) {
    return talvex::load_s16(rdram, object + object_record::health);
}
inline std::int32_t game_clock(std::uint8_t* rdram) {
    return talvex::load_s32(rdram, game::clock::game_time);
}
// The player record of a player character: its parent word.
inline std::uint32_t character_record(std::uint8_t* rdram, std::uint32_t character) {
    return talvex::load_u32(rdram, character + object_record::parent);
}
// A round is running: the wave's round word is not -1.
inline bool round_running(std::uint8_t* rdram) {
    return talvex::load_s32(rdram, game::waves::wave_record::field(game::waves::wave_record::round_index)) != -1;
}
inline std::uint32_t game_record_field(std::uint32_t offset) {
    return game::flow::game_record::field(offset);
}

// |height| is at most |half the height threshold|: the two are at about the
// same height.
inline bool within_half_height_threshold(std::uint8_t* rdram, std::int32_t height) {
    const std::int32_t half = talvex::div_s32(talvex::load_s32(rdram, game::collisions::height_threshold_word), 2).quotient;
    const auto magnitude = [](std::int32_t v) { return v < 0 ? talvex::neg32(v) : v; };
    return magnitude(height) <= magnitude(half);
}

// Stops the object: speed and velocity 0, its instance turned to its heading.
inline void stop_object(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object) {
    talvex::store_u32(rdram, object + object_record::speed, 0);
    talvex::store_u32(rdram, object + object_record::vel_x, 0);
    talvex::store_u32(rdram, object + object_record::vel_y, 0);
    turn_instance(rdram, ctx, object, heading_of(rdram, object));
}

// fixed_atan2 from the enemy to the other object.
inline std::int32_t bearing_to(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t enemy, std::uint32_t other) {
    const std::int32_t dy =
        talvex::sub32(talvex::load_s32(rdram, other + object_record::pos_y), talvex::load_s32(rdram, enemy + object_record::pos_y));
    const std::int32_t dx =
        talvex::sub32(talvex::load_s32(rdram, other + object_record::pos_x), talvex::load_s32(rdram, enemy + object_record::pos_x));
    return talvex::call(rdram, ctx, by_address::fixed_atan2, dy, dx).v0_s32();
}
// The other object's bearing off the enemy's axis, front and back folded.
inline std::int32_t off_axis(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t enemy, std::uint32_t other) {
    const auto bearing = static_cast<std::int16_t>(bearing_to(rdram, ctx, enemy, other));
    return talvex::call(rdram, ctx, by_address::game_abs, talvex::sub32(bearing, heading_of(rdram, enemy))).v0_s32() & 0x7FF;
}

// Puts `to` where `from` is (x, y and z).
inline void take_position_of(std::uint8_t* rdram, std::uint32_t to, std::uint32_t from) {
    for (std::uint32_t axis = 0; axis < 3; ++axis) {
        talvex::store_u32(rdram, to + object_record::pos_x + 4 * axis, talvex::load_u32(rdram, from + object_record::pos_x + 4 * axis));
    }
}
// Moves the object's render instance to its position.
inline void show_at_position(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object) {
    talvex::call(rdram, ctx, object_set_position, instance_of(rdram, object), position_of(object));
}

// Writes the midpoint of the two contact points (each sum halved toward
// zero, z 0) as three words at `out`.
inline void contact_midpoint(std::uint8_t* rdram, std::uint32_t out, std::uint32_t first, std::uint32_t second) {
    for (std::uint32_t axis = 0; axis < 2; ++axis) {
        const std::int32_t sum = talvex::add32(talvex::load_s32(rdram, first + 4 * axis), talvex::load_s32(rdram, second + 4 * axis));
        talvex::store_u32(rdram, out + 4 * axis, talvex::div_s32(sum, 2).quotient);
    }
    talvex::store_u32(rdram, out + 8, 0);
}

// A class-9 effect of definition `index` at `at`, started the way its
// definition asks (the start call of its behaviour); 0 when the pool refused
// it.
inline std::uint32_t start_effect_at(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t index, std::uint32_t at) {
    const std::uint32_t definition = game::definitions::class9_record::at(index);
    const std::uint32_t effect = talvex::call(rdram, ctx, object_create, game::objects::class_effect, definition, at).v0_u32();
    if (effect != 0) {
        talvex::call(rdram, ctx, get_function(talvex::load_s32(rdram, definition + object_definition::behaviour)), effect, 1);
    }
    return effect;
}
// Starts a bonus popup earlier by the popup offset over `divisor`, so that
// a second popup does not sit on the first.
inline void hold_back_popup(std::uint8_t* rdram, std::uint32_t popup, std::int32_t divisor) {
    const std::int32_t back = talvex::div_s32(talvex::load_s32(rdram, game::collisions::bonus_popup_offset_word), divisor).quotient;
    talvex::store_u32(rdram, popup + object_record::stamp, talvex::sub32(talvex::load_s32(rdram, popup + object_record::stamp), back));
}

// Plays sound cue `cue` once.
inline void play_cue(std::uint8_t* rdram, cpu_context* ctx, std::int32_t cue) {
    talvex::call(rdram, ctx, by_address::play_sfx, cue, 0, 1, 0);
}

// Flashes an enemy's instance in its type's colour.
inline void flash_enemy(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t enemy) {
    const std::uint32_t colour = game::collisions::enemy_flash_colour(type_of(rdram, enemy));
    talvex::call(rdram, ctx, by_address::instance_set_flash_color, instance_of(rdram, enemy), talvex::load_u8(rdram, colour),
        talvex::load_u8(rdram, colour + 1), talvex::load_u8(rdram, colour + 2));
}

} // namespace korvalis::collisions
