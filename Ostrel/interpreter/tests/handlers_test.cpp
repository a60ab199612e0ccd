// One row per F3DEX and RDP opcode: the command's fields as they arrive in
// the RSP, the RDP or the Workload. The RDP rows run in both numberings, in
// a display list and in a raw RDP list.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <tuple>
#include <vector>

#include "interpreter_fixture.h"

namespace Ostrel::test {
namespace {

// Runs encoded commands through the interpreter and compares what they leave in state.rsp,
// state.rdp, the workload and the draw call with the fields that went in. Two tables hold rows of
// a preparation, commands and a check. The parameterised tests start a task in the constructor,
// then prepare, write the list into test RDRAM, run it and check. The RDP table runs once as a
// display list closed by an end and once as a byte range given to processRDPLists. The later tests
// cover commands longer than eight bytes: texture rectangles, compared with a direct texRect call,
// and raw triangles, whose bytes are held between calls when a feed cuts them.
constexpr std::uint32_t recordAddress = 0x1000;

// A row of a table. prepare and check are plain function pointers, so the lambdas in the rows
// cannot capture; everything they need must come through State and the RDRAM fixture.
struct HandlerCase {
    const char* name;
    void (*prepare)(State& state, RDRAMFixture& memory);
    std::vector<DisplayList> commands;
    void (*check)(State& state, RDRAMFixture& memory);
};

// GoogleTest accepts only letters, digits and underscores in parameter names and wants them unique
// within a suite. Two rows whose names differ only in punctuation would therefore collide: "G_VTX
// 1" and "G_VTX-1" both become "G_VTX_1".
std::string caseName(const char* name) {
    std::string result;
    for (const char* c = name; *c != '\0'; c++) {
        // The cast matters because std::isalnum is undefined for negative values, which a plain
        // char may hold.
        result += std::isalnum(static_cast<unsigned char>(*c)) != 0 ? *c : '_';
    }
    return result;
}

DrawData& drawData(State& state) {
    return state.currentWorkload().drawData;
}

// Picks the byte whose lowest bit is at `shift` and scales it to 0..1: for 0x11223344, shift 24
// gives 0x11 / 255 and shift 0 gives 0x44 / 255.
float channel(std::uint32_t value, std::uint32_t shift) {
    return static_cast<float>((value >> shift) & 0xFF) / 255.0f;
}

// Slots 0-3 loaded from four vertices.
void loadFourVertices(State& state, RDRAMFixture& memory) {
    for (std::uint32_t i = 0; i < 4; i++) {
        // Vertex records are 16 bytes apart. x is 0, 10, 20 and 30, and all four share the colour
        // bytes 1, 2, 3, 4, so a row that changes one colour sees a clear difference.
        memory.writeVertex(0x10000 + 16 * i, RDRAMFixture::Vertex {.x = static_cast<std::int16_t>(i * 10), .color = {1, 2, 3, 4}});
    }
    // These are the first vertices of the workload, so slot i is also vertex i in the draw data.
    // The rows below rely on that when they compare face indices and index into normColor.
    state.rsp->setVertex(0x10000, 4, 0);
}

void noPreparation(State&, RDRAMFixture&) {
}

std::vector<std::uint32_t> faces(State& state) {
    return drawData(state).faceIndices;
}

// Rows that run only as display lists, since they need the RSP: matrices, vertices, segments and
// the move commands. Their preparation runs after the task's reset, so what it sets on the RSP is
// still there when the list starts.
const std::vector<HandlerCase> f3dexCases = {
    {"G_MTX loads the modelview", [](State&, RDRAMFixture& memory) { memory.writeFixedMatrix(recordAddress, diagonal(2, 3, 4, 1)); },
        {encode::matrix(recordAddress, matrixLoad)},
        [](State& state, RDRAMFixture&) {
            // A load without a push replaces the top of the stack, so the depth stays at the 1 the
            // reset gave it.
            EXPECT_EQ(state.rsp->modelViewDepth, 1);
            EXPECT_FLOAT_EQ(state.rsp->modelViews[0].matrix[1][1], 3.0f);
        }},
    {"G_MTX pushes the modelview", [](State&, RDRAMFixture& memory) { memory.writeFixedMatrix(recordAddress, diagonal(2, 3, 4, 1)); },
        {encode::matrix(recordAddress, matrixLoad | matrixPush)},
        [](State& state, RDRAMFixture&) {
            // With the push the depth grows from 1 to 2 and the load goes to the new top, index 1.
            EXPECT_EQ(state.rsp->modelViewDepth, 2);
            EXPECT_FLOAT_EQ(state.rsp->modelViews[1].matrix[2][2], 4.0f);
        }},
    {"G_MTX loads the projection", [](State&, RDRAMFixture& memory) { memory.writeFixedMatrix(recordAddress, diagonal(2, 3, 4, 1)); },
        {encode::matrix(recordAddress, matrixLoad | matrixProjection)},
        [](State& state, RDRAMFixture&) { EXPECT_FLOAT_EQ(state.rsp->projections[0].viewProj[0][0], 2.0f); }},
    {"G_MOVEMEM viewport",
        [](State&, RDRAMFixture& memory) {
            memory.writeViewport(recordAddress, {640, 480, 511}, {644, 488, 511});
        },
        {encode::viewport(recordAddress)},
        [](State& state, RDRAMFixture&) {
            // The record holds quarter pixels: 640 / 4 = 160 for the scale and 488 / 4 = 122 for
            // the translation. Scale and translation differ in the record so that swapping them
            // fails.
            EXPECT_FLOAT_EQ(state.rsp->viewports[0].scale.x, 160.0f);
            EXPECT_FLOAT_EQ(state.rsp->viewports[0].translate.y, 122.0f);
        }},
    {"G_MOVEMEM lookAt Y",
        [](State&, RDRAMFixture& memory) {
            memory.writeLookAt(recordAddress, {0, 0, 127});
        },
        {encode::moveMem(0x82, recordAddress)},
        [](State& state, RDRAMFixture&) {
            // The signed byte 127 becomes 1.0. Index 0x82 is the Y vector and 0x84 the X vector,
            // so these two rows also pin down which index goes where.
            EXPECT_FLOAT_EQ(state.rsp->lookAtY.z, 1.0f);
            EXPECT_FLOAT_EQ(state.rsp->lookAtX.y, 1.0f); // as the reset left it
        }},
    {"G_MOVEMEM lookAt X",
        [](State&, RDRAMFixture& memory) {
            memory.writeLookAt(recordAddress, {0, 0, 127});
        },
        {encode::moveMem(0x84, recordAddress)},
        [](State& state, RDRAMFixture&) {
            EXPECT_FLOAT_EQ(state.rsp->lookAtX.z, 1.0f);
            // The other vector still has its value from the reset: the command writes one of the
            // two only.
            EXPECT_FLOAT_EQ(state.rsp->lookAtY.x, 1.0f);
        }},
    {"G_MOVEMEM light 3",
        [](State&, RDRAMFixture& memory) {
            memory.writeDirectionalLight(recordAddress, {10, 20, 30}, {0, 127, 0});
        },
        {encode::light(3, recordAddress)},
        [](State& state, RDRAMFixture& memory) {
            // Lights are kept as raw words, so they are compared with the words in RDRAM instead
            // of decoded colours. Light 2 staying zero shows that the index is not off by one.
            EXPECT_EQ(state.rsp->lights[3].words[0], memory.readU32(recordAddress));
            EXPECT_EQ(state.rsp->lights[3].words[2], memory.readU32(recordAddress + 8));
            EXPECT_EQ(state.rsp->lights[2].words[0], 0u);
        }},
    {"G_MOVEMEM 0x9E loads the combined matrix and skips three commands",
        [](State&, RDRAMFixture& memory) { memory.writeFixedMatrix(recordAddress, diagonal(5, 5, 5, 1)); },
        {encode::moveMem(0x9E, recordAddress, 64), encode::rdpHalf2(1), encode::rdpHalf2(2), encode::rdpHalf2(3), encode::rdpHalf2(4)},
        [](State& state, RDRAMFixture&) {
            EXPECT_EQ(state.rsp->mvpForced, 1);
            EXPECT_FLOAT_EQ(state.rsp->modelViewProj[0][0], 5.0f);
            EXPECT_EQ(state.rdpHalf2, 4u) << "the fifth command runs";
        }},
    {"G_MOVEMEM 0x96 to 0x9C and odd indices do nothing",
        [](State&, RDRAMFixture& memory) {
            memory.writeFixedMatrix(recordAddress, diagonal(5, 5, 5, 1));
            // Valid records lie at both addresses, so an index that was wrongly accepted would
            // leave a visible trace: a forced matrix, a changed viewport or a non-zero light.
            memory.writeViewport(recordAddress + 0x100, {640, 480, 511}, {640, 480, 511});
        },
        {encode::moveMem(0x96, recordAddress), encode::moveMem(0x98, recordAddress), encode::moveMem(0x9A, recordAddress),
            encode::moveMem(0x9C, recordAddress), encode::moveMem(0x87, recordAddress), encode::moveMem(0x81, recordAddress + 0x100),
            encode::rdpHalf2(1)},
        [](State& state, RDRAMFixture&) {
            EXPECT_EQ(state.rsp->mvpForced, 0);
            EXPECT_EQ(state.rsp->viewportChanged, 0);
            for (const RawRecord16& light : state.rsp->lights) {
                EXPECT_EQ(light.words[0], 0u);
            }
            // None of these indices may skip commands as 0x9E does. If 0x9C skipped three, it
            // would pass over 0x87, 0x81 and this marker, and the value would stay 0.
            EXPECT_EQ(state.rdpHalf2, 1u);
        }},
    {"G_VTX", [](State&, RDRAMFixture& memory) { memory.writeVertex(0x10000, RDRAMFixture::Vertex {.x = 7}); },
        {encode::vertex(0x10000, 3, 4)},
        [](State& state, RDRAMFixture&) {
            // Three vertices from slot 4 fill slots 4, 5 and 6; the slots on both sides, 3 and 7,
            // must stay empty.
            EXPECT_FALSE(state.rsp->slotFilled(3));
            EXPECT_TRUE(state.rsp->slotFilled(4));
            EXPECT_TRUE(state.rsp->slotFilled(6));
            EXPECT_FALSE(state.rsp->slotFilled(7));
            // Three floats per vertex, so three vertices give nine.
            EXPECT_EQ(drawData(state).pos.size(), 9u);
            EXPECT_EQ(drawData(state).pos[0], 7.0f);
        }},
    {"G_TRI1", loadFourVertices, {encode::tri1(2, 0, 3)},
        [](State& state, RDRAMFixture&) {
            EXPECT_EQ(faces(state), (std::vector<std::uint32_t> {2, 0, 3}));
        }},
    {"G_TRI2 sends a second triangle of (0, 0, 0)", loadFourVertices, {encode::tri2(1, 2, 3, 0, 0, 0)},
        [](State& state, RDRAMFixture&) {
            // The degenerate second triangle is recorded like any other and not dropped, so six
            // indices are expected.
            EXPECT_EQ(faces(state), (std::vector<std::uint32_t> {1, 2, 3, 0, 0, 0}));
        }},
    {"G_LINE3D draws the quadrangle (a, b, c) then (a, c, d)", loadFourVertices, {encode::quad(3, 0, 1, 2)},
        [](State& state, RDRAMFixture&) {
            // With a = 3, b = 0, c = 1 and d = 2 the two triangles are (3, 0, 1) and (3, 1, 2),
            // sharing the edge from a to c.
            EXPECT_EQ(faces(state), (std::vector<std::uint32_t> {3, 0, 1, 3, 1, 2}));
        }},
    {"the game's line command records two degenerate triangles", loadFourVertices, {DisplayList {0xB5000000, 0x00000200}},
        [](State& state, RDRAMFixture&) {
            // Slots are stored doubled in the command: the only non-zero byte of 0x00000200 is 2,
            // which is slot 1 and lands in c. With a, b and d at 0 the split gives (0, 0, 1) and
            // (0, 1, 0).
            EXPECT_EQ(faces(state), (std::vector<std::uint32_t> {0, 0, 1, 0, 1, 0}));
        }},
    {"G_MODIFYVTX", loadFourVertices, {encode::modifyVertex(2, 0x10, 0x11223344)},
        [](State& state, RDRAMFixture&) {
            // normColor has four bytes per vertex, so vertex 2 owns bytes 8 to 11. The new word is
            // spread from its highest byte down: 0x11 first, 0x44 last.
            const auto& colors = drawData(state).normColor;
            EXPECT_EQ(
                std::vector<std::uint8_t>(colors.begin() + 8, colors.begin() + 12), (std::vector<std::uint8_t> {0x11, 0x22, 0x33, 0x44}));
        }},
    {"G_RDPHALF_1 and G_RDPHALF_2", noPreparation, {encode::rdpHalf1(0x12345678), encode::rdpHalf2(0x9ABCDEF0)},
        [](State& state, RDRAMFixture&) {
            EXPECT_EQ(state.rdpHalf1, 0x12345678u);
            EXPECT_EQ(state.rdpHalf2, 0x9ABCDEF0u);
        }},
    {"G_SETGEOMETRYMODE and G_CLEARGEOMETRYMODE", noPreparation,
        {encode::setGeometryMode(dlfields::G_LIGHTING | dlfields::G_FOG | dlfields::G_CULL_BACK),
            encode::clearGeometryMode(dlfields::G_FOG | dlfields::G_CLIPPING)},
        [](State& state, RDRAMFixture&) { EXPECT_EQ(state.rsp->geometryMode(), dlfields::G_LIGHTING | dlfields::G_CULL_BACK); }},
    {"G_SETOTHERMODE_L and G_SETOTHERMODE_H", noPreparation, {encode::setOtherModeH(20, 2, 0x200000), encode::setOtherModeL(4, 2, 0x30)},
        [](State& state, RDRAMFixture&) {
            // A shift of 20 and a length of 2 select the bits 0x300000, and the low word's shift
            // of 4 and length of 2 select 0x30. Only those bits are compared, because the commands
            // leave the rest of each word as it was.
            EXPECT_EQ(state.rsp->otherMode().high & 0x300000, 0x200000u);
            EXPECT_EQ(state.rsp->otherMode().low & 0x30, 0x30u);
            // Field value 2 at bit 20 is the copy cycle. Reading it from the RDP shows that a mode
            // set through the RSP commands gets there too.
            EXPECT_EQ(state.rdp->cycleType(), CycleType::Copy);
        }},
    {"G_TEXTURE", noPreparation, {encode::texture(0x8000, 0x4000, 3, 2, 1)},
        [](State& state, RDRAMFixture&) {
            EXPECT_EQ(state.rsp->textureTile, 2);
            // The command carries the highest mipmap level, not a count: level 3 means the four
            // levels 0 to 3.
            EXPECT_EQ(state.rsp->textureLevels, 4);
            EXPECT_EQ(state.rsp->textureOn, 1);
            EXPECT_EQ(state.rsp->textureScaleS, 0x8000);
            EXPECT_EQ(state.rsp->textureScaleT, 0x4000);
        }},
    {"G_MOVEWORD segment, fog and clip ratio", noPreparation,
        {encode::segment(3, 0x123400), encode::moveWord(8, 0, 0x0100FF00), encode::moveWord(4, 12, 0xFFFE)},
        [](State& state, RDRAMFixture&) {
            EXPECT_EQ(state.rsp->segments[3], 0x123400u);
            // The fog word packs two signed halves: 0x0100 is the multiplier 256, and 0xFF00 read
            // as signed is the offset -256.
            EXPECT_FLOAT_EQ(state.rsp->fog.mul, 256.0f);
            EXPECT_FLOAT_EQ(state.rsp->fog.offset, -256.0f);
            // The clip ratios start at offset 4 and are 8 bytes apart, so offset 12 is entry 1.
            // 0xFFFE is read as a signed 16-bit value, -2.
            EXPECT_EQ(state.rsp->clipRatios[1], -2);
        }},
    {"G_MOVEWORD light count 0x80000040 gives one light", noPreparation, {encode::moveWord(2, 0, 0x80000040)},
        [](State& state, RDRAMFixture&) { EXPECT_EQ(state.rsp->numLights, 1u); }},
    {"G_MOVEWORD light colour", noPreparation, {encode::moveWord(10, 0x40, 0xAABBCCDD), encode::moveWord(10, 0x100, 0x11111111)},
        [](State& state, RDRAMFixture&) {
            // Lights are 0x20 bytes apart here, so offset 0x40 is light 2, and 0x100 would be
            // light 8.
            EXPECT_EQ(state.rsp->lights[2].words[0], 0xAABBCCDDu);
            EXPECT_EQ(state.rsp->lights[0].words[0], 0u) << "light 8 (offset 0x100) is beyond the table";
        }},
    {"G_MOVEWORD vertex point", loadFourVertices, {encode::moveWord(12, 40 * 3 + 0x10, 0x55667788)},
        [](State& state, RDRAMFixture&) { EXPECT_EQ(drawData(state).normColor[12], 0x55); }},
    {"G_MOVEWORD indices 0 and 14, and a clip offset below 4, do nothing", noPreparation,
        {encode::moveWord(0, 0, 0x1234), encode::moveWord(14, 0, 0x1234), encode::moveWord(4, 0, 0x1234), encode::moveWord(4, 36, 0x1234)},
        [](State& state, RDRAMFixture&) {
            // Offset 0 lies before the first ratio and 36 would be entry 4 of a table of four, so
            // the values from the reset must all survive.
            EXPECT_EQ(state.rsp->clipRatios, (std::array<std::int16_t, 4> {1, 1, -1, -1}));
            EXPECT_EQ(state.rsp->viewportChanged, 0);
        }},
    {"G_POPMTX pops with w1 0 only",
        [](State& state, RDRAMFixture& memory) {
            memory.writeFixedMatrix(recordAddress, diagonal(1, 1, 1, 1));
            // Two pushes raise the depth from 1 to 3. The first pop takes it to 2; the second has
            // 1 in its second word and must leave it there, so a depth of 1 would mean that both
            // popped.
            state.rsp->matrix(recordAddress, matrixLoad | matrixPush);
            state.rsp->matrix(recordAddress, matrixLoad | matrixPush);
        },
        {encode::popMatrix(), DisplayList {0xBD000000, 1}}, [](State& state, RDRAMFixture&) { EXPECT_EQ(state.rsp->modelViewDepth, 2); }},
    {"G_SETCIMG, G_SETTIMG and G_SETZIMG resolve segments", [](State& state, RDRAMFixture&) { state.rsp->setSegment(5, 0x100000); },
        {encode::setColorImage(0, 2, 320, segmented(5, 0x2000)), encode::setTextureImage(3, 1, 64, segmented(5, 0x4000)),
            encode::setDepthImage(segmented(5, 0x8000))},
        [](State& state, RDRAMFixture&) {
            const ColorImage& color = state.rdp->colorImage;
            // Segment 5 has its base at 0x100000, so offset 0x2000 resolves to 0x102000. The
            // texture and depth images add 0x4000 and 0x8000 to the same base.
            EXPECT_EQ(color.address, 0x102000u);
            EXPECT_EQ(color.width, 320);
            EXPECT_EQ(color.siz, 2);
            EXPECT_EQ(state.rdp->textureImage, (TextureImage {0x104000, 3, 1, 64}));
            EXPECT_EQ(state.rdp->depthImageAddress, 0x108000u);
        }},
    {"no-ops: G_SPNOOP, G_SPRITE2D_BASE, G_CULLDL and G_NOOP", noPreparation,
        {encode::spNoop(), command(F3dex::G_SPRITE2D_BASE, 0xFFFFFF, 0xFFFFFFFF), encode::cullList(0, 4), encode::rdpNoop()},
        [](State& state, RDRAMFixture&) {
            // No command in this list touches the geometry mode, so this is the value the task
            // started with.
            EXPECT_EQ(state.rsp->geometryMode(), 0x800000u);
            EXPECT_TRUE(state.returnStack.empty());
        }},
};

// Commands that mean the same in display lists (0xE4-0xFF) and raw RDP
// lists (the opcode's low six bits).
const std::vector<HandlerCase> rdpCases = {
    {"syncs have no effect", [](State& state, RDRAMFixture&) { state.drawAttributes = 0; },
        {encode::sync(dlfields::G_RDPLOADSYNC), encode::sync(dlfields::G_RDPPIPESYNC), encode::sync(dlfields::G_RDPTILESYNC)},
        [](State& state, RDRAMFixture&) {
            // The preparation cleared the attributes, so a sync that marked anything as changed
            // would show here.
            EXPECT_EQ(state.drawAttributes, 0u);
            EXPECT_EQ(state.currentWorkload().fbPairCount, 0u);
        }},
    {"G_SETKEYGB", noPreparation, {encode::setKeyGB(0x80, 0x40, 0x123, 0x20, 0x10, 0x456)},
        [](State& state, RDRAMFixture&) {
            EXPECT_FLOAT_EQ(state.rdp->keyCenter.y, 0x80 / 255.0f);
            EXPECT_FLOAT_EQ(state.rdp->keyScale.y, 0x40 / 255.0f);
            EXPECT_FLOAT_EQ(state.rdp->keyCenter.z, 0x20 / 255.0f);
            EXPECT_FLOAT_EQ(state.rdp->keyScale.z, 0x10 / 255.0f);
            // Red has a command of its own, G_SETKEYR, so this one must leave x alone.
            EXPECT_EQ(state.rdp->keyCenter.x, 0.0f);
        }},
    {"G_SETKEYR", noPreparation, {encode::setKeyR(0x33, 0x66, 0x789)},
        [](State& state, RDRAMFixture&) {
            EXPECT_FLOAT_EQ(state.rdp->keyCenter.x, 0x33 / 255.0f);
            EXPECT_FLOAT_EQ(state.rdp->keyScale.x, 0x66 / 255.0f);
        }},
    {"G_SETCONVERT", noPreparation, {encode::setConvert({0x1AF, 0x1A9, 0x1F3, 0x14, 0x1E2, 0x0C5})},
        [](State& state, RDRAMFixture&) {
            // The nine-bit fields are kept as sent, without sign extension: 0x1AF stays 431 and
            // does not become -81.
            EXPECT_EQ(state.rdp->convertK, (std::array<std::int32_t, 6> {0x1AF, 0x1A9, 0x1F3, 0x14, 0x1E2, 0x0C5}));
        }},
    {"G_SETSCISSOR", noPreparation, {encode::setScissor(2, 16, 32, 1280, 960)},
        [](State& state, RDRAMFixture&) {
            // Scissor coordinates keep their quarter-pixel units: 1280 by 960 is 320 by 240
            // pixels.
            EXPECT_EQ(state.rdp->scissor(), FixedRect(16, 32, 1280, 960));
            EXPECT_EQ(state.rdp->scissorMode(), 2);
        }},
    {"G_SETPRIMDEPTH", noPreparation, {encode::setPrimDepth(0x4000, 0x100)},
        [](State& state, RDRAMFixture&) {
            // The two values have different scales: depth is divided by 32767 and its delta by
            // 65535.
            EXPECT_FLOAT_EQ(state.rdp->primDepth().x, 0x4000 / 32767.0f);
            EXPECT_FLOAT_EQ(state.rdp->primDepth().y, 0x100 / 65535.0f);
        }},
    {"G_RDPSETOTHERMODE", noPreparation, {encode::setOtherMode(0x308000, 0xC30)},
        [](State& state, RDRAMFixture&) {
            // Both words are replaced whole, which is why they are compared without a mask, unlike
            // after the RSP's commands that set a bit field.
            EXPECT_EQ(state.rdp->otherModeH, 0x308000u);
            EXPECT_EQ(state.rdp->otherModeL, 0xC30u);
        }},
    {"G_LOADTLUT", noPreparation, {encode::tileCoordinates(dlfields::G_LOADTLUT, 7, 0, 0, 255 << 2, 0)},
        [](State& state, RDRAMFixture&) { EXPECT_EQ(state.rdp->tiles[7].lrs, 1020); }},
    {"G_SETTILESIZE", noPreparation, {encode::tileCoordinates(dlfields::G_SETTILESIZE, 2, 4, 8, 124, 252)},
        [](State& state, RDRAMFixture&) {
            const TileDescriptor& tile = state.rdp->tiles[2];
            EXPECT_EQ(std::vector<int>({tile.uls, tile.ult, tile.lrs, tile.lrt}), std::vector<int>({4, 8, 124, 252}));
        }},
    {"G_LOADBLOCK", noPreparation, {encode::tileCoordinates(dlfields::G_LOADBLOCK, 7, 0, 0, 1023, 0x800)},
        [](State& state, RDRAMFixture&) {
            // For a block load the last two fields are no rectangle corner, but they are stored in
            // lrs and lrt all the same, unscaled.
            EXPECT_EQ(state.rdp->tiles[7].lrs, 1023);
            EXPECT_EQ(state.rdp->tiles[7].lrt, 0x800);
        }},
    {"G_LOADTILE", noPreparation, {encode::tileCoordinates(dlfields::G_LOADTILE, 6, 8, 12, 100, 200)},
        [](State& state, RDRAMFixture&) {
            const TileDescriptor& tile = state.rdp->tiles[6];
            EXPECT_EQ(std::vector<int>({tile.uls, tile.ult, tile.lrs, tile.lrt}), std::vector<int>({8, 12, 100, 200}));
        }},
    {"G_SETTILE", noPreparation,
        {encode::setTile({.fmt = 2,
            .siz = 1,
            .line = 4,
            .tmem = 256,
            .tile = 3,
            .palette = 5,
            .cmt = 2,
            .maskt = 5,
            .shiftt = 3,
            .cms = 1,
            .masks = 4,
            .shifts = 2})},
        [](State& state, RDRAMFixture&) {
            const TileDescriptor& t = state.rdp->tiles[3];
            // The s and t settings differ in pairs (cmt 2 and cms 1, maskt 5 and masks 4, shiftt 3
            // and shifts 2), so exchanging the two halves of the command's second word fails the
            // row.
            EXPECT_EQ(std::vector<int>({t.fmt, t.siz, t.line, t.tmem, t.palette, t.cmt, t.maskt, t.shiftt, t.cms, t.masks, t.shifts}),
                std::vector<int>({2, 1, 4, 256, 5, 2, 5, 3, 1, 4, 2}));
        }},
    {"G_FILLRECT", [](State& state, RDRAMFixture&) { state.rdp->setColorImage(0, 2, 320, colorImageAddress); },
        {encode::fillRect(8, 12, 319 << 2, 239 << 2)},
        [](State& state, RDRAMFixture&) {
            // The rectangle becomes two triangles: six vertices of four floats each.
            EXPECT_EQ(drawData(state).triPos.size(), 24u);
            // The draw call keeps quarter pixels, so the right edge is 319 * 4 = 1276 and the
            // bottom edge 239 * 4 = 956.
            EXPECT_EQ(state.drawCall.rect, FixedRect(8, 12, 319 << 2, 239 << 2));
        }},
    {"G_SETFILLCOLOR", noPreparation, {encode::color(dlfields::G_SETFILLCOLOR, 0x12345678)},
        [](State& state, RDRAMFixture&) { EXPECT_EQ(state.rdp->fillColor(), 0x12345678u); }},
    {"G_SETFOGCOLOR, G_SETBLENDCOLOR and G_SETENVCOLOR", noPreparation,
        {encode::color(dlfields::G_SETFOGCOLOR, 0xFF000080), encode::color(dlfields::G_SETBLENDCOLOR, 0x00FF0040),
            encode::color(dlfields::G_SETENVCOLOR, 0x0000FF20)},
        [](State& state, RDRAMFixture&) {
            // The three commands saturate red, green and blue in turn and use different alphas, so
            // a colour stored in the wrong register is noticed.
            EXPECT_FLOAT_EQ(state.rdp->fogColor().x, 1.0f);
            EXPECT_FLOAT_EQ(state.rdp->fogColor().w, channel(0x80, 0));
            EXPECT_FLOAT_EQ(state.rdp->blendColor().y, 1.0f);
            EXPECT_FLOAT_EQ(state.rdp->blendColor().w, channel(0x40, 0));
            EXPECT_FLOAT_EQ(state.rdp->envColor().z, 1.0f);
            EXPECT_FLOAT_EQ(state.rdp->envColor().w, channel(0x20, 0));
        }},
    {"G_SETPRIMCOLOR", noPreparation, {encode::setPrimColor(0x1F, 0x80, 0x11223344)},
        [](State& state, RDRAMFixture&) {
            // The second argument is the fraction, 0x80 / 256 = 0.5, and lands in x; the first is
            // the minimum level, 0x1F / 32, and lands in y.
            EXPECT_FLOAT_EQ(state.rdp->primLOD().x, 0x80 / 256.0f);
            EXPECT_FLOAT_EQ(state.rdp->primLOD().y, 0x1F / 32.0f);
            EXPECT_FLOAT_EQ(state.rdp->primColor().x, channel(0x11223344, 24));
            EXPECT_FLOAT_EQ(state.rdp->primColor().w, channel(0x11223344, 0));
        }},
    {"G_SETCOMBINE", noPreparation, {encode::setCombine(0x123456, 0x789ABCDE)},
        [](State& state, RDRAMFixture&) { EXPECT_EQ(state.rdp->combine(), 0x00123456789ABCDEull); }},
    {"G_SETCIMG, G_SETTIMG and G_SETZIMG", noPreparation,
        {encode::setColorImage(0, 2, 320, 0x102000), encode::setTextureImage(3, 1, 64, 0x104000), encode::setDepthImage(0x108000)},
        [](State& state, RDRAMFixture&) {
            // The addresses name no segment, because this row must give the same result in a raw
            // list. Segment resolution has its own row in f3dexCases.
            EXPECT_EQ(state.rdp->colorImage.address, 0x102000u);
            EXPECT_EQ(state.rdp->colorImage.width, 320);
            EXPECT_EQ(state.rdp->textureImage, (TextureImage {0x104000, 3, 1, 64}));
            EXPECT_EQ(state.rdp->depthImageAddress, 0x108000u);
        }},
};

class F3DEXHandlerTest : public InterpreterTest, public testing::WithParamInterface<HandlerCase> {
protected:
    F3DEXHandlerTest() { startTask(); }
};

TEST_P(F3DEXHandlerTest, FieldsReachTheirOperation) {
    const HandlerCase& c = GetParam();
    // This must follow the constructor's startTask, whose reset would undo segments, matrices and
    // vertices set here.
    c.prepare(state, memory);
    DisplayListWriter list(memory, listAddress);
    // The rows leave out the end, so it is added here; the raw form of the RDP rows must not have
    // one.
    list.add(c.commands).add(encode::endList());
    run(list);
    c.check(state, memory);
}

INSTANTIATE_TEST_SUITE_P(
    Opcodes, F3DEXHandlerTest, testing::ValuesIn(f3dexCases), [](const auto& info) { return caseName(info.param.name); });

// The bool chooses the form: true feeds the commands to processRDPLists, false walks them as a
// display list.
class RDPHandlerTest : public InterpreterTest, public testing::WithParamInterface<std::tuple<HandlerCase, bool>> {
protected:
    RDPHandlerTest() { startTask(); }
};

TEST_P(RDPHandlerTest, FieldsReachTheirOperationInBothNumberings) {
    const auto& [c, raw] = GetParam();
    c.prepare(state, memory);
    DisplayListWriter list(memory, listAddress);
    list.add(c.commands);
    if (raw) {
        // A raw list has no end command; it stops where its range stops. here() is the address
        // just past the last command written, which makes it the exclusive end of the range.
        const std::uint8_t* first = memory.data() + listAddress;
        interpreter().processRDPLists(listAddress, first, memory.data() + list.here());
    } else {
        list.add(encode::endList());
        run(list);
    }
    c.check(state, memory);
}

// Combine yields every row twice under one name, so the suffix is needed to keep the test names
// unique.
INSTANTIATE_TEST_SUITE_P(Opcodes, RDPHandlerTest, testing::Combine(testing::ValuesIn(rdpCases), testing::Bool()),
    [](const auto& info) { return caseName(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_raw" : "_displayList"); });

// ---- Texture rectangles -----------------------------------------------------------------

class TextureRectangleTest : public InterpreterTest {
protected:
    TextureRectangleTest() {
        startTask();
        rdp().setColorImage(0, 2, 320, colorImageAddress);
    }

    // The texture coordinates a direct call of the RDP records, for
    // comparison with what a command recorded before it.
    std::vector<float> directTexcoords(bool flip) {
        // texRect appends to triTc, so the old size marks where its coordinates begin. An index is
        // kept because the vector may reallocate and invalidate iterators.
        const std::size_t before = workload().drawData.triTc.size();
        // The arguments must match those the tests encode. -32 is the signed reading of the 0xFFE0
        // in the commands.
        rdp().texRect(40, 80, 200, 120, 3, 64, -32, 2048, 512, flip);
        const auto& tc = workload().drawData.triTc;
        return std::vector<float>(tc.begin() + static_cast<std::ptrdiff_t>(before), tc.end());
    }
    std::vector<float> firstTexcoords() {
        // Six vertices of two coordinates. The tests clear triTc first, so these belong to the
        // command, and they stay in front when directTexcoords appends its own; the comparison
        // therefore holds whichever of the two calls is evaluated first. Something must have been
        // drawn before, as the vector's size is not checked.
        const auto& tc = workload().drawData.triTc;
        return std::vector<float>(tc.begin(), tc.begin() + 12);
    }
};

TEST_F(TextureRectangleTest, TheDisplayListFormConsumesTheNextTwoCommandsWhateverTheirOpcodes) {
    for (const bool flip : {false, true}) {
        SCOPED_TRACE(flip);
        workload().drawData.triTc.clear();
        const std::vector<DisplayList> rect = encode::texRect(40, 80, 200, 120, 3, 64, 0xFFE0, 2048, 512, flip);
        // An end and a call in the parameter positions: dispatched, either
        // would change the walk.
        runCommands({rect[0], DisplayList {encode::endList().w0, rect[1].w1}, DisplayList {encode::callList(0).w0, rect[2].w1},
            encode::rdpHalf2(5)});
        // The marker is the fourth command. Reaching it shows that the walk took the end and the
        // call as parameters and resumed right behind them.
        EXPECT_EQ(state.rdpHalf2, 5u);
        EXPECT_EQ(state.drawCall.rect, FixedRect(40, 80, 200, 120));
        EXPECT_EQ(state.drawCall.dsdx, 2048);
        EXPECT_EQ(state.drawCall.dtdy, 512);
        EXPECT_EQ(state.drawCall.textureTile, 3);
        EXPECT_EQ(firstTexcoords(), directTexcoords(flip));
        // Cleared so that the second pass cannot succeed on the marker of the first.
        state.rdpHalf2 = 0;
    }
}

TEST_F(TextureRectangleTest, TheRawFormReadsItsSecondWord) {
    for (const bool flip : {false, true}) {
        SCOPED_TRACE(flip);
        workload().drawData.triTc.clear();
        DisplayListWriter list(memory, listAddress);
        // In a raw list the coordinates and steps follow directly in the command's second eight
        // bytes, without opcodes of their own.
        list.add(encode::rawTexRect(40, 80, 200, 120, 3, 64, 0xFFE0, 2048, 512, flip));
        interpreter().processRDPLists(listAddress, memory.data() + listAddress, memory.data() + list.here());
        EXPECT_EQ(state.drawCall.dsdx, 2048);
        EXPECT_EQ(firstTexcoords(), directTexcoords(flip));
    }
}

// ---- Raw RDP lists --------------------------------------------------------------------------

class RawListTest : public InterpreterTest {
protected:
    RawListTest() {
        startTask();
        rdp().setColorImage(0, 2, 320, colorImageAddress);
    }

    // Feeds [from, to) bytes of the list at listAddress.
    void feed(std::uint32_t from, std::uint32_t to) {
        // The address and both host pointers move together. Offsets may fall inside a command: the
        // RDP then holds the bytes until a later call completes it, so successive feeds must
        // continue where the last one stopped.
        interpreter().processRDPLists(listAddress + from, memory.data() + listAddress + from, memory.data() + listAddress + to);
    }
    std::uint32_t write(const std::vector<DisplayList>& commands) {
        DisplayListWriter list(memory, listAddress);
        list.add(commands);
        return list.here() - listAddress;
    }
    // A reference to the live vector, so it also shows later draws and clears.
    const std::vector<float>& positions() { return workload().drawData.triPos; }
};

// A triangle (100, 10), (100, 30) on the major edge and (50, 20).
encode::RawTriangle plainTriangle() {
    encode::RawTriangle triangle;
    triangle.tile = 2;
    triangle.level = 1;
    triangle.yl = 30;
    triangle.ym = 20;
    triangle.yh = 10;
    // xl is where the lower edge starts, at ym, which gives the middle vertex (50, 20). xh is the
    // major edge at yh; as the edge has no slope, it gives both (100, 10) and (100, 30).
    triangle.xl = 50;
    triangle.xh = 100;
    triangle.xm = 100;
    return triangle;
}

TEST_F(RawListTest, ATriangleWithoutBlocksGivesBlackVerticesAtW1AndDepth0) {
    feed(0, write(encode::rawTriangle(plainTriangle())));
    // Four floats per vertex (x, y, z, w), in the order top, bottom, middle. The index arithmetic
    // of the following tests depends on this order.
    EXPECT_EQ(positions(), (std::vector<float> {100, 10, 0, 1, 100, 30, 0, 1, 50, 20, 0, 1}));
    EXPECT_EQ(workload().drawData.triCol, std::vector<float>(12, 0.0f));
    EXPECT_EQ(workload().drawData.triTc, std::vector<float>(6, 0.0f));
    EXPECT_EQ(state.drawCall.textureTile, 2);
    // The level field holds the highest level, so 1 means two levels.
    EXPECT_EQ(state.drawCall.textureLevels, 2);
}

TEST_F(RawListTest, BlocksAreEvaluatedAtEachVertex) {
    encode::RawTriangle triangle = plainTriangle();
    triangle.dxhdy = 0.5; // the major edge leans: x = 100 at y 10, 105 at 20, 110 at 30
    // The blocks are red, green, blue and alpha. `de` is the change per line along the major edge
    // and `dx` the change per pixel away from it; only green varies, so the checks can isolate
    // both.
    triangle.shade = {{.value = 255}, {.value = 0, .dx = 1, .de = 2}, {.value = 51}, {.value = 255}};
    triangle.texture = {{.value = 32}, {.value = 64}, {.value = 0}};
    triangle.depth = {{.value = 0x40000000, .de = 0x1000000}};
    feed(0, write(encode::rawTriangle(triangle)));
    EXPECT_EQ(positions()[4], 110.0f);
    const std::vector<float>& colors = workload().drawData.triCol;
    EXPECT_FLOAT_EQ(colors[0], 1.0f);
    EXPECT_FLOAT_EQ(colors[1], 0.0f);                     // top: no distance from the top
    EXPECT_FLOAT_EQ(colors[5], 40.0f / 255.0f);           // bottom: 20 lines down
    // Along the edge 10 lines add 10 * 2 = 20; the vertex at x = 50 is 55 pixels left of the
    // edge's 105, which adds -55. The result is negative and is expected as it is, without
    // clamping.
    EXPECT_FLOAT_EQ(colors[9], (20.0f - 55.0f) / 255.0f); // middle: 10 lines down, 55 pixels left of the edge
    EXPECT_FLOAT_EQ(colors[10], 51.0f / 255.0f);
    // Without perspective the third texture value is not used as a divisor, so its 0 does no harm:
    // 32 * 1024 / 16384 = 2 and, for t, 4.
    EXPECT_FLOAT_EQ(workload().drawData.triTc[0], 32.0f * 1024.0f / 16384.0f);
    EXPECT_FLOAT_EQ(workload().drawData.triTc[1], 64.0f * 1024.0f / 16384.0f);
    EXPECT_FLOAT_EQ(positions()[2], 0.5f);
    // Index 6 is the bottom vertex's z. Twenty lines add 20 * 0x1000000 to 0x40000000, which gives
    // 0.5 + 0.15625 = 0.65625 after the scaling.
    EXPECT_FLOAT_EQ(positions()[6], (0x40000000 + 20.0f * 0x1000000) / 2147483648.0f);
}

TEST_F(RawListTest, PerspectiveDividesTheTextureCoordinatesByW) {
    // This mode bit switches the division on; the triangle in the test above runs without it.
    rdp().setOtherMode(0x80000, 0);
    encode::RawTriangle triangle = plainTriangle();
    triangle.texture = {{.value = 64}, {.value = 32}, {.value = 0x100}};
    feed(0, write(encode::rawTriangle(triangle)));
    EXPECT_FLOAT_EQ(positions()[3], 65536000.0f / 256.0f);
    // s is 64 / 256 * 1024 = 256 and t is 32 / 256 * 1024 = 128, whereas w itself becomes 65536000
    // / 256 = 256000.
    EXPECT_FLOAT_EQ(workload().drawData.triTc[0], 64.0f / 256.0f * 1024.0f);
    EXPECT_FLOAT_EQ(workload().drawData.triTc[1], 32.0f / 256.0f * 1024.0f);
}

TEST_F(RawListTest, ATriangleSplitOverCallsRunsOnceComplete) {
    encode::RawTriangle triangle = plainTriangle();
    triangle.shade = {{.value = 255}, {.value = 255}, {.value = 255}, {.value = 255}};
    const std::uint32_t length = write(encode::rawTriangle(triangle));
    // 32 bytes of edges and 64 of shade. The cuts below are chosen for this length: 40 falls
    // inside the shade block, 8 and 16 inside the edges.
    ASSERT_EQ(length, 12u * 8);
    for (const std::vector<std::uint32_t>& cuts : {std::vector<std::uint32_t> {40}, std::vector<std::uint32_t> {8, 16}}) {
        SCOPED_TRACE(cuts.size() + 1);
        workload().drawData.triPos.clear();
        workload().drawData.triCol.clear();
        std::uint32_t from = 0;
        for (const std::uint32_t cut : cuts) {
            feed(from, cut);
            EXPECT_TRUE(positions().empty());
            from = cut;
        }
        feed(from, length);
        EXPECT_EQ(positions().size(), 12u);
        EXPECT_EQ(workload().drawData.triCol, std::vector<float>(12, 1.0f));
        // Nothing is pending after the triangle, so the next pass starts with a fresh command.
        EXPECT_EQ(rdp().commandBytesNeeded, 0u);
    }
}

TEST_F(RawListTest, ACompletedCommandIsFollowedByTheRestOfTheRange) {
    std::vector<DisplayList> commands = encode::rawTriangle(plainTriangle());
    commands.push_back(encode::color(dlfields::G_SETFILLCOLOR, 0x1234));
    const std::uint32_t length = write(commands);
    feed(0, 16);
    // The triangle has no blocks and is 32 bytes long. This feed supplies its last 16 bytes, and
    // the 8 left over must run as the fill colour command.
    feed(16, length);
    EXPECT_EQ(positions().size(), 12u);
    EXPECT_EQ(rdp().fillColor(), 0x1234u);
}

TEST_F(RawListTest, ANullEndFeedsNothing) {
    const std::uint32_t length = write({encode::color(dlfields::G_SETFILLCOLOR, 0x1234)});
    interpreter().processRDPLists(listAddress, memory.data() + listAddress, nullptr);
    EXPECT_EQ(rdp().fillColor(), 0u);
    // The whole list runs now, so the call with the null end left no held bytes that would shift
    // the commands.
    feed(0, length);
    EXPECT_EQ(rdp().fillColor(), 0x1234u);
}

TEST_F(RawListTest, ARangeIsFedOnlyInsideUsableRDRAM) {
    // The range's end lies beyond the test RDRAM: only whole commands
    // inside it run, the last cut one is kept.
    DisplayListWriter list(memory, RDRAMFixture::size - 16);
    list.add({encode::color(dlfields::G_SETFILLCOLOR, 0x1234), encode::rawTriangle(plainTriangle()).front()});
    // The first argument is 0 although the data lies at the end of RDRAM, so the limit has to come
    // from the host pointers.
    interpreter().processRDPLists(0, memory.data() + RDRAMFixture::size - 16, memory.data() + RDRAMFixture::size + 0x10000);
    EXPECT_EQ(rdp().fillColor(), 0x1234u);
    EXPECT_TRUE(positions().empty());
    // Of the 16 bytes inside RDRAM the first 8 ran as the fill colour; the other 8 are the
    // triangle's first word, held until the rest arrives.
    EXPECT_EQ(rdp().commandBytesHeld, 8u);
}

} // namespace
} // namespace Ostrel::test
