// Spawning by type: enemies of a class-0 type enter the arena in their
// appearance transition, companion types beside their parent (which stops to
// lay them), the nesting types with a visit counter from the level summary's
// tables; arena props start on a random frame. The per-type tallies of the
// game record (and of the round, while the level has one) follow. Also the
// small end-of-life helpers: removal at the animation's end, vanishing, the
// blast left behind, and the effect relay.
#include "behaviour_steps.h"

#include "translated/game/waves.h"

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::objects;
using namespace korvalis::behaviours;
namespace by_address = korvalis::by_address;
namespace objects_core = korvalis::objects_core;
namespace address_of = korvalis::address_of;
namespace level_summary = korvalis::game::waves::level_summary;

namespace {

constexpr std::uint32_t appearing_animation = animation_transition;
constexpr std::uint8_t appearance_look = 1;
constexpr std::uint32_t laying_animation = 5;
constexpr std::uint32_t blast_definition_index = 32;

bool type_between(std::uint32_t type, std::uint32_t first, std::uint32_t last) {
    return type >= first && type <= last;
}
bool nester_type(std::uint32_t type) {
    return type_between(type, 9, 12);
}
bool hover_nester_type(std::uint32_t type) {
    return type_between(type, 17, 20);
}
bool companion_type(std::uint32_t type) {
    return type_between(type, 13, 16) || type_between(type, 21, 24);
}
bool dropped_type(std::uint32_t type) {
    return type == 33 || type == 34;
}

// The newest live class-0 object of definition index `type`, or 0.
std::uint32_t find_class0(std::uint8_t* rdram, std::uint32_t type) {
    for (std::uint32_t o = objects_core::first_object(rdram); o != 0; o = objects_core::next_object(rdram, o)) {
        if (objects_core::class_of(rdram, o) == class_enemy && definition_index(rdram, o) == type) {
            return o;
        }
    }
    return 0;
}

// The next visit counter of a nesting type: the table entry under the cursor,
// which then moves on. Only cursors 0..49 read the table; any other gives a
// visit counter of 0 (a wave with more nesters than table entries, or a
// cursor stepped back below 0, never reads past the table).
std::uint8_t next_visit_counter(std::uint8_t* rdram, std::uint32_t cursor_word, std::uint32_t table) {
    const std::int32_t cursor = load_s32(rdram, cursor_word);
    store_u32(rdram, cursor_word, add32(cursor, 1));
    if (cursor < 0 || cursor >= level_summary::child_table_entries) {
        return 0;
    }
    return static_cast<std::uint8_t>(load_u32(rdram, table + 4 * static_cast<std::uint32_t>(cursor)));
}

// Stops an object where it stands, its instance facing its heading, in the
// laying animation.
void stop_to_lay(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object) {
    store_u32(rdram, object + object_record::speed, 0);
    store_u32(rdram, object + object_record::vel_x, 0);
    store_u32(rdram, object + object_record::vel_y, 0);
    turn_instance(rdram, ctx, object, heading_of(rdram, object));
    set_animation(rdram, ctx, object, laying_animation, 1);
}

} // namespace

// func_8001AF44(type, position, partner): a class-0 object of the type, or 0.
// The partner is the parent (an object address, whose position is taken), 0
// (a companion type looks for the newest live object of its parent type), or
// the marker 0xBEE0 (no parent at all).
TALVEX_ROUTINE(func_8001AF44) {
    const std::uint32_t type = a0(ctx);
    std::uint32_t position = a1(ctx);
    const std::uint32_t partner = a2(ctx);
    GuestStackFrame frame(rdram, ctx, 0);

    std::uint32_t parent = 0;
    if (partner != spawn_without_parent) {
        if (partner != 0) {
            parent = partner;
            position = position_of(partner);
        } else if (companion_type(type)) {
            parent = find_class0(rdram, type - 4);
            if (parent != 0) {
                position = position_of(parent);
            } else if (type_between(type, 13, 16)) {
                ret_u32(ctx, 0);
                return;
            }
        }
    }

    const std::uint32_t object = call(rdram, ctx, object_create, class_enemy, definitions::class0_record::at(type), position).v0_u32();
    if (object == 0) {
        ret_u32(ctx, 0);
        return;
    }
    set_animation(rdram, ctx, object, appearing_animation, 1);
    store_u8(rdram, object + object_record::transition_mode, appearance_look);

    if (nester_type(type)) {
        store_u8(rdram, object + object_record::repeat_count,
            next_visit_counter(rdram, level_summary::child_cursor_a, level_summary::child_table_a));
    } else if (hover_nester_type(type)) {
        store_u8(rdram, object + object_record::repeat_count,
            next_visit_counter(rdram, level_summary::child_cursor_b, level_summary::child_table_b));
    } else if (companion_type(type) && parent != 0) {
        call(rdram, ctx, by_address::instance_set_scale, instance_of(rdram, object), 0.0f);
        stop_to_lay(rdram, ctx, object);
        store_u32(rdram, object + object_record::parent, parent);
        stop_to_lay(rdram, ctx, parent);
        arm_anim_callback(rdram, ctx, parent,
            type_between(type, 21, 24) ? address_of::anim_end_revisit_fixed : address_of::anim_end_revisit_random, callback_at_end);
    } else if (dropped_type(type)) {
        store_u32(rdram, object + object_record::pos_z, 0);
        store_u32(rdram, object + object_record::flags, load_u32(rdram, object + object_record::flags) | flag_turn_request);
        store_u32(rdram, object + object_record::private_54, load_u32(rdram, clock::game_time));
    }

    add_to_s16(rdram, class0_live_count(type), 1);
    if (load_s32(rdram, waves::wave_record::field(waves::wave_record::round_index)) != -1) {
        add_to_s16(rdram, waves::round_spawned_count(type), 1);
    }
    ret_u32(ctx, object);
}

