// Animation-end callbacks: the routines the animation pass runs once when an
// armed frame is reached or the animation wraps. They join a creature's
// animations into a life: walk on, land, burrow, spawn a child, fire homing
// trails, release a brood, lay the next type, come back to lay again, and
// the segmented creatures' death and split.
#include "behaviour_steps.h"

#include "translated/game/rendering.h"

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::objects;
using namespace korvalis::behaviours;
namespace by_address = korvalis::by_address;
namespace address_of = korvalis::address_of;

namespace {


// Animation numbers of the chains.
constexpr std::uint32_t walk_animation = 0;
constexpr std::uint8_t out_of_play_animation = animation_out_of_play;
constexpr std::uint32_t companion_animation = 6;
constexpr std::uint32_t underground_animation = 7;
constexpr std::uint32_t swap_animation = 8;
constexpr std::uint32_t spawn_animation = 8;

// Class-1 definition whose objects a spinner spawns.
constexpr std::uint32_t spawned_prop_index = 11;
// Class-5 indices of homing trails (7) and of the brooders' other children
// counted with them (8); the class-5 definitions of the brood children.
constexpr std::uint32_t trail_counter_index = 7;
constexpr std::uint32_t trail_partner_counter_index = 8;
constexpr std::uint32_t single_brood_index = 22;
constexpr std::uint32_t dropping_brood_index = 24;
constexpr std::uint32_t pair_brood_child = 5;
constexpr std::uint32_t single_brood_child = 6;
constexpr std::int32_t drop_cue = 99;
constexpr std::uint32_t first_segmented_chaser = 4;

bool room_for_a_creature(std::uint8_t* rdram) {
    return add32(load_s32(rdram, rendering::instance_slot_count), 1) < spawn_instance_limit;
}

void clock_stamp(std::uint8_t* rdram, std::uint32_t object) {
    store_u32(rdram, object + object_record::stamp, load_u32(rdram, clock::game_time));
}

// The number of homing trails a hunter of definition index `index` fires.
std::int32_t trail_count(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t index) {
    switch (index) {
    case 26:
        return 2;
    case 27:
        return 4;
    case 28:
        if ((random_below(rdram, ctx, 255) & 0xC0) == 0) {
            return 4 + random_below(rdram, ctx, 4);
        }
        return 0;
    default:
        return 1;
    }
}

// Index 24 drops a type-33 or (one time in eight) type-34 creature that walks
// off in a random direction.
void drop_creature(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object) {
    if (!room_for_a_creature(rdram)) {
        return;
    }
    const std::uint32_t type = (random_below(rdram, ctx, 255) & 7) != 0 ? 33 : 34;
    const std::uint32_t child = call(rdram, ctx, func_8001AF44, type, position_of(object), 0u).v0_u32();
    if (child == 0) {
        return;
    }
    const std::int32_t heading = random_angle(rdram, ctx);
    head_and_move(rdram, ctx, child, heading, definition_speed(rdram, definition_of(rdram, child)));
    call(rdram, ctx, by_address::play_sfx, drop_cue, 0, 1, 0);
}

// Indices 22 and 23 release class-5 children: two going opposite ways, each a
// quarter turn on from the parent's heading (22), or one along it (23).
void release_children(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object, std::uint32_t index) {
    const std::int32_t children = index == single_brood_index ? 2 : 1;
    const std::uint32_t child_index = index == single_brood_index ? pair_brood_child : single_brood_child;
    const std::uint32_t child_definition = definitions::class45_record::at(child_index);
    const std::uint32_t counter = class5_index_counter(child_index);
    for (std::int32_t i = 0; i < children; ++i) {
        if (load_s32(rdram, counter) >= load_s32(rdram, brood_child_limit_word)) {
            continue;
        }
        const std::uint32_t child = call(rdram, ctx, object_create, class_enemy_shot, child_definition, position_of(object)).v0_u32();
        if (child == 0) {
            continue;
        }
        set_animation(rdram, ctx, child, companion_animation, 1);
        arm_anim_callback(rdram, ctx, child, address_of::anim_end_resume_walk, callback_at_end);
        std::int32_t heading = add32(heading_of(rdram, object), mul32(i, 2048));
        if (index == single_brood_index) {
            heading = add32(heading, 1024);
        }
        std::int32_t speed = definition_speed(rdram, child_definition);
        if (load_s32(rdram, flow::difficulty_option_word) == 0) {
            speed = div_s32(mul32(speed, 4), 10).quotient;
        }
        head_and_move(rdram, ctx, child, heading, speed);
        if (child_index == pair_brood_child) {
            store_u32(rdram, child + object_record::draw_routine, address_of::draw_shot_ring);
        }
        store_u32(rdram, child + object_record::parent, object);
    }
}

// Lays the next type (index + 4) with the object as parent, when an
// instance is free for it.
void lay_next_type(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object) {
    call(rdram, ctx, func_8001AF44, definition_index(rdram, object) + 4u, position_of(object), object);
}

// After a lay: one lay less, the next one `delay` units from now (the nester's
// own lay-delay test adds the delay word back), or, after the last, the
// nester leaves.
void after_lay(std::uint8_t* rdram, std::uint32_t object, std::int32_t delay, std::uint32_t delay_word) {
    const std::uint8_t lays = load_u8(rdram, object + object_record::repeat_count);
    if (lays > 1) {
        store_u8(rdram, object + object_record::repeat_count, static_cast<std::uint8_t>(lays - 1));
        const std::int32_t now = load_s32(rdram, clock::game_time);
        store_u32(rdram, object + object_record::stamp, sub32(add32(now, delay), load_s32(rdram, delay_word)));
    } else if (load_u8(rdram, object + object_record::remove) == 0) {
        store_u8(rdram, object + object_record::remove, remove_now);
        add_to_s16(rdram, class0_live_count(definition_index(rdram, object)), -1);
    }
}

} // namespace

