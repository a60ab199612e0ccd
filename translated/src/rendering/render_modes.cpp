// The numbered render modes: fixed runs of geometry-mode, other-mode,
// combiner and texture commands, switched lazily through one mode word so
// that draw routines may ask for their mode before every primitive; the
// environment colour, the palette load, the texture-sampling state and the
// font state that several modes and draw routines share.
#include "display_list.h"

#include "translated/game/rendering.h"
#include "translated/game/routines.h"

#include "talvex/translated.h"

using namespace talvex;
using namespace korvalis::game;
namespace dl = korvalis::dl;

namespace {

constexpr std::uint32_t pipe_sync = 0xE7000000u;
constexpr std::uint32_t clear_geometry = 0xB6000000u;
constexpr std::uint32_t set_geometry = 0xB7000000u;
constexpr std::uint32_t call_list = 0x06000000u;
constexpr std::uint32_t set_env_colour = 0xFB000000u;

// Other-mode words the modes share.
constexpr dl::Command alpha_compare_off {0xB9000002u, 0};
constexpr dl::Command lookup_table_off {0xBA000E02u, 0};
constexpr dl::Command lookup_table_rgba16 {0xBA000E02u, 0x00008000u};
constexpr dl::Command texture_on {0xBB000001u, 0x80008000u}; // tile 0, scales 0x8000
// Combiners: shade colour and alpha; texel 0; texel 0 times shade (both cycles).
constexpr dl::Command shade_combine {0xFCFFFFFFu, 0xFFFE793Cu};
constexpr dl::Command decal_combine {0xFCFFFFFFu, 0xFFFCF279u};
constexpr dl::Command modulate_combine {0xFC121824u, 0xFF33FFFFu};
// Anti-aliased z-buffered opaque surface; anti-aliased z-compared translucent
// surface (both cycles).
constexpr dl::Command opaque_surface {0xB900031Du, 0x00552078u};
constexpr dl::Command translucent_surface {0xB900031Du, 0x005049D8u};

// Geometry-mode bits.
constexpr std::uint32_t lighting_and_texgen = 0x00060000u;
constexpr std::uint32_t texgen = 0x00040000u;
constexpr std::uint32_t smooth_lighting_texgen = 0x00060200u;
constexpr std::uint32_t zbuffer_shade_smooth = 0x00000205u;
constexpr std::uint32_t zbuffer_shade_smooth_lit = 0x00020205u;
constexpr std::uint32_t shade_smooth_lit = 0x00020204u;

constexpr std::int32_t mode_flash = 17;
constexpr std::int32_t mode_alpha_compare = 18;
constexpr std::int32_t font_glyph_half_size = 25;

// A mode's preset and the alpha and lighting it leaves.
struct ModeRow {
    translated_func* preset;
    std::int32_t alpha;
    std::int32_t lighting;
    bool forget_texture;
};

ModeRow mode_row(std::int32_t mode) {
    switch (mode) {
    case 1:
        return {render_preset_mode1, 160, 0, false};
    case 2:
        return {render_preset_mode2, 255, 0, false};
    case 6:
        return {render_preset_mode6, 255, 1, true};
    case 8:
        return {render_preset_mode8, 255, 1, false};
    case 14:
        return {render_preset_mode14, 255, 1, true};
    case 15:
        return {render_preset_mode15, 64, 0, false};
    case 16:
        return {render_preset_mode16, 64, 0, false};
    case 17:
        return {render_preset_mode17, 255, 1, false};
    case 18:
        return {render_preset_mode18, 255, 1, false};
    case 24:
        return {font_begin, 64, 0, false};
    default:
        return {render_preset_default, 255, 1, false};
    }
}

// The geometry words of modes 14 and 16, then the textured opaque state both share.
void textured_mode(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t cleared, std::uint32_t set) {
    dl::emit_all(rdram, {{clear_geometry, cleared}, {set_geometry, set}, opaque_surface, decal_combine, texture_on});
    call(rdram, ctx, texture_state_begin);
}

} // namespace

