// Face materials and the shared-vertex mesh draw: rotated triangles and the
// quad's two triangles, texture and look-up table loads per path, the
// translucent lit surface and back, normals in each corner's own vertex,
// colours from the game palette, and the per-frame reset of the caches.
#include "rendering/primitive_lists.h"

#include "translated/game/models.h"
#include "translated/game/palette.h"
#include "translated/game/rendering.h"
#include "translated/game/routines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace {

using namespace korvalis::game;
using namespace rendering_tests;
using harness::Args;
namespace face_field = korvalis::game::models::model_face;

// Checks the per-face material routines and draw_mesh_shared, which loads a model's points once
// and lets faces share them. Tests write faces at fixed addresses with place_face, call a routine
// directly or through draw_shared, and compare the command list, the pool vertices and the cached
// state. The routines skip loads by comparing a face with the light, texture and combine
// remembered in the image, so the order of calls within a test matters. render_state_reset makes
// them forget, and restart_list separates the commands of one step from the next.
constexpr std::uint32_t material_model = 0x80210000u;
constexpr std::uint32_t material_faces = 0x80211000u;
constexpr std::uint32_t material_attributes = 0x80212000u;
constexpr std::uint32_t material_textures = 0x80220000u;
constexpr std::uint32_t material_points = 0x80213000u;

struct FaceSpec {
    std::uint8_t corners;
    std::uint8_t texture;
    std::uint8_t light;
    std::array<std::int16_t, 4> vertices;
    std::uint8_t selector = 0;
};

class FaceMaterialsTest : public PrimitiveListTest {
protected:
    void SetUp() override {
        PrimitiveListTest::SetUp();
        image.word(rendering::draw_texture_data, material_textures);
        call(render_state_reset);
        // Eight points and eight normals. Point k is (10k, 20k, 30k), and the high bytes of normal
        // k are k + 1, 0x10 + k and 0x7F, so a checked value tells which index it came from.
        for (std::uint32_t k = 0; k < 8; ++k) {
            image.words(material_points + 12 * k, {10 * k, 20 * k, 30 * k});
            image.half(material_attributes + 8 * k, static_cast<std::uint16_t>(0x0100 * (k + 1)))
                .half(material_attributes + 8 * k + 2, static_cast<std::uint16_t>(0x1000 + 0x100 * k))
                .half(material_attributes + 8 * k + 4, 0x7F00);
        }
        for (std::uint32_t c = 0; c < 256; ++c) {
            // The additions wrap at eight bits, so entry 254 is {254, 255, 0} and entry 255 is
            // {255, 0, 1}.
            image.bytes(palette::game_palette + 4 * c,
                {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c + 1), static_cast<std::uint8_t>(c + 2), 0});
        }
    }
    // Writes face n of the model; its corner words carry palette entries
    // light, light + 1, ...; its normal indices are its vertex indices + 4.
    std::uint32_t place_face(std::uint32_t n, const FaceSpec& f) {
        const std::uint32_t at = material_faces + face_field::size * n;
        image.bytes(at, {0, f.corners, f.texture, f.selector});
        for (std::uint32_t k = 0; k < 4; ++k) {
            image.half(at + face_field::vertices + 2 * k, static_cast<std::uint16_t>(f.vertices[k]));
            // The palette index is the top byte. The filler 0xABCDEF below it must not influence
            // the colour.
            image.word(at + face_field::colours + 4 * k, static_cast<std::uint32_t>(f.light + k) << 24 | 0x00ABCDEFu);
            // Normals differ from vertices by 4 so that swapping the two index lists gives a wrong
            // value. Normals 4 to 7 are prepared, so a test that checks normals has to stay within
            // vertices 0 to 3.
            image.half(at + face_field::attributes + 2 * k, static_cast<std::uint16_t>(f.vertices[k] + 4));
        }
        return at;
    }
    // Vertices are counted apart from the points in memory: the draw loads as many as the model
    // states, and the face indices have to stay below that count.
    void place_model(std::int32_t vertices, const std::vector<FaceSpec>& faces) {
        for (std::uint32_t n = 0; n < faces.size(); ++n) {
            place_face(n, faces[n]);
        }
        image.word(material_model + models::model_resource::vertex_count, static_cast<std::uint32_t>(vertices))
            .word(material_model + models::model_resource::attributes, material_attributes)
            .word(material_model + models::model_resource::faces, material_faces)
            .word(material_model + models::model_resource::face_count, static_cast<std::uint32_t>(faces.size()));
    }
    void draw_shared() { call(draw_mesh_shared, Args().arg(material_model).arg(material_points)); }
    std::size_t count(std::uint32_t w0) const {
        const ListCommands c = list();
        return static_cast<std::size_t>(std::count_if(c.begin(), c.end(), [&](const ListCommand& x) { return x.first == w0; }));
    }
    ListCommands without(std::uint32_t w0) const {
        ListCommands out;
        for (const ListCommand& c : list()) {
            if (c.first != w0) {
                out.push_back(c);
            }
        }
        return out;
    }
};