// spawn_random(definition, position): a class-1 object whose animation
// starts on a random whole frame; 0 when none is created.
TALVEX_ROUTINE(spawn_random) {
    const std::uint32_t definition = a0(ctx);
    const std::uint32_t position = a1(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    const std::uint32_t object = call(rdram, ctx, object_create, class_prop, definition, position).v0_u32();
    if (object == 0) {
        ret_u32(ctx, 0);
        return;
    }
    const std::int32_t draw = random_draw(rdram, ctx);
    std::int32_t frames = call(rdram, ctx, by_address::instance_frame_count, instance_of(rdram, object)).v0_s32();
    if (frames < 1) {
        frames = 1;
    }
    store_u32(rdram, object + object_record::anim_phase, mul32(div_s32(draw, frames).remainder, 256));
    add_to_s16(rdram, class1_live_count(load_u8(rdram, definition + object_definition::index)), 1);
    ret_u32(ctx, object);
}

// object_remove_at_end(object): removed now. A class-0 object leaves its
// type's tally unless something had asked for its removal before, and a
// nesting type gives its visit cursor back.
TALVEX_ROUTINE(object_remove_at_end) {
    const std::uint32_t object = a0(ctx);
    const std::uint8_t before = load_u8(rdram, object + object_record::remove);
    store_u8(rdram, object + object_record::remove, remove_now);
    if (objects_core::class_of(rdram, object) != class_enemy) {
        return;
    }
    const std::uint32_t type = definition_index(rdram, object);
    if (before == 0) {
        add_to_s16(rdram, class0_live_count(type), -1);
    }
    if (nester_type(type)) {
        store_u32(rdram, level_summary::child_cursor_a, sub32(load_s32(rdram, level_summary::child_cursor_a), 1));
    } else if (hover_nester_type(type)) {
        store_u32(rdram, level_summary::child_cursor_b, sub32(load_s32(rdram, level_summary::child_cursor_b), 1));
    }
}

// object_begin_vanish(object): the vanishing look, then removal when the
// animation ends.
TALVEX_ROUTINE(object_begin_vanish) {
    const std::uint32_t object = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, by_address::instance_set_render_kind, instance_of(rdram, object), load_s32(rdram, vanish_render_kind_word));
    arm_anim_callback(rdram, ctx, object, address_of::object_remove_at_end, callback_at_end);
}

// spawn_blast(object): the class-9 blast where the object is, started at once
// and drawn as a shot, on the ground, its chain count 0.
TALVEX_ROUTINE(spawn_blast) {
    const std::uint32_t object = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    const std::uint32_t definition = definitions::class9_record::at(blast_definition_index);
    const std::uint32_t blast = call(rdram, ctx, object_create, class_effect, definition, position_of(object)).v0_u32();
    if (blast == 0) {
        return;
    }
    call(rdram, ctx, get_function(load_s32(rdram, definition + object_definition::behaviour)), blast, 1);
    store_u32(rdram, blast + object_record::pos_z, 0);
    store_u32(rdram, blast + object_record::private_54, 0);
    store_u32(rdram, blast + object_record::draw_routine, address_of::draw_object_sprite);
}

// effect_spawn_relay(object, kind): effect_spawn's result.
TALVEX_ROUTINE(effect_spawn_relay) {
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, by_address::effect_spawn, a0(ctx), a1(ctx));
}
