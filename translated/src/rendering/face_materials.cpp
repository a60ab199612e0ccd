// Face materials: before a model face's vertices are emitted, these bring
// the list's light, texture, palette, combiner and (lit) surface mode in line
// with the face, through small caches so that faces sharing a state append
// nothing. Also the draw of small models whose faces share one vertex load,
// and the once-a-frame reset of the caches.
#include "display_list.h"
#include "rendering/vertex_pool.h"

#include "translated/game/models.h"
#include "translated/game/palette.h"
#include "translated/game/rendering.h"
#include "translated/game/routines.h"

#include "talvex/translated.h"

using namespace talvex;
using namespace korvalis::game;
namespace dl = korvalis::dl;
namespace pool = korvalis::rendering::pool;
namespace face = korvalis::game::models::model_face;

namespace {

constexpr dl::Command material_pipe_sync {0xE7000000u, 0};
constexpr dl::Command material_shade_only_combine {0xFCFFFFFFu, 0xFFFE793Cu};
constexpr dl::Command material_texel_combine {0xFCFFFFFFu, 0xFFFCF87Cu};
constexpr dl::Command material_lit_texel_combine {0xFC127E24u, 0xFFFFF9FCu};
constexpr dl::Command material_texgen_off {0xB6000000u, 0x00040000u};
constexpr dl::Command material_translucent_lit_surface {0xB900031Du, 0x005049D8u};
constexpr dl::Command material_opaque_lit_surface {0xB900031Du, 0x00552078u};
constexpr std::uint32_t material_light_one_load = 0x03860010u;
constexpr std::int32_t material_translucent_light = 254;
constexpr std::uint32_t material_translucent_alpha = 192;
constexpr std::uint32_t material_texture_bytes = 1024;

std::int32_t material_word_s32(std::uint8_t* rdram, std::uint32_t address) {
    return load_s32(rdram, address);
}

// Face byte +0 = the top byte of its first corner word.
std::uint32_t material_note_face_light(std::uint8_t* rdram, std::uint32_t f) {
    const std::uint32_t light = load_u32(rdram, f + face::colours) >> 24;
    store_u8(rdram, f + face::colour, static_cast<std::uint8_t>(light));
    return light;
}

// Light record k into light 1, unless it is the one loaded.
void material_load_light_record(std::uint8_t* rdram, std::int32_t k) {
    if (k == material_word_s32(rdram, rendering::current_light_index)) {
        return;
    }
    store_u32(rdram, rendering::current_light_index, static_cast<std::uint32_t>(k));
    dl::emit(rdram, material_light_one_load, rendering::light_records + rendering::light_record_size * static_cast<std::uint32_t>(k));
}

// Triangle word of vertex slots (a, b, c), indices doubled.
constexpr std::uint32_t material_slots_word(std::int32_t a, std::int32_t b, std::int32_t c) {
    return (static_cast<std::uint32_t>(2 * a) & 0xFFu) << 16 | (static_cast<std::uint32_t>(2 * b) & 0xFFu) << 8 |
        (static_cast<std::uint32_t>(2 * c) & 0xFFu);
}

} // namespace

// face_set_material(face): the unlit face's texture, palette and combiner.
TALVEX_ROUTINE(face_set_material) {
    const std::uint32_t f = a0(ctx);
    material_note_face_light(rdram, f);
    const std::uint32_t t = load_u8(rdram, f + face::texture);
    const bool combined = load_u32(rdram, rendering::textured_combine_flag) != 0;
    if (t == face::untextured) {
        store_u32(rdram, rendering::current_texture_index, t);
        if (combined) {
            store_u32(rdram, rendering::textured_combine_flag, 0);
            dl::emit(rdram, material_shade_only_combine.w0, material_shade_only_combine.w1);
        }
        return;
    }
    GuestStackFrame frame(rdram, ctx, 0);
    store_u32(rdram, rendering::current_texture_index, t);
    store_u8(rdram, f + face::colour, material_translucent_light);
    store_u32(rdram, f + face::colours, 0xFFFFFFFFu);
    store_u8(rdram, rendering::uv_corner_pattern, load_u8(rdram, f + face::selector));
    if (material_word_s32(rdram, rendering::loaded_texture_index) != static_cast<std::int32_t>(t)) {
        store_u32(rdram, rendering::loaded_texture_index, t);
        call(rdram, ctx, dl_load_texture_ci, load_u32(rdram, rendering::draw_texture_data) + material_texture_bytes * t);
    }
    call(rdram, ctx, dl_load_tlut, palette::packed_palette);
    if (!combined) {
        dl::emit(rdram, material_texel_combine.w0, material_texel_combine.w1);
        store_u32(rdram, rendering::textured_combine_flag, 1);
    }
}

