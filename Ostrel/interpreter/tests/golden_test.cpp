// Golden dumps of whole synthetic frames walked by the interpreter: the
// Workload each full sync publishes, as canonical text, against the files in
// Ostrel/tests/goldens/ (OSTREL_UPDATE_GOLDENS=1 rewrites them).
//
//   DL-A  the first picture: a fill-mode clear, a Gouraud-shaded square and a
//         textured square under an orthographic projection.
//   DL-B  the game's frame skeleton: segments and calls, a palette, colour
//         and depth clears and a lit, palette-textured mesh in perspective.
//   DL-C  the load kinds and rectangles: tile, block and palette loads,
//         RGBA32 and CI4 textures, copy-mode and flipped texture
//         rectangles, and a pair sampling the previous pair's colour image.
//   DL-D  the 2-D scene on S2DEX (two_d_scene.h): copy and scaled
//         backgrounds and a sprite from an object texture load.
//   DL-E  the extended commands (extended_scene.h): detection, enabling,
//         a pushed and popped fill colour, a matrix group and a fill
//         rectangle anchored to the right origin.
//
// DL-A's first picture encoded for F3D, F3DEX and F3DEX2 publishes the same
// Workload once each family's own geometry-mode bit values are written as
// F3DEX's.
#include <gtest/gtest.h>

#include <regex>
#include <string_view>

#include "extended_scene.h"
#include "first_picture.h"
#include "interpreter_fixture.h"
#include "two_d_scene.h"
#include "workload_dump.h"

namespace Ostrel::test {
namespace {

constexpr std::uint32_t colorA = 0x100000;
[[maybe_unused]] constexpr std::uint32_t depthImage = 0x140000;
constexpr std::uint32_t colorB = 0x180000;
constexpr std::uint32_t textures = 0x1C0000; // segment 2
constexpr std::uint32_t scene = 0x1E0000;    // segment 1
constexpr std::uint32_t paletteOffset = 0x0;
constexpr std::uint32_t rgba16Offset = 0x100;
constexpr std::uint32_t ci4Offset = 0x400;
constexpr std::uint32_t rgba32Offset = 0x600;

constexpr std::uint32_t oneCycleMode = 0x000000;
constexpr std::uint32_t copyMode = 0x200000;
constexpr std::uint32_t fillMode = 0x300000;

// Combine modes (both cycles alike): shade; texel 0 × shade; texel 0.
constexpr std::uint32_t shadeHigh = 0xFFFFFF, shadeLow = 0xFFFE793C;
constexpr std::uint32_t modulateHigh = 0x121824, modulateLow = 0xFF33FFFF;
constexpr std::uint32_t decalHigh = 0xFFFFFF, decalLow = 0xFFFCF279;

class GoldenTest : public InterpreterTest {
protected:
    GoldenTest() {
        memory.writeViewport(scene + viewportOffset, {640, 480, 511}, {640, 480, 511});
        memory.writeFixedMatrix(scene + modelViewOffset, diagonal(1, 1, 1, 1));
        // Textures: a 16 × 16 RGBA16 ramp, a 16 × 16 CI4 checker, an 8 × 8
        // RGBA32 gradient and a 16-entry palette.
        for (std::uint32_t i = 0; i < 16 * 16; i++) {
            memory.writeU16(textures + rgba16Offset + 2 * i, static_cast<std::uint16_t>(((i % 16) << 11) | ((i / 16) << 6) | 1));
        }
        for (std::uint32_t i = 0; i < 16 * 8; i++) {
            memory.writeU8(textures + ci4Offset + i, static_cast<std::uint8_t>(((i % 8 + i / 8) % 2 == 0) ? 0x12 : 0x3F));
        }
        for (std::uint32_t i = 0; i < 8 * 8; i++) {
            memory.writeU32(textures + rgba32Offset + 4 * i, (i * 4) << 24 | (255 - i * 4) << 16 | 0x80FF);
        }
        for (std::uint32_t i = 0; i < 16; i++) {
            memory.writeU16(textures + paletteOffset + 2 * i, static_cast<std::uint16_t>(i * 0x1111 | 1));
        }
    }

    void writeSquare(std::uint32_t offset, bool normals) {
        const std::array<std::uint8_t, 4> toViewer = {0, 0, 127, 255};
        const RDRAMFixture::Vertex square[] = {
            {.x = -32, .y = -32, .s = 0, .t = 0, .color = normals ? toViewer : std::array<std::uint8_t, 4> {255, 0, 0, 255}},
            {.x = 32, .y = -32, .s = 16 << 5, .t = 0, .color = normals ? toViewer : std::array<std::uint8_t, 4> {0, 255, 0, 255}},
            {.x = 32, .y = 32, .s = 16 << 5, .t = 16 << 5, .color = normals ? toViewer : std::array<std::uint8_t, 4> {0, 0, 255, 255}},
            {.x = -32, .y = 32, .s = 0, .t = 16 << 5, .color = normals ? toViewer : std::array<std::uint8_t, 4> {255, 255, 255, 255}}};
        for (std::uint32_t i = 0; i < 4; i++) {
            memory.writeVertex(scene + offset + 16 * i, square[i]);
        }
    }

