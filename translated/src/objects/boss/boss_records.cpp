// The boss group's definition commands, the fight's start and reset, the
// action setter, the stage changes and the class-8 behaviour that moves the
// boss by its movement mode.
#include "boss_steps.h"

#include "translated/game/routines.h"

#include "talvex/translated.h"

namespace {

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::objects;
using namespace korvalis::boss_steps;
namespace by_address = korvalis::by_address;
namespace address_of = korvalis::address_of;
namespace behaviours = korvalis::behaviours;

constexpr std::int32_t boss_fresh_health = 0x6400; // 100.0 in 8.8
constexpr std::int32_t boss_start_y = -20000;
constexpr std::int32_t boss_start_heading = 0x400;
constexpr std::int32_t boss_scale_factor = 2028;
constexpr std::int32_t boss_stage_count = 4; // a fresh fight's stage
constexpr std::int32_t boss_no_advance = 5;
constexpr std::uint32_t boss_fresh_animation = 8;
constexpr std::int32_t boss_shake_amplitude = 10;
constexpr std::int32_t boss_shake_axes = 5;

// A new stage object of `stage` at `position`: made, scaled, or 0.
std::uint32_t boss_make_stage_object(std::uint8_t* rdram, cpu_context* ctx, std::int32_t stage, std::uint32_t position) {
    const std::uint32_t o = call(rdram, ctx, object_create, class_boss, boss_stage_definition(rdram, stage), position).v0_u32();
    store_u32(rdram, boss_field(flow::game_record::boss_object), o);
    return o;
}

void boss_set_velocity(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t o, std::int32_t heading, std::int32_t speed) {
    behaviours::set_velocity_from_heading(rdram, ctx, o, heading, speed);
}

} // namespace

// boss_group_begin(command record): word 1 = group n, words 3..12 = the
// thresholds; group n becomes the open group.
TALVEX_ROUTINE(boss_group_begin) {
    const std::uint32_t record = a0(ctx);
    const std::int32_t n = load_s32(rdram, record + 4);
    check_boss_group(rdram, ctx, n, "boss_group_begin (a definition file's boss group command)");
    const std::uint32_t group = boss_group::at(static_cast<std::uint32_t>(n));
    store_u32(rdram, group + boss_group::entry_count, 5);
    for (std::uint32_t k = 0; k < boss_group::threshold_count; ++k) {
        store_u32(rdram, group + boss_group::thresholds + 4 * k, load_u32(rdram, record + 12 + 4 * k));
    }
    store_u32(rdram, boss_group_index_word, static_cast<std::uint32_t>(n));
}

// boss_group_end(command record): no group is open any more.
TALVEX_ROUTINE(boss_group_end) {
    static_cast<void>(ctx);
    store_u32(rdram, boss_group_index_word, 0xFFFFFFFFu);
}

// boss_set_action(object, animation, callback (0 = the decision routine at
// the end), callback frame, invulnerability byte on the stack).
TALVEX_ROUTINE(boss_set_action) {
    const std::uint32_t o = a0(ctx);
    const std::uint32_t animation = a1(ctx);
    const std::uint32_t callback = a2(ctx);
    const std::int32_t frame = static_cast<std::int32_t>(a3(ctx));
    const std::uint8_t invulnerable = static_cast<std::uint8_t>(arg_u32(rdram, ctx, 4));
    store_u32(rdram, boss_field(collisions::boss_invulnerable), invulnerable);
    call(rdram, ctx, object_set_animation, o, animation & 0xFFu, 1u);
    if (callback == 0) {
        behaviours::arm_anim_callback(rdram, ctx, o, address_of::boss_choose_action, callback_at_end);
    } else {
        behaviours::arm_anim_callback(rdram, ctx, o, callback, static_cast<std::int16_t>(frame));
    }
    store_u32(rdram, o + object_record::stamp, behaviours::clock_now(rdram));
}

// boss_stage_resume(object): the stage's resume action.
TALVEX_ROUTINE(boss_stage_resume) {
    const std::uint32_t o = a0(ctx);
    const std::uint32_t r = boss_record(rdram, boss_stage(rdram), boss_stage_entry::resume);
    start_action(rdram, ctx, o, record_animation(rdram, r), 0, 0, record_invulnerable(rdram, r));
    set_boss_word(rdram, flow::game_record::boss_action, flow::boss_action_resume);
}

