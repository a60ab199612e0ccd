// The behaviour routine of the player objects: one call runs one player's
// frame. The frame entry (aim state, hover height, timed power-up), the
// dispatch on the animation, the dying state with the life hand-over of
// simultaneous play, the live bookkeeping (play gate, invulnerability blink,
// input record, shake meter, item slots), then the movement, look-ahead and
// weapon stages, and the frame exit. Also its two small helpers.
#include "player_stages.h"

#include "../behaviours/behaviour_steps.h"

#include "native_hooks/hooks.h"
#include "translated/game/definitions.h"
#include "translated/game/flow.h"
#include "translated/game/rendering.h"
#include "translated/game/waves.h"

#include "talvex/translated.h"

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::players;
using namespace korvalis::players;
namespace by_address = korvalis::by_address;
namespace address_of = korvalis::address_of;
namespace behaviours = korvalis::behaviours;
namespace objects_core = korvalis::objects_core;
using korvalis::objects_core::class_of;
using korvalis::objects_core::definition_index;
using korvalis::objects_core::definition_of;
using korvalis::objects_core::first_object;
using korvalis::objects_core::instance_of;
using korvalis::objects_core::next_object;

namespace {

// Item codes of the special-item slots and the control actions they run.
constexpr std::int32_t item_action_none = -1;
std::int32_t item_control_action(std::int32_t item) {
    switch (item) {
    case 8:
        return 12;
    case 9:
        return 13;
    case 10:
        return 0;
    default:
        return item_action_none;
    }
}

constexpr std::uint32_t power_up_time = 10000;
constexpr std::uint32_t recovery_time = 1000; // a death or the blink lasts this long (more than, compared unsigned)
constexpr std::int32_t meter_threshold = 1001;
constexpr std::int32_t meter_release = 500;
// The latching enemy: class-0 index 33 in animation 3.
constexpr std::uint32_t latching_index = 33;
constexpr std::uint8_t latched_animation = 3;
constexpr std::uint32_t thrown_speed = 0x18; // s16 of its definition

std::uint32_t flags_of(std::uint8_t* rdram, std::uint32_t object) {
    return load_u32(rdram, object + object_record::flags);
}
void set_flags(std::uint8_t* rdram, std::uint32_t object, std::uint32_t flags) {
    store_u32(rdram, object + object_record::flags, flags);
}
// Game clock minus the word, as unsigned time.
std::uint32_t since_stamp(std::uint8_t* rdram, std::uint32_t stamp_address) {
    return static_cast<std::uint32_t>(korvalis::players::game_clock(rdram)) - load_u32(rdram, stamp_address);
}
void show(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object, std::uint32_t visible) {
    call(rdram, ctx, by_address::instance_set_visible, instance_of(rdram, object), visible);
}
std::uint32_t companion_of(std::uint8_t* rdram, std::uint32_t record) {
    return load_u32(rdram, record + player_record::companion_object);
}
std::int32_t game_word(std::uint8_t* rdram, std::uint32_t offset) {
    return load_s32(rdram, flow::game_record::field(offset));
}

// Animation 8 from its start, the callback disarmed, invulnerable, stamped.
void stand_up_invulnerable(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object) {
    call(rdram, ctx, object_set_animation, object, animation_standing, 1);
    set_flags(rdram, object, (flags_of(rdram, object) & ~objects::flag_frame_callback_armed) | flag_invulnerable);
}

// The timed power-up shows on the object; it ends more than 10000 units
// after its start.
void power_up_step(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object, std::uint32_t record) {
    if (load_u32(rdram, power_up_active_word) == 0) {
        return;
    }
    set_flags(rdram, object, flags_of(rdram, object) | flag_power_up);
    if (since_stamp(rdram, power_up_start_word) <= power_up_time) {
        return;
    }
    store_u32(rdram, rendering::backdrop_kind, 0);
    store_u32(rdram, power_up_active_word, 0);
    set_flags(rdram, object, flags_of(rdram, object) & ~flag_power_up);
    if (const std::uint32_t companion = companion_of(rdram, record); companion != 0) {
        show(rdram, ctx, companion, 1);
    }
}

// The melting death: past the middle of the animation the player sinks into
// the floor while flattening.
void sink(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object) {
    const std::int32_t instance = instance_of(rdram, object);
    if (call(rdram, ctx, by_address::instance_get_render_kind, instance).v0_s32() != players::render_kind_melt) {
        return;
    }
    const std::int32_t frames = call(rdram, ctx, by_address::instance_frame_count, instance).v0_s32();
    const std::int32_t depth = sub32(load_s32(rdram, object + object_record::anim_phase), mul32(frames, 128));
    if (depth <= 0) {
        return;
    }
    call(rdram, ctx, by_address::debug_printf, sinking_trace_format, depth);
    const std::int32_t q = div_s32(mul32(depth, 32), frames).quotient;
    const std::int32_t scale = load_s32(rdram, definition_of(rdram, object) + definitions::record::scale);
    call(rdram, ctx, by_address::instance_set_scale_y, instance,
        static_cast<float>(mul32(sub32(4096, q), scale)) / objects::render_scale_unit);
    set_s32(rdram, object + object_record::pos_z, -depth);
    call(rdram, ctx, object_set_position, instance, object + object_record::pos_x);
    call(rdram, ctx, by_address::instance_set_scale_x, instance,
        static_cast<float>(add32(mul32(mul32(2, q), scale), 4096)) / objects::render_scale_unit);
}

// Simultaneous play: 1000 units after the death the life is taken; the
// player comes back while lives remain, else the other listed player with
// lives goes on alone, and when there is none the life-lost sequence runs.
void hand_over_life(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object, std::uint32_t record) {
    if (since_stamp(rdram, object + object_record::stamp) <= recovery_time) {
        return;
    }
    const std::int32_t lives = sub32(s32_at(rdram, record + player_record::lives), 1);
    set_s32(rdram, record + player_record::lives, lives);
    if (lives >= 1) {
        stand_up_invulnerable(rdram, ctx, object);
        two_player_respawn(rdram, ctx, object);
        set_s32(rdram, object + object_record::stamp, korvalis::players::game_clock(rdram));
        return;
    }
    two_player_record_death(rdram, record);
    store_u32(rdram, flow::game_record::field(flow::game_record::play_mode), flow::play_mode_single);
    const std::uint32_t position_word = flow::game_record::field(flow::game_record::turn_position);
    std::int32_t position = div_s32(sub32(static_cast<std::int32_t>(record), static_cast<std::int32_t>(player_records)),
        static_cast<std::int32_t>(player_record::size))
                                .quotient;
    set_s32(rdram, position_word, position);
    const std::int32_t players = game_word(rdram, flow::game_record::players);
    for (std::int32_t tries = 0; tries < players; ++tries) {
        position = add32(position, 1);
        if (position == players) {
            position = 0;
        }
        set_s32(rdram, position_word, position);
        const std::int32_t player = load_s32(rdram, flow::game_record::field(flow::game_record::turn_players) + 4 * static_cast<std::uint32_t>(position));
        set_s32(rdram, flow::game_record::field(flow::game_record::current_player), player);
        const std::uint32_t next = player_record::at(static_cast<std::uint32_t>(player));
        if (s32_at(rdram, next + player_record::lives) > 0) {
            call(rdram, ctx, by_address::game_memcpy, flow::game_record::base, next + player_record::input, input_record::size);
            return;
        }
    }
    call(rdram, ctx, by_address::player_life_lost);
}

void dying_state(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object, std::uint32_t record) {
    // In a wave with a round a death costs no life: the player stands up
    // again, invulnerable.
    if (load_s32(rdram, waves::wave_record_address + waves::wave_record::round_index) != -1 &&
        since_stamp(rdram, object + object_record::stamp) > recovery_time) {
        stand_up_invulnerable(rdram, ctx, object);
        set_s32(rdram, object + object_record::stamp, korvalis::players::game_clock(rdram));
    }
    sink(rdram, ctx, object);
    if (game_word(rdram, flow::game_record::play_mode) == flow::play_mode_simultaneous) {
        hand_over_life(rdram, ctx, object, record);
    }
}

// The companion blinks for 1000 units after a hit or a respawn: at t units
// it shows while t / max(1, 3t / 10) is odd.
void invulnerability_blink(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object, std::uint32_t record) {
    if ((flags_of(rdram, object) & flag_invulnerable) == 0) {
        return;
    }
    const std::uint32_t t = since_stamp(rdram, object + object_record::stamp);
    const std::uint32_t companion = companion_of(rdram, record);
    if (t <= recovery_time) {
        if (companion != 0) {
            std::uint32_t m = div_u32(t * 300u, 1000).quotient;
            if (m == 0) {
                m = 1;
            }
            show(rdram, ctx, companion, div_u32(t, m).quotient & 1u);
        }
        return;
    }
    if (companion != 0) {
        show(rdram, ctx, companion, 1);
    }
    set_flags(rdram, object, flags_of(rdram, object) & ~flag_invulnerable);
}

// The first enemy of the list latched onto the player (class 0, index 33,
// animation 3, the player as parent); 0 when none.
std::uint32_t latched_enemy(std::uint8_t* rdram, std::uint32_t player) {
    for (std::uint32_t o = first_object(rdram); o != 0; o = next_object(rdram, o)) {
        if (class_of(rdram, o) == objects::class_enemy && definition_index(rdram, o) == latching_index &&
            load_u8(rdram, o + object_record::animation) == latched_animation && load_u32(rdram, o + object_record::parent) == player) {
            return o;
        }
    }
    return 0;
}

// Shaking the directions fills the meter (four frame times per frame with a
// new direction, one lost per frame without); at 1001 it throws off one
// latched enemy and drops by 500.
void shake_meter(std::uint8_t* rdram, cpu_context* ctx, const PlayerFrame& frame) {
    const std::uint32_t meter_word = frame.record + player_record::shake_meter;
    const std::int32_t frame_time = static_cast<std::int32_t>(objects_core::frame_time(rdram));
    const std::uint32_t directions = load_u32(rdram, frame.input + input_record::pressed_copy) & 0xFu;
    std::int32_t meter = s32_at(rdram, meter_word);
    if (directions == 0) {
        meter = sub32(meter, frame_time);
    } else {
        store_u32(rdram, frame.input + input_record::direction_word, directions);
        meter = add32(meter, mul32(4, frame_time));
    }
    const std::uint32_t latches = frame.object + latch_count;
    if (meter >= meter_threshold && s32_at(rdram, latches) != 0) {
        if (const std::uint32_t enemy = latched_enemy(rdram, frame.object); enemy != 0) {
            const std::int32_t heading = add32(behaviours::heading_of(rdram, enemy), 2048) & 0xFFF;
            const std::int32_t speed = load_s16(rdram, definition_of(rdram, enemy) + thrown_speed);
            store_u16(rdram, enemy + object_record::heading, static_cast<std::uint16_t>(heading));
            set_s32(rdram, enemy + object_record::speed, speed);
            behaviours::set_velocity_from_heading(rdram, ctx, enemy, heading, speed);
            behaviours::turn_instance(rdram, ctx, enemy, heading);
            call(rdram, ctx, object_set_animation, enemy, 0, 1);
            set_s32(rdram, enemy + latch_count, korvalis::players::game_clock(rdram));
            set_s32(rdram, latches, sub32(s32_at(rdram, latches), 1));
        }
        meter = sub32(meter, meter_release);
    }
    set_s32(rdram, meter_word, meter < 0 ? 0 : meter);
}

void item_slots(std::uint8_t* rdram, cpu_context* ctx, const PlayerFrame& frame) {
    const std::uint32_t pressed = frame.input + input_record::pressed_copy;
    if ((load_u32(rdram, pressed) & controllers::game_a) != 0 && s32_at(rdram, frame.record + player_record::item_slot_a) != 0) {
        call(rdram, ctx, item_slot_use, frame.record + player_record::item_slot_a, frame.record);
    }
    if ((load_u32(rdram, pressed) & controllers::game_b) != 0 && s32_at(rdram, frame.record + player_record::item_slot_b) != 0) {
        call(rdram, ctx, item_slot_use, frame.record + player_record::item_slot_b, frame.record);
    }
}

// Returns false when the play gate holds the player still.
void live_state(std::uint8_t* rdram, cpu_context* ctx, PlayerFrame& frame) {
    if (load_s32(rdram, flow::game_state_words::play_substate) != 3) {
        for (const std::uint32_t field : {object_record::vel_x, object_record::vel_y, object_record::vel_z}) {
            store_u32(rdram, frame.object + field, 0);
        }
        return;
    }
    invulnerability_blink(rdram, ctx, frame.object, frame.record);
    frame.input = game_word(rdram, flow::game_record::play_mode) == flow::play_mode_simultaneous ? frame.record + player_record::input
                                                                                                  : flow::game_record::base;
    shake_meter(rdram, ctx, frame);
    item_slots(rdram, ctx, frame);
    movement_stage(rdram, ctx, frame);
    wall_look_ahead(rdram, ctx, frame);
    aim_and_fire_stage(rdram, ctx, frame);
}

} // namespace