// face_set_lit_material(face): the lit face's combiner, texture and surface
// (opaque, or translucent with light record 1 for light index 254).
TALVEX_ROUTINE(face_set_lit_material) {
    const std::uint32_t f = a0(ctx);
    material_note_face_light(rdram, f);
    GuestStackFrame frame(rdram, ctx, 0);
    dl::emit_all(rdram, {material_lit_texel_combine, material_texgen_off});
    const std::uint32_t t = load_u8(rdram, f + face::texture);
    if (t == face::untextured) {
        store_u32(rdram, rendering::current_texture_index, t);
        if (load_u32(rdram, rendering::textured_combine_flag) != 0) {
            store_u32(rdram, rendering::textured_combine_flag, 0);
            dl::emit_all(rdram, {material_pipe_sync, material_shade_only_combine});
        }
    } else {
        store_u32(rdram, rendering::current_texture_index, t);
        store_u8(rdram, rendering::uv_corner_pattern, load_u8(rdram, f + face::selector));
        if (material_word_s32(rdram, rendering::loaded_texture_index) != static_cast<std::int32_t>(t)) {
            store_u32(rdram, rendering::loaded_texture_index, t);
            call(rdram, ctx, dl_load_texture_ci, load_u32(rdram, rendering::draw_texture_data) + material_texture_bytes * t);
            call(rdram, ctx, dl_load_tlut, palette::packed_palette);
        }
        if (load_u32(rdram, rendering::textured_combine_flag) == 0) {
            call(rdram, ctx, texture_state_begin);
            dl::emit_all(rdram, {material_lit_texel_combine, material_texgen_off});
            store_u32(rdram, rendering::textured_combine_flag, 1);
        }
    }
    const std::int32_t c = load_u8(rdram, f + face::colour);
    if (c == material_word_s32(rdram, rendering::current_light_index)) {
        return;
    }
    store_u32(rdram, rendering::current_light_index, static_cast<std::uint32_t>(c));
    if (c == material_translucent_light) {
        dl::emit_all(rdram, {material_pipe_sync, material_translucent_lit_surface});
        store_u32(rdram, rendering::alpha_level, material_translucent_alpha);
        dl::emit(rdram, material_light_one_load, rendering::light_records + rendering::light_record_size);
    } else {
        dl::emit_all(rdram,
            {material_pipe_sync, material_opaque_lit_surface,
                {material_light_one_load, rendering::light_records + rendering::light_record_size * static_cast<std::uint32_t>(c)}});
    }
}

// face_load_light(face): face byte +0 = its light index, loaded into light 1.
TALVEX_ROUTINE(face_load_light) {
    material_load_light_record(rdram, static_cast<std::int32_t>(material_note_face_light(rdram, a0(ctx))));
}

// load_light(k): light record k into light 1 unless loaded (no caller in the game).
TALVEX_ROUTINE(load_light) {
    material_load_light_record(rdram, static_cast<std::int32_t>(a0(ctx)));
}