// boss_stage_advance(old stage object): the next stage's object takes the
// old one's place, heading and health and plays its intro (or resume)
// action; the stage's health-triggered actions are armed again.
TALVEX_ROUTINE(boss_stage_advance) {
    const std::uint32_t old = a0(ctx);
    const std::int32_t stage = sub32(boss_stage(rdram), 1);
    set_boss_word(rdram, flow::game_record::boss_stage, stage);
    store_u8(rdram, old + object_record::remove, remove_now);
    const std::uint32_t o = boss_make_stage_object(rdram, ctx, stage, behaviours::position_of(old));
    if (o == 0) {
        call(rdram, ctx, by_address::fatal_report, boss_stage_failed_format);
        return;
    }
    scale_by(rdram, ctx, o, boss_scale_factor);
    store_u16(rdram, o + object_record::heading, load_u16(rdram, old + object_record::heading));
    behaviours::turn_instance(rdram, ctx, o, behaviours::heading_of(rdram, o));
    store_u16(rdram, o + object_record::health, load_u16(rdram, old + object_record::health));
    const std::uint32_t intro = boss_record(rdram, stage, boss_stage_entry::intro);
    if (record_animation(rdram, intro) == boss_action::none) {
        call(rdram, ctx, boss_stage_resume, o);
    } else {
        // The intro's invulnerability byte comes from group 0's table in
        // the game's data, whichever table the fight reads.
        const std::uint8_t invulnerable = record_invulnerable(
            rdram, boss_stage_entry::record(boss_stage_table_0, static_cast<std::uint32_t>(stage), boss_stage_entry::intro));
        start_action(rdram, ctx, o, record_animation(rdram, intro), 0, 0, invulnerable);
        call(rdram, ctx, by_address::camera_shake, boss_shake_amplitude, boss_shake_axes);
        set_boss_word(rdram, flow::game_record::boss_action, flow::boss_action_stage);
    }
    for (std::uint32_t k = 0; k < boss_stage_entry::triggered_count; ++k) {
        const std::uint32_t r = boss_record(rdram, stage, boss_stage_entry::triggered + k);
        if (record_animation(rdram, r) == boss_action::none) {
            break;
        }
        store_u8(rdram, r + boss_action::kind, 0);
    }
}

// boss_reset(fresh start): a fresh level start ends any fight.
TALVEX_ROUTINE(boss_reset) {
    if (a0(ctx) != 0) {
        set_boss_word(rdram, flow::game_record::boss_fight, 0);
    }
}

