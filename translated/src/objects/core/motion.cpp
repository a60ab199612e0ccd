// The motion and animation pass: once a frame every live object moves by its
// velocity over the frame time, pushes its position to its render instance,
// advances its animation at the animation's rate (with the animation's sound
// and the object's one-shot frame callback), wraps the animation at its end
// and shows the current frame. Behaviours only set velocities, animations,
// flags and callbacks; this pass does the rest.
#include "object_passes.h"

#include "translated/game/routines.h"

#include "talvex/translated.h"

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::objects;
using namespace korvalis::objects_core;
namespace by_address = korvalis::by_address;

namespace {

// One frame of motion: by the definition's class, positions advance by
// factor x (frame time x velocity) in single precision, truncated toward
// zero, or by velocity x frame time in wrapping integers.
void move(std::uint8_t* rdram, std::uint32_t object) {
    const std::uint32_t ft = frame_time(rdram);
    const std::uint8_t definition_class = load_u8(rdram, definition_of(rdram, object) + object_definition::definition_class);
    float factor = 0.0f;
    const bool scaled = speed_factor(rdram, definition_class, motion_base_factor, factor);
    for (std::uint32_t axis = 0; axis < 3; ++axis) {
        const std::uint32_t p = object + object_record::pos_x + 4 * axis;
        const std::int32_t v = load_s32(rdram, object + object_record::vel_x + 4 * axis);
        const std::int32_t position = load_s32(rdram, p);
        std::int32_t moved;
        if (scaled) {
            const float step = static_cast<float>(ft) * static_cast<float>(v);
            moved = trunc_f32_s32(factor * step + static_cast<float>(position));
        } else {
            moved = add32(position, mul32(v, static_cast<std::int32_t>(ft)));
        }
        store_u32(rdram, p, static_cast<std::uint32_t>(moved));
    }
}

bool moving(std::uint8_t* rdram, std::uint32_t object) {
    return load_u32(rdram, object + object_record::vel_x) != 0 || load_u32(rdram, object + object_record::vel_y) != 0 ||
        load_u32(rdram, object + object_record::vel_z) != 0;
}

// A flash (render kind 105) on the instance gives way to the render kind of
// the object's current animation.
void end_flash(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object) {
    const std::int32_t instance = instance_of(rdram, object);
    if (call(rdram, ctx, by_address::instance_render_kind, instance).v0_s32() == render_kind_flash) {
        const std::uint32_t record = current_animation_record(rdram, object);
        call(rdram, ctx, by_address::instance_set_render_kind, instance,
            static_cast<std::int32_t>(load_s16(rdram, record + animation_record::render_kind)));
    }
}

// Runs the armed frame callback once: the flag is cleared before the call,
// so the callback may arm it again.
void fire_callback(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object) {
    const std::uint32_t flags = load_u32(rdram, object + object_record::flags);
    store_u32(rdram, object + object_record::flags, flags & ~flag_frame_callback_armed);
    call(rdram, ctx, get_function(load_s32(rdram, object + object_record::frame_callback)), object);
}

bool callback_armed(std::uint8_t* rdram, std::uint32_t object) {
    return (load_u32(rdram, object + object_record::flags) & flag_frame_callback_armed) != 0;
}

// Advances the animation by the frame: the sound at its sound frame, the
// callback at its frame, the wrap at the end of the animation.
void advance_animation(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object, std::uint32_t record) {
    const std::int32_t old_phase = load_s32(rdram, object + object_record::anim_phase);
    const std::int32_t rate = load_s16(rdram, record + animation_record::rate);
    const std::int32_t new_phase = add32(old_phase, mul32(rate, static_cast<std::int32_t>(frame_time(rdram))));
    store_u32(rdram, object + object_record::anim_phase, static_cast<std::uint32_t>(new_phase));
    const std::int32_t old_frame = old_phase / 256;
    const std::int32_t new_frame = new_phase / 256;

    const std::uint8_t cue = load_u8(rdram, record + animation_record::sound_cue);
    const std::int32_t sound_frame = load_u8(rdram, record + animation_record::sound_frame);
    if (cue != no_sound_cue && sound_frame != 0 && old_frame < sound_frame && sound_frame <= new_frame) {
        call(rdram, ctx, by_address::play_sfx, cue, 0, 1, 0);
    }

    if (callback_armed(rdram, object) && new_frame >= load_s16(rdram, object + object_record::callback_frame)) {
        end_flash(rdram, ctx, object);
        fire_callback(rdram, ctx, object);
    }

    const std::int32_t count = call(rdram, ctx, by_address::instance_frame_count, instance_of(rdram, object)).v0_s32();
    if (new_frame >= count) {
        end_flash(rdram, ctx, object);
        const std::int32_t fraction = load_s32(rdram, object + object_record::anim_phase) & 0xFF;
        const std::int32_t wrapped = add32(add32(mul32(div_s32(new_frame, count).remainder, 256), fraction), 256);
        store_u32(rdram, object + object_record::anim_phase, static_cast<std::uint32_t>(wrapped));
        if (callback_armed(rdram, object)) {
            fire_callback(rdram, ctx, object);
        }
    }
}

} // namespace

// objects_update(): the motion and animation pass over every live object.
TALVEX_ROUTINE(objects_update) {
    GuestStackFrame frame(rdram, ctx, 0);
    for (std::uint32_t o = first_object(rdram); o != 0; o = next_object(rdram, o)) {
        store_u32(rdram, object_update_count, load_u32(rdram, object_update_count) + 1);
        const std::uint8_t cls = class_of(rdram, o);
        const std::uint8_t animation = load_u8(rdram, o + object_record::animation);
        if (cls == class_enemy && animation != animation_out_of_play && animation != animation_transition && class0_frozen(rdram)) {
            continue;
        }
        const std::uint32_t record = current_animation_record(rdram, o);
        const std::int32_t instance = instance_of(rdram, o);

        const std::int32_t cached_slot = load_s16(rdram, record + animation_record::cached_slot);
        if (cached_slot != no_cached_animation) {
            call(rdram, ctx, by_address::apply_cached_animation, load_s32(rdram, o + object_record::anim_phase) / 256, cached_slot, o);
        } else if (call(rdram, ctx, by_address::instance_get_sequence_mode, instance).v0_s32() == 0) {
            const std::uint32_t flags = load_u32(rdram, o + object_record::flags);
            if ((flags & flag_hold_motion) != 0) {
                store_u32(rdram, o + object_record::flags, flags & ~flag_hold_motion);
            } else {
                move(rdram, o);
            }
            if (moving(rdram, o) || cls == class_enemy) {
                call(rdram, ctx, object_set_position, instance, o + object_record::pos_x);
            }
        }

        if ((load_u32(rdram, o + object_record::flags) & flag_animation_frozen) == 0) {
            advance_animation(rdram, ctx, o, record);
        }
        call(rdram, ctx, by_address::instance_set_frame, instance_of(rdram, o), load_s32(rdram, o + object_record::anim_phase) / 256);
    }
}
