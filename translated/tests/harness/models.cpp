/*
 * Builds small model, animation and texture bank files in memory for tests and adds them to a ROM
 * under the names the game forms. The builder classes collect records, and their bytes() writes
 * them out big-endian in a fixed order. ModelSet turns definition names into file names, keeps the
 * finished bytes and hands them to a RomBuilder in place(). write_instancing_data puts the
 * matching name formats and message strings into guest memory, so both halves have to use the same
 * format constants.
 */
#include "harness/models.h"

#include "translated/game/definitions.h"
#include "translated/game/resources.h"

#include <stdexcept>

namespace harness::models {

namespace {

// Highest byte first, as the guest reads it: 0x12345678 is stored as 12 34 56 78.
void put_word(Bytes& out, std::uint32_t w) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(w >> shift));
    }
}
// Goes through the unsigned type so that the shifts work on the plain bit pattern: -2 becomes FF
// FE.
void put_half(Bytes& out, std::int16_t h) {
    const auto v = static_cast<std::uint16_t>(h);
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}
// The zero halfword pads the record to 8 bytes. vertex_size and attribute_size must match that, or
// the offsets from layout() drift from the data.
void put_triple(Bytes& out, std::int16_t a, std::int16_t b, std::int16_t c) {
    put_half(out, a);
    put_half(out, b);
    put_half(out, c);
    put_half(out, 0);
}

// Shared by file_name and write_instancing_data, so a changed extension reaches both the ROM file
// and the game's format string.
constexpr std::string_view model_format = "%s.MDL";
constexpr std::string_view animation_format = "%s.ANI";
constexpr std::string_view texture_bank_format = "%s.TEX";

// The file a format ("%s" and an extension) names for a definition: its name
// cut at its first '.', then the extension.
std::string file_name(std::string_view format, std::string_view definition_name) {
    // substr(2) drops the "%s": for the model format, CUBE.A gives CUBE.MDL. A name without a dot
    // is kept whole, because find then returns npos.
    return std::string(definition_name.substr(0, definition_name.find('.'))) + std::string(format.substr(2));
}

} // namespace

// ---- Models ----------------------------------------------------------------------

ModelFile& ModelFile::vertex(Vertex v) {
    vertices_.push_back(v);
    return *this;
}
ModelFile& ModelFile::attribute(Attribute a) {
    attributes_.push_back(a);
    return *this;
}
ModelFile& ModelFile::face(const Face& f) {
    faces_.push_back(f);
    return *this;
}
ModelFile& ModelFile::part(const Part& p) {
    // A part record has room for 30 child halfwords, from +0x1E to +0x5A. With more, bytes() would
    // write the first 30 but store the larger count.
    if (p.children.size() > max_children) {
        throw std::invalid_argument("a model part has at most 30 children");
    }
    parts_.push_back(p);
    return *this;
}
ModelFile& ModelFile::scale(std::int16_t s) {
    scale_ = s;
    return *this;
}
ModelFile& ModelFile::root(std::int32_t part) {
    root_ = part;
    return *this;
}
ModelFile& ModelFile::mesh(std::vector<std::uint32_t> words) {
    mesh_ = std::move(words);
    return *this;
}

// Sections lie back to back, as offsets from the start of the file. The size constants have to
// equal what bytes() writes: 40 bytes of header, 8 per vertex or attribute, 36 per face and 100
// per part. For cube() that puts attributes at 104, faces at 168, parts at 384 and the mesh at
// 584, with a size of 588.
ModelFile::Layout ModelFile::layout() const {
    Layout l {};
    l.vertices = header_size;
    l.attributes = l.vertices + vertex_size * static_cast<std::uint32_t>(vertices_.size());
    l.faces = l.attributes + attribute_size * static_cast<std::uint32_t>(attributes_.size());
    l.parts = l.faces + face_size * static_cast<std::uint32_t>(faces_.size());
    l.mesh = l.parts + part_size * static_cast<std::uint32_t>(parts_.size());
    l.size = l.mesh + 4 * static_cast<std::uint32_t>(mesh_.size());
    return l;
}