    static std::vector<DisplayList> fillClear(std::uint32_t address, std::uint32_t color) {
        return {encode::setColorImage(0, 2, 320, address), encode::setOtherModeH(20, 2, fillMode),
            encode::color(dlfields::G_SETFILLCOLOR, color), encode::fillRect(0, 0, 319 << 2, 239 << 2),
            encode::sync(dlfields::G_RDPPIPESYNC)};
    }

    static std::vector<DisplayList> setTile(std::uint32_t tile, std::uint32_t fmt, std::uint32_t siz, std::uint32_t line,
        std::uint32_t tmem, std::uint32_t palette = 0) {
        return {encode::setTile(encode::TileSettings {.fmt = fmt, .siz = siz, .line = line, .tmem = tmem, .tile = tile, .palette = palette})};
    }

    // A load command between a load sync and a pipe sync.
    static std::vector<DisplayList> load(std::uint8_t opcode, std::uint32_t uls, std::uint32_t ult, std::uint32_t lrs, std::uint32_t lrt) {
        return {encode::sync(dlfields::G_RDPLOADSYNC), encode::tileCoordinates(opcode, 7, uls, ult, lrs, lrt),
            encode::sync(dlfields::G_RDPPIPESYNC)};
    }

    static DisplayList tileSize(std::uint32_t lrs, std::uint32_t lrt) {
        return encode::tileCoordinates(dlfields::G_SETTILESIZE, 0, 0, 0, lrs << 2, lrt << 2);
    }

