// Segment histories of the class-3 chasers and their ring bodies: a chaser
// appends its render position and heading to a ring of 16 entries every
// frame it moves, and the scene pass draws up to eight rings at every second
// of the last sixteen entries, shrinking towards the tail and over the death
// animation.
//
// Ownership: a chaser owns at most one buffer and no buffer has two owners.
// The chaser's word owned_buffer holds the buffer's number + 1, so 0 (what
// object_create leaves) means none: a chaser made directly by a wave group,
// or one refused because all 20 buffers were in use, records, draws and
// frees nothing.
#include "behaviour_steps.h"

#include "translated/game/camera.h"
#include "translated/game/objects.h"
#include "translated/game/rendering.h"

using namespace talvex;
using namespace korvalis::game::objects;
using namespace korvalis::behaviours;
namespace by_address = korvalis::by_address;
namespace history = korvalis::game::objects::segment_history;
namespace transform_block = korvalis::game::rendering::transform_block;

namespace {

constexpr std::int32_t segment_render_units = 1400;
constexpr std::int32_t segment_full_ring = 16;
// The guest frame of draw_segmented_effect: the ring's transform block
// (translation at its end) and the view-space vector beside it.
constexpr std::uint32_t segment_vector_at = transform_block::translation + 12;
constexpr std::uint32_t segment_frame_size = segment_vector_at + 12;

std::uint32_t segment_in_use_byte(std::uint32_t k) {
    return history::in_use_bytes + k;
}
std::uint32_t segment_buffer(std::uint32_t k) {
    return history::buffers + history::buffer_size * k;
}

// The buffer number the chaser owns, or -1 for none (also for a word out of
// range, or a buffer whose in-use byte another release has cleared).
std::int32_t owned_segment_buffer(std::uint8_t* rdram, std::uint32_t object) {
    const std::uint32_t word = load_u32(rdram, object + history::owned_buffer);
    if (word == 0 || word > history::buffer_count) {
        return -1;
    }
    const std::uint32_t k = word - 1;
    return load_u8(rdram, segment_in_use_byte(k)) != 0 ? static_cast<std::int32_t>(k) : -1;
}

// trunc(world x 1400 / K) x 12.
std::int32_t segment_render_coordinate(std::uint8_t* rdram, std::int32_t world) {
    const float k = load_f32(rdram, effect_scale_divisor);
    return mul32(trunc_f32_s32(static_cast<float>(world) * static_cast<float>(segment_render_units) / k), 12);
}

} // namespace

// segment_history_attach(object): the lowest free buffer becomes the
// chaser's own; with all 20 in use the chaser gets none.
TALVEX_ROUTINE(segment_history_attach) {
    const std::uint32_t object = a0(ctx);
    store_u32(rdram, object + history::entry_count, 0);
    store_u32(rdram, object + history::owned_buffer, 0);
    for (std::uint32_t k = 0; k < history::buffer_count; ++k) {
        if (load_u8(rdram, segment_in_use_byte(k)) == 0) {
            store_u8(rdram, segment_in_use_byte(k), 1);
            store_u32(rdram, object + history::owned_buffer, k + 1);
            return;
        }
    }
}

// segment_history_record(object): appends the chaser's render position and
// heading to its ring.
TALVEX_ROUTINE(segment_history_record) {
    const std::uint32_t object = a0(ctx);
    const std::int32_t k = owned_segment_buffer(rdram, object);
    if (k < 0) {
        return;
    }
    const std::int32_t n = load_s32(rdram, object + history::entry_count);
    const std::uint32_t entry = segment_buffer(static_cast<std::uint32_t>(k)) + history::entry_size * static_cast<std::uint32_t>(n & 15);
    store_u32(rdram, entry, segment_render_coordinate(rdram, load_s32(rdram, object + object_record::pos_x)));
    store_u32(rdram, entry + 4, segment_render_coordinate(rdram, load_s32(rdram, object + object_record::pos_z)));
    store_u32(rdram, entry + 8, segment_render_coordinate(rdram, load_s32(rdram, object + object_record::pos_y)));
    store_u32(rdram, entry + 12, static_cast<std::int32_t>(load_s16(rdram, object + object_record::heading)));
    store_u32(rdram, object + history::entry_count, add32(n, 1));
}

// segment_history_release(object): frees the chaser's buffer, if it owns one.
TALVEX_ROUTINE(segment_history_release) {
    const std::uint32_t object = a0(ctx);
    const std::int32_t k = owned_segment_buffer(rdram, object);
    if (k >= 0) {
        store_u8(rdram, segment_in_use_byte(static_cast<std::uint32_t>(k)), 0);
    }
    store_u32(rdram, object + history::owned_buffer, 0);
}

// draw_segmented_effect(owner, current frame, frame count): the rings of the
// chaser's body, newest first, each placed at its entry's view-space position
// and turned to its recorded heading. The ring routine checks and books the
// vertex budget itself.
TALVEX_ROUTINE(draw_segmented_effect) {
    const std::uint32_t object = a0(ctx);
    const std::int32_t frame_now = static_cast<std::int32_t>(a1(ctx));
    const std::int32_t frame_count = static_cast<std::int32_t>(a2(ctx));
    const std::int32_t k = owned_segment_buffer(rdram, object);
    if (k < 0) {
        return;
    }
    GuestStackFrame frame(rdram, ctx, segment_frame_size);
    call(rdram, ctx, by_address::set_render_mode, 1);
    const std::uint32_t colour =
        history::colour_table + 3 * static_cast<std::uint32_t>(static_cast<std::int32_t>(definition_index(rdram, object)) - 4);
    call(rdram, ctx, by_address::effect_set_color, load_u8(rdram, colour), load_u8(rdram, colour + 1), load_u8(rdram, colour + 2));

    std::int32_t size = segment_full_ring;
    if (animation_of(rdram, object) == 1 && frame_count != 0) {
        size = div_s32(mul32(segment_full_ring, sub32(frame_count, frame_now)), frame_count).quotient;
    }
    const std::uint32_t buffer = segment_buffer(static_cast<std::uint32_t>(k));
    const std::uint32_t block = frame.data();
    const std::uint32_t vector = block + segment_vector_at;
    for (std::int32_t i = sub32(load_s32(rdram, object + history::entry_count), 1);
         i >= 0 && i > sub32(load_s32(rdram, object + history::entry_count), 16); i = sub32(i, 2)) {
        const std::uint32_t entry = buffer + history::entry_size * static_cast<std::uint32_t>(i & 15);
        for (std::uint32_t axis = 0; axis < 3; ++axis) {
            const std::int32_t d = sub32(load_s32(rdram, entry + 4 * axis), load_s32(rdram, camera_reference_point + 4 * axis));
            store_u32(rdram, vector + 4 * axis, d >> 1);
        }
        call(rdram, ctx, by_address::mtx3_mul_vec, block + transform_block::translation, korvalis::game::camera::view_rotation_matrix,
            vector);
        call(rdram, ctx, by_address::dl_load_model_matrix, block, korvalis::game::camera::view_rotation_matrix);
        call(rdram, ctx, by_address::draw_trail_segment, load_s32(rdram, entry + 12), size);
        size = size > 0 ? size - 1 : 0;
    }
}