// set_render_mode(mode): nothing when the mode is already set; otherwise the
// alpha-compare reset when leaving mode 18, a pipe sync, the mode's preset,
// and its alpha level and lighting flag. The mode word keeps the argument as
// given, also for values that take the default row.
TALVEX_ROUTINE(set_render_mode) {
    const std::int32_t mode = static_cast<std::int32_t>(a0(ctx));
    const std::int32_t current = load_s32(rdram, rendering::render_mode_current);
    if (mode == current) {
        return;
    }
    GuestStackFrame frame(rdram, ctx, 0);
    if (current == mode_alpha_compare) {
        dl::emit(rdram, alpha_compare_off.w0, alpha_compare_off.w1);
    }
    store_u32(rdram, rendering::render_mode_current, static_cast<std::uint32_t>(mode));
    dl::emit(rdram, pipe_sync, 0);
    const ModeRow row = mode_row(mode);
    call(rdram, ctx, row.preset);
    store_u32(rdram, rendering::alpha_level, static_cast<std::uint32_t>(row.alpha));
    store_u32(rdram, rendering::lighting_flag, static_cast<std::uint32_t>(row.lighting));
    if (row.forget_texture) {
        store_u32(rdram, rendering::last_texture_image, 0);
    }
}

// The presets. Each emits its fixed run; only set_render_mode calls them
// (render_preset_flat_lit has no caller in the game).

TALVEX_ROUTINE(render_preset_mode1) {
    (void)ctx;
    dl::emit_all(rdram, {{clear_geometry, lighting_and_texgen}, {set_geometry, zbuffer_shade_smooth}, shade_combine, translucent_surface});
}

TALVEX_ROUTINE(render_preset_mode2) {
    (void)ctx;
    dl::emit_all(rdram, {{clear_geometry, lighting_and_texgen}, {set_geometry, zbuffer_shade_smooth}, shade_combine, opaque_surface});
}

TALVEX_ROUTINE(render_preset_mode6) {
    (void)ctx;
    dl::emit_all(rdram, {{call_list, rendering::mode6_list}, lookup_table_off});
}

TALVEX_ROUTINE(render_preset_mode8) {
    (void)ctx;
    dl::emit_all(rdram, {{set_geometry, shade_smooth_lit}, shade_combine, opaque_surface});
}

TALVEX_ROUTINE(render_preset_mode14) {
    GuestStackFrame frame(rdram, ctx, 0);
    textured_mode(rdram, ctx, texgen, zbuffer_shade_smooth_lit);
}

TALVEX_ROUTINE(render_preset_mode15) {
    (void)ctx;
    dl::emit_all(rdram,
        {{clear_geometry, lighting_and_texgen}, {set_geometry, zbuffer_shade_smooth}, translucent_surface, modulate_combine, texture_on});
}

// Mode 14 without lighting.
TALVEX_ROUTINE(render_preset_mode16) {
    GuestStackFrame frame(rdram, ctx, 0);
    textured_mode(rdram, ctx, lighting_and_texgen, zbuffer_shade_smooth);
}

// Colour = (environment - shade) x environment + shade, alpha = environment:
// the flash colour over the shaded surface.
TALVEX_ROUTINE(render_preset_mode17) {
    (void)ctx;
    dl::emit_all(rdram, {{set_geometry, shade_smooth_lit}, {0xFC52FEA5u, 0x44FE7B3Du}, opaque_surface});
}

// An opaque surface blended by alpha whose two lowest bits the microcode
// merges into the alpha-compare field (dithered alpha compare), which the
// next mode switch turns off again.
TALVEX_ROUTINE(render_preset_mode18) {
    (void)ctx;
    dl::emit_all(rdram, {{set_geometry, shade_smooth_lit}, shade_combine, {0xB900031Du, 0x0050007Bu}});
}

// The static list of the game image, then tile 0 as 32 x 32.
TALVEX_ROUTINE(render_preset_default) {
    (void)ctx;
    dl::emit_all(
        rdram, {{call_list, rendering::default_mode_list}, {0xF2000000u, 0x0007C07Cu}, {set_geometry, shade_smooth_lit}, lookup_table_off});
}

TALVEX_ROUTINE(render_preset_flat_lit) {
    (void)ctx;
    dl::emit_all(rdram, {{clear_geometry, smooth_lighting_texgen}, {set_geometry, 0x00020004u}, shade_combine, opaque_surface});
}

