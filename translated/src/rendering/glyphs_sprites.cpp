// The texture font's glyphs drawn as quads, on the HUD overlay (at the HUD
// text cursor, which moves 40 units to the right of the screen, that is to
// smaller x, after each glyph) or in the scene; the HUD text state; and the
// four 32x32 sprite quad emitters the HUD sprites and the effect sprites
// share. Every quad takes four vertices from the frame's budget; a refused
// budget leaves the vertex cursor at -1 and draws nothing more.
#include "display_list.h"
#include "vertex_pool.h"

#include "native_hooks/hooks.h"
#include "translated/game/camera.h"
#include "translated/game/hud.h"
#include "translated/game/palette.h"
#include "translated/game/rendering.h"
#include "translated/game/routines.h"

#include "talvex/translated.h"

using namespace talvex;
using namespace korvalis::game;
namespace dl = korvalis::dl;
namespace by_address = korvalis::by_address;
namespace pool = korvalis::rendering::pool;

namespace {

constexpr std::int32_t hud_glyph_half = 20;
constexpr std::int32_t screen_glyph_half = 50;
constexpr std::int32_t scene_glyph_half = 100;
constexpr std::int32_t sprite_fixed_half = 500;
constexpr std::int32_t glyph_texture_extent = 3072;
constexpr std::uint32_t quad_vertices_load = 0x0400103Fu;
constexpr dl::Command both_sides_front {0xB1020406u, 0x00020600u}; // (1, 2, 3), (1, 3, 0)
constexpr dl::Command both_sides_back {0xB1040200u, 0x00040006u};  // (2, 1, 0), (2, 0, 3)
constexpr std::uint32_t sprite_render_mode = 15;

struct QuadCorner {
    std::int32_t x, y, z, s, t;
};
struct QuadColour {
    std::uint8_t r, g, b, a;
};

// One console vertex: position, flag 0, texture coordinates and colour.
void put_quad_vertex(std::uint8_t* rdram, std::int32_t index, const QuadCorner& c, QuadColour colour) {
    const std::uint32_t v = pool::vertex(index);
    store_u16(rdram, v + 0, static_cast<std::uint16_t>(c.x));
    store_u16(rdram, v + 2, static_cast<std::uint16_t>(c.y));
    store_u16(rdram, v + 4, static_cast<std::uint16_t>(c.z));
    store_u16(rdram, v + 6, 0);
    store_u16(rdram, v + 8, static_cast<std::uint16_t>(c.s));
    store_u16(rdram, v + 10, static_cast<std::uint16_t>(c.t));
    store_u8(rdram, v + 12, colour.r);
    store_u8(rdram, v + 13, colour.g);
    store_u8(rdram, v + 14, colour.b);
    store_u8(rdram, v + 15, colour.a);
}

// The 32x32 8-bit intensity image of a glyph into render tile 0, clamped.
void load_glyph_texture(std::uint8_t* rdram, std::uint32_t glyph) {
    const std::uint32_t image = hud::font_images + hud::font_image_size * glyph;
    store_u32(rdram, rendering::last_texture_image, image);
    dl::emit_all(rdram,
        {{0xE7000000u, 0}, {0xFD900000u, image}, {0xF5900000u, 0x07080200u}, {0xE6000000u, 0}, {0xF3000000u, 0x071FF200u}, {0xE7000000u, 0},
            {0xF5880800u, 0x00080200u}, {0xF2000000u, 0x0007C07Cu}});
}

// The 32x32 sprite image into render tile 0: colour-indexed 8-bit or RGBA
// 16-bit.
void load_sprite_texture(std::uint8_t* rdram, std::uint32_t image, bool rgba) {
    if (rgba) {
        dl::emit_all(rdram,
            {{0xE7000000u, 0}, {0xFD100000u, image}, {0xF5100000u, 0x07080200u}, {0xE6000000u, 0}, {0xF3000000u, 0x073FF100u},
                {0xE7000000u, 0}, {0xF5101000u, 0x00080200u}, {0xF2000000u, 0x0007C07Cu}});
    } else {
        dl::emit_all(rdram,
            {{0xE7000000u, 0}, {0xFD500000u, image}, {0xF5500000u, 0x07080200u}, {0xE6000000u, 0}, {0xF3000000u, 0x071FF200u},
                {0xE7000000u, 0}, {0xF5480800u, 0x00080200u}, {0xF2000000u, 0x0007C07Cu}});
    }
}

// The frame's next four vertices into the cursor word; false (cursor -1)
// when the budget refuses.
bool take_quad_vertices(std::uint8_t* rdram, cpu_context* ctx) {
    const std::int32_t first = call(rdram, ctx, dl_budget_check).v0_s32();
    pool::set_cursor(rdram, first);
    return first != -1;
}

// Glyph colours: three characters are drawn in one colour, every other
// white on top and in the HUD gradient below (vertices 2 and 3).
void glyph_colours(std::uint8_t* rdram, std::uint32_t character, QuadColour (&out)[4]) {
    const std::uint8_t c = static_cast<std::uint8_t>(character);
    QuadColour one {};
    if (c == 15) {
        one = {0, 255, 0, 255};
    } else if (c == 14) {
        one = {0, 0, 255, 255};
    } else if (c == 91) {
        one = {255, 0, 0, 255};
    } else {
        const QuadColour gradient {static_cast<std::uint8_t>(load_u32(rdram, hud::text_gradient)),
            static_cast<std::uint8_t>(load_u32(rdram, hud::text_gradient + 4)),
            static_cast<std::uint8_t>(load_u32(rdram, hud::text_gradient + 8)), 255};
        out[0] = out[1] = {255, 255, 255, 255};
        out[2] = out[3] = gradient;
        return;
    }
    out[0] = out[1] = out[2] = out[3] = one;
}

void glyph_white_gradient(std::uint8_t* rdram, QuadColour (&out)[4]) {
    glyph_colours(rdram, 'A', out);
}

// A text-matrix record on the guest stack from the HUD cursor and size, no
// rotation, and its matrix loaded.
void load_hud_text_matrix(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t record) {
    for (std::uint32_t a = 0; a < hud::text_record_size; a += 4) {
        store_u32(rdram, record + a, 0);
    }
    const std::uint32_t size = load_u32(rdram, hud::text_size);
    for (std::uint32_t k = 0; k < 3; ++k) {
        store_u32(rdram, record + hud::text_record_scale + 4 * k, size);
        store_u32(rdram, record + hud::text_record_translation + 4 * k, load_u32(rdram, hud::text_cursor + 4 * k));
    }
    call(rdram, ctx, dl_load_text_matrix, record);
}

enum class SpriteKind { ci_a, ci_b, ci_c, rgba };

// One member of the sprite quad family.
void sprite_quad(std::uint8_t* rdram, cpu_context* ctx, SpriteKind kind, std::uint32_t image, std::int32_t half) {
    GuestStackFrame frame(rdram, ctx, 0);
    const bool rgba = kind == SpriteKind::rgba;
    if (kind == SpriteKind::ci_a || kind == SpriteKind::ci_b) {
        half = sprite_fixed_half;
        store_u32(rdram, rendering::glyph_half_size, static_cast<std::uint32_t>(half));
    }
    if (!rgba) {
        image &= ~7u;
    } else {
        store_u32(rdram, rendering::current_tlut_image, image);
    }
    store_u32(rdram, rendering::last_texture_image, image);
    load_sprite_texture(rdram, image, rgba);
    if (!take_quad_vertices(rdram, ctx)) {
        return;
    }
    const std::int32_t s = half;
    const std::int32_t t = kind == SpriteKind::ci_a || kind == SpriteKind::ci_b ? 1984 : 4096;
    QuadCorner corners[4] = {{s, s, 0, 0, 0}, {-s, s, 0, t, 0}, {-s, -s, 0, t, t}, {s, -s, 0, 0, t}};
    if (kind == SpriteKind::ci_b) {
        corners[0] = {s, 0, s, 0, 0};
        corners[1] = {-s, 0, s, t, 0};
        corners[2] = {-s, 0, -s, t, t};
        corners[3] = {s, 0, -s, 0, t};
    } else if (rgba) {
        corners[0] = {s, -s, 0, 0, 0};
        corners[1] = {-s, -s, 0, t, 0};
        corners[2] = {-s, s, 0, t, t};
        corners[3] = {s, s, 0, 0, t};
    }
    const std::int32_t first = pool::cursor(rdram);
    const QuadColour colour {255, 255, 255, static_cast<std::uint8_t>(load_u32(rdram, rendering::alpha_level))};
    for (std::int32_t k = 0; k < 4; ++k) {
        put_quad_vertex(rdram, first + k, corners[k], colour);
    }
    dl::emit(rdram, quad_vertices_load, pool::vertex(first));
    if (kind == SpriteKind::ci_c) {
        dl::emit(rdram, both_sides_back.w0, both_sides_back.w1);
    } else if (rgba) {
        dl::emit(rdram, both_sides_front.w0, both_sides_front.w1);
    } else {
        dl::emit_all(rdram, {both_sides_front, both_sides_back});
    }
    call(rdram, ctx, dl_budget_reserve, 4);
}

} // namespace

