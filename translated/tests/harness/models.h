#pragma once
// The model fixture: model files, animation files and texture banks in the
// layout the resource loader reads from the ROM, for every test that loads
// resources (instancing, the resource cache, the model draw routines).
//
//   using namespace harness::models;
//   const ModelSet set = ModelSet().model("CUBE", cube()).animation("SPIN", spin(cube_parts))
//                                  .texture_bank("CUBE_TEX", TextureBank().solid(3));
//   for (const auto& f : set.files()) definition_image.file(f.name, f.bytes);   // "CUBE.MDL", ...
//   definition_image.load(rdram);
//   write_instancing_data(image);    // the file-name formats, the names instancing builds, the map reset words
//
// File names: a resource is loaded from the file its definition's name (cut
// at its first '.') gives through its kind's format of the game image; the
// fixture's formats are "%s.MDL", "%s.ANI" and "%s.TEX" (`model_file_name`
// and kin).
//
// Model file (big-endian, as the console reads it): the 40-byte header
// {vertex table offset, vertex count, attribute table offset, attribute
// count, face table offset, face count, part table offset, s16 part count,
// s16 scale, root part, mesh stream offset}, then the vertices (8 bytes),
// attributes (8 bytes), faces (36 bytes), parts (100 bytes) and the mesh
// command stream, in that order. The loader's fix-up turns the offsets into
// addresses and scales vertices and part pivots by scale / 8.
//
// Animation file: s16 parts per frame P, s16 frame count F, four header
// bytes, then F x P pose entries {s16 x, y, z angle / 8, s16 unused} frame by
// frame, then F root-motion entries {s16 dx, dy, dz, s16 unused} (the loader
// multiplies the first three halfwords of the F x P pose entries by 8).
//
// Texture bank: 32 x 32 colour-indexed images of 1024 bytes, one after the
// other.

#include "harness/guest_image.h"

#include "romtools/rom_builder.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace harness::models {

using Bytes = std::vector<std::uint8_t>;

struct Vertex {
    std::int16_t x = 0, y = 0, z = 0;
};

// A corner normal of the lit faces.
struct Attribute {
    std::int16_t nx = 0, ny = 0, nz = 0;
};

struct Face {
    std::uint8_t colour = 0;    // +0: written by the renderer
    std::uint8_t corners = 3;   // 3 = triangle, anything else a quad
    std::uint8_t texture = 255; // index in the texture bank, 255 = untextured
    std::uint8_t selector = 0;  // texture corner codes, 2 bits per corner
    std::array<std::int16_t, 4> vertices {};
    std::array<std::uint32_t, 4> colours {}; // top byte: colour index
    std::array<std::int16_t, 4> attributes {};
};

struct Part {
    std::array<std::int32_t, 3> pivot {}; // from the parent's pivot, before scaling
    std::vector<std::int16_t> children;   // at most 30
    std::int16_t vertex_count = 0;
    std::int16_t first_vertex = 0;
};

inline constexpr std::uint32_t header_size = 0x28;
inline constexpr std::uint32_t vertex_size = 8;
inline constexpr std::uint32_t attribute_size = 8;
inline constexpr std::uint32_t face_size = 36;
inline constexpr std::uint32_t part_size = 100;
inline constexpr std::uint32_t max_children = 30;

class ModelFile {
public:
    ModelFile& vertex(Vertex v);
    ModelFile& attribute(Attribute a);
    ModelFile& face(const Face& f);
    ModelFile& part(const Part& p);
    ModelFile& scale(std::int16_t s);
    ModelFile& root(std::int32_t part);
    // Raw words of the mesh command stream (big-endian in the file).
    ModelFile& mesh(std::vector<std::uint32_t> words);

    const std::vector<Vertex>& vertices() const { return vertices_; }
    const std::vector<Part>& parts() const { return parts_; }
    std::int16_t scale() const { return scale_; }

    // Offsets of the tables in the file.
    struct Layout {
        std::uint32_t vertices, attributes, faces, parts, mesh, size;
    };
    Layout layout() const;
    Bytes bytes() const;

private:
    std::vector<Vertex> vertices_;
    std::vector<Attribute> attributes_;
    std::vector<Face> faces_;
    std::vector<Part> parts_;
    std::int16_t scale_ = 8; // 8: coordinates stay as given
    std::int32_t root_ = 0;
    std::vector<std::uint32_t> mesh_;
};

// A cube of side 2 * half around the origin: 8 vertices, 8 corner normals, 6
// quads (untextured, colour index 10 + face) and 2 parts: the root (no
// vertices) with one child holding all 8 vertices at pivot (0, 0, half).
// The mesh stream is its end word 0x7000 alone.
ModelFile cube(std::int16_t half = 100);
inline constexpr std::int16_t cube_parts = 2;
// The same cube with one texture coordinate attribute per vertex and its six
// quads textured, alternating between textures 0 and 1 (selector 0xE4).
ModelFile textured_cube(std::int16_t half = 100);

class AnimationFile {
public:
    AnimationFile(std::int16_t parts_per_frame, std::int16_t frames);
    // Angles in 12-bit units; they must be multiples of 8 (the file holds
    // them divided by 8).
    AnimationFile& pose(std::int16_t frame, std::int16_t part, std::int16_t x, std::int16_t y, std::int16_t z);
    AnimationFile& root_motion(std::int16_t frame, std::int16_t dx, std::int16_t dy, std::int16_t dz);
    Bytes bytes() const;

private:
    std::int16_t parts_;
    std::int16_t frames_;
    std::vector<std::array<std::int16_t, 3>> poses_; // stored values (angle / 8)
    std::vector<std::array<std::int16_t, 3>> motion_;
};

// Frames turning every part by `step` x frame about y, moving 16 forward per
// frame.
AnimationFile spin(std::int16_t parts, std::int16_t frames = 4, std::int16_t step = 512);

inline constexpr std::uint32_t texture_bytes = 1024; // 32 x 32, 8-bit colour indices
class TextureBank {
public:
    TextureBank& solid(std::uint8_t index);
    // Texel (s, t) = index_of(s, t).
    TextureBank& texture(std::uint8_t (*index_of)(std::uint32_t s, std::uint32_t t));
    const Bytes& bytes() const { return bytes_; }

private:
    Bytes bytes_;
};

// The ROM file names of a definition's resources (name cut at its first '.').
std::string model_file_name(std::string_view definition_name);
std::string animation_file_name(std::string_view definition_name);
std::string texture_bank_file_name(std::string_view definition_name);

// Resource files by definition name.
class ModelSet {
public:
    ModelSet& model(std::string_view definition_name, const ModelFile& file);
    ModelSet& animation(std::string_view definition_name, const AnimationFile& file);
    ModelSet& texture_bank(std::string_view definition_name, const TextureBank& bank);

    struct File {
        std::string name;
        Bytes bytes;
    };
    const std::vector<File>& files() const { return files_; }
    void place(romtools::RomBuilder& builder) const;

private:
    std::vector<File> files_;
};

// What loading and instancing read of the game image: the three file-name
// formats, the name prefixes and extensions instancing builds resource names
// with ("MDL:", "TEX:" with ".TX" / "+TX", "PRT:" with ".PT" / "+PT"), its
// reports (short texts naming their value), and the slot maps' reset words
// set, as the game image has them, so that the first acquisition of each kind
// starts from empty maps.
void write_instancing_data(GuestImage& image);

} // namespace harness::models
