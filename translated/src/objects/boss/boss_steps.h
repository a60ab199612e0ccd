#pragma once
// What the boss routines share: the boss words of the game record, the
// current stage's action records, the action setter with its fifth argument
// on the guest stack, and the checks of the one boss group the game's data
// holds.

#include "../../base/file_helpers.h"
#include "../behaviours/behaviour_steps.h"

#include "translated/game/clock.h"
#include "translated/game/collisions.h"
#include "translated/game/definitions.h"
#include "translated/game/flow.h"
#include "translated/game/objects.h"
#include "translated/game/players.h"
#include "translated/game/routines.h"

#include "talvex/translated.h"

#include <cstdint>

namespace korvalis::boss_steps {

namespace game_record = game::flow::game_record;
namespace boss_stage_entry = game::objects::boss_stage_entry;
namespace boss_action = game::objects::boss_action;

inline std::uint32_t boss_field(std::uint32_t offset) {
    return game_record::field(offset);
}
inline std::int32_t boss_word(std::uint8_t* rdram, std::uint32_t offset) {
    return talvex::load_s32(rdram, boss_field(offset));
}
inline void set_boss_word(std::uint8_t* rdram, std::uint32_t offset, std::int32_t value) {
    talvex::store_u32(rdram, boss_field(offset), static_cast<std::uint32_t>(value));
}
inline std::int32_t boss_stage(std::uint8_t* rdram) {
    return boss_word(rdram, game_record::boss_stage);
}
// Action record n (boss_stage_entry) of `stage` in the fight's stage table.
inline std::uint32_t boss_record(std::uint8_t* rdram, std::int32_t stage, std::uint32_t n) {
    return boss_stage_entry::record(
        talvex::load_u32(rdram, boss_field(game_record::boss_stage_table)), static_cast<std::uint32_t>(stage), n);
}
inline std::int32_t record_animation(std::uint8_t* rdram, std::uint32_t record) {
    return talvex::load_s32(rdram, record + boss_action::animation);
}
inline std::int32_t record_parameter(std::uint8_t* rdram, std::uint32_t record) {
    return talvex::load_s32(rdram, record + boss_action::parameter);
}
inline std::uint8_t record_invulnerable(std::uint8_t* rdram, std::uint32_t record) {
    return talvex::load_u8(rdram, record + boss_action::invulnerable);
}
// Threshold k of the fight's group, in whole health units.
inline std::int32_t boss_threshold(std::uint8_t* rdram, std::int32_t k) {
    return talvex::load_s32(rdram,
        talvex::load_u32(rdram, boss_field(game_record::boss_group)) + game::objects::boss_group::thresholds +
            4u * static_cast<std::uint32_t>(k));
}
// Definition of the stage's object: entry min(stage, 4) of the group.
inline std::uint32_t boss_stage_definition(std::uint8_t* rdram, std::int32_t stage) {
    const std::int32_t entry = stage < 4 ? stage : 4;
    return talvex::load_u32(rdram, boss_field(game_record::boss_group)) + game::definitions::class8_record::first +
        game::definitions::class8_record::size * static_cast<std::uint32_t>(entry);
}
// The current player's record.
inline std::uint32_t current_player_record(std::uint8_t* rdram) {
    return game::players::player_record::at(talvex::load_u32(rdram, boss_field(game_record::current_player)));
}
// The render scale of a boss or thrown object: definition scale x factor /
// 40960.0.
inline void scale_by(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object, std::int32_t factor) {
    behaviours::set_render_scale(
        rdram, ctx, object, static_cast<float>(talvex::mul32(behaviours::definition_scale(rdram, object), factor)) / 40960.0f);
}
// A position 8000 units ahead along the angle, as the explosions and the
// thrown objects take it (the products shifted, not divided).
inline std::int32_t ahead_x(std::uint8_t* rdram, cpu_context* ctx, std::int32_t angle) {
    return talvex::sra32(talvex::mul32(8000, talvex::call(rdram, ctx, by_address::fixed_cos, angle).v0_s32()), 12);
}
inline std::int32_t ahead_y(std::uint8_t* rdram, cpu_context* ctx, std::int32_t angle) {
    return talvex::sra32(talvex::mul32(8000, talvex::call(rdram, ctx, by_address::fixed_sin, angle).v0_s32()), 12);
}

// boss_set_action(object, animation, callback, frame, invulnerability byte).
inline void start_action(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object, std::int32_t animation, std::uint32_t callback,
    std::int32_t frame, std::uint8_t invulnerable) {
    talvex::GuestStackFrame stack(rdram, ctx, 0, 1);
    stack.call(boss_set_action, object, static_cast<std::uint32_t>(animation), callback, static_cast<std::uint32_t>(frame),
        std::uint32_t {invulnerable});
}

// The game's data holds one boss group: any other number would reach past
// it (group 1 starts at the current-group word). Stops the game naming the
// number and where it came from.
inline void check_boss_group(std::uint8_t* rdram, cpu_context* ctx, std::int32_t group, const char* source) {
    if (group < 0 || static_cast<std::uint32_t>(group) >= game::objects::boss_group_count) {
        files::stop_with_message(rdram, ctx, files::message("%s: boss group %d; the game holds only group 0", source, group));
    }
}

} // namespace korvalis::boss_steps