// anim_end_hold(object): keeps the last frame shown (a frame number equal to
// the count is never shown) and stays armed.
TALVEX_ROUTINE(anim_end_hold) {
    const std::uint32_t object = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    const std::int32_t frames = call(rdram, ctx, by_address::instance_frame_count, instance_of(rdram, object)).v0_s32();
    store_u32(rdram, object + object_record::anim_phase, sll32(frames, 8));
    store_u32(rdram, object + object_record::flags, load_u32(rdram, object + object_record::flags) | flag_frame_callback_armed);
}

// anim_end_swap_animation(object): the standing animation (8) takes the
// bytes kept at the class-2 part copy, starts without a restart, and the
// instance shows its resource.
TALVEX_ROUTINE(anim_end_swap_animation) {
    const std::uint32_t object = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    clock_stamp(rdram, object);
    const std::uint32_t entry = load_u32(rdram, definition_of(rdram, object) + object_definition::animations + 4 * swap_animation);
    store_u32(rdram, entry + 8, load_u32(rdram, definitions::class2_part_copies[0]));
    store_u32(rdram, entry + 12, load_u32(rdram, definitions::class2_part_copies[0] + 4));
    set_animation(rdram, ctx, object, swap_animation, 0);
    call(rdram, ctx, by_address::instance_set_resource, instance_of(rdram, object), load_s16(rdram, entry + animation_record::resource));
}

// anim_end_resume_walk(object): walks on.
TALVEX_ROUTINE(anim_end_resume_walk) {
    GuestStackFrame frame(rdram, ctx, 0);
    resume_walk(rdram, ctx, a0(ctx));
}

// anim_end_land(object): back on the ground; walks on unless out of play.
TALVEX_ROUTINE(anim_end_land) {
    const std::uint32_t object = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    if (animation_of(rdram, object) != out_of_play_animation) {
        resume_walk(rdram, ctx, object);
    }
    store_u32(rdram, object + object_record::pos_z, 0);
}

