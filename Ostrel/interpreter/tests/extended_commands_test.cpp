// The extended command set: the control command in the family's no-op
// (detection, enabling, calls and branches) and the dispatcher's commands,
// walked through the interpreter on F3DEX.
#include <gtest/gtest.h>

#include <array>
#include <climits>

#include "interpreter_fixture.h"

namespace Ostrel::test {
namespace {

// Feeds short display lists through the interpreter and checks the state they leave behind. Nearly
// every list first sends a control command that names an opcode as the extended one; later
// commands with that opcode go to the dispatcher, which picks an operation by index and may read
// following commands as parameters. The first tests cover the control command, the routing and the
// number of parameters read. The rest is a table whose rows pair a command sequence with a check
// of one operation's fields, run by a single parameterised test.
constexpr std::uint32_t magic = 0x4F5354;
constexpr std::uint8_t chosenOpcode = 0x10; // no F3DEX command
// Holds the sub-list that the call and branch test jumps to, away from the list that runCommands
// writes.
constexpr std::uint32_t subListAddress = 0x310000;

// Builds on the family's no-op, so a control command is understood before any extended opcode has
// been chosen.
DisplayList control(std::uint32_t subCommand, std::uint32_t argument) {
    return encode::ext::control(F3dex::G_SPNOOP, subCommand, argument);
}
// Uses the chosen opcode unless told otherwise, so it only reaches the dispatcher after control(1,
// chosenOpcode) has run in the list.
DisplayList extended(std::uint32_t index, std::uint32_t w1 = 0, std::uint8_t opcode = chosenOpcode) {
    return encode::ext::command(opcode, index, w1);
}
DisplayList marker(std::uint32_t value) {
    return encode::rdpHalf2(value);
}

class ExtendedCommandTest : public InterpreterTest {
protected:
    ExtendedCommandTest() { startTask(); }
    // Reads the opcode the interpreter currently treats as extended; 0 means that none is enabled.
    std::uint8_t opcode() { return interpreter().extendedOpCode; }
};

TEST_F(ExtendedCommandTest, ControlSubCommandsEnableAndDisable) {
    // The word is a well-formed enable command in all but the magic: sub-command 1 sits in the top
    // four bits and 0x22 is the argument. Only the magic in the first word can make the
    // interpreter refuse it.
    runCommands({command(F3dex::G_SPNOOP, magic - 1, put(1, 31, 28) | 0x22)});
    EXPECT_EQ(opcode(), 0) << "a no-op without the magic does nothing";
    // 0x122 has a bit above the low byte, which has to be dropped: 0x122 & 0xFF is 0x22.
    runCommands({control(1, 0x122)});
    EXPECT_EQ(opcode(), 0x22) << "the low 8 bits of the argument";
    runCommands({control(1, 0)});
    EXPECT_EQ(opcode(), 0) << "enabling opcode 0 turns them off";
    // Sub-command 2 disables whatever its argument is, so 0x33 must not turn up as a new opcode.
    runCommands({control(1, 0x22), control(2, 0x33)});
    EXPECT_EQ(opcode(), 0);
    // 5 and 15 are the two ends of the unused range. The opcode enabled just before them has to
    // survive both.
    runCommands({control(1, 0x22), control(5, 0x33), control(15, 0)});
    EXPECT_EQ(opcode(), 0x22) << "sub-commands 5-15 do nothing";
}

TEST_F(ExtendedCommandTest, TheFullSyncTurnsThemOffAndTheOpcodeIsTheFamilysAgain) {
    // Choosing the end command's own opcode is the hardest case: while it is extended, 0xB8 goes
    // to the dispatcher and cannot end a list. The full sync has to give it back to the family.
    runCommands({control(1, F3dex::G_ENDDL), encode::fullSync()});
    EXPECT_EQ(opcode(), 0);
    EXPECT_FLOAT_EQ(state.texcoordWrap[0], 8092.0f);
    // Marker 7 stands behind the end command, so half 2 stays 6 only if 0xB8 is read as the
    // family's command again.
    runCommands({marker(6), command(F3dex::G_ENDDL, 0, 0), marker(7)});
    EXPECT_EQ(state.rdpHalf2, 6u) << "0xB8 ends the list again";
}

TEST_F(ExtendedCommandTest, DetectionWritesOneOnlyInsideUsableRDRAM) {
    // A value other than 1 is stored first, so that the detection write can be told from the
    // word's earlier content.
    memory.writeU32(0x2000, 0xDEAD);
    runCommands({control(0, 0x2002)}); // the aligned word
    EXPECT_EQ(memory.readU32(0x2000), 1u);
    // Shrinks the usable memory to 1 MB while the fixture keeps its larger buffer, so a write past
    // the limit would land in real memory and be seen by the reads below.
    state.rdramSize = 0x100000;
    // 0x100000 equals the size and is the first address outside, which checks that the bound is
    // exclusive. 0xFFFFFE lies far beyond it and would align down to 0xFFFFFC, the word read
    // below.
    runCommands({control(0, 0x100000), control(0, 0xFFFFFE)});
    state.rdramSize = RDRAMFixture::size;
    EXPECT_EQ(memory.readU32(0x100000), 0u);
    EXPECT_EQ(memory.readU32(0xFFFFFC), 0u);
}

TEST_F(ExtendedCommandTest, ACallReturnsAfterTheControlNoOpAndABranchDoesNot) {
    DisplayListWriter sub(memory, subListAddress);
    // Half 1 shows that the sub-list ran, while the markers in the outer list use half 2. The two
    // halves keep the jump and the return apart.
    sub.add({encode::rdpHalf1(7), encode::endList()});
    // The call has to save the position after the control command: the sub-list's end then resumes
    // at marker 3.
    runCommands({control(3, subListAddress), marker(3)});
    EXPECT_EQ(state.rdpHalf1, 7u);
    EXPECT_EQ(state.rdpHalf2, 3u);
    // Cleared because the call above already left 7 here, which would let the branch pass without
    // being taken.
    state.rdpHalf1 = 0;
    // A branch saves no return position, so the sub-list's end command ends the whole run. Marker
    // 1 stays the last value and marker 4 is not reached.
    runCommands({marker(1), control(4, subListAddress), marker(4)});
    EXPECT_EQ(state.rdpHalf1, 7u);
    EXPECT_EQ(state.rdpHalf2, 1u) << "a branch never returns";
}

TEST_F(ExtendedCommandTest, TheChosenOpcodeGoesToTheDispatcherBeforeTheFamily) {
    // Index 53 is skipped; 0xB8 made extended no longer ends the list.
    runCommands({control(1, chosenOpcode), extended(53, 0), marker(2)});
    EXPECT_EQ(state.rdpHalf2, 2u);
    // While 0xB8 is extended, index 0 with that opcode is dispatched and the list goes on to
    // marker 5. Sub-command 2 must come last: without it the command that ends the list would also
    // go to the dispatcher, and the interpreter would run past the end.
    runCommands({control(1, F3dex::G_ENDDL), extended(0, 0, F3dex::G_ENDDL), marker(5), control(2, 0)});
    EXPECT_EQ(state.rdpHalf2, 5u);
    EXPECT_EQ(opcode(), 0);
}

TEST_F(ExtendedCommandTest, CommandsConsumeTheCommandsTheyRead) {
    // Index 3 reads one following command (whatever its opcode), index 12 one.
    runCommands({control(1, chosenOpcode), extended(3, 0), marker(9), marker(1)});
    // Marker 9 was taken as the parameter of index 3 and marker 1 ran after it. Had nothing been
    // consumed the result would be the same, so the loop below tells the cases apart with
    // different commands.
    EXPECT_EQ(state.rdpHalf2, 1u);
    // No marker follows the parameter here, so half 2 must still hold the 1 from the run before. A
    // 9 would mean that the parameter was executed.
    runCommands({control(1, chosenOpcode), extended(12, 5), marker(9)});
    EXPECT_EQ(state.rdpHalf2, 1u) << "the group's fields are not run as a command";
    // Every index against the tools' table of the commands each reads: a
    // command read as a parameter would set RDP half 1; the two after the
    // parameters run, the first setting RDP half 2, the second the fill
    // colour.
    for (std::uint32_t index = 0; index < GBIManager::extendedFunctionCount; index++) {
        SCOPED_TRACE(index);
        // The count comes from the tools' table, not from the interpreter, so a change to the
        // parameters an index reads has to be made in both places or this loop fails.
        const std::uint32_t following = dlfields::ext::following_commands(index);
        DisplayListWriter list(memory, listAddress);
        list.add({control(1, chosenOpcode), extended(index, 0)});
        for (std::uint32_t i = 0; i < following; i++) {
            // Parameters are disguised as commands with a visible effect: if the interpreter reads
            // one too few, the leftover one sets half 1 to 9.
            list.add(encode::rdpHalf1(9));
        }
        // Catches the opposite error. With one parameter too many, marker 7 is swallowed and half
        // 2 stays 0; with two too many, the fill colour stays 0 as well.
        list.add({marker(7), encode::color(Rdp::G_SETFILLCOLOR, 8), encode::endList()});
        // State carries over from one index to the next, so the three observed values are cleared
        // before each run; otherwise the 7 and 8 of the previous index would satisfy the checks.
        state.rdpHalf1 = 0;
        state.rdpHalf2 = 0;
        state.rdp->setFillColor(0);
        run(list);
        EXPECT_EQ(state.rdpHalf1, 0u) << "a parameter ran as a command";
        EXPECT_EQ(state.rdpHalf2, 7u) << "the first command after the parameters ran";
        EXPECT_EQ(state.rdp->fillColor(), 8u);
    }
}

TEST_F(ExtendedCommandTest, AVertexOverrideNamingABufferAboveOneIsIgnored) {
    // Bit 0 of the argument enables the override and the bits from 1 up name the buffer: 1 | (1 <<
    // 1) is 3 for buffer 1, and 1 | (2 << 1) is 5 for buffer 2. The address is the first word of
    // the command that follows.
    runCommands({control(1, chosenOpcode), extended(49, 1 | (1 << 1)), DisplayList {0x1000, 0x2000}, extended(49, 1 | (2 << 1)),
        DisplayList {0x3000, 0x4000}});
    EXPECT_EQ(state.rsp->vertexOverrides[1].enabled, 1);
    // 0x1000 from the first command must remain. 0x3000 here, or an enabled buffer 0 below, would
    // mean that the out-of-range 2 had been clamped or wrapped onto one of the two entries.
    EXPECT_EQ(state.rsp->vertexOverrides[1].bufferAddress, 0x1000u);
    EXPECT_EQ(state.rsp->vertexOverrides[0].enabled, 0);
}

// One row of the table: the commands to run and the check of what they did. The test that runs a
// row adds the enabling command in front and the end command behind, so a row holds neither.
struct ExtendedCase {
    // Becomes part of the test's name once spaces are turned into underscores, so it must be
    // unique and made of letters, digits and spaces.
    const char* name;
    // A plain DisplayList pair right after an extended command is that command's parameter, given
    // as its two raw words.
    std::vector<DisplayList> commands;
    // A plain function pointer, so a row's lambda cannot capture anything and has to reach all it
    // checks through the state.
    void (*check)(State& state);
    void (*prepare)(RDRAMFixture& memory) = nullptr; // records the commands read
};

// Records of the rows below.
constexpr std::uint32_t recordArea = 0x320000;
// Viewport records take 16 bytes, so the two are adjacent.
constexpr std::uint32_t viewportA = recordArea, viewportB = recordArea + 0x10;
// Matrices take 64 bytes. The fixed-point one at matrixB + 0x40 fills the gap up to verticesAt
// exactly, so there is no room for another record between them.
constexpr std::uint32_t matrixA = recordArea + 0x40, matrixB = recordArea + 0x80;
// Three 16-byte vertices end at + 48; the record with a previous position starts at + 64.
constexpr std::uint32_t verticesAt = recordArea + 0x100;
constexpr std::uint32_t colorImageAt = 0x100000;

// Only the x scale varies, so a check can recognise which matrix arrived by reading element
// [0][0].
float4x4 scaled(float s) {
    float4x4 m;
    m[0][0] = s;
    m[1][1] = m[2][2] = m[3][3] = 1.0f;
    return m;
}

// Two viewports, two float matrices (x scaled by 2 and by 3) and a fixed one
// (x scaled by 5) at matrixB + 0x40, three vertices (the third's previous
// position 6 units to its left).
void writeRecords(RDRAMFixture& memory) {
    // The first triple is the scale and the second the translation, both with two fraction bits: a
    // scale of 640 is read back as 160 pixels.
    memory.writeViewport(viewportA, {640, 480, 511}, {640, 480, 511});
    memory.writeViewport(viewportB, {320, 240, 511}, {100, 200, 511});
    memory.writeFloatMatrix(matrixA, scaled(2.0f));
    memory.writeFloatMatrix(matrixB, scaled(3.0f));
    memory.writeFixedMatrix(matrixB + 0x40, scaled(5.0f));
    memory.writeVertex(verticesAt, {.x = 0, .y = 0});
    memory.writeVertex(verticesAt + 16, {.x = 64, .y = 0});
    memory.writeVertex(verticesAt + 32, {.x = 0, .y = 64});
    // The last three numbers are the previous position (4, 20, 31). Against the current (10, 20,
    // 30) that makes a velocity of (6, 0, -1).
    memory.writeVertexWithPrevious(verticesAt + 64, {.x = 10, .y = 20, .z = 30}, 4, 20, 31);
}

// The last rectangle's texture coordinates (six vertices, s and t).
std::vector<float> lastRectangleTexcoords(State& state) {
    const std::vector<float>& tc = state.currentWorkload().drawData.triTc;
    // Six vertices of two floats make 12 values. With fewer recorded the result is empty, so end()
    // - 12 is not formed and the caller's size assertion reports the failure.
    return tc.size() < 12 ? std::vector<float> {} : std::vector<float>(tc.end() - 12, tc.end());
}

// The push and pop rows share one scheme: set a value, push, set a different one, pop, and expect
// the first. The second value is needed, since without it a push and pop that did nothing would
// pass.
const ExtendedCase extendedCases[] = {
    {"refresh rate", {extended(9, 0x1003C)}, [](State& state) { EXPECT_EQ(state.refreshRateOverride, 60); }},
    {"dither noise", {extended(43, 2048)}, [](State& state) { EXPECT_FLOAT_EQ(state.ditherNoiseStrength, 2.0f); }},
    {"wrap period", {extended(50, 0x0010FFFC)},
        [](State& state) {
            // Each half of 0x0010FFFC is a signed number with two fraction bits: 0x0010 is 16 / 4
            // = 4, and 0xFFFC is -4 / 4 = -1.
            EXPECT_FLOAT_EQ(state.texcoordWrap[0], 4.0f);
            EXPECT_FLOAT_EQ(state.texcoordWrap[1], -1.0f);
        }},
    {"fill colour pushed and popped",
        {encode::color(Rdp::G_SETFILLCOLOR, 0x11), extended(37), encode::color(Rdp::G_SETFILLCOLOR, 0x22), extended(38)},
        [](State& state) { EXPECT_EQ(state.rdp->fillColor(), 0x11u); }},
    {"render modes", {extended(51, 6), extended(52, 1)},
        [](State& state) {
            // The argument 6 has bit 2 set, which is dropped, leaving 2.
            EXPECT_EQ(state.rdp->rectRenderMode, 2);
            EXPECT_EQ(state.rdp->vertexRenderMode, 1);
        }},
    {"scissor alignment", {extended(8, 0x00300100), DisplayList {0xFFFC0008, 0x00100020}, DisplayList {0x00010002, 0xFFFF0004}},
        [](State& state) {
            const AlignRecord& a = state.rdp->scissorAlign;
            // The origins are two 12-bit fields, left one lowest: 0x00300100 splits into 0x100 and
            // 0x300.
            EXPECT_EQ(a.leftOrigin, 0x100);
            EXPECT_EQ(a.rightOrigin, 0x300);
            // Offsets are signed 16-bit halves, so 0xFFFC reads as -4.
            EXPECT_EQ((std::array {a.offsetUlx, a.offsetUly, a.offsetLrx, a.offsetLry}), (std::array {-4, 8, 16, 32}));
            // Bounds are unsigned halves: 0xFFFF stays 65535 here, where the same bits in an
            // offset would be -1.
            EXPECT_EQ((std::array {a.minX, a.minY, a.maxX, a.maxY}), (std::array {1, 2, 65535, 4}));
        }},
    {"rectangle alignment", {extended(6, 0x00800400), DisplayList {0x00040000, 0x0000FFF8}},
        [](State& state) {
            const AlignRecord& a = state.rdp->rectAlign;
            EXPECT_EQ(a.leftOrigin, 0x400);
            EXPECT_EQ(a.rightOrigin, 0x800);
            EXPECT_EQ(a.offsetUlx, 4);
            EXPECT_EQ(a.offsetLry, -8);
            // Index 6 reads a single parameter, the offsets, and carries no bounds; the right edge
            // is therefore left unlimited.
            EXPECT_EQ(a.maxX, INT_MAX);
        }},
    {"force branch", {extended(17, 3)}, [](State& state) { EXPECT_EQ(state.rsp->forceBranch, 1); }},
    {"extended flags", {extended(14, 3), extended(15, 6), extended(16, 1)},
        [](State& state) { EXPECT_EQ(state.rdp->extendedFlags, 0x1u | (2u << 1) | 0x8u) << "bit 0, bits 1-2 and bit 3, each masked"; }},
    {"render to RAM and extended addressing", {extended(18, 2), extended(44, 3)},
        [](State& state) {
            // The argument 2 has bit 0 clear and gives 0, although it is not zero itself; 3 has
            // the bit set and switches extended addressing on.
            EXPECT_EQ(state.renderToRAMOverride, 0);
            EXPECT_TRUE(state.extendedRDRAM);
        }},
    {"near clipping off", {extended(47, 0)}, [](State& state) { EXPECT_EQ(state.rsp->noN, 1); }},
    {"near clipping on", {extended(47, 1)}, [](State& state) { EXPECT_EQ(state.rsp->noN, 0); }},
    {"env colour pushed and popped",
        {encode::color(Rdp::G_SETENVCOLOR, 0xFF000000), extended(31), encode::color(Rdp::G_SETENVCOLOR, 0x00FF0000), extended(32)},
        [](State& state) { EXPECT_FLOAT_EQ(state.rdp->envColor().x, 1.0f); }},
    {"blend colour pushed and popped",
        {encode::color(Rdp::G_SETBLENDCOLOR, 0xFF000000), extended(33), encode::color(Rdp::G_SETBLENDCOLOR, 0x00FF0000), extended(34)},
        [](State& state) { EXPECT_FLOAT_EQ(state.rdp->blendColor().x, 1.0f); }},
    {"fog colour pushed and popped",
        {encode::color(Rdp::G_SETFOGCOLOR, 0xFF000000), extended(35), encode::color(Rdp::G_SETFOGCOLOR, 0x00FF0000), extended(36)},
        [](State& state) { EXPECT_FLOAT_EQ(state.rdp->fogColor().x, 1.0f); }},
    {"primitive colour pushed and popped",
        {encode::setPrimColor(0, 0, 0xFF000000), extended(39), encode::setPrimColor(0, 0, 0x00FF0000), extended(40)},
        [](State& state) { EXPECT_FLOAT_EQ(state.rdp->primColor().x, 1.0f); }},
    {"combine pushed and popped", {encode::setCombine(0x123, 0x456), extended(27), encode::setCombine(0x789, 0xABC), extended(28)},
        [](State& state) { EXPECT_EQ(state.rdp->combine(), (std::uint64_t {0x123} << 32) | 0x456); }},
    {"scissor pushed and popped", {encode::setScissor(0, 4, 8, 40, 80), extended(23), encode::setScissor(0, 0, 0, 4, 4), extended(24)},
        [](State& state) {
            EXPECT_EQ(state.rdp->scissor().lrx, 40);
            EXPECT_EQ(state.rdp->scissor().lry, 80);
        }},
    {"geometry mode pushed and popped", {encode::setGeometryMode(0x4), extended(41), encode::setGeometryMode(0x200), extended(42)},
        [](State& state) { EXPECT_EQ(state.rsp->geometryMode() & 0x204, 0x4u); }},
    {"other mode pushed and popped",
        {encode::setOtherModeH(20, 2, 0x100000), extended(25), encode::setOtherModeH(20, 2, 0x300000), extended(26)},
        [](State& state) { EXPECT_EQ(state.rsp->otherMode().high & 0x300000, 0x100000u); }},
    {"aligned scissor", {extended(5, 2 | (0x400 << 2) | (0x400 << 14)), DisplayList {0x00000000, 0x00280050}},
        [](State& state) {
            // One word holds the mode in bits 0-1, the left origin from bit 2 and the right origin
            // from bit 14.
            EXPECT_EQ(state.rdp->scissorLeftOrigin(), 0x400);
            EXPECT_EQ(state.rdp->scissorRightOrigin(), 0x400);
            EXPECT_EQ(state.rdp->scissorMode(), 2);
        }},
    {"matrix group pushed and popped", {extended(12, 0x55), DisplayList {0, 0}, extended(12, 0x66), DisplayList {1, 0}, extended(13, 1)},
        [](State& state) { EXPECT_EQ(state.rsp->modelViewGroups.top().id, 0x55u); }},
    {"matrix group fields", {extended(12, 0x1234), DisplayList {(2u << 3) | (1u << 19) | (3u << 24), 0}},
        [](State& state) {
            // The id comes from the extended command's own argument, and the other fields from the
            // first word of its parameter: POS from bit 3, EDIT at bit 19 and LOOKAT from bit 24.
            // Different values show a field read from the wrong place.
            EXPECT_EQ(state.rsp->modelViewGroups.top().id, 0x1234u);
            EXPECT_EQ(state.rsp->modelViewGroups.top().POS, 2);
            EXPECT_EQ(state.rsp->modelViewGroups.top().EDIT, 1);
            EXPECT_EQ(state.rsp->modelViewGroups.top().LOOKAT, 3);
        }},
    {"texture rectangle aligned",
        {encode::setColorImage(0, 2, 320, colorImageAt), extended(2, 3 | (0x10 << 3) | (0x400 << 15)),
            DisplayList {(16 << 16) | 8, (64 << 16) | 40}, DisplayList {(32 << 16) | 64, (1024 << 16) | 512}},
        [](State& state) {
            // The left origin 0x10 moves ulx by 320 × 4 × 16 / 1024; its
            // field holds bit 7, the flip flag.
            EXPECT_EQ(state.drawCall.rect, FixedRect(16 + 20, 8, 64 + 1280, 40));
            EXPECT_EQ(state.drawCall.rectLeftOrigin, 0x10);
            // The right origin 0x400 is the full width: 320 × 4 × 1024 / 1024 = 1280 quarter
            // pixels, which is what moves lrx from 64 to 1344.
            EXPECT_EQ(state.drawCall.rectRightOrigin, 0x400);
            EXPECT_EQ(state.drawCall.textureTile, 3);
            // The steps have ten fraction bits: 1024 is one texel per pixel and 512 half a texel.
            EXPECT_EQ(state.drawCall.dsdx, 1024);
            EXPECT_EQ(state.drawCall.dtdy, 512);
            const std::vector<float> tc = lastRectangleTexcoords(state);
            // Has to be an assertion that stops the check, because the helper returns an empty
            // vector when no rectangle was recorded and the lines below index it.
            ASSERT_EQ(tc.size(), 12u);
            EXPECT_FLOAT_EQ(tc[0], 1.0f) << "s 32 in 10.5";
            EXPECT_FLOAT_EQ(tc[1], 2.0f);
            EXPECT_FLOAT_EQ(tc[2], 1.0f) << "flipped: the second corner steps t, not s";
        }},
    {"fill rectangle aligned",
        {encode::setColorImage(0, 2, 320, colorImageAt), extended(3, 0x10 | (0x400 << 12)), DisplayList {(4 << 16) | 8, (40 << 16) | 60}},
        [](State& state) {
            // Same shifts as for the texture rectangle, but with the origins packed from bits 0
            // and 12: 4 + 20 = 24 and 40 + 1280 = 1320. The y coordinates are not moved.
            EXPECT_EQ(state.drawCall.rect, FixedRect(4 + 20, 8, 40 + 1280, 60));
            EXPECT_EQ(state.drawCall.rectLeftOrigin, 0x10);
            EXPECT_EQ(state.drawCall.rectRightOrigin, 0x400);
        }},
    {"viewport aligned", {encode::setColorImage(0, 2, 320, colorImageAt), extended(4, 0x400), DisplayList {0, viewportB}},
        [](State& state) {
            const RSP& rsp = *state.rsp;
            EXPECT_EQ(rsp.viewportOrigins[0], 0x400);
            // The width is added in quarter pixels before the conversion: (100 + 1280) / 4 = 345.
            // Only x moves; the y translation stays 200 / 4 = 50.
            EXPECT_FLOAT_EQ(rsp.viewports[0].translate.x, (100.0f + 1280.0f) * 0.25f) << "moved by the image's width";
            EXPECT_FLOAT_EQ(rsp.viewports[0].translate.y, 50.0f);
            EXPECT_FLOAT_EQ(rsp.viewports[0].scale.x, 80.0f);
        },
        writeRecords},
    {"viewport alignment", {extended(7, 0x123), DisplayList {(0xFFFCu << 16) | 8, 0xFFFFFFFF}},
        [](State& state) {
            EXPECT_EQ(state.rsp->defaultOrigin, 0x123);
            // Both offsets come from the first word of the parameter, as signed halves. The second
            // word is all ones, so an offset taken from there would be -1.
            EXPECT_EQ(state.rsp->defaultOffsetX, -4);
            EXPECT_EQ(state.rsp->defaultOffsetY, 8);
        }},
    {"vertex depth test opens and closes a range",
        {encode::vertex(verticesAt, 3, 0), extended(10, 2), encode::tri1(0, 1, 2), extended(11), encode::tri1(0, 1, 2)},
        [](State& state) {
            // The command names a vertex slot, but the state keeps the index of that slot's vertex
            // in the Workload. They are equal here because the three vertices are the first ones
            // loaded.
            EXPECT_EQ(state.rsp->testZVertex, 2u) << "slot 2's Workload vertex";
            EXPECT_FALSE(state.testZActive) << "the closing marker was committed";
            EXPECT_EQ(state.currentWorkload().testZIndexCount, 3u) << "the triangle between the markers, not the one after";
        },
        writeRecords},
    {"matrix group edited by address",
        {extended(12, 0x77), DisplayList {(1u << 3) | (1u << 19), 0}, encode::matrix(matrixB + 0x40, 0x2), encode::vertex(verticesAt, 3, 0),
            extended(19, matrixB + 0x40), DisplayList {(3u << 3) | (1u << 19), 0}},
        [](State& state) {
            // Loading the vertices is what records the matrix together with its group, and EDIT
            // marks that group as editable. Index 19 then finds it through the address the matrix
            // was loaded from, so both commands must name matrixB + 0x40.
            const DrawData& data = state.currentWorkload().drawData;
            ASSERT_FALSE(data.transformGroups.empty());
            EXPECT_EQ(data.transformGroups.back().POS, 3) << "the recorded editable group rewritten";
            EXPECT_EQ(data.transformGroups.back().id, 0x77u) << "its id kept";
            EXPECT_EQ(state.rsp->modelViewGroups.top().POS, 1) << "the stack's top untouched";
        },
        writeRecords},
    {"vertices with their previous position", {extended(20, (1 << 8) | 5), DisplayList {0, verticesAt + 64}},
        [](State& state) {
            // The argument (1 << 8) | 5 asks for one vertex at slot 5, so the slot before it has
            // to remain empty.
            EXPECT_TRUE(state.rsp->slotFilled(5));
            EXPECT_FALSE(state.rsp->slotFilled(4));
            const std::vector<float>& vel = state.currentWorkload().drawData.vel;
            ASSERT_GE(vel.size(), 3u);
            EXPECT_EQ((std::vector<float>(vel.end() - 3, vel.end())), (std::vector<float> {6.0f, 0.0f, -1.0f}));
        },
        writeRecords},
    {"viewport pushed and popped", {encode::viewport(viewportA), extended(21), encode::viewport(viewportB), extended(22)},
        [](State& state) {
            // The depth counts the base entry, so 1 means that push and pop balanced. The scale is
            // viewport A's 640 / 4 = 160; B would give 80.
            EXPECT_EQ(state.rsp->viewportDepth, 1);
            EXPECT_FLOAT_EQ(state.rsp->viewports[0].scale.x, 160.0f);
        },
        writeRecords},
    {"projection pushed and popped",
        {encode::matrix(matrixB + 0x40, 0x1 | 0x2), extended(29), extended(48, 0x1 | 0x2), DisplayList {0, matrixA}, extended(30)},
        [](State& state) {
            EXPECT_EQ(state.rsp->projectionDepth, 1);
            // 5 is the fixed matrix loaded before the push. The float matrix loaded in between
            // would leave 2.
            EXPECT_FLOAT_EQ(state.rsp->projections[0].viewProj[0][0], 5.0f);
        },
        writeRecords},
    {"projection and view bases", {extended(45, matrixA), extended(46, matrixB)},
        [](State& state) {
            EXPECT_FLOAT_EQ(state.rsp->projectionBasis[0][0], 2.0f);
            EXPECT_FLOAT_EQ(state.rsp->viewBasis[0][0], 3.0f);
            // The combined basis is the product of the two, 2 × 3, and must be up to date after
            // either one has been set.
            EXPECT_FLOAT_EQ(state.rsp->combinedBasis[0][0], 6.0f);
        },
        writeRecords},
    {"float matrix with the push bit inverted", {extended(48, 0x2), DisplayList {0, matrixB}},
        [](State& state) {
            EXPECT_EQ(state.rsp->modelViewDepth, 2) << "F3DEX's push bit clear in the command pushes";
            EXPECT_FLOAT_EQ(state.rsp->modelViews[1].matrix[0][0], 3.0f);
        },
        writeRecords},
};

class ExtendedTableTest : public ExtendedCommandTest, public testing::WithParamInterface<ExtendedCase> {};

TEST_P(ExtendedTableTest, FieldsReachTheirOperation) {
    // The records go into memory before the list runs, because the commands carry only their
    // addresses.
    if (GetParam().prepare != nullptr) {
        GetParam().prepare(memory);
    }
    DisplayListWriter list(memory, listAddress);
    // The enabling command must precede the row's commands, or 0x10 would be handed to F3DEX,
    // which has no such command.
    list.add(control(1, chosenOpcode)).add(GetParam().commands).add(encode::endList());
    run(list);
    GetParam().check(state);
}

INSTANTIATE_TEST_SUITE_P(Indices, ExtendedTableTest, testing::ValuesIn(extendedCases), [](const auto& info) {
    std::string name = info.param.name;
    for (char& c : name) {
        // GoogleTest accepts only letters, digits and underscores in a parameter's name.
        c = c == ' ' ? '_' : c;
    }
    return name;
});

} // namespace
} // namespace Ostrel::test
