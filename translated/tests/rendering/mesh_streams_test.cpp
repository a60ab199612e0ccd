// The mesh command stream (set-up, loads, triangles, quads, colours and
// lights, skipped words), its stops on a stream without an end and on a
// set-up past the frame's region, the two cached texture loads, the
// sub-list words and the full-screen image block.
#include "rendering/primitive_lists.h"

#include "translated/game/boot.h"
#include "translated/game/models.h"
#include "translated/game/rendering.h"
#include "translated/game/routines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using namespace korvalis::game;
using namespace rendering_tests;
namespace address_of = korvalis::address_of;
using harness::Args;

// Runs the mesh command stream routine, the cached texture loads, the sub-list words and the
// full-screen image routines, then compares the display-list words and vertices they leave in
// emulated memory. The fixture fills the inputs with numbers that reveal their source, so an
// expected value tells which point or colour entry it came from. A stream test writes halfwords at
// one address, runs them from a chosen first vertex, and checks the returned next vertex. State
// words such as the lighting flag and current light index steer the result, so tests set them
// before the call.
constexpr std::uint32_t stream_at = 0x80200000u;
constexpr std::uint32_t mesh_model = 0x80210000u;
constexpr std::uint32_t mesh_attributes = 0x80211000u;

class MeshStreamsTest : public PrimitiveListTest {
protected:
    void SetUp() override {
        PrimitiveListTest::SetUp();
        image.word(boot::memory_size_word, 0x800000u);
        image.word(mesh_model + models::model_resource::attributes, mesh_attributes);
        // Each point differs in its low digits, so point 2 is (102, 202, 2) once z is cut to its
        // low 16 bits. The attribute halves are normals whose high bytes reach the vertex: 0x2200,
        // 0x8000 and 0x7FFF give 0x22, 0x80 and 0x7F.
        for (std::uint32_t p = 0; p < 8; ++p) {
            const std::uint32_t point = models::transformed_vertices + 12 * p;
            image.words(point, {100 + p, 200 + p, 0xFFFF0000u + p});
            image.half(mesh_attributes + 8 * p, static_cast<std::uint16_t>(0x1100 * p))
                .half(mesh_attributes + 8 * p + 2, 0x8000)
                .half(mesh_attributes + 8 * p + 4, 0x7FFF);
        }
        // Entry c holds the bytes c, its complement, 0x40 and c. Entry 5 is 05 FA 40 05, so a
        // swapped channel or a wrong index shows up in the result.
        for (std::uint32_t c = 0; c < 256; ++c) {
            image.word(rendering::colour_table + 4 * c, c << 24 | (c ^ 0xFF) << 16 | 0x4000 | c);
        }
        // Minus one matches no colour index, so the first lit colour word of a test has to load
        // its lights.
        image.word(rendering::current_light_index, 0xFFFFFFFFu);
    }
    // Returns the vertex number after the last one loaded, which a caller would pass as the start
    // of its next stream.
    std::int32_t run(std::vector<std::uint16_t> words, std::int32_t first) {
        image.halves(stream_at, words);
        return call(mesh_command_run, Args().arg(stream_at).arg(mesh_model).arg(first)).v0();
    }
};

TEST_F(MeshStreamsTest, TenWordStreamSetsUpLoadsAndDrawsItsVertices) {
    image.word(rendering::lighting_flag, 0);
    // Colour 5 is set first because the unlit set-up copies the current mesh colour into its
    // vertices. The triangle words after 0x7000 must leave no trace in the list.
    const std::int32_t end = run({0x7010, 5, 0x7001, 0, 4, 0x7002, 4, 0x7003, 2, 3, 1, 0x7003, 1, 2, 3, 0x7003, 0, 1, 2, 0x7004, 0, 1, 2, 3,
                                     0x7005, 0x1234, 0x7000, 0x7003, 0, 0, 0},
        2100);
    EXPECT_EQ(end, 2104);
    // The load packs 4 vertices as 4 << 10 | 4 * 16 - 1 = 0x103F. Triangle indices are doubled and
    // may be rotated, which keeps the winding: 2, 3, 1 comes out as 1, 2, 3. The quad becomes one
    // command with the triangles 1, 2, 3 and 1, 3, 0.
    EXPECT_EQ(list(),
        (ListCommands {{0x0400103Fu, vertex(2100)}, {0xBF000000u, 0x00020406u}, {0xBF000000u, 0x00040602u}, {0xBF000000u, 0x00000204u},
            {0xB1020406u, 0x00020600u}}));
    EXPECT_EQ(image.read_word(rendering::mesh_color), 5u);
    EXPECT_EQ(image.read_word(rendering::mesh_color + 4), 0xFAu);
    EXPECT_EQ(image.read_word(rendering::mesh_color + 8), 0x40u);
    for (std::int32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(vx(2100 + k, 0), 100 + k);
        EXPECT_EQ(vx(2100 + k, 1), 200 + k);
        EXPECT_EQ(vx(2100 + k, 2), k);
        EXPECT_EQ(vbyte(2100 + k, 12), 5);
        EXPECT_EQ(vbyte(2100 + k, 13), 0xFA);
        EXPECT_EQ(vbyte(2100 + k, 14), 0x40);
        EXPECT_EQ(vbyte(2100 + k, 15), 64);
    }
    EXPECT_EQ(vbyte(2104, 15), 0) << "only the set-up's vertices are written";
}

