// The textured face builders: vertex loads and triangles per face, texture,
// palette, combine and light changes only where they are due, the corner
// codes, and float_approach.
#include "harness/display_lists.h"
#include "rendering/model_scene.h"

#include "translated/game/frame.h"
#include "translated/game/models.h"
#include "translated/game/palette.h"
#include "translated/game/rendering.h"
#include "translated/game/routines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace {

using namespace korvalis::game;
using namespace rendering_tests;
using harness::Args;
namespace hm = harness::models;

// Runs the face builders on small models placed in the memory image, then reads back what they
// leave there: display-list commands and vertices in the frame's pool. A test makes faces with
// face, wraps them with model_of and hands the result to build, which notes the list cursor before
// the call so that commands and count see just that build. The loaded texture and light are
// remembered in the image, so a second build in a test starts from the state the first one left.
// SetUp therefore begins with neither loaded. The last test calls float_approach alone and needs
// no model.
constexpr std::uint8_t untextured = 255;

// The colour index fills the top byte of the four corner words and the corner number goes in the
// low bits: colour 9 gives 0x09000000 to 0x09000003. A builder that looked at more than the top
// byte would show up as corners that differ.
hm::Face face(std::uint8_t corners, std::uint8_t texture, std::uint8_t colour, std::uint8_t selector = 0) {
    hm::Face f;
    f.corners = corners;
    f.texture = texture;
    f.selector = selector;
    f.vertices = {0, 1, 2, 3};
    const std::uint32_t word = std::uint32_t {colour} << 24;
    f.colours = {word, word | 1, word | 2, word | 3};
    f.attributes = {0, 1, 2, 3};
    return f;
}

// Four vertices and normals, one part, and the given faces.
hm::ModelFile model_of(std::initializer_list<hm::Face> faces) {
    hm::ModelFile m;
    for (std::int16_t i = 0; i < 4; ++i) {
        m.vertex({static_cast<std::int16_t>(10 * i), static_cast<std::int16_t>(-10 * i), 5});
        // The high bytes are what reaches a lit vertex. Normal 1 is (0x1200, 0xFF00, 0x7F00) as
        // halves and should arrive as 0x12, 0xFF, 0x7F.
        m.attribute({static_cast<std::int16_t>(0x1200 * i), -0x100, 0x7F00});
    }
    for (const hm::Face& f : faces) {
        m.face(f);
    }
    m.part({.pivot = {0, 0, 0}, .children = {}, .vertex_count = 4, .first_vertex = 0});
    return m;
}

class FaceBuildersTest : public ModelSceneTest {
protected:
    void SetUp() override {
        ModelSceneTest::SetUp();
        for (std::uint32_t n = 0; n < 256; ++n) {
            // Entry n holds different bytes in its first two places, so a mixed-up channel is
            // visible: entry 9 is 0x09F68009.
            image.word(rendering::colour_table + 4 * n, n << 24 | (255 - n) << 16 | 0x8000 | n);
        }
        // Three words per transformed vertex. Vertex 1 starts with 0x10004, which does not fit in
        // 16 bits, to show that the pool keeps the low half.
        image.words(models::transformed_vertices, {1, 2, 3, 0x10004, 5, 6, 7, 8, 9, 10, 11, 12});
        // An index of -1 matches no face, so the first light and the first texture are always
        // sent.
        image.word(rendering::current_light_index, 0xFFFFFFFFu);
        image.word(rendering::loaded_texture_index, 0xFFFFFFFFu);
    }
    // Runs a builder on the model and returns its result. The builder's
    // render mode is already set, so the list holds the builder's own commands.
    std::int32_t build(translated_func* builder, const hm::ModelFile& file) {
        // The mode has to match the builder under test. If it did not, a mode change would be
        // mixed into the commands that the tests count and compare.
        image.word(rendering::render_mode_current, builder == model_faces_unlit ? 16 : builder == model_faces_lit ? 14 : 4);
        start_ = image.read_word(frame::dl_cursor);
        return call(builder, Args().arg(place_model(file))).v0();
    }
    // The commands the builder emitted: their first words.
    std::vector<std::uint32_t> commands() {
        std::vector<std::uint32_t> out;
        // A command is two words, hence the step of 8. Tests that need the second word add 4 to
        // the command's address themselves.
        for (std::uint32_t a = start_; a < image.read_word(frame::dl_cursor); a += 8) {
            out.push_back(image.read_word(a));
        }
        return out;
    }
    std::size_t count(std::uint32_t w0) {
        const std::vector<std::uint32_t> c = commands();
        return static_cast<std::size_t>(std::count(c.begin(), c.end(), w0));
    }
    std::uint32_t vertex(std::int32_t i) const {
        return rendering::vertex_pool + rendering::vertex_size * static_cast<std::uint32_t>(frame_vertex_base + i);
    }
    std::uint32_t start_ = 0;
};