// char_to_glyph(c): the font glyph of a character's low byte; glyph 0 (the
// 'A') for characters the font does not have.
TALVEX_ROUTINE(char_to_glyph) {
    (void)rdram;
    const std::uint32_t c = a0(ctx) & 0xFF;
    std::uint32_t glyph = 0;
    if (c >= 'A' && c <= 'Z') {
        glyph = c - 'A';
    } else if (c >= 'a' && c <= 'z') {
        glyph = c - 'a';
    } else if (c >= '0' && c <= '9') {
        glyph = 36 + (c - '0');
    } else if (c >= 170 && c <= 179) {
        glyph = 36 + (c - 170);
    } else {
        switch (c) {
        case '_':
            glyph = 26;
            break;
        case '?':
            glyph = 27;
            break;
        case '=':
            glyph = 28;
            break;
        case '+':
            glyph = 29;
            break;
        case '/':
            glyph = 30;
            break;
        case '-':
            glyph = 31;
            break;
        case '.':
            glyph = 32;
            break;
        case '%':
            glyph = 33;
            break;
        case '!':
            glyph = 34;
            break;
        case '*':
            glyph = 35;
            break;
        case 31:
            glyph = 46;
            break;
        case 11:
            glyph = 47;
            break;
        case 12:
            glyph = 48;
            break;
        case 13:
            glyph = 49;
            break;
        case '^':
            glyph = 50;
            break;
        case ',':
            glyph = 51;
            break;
        case '#':
            glyph = 53;
            break;
        case '"':
            glyph = 54;
            break;
        case ':':
            glyph = 55;
            break;
        case '@':
            glyph = 56;
            break;
        case '\'':
            glyph = 57;
            break;
        default:
            break;
        }
    }
    ret_u32(ctx, glyph);
}