// Writes the sections in the order layout() places them; moving one here without changing layout()
// leaves the header pointing at the wrong data.
Bytes ModelFile::bytes() const {
    const Layout l = layout();
    Bytes out;
    put_word(out, l.vertices);
    put_word(out, static_cast<std::uint32_t>(vertices_.size()));
    put_word(out, l.attributes);
    put_word(out, static_cast<std::uint32_t>(attributes_.size()));
    put_word(out, l.faces);
    put_word(out, static_cast<std::uint32_t>(faces_.size()));
    put_word(out, l.parts);
    put_half(out, static_cast<std::int16_t>(parts_.size()));
    put_half(out, scale_);
    put_word(out, static_cast<std::uint32_t>(root_));
    put_word(out, l.mesh);
    for (const Vertex& v : vertices_) {
        put_triple(out, v.x, v.y, v.z);
    }
    for (const Attribute& a : attributes_) {
        put_triple(out, a.nx, a.ny, a.nz);
    }
    for (const Face& f : faces_) {
        // A face takes 36 bytes: these 4, then four vertex halfwords (8), four colour words (16)
        // and four attribute halfwords (8).
        out.insert(out.end(), {f.colour, f.corners, f.texture, f.selector});
        for (const std::int16_t v : f.vertices) {
            put_half(out, v);
        }
        for (const std::uint32_t c : f.colours) {
            put_word(out, c);
        }
        for (const std::int16_t a : f.attributes) {
            put_half(out, a);
        }
    }
    for (const Part& p : parts_) {
        // Parts follow one another in the same buffer, so the offsets below are relative to this
        // part's start. Each resize fills the gap up to the next field with zeros.
        const std::size_t start = out.size();
        for (const std::int32_t c : p.pivot) {
            put_word(out, static_cast<std::uint32_t>(c));
        }
        out.resize(start + 0x1E, 0);
        // The slots are written in full to keep the record's size fixed. An unused slot holds 0,
        // which is also a valid part index, so the count after them tells how many are real.
        for (std::size_t k = 0; k < max_children; ++k) {
            put_half(out, k < p.children.size() ? p.children[k] : std::int16_t {0});
        }
        put_half(out, static_cast<std::int16_t>(p.children.size())); // +0x5A
        out.resize(start + 0x60, 0);
        put_half(out, p.vertex_count);
        put_half(out, p.first_vertex);
    }
    for (const std::uint32_t w : mesh_) {
        put_word(out, w);
    }
    return out;
}

// The bits of i choose the signs of x, y and z: corner 5 (binary 101) is (half, -half, half). half
// has to be above 0; at 0 the corners coincide and the sign tests below make each normal component
// negative.
ModelFile cube(std::int16_t half) {
    ModelFile m;
    for (int i = 0; i < 8; ++i) {
        const auto x = static_cast<std::int16_t>((i & 1) != 0 ? half : -half);
        const auto y = static_cast<std::int16_t>((i & 2) != 0 ? half : -half);
        const auto z = static_cast<std::int16_t>((i & 4) != 0 ? half : -half);
        m.vertex({x, y, z});
        m.attribute({static_cast<std::int16_t>(x > 0 ? 0x4000 : -0x4000), static_cast<std::int16_t>(y > 0 ? 0x4000 : -0x4000),
            static_cast<std::int16_t>(z > 0 ? 0x4000 : -0x4000)});
    }
    // Corners counter-clockwise seen from outside.
    const std::array<std::array<std::int16_t, 4>, 6> sides = {{
        {0, 2, 3, 1}, // z-
        {4, 5, 7, 6}, // z+
        {0, 1, 5, 4}, // y-
        {2, 6, 7, 3}, // y+
        {0, 4, 6, 2}, // x-
        {1, 3, 7, 5}, // x+
    }};
    for (std::uint8_t k = 0; k < sides.size(); ++k) {
        Face f;
        // The same indices serve as vertices and attributes, because corner i and attribute i were
        // added together above.
        f.corners = 4;
        f.vertices = sides[k];
        // Gives each side its own top byte, from 0x0A for the first to 0x0F for the sixth, over
        // the same low 24 bits, so a test can tell the sides apart.
        const std::uint32_t colour = static_cast<std::uint32_t>(10 + k) << 24 | 0x00FFFFFFu;
        f.colours = {colour, colour, colour, colour};
        f.attributes = sides[k];
        m.face(f);
    }
    // Part 0 is a root without vertices; its one child, part 1, owns the 8 corners and has its
    // pivot at half on z. This gives tests a parent and child to walk.
    m.part({.pivot = {0, 0, 0}, .children = {1}, .vertex_count = 0, .first_vertex = 0});
    m.part({.pivot = {0, 0, half}, .children = {}, .vertex_count = 8, .first_vertex = 0});
    m.root(0);
    m.mesh({0x70000000u}); // the end word 0x7000
    return m;
}

