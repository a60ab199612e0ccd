// The player records' life cycle: clearing the players' objects at a game's
// start, spawning a player (a new game's record reset, or the object at a
// start point of the wave), hiding and resetting the player objects around a
// wave's set-up, and the start of the life-lost sequence.
#include "../behaviours/behaviour_steps.h"
#include "../../base/file_helpers.h"

#include "translated/game/camera.h"
#include "translated/game/clock.h"
#include "translated/game/definitions.h"
#include "translated/game/flow.h"
#include "translated/game/players.h"
#include "translated/game/waves.h"

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::objects;
using korvalis::objects_core::class_of;
using korvalis::objects_core::definition_of;
using korvalis::objects_core::first_object;
using korvalis::objects_core::instance_of;
using korvalis::objects_core::next_object;
namespace by_address = korvalis::by_address;
namespace address_of = korvalis::address_of;
namespace player_record = players::player_record;
namespace wave_record = waves::wave_record;

namespace {

constexpr std::uint8_t new_game_view_mode = 10;
constexpr std::int16_t player_health = 255;
constexpr std::int32_t spawn_direction = 5;
constexpr std::int32_t full_acceleration = 0x100;
constexpr std::uint32_t idle_animation = 6;
constexpr std::uint32_t fade_duration = 6;
constexpr std::uint32_t life_lost_view_mode = 4;
constexpr std::int32_t last_life_cue = 0x23;
// Class-0 animations that keep running when a life is lost: 1 (out of
// play), 4, and 3 for definition indices 5..8.
constexpr std::uint8_t kept_animation = 4;
constexpr std::uint8_t kept_by_runners_animation = 3;
constexpr std::uint32_t first_runner_index = 5;
constexpr std::uint32_t last_runner_index = 8;

std::uint32_t records_clock(std::uint8_t* rdram) {
    return load_u32(rdram, clock::game_time);
}

// The first start point from (n + the record's offset) mod 5 on that the
// wave enables. A wave that enables none would have the game search for
// ever: it stops the game naming the wave.
std::uint32_t start_point(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t n, std::uint32_t r) {
    std::uint32_t k = (n + load_u8(rdram, r + player_record::start_offset)) % wave_record::start_point_count;
    for (std::uint32_t tried = 0; tried < wave_record::start_point_count; ++tried) {
        if (load_u8(rdram, wave_record::field(wave_record::start_point_present + k)) != 0) {
            return wave_record::field(wave_record::start_points + wave_record::start_point_size * k);
        }
        k = (k + 1) % wave_record::start_point_count;
    }
    korvalis::files::stop_with_message(rdram, ctx,
        korvalis::files::message("player_spawn: wave %d (index %d) enables none of its five start points",
            load_s32(rdram, wave_record::field(wave_record::wave_number)), load_s32(rdram, wave_record::field(wave_record::wave_index))));
}

// The player's object at the start point, set up for play.
void create_player_object(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t n, std::uint32_t r, std::int32_t x_offset) {
    const std::uint32_t position = start_point(rdram, ctx, n, r);
    const std::uint32_t object = call(rdram, ctx, object_create, class_player, definitions::class2_record, position).v0_u32();
    store_u32(rdram, r + player_record::object, object);
    if (object == 0) {
        call(rdram, ctx, by_address::fatal_report, players::spawn_failed_format);
        return;
    }
    const std::int32_t instance = instance_of(rdram, object);
    call(rdram, ctx, by_address::instance_set_shadow, instance, 1);
    store_u32(rdram, object + object_record::pos_x, add32(load_s32(rdram, object + object_record::pos_x), x_offset));
    store_u32(rdram, object + object_record::pos_z, players::hover_height);
    store_u16(rdram, object + object_record::health, player_health);
    store_u32(rdram, r + player_record::companion_object, 0);
    store_u8(rdram, players::player_render_type_byte, load_u8(rdram, definition_of(rdram, object) + object_definition::render_type));
    store_u32(rdram, players::player_instance_words + 4 * n, static_cast<std::uint32_t>(instance));
    store_u16(rdram, object + object_record::heading, 0);
    call(rdram, ctx, by_address::instance_set_rot_y, instance, 0);
    store_u32(rdram, object + object_record::parent, r);
    call(rdram, ctx, object_set_position, instance, object + object_record::pos_x);
}

bool keeps_running(std::uint8_t* rdram, std::uint32_t object) {
    const std::uint8_t animation = load_u8(rdram, object + object_record::animation);
    if (animation == animation_out_of_play || animation == kept_animation) {
        return true;
    }
    const std::uint32_t index = load_u8(rdram, definition_of(rdram, object) + object_definition::index);
    return animation == kept_by_runners_animation && index >= first_runner_index && index <= last_runner_index;
}

} // namespace

// players_clear_objects(): neither player has an object or a life.
TALVEX_ROUTINE(players_clear_objects) {
    (void)ctx;
    for (std::uint32_t n = 0; n < players::player_count; ++n) {
        store_u32(rdram, player_record::at(n) + player_record::object, 0);
        store_u32(rdram, player_record::at(n) + player_record::lives, 0);
    }
}