    // Walks the list as one graphics task and compares what its full sync
    // published.
    void runAndCompare(DisplayListWriter& list, const char* golden) {
        startTask();
        run(list);
        const Workload& published = services.workloadQueue.slot(state.workloadSlot);
        ASSERT_EQ(published.workloadId, state.workloadId) << "the list ends with a full sync";
        expectGolden(dumpWorkload(published), std::filesystem::path(OSTREL_GOLDEN_DIR) / golden);
    }
};

TEST_F(GoldenTest, DLAFirstPicture) {
    memory.writeFixedMatrix(scene + projectionOffset, diagonal(1.0f / 128, 1.0f / 128, 1.0f / 128, 1.0f));
    writeSquare(verticesOffset, false);
    DisplayListWriter list(memory, listAddress);
    list.add({encode::segment(1, scene), encode::segment(2, textures)});
    list.add(fillClear(colorA, 0x00010001));
    list.add({encode::setOtherModeH(20, 2, oneCycleMode), encode::setCombine(shadeHigh, shadeLow),
        encode::viewport(segmented(1, viewportOffset)), encode::matrix(segmented(1, projectionOffset), matrixProjection | matrixLoad),
        encode::matrix(segmented(1, modelViewOffset), matrixLoad | matrixPush),
        encode::setGeometryMode(dlfields::G_SHADE | dlfields::G_SHADING_SMOOTH), encode::vertex(segmented(1, verticesOffset), 4, 0),
        encode::tri2(0, 1, 2, 0, 2, 3)});
    // The same square textured: a 16 × 16 RGBA16 block, point sampled.
    list.add({encode::setTextureImage(0, 2, 1, segmented(2, rgba16Offset))});
    list.add(setTile(7, 0, 2, 0, 0));
    list.add(load(dlfields::G_LOADBLOCK, 0, 0, 255, 512));
    list.add(setTile(0, 0, 2, 4, 0));
    list.add({tileSize(15, 15), encode::texture(0xFFFF, 0xFFFF, 0, 0, 1), encode::setOtherModeH(12, 2, 0),
        encode::setCombine(modulateHigh, modulateLow), encode::vertex(segmented(1, verticesOffset), 4, 4), encode::tri2(4, 5, 6, 4, 6, 7),
        encode::fullSync(), encode::endList()});
    runAndCompare(list, "dl_a.txt");
}

TEST_F(GoldenTest, DLBFrameSkeleton) {
    DisplayListWriter list(memory, listAddress);
    FrameSkeleton::write(memory, list);
    runAndCompare(list, "dl_b.txt");
}

TEST_F(GoldenTest, DLCLoadsAndRectangles) {
    services.userConfig.developerMode = true;
    DisplayListWriter list(memory, listAddress);
    list.add({encode::segment(2, textures)});
    list.add(fillClear(colorA, 0x00010001));
    // An 8 × 8 RGBA32 texture through a load tile, drawn 1:1.
    list.add({encode::setOtherModeH(20, 2, oneCycleMode), encode::setCombine(decalHigh, decalLow),
        encode::setTextureImage(0, 3, 8, segmented(2, rgba32Offset))});
    list.add(setTile(7, 0, 3, 2, 0));
    list.add(load(dlfields::G_LOADTILE, 0, 0, 7 << 2, 7 << 2));
    list.add(setTile(0, 0, 3, 2, 0));
    list.add(tileSize(7, 7));
    list.add(encode::texRect(32 << 2, 32 << 2, 40 << 2, 40 << 2, 0, 0, 0, 1 << 10, 1 << 10));
    // A CI4 texture through a palette and a load block, drawn flipped.
    list.add({encode::setOtherModeH(14, 2, 0x8000), encode::setTextureImage(0, 2, 1, segmented(2, paletteOffset))});
    list.add(setTile(7, 0, 0, 0, 256));
    // (The image is declared 8-bit while the block is loaded as 16-bit
    // words: developer mode warns.)
    list.add({encode::sync(dlfields::G_RDPLOADSYNC), encode::tileCoordinates(dlfields::G_LOADTLUT, 7, 0, 0, 15 << 2, 0),
        encode::setTextureImage(2, 1, 1, segmented(2, ci4Offset))});
    list.add(setTile(7, 2, 2, 0, 0));
    list.add(load(dlfields::G_LOADBLOCK, 0, 0, 63, 2048));
    list.add(setTile(0, 2, 0, 1, 0, 0));
    list.add(tileSize(15, 15));
    list.add(encode::texRect(64 << 2, 32 << 2, 80 << 2, 48 << 2, 0, 0, 0, 1 << 10, 1 << 10, true));
    // A 16 × 16 RGBA16 texture through a load tile, in copy mode.
    list.add({encode::setOtherModeH(14, 2, 0), encode::setOtherModeH(20, 2, copyMode),
        encode::setTextureImage(0, 2, 16, segmented(2, rgba16Offset))});
    list.add(setTile(7, 0, 2, 4, 0));
    list.add(load(dlfields::G_LOADTILE, 0, 0, 15 << 2, 15 << 2));
    list.add(setTile(0, 0, 2, 4, 0));
    list.add(tileSize(15, 15));
    list.add(encode::texRect(100 << 2, 100 << 2, 115 << 2, 115 << 2, 0, 0, 0, 4 << 10, 1 << 10));
    // What was drawn into colour image A, read back as a texture: the pair
    // closes (it is sampled) and the next pair, into B, draws a tile copy.
    list.add({encode::setTextureImage(0, 2, 320, colorA)});
    list.add(setTile(7, 0, 2, 8, 0));
    list.add(load(dlfields::G_LOADTILE, 32 << 2, 32 << 2, 63 << 2, 39 << 2));
    list.add(setTile(0, 0, 2, 8, 0));
    list.add({encode::tileCoordinates(dlfields::G_SETTILESIZE, 0, 32 << 2, 32 << 2, 63 << 2, 39 << 2),
        encode::setColorImage(0, 2, 320, colorB)});
    list.add(encode::texRect(0, 0, 31 << 2, 7 << 2, 0, 32 << 5, 32 << 5, 4 << 10, 1 << 10));
    list.add({encode::fullSync(), encode::endList()});
    runAndCompare(list, "dl_c.txt");
}

// After DL-E's frame the extended commands are off again: the next frame,
// which does not enable them, runs the chosen opcode as F3DEX's own.
TEST_F(GoldenTest, DLEExtendedCommands) {
    DisplayListWriter list(memory, listAddress);
    ExtendedScene::write(memory, list);
    runAndCompare(list, "dl_e.txt");
    EXPECT_EQ(memory.readU32(ExtendedScene::detectionWord), 1u) << "the detection's word";
    EXPECT_EQ(interpreter().extendedOpCode, 0);

    DisplayListWriter next(memory, listAddress + 0x1000);
    next.add({encode::ext::command(ExtendedScene::opcode, Extended::G_EX_POP_FILL_COLOR, 0x5A5A), encode::fullSync(), encode::endList()});
    startTask();
    run(next);
    EXPECT_EQ(state.rdpHalf2, 0x5A5Au) << "an RDP half 2, not an extended command";
}

// One fresh interpreter per family, selected by an injected digest.
class FamilyRun : public InterpreterTest {
public:
    void TestBody() override {}