// Takes corners and parts from cube() but has its own faces and one shared attribute value for
// each corner. No mesh words are added, so the header's mesh offset equals the file size.
ModelFile textured_cube(std::int16_t half) {
    const ModelFile plain = cube(half);
    ModelFile out;
    for (const Vertex& v : plain.vertices()) {
        out.vertex(v);
        out.attribute({0x4000, 0x2000, 0x1000});
    }
    const std::array<std::array<std::int16_t, 4>, 6> sides = {
        {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 3, 7, 4}, {1, 2, 6, 5}}};
    for (std::size_t k = 0; k < sides.size(); ++k) {
        Face f;
        f.corners = 4;
        // Alternates between textures 0 and 1, so a bank used with this model needs at least two.
        f.texture = static_cast<std::uint8_t>(k % 2);
        f.selector = 0xE4;
        f.vertices = sides[k];
        f.colours = {0x0C000000u, 0x0C000000u, 0x0C000000u, 0x0C000000u};
        f.attributes = sides[k];
        out.face(f);
    }
    for (const Part& p : plain.parts()) {
        out.part(p);
    }
    out.root(0);
    return out;
}

// ---- Animations ------------------------------------------------------------------

AnimationFile::AnimationFile(std::int16_t parts_per_frame, std::int16_t frames)
    : parts_(parts_per_frame), frames_(frames),
      poses_(static_cast<std::size_t>(parts_per_frame) * static_cast<std::size_t>(frames), std::array<std::int16_t, 3> {}),
      motion_(static_cast<std::size_t>(frames), std::array<std::int16_t, 3> {}) {
}

// Angles are kept in units of 8, so -16 is stored as -2 and anything that would lose bits is
// refused. Poses run frame by frame: with 3 parts, frame 2 part 1 is entry 7. at() checks the
// combined index alone, so part has to be below the parts per frame.
AnimationFile& AnimationFile::pose(std::int16_t frame, std::int16_t part, std::int16_t x, std::int16_t y, std::int16_t z) {
    if (x % 8 != 0 || y % 8 != 0 || z % 8 != 0) {
        throw std::invalid_argument("pose angles are stored divided by 8: give multiples of 8");
    }
    poses_.at(static_cast<std::size_t>(frame) * static_cast<std::size_t>(parts_) + static_cast<std::size_t>(part)) = {
        static_cast<std::int16_t>(x / 8), static_cast<std::int16_t>(y / 8), static_cast<std::int16_t>(z / 8)};
    return *this;
}

AnimationFile& AnimationFile::root_motion(std::int16_t frame, std::int16_t dx, std::int16_t dy, std::int16_t dz) {
    motion_.at(static_cast<std::size_t>(frame)) = {dx, dy, dz};
    return *this;
}

// An 8-byte header, then the poses of each frame, then one root motion per frame, at 8 bytes a
// record. With 2 parts and 4 frames that is 8 + 64 + 32 = 104 bytes.
Bytes AnimationFile::bytes() const {
    Bytes out;
    put_half(out, parts_);
    put_half(out, frames_);
    put_word(out, 0);
    for (const auto& p : poses_) {
        put_triple(out, p[0], p[1], p[2]);
    }
    for (const auto& m : motion_) {
        put_triple(out, m[0], m[1], m[2]);
    }
    return out;
}