TEST_F(FaceMaterialsTest, SharedMeshRotatesTrianglesAndSplitsQuads) {
    image.word(rendering::lighting_flag, 1);
    image.word(rendering::current_light_index, 9); // every face below has light 9: no light loads
    // In the three triangles the rotation equals the first index: (1, 2, 3) turns by one to (2, 3,
    // 1), (2, 3, 1) by two to (1, 2, 3), and (0, 1, 2) stays. Turning keeps the winding. The quad
    // (1, 2, 3, 4) becomes (2, 3, 4) and (2, 4, 1).
    place_model(5, {{3, 255, 9, {1, 2, 3, 0}}, {3, 255, 9, {2, 3, 1, 0}}, {3, 255, 9, {0, 1, 2, 4}}, {4, 255, 9, {1, 2, 3, 4}}});
    region(12000, 12010);
    draw_shared();
    // One load brings in five vertices, since 5 << 10 | 5 * 16 - 1 is 0x144F, and the triangles
    // follow without loads between them. Their second words hold the vertex indices doubled.
    EXPECT_EQ(list(),
        (ListCommands {{0x0400144Fu, vertex(12010)}, {0xBF000000u, 0x00040602u}, {0xBF000000u, 0x00020406u}, {0xBF000000u, 0x00000204u},
            {0xB1040608u, 0x00040802u}}));
    // The cursor moves by the model's vertex count, not by corners: 12010 + 5, although the faces
    // have 13 corners.
    EXPECT_EQ(cursor(), 12015);
    EXPECT_EQ(vx(12014, 0), 40);
    EXPECT_EQ(vx(12014, 2), 120);
}

TEST_F(FaceMaterialsTest, LitSharedMeshPutsEachCornersNormalInItsOwnVertex) {
    image.word(rendering::lighting_flag, 1);
    // The corner order 3, 1, 0, 2 differs from the vertex order on purpose. Corner 0 names vertex
    // 3 and normal 7, so pool vertex 12003 must get 8 in its first normal byte; storing by corner
    // number would put that in vertex 12000.
    place_model(4, {{4, 255, 7, {3, 1, 0, 2}}});
    draw_shared();
    for (std::int32_t v = 0; v < 4; ++v) {
        // Corner k names vertex ik and normal ik + 4.
        EXPECT_EQ(vbyte(12000 + v, 12), v + 5) << v;
        EXPECT_EQ(vbyte(12000 + v, 13), 0x10 + v + 4) << v;
        EXPECT_EQ(vbyte(12000 + v, 14), 0x7F) << v;
    }
    EXPECT_EQ(list()[1], (ListCommand {0x03860010u, rendering::light_records + 16 * 7}));
}

TEST_F(FaceMaterialsTest, UnlitSharedMeshColoursEveryCornerFromThePalette) {
    image.word(rendering::lighting_flag, 0);
    // A triangle still writes its fourth corner; a textured face colours
    // corner 0 with palette entry 255 (its first word became 0xFFFFFFFF).
    place_model(6, {{3, 255, 20, {0, 1, 2, 5}}, {4, 2, 40, {3, 4, 1, 2}}});
    draw_shared();
    EXPECT_EQ(vbyte(12000, 12), 20);
    EXPECT_EQ(vbyte(12005, 12), 23) << "the triangle's fourth corner";
    EXPECT_EQ(vbyte(12003, 12), 255);
    EXPECT_EQ(vbyte(12003, 13), 0) << "entry 255 is {255, 0, 1}";
    EXPECT_EQ(vbyte(12004, 12), 41);
    EXPECT_EQ(vbyte(12001, 12), 42) << "a shared vertex keeps the last face's colour";
    // The draw writes into the model itself: the textured face's first colour word, placed as
    // 0x28ABCDEF, is replaced. That is why its corner 0 uses entry 255 rather than 40.
    EXPECT_EQ(image.read_word(material_faces + face_field::size + face_field::colours), 0xFFFFFFFFu);
    EXPECT_EQ(image.read_byte(material_faces + face_field::size), 254);
}

TEST_F(FaceMaterialsTest, TextureLoadsAndLookUpTablesPerPath) {
    const std::uint32_t a = place_face(0, {4, 3, 1, {0, 1, 2, 3}, 0x1B});
    const std::uint32_t b = place_face(1, {4, 3, 1, {0, 1, 2, 3}, 0x1B});
    // Unlit: one texture load, the look-up table after both faces, one texel combine.
    call(face_set_material, Args().arg(a));
    call(face_set_material, Args().arg(b));
    EXPECT_EQ(count(0xFD500000u), 1u);
    EXPECT_EQ(list()[1], (ListCommand {0xFD500000u, material_textures + 3 * 1024}));
    EXPECT_EQ(count(0xF0000000u), 2u);
    // The texel combine and the shade combine share this first word and differ in the second. The
    // list is restarted before the untextured faces so that the two are not counted together.
    EXPECT_EQ(count(0xFCFFFFFFu), 1u);
    EXPECT_EQ(image.read_byte(rendering::uv_corner_pattern), 0x1B);
    EXPECT_EQ(image.read_s32(rendering::current_texture_index), 3);
    // An untextured face switches back to shade once.
    const std::uint32_t c = place_face(2, {4, 255, 1, {0, 1, 2, 3}});
    restart_list();
    call(face_set_material, Args().arg(c));
    call(face_set_material, Args().arg(c));
    EXPECT_EQ(list(), (ListCommands {{0xFCFFFFFFu, 0xFFFE793Cu}}));

    // Lit: the look-up table only with a new texture.
    call(render_state_reset);
    image.word(rendering::last_texture_image, 0);
    restart_list();
    call(face_set_lit_material, Args().arg(a));
    call(face_set_lit_material, Args().arg(b));
    EXPECT_EQ(count(0xFD500000u), 1u);
    EXPECT_EQ(count(0xF0000000u), 1u);
}