// face_mark_untextured(face): notes the face's light index and forgets the
// texture state; appends nothing (no caller in the game).
TALVEX_ROUTINE(face_mark_untextured) {
    material_note_face_light(rdram, a0(ctx));
    store_u32(rdram, rendering::current_texture_index, face::untextured);
    store_u32(rdram, rendering::textured_combine_flag, 0);
}

// render_state_reset(): forgets the light, the loaded texture and the
// texel combine; once per frame.
TALVEX_ROUTINE(render_state_reset) {
    (void)ctx;
    store_u32(rdram, rendering::current_light_index, 0xFFFFFFFFu);
    store_u32(rdram, rendering::loaded_texture_index, 0xFFFFFFFFu);
    store_u32(rdram, rendering::textured_combine_flag, 0);
}

// draw_mesh_shared(model, points): a model of at most 32 vertices as one
// vertex load and its faces over the loaded slots; every face writes all
// four of its corners' colours (unlit) or normals (lit).
TALVEX_ROUTINE(draw_mesh_shared) {
    namespace resource = models::model_resource;
    const std::uint32_t model = a0(ctx);
    const std::uint32_t points = a1(ctx);
    const std::int32_t n = load_s32(rdram, model + resource::vertex_count);
    const std::int32_t first = pool::cursor(rdram);
    const std::int32_t value = sub32(add32(first, n), load_s32(rdram, rendering::vertex_frame_base));
    if (value > rendering::frame_region_vertices) {
        pool::region_report(rdram, ctx, pool::Report::mesh_shared, value);
        return;
    }
    for (std::int32_t i = 0; i < n; ++i) {
        pool::store_position(rdram, first + i, points + models::transformed_vertex_size * static_cast<std::uint32_t>(i));
    }
    const auto count = static_cast<std::uint32_t>((n << 10) | (16 * n - 1));
    dl::emit(rdram, 0x04000000u | count, pool::vertex(first));

    GuestStackFrame frame(rdram, ctx, 8);
    const std::uint32_t attributes = load_u32(rdram, model + resource::attributes);
    const std::uint32_t faces = load_u32(rdram, model + resource::faces);
    const std::int32_t face_count = load_s32(rdram, model + resource::face_count);
    const bool lit = load_u32(rdram, rendering::lighting_flag) != 0;
    for (std::int32_t k = 0; k < face_count; ++k) {
        const std::uint32_t f = faces + face::size * static_cast<std::uint32_t>(k);
        std::int32_t corner[4];
        for (std::uint32_t j = 0; j < 4; ++j) {
            corner[j] = load_s16(rdram, f + face::vertices + 2 * j);
        }
        if (lit) {
            call(rdram, ctx, face_load_light, f);
            for (std::uint32_t j = 0; j < 4; ++j) {
                const std::uint32_t attribute =
                    attributes + models::model_attribute::size * static_cast<std::uint32_t>(load_s16(rdram, f + face::attributes + 2 * j));
                call(rdram, ctx, vertex_set_normal, corner[j], attribute);
            }
        } else {
            call(rdram, ctx, face_set_material, f);
            for (std::uint32_t j = 0; j < 4; ++j) {
                const std::uint32_t index = load_u32(rdram, f + face::colours + 4 * j) >> 24;
                call(rdram, ctx, vertex_set_color, corner[j],
                    load_u32(rdram, palette::game_palette + palette::game_palette_entry_size * index));
            }
        }
        if (load_u8(rdram, f + face::corners) == face::triangle) {
            const std::uint32_t w1 = corner[0] == 0 ? material_slots_word(corner[0], corner[1], corner[2])
                : corner[0] == 1                    ? material_slots_word(corner[1], corner[2], corner[0])
                                                    : material_slots_word(corner[2], corner[0], corner[1]);
            dl::emit(rdram, 0xBF000000u, w1);
        } else {
            dl::emit(rdram, 0xB1000000u | material_slots_word(corner[1], corner[2], corner[3]),
                material_slots_word(corner[1], corner[3], corner[0]));
        }
    }
    pool::set_cursor(rdram, add32(first, n));
}