// hud_text_cursor_set(x, y, z): x through the window's HUD shift.
TALVEX_ROUTINE(hud_text_cursor_set) {
    const std::int32_t x = static_cast<std::int32_t>(a0(ctx));
    const std::int32_t y = static_cast<std::int32_t>(a1(ctx));
    store_u32(rdram, hud::text_cursor, static_cast<std::uint32_t>(hud_text_shift_x(x, y)));
    store_u32(rdram, hud::text_cursor + 4, static_cast<std::uint32_t>(y));
    store_u32(rdram, hud::text_cursor + 8, a2(ctx));
}

// hud_text_set_gradient(r, g, b): the colour of every glyph's lower edge.
TALVEX_ROUTINE(hud_text_set_gradient) {
    store_u32(rdram, hud::text_gradient, a0(ctx));
    store_u32(rdram, hud::text_gradient + 4, a1(ctx));
    store_u32(rdram, hud::text_gradient + 8, a2(ctx));
}

// hud_text_set_size(size): the HUD matrices' scale, size / 16.
TALVEX_ROUTINE(hud_text_set_size) {
    store_u32(rdram, hud::text_size, a0(ctx) >> 4);
}

// hud_draw_glyph(character): one glyph at the HUD cursor, seen from both
// sides; the cursor moves one glyph (40 units) on.
TALVEX_ROUTINE(hud_draw_glyph) {
    const std::uint32_t character = a0(ctx);
    GuestStackFrame frame(rdram, ctx, hud::text_record_size);
    store_u32(rdram, rendering::glyph_half_size, static_cast<std::uint32_t>(hud_glyph_half));
    load_hud_text_matrix(rdram, ctx, frame.data());
    load_glyph_texture(rdram, call(rdram, ctx, char_to_glyph, character).v0_u32());
    if (!take_quad_vertices(rdram, ctx)) {
        return;
    }
    const std::int32_t w = hud_glyph_half;
    const std::int32_t t = glyph_texture_extent;
    const QuadCorner corners[4] = {{w, w, 0, 0, 0}, {-w, w, 0, t, 0}, {-w, -w, 0, t, t}, {w, -w, 0, 0, t}};
    QuadColour colours[4];
    glyph_colours(rdram, character, colours);
    const std::int32_t first = pool::cursor(rdram);
    for (std::int32_t k = 0; k < 4; ++k) {
        put_quad_vertex(rdram, first + k, corners[k], colours[k]);
    }
    dl::emit(rdram, quad_vertices_load, pool::vertex(first));
    dl::emit_all(rdram, {both_sides_front, both_sides_back});
    call(rdram, ctx, dl_budget_reserve, 4);
    const std::int32_t half = load_s32(rdram, rendering::glyph_half_size);
    store_u32(rdram, hud::text_cursor, static_cast<std::uint32_t>(sub32(load_s32(rdram, hud::text_cursor), mul32(2, half))));
}