// render_mode_shaded(): the base shaded state (z-buffer and shade, no
// smoothing, lighting or texture generation); the mode word stays as it is.
TALVEX_ROUTINE(render_mode_shaded) {
    (void)ctx;
    dl::emit_all(rdram, {{clear_geometry, smooth_lighting_texgen}, {set_geometry, 0x00000005u}, shade_combine, opaque_surface});
}

// dl_set_env_alpha(alpha): the environment colour black with this alpha,
// unless it is the alpha last emitted. The cache keeps the whole argument,
// the command its low byte.
TALVEX_ROUTINE(dl_set_env_alpha) {
    const std::uint32_t alpha = a0(ctx);
    if (alpha == load_u32(rdram, rendering::env_alpha_cache)) {
        return;
    }
    store_u32(rdram, rendering::env_alpha_cache, alpha);
    dl::emit(rdram, set_env_colour, alpha & 0xFFu);
}

// dl_flash_color(red, green, blue): when any argument is non-zero, the
// environment colour of their low bytes, opaque, and mode 17. The test looks
// at the whole values, so 0x100 flashes black.
TALVEX_ROUTINE(dl_flash_color) {
    const std::uint32_t red = a0(ctx);
    const std::uint32_t green = a1(ctx);
    const std::uint32_t blue = a2(ctx);
    if (red == 0 && green == 0 && blue == 0) {
        return;
    }
    GuestStackFrame frame(rdram, ctx, 0);
    dl::emit(rdram, set_env_colour, ((red & 0xFFu) << 24) + ((green & 0xFFu) << 16) + ((blue & 0xFFu) << 8) + 0xFFu);
    call(rdram, ctx, set_render_mode, mode_flash);
}

// dl_load_tlut(palette): loads 256 RGBA16 entries as the texture look-up
// table (tile 7 at texture-memory word 256) and switches look-ups on.
TALVEX_ROUTINE(dl_load_tlut) {
    const std::uint32_t palette = a0(ctx);
    store_u32(rdram, rendering::current_tlut_image, palette);
    dl::emit_all(rdram,
        {
            {0xFD100000u, palette},     // texture image: RGBA, 16-bit, width 1
            {0xE8000000u, 0},           // tile sync
            {0xF5000100u, 0x07000000u}, // tile 7, texture memory 256
            {0xE6000000u, 0},           // load sync
            {0xF0000000u, 0x073FC000u}, // load look-up table, tile 7, 256 entries
            {pipe_sync, 0},
            lookup_table_rgba16,
        });
}

// texture_state_begin(): no colour key, no alpha compare, bilinear filter,
// no level of detail, perspective correction, texturing on.
TALVEX_ROUTINE(texture_state_begin) {
    (void)ctx;
    dl::emit_all(rdram,
        {
            {pipe_sync, 0},
            {0xBA000801u, 0},
            alpha_compare_off,
            {0xBA000C02u, 0x00002000u},
            {0xBA001001u, 0},
            {0xBA001301u, 0x00080000u},
            texture_on,
        });
}

// font_begin(): the base shaded state, then the font palette and the glyphs'
// textured, back-face-culled state. The filter is set three times (average,
// point, bilinear) as the game does; bilinear stays.
TALVEX_ROUTINE(font_begin) {
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, render_mode_shaded);
    dl::emit_all(rdram, {{pipe_sync, 0}, lookup_table_rgba16});
    call(rdram, ctx, dl_load_tlut, rendering::font_palette);
    dl::emit_all(rdram,
        {
            {0xB900031Du, 0x00553078u},
            {clear_geometry, smooth_lighting_texgen},
            {set_geometry, 0x00002205u}, // z-buffer, shade, smooth shading, back-face culling
            decal_combine,
            modulate_combine,
            {0xBA000801u, 0},
            alpha_compare_off,
            {0xBA000C02u, 0x00003000u},
            {0xBA000C02u, 0},
            {0xBA000C02u, 0x00002000u},
            {0xBA001301u, 0},
            {0xBA001001u, 0},
            texture_on,
        });
    store_u32(rdram, rendering::glyph_half_size, font_glyph_half_size);
}

// font_end(): alpha compare off.
TALVEX_ROUTINE(font_end) {
    (void)ctx;
    dl::emit(rdram, alpha_compare_off.w0, alpha_compare_off.w1);
}

// set_alpha_level(alpha).
TALVEX_ROUTINE(set_alpha_level) {
    store_u32(rdram, rendering::alpha_level, a0(ctx));
}