TEST_F(MeshStreamsTest, LitSetUpTakesTheNormalsOfItsPoints) {
    image.word(rendering::lighting_flag, 1);
    // The set-up starts at point 2, so output vertex k takes its position and normal from point 2
    // + k.
    run({0x7001, 2, 3, 0x7002, 3, 0x7000}, 2100);
    for (std::int32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(vx(2100 + k, 0), 102 + k);
        EXPECT_EQ(vbyte(2100 + k, 12), 0x11 * (2 + k));
        EXPECT_EQ(vbyte(2100 + k, 13), 0x80);
        EXPECT_EQ(vbyte(2100 + k, 14), 0x7F);
        EXPECT_EQ(vbyte(2100 + k, 15), 64);
    }
}

TEST_F(MeshStreamsTest, LoadsAbove32VerticesComeInChunksFromSlot32) {
    // Kept as the game does it: the second chunk's slots start at 32, past the
    // microcode's buffer (the renderer's drop of it is tested there).
    EXPECT_EQ(run({0x7002, 40, 0x7000}, 3000), 3040);
    // The first word carries 32 vertices at slot 0, the second the remaining 8 at slot 32, written
    // doubled as 0x40. The vertex address moves on by 32 to match.
    EXPECT_EQ(list(), (ListCommands {{0x040081FFu, vertex(3000)}, {0x0440207Fu, vertex(3032)}}));
}

TEST_F(MeshStreamsTest, LitColourWordsLoadLightsOnlyWhenTheIndexChanges) {
    image.word(rendering::lighting_flag, 1);
    image.bytes(rendering::colour_table + 4 * 5, {0x11, 0x22, 0x33, 0x00});
    // The repeated 5 adds nothing. Index 0x105 is reduced to its low byte, 5, and loads again
    // because 186 was current by then.
    run({0x7010, 5, 0x7010, 5, 0x7010, 1, 0x7010, 186, 0x7010, 0x105, 0x7000}, 2100);
    // Colour 5 sets one light to 11 22 33 and the next to half of that, rounded down: 08 11 19.
    // Indices 1 and 186 take one command each, from addresses 185 * 16 bytes apart.
    EXPECT_EQ(list(),
        (ListCommands {{0xBC00000Au, 0x11223300u}, {0xBC00040Au, 0x11223300u}, {0xBC00200Au, 0x08111900u}, {0xBC00240Au, 0x08111900u},
            {0x03860010u, 0x80123B38u}, {0x03860010u, 0x801246C8u}, {0xBC00000Au, 0x11223300u}, {0xBC00040Au, 0x11223300u},
            {0xBC00200Au, 0x08111900u}, {0xBC00240Au, 0x08111900u}}));
    EXPECT_EQ(image.read_s32(rendering::current_light_index), 5);
    EXPECT_EQ(image.read_word(rendering::mesh_color), 0x08u);
}

TEST_F(MeshStreamsTest, AStreamWithoutItsEndStopsAtTheEndOfMemoryNamingItsStart) {
    // Memory ends at 0x80800000 with the size set in SetUp, so exactly four halfwords fit here and
    // none of them is the end word 0x7000.
    constexpr std::uint32_t near_end = 0x807FFFF8u;
    image.halves(near_end, std::vector<std::uint16_t> {0x7005, 0x7006, 0x1234, 0x7007});
    const std::string report = expect_fatal_stop([&] { call(mesh_command_run, Args().arg(near_end).arg(mesh_model).arg(2100)); });
    EXPECT_NE(report.find("0x807FFFF8"), std::string::npos) << report;
    EXPECT_TRUE(list().empty());
}