// scene_draw_glyph(record, character, screen): one glyph under the caller's
// text matrix (scale and rotation), placed in view space from the record's
// position; with the screen flag on the screen plane (no view rotation,
// half the size). The view rotation is as before afterwards.
TALVEX_ROUTINE(scene_draw_glyph) {
    const std::uint32_t record = a0(ctx);
    const std::uint32_t character = a1(ctx);
    const bool screen = a2(ctx) != 0;
    GuestStackFrame frame(rdram, ctx, 36 + 12);
    const std::uint32_t saved = frame.data();
    const std::uint32_t vector = saved + 36;
    const std::uint32_t glyph = call(rdram, ctx, char_to_glyph, character).v0_u32();
    for (std::uint32_t a = 0; a < 36; a += 4) {
        store_u32(rdram, saved + a, load_u32(rdram, camera::view_rotation_matrix + a));
    }
    std::int32_t w = scene_glyph_half;
    const std::int32_t x = load_s32(rdram, record + hud::text_record_position);
    const std::int32_t y = load_s32(rdram, record + hud::text_record_position + 4);
    const std::int32_t z = load_s32(rdram, record + hud::text_record_position + 8);
    if (screen) {
        call(rdram, ctx, by_address::mtx3_identity, camera::view_rotation_matrix);
        store_u32(rdram, vector, static_cast<std::uint32_t>(neg32(x) >> 2));
        store_u32(rdram, vector + 4, static_cast<std::uint32_t>(y >> 2));
        store_u32(rdram, vector + 8, static_cast<std::uint32_t>(neg32(z) >> 2));
        w = screen_glyph_half;
    } else {
        const std::uint32_t camera_point = camera::camera_integers::field(camera::camera_integers::point);
        store_u32(rdram, vector, static_cast<std::uint32_t>(sub32(x, load_s32(rdram, camera_point)) >> 1));
        store_u32(rdram, vector + 4, static_cast<std::uint32_t>(sub32(y, load_s32(rdram, camera_point + 4)) >> 1));
        store_u32(rdram, vector + 8, static_cast<std::uint32_t>(sub32(z, load_s32(rdram, camera_point + 8)) >> 1));
    }
    call(rdram, ctx, by_address::mtx3_mul_vec, record + hud::text_record_translation, camera::view_rotation_matrix, vector);
    call(rdram, ctx, dl_load_text_matrix, record);
    load_glyph_texture(rdram, glyph);
    if (take_quad_vertices(rdram, ctx)) {
        const std::int32_t t = glyph_texture_extent;
        const QuadCorner corners[4] = {{0, 2 * w, 0, 0, 0}, {-2 * w, 2 * w, 0, t, 0}, {-2 * w, 0, 0, t, t}, {0, 0, 0, 0, t}};
        QuadColour colours[4];
        glyph_white_gradient(rdram, colours);
        const std::int32_t first = pool::cursor(rdram);
        for (std::int32_t k = 0; k < 4; ++k) {
            put_quad_vertex(rdram, first + k, corners[k], colours[k]);
        }
        dl::emit(rdram, quad_vertices_load, pool::vertex(first));
        for (const std::uint32_t counter : {hud::glyph_statistics_a, hud::glyph_statistics_b}) {
            store_u32(rdram, counter, static_cast<std::uint32_t>(add32(load_s32(rdram, counter), 1)));
        }
        dl::emit(rdram, both_sides_back.w0, both_sides_back.w1);
        call(rdram, ctx, dl_budget_reserve, 4);
    }
    for (std::uint32_t a = 0; a < 36; a += 4) {
        store_u32(rdram, camera::view_rotation_matrix + a, load_u32(rdram, saved + a));
    }
}