    // Walks what `write` lays out as one task on the microcode of `version`;
    // the dump of the Workload its full sync published.
    template <typename Write>
    std::string dump(std::string_view version, Write write) {
        constexpr std::uint32_t text = 0x400000, data = 0x410000;
        SyntheticMicrocode family(memory, text, data, version, 5);
        startTask(text, data);
        EXPECT_EQ(interpreter().gbiManager.selectedDescription->name, version);
        DisplayListWriter list(memory, listAddress);
        write(memory, list);
        run(list);
        const Workload& published = services.workloadQueue.slot(state.workloadSlot);
        EXPECT_EQ(published.workloadId, state.workloadId) << "the list ends with a full sync";
        return dumpWorkload(published);
    }

    std::string dump(FirstPicture::Dialect dialect, std::string_view version) {
        return dump(version, [dialect](RDRAMFixture& memory, DisplayListWriter& list) { FirstPicture::write(memory, list, dialect); });
    }
};

// F3DEX2's geometry-mode bits that F3DEX numbers otherwise, and F3DEX's.
struct GeometryBit {
    std::uint32_t f3dex2;
    std::uint32_t f3dex;
};
constexpr GeometryBit movedGeometryBits[] = {{dlfields::f3dex2::G_CULL_FRONT, dlfields::G_CULL_FRONT},
    {dlfields::f3dex2::G_CULL_BACK, dlfields::G_CULL_BACK}, {dlfields::f3dex2::G_SHADING_SMOOTH, dlfields::G_SHADING_SMOOTH}};

std::uint32_t asF3dexBits(std::uint32_t value) {
    std::uint32_t moved = 0;
    std::uint32_t kept = value;
    for (const GeometryBit bit : movedGeometryBits) {
        if ((value & bit.f3dex2) != 0) {
            moved |= bit.f3dex;
        }
        kept &= ~bit.f3dex2;
    }
    return kept | moved;
}

// The dump with the geometry mode, the cull bits and the smooth-shading bit
// of every call written in F3DEX's bit values.
std::string normalisedFromF3dex2(const std::string& dump) {
    static const std::regex values("(geometry|cull|smooth)=0x([0-9A-F]+)");
    std::string out;
    auto last = dump.cbegin();
    for (std::sregex_iterator it(dump.begin(), dump.end(), values), end; it != end; ++it) {
        const std::smatch& m = *it;
        out.append(last, m[0].first);
        char buffer[32];
        const std::uint32_t value = asF3dexBits(static_cast<std::uint32_t>(std::stoul(m[2].str(), nullptr, 16)));
        std::snprintf(buffer, sizeof(buffer), m[1].str() == "geometry" ? "0x%08X" : "0x%X", value);
        out += m[1].str() + "=" + buffer;
        last = m[0].second;
    }
    out.append(last, dump.cend());
    return out;
}

TEST(DialectDumpTest, DLAInEachDialectPublishesTheSameWorkload) {
    const std::string f3dex = FamilyRun().dump(FirstPicture::Dialect::F3DEX, "F3DEX 1.23");
    ASSERT_NE(f3dex.find("triangles=2"), std::string::npos) << f3dex;
    const std::string f3d = FamilyRun().dump(FirstPicture::Dialect::F3D, "2.0H, 02-12-97 (F3D SDK Unknown)");
    EXPECT_EQ(f3d, f3dex) << "F3D numbers its geometry-mode bits as F3DEX";
    const std::string f3dex2 = FamilyRun().dump(FirstPicture::Dialect::F3DEX2, "F3DEX2.fifo 2.07");
    EXPECT_NE(f3dex2, f3dex) << "the raw dumps differ in the family's bit values";
    EXPECT_EQ(normalisedFromF3dex2(f3dex2), f3dex);
}

// DL-D, the 2-D scene: copy and scaled backgrounds and a sprite from an
// object texture load. S2DEX2 shares S2DEX's handlers and publishes the
// same Workload but for its family's cull and smooth-shading bit values
// (F3DEX2's).
TEST(TwoDGoldenTest, DLDTwoDScene) {
    const auto scene = [](TwoDScene::Family family) {
        return [family](RDRAMFixture& memory, DisplayListWriter& list) { TwoDScene::write(memory, list, family); };
    };
    const std::string s2dex = FamilyRun().dump("S2DEX 1.05", scene(TwoDScene::Family::S2DEX));
    expectGolden(s2dex, std::filesystem::path(OSTREL_GOLDEN_DIR) / "dl_d.txt");
    EXPECT_EQ(normalisedFromF3dex2(FamilyRun().dump("S2DEX2.fifo 2.05", scene(TwoDScene::Family::S2DEX2))), s2dex);
}

} // namespace
} // namespace Ostrel::test
