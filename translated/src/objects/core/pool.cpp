// The object pool: 200 object records in guest memory, the live list that
// runs from the newest object to the oldest, and the per-index counters of
// class-5 objects. Creating an object takes the first free slot (class 11)
// and a render instance; freeing gives both back. Code that decides an
// object's end only sets its remove byte; the sweep at the end of the frame
// frees it. The two setters every behaviour calls live here too: the world
// position pushed to the render instance, and the animation selection.
#include "object_passes.h"

#include "translated/game/definitions.h"
#include "translated/game/routines.h"

#include "talvex/translated.h"

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::objects;
using namespace korvalis::objects_core;
namespace by_address = korvalis::by_address;

namespace {

constexpr std::uint32_t radius_scale = 3000;
constexpr std::int32_t radius_divisor = 96;
constexpr std::int32_t render_units = 1400;

// The render scale of a definition: (scale << 12) / 40960.
float definition_render_scale(std::uint8_t* rdram, std::uint32_t definition) {
    const std::int32_t scale = load_s32(rdram, definition + object_definition::scale);
    return static_cast<float>(sll32(scale, 12)) / render_scale_unit;
}

// The first slot in pool order whose class byte marks it free, or 0.
std::uint32_t find_free_slot(std::uint8_t* rdram) {
    for (std::uint32_t k = 0; k < object_pool_slots; ++k) {
        const std::uint32_t slot = object_record::at(k);
        if (load_u8(rdram, slot + object_record::object_class) == class_free_slot) {
            return slot;
        }
    }
    return 0;
}

void add_to_word(std::uint8_t* rdram, std::uint32_t word, std::int32_t delta) {
    store_u32(rdram, word, static_cast<std::uint32_t>(add32(load_s32(rdram, word), delta)));
}

std::uint32_t class5_counter(std::uint32_t index) {
    return class5_index_counters + 4 * index;
}

// The trace reports of a creation that instantiates its definition first:
// the class's name, then for classes 0, 4, 5 and 9 the definition's index in
// its pool.
void report_instantiation(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t cls, std::uint32_t definition) {
    call(rdram, ctx, by_address::debug_report, create_class_message, load_u32(rdram, class_names + 4 * cls));
    std::uint32_t pool = 0;
    std::int32_t record_size = 1;
    std::uint32_t text = 0;
    switch (cls) {
    case class_enemy:
        pool = definitions::class0_records;
        record_size = static_cast<std::int32_t>(definitions::class0_record::size);
        text = create_class0_message;
        break;
    case class_player_shot:
    case class_enemy_shot:
        pool = definitions::class45_records;
        record_size = static_cast<std::int32_t>(definitions::class45_record::size);
        text = create_shot_message;
        break;
    case class_effect:
        pool = definitions::class9_records;
        record_size = static_cast<std::int32_t>(definitions::class9_record::size);
        text = create_class9_message;
        break;
    default:
        return;
    }
    const std::int32_t offset = static_cast<std::int32_t>(definition - pool);
    call(rdram, ctx, by_address::debug_report, text, div_s32(offset, record_size).quotient);
}

} // namespace

// objects_mark_all_free(): every slot free and the list empty; the count is
// left alone (boot, when it is still 0).
TALVEX_ROUTINE(objects_mark_all_free) {
    (void)ctx;
    for (std::uint32_t k = 0; k < object_pool_slots; ++k) {
        store_u8(rdram, object_record::at(k) + object_record::object_class, class_free_slot);
    }
    store_u32(rdram, object_list_head, 0);
}

