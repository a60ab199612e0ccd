// The scene pass: once per frame the floor, then every visible render
// instance turned into commands by its draw routine: the owner object's
// routine, or a model callback whose render mode, lighting, shadow, fade and
// placement the pass prepares from the model's render flags and the
// instance's render kind. Afterwards each drawn instance's flash colour
// fades by a quarter of the frame time. Draw routines are called through the
// draw-routine protocol (draw_protocol.h).
#include "display_list.h"
#include "native_hooks/hooks.h"
#include "rendering/draw_protocol.h"

#include "translated/game/camera.h"
#include "translated/game/clock.h"
#include "translated/game/flow.h"
#include "translated/game/models.h"
#include "translated/game/objects.h"
#include "translated/game/players.h"
#include "translated/game/rendering.h"
#include "translated/game/routines.h"

#include "talvex/translated.h"

#include <algorithm>

using namespace talvex;
using namespace korvalis::game;
namespace by_address = korvalis::by_address;
namespace address_of = korvalis::address_of;
namespace scene_instance = korvalis::game::rendering::render_instance;

namespace {

// Render flags of a model's render record.
constexpr std::uint32_t flag_mode4 = 0x0002;
// Bits may be combined on one record: 0x4040 is lit plus mode 1, 0x0840 lit plus textured.
// prepare_model_path tests them one after another, so when several name a mode the last switch it
// makes is the one that stays.
constexpr std::uint32_t flag_mode6 = 0x0004;
constexpr std::uint32_t flag_segmented = 0x0010;
constexpr std::uint32_t flag_lit = 0x0040;
constexpr std::uint32_t flag_mesh = 0x0080;
constexpr std::uint32_t flag_textured = 0x0800;
constexpr std::uint32_t flag_no_cull = 0x1000;
constexpr std::uint32_t flag_mode2 = 0x2000;
constexpr std::uint32_t flag_mode1 = 0x4000;

// Render kinds with their own handling.
constexpr std::uint32_t kind_fading = 103;
constexpr std::uint32_t kind_ray = 107;
constexpr std::uint32_t kind_placed_a = 108;
constexpr std::uint32_t kind_placed_b = 109;
constexpr std::uint32_t kind_placed_c = 110;

// Definition fields the pass reads.
constexpr std::uint32_t definition_model_id = 0x1C;        // s16
constexpr std::uint32_t definition_texture_bank_id = 0x24; // s16
// Owner words below 2 are markers rather than object addresses; draw_cb_glyph, for instance, tests
// for the value 1.
constexpr std::uint32_t first_owner = 2;
constexpr std::uint8_t fading_owner = 1; // owner byte +0x1F
constexpr std::int32_t ray_duration = 300;
// Both the number of mark bytes cleared and the upper bound for marking, so the two uses must stay
// equal.
constexpr std::uint32_t unused_list_bytes = 256;

std::uint32_t instance_record(std::uint32_t index) {
    return scene_instance::at(index);
}

void store_s32(std::uint8_t* rdram, std::uint32_t address, std::int32_t value) {
    store_u32(rdram, address, static_cast<std::uint32_t>(value));
}

// An actual switch also overwrites alpha_level and lighting_flag with the mode's row, while asking
// for the current mode leaves both untouched. Code that needs its own alpha or lighting must
// therefore store it after this call.
void set_mode(std::uint8_t* rdram, cpu_context* ctx, std::int32_t mode) {
    call(rdram, ctx, set_render_mode, mode);
}

// Must hold before anything is read through the owner word, because 0 and 1 are not addresses of
// objects.
bool has_owner(std::uint32_t owner) {
    return owner >= first_owner;
}

// The owner's definition bytes +0 and +2 (the ray and fade subtypes).
struct Subtype {
    std::uint32_t family;
    std::uint32_t type;
};
// Reads through the owner without a check of its own, so callers test has_owner first.
Subtype owner_subtype(std::uint8_t* rdram, std::uint32_t owner) {
    const std::uint32_t definition = load_u32(rdram, owner + objects::object_record::definition);
    return {load_u8(rdram, definition + objects::object_definition::definition_class),
        load_u8(rdram, definition + objects::object_definition::index)};
}

// The animation id of the instance's animation number: s16 +0x0A of the
// record whose address the definition holds at +0x28 + 4 x number (as the
// instance setters read it). A record outside usable memory reads as no
// animation instead of faulting the host.
std::int32_t animation_id_of(std::uint8_t* rdram, std::uint32_t definition, std::uint32_t number) {
    const std::uint32_t record = load_u32(rdram, definition + objects::object_definition::animations + 4 * number);
    // One unsigned comparison covers both ends. An address below 0x80000000 wraps to a large
    // number: 0 becomes 0x80000000 and is refused. The 16 bytes held back at the top keep the s16
    // at +0x0A inside the range.
    if (record - 0x80000000u >= 0x20000000u - 16) {
        return -1;
    }
    return load_s16(rdram, record + objects::animation_record::resource);
}

// The flash colour loses a quarter of the frame time, not below 0.
void age_flash(std::uint8_t* rdram, std::uint32_t record) {
    // The shift drops the remainder: a frame time of 10 takes 2 from each channel, and one below 4
    // takes nothing.
    const std::uint32_t d = load_u32(rdram, clock::frame_time) >> 2;
    for (std::uint32_t k = 0; k < 3; ++k) {
        const std::uint32_t field = record + scene_instance::flash_colour + 2 * k;
        // The channels are signed 16-bit values, so the subtraction may go below zero before the
        // clamp: 5 with a step of 2 goes 3, 1, 0. Ending at exactly 0 matters, since
        // dl_flash_color ignores a colour only when all three values are zero.
        const std::int32_t value = sub32(load_s16(rdram, field), static_cast<std::int32_t>(d));
        store_u16(rdram, field, static_cast<std::uint16_t>(std::max(value, 0)));
    }
}

// Places the instance relative to its linked one (render kinds 108-110).
void place_relative(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t record, std::int32_t side, std::int32_t forward,
    std::int32_t height, std::int32_t mode) {
    // The link field holds an instance index, not an address, and is turned into a record address
    // for the call.
    const auto link = static_cast<std::uint32_t>(load_s16(rdram, record + scene_instance::link));
    // The call has six arguments; the first four travel in registers, and the frame reserves two
    // stack words for height and mode.
    GuestStackFrame frame(rdram, ctx, 0, 2);
    frame.call(by_address::instance_place_relative, instance_record(link), record, side, forward, height, mode);
}

// The model path's preparation; false when the instance is done (a ray
// cross, or a ray without an owner).
bool prepare_model_path(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t record, std::uint32_t& routine) {
    namespace draw = rendering;
    // `routine` arrives holding the plain model callback. The mesh, textured and glyph tests below
    // may replace it in that order, so a glyph code wins over both flags.
    const std::uint32_t owner = load_u32(rdram, record + scene_instance::owner);
    const std::uint32_t definition = load_u32(rdram, record + scene_instance::definition);
    const auto model_id = static_cast<std::uint32_t>(load_s16(rdram, definition + definition_model_id));
    const std::uint32_t flags = load_u32(rdram, models::render_record::at(model_id) + models::render_record::flags);
    // The stored word is the masked bit itself, 0x1000 or 0, not 1 or 0.
    store_u32(rdram, draw::no_cull_flag, flags & flag_no_cull);

    const std::uint32_t kind = load_u8(rdram, record + scene_instance::render_kind);
    const std::uint32_t angles = record + scene_instance::integer_angle;
    if (kind == kind_placed_a) {
        store_s32(rdram, draw::draw_frame, 1);
        // The angle advances by 384 each time the instance is prepared, whatever the frame time,
        // and the sum is written back to the record, so it accumulates from pass to pass.
        store_s32(rdram, angles + 8, add32(load_s32(rdram, angles + 8), 384));
        place_relative(rdram, ctx, record, 400, 900, 200, 1);
    } else if (kind == kind_placed_b) {
        store_s32(rdram, draw::draw_frame, 1);
        place_relative(rdram, ctx, record, 0, 1000, 20, 0);
        // Both angle words are written after the placement call, so the 1024 stands whatever that
        // call left there, and the 384 is added to the value found after it.
        store_s32(rdram, angles + 8, 1024);
        store_s32(rdram, angles + 4, add32(load_s32(rdram, angles + 4), 384));
    } else if (kind == kind_placed_c) {
        store_s32(rdram, draw::draw_frame, 1);
        place_relative(rdram, ctx, record, 400, 500, 0, 2);
    }

    // The ground shadow below is drawn with the flag at 0; the model's own lighting is stored
    // after it.
    store_s32(rdram, draw::lighting_flag, 0);
    if ((flags & flag_mesh) != 0) {
        routine = address_of::draw_cb_model_mesh;
    }
    if (load_u8(rdram, record + scene_instance::shadow) != 0 && load_u8(rdram, record + scene_instance::visibility) != 0) {
        const std::uint32_t position = record + scene_instance::integer_position;
        // The tracked instance passes 0 as the last shadow argument, every other instance 1.
        const std::uint32_t marked = record == load_u32(rdram, draw::tracked_instance) ? 0 : 1;
        call(rdram, ctx, by_address::draw_ground_shadow, load_u32(rdram, position), load_u32(rdram, position + 4),
            load_u32(rdram, position + 8), marked);
    }

    // This must come before the mode switches. A switch replaces the flag with its mode's value,
    // so the lit bit survives only where no later switch or store changes it.
    store_s32(rdram, draw::lighting_flag, (flags & flag_lit) != 0 ? 1 : 0);
    // These four tests are not exclusive, and mode 1 comes last: a record with the bits for modes
    // 2 and 1 ends in mode 1. Mode 4 has no row in mode_row and takes the default preset.
    if ((flags & flag_mode6) != 0) {
        set_mode(rdram, ctx, 6);
    }
    if ((flags & flag_mode4) != 0) {
        set_mode(rdram, ctx, 4);
    }
    if ((flags & flag_mode2) != 0) {
        set_mode(rdram, ctx, 2);
    }
    if ((flags & flag_mode1) != 0) {
        set_mode(rdram, ctx, 1);
    }
    if ((flags & flag_segmented) != 0) {
        // draw_progress carries the current frame for the segmented effect alone; it is set back
        // to 0 further down, before the model is drawn.
        store_u32(rdram, draw::draw_progress, load_u32(rdram, draw::draw_frame));
        // The inverse of instance_record: the record's byte offset from the table start divided by
        // the record size gives the slot number that instance_frame_count expects.
        const auto index = static_cast<std::uint32_t>(record - draw::render_instances) / scene_instance::size;
        const std::int32_t frames = call(rdram, ctx, instance_frame_count, index).v0_s32();
        call(rdram, ctx, by_address::draw_segmented_effect, owner, load_u32(rdram, draw::draw_progress), frames);
        // Asks for mode 4 again because the effect call may have left another one set.
        set_mode(rdram, ctx, 4);
    }
    if ((flags & flag_mesh) != 0) {
        set_mode(rdram, ctx, 4);
        // Needed even though mode 4 turns lighting on: when mode 4 was already current,
        // set_render_mode returns early and the flag would keep the value stored above.
        store_s32(rdram, draw::lighting_flag, 1);
    }
    // Mode 6 is asked for a second time because the mode 4, 2 and 1 tests, the segmented effect
    // and the mesh case may have replaced it. With this bit set, mode 6 therefore wins over all of
    // them.
    if ((flags & flag_mode6) != 0) {
        set_mode(rdram, ctx, 6);
        store_s32(rdram, draw::lighting_flag, 1);
    }
    store_s32(rdram, draw::draw_progress, 0);

    // The fading instances: effect subtypes 25 and 26 of fading owners, and kind 103.
    bool fading = kind == kind_fading;
    // The owner test comes first so that the byte is not read through a marker value. The class
    // and type are looked up only when the byte matches.
    if (has_owner(owner) && load_u8(rdram, owner + objects::object_record::animation) == fading_owner) {
        const Subtype subtype = owner_subtype(rdram, owner);
        fading = fading || (subtype.family == 0 && (subtype.type == 25 || subtype.type == 26));
    }
    if (fading) {
        const auto index = static_cast<std::uint32_t>(record - draw::render_instances) / scene_instance::size;
        const std::int32_t n = call(rdram, ctx, instance_frame_count, index).v0_s32();
        const std::int32_t f = load_s16(rdram, record + scene_instance::frame);
        // The switch to mode 1 stores an alpha of 160 and lighting 0, so it has to come before the
        // computed alpha is written.
        set_mode(rdram, ctx, 1);
        // Alpha falls linearly as the frame number f approaches the frame count n, while progress
        // rises twice as fast and stops at 256. With n = 20 and f = 5, alpha is 255 x 15 / 20 =
        // 191 and progress 256 x 10 / 20 = 128; at f = 10 they are 127 and 256.
        store_s32(rdram, draw::alpha_level, div_s32(mul32(255, sub32(n, f)), n).quotient);
        store_s32(rdram, draw::draw_progress, div_s32(mul32(256, std::min(mul32(2, f), n)), n).quotient);
        store_s32(rdram, draw::draw_fade_state, 0);
        // The instance's frame number now drives the fade, so the model itself is held at frame 1.
        store_s32(rdram, draw::draw_frame, 1);
        store_s32(rdram, draw::lighting_flag, 0);
    }

    if (kind == kind_ray) {
        if (!has_owner(owner)) {
            // A false result makes draw_scene go straight to the next instance: draw_instance is
            // skipped, and with it the fading of the flash colour.
            return false;
        }
        const Subtype subtype = owner_subtype(rdram, owner);
        // Types 25 to 28 of class 0 stay on the model path as a still frame in mode 18. Other
        // owners get the coloured cross below, which is the whole drawing for that instance.
        if (subtype.family == 0 && subtype.type >= 25 && subtype.type <= 28) {
            store_s32(rdram, draw::draw_frame, 1);
            set_mode(rdram, ctx, 18);
        } else {
            set_mode(rdram, ctx, 2);
            // The table has three bytes per type, red, green and blue: type 4 starts at offset 12.
            const std::uint32_t colour = draw::ray_colour_table + 3 * subtype.type;
            call(rdram, ctx, by_address::effect_set_color, load_u8(rdram, colour), load_u8(rdram, colour + 1), load_u8(rdram, colour + 2));
            const std::uint32_t position = record + scene_instance::integer_position;
            // The age is the game time elapsed since the owner's stamp; it goes to the cross
            // routine together with the full duration of 300.
            const std::int32_t age = sub32(load_s32(rdram, clock::game_time), load_s32(rdram, owner + objects::object_record::stamp));
            GuestStackFrame frame(rdram, ctx, 0, 1);
            frame.call(by_address::draw_ray_cross, load_u32(rdram, position), load_u32(rdram, position + 4), load_u32(rdram, position + 8),
                age, ray_duration);
            return false;
        }
    }

    if ((flags & flag_textured) != 0) {
        // With -1 in the mode word the next request cannot match, so the textured state is emitted
        // again for each such instance. Mode 18's reset on leaving is bypassed as well, but modes
        // 14 and 16 both run texture_state_begin, which turns alpha compare off itself.
        store_s32(rdram, draw::render_mode_current, -1);
        routine = address_of::draw_cb_model_textured;
        // The flag read here is what the steps above left. Flags 0x0840 without other changes give
        // lighting 1 and mode 14; 0x0800 gives 0 and mode 16.
        set_mode(rdram, ctx, load_s32(rdram, draw::lighting_flag) == 0 ? 16 : 14);
    }
    if (load_u8(rdram, record + scene_instance::glyph_code) != 0) {
        routine = address_of::draw_cb_glyph;
        set_mode(rdram, ctx, 24);
    }
    store_s32(rdram, draw::current_light_index, -1);
    return true;
}

// The common part: draw context, resources, flash colour, the routine.
void draw_instance(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t index, std::uint32_t routine) {
    namespace draw = rendering;
    // This runs for both paths: instances with an owner routine arrive without the model
    // preparation, so the draw context words are filled in here for either.
    const std::uint32_t record = instance_record(index);
    const std::uint32_t owner = load_u32(rdram, record + scene_instance::owner);
    const std::uint32_t definition = load_u32(rdram, record + scene_instance::definition);
    const std::int32_t model_id = load_s16(rdram, definition + definition_model_id);
    const std::int32_t anim_id = animation_id_of(rdram, definition, load_u8(rdram, record + scene_instance::animation));
    const std::int32_t bank_id = load_s16(rdram, definition + definition_texture_bank_id);
    store_s32(rdram, draw::draw_model_id, model_id);
    store_s32(rdram, draw::draw_anim_id, anim_id);
    store_s32(rdram, draw::draw_texture_bank_id, bank_id);
    store_u32(rdram, draw::draw_texture_data,
        load_u32(rdram, models::texture_bank::at(static_cast<std::uint32_t>(bank_id)) + models::texture_bank::data));
    // The model, animation and texture bank are requested before any drawing, so the pose pass and
    // the draw routine come after the request.
    call(rdram, ctx, by_address::resource_get, model_id, anim_id, bank_id);

    // Visibility is read again because preparation may have run in between. An instance hidden by
    // now is not drawn, yet its flash colour still fades below.
    if (load_u8(rdram, record + scene_instance::visibility) != 0) {
        // A non-zero flash colour switches to mode 17 with alpha 255, which would undo the
        // translucent mode and computed alpha of a fading instance, so owners with the fading byte
        // are left out.
        if (!(has_owner(owner) && load_u8(rdram, owner + objects::object_record::animation) == fading_owner)) {
            const std::uint32_t flash = record + scene_instance::flash_colour;
            call(rdram, ctx, dl_flash_color, load_s16(rdram, flash), load_s16(rdram, flash + 2), load_s16(rdram, flash + 4));
        }
        if (load_u8(rdram, record + scene_instance::sequence_mode) != 0) {
            // Both -1 and 255 count as no animation here; the position setters are then not
            // called.
            if (anim_id != -1 && anim_id != 255) {
                for (translated_func* setter : {instance_set_pos_x, instance_set_pos_y, instance_set_pos_z}) {
                    call(rdram, ctx, setter, index, 0u);
                }
            }
        } else if (record == load_u32(rdram, draw::tracked_instance) && load_s32(rdram, players::aim_angle_word) != -1) {
            // The tracked instance with an aim angle other than -1 is drawn from the merged pose.
            // That pose has a single frame, which is why the animation id is replaced and the
            // frame set to 0 once the real values have been handed to pose_pass.
            call(rdram, ctx, pose_pass, anim_id, load_u32(rdram, draw::draw_frame));
            store_s32(rdram, draw::draw_anim_id, static_cast<std::int32_t>(draw::posed_animation));
            store_s32(rdram, draw::draw_frame, 0);
        }
        korvalis::rendering::call_draw_routine(rdram, ctx, routine, record);
    }
    age_flash(rdram, record);
}

// A model callback: the model routine with the instance's transform block,
// the draw context's animation, frame and model, and lighting_flag.
void model_callback(std::uint8_t* rdram, cpu_context* ctx, translated_func* routine) {
    namespace draw = rendering;
    // Five arguments are passed, so the frame reserves one stack word for the lighting flag.
    GuestStackFrame frame(rdram, ctx, 0, 1);
    const auto result = frame.call(routine, a1(ctx) + scene_instance::integer_block, load_u32(rdram, draw::draw_anim_id),
        load_u32(rdram, draw::draw_frame), load_u32(rdram, draw::draw_model_id), load_u32(rdram, draw::lighting_flag));
    ret_u32(ctx, result.v0_u32());
}

// Publishes the instance's auxiliary word as the shared vertex base. The callbacks that use it
// call it before model_callback, so the model routine finds this instance's value and not the
// previous one's.
void set_vertex_base(std::uint8_t* rdram, cpu_context* ctx) {
    store_u32(rdram, rendering::instance_vertex_base, load_u32(rdram, a1(ctx) + scene_instance::auxiliary));
}

} // namespace