// anim_end_resume_walk_rescale(object): walks on at the definition's scale.
TALVEX_ROUTINE(anim_end_resume_walk_rescale) {
    const std::uint32_t object = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    resume_walk(rdram, ctx, object);
    const std::int32_t scale = load_s32(rdram, definition_of(rdram, object) + object_definition::scale);
    call(rdram, ctx, by_address::instance_set_scale, instance_of(rdram, object), static_cast<float>(sll32(scale, 12)) / render_scale_unit);
}

// anim_end_burrow(object): goes underground unless out of play.
TALVEX_ROUTINE(anim_end_burrow) {
    const std::uint32_t object = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    if (animation_of(rdram, object) == out_of_play_animation) {
        return;
    }
    clock_stamp(rdram, object);
    store_u32(rdram, object + object_record::private_54, load_u32(rdram, clock::game_time));
    set_animation(rdram, ctx, object, underground_animation, 1);
}

// anim_end_spawn_child(object): a class-1 prop on the ground beside it, then
// walks on when the spawn animation ends.
TALVEX_ROUTINE(anim_end_spawn_child) {
    const std::uint32_t object = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    clock_stamp(rdram, object);
    set_animation(rdram, ctx, object, spawn_animation, 1);
    const std::uint32_t child =
        call(rdram, ctx, spawn_random, definitions::class1_record::at(spawned_prop_index), position_of(object)).v0_u32();
    if (child != 0) {
        store_u32(rdram, child + object_record::pos_z, 0);
        store_u32(rdram, child + object_record::parent, object);
    }
    arm_anim_callback(rdram, ctx, object, address_of::anim_end_resume_walk, callback_at_end);
}

// anim_end_spawn_prepare(object): the wind-up animation, then the spawn.
TALVEX_ROUTINE(anim_end_spawn_prepare) {
    const std::uint32_t object = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    set_animation(rdram, ctx, object, underground_animation, 1);
    arm_anim_callback(rdram, ctx, object, address_of::anim_end_spawn_child, callback_at_end);
}

// anim_end_fire_trails(object): a fan of homing trails (1, 2, 4, or for index
// 28 none three times in four and else 4-7), each while the live trails stay
// under the limit; the fan starts n x 256 left of the heading and steps by
// 512, so it leans to one side. Then walks on.
TALVEX_ROUTINE(anim_end_fire_trails) {
    const std::uint32_t object = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    const std::int32_t n = trail_count(rdram, ctx, definition_index(rdram, object));
    call(rdram, ctx, by_address::instance_set_flash_color, instance_of(rdram, object), 80, 80, 80);
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t live =
            add32(load_s32(rdram, class5_index_counter(trail_partner_counter_index)), load_s32(rdram, class5_index_counter(trail_counter_index)));
        if (live < load_s32(rdram, trail_limit_word)) {
            call(rdram, ctx, by_address::homing_trail_fire, object, sub32(mul32(i, 512), mul32(n, 256)));
        }
    }
    arm_anim_callback(rdram, ctx, object, address_of::anim_end_resume_walk, callback_at_end);
}

// anim_end_release_brood(object): index 24 drops a creature, 22 and 23 release
// class-5 children; then walks on.
TALVEX_ROUTINE(anim_end_release_brood) {
    const std::uint32_t object = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    const std::uint32_t index = definition_index(rdram, object);
    if (index == dropping_brood_index) {
        drop_creature(rdram, ctx, object);
    } else {
        release_children(rdram, ctx, object, index);
    }
    arm_anim_callback(rdram, ctx, object, address_of::anim_end_resume_walk, callback_at_end);
}

// anim_end_spawn_next_type(object): lays the next type, or walks on when no
// instance is free.
TALVEX_ROUTINE(anim_end_spawn_next_type) {
    const std::uint32_t object = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    if (room_for_a_creature(rdram)) {
        lay_next_type(rdram, ctx, object);
    } else {
        set_animation(rdram, ctx, object, walk_animation, 1);
    }
}