// player_spawn(n, new game, x offset): a new game resets the record's
// game-long fields and creates nothing; otherwise the player's object comes
// to a start point of the wave. Both reset the per-life fields.
TALVEX_ROUTINE(player_spawn) {
    const std::uint32_t n = a0(ctx);
    const std::uint32_t new_game = a1(ctx);
    const std::int32_t x_offset = static_cast<std::int32_t>(a2(ctx));
    GuestStackFrame frame(rdram, ctx, 0);
    const std::uint32_t r = player_record::at(n);
    store_u32(rdram, r + player_record::item_slot_b, 0);
    store_u32(rdram, r + player_record::item_slot_a, 0);
    store_u32(rdram, r + player_record::weapon_kind, 0xFFFFFFFFu);
    if (new_game != 0) {
        store_u32(rdram, r + player_record::score, 0);
        store_u8(rdram, r + player_record::wave_started, 0);
        store_u8(rdram, r + player_record::view_mode, new_game_view_mode);
        store_u8(rdram, r + player_record::letter_bits, 0);
        store_u32(rdram, r + player_record::lives, load_u32(rdram, flow::starting_lives_option));
    } else {
        create_player_object(rdram, ctx, n, r, x_offset);
    }
    call(rdram, ctx, by_address::control_sequences_reset, r + player_record::input);
    store_u32(rdram, r + player_record::fire_direction, spawn_direction);
    store_u32(rdram, r + player_record::move_direction, spawn_direction);
    store_u32(rdram, r + player_record::speed_bonus, 0);
    store_u8(rdram, r + player_record::standing_still, 0);
    store_u32(rdram, r + player_record::acceleration, full_acceleration);
    const std::uint32_t now = records_clock(rdram);
    for (const std::uint32_t field : {player_record::last_shot_time, player_record::spawn_time, player_record::last_move_time,
             player_record::last_still_time, player_record::time_stamp}) {
        store_u32(rdram, r + field, now);
    }
    store_u32(rdram, players::token_progress_word, 0);
}

// player_life_lost(): the life-lost sub-state; the last life's cue; the
// enemies disappear (but for runners in their run animation); the picture
// fades and the camera takes the life-lost view; the sequence's time stamp.
TALVEX_ROUTINE(player_life_lost) {
    GuestStackFrame frame(rdram, ctx, 0);
    store_u32(rdram, flow::game_state_words::play_substate, flow::play_life_lost);
    const std::uint32_t current = load_u32(rdram, flow::game_record::field(flow::game_record::current_player));
    const std::uint32_t r = player_record::at(current);
    if (add32(load_u8(rdram, r + player_record::pending_lives), load_s32(rdram, r + player_record::lives)) == 1) {
        call(rdram, ctx, by_address::play_sfx, last_life_cue, 0, 1, 0);
    }
    for (std::uint32_t o = first_object(rdram); o != 0; o = next_object(rdram, o)) {
        if (load_u8(rdram, definition_of(rdram, o) + object_definition::definition_class) != class_enemy || keeps_running(rdram, o)) {
            continue;
        }
        call(rdram, ctx, object_set_animation, o, animation_transition, 1);
        store_u32(rdram, o + object_record::flags, load_u32(rdram, o + object_record::flags) | flag_disappearing);
        store_u32(rdram, o + object_record::stamp, records_clock(rdram));
    }
    call(rdram, ctx, by_address::fade_out, fade_duration);
    call(rdram, ctx, by_address::camera_set_view_mode, life_lost_view_mode, 1);
    call(rdram, ctx, by_address::camera_set_aux, 0);
    store_u32(rdram, flow::game_record::field(flow::game_record::life_lost_stamp), records_clock(rdram));
}

// player_objects_reset(hide): hides the player objects and their companions,
// or brings them back: the players idle and still, facing their instance's
// start, with the standing animation armed.
TALVEX_ROUTINE(player_objects_reset) {
    const std::uint32_t hide = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    for (std::uint32_t o = first_object(rdram); o != 0; o = next_object(rdram, o)) {
        const std::uint8_t cls = class_of(rdram, o);
        if (cls != class_player && cls != class_companion) {
            continue;
        }
        if (hide != 0) {
            call(rdram, ctx, by_address::instance_set_visible, instance_of(rdram, o), 0);
            continue;
        }
        if (cls == class_player) {
            call(rdram, ctx, object_set_animation, o, idle_animation, 1);
            store_u32(rdram, o + object_record::speed, 0);
            store_u32(rdram, o + object_record::vel_x, 0);
            store_u32(rdram, o + object_record::vel_y, 0);
            call(rdram, ctx, by_address::instance_set_rot_y, instance_of(rdram, o), 0);
            call(rdram, ctx, by_address::instance_set_visible, instance_of(rdram, o), 1);
            korvalis::behaviours::arm_anim_callback(rdram, ctx, o, address_of::anim_end_swap_animation, callback_at_end);
        } else {
            call(rdram, ctx, by_address::instance_set_visible, instance_of(rdram, o), 1);
        }
    }
}

// object_hook_nop(object): nothing (shot code calls it with each new shot).
TALVEX_ROUTINE(object_hook_nop) {
    (void)rdram;
    (void)ctx;
}