// draw_scene_entry(): the frame's scene pass.
TALVEX_ROUTINE(draw_scene_entry) {
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, draw_scene);
}

// draw_scene_stub(): empty; called once per pass.
TALVEX_ROUTINE(draw_scene_stub) {
    (void)rdram;
    (void)ctx;
}

// draw_scene(): the floor, then instances 1-299 in order.
TALVEX_ROUTINE(draw_scene) {
    namespace draw = rendering;
    GuestStackFrame frame(rdram, ctx, 0);
    first_person_update(rdram);
    // Without a tracked object the tracked instance word is left as it was; render_level_setup
    // clears both. The lookup is repeated every pass, so a changed instance number on the object
    // is followed.
    if (const std::uint32_t tracked = load_u32(rdram, draw::tracked_object); tracked != 0) {
        const auto index = static_cast<std::uint32_t>(load_s16(rdram, tracked + objects::object_record::instance));
        store_u32(rdram, draw::tracked_instance, instance_record(index));
    }
    call(rdram, ctx, camera_build_view_matrix);
    // Copies the nine words of the rotation matrix, after the build call so that the copy belongs
    // to this pass's view.
    for (std::uint32_t k = 0; k < 9; ++k) {
        store_u32(rdram, camera::view_rotation_copy + 4 * k, load_u32(rdram, camera::view_rotation_matrix + 4 * k));
    }
    call(rdram, ctx, draw_scene_stub);
    call(rdram, ctx, scene_floor_pass);
    store_u32(rdram, draw::drawn_size_total, 0);

    for (std::uint32_t index = 1; index < draw::render_instance_slots; ++index) {
        const std::uint32_t record = instance_record(index);
        // A non-zero entry in the free table marks a slot that is not in use; its record is then
        // not examined further.
        if (load_u32(rdram, draw::instance_free_table + 4 * index) != 0 || load_u8(rdram, record + scene_instance::visibility) == 0) {
            continue;
        }
        // Runs before the first-person test, so it is also called for an instance that is then
        // left out as hidden.
        two_player_restore_aim(rdram, static_cast<std::int32_t>(index));
        if (first_person_is_hidden_object(static_cast<std::int32_t>(index))) {
            continue;
        }
        // Counted before the preparation, so rays that end there are included. The counter is not
        // reset in this routine.
        store_s32(rdram, draw::instances_drawn, add32(load_s32(rdram, draw::instances_drawn), 1));
        // These are defaults for each instance: the fading case changes the fade state to 0, and
        // several render kinds replace the frame with 1. Without the stores, values from the
        // previous instance would carry over.
        store_s32(rdram, draw::draw_fade_state, -1);
        store_s32(rdram, draw::draw_frame, load_s16(rdram, record + scene_instance::frame));
        // A result of 0 means that no routine was chosen, and the instance takes the model path.
        // Otherwise the preparation is skipped and the render mode stays as the last instance left
        // it, unless a flash colour changes it.
        std::uint32_t routine = korvalis::rendering::choose_draw_routine(rdram, record, 0);
        if (routine == 0) {
            routine = address_of::draw_cb_model;
            if (!prepare_model_path(rdram, ctx, record, routine)) {
                continue;
            }
        }
        draw_instance(rdram, ctx, index, routine);
    }
}