// Turns each part about y by step per frame and wraps at 4096: step 512 gives 3584 in frame 7 and
// 0 in frame 8. step should be a multiple of 8, which the wrap preserves, or pose() throws.
AnimationFile spin(std::int16_t parts, std::int16_t frames, std::int16_t step) {
    AnimationFile a(parts, frames);
    for (std::int16_t f = 0; f < frames; ++f) {
        for (std::int16_t p = 0; p < parts; ++p) {
            a.pose(f, p, 0, static_cast<std::int16_t>((step * f) % 4096), 0);
        }
        a.root_motion(f, 16, 0, 0);
    }
    return a;
}

// ---- Texture banks ---------------------------------------------------------------

TextureBank& TextureBank::solid(std::uint8_t index) {
    bytes_.insert(bytes_.end(), texture_bytes, index);
    return *this;
}

// Calls index_of row by row with s running fastest, so the texel at s 3, t 2 is byte 67. It adds
// 1024 bytes; texture_bytes must be the same for solid() and texture() entries to line up in one
// bank.
TextureBank& TextureBank::texture(std::uint8_t (*index_of)(std::uint32_t s, std::uint32_t t)) {
    for (std::uint32_t t = 0; t < 32; ++t) {
        for (std::uint32_t s = 0; s < 32; ++s) {
            bytes_.push_back(index_of(s, t));
        }
    }
    return *this;
}

// ---- Files -----------------------------------------------------------------------

std::string model_file_name(std::string_view definition_name) {
    return file_name(model_format, definition_name);
}
std::string animation_file_name(std::string_view definition_name) {
    return file_name(animation_format, definition_name);
}
std::string texture_bank_file_name(std::string_view definition_name) {
    return file_name(texture_bank_format, definition_name);
}

// Serialises at once, so later changes to the file object do not reach the set. Adding a
// definition twice keeps both entries, and place() passes both on in the order added.
ModelSet& ModelSet::model(std::string_view definition_name, const ModelFile& file) {
    files_.push_back({model_file_name(definition_name), file.bytes()});
    return *this;
}
ModelSet& ModelSet::animation(std::string_view definition_name, const AnimationFile& file) {
    files_.push_back({animation_file_name(definition_name), file.bytes()});
    return *this;
}
ModelSet& ModelSet::texture_bank(std::string_view definition_name, const TextureBank& bank) {
    files_.push_back({texture_bank_file_name(definition_name), bank.bytes()});
    return *this;
}

void ModelSet::place(romtools::RomBuilder& builder) const {
    for (const File& f : files_) {
        builder.file(f.name, f.bytes);
    }
}

// Writes the strings and words to the guest addresses named in the definitions and resources
// headers. A test that calls it needs these in place before the game code that reads them runs.
void write_instancing_data(GuestImage& image) {
    namespace defs = korvalis::game::definitions;
    namespace res = korvalis::game::resources;
    // The three name formats must be the constants file_name uses, or the names formed from them
    // would not match the files ModelSet places in the ROM.
    image.string(res::model_name_format, model_format)
        .string(res::animation_name_format, animation_format)
        .string(res::data_name_format, texture_bank_format)
        .string(res::pool_overflow_format, "pool overflow %x %x %d %s %d")
        .string(res::pool_overflow_source, "pool")
        .string(defs::model_name_prefix, "MDL:")
        .string(defs::kind2_name_prefix, "TEX:")
        .string(defs::kind2_name_extension, ".TX")
        .string(defs::kind2_name_suffix, "+TX")
        .string(defs::part_name_prefix, "PRT:")
        .string(defs::part_name_extension, ".PT")
        .string(defs::part_name_suffix, "+PT")
        .string(defs::not_defined_message, "not defined")
        .string(defs::no_instance_kind_message, "no instance kind")
        .string(defs::part_resource_missing_message, "no part resource %s")
        .string(defs::bad_wave_class_message, "bad wave class %d");
    for (const std::uint32_t reset_word : {defs::kind0_map_reset_word, defs::kind1_map_reset_word, defs::kind2_map_reset_word}) {
        image.word(reset_word, 1);
    }
}

} // namespace harness::models