TEST_F(MeshStreamsTest, ASetUpPastTheFrameRegionStopsWithTheRegionReport) {
    image.word(rendering::lighting_flag, 0);
    region(12000, 12000);
    image.halves(stream_at, std::vector<std::uint16_t> {0x7001, 0, 4, 0x7000});
    // Vertices 21996 to 21999 fill the region's last places. The returned number has not moved,
    // since the set-up word writes vertices but the load word is what advances it.
    EXPECT_EQ(call(mesh_command_run, Args().arg(stream_at).arg(mesh_model).arg(21996)).v0(), 21996) << "at the region's end: allowed";
    // One vertex later the set-up would reach 22001 - 12000 = 10001 vertices, one over the limit,
    // and would write vertex 22000.
    const std::string report = expect_fatal_stop([&] { call(mesh_command_run, Args().arg(stream_at).arg(mesh_model).arg(21997)); });
    EXPECT_EQ(report, "10001 of 10000 in r15.c:1070");
    EXPECT_EQ(image.read_word(vertex(22000)), 0u) << "nothing written past the pool";
}

TEST_F(MeshStreamsTest, TextureLoadsAreCachedByAlignedImageAddress) {
    call(dl_load_texture_ci, Args().arg(0x80401C00u));
    // This address rounds down to the one just loaded, so the call must add no commands.
    call(dl_load_texture_ci, Args().arg(0x80401C03u));
    call(dl_load_texture_rgba16, Args().arg(0x80402000u));
    // Eight commands per load. Both images are 32 x 32: the 8-bit one moves as 512 16-bit units
    // (last index 0x1FF), the 16-bit one as 1024 (0x3FF).
    EXPECT_EQ(list(),
        (ListCommands {{0xE7000000u, 0}, {0xFD500000u, 0x80401C00u}, {0xF5500000u, 0x07014050u}, {0xE6000000u, 0},
            {0xF3000000u, 0x071FF200u}, {0xE7000000u, 0}, {0xF5480800u, 0x00014050u}, {0xF2000000u, 0x0007C07Cu}, {0xE7000000u, 0},
            {0xFD100000u, 0x80402000u}, {0xF5100000u, 0x07014050u}, {0xE6000000u, 0}, {0xF3000000u, 0x073FF100u}, {0xE7000000u, 0},
            {0xF5101000u, 0x00014050u}, {0xF2000000u, 0x0007C07Cu}}));
    EXPECT_EQ(image.read_word(rendering::last_texture_image), 0x80402000u);
}

TEST_F(MeshStreamsTest, SubListWords) {
    call(dl_call, Args().arg(0x80250000u));
    call(dl_end);
    EXPECT_EQ(list(), (ListCommands {{0x06000000u, 0x80250000u}, {0xB8000000u, 0}}));
}

TEST_F(MeshStreamsTest, FullScreenImageIsLoadedOnlyIntoABlock) {
    auto& alloc = fake_routine("heap_alloc", address_of::heap_alloc, 1);
    auto& load = fake_routine("load_asset_by_name", address_of::load_asset_by_name, 2);
    auto& release = fake_routine("heap_free", address_of::heap_free, 1);
    // The first allocation fails and the second succeeds, so the two loads below take the two
    // paths in this order.
    alloc.returns_each({0, 0x80280000u});
    // A stale value, so that the zero read after the failed allocation proves the routine stored
    // it.
    image.word(rendering::fullscreen_image_ptr, 0x1234);
    call(fullscreen_image_load);
    EXPECT_EQ(image.read_word(rendering::fullscreen_image_ptr), 0u);
    EXPECT_EQ(load.calls(), 0u) << "no block: nothing is loaded";
    call(fullscreen_image_load);
    EXPECT_EQ(image.read_word(rendering::fullscreen_image_ptr), 0x80280000u);
    EXPECT_EQ(alloc.arguments().back(), (std::vector<std::uint32_t> {155600}));
    EXPECT_EQ(load.arguments().back(), (std::vector<std::uint32_t> {rendering::fullscreen_image_name, 0x80280000u}));
    call(fullscreen_image_free);
    EXPECT_EQ(release.arguments().back(), (std::vector<std::uint32_t> {0x80280000u}));
    // The pointer is cleared as well as released, so no stale block address is left behind.
    EXPECT_EQ(image.read_word(rendering::fullscreen_image_ptr), 0u);
}

} // namespace
