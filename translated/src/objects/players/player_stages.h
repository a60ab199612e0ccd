#pragma once
// The stages of the player update that run for a live player in play, one
// file each: movement with first-person steering and the wall look-ahead
// (player_movement.cpp), then aim and weapons (player_weapons.cpp). The
// update itself (player_update.cpp) runs them in that order on one
// PlayerFrame, which carries what a later stage reads of an earlier one.

#include "../core/object_passes.h"

#include "translated/game/controllers.h"
#include "translated/game/players.h"

#include "translated/game/routines.h"

#include "talvex/arith.h"
#include "talvex/cpu_context.h"
#include "talvex/guest_memory.h"
#include "talvex/translated.h"

#include <cstdint>

namespace korvalis::players {

namespace object_record = game::objects::object_record;

struct PlayerFrame {
    std::uint32_t object = 0; // the player object P
    std::uint32_t record = 0; // its player record R
    std::uint32_t input = 0;  // the input record that drives it
    std::uint32_t pad = 0;    // pad base: sticks of pads pad and pad + 1
    // Movement stage.
    std::int32_t speed = 0;
    std::int32_t vx = 0, vy = 0;           // the movement velocity, before the first-person steering
    std::int32_t aim2_x = 0, aim2_y = 0;   // the second pad's stick, for the aim
    std::uint32_t target = 0;              // the attract-mode pilot's target
    // Wall look-ahead: the position before it, put back at the frame's end.
    bool hit_wall = false;
    std::int32_t saved_position[3] = {};
};

// sign(x) x (|x| >> (n & 31)): a division by 2^n rounding toward zero.
inline std::int32_t shift_toward_zero(std::int32_t x, std::uint32_t n) {
    const std::uint32_t magnitude = x < 0 ? 0u - static_cast<std::uint32_t>(x) : static_cast<std::uint32_t>(x);
    const std::int32_t shifted = static_cast<std::int32_t>(magnitude >> (n & 31));
    return x < 0 ? -shifted : shifted;
}
// A stick value of -80..80 scaled to -25..25.
inline std::int32_t stick_scaled(std::int32_t v) {
    return shift_toward_zero(talvex::mul32(v, 80), 8);
}
constexpr std::int32_t sign_of(std::int32_t v) {
    return (v > 0) - (v < 0);
}
// sign(x) + 3 sign(y) + 4.
constexpr std::int32_t direction_code(std::int32_t x, std::int32_t y) {
    return sign_of(x) + 3 * sign_of(y) + 4;
}
inline std::int32_t stick_x(std::uint8_t* rdram, std::uint32_t pad) {
    return talvex::load_s32(rdram, game::controllers::stick_x_words + 4 * pad);
}
inline std::int32_t stick_y(std::uint8_t* rdram, std::uint32_t pad) {
    return talvex::load_s32(rdram, game::controllers::stick_y_words + 4 * pad);
}
inline std::int32_t abs_of(std::uint8_t* rdram, cpu_context* ctx, std::int32_t v) {
    return talvex::call(rdram, ctx, by_address::game_abs, v).v0_s32();
}
inline std::int32_t atan2_of(std::uint8_t* rdram, cpu_context* ctx, std::int32_t y, std::int32_t x) {
    return talvex::call(rdram, ctx, by_address::fixed_atan2, y, x).v0_s32();
}
inline std::int32_t game_clock(std::uint8_t* rdram) {
    return talvex::load_s32(rdram, game::clock::game_time);
}
inline std::int32_t s32_at(std::uint8_t* rdram, std::uint32_t address) {
    return talvex::load_s32(rdram, address);
}
inline void set_s32(std::uint8_t* rdram, std::uint32_t address, std::int32_t value) {
    talvex::store_u32(rdram, address, static_cast<std::uint32_t>(value));
}

// Speed, velocity, standing and walking, first-person steering.
void movement_stage(std::uint8_t* rdram, cpu_context* ctx, PlayerFrame& frame);
// The trial move by one frame of velocity; a wall met slides the object
// there and leaves hit_wall set.
void wall_look_ahead(std::uint8_t* rdram, cpu_context* ctx, PlayerFrame& frame);
// The aim vector, the repeat interval, the weapon's count and pattern.
void aim_and_fire_stage(std::uint8_t* rdram, cpu_context* ctx, PlayerFrame& frame);

} // namespace korvalis::players

