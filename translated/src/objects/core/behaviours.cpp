// The behaviour pass: every live object's behaviour routine runs once a
// frame, except while the object plays its 300-unit appearance or
// disappearance (animation 9) and for class-0 objects during the freeze after
// the wave start. The pass also empties the attachment pairs through which
// behaviours tie one object to another for the frame; attached_objects_follow
// applies them after the walls.
#include "object_passes.h"

#include "native_hooks/hooks.h"
#include "translated/game/routines.h"

#include "talvex/translated.h"

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::objects;
using namespace korvalis::objects_core;
namespace by_address = korvalis::by_address;

namespace {

constexpr std::int32_t transition_span = 1024;
constexpr std::uint32_t hidden_look = 0;
constexpr std::uint32_t kind_look = 1;
constexpr std::uint32_t scaled_look = 2;
// Class-0 definition 1 ends its appearance in animation 8 and is not called.
constexpr std::uint32_t late_starter_index = 1;
constexpr std::uint8_t late_starter_animation = 8;

void run_behaviour(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object, std::uint32_t start) {
    call(rdram, ctx, get_function(load_s32(rdram, object + object_record::behaviour)), object, start);
}

void set_visible(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object, std::int32_t visible) {
    call(rdram, ctx, by_address::instance_set_visible, instance_of(rdram, object), visible);
}

// One frame of an object in animation 9: the look at its progress, and the
// end of the transition once 300 units have passed.
void run_transition(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object) {
    const std::int32_t t = static_cast<std::int32_t>(load_u32(rdram, clock::game_time) - load_u32(rdram, object + object_record::stamp));
    const std::uint8_t mode = load_u8(rdram, object + object_record::transition_mode);
    if ((load_u32(rdram, object + object_record::flags) & flag_disappearing) != 0) {
        if (t < transition_time) {
            call(rdram, ctx, object_set_transition_look, object, mode, mul32(t, transition_span) / transition_time);
        } else {
            set_visible(rdram, ctx, object, 0);
            store_u32(rdram, object + object_record::anim_phase, 256);
        }
        return;
    }
    if (t < transition_time) {
        call(rdram, ctx, object_set_transition_look, object, mode, mul32(sub32(transition_time, t), transition_span) / transition_time);
    } else if (mode == scaled_look) {
        call(rdram, ctx, object_set_transition_look, object, hidden_look, 0);
    } else if (class_of(rdram, object) == class_enemy && definition_index(rdram, object) == late_starter_index) {
        call(rdram, ctx, object_set_animation, object, late_starter_animation, 1);
    } else {
        call(rdram, ctx, object_set_animation, object, 0, 1);
        store_u32(rdram, object + object_record::stamp, load_u32(rdram, clock::game_time));
        run_behaviour(rdram, ctx, object, 1);
    }
}

} // namespace

// objects_run_behaviours(): the behaviour pass.
TALVEX_ROUTINE(objects_run_behaviours) {
    GuestStackFrame frame(rdram, ctx, 0);
    for (std::uint32_t i = 0; i < attachment_pair_count; ++i) {
        store_u32(rdram, attachment_pair::at(i) + attachment_pair::follower, 0);
        store_u32(rdram, attachment_pair::at(i) + attachment_pair::leader, 0);
    }
    store_u32(rdram, behaviour_call_count, 0);

    for (std::uint32_t o = first_object(rdram); o != 0; o = next_object(rdram, o)) {
        if (load_u8(rdram, o + object_record::animation) == animation_transition) {
            run_transition(rdram, ctx, o);
        } else if (class_of(rdram, o) != class_enemy || !class0_frozen(rdram)) {
            two_player_target_nearest(rdram, o);
            run_behaviour(rdram, ctx, o, 0);
            two_player_target_restore(rdram);
        }
    }
    store_u32(rdram, previous_behaviour_call_count, load_u32(rdram, behaviour_call_count));
}

// object_set_transition_look(object, mode, progress 0..1024): the look of
// a transition at its progress; the mode is kept in the object. Returns the
// mode.
TALVEX_ROUTINE(object_set_transition_look) {
    const std::uint32_t object = a0(ctx);
    const std::uint8_t mode = static_cast<std::uint8_t>(a1(ctx));
    const std::int32_t progress = static_cast<std::int32_t>(a2(ctx));
    GuestStackFrame frame(rdram, ctx, 0);
    store_u8(rdram, object + object_record::transition_mode, mode);
    const std::int32_t q = sub32(transition_span, progress);
    const std::int32_t instance = instance_of(rdram, object);
    const std::int32_t scale = load_s32(rdram, definition_of(rdram, object) + object_definition::scale);
    if (mode == hidden_look) {
        set_visible(rdram, ctx, object, 0);
    } else if (mode == kind_look) {
        set_visible(rdram, ctx, object, 1);
        call(rdram, ctx, by_address::instance_set_render_kind, instance, render_kind_transition);
    } else if (mode == scaled_look) {
        const std::int32_t s4 = call(rdram, ctx, by_address::fixed_sin, q).v0_s32() / 4;
        const std::int32_t grown = sub32(4096, mul32(mul32(s4, 4), scale));
        call(rdram, ctx, by_address::instance_set_scale, instance, static_cast<float>(grown) / render_scale_unit);
        set_visible(rdram, ctx, object, 1);
    } else {
        set_visible(rdram, ctx, object, 1);
        call(rdram, ctx, by_address::instance_set_scale, instance, static_cast<float>(sll32(scale, 12)) / render_scale_unit);
    }
    ret_u32(ctx, mode);
}

// object_attach(follower, leader): the first free pair of this frame ties
// the follower to the leader; 0 when all 20 are taken.
TALVEX_ROUTINE(object_attach) {
    for (std::uint32_t i = 0; i < attachment_pair_count; ++i) {
        const std::uint32_t pair = attachment_pair::at(i);
        if (load_u32(rdram, pair + attachment_pair::follower) == 0) {
            store_u32(rdram, pair + attachment_pair::follower, a0(ctx));
            store_u32(rdram, pair + attachment_pair::leader, a1(ctx));
            ret_u32(ctx, 1);
            return;
        }
    }
    ret_u32(ctx, 0);
}

// attached_objects_follow(): each follower takes its leader's position; a
// follower attached twice ends at the later pair's leader.
TALVEX_ROUTINE(attached_objects_follow) {
    GuestStackFrame frame(rdram, ctx, 0);
    for (std::uint32_t i = 0; i < attachment_pair_count; ++i) {
        const std::uint32_t pair = attachment_pair::at(i);
        const std::uint32_t follower = load_u32(rdram, pair + attachment_pair::follower);
        if (follower == 0) {
            continue;
        }
        const std::uint32_t leader = load_u32(rdram, pair + attachment_pair::leader);
        for (std::uint32_t k = 0; k < 3; ++k) {
            store_u32(rdram, follower + object_record::pos_x + 4 * k, load_u32(rdram, leader + object_record::pos_x + 4 * k));
        }
        call(rdram, ctx, object_set_position, instance_of(rdram, follower), follower + object_record::pos_x);
    }
}