// A vertex load packs the count from bit 10 up and the byte length less one below it: 3 << 10 | 3
// * 16 - 1 is 0x0C2F. Triangle commands hold doubled indices, so 0x020406 names vertices 1, 2 and
// 3.
constexpr std::uint32_t g_vtx3 = 0x04000C2Fu, g_vtx4 = 0x0400103Fu, g_tri1 = 0xBF000000u, g_tri2 = 0xB1020406u;
constexpr std::uint32_t g_setcombine_shade = 0xFCFFFFFFu, g_pipesync = 0xE7000000u, g_othermode_l = 0xB900031Du;
constexpr std::uint32_t g_loadtlut = 0xF0000000u, g_movemem_light = 0x03860010u;

TEST_F(FaceBuildersTest, CornerCountsOtherThanThreeAreQuads) {
    // The corner counts 3, 4, 0 and 7 take 3 + 4 + 4 + 4 = 15 vertices. The unlit builder returns
    // the new vertex total, not a success flag.
    EXPECT_EQ(build(model_faces_unlit,
                  model_of({face(3, untextured, 1), face(4, untextured, 1), face(0, untextured, 1), face(7, untextured, 1)})),
        frame_vertex_base + 15);
    const std::vector<std::uint32_t> c = commands();
    EXPECT_EQ(std::count(c.begin(), c.end(), g_vtx3), 1);
    EXPECT_EQ(std::count(c.begin(), c.end(), g_vtx4), 3);
    EXPECT_EQ(std::count(c.begin(), c.end(), g_tri2), 3);
    // The last command is the final quad's triangle pair, and the address four bytes before the
    // list's end is its second word.
    EXPECT_EQ(image.read_word(commands().size() * 8 + start_ - 4), 0x00020600u) << "triangles (1, 2, 3) and (1, 3, 0)";
    EXPECT_EQ(image.read_s32(rendering::vertex_total), frame_vertex_base + 15);
    // Vertex 0: the transformed point's low 16 bits, the colour table word of corner 0's index.
    EXPECT_EQ(image.read_half(vertex(1)), 0x0004u);
    // Corner 1's colour word is 0x01000001, yet entry 1 is expected whole, so the low bits play no
    // part in the lookup.
    EXPECT_EQ(image.read_word(vertex(1) + 12), image.read_word(rendering::colour_table + 4 * 1));
}

TEST_F(FaceBuildersTest, ARepeatedTextureLoadsOnceAndItsPaletteTwice) {
    build(model_faces_unlit, model_of({face(3, 2, 1), face(3, 2, 1)}));
    // One colour-indexed texture load (its image command names texture 2).
    EXPECT_EQ(count(0xFD500000u), 1u);
    const std::vector<std::uint32_t> c = commands();
    const auto load = std::find(c.begin(), c.end(), 0xFD500000u);
    ASSERT_NE(load, c.end());
    EXPECT_EQ(image.read_word(start_ + 8 * static_cast<std::uint32_t>(load - c.begin()) + 4), texture_data + 2 * 1024);
    // The unlit builder sends the look-up table for both faces, even though the second one reuses
    // the texture already loaded.
    EXPECT_EQ(count(g_loadtlut), 2u);
    EXPECT_EQ(image.read_s32(rendering::loaded_texture_index), 2);
}