// anim_end_revisit_random(object): after a lay of a nester: walks; the next
// lay comes 3000 - r units later (r below 1500), or it leaves after its last.
TALVEX_ROUTINE(anim_end_revisit_random) {
    const std::uint32_t object = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    set_animation(rdram, ctx, object, walk_animation, 1);
    if (load_u8(rdram, object + object_record::repeat_count) > 1) {
        after_lay(rdram, object, sub32(3000, random_below(rdram, ctx, 1500)), nester_lay_delay_word);
    } else {
        after_lay(rdram, object, 0, nester_lay_delay_word);
    }
}

// anim_end_revisit_fixed(object): the same for a hovering nester, the next
// lay 1200 units later.
TALVEX_ROUTINE(anim_end_revisit_fixed) {
    const std::uint32_t object = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    set_animation(rdram, ctx, object, walk_animation, 1);
    clock_stamp(rdram, object);
    after_lay(rdram, object, 1200, hover_nester_lay_delay_word);
}

// anim_end_spawn_next_type_grounded(object): lays the next type on the
// ground below it, then walks.
TALVEX_ROUTINE(anim_end_spawn_next_type_grounded) {
    const std::uint32_t object = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    const std::uint32_t height = load_u32(rdram, object + object_record::pos_z);
    store_u32(rdram, object + object_record::pos_z, 0);
    if (room_for_a_creature(rdram)) {
        lay_next_type(rdram, ctx, object);
    }
    store_u32(rdram, object + object_record::pos_z, height);
    set_animation(rdram, ctx, object, walk_animation, 1);
}

// anim_end_segmented_remove(object): its segment history goes, and it.
TALVEX_ROUTINE(anim_end_segmented_remove) {
    const std::uint32_t object = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, by_address::segment_history_release, object);
    store_u8(rdram, object + object_record::remove, remove_now);
}

// segmented_object_die(object): a chaser (index above 3) plays its death and
// then goes; the others go now and leave the class-3 tally.
TALVEX_ROUTINE(segmented_object_die) {
    const std::uint32_t object = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    const std::uint32_t index = definition_index(rdram, object);
    if (index >= first_segmented_chaser) {
        set_animation(rdram, ctx, object, out_of_play_animation, 1);
        arm_anim_callback(rdram, ctx, object, address_of::anim_end_segmented_remove, callback_at_end);
        return;
    }
    add_to_s16(rdram, class3_live_count(index), -1);
    store_u8(rdram, object + object_record::remove, remove_now);
}

// anim_end_segmented_split(object): a class-3 creature splits into the chaser
// four definitions on, sent off at a tenth of its speed in a random
// direction with a segment history of its own; then it dies.
TALVEX_ROUTINE(anim_end_segmented_split) {
    const std::uint32_t object = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    const std::uint32_t definition = definitions::class3_record::at(definition_index(rdram, object) + first_segmented_chaser);
    const std::uint32_t child = call(rdram, ctx, by_address::spawn_class3, definition, position_of(object)).v0_u32();
    if (child != 0) {
        const std::int32_t speed = definition_speed(rdram, definition_of(rdram, child));
        store_u32(rdram, child + object_record::speed, div_s32(speed, 10).quotient);
        const std::int32_t c = call(rdram, ctx, by_address::fixed_cos, random_angle(rdram, ctx)).v0_s32();
        const std::int32_t s = call(rdram, ctx, by_address::fixed_sin, random_angle(rdram, ctx)).v0_s32();
        store_u32(rdram, child + object_record::vel_x, div_s32(div_s32(mul32(speed, c), 10).quotient, 4096).quotient);
        store_u32(rdram, child + object_record::vel_y, div_s32(div_s32(mul32(speed, s), 10).quotient, 4096).quotient);
        turn_instance(rdram, ctx, child, random_angle(rdram, ctx));
        call(rdram, ctx, by_address::segment_history_attach, child);
    }
    call(rdram, ctx, segmented_object_die, object);
}
