// Objects drawn as one animated 32 x 32 sprite frame (shots, pick-ups and
// similar): the object's definition picks its entry of sprite_anim_table,
// whose frame, scale, alpha and height are straight lines over the object's
// clock (+0x4C); the quad faces the camera or lies flat in the world. And
// draw_sprite_frame, one given frame of a sheet with the game palette, which
// no game code calls.
//
// A frame before the sheet's start (a negative frame number) draws frame 0;
// the texture bank records no frame count, so frames past the end are drawn
// as computed.
#include "display_list.h"
#include "effect_geometry.h"

#include "translated/game/definitions.h"
#include "translated/game/models.h"
#include "translated/game/objects.h"
#include "translated/game/palette.h"

using namespace talvex;
using namespace korvalis::game;
namespace dl = korvalis::dl;
namespace fx = korvalis::rendering::effects;
namespace by_address = korvalis::by_address;
namespace object_record = objects::object_record;
namespace sprite_entry = rendering::sprite_anim_entry;

namespace {

constexpr std::uint32_t object_sprite_mode = 15;

// Pipe sync, bilinear filtering, tile level of detail, perspective correction.
void sprite_texture_state(std::uint8_t* rdram) {
    dl::emit_all(rdram, {{0xE7000000u, 0}, {0xBA000C02u, 0x00002000u}, {0xBA001001u, 0}, {0xBA001301u, 0x00080000u}});
}

// base + rate x t / 256: the product as a 32-bit word, the division toward zero.
std::int32_t line_at(std::uint8_t* rdram, std::uint32_t entry_address, std::uint32_t base, std::int32_t t) {
    const std::int32_t rate = load_s32(rdram, entry_address + base + 4);
    return add32(load_s32(rdram, entry_address + base), div_s32(mul32(rate, t), 256).quotient);
}

// The first entry serving `definition`, else entry 0.
std::uint32_t find_entry(std::uint8_t* rdram, std::uint32_t definition) {
    for (std::uint32_t i = 0; i < sprite_entry::count; ++i) {
        if (load_u32(rdram, sprite_entry::at(i) + sprite_entry::definition) == definition) {
            return sprite_entry::at(i);
        }
    }
    return sprite_entry::at(0);
}

// Frame `frame` of texture bank `bank`'s sheet.
std::uint32_t frame_image(std::uint8_t* rdram, std::int32_t bank, std::int32_t frame) {
    const std::uint32_t sheet = load_u32(rdram, models::texture_bank::at(static_cast<std::uint32_t>(bank)) + models::texture_bank::data);
    return sheet + rendering::sprite_frame_bytes * static_cast<std::uint32_t>(frame < 0 ? 0 : frame);
}

} // namespace

// draw_object_sprite(object, instance): the object's current sprite frame
// at its instance, raised by the entry's height; v0 = 0.
TALVEX_ROUTINE(draw_object_sprite) {
    namespace ri = rendering::render_instance;
    const std::uint32_t o = a0(ctx);
    GuestStackFrame frame(rdram, ctx, fx::vector_bytes + fx::matrix_bytes);
    const std::uint32_t vector = frame.data();
    const std::uint32_t identity = vector + fx::vector_bytes;
    const std::uint32_t definition = load_u32(rdram, o + object_record::definition);
    const std::uint32_t e = find_entry(rdram, definition);
    const std::int32_t t = load_s32(rdram, o + object_record::private_4c);
    const std::int32_t sprite_frame = line_at(rdram, e, sprite_entry::frame_base, t);
    call(rdram, ctx, set_render_mode, object_sprite_mode);
    sprite_texture_state(rdram);
    call(rdram, ctx, dl_load_tlut, load_u32(rdram, e + sprite_entry::palette));

    const std::uint32_t record =
        ri::at(static_cast<std::uint32_t>(static_cast<std::int32_t>(load_s16(rdram, o + object_record::instance))));
    const std::uint32_t p = record + ri::integer_position;
    const std::int32_t raised = add32(load_s32(rdram, p + 4), mul32(12, load_s32(rdram, e + sprite_entry::height)));
    fx::view_translation(rdram, ctx, record + ri::view_position, vector, load_s32(rdram, p), raised, load_s32(rdram, p + 8));
    call(rdram, ctx, set_alpha_level, line_at(rdram, e, sprite_entry::alpha_base, t));
    const std::int32_t scale = sra32(line_at(rdram, e, sprite_entry::scale_base, t), 4);
    for (std::uint32_t k = 0; k < 3; ++k) {
        store_u32(rdram, record + ri::integer_scale + 4 * k, static_cast<std::uint32_t>(scale));
    }
    const std::uint32_t image = frame_image(rdram, load_s16(rdram, definition + definitions::record::kind2_slot), sprite_frame);
    if (load_u32(rdram, e + sprite_entry::flat) != 0) {
        call(rdram, ctx, dl_load_object_matrix, record + ri::integer_block, camera::view_rotation_matrix);
        call(rdram, ctx, dl_sprite_quad_ci_b, image);
    } else {
        call(rdram, ctx, by_address::mtx3_identity, identity);
        call(rdram, ctx, dl_load_object_matrix, record + ri::integer_block, identity);
        call(rdram, ctx, dl_sprite_quad_ci_a, image);
    }
    ret_u32(ctx, 0);
}

// draw_sprite_frame(bank, frame, half size): that frame with the game
// palette under the current matrix; v0 = 0.
TALVEX_ROUTINE(draw_sprite_frame) {
    const auto bank = static_cast<std::int32_t>(a0(ctx));
    const auto sprite_frame = static_cast<std::int32_t>(a1(ctx));
    const std::uint32_t half = a2(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, set_render_mode, object_sprite_mode);
    sprite_texture_state(rdram);
    call(rdram, ctx, dl_load_tlut, palette::packed_palette);
    call(rdram, ctx, dl_sprite_quad_ci_c, frame_image(rdram, bank, sprite_frame), half);
    ret_u32(ctx, 0);
}