// dl_sprite_quad_ci_a(image): a 500-unit colour-indexed sprite in the x-y
// plane, both sides.
TALVEX_ROUTINE(dl_sprite_quad_ci_a) {
    sprite_quad(rdram, ctx, SpriteKind::ci_a, a0(ctx), 0);
}

// dl_sprite_quad_ci_b(image): the same lying in the x-z plane.
TALVEX_ROUTINE(dl_sprite_quad_ci_b) {
    sprite_quad(rdram, ctx, SpriteKind::ci_b, a0(ctx), 0);
}

// dl_sprite_quad_ci_c(image, half size): a colour-indexed sprite in the x-y
// plane, one side, the whole texture.
TALVEX_ROUTINE(dl_sprite_quad_ci_c) {
    sprite_quad(rdram, ctx, SpriteKind::ci_c, a0(ctx), static_cast<std::int32_t>(a1(ctx)));
}

// dl_sprite_quad_rgba(image, half size): an RGBA16 sprite, one side.
TALVEX_ROUTINE(dl_sprite_quad_rgba) {
    sprite_quad(rdram, ctx, SpriteKind::rgba, a0(ctx), static_cast<std::int32_t>(a1(ctx)));
}

// hud_draw_sprite_ci(image): a colour-indexed sprite at the HUD cursor with
// the sprite palette; nothing in the game calls it.
TALVEX_ROUTINE(hud_draw_sprite_ci) {
    const std::uint32_t image = a0(ctx);
    GuestStackFrame frame(rdram, ctx, hud::text_record_size);
    call(rdram, ctx, set_render_mode, sprite_render_mode);
    call(rdram, ctx, texture_state_begin);
    dl::emit(rdram, 0xBA001301u, 0);
    load_hud_text_matrix(rdram, ctx, frame.data());
    call(rdram, ctx, dl_load_tlut, palette::packed_palette);
    store_u32(rdram, rendering::alpha_level, 255);
    call(rdram, ctx, dl_sprite_quad_ci_c, image, static_cast<std::uint32_t>(hud_glyph_half));
}

// hud_draw_sprite_rgba(image): an RGBA16 sprite at the HUD cursor, half
// transparent, without texture look-up.
TALVEX_ROUTINE(hud_draw_sprite_rgba) {
    const std::uint32_t image = a0(ctx);
    GuestStackFrame frame(rdram, ctx, hud::text_record_size);
    load_hud_text_matrix(rdram, ctx, frame.data());
    call(rdram, ctx, set_render_mode, sprite_render_mode);
    call(rdram, ctx, texture_state_begin);
    dl::emit_all(rdram, {{0xBA001301u, 0}, {0xBA000E02u, 0}, {0xB900031Du, 0x00553078u}});
    store_u32(rdram, rendering::alpha_level, 128);
    call(rdram, ctx, dl_sprite_quad_rgba, image, 40u);
}
