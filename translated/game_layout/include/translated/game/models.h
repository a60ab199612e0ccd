#pragma once
// Model resources: the three tables of loaded models, animations and texture
// banks (filled by the resource loader, read by the renderer), and the layout
// of a model file once loaded and fixed up.
//
// Record layouts follow one pattern: a namespace named after the record with
// the offset of each field, its `size`, and `at(n)` for record n of its table.

#include <cstdint>

namespace korvalis::game::models {

// The model table: 400 records.
inline constexpr std::uint32_t render_records = 0x80078284u;
inline constexpr std::uint32_t render_record_count = 400;
namespace render_record {
inline constexpr std::uint32_t model = 0x00;    // u32: the loaded model_resource, 0 = not loaded
inline constexpr std::uint32_t loaded = 0x04;   // u8 flag
inline constexpr std::uint32_t asset_id = 0x06; // s16: definition naming the model file
inline constexpr std::uint32_t flags = 0x08;        // u32: render flags (level setup), read by the scene pass
inline constexpr std::uint32_t display_list = 0x0C; // u32: the model's list built once per level, 0 = none
inline constexpr std::uint32_t vertex_base = 0x10;  // s32: vertex-pool index of that list's vertices
inline constexpr std::uint32_t size = 20;
constexpr std::uint32_t at(std::uint32_t n) { return render_records + size * n; }
} // namespace render_record
// The render flags every record gets at level setup before the listed
// definitions change theirs.
inline constexpr std::uint32_t default_render_flags = 0x80;

// The animation table: 400 records.
inline constexpr std::uint32_t anim_resources = 0x8007A1C4u;
inline constexpr std::uint32_t anim_resource_count = 400;
namespace anim_resource {
inline constexpr std::uint32_t pose_data = 0x00;       // u32: the loaded file + 8
inline constexpr std::uint32_t parts_per_frame = 0x04; // s32: the file's first s16
inline constexpr std::uint32_t frame_count = 0x08;     // s32: the file's second s16
inline constexpr std::uint32_t loaded = 0x0C;          // u8 flag
inline constexpr std::uint32_t asset_id = 0x0E;        // s16: definition naming the file
inline constexpr std::uint32_t size = 16;
constexpr std::uint32_t at(std::uint32_t n) { return anim_resources + size * n; }
} // namespace anim_resource

// An animation file: two s16 counts, four more header bytes, then 8-byte
// entries whose first three s16 values are angles (multiplied by 8 on load).
namespace anim_file {
inline constexpr std::uint32_t parts_per_frame = 0x00; // s16
inline constexpr std::uint32_t frame_count = 0x02;     // s16
inline constexpr std::uint32_t header_size = 8;
inline constexpr std::uint32_t entry_size = 8;
} // namespace anim_file

// The texture-bank table (the resource loader's plain data resources).
inline constexpr std::uint32_t texture_banks = 0x8007BAC4u;
namespace texture_bank {
inline constexpr std::uint32_t data = 0x00;     // u32: the loaded file, aligned to 8
inline constexpr std::uint32_t loaded = 0x04;   // u8 flag
inline constexpr std::uint32_t asset_id = 0x06; // s16: definition naming the file
inline constexpr std::uint32_t size = 8;
constexpr std::uint32_t at(std::uint32_t n) { return texture_banks + size * n; }
} // namespace texture_bank

// A model file (big-endian words as the console reads them). The loader's
// fix-up turns the five table offsets into console addresses.
namespace model_resource {
inline constexpr std::uint32_t vertices = 0x00;      // model_vertex array
inline constexpr std::uint32_t vertex_count = 0x04;  // s32, at most max_vertices
inline constexpr std::uint32_t attributes = 0x08;    // corner attribute array
inline constexpr std::uint32_t attribute_count = 0x0C; // s32
inline constexpr std::uint32_t faces = 0x10;         // face array
inline constexpr std::uint32_t face_count = 0x14;    // s32
inline constexpr std::uint32_t parts = 0x18;         // model_part array
inline constexpr std::uint32_t part_count = 0x1C;    // s16
inline constexpr std::uint32_t scale = 0x1E;         // s16, applied by the loader
inline constexpr std::uint32_t root_part = 0x20;     // s32 index
inline constexpr std::uint32_t mesh_commands = 0x24; // mesh command stream
inline constexpr std::uint32_t size = 0x28;
inline constexpr std::uint32_t table_offsets[] = {vertices, attributes, faces, parts, mesh_commands};
inline constexpr std::int32_t max_vertices = 950;
} // namespace model_resource

namespace model_vertex {
inline constexpr std::uint32_t x = 0x00; // s16, then y and z
inline constexpr std::uint32_t size = 8;
} // namespace model_vertex

// A corner normal of the lit faces: s16 nx, ny, nz, one unread halfword.
namespace model_attribute {
inline constexpr std::uint32_t size = 8;
} // namespace model_attribute

namespace model_face {
inline constexpr std::uint32_t colour = 0x00;     // u8: written by the renderer (top byte of corner colour 0)
inline constexpr std::uint32_t corners = 0x01;    // u8: 3 = triangle, anything else a quad
inline constexpr std::uint32_t texture = 0x02;    // u8: index in the texture bank, 255 = untextured
inline constexpr std::uint32_t selector = 0x03;   // u8: texture corner codes, 2 bits per corner, corner 0 lowest
inline constexpr std::uint32_t vertices = 0x04;   // four s16 vertex indices
inline constexpr std::uint32_t colours = 0x0C;    // four u32 colour words; top byte a colour index
inline constexpr std::uint32_t attributes = 0x1C; // four s16 corner attribute indices
inline constexpr std::uint32_t size = 36;
inline constexpr std::uint8_t triangle = 3;
inline constexpr std::uint8_t untextured = 255;
} // namespace model_face

namespace model_part {
inline constexpr std::uint32_t pivot = 0x00;        // s32 x, y, z from the parent's pivot
inline constexpr std::uint32_t root_words = 6;      // words +0x00..+0x14 the cached build clears on the root
inline constexpr std::uint32_t children = 0x1E;     // s16 child indices
inline constexpr std::uint32_t child_count = 0x5A;  // s16
inline constexpr std::uint32_t vertex_count = 0x60; // s16
inline constexpr std::uint32_t first_vertex = 0x62; // s16: the part's vertices are consecutive from here
inline constexpr std::uint32_t size = 100;
} // namespace model_part

// Pose data (an anim_resource's pose_data): frame-major entries {s16 angle
// x, y, z, s16 unread}, P per frame, then one root-motion entry {s16 dx, dy,
// dz, s16 unread} per frame.
inline constexpr std::uint32_t pose_entry_size = 8;

// The model vertices after the hierarchy walk: s32 x, y, z per vertex,
// indexed like the model's vertex array.
inline constexpr std::uint32_t transformed_vertices = 0x800CA5A0u;
inline constexpr std::uint32_t transformed_vertex_size = 12;
// u32: the pose the walk reads (pose entry j at +8 j).
inline constexpr std::uint32_t current_pose = 0x800CD29Cu;
// The pose of models drawn without animation (game data).
inline constexpr std::uint32_t default_pose = 0x8007C440u;
// The root translation each posed routine hands the walk (three s32 each,
// game data).
inline constexpr std::uint32_t root_translation_draw = 0x8007C560u;
inline constexpr std::uint32_t root_translation_textured = 0x8007C56Cu;
inline constexpr std::uint32_t root_translation_build_cached = 0x8007C578u;
inline constexpr std::uint32_t root_translation_mesh_cached = 0x8007C584u;
inline constexpr std::uint32_t root_translation_mesh = 0x8007C590u;
inline constexpr std::uint32_t root_translation_cached_posed = 0x8007C5A8u;
// s32: the vertical offset the squash deformer adds (set by draw_model_mesh).
inline constexpr std::uint32_t squash_offset_y = 0x800CD2A0u;
// s32 x, y: the point vertices_pull_to_point pulls toward (game data).
inline constexpr std::uint32_t pull_target = 0x8007C5B4u;
// Four {s16 s, s16 t}: the texture coordinates of the face builders' corner codes.
inline constexpr std::uint32_t model_uv_corner_table = 0x800736D0u;
// A model of at most this many vertices is drawn with one vertex load.
inline constexpr std::int32_t shared_vertex_limit = 32;

// The fatal report of a model with too many vertices (vertex table, limit).
inline constexpr std::uint32_t too_many_vertices_message = 0x80094C50u;

} // namespace korvalis::game::models