// scene_floor_pass(): the round or square floor while the floor pass is on;
// v0 = 1 when drawn.
TALVEX_ROUTINE(scene_floor_pass) {
    if (load_u32(rdram, flow::scene_pass_flag_word) == 0) {
        ret_s32(ctx, 0);
        return;
    }
    GuestStackFrame frame(rdram, ctx, 0);
    // The wave's round-arena word (the arena-wall pass reads it too).
    call(rdram, ctx, load_u32(rdram, objects::arena_corner_cut) != 0 ? draw_floor_disc : draw_floor_grid);
    ret_s32(ctx, 1);
}

// pose_pass(anim, frame): animation 254, one frame: the upper parts from the
// aim animation's sector of the tracked angles, the rest from `anim` at
// `frame`, and anim's root translations.
TALVEX_ROUTINE(pose_pass) {
    namespace resource = models::anim_resource;
    const std::uint32_t anim = a0(ctx);
    const std::uint32_t frame_index = a1(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    const std::uint32_t aim_record = load_u32(rdram, rendering::aim_animation_record_word);
    const std::int32_t aim = load_s16(rdram, aim_record + rendering::aim_animation_field);
    // Asks for the aim animation alone, with -1 for model and texture bank, before its pose data
    // address is read below.
    call(rdram, ctx, by_address::resource_get, -1, aim, -1);

    const std::uint32_t anim_record = resource::at(anim);
    const std::uint32_t aim_resource = resource::at(static_cast<std::uint32_t>(aim));
    const std::uint32_t parts = load_u32(rdram, anim_record + resource::parts_per_frame);
    // Angles have 4096 steps to a turn; the masked difference divided by 512 gives a sector from 0
    // to 7. The mask also handles wrap-around: aim 0x100 with heading 0xF00 gives 0x200, sector 1.
    const std::uint32_t sector =
        ((load_u32(rdram, players::aim_angle_word) - load_u32(rdram, players::tracked_heading_word)) & 0xFFFu) >> 9;
    const std::uint32_t pose_data = load_u32(rdram, anim_record + resource::pose_data);
    const std::uint32_t entry = models::pose_entry_size;
    // Frames lie one after another, each with one entry per part, so a frame starts at entry size
    // x parts x frame. The aim animation holds its sectors ten frames apart: sector 3 reads frame
    // 30.
    call(rdram, ctx, pose_merge_upper, parts, rendering::pose_buffer, pose_data + entry * parts * frame_index,
        load_u32(rdram, aim_resource + resource::pose_data) +
            entry * load_u32(rdram, aim_resource + resource::parts_per_frame) * 10 * sector);

    // The root translations follow the last frame's entries. They are copied to just behind the
    // single merged frame, which is where the same calculation finds them for a resource with a
    // frame count of 1.
    const std::uint32_t roots = pose_data + entry * parts * load_u32(rdram, anim_record + resource::frame_count);
    for (std::uint32_t k = 0; k < 2 * parts; ++k) {
        store_u32(rdram, rendering::pose_buffer + entry * parts + 4 * k, load_u32(rdram, roots + 4 * k));
    }
    // Fills in the resource record of the posed animation and marks it loaded, so that the draw
    // routines can use the merged pose through an ordinary animation id. Each call overwrites the
    // same buffer, so a pose holds only until the next pose_pass.
    const std::uint32_t posed = resource::at(rendering::posed_animation);
    store_u32(rdram, posed + resource::pose_data, rendering::pose_buffer);
    store_u32(rdram, posed + resource::parts_per_frame, parts);
    store_u32(rdram, posed + resource::frame_count, 1);
    store_u8(rdram, posed + resource::loaded, 1);
    store_u8(rdram, posed + resource::loaded + 1, 1);
}

// draw_cb_glyph(owner, instance): the glyph in its colour-table colour, on
// the screen plane on the listed front-end screens or for owner 1.
TALVEX_ROUTINE(draw_cb_glyph) {
    const std::uint32_t owner = a0(ctx);
    const std::uint32_t record = a1(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    // Table entries are four bytes apart, and the first three are passed as the colour.
    const std::uint32_t colour = rendering::colour_table + 4 * load_u8(rdram, record + scene_instance::glyph_colour);
    call(rdram, ctx, by_address::hud_text_set_gradient, load_u8(rdram, colour), load_u8(rdram, colour + 1), load_u8(rdram, colour + 2));
    const std::uint32_t screen = load_u32(rdram, flow::current_menu_screen);
    const std::uint32_t* others = rendering::screen_plane_glyph_screens;
    const std::uint32_t screens[] = {flow::single_pad_screens[0], flow::single_pad_screens[1], others[0], others[1], flow::overwrite_screen,
        flow::pak_no_controller_screen, others[2], others[3], flow::write_no_note_screen, flow::write_failed_screen,
        flow::pak_changed_screen, flow::save_no_pak_screens[0], flow::save_no_pak_screens[1], others[4]};
    // An owner word of 1 is a marker, compared as a value and not followed as an address.
    const bool screen_plane = owner == 1 || std::ranges::find(screens, screen) != std::end(screens);
    const auto result = call(rdram, ctx, by_address::scene_draw_glyph, record + scene_instance::integer_block,
        load_u8(rdram, record + scene_instance::glyph_code), screen_plane ? 1u : 0u);
    ret_u32(ctx, result.v0_u32());
}

// mark_list_unused(list): marks each value of the zero-terminated word list
// in the 256 bytes and traces it (no caller in the game). Values outside
// 0-255 are traced but not marked, so nothing past the bytes is written.
TALVEX_ROUTINE(mark_list_unused) {
    GuestStackFrame frame(rdram, ctx, 0);
    for (std::uint32_t k = 0; k < unused_list_bytes; ++k) {
        store_u8(rdram, rendering::unused_list_marks + k, 0);
    }
    for (std::uint32_t at = a0(ctx);; at += 4) {
        const std::uint32_t v = load_u32(rdram, at);
        // Zero ends the list, so it can never be marked itself and mark byte 0 stays clear.
        if (v == 0) {
            break;
        }
        if (v < unused_list_bytes) {
            store_u8(rdram, rendering::unused_list_marks + v, 1);
        }
        call(rdram, ctx, by_address::debug_print, rendering::unused_list_format, v);
    }
}

// The model callbacks: each calls its model routine for the instance.
TALVEX_ROUTINE(draw_cb_model) {
    model_callback(rdram, ctx, draw_model);
}
// Behaves exactly like draw_cb_model but is a routine of its own, so a change to one of them does
// not reach the other.
TALVEX_ROUTINE(draw_cb_model_b) {
    model_callback(rdram, ctx, draw_model);
}
TALVEX_ROUTINE(draw_cb_model_textured) {
    model_callback(rdram, ctx, draw_model_textured);
}
TALVEX_ROUTINE(draw_cb_model_mesh) {
    model_callback(rdram, ctx, draw_model_mesh);
}
TALVEX_ROUTINE(draw_cb_model_build_cached) {
    // The vertex base must be stored before the build routine is called.
    set_vertex_base(rdram, ctx);
    model_callback(rdram, ctx, model_build_cached);
}
// Unlike the other cached callbacks, this one leaves the shared vertex base untouched.
TALVEX_ROUTINE(draw_cb_model_mesh_cached) {
    model_callback(rdram, ctx, draw_model_mesh_cached);
}
TALVEX_ROUTINE(draw_cb_model_cached_posed) {
    set_vertex_base(rdram, ctx);
    model_callback(rdram, ctx, draw_model_cached_posed);
}
TALVEX_ROUTINE(draw_cb_model_cached) {
    set_vertex_base(rdram, ctx);
    model_callback(rdram, ctx, draw_model_cached);
}
