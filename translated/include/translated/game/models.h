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
inline constexpr std::uint32_t size = 20;
constexpr std::uint32_t at(std::uint32_t n) { return render_records + size * n; }
} // namespace render_record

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
inline constexpr std::uint32_t faces = 0x10;         // face array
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

namespace model_part {
inline constexpr std::uint32_t pivot = 0x00; // s32 x, y, z from the parent's pivot
inline constexpr std::uint32_t size = 100;
} // namespace model_part

// The fatal report of a model with too many vertices (vertex table, limit).
inline constexpr std::uint32_t too_many_vertices_message = 0x80094C50u;

} // namespace korvalis::game::models