TEST_F(FaceBuildersTest, TheShadeCombineReturnsWithoutSyncUnlitAndWithSyncLit) {
    // Between the textured face's triangle and the untextured face's vertex load.
    const hm::ModelFile file = model_of({face(3, 0, 1), face(3, untextured, 1)});
    const auto between_faces = [&] {
        const std::vector<std::uint32_t> c = commands();
        const auto first = std::find(c.begin(), c.end(), g_tri1);
        return std::vector<std::uint32_t>(first + 1, std::find(first + 1, c.end(), g_vtx3));
    };
    build(model_faces_unlit, file);
    EXPECT_EQ(between_faces(), (std::vector<std::uint32_t> {g_setcombine_shade}));
    // This build follows the unlit one on the same image, but build moves start_ forward, so the
    // window holds the lit builder's commands alone.
    build(model_faces_lit, file);
    EXPECT_EQ(between_faces(), (std::vector<std::uint32_t> {g_pipesync, g_setcombine_shade}));
}

TEST_F(FaceBuildersTest, LightTwoHundredFiftyFourIsTheTranslucentSurfaceWithLightRecordOne) {
    // On success the lit builder returns 0, unlike the unlit one, which returns the vertex total.
    EXPECT_EQ(build(model_faces_lit, model_of({face(3, untextured, 254), face(3, untextured, 254), face(3, untextured, 9)})), 0);
    const std::vector<std::uint32_t> c = commands();
    const auto at = [&](std::uint32_t w0, int nth) {
        int seen = 0;
        for (std::size_t i = 0; i < c.size(); ++i) {
            // The counter moves on a match only, because && stops at the first false operand. With
            // nth 1 the second match is returned.
            if (c[i] == w0 && seen++ == nth) {
                return image.read_word(start_ + 8 * static_cast<std::uint32_t>(i) + 4);
            }
        }
        return 0xFFFFFFFFu;
    };
    EXPECT_EQ(count(g_othermode_l), 2u) << "one light change for the two faces of 254, one for 9";
    EXPECT_EQ(at(g_othermode_l, 0), 0x005049D8u);
    EXPECT_EQ(at(g_movemem_light, 0), rendering::light_records + rendering::light_record_size);
    EXPECT_EQ(at(g_othermode_l, 1), 0x00552078u);
    // Still 192 although the last face was opaque: returning to light 9 does not restore the alpha
    // level.
    EXPECT_EQ(image.read_s32(rendering::alpha_level), 192);
    // Light 9: colour table word 9 for the first light, its top bytes >> 3 for the second.
    EXPECT_EQ(at(0xBC00000Au, 0), image.read_word(rendering::colour_table + 4 * 9));
    // With entry 9 at 0x09F68009 the shifted bytes are 1, 30 and 16, so the second light's word is
    // 0x011E1000 and its low byte is zero.
    EXPECT_EQ(at(0xBC00240Au, 0), std::uint32_t {9 >> 3} << 24 | std::uint32_t {246 >> 3} << 16 | std::uint32_t {0x80 >> 3} << 8);
    // Corner normals: the high bytes, alpha 160.
    EXPECT_EQ(image.read_byte(vertex(1) + 12), 0x12u);
    EXPECT_EQ(image.read_byte(vertex(1) + 13), 0xFFu);
    EXPECT_EQ(image.read_byte(vertex(1) + 15), 160u);

    // This builder takes light 9 from record 9, where the lit builder above makes it from the
    // colour table. It still loads the record, although the previous build also ended on light 9.
    build(model_faces_lit_records, model_of({face(3, untextured, 9)}));
    const std::vector<std::uint32_t> r = commands();
    for (std::size_t i = 0; i < r.size(); ++i) {
        if (r[i] == g_movemem_light) {
            EXPECT_EQ(image.read_word(start_ + 8 * static_cast<std::uint32_t>(i) + 4),
                rendering::light_records + 9 * rendering::light_record_size);
        }
    }
    // The loop above passes on a list without a light load, so this count is what proves that one
    // was sent.
    EXPECT_EQ(std::count(r.begin(), r.end(), g_movemem_light), 1);
}