// signed_shift_right(x, n): sign(x) x (|x| >> (n & 31)).
TALVEX_ROUTINE(signed_shift_right) {
    (void)rdram;
    ret_s32(ctx, shift_toward_zero(static_cast<std::int32_t>(a0(ctx)), a1(ctx)));
}

// item_slot_use(slot, record): codes 8, 9 and 10 run control actions 12, 13
// and 0 (the timed power-up) for the player; the slot is emptied whatever it
// held.
TALVEX_ROUTINE(item_slot_use) {
    const std::uint32_t slot = a0(ctx);
    const std::uint32_t record = a1(ctx);
    GuestStackFrame frame(rdram, ctx, 4);
    const std::int32_t action = item_control_action(load_s32(rdram, slot));
    if (action != item_action_none) {
        set_s32(rdram, frame.data(), action);
        call(rdram, ctx, by_address::run_control_action, frame.data(), record);
    }
    store_u32(rdram, slot, 0);
}

// player_update(object, flag): the player object's frame; the flag is not
// read.
TALVEX_ROUTINE(player_update) {
    PlayerFrame frame;
    frame.object = a0(ctx);
    frame.record = load_u32(rdram, frame.object + object_record::parent);
    GuestStackFrame stack(rdram, ctx, 0);
    const std::uint32_t object = frame.object;

    set_s32(rdram, aim_angle_word, -1);
    store_u32(rdram, rendering::tracked_object, object);
    set_flags(rdram, object, flags_of(rdram, object) | flag_updated);
    set_s32(rdram, object + object_record::pos_z, hover_height);
    power_up_step(rdram, ctx, object, frame.record);
    frame.pad = frame.record == player_record::at(1) && (load_u32(rdram, controllers::connected_pad_mask) & 4u) != 0 ? 2 : 0;

    switch (load_u8(rdram, object + object_record::animation)) {
    case animation_moving:
    case animation_standing:
        live_state(rdram, ctx, frame);
        break;
    case animation_dying:
        dying_state(rdram, ctx, object, frame.record);
        break;
    default:
        break;
    }

    if (frame.hit_wall) {
        for (std::uint32_t k = 0; k < 3; ++k) {
            set_s32(rdram, object + object_record::pos_x + 4 * k, frame.saved_position[k]);
        }
    }
    two_player_save_aim(rdram, object);
    set_s32(rdram, tracked_heading_word, load_s16(rdram, object + object_record::heading));
}