// object_create(class, definition, position of three words): the new object
// at the front of the list, or 0 when the pool is full or no render instance
// is left. A count below 200 with no free slot (the slots and the count out
// of step) is treated as a full pool: 0, nothing changed.
TALVEX_ROUTINE(object_create) {
    const std::uint8_t cls = static_cast<std::uint8_t>(a0(ctx));
    const std::uint32_t definition = a1(ctx);
    const std::uint32_t position = a2(ctx);
    GuestStackFrame frame(rdram, ctx, 0);

    const std::uint32_t slot = find_free_slot(rdram);
    if (load_s32(rdram, object_count) == static_cast<std::int32_t>(object_pool_slots) || slot == 0) {
        call(rdram, ctx, by_address::debug_report, objects::pool_full_message);
        ret_u32(ctx, 0);
        return;
    }
    if (load_s16(rdram, definition + object_definition::instantiate) >= 0) {
        report_instantiation(rdram, ctx, cls, definition);
        call(rdram, ctx, by_address::definition_instantiate, definition, 1);
    }

    const std::int32_t instance = call(rdram, ctx, by_address::instance_create, load_u8(rdram, definition + object_definition::render_type),
        static_cast<std::int32_t>(load_s16(rdram, definition + object_definition::instance_size)), slot, definition)
                                      .v0_s32();
    if (instance == -1) {
        ret_u32(ctx, 0);
        return;
    }

    for (std::uint32_t off = 0; off < object_record::size; off += 4) {
        store_u32(rdram, slot + off, 0);
    }
    store_u32(rdram, slot + object_record::next, load_u32(rdram, object_list_head));
    store_u32(rdram, object_list_head, slot);
    add_to_word(rdram, object_count, 1);

    store_u16(rdram, slot + object_record::instance, static_cast<std::uint16_t>(instance));
    store_u32(rdram, slot + object_record::definition, definition);
    store_u8(rdram, slot + object_record::object_class, cls);
    if (cls == class_enemy_shot) {
        add_to_word(rdram, class5_counter(load_u8(rdram, definition + object_definition::index)), 1);
    }

    store_u16(rdram, slot + object_record::instance_size, load_u16(rdram, definition + object_definition::instance_size));
    for (std::uint32_t k = 0; k < 3; ++k) {
        store_u32(rdram, slot + object_record::pos_x + 4 * k, load_u32(rdram, position + 4 * k));
    }
    store_u32(rdram, slot + object_record::vel_z, 0);
    store_u16(rdram, slot + object_record::health, load_u16(rdram, definition + object_definition::health));
    store_u8(rdram, slot + object_record::remove, 0);
    const std::int32_t source = load_s16(rdram, definition + object_definition::radius_source);
    const std::int32_t radius = div_s32(mul32(static_cast<std::int32_t>(radius_scale), source), radius_divisor).quotient;
    store_u16(rdram, slot + object_record::radius, static_cast<std::uint16_t>(radius));
    store_u32(rdram, slot + object_record::cruise_speed, 0xFFFFFFFFu);

    call(rdram, ctx, by_address::instance_set_scale, instance, definition_render_scale(rdram, definition));
    call(rdram, ctx, object_set_position, instance, slot + object_record::pos_x);
    call(rdram, ctx, object_set_animation, slot, 0, 1);

    store_u32(rdram, slot + object_record::stamp, load_u32(rdram, clock::game_time));
    store_u32(rdram, slot + object_record::behaviour, load_u32(rdram, definition + object_definition::behaviour));
    ret_u32(ctx, slot);
}

// object_free(object, previous): releases the render instance, unlinks the
// object (previous 0: it is the head) and marks its slot free. Its own next
// word is left, so a walk can go on from it.
TALVEX_ROUTINE(object_free) {
    const std::uint32_t object = a0(ctx);
    const std::uint32_t previous = a1(ctx);
    GuestStackFrame frame(rdram, ctx, 0);

    call(rdram, ctx, by_address::instance_destroy, instance_of(rdram, object));
    const std::uint32_t next = next_object(rdram, object);
    store_u32(rdram, previous != 0 ? previous + object_record::next : object_list_head, next);

    if (class_of(rdram, object) == class_enemy_shot) {
        const std::uint8_t index = definition_index(rdram, object);
        if (index == 7 || index == 8) {
            call(rdram, ctx, by_address::homing_trail_release, object);
        }
        add_to_word(rdram, class5_counter(index), -1);
    }
    store_u8(rdram, object + object_record::object_class, class_free_slot);
    add_to_word(rdram, object_count, -1);
}

