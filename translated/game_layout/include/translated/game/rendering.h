#pragma once
// Per-frame counters of the game's rendering, render instances and the
// cached render state; the render modes, the vertex pool and its budgets, the
// prebuilt display-list arena, the light records, the matrix pool and the
// draw context every draw routine finds set.

#include "translated/game/definitions.h"
#include "translated/game/flow.h"
#include "translated/game/frame.h"

#include <cstdint>

namespace korvalis::game::rendering {

// frame_stats: eight words filled at each frame start with the counts of the
// frame that just ended; the fatal stop's memory report raises the eight
// words of frame_stats_maxima to them.
inline constexpr std::uint32_t frame_stats = 0x80126B30u;
inline constexpr std::uint32_t frame_stats_words = 8;
inline constexpr std::uint32_t frame_stats_maxima = 0x80126B50u;

inline constexpr std::uint32_t primitive_counters = 0x80123B10u; // three u32, advanced by the geometry emitters
inline constexpr std::uint32_t vertex_total = 0x80126B84u;       // s32: next free vertex index of the frame
inline constexpr std::uint32_t vertex_frame_base = 0x80123B20u;  // s32: vertex_total at frame start
inline constexpr std::uint32_t matrix_count = 0x8007D6A8u;       // s32: matrices loaded in the frame

// Render instances: 120-byte records.
inline constexpr std::uint32_t render_instances = 0x800BF918u;
namespace render_instance {
inline constexpr std::uint32_t kind = 0x00;            // s16: the kind given at creation
inline constexpr std::uint32_t frame = 0x02;           // s16: current animation frame
inline constexpr std::uint32_t flash_colour = 0x04;    // three s16: red, green, blue
inline constexpr std::uint32_t link = 0x0A;            // s16: linked instance, -1 = none
inline constexpr std::uint32_t animation = 0x0C;       // u8: index into the definition's animation list
inline constexpr std::uint32_t cleared_byte = 0x0D;    // u8: cleared at allocation, read by nothing here
inline constexpr std::uint32_t anim_resource = 0x0E;   // u8: anim_resource index, 255 = none
inline constexpr std::uint32_t kind_byte = 0x0F;       // u8: the kind again
inline constexpr std::uint32_t glyph_code = 0x10;      // u8: non-zero = drawn as this font glyph
inline constexpr std::uint32_t glyph_colour = 0x11;    // u8: colour_table index
inline constexpr std::uint32_t shadow = 0x12;          // u8: non-zero = ground shadow
inline constexpr std::uint32_t visibility = 0x13;      // u8: 0 = hidden
inline constexpr std::uint32_t sequence_mode = 0x14;   // u8: non-zero while a sequence drives it
inline constexpr std::uint32_t render_kind = 0x15;     // u8: see render_kind_* below
inline constexpr std::uint32_t instance_size = 0x16;   // u16: the size given at creation
inline constexpr std::uint32_t transform = 0x18;       // u32: address of the float transform (+0x1C)
inline constexpr std::uint32_t scale = 0x1C;           // f32: uniform scale
inline constexpr std::uint32_t rotation = 0x20;        // three f32, radians
inline constexpr std::uint32_t position = 0x2C;        // three f32, world units
inline constexpr std::uint32_t integer_block = 0x38;   // the transform block the model routines get
inline constexpr std::uint32_t integer_scale = 0x3C;   // three s32: scale x 4
inline constexpr std::uint32_t integer_angle = 0x48;   // three s32: 12-bit angles masked with 0xFFD
inline constexpr std::uint32_t integer_position = 0x54; // three s32: position x 12
inline constexpr std::uint32_t view_position = 0x60;   // three s32: camera-relative position of the last draw
inline constexpr std::uint32_t owner = 0x6C;           // u32: owning object record, 0 or 1 = none
inline constexpr std::uint32_t auxiliary = 0x70;       // u32
inline constexpr std::uint32_t definition = 0x74;      // u32: the object definition
inline constexpr std::uint32_t size = 120;
constexpr std::uint32_t at(std::uint32_t n) {
    return render_instances + size * n;
}
} // namespace render_instance
inline constexpr std::uint32_t render_instance_slots = 300;
inline constexpr std::uint32_t instance_kind_count = 0x800C8B70u; // s32: render-instance kinds in use
inline constexpr std::uint32_t instance_slot_count = 0x800C8B7Cu; // s32: instance slots in use (of 300)
inline constexpr std::uint32_t instance_size_total = 0x800781ECu; // s32: sum of the live instances' sizes
// One word per slot: 1 = free, 0 = in use (zeroed memory reads as all in use
// until the first release of all slots).
inline constexpr std::uint32_t instance_free_table = 0x800C86C0u;
inline constexpr std::uint32_t instance_live_count = 0x800781E0u; // s32: created and not freed
inline constexpr std::int32_t instance_live_limit = 251;          // creation refused at this many
inline constexpr std::uint32_t slot0_definition = 0x800ACDC0u;    // definition of the unused slot-0 creation
// Angle scales of the game image: radians per 2048 angle units for the
// setters (f32, x y z) and their inverses for the getters (f64).
inline constexpr std::uint32_t instance_angle_scales[] = {0x80094C24u, 0x80094C20u, 0x80094C28u};
inline constexpr std::uint32_t instance_angle_inverses[] = {0x80094C30u, 0x80094C38u, 0x80094C40u};
// render_instance::anim_resource of an instance without animation.
inline constexpr std::uint8_t no_anim_resource = 255;

// The object whose instance gets the scene pass's pose pass, and that
// instance's record.
inline constexpr std::uint32_t tracked_object = 0x800BEF60u;   // u32, 0 = none
inline constexpr std::uint32_t tracked_instance = 0x800BF2C0u; // u32

// Static display lists of the game's data: the default render mode's, the
// one called after every floor, and render mode 6's.
inline constexpr std::uint32_t default_mode_list = 0x8007C970u;
inline constexpr std::uint32_t floor_end_list = 0x8007CA70u;
inline constexpr std::uint32_t mode6_list = 0x8007D5E8u;

// Cached face state, reset at the end of every frame end.
inline constexpr std::uint32_t current_light_index = 0x80123ADCu;   // s32, -1 = none
inline constexpr std::uint32_t loaded_texture_index = 0x80123AD8u;  // s32, -1 = none
inline constexpr std::uint32_t textured_combine_flag = 0x8007CDACu; // s32
inline constexpr std::uint32_t current_texture_index = 0x80123AD4u; // s32: the texture index of the last face

// ---- Render state and the display-list writer ---------------------------------

// s32: the render mode last set, -1 after the frame start.
inline constexpr std::uint32_t render_mode_current = 0x8007D5D8u;
inline constexpr std::uint32_t alpha_level = 0x80123AE8u;        // s32: alpha draw routines put into vertices
inline constexpr std::uint32_t lighting_flag = 0x800C85B8u;      // s32: 1 selects the lit variants
inline constexpr std::uint32_t env_alpha_cache = 0x80123B0Cu;    // s32: last environment alpha emitted
inline constexpr std::uint32_t last_texture_image = 0x80123B00u; // u32: the texture load cache
inline constexpr std::uint32_t current_tlut_image = 0x80123B04u; // u32: the palette last loaded
inline constexpr std::uint32_t glyph_half_size = 0x8008CB20u;    // s32: half the side of a glyph or sprite quad
inline constexpr std::uint32_t font_palette = 0x8007D920u;       // 256 RGBA16 entries of the game image
// The frame's parity (0 or 1) is the display-list buffer index.
inline constexpr std::uint32_t frame_parity = frame::dl_buffer_index_word;

// The vertex pool: 22,000 console vertices of 16 bytes. Indices 0-1,999 are
// the prebuilt lists'; frames alternate between 2,000-11,999 (parity 1) and
// 12,000-21,999 (parity 0).
inline constexpr std::uint32_t vertex_pool = 0x800CDBD0u;
inline constexpr std::uint32_t vertex_size = 16;
inline constexpr std::int32_t vertex_pool_entries = 22000;
inline constexpr std::int32_t frame_vertex_start[] = {12000, 2000}; // by parity
inline constexpr std::int32_t frame_vertex_budget = 9800;           // more reserved in a frame: draw nothing
inline constexpr std::uint32_t vertex_cursor = 0x80123AE4u;         // s32: where an emitter writes its next vertex
inline constexpr std::uint32_t instances_drawn = 0x800BF2C4u;       // s32: instances drawn in the frame

// The arena of display lists built once per level: start and end words
// (end = start + 102,392) and the top where the next list goes.
namespace prebuilt_dl_arena {
inline constexpr std::uint32_t top = 0x80126B74u;
inline constexpr std::uint32_t start = 0x80126B78u;
inline constexpr std::uint32_t end = 0x80126B7Cu;
inline constexpr std::uint32_t block_size = 102400;
inline constexpr std::uint32_t usable_size = 102392;
} // namespace prebuilt_dl_arena
inline constexpr std::uint32_t prebuilt_vertex_total = 0x80126B80u; // s32: vertices of the prebuilt lists
inline constexpr std::int32_t prebuilt_vertex_limit = 2000;

// frame_stats fields (words, offsets from frame_stats).
namespace frame_stats_field {
inline constexpr std::uint32_t matrices = 0x00;
inline constexpr std::uint32_t object_updates = 0x04;
inline constexpr std::uint32_t instances = 0x08;
inline constexpr std::uint32_t primitives = 0x0C; // three words
inline constexpr std::uint32_t vertices = 0x18;
inline constexpr std::uint32_t prebuilt_vertices = 0x1C;
} // namespace frame_stats_field

// Report texts of the game image: the soft budget's trace, and the format,
// source name and line of each hard limit's fatal report.
inline constexpr std::uint32_t vertex_budget_message = 0x80095280u;
inline constexpr std::uint32_t vertex_overflow_format = 0x800952C4u;
inline constexpr std::uint32_t vertex_overflow_source = 0x800952F8u;
inline constexpr std::int32_t vertex_overflow_line = 452;
inline constexpr std::uint32_t arena_overflow_format = 0x80095220u;
inline constexpr std::uint32_t arena_overflow_source = 0x8009523Cu;
inline constexpr std::int32_t arena_overflow_line = 415;
inline constexpr std::uint32_t prebuilt_vertex_overflow_format = 0x80095244u;
inline constexpr std::uint32_t prebuilt_vertex_overflow_source = 0x80095278u;
inline constexpr std::int32_t prebuilt_vertex_overflow_line = 431;

// ---- Lights and matrices --------------------------------------------------------

// 256 directional lights of 16 bytes: colour at +0..+2 and again at +4..+6,
// direction bytes at +8..+10.
inline constexpr std::uint32_t light_records = 0x80123B28u;
inline constexpr std::uint32_t light_record_size = 16;
inline constexpr std::uint32_t light_count = 256;
inline constexpr std::uint32_t light_direction = 0x8007D5DCu; // three s32: x, y, z
// 256 colour words of the game image: red in bits 24-31, green 16-23, blue 8-15.
inline constexpr std::uint32_t colour_table = 0x8007BF34u;

// 250 slots of 128 bytes, each two 64-byte RSP matrices: the one at
// +64 x parity belongs to the frame being built.
inline constexpr std::uint32_t matrix_buffer = 0x80126B90u;
inline constexpr std::uint32_t matrix_slot_size = 128;
inline constexpr std::uint32_t rsp_matrix_size = 64;
inline constexpr std::int32_t matrix_limit = 250;
// The fatal reports of the three matrix loaders: format, source name, line.
inline constexpr std::uint32_t text_matrix_overflow_format = 0x80095360u;
inline constexpr std::uint32_t text_matrix_overflow_source = 0x80095394u;
inline constexpr std::int32_t text_matrix_overflow_line = 160;
inline constexpr std::uint32_t object_matrix_overflow_format = 0x800953A0u;
inline constexpr std::uint32_t object_matrix_overflow_source = 0x800953D4u;
inline constexpr std::int32_t object_matrix_overflow_line = 247;
inline constexpr std::uint32_t model_matrix_overflow_format = 0x800953E0u;
inline constexpr std::uint32_t model_matrix_overflow_source = 0x80095414u;
inline constexpr std::int32_t model_matrix_overflow_line = 315;

// The transform block a matrix loader reads (laid out as a render instance's
// integer block): offsets from the block.
namespace transform_block {
inline constexpr std::uint32_t scale = 0x04;       // three s32: scale x 4
inline constexpr std::uint32_t angles = 0x10;      // three s32: 12-bit angles
inline constexpr std::uint32_t position = 0x1C;    // three s32: integer position (world units x 12)
inline constexpr std::uint32_t translation = 0x28; // three s32: view-space position
} // namespace transform_block

// ---- The draw context ------------------------------------------------------------

// Words the scene pass sets before each draw routine.
inline constexpr std::uint32_t draw_model_id = 0x800BF900u;        // s32: definition s16 +0x1C
inline constexpr std::uint32_t draw_anim_id = 0x800BF904u;         // s32: -1 and 255 = none, 254 = posed
inline constexpr std::uint32_t draw_frame = 0x800BF6F8u;           // s32
inline constexpr std::uint32_t draw_texture_bank_id = 0x800BF908u; // s32: definition s16 +0x24
inline constexpr std::uint32_t draw_texture_data = 0x800BF5E8u;    // u32: the texture bank's data
inline constexpr std::uint32_t draw_fade_state = 0x800BF90Cu;      // s32: -1, 0 for the fading kinds
inline constexpr std::uint32_t no_cull_flag = 0x800BF910u;         // s32: render flags & 0x1000
inline constexpr std::uint32_t draw_progress = 0x8007CDC0u;        // s32
inline constexpr std::uint32_t instance_vertex_base = 0x800BF5F0u; // u32: instance +0x70
// s32: sizes of the instances whose routine drew something in this pass.
inline constexpr std::uint32_t drawn_size_total = 0x800781F0u;

// ---- Geometry emitters, mesh streams, texture loads and face materials -------------

// u8: four 2-bit texture-corner codes for the next textured primitive,
// consumed low bits first; never reset.
inline constexpr std::uint32_t uv_corner_pattern = 0x80123AE0u;
// Four {s16 s, s16 t}: the texture coordinates of corner codes 0-3 (game data).
inline constexpr std::uint32_t uv_corner_table = 0x8007CDB0u;
// A frame region holds this many vertices; an emitter's highest relative
// index must stay below it.
inline constexpr std::int32_t frame_region_vertices = 10000;
// The region report of each emitter: format and source-name strings of the
// game image, indexed by rendering::EmitterReport (geometry_emitters.cpp).
inline constexpr std::uint32_t emitter_report_formats[] = {0x80094F20u, 0x80094F48u, 0x80094F70u, 0x80094F98u, 0x80094FC0u, 0x80094FE8u,
    0x80095010u, 0x80095038u, 0x80095060u, 0x80095088u, 0x800950B0u, 0x800950D8u, 0x80095100u, 0x80095128u, 0x80095150u, 0x800951A0u,
    0x80095178u};
inline constexpr std::uint32_t emitter_report_sources[] = {0x80094F40u, 0x80094F68u, 0x80094F90u, 0x80094FB8u, 0x80094FE0u, 0x80095008u,
    0x80095030u, 0x80095058u, 0x80095080u, 0x800950A8u, 0x800950D0u, 0x800950F8u, 0x80095120u, 0x80095148u, 0x80095170u, 0x800951C0u,
    0x80095198u};
// Three s32 r, g, b: the unlit vertex colour of the mesh streams.
inline constexpr std::uint32_t mesh_color = 0x80123AF0u;
// u32: the heap block of the full-screen image, 0 = none; its asset name
// (game data) and size.
inline constexpr std::uint32_t fullscreen_image_ptr = 0x80123AECu;
inline constexpr std::uint32_t fullscreen_image_name = 0x800951C8u;
inline constexpr std::uint32_t fullscreen_image_size = 155600;

// ---- The backdrop layers -------------------------------------------------------------

// s32: the layer kind; its absolute value 0-10 selects the layer, other
// values draw none.
inline constexpr std::uint32_t backdrop_kind = 0x8007BB18u;
// s32: how the layer is coloured, 0 (cycling blue), 1 (dim cycling) or 2 (the
// level's colour pair); set by the game data only.
inline constexpr std::uint32_t backdrop_colour_mode = 0x8007CCB0u;
// s32: half-width and half-height of the layer area, rewritten every frame.
inline constexpr std::uint32_t backdrop_view_width = 0x8007CCA8u;
inline constexpr std::uint32_t backdrop_view_height = 0x8007CCACu;
// s32: the layers' clock, advanced by the frame time once per pass.
inline constexpr std::uint32_t backdrop_clock = 0x800CD2B4u;
// 16 records of 16 bytes: per-vertex weights of the wave meshes (bytes:
// +0..+2 weight, +4..+6 amplitude, +8..+10 frequency multiplier, +12..+14
// phase, one of each per colour channel).
inline constexpr std::uint32_t backdrop_wave_weights = 0x800CD2B8u;
inline constexpr std::uint32_t backdrop_wave_record_size = 16;
// s32: z of the feedback layer's strips, 31000 or 21000.
inline constexpr std::uint32_t backdrop_feedback_depth = 0x800CD3B8u;

// ---- The arena floor ---------------------------------------------------------------

inline constexpr std::uint32_t floor_texture_wanted = 0x800CDBC0u; // s32: the level's floor texture index
inline constexpr std::uint32_t floor_texture_loaded = 0x8007CD8Cu; // s32: the index whose image is loaded
inline constexpr std::uint32_t floor_texture_names = 0x8007CCC0u;  // u32 per index: asset name (game data)
inline constexpr std::uint32_t floor_texture_image = 0x800CD3C0u;  // 32 x 32 RGBA16 texels, 2048 bytes
inline constexpr std::uint32_t floor_texture_bytes = 2048;

// ---- The scene pass ------------------------------------------------------------------

// 3-byte {r, g, b} entries of the game data, by the owner definition's byte +2.
inline constexpr std::uint32_t ray_colour_table = 0x800781F4u;
// Pose entries of the one-frame animation 254 the pose pass builds.
inline constexpr std::uint32_t pose_buffer = 0x800C8C10u;
inline constexpr std::uint32_t posed_animation = 254;
// u32: the record whose s16 +0x0A is the aim animation of the pose pass.
inline constexpr std::uint32_t aim_animation_record_word = 0x8009B168u;
inline constexpr std::uint32_t aim_animation_field = 0x0A;
// 256 bytes marked by the unused mark_list_unused, and its trace format.
inline constexpr std::uint32_t unused_list_marks = 0x800C85C0u;
inline constexpr std::uint32_t unused_list_format = 0x80094C10u;
// Front-end screens whose glyphs are drawn on the screen plane, besides the
// named ones of flow.h (scene_pass.cpp lists all fourteen).
inline constexpr std::uint32_t screen_plane_glyph_screens[] = {
    flow::options_screen, 0x80077BCCu, flow::list_screen, flow::delete_confirm_screen, flow::goto_screens[1]};
// s32 words of the effect colour (blue is frame::clear_colour_words).
inline constexpr std::uint32_t effect_colour_red = 0x80138270u;
inline constexpr std::uint32_t effect_colour_green = 0x80138274u;
inline constexpr std::uint32_t effect_colour_blue = frame::clear_colour_words;

// ---- Effects, sprites, shots and tunnels ---------------------------------------------

// The class-9 definitions of the spawned effects: every kind of effect_spawn,
// and the wall hit.
inline constexpr std::uint32_t effect_definition = definitions::class9_record::at(24);
inline constexpr std::uint32_t wall_hit_definition = definitions::class9_record::at(25);
inline constexpr std::int32_t effect_lifetime_units = 240; // game time an effect lives
inline constexpr std::int32_t arena_wall = 30000;          // the walls at x and y = ±30000 world units
// Palette entry that colours explosions, wall bursts and the marked shadow ring.
inline constexpr std::uint32_t effect_palette_entry = 1;

// sprite_anim_table: 31 entries of ten words (game data), the animation of
// each sprite-drawn object definition; every parameter is a line over the
// object's clock t: base + rate x t / 256.
inline constexpr std::uint32_t sprite_anim_table = 0x80072C00u;
namespace sprite_anim_entry {
inline constexpr std::uint32_t frame_base = 0x00;
inline constexpr std::uint32_t frame_rate = 0x04;
inline constexpr std::uint32_t scale_base = 0x08;
inline constexpr std::uint32_t scale_rate = 0x0C;
inline constexpr std::uint32_t height = 0x10; // added x 12 to the instance's y
inline constexpr std::uint32_t alpha_base = 0x14;
inline constexpr std::uint32_t alpha_rate = 0x18;
inline constexpr std::uint32_t flat = 0x1C;       // non-zero: lies in the ground plane
inline constexpr std::uint32_t palette = 0x20;    // u32: its 256-entry RGBA16 palette
inline constexpr std::uint32_t definition = 0x24; // u32: the object definition it serves
inline constexpr std::uint32_t size = 40;
inline constexpr std::uint32_t count = 31;
constexpr std::uint32_t at(std::uint32_t i) {
    return sprite_anim_table + size * i;
}
} // namespace sprite_anim_entry
inline constexpr std::uint32_t sprite_frame_bytes = 1024; // 32 x 32 colour indices

// f32 of the game data: divisors of the object-to-render unit conversion of
// the six wall bursts (ring, diamond, star ring, spikes, blades, kites) and
// of the light bar.
inline constexpr std::uint32_t wall_burst_scales[] = {0x8008F940u, 0x8008F944u, 0x8008F948u, 0x8008F94Cu, 0x8008F950u, 0x8008F954u};
inline constexpr std::uint32_t light_bar_scale = 0x8008F970u;

// The tunnels: the rotating one's angle (s32, 12-bit), the moving one's
// offset along z (s32, 0-32000) and eight colours of three s32 r, g, b.
inline constexpr std::uint32_t tunnel_angle = 0x800730D8u;
inline constexpr std::uint32_t tunnel_offset = 0x800730DCu;
inline constexpr std::uint32_t tunnel_colours = 0x800730E0u;
inline constexpr std::uint32_t tunnel_colour_count = 8;

} // namespace korvalis::game::rendering