// boss_start(group, position vector, carried health): the boss object, or 0
// for a beaten boss (carried health below 0). Carried health 0 starts a
// fresh fight in stage 4; a positive one resumes the held stage with it.
TALVEX_ROUTINE(boss_start) {
    const std::int32_t n = static_cast<std::int32_t>(a0(ctx));
    const std::uint32_t position = a1(ctx);
    const std::int32_t carried = static_cast<std::int32_t>(a2(ctx));
    check_boss_group(rdram, ctx, n, "boss_start (a wave's class-8 group)");
    const std::uint32_t now = behaviours::clock_now(rdram);
    store_u32(rdram, boss_idle_effect_time, now);
    store_u32(rdram, boss_start_time, now);
    store_u32(rdram, boss_field(flow::game_record::boss_group), boss_group::at(static_cast<std::uint32_t>(n)));
    store_u32(
        rdram, boss_field(flow::game_record::boss_stage_table), load_u32(rdram, boss_stage_tables + 4u * static_cast<std::uint32_t>(n)));
    if (carried < 0) {
        ret_u32(ctx, 0);
        return;
    }
    const std::uint32_t player = current_player_record(rdram);
    const bool fresh = carried == 0;
    if (fresh) {
        call(rdram, ctx, boss_timed_spawns_reset);
        set_boss_word(rdram, flow::game_record::boss_advance_stage, boss_no_advance);
        set_boss_word(rdram, flow::game_record::boss_stage, boss_stage_count);
        store_u32(rdram, player + players::player_record::boss_health, boss_fresh_health);
    }
    store_u32(rdram, position + 0, 0);
    store_u32(rdram, position + 4, static_cast<std::uint32_t>(boss_start_y));
    store_u32(rdram, position + 8, 0);
    const std::int32_t stage = boss_stage(rdram);
    const std::uint32_t o = boss_make_stage_object(rdram, ctx, stage, position);
    if (o == 0) {
        call(rdram, ctx, by_address::fatal_report, boss_start_failed_format);
        ret_u32(ctx, 0);
        return;
    }
    store_u16(rdram, o + object_record::heading, boss_start_heading);
    boss_set_velocity(rdram, ctx, o, boss_start_heading, load_s32(rdram, o + object_record::speed));
    behaviours::turn_instance(rdram, ctx, o, boss_start_heading);
    scale_by(rdram, ctx, o, boss_scale_factor);
    store_u32(rdram, o + object_record::pos_z, 0);
    call(rdram, ctx, object_set_animation, o, fresh ? boss_fresh_animation : 0u, 1u);
    store_u16(rdram, o + object_record::health, static_cast<std::uint16_t>(load_u32(rdram, player + players::player_record::boss_health)));
    set_boss_word(rdram, flow::game_record::boss_fight, 1);
    if (boss_word(rdram, flow::game_record::boss_advance_stage) == stage) {
        call(rdram, ctx, boss_stage_advance, o);
    } else {
        call(rdram, ctx, boss_stage_resume, o);
    }
    ret_u32(ctx, o);
}

// func_80010A3C(object, start): the class-8 behaviour. Moves the boss by
// the movement mode the decision routine chose: walk (0, 1), turn on the
// spot (2, 3), side step (4), keep going (5), stand (any other); a charge
// walks at mode 0's speed whatever the mode.
TALVEX_ROUTINE(func_80010A3C) {
    const std::uint32_t o = a0(ctx);
    const std::int32_t mode = boss_word(rdram, flow::game_record::boss_move_mode);
    const std::int32_t stage = boss_stage(rdram);
    std::int32_t heading = behaviours::heading_of(rdram, o);
    if (mode < 0 || mode > 5) {
        behaviours::stop_in_place(rdram, ctx, o);
    } else {
        const std::int32_t parameter =
            record_parameter(rdram, boss_record(rdram, stage, boss_stage_entry::modes + static_cast<std::uint32_t>(mode)));
        switch (mode) {
        case 0:
        case 1:
            store_u32(rdram, o + object_record::speed, static_cast<std::uint32_t>(parameter));
            boss_set_velocity(rdram, ctx, o, heading, parameter);
            behaviours::turn_instance(rdram, ctx, o, heading);
            break;
        case 2:
        case 3: {
            store_u32(rdram, o + object_record::speed, 0);
            const std::int32_t frame_time = load_s32(rdram, clock::frame_time);
            const std::int16_t turned = static_cast<std::int16_t>(add32(heading, mul32(parameter, frame_time)));
            heading = turned % 4096;
            store_u16(rdram, o + object_record::heading, static_cast<std::int16_t>(heading));
            store_u32(rdram, o + object_record::vel_x, 0);
            store_u32(rdram, o + object_record::vel_y, 0);
            behaviours::turn_instance(rdram, ctx, o, heading);
            break;
        }
        case 4:
            store_u32(rdram, o + object_record::speed, static_cast<std::uint32_t>(parameter));
            if (parameter != 0) {
                boss_set_velocity(rdram, ctx, o, sub32(heading, 1024) % 4096, parameter);
            }
            break;
        default:
            break;
        }
    }
    if (boss_word(rdram, flow::game_record::boss_attack_kind) == 4) {
        const std::int32_t speed = record_parameter(rdram, boss_record(rdram, stage, boss_stage_entry::modes));
        heading = behaviours::heading_of(rdram, o);
        store_u32(rdram, o + object_record::speed, static_cast<std::uint32_t>(speed));
        boss_set_velocity(rdram, ctx, o, heading, speed);
        behaviours::turn_instance(rdram, ctx, o, heading);
    }
}