TEST_F(FaceMaterialsTest, TranslucentLitSurfaceAndBack) {
    const std::uint32_t glass = place_face(0, {4, 255, 254, {0, 1, 2, 3}});
    const std::uint32_t solid = place_face(1, {4, 255, 6, {0, 1, 2, 3}});
    // Starting from 255 makes the write of 192 visible.
    image.word(rendering::alpha_level, 255);
    // Light 254 selects the translucent surface and uses light record 1, at 16 bytes past the
    // start of the records. The index remembered is 254 itself, so a following face of 254
    // matches.
    call(face_set_lit_material, Args().arg(glass));
    const ListCommands translucent = {{0xFC127E24u, 0xFFFFF9FCu}, {0xB6000000u, 0x00040000u}, {0xE7000000u, 0}, {0xB900031Du, 0x005049D8u},
        {0x03860010u, rendering::light_records + 16}};
    EXPECT_EQ(list(), translucent);
    EXPECT_EQ(image.read_s32(rendering::alpha_level), 192);
    EXPECT_EQ(image.read_s32(rendering::current_light_index), 254);
    restart_list();
    call(face_set_lit_material, Args().arg(solid));
    // Going back repeats the same first three commands and changes just the surface word and the
    // light, here record 6.
    EXPECT_EQ(list(),
        (ListCommands {{0xFC127E24u, 0xFFFFF9FCu}, {0xB6000000u, 0x00040000u}, {0xE7000000u, 0}, {0xB900031Du, 0x00552078u},
            {0x03860010u, rendering::light_records + 16 * 6}}));
    EXPECT_EQ(image.read_s32(rendering::alpha_level), 192) << "the opaque path leaves alpha alone";
}

TEST_F(FaceMaterialsTest, FirstFaceAfterTheResetLoadsAgain) {
    const std::uint32_t lit = place_face(0, {4, 255, 8, {0, 1, 2, 3}});
    const std::uint32_t textured = place_face(1, {4, 2, 8, {0, 1, 2, 3}});
    const auto frame_faces = [&] {
        restart_list();
        // With this word cleared, what holds back the loads in the second round is the remembered
        // light and texture indices.
        image.word(rendering::last_texture_image, 0); // as every frame start leaves it
        call(face_load_light, Args().arg(lit));
        call(face_set_material, Args().arg(textured));
    };
    // The first round fills the cache and its list is dropped by the restart in the second round,
    // whose commands are the ones counted.
    frame_faces();
    frame_faces();
    EXPECT_EQ(count(0x03860010u), 0u) << "the light and texture of the last frame are still loaded";
    EXPECT_EQ(count(0xFD500000u), 0u);
    call(render_state_reset);
    EXPECT_EQ(image.read_s32(rendering::current_light_index), -1);
    EXPECT_EQ(image.read_s32(rendering::loaded_texture_index), -1);
    EXPECT_EQ(image.read_word(rendering::textured_combine_flag), 0u);
    frame_faces();
    EXPECT_EQ(count(0x03860010u), 1u);
    EXPECT_EQ(count(0xFD500000u), 1u);
    // The reset also cleared the combine flag, so the textured face has to send its combine again.
    EXPECT_EQ(count(0xFCFFFFFFu), 1u);
}

TEST_F(FaceMaterialsTest, UnusedLightAndUntexturedMarks) {
    call(load_light, Args().arg(12));
    call(load_light, Args().arg(12));
    EXPECT_EQ(list(), (ListCommands {{0x03860010u, rendering::light_records + 16 * 12}}));
    // The flag starts set so that clearing it can be seen. The mark changes state without sending
    // a combine.
    image.word(rendering::textured_combine_flag, 1);
    const std::uint32_t f = place_face(0, {4, 5, 33, {0, 1, 2, 3}});
    restart_list();
    call(face_mark_untextured, Args().arg(f));
    EXPECT_TRUE(list().empty());
    // The first byte of the face becomes the top byte of its first colour word, which place_face
    // set to the light, 33.
    EXPECT_EQ(image.read_byte(f), 33);
    EXPECT_EQ(image.read_s32(rendering::current_texture_index), 255);
    EXPECT_EQ(image.read_word(rendering::textured_combine_flag), 0u);
}

} // namespace