// objects_sweep_removed(): frees every listed object whose remove byte is
// set, newest first.
TALVEX_ROUTINE(objects_sweep_removed) {
    GuestStackFrame frame(rdram, ctx, 0);
    std::uint32_t kept = 0;
    for (std::uint32_t o = first_object(rdram); o != 0; o = next_object(rdram, o)) {
        if (load_u8(rdram, o + object_record::remove) != 0) {
            call(rdram, ctx, object_free, o, kept);
        } else {
            kept = o;
        }
    }
}

// objects_remove_all(): closes the front end's screen and its texts, frees
// every object and every render instance, and forgets the menu object.
TALVEX_ROUTINE(objects_remove_all) {
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, by_address::menu_close_screen, 0, 1);
    call(rdram, ctx, by_address::text_objects_clear_all);
    for (std::uint32_t o = first_object(rdram); o != 0; o = next_object(rdram, o)) {
        call(rdram, ctx, object_free, o, 0);
    }
    for (std::uint32_t k = 0; k < class5_index_count; ++k) {
        store_u32(rdram, class5_counter(k), 0);
    }
    call(rdram, ctx, by_address::instance_free_all);
    store_u32(rdram, object_count, 0);
    store_u32(rdram, flow::front_end_menu_object, 0);
}

// objects_clear_scene(): every object gone, then the renderer's level set-up.
TALVEX_ROUTINE(objects_clear_scene) {
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, objects_remove_all);
    call(rdram, ctx, by_address::render_level_setup);
}

// object_set_position(instance, position of three words): the instance's
// render position, world x 1400 / K with height (world z) as its second axis
// and world y as its third.
TALVEX_ROUTINE(object_set_position) {
    const std::int32_t instance = static_cast<std::int32_t>(a0(ctx));
    const std::uint32_t position = a1(ctx);
    const float k = load_f32(rdram, render_scale_divisor);
    const auto render = [&](std::uint32_t axis) {
        return static_cast<float>(load_s32(rdram, position + 4 * axis)) * static_cast<float>(render_units) / k;
    };
    GuestStackFrame frame(rdram, ctx, 12);
    store_f32(rdram, frame.data(), render(0));
    store_f32(rdram, frame.data() + 4, render(2));
    store_f32(rdram, frame.data() + 8, render(1));
    call(rdram, ctx, by_address::instance_set_position, instance, frame.data());
}

// object_set_animation(object, animation, restart): selects the animation
// (animation 0 when its table entry is empty; neither is the fatal report),
// restarts it at its first frame when asked, sets the instance's render kind
// and animation, and plays a sound that belongs to the selection itself.
TALVEX_ROUTINE(object_set_animation) {
    const std::uint32_t object = a0(ctx);
    std::uint8_t n = static_cast<std::uint8_t>(a1(ctx));
    const std::uint32_t restart = a2(ctx);
    GuestStackFrame frame(rdram, ctx, 0);

    const std::uint32_t table = definition_of(rdram, object) + object_definition::animations;
    std::uint32_t entry = load_u32(rdram, table + 4u * n);
    if (entry == 0) {
        n = 0;
        entry = load_u32(rdram, table);
        if (entry == 0) {
            call(rdram, ctx, by_address::fatal_report, no_animation_message, class_of(rdram, object),
                load_u32(rdram, definitions::part_slot_report_word));
            return;
        }
    }
    store_u8(rdram, object + object_record::animation, n);
    if (restart != 0) {
        store_u32(rdram, object + object_record::anim_phase, 256);
    }
    const std::int32_t instance = instance_of(rdram, object);
    call(rdram, ctx, by_address::instance_set_render_kind, instance,
        static_cast<std::int32_t>(load_s16(rdram, entry + animation_record::render_kind)));
    call(rdram, ctx, by_address::instance_set_animation, instance,
        static_cast<std::int32_t>(load_s16(rdram, entry + animation_record::animation_number)));
    const std::uint8_t cue = load_u8(rdram, entry + animation_record::sound_cue);
    if (cue != no_sound_cue && load_u8(rdram, entry + animation_record::sound_frame) == 0) {
        call(rdram, ctx, by_address::play_sfx, cue, 0, 1, 0);
    }
}