TEST_F(FaceBuildersTest, SelectorE4GivesTheCornersCodesZeroToThree) {
    image.halves(models::model_uv_corner_table, std::array<std::uint16_t, 8> {0, 1, 10, 11, 20, 21, 30, 31});
    // Codes are read from the low bits up: 0xE4 is 11 10 01 00 in binary, giving 0, 1, 2, 3. Code
    // c selects the table pair (10c, 10c + 1).
    build(model_faces_unlit, model_of({face(4, 0, 1, 0xE4)}));
    for (std::int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(image.read_half(vertex(i) + 8), 10u * static_cast<std::uint32_t>(i)) << i;
        EXPECT_EQ(image.read_half(vertex(i) + 10), 10u * static_cast<std::uint32_t>(i) + 1) << i;
    }
}

TEST_F(FaceBuildersTest, TheFirstUntexturedFacesTakeCornerCodeZero) {
    image.halves(models::model_uv_corner_table, std::array<std::uint16_t, 8> {0, 1, 10, 11, 20, 21, 30, 31});
    // Selector 0xFF would give code 3 and a second coordinate of 31 if it were used. The expected
    // 1 comes from code 0, so the face's selector was ignored.
    build(model_faces_unlit, model_of({face(3, untextured, 1, 0xFF)}));
    for (std::int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(image.read_half(vertex(i) + 10), 1u) << i;
    }
}

TEST_F(FaceBuildersTest, ARefusedBudgetDrawsNoFace) {
    // A frame that has used exactly its budget is still accepted, so one vertex more is needed for
    // a refusal.
    image.word(rendering::vertex_total, frame_vertex_base + rendering::frame_vertex_budget + 1);
    EXPECT_EQ(build(model_faces_unlit, model_of({face(3, untextured, 1)})), 1);
    EXPECT_EQ(count(g_vtx3), 0u);
    EXPECT_EQ(count(g_setcombine_shade), 1u) << "the mode and the shade combine are already in the list";
    EXPECT_EQ(build(model_faces_lit, model_of({face(3, untextured, 1)})), 1);
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(build(model_faces_lit_records, model_of({face(3, untextured, 1)})), 1);
    EXPECT_TRUE(commands().empty());
}

TEST_F(FaceBuildersTest, TheLitRecordsBuilderAsGoldenText) {
    // The mix covers a textured translucent triangle, a quad that repeats its texture and light, a
    // change to an opaque untextured face, and a new texture under an unchanged light. The
    // vertices come to 3 + 4 + 3 + 3 = 13, the bound of the loop below.
    build(model_faces_lit_records, model_of({face(3, 0, 254, 0x1B), face(4, 0, 254), face(3, untextured, 9), face(3, 1, 9)}));
    std::string text = frame_text(false, 0) + "-- vertices written\n";
    for (std::int32_t i = 0; i < 13; ++i) {
        char line[96];
        const std::uint32_t v = vertex(i);
        std::snprintf(line, sizeof line, "%d: %08X %08X %08X %08X\n", frame_vertex_base + i, image.read_word(v), image.read_word(v + 4),
            image.read_word(v + 8), image.read_word(v + 12));
        text += line;
    }
    harness::expect_golden("face_builders_lit_records", text);
}

TEST_F(FaceBuildersTest, FloatApproachMovesByAtMostTheStep) {
    // The rows step up, step down, and stop at the target: from 4 towards 5 a step of 2 gives 5,
    // not 6.
    const struct { float target, current, expected; } cases[] = {{10, 4, 6}, {4, 10, 8}, {5, 4, 5}};
    for (const auto& c : cases) {
        // The two zeros fill the integer slots that the first two floats take up in the calling
        // convention, so the step lands in the third.
        EXPECT_EQ(call(float_approach, Args().f12(c.target).f14(c.current).arg(0).arg(0).float_arg(2.0f)).f0(), c.expected)
            << c.target << " " << c.current;
    }
}

} // namespace
